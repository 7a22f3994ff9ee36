// The user's own floor: request, answer, cancel, release and the floor's voice packets.

#include "Client/CBroadcastRequestTicket.h"
#include "Client/CDistributedGandryClient.h"
#include "Client/CDistributedGandryClientSend.h"

#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.zelk.h"
#include "AudioBroadcastTerminateRequest.pb.h"
#include "BroadcastClientService.zelk.h"
#include "Client/CAudioBroadcastReceiverService.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcObjectNotificationCallback.h"
#include "ThreadServices/CMediaPacket.h"

namespace {

void logLine(const std::string& text) {
    CLogger::getInstance()->log(2, text);
}

const char* const FLOOR_PRECONDITION =
    "(currentStatus == StatusTuned) && (currentSubStatus == SubStatusIdle)";

} // namespace

void CDistributedGandryClient::setSubStatus(CLock& lock, int subStatus) {
    currentSubStatus = subStatus;
    SubStatusCallback callback = subStatusCallback;
    void* context = subStatusContext;
    lock.unlock();
    if (callback != nullptr) {
        callback(subStatus, context);
    }
    lock.lock();
}

int CDistributedGandryClient::requestFloor() {
    CLock lock(clientMutex);
    if (currentStatus != StatusTuned || currentSubStatus != SubStatusIdle) {
        lock.unlock();
        logLine(FLOOR_PRECONDITION);
        return 0;
    }
    const uint32_t number = ++floorRequestNumber;
    pendingFloorRequest = number;
    floorMessageId = 0;
    floorMediaOpen = false;
    setSubStatus(lock, SubStatusFloorRequested);
    const uint32_t frequency = currentFrequency.getValue();
    const CConnectionId connection = broadcastConnections.getCurrent();
    CBroadcastClientService* service = broadcastClientService;
    lock.unlock();

    auto* ticket = new CBroadcastRequestTicket(number, 0, connection);
    CReleaseOnExit ticketHold(ticket);
    const int sent =
        sendOn(connection, service, "Failed to send RequestFloorMessage: ",
               [&](CBroadcastClientService* floorService, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
                   if (!connection.isSet()) {
                       throw QX_Common::CException("No broadcast connection");
                   }
                   AudioBroadcastRequest request;
                   request.set_destination_id(frequency);
                   floorService->requestFloor(
                       endPoint, request,
                       callback.hold(new CRpcObjectNotificationCallback<CDistributedGandryClient, CAudioBroadcastResponse>(
                           this, &CDistributedGandryClient::handleFloorResponse, ticket)));
               });
    lock.lock();
    const bool pending = pendingFloorRequest == number && currentSubStatus == SubStatusFloorRequested;
    if (sent == 0) {
        if (pending) {
            pendingFloorRequest = 0;
            setSubStatus(lock, SubStatusIdle);
        }
    } else if (pending) {
        scheduleTimeout(timeouts.floorMilliseconds, ticket, &CDistributedGandryClient::floorRequestTimedOut);
    }
    return sent;
}

void CDistributedGandryClient::handleFloorResponse(CAudioBroadcastResponse* response,
                                                   const CRpcClientHandle* handle,
                                                   CRefCountedObject* context) {
    const auto* ticket = static_cast<const CBroadcastRequestTicket*>(context);
    CLock lock(clientMutex);
    cancelTimeout(ticket);
    if (ticket == nullptr || currentSubStatus != SubStatusFloorRequested ||
        ticket->number != pendingFloorRequest) {
        const bool requesting = currentSubStatus == SubStatusFloorRequested;
        lock.unlock();
        logLine(requesting ? "Received RequestFloorResponse of an earlier floor request"
                           : "Received RequestFloorResponse while not requesting floor");
        // A grant for a withdrawn request is given back under its own id, so that a server that
        // did not take the withdrawal for it does not hold the floor until its time limit.
        if (ticket != nullptr && !handle->hasError() && response != nullptr) {
            sendFloorRelease(ticket->connection, response->message().message_id(),
                             "Failed to send ReleaseFloorMessage: ");
        }
        return;
    }
    pendingFloorRequest = 0;
    if (handle->hasError() || response == nullptr) {
        int cause;
        switch (handle->getRemoteException()) {
        case BroadcastClientServiceExceptionCode::FLOOR_BUSY:
        case BroadcastClientServiceExceptionCode::STATE_INVALID:
            cause = FailureCauseFloorDenied;
            break;
        case BroadcastClientServiceExceptionCode::UNAUTHORIZED:
            cause = FailureCauseUnauthorized;
            break;
        default:
            cause = FailureCauseFloorDenied;
            lock.unlock();
            logLine("Denied RequestFloorResponse with unknown error: " +
                    std::to_string(handle->getResponseCode()));
            lock.lock();
            break;
        }
        failureCause = cause;
        currentSubStatus = SubStatusIdle;
        lock.unlock();
        raiseEvent(EventFloorDenied);
        return;
    }
    const AudioBroadcastResponse& message = response->message();
    floorMessageId = message.message_id();
    floorAddress =
        message.has_broadcast_address() ? CSocketAddress(message.broadcast_address()) : CSocketAddress();
    floorMediaOpen = true;
    setSubStatus(lock, SubStatusFloorGranted);
}

