#pragma once

class CAudioEncoder;
class CAudioDecoder;

// One configured codec. It describes its frames and makes encoders and decoders that copy
// what they need from it, so the codec object itself may be dropped once they are made.
class CAudioCodec {
public:
    virtual ~CAudioCodec();

    virtual void setSampleRate(int rate) = 0;
    virtual int getSampleRate() const = 0;
    // Bytes of one frame as the codec defines it: an encoded frame, or a frame of PCM.
    virtual int getBytesPerFrame() const = 0;
    virtual int getSamplesPerFrame() const = 0;
    // New encoder or decoder configured from this codec; the caller owns it.
    virtual CAudioEncoder* createEncoder() const = 0;
    virtual CAudioDecoder* createDecoder() const = 0;
};
