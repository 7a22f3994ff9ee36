#include "tools/testplatform/CChannelManagementServer.h"

#include "tools/testplatform/CGandryServers.h"
#include "tools/testplatform/CMediaRelay.h"
#include "tools/testplatform/CSocialServer.h"
#include "tools/testplatform/RpcAnswers.h"

#include "AddFrequencyKeyRequest.pb.h"
#include "AdminVoteoutRequest.pb.h"
#include "BroadcastNodeAttributes.pb.h"
#include "BroadcastNodeAttributesPinBoard_FrequencyExtendedAttributes.pb.h"
#include "BroadcastNodeAttributesPinBoard_LockedFrequency.pb.h"
#include "BroadcastNodeUpdateRequest.pb.h"
#include "BroadcastParticipantAttributes.pb.h"
#include "BroadcastParticipantUpdate.pb.h"
#include "ChannelAdminAttributesRequest.pb.h"
#include "ChannelAdminAttributesResponse.pb.h"
#include "ChannelAdminAttributesService.pb.h"
#include "ClientFrequencyExtendedAttributesService.pb.h"
#include "ClientGandryAdminService.pb.h"
#include "ClientGandryVoteoutService.pb.h"
#include "ClientServerService.pb.h"
#include "FrequencyBanListRootCause.pb.h"
#include "FrequencyBanParticipant.pb.h"
#include "FrequencyKeyRequestArguments.pb.h"
#include "FrequencyLocksRootCause.pb.h"
#include "FrequencyUnbanParticipant.pb.h"
#include "GandryClientFrequencyBanListService.pb.h"
#include "GandryClientFrequencyLocksService.pb.h"
#include "GetChannelAdminsResponse.pb.h"
#include "GetFrequencyBanList.pb.h"
#include "GetFrequencyExtendedAttributes.pb.h"
#include "GetFrequencyKeysResponse.pb.h"
#include "GetFrequencyLockingStateResponse.pb.h"
#include "GlobalGetChannelsResponse_FrequencyExtendedAttributes.pb.h"
#include "LockedFrequencyRequest.pb.h"
#include "ParticipantMessageLogType.pb.h"
#include "RemoveChannelAdminsRequest.pb.h"
#include "RevokeFrequencyKeyRequest.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"
#include "RpcVoid.pb.h"
#include "SendLockedFrequencyAnnouncementRequest.pb.h"
#include "SetAdminRequest.pb.h"
#include "SetChannelAdminAttributesRequest.pb.h"
#include "SetFrequencyExtendedAttributes.pb.h"
#include "SetFrequencyLockingStateRequest.pb.h"
#include "VoteOutParticipantRequest.pb.h"

#include <algorithm>
#include <chrono>

