#include "crypto/rmt_lock.h"

#include <gtest/gtest.h>

namespace Morvane {
namespace {

TEST(RmtLockTest, UnlockedUntilItsOwnLock) {
    RmtLock lock(7);
    EXPECT_FALSE(lock.Init(0));
    EXPECT_STREQ(lock.GetError(), "RmtLock: no device id to bind");
    // Not bound: it cannot be locked.
    EXPECT_FALSE(lock.Lock("net-a"));
    EXPECT_TRUE(lock.Init(0x1234));
    EXPECT_STREQ(lock.GetError(), "");
    EXPECT_EQ(lock.GetDid(), 0x1234u);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_FALSE(lock.CheckNetKey("net-a"));  // nothing held to match
    EXPECT_TRUE(lock.Lock("net-a"));
    EXPECT_TRUE(lock.IsLocked());
    lock.Unlock();
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_FALSE(lock.CheckNetKey("net-a"));
}

TEST(RmtLockTest, CheckNetKeyMatchesTheWholeKeyOnly) {
    RmtLock lock(7);
    ASSERT_TRUE(lock.Init(1));
    ASSERT_TRUE(lock.Lock("net-key-1"));
    struct Case {
        const char* text;
        bool match;
    };
    const Case cases[] = {{"net-key-1", true}, {"net-key-2", false},  {"Net-key-1", false},
                          {"net-key-", false}, {"net-key-12", false}, {"", false},
                          {nullptr, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(lock.CheckNetKey(c.text), c.match) << (c.text ? c.text : "null");
    }
    // A new key replaces the old one.
    ASSERT_TRUE(lock.Lock(""));
    EXPECT_TRUE(lock.CheckNetKey(""));
    EXPECT_FALSE(lock.CheckNetKey("net-key-1"));
}

}  // namespace
}  // namespace Morvane
