/*
 * Keeps a connection to an MQTT broker on a thread of its own and sends queued messages through
 * it. Publish puts a message into the outbox under m_mutex and wakes the thread through an
 * eventfd; SendWaiting moves it on to m_unconfirmed until OnPublish confirms it. The library's
 * callbacks run on that same thread and only note a loss in m_bLost, which ThreadMain turns into a
 * Drop. Drop frees the client, puts unconfirmed messages back and sets the time of the next try.
 * Stop ends the loop, and FinishAtStop then sends what it can and signs off.
 */
#include "MqttClient.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Clock.h"
#include "Log.h"

namespace {

constexpr const char* kLog = "mqtt";
constexpr int kTickMs = 1000; // the keep-alive's pace while nothing stirs

// The library must be initialized before its other calls and not by two threads at once; call_once
// covers several clients made in parallel.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// For MOSQ_ERR_ERRNO the reason is in errno, so this must be called right after the failing call,
// before anything else changes it.
std::string ErrorText(int nRc) {
    // Without this case strerror(0) would report a failure as "Success".
    if (nRc == MOSQ_ERR_ERRNO && errno == 0)
        return "the connection failed";
    std::string str = nRc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(nRc);
    if (!str.empty() && str.back() == '.')
        str.pop_back(); // it goes inside a line of ours
    return str;
}

} // namespace

CMqttClient::CMqttClient(SMqttClientConfig config, SCallbacks callbacks)
    : m_config(std::move(config)), m_callbacks(std::move(callbacks)), m_outbox(m_config.nMaxPassing) {
    InitLibrary();
    // Non-blocking, so draining it cannot hang the thread. If it cannot be made, Wake does nothing
    // and poll skips the negative descriptor; waits then simply run their full time.
    m_fdWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_nRetryMs = m_config.timing.nFirstRetryMs;
}

CMqttClient::~CMqttClient() {
    // The thread polls m_fdWake, so it must have ended before the descriptor is closed.
    Stop();
    if (m_fdWake >= 0)
        ::close(m_fdWake);
}

std::string CMqttClient::BrokerText() const {
    // Only an IPv6 address holds a colon, and brackets keep the port apart from it: ::1 with port
    // 1883 gives [::1]:1883.
    const bool bV6 = m_config.strHost.find(':') != std::string::npos;
    return (bV6 ? "[" + m_config.strHost + "]" : m_config.strHost) + ":" + std::to_string(m_config.nPort);
}

void CMqttClient::Start() {
    // A second Start does nothing, and neither does one after Stop, since m_bStop is not reset.
    if (m_thread.joinable() || m_bStop)
        return;
    m_thread = std::thread([this] { ThreadMain(); });
}

void CMqttClient::Stop() {
    // Set before the wake, so the woken thread finds it. Calling Stop again, as the destructor
    // does, is harmless because the join is guarded.
    m_bStop = true;
    Wake();
    if (m_thread.joinable())
        m_thread.join();
}

void CMqttClient::Publish(SMqttMessage message) {
    {
        std::lock_guard lock(m_mutex);
        // False means that a message had to go. The loss is counted each time but logged once;
        // OnConnect reports the number and resets both.
        if (!m_outbox.Push(std::move(message))) {
            ++m_nDropped;
            if (!m_bDropLogged) {
                m_bDropLogged = true;
                LogWarning(kLog, "the broker " + BrokerText() + " takes no messages: beyond " +
                                     std::to_string(m_config.nMaxPassing) +
                                     " waiting, the oldest events are dropped");
            }
        }
    }
    // Outside the lock, so the thread does not wake only to wait for the mutex.
    Wake();
}

std::size_t CMqttClient::RetainedWaiting() const {
    std::lock_guard lock(m_mutex);
    return m_outbox.RetainedCount();
}

void CMqttClient::Wake() {
    const std::uint64_t n = 1;
    // The eventfd is a counter, so several wakes before a read become one. A write fails for a
    // full counter only when the descriptor is readable already, so the result does not matter.
    if (m_fdWake >= 0) [[maybe_unused]]
        const auto nWritten = ::write(m_fdWake, &n, sizeof n);
}

