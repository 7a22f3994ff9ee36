#include "ThreadServices/CService.h"

#include "QXThreads/CAutoPointer.h"
#include "QXThreads/CLogger.h"
#include "QXThreads/CTaskScheduler.h"
#include "QXThreads/CThreadTerminatingException.h"
#include "QXThreads/CTimeStamp.h"
#include "ThreadServices/CPerformActionMessage.h"
#include "ThreadServices/CServiceException.h"
#include "ThreadServices/CServicePerformAction.h"
#include "ThreadServices/CServiceQueue.h"

#include <mutex>

namespace {

// The process-wide registry of services by name pointer. Services are created and
// destroyed on several threads (tests do both), so it is guarded.
struct Registry {
    std::mutex mutex;
    std::map<const char*, CService*> services;
};

Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

} // namespace

// What a timed action hands the scheduler: the service to post to and the action, retained
// by the record until the record is deleted.
class CService::CAlarmRecord {
public:
    CAlarmRecord(CService* service, CActionBase* action) : service(service), action(action) {
        action->refRetain();
    }
    ~CAlarmRecord() { action->refRelease(); }
    CAlarmRecord(const CAlarmRecord&) = delete;
    CAlarmRecord& operator=(const CAlarmRecord&) = delete;

    CService* service;
    CActionBase* action;
};

CService::CService(const char* name)
    : name(name), creationTime(QX_Unix::CTimeStamp().toString()), running(false) {
    Registry& services = registry();
    std::lock_guard<std::mutex> lock(services.mutex);
    services.services[name] = this;
}

CService::~CService() {
    {
        Registry& services = registry();
        std::lock_guard<std::mutex> lock(services.mutex);
        // A later service under the same name pointer replaced this one's entry: keep it.
        auto entry = services.services.find(name);
        if (entry != services.services.end() && entry->second == this) {
            services.services.erase(entry);
        }
    }
    inputQueue.reset();
}

CService* CService::findService(const char* serviceName) {
    Registry& services = registry();
    std::lock_guard<std::mutex> lock(services.mutex);
    auto entry = services.services.find(serviceName);
    return entry == services.services.end() ? nullptr : entry->second;
}

std::string CService::getName() const {
    return name;
}

void CService::log(int level, const std::string& text) const {
    CLogger::getInstance()->log(level, getName() + ": " + text);
}

void CService::defineInputQueue() {
    if (inputQueue != nullptr) {
        throw CServiceException(getName() + ": Input queue already defined");
    }
    inputQueue.reset(new CServiceQueue());
}

void CService::requireInputQueue() const {
    if (inputQueue == nullptr) {
        throw CServiceException(getName() + ": No input queue defined");
    }
}

void CService::push(CServiceMessage* message, CService* source, bool front) {
    requireInputQueue();
    message->setSource(source);
    try {
        if (front) {
            inputQueue->pushFront(message);
        } else {
            inputQueue->push(message);
        }
    } catch (const QX_Thread::CThreadTerminatingException&) {
        // Nobody would ever consume it: a poster waiting for it would wait forever.
        throw CServiceException(getName() + ": Service is stopped");
    }
}

void CService::postMessage(CServiceMessage* message, CService* source) {
    push(message, source, false);
}

void CService::postMessages(std::vector<CServiceMessage*>& messages, CService* source) {
    requireInputQueue();
    for (CServiceMessage* message : messages) {
        message->setSource(source);
    }
    try {
        inputQueue->pushAll(messages);
    } catch (const QX_Thread::CThreadTerminatingException&) {
        throw CServiceException(getName() + ": Service is stopped");
    }
    messages.clear();
}

void CService::postMessageFront(CServiceMessage* message, CService* source) {
    push(message, source, true);
}

CServiceMessage* CService::popMessage() {
    requireInputQueue();
    return inputQueue->pop();
}

void CService::flushInputQueue() {
    requireInputQueue();
    inputQueue->flush();
}

void CService::start() {
    running = true;
}

void CService::stop() {
    if (inputQueue != nullptr) {
        inputQueue->terminate();
    }
    running = false;
}

void CService::resetStatistics() {
    if (inputQueue != nullptr) {
        inputQueue->resetStatistics();
    }
}

void CService::connectOutput(uint16_t port, CService* destination) {
    routingTable[port].push_back(COutputQueueConnection{destination, INPUT_PORT});
}

void CService::deliver(const COutputQueueConnection& connection, CServiceMessage* message) {
    if (connection.port == INPUT_PORT) {
        connection.service->postMessage(message, this);
    } else {
        connection.service->routeMessage(connection.port, message);
    }
}

