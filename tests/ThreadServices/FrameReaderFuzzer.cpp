// Feeds arbitrary stream bytes to the frame reader of the stream connection service, in pieces
// of a size the input chooses, the way a connection's has-bytes events hand them over: junk,
// either length form, lengths split across events, bodies that are no message, ACKs.
#include "QXThreads/CException.h"
#include "QXThreads/CLogger.h"
#include "QXThreads/CStreamEndOfFileException.h"
#include "ThreadServices/CCFSSLClientService.h"
#include "ThreadServices/CMessage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class CFuzzedReader : public CCFSSLClientService {
public:
    void read(const uint8_t* bytes, size_t length, size_t piece) {
        data = bytes;
        size = length;
        position = 0;
        pieceSize = piece;
        CConnection* connection = new CConnection(CSocketAddress(), 0);
        try {
            // Every step takes at least one byte, so the input's end ends the loop.
            for (;;) {
                readFrames(connection);
            }
        } catch (const QX_Common::CException&) {
        }
        connection->refRelease();
    }

protected:
    int readFromStream(CConnection*, uint8_t* buffer, int length) override {
        if (position == size) {
            throw QX_Unix::CStreamEndOfFileException("Read stream closed");
        }
        size_t count = std::min({static_cast<size_t>(length), size - position, pieceSize});
        std::memcpy(buffer, data + position, count);
        position += count;
        return static_cast<int>(count);
    }

    void onMessageReceived(const CConnectionId&, CMessage* message) override {
        message->toString();
        delete message;
    }

private:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    size_t pieceSize = 1;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // ACKs without a pending confirmation are logged; the fuzzer's output stays readable.
    CLogger::getInstance()->setEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CFuzzedReader reader;
    if (size == 0) {
        return 0;
    }
    reader.read(data + 1, size - 1, data[0] % 16 + 1);
    return 0;
}
