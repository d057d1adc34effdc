/*
 * These tests drive the CID pool through filling, taking, returning and clearing, and compare its
 * size, its ends and the order of the CIDs it hands out. Drain empties a pool into a list, so one
 * comparison covers both order and completeness.
 */
#include "pwe/rohc/cid_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace rohc {
namespace {

std::vector<int> Drain(CidPool& pool) {
    std::vector<int> order;
    while (!pool.empty()) order.push_back(pool.take_lowest());
    return order;
}

TEST(CidPoolTest, HandsOutLowestFirstAndReturnedCidsComeBackInOrder) {
    CidPool pool;
    EXPECT_TRUE(pool.empty());
    pool.fill(40);
    EXPECT_EQ(pool.size(), 40u);
    EXPECT_EQ(pool.highest(), 39);
    EXPECT_FALSE(pool.contains(40));
    for (int want = 0; want < 5; ++want) EXPECT_EQ(pool.take_lowest(), want);
    EXPECT_EQ(pool.size(), 35u);
    pool.insert(3);
    pool.insert(1);
    pool.insert(3);  // twice: still one entry, as a set would keep it
    EXPECT_EQ(pool.size(), 37u);
    EXPECT_EQ(pool.take_lowest(), 1);
    EXPECT_EQ(pool.take_lowest(), 3);
    // CIDs 0 to 4 were taken and only 1 and 3 came back, so 5 follows 3.
    EXPECT_EQ(pool.take_lowest(), 5);
    const std::vector<int> rest = Drain(pool);
    // 37 less the three just taken leaves CIDs 6 to 39.
    ASSERT_EQ(rest.size(), 34u);
    EXPECT_EQ(rest.front(), 6);
    EXPECT_EQ(rest.back(), 39);
    pool.insert(39);
    pool.insert(0);
    EXPECT_EQ(pool.highest(), 39);
    EXPECT_EQ(Drain(pool), (std::vector<int>{0, 39}));
}

TEST(CidPoolTest, FillsAndClearsAtTheEdges) {
    const struct {
        unsigned count;
        size_t size;
        int highest;
    } kCases[] = {{1, 1, 0}, {63, 63, 62}, {64, 64, 63}, {200, 64, 63}};
    for (const auto& c : kCases) {
        CidPool pool;
        // CID 5 goes in first to show that fill replaces the old contents: with a count of 1, a
        // leftover 5 would give size 2 and highest 5.
        pool.insert(5);
        pool.fill(c.count);
        EXPECT_EQ(pool.size(), c.size) << c.count;
        EXPECT_EQ(pool.highest(), c.highest) << c.count;
        EXPECT_EQ(pool.take_lowest(), 0) << c.count;
    }
    CidPool pool;
    pool.fill(0);
    EXPECT_TRUE(pool.empty());
    pool.insert(200);  // outside the range: ignored
    EXPECT_TRUE(pool.empty());
    pool.fill(10);
    pool.clear();
    EXPECT_TRUE(pool.empty());
    EXPECT_EQ(pool.size(), 0u);
}

}  // namespace
}  // namespace rohc
