/*
 * Checks the packet codings against fixed octets, against a second CRC computed bit by bit, and by
 * reading back what the writers should produce. Small helpers run a writer on a local buffer and
 * return just the octets it reports, so a case compares whole vectors and a refused SDVL value
 * shows up as an empty one. The SDVL cases sit on both sides of each length limit. The dump tests
 * collect their text through a stream that appends each piece to a string.
 */
#include "pwe/rohc/codings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pwe/rohc/rohc_stream.h"

namespace rohc {
namespace {

using Bytes = std::vector<uint8_t>;

// Returns the octets between the buffer's start and the advanced position, so a writer that
// refuses must leave pos alone to give an empty result.
Bytes Write14(uint32_t value, bool* ok) {
    uint8_t out[8] = {};
    uint8_t* pos = out;
    *ok = sdvl_write14(pos, value);
    return Bytes(out, pos);
}

Bytes Write28(uint32_t value, bool* ok) {
    uint8_t out[8] = {};
    uint8_t* pos = out;
    *ok = sdvl_write28(pos, value);
    return Bytes(out, pos);
}

Bytes WriteExt(uint32_t value) {
    uint8_t out[8] = {};
    uint8_t* pos = out;
    sdvl_write_ext(pos, value);
    return Bytes(out, pos);
}

struct SdvlCase {
    uint32_t value;
    Bytes bytes;
};

TEST(SdvlTest, WritesTheShortestForm) {
    const SdvlCase cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x80}},
        {16383, {0xBF, 0xFF}},
        {16384, {0xC0, 0x40, 0x00}},
        {0x1FFFFF, {0xDF, 0xFF, 0xFF}},
        {0x200000, {0xE0, 0x20, 0x00, 0x00}},
        {0x0FFFFFFF, {0xEF, 0xFF, 0xFF, 0xFF}},
    };
    for (const SdvlCase& c : cases) {
        bool ok = false;
        EXPECT_EQ(Write28(c.value, &ok), c.bytes) << c.value;
        EXPECT_TRUE(ok) << c.value;
        EXPECT_EQ(WriteExt(c.value), c.bytes) << c.value;
        EXPECT_EQ(sdvl_length28(c.value), c.bytes.size()) << c.value;
        // The value comes back from both readers, which stop behind it.
        for (auto reader : {sdvl_read, sdvl_read_ext}) {
            const uint8_t* pos = c.bytes.data();
            // A start value that no case uses, so a reader that leaves it unset is noticed.
            uint32_t read = 0xDEAD;
            ASSERT_TRUE(reader(pos, c.bytes.data() + c.bytes.size(), read)) << c.value;
            EXPECT_EQ(read, c.value);
            EXPECT_EQ(pos, c.bytes.data() + c.bytes.size());
        }
    }
}

