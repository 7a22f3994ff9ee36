// The user's own channel and friend whispers, the reject of an incoming whisper and the
// whisper's voice packets. The offline whisper shares the whisper state and its sender.

#include "Client/CAudioBroadcastReceiverService.h"
#include "Client/CBroadcastRequestTicket.h"
#include "Client/CDistributedGandryClient.h"
#include "Client/CDistributedGandryClientSend.h"

#include "AudioBroadcastRejectRequest.pb.h"
#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.zelk.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "ClientServerService.zelk.h"
#include "GandryClientAudioRecordingService.zelk.h"
#include "GandryClientFriendsService.zelk.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcObjectNotificationCallback.h"
#include "TerminateAudioRecording.pb.h"

namespace {

void logLine(const std::string& text) {
    CLogger::getInstance()->log(2, text);
}

const char* const RELEASE_REFUSED = "Request to release whisper while not whispering";
const char* const RELEASE_FAILED = "Failed to send ReleaseWhisperMessage: ";

} // namespace

// ---- Requests and their answer ----

int CDistributedGandryClient::requestWhisper(uint32_t participantId) {
    CLock lock(clientMutex);
    if (currentStatus != StatusTuned || currentSubStatus != SubStatusIdle) {
        return 0;
    }
    return sendWhisperRequest(lock, WhisperKindChannel, participantId);
}

int CDistributedGandryClient::requestFriendWhisper(uint32_t friendId) {
    CLock lock(clientMutex);
    if (currentStatus != StatusTuned || currentSubStatus != SubStatusIdle) {
        lock.unlock();
        logLine("(currentStatus == StatusTuned) && (currentSubStatus == SubStatusIdle)");
        return 0;
    }
    return sendWhisperRequest(lock, WhisperKindFriend, friendId);
}

uint32_t CDistributedGandryClient::beginOwnWhisper(CLock& lock, int kind, uint32_t partyId) {
    const uint32_t number = ++whisperRequestNumber;
    pendingWhisperRequest = number;
    whisperKind = kind;
    whisperMessageId = 0;
    whisperMediaOpen = false;
    whisperPartyId = partyId;
    setSubStatus(lock, SubStatusWhisperRequested);
    return number;
}

void CDistributedGandryClient::watchOwnWhisperRequest(CBroadcastRequestTicket* ticket) {
    CLock lock(clientMutex);
    if (pendingWhisperRequest == ticket->number && currentSubStatus == SubStatusWhisperRequested) {
        scheduleTimeout(timeouts.whisperMilliseconds, ticket,
                        &CDistributedGandryClient::whisperRequestTimedOut);
    }
}

void CDistributedGandryClient::failOwnWhisperRequest(uint32_t number) {
    CLock lock(clientMutex);
    if (pendingWhisperRequest == number && currentSubStatus == SubStatusWhisperRequested) {
        pendingWhisperRequest = 0;
        whisperKind = WhisperKindNone;
        whisperPartyId = 0;
        setSubStatus(lock, SubStatusIdle);
    }
}

int CDistributedGandryClient::sendWhisperRequest(CLock& lock, int kind, uint32_t partyId) {
    const uint32_t number = beginOwnWhisper(lock, kind, partyId);
    const CConnectionId connection = controlConnectionId;
    CClientServerService* channelService = clientServerService;
    CGandryClientFriendsService* friendsService = gandryClientFriendsService;
    lock.unlock();

    AudioBroadcastRequest request;
    request.set_destination_id(partyId);
    auto* ticket = new CBroadcastRequestTicket(number, kind, connection);
    CReleaseOnExit ticketHold(ticket);
    auto answer = [&] {
        return new CRpcObjectNotificationCallback<CDistributedGandryClient, CAudioBroadcastResponse>(
            this, &CDistributedGandryClient::handleWhisperResponse, ticket);
    };
    const char* const failureText = "Failed to send RequestWhisper message: ";
    const int sent =
        kind == WhisperKindChannel
            ? sendOn(connection, channelService, failureText,
                     [&](CClientServerService* service, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
                         service->requestWhisper(endPoint, request, callback.hold(answer()));
                     })
            : sendOn(connection, friendsService, failureText,
                     [&](CGandryClientFriendsService* service, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
                         service->requestWhisper(endPoint, request, callback.hold(answer()));
                     });
    if (sent == 0) {
        failOwnWhisperRequest(number);
    } else {
        watchOwnWhisperRequest(ticket);
    }
    return sent;
}

