#include "ThreadServices/CServiceMessage.h"

#include "QXThreads/CNotSupportedException.h"
#include "QXThreads/CThreadMutexLocker.h"

namespace {
// Distinct arrays, so that every constant has an address of its own whatever the compiler
// does with equal literals elsewhere.
const char performActionText[] = "PerformAction";
const char connectionRequestText[] = "ConnectionRequestMessage";
const char connectionStatusUpdateText[] = "ConnectionStatusUpdateMessage";
const char sendConfirmationText[] = "SendConfirmationMessage";
const char packetText[] = "PacketMessage";
const char schedulerAlarmText[] = "SchedulerAlarmMessage";
} // namespace

const char* const CServiceMessage::TYPE_PERFORM_ACTION = performActionText;
const char* const CServiceMessage::TYPE_CONNECTION_REQUEST = connectionRequestText;
const char* const CServiceMessage::TYPE_CONNECTION_STATUS_UPDATE = connectionStatusUpdateText;
const char* const CServiceMessage::TYPE_SEND_CONFIRMATION = sendConfirmationText;
const char* const CServiceMessage::TYPE_PACKET = packetText;
const char* const CServiceMessage::TYPE_SCHEDULER_ALARM = schedulerAlarmText;

CServiceMessage::CCompletionNotifier::CCompletionNotifier() : done(false), mutex(), condition(&mutex) {}

CServiceMessage::CCompletionNotifier::~CCompletionNotifier() = default;

void CServiceMessage::CCompletionNotifier::wait() {
    CThreadMutexLocker locker(&mutex);
    locker.lock();
    while (!done) {
        condition.wait();
    }
}

void CServiceMessage::CCompletionNotifier::signal() {
    CThreadMutexLocker locker(&mutex);
    locker.lock();
    done = true;
    condition.signal();
}

CServiceMessage::CServiceMessage(const char* typeName)
    : typeName(typeName), source(nullptr), completionNotifier(nullptr) {}

CServiceMessage::CServiceMessage(const CServiceMessage& other)
    : QX_Common::CReplicable(), typeName(other.typeName), source(other.source), completionNotifier(nullptr) {}

CServiceMessage::~CServiceMessage() {
    if (completionNotifier != nullptr) {
        completionNotifier->signal();
    }
}

CServiceMessage* CServiceMessage::replicate() const {
    throw QX_Common::CNotSupportedException("Replication of object is not supported for this type",
                                            "replicate");
}

std::string CServiceMessage::toString() const {
    return std::string("CServiceMessage(") + typeName + ")";
}
