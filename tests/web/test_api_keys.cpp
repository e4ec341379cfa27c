// The API keys of a home and the one rule every route asks: what the file keeps (never a key),
// how two processes see each other's changes, and the verdicts for every kind of asker,
// including the wrong keys of one address reaching the limit and the key sent in clear.
#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ApiAuth.h"
#include "ApiKeys.h"
#include "Log.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty key file in a home of its own and checks the key store and the access
// verdicts built on it. Tests on the file itself open several stores on one path, change it
// through one and read it through another after Refresh. The ApiAuthTest fixture adds a store, a
// checker and a clock held in a member, and puts its questions through Ask. There the checker's
// settings, its count of wrong keys and the clock last for a whole test, so the order of the
// questions matters.
class ApiKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart and the test's name keeps the tests of one run
        // apart.
        m_home =
            fs::temp_directory_path() / ("vantrel-keys-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have left files here, and old keys would spoil
        // the checks.
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        m_strPath = CApiKeyStore::PathInHome(m_home.string());
    }
    // The log setting changes before the home goes, since a test may have put its log file there.
    void TearDown() override {
        (void)SetLogFile("");
        fs::remove_all(m_home);
    }
    // A file that cannot be opened reads as empty text, so a check that something is absent proves
    // nothing unless another check finds what must be there.
    std::string FileText() const {
        std::ifstream in(m_strPath);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_home;
    std::string m_strPath;
};

} // namespace

TEST_F(ApiKeysTest, TheFileKeepsNamesRolesAndHashesOnlyAndOthersSeeChangesAtOnce) {
    // Two stores on one path stand for two processes; they share nothing here but the file.
    CApiKeyStore console(m_strPath), commandLine(m_strPath);
    // Nothing has written the file yet, so a missing file has to read as no keys.
    console.Refresh();
    EXPECT_TRUE(console.Keys().empty());

    const Result<std::string> office = commandLine.Add("office", EApiRole::Viewer);
    ASSERT_TRUE(office) << office.Error();
    const Result<std::string> mis = commandLine.Add("mis-2", EApiRole::Operator);
    ASSERT_TRUE(mis) << mis.Error();
    // 256 random bits as base64url behind the prefix; two keys never alike.
    EXPECT_EQ(office->size(), 3u + 43u);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix. The 43 characters after it come from 256 bits at 6 bits each: 42 hold 252 bits
    // and the last one the other 4.
    EXPECT_EQ(office->rfind("vk_", 0), 0u);
    EXPECT_EQ(
        office->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 3),
        std::string::npos);
    EXPECT_NE(*office, *mis);

    struct stat st {};
    ASSERT_EQ(::stat(m_strPath.c_str(), &st), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string strText = FileText();
    EXPECT_EQ(strText.find(*office), std::string::npos);
    // The random part is searched for alone too, or a key stored without its prefix would go
    // unnoticed.
    EXPECT_EQ(strText.find(office->substr(3)), std::string::npos);
    // This also shows that the text was really read, without which the two checks above would pass
    // on an empty string.
    EXPECT_NE(strText.find("office\tviewer\t"), std::string::npos) << strText;

    // The other process's store sees both without being told.
    console.Refresh();
    ASSERT_EQ(console.Keys().size(), 2u);
    ASSERT_TRUE(console.Find(*mis));
    EXPECT_EQ(console.Find(*mis)->strName, "mis-2");
    EXPECT_EQ(console.Find(*mis)->eRole, EApiRole::Operator);
    EXPECT_EQ(console.Find(*office)->eRole, EApiRole::Viewer);
    // The last character is swapped for one that surely differs. If it was A, the B changes only
    // the two bits that 43 characters have beyond 256, so a lookup that compared decoded bytes
    // would still match; the text itself has to count.
    EXPECT_FALSE(console.Find(office->substr(0, office->size() - 1) + (office->back() == 'A' ? "B" : "A")));
    EXPECT_FALSE(console.Find(""));

    EXPECT_FALSE(commandLine.Add("office", EApiRole::Operator)) << "a name is one key";
    ASSERT_TRUE(commandLine.Revoke("office"));
    // The second revoke finds no such name and has to say so rather than succeed quietly.
    EXPECT_FALSE(commandLine.Revoke("office"));
    console.Refresh();
    EXPECT_FALSE(console.Find(*office));
    EXPECT_TRUE(console.Find(*mis));
    // A revoked name may be given to a new key, which is another key.
    const Result<std::string> again = commandLine.Add("office", EApiRole::Viewer);
    ASSERT_TRUE(again);
    console.Refresh();
    EXPECT_FALSE(console.Find(*office));
    EXPECT_TRUE(console.Find(*again));
}

