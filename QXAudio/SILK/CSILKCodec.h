#pragma once

#include "QXAudio/CAudioCodec.h"

// The wide-band SILK codec. Its frames are 20 ms of PCM at the codec's sample rate.
class CSILKCodec : public CAudioCodec {
public:
    static constexpr int defaultSampleRate = 44100;

    CSILKCodec();

    // Stored as given; the kit checks the rate when the coders run.
    void setSampleRate(int rate) override;
    int getSampleRate() const override;
    // Bytes of one 20 ms PCM frame (640 at 16 000 Hz).
    int getBytesPerFrame() const override;
    // Samples of one 20 ms frame (320 at 16 000 Hz).
    int getSamplesPerFrame() const override;
    CAudioEncoder* createEncoder() const override;
    CAudioDecoder* createDecoder() const override;

private:
    int sampleRate;
};
