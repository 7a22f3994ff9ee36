#include "Classes/Audio/AUAudioController.h"

#include "Classes/Services/Settings.h"
#include "Client/CMessagePacketQueue.h"
#include "QXAudio/CAUPlayer.h"
#include "QXAudio/CAURecorder.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "tests/Classes/Audio/AudioControllerTestSupport.h"
#include "tests/QXAudio/SILK/SILKTestSupport.h"
#include "tests/support/CLogCapture.h"

#include <portaudio.h>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace AudioControllerTest;
using Calls = std::vector<std::string>;
constexpr int SILK = AUAudioController::AudioCodecSILK;
constexpr int ILBC = AUAudioController::AudioCodecILBC;

class AUAudioControllerTest : public CControllerTest {
protected:
    // Floor and whisper players on SILK, armed, the session primed.
    void setUpUnits() {
        controller->startupAudioSystem();
        controller->setWhisperAudioCodec(SILK);
        controller->setFloorCodec(SILK);
        controller->startWhisperPlayback();
        settle();
        log.take();
    }
    // A controller of its own for each case of a table, set up as setUpUnits does.
    void renewController() {
        controller = std::make_unique<AUAudioController>(&client, session.get());
        controller->setDelegate(&log);
        controller->setModalDelegate(&log);
        setUpUnits();
    }
    // Files a broadcast's first packets and waits for its player's start.
    void startBroadcast(CAudioPacketQueue* queue, std::uint32_t messageId, const std::string& started,
                        std::uint32_t packets = 8) {
        file(queue, encodedPackets(SILK, messageId, 1, packets));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return log.has(started); })) << started;
    }
    void endBroadcast(CAudioPacketQueue* queue, std::uint32_t messageId, std::uint32_t last) {
        queue->setLastSequenceNumber(messageId, last);
    }
};

TEST_F(AUAudioControllerTest, AFloorBroadcastIsAnnouncedStartedAndStoppedWithTheSessionFollowing) {
    setUpUnits();
    EXPECT_FALSE(session->isActive());
    EXPECT_EQ(session->getCategory(), CAudioSession::CategoryPlayback);

    startBroadcast(client.floorQueue, 1, "floor-start 7", 8);
    EXPECT_EQ(log.all(), (Calls{"floor-will 7", "floor-start 7"}));
    EXPECT_TRUE(session->isActive());
    EXPECT_EQ(session->getCategory(), CAudioSession::CategoryPlayback);

    // The end is known while the player runs: nothing at once, the stop after the last packet.
    file(client.floorQueue, encodedPackets(SILK, 1, 9, 12));
    endBroadcast(client.floorQueue, 1, 12);
    onWorker([&] { controller->gandryClientEvent(0); });
    settle();
    EXPECT_EQ(log.all().size(), 2u);
    ASSERT_TRUE(playUntil([&] { return log.has("floor-stop"); }));
    EXPECT_EQ(log.take(), (Calls{"floor-will 7", "floor-start 7", "floor-stop"}));
    EXPECT_FALSE(session->isActive());
    EXPECT_EQ(session->getLastDeactivationFlags(), 0u) << "a stream that ended by itself notifies no one";

    // The player is armed again: the next broadcast plays, and a stop asked for notifies.
    startBroadcast(client.floorQueue, 2, "floor-start 7", 8);
    EXPECT_TRUE(session->isActive());
    EXPECT_TRUE(controller->stopFloorPlayback());
    EXPECT_FALSE(session->isActive());
    EXPECT_EQ(session->getLastDeactivationFlags(), CAudioSession::DeactivationFlagNotifyOthers);
}

