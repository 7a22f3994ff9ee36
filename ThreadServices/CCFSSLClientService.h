#pragma once

#include "Platform/CStreamError.h"
#include "Platform/CStreamSettings.h"
#include "Platform/CTLSClientStream.h"
#include "QXThreads/CMultiIndexObjectMap.h"
#include "QXThreads/COwnedPointer.h"
#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/ConnectionFailureCause.h"
#include "ThreadServices/CCFRunLoopService.h"
#include "ThreadServices/CConnectionId.h"
#include "ThreadServices/CMessage.h"
#include "ThreadServices/CSocketAddress.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CMessagePacketMessage;
class CServiceMessage;
class CConnectionRequestMessage;

// Carries the stream connections to the control and broadcast servers: TLS over TCP, every
// connection's stream scheduled on the service's loop thread, fed by its input queue. Users
// post open, send and close requests; transport messages that arrive leave on output port 2,
// connection statuses and send confirmations on port 3. On the wire each transport message
// travels in a frame of a start byte and a big-endian length; reliable messages are numbered
// per connection, and the peer's ACKs become send confirmations. A lost connection is
// reported once and never reopened here.
class CCFSSLClientService : public CCFRunLoopService {
public:
    static const uint16_t PORT_RECEIVED_MESSAGES = 2;
    static const uint16_t PORT_CONNECTION_STATUS = 3;

    // Frame start bytes: a 16-bit or a 32-bit big-endian length follows.
    static const uint8_t FRAME_SHORT = 'f';
    static const uint8_t FRAME_LONG = 'g';
    // Bodies from this size on take the 32-bit length.
    static const uint32_t LONG_FRAME_THRESHOLD = 65536;
    // An open whose TLS handshake has not finished by then is ended as could-not-connect.
    static const int32_t OPEN_TIMEOUT_MILLISECONDS = 20000;
    // A frame that has begun and then brings no further byte for this long ends its connection
    // (cause "Idle Timeout"): every frame behind it, every answer, would wait for it for ever.
    // The frames here are RPC messages of a few kilobytes; a live peer keeps sending the bytes
    // of one it has begun.
    static const int32_t FRAME_STALL_MILLISECONDS = 10000;
    // One has-bytes event reads every frame the stream holds, up to about this many bytes; the
    // rest waits for the next turn of the loop, so that a peer that never pauses does not keep
    // the other connections and the input queue waiting.
    static const int READ_BYTES_PER_EVENT = 64 * 1024;

    // Reader states.
    static const int READER_START_BYTE = 0;
    static const int READER_SHORT_LENGTH = 1;
    static const int READER_LONG_LENGTH = 2;
    static const int READER_BODY = 3;

    // One connection: its stream, its send queue and frame reader, its sequence counter and
    // the confirmations its sends wait for. Touched only on the service's thread.
    class CConnection : public CRefCountedObject {
    public:
        CConnection(const CSocketAddress& remoteAddress, int callerRef);
        // Closes the stream and frees the queued frames, the buffers and the confirmations.
        ~CConnection() override;

        // "(socketFD=<id>,remoteAddress=<address>,callerRef=<reference>)".
        std::string toString() const override;

        // Keys of the service's indices. Both sides of a connection are one stream here, so
        // the read and the write stream are the same object.
        int getConnectionId() const { return connectionId; }
        Platform::CTLSClientStream* getReadStream() const { return stream.get(); }
        Platform::CTLSClientStream* getWriteStream() const { return stream.get(); }

        // The connection's id as the service reports it: tcp, with its address and caller
        // reference.
        CConnectionId getTcpId() const;

    private:
        friend class CCFSSLClientService;

