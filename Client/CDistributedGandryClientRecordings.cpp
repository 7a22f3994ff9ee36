// The recording service: the offline whisper and the playback of stored recordings.

#include "Client/CBroadcastRequestTicket.h"
#include "Client/CDistributedGandryClient.h"
#include "Client/CDistributedGandryClientSend.h"

#include "AudioRecordingPlayback.zelk.h"
#include "Client/CAudioBroadcastReceiverService.h"
#include "Client/CAudioPacketQueue.h"
#include "GandryClientAudioRecordingService.zelk.h"
#include "RequestAudioRecording.zelk.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcObjectNotificationCallback.h"
#include "TerminateAudioRecordingPlayback.pb.h"

namespace {

void logLine(const std::string& text) {
    CLogger::getInstance()->log(2, text);
}

} // namespace

// ---- The offline whisper ----

int CDistributedGandryClient::requestOfflineFriendWhisper(const std::string& friendName) {
    CLock lock(clientMutex);
    // One sub-status holds one floor or whisper: a recording is not started over another.
    if (currentSubStatus != SubStatusIdle) {
        lock.unlock();
        logLine("(currentSubStatus == SubStatusIdle)");
        return 0;
    }
    const uint32_t number = beginOwnWhisper(lock, WhisperKindOffline, 0);
    const CConnectionId connection = controlConnectionId;
    CGandryClientAudioRecordingService* service = gandryClientAudioRecordingService;
    lock.unlock();
    auto* ticket = new CBroadcastRequestTicket(number, WhisperKindOffline, connection);
    CReleaseOnExit ticketHold(ticket);
    const int sent =
        sendOn(connection, service, "Failed to send RequestOfflineFriendWhisper message: ",
               [&](CGandryClientAudioRecordingService* recordingService, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
                   AudioRecordingRequest request;
                   request.set_type(RECORDING_OFFLINE_WHISPER);
                   request.set_destination_name(friendName);
                   recordingService->requestRecording(
                       endPoint, request,
                       callback.hold(new CRpcObjectNotificationCallback<CDistributedGandryClient, CAudioRecordingResponse>(
                           this, &CDistributedGandryClient::handleOfflineWhisperResponse, ticket)));
               });
    if (sent == 0) {
        failOwnWhisperRequest(number);
    } else {
        watchOwnWhisperRequest(ticket);
    }
    return sent;
}

void CDistributedGandryClient::handleOfflineWhisperResponse(CAudioRecordingResponse* response,
                                                            const CRpcClientHandle* handle,
                                                            CRefCountedObject* context) {
    const bool granted = !handle->hasError() && response != nullptr;
    const int cause =
        handle->getRemoteException() == GandryClientAudioRecordingServiceExceptionCode::UNAUTHORIZED
            ? FailureCauseUnauthorized
            : FailureCauseNotAvailable;
    CSocketAddress address;
    if (granted && response->message().has_broadcast_address()) {
        address = CSocketAddress(response->message().broadcast_address());
    }
    // A recording has no message id: its voice goes out with 0.
    takeOwnWhisperAnswer(static_cast<const CBroadcastRequestTicket*>(context), granted, cause, 0, address,
                         "Received RequestOfflineFriendWhisperResponse while not requesting whisper");
}

int CDistributedGandryClient::cancelOfflineFriendWhisperRequest() {
    return endOwnWhisper(WhisperKindOffline, false, false, nullptr);
}

int CDistributedGandryClient::releaseOfflineFriendWhisper() {
    return endOwnWhisper(WhisperKindOffline, true, false,
                         "Request to release offline whisper while not whispering");
}

// ---- Playback ----

int CDistributedGandryClient::requestRecordingPlayback(uint32_t recordingId, uint32_t startOffsetMillis) {
    return sendControlRequest(
        &CDistributedGandryClient::gandryClientAudioRecordingService,
        "Failed to send RequestAudioRecordingPlayback message: ",
        [&](CGandryClientAudioRecordingService* service, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
            AudioRecordingPlaybackRequest request;
            request.set_recording_id(recordingId);
            request.set_start_offset_millis(startOffsetMillis);
            service->requestRecordingPlayback(
                endPoint, request,
                callback.hold(new CRpcObjectNotificationCallback<CDistributedGandryClient, CAudioRecordingPlaybackResponse>(
                    this, &CDistributedGandryClient::handleRecordingPlaybackResponse)));
        });
}

void CDistributedGandryClient::handleRecordingPlaybackResponse(CAudioRecordingPlaybackResponse* response,
                                                               const CRpcClientHandle* handle) {
    if (handle->hasError() || response == nullptr) {
        int cause;
        switch (handle->getRemoteException()) {
        case GandryClientAudioRecordingServiceExceptionCode::UNAUTHORIZED:
            cause = FailureCauseUnauthorized;
            break;
        case GandryClientAudioRecordingServiceExceptionCode::NOT_FOUND:
            cause = FailureCauseRecordingNotFound;
            break;
        default:
            // NOT_AVAILABLE, PARTICIPANT_BUSY and every other failure.
            cause = FailureCauseNotAvailable;
            break;
        }
        {
            std::lock_guard<std::mutex> lock(clientMutex);
            failureCause = cause;
        }
        raiseEvent(EventPlaybackFailed);
        return;
    }
    const AudioRecordingPlaybackResponse& message = response->message();
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        modalAudioCodec = message.audio_codec();
    }
    // The audio controller installs the modal player's queue while it handles the event.
    raiseEvent(EventPlaybackStarted);
    const CSocketAddress address =
        message.has_playback_address() ? CSocketAddress(message.playback_address()) : CSocketAddress();
    CLock lock(clientMutex);
    CAudioPacketQueue* queue = modalPacketQueue;
    if (queue == nullptr || broadcastReceiver == nullptr) {
        lock.unlock();
        logLine("No modal packet queue set: playback broadcast " + std::to_string(message.message_id()) +
                " is not received");
        return;
    }
    // The recording's length is known before its first packet: the player learns where it ends.
    queue->setLastSequenceNumber(message.message_id(), message.last_sequence_number());
    broadcastReceiver->addBroadcast(message.message_id(), address, queue);
}

int CDistributedGandryClient::terminateRecordingPlayback() {
    return sendControlRequest(
        &CDistributedGandryClient::gandryClientAudioRecordingService,
        "Failed to send TerminateAudioRecordingPlayback message: ",
        [&](CGandryClientAudioRecordingService* service, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
            TerminateAudioRecordingPlaybackRequest request;
            service->terminateRecordingPlayback(endPoint, request, callback.hold(voidResponseCallback()));
        });
}