TEST_F(AUAudioControllerTest, AShortBroadcastStartsWithWhatItHoldsAndPlaysItOut) {
    setUpUnits();
    file(client.floorQueue, encodedPackets(SILK, 1, 1, 3));
    settle();
    EXPECT_TRUE(log.all().empty());
    endBroadcast(client.floorQueue, 1, 3);
    onWorker([&] { controller->gandryClientEvent(0); });
    ASSERT_TRUE(playUntil([&] { return log.has("floor-stop"); }));
    EXPECT_EQ(log.take(), (Calls{"floor-will 7", "floor-start 7", "floor-stop"}));
    // Three 20 ms packets of the tone reached the speaker.
    const std::vector<std::int16_t> speaker = device.getSpeakerSamples();
    const auto loud = std::count_if(speaker.begin(), speaker.end(), [](std::int16_t s) { return std::abs(s) > 1000; });
    EXPECT_GT(loud, 3 * 320 / 4);
    EXPECT_LE(loud, 3 * 320);
}

TEST_F(AUAudioControllerTest, AnEndBeforeAnyStartReportsTheStopAlone) {
    setUpUnits();
    file(client.floorQueue, encodedPackets(SILK, 1, 1, 2));
    file(client.whisperQueue, encodedPackets(SILK, 4, 1, 2));
    onWorker([&] {
        controller->gandryClientEvent(0);
        controller->gandryClientEvent(3);
    });
    EXPECT_EQ(log.take(), (Calls{"floor-stop", "whisper-stop"}));
    EXPECT_FALSE(session->isActive());
}

TEST_F(AUAudioControllerTest, TuningToTheSameCodecStartsTheFloorOverAndAnotherKeepsMuteAndBoost) {
    setUpUnits();
    CAUPlayer* player = controller->getFloorPlayer();
    file(client.floorQueue, encodedPackets(SILK, 1, 1, 3));
    controller->setFloorCodec(SILK);
    EXPECT_EQ(controller->getFloorPlayer(), player);
    EXPECT_EQ(player->getAudioPacketQueue()->getFirstMessageId(), 0u) << "the queue was cleared";
    startBroadcast(client.floorQueue, 2, "floor-start 7");
    EXPECT_TRUE(controller->stopFloorPlayback());

    controller->setVolumeBoost(1.5f);
    EXPECT_FLOAT_EQ(controller->getVolumeBoost(), 1.5f);
    EXPECT_FLOAT_EQ(controller->getWhisperPlayer()->getGain(), 1.5f);
    controller->setFloorMuting(true);
    controller->setFloorCodec(ILBC);
    ASSERT_NE(controller->getFloorPlayer(), nullptr);
    EXPECT_EQ(client.floorQueue.load(), controller->getFloorPlayer()->getAudioPacketQueue());
    EXPECT_EQ(controller->getFloorPlayer()->getFormat().getSampleRate(), 8000);
    EXPECT_TRUE(controller->getFloorPlayer()->isMuted());
    EXPECT_FLOAT_EQ(controller->getFloorPlayer()->getGain(), 1.5f);
    controller->setModalAudioCodec(SILK);
    EXPECT_FLOAT_EQ(controller->getModalPlayer()->getGain(), 1.5f);
    controller->setVolumeBoost(1.0f);
    EXPECT_EQ(controller->getFloorRecorderAudioLevel(), 0.0f) << "no floor talk yet";
}

