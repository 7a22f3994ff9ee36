// Tuning: the control server's tune and seeks, the broadcast server's tune, and the broadcast
// connections that tuning opens, retries and reopens.

#include "Client/CBroadcastRequestTicket.h"
#include "Client/CCallbackHold.h"
#include "Client/CDistributedGandryClient.h"
#include "Client/CRequestTicket.h"
#include "QXThreads/CReleaseOnExit.h"

#include "BroadcastClientService.zelk.h"
#include "BroadcastServerTuneResponse.zelk.h"
#include "ClientServerService.zelk.h"
#include "FrequencyBanListRootCause.pb.h"
#include "FrequencyLocksRootCause.pb.h"
#include "QXThreads/CException.h"
#include "QXThreads/CLogger.h"
#include "QXThreads/CTimeStamp.h"
#include "Rpc/CCFSSLRpcClientService.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcObjectNotificationCallback.h"
#include "RpcRemoteExceptionPinBoard.zelk.h"
#include "RpcVoid.zelk.h"
#include "ThreadServices/CConnectionStatusUpdateMessage.h"
#include "ThreadServices/CServicePerformAction.h"
#include "TuneRequest.pb.h"
#include "TuneResponse.zelk.h"

namespace {

void logLine(int level, const std::string& text) {
    CLogger::getInstance()->log(level, text);
}

const char* const TUNE_PRECONDITION = "(currentStatus == StatusRegistered) || (currentStatus == StatusTuned) || "
                                      "(currentStatus == StatusTuning) || (currentStatus == StatusTuningFailed)";

} // namespace

// ---- The control server's tune ----

int CDistributedGandryClient::tuneToFrequency(uint32_t frequency) {
    return sendTune(0, frequency, true);
}

int CDistributedGandryClient::requestFrequencyForwardSeek() {
    return sendTune(1, FREQUENCY_UNSET, true);
}

int CDistributedGandryClient::requestFrequencyBackwardSeek() {
    return sendTune(2, FREQUENCY_UNSET, true);
}

int CDistributedGandryClient::sendTune(int method, uint32_t frequency, bool fromApp) {
    static const char* const names[] = {"TuneRequest", "TuneSeekForward", "TuneSeekBackward"};
    CLock lock(clientMutex);
    if (currentStatus != StatusRegistered && currentStatus != StatusTuned && currentStatus != StatusTuning &&
        currentStatus != StatusTuningFailed) {
        lock.unlock();
        logLine(2, TUNE_PRECONDITION);
        return 0;
    }
    if (fromApp) {
        broadcastRetunes = 0;
    }
    const uint32_t number = ++tuneNumber;
    requestedFrequency = method == 0 ? CFrequencyValue(frequency) : CFrequencyValue();
    setStatus(lock, StatusTuning);
    const CConnectionId controlId = controlConnectionId;
    CClientServerService* service = clientServerService;
    lock.unlock();

    try {
        if (service == nullptr) {
            throw QX_Common::CException("No control connection");
        }
        auto* endPoint = new CConnectionRpcEndPoint(controlId);
        CReleaseOnExit endPointHold(endPoint);
        auto* ticket = new CRequestTicket(number);
        CReleaseOnExit ticketHold(ticket);
        CCallbackHold callback;
        CRpcCallback* const answer =
            callback.hold(new CRpcObjectNotificationCallback<CDistributedGandryClient, CTuneResponse>(
                this, &CDistributedGandryClient::handleTuneResponse, ticket));
        if (method == 0) {
            TuneRequest request;
            request.set_frequency(frequency);
            service->tune(endPoint, request, answer);
        } else {
            RpcVoid request;
            if (method == 1) {
                service->tuneSeekForward(endPoint, request, answer);
            } else {
                service->tuneSeekBackward(endPoint, request, answer);
            }
        }
        callback.sent();
        lock.lock();
        if (number == tuneNumber) {
            awaitedTune = number;
            scheduleTimeout(timeouts.tuneMilliseconds, ticket, &CDistributedGandryClient::tuneTimedOut);
        }
        return 1;
    } catch (const QX_Common::CException& exception) {
        logLine(2, std::string("Failed to send ") + names[method] + ": " + exception.getMessage());
        lock.lock();
        if (number == tuneNumber) {
            setStatus(lock, StatusTuningFailed);
        }
        return 0;
    }
}

