// AddrPrtSession: the flow key of a TCP or UDP conversation, as the flow
// tables of the acceleration layers and the ICMP intercept's MTU report carry
// it.
//
// Only the record is here; the tables that hash and look keys up build on it
// from above. The users fill keys so that both directions of a conversation
// give the same key: {VLAN, far host address, local host address, far host
// port, local host port}. Addresses are host-order values of the 32-bit words
// read big-endian from the packet.
#pragma once

#include <cstdint>

struct AddrPrtSession {
    // The flow type of an ordinary entry; RTP entries use kTypeRtp.
    static constexpr uint32_t kTypeDefault = 1;
    static constexpr uint32_t kTypeRtp = 2;

    AddrPrtSession() = default;

    uint32_t m_vlan = 0;  // the low 12 bits of the packet's VLAN word, or the caller's value
    uint32_t m_addr_a = 0;
    uint32_t m_addr_b = 0;
    uint16_t m_port_a = 0;
    uint16_t m_port_b = 0;
    void* m_user = nullptr;  // what the table maps the flow to; not owned
    uint32_t m_type = kTypeDefault;
};
