#pragma once

#include "ThreadServices/CConnectionStatusUpdateMessage.h"

#include <string>

// A status update of the stream connection service, with the stream's own description of
// a failure for receivers that want it. Its replicas are plain status updates.
class CCFConnectionStatusUpdateMessage : public CConnectionStatusUpdateMessage {
public:
    // No error.
    CCFConnectionStatusUpdateMessage(const CConnectionId& connectionId, int status);

    void setError(const std::string& description) { error = description; }
    // Empty when there is none.
    const std::string& getError() const { return error; }

private:
    std::string error;
};