void CMqttClient::WaitWake(long long nMs) {
    pollfd fd{m_fdWake, POLLIN, 0};
    // The clamp keeps the value within int and away from negatives, which poll takes as no limit.
    // A wait of 90000 ms returns after 60000, and ThreadMain waits again for the rest.
    if (::poll(&fd, 1, int(std::clamp(nMs, 0LL, 60000LL))) > 0) {
        std::uint64_t n = 0;
        // Resets the counter; left unread, it would make every later poll return at once.
        [[maybe_unused]] const auto nRead = ::read(m_fdWake, &n, sizeof n);
    }
}

// --- the thread -----------------------------------------------------------------------------

void CMqttClient::ThreadMain() {
    while (!m_bStop) {
        const long long nNow = TickMs();
        if (!m_pMosq) {
            // A Publish may end the wait early, but the time is compared again, so new messages do
            // not hasten the next try.
            if (nNow >= m_nNextAttemptMs)
                Connect();
            else
                WaitWake(m_nNextAttemptMs - nNow);
            continue;
        }
        // Covers the whole way to the broker's answer, not just the TCP connection, because only
        // OnConnect sets m_bLinkUp.
        if (!m_bLinkUp && nNow - m_nAttemptMs > m_config.timing.nConnectTimeoutMs) {
            Drop("no answer within " + std::to_string(m_config.timing.nConnectTimeoutMs / 1000) + " s");
            continue;
        }
        if (m_bSweeping && nNow - m_nConnectedMs > m_config.timing.nSweepMs) {
            mosquitto_unsubscribe(m_pMosq, nullptr, m_config.strSweepFilter.c_str());
            m_bSweeping = false;
        }
        // Done before the poll set is made, so that bytes left over from publishing are seen by
        // mosquitto_want_write.
        if (m_bLinkUp)
            SendWaiting();
        long long nWaitMs = kTickMs;
        // The extra 1 is there because the check above uses ">". For an attempt at 1000 with a
        // 5000 ms limit, at 5800 the wait is 201 ms; it ends at 6001, when 5001 exceeds 5000.
        if (!m_bLinkUp)
            nWaitMs = std::min(nWaitMs, m_nAttemptMs + m_config.timing.nConnectTimeoutMs - nNow + 1);
        if (m_bSweeping)
            nWaitMs = std::min(nWaitMs, m_nConnectedMs + m_config.timing.nSweepMs - nNow + 1);
        // POLLOUT is asked for only when the library has something to write. A connected socket is
        // nearly always writable, and the loop would spin otherwise.
        pollfd fds[2] = {
            {mosquitto_socket(m_pMosq), short(POLLIN | (mosquitto_want_write(m_pMosq) ? POLLOUT : 0)), 0},
            {m_fdWake, POLLIN, 0}};
        ::poll(fds, 2, int(std::max(1LL, nWaitMs)));
        if (fds[1].revents & POLLIN) {
            std::uint64_t n = 0;
            [[maybe_unused]] const auto nRead = ::read(m_fdWake, &n, sizeof n);
        }
        // The socket's own error says why a connection failed; the library has lost it by the
        // time it reports the failure.
        std::string strSocketError;
        if (fds[0].fd >= 0 && (fds[0].revents & (POLLERR | POLLHUP))) {
            int nError = 0;
            socklen_t nLength = sizeof nError;
            // Reading SO_ERROR also clears it, so the text is kept here for the Drop below.
            if (::getsockopt(fds[0].fd, SOL_SOCKET, SO_ERROR, &nError, &nLength) == 0 && nError != 0)
                strSocketError = std::strerror(nError);
        }
        // The library's own step does the reading, writing, handshake and keep-alive.
        const int nRc = mosquitto_loop(m_pMosq, 0, 1);
        // The callbacks cannot free the client while mosquitto_loop is using it, so the loss is
        // handled here. The most telling reason is taken first: the socket's error, then the
        // callback's, then the return code with the library's last error.
        if ((m_bLost || nRc != MOSQ_ERR_SUCCESS) && !strSocketError.empty())
            Drop(strSocketError);
        else if (m_bLost)
            Drop(m_strLost);
        else if (nRc != MOSQ_ERR_SUCCESS)
            Drop(ErrorText(nRc) + (m_strLibraryError.empty() ? "" : " (" + m_strLibraryError + ")"));
    }
    FinishAtStop();
}

