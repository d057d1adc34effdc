#include "foundation/core/dhash_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Record {
    uint32_t key = 0;
    char tag = 0;
    int* deaths = nullptr;
    ~Record() {
        if (deaths) ++*deaths;
    }
};

uint32_t KeyOf(const Record& r) { return r.key; }

// Seven buckets: a prime, so keys modulo the count spread and wrap visibly.
using Table = DHashTable<Record, 7, &KeyOf>;

Table::Node* Make(uint32_t key, char tag, int* deaths = nullptr) {
    auto* node = new Table::Node();
    node->m_value.key = key;
    node->m_value.tag = tag;
    node->m_value.deaths = deaths;
    return node;
}

// Tags of every node in bucket order, with '|' between buckets.
std::string Layout(const Table& table) {
    std::string text;
    for (uint32_t i = 0; i < Table::kBuckets; ++i) {
        if (i) text += '|';
        const Table::Bucket& bucket = table.BucketAt(i);
        for (const Table::Node* n = bucket.First(); n; n = bucket.Next(n)) text += n->m_value.tag;
    }
    return text;
}

TEST(DHashTable, RecordsGoToHashModuloBucketsInInsertionOrder) {
    Table table;
    table.PushBack(Make(3, 'a'));
    table.PushBack(Make(10, 'b'));  // 10 % 7 == 3, behind a
    table.PushBack(Make(0, 'c'));
    table.PushFront(Make(17, 'd'));          // 17 % 7 == 3, in front of a
    table.PushBack(Make(0xFFFFFFFFu, 'e'));  // 4294967295 % 7 == 3
    EXPECT_EQ(Layout(table), "c|||dabe|||");
    EXPECT_EQ(table.Count(), 5u);
    EXPECT_EQ(Table::IndexOfHash(0xFFFFFFFFu), 3u);
}

TEST(DHashTable, FindTakesTheFirstMatchOfTheHashsBucketOnly) {
    Table table;
    table.PushBack(Make(3, 'a'));
    table.PushBack(Make(10, 'b'));
    table.PushBack(Make(10, 'c'));
    table.PushBack(Make(4, 'x'));
    auto keyIs = [](uint32_t key) { return [key](const Record& r) { return r.key == key; }; };
    ASSERT_NE(table.Find(10, keyIs(10)), nullptr);
    EXPECT_EQ(table.Find(10, keyIs(10))->m_value.tag, 'b');
    // Key 4 sits in bucket 4; asked through bucket 3 it is not seen.
    EXPECT_EQ(table.Find(3, keyIs(4)), nullptr);
    EXPECT_EQ(table.Find(4, keyIs(4))->m_value.tag, 'x');
    EXPECT_EQ(table.Find(5, keyIs(5)), nullptr);
}

TEST(DHashTable, RemoveHandsBackDeleteFreesAndTheCountFollows) {
    int deaths = 0;
    Table table;
    Table::Node* a = Make(1, 'a', &deaths);
    Table::Node* b = Make(8, 'b', &deaths);
    table.PushBack(a);
    table.PushBack(b);
    table.PushBack(Make(2, 'c', &deaths));

    table.Remove(a);
    EXPECT_EQ(a->m_list, nullptr);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_EQ(Layout(table), "|b|c||||");
    table.PushBack(a);  // a removed node may come back
    EXPECT_EQ(Layout(table), "|ba|c||||");

    table.Delete(b);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(table.Count(), 2u);

    table.Clear();
    EXPECT_EQ(deaths, 3);
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(Layout(table), "||||||");
}

TEST(DHashTable, ForEachWalksBucketsInOrderAndMayDeleteAsItGoes) {
    int deaths = 0;
    Table table;
    for (uint32_t key : {6u, 0u, 7u, 13u, 1u, 14u})
        table.PushBack(Make(key, char('a' + key % 26), &deaths));
    std::string seen;
    table.ForEach([&](Table::Node* node) {
        seen += node->m_value.tag;
        if (node->m_value.key % 2 == 0) table.Delete(node);  // 6, 0 and 14 go
    });
    EXPECT_EQ(seen, "ahobgn");
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(table.Count(), 3u);
    EXPECT_EQ(Layout(table), "h|b|||||n");
    {
        Table other;
        other.PushBack(Make(5, 'z', &deaths));
    }
    EXPECT_EQ(deaths, 4);  // the table's destructor frees what it holds
}

}  // namespace
