// How long the client waits for the servers: the time-outs of the requests that a server may
// leave unanswered, and the keep-alives whose answers show that a connection still lives.

#include "Client/CBroadcastRequestTicket.h"
#include "Client/CDistributedGandryClient.h"
#include "Client/CDistributedGandryClientSend.h"

#include "BroadcastClientService.zelk.h"
#include "GandryClientService.zelk.h"
#include "Rpc/CCFSSLRpcClientService.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcObjectNotificationCallback.h"
#include "RpcVoid.zelk.h"
#include "ThreadServices/CServicePerformAction.h"

#include <algorithm>

namespace {

void logLine(int level, const std::string& text) {
    CLogger::getInstance()->log(level, text);
}

// Keep-alive tickets name their connection's kind.
const int KEEPALIVE_BROADCAST = 0;
const int KEEPALIVE_CONTROL = 1;

} // namespace

static_assert(CDistributedGandryClient::CTimeouts().frameStallMilliseconds ==
                  static_cast<uint32_t>(CCFSSLClientService::FRAME_STALL_MILLISECONDS),
              "the client's default bound of a stalled frame is the transport's");

void CDistributedGandryClient::setTimeouts(const CTimeouts& value) {
    CCFSSLRpcClientService* transport;
    {
        CLock lock(clientMutex);
        const bool intervalChanged =
            value.keepaliveIntervalMilliseconds != timeouts.keepaliveIntervalMilliseconds;
        timeouts = value;
        transport = rpcService;
        if (intervalChanged) {
            if (keepaliveRounds != 0) {
                try {
                    cancelScheduledAction(keepaliveRounds);
                } catch (const QX_Common::CException&) {
                    // A repeating check is never used up; nothing else can have ended it.
                }
                keepaliveRounds = 0;
            }
            // Before the first connect there is no worker yet: connect schedules them.
            scheduleKeepaliveRounds(lock);
        }
    }
    if (transport != nullptr) {
        transport->setFrameStallTimeout(
            static_cast<int32_t>(std::min<uint32_t>(value.frameStallMilliseconds, INT32_MAX)));
    }
}

// ---- Scheduling ----

void CDistributedGandryClient::scheduleTimeout(uint32_t milliseconds, CRequestTicket* ticket,
                                               TimeoutHandler handler) {
    try {
        const int32_t task =
            scheduleAction(QX_Unix::CTimeStamp() + std::max<uint32_t>(milliseconds, 1),
                           new CAction<CDistributedGandryClient, CRequestTicket*>(this, handler, ticket));
        scheduledTimeouts[ticket] = task;
    } catch (const QX_Common::CException& exception) {
        logLine(3, "Unable to schedule a time-out: " + exception.getMessage());
    }
}

void CDistributedGandryClient::cancelTimeout(const CRefCountedObject* ticket) {
    auto entry = scheduledTimeouts.find(ticket);
    if (entry == scheduledTimeouts.end()) {
        return;
    }
    try {
        cancelScheduledAction(entry->second);
    } catch (const QX_Common::CException&) {
        // Due already: it runs and finds its request answered.
    }
    scheduledTimeouts.erase(entry);
}

// ---- Requests without an answer ----

void CDistributedGandryClient::floorRequestTimedOut(CRequestTicket* ticket) {
    CLock lock(clientMutex);
    scheduledTimeouts.erase(ticket);
    if (currentSubStatus != SubStatusFloorRequested || ticket->number != pendingFloorRequest) {
        return;
    }
    // As a refusal: cause 8 and event 2. A grant that still comes is given back.
    pendingFloorRequest = 0;
    failureCause = FailureCauseFloorDenied;
    currentSubStatus = SubStatusIdle;
    const uint32_t waited = timeouts.floorMilliseconds;
    const CConnectionId connection = static_cast<CBroadcastRequestTicket*>(ticket)->connection;
    lock.unlock();
    logLine(2, "No RequestFloorResponse within " + std::to_string(waited) + " ms");
    raiseEvent(EventFloorDenied);
    sendKeepaliveOn(connection, false, false);
}

