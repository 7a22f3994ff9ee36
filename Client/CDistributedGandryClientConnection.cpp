// Security set-up, the control connection and the routing of connection reports.

#include "Client/CDistributedGandryClient.h"

#include "BroadcastClientService.zelk.h"
#include "ChannelAdminAttributesService.zelk.h"
#include "Client/CAudioBroadcastReceiverService.h"
#include "ClientFacebookService.zelk.h"
#include "ClientFrequencyExtendedAttributesService.zelk.h"
#include "ClientGandryAdminService.zelk.h"
#include "ClientGandryVoteoutService.zelk.h"
#include "ClientServerService.zelk.h"
#include "GandryClientAudioRecordingService.zelk.h"
#include "GandryClientFrequencyBanListService.zelk.h"
#include "GandryClientFrequencyLocksService.zelk.h"
#include "GandryClientFriendsService.zelk.h"
#include "GandryClientMessageLogService.zelk.h"
#include "GandryClientService.zelk.h"
#include "GandryGlobalsService.zelk.h"
#include "QXThreads/CClientKeySetUp.h"
#include "QXThreads/CException.h"
#include "QXThreads/CLightWeightThread.h"
#include "QXThreads/CLogger.h"
#include "Rpc/CCFSSLRpcClientService.h"
#include "ThreadServices/CCFSSLClientService.h"
#include "ThreadServices/CConnectionStatusUpdateMessage.h"

#include <algorithm>
#include <climits>
#include <pthread.h>

namespace {

void logLine(int level, const std::string& text) {
    CLogger::getInstance()->log(level, text);
}

} // namespace

// ---- Security ----

void CDistributedGandryClient::initializeSecurity(const std::string&) {
    logLine(1, "Initializing security system...");
    CLock lock(clientMutex);
    securityFailure.clear();
    setStatus(lock, StatusInitializingSecurity);
    // The object of an earlier run goes only once that run's thread has ended.
    QX_Thread::CLightWeightThread* previous = securityThread;
    securityThread = nullptr;
    lock.unlock();
    if (previous != nullptr) {
        previous->join();
        delete previous;
    }
    auto* thread = new QX_Thread::CLightWeightThread(&CDistributedGandryClient::securityThreadMain);
    try {
        thread->start(this);
    } catch (const QX_Common::CException& exception) {
        delete thread;
        logLine(4, "Unable to initialize security subsystem: " + exception.getMessage());
        lock.lock();
        securityFailure = exception.getMessage();
        setStatus(lock, StatusSecurityInitializationFailed);
        return;
    }
    lock.lock();
    // Joined by the next run or by the destructor, never deleted while it runs.
    securityThread = thread;
}

void CDistributedGandryClient::securityThreadMain(QX_Thread::CLightWeightThread* thread, void* client) {
    // Names the running thread, for its log lines; a name refused costs nothing else.
    try {
        thread->setName("ClientSecurity");
    } catch (const QX_Common::CException&) {
    }
    static_cast<CDistributedGandryClient*>(client)->runSecuritySetUp();
}

void CDistributedGandryClient::runSecuritySetUp() {
    ThreadStartCallback start;
    ThreadEndCallback end;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        start = threadStart;
        end = threadEnd;
    }
    void* startResult = start != nullptr ? start() : nullptr;
    try {
        CClientKeySetUp::run(
            [this] {
                CLock lock(clientMutex);
                setStatus(lock, StatusGeneratingKeys);
                lock.unlock();
                logLine(1, "Client asymmetric keys not found in keychain. Generating new pair...");
            },
            [] { logLine(1, "Client asymmetric keys generation completed"); });
        CLock lock(clientMutex);
        setStatus(lock, StatusSecurityInitializationSuccessful);
    } catch (const QX_Common::CException& exception) {
        logLine(4, "Unable to initialize security subsystem: " + exception.getMessage());
        CLock lock(clientMutex);
        securityFailure = exception.getMessage();
        setStatus(lock, StatusSecurityInitializationFailed);
    }
    if (end != nullptr) {
        end(startResult);
    }
}

// ---- Address and stream settings ----

void CDistributedGandryClient::setServerAddress(const std::string& dottedAddress, unsigned short port) {
    CSocketAddress address;
    try {
        address.setIp(dottedAddress);
    } catch (const QX_Common::CException& exception) {
        logLine(2, "Ignoring server address that is not a dotted IPv4 address: " + exception.getMessage());
        std::lock_guard<std::mutex> lock(clientMutex);
        serverAddress = CSocketAddress();
        return;
    }
    address.setPort(port);
    std::lock_guard<std::mutex> lock(clientMutex);
    serverAddress = address;
}

