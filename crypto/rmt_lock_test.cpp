#include "crypto/rmt_lock.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/testing/test_support.h"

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

TEST(RmtLockTest, TheConsoleShowsLocksAndUnlocksWithoutPrintingTheKey) {
    RmtLock lock(7);
    Testing::RecordingWritable session;
    struct Step {
        std::vector<const char*> words;
        int result;
        const char* printed;
        bool locked;
    };
    const char* usage = "Usage: rmtlock [lock <key>|unlock]\r\n";
    const Step steps[] = {
        {{}, 0, "Remote lock: unlocked\n", false},
        {{"lock", "net-a"}, -1, "Error: the remote lock is not bound to this remote\n", false},
        {{"lock"}, -1, usage, false},
        {{"lock", ""}, -1, usage, false},
        {{"unlock", "now"}, -1, usage, false},
        {{"open"}, -1, usage, false},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(
            lock.HandleCommand(&session, static_cast<int>(step.words.size()), step.words.data()),
            step.result);
        EXPECT_EQ(session.Take(), step.printed);
        EXPECT_EQ(lock.IsLocked(), step.locked);
    }

    ASSERT_TRUE(lock.Init(0x1234));
    const char* lock_words[] = {"lock", "net-secret"};
    EXPECT_EQ(lock.HandleCommand(&session, 2, lock_words), 0);
    EXPECT_EQ(session.Take(), "Remote locked\n");
    EXPECT_TRUE(lock.CheckNetKey("net-secret"));
    EXPECT_EQ(lock.HandleCommand(&session, 0, nullptr), 0);
    EXPECT_EQ(session.Take(), "Remote lock: locked\n");
    const char* unlock_words[] = {"unlock"};
    EXPECT_EQ(lock.HandleCommand(&session, 1, unlock_words), 0);
    EXPECT_EQ(session.Take(), "Remote unlocked\n");
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_EQ(lock.HandleCommand(nullptr, 0, nullptr), -1);
}

}  // namespace
}  // namespace Morvane
