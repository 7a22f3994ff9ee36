/*
 * Tests for CPinBoard, a reference-counted board that maps names to reference-counted objects and
 * retains each one it holds, and for CPinBoarded, which creates one board per object on first
 * request. The tests check the printed form, with names in sorted order, and how references move
 * when an entry is replaced. They also cover null entries, release of every entry when the board
 * is destroyed, and a retained board outliving its owner. Further tests show that copies do not
 * share boards and that threads racing on the first request get a single board. The last test
 * checks CPrintable's stream insertion.
 */
#include "QXThreads/CPinBoard.h"
#include "QXThreads/CPinBoarded.h"
#include "QXThreads/CPrintable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class CCountedObject : public CRefCountedObject {
public:
    // The counter is optional. When it is given, tests can see when a heap object's last release
    // deletes it.
    explicit CCountedObject(int* destructions = nullptr) : destructions(destructions) {}
    ~CCountedObject() override {
        if (destructions != nullptr) {
            ++*destructions;
        }
    }

private:
    int* destructions;
};

class CBoardedObject : public CRefCountedObject, public CPinBoarded {
public:
    // pinBoard stays null until getPinBoard first creates the board.
    bool hasBoard() const { return pinBoard != nullptr; }
};

std::string addressText(const void* address) {
    std::ostringstream text;
    text << address;
    return text.str();
}

TEST(CPinBoardTest, EmptyBoardPrintsItsCount) {
    CPinBoard* board = new CPinBoard();
    // The count is printed directly before "elements", with no space between them.
    EXPECT_EQ(board->toString(), "PinBoard 0elements:\n");
    EXPECT_EQ(board->getObject("ROOT_CAUSE"), nullptr);
    board->refRelease();
}

TEST(CPinBoardTest, PinnedObjectsArePrintedInNameOrderWithTheirAddresses) {
    CPinBoard* board = new CPinBoard();
    CCountedObject first;
    CCountedObject second;
    board->pinObject("RESPONSE", &second);
    board->pinObject("EMPTY", nullptr);
    board->pinObject("ROOT_CAUSE", &first);
    // Entries print sorted by name, not in pinning order. A null entry prints as the stream form
    // of a null pointer.
    EXPECT_EQ(board->toString(), "PinBoard 3elements:\nEMPTY = " + addressText(nullptr) + "\nRESPONSE = " +
                                     addressText(&second) + "\nROOT_CAUSE = " + addressText(&first) + "\n");
    board->pinObject("RESPONSE", nullptr);
    board->pinObject("ROOT_CAUSE", nullptr);
    board->refRelease();
}

TEST(CPinBoardTest, ReplacingAnEntryMovesTheBoardsReference) {
    CPinBoard* board = new CPinBoard();
    CCountedObject a;
    CCountedObject b;
    board->pinObject("RESPONSE", &a);
    // The count is 2: the test's reference plus the board's.
    EXPECT_EQ(a.getRefCount(), 2);
    board->pinObject("RESPONSE", &b);
    // Replacing an entry releases the old object and retains the new one.
    EXPECT_EQ(a.getRefCount(), 1);
    EXPECT_EQ(b.getRefCount(), 2);
    EXPECT_EQ(board->getObject("RESPONSE"), &b);
    board->pinObject("RESPONSE", nullptr);
    EXPECT_EQ(b.getRefCount(), 1);
    board->refRelease();
}

TEST(CPinBoardTest, RepinningTheSameObjectKeepsItAlive) {
    int destructions = 0;
    CPinBoard* board = new CPinBoard();
    auto* object = new CCountedObject(&destructions);
    board->pinObject("RESPONSE", object);
    object->refRelease(); // the board is now the only holder
    // If the old entry were released before the new one was retained, the count would reach zero
    // here and delete the object. The test expects it to survive with a count of 1.
    board->pinObject("RESPONSE", object);
    EXPECT_EQ(destructions, 0);
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(board->getObject("RESPONSE"), object);
    board->refRelease();
    // Releasing the board's only reference destroys the board, which releases the object's last
    // reference.
    EXPECT_EQ(destructions, 1);
}

TEST(CPinBoardTest, NullEntryHoldsNothing) {
    CPinBoard* board = new CPinBoard();
    board->pinObject("ROOT_CAUSE", nullptr);
    EXPECT_EQ(board->getObject("ROOT_CAUSE"), nullptr);
    // A null entry still counts as an element and is printed.
    EXPECT_EQ(board->toString(), "PinBoard 1elements:\nROOT_CAUSE = " + addressText(nullptr) + "\n");
    CCountedObject object;
    board->pinObject("ROOT_CAUSE", &object);
    // Pinning over a null entry only retains the new object.
    EXPECT_EQ(object.getRefCount(), 2);
    board->pinObject("ROOT_CAUSE", nullptr);
    board->refRelease();
}

