#include "QXThreads/CRefCountedMap.h"
#include "tests/QXThreads/CTracked.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using TestSupport::CTracked;

std::string address(const void* pointer) {
    std::ostringstream text;
    text << pointer;
    return text.str();
}

TEST(CRefCountedMapTest, HoldsOneReferencePerStoredValue) {
    int deleted = 0;
    CTracked* a = new CTracked(deleted);
    CTracked* b = new CTracked(deleted);
    {
        CRefCountedMap<int, CTracked*> map;
        EXPECT_TRUE(map.insert({1, a}).second);
        EXPECT_TRUE(map.insert({2, b}).second);
        EXPECT_EQ(a->getRefCount(), 2);
        // A present key leaves the map and every count as they were.
        auto again = map.insert({1, b});
        EXPECT_FALSE(again.second);
        EXPECT_EQ(again.first->second, a);
        EXPECT_EQ(b->getRefCount(), 2);
        // Null values are stored and never retained or released.
        EXPECT_TRUE(map.insert({3, nullptr}).second);

        EXPECT_EQ(map.erase(4), 0u);
        EXPECT_EQ(a->getRefCount(), 2);
        EXPECT_EQ(map.erase(1), 1u);
        EXPECT_EQ(a->getRefCount(), 1);
        EXPECT_EQ(map.erase(1), 0u);
        EXPECT_EQ(map.erase(3), 1u);
    }
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_EQ(deleted, 0);
    a->refRelease();
    b->refRelease();
    EXPECT_EQ(deleted, 2);
}

TEST(CRefCountedMapTest, ReleasingTheLastHolderOfTheMapReleasesEveryValueOnce) {
    int deleted = 0;
    auto* map = new CRefCountedMap<unsigned int, CTracked*>();
    for (unsigned int key = 0; key < 3; ++key) {
        CTracked* value = new CTracked(deleted);
        map->insert({key, value});
        value->refRelease();
    }
    CTracked* kept = map->find(1)->second;
    kept->refRetain();
    map->refRelease();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(kept->getRefCount(), 1);
    kept->refRelease();
    EXPECT_EQ(deleted, 3);
}

TEST(CRefCountedMapTest, EraseAtAPositionAndClearReleaseWhatTheyRemove) {
    int deleted = 0;
    CRefCountedMap<int, CTracked*> map;
    for (int key = 0; key < 3; ++key) {
        CTracked* value = new CTracked(deleted);
        map.insert({key, value});
        value->refRelease();
    }
    auto next = map.erase(map.begin());
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(next->first, 1);
    map.clear();
    EXPECT_EQ(deleted, 3);
    EXPECT_TRUE(map.empty());
}

// A value whose destructor looks at the map it was in: it must find itself gone.
class CWatcher : public CRefCountedObject {
public:
    CWatcher(const CRefCountedMap<int, CWatcher*>& map, int key, int& seen)
        : map(map), key(key), seen(seen) {}
    ~CWatcher() override { seen = static_cast<int>(map.count(key)); }
    const CRefCountedMap<int, CWatcher*>& map;
    int key;
    int& seen;
};

TEST(CRefCountedMapTest, AValueDeletedByItsRemovalNoLongerFindsItselfInTheMap) {
    int seen = -1;
    CRefCountedMap<int, CWatcher*> map;
    for (int key : {1, 2}) {
        CWatcher* value = new CWatcher(map, key, seen);
        map.insert({key, value});
        value->refRelease();
    }
    map.erase(1);
    EXPECT_EQ(seen, 0);
    seen = -1;
    map.clear();
    EXPECT_EQ(seen, 0);
}

TEST(CRefCountedMapTest, SharedObjectKeysAreHeldLikeValuesAndOrderedByTheObjects) {
    int deleted = 0;
    CTracked* key = new CTracked(deleted);
    CTracked* value = new CTracked(deleted);
    {
        CRefCountedMap<const CRefCountedObject*, CTracked*> map;
        map.insert({key, value});
        EXPECT_EQ(key->getRefCount(), 2);
        EXPECT_EQ(value->getRefCount(), 2);
        EXPECT_EQ(map.erase(key), 1u);
        EXPECT_EQ(key->getRefCount(), 1);
        EXPECT_EQ(value->getRefCount(), 1);
        map.insert({key, value});
    }
    EXPECT_EQ(key->getRefCount(), 1);
    EXPECT_EQ(value->getRefCount(), 1);
    key->refRelease();
    value->refRelease();
    EXPECT_EQ(deleted, 2);
}

// Keys declared as pointers to a derived, non-const class are shared objects all the same.
TEST(CRefCountedMapTest, KeysPointingAtDerivedObjectsAreHeldToo) {
    int deleted = 0;
    CTracked* key = new CTracked(deleted);
    auto* map = new CRefCountedMap<CTracked*, CTracked*>();
    map->insert({key, key});
    key->refRelease();
    EXPECT_EQ(key->getRefCount(), 2);
    map->refRelease();
    EXPECT_EQ(deleted, 1);
}

TEST(CRefCountedMapTest, ANullSharedObjectKeyStopsTheProcess) {
    CRefCountedMap<const CRefCountedObject*, CRefCountedObject*> map;
    EXPECT_DEATH(map.insert({nullptr, nullptr}), "__x.first != NULL");
}

TEST(CRefCountedMapTest, PrintedFormListsEachEntryInKeyOrder) {
    CRefCountedMap<int, CRefCountedObject*> map;
    EXPECT_EQ(map.toString(), "");
    CRefCountedObject* first = new CRefCountedObject();
    CRefCountedObject* second = new CRefCountedObject();
    map.insert({7, second});
    map.insert({1, first});
    first->refRelease();
    EXPECT_EQ(map.toString(), "\t[1]=RefCountedObject(refCount=1, allocationType=1)@" + address(first) +
                                  "\n\t[7]=RefCountedObject(refCount=2, allocationType=1)@" +
                                  address(second) + "\n");
    second->refRelease();

    CRefCountedMap<const CRefCountedObject*, CRefCountedObject*> byObject;
    CRefCountedObject* key = new CRefCountedObject();
    byObject.insert({key, key});
    key->refRelease();
    EXPECT_EQ(byObject.toString(),
              "\t[RefCountedObject(refCount=2, allocationType=1)]=RefCountedObject(refCount=2, "
              "allocationType=1)@" +
                  address(key) + "\n");
}

} // namespace
