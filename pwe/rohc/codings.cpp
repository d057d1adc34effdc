/*
 * Turns packet fields into octets and back: type octets into kinds, integers into forms whose
 * first octet tells their length, and data into CRCs, a checksum or a text dump. The SDVL writers
 * move the caller's position forward and take no end, so the caller must supply the room; the
 * readers check their end before using an octet. The CRC routines run on tables built at compile
 * time, and write_base_header uses the SDVL writers for a packet's opening octets.
 */
#include "pwe/rohc/codings.h"

#include <array>

#include "pwe/rohc/rohc_stream.h"

namespace rohc {

// The tests go upwards, so each needs only its upper bound: 0x95 fails the first and passes the
// second, giving kPt0Crc7. From 0xE0 on, a kind is a single octet.
PacketKind packet_kind(uint8_t type) {
    if (type < 0x80) return PacketKind::kPt0Crc3;
    if (type < 0xA0) return PacketKind::kPt0Crc7;
    if (type < 0xC0) return PacketKind::kPt1SeqId;
    if (type < 0xE0) return PacketKind::kPt2SeqId;
    switch (type) {
        case kPacketIr:
            return PacketKind::kIr;
        case kPacketIrCr:
            return PacketKind::kIrCr;
        case kPacketCoCommon:
            return PacketKind::kCoCommon;
        case kPacketCoRepair:
            return PacketKind::kCoRepair;
        default:
            return PacketKind::kUnknown;
    }
}

bool sdvl_write14(uint8_t*& pos, uint32_t value) {
    if (value < 0x80) {
        *pos++ = static_cast<uint8_t>(value);
        return true;
    }
    // Below 0x4000 the high part is at most 0x3F, so it can't disturb the marker bits 10: 300 is
    // 0x012C and becomes 0x81 0x2C.
    if (value < 0x4000) {
        *pos++ = static_cast<uint8_t>(0x80 | value >> 8);
        *pos++ = static_cast<uint8_t>(value);
        return true;
    }
    return false;
}

// A form of n octets holds 7n value bits, which gives the limits 2^7, 2^14, 2^21 and 2^28.
uint32_t sdvl_length28(uint32_t value) {
    if (value < 0x80) return 1;
    if (value < 0x4000) return 2;
    if (value < 0x200000) return 3;
    if (value < 0x10000000) return 4;
    return 0;
}

bool sdvl_write28(uint8_t*& pos, uint32_t value) {
    switch (sdvl_length28(value)) {
        case 1:
            *pos++ = static_cast<uint8_t>(value);
            return true;
        case 2:
            *pos++ = static_cast<uint8_t>(0x80 | value >> 8);
            *pos++ = static_cast<uint8_t>(value);
            return true;
        case 3:
            *pos++ = static_cast<uint8_t>(0xC0 | value >> 16);
            *pos++ = static_cast<uint8_t>(value >> 8);
            *pos++ = static_cast<uint8_t>(value);
            return true;
        case 4:
            *pos++ = static_cast<uint8_t>(0xE0 | value >> 24);
            *pos++ = static_cast<uint8_t>(value >> 16);
            *pos++ = static_cast<uint8_t>(value >> 8);
            *pos++ = static_cast<uint8_t>(value);
            return true;
        default:
            return false;
    }
}

void sdvl_write_ext(uint8_t*& pos, uint32_t value) {
    // A refused value leaves pos where it was, so the long form starts at the same place. Its 0xFF
    // can't be confused with a 28-bit form, whose first octet is at most 0xEF.
    if (sdvl_write28(pos, value)) return;
    *pos++ = 0xFF;
    *pos++ = static_cast<uint8_t>(value >> 24);
    *pos++ = static_cast<uint8_t>(value >> 16);
    *pos++ = static_cast<uint8_t>(value >> 8);
    *pos++ = static_cast<uint8_t>(value);
}

namespace {

// Octets of the form a first octet opens, and the value bits it keeps.
void sdvl_form(uint8_t first, uint32_t& octets, uint32_t& value) {
    if ((first & 0x80) == 0) {
        octets = 1;
        value = first;
    } else if ((first & 0xC0) == 0x80) {
        octets = 2;
        value = first & 0x3F;
    } else if ((first & 0xE0) == 0xC0) {
        octets = 3;
        value = first & 0x1F;
    } else {
        octets = 4;
        value = first & 0x0F;
    }
}

bool sdvl_read_octets(const uint8_t*& pos, const uint8_t* end, uint32_t octets, uint32_t value,
                      uint32_t& out) {
    // The length is checked before pos or out changes, so a failed read leaves both alone.
    if (end - pos < static_cast<ptrdiff_t>(octets)) return false;
    // Octet 0 is skipped, its bits being in value already: 0x81 0x2C starts with 1 and gives 1 <<
    // 8 | 0x2C = 300. For the five-octet form the caller passes 0, and four shifts fill the 32
    // bits.
    for (uint32_t i = 1; i < octets; ++i) value = value << 8 | pos[i];
    pos += octets;
    out = value;
    return true;
}

}  // namespace

bool sdvl_read(const uint8_t*& pos, const uint8_t* end, uint32_t& value) {
    if (pos >= end) return false;
    uint32_t octets = 0;
    uint32_t bits = 0;
    sdvl_form(*pos, octets, bits);
    return sdvl_read_octets(pos, end, octets, bits, value);
}

bool sdvl_read_ext(const uint8_t*& pos, const uint8_t* end, uint32_t& value) {
    if (pos >= end) return false;
    if (*pos == 0xFF) return sdvl_read_octets(pos, end, 5, 0, value);
    return sdvl_read(pos, end, value);
}

namespace {

// Reflected CRC of one octet, the register in the low `width` bits.
constexpr uint8_t reflected_octet(uint8_t octet, uint8_t reversed_poly) {
    // Eight steps shift the whole octet out, so what remains fits the polynomial's width even for
    // CRC-3: octet 1 ends as 6, which the CRC-3 table stores as 6 << 5 = 0xC0.
    uint8_t reg = octet;
    for (int bit = 0; bit < 8; ++bit) {
        reg = (reg & 1) != 0 ? static_cast<uint8_t>(reg >> 1 ^ reversed_poly)
                             : static_cast<uint8_t>(reg >> 1);
    }
    return reg;
}

// Each entry already shifted into its routine's register layout.
constexpr std::array<uint8_t, 256> make_table(uint8_t reversed_poly, int shift) {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[i] =
            static_cast<uint8_t>(reflected_octet(static_cast<uint8_t>(i), reversed_poly) << shift);
    }
    return table;
}

// 1 + x + x^3, 1 + x + x^2 + x^3 + x^6 + x^7 and 1 + x + x^2 + x^8, reversed.
constexpr std::array<uint8_t, 256> kCrc3Table = make_table(0x06, 5);
// The leading x^7 isn't stored: 0x79 is 1111001 for 1, x, x^2, x^3 and x^6, lowest power in the
// highest bit.
constexpr std::array<uint8_t, 256> kCrc7Table = make_table(0x79, 1);
constexpr std::array<uint8_t, 256> kCrc8Table = make_table(0xE0, 0);

}  // namespace

