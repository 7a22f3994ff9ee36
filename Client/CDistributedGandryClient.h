#pragma once

#include "BroadcastNodeAttributes.pb.h"
#include "BroadcastParticipantAttributes.pb.h"
#include "Client/CConnectionCache.h"
#include "Client/CFrequencyValue.h"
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
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace QX_Thread {
class CLightWeightThread;
}

class CAudioBroadcastReceiverService;
class CAudioBroadcastResponse;
class CAudioRecordingPlaybackResponse;
class CAudioRecordingResponse;
class CBroadcastRequestTicket;
class CRequestTicket;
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
class CMediaPacket;
class CGandryClientAudioRecordingService;
class CGandryClientFrequencyBanListService;
class CGandryClientFrequencyLocksService;
class CGandryClientFriendsService;
class CGandryClientMessageLogService;
class CGandryClientService;
class CGandryGlobalsService;
class CRegisterResponse;
class CTuneResponse;
class CGetParticipantMessageLogStatsResponse;
class CRpcCallback;
class ParticipantDndStatus;
class CBroadcastServerTuneResponse;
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

    // How long the client waits for the servers. A request without an answer by then ends as
    // a refused one would (a registration as a lost control connection: the user is not signed
    // out because a server was slow), and the connection it went on is asked for a keep-alive;
    // a connection whose keep-alive or begun frame goes unanswered that long is dropped as lost,
    // and the reconnection takes over. Tests shorten them; the defaults are the real ones.
    struct CTimeouts {
        // A press of the talk button waits for the floor, or for a whisper of any kind.
        uint32_t floorMilliseconds = 5000;
        uint32_t whisperMilliseconds = 5000;
        // Each of the two steps of a tune: the control server's answer, the broadcast server's.
        uint32_t tuneMilliseconds = 10000;
        uint32_t registerMilliseconds = 15000;
        // A keep-alive's answer; and how often every connection is asked for one (0: only when
        // a request went unanswered and when the app sends its keep-alives).
        uint32_t keepaliveAnswerMilliseconds = 10000;
        uint32_t keepaliveIntervalMilliseconds = 15000;
        // How long a frame that has begun to arrive may go without a further byte.
        uint32_t frameStallMilliseconds = 10000;
    };
    // Takes effect for the requests and keep-alives sent from now on (the frame bound for
    // frames begun from now on).
    void setTimeouts(const CTimeouts& timeouts);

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

    // ---- Tuning (status 9, 11, 12 or 13 only; 1 when sent, 0 otherwise) ----
    // Asks the control server for the frequency, then tunes at the broadcast server that
    // serves it: status 11, then 12, or 13 when refused (cause 19 banned, 20 locked, else 0).
    int tuneToFrequency(uint32_t frequency);
    int requestFrequencyForwardSeek();
    int requestFrequencyBackwardSeek();
    // How many times in a row a broadcast server's refusal is answered by tuning again.
    static constexpr int MAX_BROADCAST_RETUNES = 3;
    // The delay before a failed broadcast-server connect is tried again.
    static constexpr uint32_t BROADCAST_RETRY_MILLISECONDS = 5000;

    // ---- Requests (1 when sent, 0 when refused or sending threw) ----
    // 1 foreground, 2 background; another value is refused.
    int setActivityState(int state);
    // 1 normal, 2 interrupted; another value is refused.
    int setAudioState(int state);
    int addWhisperIgnore(const std::string& participantName);
    int removeWhisperIgnore(const std::string& participantName);
    int setDndStatus(const ParticipantDndStatus& status);
    // Out: a vote-out (an admin's goes through the admin service). In: admins only.
    int voteOut(uint32_t participantId, bool out);
    // Makes the participant a temporary admin, or takes that away; tuned only.
    int setAdmin(uint32_t participantId, bool admin);
    // Asks for the count of new messages; event 14 when there are any.
    int requestMessageLogStats();
    // The control connection's keep-alive, then one on every cached broadcast connection.
    int sendKeepalive();

    // ---- The user's own floor (tuned, sub-status idle; 1 when sent, 0 otherwise) ----
    // Sub-status 1, then 2 on the grant, or 0 with event 2 and cause 8 or 3 on a refusal.
    int requestFloor();
    // Withdraws the pending request (sub-status 1) and reports sub-status 0.
    int cancelFloorRequest();
    // Gives the granted floor (sub-status 2) back and reports sub-status 0.
    int releaseFloor();
    // Stamps the user's id and the floor's message id into the packet and sends a copy to
    // the floor's media address. The caller keeps the packet.
    virtual int sendFloorMediaPacket(CMediaPacket* packet);

    // ---- The user's own whispers (1 when sent, 0 otherwise) ----
    // To a participant of the tuned frequency; sub-status 3, then 4, or 0 with event 4.
    int requestWhisper(uint32_t participantId);
    // To an online friend, through the friends service.
    int requestFriendWhisper(uint32_t friendId);
    // A recorded whisper for an offline friend, through the recording service.
    int requestOfflineFriendWhisper(const std::string& friendName);
    // Each ends the own whisper (sub-status 4) or withdraws the pending request (sub-status 3)
    // of its own kind, and reports sub-status 0.
    int cancelWhisperRequest();
    int releaseWhisper();
    int cancelFriendWhisperRequest();
    int releaseFriendWhisper();
    int cancelOfflineFriendWhisperRequest();
    int releaseOfflineFriendWhisper();
    // Refuses the whisper another participant directs at the user.
    int rejectWhisper();
    // As sendFloorMediaPacket, for the own whisper's message id and media address.
    virtual int sendWhisperMediaPacket(CMediaPacket* packet);

    // ---- Recording playback (1 when sent, 0 when sending failed) ----
    // The answer raises event 15 and feeds the modal queue, or sets the cause and raises 16.
    virtual int requestRecordingPlayback(uint32_t recordingId, uint32_t startOffsetMillis);
    virtual int terminateRecordingPlayback();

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
    virtual int getFailureCause() const;
    // Why the last security set-up failed (status 4), in the words of its exception; empty
    // when it did not.
    std::string getSecurityFailure() const;
    uint32_t getGandryId() const;
    std::string getUsername() const;
    int32_t getMinimumFrequency() const;
    int32_t getMaximumFrequency() const;
    int32_t getDefaultFrequency() const;
    virtual int getWhisperAudioCodec() const;
    virtual int getModalAudioCodec() const;
    virtual uint32_t getWhisperSourceId() const;
    virtual uint32_t getFloorSourceId() const;
    bool isListenOnly() const;
    BroadcastParticipantAttributes getParticipantAttributes() const;
    BroadcastNodeAttributes getNodeAttributes() const;
    bool isFacebookLinked() const;
    void setFacebookLinked(bool linked);
    uint32_t getCurrentFrequency() const;
    // The control connection's id; unset when there is none.
    CConnectionId getControlConnectionId() const;

    // ---- The players' queues (main thread) ----
    // Stores the queue; the broadcasts of the queue set before are withdrawn from the
    // receiver (which waits until it has dropped them). The next start registers the new one.
    virtual void setFloorPacketQueue(CAudioPacketQueue* queue);
    virtual void setWhisperPacketQueue(CAudioPacketQueue* queue);
    virtual void setModalPacketQueue(CAudioPacketQueue* queue);

    // ---- Calls the servers make on the client: each is answered at once ----
    // Broadcast-service calls count only on the current broadcast connection, whisper, friend
    // and message-log calls only on the control connection.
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

    // Tuning answers (worker); the context names the tune they belong to.
    void handleTuneResponse(CTuneResponse* response, const CRpcClientHandle* handle, CRefCountedObject* context);
    void handleBroadcastServerTuneResponse(CBroadcastServerTuneResponse* response, const CRpcClientHandle* handle,
                                           CRefCountedObject* context);

    // Answers of the requests (worker): a failure is only logged.
    void handleVoidResponse(CRpcVoid* response, const CRpcClientHandle* handle);
    // The answer of a watched keep-alive (worker): the connection lives, whatever the answer.
    void handleKeepaliveResponse(CRpcVoid* response, const CRpcClientHandle* handle,
                                 CRefCountedObject* context);
    void handleMessageLogStatsResponse(CGetParticipantMessageLogStatsResponse* response,
                                       const CRpcClientHandle* handle);

    // Answers of the user's own floor, whisper and recording requests (worker); the context is
    // the request's ticket, and only the pending request's answer counts.
    void handleFloorResponse(CAudioBroadcastResponse* response, const CRpcClientHandle* handle,
                             CRefCountedObject* context);
    void handleWhisperResponse(CAudioBroadcastResponse* response, const CRpcClientHandle* handle,
                               CRefCountedObject* context);
    void handleOfflineWhisperResponse(CAudioRecordingResponse* response, const CRpcClientHandle* handle,
                                      CRefCountedObject* context);
    // A playback answer: event 15, then the modal queue read after it gets the broadcast.
    void handleRecordingPlaybackResponse(CAudioRecordingPlaybackResponse* response, const CRpcClientHandle* handle);

