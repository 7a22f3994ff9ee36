// The calls the control and broadcast servers make on the client, and the players' queues the
// audio controller hands over. Every call is answered at once with the empty response.

#include "Client/CDistributedGandryClient.h"

#include "AudioBroadcastStartingRequest.zelk.h"
#include "AudioBroadcastTerminatedRequest.zelk.h"
#include "BroadcastNodeUpdateRequest.zelk.h"
#include "BroadcastParticipantUpdateRequest.zelk.h"
#include "Client/CAudioBroadcastReceiverService.h"
#include "Client/CAudioPacketQueue.h"
#include "QXThreads/CLogger.h"
#include "Rpc/CConnectionRpcEndPoint.h"

namespace {

void logLine(const std::string& text) {
    CLogger::getInstance()->log(2, text);
}

CConnectionId connectionOf(CRpcEndPoint* endPoint) {
    const auto* connection = dynamic_cast<const CConnectionRpcEndPoint*>(endPoint);
    return connection != nullptr ? connection->getConnectionId() : CConnectionId();
}

CSocketAddress mediaAddressOf(const AudioBroadcastStartingRequest& request) {
    return request.has_broadcast_address() ? CSocketAddress(request.broadcast_address()) : CSocketAddress();
}

} // namespace

bool CDistributedGandryClient::arrivesOnControl(CRpcEndPoint* endPoint, const char* call) const {
    const CConnectionId id = connectionOf(endPoint);
    std::unique_lock<std::mutex> lock(clientMutex);
    if (id.isSet() && id == controlConnectionId) {
        return true;
    }
    lock.unlock();
    logLine(std::string("Ignoring ") + call + " that did not come on the control connection");
    return false;
}

bool CDistributedGandryClient::arrivesOnCurrentBroadcast(CRpcEndPoint* endPoint, const char* call) const {
    const CConnectionId id = connectionOf(endPoint);
    std::unique_lock<std::mutex> lock(clientMutex);
    if (id.isSet() && id == broadcastConnections.getCurrent()) {
        return true;
    }
    lock.unlock();
    logLine(std::string("Ignoring ") + call + " that did not come on the current broadcast connection");
    return false;
}

int CDistributedGandryClient::whisperStarting(CRpcEndPoint* endPoint, CAudioBroadcastStartingRequest* request,
                                              RpcVoid*, CRpcServerHandle*) {
    if (!arrivesOnControl(endPoint, "whisper AudioBroadcastStartingRequest")) {
        return 0;
    }
    const AudioBroadcastStartingRequest& message = request->message();
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        if (currentSubStatus == SubStatusWhispering || currentSubStatus == SubStatusWhisperedTo) {
            return 0;
        }
        whisperPartyId = message.source_id();
        incomingWhisperMessageId = message.message_id();
        incomingWhisperAddress = mediaAddressOf(message);
    }
    raiseEvent(EventWhisperStarting);
    registerBroadcast(&CDistributedGandryClient::whisperPacketQueue, message.message_id(), mediaAddressOf(message),
                      "whisper");
    return 0;
}

int CDistributedGandryClient::whisperTerminated(CRpcEndPoint* endPoint, CAudioBroadcastTerminatedRequest* request,
                                                RpcVoid*, CRpcServerHandle*) {
    if (!arrivesOnControl(endPoint, "whisper AudioBroadcastTerminatedRequest")) {
        return 0;
    }
    const AudioBroadcastTerminatedRequest& message = request->message();
    CLock lock(clientMutex);
    // The user's own whisper ends only by its own message id (0 for a recording); any other
    // id is the end of the whisper directed at the user.
    if (currentSubStatus == SubStatusWhispering && message.message_id() == whisperMessageId) {
        endOwnWhisperByServer(lock, message.cause());
        return 0;
    }
    if (message.message_id() == incomingWhisperMessageId) {
        incomingWhisperMessageId = 0;
    }
    if (whisperPacketQueue == nullptr) {
        lock.unlock();
        logLine("Whisper AudioBroadcastTerminatedRequest message without a whisper packet queue");
        raiseEvent(EventWhisperTerminated);
        return 0;
    }
    if (message.message_id() < whisperPacketQueue->getFirstMessageId()) {
        return 0;
    }
    whisperPacketQueue->setLastSequenceNumber(message.message_id(), message.last_sequence_number());
    lock.unlock();
    raiseEvent(EventWhisperTerminated);
    return 0;
}

