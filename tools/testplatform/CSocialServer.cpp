#include "tools/testplatform/CSocialServer.h"

#include "tools/testplatform/CGandryServers.h"
#include "tools/testplatform/CMediaRelay.h"
#include "tools/testplatform/RpcAnswers.h"
#include "tools/testplatform/http/CHttpMessage.h"

#include "AudioRecordingPlayback.pb.h"
#include "ClientFacebookService.pb.h"
#include "ClientGandryFriendsService.pb.h"
#include "FacebookLinkFriends.pb.h"
#include "FacebookSwitchAuthentication.pb.h"
#include "FetchFriendsResponse.pb.h"
#include "FriendEntryPinboard_Facebook.pb.h"
#include "FriendRequest.pb.h"
#include "FriendUpdate.pb.h"
#include "GandryClientAudioRecordingService.pb.h"
#include "GandryClientFriendsService.pb.h"
#include "GandryClientMessageLogService.pb.h"
#include "GandryGlobalsService.pb.h"
#include "GetParticipantMessageLog.pb.h"
#include "GetParticipantMessageLogStats.pb.h"
#include "ParticipantMessageLogDelete.pb.h"
#include "ParticipantMessageLogMarkRead.pb.h"
#include "RequestAudioRecording.pb.h"
#include "RpcVoid.pb.h"
#include "TerminateAudioRecording.pb.h"
#include "TerminateAudioRecordingPlayback.pb.h"
#include "UserSearchRequest.pb.h"
#include "UserSearchResponse.pb.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace TestPlatform {

namespace {

const char* const friendsService = "GandryClientFriendsService";
const char* const clientFriendsService = "ClientGandryFriendsService";
const char* const messageLogService = "GandryClientMessageLogService";
const char* const clientMessageLogService = "ClientGandryMessageLogService";
const char* const recordingService = "GandryClientAudioRecordingService";
const char* const facebookService = "ClientFacebookService";
const char* const globalsService = "GandryGlobalsService";

uint32_t now() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

std::string body(const std::string& key, const std::vector<std::string>& arguments) {
    std::string result = "{\"BODY\":" + jsonString(key) + ",\"ARGS\":[";
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        // Appended apart: g++ 12 misreports "," + string as an overlapping copy (-Wrestrict).
        if (index != 0) {
            result += ',';
        }
        result += jsonString(arguments[index]);
    }
    return result + "]}";
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char each) { return static_cast<char>(std::tolower(each)); });
    return text;
}

} // namespace

CSocialServer::CSocialServer(const CPlatformOptions& options, CPlatformActions& actions,
                             const CPlatformLog& log, CParticipantDirectory& directory)
    : m_options(options), m_actions(actions), m_log(log), m_directory(directory),
      m_hostIp(CWireFormat::ipv4Number(options.host)) {}

std::optional<CRpcAnswer> CSocialServer::handleRequest(int connectionId, const CRpcWireMessage& request) {
    const std::string& service = request.service;
    const bool known = service == friendsService || service == messageLogService ||
                       service == recordingService || service == facebookService || service == globalsService;
    if (!known) {
        return std::nullopt;
    }
    const std::optional<CParticipantView> caller = m_directory.participantOfConnection(connectionId);
    if (!caller) {
        // Every one of these services has UNAUTHORIZED as code 1.
        return remote(1);
    }
    if (service == globalsService) {
        return request.method == 0 ? userSearch(request.payload) : serverException();
    }
    // Guests have no name to keep friends, a log or recordings under.
    if (caller->username.empty()) {
        return remote(1);
    }
    if (service == friendsService) {
        return friends(*caller, request.method, request.payload);
    }
    if (service == messageLogService) {
        return messageLog(*caller, request.method, request.payload);
    }
    if (service == recordingService) {
        return recordings(*caller, request.method, request.payload);
    }
    return facebook(*caller, request.method, request.payload);
}

// ---- Friends ---------------------------------------------------------------------------------------

int CSocialServer::relation(const std::string& owner, const std::string& other) const {
    const auto found = m_relations.find(owner);
    if (found == m_relations.end()) {
        return 0;
    }
    const auto entry = found->second.find(other);
    return entry == found->second.end() ? 0 : entry->second;
}

