#include "QXAudio/SILK/CSILKException.h"

#include "QXAudio/SILK/SILKKit.h"

namespace {

struct CodeText {
    int code;
    const char* text;
};

constexpr CodeText codeTexts[] = {
    {SILKKit::ErrorNone, "No error"},
    {SILKKit::ErrorInputLength,
     "Input length is not a multiplum of 10 ms, or length is longer than the packet length"},
    {SILKKit::ErrorSampleRate, "Sampling frequency not 8000, 12000, 16000 or 24000 Hertz"},
    {SILKKit::ErrorPacketSize, "Packet size not 20, 40, 60, 80 or 100 ms"},
    {SILKKit::ErrorPayloadSpace, "Allocated payload buffer too short"},
    {SILKKit::ErrorLossRate, "Loss rate not between 0 and 100 percent"},
    {SILKKit::ErrorComplexity, "Complexity setting not valid, use 0, 1 or 2"},
    {SILKKit::ErrorInbandFEC, "Inband FEC setting not valid, use 0 or 1"},
    {SILKKit::ErrorDTX, "DTX setting not valid, use 0 or 1"},
    {SILKKit::ErrorInternalEncoder, "Internal encoder error"},
    {SILKKit::ErrorOutputSampleRate, "Output sampling frequency lower than internal decoded sampling frequency"},
    {SILKKit::ErrorPayloadSize, "Payload size exceeded the maximum allowed 1024 bytes"},
    {SILKKit::ErrorPayloadBitErrors, "Payload has bit errors"},
};

} // namespace

CSILKException::CSILKException(const std::string& context, int code)
    : CException(context + ": " + textOf(code)), code(code) {}

std::string CSILKException::getName() const {
    return "SILK Exception";
}

const char* CSILKException::textOf(int code) {
    for (const CodeText& entry : codeTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return "Unknown error";
}

void CSILKException::check(int result, const std::string& context) {
    if (result != SILKKit::ErrorNone) {
        throw CSILKException(context, result);
    }
}