protected:
    // The SSL RPC transport, made once by the first connect; the seam through which a test
    // makes sending fail.
    virtual CCFSSLRpcClientService* createTransport();
    // The broadcast receiver, made once by the first connect; the seam through which a test
    // makes sending media fail.
    virtual CAudioBroadcastReceiverService* createReceiver();

    void onThreadStart(QX_Thread::CLightWeightThread* thread) override;
    void onThreadStop(QX_Thread::CLightWeightThread* thread) override;
    bool handleMessage(CServiceMessage* message) override;

private:
    typedef std::unique_lock<std::mutex> CLock;

    // The security thread's body; the argument is the client.
    static void securityThreadMain(QX_Thread::CLightWeightThread* thread, void* client);
    void runSecuritySetUp();

    // The kinds of the user's own whisper; a cancel or release acts only on its own kind.
    enum TWhisperKind { WhisperKindNone = 0, WhisperKindChannel = 1, WhisperKindFriend = 2, WhisperKindOffline = 3 };

    // Assigns the sub-status under the held lock, then calls the sub-status callback with the
    // lock released; the lock is held again on return.
    void setSubStatus(CLock& lock, int subStatus);
    // Sends one request on a new end point of the connection through the service; logs the
    // failure text (when given) with the exception's message and returns 0 when sending throws.
    template <class TService, class TSend>
    static int sendOn(const CConnectionId& connection, TService* service, const char* failureText, TSend send);
    // Sends the release of the floor's message id (0 for a request without a grant) on the
    // connection; 0 when sending failed (logged with the failure text).
    int sendFloorRelease(const CConnectionId& connection, uint32_t messageId, const char* failureText);
    // The floor's or the own whisper's voice packet, while that one is granted; 0 otherwise.
    int sendOwnMediaPacket(CMediaPacket* packet, bool floor);
    // Sub-status 3 for a new own whisper of the kind (lock held); returns the request's number.
    uint32_t beginOwnWhisper(CLock& lock, int kind, uint32_t partyId);
    // Back to idle when the numbered request could not be sent.
    void failOwnWhisperRequest(uint32_t number);
    // The sent request gets its time-out, while it is still the pending one.
    void watchOwnWhisperRequest(CBroadcastRequestTicket* ticket);
    int sendWhisperRequest(CLock& lock, int kind, uint32_t partyId);
    void takeOwnWhisperAnswer(const CBroadcastRequestTicket* ticket, bool granted, int cause, uint32_t messageId,
                              const CSocketAddress& address, const char* staleText);
    // Withdraws the pending request (granted false) or ends the own whisper of the kind.
    int endOwnWhisper(int kind, bool granted, bool tunedOnly, const char* refusalText);
    // The release of an own whisper of the kind through its service (the recording's end for
    // an offline whisper); 0 when sending failed (logged).
    int sendWhisperEnd(int kind, const CConnectionId& connection, uint32_t messageId);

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

    // The three tune operations: method 0 with the frequency, 1 or 2 (seeks) without one.
    // fromApp: the app asked, which starts the count of re-tunes afresh.
    int sendTune(int method, uint32_t frequency, bool fromApp);
    // Sends the broadcast tune on the current broadcast connection; on a failure logs it and
    // gives status 13. Called without the lock.
    void tuneBroadcastServer();
    void retryBroadcastConnection();
    void reconnectBroadcastServer(int cause);
    // Opens a broadcast-server connection to broadcastServerAddress (lock held; released
    // around the open).
    void openBroadcastConnection(CLock& lock);
    void scheduleBroadcastRetry(CLock& lock);

    // Sends one request on the control connection through the service the member names;
    // logs the failure text (when given) with the exception's message and returns 0.
    template <class TService, class TSend>
    int sendControlRequest(TService* CDistributedGandryClient::*member, const char* failureText, TSend send);
    CRpcCallback* voidResponseCallback();
    void sendControlKeepalive();
    void sendBroadcastKeepalives();
    bool arrivesOnControl(CRpcEndPoint* endPoint, const char* call) const;
    bool arrivesOnCurrentBroadcast(CRpcEndPoint* endPoint, const char* call) const;
    void registerBroadcast(CAudioPacketQueue* CDistributedGandryClient::*member, uint32_t messageId,
                           const CSocketAddress& address, const char* kind);
    void replacePacketQueue(CAudioPacketQueue* CDistributedGandryClient::*member, CAudioPacketQueue* queue);
    // The server ended the user's own whisper with the cause (lock held; released on return):
    // sub-status 0, then event 5 or 6, without a sub-status callback.
    void endOwnWhisperByServer(CLock& lock, int cause);
    // Calls the event callback, when one is set, without the lock.
    void raiseEvent(int event);

    // ---- Time-outs and keep-alives ----
    typedef void (CDistributedGandryClient::*TimeoutHandler)(CRequestTicket* ticket);
    // Has the handler run on the worker with the ticket after the delay (lock held); the
    // ticket's answer cancels it.
    void scheduleTimeout(uint32_t milliseconds, CRequestTicket* ticket, TimeoutHandler handler);
    // The ticket's answer came or its time is over: its scheduled time-out goes (lock held).
    void cancelTimeout(const CRefCountedObject* ticket);
    void floorRequestTimedOut(CRequestTicket* ticket);
    void whisperRequestTimedOut(CRequestTicket* ticket);
    void tuneTimedOut(CRequestTicket* ticket);
    void broadcastTuneTimedOut(CRequestTicket* ticket);
    void registrationTimedOut(CRequestTicket* ticket);
    void keepaliveTimedOut(CRequestTicket* ticket);
    // The refused broadcast tune: the frequency is tuned anew, up to a count (lock held;
    // released on return).
    void retuneAfterBroadcastRefusal(CLock& lock);
    // Sends a keep-alive on the connection, if the client still holds it. Its answer is watched
    // unless one is awaited there already; then a plain one goes when `always`, else none.
    void sendKeepaliveOn(const CConnectionId& connection, bool control, bool always);
    // The repeating check: a watched keep-alive on every connection.
    void keepConnectionsAlive();
    void scheduleKeepaliveRounds(CLock& lock);
    // The broadcast connection is gone: the own floor, and the own channel whisper that needs
    // the tuned frequency, end as a release ends them, with sub-status 0 reported (lock held,
    // and held again on return).
    void endOwnTalkWithBroadcast(CLock& lock);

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
    CFrequencyValue currentFrequency;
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
    std::string securityFailure;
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
    // Counts tunes; only the latest one's answers count.
    uint32_t tuneNumber;
    // The frequency the latest tune asked for; unset for a seek.
    CFrequencyValue requestedFrequency;
    // Re-tunes in a row after broadcast-server refusals.
    int broadcastRetunes;
    // The user's own floor: requests are numbered; the pending one's number (0 none). Voice
    // goes out only while the granted floor is open.
    uint32_t floorRequestNumber = 0;
    uint32_t pendingFloorRequest = 0;
    bool floorMediaOpen = false;
    // The same for the own whisper, with its kind.
    uint32_t whisperRequestNumber = 0;
    uint32_t pendingWhisperRequest = 0;
    int whisperKind = WhisperKindNone;
    bool whisperMediaOpen = false;
    // The whisper directed at the user, as it was announced; what a reject refuses.
    uint32_t incomingWhisperMessageId = 0;
    CSocketAddress incomingWhisperAddress;
    CTimeouts timeouts;
    // The time-outs scheduled, by the ticket of the request or keep-alive they watch.
    std::map<const CRefCountedObject*, int32_t> scheduledTimeouts;
    // The tune whose control-server answer, and the one whose broadcast-server answer, is
    // awaited (0: none).
    uint32_t awaitedTune = 0;
    uint32_t awaitedBroadcastTune = 0;
    // The watched keep-alive awaited on each connection, by its number.
    std::map<CConnectionId, uint32_t> awaitedKeepalives;
    uint32_t keepaliveNumber = 0;
    // The repeating keep-alive check (0: not scheduled).
    int32_t keepaliveRounds = 0;
    // Serialises connect, disconnect and the worker's closes, so that two closing rounds never
    // interleave their flushes.
    std::mutex connectionMutex;
};
