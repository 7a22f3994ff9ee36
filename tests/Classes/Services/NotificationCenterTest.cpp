#include "Classes/Services/NotificationCenter.h"

#include "Classes/Services/MainThread.h"
#include "tests/support/QtTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(NotificationCenterTest, APostReachesTheObserversOfItsNameInOrderOnTheMainThread) {
    NotificationCenter center;
    QObject first;
    QObject second;
    QStringList seen;
    center.addObserver(&first, Notifications::FriendsArrayChanged,
                       [&](const Notification& n) { seen << "first " + n.name; });
    center.addObserver(&second, Notifications::FriendsArrayChanged,
                       [&](const Notification& n) { seen << "second " + n.userInfo.value("count").toString(); });
    center.addObserver(&second, Notifications::GandryDisconnected, [&](const Notification&) { seen << "other"; });

    center.postNotification(Notifications::FriendsArrayChanged, &first, {{"count", 3}});
    EXPECT_EQ(seen, (QStringList{"first kFriendsArrayChangedNotification", "second 3"}));

    seen.clear();
    std::atomic<bool> handledOnMain{true};
    center.addObserver(&first, Notifications::GandryRegistered,
                       [&](const Notification&) { handledOnMain = handledOnMain && MainThread::isMainThread(); seen << "registered"; });
    std::thread worker([&] { center.postNotification(Notifications::GandryRegistered); });
    worker.join();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringList{"registered"});
    EXPECT_TRUE(handledOnMain);
}

TEST(NotificationCenterTest, ADestroyedOrRemovedObserverIsNoLongerCalled) {
    NotificationCenter center;
    int calls = 0;
    auto* leaving = new QObject;
    QObject staying;
    center.addObserver(leaving, "n", [&](const Notification&) { ++calls; });
    center.addObserver(&staying, "n", [&](const Notification&) { ++calls; });
    center.addObserver(&staying, "m", [&](const Notification&) { calls += 100; });
    delete leaving;
    center.postNotification("n");
    EXPECT_EQ(calls, 1);

    center.removeObserver(&staying, "n");
    center.postNotification("n");
    center.postNotification("m");
    EXPECT_EQ(calls, 101);
    center.removeObserver(&staying);
    center.postNotification("m");
    EXPECT_EQ(calls, 101);
}

TEST(NotificationCenterTest, AnObserverRemovedByAnEarlierHandlerOfTheSamePostIsSkipped) {
    NotificationCenter center;
    QObject first;
    auto* second = new QObject;
    int secondCalls = 0;
    center.addObserver(&first, "n", [&](const Notification&) { delete second; });
    center.addObserver(second, "n", [&](const Notification&) { ++secondCalls; });
    center.postNotification("n");
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenterTest, APostQueuedFromAWorkerSkipsAnObserverGoneBeforeItArrives) {
    auto* observer = new QObject;
    int calls = 0;
    NotificationCenter::defaultCenter().addObserver(observer, "late", [&](const Notification&) { ++calls; });
    std::thread worker([] { NotificationCenter::defaultCenter().postNotification("late"); });
    worker.join();
    delete observer;
    bool flushed = false;
    MainThread::perform([&] { flushed = true; });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return flushed; }));
    EXPECT_EQ(calls, 0);
}

} // namespace
