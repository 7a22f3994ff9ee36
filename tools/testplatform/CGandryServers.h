#pragma once

#include "tools/testplatform/CChannelManagementServer.h"
#include "tools/testplatform/CDemoParticipant.h"
#include "tools/testplatform/CMediaRelay.h"
#include "tools/testplatform/CParticipantDirectory.h"
#include "tools/testplatform/CPlatformActions.h"
#include "tools/testplatform/CPlatformLog.h"
#include "tools/testplatform/CPlatformOptions.h"
#include "tools/testplatform/CSocialServer.h"
#include "tools/testplatform/CWireFormat.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class AudioBroadcastStartingRequest;
class BroadcastParticipantAttributes;
class BroadcastParticipantUpdate;
class RpcRemoteExceptionPinBoard;

namespace TestPlatform {

// The answer to one RPC request: a response code with what goes with it.
struct CRpcAnswer {
    uint32_t responseCode = 0;
    uint32_t remoteExceptionCode = 0;
    bool hasPinBoard = false;
    std::string pinBoard;
    std::string payload;
};

// The protocol state of the control server and the broadcast servers: registered participants,
// their tuning, the participants of each frequency, floors and whispers. It answers the clients'
// calls and makes the servers' calls to clients through the platform's actions. Runs on the
// platform's loop thread only.
class CGandryServers : public CMediaPolicy, public CParticipantDirectory, private CDemoFloorHost {
public:
    CGandryServers(const CPlatformOptions& options, CPlatformActions& actions, const CPlatformLog& log);
    ~CGandryServers() override;
    void setRelay(CMediaRelay* relay);

    // A request that arrived on a connection of the control server (serverIndex -1) or of a
    // broadcast server.
    CRpcAnswer handleRequest(int connectionId, int serverIndex, const CRpcWireMessage& request);
    void connectionClosed(int connectionId, int serverIndex);
    // The control server's keep-alive call to every registered client.
    void keepaliveClients();

    int controlConnectionOf(uint32_t gandryId) const;
    // A friends-list relation set by a test, without telling anyone.
    void setFriendStatus(const std::string& owner, const std::string& other, int status);
    // The channel-management and message-log state of a test (see CTestPlatform).
    CChannelManagementServer& management() { return *m_management; }
    CSocialServer& social() { return *m_social; }
    std::vector<int> broadcastConnectionsOf(uint32_t gandryId) const;

    bool admitMedia(int channel, const CMediaPacketView& packet) override;
    bool mayHear(int channel, uint32_t participantId) override;
    void joined(int channel, uint32_t participantId) override;

    // CParticipantDirectory, for the extension services.
    std::optional<CParticipantView> participantOfConnection(int connectionId) const override;
    std::optional<CParticipantView> participantById(uint32_t gandryId) const override;
    std::optional<CParticipantView> participantByName(const std::string& username) const override;
    std::vector<uint32_t> participantsOn(uint32_t frequency) const override;
    bool isTuned(uint32_t frequency, uint32_t gandryId) const override;
    CRpcAnswer requestFriendWhisper(int connectionId, const std::string& payload) override;
    CRpcAnswer releaseWhisper(int connectionId, const std::string& payload) override;
    CRpcAnswer rejectWhisper(int connectionId, const std::string& payload) override;
    void sendParticipantUpdate(uint32_t frequency, const BroadcastParticipantUpdate& update) override;
    void sendNodeUpdate(const BroadcastNodeUpdateRequest& request) override;

private:
    // CDemoFloorHost, for the demo participant.
    bool anyoneTuned(uint32_t frequency) const override;
    bool floorFree(uint32_t frequency) const override;
    uint32_t startDemoFloor(uint32_t speakerId, uint32_t frequency) override;
    bool listenersJoined(uint32_t messageId) const override;
    bool sendDemoMedia(uint32_t messageId, uint32_t sequenceNumber, const std::string& payload) override;
    void endDemoFloor(uint32_t messageId) override;

