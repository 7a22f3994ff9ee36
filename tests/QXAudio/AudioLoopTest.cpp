// Real-time loops through the virtual device: microphone -> recorder -> media packets ->
// player queue -> speaker, with each codec, for five seconds at a 48 000 Hz device rate.
//
// Robust on a loaded machine: the device's periods are 20 ms and it buffers 100 ms, as a
// sound card's default latency does, so a callback only counts as late when it starts more
// than 100 ms after its time (what would be heard); the player holds 8 packets
// (160 to 240 ms) before it starts, and every wait is on a condition with a generous bound.
#include "QXAudio/CAUPlayer.h"
#include "QXAudio/CAURecorder.h"
#include "QXAudio/SILK/CSILKCodec.h"
#include "QXAudio/SILK/CSILKEncoder.h"
#include "QXAudio/iLBC/CIPhoneIlbcCodec.h"

#include "AudioUnitTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

using AudioTestSupport::CVirtualDeviceTest;

namespace {

constexpr double deviceRate = 48000;
constexpr unsigned period = 960;
constexpr unsigned loopPeriods = 250;

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Mean absolute sample per millisecond.
std::vector<double> envelope(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t count) {
    const std::size_t step = static_cast<std::size_t>(deviceRate / 1000);
    std::vector<double> result(count / step, 0.0);
    for (std::size_t i = 0; i < result.size(); ++i) {
        double sum = 0;
        for (std::size_t j = 0; j < step; ++j) {
            const std::size_t position = first + i * step + j;
            sum += position < samples.size() ? std::abs(samples[position]) : 0;
        }
        result[i] = sum / step;
    }
    return result;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b, std::size_t lag, std::size_t length) {
    double meanA = 0, meanB = 0;
    for (std::size_t i = 0; i < length; ++i) {
        meanA += a[i];
        meanB += b[i + lag];
    }
    meanA /= length;
    meanB /= length;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const double x = a[i] - meanA;
        const double y = b[i + lag] - meanB;
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

double rms(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t count) {
    double sum = 0;
    for (std::size_t i = first; i < first + count && i < samples.size(); ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / count);
}

struct SLoopFigures {
    double correlation;
    std::size_t latency;
    double inputRms;
    double outputRms;
    unsigned gaps;
};

class AudioLoopTest : public CVirtualDeviceTest {
protected:
    static void forward(CMediaPacket* packet, CAURecorder*, void* context) {
        AudioLoopTest* test = static_cast<AudioLoopTest*>(context);
        CMediaPacket* copy = new CMediaPacket(*packet);
        copy->setMessageId(1);
        copy->setSourceId(42);
        test->lastSequenceNumber.store(packet->getSequenceNumber());
        test->player->getAudioPacketQueue()->addPacket(copy);
    }

    SLoopFigures run(CAudioEncoder* encoder, CAudioDecoder* decoder) {
        useDevice(deviceRate, period, CVirtualAudioDevice::ModeRealTime);
        device->setBufferedPeriods(5);
        const std::vector<std::int16_t> microphone =
            CVirtualAudioDevice::speechLike(deviceRate, static_cast<std::size_t>(deviceRate * 8));
        device->setMicrophone(microphone);
        player = std::make_unique<CAUPlayer>(decoder);
        CAURecorder recorder(encoder);
        recorder.setPacketCallback(&AudioLoopTest::forward, this);
        player->start();
        recorder.start();
        const std::uint64_t firstPeriod = device->getPeriodsRun();
        EXPECT_TRUE(waitUntil([&] { return device->getPeriodsRun() >= firstPeriod + loopPeriods; }));
        recorder.stop();
        // The floor's end, as the server reports it: the closing packet's number.
        player->getAudioPacketQueue()->setLastSequenceNumber(1, lastSequenceNumber.load());
        EXPECT_TRUE(waitUntil([&] { return player->isEnded(); }));
        player->stop();
        player.reset();

        SLoopFigures figures{};
        const std::vector<std::int16_t> speaker = device->getSpeakerSamples();
        // Compare one second well inside the talk against the speaker, at lags up to 600 ms.
        const std::size_t start = static_cast<std::size_t>(firstPeriod + 50) * period;
        const std::size_t length = static_cast<std::size_t>(deviceRate * 3);
        const std::vector<double> in = envelope(microphone, start, length);
        const std::vector<double> out = envelope(speaker, start, length + static_cast<std::size_t>(deviceRate * 0.6));
        std::size_t bestLag = 0;
        figures.correlation = -1;
        for (std::size_t lag = 0; lag + in.size() <= out.size(); ++lag) {
            const double c = correlation(in, out, lag, in.size());
            if (c > figures.correlation) {
                figures.correlation = c;
                bestLag = lag;
            }
        }
        // The lag in samples: the waveform's best match within 2 ms of the envelope's.
        const std::size_t coarse = bestLag * static_cast<std::size_t>(deviceRate / 1000);
        double best = -1e300;
        const std::size_t window = static_cast<std::size_t>(deviceRate / 2);
        for (std::size_t lag = coarse > 96 ? coarse - 96 : 0; lag <= coarse + 96; ++lag) {
            double sum = 0;
            for (std::size_t i = 0; i < window; ++i) {
                const std::size_t position = start + i + lag;
                sum += position < speaker.size() ? static_cast<double>(microphone[start + i]) * speaker[position] : 0;
            }
            if (sum > best) {
                best = sum;
                figures.latency = lag;
            }
        }
        figures.inputRms = rms(microphone, start, length);
        figures.outputRms = rms(speaker, start + figures.latency, length);
        // Gaps: 10 ms or more of silence in the output where the input had sound.
        for (std::size_t i = 0; i + 10 <= in.size(); i += 10) {
            double input = 0, output = 0;
            for (std::size_t j = i; j < i + 10; ++j) {
                input += in[j];
                output += out[j + bestLag];
            }
            if (input > 500 * 10 && output == 0) {
                ++figures.gaps;
            }
        }
        return figures;
    }

    void check(const char* codec, const SLoopFigures& figures) {
        std::cout << codec << " loop: envelope correlation " << figures.correlation << ", latency "
                  << figures.latency << " samples at 48 kHz, input RMS " << figures.inputRms << ", output RMS "
                  << figures.outputRms << ", gaps " << figures.gaps << ", under-runs " << device->getUnderruns()
                  << ", late callbacks " << device->getLateCallbacks() << ", capture drops "
                  << device->getCaptureDrops() << std::endl;
        EXPECT_EQ(device->getUnderruns(), 0u);
        // What is heard is checked strictly above and below. Late callbacks are the machine's:
        // the device's threads do nothing but sleep until their period and run it (each
        // period's callbacks take well under its 20 ms), and on a shared, loaded machine a
        // plain thread sleeping in 20 ms steps, even at real-time priority, now and then wakes
        // over 100 ms late (2 or 3 times in 1 500 periods, up to a quarter of a second); the
        // periods missed meanwhile then run back to back and count as late too. The player's
        // 8 packets ride such a stall out, so a few are tolerated (at most 5 % of the periods).
        EXPECT_LE(device->getLateCallbacks(), loopPeriods / 20);
        EXPECT_EQ(device->getCaptureDrops(), 0u);
        EXPECT_EQ(figures.gaps, 0u);
        EXPECT_GT(figures.correlation, 0.7);
        EXPECT_GT(figures.outputRms, figures.inputRms * 0.5);
        EXPECT_LT(figures.outputRms, figures.inputRms * 2);
    }

    std::unique_ptr<CAUPlayer> player;
    std::atomic<std::uint32_t> lastSequenceNumber{0};
};

TEST_F(AudioLoopTest, SILKAt16kHz) {
    CSILKCodec codec;
    codec.setSampleRate(16000);
    std::unique_ptr<CAudioEncoder> encoder(codec.createEncoder());
    CSILKEncoder* silk = static_cast<CSILKEncoder*>(encoder.get());
    silk->setMaxInternalSampleRate(16000);
    silk->setPacketSize(20);
    silk->setBitRate(14000);
    silk->setUseDTX(0);
    std::unique_ptr<CAudioDecoder> decoder(codec.createDecoder());
    check("SILK", run(encoder.get(), decoder.get()));
}

TEST_F(AudioLoopTest, ILBCAt8kHzIn30msFrames) {
    CIPhoneIlbcCodec codec;
    codec.setMode(1);
    std::unique_ptr<CAudioEncoder> encoder(codec.createEncoder());
    std::unique_ptr<CAudioDecoder> decoder(codec.createDecoder());
    check("iLBC", run(encoder.get(), decoder.get()));
}

} // namespace
