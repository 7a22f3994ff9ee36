#pragma once

#include "QXThreads/CDataBuffer.h"
#include "ThreadServices/CServiceMessage.h"
#include "ThreadServices/CSocketAddress.h"

#include <string>

// Bytes going to or coming from a remote address: a datagram's peer and contents.
class CPacketMessage : public CServiceMessage {
public:
    static constexpr int DIRECTION_INCOMING = 0;
    static constexpr int DIRECTION_OUTGOING = 1;

    // 0.0.0.0 port 0 and an empty buffer.
    explicit CPacketMessage(int direction);
    ~CPacketMessage() override;

    void setRemoteAddress(const CSocketAddress& address) { remoteAddress = address; }
    CSocketAddress getRemoteAddress() const { return remoteAddress; }
    // The buffer becomes an owned copy of the bytes.
    void setPacketBuffer(const void* data, int length);
    CDataBuffer& getPacketBuffer() {
        fillPacketBuffer();
        return packetBuffer;
    }
    const CDataBuffer& getPacketBuffer() const {
        fillPacketBuffer();
        return packetBuffer;
    }
    int getDirection() const { return direction; }

    std::string toString() const override;

protected:
    // A subclass whose bytes are its own until someone asks for the buffer copies them in here,
    // the first time the buffer is asked for.
    virtual void fillPacketBuffer() const {}
    // For that copy.
    void setPacketBufferOnce(const void* data, int length) const;

private:
    CSocketAddress remoteAddress;
    mutable CDataBuffer packetBuffer;
    int direction;
};