void CDistributedGandryClient::whisperRequestTimedOut(CRequestTicket* ticket) {
    CLock lock(clientMutex);
    scheduledTimeouts.erase(ticket);
    if (currentSubStatus != SubStatusWhisperRequested || ticket->number != pendingWhisperRequest) {
        return;
    }
    // As a refusal without a code of its own: the general cause of the kind, and event 4.
    const auto* whisper = static_cast<CBroadcastRequestTicket*>(ticket);
    pendingWhisperRequest = 0;
    failureCause = whisper->kind == WhisperKindOffline ? FailureCauseNotAvailable : FailureCauseUnauthorized;
    whisperKind = WhisperKindNone;
    currentSubStatus = SubStatusIdle;
    const uint32_t waited = timeouts.whisperMilliseconds;
    lock.unlock();
    logLine(2, std::string(whisper->kind == WhisperKindOffline ? "No RequestOfflineFriendWhisperResponse"
                                                               : "No RequestWhisperResponse") +
                   " within " + std::to_string(waited) + " ms");
    raiseEvent(EventWhisperDenied);
    sendKeepaliveOn(whisper->connection, true, false);
}

void CDistributedGandryClient::tuneTimedOut(CRequestTicket* ticket) {
    CLock lock(clientMutex);
    scheduledTimeouts.erase(ticket);
    if (ticket->number != awaitedTune || ticket->number != tuneNumber || currentStatus != StatusTuning) {
        return;
    }
    // As a refusal without a root cause: status 13, cause 0. A late answer finds status 13.
    awaitedTune = 0;
    failureCause = FailureCauseNone;
    const uint32_t waited = timeouts.tuneMilliseconds;
    const CConnectionId control = controlConnectionId;
    lock.unlock();
    logLine(2, "No TuneResponse within " + std::to_string(waited) + " ms");
    lock.lock();
    if (ticket->number == tuneNumber && currentStatus == StatusTuning) {
        setStatus(lock, StatusTuningFailed);
    }
    lock.unlock();
    sendKeepaliveOn(control, true, false);
}

void CDistributedGandryClient::broadcastTuneTimedOut(CRequestTicket* ticket) {
    CLock lock(clientMutex);
    scheduledTimeouts.erase(ticket);
    if (ticket->number != awaitedBroadcastTune || ticket->number != tuneNumber ||
        currentStatus != StatusTuning) {
        return;
    }
    awaitedBroadcastTune = 0;
    // A connection that left the tune unanswered is not tuned on again: the refusal's re-tune
    // opens a new one.
    const CConnectionId connection = static_cast<CBroadcastRequestTicket*>(ticket)->connection;
    if (broadcastConnections.contains(connection)) {
        broadcastConnections.removeConnection(connection);
    }
    if (broadcastConnections.getCurrent() == connection) {
        broadcastConnections.setCurrent(CConnectionId());
    }
    const uint32_t waited = timeouts.tuneMilliseconds;
    lock.unlock();
    logLine(2, "No BroadcastServerTuneResponse within " + std::to_string(waited) +
                   " ms: closing connection " + connection.toString());
    closeAll({connection});
    lock.lock();
    if (ticket->number != tuneNumber || currentStatus != StatusTuning) {
        return;
    }
    retuneAfterBroadcastRefusal(lock);
}

