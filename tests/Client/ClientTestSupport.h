#pragma once

// A client core against the loopback test platform: the platform, a client that trusts its CA,
// and a record of every callback with the thread it came on.

#include "Client/CDistributedGandryClient.h"
#include "Platform/CStreamSettings.h"
#include "tests/Platform/CTemporaryFolder.h"
#include "tools/testplatform/CTestPlatform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ClientTests {

inline constexpr auto WAIT = std::chrono::seconds(30);

// Every callback of one client, in order, with its thread.
class CCallbackLog {
public:
    struct CEntry {
        std::string kind; // "status", "subStatus", "event", "friend"
        int value;
        std::thread::id thread;
    };

    // Registers every callback and the thread hooks of the client on this log.
    void attach(CDistributedGandryClient& client) {
        client.setStatusCallback(&CCallbackLog::onStatus, this);
        client.setSubStatusCallback(&CCallbackLog::onSubStatus, this);
        client.setEventCallback(&CCallbackLog::onEvent, this);
        current() = this;
        client.setThreadCallbacks(&CCallbackLog::onThreadStart, &CCallbackLog::onThreadEnd);
    }

    ~CCallbackLog() {
        if (current() == this) {
            current() = nullptr;
        }
    }

    std::vector<int> statuses() const {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> found;
        for (const CEntry& entry : entries) {
            if (entry.kind == "status") {
                found.push_back(entry.value);
            }
        }
        return found;
    }

    std::vector<CEntry> all() const {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }

    // Waits until the statuses reported since `from` (a count) end with the value.
    bool waitForStatus(int status, size_t from = 0, std::chrono::milliseconds timeout = WAIT) const {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] {
            size_t seen = 0;
            for (const CEntry& entry : entries) {
                if (entry.kind == "status" && seen++ >= from && entry.value == status) {
                    return true;
                }
            }
            return false;
        });
    }

    size_t statusCount() const { return statuses().size(); }

    // Threads on which the client's start hook ran, and the results its end hook got back.
    std::vector<std::thread::id> startedThreads() const {
        std::lock_guard<std::mutex> lock(mutex);
        return started;
    }
    std::vector<std::thread::id> endedThreads() const {
        std::lock_guard<std::mutex> lock(mutex);
        return ended;
    }
    bool waitForEndedThreads(size_t count) const {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, WAIT, [&] { return ended.size() >= count; });
    }

