// The process-wide remote lock (crypto/rmt_lock.h): made on first use for the
// device-id type of the DID asked with, released by its owner's teardown.
#pragma once

#include <cstdint>

namespace Morvane {

class RmtLock;

// The one lock; null when it cannot be made (no device id).
RmtLock* GetRemoteLock(uint32_t did);
// Deletes the lock; the next GetRemoteLock makes a new one.
void ReleaseRemoteLock();

}  // namespace Morvane
