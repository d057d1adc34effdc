/*
 * Follows the process-wide lock through refusal, creation, sharing, release and re-creation, using
 * the DID type to tell which request built it.
 */
#include "mgmt/remote_lock.h"

#include <gtest/gtest.h>

#include "crypto/rmt_lock.h"
#include "foundation/core/nmdid.h"

namespace Morvane {
namespace {

TEST(RemoteLockTest, OneLockUntilReleased) {
    // The lock outlives a single test, so the test starts and ends by releasing it.
    ReleaseRemoteLock();
    EXPECT_EQ(GetRemoteLock(0), nullptr);
    const uint32_t did = NMDID::Pack(5, 1234);
    RmtLock* lock = GetRemoteLock(did);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->GetDidType(), 5u);
    EXPECT_FALSE(lock->IsLocked());
    // Later asks share it, whatever the id.
    EXPECT_EQ(GetRemoteLock(NMDID::Pack(6, 1)), lock);
    EXPECT_EQ(GetRemoteLock(0), lock);
    ReleaseRemoteLock();
    // Type 6 now counts, because the release made this a first request again.
    RmtLock* fresh = GetRemoteLock(NMDID::Pack(6, 1));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetDidType(), 6u);
    ReleaseRemoteLock();
}

}  // namespace
}  // namespace Morvane
