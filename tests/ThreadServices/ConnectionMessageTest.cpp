#include "QXThreads/CNotSupportedException.h"
#include "ServiceTestSupport.h"
#include "ThreadServices/CCFConnectionRequestMessage.h"
#include "ThreadServices/CCFConnectionStatusUpdateMessage.h"
#include "ThreadServices/CMessage.h"
#include "ThreadServices/CMessagePacketMessage.h"
#include "ThreadServices/CSendConfirmationMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

using namespace ServiceTestSupport;

namespace {

CSocketAddress addressOf(const std::string& ip, unsigned short port) {
    CSocketAddress address;
    address.setIp(ip);
    address.setPort(port);
    return address;
}

// A confirmation object that counts its copies and deletions.
class CToken : public QX_Common::CReplicable {
public:
    CToken(int value, std::atomic<int>* deletions) : value(value), deletions(deletions) {}
    ~CToken() override { ++*deletions; }
    CToken* replicate() const override { return new CToken(value, deletions); }
    int value;
    std::atomic<int>* deletions;
};

class CCountedTransportMessage : public CMessage {
public:
    CCountedTransportMessage(int payloadLength, std::atomic<int>* deletions)
        : CMessage(2, payloadLength), deletions(deletions) {}
    ~CCountedTransportMessage() override { ++*deletions; }
    std::atomic<int>* deletions;
};

TEST(ConnectionMessageTest, RequestsNameAnAddressOrAConnectionAndCannotBeCopied) {
    CConnectionRequestMessage open(CConnectionRequestMessage::KIND_OPEN);
    EXPECT_EQ(CServiceMessage::TYPE_CONNECTION_REQUEST, open.getType());
    EXPECT_EQ("(IP=0.0.0.0,port=0)", open.getRemoteAddress().toString());
    EXPECT_FALSE(open.getConnectionId().isSet());
    open.setRemoteAddress(addressOf("10.1.2.3", 1250));
    EXPECT_EQ("(IP=10.1.2.3,port=1250)", open.getRemoteAddress().toString());
    EXPECT_THROW(delete open.replicate(), QX_Common::CNotSupportedException);

    CCFConnectionRequestMessage close(CConnectionRequestMessage::KIND_CLOSE);
    EXPECT_EQ(CServiceMessage::TYPE_CONNECTION_REQUEST, close.getType());
    EXPECT_EQ(nullptr, close.getReadStreamProperties());
    Platform::CStreamSettings settings;
    settings.serverHostName = "localhost";
    close.setReadStreamProperties(&settings);
    settings.serverHostName = "changed later";
    EXPECT_EQ("localhost", close.getReadStreamProperties()->serverHostName);
    close.setReadStreamProperties(nullptr);
    EXPECT_EQ(nullptr, close.getReadStreamProperties());
}

TEST(ConnectionMessageTest, AStatusUpdateReplicaIsAPlainUpdateWithTheSameFacts) {
    CConnectionId id(3, addressOf("10.1.2.3", 1250), ConnectionIdTypeTcp, 4);
    CCFConnectionStatusUpdateMessage update(id, CConnectionStatusUpdateMessage::STATUS_TERMINATED);
    EXPECT_EQ(ConnectionFailureCauseUnknown, update.getFailureCause());
    update.setFailureCause(ConnectionFailureCauseNetworkFailure);
    update.setError("peer reset");
    CService source("StatusSource");
    update.setSource(&source);

    std::unique_ptr<CServiceMessage> replica(update.replicate());
    EXPECT_EQ(nullptr, dynamic_cast<CCFConnectionStatusUpdateMessage*>(replica.get()));
    auto* plain = dynamic_cast<CConnectionStatusUpdateMessage*>(replica.get());
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(CServiceMessage::TYPE_CONNECTION_STATUS_UPDATE, plain->getType());
    EXPECT_EQ(&source, plain->getSource());
    EXPECT_TRUE(plain->getConnectionId() == id);
    EXPECT_EQ(CConnectionStatusUpdateMessage::STATUS_TERMINATED, plain->getStatus());
    EXPECT_EQ(ConnectionFailureCauseNetworkFailure, plain->getFailureCause());
}

TEST(ConnectionMessageTest, APacketMessageCarriesACopyOfItsBytes) {
    CPacketMessage packet(CPacketMessage::DIRECTION_OUTGOING);
    EXPECT_EQ(CServiceMessage::TYPE_PACKET, packet.getType());
    uint8_t bytes[] = {0x01, 0x02};
    packet.setPacketBuffer(bytes, 2);
    bytes[0] = 0xFF;
    packet.setRemoteAddress(addressOf("10.1.2.3", 1250));
    EXPECT_EQ("CPacketMessage(CServiceMessage(PacketMessage),remoteAddress=(IP=10.1.2.3,port=1250),"
              "packetBuffer=(size=2,data=0102))",
              packet.toString());
    EXPECT_EQ(CPacketMessage::DIRECTION_OUTGOING, packet.getDirection());
    EXPECT_THROW(delete packet.replicate(), QX_Common::CNotSupportedException);
}

TEST(ConnectionMessageTest, AMessagePacketOwnsItsMessageAndCopiesItsBytes) {
    std::atomic<int> deletions(0);
    CConnectionId id(3, addressOf("10.1.2.3", 1250), ConnectionIdTypeTcp, 0);
    {
        auto* message = new CCountedTransportMessage(3, &deletions);
        message->setSequenceNumber(5);
        CMessagePacketMessage packet(CPacketMessage::DIRECTION_OUTGOING, message, id);
        ASSERT_EQ(10u, packet.getPacketBuffer().getSize());
        EXPECT_EQ(0, memcmp(message->getBytes(), packet.getPacketBuffer().getData(), 10));
        EXPECT_EQ(message, packet.getMessage());
        EXPECT_TRUE(packet.getRemoteAddress() == id.getRemoteAddress());
        EXPECT_TRUE(packet.getConnectionId() == id);
        EXPECT_FALSE(packet.isConfirmationRequested());
        EXPECT_EQ(nullptr, packet.getConfirmation().get());
        EXPECT_EQ(0, deletions.load());
    }
    EXPECT_EQ(1, deletions.load());
}

TEST(ConnectionMessageTest, ASendConfirmationTakesTheObjectOverAndItsReplicaCopiesIt) {
    std::atomic<int> deletions(0);
    CConnectionId id(3, addressOf("10.1.2.3", 1250), ConnectionIdTypeTcp, 0);
    {
        QX_Common::COwnedPointer holder(new CToken(11, &deletions));
        CToken* token = static_cast<CToken*>(holder.get());
        CSendConfirmationMessage confirmation(id, holder);
        EXPECT_EQ(nullptr, holder.get());
        EXPECT_EQ(token, confirmation.getConfirmation().get());
        EXPECT_EQ(CServiceMessage::TYPE_SEND_CONFIRMATION, confirmation.getType());

        std::unique_ptr<CSendConfirmationMessage> replica(confirmation.replicate());
        CToken* copy = static_cast<CToken*>(replica->getConfirmation().get());
        ASSERT_NE(nullptr, copy);
        EXPECT_NE(token, copy);
        EXPECT_EQ(11, copy->value);
        EXPECT_TRUE(replica->getConnectionId() == id);
    }
    EXPECT_EQ(2, deletions.load());
}

} // namespace