void CSocialServer::setRelation(const std::string& owner, const std::string& other, int status) {
    if (status == 0) {
        m_relations[owner].erase(other);
        m_facebookFriends[owner].erase(other);
    } else {
        m_relations[owner][other] = status;
    }
}

void CSocialServer::fillEntry(const std::string& owner, const std::string& other, FriendEntry& entry) const {
    entry.set_name(other);
    const int status = relation(owner, other);
    if (status != 0) {
        entry.set_status(static_cast<FriendStatus>(status));
    }
    const auto facebookFriends = m_facebookFriends.find(owner);
    const bool throughFacebook =
        facebookFriends != m_facebookFriends.end() && facebookFriends->second.count(other);
    const CAccount* account = m_options.accounts.account(other);
    if (throughFacebook && account != nullptr && !account->facebookName.empty()) {
        entry.set_type("FRIEND_TYPE_FACEBOOK");
        entry.mutable_pinboard()
            ->MutableExtension(friend_entry_facebook)
            ->set_facebook_name(account->facebookName);
    } else {
        entry.set_type("FRIEND_TYPE_ZELK");
    }
    // Presence only between friends: a request or a block does not show whether one is online.
    const std::optional<CParticipantView> online = m_directory.participantByName(other);
    const bool shown = status == FRIEND_ACCEPTED && online.has_value();
    entry.set_online(shown);
    if (shown) {
        entry.set_gandry_id(online->gandryId);
        if (online->frequency != 0) {
            entry.set_frequency(static_cast<int32_t>(online->frequency));
        }
    }
}

void CSocialServer::notifyFriend(const std::string& owner, const std::string& other, int updateType) {
    const std::optional<CParticipantView> target = m_directory.participantByName(owner);
    if (!target) {
        return;
    }
    FriendUpdate update;
    update.set_update_type(static_cast<FriendUpdateType>(updateType));
    if (updateType == FRIEND_UPDATE_REMOVE) {
        update.mutable_entry()->set_name(other);
    } else {
        fillEntry(owner, other, *update.mutable_entry());
    }
    m_actions.callClient(target->connectionId, clientFriendsService, 0, update);
}

void CSocialServer::announcePresence(const std::string& username) {
    if (username.empty()) {
        return;
    }
    for (const auto& [owner, others] : m_relations) {
        const auto found = others.find(username);
        if (found != others.end() && found->second == FRIEND_ACCEPTED) {
            notifyFriend(owner, username, FRIEND_UPDATE_UPDATE);
        }
    }
}

void CSocialServer::participantOnline(uint32_t gandryId) {
    if (const auto participant = m_directory.participantById(gandryId)) {
        announcePresence(participant->username);
    }
}

void CSocialServer::participantTuned(uint32_t gandryId) {
    participantOnline(gandryId);
}

void CSocialServer::participantOffline(const CParticipantView& participant) {
    m_recordingsInProgress.erase(participant.gandryId);
    stopPlayback(participant.gandryId);
    // The directory no longer knows the participant, so the updates say offline.
    announcePresence(participant.username);
}

