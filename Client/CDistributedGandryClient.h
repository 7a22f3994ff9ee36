#pragma once

#include "BroadcastNodeAttributes.pb.h"
#include "BroadcastParticipantAttributes.pb.h"
#include "Client/CConnectionCache.h"
#include "Client/CRpcServiceBinding.h"
#include "ClientBroadcastService.zelk.h"
#include "ClientGandryFriendsService.zelk.h"
#include "ClientGandryMessageLogService.zelk.h"
#include "ClientGandryService.zelk.h"
#include "Platform/CStreamSettings.h"
#include "ThreadServices/CConnectionId.h"
#include "ThreadServices/CSocketAddress.h"
#include "ThreadServices/CSymmetricService.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace QX_Thread {
class CLightWeightThread;
}

class CAudioBroadcastReceiverService;
class CAudioPacketQueue;
class CCFSSLRpcClientService;
class CChannelAdminAttributesService;
class CClientFacebookService;
class CClientFrequencyExtendedAttributesService;
class CClientGandryAdminService;
class CClientGandryVoteoutService;
class CClientServerService;
class CBroadcastClientService;
class CConnectionStatusUpdateMessage;
class CGandryClientAudioRecordingService;
class CGandryClientFrequencyBanListService;
class CGandryClientFrequencyLocksService;
class CGandryClientFriendsService;
class CGandryClientMessageLogService;
class CGandryClientService;
class CGandryGlobalsService;
class CRegisterResponse;
class CRpcClientHandle;

// Connection, sign-in and tuning status, reported through the status callback.
enum TClientStatus {
    StatusDisconnected = 0,
    StatusInitializingSecurity = 1,
    StatusGeneratingKeys = 2,
    StatusSecurityInitializationSuccessful = 3,
    StatusSecurityInitializationFailed = 4,
    StatusConnectionFailed = 5,
    StatusConnecting = 6,
    StatusConnected = 7,
    StatusRegistering = 8,
    StatusRegistered = 9,
    StatusRegistrationFailed = 10,
    StatusTuning = 11,
    StatusTuned = 12,
    StatusTuningFailed = 13
};

// The user's own floor and whisper, reported through the sub-status callback.
enum TClientSubStatus {
    SubStatusIdle = 0,
    SubStatusFloorRequested = 1,
    SubStatusFloorGranted = 2,
    SubStatusWhisperRequested = 3,
    SubStatusWhispering = 4,
    // An incoming whisper; tested by the whisper operations, never assigned.
    SubStatusWhisperedTo = 5
};

// What the event callback reports.
enum TClientEvent {
    EventFloorTerminated = 0,
    EventFloorPreempted = 1,
    EventFloorDenied = 2,
    EventWhisperTerminated = 3,
    EventWhisperDenied = 4,
    EventWhisperRejected = 5,
    EventWhisperPreempted = 6,
    EventVotedOutNoVoice = 7,
    EventVotedOutOrange = 8,
    EventVotedOutGreen = 9,
    EventAdminChanged = 10,
    EventFloorStarting = 11,
    EventWhisperStarting = 12,
    EventFloorTimeLimitChanged = 13,
    EventNewMessageReceived = 14,
    EventPlaybackStarted = 15,
    EventPlaybackFailed = 16
};

// Why the last operation failed; the app picks its alerts by it.
enum TClientFailureCause {
    FailureCauseUnknown = -1,
    FailureCauseNone = 0,
    FailureCauseUnauthorized = 3,
    FailureCauseClientTooOld = 4,
    FailureCauseFloorDenied = 8,
    FailureCausePartyDenied = 10,
    FailureCausePartyBusy = 11,
    FailureCausePartyAudioInterrupted = 12,
    FailureCauseDeviceBanned = 13,
    FailureCauseNotAgreedToTerms = 14,
    FailureCauseNotActive = 15,
    FailureCausePartyUnreachable = 16,
    FailureCauseRecordingNotFound = 17,
    FailureCauseNotAvailable = 18,
    FailureCauseFrequencyBanned = 19,
    FailureCauseFrequencyLocked = 20,
    FailureCauseFacebookBadToken = 21,
    FailureCauseFacebookIdNotFound = 22,
    FailureCauseFacebookAuthMethodInvalid = 23
};

