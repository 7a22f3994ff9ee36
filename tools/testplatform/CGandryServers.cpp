/*
 * Emulates the platform's control server and broadcast servers: handleRequest dispatches each RPC
 * by connection kind, service and method, first offering control requests to the social and
 * channel management servers. Registration stores a CSession by control connection (m_sessions)
 * and by participant id (m_sessionByParticipant); joining at a broadcast server adds a binding per
 * connection (m_bindings) and a member to the frequency's list (m_nodes). Floors and whispers sit
 * in m_broadcasts by message id with a relay channel and an optional timer; endBroadcast alone
 * removes them and notifies clients and the demo participant. setRelay must come first, since
 * granting and ending use the relay unchecked.
 */
#include "tools/testplatform/CGandryServers.h"
#include "tools/testplatform/RpcAnswers.h"

#include "AudioBroadcastPinboard_Channels.pb.h"
#include "AudioBroadcastRejectRequest.pb.h"
#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.pb.h"
#include "AudioBroadcastStartingRequest.pb.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "AudioBroadcastTerminatedRequest.pb.h"
#include "BroadcastClientService.pb.h"
#include "BroadcastNodeUpdateRequest.pb.h"
#include "BroadcastParticipantUpdateRequest.pb.h"
#include "BroadcastServerTuneRequest.pb.h"
#include "BroadcastServerTuneResponse.pb.h"
#include "ClientServerService.pb.h"
#include "FacebookRootCause.pb.h"
#include "GandryClientService.pb.h"
#include "GlobalGetChannels.pb.h"
#include "RegisterAuthentication_Facebook.pb.h"
#include "RegisterRequest.pb.h"
#include "RegisterResponse.pb.h"
#include "RegisterResponse_Channels.pb.h"
#include "RegisterResponse_FacebookExtension.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"
#include "RpcVoid.pb.h"
#include "SetActivityStateRequest.pb.h"
#include "SetAudioStateRequest.pb.h"
#include "SetDndStatusRequest.pb.h"
#include "TuneRequest.pb.h"
#include "TuneResponse.pb.h"
#include "WhisperIgnoreParticipantRequest.pb.h"

#include <algorithm>
#include <stdexcept>

