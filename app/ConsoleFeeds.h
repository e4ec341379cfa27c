#pragma once
// The shop's feeds of a running console: MQTT ([MQTT] Broker=) and webhooks ([Notify] Url_N=),
// each on only when its keys are set. They carry the print service's events and, on MQTT, the
// page's own status and job answers, under the console's name. Lives on the service's thread,
// inside the service's and the page's lifetime.
#include <memory>

#include "WebApi.h"

class CConsoleWeb;
class CMqttFeed;
class CPrintService;
class CWebhookFeed;

class CConsoleFeeds {
public:
    CConsoleFeeds(CPrintService& service, CConsoleWeb& web);
    ~CConsoleFeeds();
    CConsoleFeeds(const CConsoleFeeds&) = delete;
    CConsoleFeeds& operator=(const CConsoleFeeds&) = delete;

private:
    std::unique_ptr<CWebApi> m_pApi; // what the page answers, for the status and job topics
    std::unique_ptr<CMqttFeed> m_pMqtt;
    std::unique_ptr<CWebhookFeed> m_pWebhooks;
};
