#include "Client/CAudioPacketQueue.h"

#include "Client/CMessagePacketQueue.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "ThreadServices/CMediaPacket.h"

#include <iterator>
#include <memory>

CAudioPacketQueue::CAudioPacketQueue()
    : queues(new CQueueMap()), minimumMessageId(0), thresholdCallback(nullptr), thresholdContext(nullptr),
      thresholdCount(0), armingNumber(0) {}

CAudioPacketQueue::~CAudioPacketQueue() {
    queues->refRelease();
}

void CAudioPacketQueue::addPacket(CMediaPacket* packet) {
    std::unique_ptr<CMediaPacket> owned(packet);
    CThreadMutexLocker locker(&mutex);
    locker.lock();
    const uint32_t messageId = packet->getMessageId();
    if (messageId < minimumMessageId) {
        return;
    }
    CMessagePacketQueue* queue = findOrCreateQueue(messageId);
    if (queue == nullptr) {
        return;
    }
    const uint32_t sequenceNumber = packet->getSequenceNumber();
    const uint32_t last = queue->getLastSequenceNumber();
    if (last != 0 && sequenceNumber > last) {
        // Past the broadcast's end: no packet of it.
        return;
    }
    bool kept = true;
    for (CMediaPacket* released :
         queue->getPacketMap().insertWithinSpan(sequenceNumber, owned.release(), SEQUENCE_WINDOW)) {
        kept = kept && released != packet;
        delete released;
    }
    // The broadcast's last packet has come: fewer than the threshold are all there will be.
    if (kept && last != 0 && sequenceNumber >= last) {
        queueThresholdRelay(queue, this);
    }
}

CMessagePacketQueue* CAudioPacketQueue::findQueue(uint32_t messageId) {
    auto position = queues->find(messageId);
    return position == queues->end() ? nullptr : position->second;
}

CMessagePacketQueue* CAudioPacketQueue::findOrCreateQueue(uint32_t messageId) {
    CMessagePacketQueue* queue = findQueue(messageId);
    if (queue != nullptr) {
        return queue;
    }
    if (queues->size() >= MAXIMUM_QUEUES) {
        return nullptr;
    }
    queue = new CMessagePacketQueue();
    queues->insert(std::make_pair(messageId, queue));
    // The map holds the only reference.
    queue->refRelease();
    if (thresholdCallback != nullptr) {
        arm(queue);
    }
    return queue;
}

void CAudioPacketQueue::arm(CMessagePacketQueue* queue) {
    queue->arm(thresholdCount, &CAudioPacketQueue::queueThresholdRelay, this, armingNumber);
}

void CAudioPacketQueue::setLastSequenceNumber(uint32_t messageId, uint32_t lastSequenceNumber) {
    CThreadMutexLocker locker(&mutex);
    locker.lock();
    CMessagePacketQueue* queue = findOrCreateQueue(messageId);
    if (queue == nullptr) {
        return;
    }
    queue->setLastSequenceNumber(lastSequenceNumber);
    // A broadcast that ends before reaching the threshold starts with what it has.
    if (lastSequenceNumber != 0 && queue->getPacketMap().size() != 0) {
        queueThresholdRelay(queue, this);
    }
}

void CAudioPacketQueue::removeQueue(CQueueMap::iterator position) {
    // A consumer still waiting in a pop wakes and gives up instead of sleeping on a map that
    // is about to go.
    position->second->getPacketMap().terminate();
    queues->erase(position);
}

void CAudioPacketQueue::dropQueuesUpTo(uint32_t messageId, bool block) {
    CThreadMutexLocker locker(&mutex);
    locker.lock();
    auto position = queues->begin();
    while (position != queues->end() && position->first <= messageId) {
        auto next = std::next(position);
        removeQueue(position);
        position = next;
    }
    minimumMessageId = block ? static_cast<uint64_t>(messageId) + 1 : messageId;
}

void CAudioPacketQueue::setThresholdCallback(ThresholdCallback callback, uint32_t count, void* context) {
    CThreadMutexLocker locker(&mutex);
    locker.lock();
    thresholdCallback = callback;
    thresholdCount = count;
    thresholdContext = context;
    ++armingNumber;
    if (callback == nullptr) {
        return;
    }
    // The lowest broadcast that can still play: one whose end is known and that holds no
    // packet never fills, and arming it would hold back every broadcast queued after it.
    for (auto position = queues->begin(); position != queues->end(); ++position) {
        CMessagePacketQueue* queue = position->second;
        const bool ended = queue->hasLastSequenceNumber() && queue->getLastSequenceNumber() != 0;
        const bool empty = queue->getPacketMap().size() == 0;
        if (ended && empty) {
            continue;
        }
        arm(queue);
        // A short broadcast that ended while the player was busy starts with what it has.
        if (ended && thresholdCallback != nullptr) {
            queueThresholdRelay(queue, this);
        }
        break;
    }
}

void CAudioPacketQueue::clear() {
    CThreadMutexLocker locker(&mutex);
    locker.lock();
    while (!queues->empty()) {
        removeQueue(queues->begin());
    }
    minimumMessageId = 0;
}

uint32_t CAudioPacketQueue::getMessageIdOfQueue(CMessagePacketQueue* queue) {
    for (const auto& [messageId, held] : *queues) {
        if (held == queue) {
            return messageId;
        }
    }
    return 0;
}

uint32_t CAudioPacketQueue::getFirstMessageId() {
    CThreadMutexLocker locker(&mutex);
    locker.lock();
    return queues->empty() ? 0 : queues->begin()->first;
}

void CAudioPacketQueue::queueThresholdRelay(CMessagePacketQueue* queue, void* context) {
    CAudioPacketQueue* owner = static_cast<CAudioPacketQueue*>(context);
    if (owner->thresholdCallback == nullptr || queue->getArmingNumber() != owner->armingNumber) {
        return;
    }
    const ThresholdCallback callback = owner->thresholdCallback;
    void* callbackContext = owner->thresholdContext;
    // One-shot: the arming ends as it fires.
    owner->thresholdCallback = nullptr;
    owner->thresholdContext = nullptr;
    owner->thresholdCount = 0;
    ++owner->armingNumber;
    callback(owner->getMessageIdOfQueue(queue), queue, callbackContext);
}