TEST_F(AUAudioControllerTest, TalkingSendsNumberedPacketsOfTheCodecThenTheEmptyOne) {
    struct SCase {
        int codec;
        unsigned packetMilliseconds;
        int payloadSize;  // 0: any size above 0
    };
    for (const SCase c : {SCase{SILK, 20, 0}, SCase{ILBC, 30, 50}}) {
        SCOPED_TRACE(c.codec);
        controller->setFloorCodec(c.codec);
        device.setMicrophone(CVirtualAudioDevice::speechLike(16000, 16000 * 2), false);
        const std::size_t before = client.floorPackets().size();
        ASSERT_TRUE(controller->startFloorStreaming());
        EXPECT_EQ(session->getCategory(), CAudioSession::CategoryPlayAndRecord);
        EXPECT_TRUE(controller->getFloorPlayer()->isMuted());
        // 1.2 s, one period at a time, letting the encoder keep up as a real-time device would.
        for (unsigned period = 1; period <= 120; ++period) {
            device.advance(1);
            const std::size_t due = period * 10 / c.packetMilliseconds;
            TestSupport::waitUntil([&] { return client.floorPackets().size() - before + 1 >= due; });
        }
        ASSERT_TRUE(controller->stopFloorStreaming());
        std::vector<CFakeClient::SSent> sent = client.floorPackets();
        sent.erase(sent.begin(), sent.begin() + static_cast<long>(before));
        const std::size_t expected = 1200 / c.packetMilliseconds;
        ASSERT_GE(sent.size(), expected - 1);
        EXPECT_LE(sent.size(), expected + 2);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].sequenceNumber, i + 1);
            if (i + 1 < sent.size()) {
                EXPECT_GT(sent[i].payloadSize, 0);
                if (c.payloadSize != 0) {
                    EXPECT_EQ(sent[i].payloadSize, c.payloadSize);
                }
            }
        }
        EXPECT_EQ(sent.back().payloadSize, 0);
        EXPECT_FALSE(session->isActive());
        settle();
        EXPECT_EQ(log.take(), (Calls{"recording-start", "recording-stop"}));
    }
}