        CSocketAddress remoteAddress;
        std::unique_ptr<Platform::CTLSClientStream> stream;
        int connectionId;
        bool connected;
        bool terminated;
        // A frame waiting to be written: a message with its frame header in the room in front of
        // it, or, for a message that has no such room, a copy of the whole frame.
        struct COutgoingFrame {
            std::unique_ptr<CMessage> message;
            std::vector<uint8_t> copy;
            const uint8_t* data = nullptr;
            uint32_t size = 0;
        };
        std::deque<COutgoingFrame> sendQueue;
        // What is being written, from writeOffset on: one frame, or (currentData pointing into
        // joinedFrames) small frames joined for one write.
        COutgoingFrame currentFrame;
        std::vector<uint8_t> joinedFrames;
        const uint8_t* currentData;
        uint32_t currentSize;
        int writeOffset;
        bool writable;
        // The body of the frame being read, sized to its length; the message it completes
        // takes it over.
        std::vector<uint8_t> readBody;
        int readCount;
        int readerState;
        // The length bytes of the frame being read, kept across events until all arrived.
        uint8_t lengthBytes[4];
        int lengthCount;
        uint32_t sendSequenceCounter;
        std::map<uint32_t, QX_Common::COwnedPointer> pendingConfirmations;
        int callerRef;
        // When the last byte of the frame being read arrived (its start byte at first).
        std::chrono::steady_clock::time_point frameProgress;
    };

    // The id of a connection whose open or frame is being timed.
    class CConnectionTimer : public CRefCountedObject {
    public:
        explicit CConnectionTimer(int connectionId) : connectionId(connectionId) {}
        const int connectionId;
    };

    // A connection to end as lost, and why.
    class CDropRequest : public CRefCountedObject {
    public:
        CDropRequest(const CConnectionId& id, ConnectionFailureCause cause) : id(id), cause(cause) {}
        const CConnectionId id;
        const ConnectionFailureCause cause;
    };

    CCFSSLClientService();
    // Releases every remaining connection without reporting anything. Stop the service first.
    ~CCFSSLClientService() override;

    // Stops the service, then cancels the open time-outs and frame checks still scheduled, so
    // that none of them reaches the service while it is being destroyed.
    void stop() override;

    // How long later opens may take until their handshake is done (tests shorten it).
    void setOpenTimeout(int32_t milliseconds) { openTimeoutMilliseconds.store(milliseconds); }
    // How long a frame that has begun may go without a byte from now on (tests shorten it).
    void setFrameStallTimeout(int32_t milliseconds) { frameStallMilliseconds.store(milliseconds); }

    // Posts an open request; the result arrives on port 3. Null settings are skipped; the
    // settings are copied.
    void connect(const CSocketAddress& remote, const Platform::CStreamSettings* readProperties,
                 const Platform::CStreamSettings* writeProperties);
    void connect(const CSocketAddress& remote, const Platform::CStreamSettings* readProperties,
                 const Platform::CStreamSettings* writeProperties, int callerRef);
    // Takes the message over and posts it for the connection; it must be of type 2 or 3.
    void send(CMessage* message, const CConnectionId& id);
    // Posts a close request and waits until the service thread has handled it. Never call it
    // on the service's own thread.
    void closeConnection(const CConnectionId& id);
    // Ends the connection as lost, with the cause, without waiting: its end is reported as a
    // stream failure's is (status 1 and the cause), so that its owner reconnects. An id that
    // names no connection (ended meanwhile) changes nothing.
    void dropConnection(const CConnectionId& id, ConnectionFailureCause cause);
    // Accepted and ignored.
    void setOption(int option);

protected:
    bool handleMessage(CServiceMessage* message) override;
    // Writes what the hand-over's sends queued, one connection after the other.
    void onInputBatchServed() override;

    // A received transport message other than an ACK; takes the message over. Routes it to
    // port 2 as an incoming packet message: the messages of one has-bytes event leave together,
    // in one hand-over, once the event has been read (or before anything else is reported).
    virtual void onMessageReceived(const CConnectionId& id, CMessage* message);
    // Routes the received messages held back so far to port 2, in the order they arrived.
    void flushReceivedMessages();
    // A connection ended or could not be made; error is the stream's, null when none. Routes
    // a status update to port 3.
    virtual void onConnectionStatus(const CConnectionId& id, int status, ConnectionFailureCause cause,
                                    const Platform::CStreamError* error);

