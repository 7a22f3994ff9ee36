#include "QXAudio/CAUPlayer.h"

#include "Client/CAudioPacketQueue.h"
#include "Client/CMessagePacketQueue.h"
#include "QXThreads/CDataBuffer.h"
#include "QXThreads/CException.h"
#include "QXThreads/CLogger.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "ThreadServices/CMediaPacket.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Within this many numbers and below this many queued packets the player waits for a missing
// packet; beyond either it gives the missing ones up.
constexpr std::uint32_t reorderWindow = 130;
constexpr unsigned reorderQueueLimit = 13;
// A packet older than expected is gone back to only when this many are queued.
constexpr unsigned latePacketQueueLimit = 8;

} // namespace

CAUPlayer::CAUPlayer(CAudioDecoder* decoder)
    : CAUBase(static_cast<float>(decoder->getSampleRate()), 1, ModePlayback), willStartCallback(nullptr),
      willStartContext(nullptr), decoder(decoder), packetQueue(new CAudioPacketQueue()), payloadBuffer{},
      messageId(0), sourceId(0), messagePacketQueue(nullptr), nextSequenceNumber(0), rejected(false),
      ended(false), decoderFailed(false), decoderFailure{}, foreignPackets(0), foreignSourceId(0) {}

CAUPlayer::~CAUPlayer() {
    delete packetQueue;
}

void CAUPlayer::setWillStartCallback(WillStartCallback callback, void* context) {
    willStartCallback = callback;
    willStartContext = context;
}

void CAUPlayer::start() {
    sourceId.store(0);
    messagePacketQueue.store(nullptr);
    nextSequenceNumber.store(1);
    rejected.store(false);
    ended.store(false);
    packetQueue->setThresholdCallback(&CAUPlayer::queueThresholdReached, startThreshold, this);
}

void CAUPlayer::queueThresholdReached(std::uint32_t messageId, CMessagePacketQueue* queue, void* context) {
    CAUPlayer* player = static_cast<CAUPlayer*>(context);
    if (player->isRunning()) {
        // Armed again while its stream still plays (an arming that raced the start): the
        // broadcast waits in its queue, and the arming after this stream's end starts it.
        return;
    }
    player->messageId.store(messageId);
    CMediaPacket* first = queue->getPacketMap().front();
    player->sourceId.store(first != nullptr ? first->getSourceId() : 0);
    player->messagePacketQueue.store(queue);
    if (player->willStartCallback != nullptr) {
        player->willStartCallback(player, messageId, static_cast<unsigned>(player->sourceId.load()),
                                  player->willStartContext);
        return;
    }
    // The packet queue's mutex is held: a failed start is logged here and leaves the player
    // stopped, since stopping would need that mutex.
    try {
        player->startStream();
    } catch (const QX_Common::CException& exception) {
        player->messagePacketQueue.store(nullptr);
        CLogger::getInstance()->log(2, "Unable to start player: " + exception.getMessage());
    }
}

void CAUPlayer::startNow() {
    try {
        startStream();
    } catch (const QX_Common::CException&) {
        // Idle again, so that rejecting the broadcast drops its queue.
        messagePacketQueue.store(nullptr);
        throw;
    }
}

void CAUPlayer::startStream() {
    rejected.store(false);
    ended.store(false);
    decoderFailed.store(false);
    foreignPackets.store(0);
    decoder->reset();
    CAUBase::start();
}

void CAUPlayer::stop() {
    if (isRunning()) {
        CAUBase::stop();
    }
    messagePacketQueue.store(nullptr);
    packetQueue->setThresholdCallback(nullptr, 0, nullptr);
}

void CAUPlayer::stopped() {
    CAUBase::stopped();
    packetQueue->dropQueuesUpTo(messageId.load(), rejected.load() || ended.load());
    messageId.store(0);
    if (decoderFailed.exchange(false)) {
        CLogger::getInstance()->log(2, std::string("Player decoder exception: ") + decoderFailure);
    }
    if (foreignPackets.exchange(0) != 0) {
        CLogger::getInstance()->log(2, "Player queue source ID change " + std::to_string(sourceId.load()) + "!=" +
                                           std::to_string(foreignSourceId.load()));
    }
    decoder->logNotices();
}

void CAUPlayer::restart() {
    packetQueue->clear();
    start();
}

bool CAUPlayer::reject() {
    std::uint32_t dropUpTo = 0;
    {
        // A start runs under the queue's mutex: taken here, the player is either idle or its
        // start (which clears the flag) is complete, so the flag cannot be lost and a queue
        // the render thread is about to read is never dropped under it.
        CThreadMutexLocker locker(&packetQueue->getMutex());
        locker.lock();
        rejected.store(true);
        if (isRunning()) {
            return false;
        }
        dropUpTo = messageId.load();
    }
    packetQueue->dropQueuesUpTo(dropUpTo, false);
    return true;
}

