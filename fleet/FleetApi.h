#pragma once
// CFleetApi: the fleet page and its JSON API as answers to requests, without any socket: the
// page, its labels, the cards and totals (GET /api/v1/fleet), the runs of every console over a
// date range as one CSV, and a job's preview passed on from its console. What the consoles must
// be asked for is answered once they have answered (or given up); every answer comes once, on
// the fleet's thread. Request text is never a path: cards and jobs are looked up by their ids.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrlQuery>
#include <functional>

class CFleet;

struct SFleetRequest {
    QByteArray method; // "GET", "HEAD", ...
    QByteArray path;   // as sent, still percent-encoded
    QUrlQuery query;
    QByteArray acceptLanguage;
};

struct SFleetReply {
    int nStatus = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers = {};
};

using FleetAnswer = std::function<void(const SFleetReply&)>;

class CFleetApi {
public:
    explicit CFleetApi(CFleet& fleet);
    void Handle(const SFleetRequest& request, FleetAnswer fnAnswer);

    static SFleetReply Error(int nStatus, const QString& strMessage);

private:
    QString PageLanguage(const SFleetRequest& request) const;
    SFleetReply Page(const QString& strLanguage) const;
    SFleetReply Labels(const QString& strLanguage) const;
    void RunsCsv(const QUrlQuery& query, FleetAnswer fnAnswer);
    void Preview(const QByteArray& id, const QByteArray& job, const QUrlQuery& query, FleetAnswer fnAnswer);

    CFleet& m_fleet;
};
