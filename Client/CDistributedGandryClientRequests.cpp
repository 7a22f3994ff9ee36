// One-shot requests for the user's state, settings and channel management, the message-log
// counter, and the keep-alives of every connection.

#include "Client/CCallbackHold.h"
#include "Client/CDistributedGandryClient.h"
#include "Client/CDistributedGandryClientSend.h"
#include "QXThreads/CReleaseOnExit.h"

#include "AdminVoteoutRequest.pb.h"
#include "BroadcastClientService.zelk.h"
#include "ClientGandryAdminService.zelk.h"
#include "ClientGandryVoteoutService.zelk.h"
#include "ClientServerService.zelk.h"
#include "GetParticipantMessageLogStats.zelk.h"
#include "GandryClientMessageLogService.zelk.h"
#include "GandryClientService.zelk.h"
#include "QXThreads/CException.h"
#include "QXThreads/CLogger.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcObjectNotificationCallback.h"
#include "RpcVoid.zelk.h"
#include "SetActivityStateRequest.pb.h"
#include "SetAdminRequest.pb.h"
#include "SetAudioStateRequest.pb.h"
#include "SetDndStatusRequest.pb.h"
#include "VoteOutParticipantRequest.pb.h"
#include "WhisperIgnoreParticipantRequest.pb.h"

namespace {

void logLine(int level, const std::string& text) {
    CLogger::getInstance()->log(level, text);
}

} // namespace

CRpcCallback* CDistributedGandryClient::voidResponseCallback() {
    return new CRpcObjectNotificationCallback<CDistributedGandryClient, CRpcVoid>(
        this, &CDistributedGandryClient::handleVoidResponse);
}

int CDistributedGandryClient::setActivityState(int state) {
    if (!ParticipantActivityState_IsValid(state)) {
        logLine(2, "setActivityState: " + std::to_string(state) + " is not a ParticipantActivityState");
        return 0;
    }
    return sendControlRequest(
        &CDistributedGandryClient::gandryClientService, nullptr,
        [&](CGandryClientService* service, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
            SetActivityStateRequest request;
            request.set_activity_state(static_cast<ParticipantActivityState>(state));
            service->setActivityState(endPoint, request, callback.hold(voidResponseCallback()));
        });
}

int CDistributedGandryClient::setAudioState(int state) {
    if (!ParticipantAudioState_IsValid(state)) {
        logLine(2, "setAudioState: " + std::to_string(state) + " is not a ParticipantAudioState");
        return 0;
    }
    return sendControlRequest(
        &CDistributedGandryClient::gandryClientService, nullptr,
        [&](CGandryClientService* service, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
            SetAudioStateRequest request;
            request.set_audio_state(static_cast<ParticipantAudioState>(state));
            service->setAudioState(endPoint, request, callback.hold(voidResponseCallback()));
        });
}

int CDistributedGandryClient::addWhisperIgnore(const std::string& participantName) {
    return sendControlRequest(
        &CDistributedGandryClient::clientServerService, "Failed to send AddIgnoreMessage: ",
        [&](CClientServerService* service, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
            WhisperIgnoreParticipantRequest request;
            request.set_participant_name(participantName);
            service->addWhisperIgnore(endPoint, request, callback.hold(voidResponseCallback()));
        });
}

int CDistributedGandryClient::removeWhisperIgnore(const std::string& participantName) {
    return sendControlRequest(
        &CDistributedGandryClient::clientServerService, "Failed to send RemoveIgnoreMessage: ",
        [&](CClientServerService* service, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
            WhisperIgnoreParticipantRequest request;
            request.set_participant_name(participantName);
            service->removeWhisperIgnore(endPoint, request, callback.hold(voidResponseCallback()));
        });
}

int CDistributedGandryClient::setDndStatus(const ParticipantDndStatus& status) {
    return sendControlRequest(
        &CDistributedGandryClient::clientServerService, "Failed to send SetDndStatus: ",
        [&](CClientServerService* service, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
            SetDndStatusRequest request;
            request.mutable_dnd_status()->CopyFrom(status);
            service->setDndStatus(endPoint, request, callback.hold(voidResponseCallback()));
        });
}