void CDistributedGandryClient::handleTuneResponse(CTuneResponse* response, const CRpcClientHandle* handle,
                                                  CRefCountedObject* context) {
    const auto* ticket = static_cast<const CRequestTicket*>(context);
    CLock lock(clientMutex);
    cancelTimeout(ticket);
    if (ticket != nullptr && ticket->number == awaitedTune) {
        awaitedTune = 0;
    }
    if (currentStatus != StatusTuning && currentStatus != StatusTuned) {
        lock.unlock();
        logLine(2, "Received TuneResponse while not tuning or tuned");
        return;
    }
    if (ticket == nullptr || ticket->number != tuneNumber) {
        // The dial has moved on: an earlier tune's answer must not set another frequency.
        lock.unlock();
        logLine(2, "Dropping TuneResponse of an earlier tune");
        return;
    }
    failureCause = FailureCauseNone;
    if (handle->hasError() || response == nullptr) {
        const CRpcRemoteExceptionPinBoard* pinBoard = handle->getExceptionPinBoard();
        if (handle->getRemoteException() == ClientServerServiceExceptionCode::UNAUTHORIZED && pinBoard != nullptr) {
            const RpcRemoteExceptionPinBoard& board = pinBoard->message();
            int cause = FailureCauseNone;
            // The frequency the root cause names, when it names one.
            bool named = false;
            uint32_t target = FREQUENCY_UNSET;
            if (board.HasExtension(frequency_ban_list_root_cause_data)) {
                const FrequencyBanListRootCauseData& data = board.GetExtension(frequency_ban_list_root_cause_data);
                if (data.root_cause() == FREQUENCY_BAN_LIST_BANNED) {
                    cause = FailureCauseFrequencyBanned;
                    named = data.has_target_frequency();
                    target = data.target_frequency();
                }
            } else if (board.HasExtension(frequency_locks_root_cause_data)) {
                const FrequencyLocksRootCauseData& data = board.GetExtension(frequency_locks_root_cause_data);
                if (data.root_cause() == FREQUENCY_LOCKS_NO_KEY) {
                    cause = FailureCauseFrequencyLocked;
                    named = data.has_target_frequency();
                    target = data.target_frequency();
                }
            }
            if (cause != FailureCauseNone) {
                failureCause = cause;
                // The refused frequency, so that the talk screen shows it and its retry tunes it:
                // the one the server names (a seek's target), when it lies within the bounds
                // the registration gave; otherwise the one asked for (a seek names none then,
                // and the frequency stays).
                const bool bounded = maximumFrequency <= 0 ||
                                     (static_cast<int64_t>(target) >= minimumFrequency &&
                                      static_cast<int64_t>(target) <= maximumFrequency);
                if (named && target < FREQUENCY_UNSET && bounded) {
                    currentFrequency = CFrequencyValue(target);
                } else if (requestedFrequency.getValue() != FREQUENCY_UNSET) {
                    currentFrequency = requestedFrequency;
                }
            }
        }
        setStatus(lock, StatusTuningFailed);
        return;
    }
    const TuneResponse& message = response->message();
    currentFrequency = CFrequencyValue(message.frequency());
    const CSocketAddress address(message.broadcast_server_address());

    // A server already reached reuses its connection; retries and reconnects go there too.
    if (reconnectAlarm != 0) {
        try {
            cancelScheduledAction(static_cast<int32_t>(reconnectAlarm));
        } catch (const QX_Common::CException&) {
            // Fired already; the retry finds nothing to do.
        }
        reconnectAlarm = 0;
    }
    broadcastServerAddress = address;
    const CConnectionId cached = broadcastConnections.findByAddress(address);
    if (cached.isSet()) {
        broadcastConnections.setCurrent(cached);
        lock.unlock();
        tuneBroadcastServer();
        return;
    }
    openBroadcastConnection(lock);
}

// ---- Broadcast-server connections ----

namespace {

std::string dottedIp(uint32_t ip) {
    return std::to_string((ip >> 24) & 0xff) + "." + std::to_string((ip >> 16) & 0xff) + "." +
           std::to_string((ip >> 8) & 0xff) + "." + std::to_string(ip & 0xff);
}

// A broadcast server is reached by the address the control server names; its certificate must
// name that address or the control server's host (servers of one platform share it).
Platform::CStreamSettings broadcastSettings(const Platform::CStreamSettings* control, uint32_t ip) {
    Platform::CStreamSettings settings = control != nullptr ? *control : Platform::CStreamSettings();
    settings.alternateServerName = settings.serverHostName;
    settings.serverHostName = dottedIp(ip);
    return settings;
}

} // namespace

