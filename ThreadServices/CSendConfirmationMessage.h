#pragma once

#include "QXThreads/COwnedPointer.h"
#include "ThreadServices/CConnectionId.h"
#include "ThreadServices/CServiceMessage.h"

// Tells a sender that the peer acknowledged a message it asked a confirmation for, handing
// back the object the sender placed in the message's confirmation holder.
class CSendConfirmationMessage : public CServiceMessage {
public:
    // Takes the object over from the holder, which is left empty.
    CSendConfirmationMessage(const CConnectionId& connectionId, QX_Common::COwnedPointer& confirmation);
    ~CSendConfirmationMessage() override;

    CConnectionId getConnectionId() const { return connectionId; }
    QX_Common::COwnedPointer& getConfirmation() { return confirmation; }

    // The same kind, source and id, with a replica of the confirmation object.
    CSendConfirmationMessage* replicate() const override;

private:
    CSendConfirmationMessage(const CSendConfirmationMessage& other);

    CConnectionId connectionId;
    QX_Common::COwnedPointer confirmation;
};
