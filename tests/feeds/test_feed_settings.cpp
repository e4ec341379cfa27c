// The [MQTT] and [Notify] keys as a shop's IT writes them, and which events a webhook hears.
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "MqttSettings.h"
#include "ServiceEvents.h"
#include "WebhookSettings.h"

namespace fs = std::filesystem;

namespace {

// A profile file with the given text that lives as long as the object. The file name depends on
// the process id alone, so two objects alive at once would share one file; the tests build them
// one after another.
class CProfile {
public:
    explicit CProfile(const std::string& strText)
        : m_path(fs::temp_directory_path() / ("vantrel-feeds-" + std::to_string(::getpid()) + ".ini")),
          m_ini(m_path.string()) {
        // The stream is a temporary and closes at the end of the statement, so the text is on disk
        // before the constructor returns and anyone reads through Ini().
        std::ofstream(m_path) << strText;
    }
    ~CProfile() { fs::remove(m_path); }
    const CIniFile& Ini() const { return m_ini; }

private:
    // Must stay declared before m_ini, which is built from it: members are initialised in the
    // order of declaration.
    fs::path m_path;
    CIniFile m_ini;
};

} // namespace

TEST(MqttSettings, BrokerPortPrefixAndClientIdAsWrittenOrByDefault) {
    // Without a port, 1883 is taken, or 8883 once a CaFile is given; a written port beats both. An
    // IPv6 address needs brackets to set it apart from the port and loses them in strHost. Blanks
    // around the value and the "/" at the end of a prefix are dropped.
    const struct {
        const char* pszKeys;
        const char* pszHost;
        int nPort;
        const char* pszPrefix;
    } cases[] = {
        {"Broker=mqtt.shop.lan", "mqtt.shop.lan", 1883, "vantrel/press_1"},
        {"Broker= 10.0.0.5:1884 \nTopicPrefix=factory/hall2/", "10.0.0.5", 1884, "factory/hall2"},
        {"Broker=[fd00::5]:1885", "fd00::5", 1885, "vantrel/press_1"},
        {"Broker=[fd00::5]\nCaFile=/etc/ca.pem", "fd00::5", 8883, "vantrel/press_1"},
        {"Broker=broker:8884\nCaFile=/etc/ca.pem", "broker", 8884, "vantrel/press_1"},
    };
    for (const auto& c : cases) {
        const CProfile profile(std::string("[MQTT]\n") + c.pszKeys + "\n");
        // The name is one topic level: its "/" cannot make a level of its own.
        const Result<SMqttSettings> s = LoadMqttSettings(profile.Ini(), "press/1");
        ASSERT_TRUE(s) << c.pszKeys << ": " << s.Error();
        EXPECT_TRUE(s->bEnabled);
        EXPECT_EQ(s->strHost, c.pszHost) << c.pszKeys;
        EXPECT_EQ(s->nPort, c.nPort) << c.pszKeys;
        EXPECT_EQ(s->strTopicPrefix, c.pszPrefix) << c.pszKeys;
        // The process id keeps two consoles of the same name on one machine apart, as a broker
        // drops the older of two clients with the same id.
        EXPECT_EQ(s->strClientId, "vantrel-press_1-" + std::to_string(::getpid()));
    }
    const CProfile named("[MQTT]\nBroker=b\nClientId=press-7\nUsername=u\nPassword=p\n");
    const Result<SMqttSettings> s = LoadMqttSettings(named.Ini(), "x");
    ASSERT_TRUE(s);
    // A ClientId from the profile is used as written, with no process id added.
    EXPECT_EQ(s->strClientId, "press-7");
    EXPECT_EQ(s->strUsername, "u");
    EXPECT_EQ(s->strPassword, "p");
    // "+" and "#" are MQTT's wildcards and may not stand in a topic that is published to.
    EXPECT_EQ(TopicLevel("a+b#c"), "a_b_c");
}

TEST(MqttSettings, OffWithoutABrokerAndRefusedWhenItCannotBeUsed) {
    // No broker is a valid choice, not an error: the Result holds settings with bEnabled false. An
    // empty Broker counts the same, even with other keys set.
    EXPECT_FALSE(LoadMqttSettings(CProfile("").Ini(), "x")->bEnabled);
    EXPECT_FALSE(LoadMqttSettings(CProfile("[MQTT]\nBroker=\nTopicPrefix=a\n").Ini(), "x")->bEnabled);
    // In turn: an empty port, port 0, a port that is no number, IPv6 without brackets, a bracket
    // left open, no host, a wildcard in the prefix, and a password without a user name.
    for (const char* pszKeys :
         {"Broker=host:", "Broker=host:0", "Broker=host:http", "Broker=fd00::5:1883", "Broker=[fd00::5",
          "Broker=:1883", "Broker=b\nTopicPrefix=shop/+/x", "Broker=b\nPassword=secret"}) {
        // The profile and its file are gone when this statement ends, so s has to stand on its
        // own.
        const Result<SMqttSettings> s =
            LoadMqttSettings(CProfile(std::string("[MQTT]\n") + pszKeys).Ini(), "x");
        ASSERT_FALSE(s) << pszKeys;
        // The message may end up in a log, so it must not quote the password.
        EXPECT_EQ(s.Error().find("secret"), std::string::npos) << s.Error();
    }
}