float CAUPlayer::getProgress() {
    CMessagePacketQueue* queue = messagePacketQueue.load();
    if (queue == nullptr || queue->getLastSequenceNumber() == 0) {
        return 0.0f;
    }
    // Past the last packet once it has been played: still the whole.
    return std::min(1.0f, static_cast<float>(nextSequenceNumber.load()) /
                              static_cast<float>(queue->getLastSequenceNumber()));
}

int CAUPlayer::renderOutput(std::uint32_t*, const AudioTimeStamp*, std::uint32_t, std::uint32_t frameCount,
                            AudioBufferList* data) {
    AudioBuffer& buffer = data->buffers[0];
    CDataBuffer pcm(buffer.data, buffer.dataByteSize, CDataBuffer::ModeBorrow);
    int produced = 0;
    try {
        produced = decoder->pullDecode(pcm, this);
    } catch (const QX_Common::CException& exception) {
        // A damaged payload must not stop the stream: the frame is concealed and the failure
        // logged once when the stream stops.
        if (!decoderFailed.exchange(true)) {
            std::strncpy(decoderFailure, exception.getMessage().c_str(), sizeof(decoderFailure) - 1);
        }
        try {
            produced = decoder->conceal(pcm);
        } catch (const QX_Common::CException&) {
            produced = 0;
        }
        const int size = static_cast<int>(buffer.dataByteSize);
        produced = std::min(std::max(produced, 0), size);
        std::memset(static_cast<std::uint8_t*>(buffer.data) + produced, 0, static_cast<std::size_t>(size - produced));
        produced = size;
    }
    buffer.dataByteSize = static_cast<std::uint32_t>(produced);
    return 0;
}

int CAUPlayer::audioDecoderProvideInput(CDataBuffer& frame) {
    CMessagePacketQueue* queue = messagePacketQueue.load();
    if (queue == nullptr) {
        // "messagePacketQueue != NULL": a render after a stop has nothing to play.
        return 0;
    }
    if (rejected.load()) {
        return 0;
    }
    const std::uint32_t last = queue->getLastSequenceNumber();
    // The packet numbered last is played; past it the stream has ended.
    if (last != 0 && nextSequenceNumber.load() > last) {
        ended.store(true);
        return 0;
    }
    CMediaPacket* packet = nextPacket();
    if (packet == nullptr) {
        frame.setData(nullptr, 0, CDataBuffer::ModeBorrow);
        nextSequenceNumber.fetch_add(1);
        return 1;
    }
    const std::uint32_t sequenceNumber = packet->getSequenceNumber();
    const int payloadSize = packet->getPayloadSize();
    if (payloadSize == 0) {
        // The sender's closing packet: the stream ends here, with nothing concealed.
        delete packet;
        nextSequenceNumber.store(sequenceNumber + 1);
        ended.store(true);
        return 0;
    }
    const std::uint64_t known = sourceId.load();
    if (known == 0) {
        sourceId.store(packet->getSourceId());
    } else if (known != packet->getSourceId()) {
        // Counted only: the render thread does not log (the stop does).
        if (foreignPackets.fetch_add(1) == 0) {
            foreignSourceId.store(packet->getSourceId());
        }
    }
    if (payloadSize > payloadBufferSize) {
        // Larger than any frame of the codecs in use: treated as lost.
        frame.setData(nullptr, 0, CDataBuffer::ModeBorrow);
    } else {
        packet->getPayload(payloadBuffer);
        frame.setData(payloadBuffer, static_cast<std::uint32_t>(payloadSize), CDataBuffer::ModeBorrow);
    }
    nextSequenceNumber.store(sequenceNumber + 1);
    delete packet;
    return 1;
}

CMediaPacket* CAUPlayer::nextPacket() {
    CMessagePacketQueue* queue = messagePacketQueue.load();
    CMessagePacketQueue::CPacketMap& packets = queue->getPacketMap();
    while (true) {
        const auto [count, first] = packets.sizeAndFront();
        if (count == 0) {
            return nullptr;
        }
        const std::uint32_t expected = nextSequenceNumber.load();
        const std::uint32_t lowest = first->getSequenceNumber();
        if (lowest > expected) {
            if (lowest - expected <= reorderWindow && count < reorderQueueLimit) {
                return nullptr;
            }
        } else if (lowest < expected && count < latePacketQueueLimit) {
            // Too late to play and in the way of the packets expected: dropped, and the choice
            // is made again from the next lowest.
            delete packets.pop();
            continue;
        }
        // Taken: the render thread is the only one removing, so the pop does not wait. The
        // caller moves the expected number past the packet taken.
        return packets.pop();
    }
}