void CDistributedGandryClient::openBroadcastConnection(CLock& lock) {
    const CSocketAddress address = broadcastServerAddress;
    const Platform::CStreamSettings readProperties =
        broadcastSettings(readStreamProperties.get(), address.getIp());
    const Platform::CStreamSettings writeProperties =
        broadcastSettings(writeStreamProperties.get(), address.getIp());
    CCFSSLRpcClientService* transport = rpcService;
    lock.unlock();
    try {
        if (transport == nullptr) {
            throw QX_Common::CException("No transport");
        }
        transport->connect(address, &readProperties, &writeProperties);
    } catch (const QX_Common::CException& exception) {
        logLine(2, "Failed to connect to broadcast server: " + exception.getMessage());
        lock.lock();
        setStatus(lock, StatusTuningFailed);
        return;
    }
    lock.lock();
}

void CDistributedGandryClient::tuneBroadcastServer() {
    CLock lock(clientMutex);
    BroadcastServerTuneRequest request;
    request.set_node_id(currentFrequency.getValue());
    request.set_gandry_id(gandryId);
    const CConnectionId current = broadcastConnections.getCurrent();
    CBroadcastClientService* service = broadcastClientService;
    const uint32_t number = tuneNumber;
    lock.unlock();
    try {
        if (service == nullptr || !current.isSet()) {
            throw QX_Common::CException("No broadcast connection");
        }
        auto* endPoint = new CConnectionRpcEndPoint(current);
        CReleaseOnExit endPointHold(endPoint);
        auto* ticket = new CBroadcastRequestTicket(number, 0, current);
        CReleaseOnExit ticketHold(ticket);
        CCallbackHold callback;
        service->tune(
            endPoint, request,
            callback.hold(
                new CRpcObjectNotificationCallback<CDistributedGandryClient, CBroadcastServerTuneResponse>(
                    this, &CDistributedGandryClient::handleBroadcastServerTuneResponse, ticket)));
        callback.sent();
        lock.lock();
        if (number == tuneNumber && currentStatus == StatusTuning) {
            awaitedBroadcastTune = number;
            scheduleTimeout(timeouts.tuneMilliseconds, ticket,
                            &CDistributedGandryClient::broadcastTuneTimedOut);
        }
    } catch (const QX_Common::CException& exception) {
        logLine(2, "Failed to send BroadcastServerTuneRequest: " + exception.getMessage());
        lock.lock();
        if (number == tuneNumber && currentStatus == StatusTuning) {
            setStatus(lock, StatusTuningFailed);
        }
    }
}

void CDistributedGandryClient::handleBroadcastServerTuneResponse(CBroadcastServerTuneResponse* response,
                                                                 const CRpcClientHandle* handle,
                                                                 CRefCountedObject* context) {
    const auto* ticket = static_cast<const CRequestTicket*>(context);
    CLock lock(clientMutex);
    cancelTimeout(ticket);
    if (ticket != nullptr && ticket->number == awaitedBroadcastTune) {
        awaitedBroadcastTune = 0;
    }
    if (currentStatus != StatusTuning) {
        lock.unlock();
        logLine(2, "Received BroadcastServerTuneResponse while not tuning");
        return;
    }
    if (ticket == nullptr || ticket->number != tuneNumber) {
        lock.unlock();
        logLine(2, "Dropping BroadcastServerTuneResponse of an earlier tune");
        return;
    }
    if (handle->hasError() || response == nullptr) {
        retuneAfterBroadcastRefusal(lock);
        return;
    }
    broadcastRetunes = 0;
    const BroadcastServerTuneResponse& message = response->message();
    participantAttributes = message.participant_attributes();
    nodeAttributes = message.frequency_attributes();
    // The own entry is always merged; only the callback waits for one to be set.
    for (const BroadcastParticipantUpdate& entry : message.participants()) {
        if (entry.gandry_id() == gandryId) {
            participantAttributes.MergeFrom(entry.attributes());
        }
    }
    ParticipantUpdateCallback callback = participantUpdateCallback;
    void* callbackContext = participantUpdateContext;
    if (callback != nullptr) {
        lock.unlock();
        for (const BroadcastParticipantUpdate& entry : message.participants()) {
            callback(&entry, callbackContext);
        }
        lock.lock();
        if (currentStatus != StatusTuning || ticket->number != tuneNumber) {
            return;
        }
    }
    setStatus(lock, StatusTuned);
}

void CDistributedGandryClient::retuneAfterBroadcastRefusal(CLock& lock) {
    if (broadcastRetunes >= MAX_BROADCAST_RETUNES) {
        failureCause = FailureCauseNone;
        setStatus(lock, StatusTuningFailed);
        lock.unlock();
        logLine(2, "Broadcast server refused the tune " + std::to_string(MAX_BROADCAST_RETUNES + 1) +
                       " times in a row; giving up");
        return;
    }
    ++broadcastRetunes;
    const uint32_t frequency = currentFrequency.getValue();
    lock.unlock();
    sendTune(0, frequency, false);
}

