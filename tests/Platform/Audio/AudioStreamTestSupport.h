#pragma once

#include "Platform/Audio/CAudioStream.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace AudioStreamTestSupport {

// A stream's callbacks: render plays a script of block sizes (the share of each asked block
// it fills, with an impulse or a constant), input keeps what it was handed and, while held,
// keeps the engine's input thread waiting in the callback.
struct SStreamClient {
    CAudioStream* stream = nullptr;
    std::mutex mutex;
    std::deque<int> renderShares;  // per render: 100 full, 50 half, 0 nothing; empty: full
    std::int16_t value = 1000;
    bool impulse = false;
    std::vector<std::int16_t> captured;
    std::vector<unsigned> captureBlocks;
    // Signalled after each captured block, and waited on while held.
    std::condition_variable changed;
    bool held = false;

    static int render(void* context, std::uint32_t*, const AudioTimeStamp* timeStamp, std::uint32_t,
                      std::uint32_t frames, AudioBufferList* data) {
        SStreamClient* client = static_cast<SStreamClient*>(context);
        int share = 100;
        {
            std::lock_guard<std::mutex> lock(client->mutex);
            if (!client->renderShares.empty()) {
                share = client->renderShares.front();
                client->renderShares.pop_front();
            }
        }
        const std::uint32_t filled = frames * static_cast<std::uint32_t>(share) / 100;
        std::int16_t* samples = static_cast<std::int16_t*>(data->buffers[0].data);
        for (std::uint32_t i = 0; i < filled; ++i) {
            samples[i] = client->impulse ? (timeStamp->sampleTime + i == 0 ? 20000 : 0) : client->value;
        }
        data->buffers[0].dataByteSize = filled * 2;
        return 0;
    }
    static int input(void* context, std::uint32_t* flags, const AudioTimeStamp* timeStamp, std::uint32_t bus,
                     std::uint32_t frames, AudioBufferList*) {
        SStreamClient* client = static_cast<SStreamClient*>(context);
        std::int16_t block[CAudioStream::maximumBlockFrames];
        AudioBufferList list{1, {{1, sizeof(block), block}}};
        const int status = client->stream->renderInput(flags, timeStamp, bus, frames, &list);
        std::unique_lock<std::mutex> lock(client->mutex);
        client->captureBlocks.push_back(list.buffers[0].dataByteSize / 2);
        client->captured.insert(client->captured.end(), block, block + list.buffers[0].dataByteSize / 2);
        client->changed.notify_all();
        client->changed.wait(lock, [client] { return !client->held; });
        return status;
    }
};

// Builds and starts a stream the way the audio units do, without their step texts.
inline std::unique_ptr<CAudioStream> startStream(CAudioDevice* device, SStreamClient& client, double rate, bool input) {
    CAudioStream* raw = nullptr;
    EXPECT_EQ(CAudioStream::create(device, input ? EAudioStep::InstantiateUnit : EAudioStep::CreateGraph, &raw), 0);
    std::unique_ptr<CAudioStream> stream(raw);
    client.stream = raw;
    EXPECT_EQ(stream->enable(EAudioStep::EnableInput, input, true), 0);
    EXPECT_EQ(stream->setFormat(EAudioStep::SetOutputStreamFormat, rate, 1), 0);
    if (input) {
        EXPECT_EQ(stream->setInputCallback(EAudioStep::SetRecordingCallback, &SStreamClient::input, &client), 0);
    } else {
        EXPECT_EQ(stream->setRenderCallback(EAudioStep::SetPlaybackCallback, &SStreamClient::render, &client), 0);
    }
    EXPECT_EQ(stream->initialize(EAudioStep::InitializeGraph), 0);
    EXPECT_EQ(stream->start(EAudioStep::StartGraph), 0);
    return stream;
}

} // namespace AudioStreamTestSupport