TEST_F(ApiKeysTest, NamesThatWouldBreakLogsOrRecordsAreRefused) {
    // The last name is built with its length given, because a plain literal would end at the zero
    // byte and arrive as "x", a different case.
    for (const std::string& strName :
         std::vector<std::string>{"", "-x", ".hidden", "with space", "tab\there", "a/b", "..", "line\nbreak",
                                  "名字", std::string("x\0y", 3)})
        EXPECT_FALSE(CApiKeyStore::CheckName(strName)) << strName;
    // 64 characters is the longest name taken; this one and the check of 64 below hold both sides
    // of that limit.
    EXPECT_FALSE(CApiKeyStore::CheckName(std::string(65, 'a')));
    for (const char* pszName : {"office", "MIS_2", "rip.hall-3", "7"})
        EXPECT_TRUE(CApiKeyStore::CheckName(pszName)) << pszName;
    EXPECT_TRUE(CApiKeyStore::CheckName(std::string(64, 'a')));
    CApiKeyStore store(m_strPath);
    EXPECT_FALSE(store.Add("a b", EApiRole::Viewer));
    // The name is checked before anything is written, so a refused first key leaves no file
    // behind.
    EXPECT_FALSE(fs::exists(m_strPath));
}

TEST_F(ApiKeysTest, ADamagedLineIsLeftOutAndTheRestRead) {
    CApiKeyStore store(m_strPath);
    const Result<std::string> key = store.Add("good", EApiRole::Operator);
    ASSERT_TRUE(key);
    // The first line has a known role but no hash, the second 64 hash characters but an unknown
    // role. The stream is a temporary, so it is flushed and closed at the end of this statement,
    // before the reader opens the file.
    std::ofstream(m_strPath, std::ios::app) << "bad\toperator\tthen\tnot-a-hash\n"
                                            << "worse\tadmin\tthen\t" << std::string(64, 'a') << "\n";
    // A fresh store has nothing in memory, so what it finds must come from the file.
    CApiKeyStore reader(m_strPath);
    reader.Refresh();
    ASSERT_EQ(reader.Keys().size(), 1u);
    EXPECT_TRUE(reader.Find(*key));
}

namespace {

// Adds the checker to the home and file of the base fixture. Time stands still unless a test moves
// m_nNowMs, so waits of a minute cost nothing and come out exact.
class ApiAuthTest : public ApiKeysTest {
protected:
    void SetUp() override {
        // The base must run first: it fills m_strPath, which the store is built from.
        ApiKeysTest::SetUp();
        m_pStore = std::make_unique<CApiKeyStore>(m_strPath);
        // The clock reads the member at each call, so a later change to m_nNowMs is seen by the
        // checker already made.
        m_pAuth = std::make_unique<CApiAuth>(*m_pStore, [this] { return m_nNowMs; });
    }
    // Unless told otherwise the asker is on this computer and unencrypted, where a key in clear is
    // accepted.
    SApiAuthVerdict Ask(EApiAccess eNeeds, const QByteArray& authorization, const char* pszPeer = "127.0.0.1",
                        bool bEncrypted = false) {
        return m_pAuth->Check({eNeeds, QHostAddress(QString(pszPeer)), bEncrypted, authorization});
    }
    static QByteArray Bearer(const std::string& strKey) {
        return "Bearer " + QByteArray::fromStdString(strKey);
    }

    std::unique_ptr<CApiKeyStore> m_pStore;
    // Declared after the store it is made from, so it is destroyed before it.
    std::unique_ptr<CApiAuth> m_pAuth;
    qint64 m_nNowMs = 1'000'000;
};

} // namespace

TEST_F(ApiAuthTest, WithoutAnyKeyReadsAreOpenAndEveryWriteIs401) {
    EXPECT_TRUE(Ask(EApiAccess::Read, {}).Allowed());
    EXPECT_TRUE(Ask(EApiAccess::Read, {}, "192.0.2.7").Allowed());
    const SApiAuthVerdict write = Ask(EApiAccess::Operate, {});
    EXPECT_EQ(write.nStatus, 401);
    EXPECT_TRUE(write.wwwAuthenticate.startsWith("Bearer")) << write.wwwAuthenticate.constData();
    EXPECT_EQ(Ask(EApiAccess::Operate, "Bearer vk_guess").nStatus, 401);
    // The first setting makes reads need a key, the second allows keys in clear from other
    // computers.
    m_pAuth->SetSettings({true, false});
    EXPECT_EQ(Ask(EApiAccess::Read, {}).nStatus, 401) << "ReadNeedsKey=1";
    EXPECT_TRUE(Ask(EApiAccess::Public, {}).Allowed()) << "the page itself";
}