CRpcAnswer CSocialServer::friends(const CParticipantView& caller, uint32_t method,
                                  const std::string& payload) {
    const std::string& me = caller.username;
    if (method == 0) {
        RpcVoid none;
        if (!parsePayload(payload, none)) {
            return serverException();
        }
        FetchFriendsResponse response;
        const auto mine = m_relations.find(me);
        if (mine != m_relations.end()) {
            for (const auto& [other, status] : mine->second) {
                FriendUpdate* update = response.add_update();
                update->set_update_type(FRIEND_UPDATE_ADD);
                fillEntry(me, other, *update->mutable_entry());
            }
        }
        return answer(response);
    }
    if (method >= 6 && method <= 8) {
        if (method == 6) {
            AudioBroadcastRequest request;
            if (!parsePayload(payload, request)) {
                return serverException();
            }
            const std::optional<CParticipantView> target =
                m_directory.participantById(request.destination_id());
            if (!target || relation(me, target->username) != FRIEND_ACCEPTED) {
                return remote(GandryClientFriendsServiceExceptionCode::STATE_INVALID);
            }
            return m_directory.requestFriendWhisper(caller.connectionId, payload);
        }
        return method == 7 ? m_directory.releaseWhisper(caller.connectionId, payload)
                           : m_directory.rejectWhisper(caller.connectionId, payload);
    }
    if (method > 9) {
        return serverException();
    }
    FriendRequest request;
    if (!parsePayload(payload, request)) {
        return serverException();
    }
    const std::string& other = request.username();
    if (other == me || m_options.accounts.account(other) == nullptr) {
        return remote(GandryClientFriendsServiceExceptionCode::STATE_INVALID);
    }
    const int mine = relation(me, other);
    const int theirs = relation(other, me);
    switch (method) {
    case 1: // requestFriend
        if (mine == FRIEND_ACCEPTED || mine == FRIEND_REQUESTED || mine == FRIEND_BLOCKED) {
            return remote(GandryClientFriendsServiceExceptionCode::STATE_INVALID);
        }
        if (mine == FRIEND_PENDING) {
            // Both asked: that is an answer.
            return friends(caller, 2, payload);
        }
        setRelation(me, other, FRIEND_REQUESTED);
        notifyFriend(me, other, FRIEND_UPDATE_ADD);
        // Somebody who blocked the caller hears nothing of it.
        if (theirs != FRIEND_BLOCKED) {
            setRelation(other, me, FRIEND_PENDING);
            notifyFriend(other, me, theirs == 0 ? FRIEND_UPDATE_ADD : FRIEND_UPDATE_UPDATE);
            addLogEntry(other, MESSAGE_LOG_TYPE_FRIEND_REQUEST, body("MESSAGE_LOG_FRIEND_REQUEST", {me}));
        }
        return voidAnswer();
    case 2: // acceptFriend
        if (mine != FRIEND_PENDING) {
            return remote(GandryClientFriendsServiceExceptionCode::STATE_INVALID);
        }
        setRelation(me, other, FRIEND_ACCEPTED);
        setRelation(other, me, FRIEND_ACCEPTED);
        notifyFriend(me, other, FRIEND_UPDATE_UPDATE);
        notifyFriend(other, me, theirs == 0 ? FRIEND_UPDATE_ADD : FRIEND_UPDATE_UPDATE);
        addLogEntry(other, MESSAGE_LOG_TYPE_FRIEND_ACCEPT, body("MESSAGE_LOG_FRIEND_ACCEPT", {me}));
        return voidAnswer();
    case 3: // removeFriend
        if (mine == 0 || mine == FRIEND_BLOCKED) {
            return remote(GandryClientFriendsServiceExceptionCode::STATE_INVALID);
        }
        setRelation(me, other, 0);
        notifyFriend(me, other, FRIEND_UPDATE_REMOVE);
        if (theirs != 0 && theirs != FRIEND_BLOCKED) {
            setRelation(other, me, 0);
            notifyFriend(other, me, FRIEND_UPDATE_REMOVE);
        }
        return voidAnswer();
    case 4: // blockFriend
        if (mine == FRIEND_BLOCKED) {
            return remote(GandryClientFriendsServiceExceptionCode::STATE_INVALID);
        }
        setRelation(me, other, FRIEND_BLOCKED);
        notifyFriend(me, other, mine == 0 ? FRIEND_UPDATE_ADD : FRIEND_UPDATE_UPDATE);
        if (theirs != 0 && theirs != FRIEND_BLOCKED) {
            setRelation(other, me, 0);
            notifyFriend(other, me, FRIEND_UPDATE_REMOVE);
        }
        return voidAnswer();
    case 5: // unblockFriend
        if (mine != FRIEND_BLOCKED) {
            return remote(GandryClientFriendsServiceExceptionCode::STATE_INVALID);
        }
        setRelation(me, other, 0);
        notifyFriend(me, other, FRIEND_UPDATE_REMOVE);
        return voidAnswer();
    case 9: // sendShoutout
        if (mine != FRIEND_ACCEPTED) {
            return remote(GandryClientFriendsServiceExceptionCode::STATE_INVALID);
        }
        addLogEntry(other, MESSAGE_LOG_TYPE_SHOUTOUT, body("MESSAGE_LOG_SHOUTOUT", {me}));
        return voidAnswer();
    default:
        return serverException();
    }
}