void CMqttClient::Connect() {
    // The connect timeout counts from here, and flags left from the last connection must not end
    // this one.
    m_nAttemptMs = TickMs();
    m_bLinkUp = false;
    m_bLost = false;
    // A clean session: the broker keeps nothing for this client between connections, so Drop has
    // to put unconfirmed messages back itself. The last argument comes back to the callbacks as
    // pSelf.
    m_pMosq = mosquitto_new(m_config.strClientId.c_str(), true, this);
    if (!m_pMosq) {
        Drop("no MQTT client could be made: " + std::string(std::strerror(errno)));
        return;
    }
    mosquitto_int_option(m_pMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_pMosq, &CMqttClient::OnConnect);
    mosquitto_disconnect_callback_set(m_pMosq, &CMqttClient::OnDisconnect);
    mosquitto_publish_callback_set(m_pMosq, &CMqttClient::OnPublish);
    mosquitto_message_callback_set(m_pMosq, &CMqttClient::OnMessage);
    mosquitto_log_callback_set(m_pMosq, &CMqttClient::OnLibraryLog);
    // An error text from an earlier try must not be added to this one's reason.
    m_strLibraryError.clear();
    int nRc = MOSQ_ERR_SUCCESS;
    if (!m_config.strUsername.empty())
        nRc =
            mosquitto_username_pw_set(m_pMosq, m_config.strUsername.c_str(),
                                      m_config.strPassword.empty() ? nullptr : m_config.strPassword.c_str());
    if (nRc == MOSQ_ERR_SUCCESS && !m_config.strCaFile.empty()) {
        // Checked first so that the log can tell from errno why the file cannot be read.
        if (::access(m_config.strCaFile.c_str(), R_OK) != 0) {
            Drop("cannot read the CA file " + m_config.strCaFile + ": " + std::strerror(errno));
            return;
        }
        // Only the CA is given: it serves to check the broker's certificate, and the client
        // presents none of its own.
        nRc = mosquitto_tls_set(m_pMosq, m_config.strCaFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (nRc != MOSQ_ERR_SUCCESS) {
            Drop("cannot use the CA file " + m_config.strCaFile + ": " + ErrorText(nRc));
            return;
        }
    }
    // The will travels in the CONNECT packet, so it must be set before connecting. The broker
    // publishes this retained "false" if the connection ends without a proper disconnect.
    if (nRc == MOSQ_ERR_SUCCESS)
        nRc = mosquitto_will_set(m_pMosq, m_config.strOnlineTopic.c_str(), 5, "false", 1, true);
    // Each step runs only if those before it succeeded, so the Drop below tells the first error.
    if (nRc == MOSQ_ERR_SUCCESS)
        nRc = mosquitto_connect_async(m_pMosq, m_config.strHost.c_str(), m_config.nPort,
                                      m_config.nKeepAliveSeconds);
    // A connection to a host farther than this one is still on its way: the loop finishes it.
    if (nRc != MOSQ_ERR_SUCCESS && nRc != MOSQ_ERR_CONN_PENDING)
        Drop(ErrorText(nRc));
}

void CMqttClient::Drop(const std::string& strWhy) {
    const bool bWasUp = m_bLinkUp;
    std::vector<SMqttMessage> again;
    // Messages above QoS 0 go back to be sent again, and the broker may get one twice if only its
    // confirmation was lost. QoS 0 promises no delivery, so those are let go.
    for (auto& [nMid, message] : m_unconfirmed)
        if (message.nQos > 0)
            again.push_back(std::move(message));
    m_unconfirmed.clear();
    {
        std::lock_guard lock(m_mutex);
        m_outbox.Requeue(std::move(again));
    }
    // Null when mosquitto_new failed. This must not be reached from a callback, as the library
    // would still be using the client.
    if (m_pMosq)
        mosquitto_destroy(m_pMosq);
    m_pMosq = nullptr;
    m_bLinkUp = false;
    m_bConnected = false;
    m_bSweeping = false;
    // When stopping there is no next try to announce or plan.
    if (m_bStop)
        return;
    // Logged when it goes, and when a failing try fails otherwise than before; not every time.
    if (bWasUp) {
        LogWarning(kLog, "lost the broker " + BrokerText() + ": " + strWhy + "; connecting again");
        m_strLastProblem = strWhy;
    } else if (strWhy != m_strLastProblem) {
        LogWarning(kLog, "cannot connect to the broker " + BrokerText() + ": " + strWhy +
                             "; tried again, at longest every " +
                             std::to_string(m_config.timing.nLongestRetryMs / 1000) + " s");
        m_strLastProblem = strWhy;
    }
    if (bWasUp)
        m_nRetryMs = m_config.timing.nFirstRetryMs;
    // The wait doubles with each failure. With a first retry of 1000 ms and a longest of 5000, the
    // waits are 1000, 2000, 4000, 5000 and 5000 again.
    m_nNextAttemptMs = TickMs() + m_nRetryMs;
    m_nRetryMs = std::min(m_nRetryMs * 2, m_config.timing.nLongestRetryMs);
}

void CMqttClient::SendWaiting() {
    // The limit leaves the rest in the outbox until confirmations free a place.
    while (m_unconfirmed.size() < kMaxUnconfirmed && m_pMosq && !m_bLost) {
        std::optional<SMqttMessage> message;
        {
            // Held for the Pop alone, so callers of Publish do not wait while the library writes
            // to the network.
            std::lock_guard lock(m_mutex);
            message = m_outbox.Pop();
        }
        if (!message)
            return;
        int nMid = 0;
        m_bPublishing = true;
        // OnPublish can run inside mosquitto_publish, before the message is in m_unconfirmed. It
        // then leaves the mid here: if 7 was confirmed early and 7 comes back, the message is not
        // added, as it would hold a place that nothing frees.
        m_nEarlyMid = -1;
        const int nRc =
            mosquitto_publish(m_pMosq, &nMid, message->strTopic.c_str(), int(message->payload.size()),
                              message->payload.data(), message->nQos, message->bRetain);
        m_bPublishing = false;
        // These errors lie in the message itself, so it would fail again on every try. It is
        // discarded, and the next one gets its turn.
        if (nRc == MOSQ_ERR_PAYLOAD_SIZE || nRc == MOSQ_ERR_INVAL || nRc == MOSQ_ERR_MALFORMED_UTF8) {
            LogError(kLog, "cannot publish on " + message->strTopic + ": " + ErrorText(nRc));
            continue;
        }
        // Here the connection is at fault: the message goes back to the outbox, and the loop finds
        // the loss in its next step.
        if (nRc != MOSQ_ERR_SUCCESS) {
            std::lock_guard lock(m_mutex);
            m_outbox.Requeue({std::move(*message)});
            return;
        }
        // A QoS 0 message written at once is confirmed before its mid comes back.
        if (m_nEarlyMid != nMid)
            m_unconfirmed.emplace_back(nMid, std::move(*message));
    }
}

void CMqttClient::FinishAtStop() {
    if (m_pMosq && m_bLinkUp) {
        const long long nUntil = TickMs() + m_config.timing.nStopFlushMs;
        bool bEmpty = false;
        // Ends when the outbox is empty and everything is confirmed, when the link is lost, or
        // when the flush time is over; a slow broker cannot hold up Stop for longer.
        while (!m_bLost && TickMs() < nUntil) {
            SendWaiting();
            {
                std::lock_guard lock(m_mutex);
                bEmpty = m_outbox.Empty();
            }
            if (bEmpty && m_unconfirmed.empty())
                break;
            if (mosquitto_loop(m_pMosq, 50, 1) != MOSQ_ERR_SUCCESS)
                break;
        }
        // A console that closes is offline; its will is only for one that dies.
        if (!m_bLost) {
            // A proper disconnect makes the broker discard the will, so the retained "false" has
            // to be sent by hand, and before the disconnect.
            mosquitto_publish(m_pMosq, nullptr, m_config.strOnlineTopic.c_str(), 5, "false", 1, true);
            mosquitto_disconnect(m_pMosq);
            // Both packets may still be waiting to be written. At most ten rounds of up to 50 ms
            // are spent on them.
            for (int i = 0; i < 10 && mosquitto_want_write(m_pMosq); ++i)
                if (mosquitto_loop(m_pMosq, 50, 1) != MOSQ_ERR_SUCCESS)
                    break;
            LogInfo(kLog, "disconnected from the broker " + BrokerText());
        }
    }
    if (m_pMosq)
        mosquitto_destroy(m_pMosq);
    m_pMosq = nullptr;
    m_bConnected = false;
}

// --- libmosquitto's callbacks, inside mosquitto_loop on the client's thread ----------------

void CMqttClient::OnConnect(mosquitto* pMosq, void* pSelf, int nRc) {
    auto& self = *static_cast<CMqttClient*>(pSelf);
    // The broker answered but refused. Only the reason is noted; ThreadMain drops the client once
    // mosquitto_loop has returned.
    if (nRc != 0) {
        self.m_bLost = true;
        self.m_strLost = std::string("the broker refused the connection: ") + mosquitto_connack_string(nRc);
        return;
    }
    self.m_bLinkUp = true;
    self.m_bConnected = true;
    self.m_nConnectedMs = TickMs();
    // A broker that answers resets the retry wait, and clearing the last problem lets the same
    // failure be logged anew next time.
    self.m_nRetryMs = self.m_config.timing.nFirstRetryMs;
    self.m_strLastProblem.clear();
    std::string strDropped;
    {
        std::lock_guard lock(self.m_mutex);
        if (self.m_nDropped > 0)
            strDropped = "; " + std::to_string(self.m_nDropped) + " events were dropped while it was away";
        self.m_nDropped = 0;
        self.m_bDropLogged = false;
    }
    LogInfo(kLog, std::string(self.m_bEverConnected ? "connected again" : "connected") + " to the broker " +
                      self.BrokerText() + " as " + self.m_config.strClientId + strDropped);
    self.m_bEverConnected = true;
    // Retained, so it replaces the "false" that a will or an earlier stop left on the topic.
    mosquitto_publish(pMosq, nullptr, self.m_config.strOnlineTopic.c_str(), 4, "true", 1, true);
    if (!self.m_config.strSweepFilter.empty() &&
        mosquitto_subscribe(pMosq, nullptr, self.m_config.strSweepFilter.c_str(), 0) == MOSQ_ERR_SUCCESS)
        self.m_bSweeping = true;
    // Called on the client's thread with m_mutex free, so it may call Publish.
    if (self.m_callbacks.fnConnected)
        self.m_callbacks.fnConnected();
}

void CMqttClient::OnDisconnect(mosquitto*, void* pSelf, int nRc) {
    auto& self = *static_cast<CMqttClient*>(pSelf);
    if (self.m_bLost)
        return; // the reason told first is the one that counts
    self.m_bLost = true;
    self.m_strLost = nRc == 0 ? std::string("the connection was closed") : ErrorText(nRc);
}

void CMqttClient::OnPublish(mosquitto*, void* pSelf, int nMid) {
    auto& self = *static_cast<CMqttClient*>(pSelf);
    // A QoS 1 message is confirmed by the broker, a QoS 0 one as soon as it is written. The online
    // topic's messages have no entry in the list, so their mids are passed over.
    const auto it = std::find_if(self.m_unconfirmed.begin(), self.m_unconfirmed.end(),
                                 [nMid](const auto& entry) { return entry.first == nMid; });
    if (it != self.m_unconfirmed.end())
        self.m_unconfirmed.erase(it);
    else if (self.m_bPublishing)
        self.m_nEarlyMid = nMid;
}

// The text is copied because it belongs to the library. It stays until the next Connect, so Drop's
// reason can include it.
void CMqttClient::OnLibraryLog(mosquitto*, void* pSelf, int nLevel, const char* pszText) {
    // Its errors say what a bare error code does not (which certificate check failed).
    if (nLevel == MOSQ_LOG_ERR && pszText)
        static_cast<CMqttClient*>(pSelf)->m_strLibraryError = pszText;
}

void CMqttClient::OnMessage(mosquitto*, void* pSelf, const mosquitto_message* pMessage) {
    // An empty retained payload is how MQTT clears a topic, so it does not count as kept. The
    // topic's memory is the library's and ends with this callback; whoever needs it longer must
    // copy it.
    auto& self = *static_cast<CMqttClient*>(pSelf);
    // Only what the broker kept from before: a message published meanwhile comes without the
    // retain flag.
    if (self.m_bSweeping && pMessage->retain && pMessage->payloadlen > 0 && self.m_callbacks.fnRetainedSeen)
        self.m_callbacks.fnRetainedSeen(pMessage->topic);
}