TEST(SdvlTest, FourteenBitWriterTakesTheTwoShortForms) {
    bool ok = false;
    EXPECT_EQ(Write14(5, &ok), (Bytes{0x05}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Write14(200, &ok), (Bytes{0x80, 0xC8}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Write14(16383, &ok), (Bytes{0xBF, 0xFF}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Write14(16384, &ok), Bytes{});
    EXPECT_FALSE(ok);
}

TEST(SdvlTest, LargeValuesTakeTheExtendedForm) {
    bool ok = true;
    // 2^28 is the first value the 28-bit writer refuses; the extended writer then puts 0xFF before
    // the four big-endian octets.
    EXPECT_EQ(Write28(0x10000000, &ok), Bytes{});
    EXPECT_FALSE(ok);
    EXPECT_EQ(sdvl_length28(0x10000000), 0u);
    EXPECT_EQ(WriteExt(0x10000000), (Bytes{0xFF, 0x10, 0x00, 0x00, 0x00}));
    EXPECT_EQ(WriteExt(0xFFFFFFFF), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

    const Bytes ext = {0xFF, 0x12, 0x34, 0x56, 0x78};
    const uint8_t* pos = ext.data();
    uint32_t value = 0;
    ASSERT_TRUE(sdvl_read_ext(pos, ext.data() + ext.size(), value));
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(pos, ext.data() + 5);
    // The plain reader takes 0xFF as the four-octet form.
    pos = ext.data();
    ASSERT_TRUE(sdvl_read(pos, ext.data() + ext.size(), value));
    // 0xFF keeps its low four bits, 0x0F, and three octets follow, so 0x78 stays unread.
    EXPECT_EQ(value, 0x0F123456u);
    EXPECT_EQ(pos, ext.data() + 4);
}

TEST(SdvlTest, PlainReaderIgnoresBitFourOfTheLongForm) {
    const Bytes bytes = {0xF0, 0x00, 0x00, 0x01};
    const uint8_t* pos = bytes.data();
    uint32_t value = 0;
    ASSERT_TRUE(sdvl_read(pos, bytes.data() + bytes.size(), value));
    EXPECT_EQ(value, 1u);
}

TEST(SdvlTest, ReadersRefuseAFormCutShort) {
    // Each entry lacks at least one octet of the form its first octet opens; the empty one has no
    // first octet.
    const Bytes cut[] = {{}, {0x80}, {0xC0, 0x01}, {0xE0, 0x01, 0x02}, {0xFF, 1, 2, 3}};
    for (const Bytes& bytes : cut) {
        for (auto reader : {sdvl_read, sdvl_read_ext}) {
            const uint8_t* pos = bytes.data();
            // 77 must survive, as a failed read changes neither the output nor the position.
            uint32_t value = 77;
            // {0xFF, 1, 2, 3} is whole for the plain reader.
            if (reader == sdvl_read && bytes.size() == 4) continue;
            EXPECT_FALSE(reader(pos, bytes.data() + bytes.size(), value)) << bytes.size();
            EXPECT_EQ(pos, bytes.data());
            EXPECT_EQ(value, 77u);
        }
    }
}

// Bit by bit from the polynomials, least significant bit of each octet first.
uint8_t BitwiseCrc(int width, uint32_t poly, uint8_t init, const uint8_t* data, size_t length) {
    // `poly` holds the coefficients of x^0 .. x^(width-1) in its bits 0 ..
    // width-1; the register's bit k is the coefficient of x^(width-1-k).
    uint32_t reg = init;
    // Bit width - 1 holds the coefficient of x^0, so top >> k is the bit for x^k.
    const uint32_t top = 1u << (width - 1);
    for (size_t i = 0; i < length; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            const uint32_t in = data[i] >> bit & 1;
            // The low bit about to leave meets the next data bit; if they differ, the polynomial
            // is added.
            const uint32_t feedback = (reg & 1) ^ in;
            reg >>= 1;
            if (feedback != 0) {
                // Mirrors the coefficients: for width 3 and poly 011, the bits worth 4 and 2 give
                // 110, the constant 0x06 of the CRC-3 table.
                uint32_t reversed = 0;
                for (int k = 0; k < width; ++k) {
                    if ((poly >> k & 1) != 0) reversed |= top >> k;
                }
                reg ^= reversed;
            }
        }
    }
    return static_cast<uint8_t>(reg);
}

TEST(CrcTest, KnownValues) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(crc3(7, abc, 3), 0x3);
    EXPECT_EQ(crc7(0x7F, abc, 3), 0x4A);
    EXPECT_EQ(crc8(0xFF, abc, 3), 0x24);
    const char* check = "123456789";
    const auto* digits = reinterpret_cast<const uint8_t*>(check);
    EXPECT_EQ(crc3(7, digits, 9), 0x6);
    EXPECT_EQ(crc7(0x7F, digits, 9), 0x53);
    EXPECT_EQ(crc8(0xFF, digits, 9), 0xD0);
}

TEST(CrcTest, EmptyInputGivesTheInitialValue) {
    EXPECT_EQ(crc3(7, nullptr, 0), 7);
    EXPECT_EQ(crc7(0x7F, nullptr, 0), 0x7F);
    EXPECT_EQ(crc8(0xFF, nullptr, 0), 0xFF);
    EXPECT_EQ(crc3_register(0xE0, nullptr, 0), 0xE0);
    EXPECT_EQ(crc7_register(0xFE, nullptr, 0), 0xFE);
}

TEST(CrcTest, RegistersKeepTheirLayout) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(crc3_register(0xE0, abc, 3), 0x3 << 5);
    EXPECT_EQ(crc7_register(0xFE, abc, 3), 0x4A << 1);
}

TEST(CrcTest, TablesAgreeWithTheBitwiseDefinitionOnEveryOctetAndChain) {
    // 1 + x + x^3; 1 + x + x^2 + x^3 + x^6 + x^7 (low seven coefficients);
    // 1 + x + x^2 + x^8.
    const uint32_t p3 = 0b011, p7 = 0b1001111, p8 = 0b00000111;
    // A single octet from the all-ones start reaches each table entry once, as v xor the start
    // value takes 256 different values.
    for (int v = 0; v < 256; ++v) {
        const uint8_t octet = static_cast<uint8_t>(v);
        ASSERT_EQ(crc3(7, &octet, 1), BitwiseCrc(3, p3, 7, &octet, 1)) << v;
        ASSERT_EQ(crc7(0x7F, &octet, 1), BitwiseCrc(7, p7, 0x7F, &octet, 1)) << v;
        ASSERT_EQ(crc8(0xFF, &octet, 1), BitwiseCrc(8, p8, 0xFF, &octet, 1)) << v;
    }
    std::vector<uint8_t> data(301);
    // 37 is odd, so the first 256 octets run through every octet value once; the rest repeat the
    // start.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    EXPECT_EQ(crc3(7, data.data(), data.size()), BitwiseCrc(3, p3, 7, data.data(), data.size()));
    EXPECT_EQ(crc7(0x7F, data.data(), data.size()),
              BitwiseCrc(7, p7, 0x7F, data.data(), data.size()));
    EXPECT_EQ(crc8(0xFF, data.data(), data.size()),
              BitwiseCrc(8, p8, 0xFF, data.data(), data.size()));
    // A CRC carried on from a first part equals the CRC of the whole.
    const uint8_t first8 = crc8(0xFF, data.data(), 100);
    // Octets 0 to 99 and the 201 after them make up the 301. Chaining works because no final
    // inversion is applied to the first result.
    EXPECT_EQ(crc8(first8, data.data() + 100, 201), crc8(0xFF, data.data(), 301));
    const uint8_t first3 = crc3(7, data.data(), 100);
    EXPECT_EQ(crc3(first3, data.data() + 100, 201), crc3(7, data.data(), 301));
}

TEST(IpChecksumTest, SumsBigEndianWords) {
    const uint8_t one[] = {0x01};
    // A lone octet is the high half of its word: 0x0100, complement 0xFEFF.
    EXPECT_EQ(ip_checksum(1, one), 0xFEFF);
    // Sum 0xDDF2 with its carries folded.
    const uint8_t words[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(ip_checksum(sizeof words, words), 0x220D);
    // A header with its own checksum in place sums to zero.
    const uint8_t ipv4[] = {0x45, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                            0x00, 0x00, 0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0x02};
    uint8_t with_sum[sizeof ipv4];
    std::memcpy(with_sum, ipv4, sizeof ipv4);
    // The checksum field at octets 10 and 11 is zero while the sum is taken. The words add to
    // 0x24680, folded to 0x4682, whose complement is 0xB97D.
    const uint16_t sum = ip_checksum(sizeof ipv4, ipv4);
    // With the sum stored high octet first, the words fold to 0xFFFF, and the complement of that
    // is 0.
    with_sum[10] = static_cast<uint8_t>(sum >> 8);
    with_sum[11] = static_cast<uint8_t>(sum);
    EXPECT_EQ(ip_checksum(sizeof with_sum, with_sum), 0);
    EXPECT_EQ(sum, 0xB97D);
}

TEST(IpChecksumTest, AComplementOfAllOnesIsZero) {
    // Zero data gives sum 0 and complement 0xFFFF, returned as 0; a sum of 0xFFFF gives 0
    // directly, so the two can't be told apart.
    const uint8_t zeros[] = {0x00, 0x00, 0x00};
    EXPECT_EQ(ip_checksum(sizeof zeros, zeros), 0);
    EXPECT_EQ(ip_checksum(0, nullptr), 0);
    const uint8_t ones[] = {0xFF, 0xFF};
    EXPECT_EQ(ip_checksum(sizeof ones, ones), 0);
}

class TextStream : public rohc_stream {
  public:
    // One call adds at most 511 characters to text, while the return value is the full length
    // vsnprintf wanted; the pieces of a dump are far shorter.
    int vprintf(const char* fmt, va_list args) override {
        char line[512];
        const int n = vsnprintf(line, sizeof line, fmt, args);
        text += line;
        return n;
    }
    void command(Writable&, int, const char* const[]) override {}
    std::string text;
};

std::string Dump(size_t count, size_t limit) {
    std::vector<uint8_t> data(count);
    // Up to 256 octets, each one equals its offset, so an expected line can be read off its
    // prefix.
    for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(i);
    TextStream stream;
    EXPECT_EQ(hex_dump(stream, data.data(), data.data() + count, limit), 0);
    return stream.text;
}

TEST(HexDumpTest, StopsAtTheFirstLineEndPastTheLimit) {
    const std::string first = "0000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n";
    // After 16 octets the limit of 16 is met; with 17 it isn't, and the second line runs out of
    // data before the limit is looked at again.
    EXPECT_EQ(Dump(20, 16), first);
    EXPECT_EQ(Dump(20, 17), first + "0010: 10 11 12 13 \n");
    EXPECT_EQ(Dump(20, 1), first);
    EXPECT_EQ(Dump(16, 100), first);
    EXPECT_EQ(Dump(3, 100), "0000: 00 01 02 \n");
    // The offset prefix comes before the first octet, so even empty input gives one line.
    EXPECT_EQ(Dump(0, 0), "0000: \n");
    const std::string three = Dump(40, 40);
    EXPECT_EQ(three.substr(first.size()),
              "0010: 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f \n"
              "0020: 20 21 22 23 24 25 26 27 \n");
}

Bytes Base(const BaseHeader& header) {
    // Four spare octets keep out[n] inside the buffer when a header fills all seven.
    uint8_t out[kMaxBaseHeader + 4];
    std::memset(out, 0xAA, sizeof out);
    const uint32_t n = write_base_header(out, header);
    EXPECT_LE(n, kMaxBaseHeader);
    EXPECT_EQ(out[n], 0xAA);  // nothing written beyond what it reports
    return Bytes(out, out + n);
}

TEST(BaseHeaderTest, WritesEachKindsOctets) {
    BaseHeader ir;
    ir.type = kPacketIr;
    ir.cid = 5;
    ir.profile_id = 0xF0;
    ir.crc8 = 0x3C;
    ir.has_length = true;  // never on an IR
    ir.length = 99;
    EXPECT_EQ(Base(ir), (Bytes{0xFD, 0x05, 0xF0, 0x3C}));

    // The copy keeps has_length, which must be ignored here as well. CID 200 takes two octets, and
    // the reference CID follows the CRC.
    BaseHeader ir_cr = ir;
    ir_cr.type = kPacketIrCr;
    ir_cr.cid = 200;
    ir_cr.reference_cid = 7;
    EXPECT_EQ(Base(ir_cr), (Bytes{0xFC, 0x80, 0xC8, 0xF0, 0x3C, 0x07}));

    BaseHeader co;
    co.type = kPacketCoCommon;
    co.cid = 39;
    co.profile_id = 0xF0;  // not written on a compressed kind
    EXPECT_EQ(Base(co), (Bytes{0xFA, 0x27}));
    co.has_length = true;
    co.length = 300;
    EXPECT_EQ(Base(co), (Bytes{0xFA, 0x27, 0x81, 0x2C}));

    BaseHeader pt0;
    pt0.type = 0x15;
    pt0.cid = 200;
    pt0.has_length = true;
    pt0.length = 0x0FFFFFFF;
    // One type octet, two for the CID and four for the length reach kMaxBaseHeader.
    EXPECT_EQ(Base(pt0), (Bytes{0x15, 0x80, 0xC8, 0xEF, 0xFF, 0xFF, 0xFF}));
}

TEST(BaseHeaderTest, RefusesWhatTheFormsCannotHold) {
    uint8_t out[kMaxBaseHeader];
    BaseHeader big_cid;
    big_cid.type = kPacketIr;
    big_cid.cid = 16384;
    EXPECT_EQ(write_base_header(out, big_cid), 0u);
    BaseHeader long_length;
    // A compressed kind is needed, as an IR kind would never look at the length.
    long_length.type = kPacketPt2SeqId;
    long_length.has_length = true;
    long_length.length = 0x10000000;
    EXPECT_EQ(write_base_header(out, long_length), 0u);
}

TEST(PacketKindTest, NamesEveryTypeOctet) {
    struct {
        int first, last;
        PacketKind kind;
    } const ranges[] = {
        {0x00, 0x7F, PacketKind::kPt0Crc3},  {0x80, 0x9F, PacketKind::kPt0Crc7},
        {0xA0, 0xBF, PacketKind::kPt1SeqId}, {0xC0, 0xDF, PacketKind::kPt2SeqId},
        {0xE0, 0xF9, PacketKind::kUnknown},  {0xFA, 0xFA, PacketKind::kCoCommon},
        {0xFB, 0xFB, PacketKind::kCoRepair}, {0xFC, 0xFC, PacketKind::kIrCr},
        {0xFD, 0xFD, PacketKind::kIr},       {0xFE, 0xFF, PacketKind::kUnknown},
    };
    // The ranges join without a gap from 0x00 to 0xFF, so all 256 octets are tried.
    for (const auto& range : ranges) {
        // The counter is an int: as a uint8_t it would wrap at 255 and never leave the last range.
        for (int type = range.first; type <= range.last; ++type) {
            EXPECT_EQ(packet_kind(static_cast<uint8_t>(type)), range.kind) << type;
        }
    }
}

}  // namespace
}  // namespace rohc
