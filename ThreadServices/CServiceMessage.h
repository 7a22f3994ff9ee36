#pragma once

#include "QXThreads/CReplicable.h"
#include "QXThreads/CThreadConditionVariable.h"
#include "QXThreads/CThreadMutex.h"

#include <string>

class CService;

// The unit of work posted between services. Its kind is the address of one of the shared
// type-name constants below: consumers compare pointers, never texts, and a derived
// message that adds fields keeps the type name of the class it derives from.
class CServiceMessage : public QX_Common::CReplicable {
public:
    // A one-shot "done" flag through which a poster waits until its message has been
    // consumed: the message's destructor signals it. It lives on the waiting thread's stack.
    class CCompletionNotifier {
    public:
        CCompletionNotifier();
        ~CCompletionNotifier();
        CCompletionNotifier(const CCompletionNotifier&) = delete;
        CCompletionNotifier& operator=(const CCompletionNotifier&) = delete;

        // Returns once signal has been called (at once when it already has).
        void wait();
        void signal();

    private:
        bool done;
        CThreadMutex mutex;
        CThreadConditionVariable condition;
    };

    // The type-name constants, one per kind of message.
    static const char* const TYPE_PERFORM_ACTION;
    static const char* const TYPE_CONNECTION_REQUEST;
    static const char* const TYPE_CONNECTION_STATUS_UPDATE;
    static const char* const TYPE_SEND_CONFIRMATION;
    static const char* const TYPE_PACKET;
    // Not a message kind: the name under which timed actions enter the task scheduler.
    static const char* const TYPE_SCHEDULER_ALARM;

    explicit CServiceMessage(const char* typeName);
    // Signals an attached completion notifier.
    ~CServiceMessage() override;

    const char* getType() const { return typeName; }
    CService* getSource() const { return source; }
    void setSource(CService* service) { source = service; }
    // Attaches the notifier (replacing any earlier one); the message does not own it.
    void setCompletionNotifier(CCompletionNotifier* notifier) { completionNotifier = notifier; }

    // Kinds that can be routed to several destinations override this; the others throw
    // QX_Common::CNotSupportedException.
    CServiceMessage* replicate() const override;
    virtual std::string toString() const;

protected:
    // For replicas: the same kind and source, no notifier.
    CServiceMessage(const CServiceMessage& other);
    CServiceMessage& operator=(const CServiceMessage&) = delete;

private:
    const char* typeName;
    CService* source;
    CCompletionNotifier* completionNotifier;
};
