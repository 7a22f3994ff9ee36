#include "QXThreads/CRefCountedQueue.h"
#include "tests/QXThreads/CTracked.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::CTracked;

TEST(CRefCountedQueueTest, HoldsEachElementOnceInFirstInFirstOutOrder) {
    int deleted = 0;
    CTracked* first = new CTracked(deleted);
    CTracked* second = new CTracked(deleted);
    CRefCountedQueue<CTracked*> queue;
    queue.push(first);
    queue.push(second);
    first->refRelease();
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(queue.front(), first);
    EXPECT_EQ(first->getRefCount(), 1);
    queue.pop();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(queue.front(), second);
    EXPECT_EQ(second->getRefCount(), 2);
    queue.pop();
    EXPECT_EQ(second->getRefCount(), 1);
    EXPECT_TRUE(queue.empty());
    second->refRelease();
}

TEST(CRefCountedQueueTest, DestroyingTheQueueReleasesEachRemainingElementOnce) {
    int deleted = 0;
    CTracked* elements[3];
    auto* queue = new CRefCountedQueue<CTracked*>();
    for (CTracked*& element : elements) {
        element = new CTracked(deleted);
        queue->push(element);
    }
    queue->refRelease();
    for (CTracked* element : elements) {
        EXPECT_EQ(element->getRefCount(), 1);
        element->refRelease();
    }
    EXPECT_EQ(deleted, 3);
}

TEST(CRefCountedQueueTest, PoppingAnEmptyQueueStopsTheProcess) {
    CRefCountedQueue<CTracked*> queue;
    EXPECT_DEATH(queue.pop(), "!empty\\(\\)");
}

} // namespace