    struct CSession {
        int connectionId = -1;
        uint32_t gandryId = 0;
        std::string username;
        bool guest = false;
        // The frequency the participant last tuned at the control server; 0 none.
        uint32_t frequency = 0;
        int audioState = 1;
        int publicDnd = 0;
        int whisperDnd = 0;
        bool hasDnd = false;
        std::set<std::string> ignores;
    };
    struct CMember {
        uint32_t gandryId = 0;
        int connectionId = -1;
    };
    struct CBinding {
        uint32_t gandryId = 0;
        uint32_t frequency = 0;
    };
    struct CBroadcast {
        uint32_t messageId = 0;
        bool whisper = false;
        // A whisper to a friend rather than to a participant of the same frequency.
        bool friendWhisper = false;
        uint32_t speakerId = 0;
        // The frequency of a floor, the participant a whisper is for.
        uint32_t destinationId = 0;
        int channel = -1;
        uint32_t lastSequence = 0;
        int timer = -1;
        uint32_t timeLimit = 0;
        std::chrono::steady_clock::time_point granted;
    };

    CRpcAnswer clientRegister(int connectionId, const std::string& payload);
    CRpcAnswer setState(int connectionId, const std::string& payload, bool activity);
    CRpcAnswer controlTune(CSession& session, uint32_t frequency);
    CRpcAnswer requestWhisper(CSession& session, const std::string& payload, bool friendWhisper = false);
    CRpcAnswer releaseWhisper(CSession& session, const std::string& payload);
    CRpcAnswer rejectWhisper(CSession& session, const std::string& payload);
    CRpcAnswer whisperIgnore(CSession& session, const std::string& payload, bool add);
    CRpcAnswer setDndStatus(CSession& session, const std::string& payload);
    CRpcAnswer getChannels(const std::string& payload);
    CRpcAnswer broadcastTune(int connectionId, int serverIndex, const std::string& payload);
    CRpcAnswer requestFloor(int connectionId, const std::string& payload);
    CRpcAnswer releaseFloor(int connectionId, const std::string& payload);

    CSession* sessionOfConnection(int connectionId);
    CSession* sessionOfParticipant(uint32_t gandryId);
    static CParticipantView viewOf(const CSession& session);
    void removeSession(int connectionId);
    void fillAttributes(const CSession& session, BroadcastParticipantAttributes& attributes) const;
    void leaveNode(uint32_t gandryId);
    void sendParticipantUpdate(uint32_t frequency, const BroadcastParticipantUpdate& update, uint32_t except);
    uint32_t grant(bool whisper, uint32_t speakerId, uint32_t destinationId, const std::string& channelKey,
                   int timeLimitSeconds);
    // What the listeners are told of a granted broadcast, and the speaker's answer.
    AudioBroadcastStartingRequest startingNotice(const CBroadcast& broadcast) const;
    CRpcAnswer grantAnswer(const CBroadcast& broadcast) const;
    void endBroadcast(uint32_t messageId, int cause, bool notifySpeaker, bool notifyListeners);
    // Ends the broadcast by its time limit once the delay has passed.
    void armTimeLimit(uint32_t messageId, std::chrono::milliseconds delay);
    void floorTimeLimitChanged(uint32_t frequency, uint32_t gandryId, int limit);
    void removeFromFrequency(uint32_t frequency, uint32_t gandryId);
    const CBroadcast* floorOf(uint32_t frequency) const;
    const CBroadcast* whisperBy(uint32_t speakerId) const;
    const CBroadcast* whisperTo(uint32_t destinationId) const;

    const CPlatformOptions& m_options;
    CPlatformActions& m_actions;
    const CPlatformLog& m_log;
    CMediaRelay* m_relay = nullptr;
    uint32_t m_hostIp;
    // Registered control connections, by connection id.
    std::map<int, CSession> m_sessions;
    std::map<uint32_t, int> m_sessionByParticipant;
    // The participants tuned to each frequency at its broadcast server, in tune order.
    std::map<uint32_t, std::vector<CMember>> m_nodes;
    // Which participant and frequency each broadcast connection is tuned to.
    std::map<int, CBinding> m_bindings;
    std::map<uint32_t, CBroadcast> m_broadcasts;
    uint32_t m_nextMessageId = 1;
    uint32_t m_nextGuestId = 500000;
    std::unique_ptr<CSocialServer> m_social;
    std::unique_ptr<CChannelManagementServer> m_management;
    // Null unless the platform runs with its demo participant.
    std::unique_ptr<CDemoParticipant> m_demo;
};

} // namespace TestPlatform
