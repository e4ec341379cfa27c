// Settings of the receiver, the spool clean-up at start and the status-bar helpers.
#include <arpa/inet.h>
#include <fstream>

#include "ListenConfig.h"
#include "NetFixtures.h"
#include "SettingsStore.h"

namespace {

// Checks the network print settings held under "Setup NetFile" by writing values to a profile in a
// temporary folder and loading them again. LoadNetSettings does more than return a struct: it
// makes the spool folder, writes the pass defaults back and leaves the listen policy as the
// process-wide default, and the tests look at each of these effects. A command-line override lies
// over the profile. That override and the default policy outlive a test, so they are put back
// after each one. The remaining tests call the spool folder, pass table, host address and free
// space helpers directly.
class NetSettingsTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal. The slash is added because the tests build paths by plain
    // concatenation, as in m_strHome + "spool/".
    void SetUp() override {
        char szTemplate[] = "/tmp/vantrel-net-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_strHome = std::string(szTemplate) + "/";
        settings::SetProfileFolder(m_strHome);
    }
    // The override and the default policy belong to the process, not to the fixture; left set,
    // they would reach the next test. The error_code overload keeps a failed removal from
    // throwing.
    void TearDown() override {
        SetListenOverride(std::nullopt);
        SetDefaultListenPolicy(SListenPolicy{});
        std::error_code ec;
        fs::remove_all(m_strHome, ec);
    }
    std::string m_strHome;
};

TEST_F(NetSettingsTest, BindAddressAllowFromAndTheCommandLine) {
    CIniFile& profile = settings::AppProfile();
    ASSERT_TRUE(profile.WriteInt("Setup NetFile", "TcpPort", 9200).IsOk());
    ASSERT_TRUE(profile.WriteString("Setup NetFile", "BindAddress", "192.0.2.5").IsOk());
    ASSERT_TRUE(profile.WriteString("Setup NetFile", "AllowFrom", "192.168.1.0/24, 10.0.0.7").IsOk());

    NetSettings s = LoadNetSettings(m_strHome);
    EXPECT_EQ(s.nTcpPort, 9200);
    EXPECT_EQ(FormatListenAddress(s.listen.bindAddress, s.nTcpPort), "192.0.2.5:9200");
    EXPECT_EQ(s.listen.allowFrom.Text(), "192.168.1.0/24, 10.0.0.7");
    EXPECT_TRUE(s.listen.strError.empty());
    EXPECT_FALSE(s.bListenFromCommandLine);
    // The load itself has set the default policy; the test never hands s.listen on.
    EXPECT_EQ(DefaultListenPolicy().allowFrom.Text(), s.listen.allowFrom.Text()) << "receivers take it";

    // --listen PORT keeps the profile's address; --listen ADDR:PORT replaces it.
    SetListenOverride(*ParseListenSpec("9300"));
    s = LoadNetSettings(m_strHome);
    EXPECT_EQ(FormatListenAddress(s.listen.bindAddress, s.nTcpPort), "192.0.2.5:9300");
    EXPECT_TRUE(s.bListenFromCommandLine);
    // The brackets keep the colons of an IPv6 address apart from the one before the port, and
    // formatting puts them back.
    SetListenOverride(*ParseListenSpec("[::1]:9400"));
    s = LoadNetSettings(m_strHome);
    EXPECT_EQ(FormatListenAddress(s.listen.bindAddress, s.nTcpPort), "[::1]:9400");
    EXPECT_EQ(profile.GetInt("Setup NetFile", "TcpPort", -1), 9200) << "the profile is not touched";

    // "*" and empty are every interface; a bad value is an error, never a wider listener.
    for (const char* pszEvery : {"*", "", " * "}) {
        // The override set above still carries an address and would win over BindAddress, so it is
        // cleared before the stored values can show.
        SetListenOverride(std::nullopt);
        ASSERT_TRUE(profile.WriteString("Setup NetFile", "BindAddress", pszEvery).IsOk());
        EXPECT_FALSE(LoadNetSettings(m_strHome).listen.bindAddress) << pszEvery;
    }
    ASSERT_TRUE(profile.WriteString("Setup NetFile", "BindAddress", "printer.local").IsOk());
    EXPECT_NE(LoadNetSettings(m_strHome).listen.strError.find("printer.local"), std::string::npos);
    // With BindAddress empty again, the error expected below can come only from AllowFrom.
    ASSERT_TRUE(profile.WriteString("Setup NetFile", "BindAddress", "").IsOk());
    // The first entry is good and the second has a part above 255. One bad entry is enough to give
    // an error for the load, and the error names it.
    ASSERT_TRUE(profile.WriteString("Setup NetFile", "AllowFrom", "192.168.1.0/24, 10.0.0.300").IsOk());
    s = LoadNetSettings(m_strHome);
    EXPECT_NE(s.listen.strError.find("10.0.0.300"), std::string::npos);
    EXPECT_EQ(DefaultListenPolicy().strError, s.listen.strError);
}

