#include "ThreadServices/CSendConfirmationMessage.h"

CSendConfirmationMessage::CSendConfirmationMessage(const CConnectionId& connectionId,
                                                   QX_Common::COwnedPointer& confirmation)
    : CServiceMessage(TYPE_SEND_CONFIRMATION), connectionId(connectionId) {
    this->confirmation = confirmation;
}

// Copying the holder replicates the object it holds.
CSendConfirmationMessage::CSendConfirmationMessage(const CSendConfirmationMessage& other)
    : CServiceMessage(other), connectionId(other.connectionId), confirmation(other.confirmation) {}

CSendConfirmationMessage::~CSendConfirmationMessage() = default;

CSendConfirmationMessage* CSendConfirmationMessage::replicate() const {
    return new CSendConfirmationMessage(*this);
}