TEST(CPinBoardTest, DestroyingTheBoardReleasesEveryPinnedObject) {
    int destructions = 0;
    CPinBoard* board = new CPinBoard();
    auto* first = new CCountedObject(&destructions);
    auto* second = new CCountedObject(&destructions);
    board->pinObject("a", first);
    board->pinObject("b", nullptr);
    board->pinObject("c", second);
    first->refRelease(); // the board alone holds the first; the test keeps the second
    EXPECT_EQ(second->getRefCount(), 2);
    EXPECT_EQ(destructions, 0);
    board->refRelease();
    // Destroying the board deletes first, drops second back to the test's single reference and
    // skips the null entry.
    EXPECT_EQ(destructions, 1);
    EXPECT_EQ(second->getRefCount(), 1);
    second->refRelease();
    EXPECT_EQ(destructions, 2);
}

TEST(CPinBoardedTest, BoardIsCreatedOnceAndOutlivesTheObjectWhileRetained) {
    auto* owner = new CBoardedObject();
    CPinBoard* board = owner->getPinBoard();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(owner->getPinBoard(), board);
    // The owner holds the board's only reference; getPinBoard does not retain for its caller.
    EXPECT_EQ(board->getRefCount(), 1);

    int destructions = 0;
    auto* pinned = new CCountedObject(&destructions);
    board->pinObject("RESPONSE", pinned);
    pinned->refRelease();

    // The extra reference keeps the board and its pins alive after the owner is destroyed.
    board->refRetain();
    owner->refRelease();
    EXPECT_EQ(board->getRefCount(), 1);
    EXPECT_EQ(board->getObject("RESPONSE"), pinned);
    EXPECT_EQ(destructions, 0);
    board->refRelease();
    EXPECT_EQ(destructions, 1);
}

TEST(CPinBoardedTest, ObjectWithoutABoardCreatesNone) {
    auto* owner = new CBoardedObject();
    EXPECT_FALSE(owner->hasBoard());
    // A copy starts without a board, even of an object that has one.
    CBoardedObject copyBefore(*owner);
    EXPECT_FALSE(copyBefore.hasBoard());
    owner->getPinBoard();
    CBoardedObject copyAfter(*owner);
    EXPECT_TRUE(owner->hasBoard());
    EXPECT_FALSE(copyAfter.hasBoard());
    // Assignment keeps each side's own board, or the lack of one.
    copyAfter = *owner;
    EXPECT_FALSE(copyAfter.hasBoard());
    owner->refRelease();
}

TEST(CPinBoardedTest, ThreadsAskingAtOnceShareOneBoardAndLoseNoPin) {
    constexpr int rounds = 200;
    constexpr int threads = 4;
    for (int round = 0; round < rounds; ++round) {
        auto* owner = new CBoardedObject();
        // Threads spin until all four are ready, so their first getPinBoard calls race. Repeating
        // 200 rounds gives the race many chances to produce a second board.
        std::atomic<int> ready{0};
        CPinBoard* seen[threads] = {};
        CCountedObject pinned[threads];
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                ++ready;
                while (ready.load() < threads) {
                    std::this_thread::yield();
                }
                seen[t] = owner->getPinBoard();
                seen[t]->pinObject("pin" + std::to_string(t), &pinned[t]);
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        CPinBoard* board = owner->getPinBoard();
        for (int t = 0; t < threads; ++t) {
            ASSERT_EQ(seen[t], board) << "round " << round;
            ASSERT_EQ(board->getObject("pin" + std::to_string(t)), &pinned[t]) << "round " << round;
        }
        // A count of 1 means only the owner references the board: the racing calls neither created
        // extra boards nor added references.
        EXPECT_EQ(board->getRefCount(), 1);
        owner->refRelease(); // releases the board and with it every pin
        for (int t = 0; t < threads; ++t) {
            // Each pin falls back to the array element's own reference once the board is gone.
            ASSERT_EQ(pinned[t].getRefCount(), 1);
        }
    }
}

class CPrintedValue : public CPrintable {
public:
    std::string toString() const override { return "Value(x=1)"; }
};

TEST(CPrintableTest, StreamInsertionWritesThePrintedFormAlone) {
    std::ostringstream text;
    // Stream insertion writes toString's text alone, with nothing added around it.
    text << "[" << CPrintedValue() << "]";
    EXPECT_EQ(text.str(), "[Value(x=1)]");
}

} // namespace
