// The NAT settings of each VLAN: NAT::Interface is what the NAT layer reads,
// Config::NATInterface fills it from the "nat_enabled", "nat_idle_timeout"
// and "nat_close_timeout" keys of a column's groups ("sat0", "sat0_5" ...).
#pragma once

#include <cstdint>

#include "net/config/id_table.h"
#include "net/config/parser.h"

namespace Morvane::NAT {

class Interface {
  public:
    virtual ~Interface() = default;
    // Reads answer off and 0 for a VLAN without settings (and for an id of
    // 4096 or more); writes answer false for such an id.
    virtual bool IsEnabled(uint32_t vlan_id) = 0;
    virtual bool SetEnabled(uint32_t vlan_id, bool enabled) = 0;
    virtual uint32_t GetCloseTimeout(uint32_t vlan_id) = 0;  // ms
    virtual bool SetCloseTimeout(uint32_t vlan_id, uint32_t timeout_ms) = 0;
    virtual uint32_t GetIdleTimeout(uint32_t vlan_id) = 0;  // ms
    virtual bool SetIdleTimeout(uint32_t vlan_id, uint32_t timeout_ms) = 0;
};

}  // namespace Morvane::NAT

namespace Morvane::Config {

struct NATInterfaceEntry {
    uint8_t m_enabled = 0;
    uint32_t m_idle_timeout = 0;   // ms
    uint32_t m_close_timeout = 0;  // ms
};

class NATInterface : public NAT::Interface, public Parser {
  public:
    // What a group that leaves a key out gets.
    static constexpr uint32_t kDefaultIdleTimeout = 10800000;  // three hours
    static constexpr uint32_t kDefaultCloseTimeout = 30000;

    NATInterface() = default;
    ~NATInterface() override = default;

    bool IsEnabled(uint32_t vlan_id) override;
    bool SetEnabled(uint32_t vlan_id, bool enabled) override;
    uint32_t GetCloseTimeout(uint32_t vlan_id) override;
    bool SetCloseTimeout(uint32_t vlan_id, uint32_t timeout_ms) override;
    uint32_t GetIdleTimeout(uint32_t vlan_id) override;
    bool SetIdleTimeout(uint32_t vlan_id, uint32_t timeout_ms) override;
    void Clear() override;
    // A malformed value is skipped (the field keeps its value); the answer is
    // that of the last key present, true when none is.
    bool ParseEntry(uint16_t vlan_id, Group* group) override;

    const IdTable<NATInterfaceEntry>& Table() const { return m_table; }

  private:
    static constexpr uint32_t kIdCount = IdTable<NATInterfaceEntry>::kIdCount;

    IdTable<NATInterfaceEntry> m_table;
    // Each entry's m_enabled, one bit a VLAN, kept in step by SetEnabled and
    // Clear: the NAT layer asks for it on every packet, and a read creates no
    // entry.
    uint64_t m_enabled_bits[kIdCount / 64] = {};
};

}  // namespace Morvane::Config
