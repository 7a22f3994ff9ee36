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
#include "QXThreads/CIllegalStateException.h"
#include "QXThreads/CLightWeightThread.h"
#include "QXThreads/CLogger.h"
#include "Rpc/CCFSSLRpcClientService.h"
#include "Rpc/CConnectionRpcEndPoint.h"

CDistributedGandryClient::CDistributedGandryClient()
    : CSymmetricService("DistributedGandryClient", 1), gandryClientService(nullptr), clientServerService(nullptr),
      clientGandryVoteoutService(nullptr), clientGandryAdminService(nullptr), gandryClientFriendsService(nullptr),
      clientGandryFriendsService(nullptr), clientGandryMessageLogService(nullptr), clientGandryService(nullptr),
      broadcastClientService(nullptr), clientBroadcastService(nullptr), channelAdminAttributesService(nullptr),
      gandryClientFrequencyLocksService(nullptr), gandryClientMessageLogService(nullptr),
      gandryClientAudioRecordingService(nullptr), gandryClientFrequencyBanListService(nullptr),
      clientFacebookService(nullptr), clientFrequencyExtendedAttributesService(nullptr),
      gandryGlobalsService(nullptr), rpcService(nullptr), broadcastReceiver(nullptr),
      currentFrequency(FREQUENCY_UNSET), minimumFrequency(0), maximumFrequency(0), defaultFrequency(0),
      currentStatus(StatusDisconnected), currentSubStatus(SubStatusIdle), reconnectAlarm(0),
      failureCause(FailureCauseNone), securityThread(nullptr), gandryId(0), floorMessageId(0), floorSourceId(0),
      whisperAudioCodec(0), whisperMessageId(0), whisperPartyId(0), modalAudioCodec(0), facebookLinked(false),
      statusCallback(nullptr), statusContext(nullptr), subStatusCallback(nullptr), subStatusContext(nullptr),
      nodeAttributesCallback(nullptr), nodeAttributesContext(nullptr), participantUpdateCallback(nullptr),
      participantUpdateContext(nullptr), eventCallback(nullptr), eventContext(nullptr),
      friendUpdateCallback(nullptr), friendUpdateContext(nullptr), threadStart(nullptr), threadEnd(nullptr),
      threadStartResult(nullptr), floorPacketQueue(nullptr), whisperPacketQueue(nullptr),
      modalPacketQueue(nullptr), connectAttempt(0), registrationNumber(0), tuneNumber(0),
      broadcastRetunes(0) {
    defineInputQueue();
}

CDistributedGandryClient::~CDistributedGandryClient() {
    // A running security thread reports to this client: wait for it before anything goes.
    QX_Thread::CLightWeightThread* security = nullptr;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        security = securityThread;
        securityThread = nullptr;
    }
    if (security != nullptr) {
        security->join();
        delete security;
    }
    readStreamProperties.reset();
    writeStreamProperties.reset();
    stop();
    // The transport stops before the service objects go, so that no call of its thread reaches
    // a service being deleted.
    if (rpcService != nullptr) {
        rpcService->stop();
    }
    delete gandryClientService;
    delete clientServerService;
    delete clientGandryVoteoutService;
    delete clientGandryAdminService;
    delete gandryClientFriendsService;
    delete clientGandryFriendsService;
    delete clientGandryMessageLogService;
    delete clientGandryService;
    delete broadcastClientService;
    delete clientBroadcastService;
    delete channelAdminAttributesService;
    delete gandryClientFrequencyLocksService;
    delete gandryClientMessageLogService;
    delete gandryClientAudioRecordingService;
    delete gandryClientFrequencyBanListService;
    delete clientFacebookService;
    delete clientFrequencyExtendedAttributesService;
    delete gandryGlobalsService;
    delete rpcService;
    if (broadcastReceiver != nullptr) {
        broadcastReceiver->stop();
        delete broadcastReceiver;
    }
}

std::string CDistributedGandryClient::getName() const {
    return "GandryClient";
}

// ---- Callbacks ----

void CDistributedGandryClient::setStatusCallback(StatusCallback callback, void* context) {
    std::lock_guard<std::mutex> lock(clientMutex);
    statusCallback = callback;
    statusContext = context;
}

void CDistributedGandryClient::setSubStatusCallback(SubStatusCallback callback, void* context) {
    std::lock_guard<std::mutex> lock(clientMutex);
    subStatusCallback = callback;
    subStatusContext = context;
}

void CDistributedGandryClient::setNodeAttributesCallback(NodeAttributesCallback callback, void* context) {
    std::lock_guard<std::mutex> lock(clientMutex);
    nodeAttributesCallback = callback;
    nodeAttributesContext = context;
}

void CDistributedGandryClient::setParticipantUpdateCallback(ParticipantUpdateCallback callback, void* context) {
    std::lock_guard<std::mutex> lock(clientMutex);
    participantUpdateCallback = callback;
    participantUpdateContext = context;
}

void CDistributedGandryClient::setEventCallback(EventCallback callback, void* context) {
    std::lock_guard<std::mutex> lock(clientMutex);
    eventCallback = callback;
    eventContext = context;
}

void CDistributedGandryClient::setFriendUpdateCallback(FriendUpdateCallback callback, void* context) {
    std::lock_guard<std::mutex> lock(clientMutex);
    friendUpdateCallback = callback;
    friendUpdateContext = context;
}

void CDistributedGandryClient::setThreadCallbacks(ThreadStartCallback start, ThreadEndCallback end) {
    std::lock_guard<std::mutex> lock(clientMutex);
    threadStart = start;
    threadEnd = end;
}