// Muting: the effective flags of the floor and whisper players after each script.
TEST_F(AUAudioControllerTest, MutingFollowsFloorWhisperModalAndTalking) {
    struct SCase {
        const char* name;
        std::function<void()> script;
        bool floorMuted;
        bool whisperMuted;
    };
    auto whisperHeard = [&] { startBroadcast(client.whisperQueue, 3, "whisper-start 7"); };
    auto floorHeard = [&] { startBroadcast(client.floorQueue, 1, "floor-start 7"); };
    auto whisperEnds = [&] {
        endBroadcast(client.whisperQueue, 3, 8);
        ASSERT_TRUE(playUntil([&] { return log.has("whisper-stop"); }));
    };
    const SCase cases[] = {
        {"floor muting applies at once", [&] { controller->setFloorMuting(true); }, true, false},
        {"a heard whisper mutes the floor", [&] { whisperHeard(); }, true, false},
        {"floor muting during a whisper is kept for its end",
         [&] {
             whisperHeard();
             controller->setFloorMuting(true);
             controller->setFloorMuting(false);
             controller->setFloorMuting(true);
             whisperEnds();
         },
         true, false},
        {"the whisper's end restores the floor", [&] { whisperHeard(); whisperEnds(); }, false, false},
        {"a whisper heard while whispers are muted leaves the floor",
         [&] {
             controller->setWhisperMuting(true);
             whisperHeard();
         },
         false, true},
        {"unmuting whispers while both play mutes the floor",
         [&] {
             controller->setWhisperMuting(true);
             floorHeard();
             whisperHeard();
             controller->setWhisperMuting(false);
         },
         true, false},
        {"talking mutes both and its end restores the wishes",
         [&] {
             controller->setWhisperMuting(true);
             ASSERT_TRUE(controller->startFloorStreaming());
             controller->setFloorMuting(true);
             ASSERT_TRUE(controller->stopFloorStreaming());
         },
         true, true},
        {"talking mutes both while it lasts", [&] { ASSERT_TRUE(controller->startFloorStreaming()); }, true, true},
        {"whispering mutes the floor only",
         [&] { ASSERT_TRUE(controller->startWhisperStreaming()); }, true, false},
        {"the whisper talk's end restores the floor",
         [&] {
             ASSERT_TRUE(controller->startWhisperStreaming());
             ASSERT_TRUE(controller->stopWhisperStreaming());
         },
         false, false},
        {"a recording playing mutes both",
         [&] {
             controller->setModalAudioCodec(SILK);
             controller->startModalPlayback();
             startBroadcast(client.modalQueue, 5, "modal-start 7");
         },
         true, true},
        {"a recording's end restores both",
         [&] {
             controller->setWhisperMuting(true);
             controller->setModalAudioCodec(SILK);
             controller->startModalPlayback();
             startBroadcast(client.modalQueue, 5, "modal-start 7");
             endBroadcast(client.modalQueue, 5, 8);
             ASSERT_TRUE(playUntil([&] { return log.has("modal-stop"); }));
         },
         false, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        renewController();
        c.script();
        EXPECT_EQ(controller->getFloorPlayer()->isMuted(), c.floorMuted);
        EXPECT_EQ(controller->getWhisperPlayer()->isMuted(), c.whisperMuted);
        controller->reset();
        settle();
        log.take();
    }
}

TEST_F(AUAudioControllerTest, InterruptionsStopAndRestartThePlayersAndTellBothDelegates) {
    struct SCase {
        const char* name;
        std::function<void()> script;
        Calls calls;
        bool interruption;
        bool active;
        bool floorArmed;
    };
    const SCase cases[] = {
        {"a second begin changes nothing",
         [&] {
             controller->beginInterruption();
             controller->beginInterruption();
         },
         {"begin", "begin"}, true, false, false},
        {"an end with should-resume activates and restarts",
         [&] {
             controller->beginInterruption();
             controller->endInterruptionWithFlags(CAudioSession::InterruptionFlagShouldResume);
         },
         {"begin", "begin", "end", "end"}, false, true, true},
        {"an end without should-resume leaves the session to the next switch",
         [&] {
             controller->beginInterruption();
             controller->endInterruption();
         },
         {"begin", "begin", "end", "end"}, false, false, true},
        {"an end without a begin only activates",
         [&] { controller->endInterruptionWithFlags(CAudioSession::InterruptionFlagShouldResume); }, {}, false, true,
         true},
        {"an end without a begin or should-resume does nothing", [&] { controller->endInterruption(); }, {}, false,
         false, true},
        {"calls end as an interruption does",
         [&] {
             controller->callsStarted();
             controller->callsStarted();
             controller->callsEnded();
         },
         {"begin", "begin", "end", "end"}, false, false, true},
        {"calls ending without a begin do nothing", [&] { controller->callsEnded(); }, {}, false, false, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        renewController();
        c.script();
        EXPECT_EQ(log.take(), c.calls);
        EXPECT_EQ(controller->isInterruption(), c.interruption);
        EXPECT_EQ(session->isActive(), c.active);
        // Armed: a broadcast's eighth packet starts the player.
        file(client.floorQueue, encodedPackets(SILK, 1, 1, 8));
        settle();
        EXPECT_EQ(controller->getFloorPlayer()->isRunning(), c.floorArmed);
        if (c.interruption) {
            // Playback asked for during an interruption stops instead of arming.
            EXPECT_TRUE(controller->startFloorPlayback());
            EXPECT_FALSE(controller->getFloorPlayer()->isRunning());
        }
        controller->reset();
        settle();
        log.take();
        session->setActive(false);
    }
}

TEST_F(AUAudioControllerTest, TheDeviceDrivesInterruptionsAndTheInput) {
    controller->startupAudioSystem();
    EXPECT_FALSE(controller->isListenOnly());
    controller->setFloorCodec(SILK);
    controller->switchSessionPlayback();  // the controller is now the session's delegate
    startBroadcast(client.floorQueue, 1, "floor-start 7");
    log.take();

    device.loseOutput();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller->isInterruption(); }));
    EXPECT_FALSE(controller->getFloorPlayer()->isRunning());
    device.returnOutput();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !controller->isInterruption(); }));
    EXPECT_TRUE(session->isActive()) << "should-resume activates the session";
    EXPECT_EQ(log.take(), (Calls{"begin", "begin", "end", "end"}));

    controller->stopFloorPlayback();
    device.setInputAvailable(false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller->isListenOnly(); }));
    EXPECT_EQ(log.take(), (Calls{"input 0"}));
    device.setInputAvailable(true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !controller->isListenOnly(); }));
    EXPECT_EQ(log.take(), (Calls{"input 1"}));

    device.setInputAvailable(false);
    settle();
    AUAudioController fresh(&client, session.get());
    fresh.startupAudioSystem();
    EXPECT_TRUE(fresh.isListenOnly());
    EXPECT_FALSE(fresh.isCtAvailable());
}

