/*
 * Keeps one console's last good status, its current problem and the time since which it owes an
 * answer. The timer, a new address and the end of a quiet spell all lead to Poll, which lets one
 * status request be out at a time. Its answer comes back through Get to OnStatus, which updates
 * that state and emits Changed. Other reads through Get leave the state alone.
 */
#include "ConsoleLink.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSslConfiguration>

namespace {

// Gives an empty string when the body is not JSON or lacks error.message, since Qt's conversions
// fall back to empty values.
QString ErrorMessage(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object()["error"].toObject()["message"].toString();
}

} // namespace

CConsoleLink::CConsoleLink(QString strUrl, QNetworkAccessManager& net, SLinkSettings settings,
                           QObject* pParent)
    : QObject(pParent), m_strUrl(std::move(strUrl)), m_net(net), m_settings(std::move(settings)) {
    m_poll.setInterval(m_settings.nPollMs);
    connect(&m_poll, &QTimer::timeout, this, &CConsoleLink::Poll);
    m_poll.start();
    // Posted to the event loop, so the owner can still set the key and connect Changed before the
    // first request.
    QTimer::singleShot(0, this, &CConsoleLink::Poll);
}

qint64 CConsoleLink::NowMs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

void CConsoleLink::SetUrl(const QString& strUrl) {
    if (strUrl == m_strUrl)
        return;
    // The owed time is kept, as it is the same console. While a request is still out, Poll returns
    // at once and a later tick asks the new address.
    m_strUrl = strUrl;
    QTimer::singleShot(0, this, &CConsoleLink::Poll);
}

void CConsoleLink::SetQuiet(bool bQuiet, std::optional<qint64> owedSinceMs) {
    if (bQuiet == m_bQuiet)
        return;
    m_bQuiet = bQuiet;
    // While quiet the other way vouches for the console.
    m_owedSinceMs = bQuiet ? std::nullopt : owedSinceMs;
    if (!bQuiet)
        QTimer::singleShot(0, this, &CConsoleLink::Poll);
}

bool CConsoleLink::SendsKeyTo(const QUrl& url) const {
    if (m_strKey.isEmpty())
        return false;
    if (url.scheme() == "https" || m_settings.bKeysOverHttp)
        return true;
    // A host name other than localhost parses to a null address, which is not loopback, so over
    // plain http it gets no key.
    const QString strHost = url.host();
    return strHost == "localhost" || QHostAddress(strHost).isLoopback();
}

void CConsoleLink::Get(const QString& strPathAndQuery, std::function<void(const SConsoleAnswer&)> fnDone) {
    const QUrl url(m_strUrl + strPathAndQuery);
    QNetworkRequest request(url);
    request.setTransferTimeout(m_settings.nRequestTimeoutMs);
    // A redirect comes back as its own 3xx answer, so the key goes no further than the address
    // SendsKeyTo has checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (SendsKeyTo(url))
        request.setRawHeader("Authorization", "Bearer " + m_strKey.toUtf8());
    if (url.scheme() == "https" && !m_settings.extraCas.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_settings.extraCas);
        request.setSslConfiguration(tls);
    }
    QNetworkReply* pReply = m_net.get(request);
    connect(pReply, &QNetworkReply::finished, this, [pReply, fnDone = std::move(fnDone)] {
        pReply->deleteLater();
        SConsoleAnswer answer;
        // Without an HTTP answer the attribute is missing and reads as 0. A 401 or 503 is an
        // answer too, and its body is read.
        answer.nStatus = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (answer.nStatus == 0) {
            answer.strError = pReply->errorString();
        } else {
            answer.contentType = pReply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            answer.body = pReply->readAll();
        }
        fnDone(answer);
    });
}

void CConsoleLink::Poll() {
    if (m_bQuiet || m_bAsking)
        return;
    m_bAsking = true;
    // Set only when nothing is owed yet. With the default times, a request at 10000 ms that times
    // out at 15000 is followed by one at 16000, and 10000 stands.
    if (!m_owedSinceMs)
        m_owedSinceMs = NowMs();
    QPointer<CConsoleLink> pThis(this);
    Get("/api/v1/status", [pThis](const SConsoleAnswer& answer) {
        if (pThis)
            pThis->OnStatus(answer);
    });
}

void CConsoleLink::OnStatus(const SConsoleAnswer& answer) {
    // Cleared before the quiet check; otherwise an answer dropped while quiet would block every
    // later Poll.
    m_bAsking = false;
    if (m_bQuiet)
        return;
    QString strProblem;
    if (answer.nStatus == 0) {
        // Owed since the first unanswered request; an answer of any kind settles it.
        strProblem = answer.strError;
    } else {
        m_owedSinceMs.reset();
        if (answer.nStatus == 200) {
            const QJsonDocument document = QJsonDocument::fromJson(answer.body);
            if (document.isObject() && document.object().contains("console")) {
                // Replaced only by a valid status, so the last good one outlives failures.
                m_status = document.object();
                m_nStatusTimeMs = QDateTime::currentMSecsSinceEpoch();
            } else {
                strProblem = "its status is not the JSON a console gives";
            }
        } else if (answer.nStatus == 401) {
            // In turn: no key is set, the key was sent and refused, or SendsKeyTo held it back.
            strProblem = m_strKey.isEmpty()           ? "key-needed"
                         : SendsKeyTo(QUrl(m_strUrl)) ? "key-refused"
                                                      : "key-not-sent";
        } else if (answer.nStatus == 403 || answer.nStatus == 429) {
            strProblem = "key-refused";
        } else {
            const QString strMessage = ErrorMessage(answer.body);
            strProblem =
                QString("HTTP %1%2").arg(answer.nStatus).arg(strMessage.isEmpty() ? "" : ": " + strMessage);
        }
    }
    m_strProblem = strProblem;
    emit Changed();
}
