/*
 * Tests for CMultiIndexObjectMap, a container of reference-counted objects that files each object
 * under several keys at once. Each index is chosen by an empty tag type, and its key is read
 * through a getter given at construction. A test connection is keyed by id, read stream and write
 * stream. The tests check that each index keeps its own reference, so a count goes from 1 to 4
 * with three indexes, and that a lookup by any key finds the object. They check that remove, clear
 * and destruction release every reference. A duplicate key refuses the whole add, a missing key
 * throws with the map's name and the key, and an excluded key keeps an object out of one index.
 */
#include "QXThreads/CMultiIndexObjectMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "QXThreads/CArgumentException.h"
#include "QXThreads/CNotFoundException.h"

namespace {

struct CStream;

// Makes distinct pointer values to use as keys. CStream is only declared, so the pointers are
// compared but never dereferenced.
CStream* stream(std::uintptr_t value) {
    return reinterpret_cast<CStream*>(value);
}

// A connection as the SSL service keys it: by id, read stream and write stream.
class CConnection : public CRefCountedObject {
public:
    CConnection(int id, CStream* readStream, CStream* writeStream, int* deleted = nullptr)
        : id(id), readStream(readStream), writeStream(writeStream), deleted(deleted) {}
    ~CConnection() override {
        if (deleted != nullptr) {
            ++*deleted;
        }
    }
    int getConnectionId() const { return id; }
    CStream* getReadStream() const { return readStream; }
    CStream* getWriteStream() const { return writeStream; }

