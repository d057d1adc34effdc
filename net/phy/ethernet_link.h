// Morvane::Ethernet::Link: the link state of the PHYs behind the LAN
// interface, read by a thread of its own and published in a locked table.
//
// The thread makes a check pass at once, then one after every pause (10 s).
// Register reads may block, so they run outside the lock; the event-loop
// thread reads the table through readers that each copy one value under it.
// Stopping sets a flag that wakes the pause: the destructor returns as soon
// as a pass in progress ends.
//
// Invariant: slots beyond kMaxPorts do not exist; a reader given such a port
// answers as for a failed PHY (0 or false).
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/loop/semaphore.h"
#include "net/phy/mii_seam.h"

namespace Morvane::Ethernet {

class Link {
  public:
    static constexpr int kMaxPorts = 8;
    static constexpr int kRegisters = 32;

    // One PHY's results.
    struct PortState {
        uint32_t m_speed = 0;  // Mbps: 0, 10 or 100
        bool m_full_duplex = false;
        bool m_auto_neg_enabled = false;
        bool m_auto_neg_complete = false;
        bool m_link_up = false;
    };

    // Null mii: DefaultMii().
    explicit Link(MiiSeam* mii = nullptr);
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    virtual ~Link();

    // Null or equal names change nothing.
    void SetInterface(const char* name);
    void SetPhyCount(int count);
    // The PHY count as configured; only the first kMaxPorts are ever checked.
    int GetPhyCount();

    // Starts the monitor thread unless one runs; a failed start may be retried.
    void Start();

    uint32_t GetSpeed(int port);
    bool IsFullDuplex(int port);
    bool CanAutoNegotiate(int port);
    bool IsAutoNegotiated(int port);
    bool IsLinkUp(int port);
    // True while the last check of that PHY succeeded.
    bool IsValid(int port);
    // A copy of the port's last message, or null.
    std::unique_ptr<char[]> GetMessage(int port);
    // Register n of the snapshot (the first PHY found up in the last pass).
    uint16_t GetRegister(int n);

    // Writes 0x0800 into register 26 of the interface's PHY.
    void ConfigurePhy();

    // One check pass on the calling thread, as the monitor thread makes it.
    void CheckStatus();

    // Before Start: the pause between passes, and a call after each pass.
    void SetPauseForTest(std::chrono::milliseconds pause) { m_pause = pause; }
    void SetPassHookForTest(std::function<void()> hook) { m_pass_hook = std::move(hook); }

    // Stores a port's results as a check pass would; valid false stores a
    // failed PHY (results cleared). False for a port outside the table.
    bool SetPortStateForTest(int port, const PortState& state, bool valid = true);

  private:
    PortState Read(int port, bool* valid);
    void Fail(int port, const std::string& message);
    void Store(int port, const PortState& state, const std::string& message);
    void Run();
    static void* RunThread(void* self);

    MiiSeam* m_mii;
    Kernel::Semaphore m_lock;  // guards the fields down to m_snapshot
    std::string m_interface;
    bool m_has_interface = false;
    int m_phy_count = 0;
    PortState m_results[kMaxPorts];
    bool m_valid[kMaxPorts] = {};
    std::string m_messages[kMaxPorts];
    bool m_has_message[kMaxPorts] = {};
    uint16_t m_snapshot[kRegisters] = {};

    pthread_t m_thread{};
    bool m_running = false;   // event-loop thread only
    std::mutex m_stop_mutex;  // guards m_stop for the pause's wake
    std::condition_variable m_stop_wake;
    bool m_stop = false;
    std::chrono::milliseconds m_pause{10000};
    std::function<void()> m_pass_hook;
};

}  // namespace Morvane::Ethernet
