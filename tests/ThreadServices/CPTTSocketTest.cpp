#include "ThreadServices/CPTTSocket.h"
#include "QXThreads/CStreamTimeoutException.h"
#include "QXThreads/CUnixException.h"
#include "ServiceTestSupport.h"
#include "ThreadServices/CSocketException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

using namespace ServiceTestSupport;

namespace {

std::unique_ptr<CPTTSocket> boundSocket() {
    std::unique_ptr<CPTTSocket> socket(CPTTSocket::create());
    socket->bind();
    return socket;
}

TEST(CPTTSocketTest, BindingTakesAPortThePlatformChooses) {
    std::unique_ptr<CPTTSocket> socket(CPTTSocket::create());
    EXPECT_EQ("CPTTSocket ((IP=0.0.0.0,port=0))", socket->toString());
    socket->bind();
    EXPECT_EQ(0u, socket->getLocalAddress().getIp());
    EXPECT_NE(0, socket->getLocalAddress().getPort());
    EXPECT_EQ("CPTTSocket ((IP=0.0.0.0,port=" + std::to_string(socket->getLocalAddress().getPort()) + "))",
              socket->toString());
}

TEST(CPTTSocketTest, BindingToATakenAddressFailsWithThePlatformCause) {
    std::unique_ptr<CPTTSocket> first = boundSocket();
    std::unique_ptr<CPTTSocket> second(CPTTSocket::create());
    try {
        second->bind(first->getLocalAddress());
        FAIL();
    } catch (const CSocketException& exception) {
        EXPECT_EQ("Socket Exception", exception.getName());
        EXPECT_EQ("Exception: CPTTSocket ((IP=0.0.0.0,port=0)): Unable to bind socket to address '" +
                      first->getLocalAddress().toString() + "'",
                  exception.getMessage());
        EXPECT_NE(std::string::npos,
                  allMessages(exception).find("\nException: unixBind: Address already in use\n"))
            << allMessages(exception);
    }
    EXPECT_EQ("CPTTSocket ((IP=0.0.0.0,port=0))", second->toString());
}

TEST(CPTTSocketTest, DatagramsTravelOverTheLoopbackWithTheirSender) {
    std::unique_ptr<CPTTSocket> sender = boundSocket();
    std::unique_ptr<CPTTSocket> receiver = boundSocket();
    const std::string datagram("\x01\x04\x00media", 8);
    sender->sendTo(loopback(receiver->getLocalAddress().getPort()), datagram.data(), int(datagram.size()), 0,
                   50000);

    char buffer[1500];
    CSocketAddress from;
    int count = receiver->receiveFrom(from, buffer, sizeof(buffer), 0, 20 * 1000 * 1000);
    ASSERT_EQ(int(datagram.size()), count);
    EXPECT_EQ(datagram, std::string(buffer, size_t(count)));
    EXPECT_TRUE(from == loopback(sender->getLocalAddress().getPort())) << from.toString();

    // A longer datagram is cut to the buffer.
    sender->sendTo(loopback(receiver->getLocalAddress().getPort()), "0123456789", 10, 0, 0);
    EXPECT_EQ(4, receiver->receiveFrom(from, buffer, 4, 0, 20 * 1000 * 1000));
    EXPECT_EQ("0123", std::string(buffer, 4));
}

TEST(CPTTSocketTest, ReceivingWithNothingWaitingReportsMinusOneOrATimeOut) {
    std::unique_ptr<CPTTSocket> socket = boundSocket();
    socket->setNonBlocking();
    CSocketAddress from = loopback(9);
    char buffer[16] = {};
    EXPECT_EQ(-1, socket->receiveFrom(from, buffer, sizeof(buffer), 0, 0));
    EXPECT_EQ("(IP=127.0.0.1,port=9)", from.toString());
    EXPECT_THROW(socket->receiveFrom(from, buffer, sizeof(buffer), 0, 1500),
                 QX_Unix::CStreamTimeoutException);
}

TEST(CPTTSocketTest, ASendThePlatformRefusesFailsWithItsCauseAndLeavesTheSocketUsable) {
    std::unique_ptr<CPTTSocket> socket = boundSocket();
    try {
        socket->sendTo(loopback(0), "x", 1, 0, -1);
        FAIL();
    } catch (const CSocketException& exception) {
        EXPECT_EQ("Exception: " + socket->toString() +
                      ": Could not write buffer to (IP=127.0.0.1,port=0): Exception: unixSendto: " +
                      strerror(EINVAL),
                  exception.getMessage());
    }
    std::unique_ptr<CPTTSocket> receiver = boundSocket();
    socket->sendTo(loopback(receiver->getLocalAddress().getPort()), "y", 1, 0, -1);
    char buffer[4];
    CSocketAddress from;
    EXPECT_EQ(1, receiver->receiveFrom(from, buffer, sizeof(buffer), 0, 20 * 1000 * 1000));
}

} // namespace
