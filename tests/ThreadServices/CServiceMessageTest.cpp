#include "ThreadServices/CServiceMessage.h"
#include "QXThreads/CIllegalStateException.h"
#include "QXThreads/CNotSupportedException.h"
#include "ServiceTestSupport.h"
#include "tests/QXThreads/BlockedThread.h"
#include "ThreadServices/CPerformActionMessage.h"
#include "ThreadServices/CServicePerformAction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <unistd.h>

using namespace ServiceTestSupport;

namespace {

// A reference-counted parameter that reports its deletion.
class CParameter : public CRefCountedObject {
public:
    explicit CParameter(std::atomic<int>* deletions) : deletions(deletions) {}
    ~CParameter() override { ++*deletions; }
    std::atomic<int>* deletions;
};

class CTarget {
public:
    void noResult() { ++calls; }
    void withParameter(CParameter* parameter) {
        ++calls;
        seen = parameter;
    }
    int32_t withResult() { return 42; }
    int32_t withParameterAndResult(CParameter* parameter) { return parameter == nullptr ? -1 : 7; }
    void throwing(CParameter* parameter) { throw QX_Common::CIllegalStateException("target failed"); }
    virtual int32_t virtualResult() { return 1; }
    virtual ~CTarget() = default;

    int calls = 0;
    CParameter* seen = nullptr;
};

class CDerivedTarget : public CTarget {
public:
    int32_t virtualResult() override { return 2; }
};

// An action is created with count 0 and adopted by its first holder.
template <class A> int32_t performHeld(A* action) {
    action->refRetain();
    int32_t result = action->perform();
    action->refRelease();
    return result;
}

TEST(CServiceMessageTest, KindsAreToldApartByTheAddressOfTheTypeName) {
    static const char lookAlike[] = "PerformAction";
    CServiceMessage imitation(lookAlike);
    CServiceMessage genuine(CServiceMessage::TYPE_PERFORM_ACTION);
    EXPECT_NE(CServiceMessage::TYPE_PERFORM_ACTION, imitation.getType());
    EXPECT_EQ(CServiceMessage::TYPE_PERFORM_ACTION, genuine.getType());
    EXPECT_EQ(imitation.toString(), genuine.toString());

    const char* const names[] = {CServiceMessage::TYPE_PERFORM_ACTION,
                                 CServiceMessage::TYPE_CONNECTION_REQUEST,
                                 CServiceMessage::TYPE_CONNECTION_STATUS_UPDATE,
                                 CServiceMessage::TYPE_SEND_CONFIRMATION,
                                 CServiceMessage::TYPE_PACKET,
                                 CServiceMessage::TYPE_SCHEDULER_ALARM};
    for (const char* first : names) {
        for (const char* second : names) {
            EXPECT_EQ(first == second, std::string(first) == second);
        }
    }
}

TEST(CServiceMessageTest, APerformActionMessagePrintsItsKindAndCannotBeCopied) {
    CTarget target;
    CPerformActionMessage message(new CAction<CTarget>(&target, &CTarget::noResult));
    EXPECT_EQ("CServiceMessage(PerformAction)", message.toString());
    EXPECT_EQ(CServiceMessage::TYPE_PERFORM_ACTION, message.getType());
    try {
        delete message.replicate();
        FAIL();
    } catch (const QX_Common::CNotSupportedException& exception) {
        EXPECT_EQ("Exception: replicate: Replication of object is not supported for this type",
                  exception.getMessage());
    }
}

// A poster waiting on a notifier, on a thread of its own so that a wait that never returns
// fails the test instead of hanging it.
class CWaitingPoster {
public:
    explicit CWaitingPoster(CServiceMessage::CCompletionNotifier* notifier)
        : notifier(notifier), thread([this, notifier] {
              threadId = ::gettid();
              started.open();
              notifier->wait();
              returned.open();
          }) {}
    // Releases a poster that a failed check left waiting, so that the test ends.
    ~CWaitingPoster() {
        notifier->signal();
        thread.join();
    }

    // True once the poster sleeps in its wait (or has already returned from it).
    bool waitsOrReturned() {
        return started.wait() && (TestSupport::waitUntilBlocked(threadId) || returned.isOpen());
    }

