#pragma once

#include "Platform/CEventLoop.h"
#include "Platform/CStreamError.h"
#include "Platform/CStreamSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace Platform {

// A client connection over TCP and TLS, served by an event loop: the read and write sides of
// one connection, each with its own client callback and event mask. It opens without blocking,
// reports open-completed once the handshake (with the peer's certificate verified against the
// settings' trust anchors) is done, then has-bytes while decrypted bytes wait to be read,
// can-accept-bytes when writing may resume, end when the peer closed the connection and error
// with its cause. Everything except construction belongs to the loop's thread.
class CTLSClientStream {
public:
    enum EEvent : unsigned {
        EventOpenCompleted = 1,
        EventHasBytesAvailable = 2,
        EventCanAcceptBytes = 4,
        EventErrorOccurred = 8,
        EventEndEncountered = 16
    };

    enum class EState { NotOpen, Opening, Open, AtEnd, Failed, Closed };

    using CClient = std::function<void(CTLSClientStream& stream, EEvent event)>;

    // Bytes write() takes in before it asks the caller to wait for can-accept-bytes.
    static constexpr size_t WRITE_CAPACITY = 64 * 1024;

    explicit CTLSClientStream(CEventLoop& loop);
    // Closes the connection when it is open.
    ~CTLSClientStream();
    CTLSClientStream(const CTLSClientStream&) = delete;
    CTLSClientStream& operator=(const CTLSClientStream&) = delete;

    // Before open(); the last settings given are the ones used.
    void setSettings(const CStreamSettings& settings);
    const CStreamSettings& getSettings() const { return m_settings; }

    // Clients of the read side (open-completed, has-bytes, end, error) and of the write side
    // (can-accept-bytes, error). A mask of 0 or an empty client stops the side's events. A
    // client may close or destroy the stream from inside its callback.
    void setReadClient(unsigned events, CClient client);
    void setWriteClient(unsigned events, CClient client);

    // Starts connecting to a dotted IPv4 address and port. False, with the cause in getError(),
    // when the attempt cannot even start (address, trust anchors, socket); every later failure,
    // a refused connection included, arrives as an error event.
    bool open(const std::string& address, uint16_t port);

    // Bytes read (> 0); 0 once the peer has closed and every byte was read; -1 on failure
    // (getError()) or, with wouldBlock() true, when no byte is there yet.
    ssize_t read(void* buffer, size_t length);
    // Bytes taken (> 0, possibly fewer than asked: then wait for can-accept-bytes); -1 on
    // failure (getError()) or, with wouldBlock() true, when nothing could be taken now. Bytes
    // written before the handshake completes go out after it.
    ssize_t write(const void* data, size_t length);
    bool wouldBlock() const { return m_wouldBlock; }

    bool hasBytesAvailable() const;
    bool canAcceptBytes() const;

    // Ends the connection (with a TLS close notify when it is open) and stops every event.
    void close();

    EState getState() const { return m_state; }
    const CStreamError& getError() const { return m_error; }
    int getDescriptor() const { return m_fd; }
    // The TLS context the connection was opened with (shared by the connections that trust
    // the same anchors); null before open() and after close().
    SSL_CTX* getTlsContext() const { return m_context.get(); }

private:
    enum class EPhase { None, Connecting, Handshaking, Established };
    struct CGuard;

    bool prepareTls();
    void onReady(short revents);
    void advance(short revents);
    void handshake();
    // Has OpenSSL take in what the socket brought (a record decrypted, the peer's close notify,
    // a failure) without taking any of its bytes: they stay in OpenSSL's record buffer, from
    // which read() copies them straight into the caller's buffer.
    void peekReadable();
    // Bytes OpenSSL already holds (read ahead from the socket) do not wake poll again: with no
    // decrypted byte waiting, the next record is taken in, so that has-bytes is signalled.
    void takeHeldBytes();
    void flushWrites();
    // Keeps bytes OpenSSL could not take yet behind those already waiting.
    void keepUnsent(const uint8_t* data, size_t length);
    // SSL_write until the bytes are taken or OpenSSL asks to wait (or fails); the bytes taken.
    size_t writeThrough(const uint8_t* data, size_t length);
    // Nothing waits to be written any more: a writer that was turned away may write again.
    void writeBufferDrained();
    // Classifies a failed SSL call; true when the call only has to be retried later.
    bool handleSslResult(int result, bool writeSide, bool& wantsRead, bool& wantsWrite);
    void fail(bool writeSide, CStreamError error);
    void deliver();
    bool deliverable(bool readSide, EEvent event) const;
    bool owesEvents() const;
    void scheduleOwedEvents();
    void updateInterest();
    // Decrypted bytes waiting in OpenSSL.
    size_t bufferedReadBytes() const;
    size_t pendingWriteBytes() const { return m_unsentCount; }
    void release();

    CEventLoop& m_loop;
    CStreamSettings m_settings;
    EState m_state = EState::NotOpen;
    EPhase m_phase = EPhase::None;
    CStreamError m_error;
    bool m_wouldBlock = false;
    int m_fd = -1;
    std::shared_ptr<SSL_CTX> m_context;
    SSL* m_ssl = nullptr;

    unsigned m_readEvents = 0;
    CClient m_readClient;
    unsigned m_writeEvents = 0;
    CClient m_writeClient;

    short m_handshakeWants = 0;
    bool m_readWantsWrite = false;
    bool m_writeWantsRead = false;
    bool m_writeWantsWrite = false;

    bool m_peerClosed = false;

    // Bytes taken by write() that OpenSSL has not taken yet: a ring of WRITE_CAPACITY bytes
    // (made when first needed), m_unsentCount of them from m_unsentStart on.
    std::unique_ptr<uint8_t[]> m_unsent;
    size_t m_unsentStart = 0;
    size_t m_unsentCount = 0;
    bool m_writeBlocked = false;

    bool m_openOwed = false;
    bool m_canAcceptOwed = false;
    bool m_hasBytesArmed = true;
    bool m_endDelivered = false;
    bool m_readErrorOwed = false;
    bool m_writeErrorOwed = false;
    bool m_failedOnWrite = false;

    bool* m_destroyed = nullptr;
};

} // namespace Platform
