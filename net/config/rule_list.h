// The port-forwarding rules of NAT: NAT::Rule is one rule, NAT::Rules what the
// NAT layer reads them through, Config::RuleList fills it from the "RULE"
// groups ("protocol", "address", "port_range"), one position per group, the
// group's id being the rule's VLAN.
#pragma once

#include <cstdint>

#include "foundation/core/ip_addr.h"
#include "net/config/id_table.h"
#include "net/config/parser.h"

namespace Morvane::NAT {

class Rule {
  public:
    uint16_t GetVlanId() const { return m_vlan_id; }
    void SetVlanId(uint16_t vlan_id) { m_vlan_id = vlan_id; }
    uint16_t GetProtocol() const { return m_protocol; }
    void SetProtocol(uint16_t protocol) { m_protocol = protocol; }
    uint16_t GetFirstPort() const { return m_first_port; }
    void SetFirstPort(uint16_t port) { m_first_port = port; }
    uint16_t GetLastPort() const { return m_last_port; }
    void SetLastPort(uint16_t port) { m_last_port = port; }
    IpAddr GetAddress() const { return m_address; }
    void SetAddress(IpAddr address) { m_address = address; }

    uint16_t m_vlan_id = 1;
    uint16_t m_protocol = 0;  // an IP protocol number; 0 is any protocol
    uint16_t m_first_port = 0;
    uint16_t m_last_port = 0;
    IpAddr m_address;  // the LAN host that receives the forwarded traffic
};

class Rules {
  public:
    virtual ~Rules() = default;
    virtual uint16_t Count() = 0;
    // The rule at the position, made with the defaults when new; null for a
    // position of 4096 or more.
    virtual Rule* Get(uint32_t position) = 0;
    // Copies the rule; false for a position of 4096 or more.
    virtual bool Set(uint32_t position, const Rule& rule) = 0;
};

}  // namespace Morvane::NAT

namespace Morvane::Config {

class RuleList : public NAT::Rules, public Parser {
  public:
    RuleList() = default;
    ~RuleList() override = default;

    uint16_t Count() override { return m_count; }
    NAT::Rule* Get(uint32_t position) override;
    bool Set(uint32_t position, const NAT::Rule& rule) override;
    void Reset() { m_count = 0; }
    // Protocol at most 65535, an address, and a port range within 0 to 65535
    // whose first port does not exceed its last; otherwise false, uncounted.
    bool ParseEntry(uint16_t vlan_id, Group* group) override;

    const IdTable<NAT::Rule>& Table() const { return m_table; }

  private:
    IdTable<NAT::Rule> m_table;
    uint16_t m_count = 0;
};

}  // namespace Morvane::Config