void CDistributedGandryClient::handleWhisperResponse(CAudioBroadcastResponse* response,
                                                     const CRpcClientHandle* handle,
                                                     CRefCountedObject* context) {
    const bool granted = !handle->hasError() && response != nullptr;
    int cause = FailureCauseUnauthorized;
    switch (handle->getRemoteException()) {
    case ClientServerServiceExceptionCode::PARTICIPANT_AUDIO_INTERRUPTED:
        cause = FailureCausePartyAudioInterrupted;
        break;
    case ClientServerServiceExceptionCode::PARTICIPANT_BUSY:
        cause = FailureCausePartyBusy;
        break;
    default:
        // UNAUTHORIZED, and every other refusal: the general cause.
        break;
    }
    CSocketAddress address;
    uint32_t messageId = 0;
    if (granted) {
        const AudioBroadcastResponse& message = response->message();
        messageId = message.message_id();
        if (message.has_broadcast_address()) {
            address = CSocketAddress(message.broadcast_address());
        }
    }
    takeOwnWhisperAnswer(static_cast<const CBroadcastRequestTicket*>(context), granted, cause, messageId,
                         address, "Received RequestWhisperResponse while not requesting whisper");
}

void CDistributedGandryClient::takeOwnWhisperAnswer(const CBroadcastRequestTicket* ticket, bool granted,
                                                    int cause, uint32_t messageId,
                                                    const CSocketAddress& address, const char* staleText) {
    CLock lock(clientMutex);
    cancelTimeout(ticket);
    if (ticket == nullptr || currentSubStatus != SubStatusWhisperRequested ||
        ticket->number != pendingWhisperRequest) {
        const bool requesting = currentSubStatus == SubStatusWhisperRequested;
        // A recording's end names no recording: while a newer offline whisper is pending or
        // granted, it would end that one instead of this.
        const bool newerRecording = ticket != nullptr && ticket->kind == WhisperKindOffline &&
                                    whisperKind == WhisperKindOffline && whisperRequestNumber != ticket->number &&
                                    (currentSubStatus == SubStatusWhispering ||
                                     (requesting && pendingWhisperRequest != 0));
        lock.unlock();
        logLine(requesting ? std::string(staleText) + " (an earlier request)" : std::string(staleText));
        // Given back with its own id through the service it came from: a server that did not
        // take the withdrawal for it would otherwise keep it open until its time limit.
        if (ticket != nullptr && granted && !newerRecording) {
            sendWhisperEnd(ticket->kind, ticket->connection, messageId);
        }
        return;
    }
    pendingWhisperRequest = 0;
    if (!granted) {
        failureCause = cause;
        whisperKind = WhisperKindNone;
        currentSubStatus = SubStatusIdle;
        lock.unlock();
        raiseEvent(EventWhisperDenied);
        return;
    }
    whisperMessageId = messageId;
    whisperAddress = address;
    whisperMediaOpen = true;
    setSubStatus(lock, SubStatusWhispering);
}

// ---- Cancels and releases ----

int CDistributedGandryClient::cancelWhisperRequest() {
    return endOwnWhisper(WhisperKindChannel, false, true, nullptr);
}

int CDistributedGandryClient::releaseWhisper() {
    return endOwnWhisper(WhisperKindChannel, true, true, RELEASE_REFUSED);
}

int CDistributedGandryClient::cancelFriendWhisperRequest() {
    return endOwnWhisper(WhisperKindFriend, false, false, nullptr);
}

int CDistributedGandryClient::releaseFriendWhisper() {
    return endOwnWhisper(WhisperKindFriend, true, false, RELEASE_REFUSED);
}