void CDistributedGandryClient::handleBroadcastConnectionStatus(const CConnectionId& id, int status, int cause) {
    CLock lock(clientMutex);
    switch (status) {
    case CConnectionStatusUpdateMessage::STATUS_ESTABLISHED: {
        const CConnectionId cached = broadcastConnections.findByAddress(id.getRemoteAddress());
        if (currentStatus != StatusTuning || id.getRemoteAddress() != broadcastServerAddress || cached.isSet()) {
            // Not wanted: a connection nobody uses is not left open. When its server has a
            // cached connection while tuning, the tune goes there.
            const bool tuneCached = currentStatus == StatusTuning && cached.isSet() &&
                                    id.getRemoteAddress() == broadcastServerAddress;
            if (tuneCached) {
                broadcastConnections.setCurrent(cached);
            }
            lock.unlock();
            closeAll({id});
            if (tuneCached) {
                tuneBroadcastServer();
            }
            return;
        }
        broadcastConnections.addConnection(id);
        broadcastConnections.setCurrent(id);
        lock.unlock();
        tuneBroadcastServer();
        return;
    }
    case CConnectionStatusUpdateMessage::STATUS_COULD_NOT_CONNECT:
        lock.unlock();
        logLine(4, "Could not connect to Broadcast server: Network problems");
        lock.lock();
        scheduleBroadcastRetry(lock);
        return;
    case CConnectionStatusUpdateMessage::STATUS_TERMINATED:
        if (id == broadcastConnections.getCurrent()) {
            if (cause == ConnectionFailureCauseRequest) {
                return;
            }
            lock.unlock();
            logLine(4, "Lost connection to broadcast server: " +
                           QX_Common::CEnumeration<ConnectionFailureCause, CENUM_ConnectionFailureCause>::getName(
                               static_cast<ConnectionFailureCause>(cause)));
            lock.lock();
            if (broadcastConnections.contains(id)) {
                broadcastConnections.removeConnection(id);
            }
            broadcastConnections.setCurrent(CConnectionId());
            lock.unlock();
            reconnectBroadcastServer(cause);
            return;
        }
        if (broadcastConnections.contains(id)) {
            broadcastConnections.removeConnection(id);
            lock.unlock();
            logLine(4, "Lost cached connection to the server");
        }
        return;
    default:
        return;
    }
}

void CDistributedGandryClient::scheduleBroadcastRetry(CLock& lock) {
    // The current connection belongs to another server: it stays cached and kept alive, only
    // no longer current.
    broadcastConnections.setCurrent(CConnectionId());
    if (currentStatus < StatusConnected) {
        lock.unlock();
        logLine(4, "Not retrying connection because we're not connected to Gandry");
        lock.lock();
        return;
    }
    if (reconnectAlarm != 0) {
        // One retry at a time.
        return;
    }
    lock.unlock();
    logLine(4, "Retrying connection to braodcast server in 5 seconds");
    lock.lock();
    QX_Unix::CTimeStamp due;
    due.setNow();
    try {
        reconnectAlarm = static_cast<uint32_t>(scheduleAction(
            due + BROADCAST_RETRY_MILLISECONDS,
            new CAction<CDistributedGandryClient>(this, &CDistributedGandryClient::retryBroadcastConnection)));
    } catch (const QX_Common::CException& exception) {
        logLine(2, "Unable to schedule the broadcast-server retry: " + exception.getMessage());
    }
}

void CDistributedGandryClient::retryBroadcastConnection() {
    CLock lock(clientMutex);
    reconnectAlarm = 0;
    if (currentStatus != StatusTuning) {
        // Tuned elsewhere, failed or disconnected meanwhile: nothing to retry for.
        return;
    }
    openBroadcastConnection(lock);
}

void CDistributedGandryClient::reconnectBroadcastServer(int cause) {
    CLock lock(clientMutex);
    if (currentStatus == StatusDisconnected || cause == ConnectionFailureCauseRequest) {
        return;
    }
    // The talk ends before the tuning status is reported, so that the app shows it ended and
    // then the frequency being tuned again.
    endOwnTalkWithBroadcast(lock);
    if (currentStatus == StatusDisconnected) {
        return;
    }
    lock.unlock();
    logLine(0, "Reconnecting to broadcast server");
    lock.lock();
    reconnectAlarm = 0;
    setStatus(lock, StatusTuning);
    openBroadcastConnection(lock);
}