int CDistributedGandryClient::voteOut(uint32_t participantId, bool out) {
    bool admin;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        admin = participantAttributes.admin_status() > ADMIN_NONE;
    }
    if (out && !admin) {
        return sendControlRequest(
            &CDistributedGandryClient::clientGandryVoteoutService, "Failed to send VoteOutMessage: ",
            [&](CClientGandryVoteoutService* service, CConnectionRpcEndPoint* endPoint,
                CCallbackHold& callback) {
                VoteOutParticipantRequest request;
                request.set_gandry_id(participantId);
                service->voteOut(endPoint, request, callback.hold(voidResponseCallback()));
            });
    }
    if (!out && !admin) {
        logLine(2, "participantAttributes.admin_status() > ADMIN_NONE");
        return 0;
    }
    return sendControlRequest(
        &CDistributedGandryClient::clientGandryAdminService, "Failed to send VoteOutMessage: ",
        [&](CClientGandryAdminService* service, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
            AdminVoteoutRequest request;
            request.set_gandry_id(participantId);
            if (out) {
                service->adminVoteout(endPoint, request, callback.hold(voidResponseCallback()));
            } else {
                service->adminVotein(endPoint, request, callback.hold(voidResponseCallback()));
            }
        });
}

int CDistributedGandryClient::setAdmin(uint32_t participantId, bool admin) {
    {
        CLock lock(clientMutex);
        if (currentStatus != StatusTuned) {
            lock.unlock();
            logLine(2, "currentStatus == StatusTuned");
            return 0;
        }
    }
    return sendControlRequest(
        &CDistributedGandryClient::clientGandryAdminService, "Failed to send ChangeAdmin message: ",
        [&](CClientGandryAdminService* service, CConnectionRpcEndPoint* endPoint, CCallbackHold& callback) {
            SetAdminRequest request;
            request.set_participant_id(participantId);
            request.set_admin_status(admin ? ADMIN_FREQUENCY_TEMP : ADMIN_NONE);
            service->setAdmin(endPoint, request, callback.hold(voidResponseCallback()));
        });
}

int CDistributedGandryClient::requestMessageLogStats() {
    return sendControlRequest(
        &CDistributedGandryClient::gandryClientMessageLogService,
        "Failed to send GetMessageLogStats message: ",
        [&](CGandryClientMessageLogService* service, CConnectionRpcEndPoint* endPoint,
            CCallbackHold& callback) {
            RpcVoid request;
            service->getStats(
                endPoint, request,
                callback.hold(new CRpcObjectNotificationCallback<CDistributedGandryClient,
                                                                 CGetParticipantMessageLogStatsResponse>(
                    this, &CDistributedGandryClient::handleMessageLogStatsResponse)));
        });
}

void CDistributedGandryClient::handleVoidResponse(CRpcVoid*, const CRpcClientHandle* handle) {
    if (handle->hasError()) {
        logLine(2, "Response error: " + std::to_string(handle->getRemoteException()));
    }
}

void CDistributedGandryClient::handleMessageLogStatsResponse(CGetParticipantMessageLogStatsResponse* response,
                                                             const CRpcClientHandle* handle) {
    if (handle->hasError() || response == nullptr) {
        logLine(2, "Response error: " + std::to_string(handle->getRemoteException()));
        return;
    }
    if (response->message().new_messages_count() > 0) {
        raiseEvent(EventNewMessageReceived);
    }
}

// ---- Keep-alives ----

int CDistributedGandryClient::sendKeepalive() {
    sendControlKeepalive();
    sendBroadcastKeepalives();
    return 1;
}

void CDistributedGandryClient::sendControlKeepalive() {
    CConnectionId control;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        control = controlConnectionId;
    }
    sendKeepaliveOn(control, true, true);
}

void CDistributedGandryClient::sendBroadcastKeepalives() {
    std::vector<CConnectionId> ids;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        ids = broadcastConnections.getConnections();
    }
    // A failure on one connection is logged and the others still get theirs.
    for (const CConnectionId& id : ids) {
        sendKeepaliveOn(id, false, true);
    }
}

void CDistributedGandryClient::raiseEvent(int event) {
    EventCallback callback;
    void* context;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        callback = eventCallback;
        context = eventContext;
    }
    if (callback != nullptr) {
        callback(event, context);
    }
}
