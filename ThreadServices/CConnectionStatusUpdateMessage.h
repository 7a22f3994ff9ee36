#pragma once

#include "QXThreads/ConnectionFailureCause.h"
#include "ThreadServices/CConnectionId.h"
#include "ThreadServices/CServiceMessage.h"

// What became of a connection: established, terminated, or could not connect, with the
// cause of a failure.
class CConnectionStatusUpdateMessage : public CServiceMessage {
public:
    static constexpr int STATUS_ESTABLISHED = 0;
    static constexpr int STATUS_TERMINATED = 1;
    static constexpr int STATUS_COULD_NOT_CONNECT = 2;

    // The failure cause is "Unknown" until set.
    CConnectionStatusUpdateMessage(const CConnectionId& connectionId, int status);

    int getStatus() const { return status; }
    CConnectionId getConnectionId() const { return connectionId; }
    int getFailureCause() const { return failureCause; }
    void setFailureCause(int cause) { failureCause = cause; }

    // A plain status update with the same kind, source, id, status and cause.
    CConnectionStatusUpdateMessage* replicate() const override;

protected:
    CConnectionStatusUpdateMessage(const CConnectionStatusUpdateMessage& other);

private:
    CConnectionId connectionId;
    int status;
    int failureCause;
};
