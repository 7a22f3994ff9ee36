#pragma once

#include "QXThreads/COwnedPointer.h"
#include "ThreadServices/CConnectionId.h"
#include "ThreadServices/CPacketMessage.h"

#include <memory>

class CMessage;

// A transport message on its way to or from a connection. The packet buffer holds a copy of
// the message's bytes, made when the buffer is first asked for (the transport itself never
// needs it, so a message crosses the threads without being copied). A sender may place an
// object in the confirmation holder and ask for it back in a send confirmation once the peer has
// acknowledged the message.
class CMessagePacketMessage : public CPacketMessage {
public:
    // Takes the message over; the remote address is the id's.
    CMessagePacketMessage(int direction, CMessage* message, const CConnectionId& connectionId);
    ~CMessagePacketMessage() override;

    // Still owned by the packet message.
    CMessage* getMessage() const { return message.get(); }
    // Hands the message over to the caller (the transport that queues it); the packet message
    // keeps none afterwards, and its buffer stays as it is then.
    CMessage* takeMessage() { return message.release(); }
    CConnectionId getConnectionId() const { return connectionId; }
    bool isConfirmationRequested() const { return confirmationRequested; }
    void setConfirmationRequested(bool requested) { confirmationRequested = requested; }
    QX_Common::COwnedPointer& getConfirmation() { return confirmation; }

protected:
    void fillPacketBuffer() const override;

private:
    std::unique_ptr<CMessage> message;
    // True once the buffer holds the message's bytes.
    mutable bool bufferFilled = false;
    QX_Common::COwnedPointer confirmation;
    bool confirmationRequested;
    CConnectionId connectionId;
};
