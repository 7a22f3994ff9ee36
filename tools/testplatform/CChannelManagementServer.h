#pragma once

#include "tools/testplatform/CParticipantDirectory.h"
#include "tools/testplatform/CPlatformLog.h"
#include "tools/testplatform/CPlatformOptions.h"
#include "tools/testplatform/CWireFormat.h"

#include "BroadcastNodeExtendedAttributes.pb.h"
#include "ChannelAdminAttributes.pb.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class BroadcastNodeAttributes;
class BroadcastParticipantAttributes;
class GlobalChannelEntry;

namespace TestPlatform {

class CMediaRelay;
class CSocialServer;
struct CRpcAnswer;

// The control server's channel-management services, kept in memory per frequency: admin
// attributes, admins, vote-outs, locks and keys, ban lists and extended attributes. A
// frequency's owner comes from the account book. Changes reach the tuned participants as
// participant and node updates. Runs on the platform's loop thread only.
class CChannelManagementServer {
public:
    // What this server needs the broadcast servers to do beyond the directory's calls.
    struct CBroadcastHooks {
        // Take the participant off the frequency and end its broadcast session there (a ban).
        std::function<void(uint32_t frequency, uint32_t gandryId)> removeFromFrequency;
        // The participant's floor time limit on the frequency changed; a floor it holds now
        // ends by the new limit.
        std::function<void(uint32_t frequency, uint32_t gandryId, int limit)> floorTimeLimitChanged;
    };

    CChannelManagementServer(const CPlatformOptions& options, const CPlatformLog& log,
                             CParticipantDirectory& directory, CSocialServer& social);
    void setBroadcastHooks(CBroadcastHooks hooks) { m_hooks = std::move(hooks); }
    // The relay that takes the recordings of key requests.
    void setRelay(CMediaRelay* relay) { m_relay = relay; }

    // Answers a call of one of its services; nothing when the service is not one of them.
    std::optional<CRpcAnswer> handleRequest(int connectionId, const CRpcWireMessage& request);
    // The refusal of a tune to a frequency on which the participant is banned, or which is
    // locked to it; nothing when the tune may go ahead.
    std::optional<CRpcAnswer> tuneRefusal(const CParticipantView& participant, uint32_t frequency);
    // Adds what this server keeps to what the broadcast server tells of a participant and of
    // a frequency.
    void fillParticipantAttributes(uint32_t frequency, const CParticipantView& participant,
                                   BroadcastParticipantAttributes& attributes) const;
    void fillNodeAttributes(uint32_t frequency, BroadcastNodeAttributes& attributes) const;
    // The listing attributes of the frequency, on which the given number of participants is tuned.
    void fillChannelEntry(uint32_t frequency, uint32_t tuned, GlobalChannelEntry& entry) const;
    // Seconds the participant may hold the frequency's floor in one turn; negative: listen-only.
    int floorTimeLimit(uint32_t frequency, const CParticipantView& participant) const;
    // Whether the participant is voted out of the frequency (no voice there).
    bool isVotedOut(uint32_t frequency, uint32_t gandryId) const;
    // The user's standing on the frequency (a ParticipantAdminStatus; the owner from the book).
    int adminStatusOf(uint32_t frequency, const std::string& username) const {
        return adminStatus(frequency, username);
    }
    // The frequency's public topic ("" none), and a new one, which every participant tuned there
    // learns from its broadcast server.
    std::string topic(uint32_t frequency) const;
    void setTopic(uint32_t frequency, const std::string& topic);

    // State set by a test as if it had been made before, telling nobody: an admin of the
    // frequency (a ParticipantAdminStatus), a ban made at the given time, a key in the given
    // state (a FrequencyKeyStatus) with its times.
    void seedAdmin(uint32_t frequency, const std::string& username, int status) {
        m_frequencies[frequency].admins[username] = status;
    }
    void seedBan(uint32_t frequency, const std::string& username, uint32_t gandryId, uint32_t dateAdded) {
        m_frequencies[frequency].bans[username] = CBan{gandryId, dateAdded};
    }
    void seedLock(uint32_t frequency, bool locked) {
        m_frequencies[frequency].lockKnown = true;
        m_frequencies[frequency].locked = locked;
    }
    void seedFloorTime(uint32_t frequency, int floorTime, int defaultFloorTime) {
        m_frequencies[frequency].attributes.set_floor_time(floorTime);
        m_frequencies[frequency].attributes.set_default_floor_time(defaultFloorTime);
    }
    void seedKey(uint32_t frequency, const std::string& username, int state, uint32_t dateGiven,
                 uint32_t dateLastUsed) {
        m_frequencies[frequency].keys[username] = CKey{state, dateGiven, dateLastUsed};
    }

private:
    struct CKey {
        int state = 1;
        uint32_t dateGiven = 0;
        uint32_t dateLastUsed = 0;
    };
    struct CBan {
        uint32_t gandryId = 0;
        uint32_t dateAdded = 0;
    };
    struct CKeyRequest {
        std::string username;
        int status = 1;
        uint32_t lastUpdated = 0;
    };
    struct CFrequency {
        bool lockKnown = false;
        bool locked = false;
        bool allowKeyRequests = false;
        std::string privateTopic;
        std::map<std::string, CKey> keys;
        std::map<std::string, CBan> bans;
        // Requests for a key, in the order they were made.
        std::vector<CKeyRequest> keyRequests;
        // Temporary and permanent admins by user name; the owner is not listed.
        std::map<std::string, int> admins;
        std::map<uint32_t, std::set<uint32_t>> votes;
        std::map<uint32_t, int> voteout;
        ChannelAdminAttributes attributes;
        bool hasExtended = false;
        BroadcastNodeExtendedAttributes extended;
        std::string topic;
    };

    CRpcAnswer adminAttributes(const CParticipantView& caller, uint32_t method, const std::string& payload);
    CRpcAnswer admins(const CParticipantView& caller, uint32_t method, const std::string& payload);
    CRpcAnswer voteout(const CParticipantView& caller, const std::string& payload);
    CRpcAnswer locks(const CParticipantView& caller, uint32_t method, const std::string& payload);
    CRpcAnswer keyRequests(const CParticipantView& caller, uint32_t method, const std::string& payload);
    CRpcAnswer banList(const CParticipantView& caller, uint32_t method, const std::string& payload);
    CRpcAnswer extendedAttributes(const CParticipantView& caller, uint32_t method,
                                  const std::string& payload);

    int adminStatus(uint32_t frequency, const std::string& username) const;
    static void fillLockState(const CFrequency& state, BroadcastNodeAttributes& attributes);
    void setVoteout(uint32_t frequency, uint32_t gandryId, int status);
    void sendAdminStatus(uint32_t frequency, const std::string& username);
    void sendLockState(uint32_t frequency);
    void giveKey(uint32_t frequency, const std::string& username);

    const CPlatformOptions& m_options;
    const CPlatformLog& m_log;
    CParticipantDirectory& m_directory;
    CSocialServer& m_social;
    CBroadcastHooks m_hooks;
    CMediaRelay* m_relay = nullptr;
    std::map<uint32_t, CFrequency> m_frequencies;
    // The frequency each participant is recording a key request for.
    std::map<uint32_t, uint32_t> m_keyRecordings;
};

} // namespace TestPlatform