namespace TestPlatform {

namespace {

// Service names matched against request.service; the last two name services on the client, which
// are called back through callClient with their method numbers.
const char* const controlService = "GandryClientService";
const char* const channelService = "ClientServerService";
const char* const broadcastService = "BroadcastClientService";
const char* const clientBroadcastService = "ClientBroadcastService";
const char* const clientGandryService = "ClientGandryService";

// Every Facebook sign-in refusal is an UNAUTHORIZED remote exception; only the root cause carried
// in the pin board extension tells them apart.
CRpcAnswer facebookRefusal(FacebookRootCause cause) {
    RpcRemoteExceptionPinBoard pinBoard;
    pinBoard.SetExtension(facebook_root_cause, cause);
    return remote(GandryClientServiceExceptionCode::UNAUTHORIZED, &pinBoard);
}

} // namespace

// m_management is given *m_social, so m_social has to be built first. m_hostIp is the host's IPv4
// address as a number and goes into every socket address sent out.
CGandryServers::CGandryServers(const CPlatformOptions& options, CPlatformActions& actions,
                               const CPlatformLog& log)
    : m_options(options), m_actions(actions), m_log(log), m_hostIp(CWireFormat::ipv4Number(options.host)),
      m_social(std::make_unique<CSocialServer>(options, actions, log, *this)),
      m_management(std::make_unique<CChannelManagementServer>(options, log, *this, *m_social)) {
    // The management server reaches back through these hooks to drop a participant from a
    // frequency or to change its floor time limit. The lambdas capture this, so they must not be
    // called after this object is destroyed.
    m_management->setBroadcastHooks(CChannelManagementServer::CBroadcastHooks{
        [this](uint32_t frequency, uint32_t gandryId) { removeFromFrequency(frequency, gandryId); },
        [this](uint32_t frequency, uint32_t gandryId, int limit) {
            floorTimeLimitChanged(frequency, gandryId, limit);
        }});
    // The demo participant exists only when enabled. It gets this object as its CDemoFloorHost and
    // is kept informed through the tuningChanged, floorGranted, floorMedia, floorEnded and
    // listenerJoined calls made from this class.
    if (options.demoParticipant) {
        CDemoParticipant::CSettings settings;
        settings.gandryId = options.demoParticipantId;
        settings.frequency = options.defaultFrequency;
        settings.codec = options.floorCodec;
        settings.greetingPeriod = options.demoGreetingPeriod;
        settings.replayDelay = options.demoReplayDelay;
        CDemoFloorHost& host = *this;
        m_demo = std::make_unique<CDemoParticipant>(settings, actions, host, log);
    }
}

CGandryServers::~CGandryServers() = default;

// The social and management servers receive the same relay pointer; of the methods here, only
// removeSession checks it for null.
void CGandryServers::setRelay(CMediaRelay* relay) {
    m_relay = relay;
    m_social->setRelay(relay);
    m_management->setRelay(relay);
}

// A negative serverIndex marks a control connection; any other value is the index of the broadcast
// server the connection came in on. Only control requests are offered to the social and management
// servers, and the first one to return an answer wins. Anything that neither they nor the switches
// below handle ends in a logged server exception.
CRpcAnswer CGandryServers::handleRequest(int connectionId, int serverIndex, const CRpcWireMessage& request) {
    const std::string& service = request.service;
    const uint32_t method = request.method;
    const std::string& payload = request.payload;
    if (serverIndex < 0) {
        if (std::optional<CRpcAnswer> handled = m_social->handleRequest(connectionId, request)) {
            return *handled;
        }
        if (std::optional<CRpcAnswer> handled = m_management->handleRequest(connectionId, request)) {
            return *handled;
        }
    }
    if (serverIndex < 0 && service == controlService) {
        switch (method) {
        // Method 0 registers, methods 1 and 2 set the activity or audio state, and method 3
        // answers void to any payload that parses as RpcVoid.
        case 0:
            return clientRegister(connectionId, payload);
        case 1:
        case 2:
            return setState(connectionId, payload, method == 1);
        case 3: {
            RpcVoid none;
            return parsePayload(payload, none) ? voidAnswer() : serverException();
        }
        default:
            break;
        }
    } else if (serverIndex < 0 && service == channelService && method <= 9) {
        CSession* session = sessionOfConnection(connectionId);
        if (session == nullptr) {
            return remote(ClientServerServiceExceptionCode::UNAUTHORIZED);
        }
        switch (method) {
        case 0: {
            TuneRequest tune;
            if (!parsePayload(payload, tune)) {
                return serverException();
            }
            return controlTune(*session, tune.frequency());
        }
        case 1:
        case 2: {
            RpcVoid none;
            if (!parsePayload(payload, none)) {
                return serverException();
            }
            // A seek moves one frequency up or down from the current one, wrapping at the bounds.
            const uint32_t lowest = m_options.minimumFrequency;
            const uint32_t highest = m_options.maximumFrequency;
            // An untuned session (frequency 0) seeks from the default frequency. With bounds
            // 100..199, seeking up (method 1) from 199 gives 100 and seeking down from 100 gives
            // 199. A seek goes through controlTune like a direct tune.
            uint32_t from = session->frequency == 0 ? m_options.defaultFrequency : session->frequency;
            uint32_t to =
                method == 1 ? (from >= highest ? lowest : from + 1) : (from <= lowest ? highest : from - 1);
            return controlTune(*session, to);
        }
        case 3:
            return requestWhisper(*session, payload);
        case 4:
            return releaseWhisper(*session, payload);
        case 5:
            return rejectWhisper(*session, payload);
        case 6:
        case 7:
            return whisperIgnore(*session, payload, method == 6);
        case 8:
            return setDndStatus(*session, payload);
        case 9:
            return getChannels(payload);
        default:
            break;
        }
    } else if (serverIndex >= 0 && service == broadcastService) {
        switch (method) {
        case 0: {
            RpcVoid none;
            return parsePayload(payload, none) ? voidAnswer() : serverException();
        }
        case 1:
            return broadcastTune(connectionId, serverIndex, payload);
        case 2:
            return requestFloor(connectionId, payload);
        case 3:
            return releaseFloor(connectionId, payload);
        default:
            break;
        }
    }
    m_log.log(CPlatformLog::Notice, "No method " + std::to_string(method) + " of service \"" + service +
                                        "\" on this server; answered with a server exception");
    return serverException();
}

// ---- Registration and state --------------------------------------------------------------------

CRpcAnswer CGandryServers::clientRegister(int connectionId, const std::string& payload) {
    // The checks run in a fixed order, and each failure ends the call with its own exception:
    // payload, repeat registration, client version, banned device, then the authentication kind
    // and the account's state.
    RegisterRequest request;
    if (!parsePayload(payload, request)) {
        return serverException();
    }
    // A control connection registers at most once; a second RegisterRequest on it is refused
    // before any account check.
    if (sessionOfConnection(connectionId) != nullptr) {
        return remote(GandryClientServiceExceptionCode::STATE_INVALID);
    }
    const CAccountBook& accounts = m_options.accounts;
    if (request.client_version() < accounts.minimumClientVersion()) {
        return remote(GandryClientServiceExceptionCode::CLIENT_TOO_OLD);
    }
    if (accounts.isBannedDevice(request.authorization().udid2())) {
        return remote(GandryClientServiceExceptionCode::DEVICE_BANNED);
    }
    const RegisterAuthentication& authentication = request.authentication();
    const CAccount* account = nullptr;
    std::string kind;
    // There are three kinds of authentication. Anonymous creates a guest with no account, a
    // Facebook extension looks the account up by token at the social server, and anything else is
    // a username and password checked against the account book.
    if (authentication.anonymous()) {
        if (!accounts.guestsAllowed()) {
            return remote(GandryClientServiceExceptionCode::ANONYMOUS_NOT_ALLOWED);
        }
        kind = "guest";
    } else if (authentication.HasExtension(register_authentication_facebook)) {
        const std::string& token =
            authentication.GetExtension(register_authentication_facebook).access_token();
        account = m_social->facebookAccount(token);
        if (account == nullptr) {
            // A token the account book knows as a Facebook identity, but for which no account
            // comes back, is reported as an unknown Facebook id; any other token is reported as a
            // bad token.
            return facebookRefusal(accounts.isFacebookIdentity(token)
                                       ? FACEBOOK_SIGNIN_FAILED_FACEBOOK_ID_NOT_FOUND
                                       : FACEBOOK_SIGNIN_FAILED_BAD_TOKEN);
        }
        if (!account->facebookSignIn) {
            return facebookRefusal(FACEBOOK_SIGNIN_FAILED_AUTH_METHOD_INVALID);
        }
        kind = "Facebook";
    } else {
        account = accounts.account(authentication.username());
        // An unknown name, a missing password and a wrong password all get the same UNAUTHORIZED
        // answer and the same log line.
        if (account == nullptr || !authentication.has_password() ||
            !accounts.passwordMatches(*account, authentication.password())) {
            m_log.log(CPlatformLog::Notice, "Refused the registration of \"" + authentication.username() +
                                                "\": unknown account or wrong password");
            return remote(GandryClientServiceExceptionCode::UNAUTHORIZED);
        }
        kind = "account";
    }
    // Guests have no account, so the active and terms checks apply only to Facebook and password
    // registrations.
    if (account != nullptr && !account->active) {
        return remote(GandryClientServiceExceptionCode::NOT_ACTIVE);
    }
    if (account != nullptr && !account->agreedToTerms) {
        return remote(GandryClientServiceExceptionCode::NOT_AGREED_TO_TERMS);
    }

    CSession session;
    session.connectionId = connectionId;
    session.guest = account == nullptr;
    // Guests draw their ids from m_nextGuestId, which grows by one per guest registration, and
    // have an empty username. Account holders keep the id and name from their account.
    session.gandryId = account != nullptr ? account->gandryId : m_nextGuestId++;
    session.username = account != nullptr ? account->username : std::string();
    // The newest registration of a participant owns the id; an older control connection of the
    // same participant is one the client has given up on.
    const auto older = m_sessionByParticipant.find(session.gandryId);
    if (older != m_sessionByParticipant.end()) {
        const int olderConnection = older->second;
        // The old session is removed before its connection is closed. Its broadcasts therefore end
        // and its frequency is left now, and a later connectionClosed for that connection finds no
        // session and returns.
        removeSession(olderConnection);
        m_actions.closeConnection(olderConnection, "replaced by a newer registration");
    }
    // Both maps change together; sessionOfParticipant and controlConnectionOf depend on them
    // naming the same sessions.
    m_sessions[connectionId] = session;
    m_sessionByParticipant[session.gandryId] = connectionId;
    m_log.log(CPlatformLog::Info,
              "Registered " + kind + " participant " + std::to_string(session.gandryId) +
                  (session.username.empty() ? std::string() : " \"" + session.username + "\""));

    RegisterResponse response;
    response.set_gandry_id(session.gandryId);
    response.set_username(session.username);
    // Every registration answer carries the frequency bounds, the default frequency and the
    // whisper codec.
    RegisterResponse_ChannelsExtension* channels = response.MutableExtension(register_response_channels);
    channels->set_minimum_frequency(m_options.minimumFrequency);
    channels->set_maximum_frequency(m_options.maximumFrequency);
    channels->set_default_frequency(m_options.defaultFrequency);
    channels->set_whisper_audio_codec(static_cast<AudioCodec>(m_options.whisperCodec));
    if (account != nullptr && m_social->isFacebookLinked(account->username)) {
        response.MutableExtension(register_response_facebook)->set_facebook_linked(true);
    }
    m_social->participantOnline(session.gandryId);
    return answer(response);
}

CRpcAnswer CGandryServers::setState(int connectionId, const std::string& payload, bool activity) {
    CSession* session = sessionOfConnection(connectionId);
    // The activity state is only validated and never stored. In both branches the payload is
    // parsed before the session check, so a malformed payload from an unregistered connection gets
    // a server exception rather than UNAUTHORIZED.
    if (activity) {
        SetActivityStateRequest request;
        if (!parsePayload(payload, request)) {
            return serverException();
        }
        if (session == nullptr) {
            return remote(GandryClientServiceExceptionCode::UNAUTHORIZED);
        }
        return voidAnswer();
    }
    SetAudioStateRequest request;
    if (!parsePayload(payload, request)) {
        return serverException();
    }
    if (session == nullptr) {
        return remote(GandryClientServiceExceptionCode::UNAUTHORIZED);
    }
    session->audioState = request.audio_state();
    // A listener whose audio is interrupted cannot hear the whisper addressed to it.
    if (session->audioState == AUDIO_STATE_INTERRUPTED) {
        if (const CBroadcast* whisper = whisperTo(session->gandryId)) {
            // Only the whispering speaker is notified; the interrupted listener is not called.
            endBroadcast(whisper->messageId, AUDIO_BROADCAST_TERMINATION_CAUSE_INTERRUPTION, true, false);
        }
    }
    return voidAnswer();
}

// ---- Tuning --------------------------------------------------------------------------------------

CRpcAnswer CGandryServers::controlTune(CSession& session, uint32_t frequency) {
    // Out-of-range frequencies are refused with STATE_INVALID before the management server is
    // asked.
    if (frequency < m_options.minimumFrequency || frequency > m_options.maximumFrequency) {
        return remote(ClientServerServiceExceptionCode::STATE_INVALID);
    }
    if (std::optional<CRpcAnswer> refusal = m_management->tuneRefusal(viewOf(session), frequency)) {
        return *refusal;
    }
    // Tuning again to the current frequency leaves node membership and any floor held there alone.
    if (session.frequency != frequency) {
        // Tuning elsewhere at the control server takes the participant off the old frequency,
        // even while its connection to that frequency's broadcast server stays open.
        leaveNode(session.gandryId);
        session.frequency = frequency;
    }
    // Frequencies are spread over the broadcast servers by remainder. With 3 servers, frequency
    // 101 goes to server 2, whose port comes from the actions.
    const int serverIndex = static_cast<int>(frequency % static_cast<uint32_t>(m_options.broadcastServers));
    TuneResponse response;
    response.set_frequency(frequency);
    CWireFormat::fillSocketAddress(*response.mutable_broadcast_server_address(), m_hostIp,
                                   m_actions.broadcastPort(serverIndex));
    m_log.log(CPlatformLog::Info, "Participant " + std::to_string(session.gandryId) + " tuned to " +
                                      std::to_string(frequency) + " on broadcast server " +
                                      std::to_string(serverIndex));
    // The social server hears of every successful tune, including a tune to the frequency already
    // held.
    m_social->participantTuned(session.gandryId);
    return answer(response);
}

CRpcAnswer CGandryServers::broadcastTune(int connectionId, int serverIndex, const std::string& payload) {
    BroadcastServerTuneRequest request;
    if (!parsePayload(payload, request)) {
        return serverException();
    }
    // The participant is named by the gandry_id in the payload and is checked against the
    // frequency its control session was last tuned to.
    CSession* session = sessionOfParticipant(request.gandry_id());
    const uint32_t frequency = request.node_id();
    if (session == nullptr || session->frequency != frequency) {
        // Only a registered participant may join, and only the frequency the control server
        // tuned it to: the broadcast server has no other proof of who is calling.
        return remote(BroadcastClientServiceExceptionCode::UNAUTHORIZED);
    }
    // The request must arrive at the broadcast server the frequency maps to, by the same remainder
    // rule as controlTune.
    if (static_cast<int>(frequency % static_cast<uint32_t>(m_options.broadcastServers)) != serverIndex) {
        return remote(BroadcastClientServiceExceptionCode::STATE_INVALID);
    }
    const uint32_t gandryId = session->gandryId;
    const auto bound = m_bindings.find(connectionId);
    // A repeat tune on the same connection for the same participant and frequency only resends the
    // attributes and the member list; nobody else is told again.
    const bool alreadyHere = bound != m_bindings.end() && bound->second.gandryId == gandryId &&
                             bound->second.frequency == frequency;
    if (!alreadyHere) {
        // A connection already bound to another participant first takes that participant off its
        // frequency. leaveNode for this participant then removes it from whatever frequency it was
        // on. This keeps each participant in at most one member list, and only once, which
        // leaveNode's early return relies on.
        if (bound != m_bindings.end() && bound->second.gandryId != gandryId) {
            leaveNode(bound->second.gandryId);
        }
        leaveNode(gandryId);
        m_bindings[connectionId] = CBinding{gandryId, frequency};
        m_nodes[frequency].push_back(CMember{gandryId, connectionId});
        BroadcastParticipantUpdate update;
        update.set_gandry_id(gandryId);
        update.set_update_type(PARTICIPANT_UPDATE_TUNE);
        fillAttributes(*session, *update.mutable_attributes());
        // Members already on the frequency learn of the newcomer; the newcomer itself is left out
        // and gets the full list in the response instead.
        sendParticipantUpdate(frequency, update, gandryId);
        if (m_demo != nullptr) {
            m_demo->tuningChanged(frequency);
        }
    }

    BroadcastServerTuneResponse response;
    response.set_frequency(frequency);
    BroadcastNodeAttributes* node = response.mutable_frequency_attributes();
    node->set_floor_fairness_hold_millis(m_options.floorFairnessHoldMillis);
    node->set_audio_codec(static_cast<AudioCodec>(m_options.floorCodec));
    m_management->fillNodeAttributes(frequency, *node);
    fillAttributes(*session, *response.mutable_participant_attributes());
    // The list includes the caller itself and skips members whose control session is gone.
    for (const CMember& member : m_nodes[frequency]) {
        const CSession* other = sessionOfParticipant(member.gandryId);
        if (other == nullptr) {
            continue;
        }
        BroadcastParticipantUpdate* entry = response.add_participants();
        entry->set_gandry_id(member.gandryId);
        entry->set_update_type(PARTICIPANT_UPDATE_TUNE);
        fillAttributes(*other, *entry->mutable_attributes());
    }
    if (m_demo != nullptr && frequency == m_demo->frequency()) {
        // The demo participant is listed like anyone tuned here.
        BroadcastParticipantUpdate* entry = response.add_participants();
        entry->set_gandry_id(m_demo->gandryId());
        entry->set_update_type(PARTICIPANT_UPDATE_TUNE);
        BroadcastParticipantAttributes* attributes = entry->mutable_attributes();
        attributes->set_name(CDemoParticipant::name);
        attributes->set_floor_time_limit(m_options.floorTimeLimitSeconds);
        attributes->set_voteout_status(VOTEOUT_GREEN);
        attributes->set_admin_status(ADMIN_NONE);
    }
    m_log.log(CPlatformLog::Info, "Participant " + std::to_string(gandryId) + " joined frequency " +
                                      std::to_string(frequency) + " (" +
                                      std::to_string(m_nodes[frequency].size()) + " tuned)");
    return answer(response);
}

// ---- Floors ----------------------------------------------------------------------------------------

CRpcAnswer CGandryServers::requestFloor(int connectionId, const std::string& payload) {
    AudioBroadcastRequest request;
    if (!parsePayload(payload, request)) {
        return serverException();
    }
    const auto bound = m_bindings.find(connectionId);
    // Floor requests are accepted only on a bound broadcast connection, and only for the frequency
    // it is bound to.
    if (bound == m_bindings.end() || request.destination_id() != bound->second.frequency) {
        return remote(BroadcastClientServiceExceptionCode::STATE_INVALID);
    }
    const uint32_t speaker = bound->second.gandryId;
    const uint32_t frequency = bound->second.frequency;
    const CSession* session = sessionOfParticipant(speaker);
    // A listen-only participant has no voice, like a voted-out one.
    const int timeLimit = session == nullptr ? 0 : m_management->floorTimeLimit(frequency, viewOf(*session));
    // The time limit comes from the management server; zero or less refuses the request, and a
    // positive value becomes the floor's timer.
    if (session == nullptr || timeLimit <= 0 || m_management->isVotedOut(frequency, speaker)) {
        return remote(BroadcastClientServiceExceptionCode::UNAUTHORIZED);
    }
    // A frequency has at most one floor: its holder asking again gets STATE_INVALID, and anyone
    // else gets FLOOR_BUSY.
    if (const CBroadcast* floor = floorOf(frequency)) {
        return remote(floor->speakerId == speaker ? BroadcastClientServiceExceptionCode::STATE_INVALID
                                                  : BroadcastClientServiceExceptionCode::FLOOR_BUSY);
    }
    // Every floor on a frequency uses the relay channel key "floor:" plus the frequency, e.g.
    // "floor:42", and its destinationId holds the frequency.
    const uint32_t messageId =
        grant(false, speaker, frequency, "floor:" + std::to_string(frequency), timeLimit);
    const CBroadcast& floor = m_broadcasts.at(messageId);

    const AudioBroadcastStartingRequest starting = startingNotice(floor);
    // Everyone else on the frequency gets the starting notice on the client broadcast service; the
    // speaker learns of the grant from the answer.
    for (const CMember& member : m_nodes[frequency]) {
        if (member.gandryId != speaker) {
            m_actions.callClient(member.connectionId, clientBroadcastService, 2, starting);
        }
    }
    m_log.log(CPlatformLog::Info, "Floor of frequency " + std::to_string(frequency) +
                                      " granted to participant " + std::to_string(speaker) +
                                      " as broadcast " + std::to_string(messageId));
    if (m_demo != nullptr) {
        m_demo->floorGranted(frequency, messageId);
    }
    return grantAnswer(floor);
}

CRpcAnswer CGandryServers::releaseFloor(int connectionId, const std::string& payload) {
    AudioBroadcastTerminateRequest request;
    if (!parsePayload(payload, request)) {
        return serverException();
    }
    const auto bound = m_bindings.find(connectionId);
    // An unbound connection or a non-matching message id still gets a void answer. The speaker is
    // not notified of its own release, but the listeners are.
    if (bound != m_bindings.end()) {
        const CBroadcast* floor = floorOf(bound->second.frequency);
        // Only the speaker ends its floor. Message id 0 withdraws a request whose grant the
        // client has not seen yet, so it ends whatever floor the speaker holds.
        if (floor != nullptr && floor->speakerId == bound->second.gandryId &&
            (request.message_id() == floor->messageId ||
             (request.message_id() == 0 && m_options.zeroReleaseEndsBroadcast))) {
            endBroadcast(floor->messageId, AUDIO_BROADCAST_TERMINATION_CAUSE_REQUEST, false, true);
        }
    }
    return voidAnswer();
}

// ---- Whispers --------------------------------------------------------------------------------------

CRpcAnswer CGandryServers::requestWhisper(CSession& session, const std::string& payload, bool friendWhisper) {
    AudioBroadcastRequest request;
    if (!parsePayload(payload, request)) {
        return serverException();
    }
    // The dispatcher calls this with two arguments, which makes a channel whisper;
    // requestFriendWhisper passes true.
    CSession* target = sessionOfParticipant(request.destination_id());
    // A friend is whispered to wherever it is tuned; a channel whisper stays on the frequency.
    const bool sameFrequency =
        target != nullptr && session.frequency != 0 && target->frequency == session.frequency;
    // These cases are refused with STATE_INVALID: an unknown target, whispering to oneself, a
    // channel whisper to another frequency or from an untuned caller, and a caller already
    // whispering or being whispered to.
    if (target == nullptr || target->gandryId == session.gandryId || (!friendWhisper && !sameFrequency) ||
        whisperBy(session.gandryId) != nullptr || whisperTo(session.gandryId) != nullptr) {
        return remote(ClientServerServiceExceptionCode::STATE_INVALID);
    }
    // Ignores are held by username, so a guest, whose name is empty, can never be ignored.
    const bool ignored = !session.username.empty() && target->ignores.count(session.username) != 0;
    // A channel whisper comes from a stranger, a friend whisper from a friend; each is muted
    // by its own setting or by muting every whisper.
    const bool muted =
        target->whisperDnd == DND_WHISPER_MUTE ||
        target->whisperDnd == (friendWhisper ? DND_WHISPER_MUTE_FRIENDS : DND_WHISPER_MUTE_CHANNEL);
    // For example, a target at DND_WHISPER_MUTE_CHANNEL refuses channel whispers but takes friend
    // whispers, and DND_WHISPER_MUTE refuses both.
    if (ignored || muted) {
        return remote(ClientServerServiceExceptionCode::UNAUTHORIZED);
    }
    if (target->audioState == AUDIO_STATE_INTERRUPTED) {
        return remote(ClientServerServiceExceptionCode::PARTICIPANT_AUDIO_INTERRUPTED);
    }
    // A target already in a whisper either way is busy. This is checked after the mute settings,
    // so a muted busy target answers UNAUTHORIZED.
    if (whisperBy(target->gandryId) != nullptr || whisperTo(target->gandryId) != nullptr) {
        return remote(ClientServerServiceExceptionCode::PARTICIPANT_BUSY);
    }
    // A whisper's destinationId is the target's participant id, not a frequency, and its channel
    // key is "whisper:" plus the speaker's id.
    const uint32_t messageId =
        grant(true, session.gandryId, target->gandryId, "whisper:" + std::to_string(session.gandryId),
              m_options.whisperTimeLimitSeconds);
    CBroadcast& whisper = m_broadcasts.at(messageId);
    // Stored for endBroadcast, which uses it to set the channel_whisper flag on the termination
    // notice.
    whisper.friendWhisper = friendWhisper;

    AudioBroadcastStartingRequest starting = startingNotice(whisper);
    starting.mutable_pinboard()
        ->MutableExtension(audio_broadcast_pinboard_channels)
        ->set_channel_whisper(!friendWhisper);
    // Only the target is called, on its control connection through the client Gandry service; the
    // speaker learns of the grant from the answer.
    m_actions.callClient(target->connectionId, clientGandryService, 0, starting);
    m_log.log(CPlatformLog::Info, "Whisper from participant " + std::to_string(session.gandryId) + " to " +
                                      std::to_string(target->gandryId) + " granted as broadcast " +
                                      std::to_string(messageId));
    return grantAnswer(whisper);
}

CRpcAnswer CGandryServers::releaseWhisper(CSession& session, const std::string& payload) {
    AudioBroadcastTerminateRequest request;
    if (!parsePayload(payload, request)) {
        return serverException();
    }
    const CBroadcast* whisper = whisperBy(session.gandryId);
    // As with the floor, message id 0 ends the caller's whisper only when zeroReleaseEndsBroadcast
    // is set. The listener is told and the releasing speaker is not, and the answer is void either
    // way.
    if (whisper != nullptr && (request.message_id() == whisper->messageId ||
                               (request.message_id() == 0 && m_options.zeroReleaseEndsBroadcast))) {
        endBroadcast(whisper->messageId, AUDIO_BROADCAST_TERMINATION_CAUSE_REQUEST, false, true);
    }
    return voidAnswer();
}

CRpcAnswer CGandryServers::rejectWhisper(CSession& session, const std::string& payload) {
    AudioBroadcastRejectRequest request;
    if (!parsePayload(payload, request)) {
        return serverException();
    }
    // A reject naming a whisper ends that one when it is addressed to the caller; one naming
    // none (0) ends whatever whisper is addressed to the caller.
    const CBroadcast* whisper = whisperTo(session.gandryId);
    if (whisper != nullptr && (request.message_id() == 0 || request.message_id() == whisper->messageId)) {
        // The speaker is told of the rejection; the rejecting listener is not.
        endBroadcast(whisper->messageId, AUDIO_BROADCAST_TERMINATION_CAUSE_REJECT, true, false);
    }
    return voidAnswer();
}

CRpcAnswer CGandryServers::whisperIgnore(CSession& session, const std::string& payload, bool add) {
    WhisperIgnoreParticipantRequest request;
    if (!parsePayload(payload, request)) {
        return serverException();
    }
    // Ignores are a set held in the session: adding a name twice or removing one that is not there
    // changes nothing, and the set is lost when the session is removed.
    if (add) {
        session.ignores.insert(request.participant_name());
    } else {
        session.ignores.erase(request.participant_name());
    }
    return voidAnswer();
}

CRpcAnswer CGandryServers::setDndStatus(CSession& session, const std::string& payload) {
    SetDndStatusRequest request;
    if (!parsePayload(payload, request)) {
        return serverException();
    }
    // hasDnd makes fillAttributes send the DND status from now on, including to participants who
    // join later.
    session.hasDnd = true;
    session.publicDnd = request.dnd_status().public_dnd();
    session.whisperDnd = request.dnd_status().whisper_dnd();
    // The change is announced on the first frequency this participant is bound on, to everyone
    // there except itself; a participant bound nowhere only has it stored.
    for (const auto& [connectionId, binding] : m_bindings) {
        if (binding.gandryId == session.gandryId) {
            BroadcastParticipantUpdate update;
            update.set_gandry_id(session.gandryId);
            update.set_update_type(PARTICIPANT_UPDATE_ATTRIBUTES);
            update.mutable_attributes()->mutable_dnd_status()->CopyFrom(request.dnd_status());
            sendParticipantUpdate(binding.frequency, update, session.gandryId);
            break;
        }
    }
    return voidAnswer();
}

CRpcAnswer CGandryServers::getChannels(const std::string& payload) {
    GlobalGetChannelsRequest request;
    if (!parsePayload(payload, request)) {
        return serverException();
    }
    // The default frequency is always listed; every other frequency while somebody is on it.
    std::set<uint32_t> frequencies{m_options.defaultFrequency};
    // A std::set lists each frequency once, in ascending order.
    for (const auto& [connectionId, session] : m_sessions) {
        if (session.frequency != 0) {
            frequencies.insert(session.frequency);
        }
    }
    GlobalGetChannelsResponse response;
    for (const uint32_t frequency : frequencies) {
        GlobalChannelEntry* entry = response.add_channels();
        entry->set_frequency(frequency);
        entry->set_static_channel(frequency == m_options.defaultFrequency);
        const auto node = m_nodes.find(frequency);
        // Frequencies come from the control sessions, but the counts come from the broadcast
        // member lists. A frequency tuned at the control server but not yet joined is therefore
        // listed with 0 tuned.
        m_management->fillChannelEntry(
            frequency, node == m_nodes.end() ? 0 : static_cast<uint32_t>(node->second.size()), *entry);
    }
    return answer(response);
}

// ---- Broadcasts ------------------------------------------------------------------------------------

uint32_t CGandryServers::grant(bool whisper, uint32_t speakerId, uint32_t destinationId,
                               const std::string& channelKey, int timeLimitSeconds) {
    // Message ids come from m_nextMessageId, one per grant of any kind, and are not reused here.
    CBroadcast broadcast;
    broadcast.messageId = m_nextMessageId++;
    broadcast.whisper = whisper;
    broadcast.speakerId = speakerId;
    broadcast.destinationId = destinationId;
    broadcast.channel = m_relay->channel(channelKey);
    // A negative limit is stored as 0, and 0 arms no timer. For example, a limit of -5 gives
    // timeLimit 0 and a broadcast that runs until it is ended.
    broadcast.timeLimit = static_cast<uint32_t>(std::max(timeLimitSeconds, 0));
    broadcast.granted = std::chrono::steady_clock::now();
    const uint32_t messageId = broadcast.messageId;
    m_broadcasts[messageId] = broadcast;
    if (timeLimitSeconds > 0) {
        armTimeLimit(messageId, std::chrono::seconds(timeLimitSeconds));
    }
    return messageId;
}

AudioBroadcastStartingRequest CGandryServers::startingNotice(const CBroadcast& broadcast) const {
    AudioBroadcastStartingRequest starting;
    starting.set_message_id(broadcast.messageId);
    starting.set_source_id(broadcast.speakerId);
    starting.set_destination_id(broadcast.destinationId);
    // Clients are sent the host address with the relay port of the broadcast's channel, the same
    // address that the grant answer and the termination notice carry.
    CWireFormat::fillSocketAddress(*starting.mutable_broadcast_address(), m_hostIp,
                                   m_relay->port(broadcast.channel));
    return starting;
}

CRpcAnswer CGandryServers::grantAnswer(const CBroadcast& broadcast) const {
    AudioBroadcastResponse response;
    response.set_message_id(broadcast.messageId);
    CWireFormat::fillSocketAddress(*response.mutable_broadcast_address(), m_hostIp,
                                   m_relay->port(broadcast.channel));
    // The time limit sent to the speaker is in seconds, with 0 for none.
    response.set_time_limit(broadcast.timeLimit);
    return answer(response);
}

void CGandryServers::armTimeLimit(uint32_t messageId, std::chrono::milliseconds delay) {
    CBroadcast& broadcast = m_broadcasts.at(messageId);
    // Re-arming cancels the pending timer first, so a broadcast never has two timers.
    if (broadcast.timer >= 0) {
        m_actions.cancel(broadcast.timer);
    }
    broadcast.timer = m_actions.schedule(delay, [this, messageId] {
        // The callback looks the id up again, so a broadcast that ended earlier is ignored.
        // Clearing timer before endBroadcast keeps endBroadcast from cancelling the timer that is
        // now running.
        const auto found = m_broadcasts.find(messageId);
        if (found != m_broadcasts.end()) {
            found->second.timer = -1;
            m_log.log(CPlatformLog::Info,
                      "Broadcast " + std::to_string(messageId) + " reached its time limit");
            endBroadcast(messageId, AUDIO_BROADCAST_TERMINATION_CAUSE_TIMEOUT, true, true);
        }
    });
}

void CGandryServers::floorTimeLimitChanged(uint32_t frequency, uint32_t gandryId, int limit) {
    const CBroadcast* floor = floorOf(frequency);
    if (floor == nullptr || floor->speakerId != gandryId) {
        return;
    }
    const uint32_t messageId = floor->messageId;
    // The new limit counts from the grant, as the old one did.
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            floor->granted);
    const std::chrono::milliseconds allowed = std::chrono::seconds(std::max(limit, 0));
    // Example: for a floor granted 30 s ago, a new limit of 20 ends it now and a new limit of 60
    // re-arms it for the remaining 30 s. A limit of 0 or below always ends it.
    if (held >= allowed) {
        m_log.log(CPlatformLog::Info,
                  "Broadcast " + std::to_string(messageId) + " is past its new time limit");
        endBroadcast(messageId, AUDIO_BROADCAST_TERMINATION_CAUSE_TIMEOUT, true, true);
        return;
    }
    // The new limit is stored but not sent to the speaker here.
    m_broadcasts.at(messageId).timeLimit = static_cast<uint32_t>(limit);
    armTimeLimit(messageId, allowed - held);
}