TEST_F(NetSettingsTest, EmptyProfileGivesDefaultsAndWritesThePassesBack) {
    const NetSettings s = LoadNetSettings(m_strHome);
    EXPECT_EQ(s.nTcpPort, 9100);
    EXPECT_EQ(s.nNetCopies, 1);
    EXPECT_FALSE(s.bDeleteAfterPrint);
    EXPECT_FALSE(s.bShowInkDialog);
    EXPECT_EQ(s.strSpoolPath, m_strHome + "spool/");
    EXPECT_TRUE(fs::is_directory(m_strHome + "spool"));
    // The index is the step and the value its passes; a step without passes holds 0.
    EXPECT_EQ(s.nPassByStep, (std::array<int, 9>{0, 0, 2, 3, 4, 0, 6, 0, 8}));

    CIniFile& profile = settings::AppProfile();
    // The fallback of -1 shows a key that was not written, since reading it with its own default
    // would hide the gap.
    for (const auto& key : settings::kDpiPasses)
        EXPECT_EQ(profile.GetInt("Setup NetFile", key.pszKey, -1), key.nStartDefault) << key.pszKey;
    EXPECT_EQ(profile.GetInt("Setup NetFile", "TcpPort", -1), -1) << "only the passes are written back";
}

TEST_F(NetSettingsTest, APortOutsideOneTo65535IsRefusedAndTheDefaultUsed) {
    CIniFile& profile = settings::AppProfile();
    // Pairs of stored and used port. 1 and 65535 are the last accepted values at each end, 0 and
    // 65536 the first refused. The range has to be checked on the full int: cut to 16 bits, 70000
    // would pass as 4464.
    for (const auto& [nStored, nUsed] : std::vector<std::pair<int, int>>{
             {-5, 9100}, {70000, 9100}, {65536, 9100}, {65535, 65535}, {1, 1}, {0, 9100}}) {
        ASSERT_TRUE(profile.WriteInt("Setup NetFile", "TcpPort", nStored).IsOk());
        EXPECT_EQ(LoadNetSettings(m_strHome).nTcpPort, nUsed) << nStored;
        EXPECT_EQ(profile.GetInt("Setup NetFile", "TcpPort", -1), nStored) << "the profile is not touched";
    }
}