namespace TestPlatform {

namespace {

const char* const adminAttributesService = "ChannelAdminAttributesService";
const char* const adminService = "ClientGandryAdminService";
const char* const voteoutService = "ClientGandryVoteoutService";
const char* const locksService = "GandryClientFrequencyLocksService";
const char* const banListService = "GandryClientFrequencyBanListService";
const char* const extendedService = "ClientFrequencyExtendedAttributesService";

// Every service here uses 1 for UNAUTHORIZED and 16 for STATE_INVALID.
constexpr uint32_t unauthorized = 1;
constexpr uint32_t stateInvalid = 16;
constexpr uint32_t keysLimit = 100;

uint32_t now() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

std::string quoted(const std::string& text) {
    std::string result = "\"";
    for (const char each : text) {
        if (each == '"' || each == '\\') {
            result += '\\';
            result += each;
        } else if (static_cast<unsigned char>(each) < 0x20) {
            result += ' ';
        } else {
            result += each;
        }
    }
    return result + "\"";
}

std::string body(const std::string& key, const std::string& arguments) {
    return "{\"BODY\":" + quoted(key) + ",\"ARGS\":[" + arguments + "]}";
}

} // namespace

CChannelManagementServer::CChannelManagementServer(const CPlatformOptions& options, const CPlatformLog& log,
                                                   CParticipantDirectory& directory, CSocialServer& social)
    : m_options(options), m_log(log), m_directory(directory), m_social(social) {}

std::optional<CRpcAnswer> CChannelManagementServer::handleRequest(int connectionId,
                                                                  const CRpcWireMessage& request) {
    const std::string& service = request.service;
    const bool known = service == adminAttributesService || service == adminService ||
                       service == voteoutService || service == locksService || service == banListService ||
                       service == extendedService;
    if (!known) {
        return std::nullopt;
    }
    const std::optional<CParticipantView> caller = m_directory.participantOfConnection(connectionId);
    if (!caller) {
        return remote(unauthorized);
    }
    if (service == adminAttributesService) {
        return adminAttributes(*caller, request.method, request.payload);
    }
    if (service == adminService) {
        return admins(*caller, request.method, request.payload);
    }
    if (service == voteoutService) {
        return request.method == 0 ? voteout(*caller, request.payload) : serverException();
    }
    if (service == locksService) {
        return locks(*caller, request.method, request.payload);
    }
    if (service == banListService) {
        return banList(*caller, request.method, request.payload);
    }
    return extendedAttributes(*caller, request.method, request.payload);
}

// ---- Standing on a frequency -----------------------------------------------------------------------

int CChannelManagementServer::adminStatus(uint32_t frequency, const std::string& username) const {
    if (username.empty()) {
        return ADMIN_NONE;
    }
    if (m_options.accounts.frequencyOwner(frequency) == username) {
        return ADMIN_FREQUENCY_OWNER;
    }
    const auto found = m_frequencies.find(frequency);
    if (found == m_frequencies.end()) {
        return ADMIN_NONE;
    }
    const auto admin = found->second.admins.find(username);
    return admin == found->second.admins.end() ? ADMIN_NONE : admin->second;
}

bool CChannelManagementServer::isVotedOut(uint32_t frequency, uint32_t gandryId) const {
    const auto found = m_frequencies.find(frequency);
    if (found == m_frequencies.end()) {
        return false;
    }
    const auto status = found->second.voteout.find(gandryId);
    return status != found->second.voteout.end() && status->second == VOTEOUT_RED;
}

void CChannelManagementServer::fillParticipantAttributes(uint32_t frequency,
                                                         const CParticipantView& participant,
                                                         BroadcastParticipantAttributes& attributes) const {
    attributes.set_admin_status(
        static_cast<ParticipantAdminStatus>(adminStatus(frequency, participant.username)));
    attributes.set_floor_time_limit(floorTimeLimit(frequency, participant));
    const auto found = m_frequencies.find(frequency);
    if (found == m_frequencies.end()) {
        return;
    }
    const auto status = found->second.voteout.find(participant.gandryId);
    if (status != found->second.voteout.end()) {
        attributes.set_voteout_status(static_cast<ParticipantVoteoutStatus>(status->second));
    }
}

int CChannelManagementServer::floorTimeLimit(uint32_t frequency, const CParticipantView& participant) const {
    int limit = m_options.floorTimeLimitSeconds;
    const auto found = m_frequencies.find(frequency);
    if (found == m_frequencies.end()) {
        return limit;
    }
    const ChannelAdminAttributes& attributes = found->second.attributes;
    if (attributes.has_floor_time()) {
        limit = attributes.floor_time();
    }
    // A listen-only frequency is listen-only for guests too; otherwise they have a limit of
    // their own when one is set.
    if (participant.username.empty() && attributes.has_anonymous_floor_time() && limit >= 0) {
        limit = attributes.anonymous_floor_time();
    }
    return limit;
}

void CChannelManagementServer::fillChannelEntry(uint32_t frequency, uint32_t tuned,
                                                GlobalChannelEntry& entry) const {
    GlobalGetChannels_FrequencyExtendedAttributesExtension* listing =
        entry.MutableExtension(global_get_channels_response_frequency_extended_attributes);
    // The platform's static channel is its featured one; popularity is how many are tuned.
    listing->set_featured(entry.static_channel());
    listing->set_popularity(tuned);
    const auto found = m_frequencies.find(frequency);
    if (found != m_frequencies.end() && !found->second.topic.empty()) {
        entry.set_topic(found->second.topic);
    }
    if (found == m_frequencies.end() || !found->second.hasExtended) {
        return;
    }
    const BroadcastNodeExtendedAttributes& extended = found->second.extended;
    if (extended.has_language()) {
        listing->set_language(extended.language());
    }
    if (extended.has_maturity_rating()) {
        listing->set_maturity_rating(extended.maturity_rating());
    }
}

void CChannelManagementServer::fillNodeAttributes(uint32_t frequency,
                                                  BroadcastNodeAttributes& attributes) const {
    const auto found = m_frequencies.find(frequency);
    if (found == m_frequencies.end()) {
        return;
    }
    const CFrequency& state = found->second;
    if (!state.topic.empty()) {
        attributes.set_topic(state.topic);
    }
    if (state.lockKnown) {
        fillLockState(state, attributes);
    }
    if (state.hasExtended) {
        attributes.mutable_pin_board()
            ->MutableExtension(broadcast_node_attributes_pin_board_frequency_extended_attributes)
            ->CopyFrom(state.extended);
    }
}

std::optional<CRpcAnswer> CChannelManagementServer::tuneRefusal(const CParticipantView& participant,
                                                                uint32_t frequency) {
    const auto found = m_frequencies.find(frequency);
    if (found == m_frequencies.end()) {
        return std::nullopt;
    }
    CFrequency& state = found->second;
    const bool banned = !participant.username.empty() && state.bans.count(participant.username) != 0;
    if (banned) {
        RpcRemoteExceptionPinBoard pinBoard;
        FrequencyBanListRootCauseData* cause = pinBoard.MutableExtension(frequency_ban_list_root_cause_data);
        cause->set_root_cause(FREQUENCY_BAN_LIST_BANNED);
        cause->set_target_frequency(frequency);
        m_log.log(CPlatformLog::Info, "Refused participant " + std::to_string(participant.gandryId) +
                                          " the frequency " + std::to_string(frequency) + ": banned");
        return remote(ClientServerServiceExceptionCode::UNAUTHORIZED, &pinBoard);
    }
    if (!state.locked || adminStatus(frequency, participant.username) >= ADMIN_FREQUENCY_TEMP) {
        return std::nullopt;
    }
    const auto key = state.keys.find(participant.username);
    if (!participant.username.empty() && key != state.keys.end() &&
        key->second.state == FREQUENCY_KEY_TAKEN) {
        key->second.dateLastUsed = now();
        return std::nullopt;
    }
    RpcRemoteExceptionPinBoard pinBoard;
    FrequencyLocksRootCauseData* cause = pinBoard.MutableExtension(frequency_locks_root_cause_data);
    cause->set_root_cause(FREQUENCY_LOCKS_NO_KEY);
    cause->set_target_frequency(frequency);
    m_log.log(CPlatformLog::Info, "Refused participant " + std::to_string(participant.gandryId) +
                                      " the locked frequency " + std::to_string(frequency) + ": no key");
    return remote(ClientServerServiceExceptionCode::UNAUTHORIZED, &pinBoard);
}

void CChannelManagementServer::setVoteout(uint32_t frequency, uint32_t gandryId, int status) {
    int& held = m_frequencies[frequency].voteout[gandryId];
    if (held == status) {
        return;
    }
    held = status;
    BroadcastParticipantUpdate update;
    update.set_gandry_id(gandryId);
    update.set_update_type(PARTICIPANT_UPDATE_ATTRIBUTES);
    update.mutable_attributes()->set_voteout_status(static_cast<ParticipantVoteoutStatus>(status));
    m_directory.sendParticipantUpdate(frequency, update);
}

void CChannelManagementServer::sendAdminStatus(uint32_t frequency, const std::string& username) {
    const std::optional<CParticipantView> participant = m_directory.participantByName(username);
    if (!participant || !m_directory.isTuned(frequency, participant->gandryId)) {
        return;
    }
    BroadcastParticipantUpdate update;
    update.set_gandry_id(participant->gandryId);
    update.set_update_type(PARTICIPANT_UPDATE_ATTRIBUTES);
    update.mutable_attributes()->set_admin_status(
        static_cast<ParticipantAdminStatus>(adminStatus(frequency, username)));
    m_directory.sendParticipantUpdate(frequency, update);
}

// ---- Admin attributes ------------------------------------------------------------------------------

CRpcAnswer CChannelManagementServer::adminAttributes(const CParticipantView& caller, uint32_t method,
                                                     const std::string& payload) {
    if (method == 0) {
        ChannelAdminAttributesRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        const auto frequency = static_cast<uint32_t>(request.channel_frequency());
        if (adminStatus(frequency, caller.username) < ADMIN_FREQUENCY_OWNER) {
            return remote(unauthorized);
        }
        ChannelAdminAttributesResponse response;
        response.set_channel_frequency(request.channel_frequency());
        ChannelAdminAttributes* attributes = response.mutable_attributes();
        attributes->set_floor_time(m_options.floorTimeLimitSeconds);
        attributes->set_anonymous_floor_time(m_options.floorTimeLimitSeconds);
        attributes->set_default_floor_time(m_options.floorTimeLimitSeconds);
        attributes->set_allow_anonymous(true);
        attributes->MergeFrom(m_frequencies[frequency].attributes);
        response.set_expiry_date(0);
        return answer(response);
    }
    if (method == 1) {
        SetChannelAdminAttributesRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        const auto frequency = static_cast<uint32_t>(request.channel_frequency());
        if (adminStatus(frequency, caller.username) < ADMIN_FREQUENCY_OWNER) {
            return remote(unauthorized);
        }
        std::vector<std::pair<CParticipantView, int>> members;
        for (const uint32_t member : m_directory.participantsOn(frequency)) {
            if (const std::optional<CParticipantView> participant = m_directory.participantById(member)) {
                members.emplace_back(*participant, floorTimeLimit(frequency, *participant));
            }
        }
        m_frequencies[frequency].attributes.MergeFrom(request.attributes());
        for (const auto& [participant, before] : members) {
            const int limit = floorTimeLimit(frequency, participant);
            if (limit == before) {
                continue;
            }
            BroadcastParticipantUpdate update;
            update.set_gandry_id(participant.gandryId);
            update.set_update_type(PARTICIPANT_UPDATE_ATTRIBUTES);
            update.mutable_attributes()->set_floor_time_limit(limit);
            m_directory.sendParticipantUpdate(frequency, update);
            if (m_hooks.floorTimeLimitChanged) {
                m_hooks.floorTimeLimitChanged(frequency, participant.gandryId, limit);
            }
        }
        return voidAnswer();
    }
    return serverException();
}

// ---- Admins and vote-outs --------------------------------------------------------------------------

CRpcAnswer CChannelManagementServer::admins(const CParticipantView& caller, uint32_t method,
                                            const std::string& payload) {
    const uint32_t frequency = caller.frequency;
    const int mine = adminStatus(frequency, caller.username);
    if (frequency == 0) {
        return remote(stateInvalid);
    }
    switch (method) {
    case 0:
    case 1: {
        SetAdminRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        const bool permanent = method == 1;
        if (mine < (permanent ? ADMIN_FREQUENCY_OWNER : ADMIN_FREQUENCY_PERM)) {
            return remote(unauthorized);
        }
        const int wanted = request.admin_status();
        const std::optional<CParticipantView> target = m_directory.participantById(request.participant_id());
        if (!target || target->username.empty() || !m_directory.isTuned(frequency, target->gandryId) ||
            (wanted != ADMIN_NONE && wanted != (permanent ? ADMIN_FREQUENCY_PERM : ADMIN_FREQUENCY_TEMP))) {
            return remote(stateInvalid);
        }
        if (adminStatus(frequency, target->username) >= mine) {
            return remote(unauthorized);
        }
        std::map<std::string, int>& list = m_frequencies[frequency].admins;
        if (wanted == ADMIN_NONE) {
            list.erase(target->username);
        } else {
            list[target->username] = wanted;
        }
        sendAdminStatus(frequency, target->username);
        return voidAnswer();
    }
    case 2:
    case 3: {
        AdminVoteoutRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        if (mine < ADMIN_FREQUENCY_TEMP) {
            return remote(unauthorized);
        }
        const std::optional<CParticipantView> target = m_directory.participantById(request.gandry_id());
        if (!target || target->gandryId == caller.gandryId ||
            !m_directory.isTuned(frequency, target->gandryId)) {
            return remote(stateInvalid);
        }
        if (adminStatus(frequency, target->username) >= mine) {
            return remote(unauthorized);
        }
        if (method == 3) {
            m_frequencies[frequency].votes.erase(target->gandryId);
        }
        setVoteout(frequency, target->gandryId, method == 2 ? VOTEOUT_RED : VOTEOUT_GREEN);
        return voidAnswer();
    }
    case 4: {
        RpcVoid none;
        if (!parsePayload(payload, none)) {
            return serverException();
        }
        if (mine < ADMIN_FREQUENCY_TEMP) {
            return remote(unauthorized);
        }
        GetChannelAdminsResponse response;
        for (const auto& [name, status] : m_frequencies[frequency].admins) {
            ChannelAdmin* admin = response.add_admins();
            admin->set_username(name);
            if (const CAccount* account = m_options.accounts.account(name)) {
                admin->set_gandry_id(account->gandryId);
            }
        }
        return answer(response);
    }
    case 5: {
        RemoveChannelAdminsRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        if (mine < ADMIN_FREQUENCY_PERM) {
            return remote(unauthorized);
        }
        std::map<std::string, int>& list = m_frequencies[frequency].admins;
        for (const ChannelAdmin& admin : request.admins()) {
            const auto found = list.find(admin.username());
            // Nobody removes an admin of their own standing or above.
            if (found != list.end() && found->second < mine) {
                list.erase(found);
                sendAdminStatus(frequency, admin.username());
            }
        }
        return voidAnswer();
    }
    default:
        return serverException();
    }
}

CRpcAnswer CChannelManagementServer::voteout(const CParticipantView& caller, const std::string& payload) {
    VoteOutParticipantRequest request;
    if (!parsePayload(payload, request)) {
        return serverException();
    }
    const uint32_t frequency = caller.frequency;
    const std::optional<CParticipantView> target = m_directory.participantById(request.gandry_id());
    if (frequency == 0 || !target || target->gandryId == caller.gandryId ||
        !m_directory.isTuned(frequency, caller.gandryId) ||
        !m_directory.isTuned(frequency, target->gandryId)) {
        return remote(stateInvalid);
    }
    if (adminStatus(frequency, target->username) >= ADMIN_FREQUENCY_TEMP) {
        return remote(unauthorized);
    }
    std::set<uint32_t>& votes = m_frequencies[frequency].votes[target->gandryId];
    if (!votes.insert(caller.gandryId).second) {
        return remote(stateInvalid);
    }
    // Voted out once half of the others on the frequency agree; short of that, on warning. A
    // vote never lifts a standing that is worse already (an admin's vote-out).
    const std::size_t others = m_directory.participantsOn(frequency).size() - 1;
    const int counted = votes.size() * 2 >= others ? VOTEOUT_RED : VOTEOUT_ORANGE;
    const auto held = m_frequencies[frequency].voteout.find(target->gandryId);
    setVoteout(frequency, target->gandryId,
               held == m_frequencies[frequency].voteout.end() ? counted : std::max(counted, held->second));
    return voidAnswer();
}

// ---- Topic -----------------------------------------------------------------------------------------

std::string CChannelManagementServer::topic(uint32_t frequency) const {
    const auto found = m_frequencies.find(frequency);
    return found == m_frequencies.end() ? std::string() : found->second.topic;
}

void CChannelManagementServer::setTopic(uint32_t frequency, const std::string& topic) {
    m_frequencies[frequency].topic = topic;
    BroadcastNodeUpdateRequest update;
    update.set_node_id(frequency);
    update.mutable_attributes()->set_topic(topic);
    m_directory.sendNodeUpdate(update);
}

// ---- Locks and keys --------------------------------------------------------------------------------

void CChannelManagementServer::fillLockState(const CFrequency& state, BroadcastNodeAttributes& attributes) {
    LockedFrequencyNodeAttributes* lock = attributes.mutable_pin_board()->MutableExtension(
        broadcast_node_attributes_pin_board_locked_frequency);
    lock->set_locking_status(state.locked ? FREQUENCY_LOCKED : FREQUENCY_UNLOCKED);
    lock->set_allow_key_requests(state.allowKeyRequests);
}

void CChannelManagementServer::sendLockState(uint32_t frequency) {
    BroadcastNodeUpdateRequest update;
    update.set_node_id(frequency);
    fillLockState(m_frequencies[frequency], *update.mutable_attributes());
    m_directory.sendNodeUpdate(update);
}

CRpcAnswer CChannelManagementServer::locks(const CParticipantView& caller, uint32_t method,
                                           const std::string& payload) {
    using Code = GandryClientFrequencyLocksServiceExceptionCode;
    const auto fillKey = [](FrequencyKeyState& out, uint32_t frequency, const std::string& name,
                            const CKey& key) {
        out.set_frequency(frequency);
        out.set_participant_name(name);
        out.set_state(static_cast<FrequencyKeyStatus>(key.state));
        out.set_date_given(key.dateGiven);
        out.set_date_last_used(key.dateLastUsed);
    };
    switch (method) {
    case 0: {
        RpcVoid none;
        if (!parsePayload(payload, none)) {
            return serverException();
        }
        if (caller.frequency == 0) {
            return remote(Code::STATE_INVALID);
        }
        const CFrequency& state = m_frequencies[caller.frequency];
        GetFrequencyLockingStateResponse response;
        response.set_lock_status(state.locked ? FREQUENCY_LOCKED : FREQUENCY_UNLOCKED);
        response.set_private_topic(state.privateTopic);
        return answer(response);
    }
    case 1: {
        SetFrequencyLockingStateRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        if (adminStatus(request.frequency(), caller.username) < ADMIN_FREQUENCY_OWNER) {
            return remote(Code::UNAUTHORIZED);
        }
        CFrequency& state = m_frequencies[request.frequency()];
        state.lockKnown = true;
        if (request.has_lock_status()) {
            state.locked = request.lock_status() == FREQUENCY_LOCKED;
        }
        if (request.has_private_topic()) {
            state.privateTopic = request.private_topic();
        }
        if (request.has_allow_key_requests()) {
            state.allowKeyRequests = request.allow_key_requests();
        }
        sendLockState(request.frequency());
        return voidAnswer();
    }
    case 2:
    case 3: {
        GetFrequencyKeysResponse response;
        response.set_keys_limit(keysLimit);
        if (method == 2) {
            LockedFrequencyRequest request;
            if (!parsePayload(payload, request)) {
                return serverException();
            }
            const auto frequency = static_cast<uint32_t>(request.frequency());
            if (adminStatus(frequency, caller.username) < ADMIN_FREQUENCY_OWNER) {
                return remote(Code::UNAUTHORIZED);
            }
            for (const auto& [name, key] : m_frequencies[frequency].keys) {
                fillKey(*response.add_keys(), frequency, name, key);
            }
            return answer(response);
        }
        RpcVoid none;
        if (!parsePayload(payload, none)) {
            return serverException();
        }
        for (const auto& [frequency, state] : m_frequencies) {
            const auto key = state.keys.find(caller.username);
            if (!caller.username.empty() && key != state.keys.end()) {
                fillKey(*response.add_keys(), frequency, caller.username, key->second);
            }
        }
        return answer(response);
    }
    case 4: {
        AddFrequencyKeyRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        if (adminStatus(request.frequency(), caller.username) < ADMIN_FREQUENCY_OWNER) {
            return remote(Code::UNAUTHORIZED);
        }
        if (m_options.accounts.account(request.participant_name()) == nullptr) {
            return remote(Code::NOT_ALLOWED);
        }
        std::map<std::string, CKey>& keys = m_frequencies[request.frequency()].keys;
        const auto held = keys.find(request.participant_name());
        if (held != keys.end() && held->second.state == FREQUENCY_KEY_TAKEN) {
            return remote(Code::STATE_INVALID);
        }
        if (keys.size() >= keysLimit && held == keys.end()) {
            return remote(Code::NOT_AVAILABLE);
        }
        giveKey(request.frequency(), request.participant_name());
        return voidAnswer();
    }
    case 5:
    case 6: {
        RevokeFrequencyKeyRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        if (adminStatus(request.frequency(), caller.username) < ADMIN_FREQUENCY_OWNER) {
            return remote(Code::UNAUTHORIZED);
        }
        std::map<std::string, CKey>& keys = m_frequencies[request.frequency()].keys;
        const auto held = keys.find(request.participant_name());
        if (held == keys.end() || (method == 5 && held->second.state != FREQUENCY_KEY_TAKEN)) {
            return remote(Code::STATE_INVALID);
        }
        const bool wasTaken = held->second.state == FREQUENCY_KEY_TAKEN;
        keys.erase(held);
        if (wasTaken) {
            m_social.addLogEntry(request.participant_name(), MESSAGE_LOG_TYPE_CHANNEL_KEY_ACTION,
                                 body("MESSAGE_LOG_KEY_REVOKED", std::to_string(request.frequency())));
        }
        return voidAnswer();
    }
    case 7: {
        SendLockedFrequencyAnnouncementRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        if (adminStatus(request.frequency(), caller.username) < ADMIN_FREQUENCY_OWNER) {
            return remote(Code::UNAUTHORIZED);
        }
        // The announcement goes to whoever may tune the frequency and to whoever is on it.
        std::set<std::string> audience;
        for (const auto& [name, key] : m_frequencies[request.frequency()].keys) {
            if (key.state == FREQUENCY_KEY_TAKEN) {
                audience.insert(name);
            }
        }
        for (const uint32_t member : m_directory.participantsOn(request.frequency())) {
            const std::optional<CParticipantView> participant = m_directory.participantById(member);
            if (participant && !participant->username.empty() && participant->gandryId != caller.gandryId) {
                audience.insert(participant->username);
            }
        }
        for (const std::string& name : audience) {
            m_social.addLogEntry(name, MESSAGE_LOG_TYPE_CHANNEL_ANNOUNCEMENT,
                                 body("MESSAGE_LOG_CHANNEL_ANNOUNCEMENT",
                                      std::to_string(request.frequency()) + "," + quoted(request.message())));
        }
        return voidAnswer();
    }
    case 8: {
        LockedFrequencyRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        const auto frequency = static_cast<uint32_t>(request.frequency());
        std::map<std::string, CKey>& keys = m_frequencies[frequency].keys;
        const auto held = keys.find(caller.username);
        if (caller.username.empty() || held == keys.end() || held->second.state != FREQUENCY_KEY_TAKEN) {
            return remote(Code::STATE_INVALID);
        }
        held->second.state = FREQUENCY_KEY_RETURNED;
        const std::string owner = m_options.accounts.frequencyOwner(frequency);
        if (!owner.empty()) {
            m_social.addLogEntry(
                owner, MESSAGE_LOG_TYPE_CHANNEL_KEY_ACTION,
                body("MESSAGE_LOG_KEY_RETURNED", quoted(caller.username) + "," + std::to_string(frequency)));
        }
        return voidAnswer();
    }
    default:
        return method <= 13 ? keyRequests(caller, method, payload) : serverException();
    }
}

void CChannelManagementServer::giveKey(uint32_t frequency, const std::string& username) {
    CFrequency& state = m_frequencies[frequency];
    state.keys[username] = CKey{FREQUENCY_KEY_TAKEN, now(), 0};
    // A key given settles the user's request for one.
    std::erase_if(state.keyRequests, [&](const CKeyRequest& each) { return each.username == username; });
    m_social.addLogEntry(username, MESSAGE_LOG_TYPE_CHANNEL_KEY_ACTION,
                         body("MESSAGE_LOG_KEY_GIVEN", std::to_string(frequency)));
}

// ---- Key requests ----------------------------------------------------------------------------------

CRpcAnswer CChannelManagementServer::keyRequests(const CParticipantView& caller, uint32_t method,
                                                 const std::string& payload) {
    using Code = GandryClientFrequencyLocksServiceExceptionCode;
    switch (method) {
    case 9: {
        FrequencyKeyWithRecordingRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        // Keys are held by user name, so a guest cannot ask for one.
        if (caller.username.empty()) {
            return remote(Code::UNAUTHORIZED);
        }
        const auto found = m_frequencies.find(request.frequency());
        if (found == m_frequencies.end() || !found->second.locked || m_relay == nullptr) {
            return remote(Code::STATE_INVALID);
        }
        CFrequency& state = found->second;
        if (!state.allowKeyRequests) {
            return remote(Code::NOT_ALLOWED);
        }
        // Whoever holds a key, or as an admin needs none, has nothing to ask for.
        const auto key = state.keys.find(caller.username);
        if ((key != state.keys.end() && key->second.state == FREQUENCY_KEY_TAKEN) ||
            adminStatus(request.frequency(), caller.username) >= ADMIN_FREQUENCY_TEMP) {
            return remote(Code::STATE_INVALID);
        }
        const auto asked =
            std::find_if(state.keyRequests.begin(), state.keyRequests.end(),
                         [&](const CKeyRequest& each) { return each.username == caller.username; });
        if (asked != state.keyRequests.end()) {
            // One request each; an ignored one stays ignored.
            return remote(asked->status == FREQUENCY_KEY_REQUEST_PENDING ? Code::STATE_INVALID
                                                                         : Code::NOT_ALLOWED);
        }
        // The recording reaches the relay's channel of the request; nothing there is kept.
        const int channel = m_relay->channel("key-request:" + std::to_string(caller.gandryId));
        state.keyRequests.push_back(CKeyRequest{caller.username, FREQUENCY_KEY_REQUEST_PENDING, now()});
        m_keyRecordings[caller.gandryId] = request.frequency();
        const std::string owner = m_options.accounts.frequencyOwner(request.frequency());
        if (!owner.empty()) {
            m_social.addLogEntry(owner, MESSAGE_LOG_TYPE_CHANNEL_KEY_ACTION,
                                 body("MESSAGE_LOG_KEY_REQUESTED",
                                      quoted(caller.username) + "," + std::to_string(request.frequency())));
        }
        m_log.log(CPlatformLog::Info, "Participant " + std::to_string(caller.gandryId) +
                                          " asked for a key to frequency " +
                                          std::to_string(request.frequency()));
        FrequencyKeyWithRecordingResponse response;
        response.set_frequency(request.frequency());
        CWireFormat::fillSocketAddress(*response.mutable_broadcast_address(), m_relay->ipNumber(),
                                       m_relay->port(channel));
        response.set_time_limit(static_cast<uint32_t>(std::max(m_options.whisperTimeLimitSeconds, 0)));
        return answer(response);
    }
    case 10: {
        TerminateKeyRequestRecordingRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        if (m_keyRecordings.erase(caller.gandryId) == 0) {
            return remote(Code::STATE_INVALID);
        }
        return voidAnswer();
    }
    case 11:
    case 12: {
        FrequencyKeyRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        if (adminStatus(request.frequency(), caller.username) < ADMIN_FREQUENCY_OWNER) {
            return remote(Code::UNAUTHORIZED);
        }
        std::vector<CKeyRequest>& requests = m_frequencies[request.frequency()].keyRequests;
        const auto asked = std::find_if(requests.begin(), requests.end(), [&](const CKeyRequest& each) {
            return each.username == request.participant_username();
        });
        if (asked == requests.end()) {
            return remote(Code::STATE_INVALID);
        }
        if (method == 11) {
            asked->status = FREQUENCY_KEY_REQUEST_IGNORED;
            asked->lastUpdated = now();
            return voidAnswer();
        }
        giveKey(request.frequency(), request.participant_username());
        return voidAnswer();
    }
    default: {
        GetFrequencyKeyRequestsRequests request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        if (adminStatus(request.frequency(), caller.username) < ADMIN_FREQUENCY_OWNER) {
            return remote(Code::UNAUTHORIZED);
        }
        GetFrequencyKeyRequestsResponse response;
        for (const CKeyRequest& each : m_frequencies[request.frequency()].keyRequests) {
            FrequencyKeyRequestEntry* entry = response.add_entries();
            entry->set_frequency(request.frequency());
            entry->set_participant_username(each.username);
            entry->set_status(static_cast<FrequencyKeyRequestStatus>(each.status));
            entry->set_last_updated_time(each.lastUpdated);
        }
        return answer(response);
    }
    }
}

// ---- Ban list --------------------------------------------------------------------------------------

CRpcAnswer CChannelManagementServer::banList(const CParticipantView& caller, uint32_t method,
                                             const std::string& payload) {
    using Code = GandryClientFrequencyBanListServiceExceptionCode;
    const uint32_t frequency = caller.frequency;
    const int mine = adminStatus(frequency, caller.username);
    if (frequency == 0) {
        return remote(Code::STATE_INVALID);
    }
    if (mine < ADMIN_FREQUENCY_TEMP) {
        return remote(Code::UNAUTHORIZED);
    }
    std::map<std::string, CBan>& bans = m_frequencies[frequency].bans;
    switch (method) {
    case 0: {
        FrequencyBanParticipantRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        const std::optional<CParticipantView> target = m_directory.participantById(request.gandry_id());
        // Guests come back under a new id each time, so only accounts can be banned.
        if (!target || target->username.empty() || target->gandryId == caller.gandryId) {
            return remote(Code::STATE_INVALID);
        }
        if (adminStatus(frequency, target->username) >= mine) {
            return remote(Code::UNAUTHORIZED);
        }
        if (bans.count(target->username) != 0) {
            return remote(Code::DUPLICATE);
        }
        if (bans.size() >= m_options.banListLimit) {
            return remote(Code::LIST_FULL);
        }
        bans[target->username] = CBan{target->gandryId, now()};
        m_log.log(CPlatformLog::Info,
                  "Banned \"" + target->username + "\" from frequency " + std::to_string(frequency));
        // A ban holds at once: the participant leaves the frequency and has to tune again, which
        // the ban then refuses.
        if ((target->frequency == frequency || m_directory.isTuned(frequency, target->gandryId)) &&
            m_hooks.removeFromFrequency) {
            m_hooks.removeFromFrequency(frequency, target->gandryId);
        }
        return voidAnswer();
    }
    case 1: {
        FrequencyUnbanParticipantRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        if (bans.erase(request.username()) == 0) {
            return remote(Code::NOT_FOUND);
        }
        return voidAnswer();
    }
    case 2: {
        RpcVoid none;
        if (!parsePayload(payload, none)) {
            return serverException();
        }
        GetFrequencyBanListResponse response;
        for (const auto& [name, ban] : bans) {
            FrequencyBanListEntry* entry = response.add_entries();
            entry->set_username(name);
            entry->set_date_added(ban.dateAdded);
            entry->set_date_last_used(ban.dateAdded);
        }
        return answer(response);
    }
    default:
        return serverException();
    }
}

// ---- Extended attributes ---------------------------------------------------------------------------

CRpcAnswer CChannelManagementServer::extendedAttributes(const CParticipantView& caller, uint32_t method,
                                                        const std::string& payload) {
    if (method == 0) {
        GetFrequencyExtendedAttributesRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        GetFrequencyExtendedAttributesResponse response;
        response.mutable_extended_attributes()->CopyFrom(m_frequencies[request.frequency()].extended);
        return answer(response);
    }
    if (method == 1) {
        SetFrequencyExtendedAttributesRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        if (adminStatus(request.frequency(), caller.username) < ADMIN_FREQUENCY_OWNER) {
            return remote(unauthorized);
        }
        CFrequency& state = m_frequencies[request.frequency()];
        state.hasExtended = true;
        state.extended.MergeFrom(request.extended_attributes());
        BroadcastNodeUpdateRequest update;
        update.set_node_id(request.frequency());
        update.mutable_attributes()
            ->mutable_pin_board()
            ->MutableExtension(broadcast_node_attributes_pin_board_frequency_extended_attributes)
            ->CopyFrom(request.extended_attributes());
        m_directory.sendNodeUpdate(update);
        return voidAnswer();
    }
    return serverException();
}

} // namespace TestPlatform
