#include "tests/Client/ClientTestSupport.h"

#include "tests/support/CLogCapture.h"
#include "tests/support/CRefusedPort.h"
#include "tests/support/CSilentListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using ClientTests::CClientFixture;
using ClientTests::WAIT;

namespace {

// The statuses reported since `from`.
std::vector<int> since(const ClientTests::CCallbackLog& log, size_t from) {
    std::vector<int> all = log.statuses();
    return std::vector<int>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
}

} // namespace

TEST(CDistributedGandryClientSecurity, KeyStoreStatesGiveTheirStatusSequences) {
    struct CCase {
        const char* name;
        // Prepares the key-store folder (ZELK_HOME) inside the temporary folder.
        std::function<std::string(const std::string&)> home;
        int runs;
        std::vector<int> lastRun;
        std::string logLine;
    } cases[] = {
        {"empty store", [](const std::string& root) { return root + "/zelk"; }, 1, {1, 2, 3},
         "Client asymmetric keys generation completed"},
        {"second run", [](const std::string& root) { return root + "/zelk"; }, 2, {1, 3}, ""},
        {"unusable store",
         [](const std::string& root) {
             // The folder's place is taken by a plain file.
             std::ofstream(root + "/blocked") << "not a folder";
             return root + "/blocked/zelk";
         },
         1, {1, 2, 4}, "Unable to initialize security subsystem: "},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        TestSupport::CTemporaryFolder root;
        TestSupport::CEnvironmentGuard zelkHome("ZELK_HOME", test.home(root.path()));
        TestSupport::CLogCapture capture;
        CDistributedGandryClient client;
        ClientTests::CCallbackLog log;
        log.attach(client);
        size_t from = 0;
        for (int run = 0; run < test.runs; ++run) {
            from = log.statusCount();
            client.initializeSecurity("unused.der");
            ASSERT_TRUE(log.waitForStatus(test.lastRun.back(), from) ||
                        log.waitForStatus(StatusSecurityInitializationFailed, from));
        }
        EXPECT_EQ(since(log, from), test.lastRun);
        EXPECT_EQ(client.getStatus(), test.lastRun.back());
        if (!test.logLine.empty()) {
            EXPECT_TRUE(capture.waitFor(test.logLine));
        }
        EXPECT_NE(capture.text().find("Initializing security system..."), std::string::npos);
        // Each run's security thread reports its end to the log last: the log outlives them.
        EXPECT_TRUE(log.waitForEndedThreads(static_cast<size_t>(test.runs)));
    }
}

TEST(CDistributedGandryClientSecurity, StatusOneComesOnTheCallerAndTheRestOnTheSecurityThread) {
    TestSupport::CTemporaryFolder root;
    TestSupport::CEnvironmentGuard zelkHome("ZELK_HOME", root.path());
    CDistributedGandryClient client;
    ClientTests::CCallbackLog log;
    log.attach(client);
    client.initializeSecurity("");
    ASSERT_TRUE(log.waitForStatus(StatusSecurityInitializationSuccessful));
    ASSERT_TRUE(log.waitForEndedThreads(1));

    const auto entries = log.all();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].thread, std::this_thread::get_id());
    // The security thread ran the start hook, reported 2 and 3, and ended through the end hook.
    ASSERT_EQ(log.startedThreads().size(), 1u);
    const std::thread::id security = log.startedThreads()[0];
    EXPECT_NE(security, std::this_thread::get_id());
    EXPECT_EQ(entries[1].thread, security);
    EXPECT_EQ(entries[2].thread, security);
    EXPECT_EQ(log.endedThreads(), std::vector<std::thread::id>{security});
}

TEST(CDistributedGandryClientSecurity, DeletingTheClientDuringTheSetUpWaitsForItsThread) {
    TestSupport::CTemporaryFolder root;
    TestSupport::CEnvironmentGuard zelkHome("ZELK_HOME", root.path());
    ClientTests::CCallbackLog log;
    for (int round = 0; round < 3; ++round) {
        auto client = std::make_unique<CDistributedGandryClient>();
        log.attach(*client);
        client->initializeSecurity("");
        // A second run right away waits for the first thread instead of freeing it under it.
        client->initializeSecurity("");
        client.reset();
    }
    // Every security thread that started also ended, before its client went.
    EXPECT_EQ(log.endedThreads().size(), log.startedThreads().size());
}