void CDistributedGandryClient::registrationTimedOut(CRequestTicket* ticket) {
    CLock lock(clientMutex);
    scheduledTimeouts.erase(ticket);
    if (ticket->number != registrationNumber || currentStatus != StatusRegistering) {
        return;
    }
    // Not a refusal: the control server is taken for lost, and the reconnection takes over.
    const CConnectionId control = controlConnectionId;
    CCFSSLRpcClientService* transport = rpcService;
    const uint32_t waited = timeouts.registerMilliseconds;
    lock.unlock();
    logLine(4,
            "No RegisterResponse within " + std::to_string(waited) + " ms: dropping the control connection");
    if (transport != nullptr && control.isSet()) {
        try {
            transport->dropConnection(control, ConnectionFailureCauseResponseTimeout);
        } catch (const QX_Common::CException& exception) {
            logLine(2, "Unable to drop the control connection: " + exception.getMessage());
        }
    }
}

// ---- Keep-alives ----

void CDistributedGandryClient::sendKeepaliveOn(const CConnectionId& connection, bool control, bool always) {
    CLock lock(clientMutex);
    const bool held = control ? connection.isSet() && connection == controlConnectionId
                              : broadcastConnections.contains(connection);
    if (!held) {
        return;
    }
    const bool watched = awaitedKeepalives.count(connection) == 0;
    if (!watched && !always) {
        return;
    }
    CGandryClientService* controlService = gandryClientService;
    CBroadcastClientService* broadcastService = broadcastClientService;
    CBroadcastRequestTicket* ticket = nullptr;
    if (watched) {
        ticket = new CBroadcastRequestTicket(++keepaliveNumber,
                                             control ? KEEPALIVE_CONTROL : KEEPALIVE_BROADCAST, connection);
        awaitedKeepalives[connection] = ticket->number;
    }
    lock.unlock();
    CReleaseOnExit ticketHold(ticket);

    auto answer = [&]() -> CRpcCallback* {
        return ticket == nullptr ? nullptr
                                 : new CRpcObjectNotificationCallback<CDistributedGandryClient, CRpcVoid>(
                                       this, &CDistributedGandryClient::handleKeepaliveResponse, ticket);
    };
    const std::string failureText =
        control ? std::string("Control keepalive task received exception: ")
                : "Broadcast " + connection.toString() + " keepalive task received exception: ";
    RpcVoid request;
    const int sent = control ? sendOn(connection, controlService, failureText.c_str(),
                                      [&](CGandryClientService* service, CConnectionRpcEndPoint* endPoint,
                                          CCallbackHold& callback) {
                                          service->keepalive(endPoint, request, callback.hold(answer()));
                                      })
                             : sendOn(connection, broadcastService, failureText.c_str(),
                                      [&](CBroadcastClientService* service, CConnectionRpcEndPoint* endPoint,
                                          CCallbackHold& callback) {
                                          service->keepalive(endPoint, request, callback.hold(answer()));
                                      });
    if (ticket == nullptr) {
        return;
    }
    lock.lock();
    auto awaited = awaitedKeepalives.find(connection);
    if (sent == 0) {
        if (awaited != awaitedKeepalives.end() && awaited->second == ticket->number) {
            awaitedKeepalives.erase(awaited);
        }
        return;
    }
    if (awaited != awaitedKeepalives.end() && awaited->second == ticket->number) {
        scheduleTimeout(timeouts.keepaliveAnswerMilliseconds, ticket,
                        &CDistributedGandryClient::keepaliveTimedOut);
    }
}

void CDistributedGandryClient::handleKeepaliveResponse(CRpcVoid*, const CRpcClientHandle* handle,
                                                       CRefCountedObject* context) {
    const auto* ticket = static_cast<const CBroadcastRequestTicket*>(context);
    if (ticket == nullptr) {
        return;
    }
    CLock lock(clientMutex);
    cancelTimeout(ticket);
    auto awaited = awaitedKeepalives.find(ticket->connection);
    if (awaited != awaitedKeepalives.end() && awaited->second == ticket->number) {
        awaitedKeepalives.erase(awaited);
    }
    lock.unlock();
    if (handle->hasError()) {
        logLine(2, "Response error: " + std::to_string(handle->getRemoteException()));
    }
}