void CDistributedGandryClient::setStatus(CLock& lock, int status) {
    currentStatus = status;
    StatusCallback callback = statusCallback;
    void* context = statusContext;
    lock.unlock();
    if (callback != nullptr) {
        callback(status, context);
    }
    lock.lock();
}

// ---- Thread hooks ----

void CDistributedGandryClient::onThreadStart(QX_Thread::CLightWeightThread* thread) {
    CSymmetricService::onThreadStart(thread);
    ThreadStartCallback start;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        start = threadStart;
    }
    void* result = start != nullptr ? start() : nullptr;
    std::lock_guard<std::mutex> lock(clientMutex);
    threadStartResult = result;
}

void CDistributedGandryClient::onThreadStop(QX_Thread::CLightWeightThread* thread) {
    ThreadEndCallback end;
    void* result;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        end = threadEnd;
        result = threadStartResult;
        threadStartResult = nullptr;
    }
    if (end != nullptr) {
        end(result);
    }
    CSymmetricService::onThreadStop(thread);
}

// ---- Getters ----

int CDistributedGandryClient::getStatus() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return currentStatus;
}

int CDistributedGandryClient::getSubStatus() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return currentSubStatus;
}

int CDistributedGandryClient::getFailureCause() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return failureCause;
}

std::string CDistributedGandryClient::getSecurityFailure() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return securityFailure;
}

uint32_t CDistributedGandryClient::getGandryId() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return gandryId;
}

std::string CDistributedGandryClient::getUsername() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return username;
}

int32_t CDistributedGandryClient::getMinimumFrequency() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return minimumFrequency;
}

int32_t CDistributedGandryClient::getMaximumFrequency() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return maximumFrequency;
}

int32_t CDistributedGandryClient::getDefaultFrequency() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return defaultFrequency;
}

int CDistributedGandryClient::getWhisperAudioCodec() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return whisperAudioCodec;
}

int CDistributedGandryClient::getModalAudioCodec() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return modalAudioCodec;
}

uint32_t CDistributedGandryClient::getWhisperSourceId() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return whisperPartyId;
}

uint32_t CDistributedGandryClient::getFloorSourceId() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return floorSourceId;
}

bool CDistributedGandryClient::isListenOnly() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return participantAttributes.floor_time_limit() < 0;
}

BroadcastParticipantAttributes CDistributedGandryClient::getParticipantAttributes() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return participantAttributes;
}

BroadcastNodeAttributes CDistributedGandryClient::getNodeAttributes() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return nodeAttributes;
}

bool CDistributedGandryClient::isFacebookLinked() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return facebookLinked;
}

void CDistributedGandryClient::setFacebookLinked(bool linked) {
    std::lock_guard<std::mutex> lock(clientMutex);
    facebookLinked = linked;
}

uint32_t CDistributedGandryClient::getCurrentFrequency() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return currentFrequency.getValue();
}

CConnectionId CDistributedGandryClient::getControlConnectionId() const {
    std::lock_guard<std::mutex> lock(clientMutex);
    return controlConnectionId;
}

// ---- Service bindings ----

template <class TService>
CRpcServiceBinding<TService> CDistributedGandryClient::bind(TService* CDistributedGandryClient::*member) {
    std::lock_guard<std::mutex> lock(clientMutex);
    TService* service = this->*member;
    if (service == nullptr) {
        // Handing out a null service would only move the failure to the caller's stub call.
        CLogger::getInstance()->log(2, "Service binding requested before the first connect");
        throw QX_Common::CIllegalStateException("Service binding requested before the first connect");
    }
    return CRpcServiceBinding<TService>{service, new CConnectionRpcEndPoint(controlConnectionId)};
}

CRpcServiceBinding<CClientServerService> CDistributedGandryClient::getClientServerService() {
    return bind(&CDistributedGandryClient::clientServerService);
}

CRpcServiceBinding<CClientGandryAdminService> CDistributedGandryClient::getClientGandryAdminService() {
    return bind(&CDistributedGandryClient::clientGandryAdminService);
}

CRpcServiceBinding<CGandryClientFriendsService> CDistributedGandryClient::getGandryClientFriendsService() {
    return bind(&CDistributedGandryClient::gandryClientFriendsService);
}

CRpcServiceBinding<CChannelAdminAttributesService> CDistributedGandryClient::getChannelAdminAttributesService() {
    return bind(&CDistributedGandryClient::channelAdminAttributesService);
}

CRpcServiceBinding<CGandryClientFrequencyLocksService>
CDistributedGandryClient::getGandryClientFrequencyLocksService() {
    return bind(&CDistributedGandryClient::gandryClientFrequencyLocksService);
}

CRpcServiceBinding<CGandryClientMessageLogService> CDistributedGandryClient::getGandryClientMessageLogService() {
    return bind(&CDistributedGandryClient::gandryClientMessageLogService);
}

CRpcServiceBinding<CGandryGlobalsService> CDistributedGandryClient::getGandryGlobalsService() {
    return bind(&CDistributedGandryClient::gandryGlobalsService);
}

CRpcServiceBinding<CGandryClientFrequencyBanListService>
CDistributedGandryClient::getGandryClientFrequencyBanListService() {
    return bind(&CDistributedGandryClient::gandryClientFrequencyBanListService);
}

CRpcServiceBinding<CClientFacebookService> CDistributedGandryClient::getClientFacebookService() {
    return bind(&CDistributedGandryClient::clientFacebookService);
}

CRpcServiceBinding<CClientFrequencyExtendedAttributesService>
CDistributedGandryClient::getClientFrequencyExtendedAttributesService() {
    return bind(&CDistributedGandryClient::clientFrequencyExtendedAttributesService);
}
