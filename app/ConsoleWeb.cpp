/*
 * Sets up the status page from the profile and the command line, and answers its questions about
 * the console from the print service. The constructor works in order: settings, peer filter,
 * routes, live events, then the port. A failure that waiting cannot cure leaves no server, and
 * Port() then gives 0. A port that is merely taken keeps the server and starts a timer that calls
 * RetryPort() until it listens. The status methods keep no copy of what they report, apart from
 * the free spool space, which is held briefly.
 */
#include "ConsoleWeb.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "CountersService.h"
#include "JobUploads.h"
#include "Language.h"
#include "Log.h"
#include "MaintenanceService.h"
#include "NetAddress.h"
#include "PrintService.h"
#include "ServiceEvents.h"
#include "SettingsStore.h"
#include "StringIds.h"
#include "StringTable.h"
#include "TanksJson.h"
#include "TanksService.h"
#include "WebControl.h"
#include "WebServer.h"

namespace {

std::optional<SHttpOption> g_httpOverride;

// The page's AllowFrom= read by the job receiver's parser, so both lists mean the same.
class CReceiverSyntaxFilter : public IPeerFilter {
public:
    explicit CReceiverSyntaxFilter(CAllowList list) : m_list(std::move(list)) {}
    bool Allows(const QHostAddress& peer) const override {
        // Qt writes a scoped IPv6 peer with its zone after a percent sign; only the part before it
        // goes to the parser. A peer that does not parse is refused.
        const std::optional<SIpAddress> address =
            ParseIpAddress(peer.toString().section('%', 0, 0).toStdString());
        return address && m_list.Allows(*address);
    }

private:
    CAllowList m_list;
};

} // namespace

void SetHttpOverride(const std::optional<SHttpOption>& option) {
    g_httpOverride = option;
}

namespace {
constexpr const char* kProblemKey = "web";
}

CConsoleWeb::CConsoleWeb(CPrintService& service) : m_service(service) {
    Result<SWebSettings> settings = LoadWebSettings(settings::AppProfile());
    if (!settings && !(g_httpOverride && g_httpOverride->bOff)) {
        // Listening nowhere is safer than listening wider than the profile meant.
        LogError("web", "status page not started: " + settings.Error());
        return;
    }
    // Reached without settings only when the command line turns the page off; defaults then stand
    // in, so a faulty profile does not get in the way of that.
    SWebSettings web = settings ? *settings : SWebSettings{};
    if (g_httpOverride)
        web = ApplyHttpOption(web, *g_httpOverride);
    if (!web.bEnabled) {
        LogInfo("web", "status page off");
        return;
    }
    // Parsed before the server exists, so a faulty list means no page rather than a page open to
    // the wrong peers.
    Result<CAllowList> allow = CAllowList::Parse(web.strAllowFrom.toStdString());
    if (!allow) {
        LogError("web", "status page not started: [Setup Web] " + allow.Error());
        return;
    }
    m_pServer = std::make_unique<CWebServer>(service.Queue(), static_cast<IConsoleStatus&>(*this));
    m_pServer->SetPeerFilter(std::make_unique<CReceiverSyntaxFilter>(*allow), allow->Text());
    m_pServer->Api().AddRoute("POST", "/api/v1/tanks/{ink}", EApiAccess::Operate,
                              [this](const SWebCall& call) { return RecordRefill(call); });
    // The service owns the uploads' thread and ends it as it shuts down, after the page is gone.
    auto pUploads = std::make_unique<CJobUploads>(service);
    // The control is given the uploads while they are still held here; moving the pointer into the
    // service on the next line hands over ownership and leaves the object where it is.
    m_pControl = std::make_unique<CWebControl>(*m_pServer, service, *pUploads);
    service.AddJobSource(std::move(pUploads));
    m_bindAddress = web.bindAddress;
    m_nWantedPort = web.nPort;
    // The live events carry the service's one stream, numbered as the feeds number it.
    m_pServer->Events().SetLastSeq(service.Events().LastSeq());
    connect(&service.Events(), &CServiceEvents::Emitted, this, [this](const SServiceEvent& event) {
        if (m_pServer)
            m_pServer->Events().Publish(event.nSeq, event.json);
    });
    if (Result<int> port = m_pServer->Start(web); !port) {
        // Two kinds of failure part here. One that waiting cannot cure takes the page down,
        // control first because it has routes in the server; a taken port keeps both for
        // RetryPort().
        if (!m_pServer->WaitsForPort()) {
            LogError("web", "status page not started: " + port.Error());
            m_pControl.reset();
            m_pServer.reset();
            return;
        }
        // Taken by another program for now, as a job port can be: said, and tried again.
        LogError("web", "status page: " + port.Error() + "; tried again every " +
                            std::to_string(CPrintService::kReceiverCheckMs / 1000) + " s");
        m_service.SetListenerProblem(
            kProblemKey, QString::asprintf(LoadResString(kStrWebCannotListenFormat), m_nWantedPort));
        connect(&m_retry, &QTimer::timeout, this, &CConsoleWeb::RetryPort);
        m_retry.start(CPrintService::kReceiverCheckMs);
    }
}

