#pragma once

#include "QXAudio/CAudioEncoder.h"
#include "QXAudio/SILK/CByteQueue.h"
#include "QXAudio/SILK/CSILKState.h"
#include "QXAudio/SILK/SILKKit.h"

// Encodes PCM with the SILK kit. Captured blocks of any size are staged in a byte queue and
// cut into whole packets; the settings made through the setters survive a reset.
class CSILKEncoder : public CAudioEncoder {
public:
    explicit CSILKEncoder(int sampleRate);
    ~CSILKEncoder() override;

    void setMaxInternalSampleRate(int rate);
    void setBitRate(int bitsPerSecond);
    void setUseDTX(int useDTX);
    // Packet length in milliseconds, stored as samples at the API sample rate.
    void setPacketSize(int milliseconds);
    // The longest packet the encoder writes (0: no cap); a packet that would be longer is
    // coded at a lower rate to fit.
    void setMaxPacketBytes(int bytes);

    void prepare() override;
    int encode(const CDataBuffer& pcm, CDataBuffer& output) override;
    int pullEncode(CDataBuffer& output, CInputProvider* provider) override;
    int flush() override;
    void reset() override;

    const SILKKit::EncoderControl& getControl() const { return control; }
    int getMaxPacketBytes() const { return maxPacketBytes; }
    // PCM bytes waiting for the next packet.
    int getQueuedBytes() const { return queue.getSize(); }

private:
    SILKKit::EncoderControl control;
    int maxPacketBytes = 0;
    SILKState encoderState;
    CByteQueue queue;
};
