#pragma once

#include "QXAudio/CAUBase.h"
#include "QXAudio/CAudioDecoder.h"

#include <atomic>
#include <cstdint>

class CAudioPacketQueue;
class CMediaPacket;
class CMessagePacketQueue;

// Plays one kind of received audio (floor, whisper or recording playback). It owns the packet
// queue the broadcast receiver fills, starts once one broadcast has 8 packets queued (or its
// end is known with fewer), and hands the broadcast's packets to the decoder in sequence order
// from the render thread, with a small reordering window; gaps become concealed frames. The
// stream ends at its last packet, at an empty packet, or when it is rejected.
class CAUPlayer : public CAUBase, public CAudioDecoder::CInputProvider {
public:
    typedef void (*WillStartCallback)(CAUPlayer* player, unsigned messageId, unsigned sourceId, void* context);

    static constexpr int payloadBufferSize = 100;
    static constexpr int startThreshold = 8;

    // The decoder is not owned.
    explicit CAUPlayer(CAudioDecoder* decoder);
    ~CAUPlayer() override;

    CAudioPacketQueue* getAudioPacketQueue() const { return packetQueue; }
    void setWillStartCallback(WillStartCallback callback, void* context);

    // Arms the player: the packet queue's threshold starts it.
    void start() override;
    void stop() override;
    void stopped() override;
    virtual void restart();
    int renderOutput(std::uint32_t* actionFlags, const AudioTimeStamp* timeStamp, std::uint32_t busNumber,
                     std::uint32_t frameCount, AudioBufferList* data) override;
    int audioDecoderProvideInput(CDataBuffer& frame) override;

    void startNow();
    // Abandons the broadcast: a running stream ends at its next pull (false). A player that is
    // not running drops the broadcast's queues at once (true). A start under way on another
    // thread is waited for, so that its stream ends as a running one does.
    bool reject();
    std::uint64_t getSourceId() const { return sourceId.load(); }
    float getProgress();

    // The packet queue's one-shot threshold callback (its mutex is held).
    static void queueThresholdReached(std::uint32_t messageId, CMessagePacketQueue* queue, void* context);

    // For tests and the audio controller: the broadcast being played and the number expected next.
    std::uint32_t getMessageId() const { return messageId.load(); }
    std::uint32_t getNextSequenceNumber() const { return nextSequenceNumber.load(); }
    bool isRejected() const { return rejected.load(); }
    bool isEnded() const { return ended.load(); }

protected:
    // Picks the packet to decode next (null: none, conceal), moving the expected number when
    // the choice says so; the caller owns the packet.
    CMediaPacket* nextPacket();

private:
    void startStream();

    WillStartCallback willStartCallback;
    void* willStartContext;
    CAudioDecoder* decoder;
    CAudioPacketQueue* packetQueue;
    std::uint8_t payloadBuffer[payloadBufferSize];
    std::atomic<std::uint32_t> messageId;
    std::atomic<std::uint64_t> sourceId;
    std::atomic<CMessagePacketQueue*> messagePacketQueue;
    std::atomic<std::uint32_t> nextSequenceNumber;
    std::atomic<bool> rejected;
    std::atomic<bool> ended;
    // A decoder failure of the current stream, logged once by the thread that stops it.
    std::atomic<bool> decoderFailed;
    char decoderFailure[160];
    // Packets of the current stream from another source than its first, counted on the render
    // thread with the first such source, and logged by the thread that stops the stream.
    std::atomic<std::uint32_t> foreignPackets;
    std::atomic<std::uint64_t> foreignSourceId;
};
