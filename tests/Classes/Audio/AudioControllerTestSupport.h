#pragma once

#include "Classes/Audio/AUAudioController.h"
#include "Client/CAudioPacketQueue.h"
#include "Client/CDistributedGandryClient.h"
#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CAudioSession.h"
#include "Platform/Audio/CVirtualAudioDevice.h"
#include "QXAudio/CAudioEncoder.h"
#include "QXThreads/CDataBuffer.h"
#include "ThreadServices/CMediaPacket.h"
#include "tests/support/QtTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace AudioControllerTest {

// The client as the controller sees it: the queues it is given and the packets it is asked to
// send (copied, as the real client sends them before returning). A forward function, when set,
// gets each floor packet too (the latency test files them into a player's queue).
class CFakeClient : public CDistributedGandryClient {
public:
    struct SSent {
        std::uint32_t sequenceNumber;
        int payloadSize;
    };

    void setFloorPacketQueue(CAudioPacketQueue* queue) override { floorQueue.store(queue); }
    void setWhisperPacketQueue(CAudioPacketQueue* queue) override { whisperQueue.store(queue); }
    void setModalPacketQueue(CAudioPacketQueue* queue) override { modalQueue.store(queue); }
    int sendFloorMediaPacket(CMediaPacket* packet) override { return record(floorSent, packet, true); }
    int sendWhisperMediaPacket(CMediaPacket* packet) override { return record(whisperSent, packet, false); }
    int getModalAudioCodec() const override { return modalCodec; }
    int getFailureCause() const override { return failureCause; }

    std::vector<SSent> floorPackets() {
        std::lock_guard<std::mutex> lock(mutex);
        return floorSent;
    }
    std::vector<SSent> whisperPackets() {
        std::lock_guard<std::mutex> lock(mutex);
        return whisperSent;
    }

    std::atomic<CAudioPacketQueue*> floorQueue{nullptr};
    std::atomic<CAudioPacketQueue*> whisperQueue{nullptr};
    std::atomic<CAudioPacketQueue*> modalQueue{nullptr};
    int modalCodec = 16;
    int failureCause = 0;
    std::function<void(CMediaPacket*)> forwardFloor;

private:
    int record(std::vector<SSent>& sent, CMediaPacket* packet, bool floor) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            sent.push_back({packet->getSequenceNumber(), packet->getPayloadSize()});
        }
        if (floor && forwardFloor) {
            forwardFloor(packet);
        }
        return 1;
    }

    std::mutex mutex;
    std::vector<SSent> floorSent;
    std::vector<SSent> whisperSent;
};

// Both delegates, logging every call as a word ("floor-will 7", "floor-start 7", "floor-stop",
// "recording-start", "begin", "modal-begin", "input 0", "modal-failed 17", ...).
class CDelegateLog : public AUAudioControllerDelegate, public AUAudioControllerModalDelegate {
public:
    void floorAudioWillStartFromSource(std::uint64_t id) override { add("floor-will " + std::to_string(id)); }
    void floorAudioDidStartFromSource(std::uint64_t id) override { add("floor-start " + std::to_string(id)); }
    void floorAudioDidStop() override { add("floor-stop"); }
    void whisperAudioWillStartFromSource(std::uint64_t id) override { add("whisper-will " + std::to_string(id)); }
    void whisperAudioDidStartFromSource(std::uint64_t id) override { add("whisper-start " + std::to_string(id)); }
    void whisperAudioDidStop() override { add("whisper-stop"); }
    void audioRecordingDidStart() override { add("recording-start"); }
    void audioRecordingDidStop() override { add("recording-stop"); }
    void audioInputIsAvailableChanged(bool available) override { add(std::string("input ") + (available ? "1" : "0")); }
    void modalAudioWillStartFromSource(std::uint64_t id) override { add("modal-will " + std::to_string(id)); }
    void modalAudioDidStartFromSource(std::uint64_t id) override { add("modal-start " + std::to_string(id)); }
    void modalAudioDidStop() override { add("modal-stop"); }
    void modalAudioRequestFailedWithCode(int code) override { add("modal-failed " + std::to_string(code)); }
    // Both delegate interfaces declare the interruption calls: one body answers for both, so
    // the two are told apart by the order the controller calls them in (talk screen first).
    void audioInterruptionBegin() override { add("begin"); }
    void audioInterruptionEnd() override { add("end"); }

