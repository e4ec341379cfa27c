#pragma once
// CFleetServer: the fleet page's HTTP listener on the fleet's event loop, on the same bounded
// listener and connections as a console's page (CWebListener, CHttpConnection): peers outside
// AllowFrom= are closed at accept, a request is read whole before Qt HttpServer parses it, and
// the next only once its answer has gone. An answer that waits for the consoles is written when
// it is ready, to the connection if it is still there.
#include <QAbstractHttpServer>
#include <memory>

#include "FleetApi.h"
#include "FleetSettings.h"
#include "HttpLimits.h"
#include "PeerFilter.h"
#include "Result.h"

class CFleet;

class CFleetServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit CFleetServer(CFleet& fleet, QObject* pParent = nullptr);
    ~CFleetServer() override;
    // Listens as the settings say; the port taken, or why not.
    Result<int> Start(const SFleetSettings& settings);
    void SetLimits(const SHttpLimits& limits) { m_limits = limits; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* pSocket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* pSocket) override;

private:
    CFleetApi m_api;
    std::unique_ptr<IPeerFilter> m_pFilter;
    SHttpLimits m_limits;
};
