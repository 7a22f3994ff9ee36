#pragma once

#include "QXAudio/CAudioCodec.h"

// The narrow-band codec at 8000 Hz in its two frame modes: 0 is 20 ms (160 samples in 38
// bytes), 1 is 30 ms (240 samples in 50 bytes). Any other mode has frames of 0.
class CIPhoneIlbcCodec : public CAudioCodec {
public:
    static constexpr int sampleRate = 8000;

    CIPhoneIlbcCodec() = default;

    void setMode(int newMode) { mode = newMode; }
    int getMode() const { return mode; }

    // 8000 is accepted and changes nothing; any other rate throws CArgumentException.
    void setSampleRate(int rate) override;
    int getSampleRate() const override;
    int getBytesPerFrame() const override;
    int getSamplesPerFrame() const override;
    CAudioEncoder* createEncoder() const override;
    CAudioDecoder* createDecoder() const override;

private:
    int mode = 0;
};
