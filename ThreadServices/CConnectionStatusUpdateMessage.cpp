#include "ThreadServices/CConnectionStatusUpdateMessage.h"

CConnectionStatusUpdateMessage::CConnectionStatusUpdateMessage(const CConnectionId& connectionId, int status)
    : CServiceMessage(TYPE_CONNECTION_STATUS_UPDATE), connectionId(connectionId), status(status),
      failureCause(ConnectionFailureCauseUnknown) {}

CConnectionStatusUpdateMessage::CConnectionStatusUpdateMessage(const CConnectionStatusUpdateMessage& other)
    : CServiceMessage(other), connectionId(other.connectionId), status(other.status),
      failureCause(other.failureCause) {}

CConnectionStatusUpdateMessage* CConnectionStatusUpdateMessage::replicate() const {
    return new CConnectionStatusUpdateMessage(*this);
}