int CDistributedGandryClient::endOwnWhisper(int kind, bool granted, bool tunedOnly, const char* refusalText) {
    CLock lock(clientMutex);
    const int expected = granted ? SubStatusWhispering : SubStatusWhisperRequested;
    // A cancel or release of one kind finds nothing of another kind.
    if (currentSubStatus != expected || whisperKind != kind || (tunedOnly && currentStatus != StatusTuned)) {
        lock.unlock();
        if (refusalText != nullptr) {
            logLine(refusalText);
        }
        return 0;
    }
    // A pending request is withdrawn before the send, so that a grant arriving meanwhile is
    // given back by the answer's handler; a granted whisper stops sending voice at once.
    const uint32_t number = pendingWhisperRequest;
    if (granted) {
        whisperMediaOpen = false;
    } else {
        pendingWhisperRequest = 0;
    }
    const uint32_t messageId = whisperMessageId;
    const CConnectionId connection = controlConnectionId;
    lock.unlock();
    // A granted whisper's last packets leave before its end, as the floor's do.
    if (granted && broadcastReceiver != nullptr) {
        broadcastReceiver->flushOutgoingMedia();
    }
    const int sent = sendWhisperEnd(kind, connection, messageId);
    lock.lock();
    const bool unchanged = currentSubStatus == expected && whisperKind == kind &&
                           (granted ? whisperMessageId == messageId : pendingWhisperRequest == 0);
    if (sent == 0) {
        if (unchanged) {
            if (granted) {
                whisperMediaOpen = true;
            } else {
                pendingWhisperRequest = number;
            }
        }
        return 0;
    }
    if (unchanged) {
        whisperMessageId = 0;
        whisperKind = WhisperKindNone;
        setSubStatus(lock, SubStatusIdle);
    }
    return 1;
}

int CDistributedGandryClient::sendWhisperEnd(int kind, const CConnectionId& connection, uint32_t messageId) {
    CClientServerService* channelService;
    CGandryClientFriendsService* friendsService;
    CGandryClientAudioRecordingService* recordingService;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        channelService = clientServerService;
        friendsService = gandryClientFriendsService;
        recordingService = gandryClientAudioRecordingService;
    }
    AudioBroadcastTerminateRequest request;
    request.set_message_id(messageId);
    switch (kind) {
    case WhisperKindChannel:
        return sendOn(connection, channelService, RELEASE_FAILED,
                      [&](CClientServerService* service, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
                          service->releaseWhisper(endPoint, request, nullptr);
                      });
    case WhisperKindFriend:
        return sendOn(connection, friendsService, RELEASE_FAILED,
                      [&](CGandryClientFriendsService* service, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
                          service->releaseWhisper(endPoint, request, nullptr);
                      });
    default:
        return sendOn(connection, recordingService, "Failed to send ReleaseOfflineWhisperMessage: ",
                      [&](CGandryClientAudioRecordingService* service, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
                          TerminateAudioRecordingRequest terminate;
                          service->temrinateRecording(endPoint, terminate, nullptr);
                      });
    }
}

// ---- The incoming whisper ----

int CDistributedGandryClient::rejectWhisper() {
    CLock lock(clientMutex);
    // The incoming whisper's own id and address, kept when it started: the user's own floor
    // or whisper is not what is refused.
    const uint32_t messageId = incomingWhisperMessageId;
    const CSocketAddress address = incomingWhisperAddress;
    const CConnectionId connection = controlConnectionId;
    CClientServerService* service = clientServerService;
    lock.unlock();
    const int sent = sendOn(connection, service, "Failed to send RejectWhisperMessage: ",
                            [&](CClientServerService* channelService, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
                                AudioBroadcastRejectRequest request;
                                request.set_message_id(messageId);
                                address.fillSocketAddress(*request.mutable_broadcast_address());
                                channelService->rejectWhisper(endPoint, request, nullptr);
                            });
    if (sent == 0) {
        return 0;
    }
    lock.lock();
    if (incomingWhisperMessageId == messageId) {
        incomingWhisperMessageId = 0;
    }
    if (currentSubStatus == SubStatusIdle) {
        setSubStatus(lock, SubStatusIdle);
    }
    return 1;
}

int CDistributedGandryClient::sendWhisperMediaPacket(CMediaPacket* packet) {
    return sendOwnMediaPacket(packet, false);
}
