#pragma once

#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/CSynchronizedMap.h"

#include <atomic>
#include <cstdint>

class CMediaPacket;

// The packets of one broadcast (one message id), sorted by sequence number, for the player's
// render thread to take in order. The queue owns the packets it holds. Its owner (a
// CAudioPacketQueue) files packets, stores the broadcast's last sequence number and arms the
// fill threshold, all under the owner's mutex; the render thread only uses the packet map,
// which has a mutex of its own, and reads the last sequence number without a lock.
class CMessagePacketQueue : public CRefCountedObject {
public:
    typedef CSynchronizedMap<uint32_t, CMediaPacket*> CPacketMap;
    // The owner's relay, called when the packet map reaches its threshold.
    typedef void (*ThresholdRelay)(CMessagePacketQueue* queue, void* context);

    // An empty packet map, no last sequence number, not armed.
    CMessagePacketQueue();
    // Deletes every packet still held.
    ~CMessagePacketQueue() override;

    CPacketMap& getPacketMap() { return packets; }

    // True once a last sequence number has been stored, 0 included.
    bool hasLastSequenceNumber() const { return lastSequenceNumberStored.load(std::memory_order_acquire); }
    // 0 until one has been stored.
    uint32_t getLastSequenceNumber() const { return lastSequenceNumber.load(std::memory_order_acquire); }
    void setLastSequenceNumber(uint32_t value);

    // Arms the packet map: from now on an insert that leaves it holding at least count packets
    // calls the relay with this queue and the context (at once when it already holds that
    // many). The arming number says which arming of the owner this is. Owner's mutex held.
    void arm(uint32_t count, ThresholdRelay relay, void* context, uint64_t armingNumber);
    // The number of the owner's arming that armed this queue last; 0 when never armed.
    uint64_t getArmingNumber() const { return armingNumber; }

    // The packet map's threshold callback: hands the queue to the relay when one is set.
    static void packetThresholdReached(CPacketMap* map, void* context);

private:
    CPacketMap packets;
    std::atomic<uint32_t> lastSequenceNumber;
    std::atomic<bool> lastSequenceNumberStored;
    ThresholdRelay thresholdCallback;
    void* thresholdContext;
    uint64_t armingNumber;
};
