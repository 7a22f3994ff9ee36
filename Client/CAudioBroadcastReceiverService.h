#pragma once

#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/CThreadConditionVariable.h"
#include "QXThreads/CThreadMutex.h"
#include "ThreadServices/CSocketAddress.h"
#include "ThreadServices/CUnixRunLoopService.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <pthread.h>
#include <string>

class CAudioPacketQueue;
class CMediaPacket;
class CMessage;
class CPTTSocket;

// The client's one UDP end point for voice. On its own worker it joins each broadcast the
// client is to hear (a join datagram to the broadcast's media address at once, then every
// second while the broadcast lasts), files the media packets that come from a joined address
// with that broadcast's message id into the player's CAudioPacketQueue, sends the client's own
// media packets, and forgets a broadcast once the player has played it. Everything goes
// through one socket bound to an ephemeral port, so the server sees joins, keep-alives and
// media from one local port.
//
// The entries, the timer and the socket belong to the worker: other threads post work to it.
class CAudioBroadcastReceiverService : public CUnixRunLoopService {
public:
    static constexpr int RECEIVE_BUFFER_SIZE = 1500;
    static constexpr int32_t KEEPALIVE_PERIOD_MILLISECONDS = 1000;
    static constexpr int64_t KEEPALIVE_WRITE_WAIT_MICROSECONDS = 50000;
    static constexpr int64_t MEDIA_WRITE_WAIT_MICROSECONDS = 10000;

    // One joined broadcast, filed under its media address.
    class CBroadcastEntry {
    public:
        uint32_t messageId = 0;
        CSocketAddress address;
        // The player's queue; not owned.
        CAudioPacketQueue* queue = nullptr;
        // Set once a packet with the right message id has been filed.
        bool packetsReceived = false;
    };

    class CAddBroadcastRequest : public CRefCountedObject {
    public:
        CAddBroadcastRequest(uint32_t messageId, const CSocketAddress& address, CAudioPacketQueue* queue)
            : messageId(messageId), address(address), queue(queue) {}
        uint32_t getMessageId() const { return messageId; }
        const CSocketAddress& getAddress() const { return address; }
        CAudioPacketQueue* getQueue() const { return queue; }

    private:
        uint32_t messageId;
        CSocketAddress address;
        CAudioPacketQueue* queue;
    };

    class CRemoveAudioPacketQueueRequest : public CRefCountedObject {
    public:
        explicit CRemoveAudioPacketQueueRequest(CAudioPacketQueue* queue) : queue(queue) {}
        CAudioPacketQueue* getQueue() const { return queue; }

    private:
        CAudioPacketQueue* queue;
    };

    // Service "AudioBroadcastReceiver" with its input queue; no socket until it starts.
    CAudioBroadcastReceiverService();
    // Stops the service when it still runs, cancels the timer and closes the socket.
    ~CAudioBroadcastReceiverService() override;

    // The id later join datagrams carry.
    void setParticipantId(uint32_t participantId);
    uint32_t getParticipantId() const { return participantId.load(std::memory_order_relaxed); }

    // Posts the broadcast to the worker and returns at once. The worker drops the queue's
    // previous entry (a player hears one broadcast at a time) and one of another queue at the
    // same address, files the new one and joins it. A null queue is refused and logged.
    void addBroadcast(uint32_t messageId, const CSocketAddress& address, CAudioPacketQueue* queue);
    // Withdraws the queue's entries and returns once that is done, so that no packet is filed
    // into the queue any more. Returns at once when the worker does not run.
    void removeAudioPacketQueue(CAudioPacketQueue* queue);
    // Forgets every broadcast and returns once that is done; at once when the worker does not
    // run.
    void removeAllBroadcasts();
    // Posts a copy of the packet, in a media message, for the worker to send to the
    // destination; returns at once. Failures while building or posting reach the caller.
    void sendMediaPacket(const CMediaPacket& packet, const CSocketAddress& destination);
    // Returns once every packet handed to sendMediaPacket before the call has been sent (or
    // dropped), so that the end of what a speaker said leaves before the release that closes
    // the broadcast. Returns at once on the worker itself and without a worker.
    void flushOutgoingMedia();

    // Whether the one-second keep-alive timer is scheduled (it is while broadcasts are joined).
    bool isKeepaliveTimerRunning() const { return keepaliveTimer.load(std::memory_order_acquire) != 0; }
    // The socket's local port; 0 while there is no socket.
    uint16_t getLocalPort() const { return localPort.load(std::memory_order_acquire); }

    // The join and keep-alive datagram: a type-2 transport message without flags whose
    // payload is a JoinAudioBroadcastRequest with the participant id.
    static std::string buildJoinDatagram(uint32_t participantId);

protected:
    void onThreadStart(QX_Thread::CLightWeightThread* thread) override;
    void onThreadStop(QX_Thread::CLightWeightThread* thread) override;
    // Sends an outgoing packet message from the socket and takes it; false for anything else.
    bool handleMessage(CServiceMessage* message) override;

    // A new unbound datagram socket; the seam through which a test makes opening fail.
    virtual CPTTSocket* createSocket();
    // The poll loop's report for the socket (worker thread).
    void onSocketEvent(int16_t events);

    // Worker-thread operations.
    void _addBroadcast(CAddBroadcastRequest* request);
    void _removeAudioPacketQueue(CRemoveAudioPacketQueueRequest* request);
    void _removeAllBroadcasts();
    void onKeepaliveTimer();

private:
    typedef std::map<CSocketAddress, CBroadcastEntry> CBroadcastMap;

    static void socketEventHandler(int32_t descriptor, int16_t events, void* context);
    void receiveDatagram();
    void receivePacket(const CMessage& message, const CSocketAddress& source);
    // Joins the entry's broadcast; a failure is logged for the entry.
    void sendKeepalive(const CBroadcastEntry& entry);
    // Opens the socket when there is none; a failure is logged and leaves none.
    bool ensureSocket();
    void openSocket();
    void closeSocket();
    // Stops watching the socket and closes it.
    void releaseSocket(CPTTSocket* closing);
    // Opens a new socket (on a new port) in place of the current one.
    void reopenSocket();
    void cancelKeepaliveTimer();
    void eraseEntriesOf(CAudioPacketQueue* queue);

    // What the blocking removals hand the worker, and how they wait for it.
    struct CRemovalFinisher;
    void removeQueueOnWorker(CRemoveAudioPacketQueueRequest* request);
    void removeAllOnWorker();
    void finishRemoval();
    template <class TDirect> void runRemoval(CActionBase* action, TDirect direct);
    bool onWorkerThread() const;
    // The flush's marker: runs after every packet posted before it.
    void outgoingMediaFlushed() {}

    CPTTSocket* socket;
    std::atomic<uint32_t> participantId;
    // Written on the worker only; atomic so that other threads may ask whether it runs.
    std::atomic<int32_t> keepaliveTimer;
    CBroadcastMap activeBroadcasts;
    std::atomic<uint16_t> localPort;

    // Whether the worker runs its loop, and the blocking removals posted to it and done by
    // it (in posting order).
    CThreadMutex workerMutex;
    CThreadConditionVariable workerCondition;
    bool workerActive;
    pthread_t workerThread;
    uint64_t removalsPosted;
    uint64_t removalsDone;
};
