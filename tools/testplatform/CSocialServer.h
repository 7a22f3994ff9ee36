#pragma once

#include "tools/testplatform/CAccountBook.h"
#include "tools/testplatform/CParticipantDirectory.h"
#include "tools/testplatform/CPlatformActions.h"
#include "tools/testplatform/CPlatformLog.h"
#include "tools/testplatform/CPlatformOptions.h"
#include "tools/testplatform/CWireFormat.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class FriendEntry;

namespace TestPlatform {

class CMediaRelay;
struct CRpcAnswer;

// The control server's social services, kept in memory: friends and friend whispers, the
// message log, offline-whisper recordings and their playback, Facebook linking and the user
// search. Runs on the platform's loop thread only.
class CSocialServer {
public:
    CSocialServer(const CPlatformOptions& options, CPlatformActions& actions, const CPlatformLog& log,
                  CParticipantDirectory& directory);
    void setRelay(CMediaRelay* relay) { m_relay = relay; }

    // Answers a call of one of its services; nothing when the service is not one of them.
    std::optional<CRpcAnswer> handleRequest(int connectionId, const CRpcWireMessage& request);

    // The registered participant came, tuned or left: its friends learn it.
    void participantOnline(uint32_t gandryId);
    void participantTuned(uint32_t gandryId);
    void participantOffline(const CParticipantView& participant);

    // Sets how `owner` sees `other` (0: not at all), telling nobody.
    void seedRelation(const std::string& owner, const std::string& other, int status) {
        setRelation(owner, other, status);
    }

    // The account a Facebook token signs in as, after links made or dropped here; null none.
    const CAccount* facebookAccount(const std::string& token) const;
    bool isFacebookLinked(const std::string& username) const;

    // Media of the recording channels; these channels forward nothing.
    bool ownsChannel(int channel) const;
    void admitMedia(int channel, const CMediaPacketView& packet);
    void joined(int channel, uint32_t participantId);

    // Adds an entry to the user's message log and tells the user when online.
    void addLogEntry(const std::string& username, int type, const std::string& bodyJson,
                     const std::string& recordingArguments = std::string());

private:
    struct CLogEntry {
        uint32_t messageId = 0;
        uint32_t timestamp = 0;
        int type = 1;
        std::string bodyJson;
        bool hasAction = false;
        std::string arguments;
        bool read = false;
        // Deleted while its owner pages through the log: it still holds its place, so that the
        // owner's count of entries received keeps pointing at the next one.
        bool deleted = false;
    };
    struct CRecorded {
        uint32_t sequence = 0;
        std::string payload;
    };
    struct CRecordingInProgress {
        uint32_t sourceId = 0;
        std::string sourceName;
        std::string destination;
        int channel = -1;
        std::map<uint32_t, std::string> packets;
    };
    struct CRecording {
        uint32_t id = 0;
        uint32_t sourceId = 0;
        std::string sourceName;
        std::string destination;
        uint32_t durationMillis = 0;
        std::vector<CRecorded> packets;
    };
    struct CPlayback {
        uint32_t participantId = 0;
        uint32_t recordingId = 0;
        uint32_t messageId = 0;
        int channel = -1;
        std::size_t next = 0;
        bool started = false;
        int timer = -1;
    };

    CRpcAnswer friends(const CParticipantView& caller, uint32_t method, const std::string& payload);
    CRpcAnswer messageLog(const CParticipantView& caller, uint32_t method, const std::string& payload);
    CRpcAnswer recordings(const CParticipantView& caller, uint32_t method, const std::string& payload);
    CRpcAnswer facebook(const CParticipantView& caller, uint32_t method, const std::string& payload);
    CRpcAnswer userSearch(const std::string& payload) const;

    // The relation of `owner` to `other`, as `owner` sees it; 0 none.
    int relation(const std::string& owner, const std::string& other) const;
    void setRelation(const std::string& owner, const std::string& other, int status);
    void fillEntry(const std::string& owner, const std::string& other, FriendEntry& entry) const;
    // Sends updateFriend of the kind to `owner` about `other`, when `owner` is online.
    void notifyFriend(const std::string& owner, const std::string& other, int updateType);
    void announcePresence(const std::string& username);
    void stopPlayback(uint32_t participantId);
    void streamNext(uint32_t participantId);
    uint32_t frameMillis() const;

    const CPlatformOptions& m_options;
    CPlatformActions& m_actions;
    const CPlatformLog& m_log;
    CParticipantDirectory& m_directory;
    CMediaRelay* m_relay = nullptr;
    uint32_t m_hostIp;

    // user -> other user -> FriendStatus, as the first sees the second.
    std::map<std::string, std::map<std::string, int>> m_relations;
    // Friends made through Facebook, seen from either side.
    std::map<std::string, std::map<std::string, bool>> m_facebookFriends;
    std::map<std::string, std::vector<CLogEntry>> m_logs;
    // The newest entry of each log when its owner asked for the first page: later pages count
    // their offset from it, so entries that arrive meanwhile do not move the pages.
    std::map<std::string, uint32_t> m_logTops;
    uint32_t m_nextLogId = 1;
    // Facebook tokens linked (user name) or unlinked (empty) here, over the account book's.
    std::map<std::string, std::string> m_facebookLinks;
    std::map<std::string, bool> m_facebookLinked;
    // Accounts whose sign-in was switched to Facebook here, as sign-in now sees them.
    std::map<std::string, CAccount> m_switchedAccounts;
    std::map<uint32_t, CRecordingInProgress> m_recordingsInProgress;
    std::map<uint32_t, CRecording> m_recordings;
    uint32_t m_nextRecordingId = 1;
    std::map<uint32_t, CPlayback> m_playbacks;
    uint32_t m_nextPlaybackMessageId = 0x40000000;
};

} // namespace TestPlatform
