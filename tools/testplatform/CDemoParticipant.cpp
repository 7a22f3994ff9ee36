#include "tools/testplatform/CDemoParticipant.h"

#include "QXAudio/CAudioEncoder.h"
#include "QXAudio/SILK/CSILKCodec.h"
#include "QXAudio/SILK/CSILKEncoder.h"
#include "QXAudio/iLBC/CIPhoneIlbcCodec.h"
#include "QXThreads/CDataBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <utility>

namespace TestPlatform {

namespace {

constexpr int silkCodec = 16;
constexpr int greetingMillis = 2000;

// Two seconds of a rising three-note chime, each note faded in and out so the steps do not click.
std::vector<int16_t> chime(int sampleRate, std::size_t samples) {
    const double notes[] = {523.25, 659.25, 783.99};
    const std::size_t total = static_cast<std::size_t>(sampleRate) * greetingMillis / 1000;
    const std::size_t noteLength = total / 3;
    const std::size_t fade = static_cast<std::size_t>(sampleRate) / 100;
    std::vector<int16_t> pcm(samples, 0);
    for (std::size_t index = 0; index < std::min(total, samples); ++index) {
        const std::size_t note = std::min<std::size_t>(index / noteLength, 2);
        const std::size_t into = index - note * noteLength;
        const std::size_t left = noteLength - std::min(into, noteLength);
        const double envelope = std::min({1.0, static_cast<double>(into) / static_cast<double>(fade),
                                          static_cast<double>(left) / static_cast<double>(fade)});
        const double phase = 2 * std::numbers::pi * notes[note] * static_cast<double>(index) / sampleRate;
        pcm[index] = static_cast<int16_t>(9000 * envelope * std::sin(phase));
    }
    return pcm;
}

} // namespace

CDemoParticipant::CDemoParticipant(const CSettings& settings, CPlatformActions& actions, CDemoFloorHost& host,
                                   const CPlatformLog& log)
    : m_settings(settings), m_actions(actions), m_host(host), m_log(log),
      m_greeting(greetingPackets(settings.codec)) {
    m_log.log(CPlatformLog::Info, std::string("Demo participant \"") + name + "\" (" +
                                      std::to_string(settings.gandryId) + ") is on frequency " +
                                      std::to_string(settings.frequency));
}

CDemoParticipant::~CDemoParticipant() {
    cancel(m_greetingTimer);
    cancel(m_replayTimer);
    cancel(m_paceTimer);
}

int CDemoParticipant::packetMillis(int codec) {
    // SILK packets hold 20 ms, iLBC frames (mode 1, one per packet) 30 ms.
    return codec == silkCodec ? 20 : 30;
}

std::vector<std::string> CDemoParticipant::greetingPackets(int codec) {
    std::unique_ptr<CAudioEncoder> encoder;
    int sampleRate = 0;
    int frameSamples = 0;
    if (codec == silkCodec) {
        CSILKCodec silk;
        silk.setSampleRate(16000);
        auto* silkEncoder = static_cast<CSILKEncoder*>(silk.createEncoder());
        encoder.reset(silkEncoder);
        silkEncoder->setMaxInternalSampleRate(16000);
        silkEncoder->setPacketSize(packetMillis(codec));
        silkEncoder->setBitRate(14000);
        silkEncoder->setUseDTX(0);
        sampleRate = silk.getSampleRate();
        frameSamples = silk.getSamplesPerFrame();
    } else {
        CIPhoneIlbcCodec ilbc;
        ilbc.setMode(1);
        encoder.reset(ilbc.createEncoder());
        sampleRate = ilbc.getSampleRate();
        frameSamples = ilbc.getSamplesPerFrame();
    }
    encoder->prepare();
    const int total = sampleRate * greetingMillis / 1000;
    const int frames = (total + frameSamples - 1) / frameSamples;
    std::vector<int16_t> pcm = chime(sampleRate, static_cast<std::size_t>(frames) * frameSamples);
    std::vector<std::string> packets;
    for (int frame = 0; frame < frames; ++frame) {
        const CDataBuffer input(pcm.data() + static_cast<std::size_t>(frame) * frameSamples,
                                static_cast<uint32_t>(frameSamples * 2), CDataBuffer::ModeBorrow);
        CDataBuffer output(1024);
        const int written = encoder->encode(input, output);
        packets.emplace_back(reinterpret_cast<const char*>(output.getData()), static_cast<std::size_t>(written));
    }
    return packets;
}

void CDemoParticipant::tuningChanged(uint32_t frequency) {
    if (frequency == m_settings.frequency) {
        settle();
    }
}

void CDemoParticipant::floorGranted(uint32_t frequency, uint32_t messageId) {
    if (frequency != m_settings.frequency) {
        return;
    }
    m_heard[messageId];
    settle();
}

void CDemoParticipant::floorMedia(uint32_t frequency, const CMediaPacketView& packet) {
    if (frequency != m_settings.frequency || packet.sourceId == m_settings.gandryId) {
        return;
    }
    const auto floor = m_heard.find(packet.messageId);
    if (floor != m_heard.end()) {
        floor->second.emplace(packet.sequenceNumber, packet.payload);
    }
}

void CDemoParticipant::floorEnded(uint32_t frequency, uint32_t messageId, uint32_t speakerId) {
    if (frequency != m_settings.frequency) {
        return;
    }
    if (speakerId == m_settings.gandryId) {
        if (messageId == m_messageId) {
            // Ended by the platform (its time limit), not by the last packet.
            m_messageId = 0;
            stopSpeaking();
        }
        settle();
        return;
    }
    const auto heard = m_heard.find(messageId);
    if (heard == m_heard.end() || heard->second.empty()) {
        m_heard.erase(messageId);
        settle();
        return;
    }
    // A newer floor's replay replaces one still waiting.
    cancel(m_replayTimer);
    for (auto other = m_heard.begin(); other != m_heard.end();) {
        other = other->first != messageId && other->first < messageId ? m_heard.erase(other) : std::next(other);
    }
    m_replayTimer = m_actions.schedule(m_settings.replayDelay, [this, messageId] {
        m_replayTimer = -1;
        replay(messageId);
    });
    settle();
}

void CDemoParticipant::listenerJoined(uint32_t messageId) {
    if (messageId == m_messageId && !m_sending && m_host.listenersJoined(messageId)) {
        beginSending();
    }
}

void CDemoParticipant::settle() {
    const bool quiet = m_host.anyoneTuned(m_settings.frequency) && m_host.floorFree(m_settings.frequency) &&
                       m_messageId == 0 && m_replayTimer < 0;
    if (!quiet) {
        cancel(m_greetingTimer);
    } else if (m_greetingTimer < 0) {
        // The period counts from the moment the frequency became quiet with somebody listening.
        m_greetingTimer = m_actions.schedule(m_settings.greetingPeriod, [this] {
            m_greetingTimer = -1;
            greet();
        });
    }
}

void CDemoParticipant::greet() {
    speak(m_greeting, "greeting");
}

void CDemoParticipant::replay(uint32_t messageId) {
    const auto heard = m_heard.find(messageId);
    if (heard == m_heard.end()) {
        settle();
        return;
    }
    std::vector<std::string> packets;
    for (const auto& [sequence, payload] : heard->second) {
        packets.push_back(payload);
    }
    m_heard.erase(heard);
    speak(std::move(packets), "replay of broadcast " + std::to_string(messageId));
}

void CDemoParticipant::speak(std::vector<std::string> packets, const std::string& what) {
    const uint32_t frequency = m_settings.frequency;
    if (!m_host.anyoneTuned(frequency) || !m_host.floorFree(frequency) || m_messageId != 0) {
        // Nobody to hear it, or somebody else speaks: this one is dropped.
        settle();
        return;
    }
    m_messageId = m_host.startDemoFloor(m_settings.gandryId, frequency);
    if (m_messageId == 0) {
        settle();
        return;
    }
    m_log.log(CPlatformLog::Info, std::string("Demo participant speaks its ") + what + " as broadcast " +
                                      std::to_string(m_messageId) + " (" + std::to_string(packets.size()) +
                                      " packets)");
    m_packets = std::move(packets);
    m_next = 0;
    m_sending = false;
    if (m_host.listenersJoined(m_messageId)) {
        beginSending();
        return;
    }
    // Speech starts once the listeners have joined the media channel, or after the lead-in.
    m_paceTimer = m_actions.schedule(m_settings.leadIn, [this] {
        m_paceTimer = -1;
        beginSending();
    });
}

void CDemoParticipant::beginSending() {
    if (m_sending || m_messageId == 0) {
        return;
    }
    cancel(m_paceTimer);
    m_sending = true;
    m_paceStart = std::chrono::steady_clock::now();
    sendNext();
}

void CDemoParticipant::sendNext() {
    m_paceTimer = -1;
    if (m_next >= m_packets.size() ||
        !m_host.sendDemoMedia(m_messageId, static_cast<uint32_t>(m_next + 1), m_packets[m_next])) {
        const uint32_t messageId = m_messageId;
        stopSpeaking();
        if (messageId != 0) {
            m_messageId = 0;
            m_host.endDemoFloor(messageId);
        }
        settle();
        return;
    }
    ++m_next;
    // Paced one packet per frame from the first, so late timers do not add up.
    const auto due = m_paceStart + std::chrono::milliseconds(packetMillis(m_settings.codec) * static_cast<long>(m_next));
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    m_paceTimer = m_actions.schedule(std::max(wait, std::chrono::milliseconds(0)), [this] { sendNext(); });
}

void CDemoParticipant::stopSpeaking() {
    cancel(m_paceTimer);
    m_sending = false;
    m_packets.clear();
    m_next = 0;
}

void CDemoParticipant::cancel(int& timer) {
    if (timer >= 0) {
        m_actions.cancel(timer);
        timer = -1;
    }
}

} // namespace TestPlatform
