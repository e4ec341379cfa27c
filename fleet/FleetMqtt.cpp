/*
 * Keeps one connection to a broker and turns the messages that arrive into Qt signals. Start
 * checks the settings, prepares the client and starts the thread; ThreadMain then connects, runs
 * the library's loop and waits between tries. The library's callbacks run inside that loop, so
 * they post their results to the object's thread, where Take sorts the messages; that thread needs
 * a running event loop. Both threads read m_config, which needs no lock because it does not change
 * after construction.
 */
#include "FleetMqtt.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QJsonDocument>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <mosquitto.h>
#include <mutex>

#include "Log.h"

namespace {
constexpr const char* kLog = "mqtt";
constexpr int kKeepAliveSeconds = 30;
constexpr int kLoopMs = 500; // the longest wait of one loop step, and so of a stop
constexpr int kFirstRetryMs = 1000, kLongestRetryMs = 30000;
} // namespace

CFleetMqtt::CFleetMqtt(SFleetMqttConfig config, QObject* pParent)
    : QObject(pParent), m_config(std::move(config)) {}

// The thread must have ended before the client is destroyed, as it uses m_pMosq up to its last
// line. After a failed Start there may be a client but no thread, hence the two separate tests.
CFleetMqtt::~CFleetMqtt() {
    if (m_thread.joinable()) {
        {
            // Setting the flag under the mutex keeps the wake from falling between Pause's test of
            // the flag and its sleep; a stop could then wait out the whole pause, up to 30 s.
            std::lock_guard lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    if (m_pMosq)
        mosquitto_destroy(m_pMosq);
}

bool CFleetMqtt::Pause(int nMs) {
    std::unique_lock lock(m_mutex);
    // wait_for returns the flag's value, so a full pause gives true here and a stop gives false. A
    // wake without cause just goes on waiting.
    return !m_wake.wait_for(lock, std::chrono::milliseconds(nMs), [&] { return m_bStop.load(); });
}

void CFleetMqtt::ThreadMain() {
    const std::string strHost = m_config.strHost.toStdString();
    const std::string strBroker = strHost + ":" + std::to_string(m_config.nPort);
    int nPauseMs = kFirstRetryMs;
    bool bTried = false, bSaidDown = false;
    while (!m_bStop) {
        // OnConnect sets it again from within mosquitto_loop, on this same thread, so a plain bool
        // is enough.
        m_bLinked = false;
        int nResult =
            bTried ? mosquitto_reconnect_async(m_pMosq)
                   : mosquitto_connect_async(m_pMosq, strHost.c_str(), m_config.nPort, kKeepAliveSeconds);
        bTried = true;
        // The library's loop step completes the connection, reads and keeps it alive, until it is
        // lost or the owner stops.
        while (nResult == MOSQ_ERR_SUCCESS && !m_bStop)
            nResult = mosquitto_loop(m_pMosq, kLoopMs, 1);
        if (m_bStop)
            break;
        // Only a broker that accepted the connection brings the wait back to 1 s; one that refuses
        // is asked less and less often. bSaidDown limits this warning to one per outage instead of
        // one per try.
        if (m_bLinked) {
            nPauseMs = kFirstRetryMs; // it was there: soon again
            bSaidDown = false;
        } else if (!bSaidDown) {
            LogWarning(kLog, "cannot reach the broker " + strBroker + " (" + mosquitto_strerror(nResult) +
                                 "); trying again");
            bSaidDown = true;
        }
        if (!Pause(nPauseMs))
            break;
        // Without a link the waits are 1, 2, 4, 8, 16 and then 30 s, as 32 is cut to the limit.
        nPauseMs = std::min(nPauseMs * 2, kLongestRetryMs);
    }
    mosquitto_disconnect(m_pMosq);
}

std::pair<QString, QString> CFleetMqtt::SplitTopic(const QString& strFilter, const QString& strTopic) {
    const QStringList filter = strFilter.split('/');
    const QStringList topic = strTopic.split('/');
    // The topic must have exactly one level more than the filter: under "vantrel/+",
    // "vantrel/a/status" gives "vantrel/a" and "status", while "vantrel/a/b/status" gives an empty
    // pair.
    if (topic.size() != filter.size() + 1)
        return {};
    for (qsizetype i = 0; i < filter.size(); ++i)
        if (filter[i] != "+" && filter[i] != topic[i])
            return {};
    return {topic.mid(0, filter.size()).join('/'), topic.last()};
}

Status CFleetMqtt::Start() {
    static std::once_flag s_init;
    std::call_once(s_init, [] { mosquitto_lib_init(); });
    // A # matches any number of levels, which SplitTopic's comparison level by level cannot
    // follow, and MQTT allows it only at the end of a filter, where OnConnect still appends a
    // level.
    if (m_config.strTopics.contains('#') || m_config.strTopics.isEmpty())
        return Status::Fail("MQTT topics \"" + m_config.strTopics.toStdString() +
                            "\": a prefix with + for one level, such as vantrel/+");
    // A broker drops the older of two clients with the same id, so host name and process id keep
    // several fleets apart.
    const std::string strClient = "vantrel-fleet-" + QHostInfo::localHostName().toStdString() + "-" +
                                  std::to_string(QCoreApplication::applicationPid());
    m_pMosq = mosquitto_new(strClient.c_str(), true, this);
    if (!m_pMosq)
        return Status::Fail("cannot make an MQTT client");
    mosquitto_connect_callback_set(m_pMosq, &CFleetMqtt::OnConnect);
    mosquitto_disconnect_callback_set(m_pMosq, &CFleetMqtt::OnDisconnect);
    mosquitto_message_callback_set(m_pMosq, &CFleetMqtt::OnMessage);
    if (!m_config.strUsername.isEmpty())
        mosquitto_username_pw_set(m_pMosq, m_config.strUsername.toUtf8().constData(),
                                  m_config.strPassword.isEmpty() ? nullptr
                                                                 : m_config.strPassword.toUtf8().constData());
    if (!m_config.strCaFile.isEmpty()) {
        const int nResult = mosquitto_tls_set(m_pMosq, m_config.strCaFile.toUtf8().constData(), nullptr,
                                              nullptr, nullptr, nullptr);
        if (nResult != MOSQ_ERR_SUCCESS)
            return Status::Fail("MQTT CA file " + m_config.strCaFile.toStdString() + ": " +
                                mosquitto_strerror(nResult));
    }
    // Started last, because from here on the thread uses the client with the callbacks and login
    // set above.
    m_thread = std::thread([this] { ThreadMain(); });
    return Status::Ok();
}

void CFleetMqtt::OnConnect(mosquitto* pMosq, void* pData, int nResult) {
    auto* pThis = static_cast<CFleetMqtt*>(pData);
    const std::string strBroker =
        pThis->m_config.strHost.toStdString() + ":" + std::to_string(pThis->m_config.nPort);
    if (nResult != 0) {
        LogWarning(kLog, "the broker " + strBroker +
                             " refused the connection: " + mosquitto_connack_string(nResult));
        return;
    }
    pThis->m_bLinked = true;
    // Retained messages come first, so every console's last word is known at once.
    for (const char* pszTopic : {"/status", "/online"}) {
        // Done at every connect: the client asks for a clean session, so the broker forgets its
        // subscriptions when the link goes. The default filter gives "vantrel/+/status" and
        // "vantrel/+/online".
        const std::string strTopic = pThis->m_config.strTopics.toStdString() + pszTopic;
        mosquitto_subscribe(pMosq, nullptr, strTopic.c_str(), 1);
    }
    LogInfo(kLog,
            "reading the consoles' topics " + pThis->m_config.strTopics.toStdString() + " on " + strBroker);
    QMetaObject::invokeMethod(
        pThis,
        [pThis] {
            pThis->m_bConnected = true;
            emit pThis->ConnectedChanged(true);
        },
        Qt::QueuedConnection);
}

void CFleetMqtt::OnDisconnect(mosquitto*, void* pData, int nResult) {
    auto* pThis = static_cast<CFleetMqtt*>(pData);
    if (nResult != 0)
        LogWarning(kLog, "lost the broker " + pThis->m_config.strHost.toStdString() + "; connecting again");
    QMetaObject::invokeMethod(
        pThis,
        [pThis] {
            // Announces a loss only if ConnectedChanged(true) went out before, so listeners see
            // the two in turn.
            if (!pThis->m_bConnected)
                return;
            pThis->m_bConnected = false;
            emit pThis->ConnectedChanged(false);
        },
        Qt::QueuedConnection);
}

void CFleetMqtt::OnMessage(mosquitto*, void* pData, const mosquitto_message* pMessage) {
    auto* pThis = static_cast<CFleetMqtt*>(pData);
    const QString strTopic = QString::fromUtf8(pMessage->topic);
    // The message belongs to the library and is gone after the callback, so topic and payload are
    // copied before they are queued.
    const QByteArray payload(static_cast<const char*>(pMessage->payload), pMessage->payloadlen);
    QMetaObject::invokeMethod(
        pThis, [pThis, strTopic, payload] { pThis->Take(strTopic, payload); }, Qt::QueuedConnection);
}

void CFleetMqtt::Take(const QString& strTopic, const QByteArray& payload) {
    const auto [strPrefix, strWhat] = SplitTopic(m_config.strTopics, strTopic);
    if (strPrefix.isEmpty())
        return;
    if (strWhat == "online") {
        // Whatever is not "true" counts as offline, an empty payload included.
        emit OnlineSeen(strPrefix, payload.trimmed() == "true");
    } else if (strWhat == "status") {
        const QJsonDocument document = QJsonDocument::fromJson(payload);
        // A retained topic is cleared with an empty payload, which goes on as an empty status. Any
        // other payload must be an object with "console"; broken JSON emits nothing, so it cannot
        // be taken for a cleared status.
        if (payload.isEmpty() || (document.isObject() && document.object().contains("console")))
            emit StatusSeen(strPrefix, document.object());
    }
}