void CService::routeMessage(uint16_t port, CServiceMessage* message) {
    CAutoPointer<CServiceMessage> owner(message, false);
    auto entry = routingTable.find(port);
    if (entry == routingTable.end() || entry->second.empty()) {
        log(2, "No output queue for message " + message->toString());
        return;
    }
    const std::vector<COutputQueueConnection>& connections = entry->second;
    for (size_t index = 1; index < connections.size(); ++index) {
        CAutoPointer<CServiceMessage> copy(message->replicate(), false);
        if (connections[index].port == INPUT_PORT) {
            deliver(connections[index], copy.get());
            copy.release();
        } else {
            // Routing to another port takes the message over whatever happens.
            copy.release();
            deliver(connections[index], copy.get());
        }
    }
    if (connections[0].port == INPUT_PORT) {
        deliver(connections[0], message);
        owner.release();
    } else {
        owner.release();
        deliver(connections[0], message);
    }
}

void CService::routeMessages(uint16_t port, std::vector<CServiceMessage*>& messages) {
    // Whatever is still in the list when this returns or throws was not handed over.
    struct COwner {
        std::vector<CServiceMessage*>& messages;
        ~COwner() {
            for (CServiceMessage* message : messages) {
                delete message;
            }
            messages.clear();
        }
    } owner{messages};
    if (messages.empty()) {
        return;
    }
    auto entry = routingTable.find(port);
    if (entry == routingTable.end() || entry->second.empty()) {
        for (CServiceMessage* message : messages) {
            log(2, "No output queue for message " + message->toString());
        }
        return;
    }
    const std::vector<COutputQueueConnection>& connections = entry->second;
    auto handOver = [this](const COutputQueueConnection& connection, std::vector<CServiceMessage*>& batch) {
        if (connection.port == INPUT_PORT) {
            connection.service->postMessages(batch, this);
            return;
        }
        // Routing on to another port takes each message over whatever happens.
        while (!batch.empty()) {
            CServiceMessage* message = batch.front();
            batch.erase(batch.begin());
            connection.service->routeMessage(connection.port, message);
        }
    };
    for (size_t index = 1; index < connections.size(); ++index) {
        std::vector<CServiceMessage*> copies;
        COwner copiesOwner{copies};
        copies.reserve(messages.size());
        for (CServiceMessage* message : messages) {
            copies.push_back(message->replicate());
        }
        handOver(connections[index], copies);
    }
    handOver(connections[0], messages);
}

void CService::performAction(CActionBase* action) {
    performAction(action, false);
}

void CService::performAction(CActionBase* action, bool wait) {
    // The notifier outlives the message: a message deleted by a failed post signals it.
    CServiceMessage::CCompletionNotifier notifier;
    CAutoPointer<CServiceMessage> message(new CPerformActionMessage(action), false);
    if (!wait) {
        postMessage(message.get(), nullptr);
        message.release();
        return;
    }
    message.get()->setCompletionNotifier(&notifier);
    postMessage(message.get(), nullptr);
    message.release();
    notifier.wait();
}

int32_t CService::scheduleAction(const QX_Unix::CTimeStamp& dueTime, CActionBase* action) {
    CAutoPointer<CAlarmRecord> record(new CAlarmRecord(this, action), false);
    uint32_t taskId = CTaskScheduler::getInstance()->schedule(CServiceMessage::TYPE_SCHEDULER_ALARM, dueTime,
                                                              &CService::onScheduledAction, record.get());
    record.release();
    return static_cast<int32_t>(taskId);
}

int32_t CService::scheduleRepeatingAction(const QX_Unix::CTimeStamp& firstDueTime, int32_t periodMilliseconds,
                                          CActionBase* action) {
    action->setMultiFire(true);
    CAutoPointer<CAlarmRecord> record(new CAlarmRecord(this, action), false);
    uint32_t taskId = CTaskScheduler::getInstance()->schedulePeriodic(
        CServiceMessage::TYPE_SCHEDULER_ALARM, firstDueTime, static_cast<uint32_t>(periodMilliseconds),
        &CService::onScheduledAction, record.get());
    record.release();
    return static_cast<int32_t>(taskId);
}

// On the scheduler thread, with the scheduler's mutex held: only posts.
void CService::onScheduledAction(CTaskScheduler::CTaskContext* context) {
    CAlarmRecord* record = static_cast<CAlarmRecord*>(context->argument);
    // A one-shot record is done with after this run, also when the post fails (a stopped
    // service); the posted message holds its own reference on the action.
    CAutoPointer<CAlarmRecord> owner(record, false);
    if (context->periodic) {
        owner.release();
    }
    record->service->performAction(record->action);
}

void CService::cancelScheduledAction(int32_t taskId) {
    void* argument = CTaskScheduler::getInstance()->cancel(static_cast<uint32_t>(taskId));
    delete static_cast<CAlarmRecord*>(argument);
}
