#include "tools/package/codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/testing/ci_skip.h"
#include "foundation/testing/test_support.h"
#include "tools/testing/run_program.h"

namespace Morvane {
namespace {

using Testing::Bytes;

// Fields written most significant bit first, the last byte filled with zero
// bits: how a test spells out a stream bit by bit.
class Bits {
  public:
    Bits& Put(int width, uint32_t value) {
        for (int i = width - 1; i >= 0; --i) {
            if (m_used % 8 == 0) m_bytes.push_back(0);
            if ((value >> i) & 1) m_bytes.back() |= uint8_t(0x80 >> (m_used % 8));
            ++m_used;
        }
        return *this;
    }
    // A code given as its text of 0s and 1s.
    Bits& Code(const char* bits) {
        for (; *bits; ++bits) Put(1, *bits == '1');
        return *this;
    }
    const Bytes& Done() const { return m_bytes; }

  private:
    Bytes m_bytes;
    size_t m_used = 0;
};

class Codec : public testing::Test {
  protected:
    void SetUp() override {
        CodecInit();
        ASSERT_EQ(CodecBegin(), 0);
    }
    void TearDown() override { CodecTerm(); }

    int Expand(const Bytes& stream, Bytes* out, size_t unpacked) {
        out->assign(unpacked, 0xEE);
        return Decompress(stream.data(), out->data(), int32_t(unpacked), int32_t(stream.size()));
    }