TEST_F(NetSettingsTest, IdleAndHeaderSecondsHaveDefaultsAndZeroMeansNoLimit) {
    // Read before any write, so these are the values for absent keys.
    const SListenPolicy absent = LoadNetSettings(m_strHome).listen;
    EXPECT_EQ(absent.nIdleSeconds, 300);
    EXPECT_EQ(absent.nHeaderSeconds, 10);
    CIniFile& profile = settings::AppProfile();
    struct Case {
        const char* pszKey;
        int nStored, nUsed;
        bool bLogged;
    };
    // Zero is kept as a setting of its own, while a negative value falls back to the default and
    // is logged: -1 gives 300 idle seconds, -2 gives 10 header seconds.
    const Case cases[] = {{"IdleSeconds", 0, 0, false},   {"IdleSeconds", 5, 5, false},
                          {"IdleSeconds", -1, 300, true}, {"HeaderSeconds", 0, 0, false},
                          {"HeaderSeconds", 3, 3, false}, {"HeaderSeconds", -2, 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszKey) + "=" + std::to_string(c.nStored));
        ASSERT_TRUE(profile.WriteInt("Setup NetFile", c.pszKey, c.nStored).IsOk());
        ::testing::internal::CaptureStderr();
        // Only this load runs between the start and the end of the capture, so the text searched
        // below is its own.
        const SListenPolicy read = LoadNetSettings(m_strHome).listen;
        const std::string strLog = ::testing::internal::GetCapturedStderr();
        const bool bIdle = std::string(c.pszKey) == "IdleSeconds";
        EXPECT_EQ(bIdle ? read.nIdleSeconds : read.nHeaderSeconds, c.nUsed);
        EXPECT_EQ(bIdle ? DefaultListenPolicy().nIdleSeconds : DefaultListenPolicy().nHeaderSeconds, c.nUsed)
            << "receivers take it";
        EXPECT_EQ(strLog.find(std::string(c.pszKey) + "=" + std::to_string(c.nStored)) != std::string::npos,
                  c.bLogged)
            << strLog;
        // Blanks the key so that a refused value does not stay in the profile for the cases that
        // follow.
        ASSERT_TRUE(profile.WriteString("Setup NetFile", c.pszKey, "").IsOk());
    }
}

TEST_F(NetSettingsTest, ASpoolFolderIsMadeWhenMissingAndRefusedWhenItCannotTakeJobs) {
    const std::string strFile = m_strHome + "file";
    std::ofstream(strFile) << "x";
    struct Case {
        std::string strSpool;
        bool bOk;
    };
    // The order matters: the first case makes the folder that the second finds there.
    const Case cases[] = {
        {m_strHome + "spool/", true},     // made
        {m_strHome + "spool/", true},     // there
        {strFile + "/", false},           // BufPath names a file
        {m_strHome + "A/B/spool/", true}, // with every folder above it
        {strFile + "/B/spool/", false},   // a file on the way
    };
    for (const Case& c : cases) {
        // A refusal has to name the folder as it was passed in, so that the message points to the
        // setting.
        const Status st = PrepareSpoolFolder(c.strSpool);
        EXPECT_EQ(st.IsOk(), c.bOk) << c.strSpool << ": " << st.Error();
        if (c.bOk)
            EXPECT_TRUE(fs::is_directory(c.strSpool));
        else
            EXPECT_NE(st.Error().find(c.strSpool), std::string::npos) << st.Error();
    }
}

TEST_F(NetSettingsTest, StoredValuesAreKept) {
    CIniFile& profile = settings::AppProfile();
    ASSERT_TRUE(profile.WriteInt("Setup NetFile", "TcpPort", 9200).IsOk());
    ASSERT_TRUE(profile.WriteInt("Setup NetFile", "PrintCount", 3).IsOk());
    ASSERT_TRUE(profile.WriteInt("Setup NetFile", "DeleteFile", 1).IsOk());
    ASSERT_TRUE(profile.WriteInt("Setup NetFile", "DISPLAYDLG", 1).IsOk());
    ASSERT_TRUE(profile.WriteInt("Setup NetFile", "DPI720", 12).IsOk());
    // Stored without a separator at the end, unlike the default path.
    ASSERT_TRUE(profile.WriteString("Setup NetFile", "BufPath", m_strHome + "jobs").IsOk());

    const NetSettings s = LoadNetSettings(m_strHome);
    EXPECT_EQ(s.nTcpPort, 9200);
    EXPECT_EQ(s.nNetCopies, 3);
    EXPECT_TRUE(s.bDeleteAfterPrint);
    EXPECT_TRUE(s.bShowInkDialog);
    EXPECT_EQ(s.strSpoolPath, m_strHome + "jobs/") << "a separator is added";
    EXPECT_TRUE(fs::is_directory(m_strHome + "jobs"));
    // DPI720 fills index 4. Its neighbour at index 2 has no stored value and keeps its default of
    // 2.
    EXPECT_EQ(s.nPassByStep[4], 12);
    EXPECT_EQ(s.nPassByStep[2], 2);
    // The load writes passes back, so this makes sure that it does not put the default of 4 over
    // the stored 12.
    EXPECT_EQ(profile.GetInt("Setup NetFile", "DPI720", -1), 12);
}