TEST(CDistributedGandryClientConnection, ConnectOutcomesGiveTheirStatusSequences) {
    TestSupport::CRefusedPort refused;
    TestPlatform::CTestPlatform stranger(CClientFixture::quietOptions());
    stranger.start();
    struct CCase {
        const char* name;
        // Sets the case up on a client already given the platform's address and settings.
        std::function<void(CClientFixture&)> arrange;
        std::vector<int> statuses;
    } cases[] = {
        {"success", [](CClientFixture&) {}, {6, 7}},
        {"no address", [](CClientFixture& f) { f.client->setServerAddress("not.an.address", 1250); }, {5}},
        {"refused port", [&](CClientFixture& f) { f.client->setServerAddress("127.0.0.1", refused.port()); },
         {6, 5}},
        {"platform refuses", [](CClientFixture& f) { f.platform.refuseConnections(-1, true); }, {6, 5}},
        {"other CA",
         [&](CClientFixture& f) {
             Platform::CStreamSettings settings = ClientTests::platformSettings(stranger);
             f.client->setReadStreamProperties(&settings);
             f.client->setWriteStreamProperties(&settings);
         },
         {6, 5}},
        {"wrong host name",
         [](CClientFixture& f) {
             Platform::CStreamSettings settings = ClientTests::platformSettings(f.platform, "gandry.example");
             f.client->setReadStreamProperties(&settings);
             f.client->setWriteStreamProperties(&settings);
         },
         {6, 5}},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        CClientFixture fixture;
        test.arrange(fixture);
        fixture.client->connect();
        ASSERT_TRUE(fixture.log.waitForStatus(test.statuses.back()));
        EXPECT_EQ(fixture.log.statuses(), test.statuses);
        EXPECT_EQ(fixture.client->getControlConnectionId().isSet(), test.statuses.back() == StatusConnected);
    }
    stranger.stop();
}

TEST(CDistributedGandryClientConnection, ConnectWithoutAddressCreatesNothing) {
    CDistributedGandryClient client;
    ClientTests::CCallbackLog log;
    log.attach(client);
    client.connect();
    EXPECT_EQ(log.statuses(), std::vector<int>{StatusConnectionFailed});
    EXPECT_FALSE(client.isRunning());
    EXPECT_THROW(client.getClientServerService(), QX_Common::CException);
}

TEST(CDistributedGandryClientConnection, StatusesComeOnTheThreadThatMadeThem) {
    CClientFixture fixture;
    ASSERT_TRUE(fixture.registerGuest());
    fixture.platform.dropConnection(fixture.latestControlConnection());
    ASSERT_TRUE(fixture.log.waitForStatus(StatusDisconnected));
    ASSERT_TRUE(fixture.connect());
    fixture.client->disconnect();

    // The worker is the one thread whose start hook ran.
    ASSERT_EQ(fixture.log.startedThreads().size(), 1u);
    const std::thread::id worker = fixture.log.startedThreads()[0];
    const std::thread::id caller = std::this_thread::get_id();
    const std::vector<std::pair<int, std::thread::id>> expected = {
        {StatusConnecting, caller}, {StatusConnected, worker},  {StatusRegistering, caller},
        {StatusRegistered, worker}, {StatusDisconnected, worker}, {StatusConnecting, caller},
        {StatusConnected, worker},  {StatusDisconnected, caller}};
    std::vector<std::pair<int, std::thread::id>> seen;
    for (const auto& entry : fixture.log.all()) {
        seen.emplace_back(entry.value, entry.thread);
    }
    EXPECT_EQ(seen, expected);

    // The worker's end hook runs with its own start result when the client goes.
    fixture.client.reset();
    EXPECT_EQ(fixture.log.endedThreads(), fixture.log.startedThreads());
}