    // Compresses and expands again; the compressed form when it shrank.
    Bytes RoundTrip(const Bytes& data) {
        Bytes packed(data.size());
        int size = Compress(data.data(), packed.data(), int32_t(data.size()));
        EXPECT_GT(size, 0);
        if (size <= 0) return {};
        EXPECT_LE(size_t(size), data.size());
        packed.resize(size_t(size));
        Bytes back;
        EXPECT_EQ(Expand(packed, &back, data.size()), 0);
        EXPECT_TRUE(back == data) << "round trip of " << data.size() << " bytes differs";
        return packed;
    }
};

// One literal and four matches of 256 at distance 1, in one block:
//   C lengths: 65 ('A') and 509 (length 256) take 1 bit each, codes 0 and 1;
//   the C length table is 65 zeros (T2, 45), T3, 443 zeros (T2, 423), T3;
//   T2 and T3 take 1 bit each, codes 0 and 1, with the T table's zero run
//   after index 2 empty; P is the single class 0, which takes no bits.
Bytes RepeatedByteStream() {
    return Bits()
        .Put(16, 5)  // five symbols
        .Put(5, 4)   // T: four lengths
        .Put(3, 0)
        .Put(3, 0)
        .Put(3, 1)    //   T0 T1 T2
        .Put(2, 0)    //   no zeros after index 2
        .Put(3, 1)    //   T3
        .Put(9, 510)  // C: 510 lengths
        .Code("0")
        .Put(9, 45)  //   T2: 65 zeros
        .Code("1")   //   T3: length 1
        .Code("0")
        .Put(9, 423)  //   T2: 443 zeros
        .Code("1")    //   T3: length 1
        .Put(4, 0)
        .Put(4, 0)  // P: only class 0
        .Code("0")
        .Code("1")
        .Code("1")
        .Code("1")
        .Code("1")
        .Done();
}

TEST_F(Codec, RepeatedByteIsOneLiteralAndMatchesOf256) {
    Bytes data(1 + 4 * 256, 'A');
    Bytes packed(data.size());
    int size = Compress(data.data(), packed.data(), int32_t(data.size()));
    packed.resize(size > 0 ? size_t(size) : 0);
    EXPECT_EQ(packed, RepeatedByteStream());

    Bytes back;
    EXPECT_EQ(Expand(RepeatedByteStream(), &back, data.size()), 0);
    EXPECT_EQ(back, data);

    Bytes big(1 << 20, 0x5A);
    EXPECT_LT(RoundTrip(big).size(), 2000u);
}

// Four blocks that between them use every form of the layout:
//   1. T with the zero run after index 2 (entries 3 and 4 skipped), C with
//      zero runs of the 9-bit form, P in its single-symbol form (class 1);
//   2. all 19 T symbols, lengths 7 to 10 in the unary form and codes longer
//      than the T table's 8 bits; C codes of 1 to 16 bits (past the C table's
//      12), zero runs of every form; P classes 0, 1, 2 with extra bits;
//   3. C and T in the single-symbol form (a match of 256), P class 0;
//   4. single-symbol C of a match whose distance is of class 12.
Bytes EveryFormStream(uint32_t class12_extra) {
    Bits bits;
    // Block 1: 'a'..'g' and symbol 256 take 3 bits each (codes 000 to 111).
    bits.Put(16, 4)
        .Put(5, 6)
        .Put(3, 0)
        .Put(3, 0)
        .Put(3, 1)  // T0 T1 absent, T2 length 1 (code 0)
        .Put(2, 2)  // T3 and T4 absent
        .Put(3, 1)  // T5 length 1 (code 1)
        .Put(9, 257)
        .Code("0")
        .Put(9, 97 - 20)  // zeros 0..96
        .Code("1111111")  // 97..103 length 3
        .Code("0")
        .Put(9, 152 - 20)  // zeros 104..255
        .Code("1")         // 256 length 3
        .Put(4, 0)
        .Put(4, 1);                                        // P: class 1 only
    bits.Code("000").Code("001").Code("111").Code("110");  // a b [3 from 2 back] g

    // Block 2. T lengths 2,2,3,3,4,4,5,5,6,6,7,7,8,8,9,9,9,10,10 for T0..T18:
    // codes T0 00, T1 01, T2 100, T3 101, T4 1100, T5 1101, T6 11100,
    // T7 11101, T8 111100, T9 111101, T10 1111100, T11 1111101,
    // T12 11111100, T13 11111101, T14 111111100, T15 111111101,
    // T16 111111110, T17 1111111110, T18 1111111111.
    const char* t_code[19] = {"00",        "01",        "100",        "101",       "1100",
                              "1101",      "11100",     "11101",      "111100",    "111101",
                              "1111100",   "1111101",   "11111100",   "11111101",  "111111100",
                              "111111101", "111111110", "1111111110", "1111111111"};
    bits.Put(16, 6).Put(5, 19);
    const int t_len[19] = {2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9, 10, 10};
    for (int i = 0; i < 19; ++i) {
        if (t_len[i] < 7) {
            bits.Put(3, uint32_t(t_len[i]));
        } else {
            bits.Put(3, 7);
            for (int extra = 7; extra < t_len[i]; ++extra) bits.Put(1, 1);
            bits.Put(1, 0);
        }
        if (i == 2) bits.Put(2, 0);
    }
    // C: 'A'..'N' lengths 1..14, a zero, 'P' 15, 176 zeros, 257 length 16,
    // 5 zeros, 263 length 16: codes 'A' 0, 'B' 10, ... 'N' thirteen 1s and a
    // 0, 'P' fourteen 1s and a 0, 257 fifteen 1s and a 0, 263 sixteen 1s.
    bits.Put(9, 264);
    bits.Code(t_code[2]).Put(9, 65 - 20);
    for (int len = 1; len <= 14; ++len) bits.Code(t_code[len + 2]);
    bits.Code(t_code[0]);
    bits.Code(t_code[17]);
    bits.Code(t_code[2]).Put(9, 176 - 20);
    bits.Code(t_code[18]);
    bits.Code(t_code[1]).Put(4, 5 - 3);
    bits.Code(t_code[18]);
    // P: classes 0, 1, 2 and 12 of length 2: codes 00, 01, 10, 11.
    bits.Put(4, 13);
    for (int i = 0; i < 13; ++i) bits.Put(3, (i <= 2 || i == 12) ? 2 : 0);
    bits.Code("11111111111110")   // 'N'
        .Code("0")                // 'A'
        .Code("111111111111110")  // 'P'
        .Code("1111111111111110")
        .Code("00")  // 4 from 1 back
        .Code("1111111111111111")
        .Code("10")
        .Put(1, 1)    // 10 from 4 back
        .Code("10");  // 'B'

    // Block 3: one symbol, a match of 256 from 1 back, repeated 9 times.
    bits.Put(16, 9).Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 509).Put(4, 0).Put(4, 0);
    // Block 4: one match of 9, class 12 (2048 plus 11 bits).
    bits.Put(16, 1).Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 262).Put(4, 0).Put(4, 12);
    bits.Put(11, class12_extra);
    return bits.Done();
}

