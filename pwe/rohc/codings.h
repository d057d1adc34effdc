// The octets around every header-compression packet and the small codings the
// compressor, the decompressor and the profiles share: the self-describing
// variable-length integers (SDVL), the three CRCs, the Internet checksum and
// the hex dump of the context dumps.
//
// Every packet opens with a type octet and the CID (14-bit SDVL); IR and IR-CR
// then carry the profile id and a CRC-8, IR-CR also the reference CID as one
// octet; a compressed kind carries a length field (28-bit SDVL) when its
// payload is LZ4-compressed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rohc {

class rohc_stream;

// Type octets; 0xFF in a packet-type variable means no type decided yet.
enum rohc_packet_t : uint8_t {
    kPacketIr = 0xFD,
    kPacketIrCr = 0xFC,
    kPacketCoCommon = 0xFA,
    kPacketCoRepair = 0xFB,
    kPacketPt0Crc3 = 0x00,   // 0x00-0x7F, CRC-3 in bits 2-0
    kPacketPt0Crc7 = 0x80,   // 0x80-0x9F
    kPacketPt1SeqId = 0xA0,  // 0xA0-0xBF, CRC-3 in bits 4-2
    kPacketPt2SeqId = 0xC0,  // 0xC0-0xDF
    kPacketUndecided = 0xFF,
};

// The kind a type octet names, in the order of the packet counters.
enum class PacketKind {
    kIr,
    kIrCr,
    kCoCommon,
    kCoRepair,
    kPt0Crc3,
    kPt0Crc7,
    kPt1SeqId,
    kPt2SeqId,
    kUnknown,  // 0xE0-0xF9, 0xFE, 0xFF
};
constexpr int kPacketKindCount = 9;
PacketKind packet_kind(uint8_t type);

// SDVL writers: each advances `pos` and returns true, or returns false and
// writes nothing. 14-bit: one or two octets, values below 16384. 28-bit: the
// shortest of the four forms, values up to 0x0FFFFFFF. Extended: as the 28-bit
// writer, larger values as 0xFF and four octets; never fails.
bool sdvl_write14(uint8_t*& pos, uint32_t value);
bool sdvl_write28(uint8_t*& pos, uint32_t value);
void sdvl_write_ext(uint8_t*& pos, uint32_t value);
// Octets the 28-bit writer would use; 0 for a value it refuses.
uint32_t sdvl_length28(uint32_t value);

// SDVL readers: the value at `pos`, which they advance; false, with `pos` kept,
// when the form runs past `end`. The plain reader takes a first octet 111xxxxx
// as the four-octet form (bit 4 ignored); the extended reader takes 0xFF as
// the five-octet form.
bool sdvl_read(const uint8_t*& pos, const uint8_t* end, uint32_t& value);
bool sdvl_read_ext(const uint8_t*& pos, const uint8_t* end, uint32_t& value);

// The framework's CRCs, bit-reflected, without final inversion; callers pass
// the all-ones initial value (7, 0x7F, 0xFF). A length of 0 returns `init`.
uint8_t crc3(uint8_t init, const uint8_t* data, size_t length);
uint8_t crc7(uint8_t init, const uint8_t* data, size_t length);
uint8_t crc8(uint8_t init, const uint8_t* data, size_t length);
// The table routines behind them, in their register layouts: CRC-3 in bits
// 7-5 of the octet (all ones is 0xE0), CRC-7 in bits 7-1 (0xFE), CRC-8 whole.
uint8_t crc3_register(uint8_t reg, const uint8_t* data, size_t length);
uint8_t crc7_register(uint8_t reg, const uint8_t* data, size_t length);

// The ones' complement checksum over big-endian words, an odd last octet
// padded with zero; a complement of 0xFFFF is returned as 0.
uint16_t ip_checksum(size_t length, const uint8_t* data);

// "%04x: " and "%02x " per octet, 16 to a line; stops at the first line end
// reached once `limit` octets were written. Returns 0.
int hex_dump(rohc_stream& stream, const uint8_t* first, const uint8_t* last, size_t limit);

struct BaseHeader {
    uint8_t type = kPacketUndecided;
    uint32_t cid = 0;
    uint8_t profile_id = 0;     // IR and IR-CR
    uint8_t crc8 = 0;           // IR and IR-CR
    uint8_t reference_cid = 0;  // IR-CR
    bool has_length = false;    // compressed kinds with a compressed payload
    uint32_t length = 0;
};
// Longest base header: type, two CID octets, profile id, CRC, reference CID,
// or type, two CID octets and a four-octet length.
constexpr uint32_t kMaxBaseHeader = 7;
// Writes at `out` (room for kMaxBaseHeader); the octets written, or 0 for a
// CID or length the SDVL forms cannot hold.
uint32_t write_base_header(uint8_t* out, const BaseHeader& header);

}  // namespace rohc