TEST(WebhookSettings, NumberedAddressesWithTheirEventsAndSecrets) {
    const CProfile profile("[Notify]\n"
                           "Url_1=http://10.0.0.9:8080/hook\n"
                           "Events_1=printed, Ink-Alarm ,bogus\n"
                           "Secret_1=s3cret\n"
                           "Url_3=https://hooks.example.com/T000/B000/XXXX\n"
                           "CaFile_3=/etc/ssl/shop-ca.pem\n"
                           "Url_4=ftp://10.0.0.9/\n"
                           "Url_5=http://10.0.0.9/only-bogus\n"
                           "Events_5=bogus\n"
                           "Url_12=http://[fd00::9]/x\n");
    const SWebhookSettings s = LoadWebhookSettings(profile.Ini());
    // Addresses 1, 3 and 12 remain. One bad event name does not cost address 1 its place, but 4
    // has a scheme that is not taken and 5 is left with no event at all.
    ASSERT_EQ(s.targets.size(), 3u);
    EXPECT_EQ(s.targets[0].nIndex, 1);
    // Names are trimmed and put in lower case, so " Ink-Alarm " matches, and the unknown one is
    // left out.
    EXPECT_EQ(s.targets[0].events, (std::set<std::string>{"printed", "ink-alarm"}));
    EXPECT_EQ(s.targets[0].strSecret, "s3cret");
    EXPECT_TRUE(s.targets[0].Wants("printed"));
    EXPECT_FALSE(s.targets[0].Wants("stopped"));
    EXPECT_EQ(s.targets[1].nIndex, 3); // a gap is no end
    // Address 3 has no Events key, and so hears an event that no list had to name.
    EXPECT_TRUE(s.targets[1].Wants("spool-full"));
    EXPECT_EQ(s.targets[1].strCaFile, "/etc/ssl/shop-ca.pem");
    EXPECT_TRUE(s.targets[0].strCaFile.empty());
    EXPECT_EQ(s.targets[2].nIndex, 12);
    // The unknown name, the ftp address and the list that names nothing it knows.
    ASSERT_EQ(s.problems.size(), 4u);
    for (const std::string& strProblem : s.problems)
        EXPECT_EQ(strProblem.find("s3cret"), std::string::npos) << strProblem;
}

TEST(WebhookSettings, EventsAreNamedForWebhooksOnlyWhenSomethingHappenedToTellOf) {
    // Builds an event from the two fields that the name depends on, its type and its JSON.
    const auto event = [](EServiceEvent eType, QJsonObject json) {
        SServiceEvent e;
        e.eType = eType;
        e.json = std::move(json);
        return e;
    };
    // An empty name means that webhooks are not told. Events that carry a flag get a name only
    // when trouble begins, not when it clears: active or full must be true, but ok must be false.
    // Both ways of breaking off share one name.
    const struct {
        SServiceEvent event;
        const char* pszName;
    } cases[] = {
        {event(EServiceEvent::RunEnded, {{"result", "printed"}}), "printed"},
        {event(EServiceEvent::RunEnded, {{"result", "stopped"}}), "stopped"},
        {event(EServiceEvent::RunEnded, {{"result", "machine-broke-off"}}), "broken-off"},
        {event(EServiceEvent::RunEnded, {{"result", "arrival-broken-off"}}), "broken-off"},
        {event(EServiceEvent::Refused, {}), "refused"},
        {event(EServiceEvent::InkAlarm, {{"active", true}}), "ink-alarm"},
        {event(EServiceEvent::InkAlarm, {{"active", false}}), ""},
        {event(EServiceEvent::Disconnected, {}), "disconnected"},
        {event(EServiceEvent::Reconnected, {}), "reconnected"},
        {event(EServiceEvent::SpoolFull, {{"full", true}}), "spool-full"},
        {event(EServiceEvent::SpoolFull, {{"full", false}}), ""},
        {event(EServiceEvent::ReceiverProblem, {{"ok", false}}), "receiver-problem"},
        {event(EServiceEvent::ReceiverProblem, {{"ok", true}}), ""},
        {event(EServiceEvent::JobAdded, {}), ""},
        {event(EServiceEvent::Progress, {}), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebhookEventName(c.event), c.pszName) << ServiceEventName(c.event.eType);
}
