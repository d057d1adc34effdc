// What the DHCP tests, fuzz targets and benchmarks share: an ARP table that
// answers each look as a test scripts it and records what is set, and DHCP
// requests written field by field. Header only; nothing here is built into
// the library.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <vector>

#include "foundation/core/ip_addr.h"
#include "net/dhcp/dhcp_message.h"
#include "net/lan/arp_cache.h"

namespace Morvane::DhcpTesting {

using Bytes = std::vector<uint8_t>;
using Mac = std::vector<uint8_t>;  // 6 bytes, or empty for "no host answers"

// An ARP table whose look at an address answers the next scripted answer for
// it, then its standing answer (by default none), and which keeps every Update.
class StubArp : public ARP::Interface {
  public:
    struct Set {
        uint16_t m_vlan_id;
        IpAddr m_address;
        Mac m_mac;  // all zero: the entry deleted
    };

    const uint8_t* Lookup(uint16_t vlan_id, IpAddr address) override {
        ++m_lookups;
        m_last_vlan = vlan_id;
        const uint32_t key = address.ToU32();
        auto scripted = m_script.find(key);
        if (scripted != m_script.end() && !scripted->second.empty()) {
            m_answer = scripted->second.front();
            scripted->second.pop_front();
        } else {
            auto standing = m_standing.find(key);
            m_answer = standing != m_standing.end() ? standing->second : Mac();
        }
        return m_answer.empty() ? nullptr : m_answer.data();
    }
    void Update(uint16_t vlan_id, IpAddr address, const uint8_t mac[6]) override {
        m_sets.push_back({vlan_id, address, Mac(mac, mac + 6)});
    }

    // The next looks at the address answer these, in order.
    void Script(IpAddr address, std::initializer_list<Mac> answers) {
        auto& queue = m_script[address.ToU32()];
        queue.insert(queue.end(), answers.begin(), answers.end());
    }
    // Every look past the script answers this.
    void Answer(IpAddr address, const Mac& mac) { m_standing[address.ToU32()] = mac; }

    std::map<uint32_t, std::deque<Mac>> m_script;
    std::map<uint32_t, Mac> m_standing;
    std::vector<Set> m_sets;
    uint32_t m_lookups = 0;
    uint16_t m_last_vlan = 0;

  private:
    Mac m_answer;  // what the last look pointed at
};

inline Mac MacOf(uint8_t last) { return {0x02, 0x00, 0x5E, 0x10, 0x20, last}; }

// A client's message of 548 bytes: op 1, htype 1, hlen 6, the xid, the
// chaddr (the MAC, then the rest as given), the cookie and the options given
// as they stand on the wire, then the end marker.
struct Request {
    uint8_t m_type = kDhcpDiscover;
    uint32_t m_xid = 0x12345678;
    Mac m_mac = MacOf(1);
    Bytes m_chaddr_rest;  // chaddr bytes 7 to 16, zero when not given
    bool m_broadcast = false;
    IpAddr m_ciaddr;
    IpAddr m_giaddr;
    Bytes m_options;  // behind option 53

    Bytes Build() const {
        Bytes message(kDhcpMessageSize, 0);
        message[0] = 1;
        message[1] = 1;
        message[2] = 6;
        message[4] = static_cast<uint8_t>(m_xid >> 24);
        message[5] = static_cast<uint8_t>(m_xid >> 16);
        message[6] = static_cast<uint8_t>(m_xid >> 8);
        message[7] = static_cast<uint8_t>(m_xid);
        if (m_broadcast) message[10] = 0x80;
        std::memcpy(&message[12], m_ciaddr.m_bytes, 4);
        std::memcpy(&message[24], m_giaddr.m_bytes, 4);
        std::memcpy(&message[28], m_mac.data(), 6);
        for (size_t i = 0; i < m_chaddr_rest.size() && i < 10; ++i)
            message[34 + i] = m_chaddr_rest[i];
        message[236] = 99;
        message[237] = 130;
        message[238] = 83;
        message[239] = 99;
        size_t at = 240;
        message[at++] = 53;
        message[at++] = 1;
        message[at++] = m_type;
        for (uint8_t byte : m_options) message[at++] = byte;
        message[at] = 255;
        return message;
    }
};

}  // namespace Morvane::DhcpTesting