TEST_F(AUAudioControllerTest, UnsupportedCodecsGetNoUnitsAndOperationsOnThemAnswerNo) {
    TestSupport::CLogCapture errors(STDERR_FILENO);
    controller->startupAudioSystem();
    controller->setFloorCodec(4);
    controller->setWhisperAudioCodec(4);
    controller->setModalAudioCodec(4);
    EXPECT_EQ(controller->getFloorPlayer(), nullptr);
    EXPECT_EQ(controller->getWhisperPlayer(), nullptr);
    EXPECT_EQ(controller->getModalPlayer(), nullptr);
    EXPECT_EQ(client.floorQueue.load(), nullptr);
    EXPECT_EQ(client.whisperQueue.load(), nullptr);
    EXPECT_EQ(client.modalQueue.load(), nullptr);
    EXPECT_FALSE(controller->startFloorPlayback());
    EXPECT_FALSE(controller->startWhisperPlayback());
    EXPECT_FALSE(controller->startModalPlayback());
    EXPECT_FALSE(controller->startFloorStreaming());
    EXPECT_FALSE(controller->startWhisperStreaming());
    EXPECT_TRUE(controller->stopFloorPlayback());
    EXPECT_TRUE(controller->stopWhisperPlayback());
    EXPECT_TRUE(controller->stopModalPlayback());
    EXPECT_TRUE(controller->stopWhisperStreaming());
    controller->setFloorMuting(true);
    controller->setWhisperMuting(true);
    onWorker([&] {
        controller->gandryClientEvent(0);
        controller->gandryClientEvent(3);
    });
    const std::vector<std::string> lines = errors.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Unsupported audio codec 4"), 8);
}

TEST_F(AUAudioControllerTest, FailuresAreLoggedWithTheirTextsAndAnswerNo) {
    TestSupport::CLogCapture errors(STDERR_FILENO);
    controller->startupAudioSystem();
    controller->setWhisperAudioCodec(SILK);
    controller->setFloorCodec(SILK);
    device.failStep(EAudioStep::InstantiateUnit, paDeviceUnavailable);
    EXPECT_FALSE(controller->startFloorStreaming());
    EXPECT_FALSE(controller->startWhisperStreaming());
    device.failStep(EAudioStep::InstantiateUnit, 0);
    device.failStep(EAudioStep::ActivateSession, paDeviceUnavailable);
    controller->beginInterruption();
    controller->endInterruptionWithFlags(CAudioSession::InterruptionFlagShouldResume);
    controller->switchSessionPlayback();
    device.failStep(EAudioStep::ActivateSession, 0);
    device.failStep(EAudioStep::SetSessionCategory, paInternalError);
    device.failStep(EAudioStep::SetSessionMixWithOthers, paInternalError);
    device.failStep(EAudioStep::SetSessionDuckOthers, paInternalError);
    device.failStep(EAudioStep::DeactivateSession, paInternalError);
    controller->switchSessionPlayback();
    controller->switchSessionRecord();
    controller->deactivateAudioSession(true);
    for (int step = 0; step < static_cast<int>(EAudioStep::Count); ++step) {
        device.failStep(static_cast<EAudioStep>(step), 0);
    }
    client.failureCause = 17;
    onWorker([&] { controller->gandryClientEvent(16); });
    settle();

    const std::string unavailable = Pa_GetErrorText(paDeviceUnavailable);
    const std::string activation = "The audio session could not be activated. " + unavailable;
    const std::vector<std::string> expected = {
        "Failed to start floor recording: Exception: Unable to instantiate audio unit: " +
            std::to_string(paDeviceUnavailable),
        "Failed to start whisper recording: Exception: Unable to instantiate audio unit: " +
            std::to_string(paDeviceUnavailable),
        "Unable to reactivate audio session after interruption: " + activation,
        "Unable to activate audio session: " + activation,
        "Audio session activated",
        "Unable to set audio session to playback",
        "Unable to set AllowMixing on category",
        "Unable to set ShouldDuck on category",
        "Audio session activated",
        "Unable to set audio session to record",
        "Unable to deactivate audio session: The audio session could not be deactivated. " +
            std::string(Pa_GetErrorText(paInternalError)),
    };
    const std::vector<std::string> lines = errors.lines();
    std::size_t at = 0;
    for (const std::string& line : lines) {
        if (at < expected.size() && line == expected[at]) {
            ++at;
        }
    }
    EXPECT_EQ(at, expected.size()) << "missing: " << (at < expected.size() ? expected[at] : "") << "\n"
                                   << errors.text();
    // A unit reports its start before it builds, so a failed start has been announced.
    EXPECT_EQ(log.take(), (Calls{"recording-start", "recording-start", "begin", "begin", "end", "end",
                                 "modal-failed 17"}));
}

