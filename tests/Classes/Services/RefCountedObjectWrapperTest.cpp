#include "Classes/Services/RefCountedObjectWrapper.h"

#include "Classes/Services/MainThread.h"
#include "QXThreads/CRefCountedObject.h"
#include "tests/support/QtTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Counts its own deletion, so a test sees when the last reference went.
class CTracked : public CRefCountedObject {
public:
    explicit CTracked(std::atomic<int>& deletions) : deletions(deletions) {}
    ~CTracked() override { ++deletions; }

private:
    std::atomic<int>& deletions;
};

class COther : public CRefCountedObject {};

TEST(RefCountedObjectWrapperTest, AllCopiesShareOneReferenceAndTheLastCopyReleasesIt) {
    std::atomic<int> deletions{0};
    auto* object = new CTracked(deletions);
    {
        RefCountedObjectWrapper wrapper = RefCountedObjectWrapper::wrapperWithObject(object);
        EXPECT_EQ(object->getRefCount(), 2);
        EXPECT_EQ(wrapper.object(), object);
        EXPECT_EQ(wrapper.objectAs<CTracked>(), object);
        EXPECT_EQ(wrapper.objectAs<COther>(), nullptr);
        {
            RefCountedObjectWrapper copy = wrapper;
            RefCountedObjectWrapper assigned;
            assigned = copy;
            EXPECT_EQ(object->getRefCount(), 2);
            EXPECT_EQ(assigned.object(), object);
        }
        EXPECT_EQ(object->getRefCount(), 2);
        // The maker's own reference goes; the wrapper's keeps the object.
        object->refRelease();
        EXPECT_EQ(deletions.load(), 0);
        EXPECT_EQ(object->getRefCount(), 1);
    }
    EXPECT_EQ(deletions.load(), 1);

    const RefCountedObjectWrapper empty = RefCountedObjectWrapper::initWithObject(nullptr);
    EXPECT_EQ(empty.object(), nullptr);
    EXPECT_FALSE(empty);
    EXPECT_EQ(RefCountedObjectWrapper().objectAs<CTracked>(), nullptr);
}

TEST(RefCountedObjectWrapperTest, KeepsAnObjectAliveAcrossTheHopFromAWorkerToTheMainThread) {
    std::atomic<int> deletions{0};
    std::atomic<int> countSeenOnMain{-1};
    std::thread worker([&] {
        auto* object = new CTracked(deletions);
        const RefCountedObjectWrapper wrapper(object);
        // The worker gives up its own reference before the main thread looks.
        object->refRelease();
        MainThread::performAndWait([wrapper, &countSeenOnMain, &deletions] {
            EXPECT_TRUE(MainThread::isMainThread());
            EXPECT_EQ(deletions.load(), 0);
            countSeenOnMain = wrapper.objectAs<CTracked>()->getRefCount();
        });
    });
    // The worker waits on the main thread, whose events this wait runs.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return countSeenOnMain.load() >= 0; }));
    worker.join();
    EXPECT_EQ(countSeenOnMain.load(), 1);
    EXPECT_EQ(deletions.load(), 1);
}

} // namespace
