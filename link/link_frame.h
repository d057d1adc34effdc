// The six-byte link header in front of every frame the remote and the hub
// exchange: the 16-bit address (0x8000 OR the remote's HDLC address), then
// one big-endian 32-bit control word whose top byte, the control byte, tells
// the frame kind and type:
//   I  00E0 N(S):14 N(R):14   numbered information; E = Ethernet payload
//   S  tttt L/0:14  N(R):14   RR 0x80, RNR 0xA0, SREJ 0xB0 (L: hole length)
//   U  code (bit 3 ignored)   session control, UI (with N(R)), UD, ETHu
// Sequence numbers count modulo 16384; every sum and difference is masked.
//
// The helpers take a pointer to the control word (header bytes 2-5) and read
// or write it byte by byte (byte_order.h), so a frame's bytes are the same on
// any host.
#pragma once

#include <cstdint>

#include "foundation/core/byte_order.h"

namespace Morvane::Link {

inline constexpr uint32_t kHeaderSize = 6;
inline constexpr uint32_t kAddressBit = 0x8000;
inline constexpr uint32_t kSeqMask = 0x3FFF;

// Control bytes (U codes compared after clearing kUCodeIgnoredBit).
inline constexpr uint8_t kCtrlI = 0x00;
inline constexpr uint8_t kCtrlEthI = 0x20;
inline constexpr uint8_t kCtrlRR = 0x80;
inline constexpr uint8_t kCtrlRNR = 0xA0;
inline constexpr uint8_t kCtrlSREJ = 0xB0;
inline constexpr uint8_t kCtrlSrejEnd = 0x90;  // the multi-range SREJ's terminator
inline constexpr uint8_t kCtrlUI = 0xC0;
inline constexpr uint8_t kCtrlUD = 0xC1;
inline constexpr uint8_t kCtrlDISC = 0xC2;
inline constexpr uint8_t kCtrlPASSTHRU = 0xC3;
inline constexpr uint8_t kCtrlDM = 0xC4;
inline constexpr uint8_t kCtrlUA = 0xC6;
inline constexpr uint8_t kCtrlETHu = 0xE0;
inline constexpr uint8_t kCtrlFRMR = 0xE1;
inline constexpr uint8_t kCtrlSABME = 0xF6;
inline constexpr uint8_t kUCodeIgnoredBit = 0x08;

// Multi-range SREJ: address, then per hole a 4-byte record (control byte 0xB0,
// N(S) field = hole length L, N(R) field = first missing N(S)) and its tag
// byte, then the terminator byte and four bytes without a field.
inline constexpr uint32_t kSrejRecordSize = 5;
inline constexpr uint32_t kSrejFixedSize = 7;  // address, terminator, four trailing bytes
inline constexpr uint32_t SrejFrameLength(uint32_t holes) {
    return kSrejRecordSize * holes + kSrejFixedSize;
}
// The most holes one SREJ frame carries: what fits in a buffer behind the
// session template's headroom (130 bytes) of the 1756-byte data area.
inline constexpr uint32_t kMaxSrejHoles = (1756 - 130 - kSrejFixedSize) / kSrejRecordSize;

enum class FrameKind { kI, kS, kU, kUnknown };

// Bits 7-6 of the control byte: 00 I, 10 S, 11 U, 01 unknown.
inline FrameKind KindOf(uint8_t control) {
    switch (control & 0xC0) {
        case 0x00:
            return FrameKind::kI;
        case 0x80:
            return FrameKind::kS;
        case 0xC0:
            return FrameKind::kU;
        default:
            return FrameKind::kUnknown;
    }
}
inline uint8_t UCode(uint8_t control) { return control & ~kUCodeIgnoredBit & 0xFF; }
// An I frame carries an Ethernet payload.
inline bool IsEthernetI(uint8_t control) { return (control & 0xE0) == kCtrlEthI; }

// Bits 27-14: N(S) of an I frame, the hole length of an SREJ record.
inline uint32_t GetNs(const uint8_t* word) { return (LoadBe32(word) >> 14) & kSeqMask; }
// Bits 31-28 and 13-0 kept; bits 27-14 take the value.
inline void SetNs(uint8_t* word, uint32_t value) {
    StoreBe32(word, (LoadBe32(word) & 0xF0003FFFu) | (value & kSeqMask) << 14);
}
inline uint32_t GetNr(const uint8_t* word) { return LoadBe32(word) & kSeqMask; }
inline void SetNr(uint8_t* word, uint32_t value) {
    StoreBe32(word, (LoadBe32(word) & ~kSeqMask) | (value & kSeqMask));
}

// The display name of a control byte: "I", "ETHr", "RR", "RNR", "SREJ",
// "Unknown S-Frame", a U code's name, "Unknown U-Frame" or "Unknown frame type".
const char* FrameName(uint8_t control);

inline uint32_t SeqAdd(uint32_t a, uint32_t b) { return (a + b) & kSeqMask; }
inline uint32_t SeqSub(uint32_t a, uint32_t b) { return (a - b) & kSeqMask; }
// x in the circular interval from a forward to b, both ends included.
inline bool SeqInClosed(uint32_t x, uint32_t a, uint32_t b) {
    return a <= b ? a <= x && x <= b : x >= a || x <= b;
}
// The same without b.
inline bool SeqInHalfOpen(uint32_t x, uint32_t a, uint32_t b) {
    return a <= b ? a <= x && x < b : x >= a || x < b;
}

}  // namespace Morvane::Link
