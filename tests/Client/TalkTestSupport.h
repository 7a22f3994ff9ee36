#pragma once

// Several client cores on one loopback platform, each with its players' queues, for the tests of
// the user's own floor, whispers and recordings: one talks, others listen or compete.

#include "Client/CAudioPacketQueue.h"
#include "Client/CMessagePacketQueue.h"
#include "FriendRequest.pb.h"
#include "GandryClientFriendsService.zelk.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "ThreadServices/CMediaPacket.h"
#include "tests/Client/ClientTestSupport.h"
#include "tests/support/CLogCapture.h"

#include <gtest/gtest.h>
#include <iostream>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ClientTests {

// One client with its callback record and the three players' queues it was handed.
class CTalker {
public:
    explicit CTalker(const TestPlatform::CTestPlatform& platform) : platform(platform) {
        useClient(std::make_unique<CDistributedGandryClient>());
    }
    // Puts the client (a test's subclass, say) in place of the one there is, set up alike.
    void useClient(std::unique_ptr<CDistributedGandryClient> replacement) {
        client = std::move(replacement);
        client->setStatusCallback(&CTalker::onStatus, this);
        client->setSubStatusCallback(&CTalker::onSubStatus, this);
        client->setEventCallback(&CTalker::onEvent, this);
        pointAtPlatform(*client, platform);
    }
    ~CTalker() { client.reset(); }

    // Connects and registers as a guest, or with the account when a user name is given.
    bool signIn(const std::string& username = std::string(), const std::string& password = std::string()) {
        size_t from = statusCount();
        client->connect();
        if (!waitFor("status", StatusConnected, from)) {
            return false;
        }
        from = statusCount();
        const int sent = username.empty() ? client->registerGuest("com.orvane.zelk", "", "udid2", "CET",
                                                                  "en_GB", "en", 3600)
                                          : client->registerAccount(username, password, "com.orvane.zelk", "",
                                                                    "udid2", "CET", "en_GB", "en", 3600);
        return sent == 1 && waitFor("status", StatusRegistered, from);
    }

    // Hands the players' queues over and tunes.
    bool tune(uint32_t frequency) {
        client->setFloorPacketQueue(&floorQueue);
        client->setWhisperPacketQueue(&whisperQueue);
        client->setModalPacketQueue(&modalQueue);
        const size_t from = statusCount();
        return client->tuneToFrequency(frequency) == 1 && waitFor("status", StatusTuned, from);
    }

    // The values reported through one callback ("status", "subStatus" or "event"), in order.
    std::vector<int> reported(const std::string& kind) const {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> found;
        for (const auto& [each, value] : entries) {
            if (each == kind) {
                found.push_back(value);
            }
        }
        return found;
    }
    // Every callback as "kind value", in order, from the count-th on.
    std::vector<std::string> sequence(size_t from = 0) const {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> found;
        for (size_t index = from; index < entries.size(); ++index) {
            found.push_back(entries[index].first + " " + std::to_string(entries[index].second));
        }
        return found;
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.size();
    }
    size_t statusCount() const { return reported("status").size(); }

    // Waits until a report of the kind with the value arrives at or after the count-th entry.
    bool waitFor(const std::string& kind, int value, size_t from = 0) const {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, WAIT, [&] {
            for (size_t index = from; index < entries.size(); ++index) {
                if (entries[index].first == kind && entries[index].second == value) {
                    return true;
                }
            }
            return false;
        });
    }

    // Called on the worker during event 15, when set: what the audio controller does there.
    std::function<void()> onPlaybackReady;

    const TestPlatform::CTestPlatform& platform;
    std::unique_ptr<CDistributedGandryClient> client;
    CAudioPacketQueue floorQueue;
    CAudioPacketQueue whisperQueue;
    CAudioPacketQueue modalQueue;