void CDistributedGandryClient::setReadStreamProperties(const Platform::CStreamSettings* properties) {
    std::lock_guard<std::mutex> lock(clientMutex);
    readStreamProperties.reset(properties != nullptr ? new Platform::CStreamSettings(*properties) : nullptr);
}

void CDistributedGandryClient::setWriteStreamProperties(const Platform::CStreamSettings* properties) {
    std::lock_guard<std::mutex> lock(clientMutex);
    writeStreamProperties.reset(properties != nullptr ? new Platform::CStreamSettings(*properties) : nullptr);
}

// ---- connect and disconnect ----

void CDistributedGandryClient::connect() {
    std::lock_guard<std::mutex> connecting(connectionMutex);
    CLock lock(clientMutex);
    if (serverAddress.getIp() == 0) {
        setStatus(lock, StatusConnectionFailed);
        return;
    }
    lock.unlock();
    if (!isRunning()) {
        start();
    }
    lock.lock();
    scheduleKeepaliveRounds(lock);
    // From here on, reports of earlier attempts no longer count.
    const int attempt = ++connectAttempt;
    setStatus(lock, StatusConnecting);
    lock.unlock();
    try {
        closeConnections();
        createServices();
        lock.lock();
        const CSocketAddress address = serverAddress;
        const Platform::CStreamSettings readProperties =
            readStreamProperties != nullptr ? *readStreamProperties : Platform::CStreamSettings();
        const Platform::CStreamSettings writeProperties =
            writeStreamProperties != nullptr ? *writeStreamProperties : Platform::CStreamSettings();
        const bool hasRead = readStreamProperties != nullptr;
        const bool hasWrite = writeStreamProperties != nullptr;
        lock.unlock();
        logLine(1, "Starting secure connection with Gandry server " + address.toString() + " ...");
        rpcService->connect(address, hasRead ? &readProperties : nullptr, hasWrite ? &writeProperties : nullptr,
                            attempt);
    } catch (const QX_Common::CException& exception) {
        logLine(2, "Failed to connect to server: " + exception.getMessage());
        if (!lock.owns_lock()) {
            lock.lock();
        }
        setStatus(lock, StatusConnectionFailed);
    }
}

void CDistributedGandryClient::createServices() {
    if (broadcastReceiver == nullptr) {
        auto* receiver = createReceiver();
        try {
            receiver->start();
        } catch (...) {
            delete receiver;
            throw;
        }
        std::lock_guard<std::mutex> lock(clientMutex);
        broadcastReceiver = receiver;
    }
    if (rpcService != nullptr) {
        return;
    }
    CCFSSLRpcClientService* transport = createTransport();
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        transport->setFrameStallTimeout(
            static_cast<int32_t>(std::min<uint32_t>(timeouts.frameStallMilliseconds, INT32_MAX)));
    }
    transport->connectOutput(CCFSSLClientService::PORT_RECEIVED_MESSAGES, this);
    transport->connectOutput(CCFSSLClientService::PORT_CONNECTION_STATUS, this);
    transport->setService(this);
    try {
        transport->start();
    } catch (...) {
        delete transport;
        throw;
    }
    // Once started the transport stays: the services below are made on its controller, and a
    // failure among them leaves the ones made for the next connect.
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        rpcService = transport;
    }
    auto make = [this](auto*& member, auto create) {
        if (member == nullptr) {
            auto* service = create();
            std::lock_guard<std::mutex> lock(clientMutex);
            member = service;
        }
    };
    make(gandryClientService, [&] { return new CGandryClientService(0, transport); });
    make(clientServerService, [&] { return new CClientServerService(0, transport); });
    make(clientGandryVoteoutService, [&] { return new CClientGandryVoteoutService(0, transport); });
    make(clientGandryAdminService, [&] { return new CClientGandryAdminService(0, transport); });
    make(gandryClientFriendsService, [&] { return new CGandryClientFriendsService(0, transport); });
    make(clientGandryFriendsService,
         [&] { return new CClientGandryFriendsService(1, transport, static_cast<CClientGandryFriendsServiceImpl*>(this)); });
    make(clientGandryMessageLogService, [&] {
        return new CClientGandryMessageLogService(1, transport, static_cast<CClientGandryMessageLogServiceImpl*>(this));
    });
    make(clientGandryService,
         [&] { return new CClientGandryService(1, transport, static_cast<CClientGandryServiceImpl*>(this)); });
    make(broadcastClientService, [&] { return new CBroadcastClientService(0, transport); });
    make(clientBroadcastService,
         [&] { return new CClientBroadcastService(1, transport, static_cast<CClientBroadcastServiceImpl*>(this)); });
    make(channelAdminAttributesService, [&] { return new CChannelAdminAttributesService(0, transport); });
    make(gandryClientFrequencyLocksService, [&] { return new CGandryClientFrequencyLocksService(0, transport); });
    make(gandryClientMessageLogService, [&] { return new CGandryClientMessageLogService(0, transport); });
    make(gandryClientAudioRecordingService, [&] { return new CGandryClientAudioRecordingService(0, transport); });
    make(gandryClientFrequencyBanListService,
         [&] { return new CGandryClientFrequencyBanListService(0, transport); });
    make(clientFacebookService, [&] { return new CClientFacebookService(0, transport); });
    make(clientFrequencyExtendedAttributesService,
         [&] { return new CClientFrequencyExtendedAttributesService(0, transport); });
    make(gandryGlobalsService, [&] { return new CGandryGlobalsService(0, transport); });
}