// ---- Message log -----------------------------------------------------------------------------------

void CSocialServer::addLogEntry(const std::string& username, int type, const std::string& bodyJson,
                                const std::string& recordingArguments) {
    CLogEntry entry;
    entry.messageId = m_nextLogId++;
    entry.timestamp = now();
    entry.type = type;
    entry.bodyJson = bodyJson;
    entry.hasAction = !recordingArguments.empty();
    entry.arguments = recordingArguments;
    m_logs[username].push_back(entry);
    if (const auto owner = m_directory.participantByName(username)) {
        m_actions.callClient(owner->connectionId, clientMessageLogService, 0, RpcVoid());
    }
}

CRpcAnswer CSocialServer::messageLog(const CParticipantView& caller, uint32_t method,
                                     const std::string& payload) {
    std::vector<CLogEntry>& log = m_logs[caller.username];
    switch (method) {
    case 0: {
        RpcVoid none;
        if (!parsePayload(payload, none)) {
            return serverException();
        }
        GetParticipantMessageLogStatsResponse response;
        response.set_new_messages_count(static_cast<uint32_t>(std::count_if(
            log.begin(), log.end(), [](const CLogEntry& each) { return !each.read && !each.deleted; })));
        return answer(response);
    }
    case 1: {
        GetParticipantMessageLogRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        // Newest first. The client's offset is the number of entries it has received, deleted
        // ones included, so the pages after the first are counted from the newest entry of the
        // first page's time, over the entries deleted since.
        const auto top = m_logTops.find(caller.username);
        if (request.start_offset() == 0 || top == m_logTops.end()) {
            log.erase(
                std::remove_if(log.begin(), log.end(), [](const CLogEntry& each) { return each.deleted; }),
                log.end());
            m_logTops[caller.username] = log.empty() ? 0 : log.back().messageId;
        }
        const uint32_t newest = m_logTops[caller.username];
        GetParticipantMessageLogResponse response;
        const std::size_t count = request.has_max_message_count() ? request.max_message_count() : 20;
        std::size_t position = 0;
        for (auto each = log.rbegin();
             each != log.rend() && static_cast<std::size_t>(response.messages_size()) < count; ++each) {
            if (each->messageId > newest) {
                continue;
            }
            if (position++ < request.start_offset() || each->deleted) {
                continue;
            }
            const CLogEntry& entry = *each;
            ParticipantMessageLogEntry* out = response.add_messages();
            out->set_message_id(entry.messageId);
            out->set_timestamp(entry.timestamp);
            out->set_type(static_cast<ParticipantMessageLogType>(entry.type));
            out->set_body_json(entry.bodyJson);
            if (entry.hasAction) {
                out->set_action(MESSAGE_LOG_ACTION_PLAYBACK_RECORDING);
                out->set_action_arguments_json(entry.arguments);
            }
            out->set_message_read(entry.read);
        }
        return answer(response);
    }
    case 2: {
        ParticipantMessageLogMarkReadRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        for (const ParticipantMessageLogMarkReadRequestEntry& mark : request.entries()) {
            for (CLogEntry& entry : log) {
                if (entry.messageId == mark.message_id() && !entry.deleted) {
                    entry.read = mark.message_read();
                }
            }
        }
        return voidAnswer();
    }
    case 3: {
        ParticipantMessageLogDeleteRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        const auto found = std::find_if(log.begin(), log.end(), [&](const CLogEntry& each) {
            return each.messageId == request.message_id() && !each.deleted;
        });
        if (found == log.end()) {
            return remote(GandryClientMessageLogServiceExceptionCode::NOT_FOUND);
        }
        found->deleted = true;
        return voidAnswer();
    }
    default:
        return serverException();
    }
}

// ---- Recordings ------------------------------------------------------------------------------------

uint32_t CSocialServer::frameMillis() const {
    // SILK packets hold 20 ms, iLBC frames 30 ms.
    return m_options.whisperCodec == 0 ? 30 : 20;
}

