#include "QXThreads/CRefCountedMultimap.h"
#include "tests/QXThreads/CTracked.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TestSupport::CTracked;

using CByObject = CRefCountedMultimap<const CRefCountedObject*, CTracked*>;

TEST(CRefCountedMultimapTest, RepeatedKeysKeepInsertionOrderAndAreHeldOncePerEntry) {
    int deleted = 0;
    CTracked* key = new CTracked(deleted);
    std::vector<CTracked*> values;
    {
        CByObject map;
        for (int i = 0; i < 3; ++i) {
            values.push_back(new CTracked(deleted));
            map.insert({key, values.back()});
        }
        map.insert({key, nullptr});
        EXPECT_EQ(key->getRefCount(), 5);
        auto range = map.equal_range(key);
        std::vector<CTracked*> inOrder;
        for (auto it = range.first; it != range.second; ++it) {
            inOrder.push_back(it->second);
        }
        EXPECT_EQ(inOrder, std::vector<CTracked*>({values[0], values[1], values[2], nullptr}));

        auto next = map.erase(map.begin());
        EXPECT_EQ(next->second, values[1]);
        EXPECT_EQ(key->getRefCount(), 4);
        EXPECT_EQ(values[0]->getRefCount(), 1);
    }
    EXPECT_EQ(key->getRefCount(), 1);
    for (CTracked* value : values) {
        EXPECT_EQ(value->getRefCount(), 1);
        value->refRelease();
    }
    key->refRelease();
    EXPECT_EQ(deleted, 4);
}

TEST(CRefCountedMultimapTest, ClearReleasesEveryKeyAndValue) {
    int deleted = 0;
    CByObject map;
    CTracked* key = new CTracked(deleted);
    for (int i = 0; i < 2; ++i) {
        CTracked* value = new CTracked(deleted);
        map.insert({key, value});
        value->refRelease();
    }
    key->refRelease();
    EXPECT_EQ(deleted, 0);
    map.clear();
    EXPECT_EQ(deleted, 3);
}

TEST(CRefCountedMultimapTest, ANullKeyStopsTheProcess) {
    CByObject map;
    EXPECT_DEATH(map.insert({nullptr, nullptr}), "__x.first != NULL");
}

} // namespace