TEST_F(NetSettingsTest, PassTableOutsideItsStepsGivesZero) {
    // Nine entries make 8 the last valid step; 9 and -1 have to give 0 without reading beside the
    // array.
    const std::array<int, 9> table{0, 0, 2, 3, 4, 0, 6, 0, 8};
    EXPECT_EQ(PassesForStep(table, 8), 8);
    EXPECT_EQ(PassesForStep(table, 9), 0);
    EXPECT_EQ(PassesForStep(table, -1), 0);
}

TEST_F(NetSettingsTest, UnfinishedSpoolJobsAreRemovedAtStart) {
    const std::string strSpool = m_strHome + "spool/";
    // Makes the folder with its parents, then one small file for each name; an empty list leaves
    // just the folder.
    auto make = [&](const std::string& strFolder, const std::vector<std::string>& files) {
        fs::create_directories(strSpool + strFolder);
        for (const std::string& strFile : files)
            WriteFile(strSpool + strFolder + "/" + strFile, "x");
    };
    make("20260101120000", {"20260101120000.prn", "1.dat"}); // cut off: goes
    make("20260101120001_2", {"20260101120001_2.dat"});      // cut off in its first chunk: goes
    make("20260101120002", {"20260101120002.prn", "1.prn"}); // complete: stays
    make("photos", {"a.dat"});                               // not a job folder: stays
    make("20260101120003", {});                              // cut off before its first chunk: goes
    make("20260101120004/sub", {});                          // holds a folder: stays
    make("empty", {});                                       // not a job folder: stays
    make("20260101120005.removing", {"2.prn"});              // its removal was cut off: goes
    make("photos.removing", {"a.prn"});                      // not a job folder: stays
    // The four are the two folders holding a .dat, the empty job folder and the one whose removal
    // had begun. That last one goes although its only file is a .prn.
    EXPECT_EQ(RemoveUnfinishedSpoolJobs(strSpool), 4);
    EXPECT_FALSE(fs::exists(strSpool + "20260101120005.removing"));
    EXPECT_TRUE(fs::exists(strSpool + "photos.removing/a.prn"));
    EXPECT_FALSE(fs::exists(strSpool + "20260101120003"));
    EXPECT_TRUE(fs::exists(strSpool + "20260101120004/sub"));
    EXPECT_TRUE(fs::exists(strSpool + "empty"));
    EXPECT_FALSE(fs::exists(strSpool + "20260101120000"));
    EXPECT_FALSE(fs::exists(strSpool + "20260101120001_2"));
    EXPECT_TRUE(fs::exists(strSpool + "20260101120002/1.prn"));
    EXPECT_TRUE(fs::exists(strSpool + "photos/a.dat"));
    // A spool folder that does not exist counts as nothing to remove.
    EXPECT_EQ(RemoveUnfinishedSpoolJobs(m_strHome + "missing/"), 0);
}

TEST_F(NetSettingsTest, HostAddressAndFreeSpace) {
    in_addr addr{};
    // inet_pton returns 1 only for a well-formed dotted IPv4 address, so an empty string or a host
    // name fails here.
    EXPECT_EQ(inet_pton(AF_INET, GetHostAddress().c_str(), &addr), 1) << GetHostAddress();

    const Result<std::uint64_t> mb = GetSpoolFreeMB(m_strHome);
    ASSERT_TRUE(mb.IsOk());
    EXPECT_GT(*mb, 0u);
    // A missing folder is reported as a failure, which a caller can tell from a full disk.
    EXPECT_FALSE(GetSpoolFreeBytes(m_strHome + "missing/").IsOk());
}

} // namespace