// The one object through which the app talks to the Gandry platform. It is a service with one
// worker thread; it owns the SSL RPC transport that carries the control connection and every
// broadcast-server connection, the broadcast receiver for the media datagrams and one RPC
// service object per protocol service it calls or serves. It keeps the sign-in state and
// reports every change through plain callbacks with a context pointer.
//
// Threads: the app's main thread calls the operations, setters, accessors and getters; the
// worker runs connection updates, responses and the servers' calls; the security thread runs
// the key set-up. One mutex guards all state. It is released around every callback (pointer and
// context are copied under it), every connection close and every wait for the broadcast
// receiver. Lock order: the client's mutex, then a packet queue's, then its packet map's.
class CDistributedGandryClient : public CSymmetricService,
                                 public CClientGandryServiceImpl,
                                 public CClientBroadcastServiceImpl,
                                 public CClientGandryFriendsServiceImpl,
                                 public CClientGandryMessageLogServiceImpl {
public:
    typedef void (*StatusCallback)(int status, void* context);
    typedef void (*SubStatusCallback)(int subStatus, void* context);
    typedef void (*NodeAttributesCallback)(const BroadcastNodeAttributes* changed, void* context);
    typedef void (*ParticipantUpdateCallback)(const BroadcastParticipantUpdate* update, void* context);
    typedef void (*EventCallback)(int event, void* context);
    typedef void (*FriendUpdateCallback)(CFriendUpdate* update, void* context);
    typedef void* (*ThreadStartCallback)();
    typedef void (*ThreadEndCallback)(void* startResult);

    // The frequency value while none is tuned.
    static constexpr uint32_t FREQUENCY_UNSET = 0xffffff;
    // The version the registration announces.
    static constexpr uint32_t CLIENT_VERSION = 11;

    CDistributedGandryClient();
    // Waits for a running security thread, stops the worker, then the transport and the
    // receiver, and deletes what the client owns.
    ~CDistributedGandryClient() override;

    std::string getName() const override;

    // ---- Callbacks (any thread; normally before connect) ----
    void setStatusCallback(StatusCallback callback, void* context);
    void setSubStatusCallback(SubStatusCallback callback, void* context);
    void setNodeAttributesCallback(NodeAttributesCallback callback, void* context);
    void setParticipantUpdateCallback(ParticipantUpdateCallback callback, void* context);
    void setEventCallback(EventCallback callback, void* context);
    void setFriendUpdateCallback(FriendUpdateCallback callback, void* context);
    void setThreadCallbacks(ThreadStartCallback start, ThreadEndCallback end);

    // ---- Security and connections ----
    // Status 1 at once; then, on a thread of its own, makes sure the client key pair exists
    // (status 2 while one is generated) and reports 3, or 4 on failure. The path is not used.
    void initializeSecurity(const std::string& certificatePath);
    // Dotted IPv4 text and port. Any other text is logged and leaves the address unset.
    void setServerAddress(const std::string& dottedAddress, unsigned short port);
    // Copies of the settings every connection is opened with; null clears.
    void setReadStreamProperties(const Platform::CStreamSettings* properties);
    void setWriteStreamProperties(const Platform::CStreamSettings* properties);
    // Status 6, then (re)opens the control connection; 7 once it is established, 5 when it
    // cannot be (also at once without a server address).
    void connect();
    // Status 0 and every connection closed.
    void disconnect();

    // ---- Registration (status 7 only; 1 when sent, 0 otherwise) ----
    int registerGuest(const std::string& bundleId, const std::string& udid, const std::string& udid2,
                      const std::string& timezone, const std::string& locale, const std::string& language,
                      int offsetFromGmt);
    int registerAccount(const std::string& username, const std::string& password, const std::string& bundleId,
                        const std::string& udid, const std::string& udid2, const std::string& timezone,
                        const std::string& locale, const std::string& language, int offsetFromGmt);
    int registerFacebook(const std::string& accessToken, const std::string& bundleId, const std::string& udid,
                         const std::string& udid2, const std::string& timezone, const std::string& locale,
                         const std::string& language, int offsetFromGmt);

    // ---- Service bindings: the service and a new end point on the control connection ----
    // Before the first connect there is no service: these throw
    // QX_Common::CIllegalStateException instead of handing out a binding that cannot be used.
    CRpcServiceBinding<CClientServerService> getClientServerService();
    CRpcServiceBinding<CClientGandryAdminService> getClientGandryAdminService();
    CRpcServiceBinding<CGandryClientFriendsService> getGandryClientFriendsService();
    CRpcServiceBinding<CChannelAdminAttributesService> getChannelAdminAttributesService();
    CRpcServiceBinding<CGandryClientFrequencyLocksService> getGandryClientFrequencyLocksService();
    CRpcServiceBinding<CGandryClientMessageLogService> getGandryClientMessageLogService();
    CRpcServiceBinding<CGandryGlobalsService> getGandryGlobalsService();
    CRpcServiceBinding<CGandryClientFrequencyBanListService> getGandryClientFrequencyBanListService();
    CRpcServiceBinding<CClientFacebookService> getClientFacebookService();
    CRpcServiceBinding<CClientFrequencyExtendedAttributesService> getClientFrequencyExtendedAttributesService();

    // ---- Getters (copies, taken under the mutex) ----
    int getStatus() const;
    int getSubStatus() const;
    int getFailureCause() const;
    uint32_t getGandryId() const;
    std::string getUsername() const;
    int32_t getMinimumFrequency() const;
    int32_t getMaximumFrequency() const;
    int32_t getDefaultFrequency() const;
    int getWhisperAudioCodec() const;
    int getModalAudioCodec() const;
    uint32_t getWhisperSourceId() const;
    uint32_t getFloorSourceId() const;
    bool isListenOnly() const;
    BroadcastParticipantAttributes getParticipantAttributes() const;
    BroadcastNodeAttributes getNodeAttributes() const;
    bool isFacebookLinked() const;
    void setFacebookLinked(bool linked);
    uint32_t getCurrentFrequency() const;
    // The control connection's id; unset when there is none.
    CConnectionId getControlConnectionId() const;

    // ---- Calls the servers make on the client: each is answered at once ----
    int whisperStarting(CRpcEndPoint* endPoint, CAudioBroadcastStartingRequest* request, RpcVoid* response,
                        CRpcServerHandle* handle) override;
    int whisperTerminated(CRpcEndPoint* endPoint, CAudioBroadcastTerminatedRequest* request, RpcVoid* response,
                          CRpcServerHandle* handle) override;
    int keepalive(CRpcEndPoint* endPoint, CRpcVoid* request, RpcVoid* response, CRpcServerHandle* handle) override;
    int updateNode(CRpcEndPoint* endPoint, CBroadcastNodeUpdateRequest* request, RpcVoid* response,
                   CRpcServerHandle* handle) override;
    int updateParticipant(CRpcEndPoint* endPoint, CBroadcastParticipantUpdateRequest* request, RpcVoid* response,
                          CRpcServerHandle* handle) override;
    int floorStarting(CRpcEndPoint* endPoint, CAudioBroadcastStartingRequest* request, RpcVoid* response,
                      CRpcServerHandle* handle) override;
    int floorTerminated(CRpcEndPoint* endPoint, CAudioBroadcastTerminatedRequest* request, RpcVoid* response,
                        CRpcServerHandle* handle) override;
    int updateFriend(CRpcEndPoint* endPoint, CFriendUpdate* request, RpcVoid* response,
                     CRpcServerHandle* handle) override;
    int messageReceived(CRpcEndPoint* endPoint, CRpcVoid* request, RpcVoid* response,
                        CRpcServerHandle* handle) override;

    // Receives the transport's reports. An established connection is noted before it is
    // queued, so that one whose report is flushed unprocessed is still closed.
    void postMessage(CServiceMessage* message, CService* source) override;

    // The response of a registration (worker).
    void handleRegisterResponse(CRegisterResponse* response, const CRpcClientHandle* handle);
    // The same, for the response of the registration the ticket (the context) names; the
    // answer of an earlier registration is dropped.
    void handleTicketedRegisterResponse(CRegisterResponse* response, const CRpcClientHandle* handle,
                                        CRefCountedObject* context);

protected:
    void onThreadStart(QX_Thread::CLightWeightThread* thread) override;
    void onThreadStop(QX_Thread::CLightWeightThread* thread) override;
    bool handleMessage(CServiceMessage* message) override;

private:
    typedef std::unique_lock<std::mutex> CLock;

    // The security thread's body; the argument is the client.
    static void securityThreadMain(QX_Thread::CLightWeightThread* thread, void* client);
    void runSecuritySetUp();

    // Assigns the status under the held lock, then calls the status callback with the lock
    // released; the lock is held again on return.
    void setStatus(CLock& lock, int status);

    void createServices();
    // Closes every connection the client has, drops its broadcasts and its queued messages.
    void closeConnections();
    // Closes connections on the transport, outside the lock.
    void closeAll(const std::vector<CConnectionId>& ids);
    void routeConnectionStatus(CConnectionStatusUpdateMessage* update);
    void handleControlConnectionStatus(const CConnectionId& id, int status, int cause);
    void handleBroadcastConnectionStatus(const CConnectionId& id, int status, int cause);

    int sendRegisterRequest(const char* kind, const std::string* username, const std::string* password,
                            const std::string* accessToken, const std::string& bundleId, const std::string& udid,
                            const std::string& udid2, const std::string& timezone, const std::string& locale,
                            const std::string& language, int offsetFromGmt);

    template <class TService> CRpcServiceBinding<TService> bind(TService* CDistributedGandryClient::*member);

    // The eighteen service objects, in creation order.
    CGandryClientService* gandryClientService;
    CClientServerService* clientServerService;
    CClientGandryVoteoutService* clientGandryVoteoutService;
    CClientGandryAdminService* clientGandryAdminService;
    CGandryClientFriendsService* gandryClientFriendsService;
    CClientGandryFriendsService* clientGandryFriendsService;
    CClientGandryMessageLogService* clientGandryMessageLogService;
    CClientGandryService* clientGandryService;
    CBroadcastClientService* broadcastClientService;
    CClientBroadcastService* clientBroadcastService;
    CChannelAdminAttributesService* channelAdminAttributesService;
    CGandryClientFrequencyLocksService* gandryClientFrequencyLocksService;
    CGandryClientMessageLogService* gandryClientMessageLogService;
    CGandryClientAudioRecordingService* gandryClientAudioRecordingService;
    CGandryClientFrequencyBanListService* gandryClientFrequencyBanListService;
    CClientFacebookService* clientFacebookService;
    CClientFrequencyExtendedAttributesService* clientFrequencyExtendedAttributesService;
    CGandryGlobalsService* gandryGlobalsService;
    CCFSSLRpcClientService* rpcService;
    std::unique_ptr<Platform::CStreamSettings> readStreamProperties;
    std::unique_ptr<Platform::CStreamSettings> writeStreamProperties;
    CAudioBroadcastReceiverService* broadcastReceiver;
    CSocketAddress serverAddress;
    CSocketAddress broadcastServerAddress;
    CConnectionCache broadcastConnections;
    uint32_t currentFrequency;
    int32_t minimumFrequency;
    int32_t maximumFrequency;
    int32_t defaultFrequency;
    BroadcastNodeAttributes nodeAttributes;
    BroadcastParticipantAttributes participantAttributes;
    CConnectionId controlConnectionId;
    int32_t currentStatus;
    int32_t currentSubStatus;
    uint32_t reconnectAlarm;
    int32_t failureCause;
    QX_Thread::CLightWeightThread* securityThread;
    std::string username;
    uint32_t gandryId;
    uint32_t floorMessageId;
    CSocketAddress floorAddress;
    uint32_t floorSourceId;
    int32_t whisperAudioCodec;
    uint32_t whisperMessageId;
    CSocketAddress whisperAddress;
    uint32_t whisperPartyId;
    int32_t modalAudioCodec;
    bool facebookLinked;
    StatusCallback statusCallback;
    void* statusContext;
    SubStatusCallback subStatusCallback;
    void* subStatusContext;
    NodeAttributesCallback nodeAttributesCallback;
    void* nodeAttributesContext;
    ParticipantUpdateCallback participantUpdateCallback;
    void* participantUpdateContext;
    EventCallback eventCallback;
    void* eventContext;
    FriendUpdateCallback friendUpdateCallback;
    void* friendUpdateContext;
    ThreadStartCallback threadStart;
    ThreadEndCallback threadEnd;
    void* threadStartResult;
    CAudioPacketQueue* floorPacketQueue;
    CAudioPacketQueue* whisperPacketQueue;
    CAudioPacketQueue* modalPacketQueue;

    // Guards every member above that changes after construction.
    mutable std::mutex clientMutex;
    // The caller reference of the latest connect; reports of earlier attempts do not count.
    int connectAttempt;
    // Counts registrations; a response counts only for the latest.
    uint32_t registrationNumber;
    // Connections the transport reported established that the worker has not yet adopted or
    // closed; whatever closeConnections flushes from the queue is closed from here.
    std::set<CConnectionId> unadoptedConnections;
    // Serialises connect, disconnect and the worker's closes, so that two closing rounds never
    // interleave their flushes.
    std::mutex connectionMutex;
};
