/*
 * Tests CAutoPointer ownership using CRecorded, which appends its id to a shared log when
 * destroyed, so the log's contents and order show which objects were deleted and when. The cases
 * cover deletion at scope end through a base pointer, release handing the object back to the
 * caller, array deletion, and repeated or post-release dispose.
 */
#include "QXThreads/CAutoPointer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class CBase {
public:
    virtual ~CBase() = default;
};

// Records its destruction, so tests see which objects were deleted and in what order.
class CRecorded : public CBase {
public:
    CRecorded() : log(nullptr), id(0) {}
    CRecorded(std::vector<int>* log, int id) : log(log), id(id) {}
    ~CRecorded() override {
        if (log != nullptr) {
            log->push_back(id);
        }
    }
    std::vector<int>* log;
    int id;
};

TEST(CAutoPointerTest, DeletesAtScopeEndThroughTheVirtualDestructorUnlessReleased) {
    std::vector<int> log;
    CRecorded* kept = new CRecorded(&log, 1);
    {
        CAutoPointer<CBase> owner(new CRecorded(&log, 2), false);
        CAutoPointer<CBase> handedOver(kept, false);
        // After release the owner no longer deletes kept, so scope end logs only id 2 and kept is
        // deleted by hand.
        handedOver.release();
    }
    EXPECT_EQ(log, std::vector<int>({2}));
    delete kept;
    EXPECT_EQ(log, std::vector<int>({2, 1}));
}

TEST(CAutoPointerTest, ArraysAreDeletedWholeFromTheLastElement) {
    std::vector<int> log;
    {
        CRecorded* elements = new CRecorded[3];
        for (int i = 0; i < 3; ++i) {
            // Assigning the temporary copies its null log, so neither the temporary's destructor
            // nor construction logs anything; the log is attached only afterwards.
            elements[i] = CRecorded(nullptr, i);
            elements[i].log = &log;
        }
        // true selects array deletion, and the expected log 2, 1, 0 shows elements destroyed last
        // to first.
        CAutoPointer<CRecorded> owner(elements, true);
    }
    EXPECT_EQ(log, std::vector<int>({2, 1, 0}));
}

TEST(CAutoPointerTest, DisposeDeletesOnceAndNothingAfterRelease) {
    std::vector<int> log;
    {
        CAutoPointer<CBase> owner(new CRecorded(&log, 1), false);
        owner.dispose();
        EXPECT_EQ(owner.get(), nullptr);
        // The second dispose finds a null pointer and deletes nothing more, so id 1 is logged
        // once.
        owner.dispose();
    }
    EXPECT_EQ(log, std::vector<int>({1}));

    CRecorded* kept = new CRecorded(&log, 2);
    {
        CAutoPointer<CBase> owner(kept, false);
        owner.release();
        // After release, dispose leaves the pointer in place and deletes nothing; get still
        // returns kept.
        owner.dispose();
        EXPECT_EQ(owner.get(), kept);
    }
    EXPECT_EQ(log, std::vector<int>({1}));
    delete kept;
}

} // namespace