void CGandryServers::removeFromFrequency(uint32_t frequency, uint32_t gandryId) {
    // The control session is untuned only if it is still on this frequency; a tune elsewhere has
    // already moved it.
    CSession* session = sessionOfParticipant(gandryId);
    if (session != nullptr && session->frequency == frequency) {
        session->frequency = 0;
    }
    // Connections are collected before leaveNode runs, because leaveNode erases the binding of the
    // member it removes.
    std::vector<int> connections;
    for (const auto& [connectionId, binding] : m_bindings) {
        if (binding.gandryId == gandryId && binding.frequency == frequency) {
            connections.push_back(connectionId);
        }
    }
    // The others see it leave; a floor it holds ends with it.
    if (isTuned(frequency, gandryId)) {
        leaveNode(gandryId);
    }
    // Its broadcast session on the frequency ends; the client tunes again and is refused.
    for (const int connectionId : connections) {
        m_actions.closeConnection(connectionId, "removed from frequency " + std::to_string(frequency));
    }
    // The social server is told only about a participant that is still registered.
    if (session != nullptr) {
        m_social->participantTuned(gandryId);
    }
}

void CGandryServers::endBroadcast(uint32_t messageId, int cause, bool notifySpeaker, bool notifyListeners) {
    const auto found = m_broadcasts.find(messageId);
    if (found == m_broadcasts.end()) {
        return;
    }
    // The broadcast is copied and erased before anyone is called. Lookups during the notifications
    // therefore no longer find it, and a repeated endBroadcast for this id returns at once.
    const CBroadcast broadcast = found->second;
    m_broadcasts.erase(found);
    if (broadcast.timer >= 0) {
        m_actions.cancel(broadcast.timer);
    }
    AudioBroadcastTerminatedRequest terminated;
    terminated.set_message_id(messageId);
    CWireFormat::fillSocketAddress(*terminated.mutable_broadcast_address(), m_hostIp,
                                   m_relay->port(broadcast.channel));
    terminated.set_last_sequence_number(broadcast.lastSequence);
    terminated.set_cause(static_cast<AudioBroadcastTerminationCause>(cause));
    terminated.set_source_id(broadcast.speakerId);
    m_log.log(CPlatformLog::Info,
              std::string(broadcast.whisper ? "Whisper " : "Floor ") + std::to_string(messageId) +
                  " ended (" + AudioBroadcastTerminationCause_Name(terminated.cause()) +
                  ", last sequence number " + std::to_string(broadcast.lastSequence) + ")");
    // Whisper endings go over control connections, on method 1 of the client Gandry service; a
    // party whose control connection is gone (-1) is skipped.
    if (broadcast.whisper) {
        terminated.mutable_pinboard()
            ->MutableExtension(audio_broadcast_pinboard_channels)
            ->set_channel_whisper(!broadcast.friendWhisper);
        const int speaker = controlConnectionOf(broadcast.speakerId);
        const int listener = controlConnectionOf(broadcast.destinationId);
        if (notifyListeners && listener >= 0) {
            m_actions.callClient(listener, clientGandryService, 1, terminated);
        }
        if (notifySpeaker && speaker >= 0) {
            m_actions.callClient(speaker, clientGandryService, 1, terminated);
        }
        return;
    }
    // A floor's destinationId is its frequency. Members of that node are told on method 3 of the
    // client broadcast service, the speaker and the listeners each according to its flag.
    const auto node = m_nodes.find(broadcast.destinationId);
    if (node != m_nodes.end()) {
        for (const CMember& member : node->second) {
            const bool isSpeaker = member.gandryId == broadcast.speakerId;
            if ((isSpeaker && notifySpeaker) || (!isSpeaker && notifyListeners)) {
                m_actions.callClient(member.connectionId, clientBroadcastService, 3, terminated);
            }
        }
    }
    // Only floors, not whispers, are reported to the demo participant.
    if (m_demo != nullptr) {
        m_demo->floorEnded(broadcast.destinationId, messageId, broadcast.speakerId);
    }
}

