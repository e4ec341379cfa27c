/*
 * Posts the service's events as JSON to the configured addresses, each with a queue, network
 * manager and retry timer of its own, so that a slow receiver does not hold up the others. OnEvent
 * appends to the queues, Send posts the front entry, and OnReplied either removes it and sends the
 * next or starts the timer for another try. At most one request per address is under way, which
 * keeps the events in order. The front entry must therefore stay in place until its reply has been
 * handled.
 */
#include "WebhookFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include "Clock.h"
#include "Log.h"
#include "PrintService.h"
#include "ServiceEvents.h"

namespace {

constexpr const char* kLog = "webhook";

// Names an address by scheme, host and port. The path, the query and any user name stay out of the
// log, as they may carry a token.
std::string Shown(const SWebhookTarget& target) {
    const QUrl url(QString::fromStdString(target.strUrl));
    const int nPort = url.port(url.scheme() == "https" ? 443 : 80);
    return "Url_" + std::to_string(target.nIndex) + " (" + url.scheme().toStdString() + "://" +
           url.host().toStdString() + ":" + std::to_string(nPort) + ")";
}

// Whole units, rounded down: 90000 ms shows as "1 min".
std::string DurationText(int nMs) {
    return nMs >= 60000 ? std::to_string(nMs / 60000) + " min" : std::to_string(nMs / 1000) + " s";
}

} // namespace

// An HMAC over the exact bytes of the body, in lower-case hex. A receiver has to compute it over
// the raw body, since JSON written anew may differ.
QByteArray WebhookSignature(const QByteArray& body, const std::string& strSecret) {
    return "sha256=" + QMessageAuthenticationCode::hash(body, QByteArray::fromStdString(strSecret),
                                                        QCryptographicHash::Sha256)
                           .toHex();
}

CWebhookFeed::CWebhookFeed(CPrintService& service, const SWebhookSettings& settings, QString strConsoleName,
                           const SWebhookTiming& timing)
    : m_service(service), m_strConsole(std::move(strConsoleName)), m_timing(timing) {
    for (const std::string& strProblem : settings.problems)
        LogWarning(kLog, strProblem);
    if (settings.targets.empty())
        return;
    for (const SWebhookTarget& target : settings.targets) {
        auto pAddress = std::make_unique<SAddress>();
        pAddress->target = target;
        pAddress->strShown = Shown(target);
        pAddress->nRetryMs = m_timing.nFirstRetryMs;
        if (!target.strCaFile.empty()) {
            pAddress->trusted = QSslCertificate::fromPath(QString::fromStdString(target.strCaFile));
            // A missing file also gives an empty list. The address is then dropped whole rather
            // than used with the default certificates alone.
            if (pAddress->trusted.isEmpty()) {
                LogError(kLog, "[Notify] CaFile_" + std::to_string(target.nIndex) + ": no certificate in " +
                                   target.strCaFile + "; " + pAddress->strShown + " left out");
                continue;
            }
        }
        // One each: Qt keeps connections (and their TLS settings) by host and port, and one
        // address's trust must not be another's.
        pAddress->pNet = new QNetworkAccessManager(this);
        pAddress->pRetry = new QTimer(this);
        pAddress->pRetry->setSingleShot(true);
        // The raw pointer stays good after the move into m_addresses, because moving a unique_ptr
        // leaves the object where it is.
        connect(pAddress->pRetry, &QTimer::timeout, this, [this, p = pAddress.get()] { Send(*p); });
        std::string strEvents;
        for (const std::string& strEvent : target.events)
            strEvents += (strEvents.empty() ? "" : ", ") + strEvent;
        LogInfo(kLog, "events go to " + pAddress->strShown + ": " + (strEvents.empty() ? "all" : strEvents) +
                          (target.strSecret.empty() ? ", unsigned" : ", signed"));
        m_addresses.push_back(std::move(pAddress));
    }
    connect(&m_service.Events(), &CServiceEvents::Emitted, this, &CWebhookFeed::OnEvent);
}

CWebhookFeed::~CWebhookFeed() {
    for (const auto& pAddress : m_addresses) {
        if (pAddress->pReply) {
            // Disconnected first, because abort emits finished at once, and OnReplied would then
            // handle a reply and plan another try during destruction.
            pAddress->pReply->disconnect(this);
            pAddress->pReply->abort();
        }
        if (!pAddress->waiting.empty())
            LogWarning(kLog, "events not delivered to " + pAddress->strShown +
                                 " before the end: " + std::to_string(pAddress->waiting.size()));
    }
}

