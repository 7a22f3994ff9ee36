#pragma once

#include "QXAudio/CAudioDecoder.h"
#include "QXAudio/SILK/CByteQueue.h"
#include "QXAudio/SILK/CSILKState.h"
#include "QXAudio/SILK/SILKKit.h"
#include "QXThreads/CDataBuffer.h"

// Decodes SILK packets with the kit. Decoded frames are staged in a byte queue so that the
// audio output can ask for any number of bytes; lost frames are concealed.
class CSILKDecoder : public CAudioDecoder {
public:
    // Every decoded or concealed frame lands here before it is queued.
    static constexpr int decodeBufferBytes = 2048;

    explicit CSILKDecoder(int sampleRate);
    ~CSILKDecoder() override;

    void prepare() override;
    int decode(const CDataBuffer& frame, CDataBuffer& pcm) override;
    int pullDecode(CDataBuffer& pcm, CInputProvider* provider) override;
    int conceal(CDataBuffer& pcm) override;
    void reset() override;

    // Decoded PCM bytes not yet delivered, and the size of the block that holds them.
    int getQueuedBytes() const { return queue.getSize(); }
    int getQueueCapacity() const { return queue.getCapacity(); }

private:
    CByteQueue queue;
    SILKKit::DecoderControl control;
    SILKState decoderState;
    CDataBuffer decodeBuffer;

    int runDecode(int lost, const CDataBuffer* frame, CDataBuffer& pcm);
};
