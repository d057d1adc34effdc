// Morvane::Ethernet::Link: the link state of the PHYs behind the LAN
// interface, as the monitor's last pass left it.
//
// The results table is what the rest of the stack reads, from the event-loop
// thread, through locked readers that copy one value each. Until the monitor
// thread exists nothing polls the PHYs: the table stays cleared (no port
// valid, no link) unless SetPortStateForTest fills it.
//
// Invariant: slots beyond kMaxPorts do not exist; a reader given such a port
// answers as for a failed PHY (0 or false).
#pragma once

#include <cstdint>

#include "foundation/loop/semaphore.h"

namespace Morvane::Ethernet {

class Link {
  public:
    static constexpr int kMaxPorts = 8;

    // One PHY's results.
    struct PortState {
        uint32_t m_speed = 0;  // Mbps: 0, 10 or 100
        bool m_full_duplex = false;
        bool m_auto_neg_enabled = false;
        bool m_auto_neg_complete = false;
        bool m_link_up = false;
    };

    Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    virtual ~Link();

    void SetPhyCount(int count);
    // The PHY count as configured; only the first kMaxPorts are ever checked.
    int GetPortCount();

    uint32_t GetSpeed(int port);
    bool IsFullDuplex(int port);
    bool IsAutoNegEnabled(int port);
    bool IsAutoNegComplete(int port);
    bool IsLinkUp(int port);
    // True while the last check of that PHY succeeded.
    bool IsPortValid(int port);

    // Stores a port's results as a check pass would; valid false stores a
    // failed PHY (results cleared). False for a port outside the table.
    bool SetPortStateForTest(int port, const PortState& state, bool valid = true);

  private:
    // A copy of the slot under the lock; a cleared state outside the table.
    PortState Read(int port, bool* valid);

    Kernel::Semaphore m_lock;  // guards everything below
    int m_phy_count = 0;
    PortState m_results[kMaxPorts];
    bool m_valid[kMaxPorts] = {};
};

}  // namespace Morvane::Ethernet
