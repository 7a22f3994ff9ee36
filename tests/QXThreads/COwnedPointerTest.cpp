/*
 * Tests for COwnedPointer, a holder that owns one CReplicable. Copying a holder stores a replica
 * made by replicate(), and each holder deletes its own object. Assigning nullptr forgets the
 * object without deleting it. Assigning a raw pointer throws CIllegalStateException. Assigning
 * another holder moves its object, but only into an empty holder. CThing counts live instances
 * through a shared counter, and its generation tells an original from a replica.
 */
#include "QXThreads/COwnedPointer.h"

#include <gtest/gtest.h>

#include "QXThreads/CIllegalStateException.h"

namespace {

// Counts its live instances, and tells an original from a replica.
class CThing : public QX_Common::CReplicable {
public:
    CThing(int& live, int generation = 0) : live(live), generation(generation) { ++live; }
    ~CThing() override { --live; }
    // A replica's generation is one more than its source's.
    CThing* replicate() const override { return new CThing(live, generation + 1); }

    int& live;
    int generation;
};

// Casts back from the base class to read the generation. It is only meaningful for holders of
// CThing.
CThing* held(const QX_Common::COwnedPointer& holder) {
    return static_cast<CThing*>(holder.get());
}

TEST(COwnedPointerTest, CopyHoldsAReplicaAndEachCopyDeletesItsOwn) {
    int live = 0;
    {
        QX_Common::COwnedPointer original(new CThing(live));
        // Copy construction replicates, which gives a new address with generation 1 and 2 live
        // instances.
        QX_Common::COwnedPointer copy(original);
        ASSERT_NE(copy.get(), nullptr);
        EXPECT_NE(copy.get(), original.get());
        EXPECT_EQ(held(original)->generation, 0);
        EXPECT_EQ(held(copy)->generation, 1);
        EXPECT_EQ(live, 2);
    }
    EXPECT_EQ(live, 0);
}

TEST(COwnedPointerTest, ReplicateGivesANewHolderOfAReplicaOrAnEmptyOne) {
    int live = 0;
    QX_Common::COwnedPointer empty;
    QX_Common::COwnedPointer emptyCopy(empty);
    EXPECT_EQ(emptyCopy.get(), nullptr);
    // replicate() returns a new holder on the heap, which the caller must delete.
    QX_Common::COwnedPointer* emptyReplica = empty.replicate();
    EXPECT_EQ(emptyReplica->get(), nullptr);
    delete emptyReplica;

    QX_Common::COwnedPointer full(new CThing(live));
    QX_Common::COwnedPointer* replica = full.replicate();
    EXPECT_EQ(held(*replica)->generation, 1);
    EXPECT_EQ(live, 2);
    delete replica;
    // Deleting the replica holder deletes its object. full still owns the original and deletes it
    // when it leaves scope.
    EXPECT_EQ(live, 1);
}

TEST(COwnedPointerTest, AssigningNullForgetsTheObjectWithoutDeletingIt) {
    int live = 0;
    QX_Common::COwnedPointer empty;
    empty = nullptr;
    EXPECT_EQ(empty.get(), nullptr);

    CThing* thing = new CThing(live);
    QX_Common::COwnedPointer holder(thing);
    // The holder is now empty but the object still lives, so the test deletes it itself.
    holder = nullptr;
    EXPECT_EQ(holder.get(), nullptr);
    EXPECT_EQ(live, 1);
    delete thing;
}

TEST(COwnedPointerTest, AssigningAnyPointerIsRefusedWhetherOrNotTheHolderIsEmpty) {
    int live = 0;
    CThing kept(live);
    // The raw pointer is refused whether the holder is empty or full, and the holder keeps what it
    // had.
    for (bool full : {false, true}) {
        SCOPED_TRACE(full);
        QX_Common::COwnedPointer holder(full ? new CThing(live) : nullptr);
        QX_Common::CReplicable* before = holder.get();
        try {
            holder = &kept;
            FAIL() << "no exception";
        } catch (const QX_Common::CIllegalStateException& e) {
            EXPECT_EQ(e.getMessage(), "Exception: Cannot assign owned pointer");
        }
        EXPECT_EQ(holder.get(), before);
    }
    // Only kept is left alive. Each full holder deleted its own CThing at the end of its
    // iteration.
    EXPECT_EQ(live, 1);
}

TEST(COwnedPointerTest, TakingOverMovesTheObjectOnlyIntoAnEmptyHolder) {
    int live = 0;
    CThing* thing = new CThing(live);
    QX_Common::COwnedPointer source(thing);
    QX_Common::COwnedPointer target;
    // A holder-to-holder assignment into an empty target takes the object and empties the source.
    target = source;
    EXPECT_EQ(target.get(), thing);
    EXPECT_EQ(source.get(), nullptr);

    // Into a full holder: refused, nothing moves.
    CThing* other = new CThing(live);
    QX_Common::COwnedPointer second(other);
    try {
        target = second;
        FAIL() << "no exception";
    } catch (const QX_Common::CIllegalStateException& e) {
        EXPECT_EQ(e.getMessage(), "Exception: Cannot assign owned pointer");
    }
    EXPECT_EQ(target.get(), thing);
    EXPECT_EQ(second.get(), other);

    // From an empty holder: both stay empty.
    QX_Common::COwnedPointer emptySource;
    QX_Common::COwnedPointer emptyTarget;
    emptyTarget = emptySource;
    EXPECT_EQ(emptyTarget.get(), nullptr);
    EXPECT_EQ(emptySource.get(), nullptr);
    // thing and other are both still alive; target and second delete them when they leave scope.
    EXPECT_EQ(live, 2);
}

} // namespace