void CDistributedGandryClient::endOwnWhisperByServer(CLock& lock, int cause) {
    whisperMessageId = 0;
    whisperKind = WhisperKindNone;
    whisperMediaOpen = false;
    currentSubStatus = SubStatusIdle;
    int event = EventWhisperRejected;
    std::string text;
    switch (cause) {
    case AUDIO_BROADCAST_TERMINATION_CAUSE_REJECT:
        failureCause = FailureCauseNone;
        text = "Whisper rejected";
        break;
    case AUDIO_BROADCAST_TERMINATION_CAUSE_INTERRUPTION:
        failureCause = FailureCausePartyAudioInterrupted;
        text = "Whisper interrupted";
        break;
    default:
        event = EventWhisperPreempted;
        text = "Whisper failed: " + AudioBroadcastTerminationCause_Name(static_cast<AudioBroadcastTerminationCause>(cause));
        break;
    }
    lock.unlock();
    logLine(text);
    raiseEvent(event);
}

int CDistributedGandryClient::keepalive(CRpcEndPoint*, CRpcVoid*, RpcVoid*, CRpcServerHandle*) {
    sendBroadcastKeepalives();
    return 0;
}

int CDistributedGandryClient::updateNode(CRpcEndPoint* endPoint, CBroadcastNodeUpdateRequest* request, RpcVoid*,
                                         CRpcServerHandle*) {
    CLock lock(clientMutex);
    if (currentStatus != StatusTuned) {
        lock.unlock();
        logLine("Received NodeUpdate while not tuned");
        return 0;
    }
    lock.unlock();
    if (!arrivesOnCurrentBroadcast(endPoint, "NodeUpdate")) {
        return 0;
    }
    const BroadcastNodeUpdateRequest& message = request->message();
    lock.lock();
    if (message.node_id() != currentFrequency.getValue()) {
        lock.unlock();
        logLine("Ignoring NodeUpdate for frequency " + std::to_string(message.node_id()) + ", tuned to " +
                currentFrequency.toString());
        return 0;
    }
    nodeAttributes.MergeFrom(message.attributes());
    NodeAttributesCallback callback = nodeAttributesCallback;
    void* context = nodeAttributesContext;
    lock.unlock();
    if (callback != nullptr) {
        callback(&message.attributes(), context);
    }
    return 0;
}

int CDistributedGandryClient::updateParticipant(CRpcEndPoint* endPoint, CBroadcastParticipantUpdateRequest* request,
                                                RpcVoid*, CRpcServerHandle*) {
    CLock lock(clientMutex);
    if (currentStatus != StatusTuned) {
        lock.unlock();
        logLine("Received ParticipantUpdate while not tuned");
        return 0;
    }
    lock.unlock();
    if (!arrivesOnCurrentBroadcast(endPoint, "ParticipantUpdate")) {
        return 0;
    }
    for (const BroadcastParticipantUpdate& update : request->message().updates()) {
        lock.lock();
        if (update.gandry_id() != gandryId) {
            ParticipantUpdateCallback callback = participantUpdateCallback;
            void* context = participantUpdateContext;
            lock.unlock();
            if (callback != nullptr) {
                callback(&update, context);
            }
            continue;
        }
        if (update.update_type() != PARTICIPANT_UPDATE_ATTRIBUTES) {
            lock.unlock();
            logLine("Ignoring own ParticipantUpdate of type " + BroadcastParticipantUpdateType_Name(update.update_type()));
            continue;
        }
        participantAttributes.MergeFrom(update.attributes());
        lock.unlock();
        // The own entry is merged and its events raised whether or not a participant callback is set.
        const BroadcastParticipantAttributes& attributes = update.attributes();
        if (attributes.has_voteout_status()) {
            switch (attributes.voteout_status()) {
            case VOTEOUT_GREEN:
                raiseEvent(EventVotedOutGreen);
                break;
            case VOTEOUT_ORANGE:
                raiseEvent(EventVotedOutOrange);
                break;
            case VOTEOUT_RED:
                raiseEvent(EventVotedOutNoVoice);
                break;
            default:
                break;
            }
        }
        if (attributes.has_admin_status()) {
            raiseEvent(EventAdminChanged);
        }
        if (attributes.has_floor_time_limit()) {
            raiseEvent(EventFloorTimeLimitChanged);
        }
    }
    return 0;
}

int CDistributedGandryClient::floorStarting(CRpcEndPoint* endPoint, CAudioBroadcastStartingRequest* request, RpcVoid*,
                                            CRpcServerHandle*) {
    CLock lock(clientMutex);
    if (currentStatus != StatusTuned) {
        lock.unlock();
        logLine("Floor AudioBroadcastStartingRequest message while not tuned");
        return 0;
    }
    lock.unlock();
    if (!arrivesOnCurrentBroadcast(endPoint, "floor AudioBroadcastStartingRequest")) {
        return 0;
    }
    const AudioBroadcastStartingRequest& message = request->message();
    lock.lock();
    floorSourceId = message.source_id();
    lock.unlock();
    raiseEvent(EventFloorStarting);
    registerBroadcast(&CDistributedGandryClient::floorPacketQueue, message.message_id(), mediaAddressOf(message),
                      "floor");
    return 0;
}