const CGandryServers::CBroadcast* CGandryServers::floorOf(uint32_t frequency) const {
    // This is a linear scan of every broadcast. The first floor found is the only one, since
    // requestFloor and startDemoFloor refuse a second floor on a frequency.
    for (const auto& [messageId, broadcast] : m_broadcasts) {
        if (!broadcast.whisper && broadcast.destinationId == frequency) {
            return &broadcast;
        }
    }
    return nullptr;
}

const CGandryServers::CBroadcast* CGandryServers::whisperBy(uint32_t speakerId) const {
    // At most one whisper exists per speaker and per target, since requestWhisper refuses anyone
    // already in a whisper either way.
    for (const auto& [messageId, broadcast] : m_broadcasts) {
        if (broadcast.whisper && broadcast.speakerId == speakerId) {
            return &broadcast;
        }
    }
    return nullptr;
}

const CGandryServers::CBroadcast* CGandryServers::whisperTo(uint32_t destinationId) const {
    for (const auto& [messageId, broadcast] : m_broadcasts) {
        if (broadcast.whisper && broadcast.destinationId == destinationId) {
            return &broadcast;
        }
    }
    return nullptr;
}

bool CGandryServers::admitMedia(int channel, const CMediaPacketView& packet) {
    // The return value says whether the packet may go on. Channels owned by the social server
    // always return false after it has seen the packet.
    if (m_social->ownsChannel(channel)) {
        // Recorded or played back here; nothing on these channels is forwarded.
        m_social->admitMedia(channel, packet);
        return false;
    }
    const auto found = m_broadcasts.find(packet.messageId);
    // A packet goes on only for a live broadcast on this channel, and only from its speaker.
    if (found == m_broadcasts.end() || found->second.channel != channel ||
        found->second.speakerId != packet.sourceId) {
        return false;
    }
    // lastSequence never goes down: packets 10 then 8 leave it at 10, the number reported when the
    // broadcast ends.
    found->second.lastSequence = std::max(found->second.lastSequence, packet.sequenceNumber);
    if (m_demo != nullptr && !found->second.whisper) {
        m_demo->floorMedia(found->second.destinationId, packet);
    }
    return true;
}

