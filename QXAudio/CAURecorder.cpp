#include "QXAudio/CAURecorder.h"

#include "Platform/Audio/CAudioStream.h"
#include "QXThreads/CDataBuffer.h"
#include "QXThreads/CException.h"
#include "QXThreads/CLightWeightThread.h"
#include "QXThreads/CLogger.h"
#include "QXThreads/COSStatusException.h"
#include "QXThreads/CThreadTerminatingException.h"
#include "ThreadServices/CMediaPacket.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Silence handed to the encoder at the end: longer than a frame of any codec in use, so the
// last partial frame goes out.
constexpr int flushMilliseconds = 30;
constexpr int outputBufferSize = 1024;

} // namespace

CAURecorder::CAURecorder(CAudioEncoder* encoder)
    : CAUBase(static_cast<float>(encoder->getSampleRate()), 1, ModeRecord), encoder(encoder), threadStarted(false),
      packetCallback(nullptr), packetContext(nullptr), sequenceNumber(0), recorderThread(nullptr), running(false),
      stopRequested(false), slotIndex(0), lastSlotQueued(false), flushed(false), silence{}, capturedFrames(0) {
    for (TRecordedBufferEntry& slot : captureSlots) {
        slot.capacity = TRecordedBufferEntry::dataSize;
        slot.frameCount = 0;
        slot.state.store(SlotFree);
    }
    currentEntry.capacity = TRecordedBufferEntry::dataSize;
    currentEntry.frameCount = 0;
    currentEntry.state.store(SlotFree);
    CLogger::getInstance()->log(0, "INITIALIZED RECORFDER AUDIO UNIT");
}

CAURecorder::~CAURecorder() {
    delete recorderThread;
}

void CAURecorder::setPacketCallback(PacketCallback callback, void* context) {
    packetCallback = callback;
    packetContext = context;
}

void CAURecorder::start() {
    running.store(false);
    sequenceNumber = 0;
    while (bufferQueue.size() != 0) {
        bufferQueue.pop();
    }
    bufferQueue.setThreshold(1, &CAURecorder::firstBufferQueued, this);
    threadStarted.store(false);
    for (TRecordedBufferEntry& slot : captureSlots) {
        slot.state.store(SlotFree);
    }
    slotIndex = 0;
    lastSlotQueued = false;
    flushed = false;
    encoder->reset();
    delete recorderThread;
    recorderThread = new QX_Thread::CLightWeightThread(&CAURecorder::threadBody);
    CAUBase::start();
}

void CAURecorder::firstBufferQueued(CSynchronizedQueue<TRecordedBufferEntry*>* queue, void* context) {
    CAURecorder* recorder = static_cast<CAURecorder*>(context);
    recorder->threadStarted.store(true);
    queue->setThreshold(0, nullptr, nullptr);
    // The first capture was queued while the callback was set, so nobody was woken for it;
    // the thread finds it in the queue.
    recorder->recorderThread->start(recorder);
}

void CAURecorder::stop() {
    bufferQueue.setThreshold(0, nullptr, nullptr);
    // No capture comes after this.
    CAUBase::stop();
    if (recorderThread != nullptr) {
        if (threadStarted.load()) {
            // The end marker: the thread encodes what is queued before it, flushes the encoder
            // and hands out the closing empty packet.
            bufferQueue.push(nullptr);
            recorderThread->join();
            running.store(false);
        }
        delete recorderThread;
        recorderThread = nullptr;
    }
    bufferQueue.clearTerminated();
}

