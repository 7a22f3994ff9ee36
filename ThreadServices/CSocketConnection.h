#pragma once

#include "QXThreads/CDataBuffer.h"
#include "QXThreads/CTimeStamp.h"

#include <cstdint>

// A connection over a socket descriptor, as far as its framing and transmission wrappers
// need one: the descriptor, the transmission wrapper that moves its bytes, a state value
// and the time of its last activity. The wrappers are nested here: framing turns bytes into
// frames and frames into bytes, transmission moves bytes over the descriptor. One default
// instance of each concrete wrapper exists for the life of the program.
class CSocketConnection {
public:
    // The state the plain transmission gives a connection it opens.
    static constexpr int STATE_OPEN = 3;

    class CReadFrame {
    public:
        virtual ~CReadFrame();
    };

    class CWriteFrame {
    public:
        virtual ~CWriteFrame();
    };

    // Received bytes, as they came.
    class CRawReadDataFrame : public CReadFrame, public CDataBuffer {};

    // Bytes to send, as they are.
    class CRawWriteDataFrame : public CWriteFrame, public CDataBuffer {};

    // Moves bytes between the connection and its descriptor.
    class CTransmissionWrapper {
    public:
        virtual ~CTransmissionWrapper();
        virtual void onOpen(CSocketConnection& connection) = 0;
        // The count read or written, never 0.
        virtual int read(CSocketConnection& connection, void* buffer, int size) = 0;
        virtual int write(CSocketConnection& connection, const void* data, int length) = 0;
        virtual void onClose(CSocketConnection& connection);
    };

    // Reads and writes the descriptor directly. A count of 0 throws
    // QX_Unix::CStreamEndOfFileException "Connection closed"; a failure
    // QX_Unix::CUnixException.
    class CPlainTransmissionWrapper : public CTransmissionWrapper {
    public:
        // Marks the connection open and active now.
        void onOpen(CSocketConnection& connection) override;
        int read(CSocketConnection& connection, void* buffer, int size) override;
        int write(CSocketConnection& connection, const void* data, int length) override;
    };

    // Cuts the connection's byte stream into frames and frames into bytes.
    class CFramingWrapper {
    public:
        virtual ~CFramingWrapper();
        // A new frame the caller owns.
        virtual CReadFrame* readFrame(CSocketConnection& connection) = 0;
        // New bytes the caller owns.
        virtual CDataBuffer* encodeFrame(CSocketConnection& connection, const CWriteFrame& frame) = 0;
        virtual void onOpen(CSocketConnection& connection);
        virtual void onClose(CSocketConnection& connection);
    };

    // Frames are whatever one read delivers (up to 1024 bytes), and raw write frames are sent
    // as they are.
    class CRawFramingWrapper : public CFramingWrapper {
    public:
        static constexpr uint32_t READ_SIZE = 1024;

        CReadFrame* readFrame(CSocketConnection& connection) override;
        // The frame must be a CRawWriteDataFrame (otherwise std::bad_cast).
        CDataBuffer* encodeFrame(CSocketConnection& connection, const CWriteFrame& frame) override;
    };

    // The descriptor stays the caller's; the wrapper is not owned.
    CSocketConnection(int descriptor, CTransmissionWrapper* transmissionWrapper);

    int getDescriptor() const { return descriptor; }
    CTransmissionWrapper* getTransmissionWrapper() const { return transmissionWrapper; }
    int getState() const { return state; }
    void setState(int value) { state = value; }
    const QX_Unix::CTimeStamp& getLastActivity() const { return lastActivity; }
    void setLastActivity(const QX_Unix::CTimeStamp& time) { lastActivity = time; }

    static CRawFramingWrapper& getRawFramingWrapper();
    static CPlainTransmissionWrapper& getPlainTransmissionWrapper();

private:
    int descriptor;
    CTransmissionWrapper* transmissionWrapper;
    int state;
    QX_Unix::CTimeStamp lastActivity;
};