void CGandryServers::joined(int channel, uint32_t participantId) {
    m_social->joined(channel, participantId);
    if (m_demo != nullptr) {
        // The demo is told only of a join on the channel of its own floor on its frequency.
        if (const CBroadcast* floor = floorOf(m_demo->frequency());
            floor != nullptr && floor->channel == channel && floor->speakerId == m_demo->gandryId()) {
            m_demo->listenerJoined(floor->messageId);
        }
    }
}

bool CGandryServers::mayHear(int channel, uint32_t participantId) {
    // The first broadcast on the channel decides. A whisper is heard only by its target and a
    // floor by anyone tuned to the frequency; a channel with no broadcast is heard by nobody.
    for (const auto& [messageId, broadcast] : m_broadcasts) {
        if (broadcast.channel != channel) {
            continue;
        }
        return broadcast.whisper ? participantId == broadcast.destinationId
                                 : isTuned(broadcast.destinationId, participantId);
    }
    return false;
}

// ---- Participants and connections ------------------------------------------------------------------

CGandryServers::CSession* CGandryServers::sessionOfConnection(int connectionId) {
    const auto found = m_sessions.find(connectionId);
    return found == m_sessions.end() ? nullptr : &found->second;
}

CGandryServers::CSession* CGandryServers::sessionOfParticipant(uint32_t gandryId) {
    const auto found = m_sessionByParticipant.find(gandryId);
    return found == m_sessionByParticipant.end() ? nullptr : sessionOfConnection(found->second);
}

