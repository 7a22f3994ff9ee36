#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QXThreads/CTaskScheduler.h"

class CActionBase;
class CServiceMessage;
class CServiceQueue;

// A named unit of the core that owns an input queue of service messages and consumes it on
// threads of its own. Other threads never touch a service's state directly: they post a
// message, have an action performed on the service's thread, or schedule a timed action.
// How messages are consumed is the subclasses' business (symmetric and run-loop services).
//
// Lifecycle: construct (a subclass that receives messages defines its input queue),
// connect outputs, start once, stop (never from one of its own threads), destroy.
class CService {
public:
    // The port of a connection that posts to the destination's input queue.
    static constexpr uint16_t INPUT_PORT = 0;

    // One destination of an output port.
    class COutputQueueConnection {
    public:
        CService* service;
        uint16_t port;
    };

    // The name is kept by pointer: the caller keeps the text alive (a literal).
    explicit CService(const char* name);
    // Deletes the input queue and the messages still in it, and leaves the registry.
    virtual ~CService();
    CService(const CService&) = delete;
    CService& operator=(const CService&) = delete;

    const char* getServiceName() const { return name; }
    // Seconds, a point and microseconds of the construction time.
    std::string getCreationTime() const { return creationTime; }
    // The name as a text; the framework's failure and log texts begin with it.
    virtual std::string getName() const;

    // Throws CServiceException "<name>: Input queue already defined" the second time.
    void defineInputQueue();
    bool hasInputQueue() const { return inputQueue != nullptr; }
    CServiceQueue* getInputQueue() const { return inputQueue.get(); }

    // Ownership of the message passes to the queue. Without an input queue, or once the
    // service has been stopped, CServiceException is thrown and the message stays the
    // caller's.
    virtual void postMessage(CServiceMessage* message, CService* source);
    // Posts every message, in order, in one hand-over (one lock, one wake-up of the consumer);
    // takes them all over and clears the list. Refused as postMessage is, and then every message
    // stays the caller's, still in the list. A service that looks at each message posted to it
    // in postMessage sees none of these.
    virtual void postMessages(std::vector<CServiceMessage*>& messages, CService* source);
    // As postMessage, ahead of every queued message.
    virtual void postMessageFront(CServiceMessage* message, CService* source);
    // Blocking; throws QX_Thread::CThreadTerminatingException once the service stops.
    CServiceMessage* popMessage();
    // Deletes every queued message.
    void flushInputQueue();

    virtual void start();
    // Terminates the input queue: every waiting and later pop throws, later posts are
    // refused, and messages still queued are never consumed.
    virtual void stop();
    bool isRunning() const { return running.load(); }
    virtual void resetStatistics();

    // Each message routed to the port goes to the destination's input queue; a destination
    // connected twice receives each message twice. Outputs are connected before start.
    void connectOutput(uint16_t port, CService* destination);
    // Takes the message over. The first connection gets the message itself, the others
    // replicas (delivered first, in list order); a port without connections logs and drops
    // the message.
    void routeMessage(uint16_t port, CServiceMessage* message);
    // As routeMessage for each message of the list in turn, but each destination takes them all
    // in one hand-over. Takes every message over and clears the list.
    void routeMessages(uint16_t port, std::vector<CServiceMessage*>& messages);

    // Has the action performed on this service's thread. Without wait the call returns at
    // once; with wait it returns once the action has run (whether or not it threw). A
    // synchronous call must not come from one of this service's own threads.
    void performAction(CActionBase* action);
    void performAction(CActionBase* action, bool wait);

    // Posts the action to this service when the due time comes; returns the scheduler's task
    // id. A due time not in the future throws QX_Common::CArgumentException.
    int32_t scheduleAction(const QX_Unix::CTimeStamp& dueTime, CActionBase* action);
    // Posts the action every period, each run due one period after the previous run ended,
    // until cancelled. The action becomes multi-fire.
    int32_t scheduleRepeatingAction(const QX_Unix::CTimeStamp& firstDueTime, int32_t periodMilliseconds,
                                    CActionBase* action);
    // Throws QX_Common::CArgumentException "Invalid task ID" for an id the scheduler does not
    // hold (never issued, cancelled, or a one-shot task that has run).
    static void cancelScheduledAction(int32_t taskId);

    // The service registered under the name pointer, null when there is none.
    static CService* findService(const char* name);

protected:
    void requireInputQueue() const;
    // Logs one line at the level, the service's name first.
    void log(int level, const std::string& text) const;

private:
    class CAlarmRecord;
    static void onScheduledAction(CTaskScheduler::CTaskContext* context);
    void deliver(const COutputQueueConnection& connection, CServiceMessage* message);
    void push(CServiceMessage* message, CService* source, bool front);

    const char* name;
    std::string creationTime;
    std::unique_ptr<CServiceQueue> inputQueue;
    std::atomic<bool> running;
    std::map<uint16_t, std::vector<COutputQueueConnection>> routingTable;
};
