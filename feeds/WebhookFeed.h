#pragma once
// CWebhookFeed: a JSON POST per event to each [Notify] address that wants it, signed with its
// secret (X-Vantrel-Signature: sha256=<hex HMAC-SHA256 of the body>). Each address gets its
// events in order: one at a time, the next once the one before was taken (any 2xx answer) or
// given up; a failure is tried again after a growing pause, for a bounded time. Everything is
// asynchronous on the service's thread: nothing waits for a receiver. Failures are logged with
// the address's host only, since a webhook's path is often its key, and never with the secret.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "WebhookSettings.h"

class CPrintService;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

struct SWebhookTiming {
    int nFirstRetryMs = 2000; // doubled after each failure, up to the longest
    int nLongestRetryMs = 60000;
    int nGiveUpMs = 15 * 60 * 1000; // an event still not taken this long after its first try goes
    int nTimeoutMs = 10000;         // for one POST
};

// The body's signature as the X-Vantrel-Signature header carries it.
QByteArray WebhookSignature(const QByteArray& body, const std::string& strSecret);

class CWebhookFeed : public QObject {
public:
    static constexpr std::size_t kMaxWaiting = 500; // events per address; beyond, the oldest go

    CWebhookFeed(CPrintService& service, const SWebhookSettings& settings, QString strConsoleName,
                 const SWebhookTiming& timing = {});
    ~CWebhookFeed() override;

private:
    struct SDelivery {
        QByteArray event; // its webhook name
        QByteArray body;
        quint64 nSeq = 0;
        long long nFirstTryMs = -1;
        int nTries = 0;
    };
    struct SAddress {
        SWebhookTarget target;
        std::string strShown;           // "Url_N (host:port)"
        QList<QSslCertificate> trusted; // besides the system's CAs
        std::deque<SDelivery> waiting;
        QNetworkAccessManager* pNet = nullptr;
        QNetworkReply* pReply = nullptr;
        QTimer* pRetry = nullptr;
        int nRetryMs = 0;
        bool bFailing = false;
        std::string strLastFailure;
        bool bDropLogged = false;
    };

    void OnEvent(const struct SServiceEvent& event);
    void Send(SAddress& address);
    void OnReplied(SAddress& address);

    CPrintService& m_service;
    const QString m_strConsole;
    const SWebhookTiming m_timing;
    std::vector<std::unique_ptr<SAddress>> m_addresses;
};
