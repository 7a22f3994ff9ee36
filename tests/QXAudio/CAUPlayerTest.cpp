#include "QXAudio/CAUPlayer.h"

#include "AudioUnitTestSupport.h"
#include "Client/CMessagePacketQueue.h"
#include "tests/support/CLogCapture.h"

#include <portaudio.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <numeric>
#include <vector>

using AudioTestSupport::CRecordingDecoder;
using AudioTestSupport::CVirtualDeviceTest;
using AudioTestSupport::makePacket;

namespace {

constexpr int lost = CRecordingDecoder::lostFrame;

class CAUPlayerTest : public CVirtualDeviceTest {
protected:
    // 16 kHz with 10 ms periods and 10 ms frames: every period pulls exactly one frame.
    void SetUp() override {
        useDevice(16000, 160);
        decoder = std::make_unique<CRecordingDecoder>(16000, 160);
        player = std::make_unique<CAUPlayer>(decoder.get());
        player->setStatusCallback(&CAUPlayerTest::recordEvent, this);
    }
    void TearDown() override {
        player->stop();
        player.reset();
        CVirtualDeviceTest::TearDown();
    }

    void add(std::uint32_t sequenceNumber, std::uint32_t messageId = 1, int payloadSize = 20,
             std::uint32_t sourceId = 7) {
        player->getAudioPacketQueue()->addPacket(makePacket(messageId, sequenceNumber, payloadSize, sourceId));
    }
    void addRange(std::uint32_t first, std::uint32_t last, std::uint32_t messageId = 1) {
        for (std::uint32_t n = first; n <= last; ++n) {
            add(n, messageId);
        }
    }
    // The player armed with a will-start callback, so that the threshold hands it the queue
    // without starting audio; the test pulls frames itself.
    CMessagePacketQueue* armWithoutAudio() {
        player->setWillStartCallback([](CAUPlayer*, unsigned, unsigned, void*) {}, nullptr);
        player->start();
        addRange(1, 8);
        CMessagePacketQueue* queue = player->getAudioPacketQueue()->findQueue(1);
        // Emptied, so that each case fills it as it needs.
        while (queue->getPacketMap().size() != 0) {
            delete queue->getPacketMap().pop();
        }
        return queue;
    }
    // One pull of the provider: the packet number handed out, lost for a lost frame, 0 at the end.
    int pull() {
        CDataBuffer frame;
        if (player->audioDecoderProvideInput(frame) == 0) {
            return 0;
        }
        if (frame.isEmpty()) {
            return lost;
        }
        std::uint32_t number = 0;
        std::memcpy(&number, frame.getData(), 4);
        return static_cast<int>(number);
    }
    void pullUntilExpected(std::uint32_t expected) {
        while (player->getNextSequenceNumber() < expected) {
            ASSERT_EQ(pull(), lost);
        }
    }
    int count(int event) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    static void recordEvent(int event, CAUBase*, void* context) {
        CAUPlayerTest* test = static_cast<CAUPlayerTest*>(context);
        std::lock_guard<std::mutex> lock(test->mutex);
        test->events.push_back(event);
    }

