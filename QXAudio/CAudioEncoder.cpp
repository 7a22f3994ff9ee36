#include "QXAudio/CAudioEncoder.h"

CAudioEncoder::CInputProvider::~CInputProvider() = default;

CAudioEncoder::CAudioEncoder(int sampleRate) : sampleRate(sampleRate) {}

CAudioEncoder::~CAudioEncoder() = default;