CCFSSLRpcClientService* CDistributedGandryClient::createTransport() {
    return new CCFSSLRpcClientService("gandry");
}

CAudioBroadcastReceiverService* CDistributedGandryClient::createReceiver() {
    return new CAudioBroadcastReceiverService();
}

void CDistributedGandryClient::disconnect() {
    std::lock_guard<std::mutex> connecting(connectionMutex);
    CLock lock(clientMutex);
    currentFrequency = CFrequencyValue();
    // Reports of the attempt under way no longer count.
    ++connectAttempt;
    setStatus(lock, StatusDisconnected);
    lock.unlock();
    closeConnections();
}

void CDistributedGandryClient::closeAll(const std::vector<CConnectionId>& ids) {
    for (const CConnectionId& id : ids) {
        try {
            rpcService->closeConnection(id);
        } catch (const QX_Common::CException& exception) {
            logLine(2, "Unable to close connection " + id.toString() + ": " + exception.getMessage());
        }
    }
}

void CDistributedGandryClient::closeConnections() {
    CAudioBroadcastReceiverService* receiver;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        receiver = broadcastReceiver;
    }
    if (receiver != nullptr) {
        receiver->removeAllBroadcasts();
    }
    std::vector<CConnectionId> broadcastIds;
    CConnectionId controlId;
    SubStatusCallback subStatusReport = nullptr;
    void* subStatusReportContext = nullptr;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        // An own floor or whisper ends with the connections: the app hears of it, so that it
        // stops streaming and the talk button works again.
        if (currentSubStatus != SubStatusIdle && currentSubStatus != SubStatusWhisperedTo) {
            subStatusReport = subStatusCallback;
            subStatusReportContext = subStatusContext;
        }
        if (reconnectAlarm != 0) {
            try {
                cancelScheduledAction(static_cast<int32_t>(reconnectAlarm));
            } catch (const QX_Common::CException&) {
                // The retry has fired already; it finds nothing to do once the state is reset.
            }
            reconnectAlarm = 0;
        }
        whisperMessageId = 0;
        whisperPartyId = 0;
        currentSubStatus = SubStatusIdle;
        pendingFloorRequest = 0;
        floorMediaOpen = false;
        pendingWhisperRequest = 0;
        whisperKind = WhisperKindNone;
        whisperMediaOpen = false;
        incomingWhisperMessageId = 0;
        failureCause = FailureCauseNone;
        awaitedTune = 0;
        awaitedBroadcastTune = 0;
        awaitedKeepalives.clear();
        broadcastIds = broadcastConnections.getConnections();
        broadcastConnections.clear();
        controlId = controlConnectionId;
        controlConnectionId = CConnectionId();
    }
    if (subStatusReport != nullptr) {
        subStatusReport(SubStatusIdle, subStatusReportContext);
    }
    if (rpcService == nullptr) {
        flushInputQueue();
        return;
    }
    closeAll(broadcastIds);
    if (controlId.isSet()) {
        closeAll({controlId});
    }
    flushInputQueue();
    // Established connections whose reports were just flushed were never adopted: close them.
    std::vector<CConnectionId> unadopted;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        unadopted.assign(unadoptedConnections.begin(), unadoptedConnections.end());
        unadoptedConnections.clear();
    }
    closeAll(unadopted);
}

// ---- Routing of the transport's reports ----

void CDistributedGandryClient::postMessage(CServiceMessage* message, CService* source) {
    if (message->getType() == CServiceMessage::TYPE_CONNECTION_STATUS_UPDATE) {
        auto* update = static_cast<CConnectionStatusUpdateMessage*>(message);
        if (update->getStatus() == CConnectionStatusUpdateMessage::STATUS_ESTABLISHED) {
            std::lock_guard<std::mutex> lock(clientMutex);
            unadoptedConnections.insert(update->getConnectionId());
        }
    }
    CSymmetricService::postMessage(message, source);
}

