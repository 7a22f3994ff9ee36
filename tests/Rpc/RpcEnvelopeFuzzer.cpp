// Feeds arbitrary bytes to the envelope decoder, as a peer could send them. Whatever decodes
// must print, encode again and decode to the same envelope.

#include "QXThreads/CDataBuffer.h"
#include "QXThreads/CException.h"
#include "Rpc/CRemoteRpcEnvelope.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > CDataBuffer::maximumSize)
        return 0;
    CDataBuffer input(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), CDataBuffer::ModeBorrow);
    CRemoteRpcEnvelope* envelope = new CRemoteRpcEnvelope();
    try {
        envelope->decodeEnvelope(input);
    } catch (const QX_Common::CException&) {
        envelope->toString();
        envelope->refRelease();
        return 0;
    }
    const std::string text = envelope->toString();

    CDataBuffer encoded;
    envelope->encodeEnvelope(encoded);
    CRemoteRpcEnvelope* again = new CRemoteRpcEnvelope();
    again->decodeEnvelope(encoded);
    if (again->toString() != text)
        std::abort();
    CDataBuffer reencoded;
    again->encodeEnvelope(reencoded);
    if (reencoded.getSize() != encoded.getSize() || reencoded.toHexString() != encoded.toHexString())
        std::abort();
    again->refRelease();
    envelope->refRelease();
    return 0;
}
