// The buffer words every quality-of-service layer reads and writes, and where
// each one lives in MssgBuf.
//
//   service level id      m_service_level (copied)
//   virtual remote        m_mux_key (copied)
//   HDLC address          m_sat_mac_id (copied; the sender's on receive, 0 without one)
//   arrival timestamp     m_rx_time (not copied; 0 unless the frame came in from the LAN)
//   session tag           m_packet_id (not copied; all ones after Allocate)
//   VLAN/SVN word         m_vlan_word (copied; low 12 bits the VLAN id)
//   PCP                   m_priority (copied)
//   next hop              m_next_hop (copied): the address later layers take as
//                         next hop is that field itself, so there is no pointer
//   packet counters       m_counters, summed with MssgBuf::AddCounters
//   flags                 m_flags (copied), the bits below
#pragma once

#include <cstdint>

#include "foundation/core/mssg_buf.h"

namespace Morvane::QoS {

inline constexpr uint32_t kFlagUnreliable = 0x1;
inline constexpr uint32_t kFlagClearText = 0x80;
inline constexpr uint32_t kFlagStarOnly = 0x100;
inline constexpr uint32_t kFlagAccelerate = 0x200;
inline constexpr uint32_t kFlagWakeUp = 0x400;
// The data hold a whole Ethernet frame; otherwise the stack's own form, whose
// IP header starts at data offset 4.
inline constexpr uint32_t kFlagWholeEthernet = 0x800;
inline constexpr uint32_t kFlagForceToGo = 0x20000000;

// The session tag of a buffer that carries none.
inline constexpr uint32_t kNoSessionTag = 0xFFFFFFFFu;

// HDLC address x 2, plus 1 for a whole Ethernet frame: the key by which
// choppers are kept per destination and assemblers per sender.
inline uint16_t DestinationKeyOf(const MssgBuf* buffer) {
    return static_cast<uint16_t>(buffer->m_sat_mac_id * 2 +
                                 ((buffer->m_flags & kFlagWholeEthernet) ? 1 : 0));
}

}  // namespace Morvane::QoS