CRpcAnswer CSocialServer::recordings(const CParticipantView& caller, uint32_t method,
                                     const std::string& payload) {
    using Code = GandryClientAudioRecordingServiceExceptionCode;
    switch (method) {
    case 0: {
        AudioRecordingRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        if (request.type() != RECORDING_OFFLINE_WHISPER) {
            return remote(Code::NOT_AVAILABLE);
        }
        if (m_recordingsInProgress.count(caller.gandryId) != 0) {
            return remote(Code::STATE_INVALID);
        }
        const std::string& destination = request.destination_name();
        if (destination == caller.username || m_options.accounts.account(destination) == nullptr) {
            return remote(Code::NOT_FOUND);
        }
        if (relation(destination, caller.username) == FRIEND_BLOCKED) {
            return remote(Code::UNAUTHORIZED);
        }
        CRecordingInProgress recording;
        recording.sourceId = caller.gandryId;
        recording.sourceName = caller.username;
        recording.destination = destination;
        recording.channel = m_relay->channel("recording:" + std::to_string(caller.gandryId));
        const int channel = recording.channel;
        m_recordingsInProgress[caller.gandryId] = recording;
        AudioRecordingResponse response;
        CWireFormat::fillSocketAddress(*response.mutable_broadcast_address(), m_hostIp,
                                       m_relay->port(channel));
        response.set_time_limit(static_cast<uint32_t>(std::max(m_options.whisperTimeLimitSeconds, 0)));
        m_log.log(CPlatformLog::Info, "Recording an offline whisper from participant " +
                                          std::to_string(caller.gandryId) + " for \"" + destination + "\"");
        return answer(response);
    }
    case 1: {
        TerminateAudioRecordingRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        const auto found = m_recordingsInProgress.find(caller.gandryId);
        if (found == m_recordingsInProgress.end()) {
            return remote(Code::STATE_INVALID);
        }
        const CRecordingInProgress taken = found->second;
        m_recordingsInProgress.erase(found);
        CRecording recording;
        recording.id = m_nextRecordingId++;
        recording.sourceId = taken.sourceId;
        recording.sourceName = taken.sourceName;
        recording.destination = taken.destination;
        for (const auto& [sequence, bytes] : taken.packets) {
            recording.packets.push_back(CRecorded{sequence, bytes});
        }
        recording.durationMillis = static_cast<uint32_t>(recording.packets.size()) * frameMillis();
        m_recordings[recording.id] = recording;
        addLogEntry(recording.destination, MESSAGE_LOG_TYPE_OFFLINE_WHISPER,
                    body("MESSAGE_LOG_OFFLINE_WHISPER", {recording.sourceName}),
                    "[" + std::to_string(recording.id) + "," + std::to_string(recording.durationMillis) +
                        "]");
        TerminateAudioRecordingResponse response;
        response.set_recording_id(recording.id);
        response.set_duraiton_millis(recording.durationMillis);
        m_log.log(CPlatformLog::Info, "Stored recording " + std::to_string(recording.id) + " (" +
                                          std::to_string(recording.packets.size()) + " packets)");
        return answer(response);
    }
    case 2: {
        AudioRecordingPlaybackRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        const auto found = m_recordings.find(request.recording_id());
        if (found == m_recordings.end()) {
            return remote(Code::NOT_FOUND);
        }
        const CRecording& recording = found->second;
        // Only the addressee, or whoever recorded it, hears a recording.
        if (recording.destination != caller.username && recording.sourceId != caller.gandryId) {
            return remote(Code::UNAUTHORIZED);
        }
        stopPlayback(caller.gandryId);
        CPlayback playback;
        playback.participantId = caller.gandryId;
        playback.recordingId = recording.id;
        playback.messageId = m_nextPlaybackMessageId++;
        playback.channel = m_relay->channel("playback:" + std::to_string(caller.gandryId));
        playback.next =
            std::min<std::size_t>(request.start_offset_millis() / frameMillis(), recording.packets.size());
        m_playbacks[caller.gandryId] = playback;
        AudioRecordingPlaybackResponse response;
        response.set_recording_id(recording.id);
        response.set_duration_millis(recording.durationMillis);
        response.set_message_id(playback.messageId);
        response.set_source_id(recording.sourceId);
        response.set_destination_id(caller.gandryId);
        CWireFormat::fillSocketAddress(*response.mutable_playback_address(), m_hostIp,
                                       m_relay->port(playback.channel));
        response.set_last_sequence_number(recording.packets.empty() ? 0 : recording.packets.back().sequence);
        response.set_audio_codec(static_cast<AudioCodec>(m_options.whisperCodec));
        return answer(response);
    }
    case 3: {
        TerminateAudioRecordingPlaybackRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        stopPlayback(caller.gandryId);
        return voidAnswer();
    }
    default:
        return serverException();
    }
}