TEST_F(Codec, DecodesEveryFormOfTheBlockLayout) {
    std::string expected = "ababag";
    expected += "NAPPPPP";
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += expected[expected.size() - 4 + (i % 4)];
    expected += ten + "B";
    expected += std::string(9 * 256, 'B');
    // Block 4 copies from the very first byte: distance field = position - 1.
    uint32_t field = uint32_t(expected.size()) - 1;
    ASSERT_GE(field, 2048u);
    expected += expected.substr(0, 9);

    Bytes stream = EveryFormStream(field - 2048);
    Bytes out;
    ASSERT_EQ(Expand(stream, &out, expected.size()), 0);
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);

    // Fewer bytes asked stop anywhere; the stream's end reads as zero bits,
    // which decode as blocks of zero bytes.
    ASSERT_EQ(Expand(stream, &out, 11), 0);
    EXPECT_EQ(std::string(out.begin(), out.end()), expected.substr(0, 11));
    ASSERT_EQ(Expand(stream, &out, expected.size() + 100), 0);
    EXPECT_EQ(Bytes(out.end() - 100, out.end()), Bytes(100, 0));
}

TEST_F(Codec, ReferenceBeforeTheFirstByteReadsZeros) {
    // One match of 4 from 2049 back into nothing written yet.
    Bytes stream = Bits()
                       .Put(16, 1)
                       .Put(5, 0)
                       .Put(5, 0)
                       .Put(9, 0)
                       .Put(9, 257)
                       .Put(4, 0)
                       .Put(4, 12)
                       .Put(11, 0)
                       .Done();
    Bytes out;
    ASSERT_EQ(Expand(stream, &out, 4), 0);
    EXPECT_EQ(out, Bytes(4, 0));
}

TEST_F(Codec, MalformedTablesFail) {
    struct Case {
        const char* name;
        Bytes stream;
    };
    auto header = [] { return Bits().Put(16, 1); };
    // A valid T table (T2 and T3, 1 bit each) for the C cases.
    auto with_t = [&] {
        return header().Put(5, 4).Put(3, 0).Put(3, 0).Put(3, 1).Put(2, 0).Put(3, 1);
    };
    Case cases[] = {
        {"T count 31", header().Put(5, 31).Done()},
        {"T count 20", header().Put(5, 20).Done()},
        {"T single symbol 19", header().Put(5, 0).Put(5, 19).Done()},
        {"T length 17 by the unary form",
         header().Put(5, 1).Put(3, 7).Put(10, 0x3FF).Put(1, 0).Done()},
        {"T incomplete", header().Put(5, 3).Put(3, 0).Put(3, 0).Put(3, 1).Put(2, 0).Done()},
        {"T oversubscribed",
         header().Put(5, 4).Put(3, 1).Put(3, 1).Put(3, 1).Put(2, 0).Put(3, 1).Done()},
        {"T all zero", header().Put(5, 2).Put(3, 0).Put(3, 0).Done()},
        {"C count 511", with_t().Put(9, 511).Done()},
        {"C single symbol 510", header().Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 510).Done()},
        {"C single symbol 511", header().Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 511).Done()},
        {"C zero run past 510", with_t().Put(9, 510).Code("0").Put(9, 491).Done()},
        {"C incomplete", with_t().Put(9, 2).Code("1").Code("0").Put(9, 0).Done()},
        {"P count 14", header().Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 65).Put(4, 14).Done()},
        {"P single symbol 13",
         header().Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 65).Put(4, 0).Put(4, 13).Done()},
        {"P length 17", header()
                            .Put(5, 0)
                            .Put(5, 0)
                            .Put(9, 0)
                            .Put(9, 65)
                            .Put(4, 1)
                            .Put(3, 7)
                            .Put(10, 0x3FF)
                            .Put(1, 0)
                            .Done()},
        {"P incomplete",
         header().Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 65).Put(4, 1).Put(3, 1).Done()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_EQ(Expand(c.stream, &out, 8), kCodecMalformed);
    }
    // An empty stream reads as zero bits: single-symbol tables of symbol 0.
    Bytes out;
    EXPECT_EQ(Expand({}, &out, 5000), 0);
    EXPECT_EQ(out, Bytes(5000, 0));
}