    CLatch started;
    CLatch returned;

private:
    CServiceMessage::CCompletionNotifier* notifier;
    pid_t threadId = 0;
    std::thread thread;
};

TEST(CServiceMessageTest, TheNotifierReleasesItsWaiterWhenTheMessageDies) {
    // Deleted before the wait: the wait returns at once.
    {
        CServiceMessage::CCompletionNotifier notifier;
        CServiceMessage* message = new CServiceMessage(CServiceMessage::TYPE_PACKET);
        message->setCompletionNotifier(&notifier);
        delete message;
        CWaitingPoster poster(&notifier);
        EXPECT_TRUE(poster.returned.wait());
    }
    // Deleted on another thread while the poster waits.
    CServiceMessage::CCompletionNotifier notifier;
    CServiceMessage* message = new CServiceMessage(CServiceMessage::TYPE_PACKET);
    message->setCompletionNotifier(&notifier);
    CWaitingPoster poster(&notifier);
    ASSERT_TRUE(poster.waitsOrReturned());
    EXPECT_FALSE(poster.returned.isOpen()) << "the wait returned while the message lived";
    std::thread consumer([&] { delete message; });
    consumer.join();
    EXPECT_TRUE(poster.returned.wait());
}

TEST(CServiceMessageTest, AnActionCallsItsOneMethodAndReturnsItsResult) {
    CTarget target;
    std::atomic<int> deletions(0);
    CParameter* parameter = new CParameter(&deletions);

    EXPECT_EQ(0, performHeld(new CAction<CTarget>(&target, &CTarget::noResult)));
    EXPECT_EQ(42, performHeld(new CAction<CTarget>(&target, &CTarget::withResult)));
    EXPECT_EQ(0, performHeld(new CAction<CTarget, CParameter*>(&target, &CTarget::withParameter, parameter)));
    EXPECT_EQ(parameter, target.seen);
    EXPECT_EQ(7, performHeld(new CAction<CTarget, CParameter*>(&target, &CTarget::withParameterAndResult,
                                                               parameter)));
    EXPECT_EQ(-1, performHeld(new CAction<CTarget, CParameter*>(&target, &CTarget::withParameterAndResult,
                                                                static_cast<CParameter*>(nullptr))));
    EXPECT_EQ(2, target.calls);

    // A virtual method is called through the target's own class.
    CDerivedTarget derived;
    EXPECT_EQ(2, performHeld(new CAction<CTarget>(&derived, &CTarget::virtualResult)));

    EXPECT_EQ(0, deletions.load());
    parameter->refRelease();
    EXPECT_EQ(1, deletions.load());
}

TEST(CServiceMessageTest, AnActionHoldsNoParameterAfterItsRunEvenWhenTheMethodThrew) {
    CTarget target;
    std::atomic<int> deletions(0);
    for (bool throwing : {false, true}) {
        CParameter* parameter = new CParameter(&deletions);
        auto* action = new CAction<CTarget, CParameter*>(
            &target, throwing ? &CTarget::throwing : &CTarget::withParameter, parameter);
        action->refRetain();
        parameter->refRelease();
        EXPECT_EQ(int(throwing), deletions.load());
        EXPECT_EQ(parameter, action->getParameter());
        if (throwing) {
            EXPECT_THROW(action->perform(), QX_Common::CIllegalStateException);
        } else {
            action->perform();
        }
        EXPECT_EQ(nullptr, action->getParameter());
        EXPECT_EQ(1 + int(throwing), deletions.load());
        action->refRelease();
    }
}

TEST(CServiceMessageTest, SettingAParameterKeepsExactlyOneReference) {
    CTarget target;
    std::atomic<int> deletions(0);
    CParameter* first = new CParameter(&deletions);
    CParameter* second = new CParameter(&deletions);
    auto* action = new CAction<CTarget, CParameter*>(&target, &CTarget::withParameter, first);
    action->refRetain();
    action->setParameter(first);
    EXPECT_EQ(2, first->getRefCount());
    action->setParameter(nullptr);
    EXPECT_EQ(first, action->getParameter());
    action->setParameter(second);
    EXPECT_EQ(1, first->getRefCount());
    EXPECT_EQ(2, second->getRefCount());
    first->refRelease();
    second->refRelease();
    EXPECT_EQ(1, deletions.load());
    action->refRelease();
    EXPECT_EQ(2, deletions.load());
}

TEST(CServiceMessageTest, TheMessageAdoptsItsActionAndItsDeletionReleasesIt) {
    CTarget target;
    std::atomic<int> deletions(0);
    CParameter* parameter = new CParameter(&deletions);
    auto* action = new CAction<CTarget, CParameter*>(&target, &CTarget::withParameter, parameter);
    parameter->refRelease();
    EXPECT_EQ(0, action->getRefCount());
    auto* message = new CPerformActionMessage(action);
    EXPECT_EQ(1, action->getRefCount());
    EXPECT_EQ(action, message->getAction());
    delete message;
    // The action died with its only holder, and its parameter with it.
    EXPECT_EQ(1, deletions.load());
}

TEST(CServiceMessageTest, ASingleFireActionRunsOnceAndAMultiFireOneAnyNumberOfTimes) {
    CTarget target;
    auto* multi = new CAction<CTarget>(&target, &CTarget::noResult);
    multi->refRetain();
    multi->setMultiFire(true);
    for (int run = 0; run < 3; ++run) {
        multi->perform();
    }
    EXPECT_EQ(3, target.calls);
    multi->refRelease();

    EXPECT_DEATH(
        {
            CTarget local;
            auto* single = new CAction<CTarget>(&local, &CTarget::noResult);
            single->refRetain();
            single->perform();
            single->perform();
        },
        "multiFire \\|\\| !called");
}

} // namespace
