// AddrPrtSession: the flow key of a TCP or UDP conversation, as the flow
// tables of the acceleration layers and the ICMP intercept's MTU report carry
// it.
//
// The record, its hash and the fills from a packet are here; the tables that
// look keys up build on it from above (accel/flow). The users fill keys so
// that both directions of a conversation give the same key: {VLAN, far host
// address, local host address, far host port, local host port}. Addresses are
// host-order values of the 32-bit words read big-endian from the packet.
#pragma once

#include <cstdint>

#include "foundation/core/byte_order.h"

struct AddrPrtSession {
    // The flow type of an ordinary entry; RTP entries use kTypeRtp.
    static constexpr uint32_t kTypeDefault = 1;
    static constexpr uint32_t kTypeRtp = 2;

    AddrPrtSession() = default;

    void SetType(uint32_t type) { m_type = type; }

    // From a packet: vlan_word points at its 16-bit VLAN word, ip at its IPv4
    // header, l4 at its UDP or TCP header (the two ports lead both). Forward
    // takes the source as a, reversed the destination.
    void SetForward(const uint8_t* vlan_word, const uint8_t* ip, const uint8_t* l4) {
        SetWithVlan(LoadBe16(vlan_word) & 0xFFFu, ip, l4);
    }
    void SetReversed(const uint8_t* vlan_word, const uint8_t* ip, const uint8_t* l4) {
        SetReversedWithVlan(LoadBe16(vlan_word) & 0xFFFu, ip, l4);
    }
    // The same with the VLAN value given and used as it is.
    void SetWithVlan(uint32_t vlan, const uint8_t* ip, const uint8_t* l4) {
        m_vlan = vlan;
        m_addr_a = LoadBe32(ip + 12);
        m_addr_b = LoadBe32(ip + 16);
        m_port_a = LoadBe16(l4);
        m_port_b = LoadBe16(l4 + 2);
    }
    void SetReversedWithVlan(uint32_t vlan, const uint8_t* ip, const uint8_t* l4) {
        m_vlan = vlan;
        m_addr_a = LoadBe32(ip + 16);
        m_addr_b = LoadBe32(ip + 12);
        m_port_a = LoadBe16(l4 + 2);
        m_port_b = LoadBe16(l4);
    }

    bool MatchesForward(const uint8_t* vlan_word, const uint8_t* ip, const uint8_t* l4) const {
        AddrPrtSession key;
        key.SetForward(vlan_word, ip, l4);
        return key == *this;
    }
    bool MatchesReversed(const uint8_t* vlan_word, const uint8_t* ip, const uint8_t* l4) const {
        AddrPrtSession key;
        key.SetReversed(vlan_word, ip, l4);
        return key == *this;
    }

    // The type picks the bucket but takes no part in equality.
    uint32_t Hash() const {
        return (m_vlan & 0xFFFFu) ^ (m_vlan >> 16) ^ (m_addr_a >> 16) ^ (m_addr_a & 0xFFFFu) ^
               (m_addr_b >> 16) ^ (m_addr_b & 0xFFFFu) ^ m_port_a ^ m_port_b ^ m_type;
    }
    // The form a hash table takes.
    static uint32_t HashOf(const AddrPrtSession& key) { return key.Hash(); }

    // Neither user nor type is compared.
    bool operator==(const AddrPrtSession& other) const {
        return m_vlan == other.m_vlan && m_addr_a == other.m_addr_a && m_addr_b == other.m_addr_b &&
               m_port_a == other.m_port_a && m_port_b == other.m_port_b;
    }

    uint32_t m_vlan = 0;  // the low 12 bits of the packet's VLAN word, or the caller's value
    uint32_t m_addr_a = 0;
    uint32_t m_addr_b = 0;
    uint16_t m_port_a = 0;
    uint16_t m_port_b = 0;
    void* m_user = nullptr;  // what the table maps the flow to; not owned
    uint32_t m_type = kTypeDefault;
};
