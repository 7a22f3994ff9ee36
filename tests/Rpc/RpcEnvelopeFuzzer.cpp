// Feeds the envelope decoder what a peer could send: arbitrary bytes, and (since protobuf's own
// parser is not instrumented, so the fuzzer cannot find the wire structure by itself) well-formed
// RpcMessages built from the input. Whatever decodes must print, encode again and decode to the
// same envelope.

#include "QXThreads/CDataBuffer.h"
#include "QXThreads/CException.h"
#include "Rpc/CRemoteRpcEnvelope.h"
#include "RpcMessage.pb.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Builds an RpcMessage in which each optional field is set only if a bool from the input says so,
// so both absent and present fields get exercised. The pin board is parsed partially from random
// bytes, and partial serialization keeps a message whose required fields are missing instead of
// failing.
std::string structuredMessage(FuzzedDataProvider& input) {
    RpcMessage message;
    if (input.ConsumeBool())
        message.set_message_type(input.ConsumeIntegralInRange<uint32_t>(0, 3));
    if (input.ConsumeBool())
        message.set_service_signature(input.ConsumeRandomLengthString(32));
    if (input.ConsumeBool())
        message.set_request_id(input.ConsumeIntegral<uint32_t>());
    if (input.ConsumeBool()) {
        // A message may carry both a request and a response part, or neither.
        RpcRequestMessage* request = message.mutable_request();
        if (input.ConsumeBool())
            request->set_method_signature(input.ConsumeIntegral<uint32_t>());
        if (input.ConsumeBool())
            request->set_request_message(input.ConsumeRandomLengthString(64));
    }
    if (input.ConsumeBool()) {
        RpcResponseMessage* response = message.mutable_response();
        if (input.ConsumeBool())
            response->set_method_signature(input.ConsumeIntegral<uint32_t>());
        if (input.ConsumeBool())
            response->set_response_code(input.ConsumeIntegralInRange<uint32_t>(0, 4));
        if (input.ConsumeBool())
            response->set_remote_exception(input.ConsumeIntegral<uint32_t>());
        if (input.ConsumeBool())
            response->mutable_exception_pin_board()->ParsePartialFromString(
                input.ConsumeRandomLengthString(64));
        if (input.ConsumeBool())
            response->set_response_message(input.ConsumeRandomLengthString(64));
    }
    return message.SerializePartialAsString();
}

// Decodes the bytes; if decoding succeeds, the envelope must survive printing and encoding. A
// second decode must print the same text, and re-encoding must give identical bytes.
void roundTrip(const std::string& bytes) {
    CDataBuffer input(const_cast<char*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                      CDataBuffer::ModeBorrow);
    CRemoteRpcEnvelope* envelope = new CRemoteRpcEnvelope();
    try {
        envelope->decodeEnvelope(input);
    } catch (const QX_Common::CException&) {
        envelope->toString();
        envelope->refRelease();
        return;
    }
    const std::string text = envelope->toString();

    CDataBuffer encoded;
    envelope->encodeEnvelope(encoded);
    CRemoteRpcEnvelope* again = new CRemoteRpcEnvelope();
    again->decodeEnvelope(encoded);
    // Aborting is how the fuzzer is made to report the mismatch as a crash.
    if (again->toString() != text)
        std::abort();
    CDataBuffer reencoded;
    again->encodeEnvelope(reencoded);
    // Requires a fixed point: the bytes from encoding once must be the same as the bytes from
    // encoding again.
    if (reencoded.toHexString() != encoded.toHexString())
        std::abort();
    again->refRelease();
    envelope->refRelease();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no selector byte, and inputs beyond the buffer's maximum size are
    // skipped.
    if (size == 0 || size > CDataBuffer::maximumSize)
        return 0;
    // The first byte chooses raw bytes or a structured message, and the remaining bytes feed that
    // path.
    if (data[0] % 2 == 0) {
        roundTrip(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        FuzzedDataProvider input(data + 1, size - 1);
        roundTrip(structuredMessage(input));
    }
    return 0;
}
