#include "ThreadServices/CSocketConnection.h"

#include "QXThreads/CStreamEndOfFileException.h"
#include "QXThreads/CUnixException.h"

#include <cerrno>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

CSocketConnection::CRawFramingWrapper rawFramingWrapper;
CSocketConnection::CPlainTransmissionWrapper plainTransmissionWrapper;

} // namespace

CSocketConnection::CReadFrame::~CReadFrame() = default;

CSocketConnection::CWriteFrame::~CWriteFrame() = default;

CSocketConnection::CTransmissionWrapper::~CTransmissionWrapper() = default;

void CSocketConnection::CTransmissionWrapper::onClose(CSocketConnection& connection) {}

void CSocketConnection::CPlainTransmissionWrapper::onOpen(CSocketConnection& connection) {
    connection.setState(STATE_OPEN);
    connection.setLastActivity(QX_Unix::CTimeStamp());
}

int CSocketConnection::CPlainTransmissionWrapper::read(CSocketConnection& connection, void* buffer,
                                                       int size) {
    ssize_t count = ::read(connection.getDescriptor(), buffer, static_cast<size_t>(size));
    if (count == 0) {
        throw QX_Unix::CStreamEndOfFileException("Connection closed");
    }
    if (count < 0) {
        throw QX_Unix::CUnixException(
            "Unable to read from socket " + std::to_string(connection.getDescriptor()), errno);
    }
    return static_cast<int>(count);
}

int CSocketConnection::CPlainTransmissionWrapper::write(CSocketConnection& connection, const void* data,
                                                        int length) {
    // A peer that has gone must fail the write, not end the process with SIGPIPE.
    ssize_t count = ::send(connection.getDescriptor(), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (count < 0 && errno == ENOTSOCK) {
        count = ::write(connection.getDescriptor(), data, static_cast<size_t>(length));
    }
    if (count == 0) {
        throw QX_Unix::CStreamEndOfFileException("Connection closed");
    }
    if (count < 0) {
        throw QX_Unix::CUnixException(
            "Unable to write to socket " + std::to_string(connection.getDescriptor()), errno);
    }
    return static_cast<int>(count);
}

CSocketConnection::CFramingWrapper::~CFramingWrapper() = default;

void CSocketConnection::CFramingWrapper::onOpen(CSocketConnection& connection) {}

void CSocketConnection::CFramingWrapper::onClose(CSocketConnection& connection) {}

CSocketConnection::CReadFrame*
CSocketConnection::CRawFramingWrapper::readFrame(CSocketConnection& connection) {
    std::unique_ptr<CRawReadDataFrame> frame(new CRawReadDataFrame());
    frame->allocate(READ_SIZE);
    int count =
        connection.getTransmissionWrapper()->read(connection, frame->getData(), static_cast<int>(READ_SIZE));
    if (static_cast<uint32_t>(count) < READ_SIZE) {
        frame->truncate(static_cast<uint32_t>(count), false);
    }
    return frame.release();
}

CDataBuffer* CSocketConnection::CRawFramingWrapper::encodeFrame(CSocketConnection& connection,
                                                                const CWriteFrame& frame) {
    const CRawWriteDataFrame& raw = dynamic_cast<const CRawWriteDataFrame&>(frame);
    return raw.clone();
}

CSocketConnection::CSocketConnection(int descriptor, CTransmissionWrapper* transmissionWrapper)
    : descriptor(descriptor), transmissionWrapper(transmissionWrapper), state(0) {}

CSocketConnection::CRawFramingWrapper& CSocketConnection::getRawFramingWrapper() {
    return rawFramingWrapper;
}

CSocketConnection::CPlainTransmissionWrapper& CSocketConnection::getPlainTransmissionWrapper() {
    return plainTransmissionWrapper;
}
