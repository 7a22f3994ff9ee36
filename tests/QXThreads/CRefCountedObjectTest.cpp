#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/CRefCountedObjectComparator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__)
// GCC takes the class's delete for a plain free of the base's address; the class frees the
// block from the most derived object's address, which is what the test below checks.
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif

namespace {

// Counts destructor runs and remembers which thread ran the last one.
struct DestructionLog {
    int destructions = 0;
    std::thread::id thread;
};

class CTrackedObject : public CRefCountedObject {
public:
    explicit CTrackedObject(DestructionLog& log) : log(log) {}
    CTrackedObject(DestructionLog& log, int allocationType) : CRefCountedObject(allocationType), log(log) {}
    ~CTrackedObject() override {
        ++log.destructions;
        log.thread = std::this_thread::get_id();
    }

private:
    DestructionLog& log;
};

// Puts the counted base behind another polymorphic base, so that the base's address is
// not the start of the allocated block.
class COtherBase {
public:
    virtual ~COtherBase() = default;
    long padding[3] = {1, 2, 3};
};

class CSecondBaseObject : public COtherBase, public CTrackedObject {
public:
    explicit CSecondBaseObject(DestructionLog& log) : CTrackedObject(log) {}
};

class CThrowingObject : public CRefCountedObject {
public:
    CThrowingObject() { throw std::runtime_error("constructor failed"); }
};

// Lets the death tests reach counts that the public operations never produce.
class CCorruptibleObject : public CRefCountedObject {
public:
    explicit CCorruptibleObject(int allocationType) : CRefCountedObject(allocationType) {}
    void setCount(int count) { refCount = count; }
};

TEST(CRefCountedObjectTest, CountsAndAllocationTypeShowInThePrintedForm) {
    DestructionLog log;
    auto* counted = new CTrackedObject(log);
    EXPECT_EQ(counted->toString(), "RefCountedObject(refCount=1, allocationType=1)");
    EXPECT_EQ(counted->refRetain(), counted);
    EXPECT_EQ(counted->toString(), "RefCountedObject(refCount=2, allocationType=1)");
    counted->refRelease();
    EXPECT_EQ(log.destructions, 0);
    counted->refRelease();
    EXPECT_EQ(log.destructions, 1);
}

TEST(CRefCountedObjectTest, FirstHolderAdoptsAnUncountedObject) {
    DestructionLog log;
    auto* uncounted = new CTrackedObject(log, 0);
    EXPECT_EQ(uncounted->toString(), "RefCountedObject(refCount=0, allocationType=0)");
    uncounted->refRetain();
    EXPECT_EQ(uncounted->toString(), "RefCountedObject(refCount=1, allocationType=1)");
    uncounted->refRelease();
    EXPECT_EQ(log.destructions, 1);
}

TEST(CRefCountedObjectTest, LastReleaseDeletesOnceOnTheReleasingThread) {
    DestructionLog log;
    auto* object = new CTrackedObject(log);
    std::thread::id releasingThread;
    std::thread releaser([&] {
        releasingThread = std::this_thread::get_id();
        object->refRelease();
    });
    releaser.join();
    EXPECT_EQ(log.destructions, 1);
    EXPECT_EQ(log.thread, releasingThread);
}

TEST(CRefCountedObjectTest, ReleaseFreesTheWholeBlockWhenTheCountedBaseIsNotFirst) {
    DestructionLog log;
    CSecondBaseObject* object = new CSecondBaseObject(log);
    CRefCountedObject* counted = object;
    ASSERT_NE(static_cast<void*>(counted), static_cast<void*>(object));
    counted->refRelease(); // the address sanitizer reports a free of the wrong address
    EXPECT_EQ(log.destructions, 1);
}

TEST(CRefCountedObjectTest, ConstructorFailureInsideNewFreesTheBlock) {
    // The leak checker at exit reports the block if it is not freed.
    EXPECT_THROW(new CThrowingObject(), std::runtime_error);
}

TEST(CRefCountedObjectTest, CopyIsANewObjectCountedOnce) {
    CRefCountedObject original;
    original.refRetain();
    CRefCountedObject copy(original);
    EXPECT_EQ(copy.getRefCount(), 1);
    EXPECT_EQ(copy.getAllocationType(), 1);
    copy = original;
    EXPECT_EQ(copy.getRefCount(), 1);
    EXPECT_EQ(original.getRefCount(), 2);
}

TEST(CRefCountedObjectTest, ConcurrentRetainsAndReleasesKeepTheCountExact) {
    DestructionLog log;
    auto* object = new CTrackedObject(log);
    constexpr int threads = 4;
    constexpr int rounds = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([object] {
            for (int i = 0; i < rounds; ++i) {
                object->refRetain();
                object->refRetain();
                object->refRelease();
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(object->getRefCount(), 1 + threads * rounds);
    std::vector<std::thread> releasers;
    for (int t = 0; t < threads; ++t) {
        releasers.emplace_back([object] {
            for (int i = 0; i < rounds; ++i) {
                object->refRelease();
            }
        });
    }
    for (auto& releaser : releasers) {
        releaser.join();
    }
    EXPECT_EQ(log.destructions, 0);
    object->refRelease();
    EXPECT_EQ(log.destructions, 1);
}

TEST(CRefCountedObjectTest, IdentityOrderIsStrict) {
    DestructionLog log;
    CTrackedObject first(log);
    CTrackedObject second(log);
    EXPECT_FALSE(first.lessThan(&first));
    EXPECT_NE(first.lessThan(&second), second.lessThan(&first));

    std::set<CRefCountedObject*, CRefCountedObjectComparator> keys{&first, &second, &first};
    EXPECT_EQ(keys.size(), 2u);
}

TEST(CRefCountedObjectTest, TracedObjectWritesEachCountChangeAndItsDeletion) {
    DestructionLog log;
    auto* object = new CTrackedObject(log);
    object->setTraceEnabled(true);
    std::ostringstream address;
    address << static_cast<const void*>(object);

    testing::internal::CaptureStderr();
    object->refRetain();
    object->refRelease();
    object->refRelease();
    const std::string trace = testing::internal::GetCapturedStderr();

    const std::string prefix = "Object " + address.str();
    EXPECT_EQ(trace, prefix + " retained refcount=1\n" + prefix + " released refcount=2\n" + prefix +
                         " released refcount=1\n" + prefix + " deleted refcount=0\n");
}

TEST(CRefCountedObjectTest, UntracedObjectWritesNothing) {
    DestructionLog log;
    auto* object = new CTrackedObject(log);
    testing::internal::CaptureStderr();
    object->refRetain();
    object->refRelease();
    object->refRelease();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

struct CountingErrorCase {
    const char* name;
    void (*provoke)();
    const char* assertion;
};

class CRefCountedObjectDeathTest : public testing::TestWithParam<CountingErrorCase> {};

TEST_P(CRefCountedObjectDeathTest, CountingErrorStopsTheProcessWithItsAssertion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GetParam().provoke(), GetParam().assertion);
}

INSTANTIATE_TEST_SUITE_P(CountingErrors, CRefCountedObjectDeathTest,
                         testing::Values(CountingErrorCase{"ReleaseBelowZero",
                                                           [] {
                                                               auto* object = new CCorruptibleObject(0);
                                                               object->refRelease();
                                                           },
                                                           "refCount > 0"},
                                         CountingErrorCase{"RetainOfNegativeUncountedObject",
                                                           [] {
                                                               auto* object = new CCorruptibleObject(0);
                                                               object->setCount(-1);
                                                               object->refRetain();
                                                           },
                                                           "refCount >= 0"},
                                         CountingErrorCase{"DeleteWhileHeld",
                                                           [] {
                                                               auto* object = new CCorruptibleObject(1);
                                                               delete object;
                                                           },
                                                           "object->refCount == 0"}),
                         [](const testing::TestParamInfo<CountingErrorCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CRefCountedObjectDeathTest, RetainOfNegativeCountedObjectAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* object = new CCorruptibleObject(1);
            object->setCount(-1);
            object->refRetain();
        },
        "");
}

} // namespace
