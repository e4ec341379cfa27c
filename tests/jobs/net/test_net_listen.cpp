// Where the receiver listens and whom it takes: the address forms, the allow-list, IPv4 and
// IPv6 listeners, and the status file a script reads.
#include "NetAddress.h"
#include "NetFixtures.h"

namespace {

using EPeerEnd = CSender::EPeerEnd;

// ---- parsing ----

struct ListenSpecCase {
    const char* pszText;
    bool bOk;
    const char* pszFormatted; // of a good one
};

TEST(ListenSpec, FormsOfTheCommandLine) {
    // A bare port stands for all addresses and is written back with a star. The port range is
    // tested at both ends: 65535 passes, 0 and 65536 do not.
    const ListenSpecCase cases[] = {
        {"9100", true, "*:9100"},
        {"127.0.0.1:9200", true, "127.0.0.1:9200"},
        {"[::1]:9300", true, "[::1]:9300"},
        {"*:9400", true, "*:9400"},
        {"[*]:9401", true, "*:9401"},
        {" 10.0.0.7:65535 ", true, "10.0.0.7:65535"},
        {"[::ffff:127.0.0.1]:9500", true, "127.0.0.1:9500"}, // mapped: listens as IPv4
        {"", false, ""},
        {"0", false, ""},
        {"65536", false, ""},
        {"9100x", false, ""},
        {"::1:9100", false, ""}, // IPv6 without brackets
        {"[::1]", false, ""},
        {"[::1]9100", false, ""},
        {":9100", false, ""},
        {"printer:9100", false, ""}, // names are not resolved
        {"1.2.3.4:", false, ""},
        {"1.2.3.256:9100", false, ""},
    };
    for (const ListenSpecCase& c : cases) {
        const Result<SListenAddress> listen = ParseListenSpec(c.pszText);
        EXPECT_EQ(listen.IsOk(), c.bOk) << '"' << c.pszText << '"';
        // Without the second condition a bad text that was accepted would fail twice, the second
        // time against an empty string.
        if (listen && c.bOk) {
            EXPECT_EQ(FormatListenAddress(listen->address, listen->nPort), c.pszFormatted) << c.pszText;
        }
        if (!listen) {
            EXPECT_NE(listen.Error().find(c.pszText), std::string::npos)
                << "names the bad text: " << listen.Error();
        }
    }
}

TEST(AllowList, AddressesAndNetworksOfBothFamilies) {
    const Result<CAllowList> list = CAllowList::Parse(" 192.168.1.0/24, 10.0.0.7,fd00::/8 , ::1,,");
    ASSERT_TRUE(list.IsOk()) << list.Error();
    // Blanks and empty entries are dropped, and the text is put together again with one comma and
    // one space between entries.
    EXPECT_EQ(list->Text(), "192.168.1.0/24, 10.0.0.7, fd00::/8, ::1");
    // fd12:3456::1 shares its first eight bits, fd, with fd00::/8; fe80::1 does not. A mapped
    // address is judged by the IPv4 address inside it, here 10.0.0.7.
    const std::pair<const char*, bool> cases[] = {
        {"192.168.1.1", true}, {"192.168.1.255", true}, {"192.168.2.1", false},    {"10.0.0.7", true},
        {"10.0.0.8", false},   {"127.0.0.1", false},    {"fd12:3456::1", true},    {"fe80::1", false},
        {"::1", true},         {"::2", false},          {"::ffff:10.0.0.7", true}, // an IPv4 peer on a
                                                                                   // dual-stack socket
    };
    for (const auto& [pszAddress, bAllowed] : cases) {
        const std::optional<SIpAddress> address = ParseIpAddress(pszAddress);
        ASSERT_TRUE(address) << pszAddress;
        EXPECT_EQ(list->Allows(*address), bAllowed) << pszAddress;
    }

    EXPECT_TRUE(CAllowList::Parse("")->AllowsAnyone());
    EXPECT_TRUE(CAllowList::Parse("0.0.0.0/0")->Allows(*ParseIpAddress("203.0.113.9")));
    EXPECT_TRUE(CAllowList::Parse("192.168.1.77/25")->Allows(*ParseIpAddress("192.168.1.1")));
    EXPECT_FALSE(CAllowList::Parse("192.168.1.77/25")->Allows(*ParseIpAddress("192.168.1.200")));
    for (const char* pszBad :
         {"192.168.1.0/33", "10.0.0.1/", "10.0.0.1/x", "printer", "::1/129", "10.0.0.0/8; 1.2.3.4"})
        EXPECT_FALSE(CAllowList::Parse(pszBad).IsOk()) << pszBad;
}

// ---- listeners ----

// A connection to ADDR:port of either family; -1 when refused.
int ConnectTo(const std::string& strAddress, int nPort) {
    // Room for an address of either family; nLength then tells connect how much of it is used.
    sockaddr_storage storage{};
    socklen_t nLength = 0;
    if (strAddress.find(':') != std::string::npos) {
        auto* p = reinterpret_cast<sockaddr_in6*>(&storage);
        p->sin6_family = AF_INET6;
        p->sin6_port = htons(std::uint16_t(nPort));
        ::inet_pton(AF_INET6, strAddress.c_str(), &p->sin6_addr);
        nLength = sizeof *p;
    } else {
        auto* p = reinterpret_cast<sockaddr_in*>(&storage);
        p->sin_family = AF_INET;
        p->sin_port = htons(std::uint16_t(nPort));
        ::inet_pton(AF_INET, strAddress.c_str(), &p->sin_addr);
        nLength = sizeof *p;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), nLength) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the socket and closes it.
    return fd;
}