private:
    void add(const char* kind, int value) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.emplace_back(kind, value);
        changed.notify_all();
    }
    static void onStatus(int status, void* context) { static_cast<CTalker*>(context)->add("status", status); }
    static void onSubStatus(int subStatus, void* context) {
        static_cast<CTalker*>(context)->add("subStatus", subStatus);
    }
    static void onEvent(int event, void* context) {
        auto* talker = static_cast<CTalker*>(context);
        if (event == EventPlaybackStarted && talker->onPlaybackReady) {
            talker->onPlaybackReady();
        }
        talker->add("event", event);
    }

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::pair<std::string, int>> entries;
};

// A platform (its options given) with talkers on it, in a temporary key-store folder.
class CTalkFixture {
public:
    explicit CTalkFixture(TestPlatform::CPlatformOptions options = CClientFixture::quietOptions())
        : platform(std::move(options)), zelkHome("ZELK_HOME", home.path()) {
        platform.start();
    }
    ~CTalkFixture() {
        talkers.clear();
        platform.stop();
    }

    // A new talker, signed in (as the account when named) and tuned; null when that failed.
    CTalker* tuned(uint32_t frequency, const std::string& username = std::string(),
                   const std::string& password = "secret") {
        CTalker* talker = add();
        return talker->signIn(username, password) && talker->tune(frequency) ? talker : nullptr;
    }
    CTalker* add() {
        talkers.push_back(std::make_unique<CTalker>(platform));
        return talkers.back().get();
    }

    // The platform's connection carrying the talker's current broadcast tune.
    int broadcastConnectionOf(const CTalker& talker) {
        const std::vector<int> connections = platform.broadcastConnectionsOf(talker.client->getGandryId());
        return connections.empty() ? -1 : connections.back();
    }

    TestPlatform::CTestPlatform platform;
    TestSupport::CTemporaryFolder home;
    TestSupport::CEnvironmentGuard zelkHome;
    std::vector<std::unique_ptr<CTalker>> talkers;
};

// The process log captured while it lives; gtest's failure lines land there too, so it shows
// everything on standard error when the test has failed.
class CShownLog : public TestSupport::CLogCapture {
public:
    ~CShownLog() {
        if (::testing::Test::HasFailure()) {
            std::cerr << text();
        }
    }
};

// The platform handles the next call of the method at once but answers it only after the
// delay, so that the client still waits for it when the test acts.
inline TestPlatform::CScriptedAnswer lateAnswer(const std::string& service, int method,
                                                std::chrono::milliseconds delay = std::chrono::milliseconds(1500)) {
    TestPlatform::CScriptedAnswer late;
    late.service = service;
    late.method = method;
    late.action = TestPlatform::CScriptedAnswer::CAction::Handle;
    late.delay = delay;
    return late;
}

// Options with two accounts, "alice" and "bob" (password "secret"), and the log off.
inline TestPlatform::CPlatformOptions accountOptions() {
    TestPlatform::CPlatformOptions options = CClientFixture::quietOptions();
    options.accounts.addAccount("alice", "secret");
    options.accounts.addAccount("bob", "secret");
    return options;
}

// Each asks the other for friendship, which makes them friends; waits until both asks are in
// and each has heard of the message-log entry it got (the ask, and the acceptance), so that
// those events do not land in what a test records next.
inline bool makeFriends(CTalkFixture& fixture, CTalker& first, const std::string& firstName, CTalker& second,
                        const std::string& secondName) {
    const size_t firstFrom = first.count();
    const size_t secondFrom = second.count();
    for (auto [asker, other] : {std::make_pair(&first, secondName), std::make_pair(&second, firstName)}) {
        CRpcServiceBinding<CGandryClientFriendsService> binding =
            asker->client->getGandryClientFriendsService();
        FriendRequest request;
        request.set_username(other);
        binding.service->requestFriend(binding.endPoint, request, nullptr);
        binding.endPoint->refRelease();
    }
    return waitUntil(
               [&] { return requestsAt(fixture.platform, "GandryClientFriendsService", 1).size() >= 2; }) &&
           first.waitFor("event", EventNewMessageReceived, firstFrom) &&
           second.waitFor("event", EventNewMessageReceived, secondFrom);
}

