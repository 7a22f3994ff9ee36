#include "ThreadServices/CSocketConnection.h"
#include "QXThreads/CStreamEndOfFileException.h"
#include "QXThreads/CUnixException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <typeinfo>
#include <unistd.h>

namespace {

// A transmission that delivers a fixed number of bytes per read.
class CFixedTransmission : public CSocketConnection::CTransmissionWrapper {
public:
    explicit CFixedTransmission(int count) : count(count) {}
    void onOpen(CSocketConnection& connection) override {}
    int read(CSocketConnection& connection, void* buffer, int size) override {
        std::memset(buffer, 'x', size_t(count));
        return count;
    }
    int write(CSocketConnection& connection, const void* data, int length) override { return length; }
    int count;
};

class COtherWriteFrame : public CSocketConnection::CWriteFrame {};

TEST(CSocketConnectionTest, ARawFrameIsWhatOneReadDelivered) {
    for (int delivered : {10, 1, 1024}) {
        CFixedTransmission transmission(delivered);
        CSocketConnection connection(-1, &transmission);
        std::unique_ptr<CSocketConnection::CReadFrame> frame(
            CSocketConnection::getRawFramingWrapper().readFrame(connection));
        auto* raw = dynamic_cast<CSocketConnection::CRawReadDataFrame*>(frame.get());
        ASSERT_NE(nullptr, raw);
        EXPECT_EQ(uint32_t(delivered), raw->getSize());
        EXPECT_EQ(std::string(size_t(delivered), 'x'),
                  std::string(reinterpret_cast<char*>(raw->getData()), raw->getSize()));
    }
}

TEST(CSocketConnectionTest, RawWriteFramesAreSentAsTheyAreAndOtherFramesRefused) {
    CSocketConnection connection(-1, &CSocketConnection::getPlainTransmissionWrapper());
    CSocketConnection::CRawWriteDataFrame frame;
    frame.copyData("abc", 3);
    std::unique_ptr<CDataBuffer> bytes(
        CSocketConnection::getRawFramingWrapper().encodeFrame(connection, frame));
    EXPECT_EQ("abc", std::string(reinterpret_cast<char*>(bytes->getData()), bytes->getSize()));
    EXPECT_NE(frame.getData(), bytes->getData());
    COtherWriteFrame other;
    EXPECT_THROW(CSocketConnection::getRawFramingWrapper().encodeFrame(connection, other), std::bad_cast);
}

TEST(CSocketConnectionTest, ThePlainTransmissionMovesBytesAndReportsAClosedPeer) {
    int ends[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
    CSocketConnection::CPlainTransmissionWrapper& plain = CSocketConnection::getPlainTransmissionWrapper();
    CSocketConnection near(ends[0], &plain), far(ends[1], &plain);

    QX_Unix::CTimeStamp before;
    plain.onOpen(near);
    EXPECT_EQ(CSocketConnection::STATE_OPEN, near.getState());
    EXPECT_TRUE(before <= near.getLastActivity());

    EXPECT_EQ(5, plain.write(near, "hello", 5));
    std::unique_ptr<CSocketConnection::CReadFrame> frame(
        CSocketConnection::getRawFramingWrapper().readFrame(far));
    EXPECT_EQ(5u, dynamic_cast<CSocketConnection::CRawReadDataFrame&>(*frame).getSize());

    close(ends[0]);
    char buffer[8];
    try {
        plain.read(far, buffer, sizeof(buffer));
        FAIL();
    } catch (const QX_Unix::CStreamEndOfFileException& exception) {
        EXPECT_EQ("Exception: Connection closed", exception.getMessage());
    }
    // Writing to a peer that has gone fails instead of ending the process.
    EXPECT_THROW(plain.write(far, "x", 1), QX_Unix::CUnixException);
    close(ends[1]);
    try {
        plain.read(far, buffer, sizeof(buffer));
        FAIL();
    } catch (const QX_Unix::CUnixException& exception) {
        EXPECT_EQ(0u, exception.getMessage().find("Exception: Unable to read from socket " +
                                                  std::to_string(ends[1]) + ": "));
    }
}

} // namespace