// Sends the whole job and reads until the console closes: true for an orderly close.
bool SendAndWaitForOrderlyClose(int fd, const std::string& strBytes) {
    // A partial send counts as a failure, so the job has to be taken in one call.
    if (::send(fd, strBytes.data(), strBytes.size(), MSG_NOSIGNAL) != ssize_t(strBytes.size()))
        return false;
    // The limit of 30 seconds turns a receiver that never closes into a failed test instead of a
    // hanging one.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0)
        return false;
    char c;
    // 0 is the orderly end; a reset gives -1 and so false.
    return ::recv(fd, &c, 1, 0) == 0;
}

bool HostHasIpv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    // Port 0 lets the system choose, so the bind fails for want of the address and not because a
    // port is taken.
    const bool bOk = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bOk;
}

class ListenTest : public NetReceiverTest {
protected:
    void SetUp() override {
        NetReceiverTest::SetUp();
        // Set after the base class has started its receiver, so the status file speaks for the
        // receivers that Restart makes.
        m_strStatus = m_strHome + "listening";
        SetListenStatusFile(m_strStatus);
    }
    void TearDown() override {
        // The receiver goes first, while the path is still set; then the path, which is not part
        // of the fixture, is cleared for later tests.
        NetReceiverTest::TearDown();
        SetListenStatusFile("");
    }
    // Restarts the receiver with a policy.
    Status Restart(const SListenPolicy& policy, int nPort) {
        // The new receiver exists before the assignment destroys the old one. That is no clash,
        // since the port is bound in StartListening, after the policy is set.
        m_pReceiver = std::make_unique<CNetReceiver>(*m_pHost);
        m_pReceiver->SetListenPolicy(policy);
        return m_pReceiver->StartListening(nPort);
    }
    std::string m_strStatus;
};