    std::unique_ptr<CRecordingDecoder> decoder;
    std::unique_ptr<CAUPlayer> player;
    std::mutex mutex;
    std::vector<int> events;
};

TEST_F(CAUPlayerTest, TheEighthPacketStartsThePlayer) {
    struct Case {
        std::vector<std::uint32_t> first;
        std::uint32_t eighth;
    };
    const Case cases[] = {{{1, 2, 3, 4, 5, 6, 7}, 8}, {{1, 2, 3, 4, 6, 7, 8}, 5}};
    for (const Case& c : cases) {
        player->restart();
        for (std::uint32_t n : c.first) {
            add(n);
        }
        EXPECT_FALSE(player->isRunning());
        add(c.eighth);
        EXPECT_TRUE(player->isRunning());
        EXPECT_EQ(player->getMessageId(), 1u);
        EXPECT_EQ(player->getSourceId(), 7u);
        device->advance(8);
        EXPECT_EQ(decoder->getFrames(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
        player->stop();
        decoder = std::make_unique<CRecordingDecoder>(16000, 160);
        player = std::make_unique<CAUPlayer>(decoder.get());
    }
}

TEST_F(CAUPlayerTest, ChoiceOfTheNextPacket) {
    struct Case {
        const char* name;
        std::uint32_t expected;
        std::vector<std::uint32_t> queued;
        std::vector<int> pulls;
        std::uint32_t expectedAfter;
    };
    const Case cases[] = {
        {"gap waits", 5, {6, 7, 8}, {lost, 6}, 7},
        {"13 queued give the gap up", 5, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, {6}, 7},
        {"gap beyond the window", 5, {200}, {200}, 201},
        // Late packet with fewer than 8 queued: dropped, and the expected one plays.
        {"late packet dropped", 9, {7, 9, 10, 11, 12}, {9, 10}, 11},
        {"late packet with 8 queued goes back", 9, {7, 9, 10, 11, 12, 13, 14, 15}, {7}, 8},
        {"nothing queued", 3, {}, {lost, lost}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player->restart();
        CMessagePacketQueue* queue = armWithoutAudio();
        pullUntilExpected(c.expected);
        for (std::uint32_t n : c.queued) {
            add(n);
        }
        std::vector<int> pulled;
        for (std::size_t i = 0; i < c.pulls.size(); ++i) {
            pulled.push_back(pull());
        }
        EXPECT_EQ(pulled, c.pulls);
        EXPECT_EQ(player->getNextSequenceNumber(), c.expectedAfter);
        if (std::string(c.name) == "late packet dropped") {
            EXPECT_EQ(queue->getPacketMap().front()->getSequenceNumber(), 11u);
        }
    }
}

TEST_F(CAUPlayerTest, PlaysThroughTheLastNumberAndReportsOneEndEvent) {
    player->start();
    addRange(1, 50);
    player->getAudioPacketQueue()->setLastSequenceNumber(1, 50);
    device->advance(55);
    std::vector<int> all(50);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(decoder->getFrames(), all);
    EXPECT_TRUE(player->isEnded());
    EXPECT_EQ(count(CAUBase::EventNoMoreAudio), 1);
    EXPECT_FLOAT_EQ(player->getProgress(), 1.0f);
    player->stop();
    // The ended broadcast is blocked: its late packets start nothing.
    addRange(51, 60);
    EXPECT_FALSE(player->isRunning());
    EXPECT_EQ(player->getAudioPacketQueue()->getFirstMessageId(), 0u);
}

TEST_F(CAUPlayerTest, AnEmptyPacketEndsTheStreamWithoutAConcealedFrame) {
    player->start();
    addRange(1, 9);
    add(10, 1, 0);
    player->getAudioPacketQueue()->setLastSequenceNumber(1, 10);
    device->advance(14);
    std::vector<int> all(9);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(decoder->getFrames(), all);
    EXPECT_TRUE(player->isEnded());
    EXPECT_EQ(count(CAUBase::EventNoMoreAudio), 1);
}

TEST_F(CAUPlayerTest, AShortBroadcastStartsOnceItsEndIsKnown) {
    struct Case {
        const char* name;
        bool lastFirst;
    };
    for (const Case& c : {Case{"end stored after the packets", false}, Case{"end stored before them", true}}) {
        SCOPED_TRACE(c.name);
        player->restart();
        if (c.lastFirst) {
            player->getAudioPacketQueue()->setLastSequenceNumber(1, 5);
        }
        addRange(1, 4);
        if (!c.lastFirst) {
            add(5);
            EXPECT_FALSE(player->isRunning());
            player->getAudioPacketQueue()->setLastSequenceNumber(1, 5);
        } else {
            EXPECT_FALSE(player->isRunning());
            add(5);
        }
        ASSERT_TRUE(player->isRunning());
        device->advance(7);
        EXPECT_EQ(decoder->getFrames(), (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_TRUE(player->isEnded());
        player->stop();
        decoder = std::make_unique<CRecordingDecoder>(16000, 160);
        player = std::make_unique<CAUPlayer>(decoder.get());
    }
}

TEST_F(CAUPlayerTest, APacketArrivingLateAtTheEndDoesNotStallTheRest) {
    // 100 packets, one per period, packet 93 ten periods late; the end is stored after the
    // last one arrived.
    player->start();
    for (std::uint32_t n = 1; n <= 100; ++n) {
        if (n != 93) {
            add(n);
        }
        device->advance(1);
    }
    device->advance(3);
    add(93);
    player->getAudioPacketQueue()->setLastSequenceNumber(1, 100);
    device->advance(30);
    const std::vector<int> frames = decoder->getFrames();
    std::vector<int> played;
    for (int frame : frames) {
        if (frame != lost) {
            played.push_back(frame);
        }
    }
    std::vector<int> expected;
    for (int n = 1; n <= 100; ++n) {
        if (n != 93) {
            expected.push_back(n);
        }
    }
    EXPECT_EQ(played, expected);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), lost), 1);
    EXPECT_TRUE(player->isEnded());
}

TEST_F(CAUPlayerTest, RejectingARunningPlayerEndsItsStreamAndBlocksItsBroadcast) {
    player->start();
    addRange(1, 10);
    device->advance(2);
    player->reject();
    device->advance(2);
    EXPECT_EQ(decoder->getFrames(), (std::vector<int>{1, 2}));
    EXPECT_EQ(count(CAUBase::EventNoMoreAudio), 1);
    player->stop();
    addRange(11, 20);
    EXPECT_EQ(player->getAudioPacketQueue()->getFirstMessageId(), 0u);
}

TEST_F(CAUPlayerTest, RejectingAPlayerNotRunningDropsWithoutBlocking) {
    armWithoutAudio();
    EXPECT_EQ(player->getAudioPacketQueue()->getFirstMessageId(), 1u);
    player->reject();
    EXPECT_EQ(player->getAudioPacketQueue()->getFirstMessageId(), 0u);
    add(9);
    EXPECT_EQ(player->getAudioPacketQueue()->getFirstMessageId(), 1u);
}

TEST_F(CAUPlayerTest, ProgressIsZeroUntilTheEndIsKnownThenRises) {
    EXPECT_EQ(player->getProgress(), 0.0f);
    armWithoutAudio();
    addRange(1, 4);
    EXPECT_EQ(player->getProgress(), 0.0f);
    player->getAudioPacketQueue()->setLastSequenceNumber(1, 4);
    std::vector<float> progress{player->getProgress()};
    for (int i = 0; i < 4; ++i) {
        pull();
        progress.push_back(player->getProgress());
    }
    EXPECT_THAT(progress, ::testing::ElementsAre(0.25f, 0.5f, 0.75f, 1.0f, 1.0f));
    EXPECT_EQ(pull(), 0);
}

TEST_F(CAUPlayerTest, ASourceChangeIsLoggedAtTheStopAndTheFirstSenderKept) {
    TestSupport::CLogCapture log;
    player->start();
    for (std::uint32_t n = 1; n <= 8; ++n) {
        add(n, 1, 20, n <= 3 ? 7 : n <= 6 ? 9 : 11);
    }
    device->advance(8);
    EXPECT_EQ(decoder->getFrames(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(player->getSourceId(), 7u);
    // The render thread does not log: the change is told once, when the stream stops.
    EXPECT_EQ(log.text().find("source ID change"), std::string::npos);
    player->stop();
    EXPECT_TRUE(log.waitFor("Player queue source ID change 7!=9"));
    const std::string text = log.text();
    EXPECT_EQ(text.find("source ID change"), text.rfind("source ID change"));
}

TEST_F(CAUPlayerTest, AnOversizedPayloadIsALostFrame) {
    armWithoutAudio();
    add(1, 1, 101);
    add(2, 1, 100);
    EXPECT_EQ(pull(), lost);
    EXPECT_EQ(pull(), 2);
}

TEST_F(CAUPlayerTest, ADecoderExceptionIsConcealedAndLoggedOnceAtTheStop) {
    TestSupport::CLogCapture log;
    player->start();
    addRange(1, 3);
    for (std::uint32_t n : {4u, 5u}) {
        CMediaPacket* damaged = makePacket(1, n);
        const std::uint32_t marker = 0xFFFFFFFFu;
        std::vector<std::uint8_t> payload(20, 0);
        std::memcpy(payload.data(), &marker, 4);
        damaged->setPayload(payload.data());
        player->getAudioPacketQueue()->addPacket(damaged);
    }
    addRange(6, 8);
    device->advance(8);
    EXPECT_TRUE(player->isRunning());
    EXPECT_EQ(count(CAUBase::EventNoMoreAudio), 0);
    EXPECT_EQ(decoder->getFrames(), (std::vector<int>{1, 2, 3, 6, 7, 8}));
    player->stop();
    EXPECT_TRUE(log.waitFor("Player decoder exception: Exception: damaged frame"));
    const std::string text = log.text();
    EXPECT_EQ(text.find("damaged frame"), text.rfind("damaged frame"));
}

TEST_F(CAUPlayerTest, AFailedStartAtTheThresholdIsLoggedAndLeavesThePlayerStopped) {
    TestSupport::CLogCapture log;
    device->failStep(EAudioStep::OpenGraph, paDeviceUnavailable);
    player->start();
    addRange(1, 8);
    EXPECT_FALSE(player->isRunning());
    EXPECT_TRUE(log.waitFor("Unable to start player: Exception: Unable to open graph: -9985"));
    device->failStep(EAudioStep::OpenGraph, 0);
    player->restart();
    addRange(1, 8, 2);
    EXPECT_TRUE(player->isRunning());
}

} // namespace