void CDistributedGandryClient::keepaliveTimedOut(CRequestTicket* ticket) {
    const auto* keepalive = static_cast<const CBroadcastRequestTicket*>(ticket);
    CLock lock(clientMutex);
    scheduledTimeouts.erase(ticket);
    auto awaited = awaitedKeepalives.find(keepalive->connection);
    if (awaited == awaitedKeepalives.end() || awaited->second != keepalive->number) {
        return;
    }
    awaitedKeepalives.erase(awaited);
    const CConnectionId& connection = keepalive->connection;
    const bool held = keepalive->kind == KEEPALIVE_CONTROL ? connection == controlConnectionId
                                                           : broadcastConnections.contains(connection);
    CCFSSLRpcClientService* transport = rpcService;
    const uint32_t waited = timeouts.keepaliveAnswerMilliseconds;
    lock.unlock();
    if (!held || transport == nullptr) {
        return;
    }
    // The server no longer answers on it: the connection ends as a lost one does.
    logLine(4, "No keepalive answer on connection " + connection.toString() + " within " +
                   std::to_string(waited) + " ms: dropping it");
    try {
        transport->dropConnection(connection, ConnectionFailureCauseResponseTimeout);
    } catch (const QX_Common::CException& exception) {
        logLine(2, "Unable to drop connection " + connection.toString() + ": " + exception.getMessage());
    }
}

void CDistributedGandryClient::keepConnectionsAlive() {
    CConnectionId control;
    std::vector<CConnectionId> broadcasts;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        control = controlConnectionId;
        broadcasts = broadcastConnections.getConnections();
    }
    if (control.isSet()) {
        sendKeepaliveOn(control, true, false);
    }
    for (const CConnectionId& id : broadcasts) {
        sendKeepaliveOn(id, false, false);
    }
}

void CDistributedGandryClient::scheduleKeepaliveRounds(CLock&) {
    const uint32_t interval = timeouts.keepaliveIntervalMilliseconds;
    if (keepaliveRounds != 0 || interval == 0 || !isRunning()) {
        return;
    }
    try {
        keepaliveRounds = scheduleRepeatingAction(
            QX_Unix::CTimeStamp() + interval, static_cast<int32_t>(std::min<uint32_t>(interval, INT32_MAX)),
            new CAction<CDistributedGandryClient>(this, &CDistributedGandryClient::keepConnectionsAlive));
    } catch (const QX_Common::CException& exception) {
        logLine(3, "Unable to schedule the keep-alives: " + exception.getMessage());
    }
}

// ---- The broadcast connection lost while talking ----

void CDistributedGandryClient::endOwnTalkWithBroadcast(CLock& lock) {
    const bool floor =
        currentSubStatus == SubStatusFloorRequested || currentSubStatus == SubStatusFloorGranted;
    const bool channelWhisper =
        (currentSubStatus == SubStatusWhisperRequested || currentSubStatus == SubStatusWhispering) &&
        whisperKind == WhisperKindChannel;
    if (!floor && !channelWhisper) {
        return;
    }
    // No voice leaves from here on; a grant still on its way is given back when it comes.
    uint32_t messageId = 0;
    if (floor) {
        pendingFloorRequest = 0;
        floorMediaOpen = false;
        floorMessageId = 0;
    } else {
        messageId = whisperMessageId;
        pendingWhisperRequest = 0;
        whisperMediaOpen = false;
        whisperKind = WhisperKindNone;
        whisperMessageId = 0;
    }
    setSubStatus(lock, SubStatusIdle);
    const CConnectionId control = controlConnectionId;
    lock.unlock();
    logLine(2, floor ? "Own floor ended with the broadcast connection"
                     : "Own whisper ended with the broadcast connection");
    if (channelWhisper) {
        // The whisper is the control server's: it is told, as by a release.
        sendWhisperEnd(WhisperKindChannel, control, messageId);
    }
    lock.lock();
}
