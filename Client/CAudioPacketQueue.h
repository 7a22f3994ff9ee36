#pragma once

#include "QXThreads/CRefCountedMap.h"
#include "QXThreads/CThreadMutex.h"

#include <cstddef>
#include <cstdint>

class CMediaPacket;
class CMessagePacketQueue;

// A player's incoming voice: one CMessagePacketQueue per broadcast (message id), so that the
// next broadcast gathers while the current one plays. A one-shot fill threshold starts the
// player: it arms a callback with a count, and the first queue of that arming that holds the
// count fires it once. A minimum message id keeps broadcasts the player has finished or
// rejected from queueing again.
//
// The player creates and deletes it; the client and the broadcast receiver keep plain
// pointers. Every operation takes the mutex unless said otherwise. Lock order: this mutex,
// then a packet map's; the render thread takes only packet-map mutexes.
class CAudioPacketQueue {
public:
    // What a broadcast may hold: its packets lie within this many sequence numbers above the
    // lowest one waiting (some 20 s of 20 ms packets, where a player keeps well under a second
    // queued), and at most this many broadcasts have queues at once (one plays, the next
    // gathers, and an ended one or two wait to be dropped). Packets that would go beyond either
    // bound are dropped, so that a flood of made-up sequence numbers or message ids costs a
    // bounded amount of memory.
    static constexpr uint32_t SEQUENCE_WINDOW = 1024;
    static constexpr size_t MAXIMUM_QUEUES = 16;

    // Called with the mutex held and no packet-map mutex: it must not call into this queue
    // set, nor wait for a thread that might.
    typedef void (*ThresholdCallback)(uint32_t messageId, CMessagePacketQueue* queue, void* context);

    // Empty, minimum message id 0, disarmed.
    CAudioPacketQueue();
    // Deletes every queue and the packets in them.
    ~CAudioPacketQueue();
    CAudioPacketQueue(const CAudioPacketQueue&) = delete;
    CAudioPacketQueue& operator=(const CAudioPacketQueue&) = delete;

    // Takes the packet over. Below the minimum message id it is deleted; otherwise it goes
    // into its broadcast's queue (created on demand, armed while a callback is armed) under
    // its sequence number, replacing and deleting a packet held under the same number. May
    // fire the threshold callback on the calling thread. A packet numbered past the broadcast's
    // known last one, or more than SEQUENCE_WINDOW above the lowest one waiting, is deleted; one
    // below the lowest moves the window down, deleting the packets then beyond it. A packet
    // that would need a queue beyond MAXIMUM_QUEUES is deleted.
    void addPacket(CMediaPacket* packet);
    // The queue of the message id, null when there is none. The caller holds getMutex().
    CMessagePacketQueue* findQueue(uint32_t messageId);
    // Stores the broadcast's last sequence number, creating its queue when needed (the
    // minimum message id does not apply here; nothing is stored when MAXIMUM_QUEUES are held). Once a broadcast's end is known (its last
    // number stored while it holds packets, or its last packet added), an arming that covers
    // its queue fires even below the count, so that a short broadcast is played.
    void setLastSequenceNumber(uint32_t messageId, uint32_t lastSequenceNumber);
    // Ends and removes every queue up to the message id (with the packets they hold). The
    // minimum becomes the message id, or the next one when block is set, so that packets of
    // that broadcast still arriving are discarded.
    void dropQueuesUpTo(uint32_t messageId, bool block = false);
    // Arms (or, with a null callback, disarms) the one-shot threshold. An arming covers the
    // lowest queue that exists now and can still play (an ended queue without packets is
    // passed over), which fires at once when it already holds count packets or its end is
    // known, and the queues created while it stands; queues of earlier armings no longer fire.
    void setThresholdCallback(ThresholdCallback callback, uint32_t count, void* context);
    // Ends and removes every queue; every message id is accepted again. The arming stays.
    void clear();
    // The message id the queue is filed under, 0 when it is not here. Takes no lock.
    uint32_t getMessageIdOfQueue(CMessagePacketQueue* queue);
    // The lowest message id that has a queue, 0 when there is none.
    uint32_t getFirstMessageId();

    // Guards the queue set; held around findQueue by callers outside this class.
    CThreadMutex& getMutex() { return mutex; }

    // The queues' relay: fires the owner's callback when the queue belongs to the arming that
    // stands. Reached with the owner's mutex held.
    static void queueThresholdRelay(CMessagePacketQueue* queue, void* owner);

private:
    typedef CRefCountedMap<uint32_t, CMessagePacketQueue*> CQueueMap;

    // Null when the message id has no queue and no further one may be made.
    CMessagePacketQueue* findOrCreateQueue(uint32_t messageId);
    void arm(CMessagePacketQueue* queue);
    // Terminates the queue's packet map, then lets the map's reference go (deleting it).
    void removeQueue(CQueueMap::iterator position);

    CThreadMutex mutex;
    CQueueMap* queues;
    // Wider than a message id, so that blocking the highest id still blocks it.
    uint64_t minimumMessageId;
    ThresholdCallback thresholdCallback;
    void* thresholdContext;
    uint32_t thresholdCount;
    // Counts armings: every setThresholdCallback and every firing starts a new one.
    uint64_t armingNumber;
};