TEST(CDistributedGandryClientConnection, SilentServerThenDisconnectReturnsAtOnce) {
    CClientFixture fixture;
    TestSupport::CSilentListener silent;
    fixture.client->setServerAddress("127.0.0.1", silent.port());
    fixture.client->connect();
    ASSERT_EQ(fixture.log.statuses(), std::vector<int>{StatusConnecting});

    const auto before = std::chrono::steady_clock::now();
    fixture.client->disconnect();
    EXPECT_EQ(fixture.log.statuses(), (std::vector<int>{StatusConnecting, StatusDisconnected}));
    EXPECT_EQ(fixture.client->getCurrentFrequency(), CDistributedGandryClient::FREQUENCY_UNSET);
    // Deleting the client with the open still under way does not wait for it either.
    fixture.client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

TEST(CDistributedGandryClientConnection, DeletingTheClientMidConnectDoesNotHang) {
    CClientFixture fixture;
    for (int round = 0; round < 5; ++round) {
        auto client = std::make_unique<CDistributedGandryClient>();
        ClientTests::pointAtPlatform(*client, fixture.platform);
        client->connect();
        client.reset();
    }
    // Whatever the platform saw opened was closed with its client.
    EXPECT_TRUE(fixture.waitForControlConnections(0, 0));
}

TEST(CDistributedGandryClientConnection, LostControlConnectionReportsDisconnectedOnceAndClosesEverything) {
    struct CCase {
        const char* name;
        std::function<void(CClientFixture&, int)> breakConnection;
    } cases[] = {
        {"dropped", [](CClientFixture& f, int id) { ASSERT_TRUE(f.platform.dropConnection(id)); }},
        {"malformed frame",
         [](CClientFixture& f, int id) { ASSERT_TRUE(f.platform.sendRawBytes(id, std::string("\x66\x00\x02\x01\x02", 5))); }},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        TestSupport::CLogCapture capture;
        CClientFixture fixture;
        ASSERT_TRUE(fixture.registerGuest());
        const size_t from = fixture.log.statusCount();
        test.breakConnection(fixture, fixture.latestControlConnection());
        ASSERT_TRUE(fixture.log.waitForStatus(StatusDisconnected, from));
        EXPECT_TRUE(capture.waitFor("Lost connection to Gandry server: Network problems"));
        EXPECT_TRUE(fixture.waitForControlConnections(1, 0));
        EXPECT_FALSE(fixture.client->getControlConnectionId().isSet());
        EXPECT_EQ(fixture.client->getFailureCause(), FailureCauseNone);
        // A later connect works as the first did, and nothing more was reported in between.
        EXPECT_EQ(since(fixture.log, from), std::vector<int>{StatusDisconnected});
        ASSERT_TRUE(fixture.connect());
        EXPECT_EQ(since(fixture.log, from), (std::vector<int>{0, 6, 7}));
    }
}

TEST(CDistributedGandryClientConnection, RepeatedConnectsLeaveOneControlConnection) {
    struct CCase {
        const char* name;
        bool waitBetween;
    } cases[] = {{"after the first is up", true}, {"while the first is opening", false}};
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        CClientFixture fixture;
        if (test.waitBetween) {
            ASSERT_TRUE(fixture.connect());
            ASSERT_TRUE(fixture.connect());
        } else {
            fixture.client->connect();
            fixture.client->connect();
            fixture.client->connect();
            ASSERT_TRUE(fixture.log.waitForStatus(StatusConnected));
        }
        EXPECT_TRUE(fixture.waitForControlConnections(test.waitBetween ? 2 : 1, 1));
        // The one left open is the client's.
        EXPECT_EQ(fixture.client->getStatus(), StatusConnected);
        EXPECT_TRUE(fixture.client->getControlConnectionId().isSet());
        const std::vector<int> statuses = fixture.log.statuses();
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), StatusConnected), test.waitBetween ? 2 : 1);
    }
}

TEST(CDistributedGandryClientConnection, ConnectionEstablishedAfterDisconnectIsClosed) {
    CClientFixture fixture;
    for (int round = 0; round < 3; ++round) {
        fixture.client->connect();
        fixture.client->disconnect();
    }
    // Each attempt that reached the platform is closed again; the client stays disconnected.
    ASSERT_TRUE(fixture.platform.transcript().waitFor(
        [](const TestPlatform::CTranscriptEntry& entry) {
            return entry.kind == TestPlatform::CTranscriptEntry::CKind::ConnectionOpened;
        },
        WAIT));
    EXPECT_TRUE(fixture.waitForControlConnections(1, 0));
    EXPECT_EQ(fixture.client->getStatus(), StatusDisconnected);
    EXPECT_FALSE(fixture.client->getControlConnectionId().isSet());
}

TEST(CDistributedGandryClientConnection, ServerAddressMustBeDottedIpv4) {
    struct CCase {
        const char* text;
        bool usable;
    } cases[] = {{"127.0.0.1", true}, {"localhost", false}, {"1.2.3", false}, {"", false}, {"300.1.1.1", false}};
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.text);
        TestSupport::CLogCapture capture;
        CDistributedGandryClient client;
        ClientTests::CCallbackLog log;
        log.attach(client);
        client.setServerAddress("127.0.0.1", 1);
        client.setServerAddress(test.text, 1250);
        if (!test.usable) {
            EXPECT_TRUE(capture.waitFor("Ignoring server address that is not a dotted IPv4 address"));
            client.connect();
            EXPECT_EQ(log.statuses(), std::vector<int>{StatusConnectionFailed});
        }
    }
}