int CGandryServers::controlConnectionOf(uint32_t gandryId) const {
    const auto found = m_sessionByParticipant.find(gandryId);
    // -1 means the participant has no registered control connection.
    return found == m_sessionByParticipant.end() ? -1 : found->second;
}

void CGandryServers::setFriendStatus(const std::string& owner, const std::string& other, int status) {
    m_social->seedRelation(owner, other, status);
}

std::vector<int> CGandryServers::broadcastConnectionsOf(uint32_t gandryId) const {
    std::vector<int> result;
    for (const auto& [connectionId, binding] : m_bindings) {
        if (binding.gandryId == gandryId) {
            result.push_back(connectionId);
        }
    }
    return result;
}

void CGandryServers::fillAttributes(const CSession& session,
                                    BroadcastParticipantAttributes& attributes) const {
    // A guest's empty name is what marks it as anonymous to the other participants.
    attributes.set_name(session.username);
    // Defaults are set first. The management server then overrides them per frequency and
    // participant, and the DND status is added only once the participant has set one.
    attributes.set_floor_time_limit(m_options.floorTimeLimitSeconds);
    attributes.set_voteout_status(VOTEOUT_GREEN);
    attributes.set_admin_status(ADMIN_NONE);
    m_management->fillParticipantAttributes(session.frequency, viewOf(session), attributes);
    if (session.hasDnd) {
        attributes.mutable_dnd_status()->set_public_dnd(
            static_cast<ParticipantPublicDndStatus>(session.publicDnd));
        attributes.mutable_dnd_status()->set_whisper_dnd(
            static_cast<ParticipantWhisperDndStatus>(session.whisperDnd));
    }
}