TEST_F(AUAudioControllerTest, ARecordingPlaysWhenTheClientHasItReady) {
    controller->startupAudioSystem();
    client.modalCodec = ILBC;
    onWorker([&] { controller->gandryClientEvent(15); });
    ASSERT_NE(controller->getModalPlayer(), nullptr);
    EXPECT_EQ(client.modalQueue.load(), controller->getModalPlayer()->getAudioPacketQueue());
    file(client.modalQueue, encodedPackets(ILBC, 9, 1, 8));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.has("modal-start 7"); }));
    endBroadcast(client.modalQueue, 9, 8);
    EXPECT_FLOAT_EQ(controller->getModalPlaybackProgress(), 1.0f / 8);
    ASSERT_TRUE(playUntil([&] { return log.has("modal-stop"); }));
    EXPECT_EQ(log.take(), (Calls{"modal-will 7", "modal-start 7", "modal-stop"}));
    EXPECT_FALSE(session->isActive());
}

// A recording becomes ready (event 15, on the client's thread) while the message log reaches the
// modal player on the main thread: another message selected while a request is pending, its
// progress shown, playback stopped on a disconnect. The player is rebuilt where those run, and
// when the event returns the client finds the new player's queue, to give it the recording's
// end and packets.
TEST_F(AUAudioControllerTest, ARecordingReadyWhileTheMessageLogReachesThePlayerIsRebuiltWhereItIsRead) {
    controller->startupAudioSystem();
    for (int round = 0; round < 400; ++round) {
        client.modalCodec = round % 2 == 0 ? SILK : ILBC;
        std::atomic<bool> done{false};
        CAudioPacketQueue* queueAtReturn = nullptr;
        std::thread worker([&] {
            controller->gandryClientEvent(15);
            queueAtReturn = client.modalQueue.load();
            done = true;
        });
        // The main thread keeps reaching the player, and serves the worker's wait between.
        while (!done.load()) {
            controller->rejectModalAudio();
            controller->getModalPlaybackProgress();
            controller->getModalPlaybackAudioLevel();
            if (round % 4 == 0) {
                controller->stopModalPlayback();
            }
            QCoreApplication::processEvents();
        }
        worker.join();
        ASSERT_NE(controller->getModalPlayer(), nullptr);
        EXPECT_EQ(queueAtReturn, controller->getModalPlayer()->getAudioPacketQueue());
    }
}