int CDistributedGandryClient::floorTerminated(CRpcEndPoint* endPoint, CAudioBroadcastTerminatedRequest* request,
                                              RpcVoid*, CRpcServerHandle*) {
    CLock lock(clientMutex);
    if (currentStatus != StatusTuned) {
        lock.unlock();
        logLine("Floor AudioBroadcastTerminatedRequest message while not tuned");
        return 0;
    }
    lock.unlock();
    if (!arrivesOnCurrentBroadcast(endPoint, "floor AudioBroadcastTerminatedRequest")) {
        return 0;
    }
    const AudioBroadcastTerminatedRequest& message = request->message();
    lock.lock();
    // The user's own floor ends only by its own message id; any other id is another speaker's.
    if (currentSubStatus == SubStatusFloorGranted && message.message_id() == floorMessageId) {
        floorMessageId = 0;
        floorMediaOpen = false;
        currentSubStatus = SubStatusIdle;
        lock.unlock();
        logLine("Floor preempted");
        raiseEvent(EventFloorPreempted);
        return 0;
    }
    if (floorPacketQueue == nullptr) {
        lock.unlock();
        logLine("Floor AudioBroadcastTerminatedRequest message without a floor packet queue");
        raiseEvent(EventFloorTerminated);
        return 0;
    }
    const uint32_t first = floorPacketQueue->getFirstMessageId();
    if (message.message_id() < first) {
        lock.unlock();
        logLine("Floor AudioBroadcastTerminatedRequest message with older message id " +
                std::to_string(message.message_id()) + " < " + std::to_string(first));
        return 0;
    }
    floorPacketQueue->setLastSequenceNumber(message.message_id(), message.last_sequence_number());
    lock.unlock();
    raiseEvent(EventFloorTerminated);
    return 0;
}

int CDistributedGandryClient::updateFriend(CRpcEndPoint* endPoint, CFriendUpdate* request, RpcVoid*,
                                           CRpcServerHandle*) {
    if (!arrivesOnControl(endPoint, "FriendUpdate")) {
        return 0;
    }
    FriendUpdateCallback callback;
    void* context;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        callback = friendUpdateCallback;
        context = friendUpdateContext;
    }
    if (callback != nullptr) {
        callback(request, context);
    }
    return 0;
}

int CDistributedGandryClient::messageReceived(CRpcEndPoint* endPoint, CRpcVoid*, RpcVoid*, CRpcServerHandle*) {
    if (!arrivesOnControl(endPoint, "messageReceived")) {
        return 0;
    }
    raiseEvent(EventNewMessageReceived);
    return 0;
}

// ---- The players' queues ----

void CDistributedGandryClient::registerBroadcast(CAudioPacketQueue* CDistributedGandryClient::*member,
                                                 uint32_t messageId, const CSocketAddress& address,
                                                 const char* kind) {
    // Read after the event callback has returned, so a queue installed while it ran is the one
    // registered; posted under the lock, so a setter's withdrawal always comes after it.
    std::unique_lock<std::mutex> lock(clientMutex);
    CAudioPacketQueue* queue = this->*member;
    if (queue == nullptr || broadcastReceiver == nullptr) {
        lock.unlock();
        logLine(std::string("No ") + kind + " packet queue set: broadcast " + std::to_string(messageId) +
                " is not received");
        return;
    }
    broadcastReceiver->addBroadcast(messageId, address, queue);
}

void CDistributedGandryClient::replacePacketQueue(CAudioPacketQueue* CDistributedGandryClient::*member,
                                                  CAudioPacketQueue* queue) {
    CAudioPacketQueue* previous;
    CAudioBroadcastReceiverService* receiver;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        previous = this->*member;
        this->*member = queue;
        receiver = broadcastReceiver;
    }
    if (previous != nullptr && receiver != nullptr) {
        receiver->removeAudioPacketQueue(previous);
    }
}

void CDistributedGandryClient::setFloorPacketQueue(CAudioPacketQueue* queue) {
    replacePacketQueue(&CDistributedGandryClient::floorPacketQueue, queue);
}

void CDistributedGandryClient::setWhisperPacketQueue(CAudioPacketQueue* queue) {
    replacePacketQueue(&CDistributedGandryClient::whisperPacketQueue, queue);
}

void CDistributedGandryClient::setModalPacketQueue(CAudioPacketQueue* queue) {
    replacePacketQueue(&CDistributedGandryClient::modalPacketQueue, queue);
}