TEST_F(Codec, RoundTripsTextBinariesAndPieceCrossings) {
    std::string text;
    for (int i = 0; text.size() < 300000; ++i)
        text += Testing::Format("line %d: the quick brown fox %d jumps over %x lazy dogs\r\n", i,
                                i * 7 % 13, i * 31);
    EXPECT_LT(RoundTrip(Bytes(text.begin(), text.end())).size(), text.size() / 3);

    Bytes binary = Testing::ReadBytes("/proc/self/exe");
    binary.resize(std::min<size_t>(binary.size(), 600000));
    ASSERT_GT(binary.size(), 100000u);
    RoundTrip(binary);

    // Random blocks of 3000 repeated: matches of 256 run over every 4096-byte
    // piece boundary.
    std::mt19937 random(1);
    Bytes block(3000);
    for (auto& b : block) b = uint8_t(random());
    Bytes repeated;
    for (int i = 0; i < 5; ++i) repeated.insert(repeated.end(), block.begin(), block.end());
    RoundTrip(repeated);

    // Short inputs, and one byte more or less than a piece.
    for (size_t length : {40u, 255u, 4095u, 4096u, 4097u, 8192u, 8448u, 12289u}) {
        Bytes data(length);
        for (size_t i = 0; i < length; ++i) data[i] = uint8_t("abcab"[i % 5] + (i / 700));
        SCOPED_TRACE(length);
        RoundTrip(data);
    }
}

TEST_F(Codec, IncompressibleDataIsCopied) {
    std::mt19937 random(2);
    for (size_t length : {1u, 2u, 100u, 70000u}) {
        Bytes data(length);
        for (auto& b : data) b = uint8_t(random());
        Bytes out(length, 0xEE);
        EXPECT_EQ(Compress(data.data(), out.data(), int32_t(length)), kCodecIncompressible);
        EXPECT_EQ(out, data);
    }
    // Too short to win anything back, however repetitive.
    Bytes three(3, 'a');
    Bytes out(3);
    EXPECT_EQ(Compress(three.data(), out.data(), 3), kCodecIncompressible);
    EXPECT_EQ(out, three);
}

TEST(CodecCodeLengths, DeepTreesAreCutTo16Bits) {
    // Fibonacci counts make a chain 19 deep: depths 1 to 15 hold one leaf each
    // and depths 16 to 19 five, counted as 16, which overfills the code by 3.
    // Three moves down (15 into 16, 14 into 15, 15 into 16) leave depths 1 to
    // 13, one at 15 and six at 16; the six rarest symbols take 16 bits.
    uint16_t freq[20];
    freq[0] = freq[1] = 1;
    for (int i = 2; i < 20; ++i) freq[i] = uint16_t(freq[i - 1] + freq[i - 2]);
    uint8_t lengths[20];
    CodecCodeLengthsForTest(20, freq, lengths);
    uint8_t expected[20] = {16, 16, 16, 16, 16, 16, 15};
    for (int k = 7; k < 20; ++k) expected[k] = uint8_t(20 - k);
    EXPECT_EQ(Bytes(lengths, lengths + 20), Bytes(expected, expected + 20));

    // Unused symbols take no length. Of three equal counts the heap gives up
    // 1, then 4 (moved to the top), then 3, which is left to pair with their
    // node and so sits highest.
    uint16_t sparse[6] = {0, 5, 0, 5, 5, 0};
    uint8_t sparse_lengths[6];
    CodecCodeLengthsForTest(6, sparse, sparse_lengths);
    EXPECT_EQ(Bytes(sparse_lengths, sparse_lengths + 6), (Bytes{0, 2, 0, 1, 2, 0}));
}

