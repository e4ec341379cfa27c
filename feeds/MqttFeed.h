#pragma once
// CMqttFeed: the print service on an MQTT broker, under one topic prefix:
//   PREFIX/status   retained: /api/v1/status's JSON, on every change and at most once a second
//   PREFIX/jobs/ID  retained while the job is queued: its /api/v1/jobs entry; cleared when it leaves
//   PREFIX/events   every event of the service's stream, as JSON
//   PREFIX/runs     one message (QoS 1) per ended run: its run-log line as JSON
//   PREFIX/online   retained "true" while connected; the broker's last will makes it "false"
// After each connect it publishes the whole state again and clears job topics left on the
// broker by jobs that are no longer queued (a console that was killed, a broker that kept
// them). It lives on the service's thread and only builds messages there; its client sends them.
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "MqttClient.h"
#include "MqttSettings.h"
#include "QueueJob.h"

class CPrintService;
class QTimer;
struct SServiceEvent;

// The web API's answers the feed publishes, so that both always say the same.
struct SMqttViews {
    std::function<QJsonObject()> fnStatus;
    std::function<QJsonObject(const SQueueJob&)> fnJob;
};

class CMqttFeed : public QObject {
public:
    static constexpr int kStatusMs = 1000;
    // Figures of the status that move without an event (the spool's free space) are looked at
    // this often.
    static constexpr int kRecheckMs = 30000;
    // After a connect a long queue goes out in passes of this many jobs, while few wait unsent.
    static constexpr std::size_t kJobsPerPass = 200;
    static constexpr std::size_t kMaxRetainedWaiting = 400;
    static constexpr int kPassMs = 100;

    CMqttFeed(CPrintService& service, const SMqttSettings& settings, SMqttViews views,
              const SMqttTiming& timing = {});
    ~CMqttFeed() override;

    const std::string& TopicPrefix() const { return m_strPrefix; }

private:
    void OnEvent(const SServiceEvent& event);
    void OnConnected();
    void OnRetainedJobSeen(const std::string& strTopic);
    void Schedule();
    void Flush();
    void Publish(const std::string& strLeaf, const QJsonObject& json, int nQos, bool bRetain);
    std::string JobTopic(JobId nJob) const { return "jobs/" + std::to_string(nJob); }

    CPrintService& m_service;
    const SMqttViews m_views;
    const std::string m_strPrefix;
    QTimer* m_pPace = nullptr;
    QTimer* m_pRecheck = nullptr;
    bool m_bStatusDirty = true;
    long long m_nStatusMs = -1'000'000; // when the status was last looked at
    std::string m_strLastStatus;        // as last published, without its time
    std::set<JobId> m_dirtyJobs;        // to publish at the next pass
    std::unique_ptr<CMqttClient> m_pClient;
};
