#include "QXAudio/CAudioDecoder.h"

CAudioDecoder::CInputProvider::~CInputProvider() = default;

CAudioDecoder::CAudioDecoder(int sampleRate) : sampleRate(sampleRate) {}

CAudioDecoder::~CAudioDecoder() = default;