bool CSocialServer::ownsChannel(int channel) const {
    for (const auto& [id, recording] : m_recordingsInProgress) {
        if (recording.channel == channel) {
            return true;
        }
    }
    for (const auto& [id, playback] : m_playbacks) {
        if (playback.channel == channel) {
            return true;
        }
    }
    return false;
}

void CSocialServer::admitMedia(int channel, const CMediaPacketView& packet) {
    const auto found = m_recordingsInProgress.find(packet.sourceId);
    // An offline whisper's packets carry message id 0 and come from the recorder alone.
    if (found == m_recordingsInProgress.end() || found->second.channel != channel || packet.messageId != 0) {
        return;
    }
    found->second.packets.emplace(packet.sequenceNumber, packet.payload);
}

void CSocialServer::joined(int channel, uint32_t participantId) {
    const auto found = m_playbacks.find(participantId);
    if (found == m_playbacks.end() || found->second.channel != channel || found->second.started) {
        return;
    }
    found->second.started = true;
    streamNext(participantId);
}

void CSocialServer::streamNext(uint32_t participantId) {
    const auto found = m_playbacks.find(participantId);
    if (found == m_playbacks.end()) {
        return;
    }
    CPlayback& playback = found->second;
    playback.timer = -1;
    const auto recording = m_recordings.find(playback.recordingId);
    if (recording == m_recordings.end() || playback.next >= recording->second.packets.size()) {
        m_playbacks.erase(found);
        return;
    }
    const CRecorded& packet = recording->second.packets[playback.next++];
    m_relay->sendToListener(playback.channel, participantId,
                            CWireFormat::mediaDatagram(playback.messageId, recording->second.sourceId,
                                                       packet.sequence, packet.payload));
    // Paced like live speech, one packet per frame.
    playback.timer = m_actions.schedule(std::chrono::milliseconds(frameMillis()),
                                        [this, participantId] { streamNext(participantId); });
}

void CSocialServer::stopPlayback(uint32_t participantId) {
    const auto found = m_playbacks.find(participantId);
    if (found == m_playbacks.end()) {
        return;
    }
    if (found->second.timer >= 0) {
        m_actions.cancel(found->second.timer);
    }
    m_playbacks.erase(found);
}

// ---- Facebook --------------------------------------------------------------------------------------

const CAccount* CSocialServer::facebookAccount(const std::string& token) const {
    const CAccount* account = nullptr;
    const auto linked = m_facebookLinks.find(token);
    if (linked != m_facebookLinks.end()) {
        if (linked->second.empty()) {
            return nullptr;
        }
        account = m_options.accounts.account(linked->second);
    } else {
        account = m_options.accounts.accountForFacebookToken(token);
        if (account != nullptr) {
            const auto flag = m_facebookLinked.find(account->username);
            if (flag != m_facebookLinked.end() && !flag->second) {
                return nullptr;
            }
        }
    }
    if (account != nullptr) {
        const auto switched = m_switchedAccounts.find(account->username);
        if (switched != m_switchedAccounts.end()) {
            return &switched->second;
        }
    }
    return account;
}

bool CSocialServer::isFacebookLinked(const std::string& username) const {
    const auto flag = m_facebookLinked.find(username);
    if (flag != m_facebookLinked.end()) {
        return flag->second;
    }
    const CAccount* account = m_options.accounts.account(username);
    return account != nullptr && account->facebookLinked;
}