// Alice and Bob signed in with their accounts, friends, both tuned to 100.
struct CFriendsTuned {
    CFriendsTuned() : fixture(accountOptions()) {
        alice = fixture.tuned(100, "alice");
        bob = fixture.tuned(100, "bob");
        ready = alice != nullptr && bob != nullptr && makeFriends(fixture, *alice, "alice", *bob, "bob");
    }
    uint32_t bobId() const { return bob->client->getGandryId(); }
    // The platform leaves the next call of the method unanswered.
    void neverAnswer(const char* service, int method) {
        TestPlatform::CScriptedAnswer silent;
        silent.service = service;
        silent.method = method;
        silent.action = TestPlatform::CScriptedAnswer::CAction::NeverAnswer;
        fixture.platform.scriptAnswer(silent);
    }

    CTalkFixture fixture;
    CTalker* alice = nullptr;
    CTalker* bob = nullptr;
    bool ready = false;
};

// A voice packet of the recorder: sequence number and payload set, ids left to the client.
inline std::unique_ptr<CMediaPacket> voicePacket(uint32_t sequence, const std::string& payload) {
    auto packet = std::make_unique<CMediaPacket>(static_cast<int>(payload.size()));
    packet->setSequenceNumber(sequence);
    packet->setPayload(payload.data());
    return packet;
}

// The packets of one broadcast that are in the queue now, taken out in sequence order, as
// (sequence number, payload) with their source id checked by the caller through the first.
struct CQueuedPacket {
    uint32_t messageId;
    uint32_t sourceId;
    uint32_t sequence;
    std::string payload;
};
inline std::vector<CQueuedPacket> takePackets(CAudioPacketQueue& queue, uint32_t messageId) {
    std::vector<CQueuedPacket> taken;
    queue.getMutex().lock();
    CMessagePacketQueue* broadcast = queue.findQueue(messageId);
    if (broadcast != nullptr) {
        const unsigned held = broadcast->getPacketMap().sizeAndFront().first;
        for (unsigned index = 0; index < held; ++index) {
            std::unique_ptr<CMediaPacket> packet(broadcast->getPacketMap().pop());
            std::string payload(static_cast<size_t>(packet->getPayloadSize()), '\0');
            packet->getPayload(payload.data());
            taken.push_back(CQueuedPacket{packet->getMessageId(), packet->getSourceId(),
                                          packet->getSequenceNumber(), payload});
        }
    }
    queue.getMutex().unlock();
    return taken;
}
// How many packets the broadcast's queue holds now.
inline unsigned heldPackets(CAudioPacketQueue& queue, uint32_t messageId) {
    queue.getMutex().lock();
    CMessagePacketQueue* broadcast = queue.findQueue(messageId);
    const unsigned held = broadcast == nullptr ? 0 : broadcast->getPacketMap().sizeAndFront().first;
    queue.getMutex().unlock();
    return held;
}

// Media packets of the message id and source the platform's relay received, in arrival order.
inline std::vector<TestPlatform::CMediaPacketView> mediaOf(const TestPlatform::CTestPlatform& platform,
                                                           uint32_t messageId, uint32_t sourceId) {
    std::vector<TestPlatform::CMediaPacketView> found;
    for (const auto& entry : platform.transcript().entries()) {
        TestPlatform::CMediaPacketView packet;
        if (entry.kind == TestPlatform::CTranscriptEntry::CKind::Datagram && entry.isTransportMessage &&
            entry.message.type == TestPlatform::CWireFormat::typeMedia &&
            TestPlatform::CWireFormat::parseMediaPacket(entry.message.payload, packet) &&
            packet.messageId == messageId && packet.sourceId == sourceId) {
            found.push_back(packet);
        }
    }
    return found;
}

} // namespace ClientTests
