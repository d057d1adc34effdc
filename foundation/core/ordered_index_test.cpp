#include "foundation/core/ordered_index.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <vector>

namespace Morvane {
namespace {

struct Value {
    int id;
};

using Model = std::map<uint64_t, Value*>;

// The index's answer (value, the key it was found under) against the model's
// entry, end for none.
void ExpectEntry(Value* value, uint64_t found, const Model& model, Model::const_iterator it,
                 uint64_t key) {
    if (it == model.end()) {
        ASSERT_EQ(value, nullptr) << key;
        return;
    }
    ASSERT_EQ(value, it->second) << key;
    ASSERT_EQ(found, it->first) << key;
}

// The greatest key at or below key, as the model has it.
void ExpectAtMost(const OrderedIndex<Value>& index, const Model& model, uint64_t key) {
    uint64_t found = ~0ull;
    Value* value = index.FindAtMost(key, &found);
    const auto above = model.upper_bound(key);
    ExpectEntry(value, found, model, above == model.begin() ? model.end() : std::prev(above), key);
}

// The smallest key at or above key, as the model has it.
void ExpectAtLeast(const OrderedIndex<Value>& index, const Model& model, uint64_t key) {
    uint64_t found = ~0ull;
    Value* value = index.FindAtLeast(key, &found);
    ExpectEntry(value, found, model, model.lower_bound(key), key);
}

void ExpectSame(const OrderedIndex<Value>& index, const Model& model) {
    ASSERT_EQ(index.Size(), model.size());
    std::vector<std::pair<uint64_t, Value*>> listed;
    index.ForEach([&](uint64_t key, Value* value) { listed.emplace_back(key, value); });
    const std::vector<std::pair<uint64_t, Value*>> expected(model.begin(), model.end());
    ASSERT_EQ(listed, expected);
    uint64_t first = 0;
    Value* value = index.First(&first);
    if (model.empty()) {
        ASSERT_EQ(value, nullptr);
    } else {
        ASSERT_EQ(value, model.begin()->second);
        ASSERT_EQ(first, model.begin()->first);
    }
}

struct Shape {
    const char* name;
    uint64_t range;    // keys drawn below this
    int insert_share;  // of 10 steps; the rest erase, replace or look up
    int steps;
};

// Dense ranges make every look-up meet present and erased neighbours; wide
// ones make leaves split and merge far apart; a phase of mostly erasing
// drains the index through borrows, merges and the root giving way, down to
// empty, and a phase of mostly inserting refills it from the spare nodes.
TEST(OrderedIndex, RandomOperationsAgreeWithAMap) {
    const Shape shapes[] = {
        {"small range", 300, 6, 200000},
        {"middle range", 20000, 6, 200000},
        {"full range", ~0ull, 6, 200000},
    };
    std::vector<Value> values(64);
    for (int i = 0; i < 64; ++i) values[i].id = i;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::mt19937_64 random(11);
        OrderedIndex<Value> index;
        Model model;
        auto draw = [&] { return shape.range == ~0ull ? random() : random() % shape.range; };
        // Either a present key or a random one.
        auto pick = [&] {
            if (model.empty() || random() % 2) return draw();
            auto it = model.lower_bound(draw());
            return it == model.end() ? model.begin()->first : it->first;
        };
        for (int step = 0; step < shape.steps; ++step) {
            // Alternate long growing and shrinking phases.
            const bool growing = (step / 20000) % 2 == 0;
            const int inserts = growing ? shape.insert_share : 10 - shape.insert_share - 2;
            const int action = int(random() % 10);
            Value* value = &values[random() % values.size()];
            if (action < inserts) {
                const uint64_t key = pick();
                if (random() % 2) {
                    const bool absent = model.find(key) == model.end();
                    ASSERT_EQ(index.Insert(key, value), absent) << key;
                    if (absent) model[key] = value;
                } else if (random() % 2) {
                    Value* before = &values[0];
                    ExpectAtMost(index, model, key);
                    Value* expected = index.FindAtMost(key);
                    ASSERT_TRUE(index.Put(key, value, &before));
                    ASSERT_EQ(before, expected) << key;
                    model[key] = value;
                } else {
                    Value* before = &values[0];
                    ExpectAtLeast(index, model, key);
                    Value* expected = index.FindAtLeast(key);
                    ASSERT_TRUE(index.PutAtLeast(key, value, &before));
                    ASSERT_EQ(before, expected) << key;
                    model[key] = value;
                }
            } else if (action < 9) {
                const uint64_t key = pick();
                const bool present = model.count(key) != 0;
                ASSERT_EQ(index.Erase(key), present) << key;
                model.erase(key);
            } else {
                const uint64_t key = pick();
                const bool present = model.count(key) != 0;
                ASSERT_EQ(index.Replace(key, value), present) << key;
                if (present) model[key] = value;
            }
            const uint64_t probe = pick();
            auto it = model.find(probe);
            ASSERT_EQ(index.Find(probe), it == model.end() ? nullptr : it->second) << probe;
            ExpectAtMost(index, model, probe);
            ExpectAtMost(index, model, probe - 1);
            ExpectAtLeast(index, model, probe);
            ExpectAtLeast(index, model, probe + 1);
            if (step % 997 == 0) ExpectSame(index, model);
            if (step % 50000 == 49999) {
                index.Clear();
                model.clear();
            }
        }
        ExpectSame(index, model);
    }
}

TEST(OrderedIndex, EmptiesAndRefillsInKeyOrderBothWays) {
    OrderedIndex<Value> index;
    Value value{1};
    Model model;
    EXPECT_EQ(index.First(), nullptr);
    EXPECT_EQ(index.FindAtMost(~0ull), nullptr);
    EXPECT_EQ(index.FindAtLeast(0), nullptr);
    EXPECT_FALSE(index.Erase(5));
    EXPECT_FALSE(index.Replace(5, &value));
    // Ascending in, ascending out: the left edge empties first, as in a queue.
    for (uint64_t key = 0; key < 5000; ++key) ASSERT_TRUE(index.Insert(key * 3, &value));
    for (uint64_t key = 0; key < 5000; ++key) {
        uint64_t first = 0;
        ASSERT_EQ(index.First(&first), &value);
        ASSERT_EQ(first, key * 3);
        ASSERT_TRUE(index.Erase(key * 3));
    }
    ExpectSame(index, model);
    // Descending in, from the top down out.
    for (uint64_t key = 5000; key-- > 0;) ASSERT_TRUE(index.Insert(key, &value));
    for (uint64_t key = 5000; key-- > 0;) {
        uint64_t found = 0;
        ASSERT_EQ(index.FindAtMost(~0ull, &found), &value);
        ASSERT_EQ(found, key);
        ASSERT_TRUE(index.Erase(key));
    }
    ExpectSame(index, model);
}

// A failed allocation leaves the index as it was and usable; once it has held
// as many keys it needs no more memory.
TEST(OrderedIndex, AllocationFailureLeavesTheIndexUnchanged) {
    OrderedIndex<Value> index;
    Value value{1};
    Model model;
    index.LimitAllocations(0);
    Value* before = &value;
    EXPECT_FALSE(index.Insert(1, &value));
    EXPECT_FALSE(index.Put(1, &value, &before));
    EXPECT_EQ(before, nullptr);
    ExpectSame(index, model);

    index.LimitAllocations(3);
    uint64_t key = 0;
    for (;; ++key) {
        before = nullptr;
        if (!index.Put(key * 2, &value, &before)) break;
        model[key * 2] = &value;
    }
    // The failure came at a split, which asked for nodes it could not have.
    EXPECT_GT(key, 32u);
    EXPECT_EQ(before, &value);
    ExpectSame(index, model);
    EXPECT_TRUE(index.Replace(0, &value));
    ExpectAtMost(index, model, key * 2);

    index.LimitAllocations(-1);
    ASSERT_TRUE(index.Reserve(20000));
    index.LimitAllocations(0);
    for (uint64_t k = key; k < 20000; ++k) {
        ASSERT_TRUE(index.Insert(k * 2, &value)) << k;
        model[k * 2] = &value;
    }
    ExpectSame(index, model);
    index.Clear();
    model.clear();
    std::mt19937_64 random(3);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t k = random();
        ASSERT_TRUE(index.Put(k, &value, &before));
        model[k] = &value;
    }
    ExpectSame(index, model);
}

}  // namespace
}  // namespace Morvane
