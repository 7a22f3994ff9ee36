#pragma once

#include "tools/testplatform/CWireFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class BroadcastNodeUpdateRequest;
class BroadcastParticipantUpdate;

namespace TestPlatform {

struct CRpcAnswer;

// One registered participant as the control server sees it.
struct CParticipantView {
    uint32_t gandryId = 0;
    int connectionId = -1;
    // Empty for a guest.
    std::string username;
    // The frequency the participant last tuned at the control server; 0 none.
    uint32_t frequency = 0;
};

// What the extension services ask of the core protocol state: who is registered and tuned
// where, the whisper machinery, and the servers' calls to the tuned participants.
class CParticipantDirectory {
public:
    virtual ~CParticipantDirectory() = default;
    virtual std::optional<CParticipantView> participantOfConnection(int connectionId) const = 0;
    virtual std::optional<CParticipantView> participantById(uint32_t gandryId) const = 0;
    virtual std::optional<CParticipantView> participantByName(const std::string& username) const = 0;
    // The participants tuned to the frequency at its broadcast server.
    virtual std::vector<uint32_t> participantsOn(uint32_t frequency) const = 0;
    // Whether the participant is one of them.
    virtual bool isTuned(uint32_t frequency, uint32_t gandryId) const = 0;
    // A whisper to a friend wherever it is tuned; the friendship was checked by the caller.
    virtual CRpcAnswer requestFriendWhisper(int connectionId, const std::string& payload) = 0;
    virtual CRpcAnswer releaseWhisper(int connectionId, const std::string& payload) = 0;
    virtual CRpcAnswer rejectWhisper(int connectionId, const std::string& payload) = 0;
    // updateParticipant to every participant tuned to the frequency, the one it names too.
    virtual void sendParticipantUpdate(uint32_t frequency, const BroadcastParticipantUpdate& update) = 0;
    // updateNode to every participant tuned to the request's frequency.
    virtual void sendNodeUpdate(const BroadcastNodeUpdateRequest& request) = 0;
};

} // namespace TestPlatform