TEST_F(Codec, ResultsOutsideARunAndForBadArguments) {
    uint8_t in[4] = {1, 2, 3, 4}, out[4];
    EXPECT_EQ(CodecBegin(), kCodecAlreadyOpen);
    EXPECT_EQ(Compress(nullptr, out, 4), kCodecBadArgument);
    EXPECT_EQ(Compress(in, nullptr, 4), kCodecBadArgument);
    EXPECT_EQ(Compress(in, out, 0), kCodecBadArgument);
    EXPECT_EQ(Decompress(in, out, -1, 4), kCodecBadArgument);
    EXPECT_EQ(Decompress(in, out, 4, -1), kCodecBadArgument);
    EXPECT_EQ(Decompress(in, out, 0, 4), 0);
    EXPECT_EQ(CodecEnd(), 0);
    EXPECT_EQ(CodecEnd(), kCodecNotOpen);
    EXPECT_EQ(Compress(in, out, 4), kCodecNotOpen);
    EXPECT_EQ(Decompress(in, out, 4, 4), kCodecNotOpen);
    EXPECT_EQ(CodecBegin(), 0);
}

// Our streams in an -lh4- archive of header level 0: what the archiver makes
// of them must be the original bytes.
uint16_t Crc16(const Bytes& data) {
    uint16_t crc = 0;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

void PutLe(Bytes* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

Bytes Lh4Archive(const std::string& name, const Bytes& original, const Bytes& packed) {
    Bytes header;
    for (char c : std::string("-lh4-")) header.push_back(uint8_t(c));
    PutLe(&header, uint32_t(packed.size()), 4);
    PutLe(&header, uint32_t(original.size()), 4);
    PutLe(&header, 0x00210000, 4);  // an MS-DOS time: 1 January 1980
    header.push_back(0x20);         // attribute: archive
    header.push_back(0);            // header level
    header.push_back(uint8_t(name.size()));
    for (char c : name) header.push_back(uint8_t(c));
    PutLe(&header, Crc16(original), 2);
    uint8_t sum = 0;
    for (uint8_t b : header) sum = uint8_t(sum + b);
    Bytes archive = {uint8_t(header.size()), sum};
    archive.insert(archive.end(), header.begin(), header.end());
    archive.insert(archive.end(), packed.begin(), packed.end());
    archive.push_back(0);  // the end of the archive
    return archive;
}

TEST_F(Codec, ArchiverUnpacksOurStreams) {
    std::string lhasa = Testing::FindProgram("lhasa");
    if (lhasa.empty()) MRV_SKIP_UNLESS_CI() << "no lhasa";
    Testing::TempFolder folder;
    std::string text;
    for (int i = 0; text.size() < 100000; ++i)
        text += Testing::Format("entry %d of %d\n", i, i / 9);
    Bytes binary = Testing::ReadBytes("/proc/self/exe");
    binary.resize(std::min<size_t>(binary.size(), 300000));
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"text.txt", Bytes(text.begin(), text.end())},
        {"binary.bin", binary},
        {"same.bin", Bytes(1 << 20, 0x77)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed = RoundTrip(c.data);
        ASSERT_FALSE(packed.empty());
        Testing::WriteBytes(folder / "a.lzh", Lh4Archive(c.name, c.data, packed));
        Testing::ProgramResult run = Testing::RunProgram(lhasa, {"xqf", "a.lzh"}, folder.Dir());
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(Testing::ReadBytes(folder / c.name) == c.data);
    }
}

}  // namespace
}  // namespace Morvane
