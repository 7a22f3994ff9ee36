#pragma once

#include "tools/testplatform/CWireFormat.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace TestPlatform {

// One thing the platform received or saw happen, as the transcript keeps it.
struct CTranscriptEntry {
    enum class CKind {
        ConnectionOpened, // a TLS handshake completed
        ConnectionClosed, // a connection ended (text says why)
        Frame,            // a whole frame body (a transport message, or what should have been one)
        SkippedBytes,     // bytes where a frame's start byte was due
        Datagram          // a datagram that reached a media socket
    };

    CKind kind = CKind::Frame;
    std::chrono::steady_clock::time_point time;
    // The connection's id for stream entries, -1 for datagrams.
    int connectionId = -1;
    // -1 control server, 0.. broadcast server index; -1 for datagrams.
    int serverIndex = -1;
    // The peer's port (TCP for stream entries, UDP for datagrams) and, for datagrams, the media
    // socket's port.
    uint16_t peerPort = 0;
    uint16_t localPort = 0;
    std::string bytes;
    std::string text;

    // Decoded for frames and datagrams that parse as transport messages.
    bool isTransportMessage = false;
    CTransportMessage message;
    // Decoded for messages that carry the RPC flag and parse as RpcMessage.
    bool isRpc = false;
    CRpcWireMessage rpc;
};

// Everything the platform received, in order, with times. Written by the platform's loop thread,
// read and waited on by tests from their own thread.
class CTranscript {
public:
    void add(CTranscriptEntry entry);
    std::vector<CTranscriptEntry> entries() const;
    // Waits until some entry satisfies the predicate; false when the time ran out.
    bool waitFor(const std::function<bool(const CTranscriptEntry&)>& predicate,
                 std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<CTranscriptEntry> m_entries;
};

} // namespace TestPlatform
