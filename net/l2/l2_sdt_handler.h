// L2_SDT_Handler: the service delimiting tag of the LAN port in layer-2
// service (an 802.1Q tag, a stacked QinQ pair, or none), with the decoding of
// a received frame's SVN and priority, and the insertion and removal of the tag.
//
// Frames are buffers whose payload starts with the destination and source MAC
// (12 bytes), then the EtherType or the tag. Every operation reads and moves
// only bytes the payload holds: a frame too short for the configured header
// decodes as untagged for that mode (-1) and is never changed.
#pragma once

#include <cstdint>

class Group;
class MssgBuf;
class Writable;

namespace Morvane {

enum SDT_Mode : uint32_t { kSdtVlan = 0, kSdtQinq = 1, kSdtNone = 2 };

// Mask bits of the modes a caller allows.
inline constexpr uint32_t kSdtAllowVlan = 1;
inline constexpr uint32_t kSdtAllowQinq = 2;
inline constexpr uint32_t kSdtAllowNone = 4;
// l3_outer's value for "no layer-3 outer tag".
inline constexpr uint32_t kSdtNoL3Outer = 4096;

class L2_SDT_Handler {
  public:
    L2_SDT_Handler() = default;

    // Reads "l3_outer", "mode", "ethertype" and "ethertype2" of the group (null
    // reads as empty); a mode the mask does not allow falls back to the default
    // with a log line. Always true.
    bool LoadFromOptionsGroup(Group* group, uint32_t allowed_modes, SDT_Mode default_mode);
    // The mode's tag length (4, 8 or 0), or -1 when the frame does not carry
    // the configured tag. The outputs are SVN 0, priority 0 and the EtherType at
    // offset 12 (0 when the frame is shorter than 14 bytes) unless decoded.
    int DecodeSDTFromFrame(const MssgBuf* frame, uint32_t* svn, uint16_t* ethertype,
                           uint32_t* priority) const;
    // The SVN tagged, or 0 when nothing could be inserted (no layer-3 outer tag
    // in qinq mode, too little headroom, a frame without its MAC addresses).
    uint32_t InsertSDT(MssgBuf* frame, uint32_t priority, bool use_l3_outer) const;
    // Removes length tag bytes behind the MAC addresses when the frame holds
    // 12 + length bytes (else leaves it as it is); false only for a negative
    // length.
    bool RemoveSDT(MssgBuf* frame, int length) const;
    uint32_t GetSDTLength() const;
    void Print(Writable* out) const;

    SDT_Mode m_mode = kSdtVlan;
    uint16_t m_ethertype = 0x8100;
    uint16_t m_ethertype2 = 0;  // 0xFFFF when there is no inner tag
    uint32_t m_svn = 0;         // reported for untagged frames in mode none
    uint32_t m_l3_outer = kSdtNoL3Outer;
};

}  // namespace Morvane
