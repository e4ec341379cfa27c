/*
 * Turns what the service reports into messages under the topic prefix and leaves the sending to
 * the client. Events and ended runs are passed on as they come, while status and job changes are
 * just marked dirty. A single-shot timer then leads to Flush, which builds the state as it is at
 * that moment, so several changes in between become one message. The client's callbacks come from
 * its own thread and are posted here as queued calls, so the dirty marks need no lock.
 */
#include "MqttFeed.h"

#include <QJsonDocument>
#include <QTimer>
#include <algorithm>

#include "Clock.h"
#include "Log.h"
#include "PrintService.h"
#include "ServiceEvents.h"

namespace {

std::string Compact(const QJsonObject& json) {
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

CMqttFeed::CMqttFeed(CPrintService& service, const SMqttSettings& settings, SMqttViews views,
                     const SMqttTiming& timing)
    : m_service(service), m_views(std::move(views)), m_strPrefix(settings.strTopicPrefix) {
    m_pPace = new QTimer(this);
    m_pPace->setSingleShot(true);
    connect(m_pPace, &QTimer::timeout, this, &CMqttFeed::Flush);
    m_pRecheck = new QTimer(this);
    m_pRecheck->setInterval(kRecheckMs);
    // The status counts as dirty here without an event. Flush compares it with the last one
    // published, so a recheck that finds nothing new sends nothing.
    connect(m_pRecheck, &QTimer::timeout, this, [this] {
        m_bStatusDirty = true;
        Schedule();
    });
    m_pRecheck->start();
    connect(&m_service.Events(), &CServiceEvents::Emitted, this, &CMqttFeed::OnEvent);

    SMqttClientConfig config;
    config.strHost = settings.strHost;
    config.nPort = settings.nPort;
    config.strUsername = settings.strUsername;
    config.strPassword = settings.strPassword;
    config.strCaFile = settings.strCaFile;
    config.strClientId = settings.strClientId;
    config.strOnlineTopic = m_strPrefix + "/online";
    config.strSweepFilter = m_strPrefix + "/jobs/+";
    config.timing = timing;
    CMqttClient::SCallbacks callbacks;
    callbacks.fnConnected = [this] {
        QMetaObject::invokeMethod(
            this, [this] { OnConnected(); }, Qt::QueuedConnection);
    };
    // The topic is captured by value because the posted call runs later, when the referenced
    // string may be gone.
    callbacks.fnRetainedSeen = [this](const std::string& strTopic) {
        QMetaObject::invokeMethod(
            this, [this, strTopic] { OnRetainedJobSeen(strTopic); }, Qt::QueuedConnection);
    };
    m_pClient = std::make_unique<CMqttClient>(std::move(config), std::move(callbacks));
    LogInfo("mqtt", "publishing under " + m_strPrefix + "/ to the broker " + m_pClient->BrokerText() +
                        (settings.strCaFile.empty() ? "" : " over TLS") +
                        (settings.strUsername.empty() ? "" : " as user " + settings.strUsername));
    m_pClient->Start();
}

CMqttFeed::~CMqttFeed() {
    // The client's callbacks post to this object: it goes while this is still whole.
    m_pClient->Stop();
}

void CMqttFeed::Publish(const std::string& strLeaf, const QJsonObject& json, int nQos, bool bRetain) {
    m_pClient->Publish({m_strPrefix + "/" + strLeaf, Compact(json), nQos, bRetain});
}

void CMqttFeed::OnEvent(const SServiceEvent& event) {
    Publish("events", event.json, 0, false);
    switch (event.eType) {
    case EServiceEvent::RunEnded: {
        // The event keeps both ids outside its "run" object, so they are copied in to let the
        // message stand alone.
        QJsonObject run = event.json["run"].toObject();
        run["job_id"] = qint64(event.nJob);
        run["run_id"] = event.json["run_id"];
        Publish("runs", run, 1, false);
        break;
    }
    case EServiceEvent::JobRemoved:
        m_dirtyJobs.erase(event.nJob);
        // An empty retained payload makes the broker forget the topic. It goes to the client
        // directly because Publish writes JSON, which is never empty.
        m_pClient->Publish({m_strPrefix + "/" + JobTopic(event.nJob), std::string(), 1, true});
        break;
    case EServiceEvent::JobAdded:
    case EServiceEvent::JobChanged:
    case EServiceEvent::JobArrived:
    case EServiceEvent::Progress:
    case EServiceEvent::RunStarted:
        if (event.nJob != kNoJob)
            m_dirtyJobs.insert(event.nJob);
        break;
    default:
        break;
    }
    m_bStatusDirty = true;
    Schedule();
}

void CMqttFeed::OnConnected() {
    // The broker may have lost what it kept (a restart without persistence): all of it again.
    m_strLastStatus.clear();
    m_bStatusDirty = true;
    // Long past, so Schedule computes a pause of 0 and the next Flush takes the status at once.
    // The cleared m_strLastStatus differs from whatever JSON is built.
    m_nStatusMs = -1'000'000;
    for (const SQueueJob& job : m_service.Queue().Jobs().Jobs())
        m_dirtyJobs.insert(job.nId);
    Schedule();
}

void CMqttFeed::OnRetainedJobSeen(const std::string& strTopic) {
    const std::string strStart = m_strPrefix + "/jobs/";
    if (strTopic.rfind(strStart, 0) != 0)
        return;
    const std::string strId = strTopic.substr(strStart.size());
    JobId nJob = kNoJob;
    // Nineteen digits always fit 64 bits, so stoull cannot throw. With job 12 queued,
    // ".../jobs/12" stays; ".../jobs/abc" leaves nJob at kNoJob and is cleared.
    if (!strId.empty() && strId.size() <= 19 &&
        std::all_of(strId.begin(), strId.end(), [](char c) { return c >= '0' && c <= '9'; }))
        nJob = std::stoull(strId);
    if (nJob != kNoJob && m_service.Queue().Jobs().Find(nJob))
        return;
    m_pClient->Publish({strTopic, std::string(), 1, true});
}

void CMqttFeed::Schedule() {
    // A running timer is not restarted, or a steady stream of events would put Flush off for ever.
    if (m_pPace->isActive())
        return;
    // Jobs go with the status, so a printing job's topic changes at most as often.
    m_pPace->start(int(std::clamp(m_nStatusMs + kStatusMs - TickMs(), 0LL, (long long)kStatusMs)));
}

void CMqttFeed::Flush() {
    // While the broker is away nothing is built; the connect publishes everything anew.
    if (!m_pClient->IsConnected())
        return;
    const long long nNow = TickMs();
    if (m_bStatusDirty && nNow - m_nStatusMs >= kStatusMs) {
        m_bStatusDirty = false;
        m_nStatusMs = nNow;
        const QJsonObject status = m_views.fnStatus();
        QJsonObject compared = status;
        // The time would make any two statuses differ, so it is left out of the comparison but
        // still published.
        compared.remove("time");
        if (std::string strCompared = Compact(compared); strCompared != m_strLastStatus) {
            m_strLastStatus = std::move(strCompared);
            Publish("status", status, 1, true);
        }
    }
    const CJobList& jobs = m_service.Queue().Jobs();
    // n counts published jobs, so ids that have left the queue use up none of the pass. Jobs held
    // back by either bound stay in the set.
    for (std::size_t n = 0;
         n < kJobsPerPass && !m_dirtyJobs.empty() && m_pClient->RetainedWaiting() < kMaxRetainedWaiting;) {
        const JobId nJob = *m_dirtyJobs.begin();
        m_dirtyJobs.erase(m_dirtyJobs.begin());
        if (const SQueueJob* pJob = jobs.Find(nJob)) {
            Publish(JobTopic(nJob), m_views.fnJob(*pJob), 1, true);
            ++n;
        }
    }
    // The short pause comes first because that pass looks at the status as well.
    if (!m_dirtyJobs.empty())
        m_pPace->start(kPassMs);
    else if (m_bStatusDirty)
        m_pPace->start(int(std::max(0LL, m_nStatusMs + kStatusMs - nNow)));
}