    int id;
    CStream* readStream;
    CStream* writeStream;
    // Optional counter that the destructor increments, so tests can see when the last release
    // deletes a heap connection.
    int* deleted;
};

// Empty tag types select which index a call to get or setExcludedKey uses.
struct ById {};
struct ByReadStream {};
struct ByWriteStream {};

using CConnectionMap =
    CMultiIndexObjectMap<CConnection, int, ById, CStream*, ByReadStream, CStream*, ByWriteStream>;

CConnectionMap makeMap() {
    // The getters are passed in the same order as the key types in the template: id, read stream,
    // write stream.
    return CConnectionMap("sslConnection", &CConnection::getConnectionId, &CConnection::getReadStream,
                          &CConnection::getWriteStream);
}

class CMultiIndexObjectMapTest : public ::testing::Test {
protected:
    CConnectionMap map{"sslConnection", &CConnection::getConnectionId, &CConnection::getReadStream,
                       &CConnection::getWriteStream};
};

TEST_F(CMultiIndexObjectMapTest, AnObjectIsHeldOncePerIndexAndFoundUnderEachKey) {
    EXPECT_EQ(CConnectionMap::indexCount, 3);
    CConnection connection(1, stream(0x10), stream(0x20));
    map.add(&connection);
    // The count is 1 from construction plus one reference for each of the three indexes.
    EXPECT_EQ(connection.getRefCount(), 4);
    EXPECT_EQ(map.get(ById(), 1), &connection);
    EXPECT_EQ(map.get(ByReadStream(), stream(0x10)), &connection);
    EXPECT_EQ(map.get(ByWriteStream(), stream(0x20)), &connection);
    // Lookups do not retain, so the count stays at 4.
    EXPECT_EQ(connection.getRefCount(), 4);
    map.remove(&connection);
    EXPECT_EQ(connection.getRefCount(), 1);
    EXPECT_THROW(map.get(ByReadStream(), stream(0x10)), CNotFoundException);
    // Removing what the map no longer holds changes nothing.
    map.remove(&connection);
    EXPECT_EQ(connection.getRefCount(), 1);
}

TEST_F(CMultiIndexObjectMapTest, ClearAndDestructionReleaseEveryIndexReference) {
    int deleted = 0;
    {
        // The map leaves scope while still holding kept, so its destruction must delete kept too.
        CConnectionMap owner = makeMap();
        for (int id : {1, 2}) {
            CConnection* connection = new CConnection(id, stream(0x10 * id), stream(0x100 * id), &deleted);
            owner.add(connection);
            // After this release the three index references are the only ones left.
            connection->refRelease();
        }
        CConnection* kept = owner.get(ById(), 1);
        // The extra reference lets kept survive clear, while connection 2, held only by the map,
        // is deleted.
        kept->refRetain();
        owner.clear();
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(kept->getRefCount(), 1);
        // Kept goes back into the map and then loses the test's reference, leaving the map as its
        // only holder when the scope ends.
        owner.add(kept);
        kept->refRelease();
    }
    EXPECT_EQ(deleted, 2);
}

// The map may hold the last references: remove must not touch the object after releasing.
TEST_F(CMultiIndexObjectMapTest, RemovingAnObjectOnlyTheMapHoldsDeletesItCleanly) {
    int deleted = 0;
    CConnection* connection = new CConnection(3, stream(0x10), stream(0x20), &deleted);
    map.add(connection);
    // The map now holds the only three references, so remove's last release deletes the object.
    connection->refRelease();
    map.remove(connection);
    EXPECT_EQ(deleted, 1);
}

TEST_F(CMultiIndexObjectMapTest, ADuplicateKeyInAnyIndexIsRefusedAndNothingIsEntered) {
    CConnection present(1, stream(0x10), stream(0x20));
    map.add(&present);
    // Each candidate clashes in exactly one index: id 1, read stream 0x10 or write stream 0x20.
    // The argument in the error names the clashing index by its 1-based position.
    struct {
        CConnection candidate;
        const char* argument;
    } cases[] = {{{1, stream(0x11), stream(0x21)}, "oldObject1"},
                 {{2, stream(0x10), stream(0x21)}, "oldObject2"},
                 {{2, stream(0x11), stream(0x20)}, "oldObject3"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.argument);
        CConnection& candidate = c.candidate;
        try {
            map.add(&candidate);
            FAIL() << "no exception";
        } catch (const QX_Common::CArgumentException& e) {
            EXPECT_EQ(e.getMessage(),
                      std::string("Exception: ") + c.argument + ": Old object sslConnection is not NULL");
            EXPECT_EQ(e.getArgument(), c.argument);
        }
        // The candidate's count stays at 1 even when its earlier keys were free. No index kept a
        // reference after the refusal.
        EXPECT_EQ(candidate.getRefCount(), 1);
        EXPECT_EQ(present.getRefCount(), 4);
        // None of the candidate's free keys can be found, which shows that nothing was entered.
        EXPECT_THROW(map.get(ById(), 2), CNotFoundException);
        EXPECT_THROW(map.get(ByReadStream(), stream(0x11)), CNotFoundException);
        EXPECT_THROW(map.get(ByWriteStream(), stream(0x21)), CNotFoundException);
    }
    // The map is a fixture member and outlives this test's stack objects, so clearing it releases
    // its references while they still exist.
    map.clear();
}

TEST_F(CMultiIndexObjectMapTest, AnAbsentKeyIsReportedWithTheMapsNameAndTheKey) {
    const struct {
        std::function<void()> lookUp;
        const char* message;
    } cases[] = {{[&] { map.get(ById(), 42); }, "Exception: Object sslConnection key 42 not found"},
                 {[&] { map.get(ByWriteStream(), stream(0xabc)); },
                  "Exception: Object sslConnection key 0xabc not found"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.lookUp();
            FAIL() << "no exception";
        } catch (const CNotFoundException& e) {
            EXPECT_EQ(e.getMessage(), c.message);
            EXPECT_EQ(e.getName(), "Not Found Exception");
        }
    }
}

TEST_F(CMultiIndexObjectMapTest, AnExcludedKeyKeepsObjectsOutOfThatIndexOnly) {
    // Any object whose write stream equals nullptr is left out of that index only.
    map.setExcludedKey(ByWriteStream(), nullptr);
    CConnection reading(1, stream(0x10), nullptr);
    CConnection other(2, stream(0x11), nullptr);
    map.add(&reading);
    map.add(&other);
    // A count of 3 is 1 from construction plus two references for the indexes that took the
    // object.
    EXPECT_EQ(reading.getRefCount(), 3);
    EXPECT_EQ(other.getRefCount(), 3);
    EXPECT_THROW(map.get(ByWriteStream(), nullptr), CNotFoundException);
    map.remove(&reading);
    EXPECT_EQ(reading.getRefCount(), 1);
    // Removing one object leaves the other's references untouched.
    EXPECT_EQ(other.getRefCount(), 3);
    map.clear();
}

TEST(CMultiIndexObjectMapSingleIndexTest, AnObjectNoIndexTakesIsRefused) {
    CMultiIndexObjectMap<CConnection, int, ById> byId("sslConnection", &CConnection::getConnectionId);
    EXPECT_EQ(decltype(byId)::indexCount, 1);
    // With the only key excluded, an object with id 0 would be in no index at all, so add refuses
    // it and its count stays at 1.
    byId.setExcludedKey(ById(), 0);
    CConnection unnumbered(0, stream(0x10), stream(0x20));
    try {
        byId.add(&unnumbered);
        FAIL() << "no exception";
    } catch (const QX_Common::CArgumentException& e) {
        EXPECT_EQ(e.getMessage(), "Exception: object: Adding object sslConnection with no indices");
        EXPECT_EQ(e.getArgument(), "object");
    }
    EXPECT_EQ(unnumbered.getRefCount(), 1);
}

} // namespace