// The receiver's thread starts the floor player under its queue's mutex while the main thread
// stops and re-arms that player, which needs the same mutex: nothing on the receiver's side may
// wait for the main thread. A watchdog ends the program if a round hangs.
TEST_F(AUAudioControllerTest, StoppingAndReArmingWhileTheEighthPacketArrivesNeverHangs) {
    setUpUnits();
    std::atomic<int> round{0};
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        int seen = -1;
        auto since = std::chrono::steady_clock::now();
        while (!finished.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (round.load() != seen) {
                seen = round.load();
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(30)) {
                std::fprintf(stderr, "Hung in round %d: the receiver and the main thread wait for each other\n", seen);
                std::_Exit(3);
            }
        }
    });
    for (int r = 1; r <= 200; ++r) {
        const std::uint32_t messageId = static_cast<std::uint32_t>(r);
        file(client.floorQueue, encodedPackets(SILK, messageId, 1, 7));
        std::vector<CMediaPacket*> eighth = encodedPackets(SILK, messageId, 8, 8);
        std::atomic<bool> go{false};
        std::thread receiver([&] {
            while (!go.load()) {
            }
            client.floorQueue.load()->addPacket(eighth[0]);
        });
        go = true;
        // From 0 to 38 microseconds later, so that the rounds cover the whole of the start.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(2 * (r % 20));
        while (std::chrono::steady_clock::now() < until) {
        }
        controller->setFloorCodec(SILK);  // stops the player, clears its queue, arms it
        receiver.join();
        settle();
        controller->stopFloorPlayback();
        controller->startFloorPlayback();
        settle();
        round = r;
    }
    finished = true;
    watchdog.join();
    EXPECT_EQ(round.load(), 200);
}

// The first packet of speech after digital silence is the costliest one; libopus codes it at
// well over the target rate unless it is told the longest payload the listener takes, and the
// player takes nothing longer than its buffer (a longer one is a lost frame at a word's onset).
TEST(AUAudioControllerCodecTest, NoSilkPacketOfSpeechFromSilenceOutgrowsThePlayersBuffer) {
    struct SCase {
        const char* name;
        std::vector<std::int16_t> speech;
    };
    const SCase cases[] = {
        {"syllables", SILKTestSupport::speechSignal(16000, 4.0)},
        {"speech-like", CVirtualAudioDevice::speechLike(16000, 4 * 16000)},
        {"speech-like, louder", [] {
             std::vector<std::int16_t> louder = CVirtualAudioDevice::speechLike(16000, 4 * 16000, 7);
             for (std::int16_t& s : louder) s = static_cast<std::int16_t>(std::clamp(s * 2, -32767, 32767));
             return louder;
         }()},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioEncoder* made = nullptr;
        AUAudioController::audioCodecForCodecEncoderDecoder(SILK, &made, nullptr);
        std::unique_ptr<CAudioEncoder> encoder(made);
        ASSERT_NE(encoder, nullptr);
        encoder->prepare();
        // Half a second of digital silence, then the talk.
        std::vector<std::int16_t> signal(8000, 0);
        signal.insert(signal.end(), c.speech.begin(), c.speech.end());
        SILKTestSupport::CBlockProvider provider(signal, 320);
        const std::vector<SILKTestSupport::Packet> packets = SILKTestSupport::pullAllPackets(*encoder, provider);
        ASSERT_EQ(packets.size(), signal.size() / 320);
        std::size_t longest = 0;
        for (const SILKTestSupport::Packet& packet : packets) longest = std::max(longest, packet.size());
        std::printf("%s: longest packet %zu bytes\n", c.name, longest);
        EXPECT_LE(longest, static_cast<std::size_t>(CAUPlayer::payloadBufferSize));
    }
}

