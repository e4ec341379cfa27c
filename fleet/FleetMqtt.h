#pragma once
// CFleetMqtt: the consoles' retained topics on an MQTT broker: PREFIX/status (a console's
// /api/v1/status JSON) and PREFIX/online ("true", or "false" from the console or its last will)
// for every prefix the fleet's filter matches ("vantrel/+"). A thread of its own makes every
// libmosquitto call and connects again and again (1 s, 2 s, ... up to 30 s) while the broker is
// gone; every message is handed to the owner's thread. Any number of fleets and consoles share
// one broker.
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Result.h"

struct mosquitto;

struct SFleetMqttConfig {
    QString strHost;
    int nPort = 1883;
    QString strUsername, strPassword; // the password never goes into the log
    QString strCaFile;                // set: TLS
    QString strTopics = "vantrel/+";  // the consoles' prefixes
};

class CFleetMqtt : public QObject {
    Q_OBJECT
public:
    explicit CFleetMqtt(SFleetMqttConfig config, QObject* pParent = nullptr);
    ~CFleetMqtt() override;
    Status Start();
    bool IsConnected() const { return m_bConnected; }

    // The prefix of a console's topic under the filter, and which of its topics it is; empty
    // when the topic is not one of them.
    static std::pair<QString, QString> SplitTopic(const QString& strFilter, const QString& strTopic);

signals:
    // An empty status: the console's retained status was cleared.
    void StatusSeen(const QString& strPrefix, const QJsonObject& status);
    void OnlineSeen(const QString& strPrefix, bool bOnline);
    void ConnectedChanged(bool bConnected);

private:
    void ThreadMain();
    // Up to nMs, or less when the owner stops the thread; false once it has.
    bool Pause(int nMs);
    static void OnConnect(mosquitto* pMosq, void* pData, int nResult);
    static void OnDisconnect(mosquitto* pMosq, void* pData, int nResult);
    static void OnMessage(mosquitto* pMosq, void* pData, const struct mosquitto_message* pMessage);
    void Take(const QString& strTopic, const QByteArray& payload);

    SFleetMqttConfig m_config;
    mosquitto* m_pMosq = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_bStop{false};
    bool m_bLinked = false;    // on the client's thread: connected since the last try
    bool m_bConnected = false; // on the owner's thread
};
