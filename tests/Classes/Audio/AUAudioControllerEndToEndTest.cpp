// Two clients on the loopback test platform, each with its own audio controller and session,
// on one virtual device run in steps: A speaks on the floor, then whispers to B, and B hears
// it, with SILK and with iLBC.
#include "Classes/Audio/AUAudioController.h"

#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CVirtualAudioDevice.h"
#include "Client/CMessagePacketQueue.h"
#include "QXAudio/CAUPlayer.h"
#include "QXAudio/CAURecorder.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "tests/Classes/Audio/AudioControllerTestSupport.h"
#include "tests/Client/TalkTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using AudioControllerTest::CDelegateLog;
using Calls = std::vector<std::string>;

// The speech as it left the microphone and as it reached the speaker, both at 48 000 Hz,
// compared within the codec's band at its rate: a coarse search of the delay on 2 kHz
// envelopes, then a fine one. What the codec does not carry is filtered from both sides, so
// that it does not count as noise.
struct SComparison {
    double correlation = 0;
    double snr = 0;
    double delayMilliseconds = 0;
    // The heard level against the said one.
    double levelDb = 0;
    // 20 ms stretches of talk that came out at least 20 dB quieter than they went in.
    int gaps = 0;
    // The largest distance, in samples at the codec's rate, between the delay of any half
    // second and the delay of the whole: audio lost or added on the way moves what follows.
    int delayShift = 0;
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

// The samples from `from` on (count of them), band-passed between lowHz and highHz by a
// windowed sinc and taken every factor-th.
std::vector<double> bandLimited(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t count,
                                double lowHz, double highHz, std::size_t factor) {
    constexpr int half = 240;
    std::vector<double> taps(2 * half + 1);
    auto lowPass = [](double cutoff, int k) {
        return k == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * k) / (M_PI * k);
    };
    for (int k = -half; k <= half; ++k) {
        const double window = 0.54 + 0.46 * std::cos(M_PI * k / half);
        taps[static_cast<std::size_t>(k + half)] =
            (lowPass(highHz / 48000.0, k) - lowPass(lowHz / 48000.0, k)) * window;
    }
    std::vector<double> out;
    const std::size_t end = std::min(samples.size(), from + count);
    for (std::size_t i = from; i < end; i += factor) {
        double y = 0;
        for (int k = -half; k <= half; ++k) {
            const long j = static_cast<long>(i) + k;
            if (j >= 0 && j < static_cast<long>(samples.size())) {
                y += taps[static_cast<std::size_t>(k + half)] * samples[static_cast<std::size_t>(j)];
            }
        }
        out.push_back(y);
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
                    const std::vector<std::int16_t>& speaker, double lowHz, double highHz, std::size_t factor) {
    const std::size_t rate = 48000 / factor;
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
    // The waveforms at the codec's rate, around that delay.
    const std::vector<double> saidFine = bandLimited(microphone, spokenFrom, spoken, lowHz, highHz, factor);
    const std::vector<double> heardFine =
        bandLimited(speaker, spokenFrom, speaker.size() - spokenFrom, lowHz, highHz, factor);
    std::size_t fine = 0;
    best = -2;
    const std::size_t centre = coarse * 24 / factor;
    // 5 ms either side: the envelopes find the delay to within a pitch period or so.
    const std::size_t reach = rate / 200;
    for (std::size_t lag = centre > reach ? centre - reach : 0; lag <= centre + reach; ++lag) {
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
    result.delayMilliseconds = static_cast<double>(fine) * 1000.0 / static_cast<double>(rate);
    double heardEnergy = 0;
    for (std::size_t i = 0; i < saidFine.size() && i + fine < heardFine.size(); ++i) {
        heardEnergy += heardFine[i + fine] * heardFine[i + fine];
    }
    result.levelDb = signal > 0 && heardEnergy > 0 ? 10 * std::log10(heardEnergy / signal) : -99;
    // Stretches of 20 ms, where the talk is not in a pause.
    const std::size_t stretch = rate / 50;
    double peak = 0;
    for (double x : saidFine) {
        peak = std::max(peak, x * x);
    }
    for (std::size_t at = 0; at + stretch <= saidFine.size() && at + fine + stretch <= heardFine.size(); at += stretch) {
        double in = 0, out = 0;
        for (std::size_t i = at; i < at + stretch; ++i) {
            in += saidFine[i] * saidFine[i];
            out += heardFine[i + fine] * heardFine[i + fine];
        }
        if (in / stretch > peak * 1e-3 && out < in / 100) {
            ++result.gaps;
        }
    }
    // The delay of each half second, searched 10 ms either side of the whole's.
    const std::size_t half = rate / 2;
    for (std::size_t at = 0; at + half <= saidFine.size(); at += half) {
        const std::vector<double> part(saidFine.begin() + static_cast<long>(at),
                                       saidFine.begin() + static_cast<long>(at + half));
        double energy = 0;
        for (double x : part) {
            energy += x * x;
        }
        if (energy / half < peak * 1e-3) {
            continue;
        }
        const std::vector<double> heardPart(heardFine.begin() + static_cast<long>(std::min(at, heardFine.size())),
                                            heardFine.end());
        double localBest = -2;
        int local = 0;
        const int reachLocal = static_cast<int>(rate / 100);
        for (int lag = std::max<int>(0, static_cast<int>(fine) - reachLocal); lag <= static_cast<int>(fine) + reachLocal;
             ++lag) {
            const double c = correlationAt(part, heardPart, static_cast<std::size_t>(lag), nullptr);
            if (c > localBest) {
                localBest = c;
                local = lag;
            }
        }
        result.delayShift = std::max(result.delayShift, std::abs(local - static_cast<int>(fine)));
    }
    return result;
}

// Packets of the broadcast the player has, or has played: in step mode none is missing, so
// the count says how far the broadcast has come.
std::size_t packetsReached(CAUPlayer* player) {
    CAudioPacketQueue* queue = player->getAudioPacketQueue();
    CThreadMutexLocker lock(&queue->getMutex());
    const std::uint32_t id = queue->getFirstMessageId();
    CMessagePacketQueue* packets = id != 0 ? queue->findQueue(id) : nullptr;
    std::size_t count = packets != nullptr ? packets->getPacketMap().sizeAndFront().first : 0;
    if (id != 0 && player->getMessageId() == id) {
        count += player->getNextSequenceNumber() - 1;
    }
    return count;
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

// What the path must give, near what its codec alone gives at its rate (about 8 dB for both
// in their bands: SILK at 16 kHz from 100 Hz to 7 kHz, iLBC at 8 kHz in the telephone band,
// below which its encoder's high-pass takes the signal away), with the margin a loaded
// machine needs. A path that loses audio shows gaps or a moving delay; one that garbles it
// falls far below the correlation.
struct SCodecCase {
    const char* name;
    int codec;
    double packetMilliseconds;
    // The band compared, and 48 kHz over the codec's rate.
    double lowHz;
    double highHz;
    std::size_t factor;
    double minimumCorrelation;
    double minimumSnr;
    // Samples at the codec's rate.
    int maximumDelayShift;
};

TEST(AUAudioControllerEndToEndTest, SpeechOnTheFloorAndInAWhisperReachesTheListener) {
    const SCodecCase cases[] = {
        {"SILK", AUAudioController::AudioCodecSILK, 20, 100, 7000, 3, 0.85, 5.5, 2},
        {"iLBC", AUAudioController::AudioCodecILBC, 30, 300, 3400, 6, 0.85, 5.5, 2},
    };
    for (const SCodecCase& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr double rate = 48000;
        // In steps: each period runs once everything spoken before it has reached the listener,
        // as on an unloaded network, so that a loaded machine slows the test down without
        // making a late packet of it.
        CVirtualAudioDevice device(rate, 480, CVirtualAudioDevice::ModeStep);
        const std::vector<std::int16_t> speech =
            CVirtualAudioDevice::speechLike(rate, static_cast<std::size_t>(rate * 120));
        device.setMicrophone(speech, false);
        CAudioEngine::setDevice(&device);
        {
            TestPlatform::CPlatformOptions options = ClientTests::CClientFixture::quietOptions();
            options.floorCodec = c.codec;
            options.whisperCodec = c.codec;
            ClientTests::CTalkFixture fixture(options);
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
                const unsigned underrunsBefore = device.getUnderruns();
                const unsigned dropsBefore = device.getCaptureDrops();
                const std::uint64_t firstPeriod = device.getPeriodsRun();
                CAURecorder* recorder =
                    whisper ? speaker.controller.getWhisperRecorder() : speaker.controller.getFloorRecorder();
                CAUPlayer* player =
                    whisper ? listener.controller.getWhisperPlayer() : listener.controller.getFloorPlayer();
                const std::uint64_t frameSamples = c.codec == AUAudioController::AudioCodecSILK ? 320 : 240;
                const std::string kind = whisper ? "whisper" : "floor";
                const std::string source = std::to_string(client.getGandryId());
                for (int period = 0; period < 300; ++period) {
                    device.advance(1);
                    // And once the eighth packet is there, the player has started.
                    const std::size_t due = static_cast<std::size_t>(recorder->getCapturedFrames() / frameSamples);
                    ASSERT_TRUE(TestSupport::waitUntil(
                        [&] {
                            return packetsReached(player) >= due &&
                                   (due < CAUPlayer::startThreshold || listener.log.has(kind + "-start " + source));
                        },
                        std::chrono::seconds(60)))
                        << "period " << period << ": " << packetsReached(player) << " of " << due;
                }
                const std::uint64_t lastPeriod = device.getPeriodsRun();
                if (whisper) {
                    ASSERT_TRUE(speaker.controller.stopWhisperStreaming());
                    client.releaseWhisper();
                } else {
                    ASSERT_TRUE(speaker.controller.stopFloorStreaming());
                    client.releaseFloor();
                }
                const std::string stopped = whisper ? "whisper-stop" : "floor-stop";
                // The listener plays out what it holds, then its player stops.
                for (int period = 0; period < 200 && !listener.log.has(stopped); ++period) {
                    device.advance(1);
                    TestSupport::waitUntil([&] { return listener.log.has(stopped); }, std::chrono::milliseconds(20));
                }
                ASSERT_TRUE(
                    TestSupport::waitUntil([&] { return listener.log.has(stopped); }, std::chrono::seconds(60)));
                EXPECT_EQ(device.getUnderruns() - underrunsBefore, 0u);
                EXPECT_EQ(device.getCaptureDrops() - dropsBefore, 0u);
                EXPECT_EQ(listener.log.take(), (Calls{kind + "-will " + source, kind + "-start " + source, stopped}));
                EXPECT_TRUE(TestSupport::waitUntil(
                    [&] { return !listener.session.isActive() && !speaker.session.isActive(); }));

                const std::size_t spokenFrom = static_cast<std::size_t>(firstPeriod) * 480;
                const std::size_t spoken = static_cast<std::size_t>(lastPeriod - firstPeriod) * 480;
                const SComparison heard =
                    compare(speech, spokenFrom, spoken, device.getSpeakerSamples(), c.lowHz, c.highHz, c.factor);
                std::printf("%s %s: correlation %.3f, SNR %.1f dB, delay %.1f ms (%.0f samples at 48 kHz), level "
                            "%+.1f dB, %d gaps, delay shift %d samples at the codec's rate\n",
                            c.name, kind.c_str(), heard.correlation, heard.snr, heard.delayMilliseconds,
                            heard.delayMilliseconds * 48, heard.levelDb, heard.gaps, heard.delayShift);
                EXPECT_GT(heard.correlation, c.minimumCorrelation);
                EXPECT_GT(heard.snr, c.minimumSnr);
                EXPECT_EQ(heard.gaps, 0);
                EXPECT_LE(heard.delayShift, c.maximumDelayShift);
                // The player starts with 8 packets queued: mouth to ear is that, give or take a
                // device period (its capture and render run side by side), and at most one packet
                // more with the resamplers' delays (5 ms).
                const double beyondPrefill = heard.delayMilliseconds - 8 * c.packetMilliseconds;
                EXPECT_GE(beyondPrefill, -10.0);
                EXPECT_LE(beyondPrefill, c.packetMilliseconds + 15.0);
            }
        }
        CAudioEngine::setDevice(nullptr);
    }
}

} // namespace
