/*
 * Builds the feeds from the profile, once, in the constructor. The two are independent: faulty
 * MQTT settings are logged and still let the webhooks start.
 */
#include "ConsoleFeeds.h"

#include "ConsoleWeb.h"
#include "Log.h"
#include "MqttFeed.h"
#include "PrintService.h"
#include "SettingsStore.h"
#include "WebhookFeed.h"

CConsoleFeeds::CConsoleFeeds(CPrintService& service, CConsoleWeb& web) {
    const CIniFile& profile = settings::AppProfile();
    const QString strName = web.ConsoleName();
    if (Result<SMqttSettings> mqtt = LoadMqttSettings(profile, strName.toStdString()); !mqtt) {
        LogError("mqtt", "not publishing: " + mqtt.Error());
    } else if (mqtt->bEnabled) {
        // Made before the feed whose callbacks use it, and declared before it in the class, so it
        // is also destroyed after it.
        m_pApi = std::make_unique<CWebApi>(service.Queue(), web.Status());
        m_pMqtt = std::make_unique<CMqttFeed>(
            service, *mqtt,
            SMqttViews{[this] { return m_pApi->StatusJson(); },
                       [this](const SQueueJob& job) { return m_pApi->JobJson(job); }});
    }
    const SWebhookSettings hooks = LoadWebhookSettings(profile);
    if (!hooks.targets.empty() || !hooks.problems.empty())
        m_pWebhooks = std::make_unique<CWebhookFeed>(service, hooks, strName);
}

CConsoleFeeds::~CConsoleFeeds() = default;