int CDistributedGandryClient::sendFloorRelease(const CConnectionId& connection, uint32_t messageId,
                                               const char* failureText) {
    CBroadcastClientService* service;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        service = broadcastClientService;
    }
    return sendOn(connection, service, failureText,
                  [&](CBroadcastClientService* floorService, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
                      AudioBroadcastTerminateRequest request;
                      request.set_message_id(messageId);
                      floorService->releaseFloor(endPoint, request, nullptr);
                  });
}

int CDistributedGandryClient::cancelFloorRequest() {
    CLock lock(clientMutex);
    if (currentStatus != StatusTuned || currentSubStatus != SubStatusFloorRequested) {
        lock.unlock();
        logLine("Request to cancel floor request while not requested");
        return 0;
    }
    // Withdrawn before the send, so that a grant arriving meanwhile is given back by the
    // answer's handler.
    const uint32_t number = pendingFloorRequest;
    pendingFloorRequest = 0;
    const uint32_t messageId = floorMessageId;
    const CConnectionId connection = broadcastConnections.getCurrent();
    lock.unlock();
    const int sent = sendFloorRelease(connection, messageId, "Failed to send cancel/ReleaseFloorMessage: ");
    lock.lock();
    if (sent == 0) {
        if (currentSubStatus == SubStatusFloorRequested && pendingFloorRequest == 0) {
            pendingFloorRequest = number;
        }
        return 0;
    }
    if (currentSubStatus == SubStatusFloorRequested && pendingFloorRequest == 0) {
        floorMessageId = 0;
        setSubStatus(lock, SubStatusIdle);
    }
    return 1;
}

int CDistributedGandryClient::releaseFloor() {
    CLock lock(clientMutex);
    if (currentStatus != StatusTuned || currentSubStatus != SubStatusFloorGranted) {
        lock.unlock();
        logLine("Request to release floor while not having floor");
        return 0;
    }
    // No voice leaves once the button is let go, even before the release is out.
    floorMediaOpen = false;
    const uint32_t messageId = floorMessageId;
    const CConnectionId connection = broadcastConnections.getCurrent();
    lock.unlock();
    // The voice handed over before the release (the recorder's last packets and its closing
    // empty one) leaves before it, or the server would close the broadcast ahead of them.
    if (broadcastReceiver != nullptr) {
        broadcastReceiver->flushOutgoingMedia();
    }
    const int sent = sendFloorRelease(connection, messageId, "Failed to send ReleaseFloorMessage: ");
    lock.lock();
    const bool stillHeld = currentSubStatus == SubStatusFloorGranted && floorMessageId == messageId;
    if (sent == 0) {
        if (stillHeld) {
            floorMediaOpen = true;
        }
        return 0;
    }
    if (stillHeld) {
        floorMessageId = 0;
        setSubStatus(lock, SubStatusIdle);
    }
    return 1;
}

int CDistributedGandryClient::sendFloorMediaPacket(CMediaPacket* packet) {
    return sendOwnMediaPacket(packet, true);
}

int CDistributedGandryClient::sendOwnMediaPacket(CMediaPacket* packet, bool floor) {
    // Posted under the lock: once a release or an end has closed the gate, nothing more is
    // handed to the receiver. The receiver never waits for the client.
    std::unique_lock<std::mutex> lock(clientMutex);
    const bool open = floor ? currentSubStatus == SubStatusFloorGranted && floorMediaOpen
                            : currentSubStatus == SubStatusWhispering && whisperMediaOpen;
    if (!open || packet == nullptr) {
        return 0;
    }
    try {
        if (broadcastReceiver == nullptr) {
            throw QX_Common::CException("No broadcast receiver");
        }
        packet->setSourceId(gandryId);
        packet->setMessageId(floor ? floorMessageId : whisperMessageId);
        broadcastReceiver->sendMediaPacket(*packet, floor ? floorAddress : whisperAddress);
        return 1;
    } catch (const QX_Common::CException& exception) {
        lock.unlock();
        logLine("Unable to send media packet " + packet->toString() + ": " + exception.getMessage());
        return 0;
    }
}
