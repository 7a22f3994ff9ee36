#pragma once

class CDataBuffer;

// Turns received frames into 16-bit mono PCM (host byte order). The decoder pulls: it asks
// its input provider for frames until it can fill the PCM buffer the audio output wants.
class CAudioDecoder {
public:
    class CInputProvider {
    public:
        virtual ~CInputProvider();
        // Returns 1 with the next frame in the buffer (an empty frame stands for a lost one,
        // which the decoder conceals), or 0 when this stream has no more input.
        virtual int audioDecoderProvideInput(CDataBuffer& frame) = 0;
    };

    explicit CAudioDecoder(int sampleRate);
    virtual ~CAudioDecoder();

    virtual void prepare() = 0;
    // Decodes one received frame into the PCM buffer; returns the PCM bytes written.
    virtual int decode(const CDataBuffer& frame, CDataBuffer& pcm) = 0;
    // Fills the PCM buffer (its size is the amount wanted) with frames pulled from the
    // provider; returns fewer bytes, or 0, once the provider reports the end of input.
    virtual int pullDecode(CDataBuffer& pcm, CInputProvider* provider) = 0;
    // Writes one frame of concealment audio for a lost frame; returns the PCM bytes written.
    virtual int conceal(CDataBuffer& pcm) = 0;
    // Drops buffered PCM and restarts the decoder for a new stream.
    virtual void reset() = 0;
    // Logs what decoding has noticed: decoding runs on the render thread, which must not log.
    // Called while no decoding is under way (when the stream has stopped).
    virtual void logNotices() {}

    int getSampleRate() const { return sampleRate; }

protected:
    int sampleRate;
};
