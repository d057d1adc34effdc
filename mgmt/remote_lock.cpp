/*
 * Keeps one RmtLock in a function-local static, built by the first request with a non-zero DID and
 * shared until it is released.
 */
#include "mgmt/remote_lock.h"

#include <memory>

#include "crypto/rmt_lock.h"
#include "foundation/core/nmdid.h"

namespace Morvane {
namespace {

std::unique_ptr<RmtLock>& TheLock() {
    static std::unique_ptr<RmtLock> lock;
    return lock;
}

}  // namespace

RmtLock* GetRemoteLock(uint32_t did) {
    std::unique_ptr<RmtLock>& lock = TheLock();
    if (!lock) {
        // Id 0 is refused only while no lock exists.
        if (did == 0) return nullptr;
        lock = std::make_unique<RmtLock>(NMDID::TypeOfPacked(did));
    }
    return lock.get();
}

void ReleaseRemoteLock() { TheLock().reset(); }

}  // namespace Morvane
