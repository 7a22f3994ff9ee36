// Two clients on the loopback test platform, each with its own audio controller and session,
// in real time: A speaks on the floor, then whispers to B, and B hears it.
#include "Classes/Audio/AUAudioController.h"

#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CVirtualAudioDevice.h"
#include "tests/Classes/Audio/AudioControllerTestSupport.h"
#include "tests/Client/TalkTestSupport.h"

#include <cmath>
#include <cstdio>

namespace {

using AudioControllerTest::CDelegateLog;
using Calls = std::vector<std::string>;

// The speech as it left the microphone and as it reached the speaker, both at 48 000 Hz,
// compared at 16 000 Hz: a coarse search of the delay on 2 kHz envelopes, then a fine one.
struct SComparison {
    double correlation = 0;
    double snr = 0;
    double delayMilliseconds = 0;
};

std::vector<double> decimate(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t count,
                             std::size_t factor) {
    std::vector<double> out;
    for (std::size_t i = from; i + factor <= from + count && i + factor <= samples.size(); i += factor) {
        double sum = 0;
        for (std::size_t k = 0; k < factor; ++k) {
            sum += samples[i + k];
        }
        out.push_back(sum / static_cast<double>(factor));
    }
    return out;
}

double correlationAt(const std::vector<double>& a, const std::vector<double>& b, std::size_t lag, double* gain) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size() && i + lag < b.size(); ++i) {
        ab += a[i] * b[i + lag];
        aa += a[i] * a[i];
        bb += b[i + lag] * b[i + lag];
    }
    if (gain != nullptr) {
        *gain = bb > 0 ? ab / bb : 0;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

SComparison compare(const std::vector<std::int16_t>& microphone, std::size_t spokenFrom, std::size_t spoken,
                    const std::vector<std::int16_t>& speaker) {
    SComparison result;
    // Envelopes at 2 kHz find the delay to within a few samples.
    auto envelope = [](std::vector<double> v) {
        for (double& x : v) {
            x = std::abs(x);
        }
        return v;
    };
    const std::vector<double> said = envelope(decimate(microphone, spokenFrom, spoken, 24));
    const std::vector<double> heard = envelope(decimate(speaker, spokenFrom, speaker.size() - spokenFrom, 24));
    std::size_t coarse = 0;
    double best = -2;
    for (std::size_t lag = 0; lag + said.size() / 2 < heard.size() && lag < 2000 * 2; ++lag) {
        const double c = correlationAt(said, heard, lag, nullptr);
        if (c > best) {
            best = c;
            coarse = lag;
        }
    }
    // The waveforms at 16 kHz, around that delay.
    const std::vector<double> saidFine = decimate(microphone, spokenFrom, spoken, 3);
    const std::vector<double> heardFine = decimate(speaker, spokenFrom, speaker.size() - spokenFrom, 3);
    std::size_t fine = 0;
    best = -2;
    const std::size_t centre = coarse * 8;
    for (std::size_t lag = centre > 40 ? centre - 40 : 0; lag <= centre + 40; ++lag) {
        const double c = correlationAt(saidFine, heardFine, lag, nullptr);
        if (c > best) {
            best = c;
            fine = lag;
        }
    }
    double gain = 0;
    result.correlation = correlationAt(saidFine, heardFine, fine, &gain);
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < saidFine.size() && i + fine < heardFine.size(); ++i) {
        const double error = saidFine[i] - gain * heardFine[i + fine];
        signal += saidFine[i] * saidFine[i];
        noise += error * error;
    }
    result.snr = noise > 0 ? 10 * std::log10(signal / noise) : 99;
    result.delayMilliseconds = static_cast<double>(fine) / 16.0;
    return result;
}

// A client with its own controller and session, the controller told of every client event.
struct SListener {
    SListener(ClientTests::CTalker* talker, CVirtualAudioDevice& device)
        : talker(talker), session(&device, std::chrono::milliseconds(0)), controller(talker->client.get(), &session) {
        controller.setDelegate(&log);
        controller.setModalDelegate(&log);
        talker->client->setEventCallback(
            [](int event, void* context) { static_cast<AUAudioController*>(context)->gandryClientEvent(event); },
            &controller);
        controller.startupAudioSystem();
        controller.setWhisperAudioCodec(talker->client->getWhisperAudioCodec());
        controller.setFloorCodec(talker->client->getNodeAttributes().audio_codec());
        controller.startWhisperPlayback();
    }
    ~SListener() { talker->client->setEventCallback(nullptr, nullptr); }

