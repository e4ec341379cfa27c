// The fleet's parts that need no network: the combined runs CSV, a card's state and the shop's
// totals, the keys file, the settings and the addresses it is given.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "DnsSdBrowser.h"
#include "FleetCard.h"
#include "FleetKeys.h"
#include "FleetMqtt.h"
#include "FleetRunsCsv.h"
#include "FleetSettings.h"

namespace {

// The figures are fixed because the tests below count on them: 2 queued jobs, and today 3 jobs,
// 1.5 m² and 4.0 of ink cost, which two cards double. The "printing" job is there whatever pszRun
// says, so a state cannot be told from its presence; "paused_by" is left out altogether when
// pszPausedBy is null.
QJsonObject ConsoleStatus(const char* pszRun, bool bConnected = true, const char* pszPausedBy = nullptr) {
    QJsonObject machine{{"connected", bConnected}, {"state_text", "x"}, {"cleaning", false}};
    if (pszPausedBy)
        machine["paused_by"] = pszPausedBy;
    return QJsonObject{
        {"console", QJsonObject{{"name", "Press A"}, {"location", "Hall 1"}}},
        {"machine", machine},
        {"run_state", pszRun},
        {"queue", QJsonObject{{"jobs", 2}}},
        {"printing", QJsonObject{{"id", 7}, {"name", "a.prn"}, {"progress", 0.5}, {"copies", 1}}},
        {"today", QJsonObject{{"date", "2027-01-03"},
                              {"jobs", 3},
                              {"area_m2", 1.5},
                              {"ink_ml", 2.0},
                              {"ink_cost", 4.0},
                              {"currency", "EUR"},
                              {"printing_s", 60}}}};
}

} // namespace

// Each text must give exactly these records. In the third, the doubled quotes become one and the
// comma and line break inside the quotes stay part of the field; in the last, a quoted empty field
// and a comma with nothing after it make two empty fields, even without a line end.
TEST(FleetRunsCsv, ParsesWhatRfc4180Allows) {
    const struct {
        QByteArray text;
        std::vector<QStringList> want;
    } cases[] = {
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\n1,\n", {{"a", "b"}, {"1", ""}}}, // LF alone, an empty last field
        {"a\r\n\"x,\"\"y\"\"\r\nz\"\r\n", {{"a"}, {"x,\"y\"\r\nz"}}},
        {"a,b", {{"a", "b"}}}, // no line end after the last record
        {"\"\",", {{"", ""}}},
    };
    for (const auto& c : cases) {
        Result<std::vector<QStringList>> records = ParseCsv(c.text);
        ASSERT_TRUE(records) << c.text.toStdString() << ": " << records.Error();
        EXPECT_EQ(*records, c.want) << c.text.toStdString();
    }
    // Refused, in this order: a quote inside an unquoted field, text after a closing quote, and a
    // quote still open when the text ends.
    for (const QByteArray& bad : {QByteArray("a\"b\"\r\n"), QByteArray("\"a\"b\r\n"), QByteArray("\"open")})
        EXPECT_FALSE(ParseCsv(bad)) << bad.toStdString();
}

// Two consoles of different versions: the columns of both, each row in its own columns, the
// rows in the order they started, and a console's name that a spreadsheet would run stays text.
TEST(FleetRunsCsv, MergesConsolesOfDifferentVersionsInTheOrderTheyStarted) {
    // "=B" has no hash column and its one row starts between the two of "Press A", so the merge
    // has to fill a column and interleave rows. "Empty" has a header but no rows, which is not a
    // failure; "Broken" ends inside a quoted field, so it cannot be parsed.
    const std::vector<SConsoleRunsCsv> consoles{
        {"Press A", "start,job,area_m2,hash\r\n2027-01-03 09:00:00,a1.prn,1.0,h1\r\n"
                    "2027-01-03 11:00:00,\"a,2.prn\",2.0,h2\r\n"},
        {"=B", "start,job,area_m2\r\n2027-01-03 10:00:00,b1.prn,0.5\r\n"},
        {"Empty", "start,job,area_m2,hash\r\n"},
        {"Broken", "start,job\r\n\"never ends"},
    };
    QStringList failed;
    const QByteArray merged = MergeRunsCsv(consoles, &failed);
    // The 10:00 row of "=B" lands between 09:00 and 11:00, its name led by an apostrophe and its
    // missing hash left as an empty last field. The comma in "a,2.prn" needs its quotes again on
    // the way out.
    EXPECT_EQ(QString::fromUtf8(merged), "console,start,job,area_m2,hash\r\n"
                                         "Press A,2027-01-03 09:00:00,a1.prn,1.0,h1\r\n"
                                         "'=B,2027-01-03 10:00:00,b1.prn,0.5,\r\n"
                                         "Press A,2027-01-03 11:00:00,\"a,2.prn\",2.0,h2\r\n");
    // One unreadable console is named here and adds no rows, while the others are still merged.
    EXPECT_EQ(failed, QStringList{"Broken"});
    // Read back, every row has every column.
    Result<std::vector<QStringList>> back = ParseCsv(merged);
    ASSERT_TRUE(back);
    // Five is the console column plus start, job, area_m2 and hash; the header row is checked as
    // well.
    for (const QStringList& row : *back)
        EXPECT_EQ(row.size(), 5);
}

