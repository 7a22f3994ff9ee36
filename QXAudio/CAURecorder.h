#pragma once

#include "QXAudio/CAUBase.h"
#include "QXAudio/CAudioEncoder.h"
#include "QXThreads/CSynchronizedQueue.h"

#include <atomic>
#include <cstdint>

class CMediaPacket;
namespace QX_Thread {
class CLightWeightThread;
}

// Turns microphone audio into media packets while the user holds the floor or whispers. The
// input thread renders each captured block into one of eight fixed slots and queues it; the
// recorder's own thread lets the encoder cut the blocks into codec packets, numbers them from
// 1 and hands each to the packet callback. A block that finds the last queued slot not yet
// taken joins it while it has room, so the eight slots hold up to 8192 frames (half a second
// at 16 kHz) when the recorder thread is held up. The input thread never waits for the
// encoder: when every slot is full, captures are dropped with a warning and counted with the
// device's capture drops. At a stop every capture still queued is encoded, the encoder's
// partial frame is flushed with silence, and an empty packet closes the stream.
class CAURecorder : public CAUBase, public CAudioEncoder::CInputProvider {
public:
    typedef void (*PacketCallback)(CMediaPacket* packet, CAURecorder* recorder, void* context);

    // A slot is free, queued (its captures wait for the recorder thread), being filled further
    // by the input thread, or taken by the recorder thread while it copies it out.
    enum : int { SlotFree = 0, SlotQueued = 1, SlotFilling = 2, SlotTaken = 3 };

    struct TRecordedBufferEntry {
        static constexpr int dataSize = 2048;
        std::uint8_t data[dataSize];
        int capacity;
        int frameCount;
        std::atomic<int> state;
    };

    static constexpr int slotCount = 8;

    // The encoder is not owned.
    explicit CAURecorder(CAudioEncoder* encoder);
    ~CAURecorder() override;

    void setPacketCallback(PacketCallback callback, void* context);

    void start() override;
    void stop() override;
    int captureInput(std::uint32_t* actionFlags, const AudioTimeStamp* timeStamp, std::uint32_t busNumber,
                     std::uint32_t frameCount, AudioBufferList* data) override;
    int audioEncoderProvideInput(CDataBuffer& pcm) override;

    // Frames queued for the encoder since the recorder was made (not those dropped), for tests
    // that pace a step-mode device by the encoder.
    std::uint64_t getCapturedFrames() const { return capturedFrames.load(); }

    // The buffer queue's threshold callback: the first capture of a recording starts the thread.
    static void firstBufferQueued(CSynchronizedQueue<TRecordedBufferEntry*>* queue, void* context);

private:
    static void threadBody(QX_Thread::CLightWeightThread* thread, void* argument);
    void runThread();

    CAudioEncoder* encoder;
    std::atomic<bool> threadStarted;
    PacketCallback packetCallback;
    void* packetContext;
    std::uint32_t sequenceNumber;
    QX_Thread::CLightWeightThread* recorderThread;
    std::atomic<bool> running;
    std::atomic<bool> stopRequested;
    CSynchronizedQueue<TRecordedBufferEntry*> bufferQueue;
    // Not named "slots": Qt code includes this header, and Qt takes that word.
    TRecordedBufferEntry captureSlots[slotCount];
    TRecordedBufferEntry currentEntry;
    int slotIndex;
    // Whether slotIndex's slot was queued by the last capture, so that the next may join it.
    bool lastSlotQueued;
    // Once the end marker is taken: the silence that flushes the encoder was handed over.
    bool flushed;
    std::uint8_t silence[TRecordedBufferEntry::dataSize];
    std::atomic<std::uint64_t> capturedFrames;
};
