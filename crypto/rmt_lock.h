// RmtLock: the lock that ties a remote to one network. A locked remote may
// operate only where the hub's network key matches the lock's; an unlocked
// remote accepts any key. The lock starts unlocked and only its own Lock
// makes it locked.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <string>

class Writable;

namespace Morvane {

namespace Timer {
class Manager;
}

class RmtLock {
  public:
    // did_type: the device-id type the lock was made for.
    explicit RmtLock(uint32_t did_type) : m_did_type(did_type) {}
    RmtLock(const RmtLock&) = delete;
    RmtLock& operator=(const RmtLock&) = delete;
    ~RmtLock();

    // Given before Init: the timers of the layer that owns the check.
    void SetTimerManager(Timer::Manager* manager) { m_timers = manager; }
    // Binds the lock to this remote's device id; false with an error text
    // when there is none to bind.
    bool Init(uint32_t did);
    bool IsLocked() const { return m_locked; }
    // Whether text is the key the lock holds. The time taken depends on the
    // lengths only, never on where the texts differ. False for null.
    bool CheckNetKey(const char* text) const;

    // Locks the remote to a key, or unlocks it (the key is wiped).
    bool Lock(const char* key);
    void Unlock();

    // The "rmtlock" console over the words after the command: none shows
    // the state, "lock" and a key locks, "unlock" unlocks. The key is never
    // printed.
    int HandleCommand(Writable* session, int argc, const char* const argv[]);

    const char* GetError() const { return m_error.c_str(); }
    uint32_t GetDid() const { return m_did; }
    uint32_t GetDidType() const { return m_did_type; }
    Timer::Manager* GetTimerManager() const { return m_timers; }

  private:
    void WipeKey();

    uint32_t m_did_type;
    uint32_t m_did = 0;
    bool m_bound = false;
    bool m_locked = false;
    std::string m_key;
    std::string m_error;
    Timer::Manager* m_timers = nullptr;
};

}  // namespace Morvane