TEST_F(ApiAuthTest, EachAskerGetsItsVerdict) {
    const std::string strViewer = *m_pStore->Add("office", EApiRole::Viewer);
    const std::string strOperator = *m_pStore->Add("mis", EApiRole::Operator);
    const std::string strRevoked = *m_pStore->Add("old", EApiRole::Operator);
    ASSERT_TRUE(m_pStore->Revoke("old"));
    // Status 0 means allowed. The key name is filled as soon as the key is accepted as known, even
    // if its role is too low: a viewer who writes gets 403 with "office", while a key refused for
    // coming in clear gets 403 with no name.
    const struct {
        const char* pszCase;
        EApiAccess eNeeds;
        QByteArray authorization;
        const char* pszPeer;
        bool bEncrypted;
        bool bReadNeedsKey;
        int nStatus;
        const char* pszKeyName;
    } cases[] = {
        {"read, no key", EApiAccess::Read, {}, "127.0.0.1", false, false, 0, ""},
        {"read, viewer", EApiAccess::Read, Bearer(strViewer), "127.0.0.1", false, false, 0, "office"},
        {"read, wrong key is still wrong", EApiAccess::Read, "Bearer vk_wrong", "127.0.0.1", false, false,
         401, ""},
        {"read needs a key, none", EApiAccess::Read, {}, "127.0.0.1", false, true, 401, ""},
        {"read needs a key, viewer", EApiAccess::Read, Bearer(strViewer), "127.0.0.1", false, true, 0,
         "office"},
        {"write, no key", EApiAccess::Operate, {}, "127.0.0.1", false, false, 401, ""},
        {"write, viewer", EApiAccess::Operate, Bearer(strViewer), "127.0.0.1", false, false, 403, "office"},
        {"write, operator", EApiAccess::Operate, Bearer(strOperator), "127.0.0.1", false, false, 0, "mis"},
        {"write, revoked", EApiAccess::Operate, Bearer(strRevoked), "127.0.0.1", false, false, 401, ""},
        {"write, wrong", EApiAccess::Operate, "Bearer vk_wrong", "127.0.0.1", false, false, 401, ""},
        {"scheme in any case", EApiAccess::Operate, "bearer " + QByteArray::fromStdString(strOperator),
         "127.0.0.1", false, false, 0, "mis"},
        {"basic is no bearer", EApiAccess::Operate, "Basic " + QByteArray::fromStdString(strOperator),
         "127.0.0.1", false, false, 401, ""},
        {"bare key", EApiAccess::Operate, QByteArray::fromStdString(strOperator), "127.0.0.1", false, false,
         401, ""},
        {"loopback v6 in clear", EApiAccess::Operate, Bearer(strOperator), "::1", false, false, 0, "mis"},
        {"mapped loopback in clear", EApiAccess::Operate, Bearer(strOperator), "::ffff:127.0.0.1", false,
         false, 0, "mis"},
        {"other computer in clear", EApiAccess::Operate, Bearer(strOperator), "192.0.2.7", false, false, 403,
         ""},
        {"other computer in clear, read", EApiAccess::Read, Bearer(strViewer), "192.0.2.7", false, false, 403,
         ""},
        {"other computer, mapped, in clear", EApiAccess::Read, Bearer(strViewer), "::ffff:192.0.2.7", false,
         false, 403, ""},
        {"other computer over HTTPS", EApiAccess::Operate, Bearer(strOperator), "192.0.2.7", true, false, 0,
         "mis"},
        {"other computer, no key, read", EApiAccess::Read, {}, "192.0.2.7", false, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        // Set anew for each row, or the setting of the row before would carry over.
        m_pAuth->SetSettings({c.bReadNeedsKey, false});
        const SApiAuthVerdict verdict = Ask(c.eNeeds, c.authorization, c.pszPeer, c.bEncrypted);
        EXPECT_EQ(verdict.nStatus, c.nStatus) << verdict.strMessage.toStdString();
        EXPECT_EQ(verdict.strKeyName, c.pszKeyName);
        // The challenge header goes with 401 and with no other status; below, each refusal has a
        // message and an allowed request has none.
        EXPECT_EQ(verdict.nStatus == 401, !verdict.wwwAuthenticate.isEmpty());
        EXPECT_EQ(verdict.nStatus != 0, !verdict.strMessage.isEmpty());
    }
    // Where the profile allows keys in clear, the other computer's key counts as it is.
    m_pAuth->SetSettings({false, true});
    EXPECT_TRUE(Ask(EApiAccess::Operate, Bearer(strOperator), "192.0.2.7").Allowed());
    // Still 403, but now for the viewer's role and no longer for the missing encryption.
    EXPECT_EQ(Ask(EApiAccess::Operate, Bearer(strViewer), "192.0.2.7").nStatus, 403);
}

TEST_F(ApiAuthTest, WrongKeysReachTheLimitPerAddressAndAreLoggedWithoutTheKey) {
    const std::string strLog = (m_home / "log.txt").string();
    ASSERT_TRUE(SetLogFile(strLog));
    const std::string strOperator = *m_pStore->Add("mis", EApiRole::Operator);
    std::vector<std::string> guesses;
    for (int i = 0; i < 10; ++i) {
        // Guesses are made like real keys, so the search of the log at the end looks for full
        // random texts.
        guesses.push_back(*MakeApiKeyText());
        EXPECT_EQ(Ask(EApiAccess::Operate, Bearer(guesses.back()), "192.0.2.7", true).nStatus, 401) << i;
        // The failures fall at 1,000,000 to 1,009,000 ms and the clock ends at 1,010,000. The
        // first is a minute old at 1,060,000, which leaves the 50 s expected below.
        m_nNowMs += 1000;
    }
    // The eleventh try from there, even with the right key, waits until the first failure is a
    // minute old; another address is not held.
    SApiAuthVerdict verdict = Ask(EApiAccess::Operate, Bearer(strOperator), "192.0.2.7", true);
    EXPECT_EQ(verdict.nStatus, 429);
    EXPECT_EQ(verdict.nRetryAfterS, 50);
    EXPECT_EQ(Ask(EApiAccess::Operate, Bearer("vk_other"), "::ffff:192.0.2.7", true).nStatus, 429)
        << "one address in either form";
    EXPECT_TRUE(Ask(EApiAccess::Operate, Bearer(strOperator), "192.0.2.8", true).Allowed());
    EXPECT_TRUE(Ask(EApiAccess::Read, {}, "192.0.2.7", true).Allowed())
        << "a read without a key guesses nothing";
    // Now 1,059,000, one second before the first failure runs out.
    m_nNowMs += 49'000;
    EXPECT_EQ(Ask(EApiAccess::Operate, Bearer(strOperator), "192.0.2.7", true).nRetryAfterS, 1);
    m_nNowMs += 1000;
    // Nine failures are left in the window. This passes only if the tries answered with 429 were
    // not counted as failures themselves.
    EXPECT_TRUE(Ask(EApiAccess::Operate, Bearer(strOperator), "192.0.2.7", true).Allowed());
    // One failure more fills the window again, until the second of the ten is a minute old.
    EXPECT_EQ(Ask(EApiAccess::Operate, Bearer("vk_x"), "192.0.2.7", true).nStatus, 401);
    // The new failure at 1,060,000 makes ten again; the oldest is now the one at 1,001,000, which
    // runs out one second from here.
    EXPECT_EQ(Ask(EApiAccess::Operate, Bearer(strOperator), "192.0.2.7", true).nRetryAfterS, 1);

    // A key sent in clear from elsewhere is refused, and the operator learns which one it was.
    EXPECT_EQ(Ask(EApiAccess::Operate, Bearer(strOperator), "192.0.2.9", false).nStatus, 403);

    (void)SetLogFile("");
    std::ifstream in(strLog);
    const std::string strLogText(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(strLogText.find("refused a key from 192.0.2.7"), std::string::npos) << strLogText;
    // The log names the key by its name, which is enough to find and replace it without showing
    // its text.
    EXPECT_NE(strLogText.find("the key mis came unencrypted from 192.0.2.9"), std::string::npos)
        << strLogText;
    // Searched without the prefix, so a key logged with its prefix cut off would be found as well.
    for (const std::string& strKey : guesses)
        EXPECT_EQ(strLogText.find(strKey.substr(3)), std::string::npos) << strKey;
    EXPECT_EQ(strLogText.find(strOperator.substr(3)), std::string::npos);
    // The prefix alone must be absent too, which covers the short guesses such as "vk_x" and any
    // key cut short.
    EXPECT_EQ(strLogText.find("vk_"), std::string::npos);
}

int main(int argc, char** argv) {
    // The application object is made before the tests and outlives them, so Qt code they call can
    // count on it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
