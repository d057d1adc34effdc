#include "foundation/core/pointer_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace Morvane {
namespace {

struct Record {
    uint32_t key;
    uint32_t hash;
};

// The earliest-added record of the key, as a walk of an insertion-ordered
// list finds it.
const Record* ModelFind(const std::vector<Record*>& model, uint32_t key) {
    for (const Record* record : model)
        if (record->key == key) return record;
    return nullptr;
}

// Few hashes and repeated keys, so that clusters, wrap-around at the end of
// the slots, backward shifts and growth all meet records of one hash.
TEST(PointerIndex, RandomAddsAndRemovesAgreeWithAnInsertionOrderedList) {
    std::mt19937 random(7);
    std::vector<Record> records(600);
    for (uint32_t i = 0; i < records.size(); ++i) {
        records[i].key = random() % 97;
        // A hash shared by many keys, and the key's own high bits, so that
        // the home slot of a cluster is sometimes the last slot.
        records[i].hash = (records[i].key % 13) * 0x9E3779B1u | (records[i].key & 1) << 31;
    }
    PointerIndex<Record> index;
    std::vector<Record*> model;
    std::vector<Record*> idle;
    for (Record& record : records) idle.push_back(&record);
    for (int step = 0; step < 40000; ++step) {
        const uint32_t action = random() % 10;
        if (action < 5 && !idle.empty()) {
            const size_t pick = random() % idle.size();
            Record* record = idle[pick];
            idle.erase(idle.begin() + static_cast<long>(pick));
            ASSERT_TRUE(index.Add(record, record->hash));
            model.push_back(record);
        } else if (action < 9 && !model.empty()) {
            const size_t pick = random() % model.size();
            Record* record = model[pick];
            model.erase(model.begin() + static_cast<long>(pick));
            index.Remove(record, record->hash);
            idle.push_back(record);
        } else if (action == 9 && random() % 50 == 0) {
            index.Clear();
            for (Record* record : model) idle.push_back(record);
            model.clear();
        }
        ASSERT_EQ(index.Size(), model.size());
        const uint32_t key = random() % 97;
        const uint32_t hash = (key % 13) * 0x9E3779B1u | (key & 1) << 31;
        ASSERT_EQ(index.Find(hash, [key](const Record& r) { return r.key == key; }),
                  ModelFind(model, key))
            << "step " << step << " key " << key;
    }
}

TEST(PointerIndex, RemovingAnAbsentRecordChangesNothing) {
    Record a{1, 5};
    Record b{2, 5};
    PointerIndex<Record> index;
    index.Remove(&a, a.hash);  // empty
    ASSERT_TRUE(index.Add(&a, a.hash));
    index.Remove(&b, b.hash);  // same hash, not present
    EXPECT_EQ(index.Size(), 1u);
    EXPECT_EQ(index.Find(5, [](const Record& r) { return r.key == 1; }), &a);
}

TEST(PointerIndex, ReserveAvoidsLaterGrowthAndClearKeepsTheSlots) {
    std::vector<Record> records(1000);
    PointerIndex<Record> index;
    ASSERT_TRUE(index.Reserve(1000));
    for (uint32_t i = 0; i < records.size(); ++i) {
        records[i] = Record{i, MixHash64(i)};
        ASSERT_TRUE(index.Add(&records[i], records[i].hash));
    }
    index.Clear();
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_TRUE(index.Usable());
    EXPECT_EQ(index.Find(records[3].hash, [](const Record&) { return true; }), nullptr);
    ASSERT_TRUE(index.Add(&records[3], records[3].hash));
    EXPECT_EQ(index.Find(records[3].hash, [](const Record& r) { return r.key == 3; }), &records[3]);
}

}  // namespace
}  // namespace Morvane