// Mouth to ear through the floor's own recorder and player, the network left out: the packets
// the recorder hands to the client are stamped and filed into the floor player's queue. The
// device runs in steps, each period waiting until the encoder has had every whole packet of
// what was captured, so the figures are counted in samples and do not depend on the machine.
// The onset of a tone burst after silence is found on both sides.
TEST(AUAudioControllerLatencyTest, MouthToEarBeyondThePrefillIsAtMostOnePacketAndAPeriod) {
    struct SCase {
        int codec;
        double deviceRate;
        double packetMilliseconds;
        double bound;  // milliseconds beyond the 8 packets queued before the player starts
    };
    const SCase cases[] = {
        // One packet and one 10 ms period; at 48 000 Hz the resampler's delay both ways
        // (2.5 ms each at 16 kHz, 5 ms each at 8 kHz) on top.
        {SILK, 16000, 20, 30},
        {ILBC, 8000, 30, 40},
        {SILK, 48000, 20, 35},
        {ILBC, 48000, 30, 50},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.codec) + " at " + std::to_string(static_cast<int>(c.deviceRate)));
        const unsigned periodFrames = static_cast<unsigned>(c.deviceRate / 100);
        CVirtualAudioDevice device(c.deviceRate, periodFrames, CVirtualAudioDevice::ModeStep);
        CAudioEngine::setDevice(&device);
        std::vector<std::int16_t> microphone = CVirtualAudioDevice::silence(static_cast<std::size_t>(c.deviceRate / 2));
        const std::vector<std::int16_t> burst =
            CVirtualAudioDevice::tone(c.deviceRate, 1000, 12000, static_cast<std::size_t>(c.deviceRate));
        microphone.insert(microphone.end(), burst.begin(), burst.end());
        device.setMicrophone(microphone, false);
        {
            CAudioSession session(&device, std::chrono::milliseconds(0));
            CFakeClient client;
            AUAudioController controller(&client, &session);
            CDelegateLog log;
            controller.setDelegate(&log);
            controller.setFloorCodec(c.codec);
            // Each period's packets reach the player's queue once the period is over, as they
            // would reach a listener by the network: never within the period that completed them.
            std::mutex sentMutex;
            std::vector<CMediaPacket*> inFlight;
            client.forwardFloor = [&](CMediaPacket* sent) {
                auto* copy = new CMediaPacket(sent->getPayloadSize());
                std::vector<std::uint8_t> payload(static_cast<std::size_t>(sent->getPayloadSize()) + 1);
                sent->getPayload(payload.data());
                copy->setPayload(payload.data());
                copy->setMessageId(1);
                copy->setSourceId(9);
                copy->setSequenceNumber(sent->getSequenceNumber());
                std::lock_guard<std::mutex> lock(sentMutex);
                inFlight.push_back(copy);
            };
            auto deliver = [&] {
                std::lock_guard<std::mutex> lock(sentMutex);
                for (CMediaPacket* packet : inFlight) {
                    client.floorQueue.load()->addPacket(packet);
                }
                inFlight.clear();
            };
            ASSERT_TRUE(controller.startFloorStreaming());
            controller.getFloorPlayer()->setMuted(false);
            const int frameSamples = c.codec == SILK ? 320 : 240;
            const unsigned talkPeriods = 150;
            for (unsigned period = 0; period < talkPeriods + 60; ++period) {
                if (period == talkPeriods) {
                    ASSERT_TRUE(controller.stopFloorStreaming());
                    controller.getFloorPlayer()->setMuted(false);
                }
                device.advance(1);
                QCoreApplication::processEvents();
                if (period < talkPeriods) {
                    const std::size_t due = controller.getFloorRecorder()->getCapturedFrames() / frameSamples;
                    ASSERT_TRUE(TestSupport::waitUntil([&] { return client.floorPackets().size() >= due; }));
                }
                deliver();
            }
            const std::vector<std::int16_t> speaker = device.getSpeakerSamples();
            auto onset = [](const std::vector<std::int16_t>& samples) {
                const auto found = std::find_if(samples.begin(), samples.end(),
                                                [](std::int16_t s) { return std::abs(s) > 3000; });
                return static_cast<double>(found - samples.begin());
            };
            ASSERT_GT(onset(speaker), onset(microphone));
            ASSERT_LT(onset(speaker), static_cast<double>(speaker.size()));
            const double total = (onset(speaker) - onset(microphone)) * 1000 / c.deviceRate;
            const double beyond = total - 8 * c.packetMilliseconds;
            std::printf("mouth-to-ear codec %d, device %.0f Hz: %.2f ms in all, %.2f ms beyond the prefill\n", c.codec,
                        c.deviceRate, total, beyond);
            ::testing::Test::RecordProperty("latency_" + std::to_string(c.codec) + "_" +
                                                std::to_string(static_cast<int>(c.deviceRate)),
                                            std::to_string(total));
            EXPECT_LE(beyond, c.bound);
            EXPECT_GE(beyond, 0);
        }
        CAudioEngine::setDevice(nullptr);
    }
}

} // namespace