TEST(FleetCard, OneStateWordFromWhatTheConsoleSaidAndWhetherItAnswers) {
    // Milliseconds, as owedSince is, while the limit passed to CardJson is in seconds: 2 there
    // means 2000 here.
    constexpr qint64 kNow = 100'000;
    const struct {
        const char* pszName;
        QJsonObject status;
        // Since when an answer has been owed; nullopt when none is, and then the card counts as
        // reachable even with an empty status, as in "key wanted".
        std::optional<qint64> owedSince;
        QString strProblem;
        const char* pszState;
        bool bReachable;
    } cases[] = {
        {"printing", ConsoleStatus("printing"), std::nullopt, {}, "printing", true},
        {"asking for inks", ConsoleStatus("asking-inks"), std::nullopt, {}, "printing", true},
        {"paused", ConsoleStatus("paused", true, "panel"), std::nullopt, {}, "paused", true},
        {"idle", ConsoleStatus("idle"), std::nullopt, {}, "ready", true},
        {"machine gone", ConsoleStatus("printing", false), std::nullopt, {}, "disconnected", true},
        {"key wanted", {}, std::nullopt, "key-needed", "locked", true},
        {"not heard yet", {}, kNow - 500, {}, "connecting", true},
        {"silent just under the limit", ConsoleStatus("printing"), kNow - 1999, "refused", "printing", true},
        {"silent for the limit", ConsoleStatus("printing"), kNow - 2000, "refused", "unreachable", false},
        {"never answered", {}, kNow - 5000, "refused", "unreachable", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        SConsoleFacts facts;
        facts.strId = "abc";
        facts.strUrl = "http://10.0.0.5:9180";
        facts.status = c.status;
        facts.owedSinceMs = c.owedSince;
        facts.strProblem = c.strProblem;
        // The limit itself already counts as silent: owed for 1999 ms the card still says
        // "printing", though its problem is "refused", and at 2000 ms it says "unreachable". Of
        // the two unreachable cases only the first is stale, because the one that never answered
        // has no earlier status to show.
        const QJsonObject card = CardJson(facts, kNow, 2);
        EXPECT_EQ(card["state"].toString(), c.pszState);
        EXPECT_EQ(card["reachable"].toBool(), c.bReachable);
        // Unreachable, it still shows what it said last.
        EXPECT_EQ(card["stale"].toBool(), !c.bReachable && !c.status.isEmpty());
    }
    // Now the fields besides the state, from a console that answers and is paused with a job.
    SConsoleFacts facts;
    facts.strId = "abc";
    facts.strUrl = "http://10.0.0.5:9180";
    facts.status = ConsoleStatus("paused", true, "ink-alarm");
    const QJsonObject card = CardJson(facts, kNow, 2);
    EXPECT_EQ(card["name"].toString(), "Press A");
    EXPECT_EQ(card["paused_by"].toString(), "ink-alarm");
    // Made of the card's id "abc" and the job's id 7 from the status; it points at the fleet's own
    // route, not at the console's address.
    EXPECT_EQ(card["job"].toObject()["preview"].toString(), "/api/v1/fleet/consoles/abc/preview/7.png");
    // The card's address ends in a slash although strUrl has none.
    EXPECT_EQ(card["url"].toString(), "http://10.0.0.5:9180/");
    // Known from a broker only: no page, no preview.
    facts.strUrl.clear();
    EXPECT_TRUE(CardJson(facts, kNow, 2)["job"].toObject()["preview"].isNull());
    // Not heard yet: named as announced, else by its address.
    SConsoleFacts quiet;
    // With no status there is no name from the console itself, so CardName falls back: first the
    // announced name, then host and port without the scheme. The announced name wins below
    // although strUrl is still set.
    quiet.strUrl = "http://10.0.0.5:9180";
    EXPECT_EQ(CardName(quiet), "10.0.0.5:9180");
    quiet.strAnnouncedName = "Press Z";
    EXPECT_EQ(CardName(quiet), "Press Z");
}

TEST(FleetCard, ShopTotalsAddTodayOnlyAndNoCostsOfDifferentCurrencies) {
    // A negative owedMs means no answer is owed. With 0 the answer has been owed since time 0,
    // which at 100'000 ms is 100 s, far past the limit of 10 s, so that card is unreachable.
    const auto card = [](const char* pszDate, const char* pszCurrency, const char* pszRun, qint64 owedMs) {
        SConsoleFacts facts;
        facts.status = ConsoleStatus(pszRun);
        // toObject() gives a copy, so the changed object has to be put back into the status below.
        QJsonObject today = facts.status["today"].toObject();
        today["date"] = pszDate;
        today["currency"] = pszCurrency;
        facts.status["today"] = today;
        if (owedMs >= 0)
            facts.owedSinceMs = owedMs;
        return CardJson(facts, 100'000, 10);
    };
    const QJsonObject same = FleetTotalsJson(
        {card("2027-01-03", "EUR", "printing", -1), card("2027-01-03", "EUR", "paused", 0)}, "2027-01-03");
    EXPECT_EQ(same["consoles"].toInt(), 2);
    EXPECT_EQ(same["reachable"].toInt(), 1); // silent for 100 s
    // The second card's run is paused, so it adds nothing here.
    EXPECT_EQ(same["printing"].toInt(), 1);
    // 2 jobs from each card: the unreachable one's queue is counted as well.
    EXPECT_EQ(same["queued_jobs"].toInt(), 4);
    const QJsonObject today = same["today"].toObject();
    EXPECT_EQ(today["jobs"].toInt(), 6); // the unreachable one with what it said last today
    EXPECT_DOUBLE_EQ(today["area_m2"].toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(today["ink_cost"].toDouble(), 8.0);
    EXPECT_EQ(today["currency"].toString(), "EUR");
    // Three cards, but the last is dated the day before the one asked for. EUR and USD on the same
    // day cannot be summed, which the currency "?" tells the reader.
    const QJsonObject mixed =
        FleetTotalsJson({card("2027-01-03", "EUR", "idle", -1), card("2027-01-03", "USD", "idle", -1),
                         card("2027-01-02", "EUR", "idle", -1)},
                        "2027-01-03");
    EXPECT_EQ(mixed["today"].toObject()["currency"].toString(), "?");
    // 3 + 3 from the two cards of that day; with the third it would be 9.
    EXPECT_EQ(mixed["today"].toObject()["jobs"].toInt(), 6); // yesterday's figures left out
}

TEST(FleetKeys, ReadsUrlAndNameLinesOnlyFromAFileNobodyElseReads) {
    // The address is stored without its trailing slash, so it matches the form in which consoles
    // are looked up. A name may hold spaces and a comma, since only the equals sign parts it from
    // the key; comment lines and blank ones are skipped.
    Result<std::map<QString, QString>> keys = CFleetKeys::Parse("# keys of the shop\n"
                                                                "http://10.0.0.5:9180/ = vk_a\n"
                                                                "Press B, hall 2 = vk_b\n"
                                                                "\n");
    ASSERT_TRUE(keys) << keys.Error();
    EXPECT_EQ(*keys,
              (std::map<QString, QString>{{"http://10.0.0.5:9180", "vk_a"}, {"Press B, hall 2", "vk_b"}}));
    // In order: a line without an equals sign, an empty name, a key with a space in it, and an
    // address that is neither http nor https. One bad line refuses the whole text, even after a
    // good one.
    for (const QByteArray& bad : {QByteArray("ok = vk\nno key here\n"), QByteArray("= vk_x\n"),
                                  QByteArray("a = two words\n"), QByteArray("ftp://x = vk\n")})
        EXPECT_FALSE(CFleetKeys::Parse(bad)) << bad.toStdString();
    // rfind from position 0 tests how the message starts: it must name the faulty line, counted
    // from 1.
    EXPECT_EQ(CFleetKeys::Parse("ok = vk\nno key here\n").Error().rfind("line 2", 0), 0u);

    QTemporaryDir dir;
    const QString strPath = dir.filePath("fleet-keys");
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("http://10.0.0.5:9180 = vk_a\nPress B = vk_b\n");
    // Closing flushes what QFile still buffers; the store reads the file by its path and would
    // otherwise miss it.
    file.close();
    ::chmod(QFile::encodeName(strPath).constData(), 0644);
    CFleetKeys store(strPath);
    // Mode 0644 lets group and others read the file, so Refresh() fails, says how to put it right
    // and leaves the store without keys. After chmod 0600 the same store reads the same file.
    const Status loose = store.Refresh();
    EXPECT_FALSE(loose);
    EXPECT_NE(loose.Error().find("chmod 600"), std::string::npos) << loose.Error();
    EXPECT_TRUE(store.Empty());
    ::chmod(QFile::encodeName(strPath).constData(), 0600);
    ASSERT_TRUE(store.Refresh());
    // An address with a key of its own gets it whatever the name; an address not listed falls back
    // to the name; with neither known the key is empty.
    EXPECT_EQ(store.KeyFor("http://10.0.0.5:9180", "whatever"), "vk_a");
    EXPECT_EQ(store.KeyFor("http://10.0.0.6:9180", "Press B"), "vk_b");
    EXPECT_EQ(store.KeyFor("http://10.0.0.6:9180", "Press C"), "");
    // Changed while running: read again.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("Press C = vk_c2\n");
    file.close();
    ASSERT_TRUE(store.Refresh());
    EXPECT_EQ(store.KeyFor("http://10.0.0.6:9180", "Press C"), "vk_c2");
    // The new contents replace the old keys rather than adding to them, so a key taken out of the
    // file is no longer given.
    EXPECT_EQ(store.KeyFor("http://10.0.0.6:9180", "Press B"), "");
}

TEST(FleetSettings, AddressesAsAShopWritesThem) {
    // A missing scheme becomes http and a trailing slash is dropped, so that one console has one
    // spelling. A query, another scheme or a user name in the address is refused.
    const struct {
        const char* pszIn;
        const char* pszUrl; // empty: refused
    } consoles[] = {
        {"10.0.0.5:9180", "http://10.0.0.5:9180"},
        {"https://press-a.local:9443/", "https://press-a.local:9443"},
        {"http://[fd00::5]:9180", "http://[fd00::5]:9180"},
        {"http://10.0.0.5:9180/?x=1", ""},
        {"ftp://10.0.0.5", ""},
        {"http://user@10.0.0.5:9180", ""},
    };
    for (const auto& c : consoles) {
        Result<QString> url = NormalConsoleUrl(c.pszIn);
        // A refusal is turned into an empty string, so one comparison covers both kinds of case.
        EXPECT_EQ(url ? url->toStdString() : std::string(), c.pszUrl) << c.pszIn;
    }
    const struct {
        const char* pszIn;
        const char* pszAddress; // null: refused; empty or "*": every address
        // 70000 is beyond the highest port, 65535, and "host" is refused because the address to
        // listen on must be numeric or "*".
        int nPort;
    } listens[] = {{"9200", "", 9200},    {"127.0.0.1:9200", "127.0.0.1", 9200},
                   {"*:9201", "*", 9201}, {"[::1]:9202", "::1", 9202},
                   {"70000", nullptr, 0}, {"host:9200", nullptr, 0}};
    for (const auto& c : listens) {
        SFleetSettings settings;
        const Status status = ApplyListenText(settings, c.pszIn);
        // Must stop the test on a mismatch: the lines below read through pszAddress, which is null
        // for the refused cases.
        ASSERT_EQ(bool(status), c.pszAddress != nullptr) << c.pszIn;
        if (!status)
            continue;
        EXPECT_EQ(settings.nPort, c.nPort) << c.pszIn;
        // A port alone and "*" both mean every address, so both expect Any.
        const QHostAddress want = *c.pszAddress == '*' ? QHostAddress(QHostAddress::Any)
                                  : *c.pszAddress      ? QHostAddress(c.pszAddress)
                                                       : QHostAddress(QHostAddress::Any);
        EXPECT_EQ(settings.bindAddress, want) << c.pszIn;
    }
    // Without a port the second argument picks the usual MQTT one: 1883 plain, 8883 over TLS. A
    // port in the text wins, as 1884 does below, and the brackets around an IPv6 host are taken
    // off.
    EXPECT_EQ(*ParseBrokerAddress("broker", false), std::pair(QString("broker"), 1883));
    EXPECT_EQ(*ParseBrokerAddress("broker", true), std::pair(QString("broker"), 8883));
    EXPECT_EQ(*ParseBrokerAddress("[fd00::1]:1884", false), std::pair(QString("fd00::1"), 1884));
    EXPECT_FALSE(ParseBrokerAddress("broker:x", false));

    QTemporaryDir dir;
    const std::string strIni = dir.filePath("fleet.ini").toStdString();
    QFile ini(QString::fromStdString(strIni));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Fleet]\nHttp=127.0.0.1:9300\nConsoles=10.0.0.5:9180, https://10.0.0.6:9443\n"
              "UnreachableSeconds=4\nBrowse=0\nMqttBroker=broker:1883\n");
    ini.close();
    Result<SFleetSettings> settings = ReadFleetSettings(strIni);
    ASSERT_TRUE(settings) << settings.Error();
    EXPECT_EQ(settings->nPort, 9300);
    EXPECT_EQ(settings->consoles, (QStringList{"http://10.0.0.5:9180", "https://10.0.0.6:9443"}));
    EXPECT_EQ(settings->nUnreachableSeconds, 4);
    EXPECT_FALSE(settings->bBrowse);
    EXPECT_EQ(settings->strMqttBroker, "broker:1883");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A limit of 0 seconds makes the whole read fail; it does not fall back to the default of 10.
    ini.write("[Fleet]\nUnreachableSeconds=0\n");
    ini.close();
    EXPECT_FALSE(ReadFleetSettings(strIni));
    // No file: the defaults.
    Result<SFleetSettings> none = ReadFleetSettings(dir.filePath("none.ini").toStdString());
    // A file that is not there is no error, unlike one with a bad value.
    ASSERT_TRUE(none);
    EXPECT_EQ(none->nUnreachableSeconds, 10);
    EXPECT_EQ(none->nPort, kDefaultFleetPort);
}

TEST(FleetFinding, TopicsAndAnnouncementsNameTheConsoleAndItsPage) {
    using Split = std::pair<QString, QString>;
    // A "+" stands for exactly one level. The pair is the console's own part of the topic, with
    // the wildcards filled in, and the one level after it. A topic with two levels after that
    // part, like "jobs/7", or with another beginning gives an empty pair.
    EXPECT_EQ(CFleetMqtt::SplitTopic("vantrel/+", "vantrel/Press A/status"),
              Split("vantrel/Press A", "status"));
    EXPECT_EQ(CFleetMqtt::SplitTopic("shop/+/presses/+", "shop/1/presses/B/online"),
              Split("shop/1/presses/B", "online"));
    EXPECT_EQ(CFleetMqtt::SplitTopic("vantrel/+", "vantrel/Press A/jobs/7"), Split());
    EXPECT_EQ(CFleetMqtt::SplitTopic("vantrel/+", "other/Press A/status"), Split());

    // The announced ".local" name is replaced by the address it was found at, keeping scheme and
    // port, so the page opens without resolving that name.
    EXPECT_EQ(CDnsSdBrowser::PageUrl("http://press-a.local:9180/", "10.0.0.5"), "http://10.0.0.5:9180");
    // An IPv6 address goes in brackets, and the percent sign before its zone is written %25, as a
    // URL needs.
    EXPECT_EQ(CDnsSdBrowser::PageUrl("https://press-a.local:9443/", "fe80::1%eth0"),
              "https://[fe80::1%25eth0]:9443");
    // A host that is already a numeric address stays, even when the console was found at another.
    EXPECT_EQ(CDnsSdBrowser::PageUrl("http://192.168.1.7:9180/", "10.0.0.5"), "http://192.168.1.7:9180");
    // Without an announced page, or with one that names no port, there is no URL at all.
    EXPECT_EQ(CDnsSdBrowser::PageUrl("", "10.0.0.5"), "");
    EXPECT_EQ(CDnsSdBrowser::PageUrl("http://press-a.local/", "10.0.0.5"), "");
}

int main(int argc, char** argv) {
    // Made before the tests run and alive until they end, so Qt code in them finds its application
    // object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Not zero when a test failed, which is how the caller learns of it.
    return RUN_ALL_TESTS();
}
