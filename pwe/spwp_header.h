// The two-byte header in front of every packet the pseudowire layer exchanges
// with the layer below, and the control packets that carry one message each.
//
// Byte 0: version (bits 7-6, always 3), message type (bits 5-4), PW id (bits
// 3-0, 0-14). Byte 1: the ROHC flags (bits 7-3, 0 outside ROHC connection
// data) and the carried frame's 802.1p priority (bits 2-0, 0 in control
// packets).
#pragma once

#include <cstdint>

class Message;
class MssgBuf;

namespace Morvane {

constexpr uint8_t kSpwpVersion = 3;
constexpr uint8_t kSpwpFormat0Data = 0;
constexpr uint8_t kSpwpConnectionData = 1;
constexpr uint8_t kSpwpSignaledData = 2;
constexpr uint8_t kSpwpControl = 3;

constexpr uint32_t kSpwpHeaderSize = 2;
// The SVN in front of a signaled frame, big-endian.
constexpr uint32_t kSpwpSvnSize = 4;
// PW ids 0-14; 0 is the management pseudowire.
constexpr int kSpwpTableSize = 15;
constexpr uint32_t kSpwpManagementSvn = 0xFFFFFFFFu;
// What a control message's buffer is allocated with.
constexpr uint32_t kSpwpControlHeadroom = 128;

// Buffer flag bits the layer sets on what it sends or makes.
constexpr uint32_t kSpwpPassThroughFlag = 0x1;
constexpr uint32_t kSpwpEthernetFrameFlag = 0x800;

inline uint8_t SpwpHeaderVersion(uint8_t byte0) { return static_cast<uint8_t>(byte0 >> 6); }
inline uint8_t SpwpHeaderType(uint8_t byte0) { return static_cast<uint8_t>((byte0 >> 4) & 3); }
inline int SpwpHeaderPwId(uint8_t byte0) { return byte0 & 15; }

// Puts the header in front of the buffer's data: the type, the PW id, the
// ROHC flags (low 5 bits) and the buffer's priority word (low 3 bits). False,
// nothing changed, without 2 bytes of headroom.
bool WriteSpwpHeader(MssgBuf* buffer, uint8_t type, int pw_id, uint8_t rohc_flags = 0);

// The message encoded into a new buffer owned by owner (headroom 128), marked
// as an Ethernet-framed, non-IP buffer and still without its header. Null
// when the pool is dry or the message does not encode; nothing is left out of
// the pool then.
MssgBuf* EncodeSpwpControl(Message& message, const char* owner);

}  // namespace Morvane
