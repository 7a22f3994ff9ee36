#pragma once

#include "tools/testplatform/CPlatformActions.h"
#include "tools/testplatform/CPlatformLog.h"
#include "tools/testplatform/CWireFormat.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TestPlatform {

// What the demo participant asks of the platform's protocol state to speak on its frequency.
class CDemoFloorHost {
public:
    virtual ~CDemoFloorHost() = default;
    // Whether any participant is tuned to the frequency at its broadcast server.
    virtual bool anyoneTuned(uint32_t frequency) const = 0;
    virtual bool floorFree(uint32_t frequency) const = 0;
    // Grants the frequency's floor to the speaker and tells the tuned participants it starts;
    // returns its message id, 0 when the floor is taken.
    virtual uint32_t startDemoFloor(uint32_t speakerId, uint32_t frequency) = 0;
    // Whether every participant tuned to the floor's frequency has joined its media channel.
    virtual bool listenersJoined(uint32_t messageId) const = 0;
    // Relays one media packet of the floor to its listeners; false when the floor has ended.
    virtual bool sendDemoMedia(uint32_t messageId, uint32_t sequenceNumber, const std::string& payload) = 0;
    // Ends the floor as its speaker's release would.
    virtual void endDemoFloor(uint32_t messageId) = 0;
};

// A participant of the platform's own, for trying the app alone: it sits on one frequency and,
// while somebody is tuned there and the floor has been free for a greeting period, speaks a short
// tune encoded with the frequency's codec. A replay delay after another participant's floor
// ends, it speaks that floor's packets again as its own floor. Runs on the platform's loop thread.
class CDemoParticipant {
public:
    static constexpr const char* name = "echo";

    struct CSettings {
        uint32_t gandryId = 0;
        uint32_t frequency = 0;
        // AudioCodec number of the frequency: 16 SILK, 0 iLBC.
        int codec = 16;
        std::chrono::milliseconds greetingPeriod{30000};
        std::chrono::milliseconds replayDelay{1000};
        // The longest wait after a grant for the listeners to join the media channel.
        std::chrono::milliseconds leadIn{1000};
    };

    CDemoParticipant(const CSettings& settings, CPlatformActions& actions, CDemoFloorHost& host,
                     const CPlatformLog& log);
    ~CDemoParticipant();
    CDemoParticipant(const CDemoParticipant&) = delete;
    CDemoParticipant& operator=(const CDemoParticipant&) = delete;

    uint32_t gandryId() const { return m_settings.gandryId; }
    uint32_t frequency() const { return m_settings.frequency; }

    // ---- What happens on the platform ----
    // Somebody tuned to or left the frequency.
    void tuningChanged(uint32_t frequency);
    // Another participant was granted the frequency's floor.
    void floorGranted(uint32_t frequency, uint32_t messageId);
    // A media packet of a floor on the frequency was relayed.
    void floorMedia(uint32_t frequency, const CMediaPacketView& packet);
    // A floor on the frequency ended, the demo participant's own too.
    void floorEnded(uint32_t frequency, uint32_t messageId, uint32_t speakerId);
    // A listener joined the media channel of the demo participant's floor.
    void listenerJoined(uint32_t messageId);

    // The greeting's encoded packets (one frame each) for the codec number.
    static std::vector<std::string> greetingPackets(int codec);
    // Milliseconds of audio in one packet of the codec.
    static int packetMillis(int codec);

private:
    // Arms the greeting period when the frequency is quiet and somebody listens; drops it when not.
    void settle();
    void greet();
    void replay(uint32_t messageId);
    void speak(std::vector<std::string> packets, const std::string& what);
    void beginSending();
    void sendNext();
    void stopSpeaking();
    void cancel(int& timer);

    CSettings m_settings;
    CPlatformActions& m_actions;
    CDemoFloorHost& m_host;
    const CPlatformLog& m_log;
    std::vector<std::string> m_greeting;

    int m_greetingTimer = -1;
    int m_replayTimer = -1;
    // The floors of others being heard and the ended ones awaiting their replay, by message id:
    // payloads by sequence number.
    std::map<uint32_t, std::map<uint32_t, std::string>> m_heard;

    // The demo participant's own floor.
    uint32_t m_messageId = 0;
    bool m_sending = false;
    std::vector<std::string> m_packets;
    std::size_t m_next = 0;
    int m_paceTimer = -1;
    std::chrono::steady_clock::time_point m_paceStart;
};

} // namespace TestPlatform