// A running timer means the problem is still posted with the service, which outlives this object;
// the empty text takes it back.
CConsoleWeb::~CConsoleWeb() {
    if (m_retry.isActive())
        m_service.SetListenerProblem(kProblemKey, {});
}

// Runs on each timer tick and returns silently while the port is still taken. Once it listens, the
// timer stops and the posted problem is cleared before PortChanged goes out, so listeners to the
// signal find the page in its final state.
void CConsoleWeb::RetryPort() {
    if (!m_pServer->Listen())
        return;
    m_retry.stop();
    LogInfo("web", "status page listening on port " + std::to_string(m_pServer->Port()) + " again");
    m_service.SetListenerProblem(kProblemKey, {});
    emit PortChanged();
}

int CConsoleWeb::Port() const {
    return m_pServer ? m_pServer->Port() : 0;
}

bool CConsoleWeb::IsTls() const {
    return m_pServer && m_pServer->IsTls();
}

QString CConsoleWeb::MachineStateText() {
    return QString::fromUtf8(LoadResString(m_service.MachineState().nTextId));
}

bool CConsoleWeb::IsMachineConnected() {
    return m_service.MachineState().bConnected;
}

int CConsoleWeb::SentLines() {
    return m_service.Machine().SentLines();
}

std::int64_t CConsoleWeb::SpoolFreeBytes() {
    // The file system is asked on the first call, when the timer is not yet valid, and again once
    // the last figure is more than 250 ms old.
    if (!m_spoolFreeAge.isValid() || m_spoolFreeAge.hasExpired(250)) {
        // Widened to 64 bits before multiplying: 4096 MB is 4294967296 bytes, too many for 32
        // bits.
        m_nSpoolFree = std::int64_t(m_service.SpoolFreeMB()) * 1024 * 1024;
        m_spoolFreeAge.start();
    }
    return m_nSpoolFree;
}

QStringList CConsoleWeb::ReceiverProblems() {
    QStringList problems;
    const SReceiverReport receiver = m_service.ReceiverReport();
    if (!receiver.bListening)
        problems << QString::asprintf(LoadResString(kStrCannotListenFormat), receiver.nPort);
    if (!receiver.bSpoolWritable)
        problems << QString::asprintf(LoadResString(kStrSpoolUnwritableFormat), receiver.strSpool.c_str());
    if (receiver.bSpaceLow)
        problems << QString::fromUtf8(LoadResString(kStrDiskFull));
    return problems + m_service.ListenerProblems();
}

// These words are fixed codes, unlike MachineStateText(), whose text comes from the string table.
// The switch has no default; the return after it covers a value outside the enum.
QString CConsoleWeb::PausedBy() {
    switch (m_service.MachineState().ePausedBy) {
    case EPausedBy::None:
        return {};
    case EPausedBy::Operator:
        return QStringLiteral("operator");
    case EPausedBy::PanelKey:
        return QStringLiteral("panel");
    case EPausedBy::InkAlarm:
        return QStringLiteral("ink-alarm");
    case EPausedBy::Machine:
        return QStringLiteral("machine");
    }
    return {};
}