TEST_F(ListenTest, BoundToOneAddressTakesJobsThereAndSaysWhereInTheStatusFile) {
    struct Case {
        const char* pszAddress;
        const char* pszOther; // same port, other address: nobody listens there
    };
    std::vector<Case> cases = {{"127.0.0.1", "127.0.0.2"}};
    if (HostHasIpv6Loopback())
        cases.push_back({"::1", "127.0.0.1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszAddress);
        SListenPolicy policy;
        policy.bindAddress = ParseIpAddress(c.pszAddress);
        const int nPort = testsupport::UnusedListenPort();
        ASSERT_TRUE(Restart(policy, nPort).IsOk());
        const std::string strWhere = FormatListenAddress(policy.bindAddress, nPort);
        // One line holding the state, the process id and the address with its port, written by the
        // time StartListening returns.
        EXPECT_EQ(FileText(m_strStatus), "listening " + std::to_string(::getpid()) + " " + strWhere + "\n");

        const std::size_t nBefore = m_pHost->ArrivedCount();
        const int fd = ConnectTo(c.pszAddress, nPort);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(SendAndWaitForOrderlyClose(fd, MakeJob(8, 2, 10).FileBytes()));
        ::close(fd);
        // No wait is needed: the job is marked as arrived before its connection is closed.
        EXPECT_EQ(m_pHost->ArrivedCount(), nBefore + 1);
        EXPECT_LT(ConnectTo(c.pszOther, nPort), 0) << "listens on " << c.pszAddress << " alone";

        m_pReceiver->Stop();
        EXPECT_FALSE(fs::exists(m_strStatus)) << "removed when the receiver stops";
    }
}

TEST_F(ListenTest, EveryInterfaceTakesIpv4AndIpv6) {
    if (!HostHasIpv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback";
    const int nPort = testsupport::UnusedListenPort();
    // A policy without an address listens everywhere, shown as a star.
    ASSERT_TRUE(Restart(SListenPolicy{}, nPort).IsOk());
    EXPECT_EQ(FileText(m_strStatus),
              "listening " + std::to_string(::getpid()) + " *:" + std::to_string(nPort) + "\n");
    for (const char* pszAddress : {"127.0.0.1", "::1"}) {
        const int fd = ConnectTo(pszAddress, nPort);
        ASSERT_GE(fd, 0) << pszAddress;
        EXPECT_TRUE(SendAndWaitForOrderlyClose(fd, MakeJob(8, 2, 10).FileBytes())) << pszAddress;
        ::close(fd);
    }
    EXPECT_EQ(m_pHost->ArrivedCount(), 2u);
}

TEST_F(ListenTest, APeerNotAllowedIsResetBeforeAFolderIsMade) {
    SListenPolicy policy;
    policy.allowFrom = *CAllowList::Parse("10.0.0.0/8, fd00::/8");
    const int nPort = testsupport::UnusedListenPort();
    ASSERT_TRUE(Restart(policy, nPort).IsOk());

    CSender refused(nPort, MakeJob(8, 2, 10).FileBytes());
    EXPECT_EQ(refused.PeerEnd(), EPeerEnd::Reset);
    EXPECT_TRUE(JobFolders().empty());
    EXPECT_EQ(m_pHost->ReadyCount(), 0u);

    // The same port with a wider list: taken over without a new socket, the next job arrives.
    policy.allowFrom = *CAllowList::Parse("10.0.0.0/8, 127.0.0.0/8");
    m_pReceiver->SetListenPolicy(policy);
    ASSERT_TRUE(m_pReceiver->StartListening(nPort).IsOk());
    // SendGoodJobAndWait connects to m_nPort, which still holds the port of the fixture's first
    // receiver.
    m_nPort = nPort;
    SendGoodJobAndWait();
    EXPECT_EQ(JobFolders().size(), 1u);
}

TEST_F(ListenTest, ABadProfileListensNowhereAndSaysWhy) {
    SListenPolicy policy;
    // A policy that carries an error must not fall back to listening everywhere: the start fails,
    // the port reads -1 and the text goes to the status file.
    policy.strError = "AllowFrom: not an address or network: \"printer\"";
    const int nPort = testsupport::UnusedListenPort();
    EXPECT_FALSE(Restart(policy, nPort).IsOk());
    EXPECT_EQ(m_pReceiver->ListeningPort(), -1);
    EXPECT_LT(testsupport::ConnectToLoopback(nPort), 0);
    EXPECT_EQ(FileText(m_strStatus), "failed " + std::to_string(::getpid()) + " " + policy.strError + "\n");
}

} // namespace