bool CDistributedGandryClient::handleMessage(CServiceMessage* message) {
    if (message->getType() == CServiceMessage::TYPE_PACKET) {
        delete message;
        return true;
    }
    if (message->getType() != CServiceMessage::TYPE_CONNECTION_STATUS_UPDATE) {
        return false;
    }
    // Deleted here only once handled: a handler that throws (a flush refused while the client
    // stops, say) leaves the message to the dispatcher, which deletes it after the log line.
    auto* update = static_cast<CConnectionStatusUpdateMessage*>(message);
    {
        std::lock_guard<std::mutex> connecting(connectionMutex);
        routeConnectionStatus(update);
    }
    delete update;
    return true;
}

void CDistributedGandryClient::routeConnectionStatus(CConnectionStatusUpdateMessage* update) {
    const CConnectionId id = update->getConnectionId();
    const CSocketAddress remote = id.getRemoteAddress();
    CLock lock(clientMutex);
    switch (update->getStatus()) {
    case CConnectionStatusUpdateMessage::STATUS_ESTABLISHED: {
        if (unadoptedConnections.erase(id) == 0) {
            // Closed already, when its report was flushed.
            return;
        }
        if (remote == serverAddress) {
            lock.unlock();
            handleControlConnectionStatus(id, CConnectionStatusUpdateMessage::STATUS_ESTABLISHED, 0);
        } else if (remote == broadcastServerAddress) {
            lock.unlock();
            handleBroadcastConnectionStatus(id, CConnectionStatusUpdateMessage::STATUS_ESTABLISHED, 0);
        } else {
            lock.unlock();
            logLine(2, "Received connection established " + update->toString() + " from unknown address " +
                           remote.toString());
            // Nobody asked for it: it is not left open.
            closeAll({id});
        }
        return;
    }
    case CConnectionStatusUpdateMessage::STATUS_TERMINATED:
    case CConnectionStatusUpdateMessage::STATUS_COULD_NOT_CONNECT: {
        // An end is matched by its connection id, a failed open by the address it was for.
        const bool terminated = update->getStatus() == CConnectionStatusUpdateMessage::STATUS_TERMINATED;
        const bool control = terminated ? id == controlConnectionId : remote == serverAddress;
        const bool broadcast =
            !control && (terminated ? broadcastConnections.contains(id) : remote == broadcastServerAddress);
        lock.unlock();
        if (control) {
            handleControlConnectionStatus(id, update->getStatus(), update->getFailureCause());
        } else if (broadcast) {
            handleBroadcastConnectionStatus(id, update->getStatus(), update->getFailureCause());
        } else {
            logLine(2, "Received connection terminated " + update->toString() + " for unknown connection ID " +
                           id.toString());
        }
        return;
    }
    default:
        return;
    }
}

void CDistributedGandryClient::handleControlConnectionStatus(const CConnectionId& id, int status, int cause) {
    CLock lock(clientMutex);
    switch (status) {
    case CConnectionStatusUpdateMessage::STATUS_ESTABLISHED:
        // Only the latest attempt, while it is still connecting and has no connection yet,
        // adopts the connection; any other is closed at once.
        if (currentStatus != StatusConnecting || id.getCallerRef() != connectAttempt ||
            controlConnectionId.isSet()) {
            lock.unlock();
            closeAll({id});
            return;
        }
        controlConnectionId = id;
        setStatus(lock, StatusConnected);
        return;
    case CConnectionStatusUpdateMessage::STATUS_COULD_NOT_CONNECT:
        if (id.getCallerRef() != connectAttempt || currentStatus != StatusConnecting) {
            return;
        }
        lock.unlock();
        logLine(4, "Could not connect to Gandry server: Network problems");
        lock.lock();
        setStatus(lock, StatusConnectionFailed);
        return;
    case CConnectionStatusUpdateMessage::STATUS_TERMINATED:
        if (id != controlConnectionId) {
            lock.unlock();
            logLine(4, "Lost unknown connection to the server");
            return;
        }
        if (cause == ConnectionFailureCauseRequest) {
            return;
        }
        lock.unlock();
        logLine(4, "Lost connection to Gandry server: Network problems");
        lock.lock();
        controlConnectionId = CConnectionId();
        setStatus(lock, StatusDisconnected);
        lock.unlock();
        closeConnections();
        return;
    default:
        return;
    }
}