private:
    // Read by the client's threads as they end, written by the test's thread.
    static std::atomic<CCallbackLog*>& current() {
        static std::atomic<CCallbackLog*> log{nullptr};
        return log;
    }
    void add(const char* kind, int value) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(CEntry{kind, value, std::this_thread::get_id()});
        changed.notify_all();
    }
    static void onStatus(int status, void* context) { static_cast<CCallbackLog*>(context)->add("status", status); }
    static void onSubStatus(int subStatus, void* context) {
        static_cast<CCallbackLog*>(context)->add("subStatus", subStatus);
    }
    static void onEvent(int event, void* context) { static_cast<CCallbackLog*>(context)->add("event", event); }
    // The hooks carry no context: the start result is a token naming the thread.
    static void* onThreadStart() {
        CCallbackLog* log = current();
        if (log == nullptr) {
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(log->mutex);
        log->started.push_back(std::this_thread::get_id());
        return new std::thread::id(std::this_thread::get_id());
    }
    static void onThreadEnd(void* result) {
        std::unique_ptr<std::thread::id> token(static_cast<std::thread::id*>(result));
        CCallbackLog* log = current();
        if (log == nullptr || token == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> lock(log->mutex);
        // The end hook runs on the thread the start hook ran on, with that thread's token.
        log->ended.push_back(*token == std::this_thread::get_id() ? *token : std::thread::id());
        log->changed.notify_all();
    }

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<CEntry> entries;
    std::vector<std::thread::id> started;
    std::vector<std::thread::id> ended;
};

// Settings that trust the platform's CA and expect its control server's name.
inline Platform::CStreamSettings platformSettings(const TestPlatform::CTestPlatform& platform,
                                                  const std::string& hostName = "localhost") {
    Platform::CStreamSettings settings;
    settings.trustAnchorFile = platform.caFile();
    settings.serverHostName = hostName;
    return settings;
}

// Points the client at the platform: its control server's address, and settings that trust its
// CA and expect its name.
inline void pointAtPlatform(CDistributedGandryClient& client, const TestPlatform::CTestPlatform& platform) {
    const Platform::CStreamSettings settings = platformSettings(platform);
    client.setReadStreamProperties(&settings);
    client.setWriteStreamProperties(&settings);
    client.setServerAddress(platform.host(), platform.controlPort());
}

// A started platform and a client set up for it (address, settings, callbacks), in a temporary
// key-store folder.
class CClientFixture {
public:
    explicit CClientFixture(TestPlatform::CPlatformOptions options = quietOptions())
        : platform(std::move(options)), zelkHome("ZELK_HOME", home.path()) {
        platform.start();
        useClient(std::make_unique<CDistributedGandryClient>());
    }

    // Puts the client (a test's subclass, say) in place of the one there is, set up alike.
    void useClient(std::unique_ptr<CDistributedGandryClient> replacement) {
        client = std::move(replacement);
        log.attach(*client);
        pointAtPlatform(*client, platform);
    }
    ~CClientFixture() {
        client.reset();
        platform.stop();
    }

    static TestPlatform::CPlatformOptions quietOptions() {
        TestPlatform::CPlatformOptions options;
        options.log = false;
        return options;
    }

    // connect, and wait for StatusConnected.
    bool connect() {
        const size_t from = log.statusCount();
        client->connect();
        return log.waitForStatus(StatusConnected, from);
    }

    // connect and register as a guest, and wait for StatusRegistered.
    bool registerGuest() {
        if (!connect()) {
            return false;
        }
        const size_t from = log.statusCount();
        if (client->registerGuest("com.orvane.zelk", "", "udid2", "CET", "en_GB", "en", 3600) != 1) {
            return false;
        }
        return log.waitForStatus(StatusRegistered, from);
    }

    // Tunes and waits for the status that ends the tune.
    bool tune(uint32_t frequency, int expected = StatusTuned) {
        const size_t from = log.statusCount();
        return client->tuneToFrequency(frequency) == 1 && log.waitForStatus(expected, from);
    }

    // Waits until the platform has seen at least `opened` control connections complete their
    // handshake and exactly `open` of them are not closed again.
    bool waitForControlConnections(int opened, int open) const {
        const auto deadline = std::chrono::steady_clock::now() + WAIT;
        for (;;) {
            std::set<int> seen;
            std::set<int> closed;
            for (const auto& entry : platform.transcript().entries()) {
                if (entry.serverIndex != -1) {
                    continue;
                }
                if (entry.kind == TestPlatform::CTranscriptEntry::CKind::ConnectionOpened) {
                    seen.insert(entry.connectionId);
                } else if (entry.kind == TestPlatform::CTranscriptEntry::CKind::ConnectionClosed) {
                    closed.insert(entry.connectionId);
                }
            }
            int stillOpen = 0;
            for (int id : seen) {
                stillOpen += closed.count(id) == 0 ? 1 : 0;
            }
            if (static_cast<int>(seen.size()) >= opened && stillOpen == open) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The platform's id of the latest control connection; -1 when there is none.
    int latestControlConnection() const {
        int id = -1;
        for (const auto& entry : platform.transcript().entries()) {
            if (entry.serverIndex == -1 && entry.kind == TestPlatform::CTranscriptEntry::CKind::ConnectionOpened) {
                id = entry.connectionId;
            }
        }
        return id;
    }

    TestPlatform::CTestPlatform platform;
    TestSupport::CTemporaryFolder home;
    TestSupport::CEnvironmentGuard zelkHome;
    CCallbackLog log;
    std::unique_ptr<CDistributedGandryClient> client;
};

// Makes a client of another user for the platform (logged by the log), connects it and signs the
// account in; false when any step fails.
inline bool signInAccount(std::unique_ptr<CDistributedGandryClient>& client, CCallbackLog& log,
                          const TestPlatform::CTestPlatform& platform, const std::string& name,
                          const std::string& password) {
    client = std::make_unique<CDistributedGandryClient>();
    log.attach(*client);
    pointAtPlatform(*client, platform);
    client->connect();
    return log.waitForStatus(StatusConnected) &&
           client->registerAccount(name, password, "com.orvane.zelk", "", "udid2-" + name, "CET", "en_GB", "en",
                                   3600) == 1 &&
           log.waitForStatus(StatusRegistered);
}

// Requests the platform received for one service method, in order.
inline std::vector<TestPlatform::CTranscriptEntry> requestsAt(const TestPlatform::CTestPlatform& platform,
                                                              const std::string& service, uint32_t method) {
    std::vector<TestPlatform::CTranscriptEntry> found;
    for (const auto& entry : platform.transcript().entries()) {
        if (entry.isRpc && entry.rpc.messageType == 1 && entry.rpc.service == service && entry.rpc.method == method) {
            found.push_back(entry);
        }
    }
    return found;
}

// Polls the condition until it holds; false when WAIT ran out.
inline bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + WAIT;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace ClientTests