void CGandryServers::sendParticipantUpdate(uint32_t frequency, const BroadcastParticipantUpdate& update,
                                           uint32_t except) {
    BroadcastParticipantUpdateRequest request;
    request.add_updates()->CopyFrom(update);
    // The update goes to every member of the frequency except the one given. operator[] leaves an
    // empty member list behind for a frequency nobody is on, which anyoneTuned and listenersJoined
    // treat like a missing one.
    for (const CMember& member : m_nodes[frequency]) {
        if (member.gandryId != except) {
            m_actions.callClient(member.connectionId, clientBroadcastService, 1, request);
        }
    }
}

void CGandryServers::leaveNode(uint32_t gandryId) {
    for (auto node = m_nodes.begin(); node != m_nodes.end(); ++node) {
        std::vector<CMember>& members = node->second;
        // Only the first frequency holding the participant is handled before the method returns,
        // which also keeps the node iterator from being used after its erase.
        const auto member = std::find_if(members.begin(), members.end(), [gandryId](const CMember& each) {
            return each.gandryId == gandryId;
        });
        if (member == members.end()) {
            continue;
        }
        const uint32_t frequency = node->first;
        // The member's broadcast connection loses its binding. A floor it holds ends with cause
        // UNKNOWN, and the listeners are told while the member is still in the list.
        m_bindings.erase(member->connectionId);
        if (const CBroadcast* floor = floorOf(frequency); floor != nullptr && floor->speakerId == gandryId) {
            endBroadcast(floor->messageId, AUDIO_BROADCAST_TERMINATION_CAUSE_UNKNOWN, false, true);
        }
        members.erase(member);
        BroadcastParticipantUpdate update;
        update.set_gandry_id(gandryId);
        update.set_update_type(PARTICIPANT_UPDATE_UNTUNE);
        sendParticipantUpdate(frequency, update, gandryId);
        if (members.empty()) {
            m_nodes.erase(node);
        }
        if (m_demo != nullptr) {
            m_demo->tuningChanged(frequency);
        }
        m_log.log(CPlatformLog::Info,
                  "Participant " + std::to_string(gandryId) + " left frequency " + std::to_string(frequency));
        return;
    }
}

void CGandryServers::removeSession(int connectionId) {
    const auto found = m_sessions.find(connectionId);
    if (found == m_sessions.end()) {
        return;
    }
    const uint32_t gandryId = found->second.gandryId;
    // The participant's own whisper ends with the listener told, and a whisper to it ends with the
    // speaker told; the side that left is not called.
    if (const CBroadcast* whisper = whisperBy(gandryId)) {
        endBroadcast(whisper->messageId, AUDIO_BROADCAST_TERMINATION_CAUSE_UNKNOWN, false, true);
    }
    if (const CBroadcast* whisper = whisperTo(gandryId)) {
        endBroadcast(whisper->messageId, AUDIO_BROADCAST_TERMINATION_CAUSE_UNKNOWN, true, false);
    }
    // A participant that left the control server is off every frequency, even while a
    // broadcast connection of it is still open.
    leaveNode(gandryId);
    // Any binding of the participant still left after leaveNode is dropped too.
    for (auto binding = m_bindings.begin(); binding != m_bindings.end();) {
        binding = binding->second.gandryId == gandryId ? m_bindings.erase(binding) : std::next(binding);
    }
    // The view is taken before the session is erased, and it is handed to the social server last,
    // when the participant is already gone from both maps.
    const CParticipantView left = viewOf(found->second);
    m_sessions.erase(found);
    m_sessionByParticipant.erase(gandryId);
    if (m_relay != nullptr) {
        m_relay->forgetParticipant(gandryId);
    }
    m_social->participantOffline(left);
}

// ---- The directory of the extension services ---------------------------------------------------

CParticipantView CGandryServers::viewOf(const CSession& session) {
    CParticipantView view;
    view.gandryId = session.gandryId;
    view.connectionId = session.connectionId;
    view.username = session.username;
    view.frequency = session.frequency;
    return view;
}