    void handleConnectionRequest(CConnectionRequestMessage* request);
    void openConnection(const CSocketAddress& remote, const Platform::CStreamSettings* readProperties,
                        const Platform::CStreamSettings* writeProperties, int callerRef);
    void sendPacket(CMessagePacketMessage* packet);
    void onReadStreamEvent(Platform::CTLSClientStream& stream, Platform::CTLSClientStream::EEvent event);
    void onWriteStreamEvent(Platform::CTLSClientStream& stream, Platform::CTLSClientStream::EEvent event);
    void onOpenCompleted(CConnection* connection);
    // The open time of the connection is over: when it is still opening it could not connect.
    void onOpenTimeout(CConnectionTimer* timeout);
    void cancelOpenTimeout(int connectionId);
    void onDropRequest(CDropRequest* request);
    // Watches the frame the connection has begun: one check at a time, due when the frame's
    // stall time would be over.
    void watchFrame(CConnection* connection);
    void onFrameWatch(CConnectionTimer* watch);
    void cancelFrameWatch(int connectionId);
    // Cancels every open time-out and frame check still scheduled; the worker is not running.
    void cancelScheduledChecks();
    void terminateConnection(CConnection* connection, int status, ConnectionFailureCause cause,
                             const Platform::CStreamError* error);
    void flushSendQueue(CConnection* connection);
    // Flushes the connections whose sends were held back during the current hand-over.
    void flushHeldSends();
    int writeToStream(CConnection* connection, const uint8_t* data, int length);
    // The next thing to write: the front frame, joined with the frames behind it that fit in
    // one TLS record with it.
    void takeNextWrite(CConnection* connection);
    // A has-bytes event: the reader's steps, one after the other, while the stream holds bytes
    // (up to READ_BYTES_PER_EVENT), and then the messages they completed are handed over.
    void readAvailableFrames(CConnection* connection);
    // One step of the frame reader; the bytes it read.
    int readFrames(CConnection* connection);
    // Bytes read (at least 1 when the stream had any); end and failure throw.
    virtual int readFromStream(CConnection* connection, uint8_t* buffer, int length);
    // The body being read is whole: the reader starts over and the body is handled.
    void completeFrame(CConnection* connection);
    void handleFrameBody(CConnection* connection, std::vector<uint8_t>&& body);

private:
    struct CConnectionIdIndex {};
    struct CReadStreamIndex {};
    struct CWriteStreamIndex {};
    typedef CMultiIndexObjectMap<CConnection, int, CConnectionIdIndex, Platform::CTLSClientStream*,
                                 CReadStreamIndex, Platform::CTLSClientStream*, CWriteStreamIndex>
        CConnectionMap;

    // The connection whose stream it is, null when none; logs like the platform's callbacks.
    CConnection* findByStream(Platform::CTLSClientStream& stream, bool readSide, unsigned events);

    CConnectionMap connections;
    // Incoming packet messages of the has-bytes event being read, not yet routed.
    std::vector<CServiceMessage*> receivedBatch;
    // True while a has-bytes event is read: received messages wait in receivedBatch meanwhile.
    bool holdingReceived = false;
    // Connections with frames queued during the current hand-over and not yet written: the
    // frames of consecutive sends go out together, in as few TLS records as they fit.
    std::vector<int> heldSends;
    // Ids start at 1: id 0 is what a failed open is reported under.
    int nextConnectionId;
    std::atomic<int32_t> openTimeoutMilliseconds;
    // The scheduled open time-outs by connection id; on the service's thread, and in the
    // destructor, which cancels what is left.
    std::map<int, int32_t> openTimeouts;
    std::atomic<int32_t> frameStallMilliseconds;
    // The scheduled checks of begun frames by connection id, with the time each is due; kept
    // as the open time-outs are.
    struct CFrameWatch {
        int32_t task;
        std::chrono::steady_clock::time_point due;
        const CConnectionTimer* timer;
    };
    std::map<int, CFrameWatch> frameWatches;
};