CRpcAnswer CSocialServer::facebook(const CParticipantView& caller, uint32_t method,
                                   const std::string& payload) {
    using Code = ClientFacebookServiceExceptionCode;
    const std::string& me = caller.username;
    if (method == 0 || method == 1) {
        std::string token;
        if (method == 0) {
            FacebookLinkFriendsRequest request;
            if (!parsePayload(payload, request)) {
                return serverException();
            }
            token = request.facebook_access_token();
        } else {
            FacebookSwitchAuthenticationRequest request;
            if (!parsePayload(payload, request)) {
                return serverException();
            }
            token = request.facebook_access_token();
        }
        const CAccount* holder = facebookAccount(token);
        if (holder != nullptr && holder->username != me) {
            return remote(Code::FACEBOOK_ID_ALREADY_LINKED);
        }
        if (holder == nullptr && !m_options.accounts.isFacebookIdentity(token)) {
            // A token that names no Facebook identity proves nothing.
            return remote(Code::UNAUTHORIZED);
        }
        m_facebookLinks[token] = me;
        m_facebookLinked[me] = true;
        if (method == 1) {
            // Facebook is the account's sign-in method from now on, even where the account
            // refused it before.
            if (const CAccount* account = m_options.accounts.account(me)) {
                CAccount switched = *account;
                switched.facebookSignIn = true;
                m_switchedAccounts[me] = switched;
            }
            return voidAnswer();
        }
        // Every other account with a Facebook name counts as a Facebook friend of the caller.
        FacebookLinkFriendsResponse response;
        for (const CAccount* account : m_options.accounts.accounts()) {
            if (account->username == me || account->facebookName.empty()) {
                continue;
            }
            FacebookFriendEntry* entry = response.add_matched_friends();
            entry->set_username(account->username);
            entry->set_facebook_name(account->facebookName);
            const int before = relation(me, account->username);
            if (before == FRIEND_BLOCKED || relation(account->username, me) == FRIEND_BLOCKED) {
                continue;
            }
            const int theirs = relation(account->username, me);
            setRelation(me, account->username, FRIEND_ACCEPTED);
            setRelation(account->username, me, FRIEND_ACCEPTED);
            m_facebookFriends[me][account->username] = true;
            m_facebookFriends[account->username][me] = true;
            if (before != FRIEND_ACCEPTED) {
                notifyFriend(me, account->username, before == 0 ? FRIEND_UPDATE_ADD : FRIEND_UPDATE_UPDATE);
                notifyFriend(account->username, me, theirs == 0 ? FRIEND_UPDATE_ADD : FRIEND_UPDATE_UPDATE);
                addLogEntry(account->username, MESSAGE_LOG_TYPE_FRIEND_FACEBOOK_ADD,
                            body("MESSAGE_LOG_FRIEND_FACEBOOK_ADD", {me}));
            }
        }
        return answer(response);
    }
    if (method == 2) {
        RpcVoid none;
        if (!parsePayload(payload, none)) {
            return serverException();
        }
        if (!isFacebookLinked(me)) {
            return remote(Code::STATE_INVALID);
        }
        for (auto& [token, username] : m_facebookLinks) {
            if (username == me) {
                username.clear();
            }
        }
        m_facebookLinked[me] = false;
        return voidAnswer();
    }
    return serverException();
}

// ---- User search -----------------------------------------------------------------------------------

CRpcAnswer CSocialServer::userSearch(const std::string& payload) const {
    UserSearchRequest request;
    if (!parsePayload(payload, request)) {
        return serverException();
    }
    uint32_t limit = m_options.userSearchLimit;
    if (request.results_limit() > 0) {
        limit = std::min(limit, request.results_limit());
    }
    const std::string query = lowered(request.query());
    const bool byName = request.scope() != USER_SEARCH_SCOPE_EMAIL;
    const bool byEmail = request.scope() != USER_SEARCH_SCOPE_USERNAME;
    UserSearchResponse response;
    response.set_results_truncated(false);
    if (!query.empty()) {
        for (const CAccount* account : m_options.accounts.accounts()) {
            const bool matches = (byName && lowered(account->username).find(query) != std::string::npos) ||
                                 (byEmail && !account->email.empty() &&
                                  lowered(account->email).find(query) != std::string::npos);
            if (!matches) {
                continue;
            }
            if (static_cast<uint32_t>(response.match_size()) >= limit) {
                response.set_results_truncated(true);
                break;
            }
            response.add_match()->set_username(account->username);
        }
    }
    return answer(response);
}

} // namespace TestPlatform
