#include "Client/CMessagePacketQueue.h"

#include "ThreadServices/CMediaPacket.h"

CMessagePacketQueue::CMessagePacketQueue()
    : lastSequenceNumber(0), lastSequenceNumberStored(false), thresholdCallback(nullptr),
      thresholdContext(nullptr), armingNumber(0) {}

CMessagePacketQueue::~CMessagePacketQueue() {
    // A dropped queue was terminated to wake any consumer; the packets it still holds are
    // taken out all the same.
    packets.clearTerminated();
    while (packets.size() != 0) {
        delete packets.pop();
    }
}

void CMessagePacketQueue::setLastSequenceNumber(uint32_t value) {
    // The number before the flag: a reader that sees the flag sees the number.
    lastSequenceNumber.store(value, std::memory_order_release);
    lastSequenceNumberStored.store(true, std::memory_order_release);
}

void CMessagePacketQueue::arm(uint32_t count, ThresholdRelay relay, void* context, uint64_t arming) {
    thresholdCallback = relay;
    thresholdContext = context;
    armingNumber = arming;
    packets.setThreshold(count, &CMessagePacketQueue::packetThresholdReached, this);
}

void CMessagePacketQueue::packetThresholdReached(CPacketMap* map, void* context) {
    CMessagePacketQueue* queue = static_cast<CMessagePacketQueue*>(context);
    if (queue->thresholdCallback != nullptr) {
        queue->thresholdCallback(queue, queue->thresholdContext);
    }
}