    std::vector<std::string> take() {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }
    bool has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    const std::vector<std::string>& all() const { return calls; }

private:
    // Every delegate call comes on the main thread.
    void add(const std::string& call) { calls.push_back(call); }
    std::vector<std::string> calls;
};

// Media packets of a tone, encoded with the codec as a sender's recorder encodes them.
inline std::vector<CMediaPacket*> encodedPackets(int codec, std::uint32_t messageId, std::uint32_t first,
                                                 std::uint32_t last, std::uint32_t sourceId = 7) {
    CAudioEncoder* encoder = nullptr;
    AUAudioController::audioCodecForCodecEncoderDecoder(codec, &encoder, nullptr);
    std::unique_ptr<CAudioEncoder> owned(encoder);
    const double rate = codec == AUAudioController::AudioCodecSILK ? 16000 : 8000;
    const std::size_t frame = codec == AUAudioController::AudioCodecSILK ? 320 : 240;
    encoder->prepare();
    std::vector<CMediaPacket*> packets;
    for (std::uint32_t n = first; n <= last; ++n) {
        std::vector<std::int16_t> pcm = CVirtualAudioDevice::tone(rate, 400, 8000, frame);
        std::vector<std::uint8_t> bytes(1024);
        CDataBuffer input(reinterpret_cast<std::uint8_t*>(pcm.data()), static_cast<std::uint32_t>(pcm.size() * 2),
                          CDataBuffer::ModeBorrow);
        CDataBuffer output(bytes.data(), static_cast<std::uint32_t>(bytes.size()), CDataBuffer::ModeBorrow);
        const int size = encoder->encode(input, output);
        auto* packet = new CMediaPacket(size);
        packet->setPayload(bytes.data());
        packet->setMessageId(messageId);
        packet->setSourceId(sourceId);
        packet->setSequenceNumber(n);
        packets.push_back(packet);
    }
    return packets;
}

// A controller on a fake client, with its own session on a virtual device in step mode at the
// given rate and 10 ms periods, installed as the engine's device.
class CControllerTest : public ::testing::Test {
protected:
    explicit CControllerTest(double rate = 16000)
        : device(rate, static_cast<unsigned>(rate / 100), CVirtualAudioDevice::ModeStep) {
        CAudioEngine::setDevice(&device);
        session = std::make_unique<CAudioSession>(&device, std::chrono::milliseconds(0));
        controller = std::make_unique<AUAudioController>(&client, session.get());
        controller->setDelegate(&log);
        controller->setModalDelegate(&log);
    }
    ~CControllerTest() override {
        controller.reset();
        QCoreApplication::processEvents();
        session.reset();
        CAudioEngine::setDevice(nullptr);
    }

    // Files the packets into the queue the client was given, as the broadcast receiver does.
    static void file(CAudioPacketQueue* queue, const std::vector<CMediaPacket*>& packets) {
        for (CMediaPacket* packet : packets) {
            queue->addPacket(packet);
        }
    }
    // Runs device periods (handling the main thread's posts after each) until the condition
    // holds; false after the limit.
    bool playUntil(const std::function<bool()>& condition, unsigned limit = 1000) {
        for (unsigned i = 0; i < limit; ++i) {
            QCoreApplication::processEvents();
            if (condition()) {
                return true;
            }
            device.advance(1);
        }
        QCoreApplication::processEvents();
        return condition();
    }
    // Waits for the main thread's posts to have run.
    void settle() {
        bool done = false;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&done] { done = true; }, Qt::QueuedConnection);
        TestSupport::waitUntil([&] { return done; });
    }
    // Runs a call on another thread (the client's worker thread) while the main thread serves
    // its waits.
    void onWorker(const std::function<void()>& call) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            call();
            done = true;
        });
        TestSupport::waitUntil([&] { return done.load(); });
        worker.join();
    }

    CVirtualAudioDevice device;
    std::unique_ptr<CAudioSession> session;
    CFakeClient client;
    CDelegateLog log;
    std::unique_ptr<AUAudioController> controller;
};

} // namespace AudioControllerTest
