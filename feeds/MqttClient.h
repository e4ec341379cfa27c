#pragma once
// CMqttClient: one connection to an MQTT broker through libmosquitto, on a thread of its own.
// Publish only puts a message into a bounded outbox and wakes that thread, so a broker that is
// slow or gone never holds the caller. The thread connects (again and again, with a growing
// pause, however the last try failed), says "true" on the online topic with the broker's last
// will saying "false" for it, and sends what waits while at most a few messages are unconfirmed.
// Messages of QoS 1 that the broker never confirmed are sent again after a reconnect.
//
// The thread makes every libmosquitto call itself; it runs the library's own loop step whenever
// its socket or the wake-up descriptor stirs, or once a second for the keep-alive.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MqttOutbox.h"

struct mosquitto;
struct mosquitto_message;

struct SMqttTiming {
    int nFirstRetryMs = 1000; // after a failed try; doubled each time up to the longest
    int nLongestRetryMs = 30000;
    int nConnectTimeoutMs = 10000; // a broker that has not answered by then is tried again
    int nSweepMs = 3000;           // how long the sweep filter stays subscribed after a connect
    int nStopFlushMs = 1000;       // what waits at the stop may go out for this long
};

struct SMqttClientConfig {
    std::string strHost;
    int nPort = 1883;
    std::string strUsername, strPassword; // the password never goes into the log
    std::string strCaFile;                // set: TLS
    std::string strClientId;
    std::string strOnlineTopic; // retained "true" while connected; the last will makes it "false"
    // Subscribed for a moment after each connect: the retained messages already on the broker
    // under it are told, so that the owner can clear those that are out of date. Empty: none.
    std::string strSweepFilter;
    int nKeepAliveSeconds = 30;
    std::size_t nMaxPassing = 1000; // passing messages that may wait
    SMqttTiming timing;
};

class CMqttClient {
public:
    // Called on the client's thread: they only record or post what they hear.
    struct SCallbacks {
        std::function<void()> fnConnected;
        std::function<void(const std::string& strTopic)> fnRetainedSeen;
    };
    static constexpr std::size_t kMaxUnconfirmed = 16;

    CMqttClient(SMqttClientConfig config, SCallbacks callbacks);
    ~CMqttClient(); // Stop
    CMqttClient(const CMqttClient&) = delete;
    CMqttClient& operator=(const CMqttClient&) = delete;

    void Start();
    // What waits may go out for a moment, the online topic says "false", and the connection
    // closes; the thread is joined. Twice is once.
    void Stop();

    // Any thread; never waits for the broker.
    void Publish(SMqttMessage message);
    std::size_t RetainedWaiting() const;
    bool IsConnected() const { return m_bConnected; }
    // "host:port", as the log names the broker.
    std::string BrokerText() const;

private:
    void ThreadMain();
    void Connect();
    // The connection has gone or never came: unconfirmed messages wait again, the next try is
    // planned.
    void Drop(const std::string& strWhy);
    void SendWaiting();
    void FinishAtStop();
    void Wake();
    void WaitWake(long long nMs);

    static void OnConnect(mosquitto* pMosq, void* pSelf, int nRc);
    static void OnDisconnect(mosquitto* pMosq, void* pSelf, int nRc);
    static void OnPublish(mosquitto* pMosq, void* pSelf, int nMid);
    static void OnMessage(mosquitto* pMosq, void* pSelf, const mosquitto_message* pMessage);
    static void OnLibraryLog(mosquitto* pMosq, void* pSelf, int nLevel, const char* pszText);

    const SMqttClientConfig m_config;
    const SCallbacks m_callbacks;

    mutable std::mutex m_mutex; // guards the outbox and the drop count
    CMqttOutbox m_outbox;
    std::size_t m_nDropped = 0; // since the last connect
    bool m_bDropLogged = false;

    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bConnected{false};
    int m_fdWake = -1;

    // The client's thread only.
    mosquitto* m_pMosq = nullptr;
    bool m_bLinkUp = false; // the broker has accepted the connection
    bool m_bLost = false;   // told by a callback; the loop drops the connection
    std::string m_strLost;
    std::string m_strLibraryError; // the library's last error line of this connection
    bool m_bSweeping = false;
    bool m_bEverConnected = false;
    long long m_nAttemptMs = 0, m_nConnectedMs = 0, m_nNextAttemptMs = 0;
    int m_nRetryMs = 0;
    std::string m_strLastProblem;                            // as last logged
    std::vector<std::pair<int, SMqttMessage>> m_unconfirmed; // by mid, in the order sent
    bool m_bPublishing = false; // inside mosquitto_publish for a message of the outbox
    int m_nEarlyMid = -1;       // confirmed there, before its mid came back
};