int CAURecorder::captureInput(std::uint32_t* actionFlags, const AudioTimeStamp* timeStamp, std::uint32_t busNumber,
                              std::uint32_t frameCount, AudioBufferList*) {
    CAudioStream* unit = getIOUnit();
    // The recorder thread is behind: the block joins the last queued slot while that slot has
    // room and has not been taken, so that a stall of the thread costs slots by their size,
    // not one slot per block.
    if (lastSlotQueued) {
        TRecordedBufferEntry& last = captureSlots[slotIndex];
        int queued = SlotQueued;
        if (last.state.compare_exchange_strong(queued, SlotFilling, std::memory_order_acquire)) {
            const int room = last.capacity - last.frameCount * 2;
            if (static_cast<int>(frameCount) * 2 <= room) {
                AudioBufferList list{1, {{1, static_cast<std::uint32_t>(room), last.data + last.frameCount * 2}}};
                const int status =
                    unit != nullptr ? unit->renderInput(actionFlags, timeStamp, busNumber, frameCount, &list) : -1;
                if (status == 0) {
                    updateLevelMeter(&list);
                    const int frames = static_cast<int>(list.buffers[0].dataByteSize / 2);
                    last.frameCount += frames;
                    last.state.store(SlotQueued, std::memory_order_release);
                    capturedFrames.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
                    return 0;
                }
                last.state.store(SlotQueued, std::memory_order_release);
                CLogger::getInstance()->logException(3, COSStatusException("Recorder unit render error", status));
                return status;
            }
            last.state.store(SlotQueued, std::memory_order_release);
        }
    }
    const int next = (slotIndex + 1) % slotCount;
    TRecordedBufferEntry& slot = captureSlots[next];
    if (slot.state.load(std::memory_order_acquire) != SlotFree) {
        // Every slot is full. The index stays, so that the slot the recorder thread frees
        // first is the one filled next.
        CLogger::getInstance()->log(3, "Recorder buffer overflow");
        if (unit != nullptr) {
            unit->noteCaptureDrop();
        }
        return 0;
    }
    slotIndex = next;
    lastSlotQueued = false;
    slot.state.store(SlotFilling, std::memory_order_relaxed);
    AudioBufferList list{1, {{1, static_cast<std::uint32_t>(slot.capacity), slot.data}}};
    const int status = unit != nullptr ? unit->renderInput(actionFlags, timeStamp, busNumber, frameCount, &list) : -1;
    if (status != 0) {
        // Freed at once, so that a failed render does not count as an overflow later.
        slot.state.store(SlotFree, std::memory_order_release);
        CLogger::getInstance()->logException(3, COSStatusException("Recorder unit render error", status));
        return status;
    }
    updateLevelMeter(&list);
    slot.frameCount = static_cast<int>(list.buffers[0].dataByteSize / 2);
    capturedFrames.fetch_add(static_cast<std::uint64_t>(slot.frameCount), std::memory_order_relaxed);
    slot.state.store(SlotQueued, std::memory_order_release);
    lastSlotQueued = true;
    bufferQueue.push(&slot);
    return 0;
}

int CAURecorder::audioEncoderProvideInput(CDataBuffer& pcm) {
    TRecordedBufferEntry* entry = nullptr;
    try {
        entry = bufferQueue.pop();
    } catch (const QX_Thread::CThreadTerminatingException&) {
        stopRequested.store(true);
        pcm.setData(nullptr, 0, CDataBuffer::ModeBorrow);
        return 0;
    }
    if (entry == nullptr) {
        if (flushed) {
            stopRequested.store(true);
            pcm.setData(nullptr, 0, CDataBuffer::ModeBorrow);
            return 0;
        }
        flushed = true;
        // The marker goes back for the next call, which ends the input.
        bufferQueue.push(nullptr);
        const int frames = std::min(encoder->getSampleRate() * flushMilliseconds / 1000,
                                    TRecordedBufferEntry::dataSize / 2);
        pcm.setData(silence, static_cast<std::uint32_t>(frames * 2), CDataBuffer::ModeBorrow);
        return 1;
    }
    // The input thread may be adding a block to the slot: that takes one copy, never a wait
    // of its own, so the slot is taken as soon as it is done.
    for (int queued = SlotQueued;
         !entry->state.compare_exchange_weak(queued, SlotTaken, std::memory_order_acquire); queued = SlotQueued) {
        std::this_thread::yield();
    }
    currentEntry.frameCount = entry->frameCount;
    std::memcpy(currentEntry.data, entry->data, static_cast<std::size_t>(currentEntry.frameCount) * 2);
    entry->state.store(SlotFree, std::memory_order_release);
    pcm.setData(currentEntry.data, static_cast<std::uint32_t>(currentEntry.frameCount * 2), CDataBuffer::ModeBorrow);
    return 1;
}

void CAURecorder::threadBody(QX_Thread::CLightWeightThread* thread, void* argument) {
    thread->setName("Recorder");
    static_cast<CAURecorder*>(argument)->runThread();
}

void CAURecorder::runThread() {
    running.store(true);
    stopRequested.store(false);
    // One packet's room, lent to the encoder for each packet in turn.
    std::uint8_t outputSpace[outputBufferSize];
    do {
        try {
            CDataBuffer output(outputSpace, outputBufferSize, CDataBuffer::ModeBorrow);
            const int size = encoder->pullEncode(output, this);
            std::unique_ptr<CMediaPacket> packet(new CMediaPacket(size));
            if (size > 0) {
                packet->setPayload(output.getData());
            }
            packet->setSequenceNumber(++sequenceNumber);
            if (packetCallback != nullptr) {
                packetCallback(packet.get(), this, packetContext);
            }
        } catch (const QX_Common::CException& exception) {
            CLogger::getInstance()->log(2, "Recorder thread caught exception: " + exception.getMessage());
        }
    } while (!stopRequested.load());
}