void CWebhookFeed::OnEvent(const SServiceEvent& event) {
    // An empty name marks an event that webhooks do not tell.
    const std::string strEvent = WebhookEventName(event);
    if (strEvent.empty())
        return;
    QJsonObject json = event.json;
    json["event"] = QString::fromStdString(strEvent);
    json["console"] = m_strConsole;
    // Built once before the loop, so the addresses get the same bytes.
    const QByteArray body = QJsonDocument(json).toJson(QJsonDocument::Compact);
    for (const auto& pAddress : m_addresses) {
        SAddress& address = *pAddress;
        if (!address.target.Wants(strEvent))
            continue;
        if (address.waiting.size() >= kMaxWaiting) {
            // The one being tried stays: the order holds for what is kept.
            address.waiting.erase(address.waiting.begin() + 1);
            if (!address.bDropLogged) {
                address.bDropLogged = true;
                LogWarning(kLog, address.strShown + " takes no events: beyond " +
                                     std::to_string(kMaxWaiting) + " waiting, the oldest are dropped");
            }
        }
        address.waiting.push_back({QByteArray::fromStdString(strEvent), body, event.nSeq});
        // During a request or a retry pause the event just waits: OnReplied or the timer carries
        // on with the queue, and sending now would cut the pause short.
        if (!address.pReply && !address.pRetry->isActive())
            Send(address);
    }
}

void CWebhookFeed::Send(SAddress& address) {
    // The timer and OnReplied call this without looking at the queue, so an empty one is normal
    // here.
    if (address.waiting.empty() || address.pReply)
        return;
    SDelivery& delivery = address.waiting.front();
    // The time to give up runs from the first try, not from queueing, so an event is not charged
    // for its wait behind others.
    if (delivery.nFirstTryMs < 0)
        delivery.nFirstTryMs = TickMs();
    ++delivery.nTries;
    QNetworkRequest request(QUrl(QString::fromStdString(address.target.strUrl)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setHeader(QNetworkRequest::UserAgentHeader, "vantrel/" VANTREL_VERSION);
    request.setRawHeader("X-Vantrel-Event", delivery.event);
    // The same on every try, so that a receiver can tell a repeat.
    request.setRawHeader("X-Vantrel-Delivery", QByteArray::number(delivery.nSeq));
    if (!address.target.strSecret.empty())
        request.setRawHeader("X-Vantrel-Signature",
                             WebhookSignature(delivery.body, address.target.strSecret));
    // A redirect is not followed. Its 3xx status reaches OnReplied and counts as a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A timeout ends in finished too. Without it, a receiver that never answers would keep pReply
    // set and block its queue.
    request.setTransferTimeout(m_timing.nTimeoutMs);
    if (!address.trusted.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Added to the default certificates, not in place of them.
        tls.addCaCertificates(address.trusted);
        request.setSslConfiguration(tls);
    }
    address.pReply = address.pNet->post(request, delivery.body);
    // The answer's body is thrown away as it arrives, so a long one does not pile up in memory.
    connect(address.pReply, &QNetworkReply::readyRead, address.pReply,
            [p = address.pReply] { p->readAll(); });
    connect(address.pReply, &QNetworkReply::finished, this, [this, p = &address] { OnReplied(*p); });
}

void CWebhookFeed::OnReplied(SAddress& address) {
    QNetworkReply* pReply = address.pReply;
    // Cleared before anything else, since Send does nothing while it is set. The reply is still
    // emitting its signal, so it is deleted later and can be read until then.
    address.pReply = nullptr;
    pReply->deleteLater();
    if (address.waiting.empty())
        return;
    // Without an HTTP answer the attribute is empty and becomes 0, and the failure text then comes
    // from Qt.
    const int nStatus = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Both are checked because a transfer can break after a 200 has arrived.
    if (pReply->error() == QNetworkReply::NoError && nStatus >= 200 && nStatus < 300) {
        if (address.bFailing)
            LogInfo(kLog, address.strShown + " takes events again");
        address.bFailing = false;
        address.strLastFailure.clear();
        address.bDropLogged = false;
        address.nRetryMs = m_timing.nFirstRetryMs;
        address.waiting.pop_front();
        Send(address);
        return;
    }
    const std::string strFailure =
        nStatus != 0 ? "HTTP " + std::to_string(nStatus) : pReply->errorString().toStdString();
    SDelivery& delivery = address.waiting.front();
    // The coming pause is counted in: with a limit of 60 s, 50 s since the first try and a pause
    // of 16 s make 66 s, so it gives up now instead of waiting for a try that would be too late.
    if (TickMs() - delivery.nFirstTryMs + address.nRetryMs > m_timing.nGiveUpMs) {
        LogError(kLog, "gave up the " + delivery.event.toStdString() + " event " +
                           std::to_string(delivery.nSeq) + " for " + address.strShown + " after " +
                           std::to_string(delivery.nTries) + " tries: " + strFailure);
        address.waiting.pop_front();
        // The next event starts with the short pause again. bFailing stays set, so the same
        // failure is not logged once more for it.
        address.nRetryMs = m_timing.nFirstRetryMs;
        Send(address);
        return;
    }
    // Logged as it starts failing and when the failure changes, not at every try.
    if (!address.bFailing || strFailure != address.strLastFailure)
        LogWarning(kLog, "POST to " + address.strShown + " failed: " + strFailure +
                             "; tried again for up to " + DurationText(m_timing.nGiveUpMs));
    address.bFailing = true;
    address.strLastFailure = strFailure;
    address.pRetry->start(address.nRetryMs);
    // Doubled after use: starting from 1000 ms, the pauses are 1000, 2000, 4000 and so on up to
    // the longest.
    address.nRetryMs = std::min(address.nRetryMs * 2, m_timing.nLongestRetryMs);
}
