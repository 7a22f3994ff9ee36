#pragma once

#include "Client/CAudioPacketQueue.h"
#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CVirtualAudioDevice.h"
#include "QXAudio/CAURecorder.h"
#include "QXAudio/CAudioDecoder.h"
#include "QXAudio/CAudioEncoder.h"
#include "QXThreads/CDataBuffer.h"
#include "QXThreads/CException.h"
#include "ThreadServices/CMediaPacket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace AudioTestSupport {

// A virtual device in step mode, installed as the engine's device for the test's life.
// Units must go before it: tests declare them after the fixture's device is made.
class CVirtualDeviceTest : public ::testing::Test {
protected:
    void useDevice(double sampleRate, unsigned framesPerPeriod,
                   CVirtualAudioDevice::Mode mode = CVirtualAudioDevice::ModeStep) {
        device = std::make_unique<CVirtualAudioDevice>(sampleRate, framesPerPeriod, mode);
        CAudioEngine::setDevice(device.get());
    }
    void TearDown() override { CAudioEngine::setDevice(nullptr); }

    std::unique_ptr<CVirtualAudioDevice> device;
};

// A media packet whose payload holds its own sequence number (4 bytes, then zeros up to size).
inline CMediaPacket* makePacket(std::uint32_t messageId, std::uint32_t sequenceNumber, int payloadSize = 20,
                                std::uint32_t sourceId = 7) {
    CMediaPacket* packet = new CMediaPacket(payloadSize);
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(payloadSize), 0);
    if (!payload.empty()) {
        std::memcpy(payload.data(), &sequenceNumber, std::min<std::size_t>(4, payload.size()));
        packet->setPayload(payload.data());
    }
    packet->setMessageId(messageId);
    packet->setSourceId(sourceId);
    packet->setSequenceNumber(sequenceNumber);
    return packet;
}

// A decoder that records which packets it was handed (their numbers, -1 for a lost frame)
// and turns each into one frame of a constant sample. A payload starting with 0xFFFFFFFF
// makes it throw.
class CRecordingDecoder : public CAudioDecoder {
public:
    static constexpr int lostFrame = -1;

    CRecordingDecoder(int sampleRate, int frameSamples) : CAudioDecoder(sampleRate), frameSamples(frameSamples) {}

    void prepare() override {}
    int decode(const CDataBuffer&, CDataBuffer&) override { return 0; }
    int conceal(CDataBuffer& pcm) override {
        const int bytes = std::min<int>(frameSamples * 2, static_cast<int>(pcm.getSize()));
        std::memset(pcm.getData(), 0, static_cast<std::size_t>(bytes));
        return bytes;
    }
    void reset() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++resets;
    }
    int pullDecode(CDataBuffer& pcm, CInputProvider* provider) override {
        const int want = static_cast<int>(pcm.getSize()) / 2;
        int produced = 0;
        std::int16_t* samples = reinterpret_cast<std::int16_t*>(pcm.getData());
        while (produced < want) {
            CDataBuffer frame;
            if (provider->audioDecoderProvideInput(frame) != 1) {
                break;
            }
            int number = lostFrame;
            if (!frame.isEmpty()) {
                std::uint32_t value = 0;
                std::memcpy(&value, frame.getData(), std::min<std::size_t>(4, frame.getSize()));
                if (value == 0xFFFFFFFFu) {
                    throw QX_Common::CException("damaged frame");
                }
                number = static_cast<int>(value);
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                frames.push_back(number);
            }
            for (int i = 0; i < frameSamples && produced < want; ++i) {
                samples[produced++] = number == lostFrame ? 0 : 1000;
            }
        }
        return produced * 2;
    }

    std::vector<int> getFrames() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    int getResets() {
        std::lock_guard<std::mutex> lock(mutex);
        return resets;
    }

private:
    const int frameSamples;
    std::mutex mutex;
    std::vector<int> frames;
    int resets = 0;
};

// An encoder whose packets are its input: each packet is the next frameSamples of PCM as they
// came. Its pulls can be held at a gate.
class CPassThroughEncoder : public CAudioEncoder {
public:
    CPassThroughEncoder(int sampleRate, int frameSamples) : CAudioEncoder(sampleRate), frameSamples(frameSamples) {}

    void prepare() override {}
    int encode(const CDataBuffer& pcm, CDataBuffer& output) override {
        const std::uint32_t size = std::min(pcm.getSize(), output.getSize());
        std::memcpy(output.getData(), pcm.getData(), size);
        return static_cast<int>(size);
    }
    int pullEncode(CDataBuffer& output, CInputProvider* provider) override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++pullsEntered;
            condition.notify_all();
            condition.wait(lock, [this] { return open; });
        }
        const std::size_t need = static_cast<std::size_t>(frameSamples) * 2;
        while (pending.size() < need) {
            CDataBuffer block;
            provider->audioEncoderProvideInput(block);
            if (block.isEmpty()) {
                return 0;
            }
            pending.insert(pending.end(), block.getData(), block.getData() + block.getSize());
        }
        std::memcpy(output.getData(), pending.data(), need);
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(need));
        return static_cast<int>(need);
    }
    int flush() override { return 0; }
    void reset() override { pending.clear(); }

    void hold() {
        std::lock_guard<std::mutex> lock(mutex);
        open = false;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        condition.notify_all();
    }
    // Waits until a pull has been entered that many times.
    bool waitForPulls(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, std::chrono::seconds(30), [&] { return pullsEntered >= count; });
    }

private:
    const int frameSamples;
    std::vector<std::uint8_t> pending;
    std::mutex mutex;
    std::condition_variable condition;
    bool open = true;
    int pullsEntered = 0;
};

// The packets a recorder handed out, copied.
struct SPacketLog {
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<std::uint32_t> sequenceNumbers;
    std::vector<std::vector<std::int16_t>> payloads;

    static void callback(CMediaPacket* packet, CAURecorder*, void* context) {
        SPacketLog* log = static_cast<SPacketLog*>(context);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(packet->getPayloadSize()) / 2);
        if (!samples.empty()) {
            std::memcpy(samples.data(), packet->getPayloadBytes(), samples.size() * 2);
        }
        std::lock_guard<std::mutex> lock(log->mutex);
        log->sequenceNumbers.push_back(packet->getSequenceNumber());
        log->payloads.push_back(std::move(samples));
        log->condition.notify_all();
    }
    bool waitForCount(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, std::chrono::seconds(30), [&] { return sequenceNumbers.size() >= count; });
    }
};

} // namespace AudioTestSupport
