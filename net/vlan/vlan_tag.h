// 802.1Q tags of Ethernet frames and the SVN word of their buffers.
//
// A frame lies in the buffer's payload: destination and source MAC (12 bytes),
// then the EtherType, or in a tagged frame the TPID 0x8100, the 16-bit TCI
// (priority 3 bits, drop-eligible 1 bit, VLAN id 12 bits) and the EtherType.
// The SVN word (m_vlan_word) has the SVN value's form; its low 12 bits are the
// VLAN id the frame travels with.
//
// A frame is taken as tagged only when it holds a whole tagged header (18
// bytes); the helpers never read or move bytes outside the payload, and a null
// buffer changes nothing (the getters answer 0).
#pragma once

#include <cstdint>

class MssgBuf;

constexpr uint16_t kVlanTpid = 0x8100;
// MAC addresses, TPID and TCI, EtherType.
constexpr uint32_t kVlanTaggedHeader = 18;
// MAC addresses and EtherType.
constexpr uint32_t kUntaggedHeader = 14;
constexpr uint32_t kVlanTagSize = 4;

// The SVN word := inner | outer << 16 when inner is not 0, else outer.
void SetMssgSvn(MssgBuf* buffer, uint32_t outer, uint32_t inner);
// The SVN word's low 12 bits.
uint16_t GetMssgVlanId(const MssgBuf* buffer);
// The tag's VLAN id when the frame is tagged, else 0.
uint16_t GetFrameVlanId(const MssgBuf* buffer);
// Puts a tag with the SVN word's VLAN id (priority 0, drop-eligible 0) behind
// the MAC addresses, growing the frame by 4 bytes into the headroom. A frame
// under 14 bytes or a buffer with under 4 bytes of headroom is left unchanged.
void InsertVlanTag(MssgBuf* buffer);
// Removes the tag of a tagged frame and makes the SVN word the tag's VLAN id
// below the old word shifted up by 16 bits (the word the frame arrived with
// becomes the outer part). Any other frame, and its SVN word, is left as it is.
void StripVlanTag(MssgBuf* buffer);
