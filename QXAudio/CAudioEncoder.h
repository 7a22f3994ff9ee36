#pragma once

class CDataBuffer;

// Turns 16-bit mono PCM (host byte order) into encoded packets. The encoder pulls: it asks
// its input provider for captured blocks of any size until it can emit one whole packet.
class CAudioEncoder {
public:
    class CInputProvider {
    public:
        virtual ~CInputProvider();
        // Fills the buffer with the next block of captured samples, usually borrowed (valid
        // until the next call); leaves it empty when capture has ended.
        virtual int audioEncoderProvideInput(CDataBuffer& pcm) = 0;
    };

    explicit CAudioEncoder(int sampleRate);
    virtual ~CAudioEncoder();

    // Makes the encoder ready for its first stream.
    virtual void prepare() = 0;
    // Encodes exactly the PCM given; the output buffer's size is the space available.
    // Returns the bytes written.
    virtual int encode(const CDataBuffer& pcm, CDataBuffer& output) = 0;
    // Pulls PCM from the provider until one packet can be encoded and encodes it into the
    // output buffer; returns 0 when the provider has no more input.
    virtual int pullEncode(CDataBuffer& output, CInputProvider* provider) = 0;
    virtual int flush() = 0;
    // Drops all buffered PCM and restarts the coder for a new stream.
    virtual void reset() = 0;

    int getSampleRate() const { return sampleRate; }

protected:
    int sampleRate;
};