uint8_t crc3_register(uint8_t reg, const uint8_t* data, size_t length) {
    // A register no wider than an octet is used up in the index, so the table entry alone is the
    // new register.
    for (size_t i = 0; i < length; ++i) reg = kCrc3Table[(reg >> 5 ^ data[i]) & 0xFF];
    return reg;
}

uint8_t crc7_register(uint8_t reg, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) reg = kCrc7Table[(reg >> 1 ^ data[i]) & 0xFF];
    return reg;
}

uint8_t crc3(uint8_t init, const uint8_t* data, size_t length) {
    return static_cast<uint8_t>(crc3_register(static_cast<uint8_t>(init << 5), data, length) >> 5);
}

uint8_t crc7(uint8_t init, const uint8_t* data, size_t length) {
    return static_cast<uint8_t>(crc7_register(static_cast<uint8_t>(init << 1), data, length) >> 1);
}

uint8_t crc8(uint8_t init, const uint8_t* data, size_t length) {
    uint8_t reg = init;
    for (size_t i = 0; i < length; ++i) reg = kCrc8Table[reg ^ data[i]];
    return reg;
}

uint16_t ip_checksum(size_t length, const uint8_t* data) {
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (i < length) sum += static_cast<uint32_t>(data[i] << 8);
    while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    const uint16_t complement = static_cast<uint16_t>(~sum);
    // The complement is 0xFFFF only when every octet was zero or there were none, as folding never
    // turns a nonzero sum into zero.
    return complement == 0xFFFF ? 0 : complement;
}

int hex_dump(rohc_stream& stream, const uint8_t* first, const uint8_t* last, size_t limit) {
    stream.printf("%04x: ", 0u);
    size_t written = 0;
    for (const uint8_t* p = first; p < last; ++p) {
        stream.printf("%02x ", *p);
        ++written;
        if (written % 16 == 0) {
            stream.printf("\n");
            // Only a full line looks at the limit, so a limit of 17 lets up to 32 octets through.
            if (written >= limit) return 0;
            if (p + 1 < last) stream.printf("%04x: ", static_cast<unsigned>(written));
        }
    }
    // A line just filled has its newline already; no octets at all also gives remainder 0 and
    // needs its own test.
    if (written % 16 != 0 || written == 0) stream.printf("\n");
    return 0;
}

uint32_t write_base_header(uint8_t* out, const BaseHeader& header) {
    uint8_t* pos = out;
    *pos++ = header.type;
    // On refusal the type octet is already in out; only the returned 0 marks the header as
    // unusable.
    if (!sdvl_write14(pos, header.cid)) return 0;
    if (header.type == kPacketIr || header.type == kPacketIrCr) {
        *pos++ = header.profile_id;
        *pos++ = header.crc8;
        if (header.type == kPacketIrCr) *pos++ = header.reference_cid;
    } else if (header.has_length) {
        if (!sdvl_write28(pos, header.length)) return 0;
    }
    return static_cast<uint32_t>(pos - out);
}

}  // namespace rohc