std::optional<CParticipantView> CGandryServers::participantOfConnection(int connectionId) const {
    const auto found = m_sessions.find(connectionId);
    return found == m_sessions.end() ? std::nullopt : std::optional<CParticipantView>(viewOf(found->second));
}

std::optional<CParticipantView> CGandryServers::participantById(uint32_t gandryId) const {
    const auto found = m_sessionByParticipant.find(gandryId);
    return found == m_sessionByParticipant.end() ? std::nullopt : participantOfConnection(found->second);
}

std::optional<CParticipantView> CGandryServers::participantByName(const std::string& username) const {
    // An empty name never matches, so guests cannot be found by name; otherwise this is a linear
    // scan over the sessions.
    if (username.empty()) {
        return std::nullopt;
    }
    for (const auto& [connectionId, session] : m_sessions) {
        if (session.username == username) {
            return viewOf(session);
        }
    }
    return std::nullopt;
}

std::vector<uint32_t> CGandryServers::participantsOn(uint32_t frequency) const {
    std::vector<uint32_t> result;
    const auto node = m_nodes.find(frequency);
    if (node != m_nodes.end()) {
        for (const CMember& member : node->second) {
            result.push_back(member.gandryId);
        }
    }
    return result;
}

bool CGandryServers::isTuned(uint32_t frequency, uint32_t gandryId) const {
    const auto node = m_nodes.find(frequency);
    return node != m_nodes.end() &&
           std::any_of(node->second.begin(), node->second.end(),
                       [gandryId](const CMember& member) { return member.gandryId == gandryId; });
}

CRpcAnswer CGandryServers::requestFriendWhisper(int connectionId, const std::string& payload) {
    // Entry points for the extension services: the caller's control session is looked up by
    // connection, and an unregistered caller gets UNAUTHORIZED.
    CSession* session = sessionOfConnection(connectionId);
    return session == nullptr ? remote(ClientServerServiceExceptionCode::UNAUTHORIZED)
                              : requestWhisper(*session, payload, true);
}

CRpcAnswer CGandryServers::releaseWhisper(int connectionId, const std::string& payload) {
    CSession* session = sessionOfConnection(connectionId);
    return session == nullptr ? remote(ClientServerServiceExceptionCode::UNAUTHORIZED)
                              : releaseWhisper(*session, payload);
}

CRpcAnswer CGandryServers::rejectWhisper(int connectionId, const std::string& payload) {
    CSession* session = sessionOfConnection(connectionId);
    return session == nullptr ? remote(ClientServerServiceExceptionCode::UNAUTHORIZED)
                              : rejectWhisper(*session, payload);
}

void CGandryServers::sendParticipantUpdate(uint32_t frequency, const BroadcastParticipantUpdate& update) {
    // Passing 0 as the excluded id sends the update to every member unless one has id 0.
    sendParticipantUpdate(frequency, update, 0);
}

void CGandryServers::sendNodeUpdate(const BroadcastNodeUpdateRequest& request) {
    // The request's node_id is the frequency, and every member on it is called.
    for (const CMember& member : m_nodes[request.node_id()]) {
        m_actions.callClient(member.connectionId, clientBroadcastService, 0, request);
    }
}

// ---- The demo participant's floors -------------------------------------------------------------

bool CGandryServers::anyoneTuned(uint32_t frequency) const {
    const auto node = m_nodes.find(frequency);
    // An empty member list counts as nobody tuned.
    return node != m_nodes.end() && !node->second.empty();
}

bool CGandryServers::floorFree(uint32_t frequency) const {
    return floorOf(frequency) == nullptr;
}

uint32_t CGandryServers::startDemoFloor(uint32_t speakerId, uint32_t frequency) {
    // Returns 0 when the floor is taken; otherwise returns the new broadcast's message id.
    if (floorOf(frequency) != nullptr) {
        return 0;
    }
    // A negative time limit option gives an untimed floor.
    const uint32_t messageId = grant(false, speakerId, frequency, "floor:" + std::to_string(frequency),
                                     std::max(m_options.floorTimeLimitSeconds, 0));
    const AudioBroadcastStartingRequest starting = startingNotice(m_broadcasts.at(messageId));
    // Unlike requestFloor, no member is left out of the starting notice.
    for (const CMember& member : m_nodes[frequency]) {
        m_actions.callClient(member.connectionId, clientBroadcastService, 2, starting);
    }
    m_log.log(CPlatformLog::Info, "Floor of frequency " + std::to_string(frequency) +
                                      " taken by the demo participant as broadcast " + std::to_string(messageId));
    return messageId;
}

bool CGandryServers::listenersJoined(uint32_t messageId) const {
    const auto found = m_broadcasts.find(messageId);
    // An ended broadcast reports false. A frequency nobody is on reports true, as does one where
    // the relay has a listener on the channel for every member.
    if (found == m_broadcasts.end()) {
        return false;
    }
    const auto node = m_nodes.find(found->second.destinationId);
    return node == m_nodes.end() ||
           std::all_of(node->second.begin(), node->second.end(), [&](const CMember& member) {
               return m_relay->hasListener(found->second.channel, member.gandryId);
           });
}

bool CGandryServers::sendDemoMedia(uint32_t messageId, uint32_t sequenceNumber, const std::string& payload) {
    const auto found = m_broadcasts.find(messageId);
    if (found == m_broadcasts.end()) {
        return false;
    }
    CBroadcast& floor = found->second;
    // The demo's packets update lastSequence like a client's and are relayed as coming from its
    // speaker id.
    floor.lastSequence = std::max(floor.lastSequence, sequenceNumber);
    m_relay->relay(floor.channel, floor.speakerId,
                   CWireFormat::mediaDatagram(messageId, floor.speakerId, sequenceNumber, payload));
    return true;
}

void CGandryServers::endDemoFloor(uint32_t messageId) {
    // The floor is ended at the demo's request: listeners are told, and the demo speaker is not
    // called.
    endBroadcast(messageId, AUDIO_BROADCAST_TERMINATION_CAUSE_REQUEST, false, true);
}

void CGandryServers::connectionClosed(int connectionId, int serverIndex) {
    // A closed control connection removes the whole session. A closed broadcast connection only
    // takes its bound participant off its frequency, and the participant stays registered.
    if (serverIndex < 0) {
        if (const CSession* session = sessionOfConnection(connectionId)) {
            m_log.log(CPlatformLog::Info,
                      "Participant " + std::to_string(session->gandryId) + " left the platform");
        }
        removeSession(connectionId);
        return;
    }
    const auto bound = m_bindings.find(connectionId);
    if (bound != m_bindings.end()) {
        leaveNode(bound->second.gandryId);
        // Erasing after leaveNode changes nothing when leaveNode has already removed this binding.
        m_bindings.erase(connectionId);
    }
}

void CGandryServers::keepaliveClients() {
    const RpcVoid none;
    // Only registered control connections are called, on method 2 of the client Gandry service
    // with an empty message.
    for (const auto& [connectionId, session] : m_sessions) {
        m_actions.callClient(connectionId, clientGandryService, 2, none);
    }
}

} // namespace TestPlatform