bool CConsoleWeb::IsCleaning() {
    return m_service.MachineState().bCleaning;
}

const SLifetimeCounters* CConsoleWeb::LifetimeCounters() {
    m_service.Counters().CatchUp();
    return &m_service.Counters().Counters();
}

std::vector<SMaintenanceStatus> CConsoleWeb::MaintenanceTasks() {
    return m_service.Maintenance().Tasks();
}

std::vector<SMaintenanceRecord> CConsoleWeb::MaintenanceLog() {
    return m_service.Maintenance().Log();
}

SConsoleTanks CConsoleWeb::InkTanks() {
    return {&m_service.Tanks().State(), &m_service.Tanks().Settings()};
}

// The checks go from the path inward: the ink, the body, its fields, then whether the amounts suit
// this tank. Nothing is recorded before tanks.Refill(), so a call refused earlier leaves the tanks
// as they were.
SWebReply CConsoleWeb::RecordRefill(const SWebCall& call) {
    CServiceTanks& tanks = m_service.Tanks();
    // The path argument is still percent-encoded: Light%20Cyan is looked up as Light Cyan. The
    // later steps use strInk, the name the settings give back.
    const QByteArray asked = QByteArray::fromPercentEncoding(call.args[0]);
    const std::string strInk = tanks.Settings().InkNamed(asked.toStdString());
    if (strInk.empty())
        return CWebApi::Error(404, "no ink is named " + QString::fromUtf8(asked));
    QJsonParseError error{};
    const QJsonDocument body = QJsonDocument::fromJson(call.request.body, &error);
    if (error.error != QJsonParseError::NoError || !body.isObject())
        return CWebApi::Error(400, "the body must be a JSON object with added_ml, level_ml or both");
    SRefill refill{strInk, std::nullopt, std::nullopt};
    const QJsonObject fields = body.object();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        std::optional<double>* pAmount = it.key() == "added_ml"   ? &refill.addedMl
                                         : it.key() == "level_ml" ? &refill.levelMl
                                                                  : nullptr;
        if (!pAmount)
            return CWebApi::Error(400, "unknown field " + it.key() + ": a refill has added_ml and level_ml");
        if (!it.value().isDouble())
            return CWebApi::Error(400, it.key() + " must be a number of ml");
        *pAmount = it.value().toDouble();
    }
    // An addition needs a level to add to. For an ink with no recorded state, added_ml 500 alone
    // gets 409, while added_ml 500 with level_ml 1500 goes on.
    if (!refill.levelMl && refill.addedMl && !tanks.State().Find(strInk))
        return CWebApi::Error(
            409, QString::fromStdString("the level of " + strInk +
                                        " was never recorded: give the level_ml it is filled to"));
    const std::string strSource = "api key " + call.strKeyName + " from " +
                                  call.request.peer.toString().section('%', 0, 0).toStdString();
    const Result<std::vector<SRefillRecord>> records = tanks.Refill({refill}, strSource);
    if (!records)
        return CWebApi::Error(400, QString::fromStdString(records.Error()));
    const QJsonObject reply{{"ink", QString::fromStdString(strInk)},
                            {"tank", InkTankJson(tanks.State(), tanks.Settings(), strInk, false)},
                            {"refill", RefillJson(records->front())}};
    return {200, "application/json; charset=utf-8", QJsonDocument(reply).toJson(QJsonDocument::Compact)};
}

QString CConsoleWeb::ConsoleName() {
    return QString::fromStdString(m_service.Identity().strName);
}

QString CConsoleWeb::ConsoleLocation() {
    return QString::fromStdString(m_service.Identity().strLocation);
}

void CConsoleWeb::SetMetrics(IWebMetrics* pMetrics) {
    if (m_pServer)
        m_pServer->SetMetrics(pMetrics);
}

QString CConsoleWeb::Language() {
    const QString strCode = lang::Current();
    return strCode == "zh" ? QStringLiteral("zh-CN") : strCode;
}