    ClientTests::CTalker* talker;
    CAudioSession session;
    AUAudioController controller;
    CDelegateLog log;
};

TEST(AUAudioControllerEndToEndTest, SpeechOnTheFloorAndInAWhisperReachesTheListener) {
    constexpr double rate = 48000;
    CVirtualAudioDevice device(rate, 480, CVirtualAudioDevice::ModeRealTime);
    // Generous for a loaded machine running sanitized code: a callback is late only after
    // half a second without one.
    device.setBufferedPeriods(50);
    const std::vector<std::int16_t> speech = CVirtualAudioDevice::speechLike(rate, static_cast<std::size_t>(rate * 120));
    device.setMicrophone(speech, false);
    CAudioEngine::setDevice(&device);
    {
        ClientTests::CTalkFixture fixture;
        ClientTests::CTalker* speakerTalker = fixture.tuned(100);
        ClientTests::CTalker* listenerTalker = fixture.tuned(100);
        ASSERT_NE(speakerTalker, nullptr);
        ASSERT_NE(listenerTalker, nullptr);
        SListener speaker(speakerTalker, device);
        SListener listener(listenerTalker, device);

        for (const bool whisper : {false, true}) {
            SCOPED_TRACE(whisper ? "whisper" : "floor");
            CDistributedGandryClient& client = *speakerTalker->client;
            const std::size_t from = speakerTalker->count();
            if (whisper) {
                ASSERT_EQ(client.requestWhisper(listenerTalker->client->getGandryId()), 1);
                ASSERT_TRUE(speakerTalker->waitFor("subStatus", SubStatusWhispering, from));
                ASSERT_TRUE(speaker.controller.startWhisperStreaming());
            } else {
                ASSERT_EQ(client.requestFloor(), 1);
                ASSERT_TRUE(speakerTalker->waitFor("subStatus", SubStatusFloorGranted, from));
                ASSERT_TRUE(speaker.controller.startFloorStreaming());
            }
            // Counted from the first spoken period to the listener's end of the stream.
            const unsigned lateBefore = device.getLateCallbacks();
            const unsigned underrunsBefore = device.getUnderruns();
            const unsigned dropsBefore = device.getCaptureDrops();
            const std::uint64_t firstPeriod = device.getPeriodsRun();
            ASSERT_TRUE(TestSupport::waitUntil([&] { return device.getPeriodsRun() >= firstPeriod + 300; }));
            const std::uint64_t lastPeriod = device.getPeriodsRun();
            if (whisper) {
                ASSERT_TRUE(speaker.controller.stopWhisperStreaming());
                client.releaseWhisper();
            } else {
                ASSERT_TRUE(speaker.controller.stopFloorStreaming());
                client.releaseFloor();
            }
            const std::string stopped = whisper ? "whisper-stop" : "floor-stop";
            ASSERT_TRUE(TestSupport::waitUntil([&] { return listener.log.has(stopped); }, std::chrono::seconds(60)));
            const std::string kind = whisper ? "whisper" : "floor";
            const std::string source = std::to_string(client.getGandryId());
            EXPECT_EQ(device.getLateCallbacks() - lateBefore, 0u);
            EXPECT_EQ(device.getUnderruns() - underrunsBefore, 0u);
            EXPECT_EQ(device.getCaptureDrops() - dropsBefore, 0u);
            EXPECT_EQ(listener.log.take(), (Calls{kind + "-will " + source, kind + "-start " + source, stopped}));
            EXPECT_TRUE(TestSupport::waitUntil([&] { return !listener.session.isActive() && !speaker.session.isActive(); }));

            const std::size_t spokenFrom = static_cast<std::size_t>(firstPeriod) * 480;
            const std::size_t spoken = static_cast<std::size_t>(lastPeriod - firstPeriod) * 480;
            const SComparison heard = compare(speech, spokenFrom, spoken, device.getSpeakerSamples());
            std::printf("%s: correlation %.3f, SNR %.1f dB, delay %.1f ms\n", kind.c_str(), heard.correlation,
                        heard.snr, heard.delayMilliseconds);
            EXPECT_GT(heard.correlation, 0.6);
            EXPECT_GT(heard.snr, 2.0);
        }
    }
    CAudioEngine::setDevice(nullptr);
}

} // namespace
