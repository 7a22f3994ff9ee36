#include "ThreadServices/CCFConnectionStatusUpdateMessage.h"

CCFConnectionStatusUpdateMessage::CCFConnectionStatusUpdateMessage(const CConnectionId& connectionId,
                                                                   int status)
    : CConnectionStatusUpdateMessage(connectionId, status) {}
