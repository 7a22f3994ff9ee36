#pragma once

#include "ThreadServices/CMessage.h"

class CMediaPacket;

// A transport message of type 4 whose payload is exactly one media packet.
class CMediaMessage : public CMessage {
public:
    // A media message carrying a copy of the packet's bytes.
    explicit CMediaMessage(const CMediaPacket& packet);
    // A copy of a received message; its whole payload is taken as the media packet.
    explicit CMediaMessage(const CMessage& received);

    virtual int getMediaPacketSize() const;
    // A new packet the caller owns, parsed from the payload; parse failures pass on.
    CMediaPacket* getMediaPacket() const;

private:
    int mediaPacketSize;
};
