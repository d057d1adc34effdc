#include "tx/burst/burst_words.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Morvane::Burst;

TEST(NcrTime, SumsAndDifferencesWrapAtTheClocksRange) {
    struct Case {
        uint64_t time;
        int64_t delta;
        uint64_t sum;
    } cases[] = {
        {0x257FFFFFFFFull, 5, 4},
        {0x257FFFFFFFFull, 1, 0},
        {0x257FFFFFFFEull, 1, 0x257FFFFFFFFull},
        {0, -1, 0x257FFFFFFFFull},
        {100, -404936, 0x25800000000ull + 100 - 404936},
        {3375000, -3375000, 0},
        // Out-of-range figures are reduced first, so nothing leaves the range.
        {0x25800000000ull + 7, 0, 7},
        {1, INT64_MIN,
         (1 + 0x25800000000ull - (0x8000000000000000ull % 0x25800000000ull)) % 0x25800000000ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NcrAdd(c.time, c.delta), c.sum) << std::hex << c.time << " " << c.delta;
        EXPECT_LT(NcrAdd(c.time, c.delta), kNcrWrap);
    }
    EXPECT_EQ(NcrHigh(0x257ABCDEF01ull), 0x257u);
    EXPECT_EQ(NcrLow(0x257ABCDEF01ull), 0xABCDEF01u);
}

TEST(EventWords, CommandWordsBitByBit) {
    EXPECT_EQ(ConfigWriteCommand(Space::kRegister, false, kRegFrameNumber), 0x80000420u);
    EXPECT_EQ(ConfigWriteCommand(Space::kRegister, false, kRegBtpTimeLow), 0x80000441u);
    EXPECT_EQ(ConfigWriteCommand(Space::kBurst, false, 2 * 4 + 3), 0x8000010Bu);
    EXPECT_EQ(ConfigWriteCommand(Space::kBurst, true, 1), 0x80000301u);
    EXPECT_EQ(ConfigWriteCommand(Space::kCarrier, true, 5), 0x80000205u);
    EXPECT_EQ(ConfigWriteCommand(Space::kCarrier, false, 0xFF), 0x800000FFu);

    BurstCommand all{true, 5, true, true, 3};
    EXPECT_EQ(BurstEventCommand(all, 0x2AB12345678ull), 0x20170EABu);
    BurstCommand indexes{false, 63, false, false, 63};
    EXPECT_EQ(BurstEventCommand(indexes, 0), 0x00FCFC00u);
    // Indexes are six bits: nothing spills into the neighbouring fields.
    BurstCommand wide{false, 0xFF, false, false, 0xFF};
    EXPECT_EQ(BurstEventCommand(wide, 0), 0x00FCFC00u);

    EXPECT_EQ(KeyLineCommand(true, false, 0x100000005ull), 0x40080001u);
    EXPECT_EQ(KeyLineCommand(false, true, 0x100000005ull), 0x40040001u);
    EXPECT_EQ(EndOfFrameCommand(true, 0x1235, 0x257FFFFFFFFull), 0x40054E57u);
    EXPECT_EQ(EndOfFrameCommand(false, 0x1235, 0x257FFFFFFFFull), 0x40014E57u);
    EXPECT_EQ(EndOfFrameCommand(false, 0xF, 0), 0x4003CC00u);

    EXPECT_EQ(HandOverHeader(5, 8), 0xA0050009u);
    EXPECT_EQ(HandOverHeader(0xFFF1, 4096), 0xA0011001u);
}

TEST(EventWords, BurstTypeWords) {
    EXPECT_EQ(BurstWord1(2, 1, 0, 4), 0x2012u);
    EXPECT_EQ(BurstWord1(1, 2, 2, 16), 0x4220u);  // FEC code 1 is written as 0
    EXPECT_EQ(BurstWord1(0xB, 0, 1, 2), 0x110Bu);
    // Modulation and block-size codes are three and two bits wide.
    EXPECT_EQ(BurstWord1(8, 0xF, 7, 8), 0x3378u);
    for (uint32_t spread : {0u, 1u, 3u, 32u, 0xFFFFFFFFu}) EXPECT_EQ(SpreadCode(spread), 0u);
    EXPECT_EQ(BurstWord2(2, 20, 890), 0x0212037Au);
    EXPECT_EQ(BurstWord2(0xFF, 0x1FF, 0xFFFF), 0xFF00FFFFu);
    EXPECT_EQ(BurstWord3(0xABCD, 0x1234), 0xABCD1234u);
    EXPECT_EQ(BurstWord4(0x3F, true, 7), 0x73Fu);
    EXPECT_EQ(BurstWord4(0x05, false, 0xF), 0x705u);
}

TEST(BurstLength, SymbolsOfEachEntry) {
    struct Case {
        uint32_t block, fec, modulation, pilot_block, pilot_period, spread;
        uint16_t length;
    } cases[] = {
        // 100 bytes at rate 1/2, 2 bits a symbol, pilots 2 in 20: S 800, P 18, k 44, r 8.
        {0, 2, 1, 2, 20, 0, 890},
        {0, 2, 1, 2, 20, 4, 980},
        // An FEC code without a rate counts as rate 1: S 800, P 10, k 79, r 10.
        {0, 9, 0, 1, 11, 0, 880},
        // Rate 1/3: S 2400, P 18, k 133, r 6.
        {0, 1, 0, 2, 20, 0, 2668},
        // 438 bytes at rate 7/8, 3 bits: S 1335, P 30, k 44, r 15.
        {2, 8, 2, 4, 34, 0, 1515},
        // No length: a pilot period not past its block, a code without a size.
        {0, 2, 1, 20, 20, 0, 0},
        {0, 2, 1, 21, 20, 0, 0},
        {3, 2, 1, 2, 20, 0, 0},
        {0, 2, 3, 2, 20, 0, 0},
        {0, 2, 11, 2, 20, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BurstLengthSymbols(c.block, c.fec, c.modulation, c.pilot_block, c.pilot_period,
                                     c.spread),
                  c.length)
            << c.block << " " << c.fec << " " << c.modulation << " " << c.pilot_block << "/"
            << c.pilot_period << " spread " << c.spread;
    }
    // The widest spread stays defined and is cut to 16 bits as stored:
    // 44 x (2^32 - 1 + 18) + 2^32 - 1 + 8.
    const uint64_t wide = 44 * (0xFFFFFFFFull + 18) + 0xFFFFFFFFull + 8;
    EXPECT_EQ(BurstLengthSymbols(0, 2, 1, 2, 20, 0xFFFFFFFFu), static_cast<uint16_t>(wide));
}

TEST(IqBands, FewCarriersTakeTheirOwnBands) {
    const uint32_t freqs[] = {1000000000, 1500000000, 1200000000};
    IqBand bands[kIqBands] = {{1, false}, {2, false}, {3, false}, {7, true}};
    uint8_t carrier_bands[3] = {9, 9, 9};
    AssignIqBands(freqs, 3, 1350000000, bands, carrier_bands);
    EXPECT_EQ(bands[0].m_frequency_hz, 1000000000u);
    EXPECT_FALSE(bands[0].m_high_band);
    EXPECT_EQ(bands[1].m_frequency_hz, 1500000000u);
    EXPECT_TRUE(bands[1].m_high_band);
    // Once a carrier is above the cut-off the following ones are flagged too.
    EXPECT_EQ(bands[2].m_frequency_hz, 1200000000u);
    EXPECT_TRUE(bands[2].m_high_band);
    EXPECT_EQ(bands[3].m_frequency_hz, 7u);
    EXPECT_TRUE(bands[3].m_high_band);
    EXPECT_EQ(std::vector<uint8_t>(carrier_bands, carrier_bands + 3),
              (std::vector<uint8_t>{0, 1, 2}));

    // One carrier: bands 1 to 3 keep what they held.
    IqBand one[kIqBands] = {{1, true}, {2, true}, {3, false}, {4, false}};
    uint8_t band = 9;
    AssignIqBands(freqs, 1, 1350000000, one, &band);
    EXPECT_EQ(one[0].m_frequency_hz, 1000000000u);
    EXPECT_FALSE(one[0].m_high_band);
    EXPECT_EQ(one[1].m_frequency_hz, 2u);
    EXPECT_TRUE(one[1].m_high_band);
    EXPECT_EQ(band, 0);
}

TEST(IqBands, FourOrMoreCarriersShareThreeBands) {
    // lo 1.0 GHz, hi 1.6 GHz: a sixth 100 MHz, a third 200 MHz.
    const uint32_t freqs[] = {1600000000, 1000000000, 1200000000,
                              1199999999, 1400000000, 1399999999};
    IqBand bands[kIqBands] = {{}, {}, {}, {5, true}};
    uint8_t carrier_bands[6] = {};
    AssignIqBands(freqs, 6, 1350000000, bands, carrier_bands);
    EXPECT_EQ(bands[0].m_frequency_hz, 1100000000u);
    EXPECT_EQ(bands[1].m_frequency_hz, 1300000000u);
    EXPECT_EQ(bands[2].m_frequency_hz, 1500000000u);
    EXPECT_FALSE(bands[0].m_high_band);
    EXPECT_FALSE(bands[1].m_high_band);
    EXPECT_TRUE(bands[2].m_high_band);
    EXPECT_EQ(bands[3].m_frequency_hz, 5u);
    // lo + third starts band 1; exactly lo + 2 x third takes band 2.
    EXPECT_EQ(std::vector<uint8_t>(carrier_bands, carrier_bands + 6),
              (std::vector<uint8_t>{2, 0, 1, 0, 2, 1}));

    // Band 0 above the cut-off flags all three.
    AssignIqBands(freqs, 6, 1050000000, bands, carrier_bands);
    EXPECT_TRUE(bands[0].m_high_band && bands[1].m_high_band && bands[2].m_high_band);

    // Integer divisions of a spread of 7 Hz: a sixth 1, a third 2.
    const uint32_t close[] = {100, 107, 102, 104};
    uint8_t close_bands[4] = {};
    AssignIqBands(close, 4, 0xFFFFFFFFu, bands, close_bands);
    EXPECT_EQ(bands[0].m_frequency_hz, 101u);
    EXPECT_EQ(bands[1].m_frequency_hz, 103u);
    EXPECT_EQ(bands[2].m_frequency_hz, 106u);
    EXPECT_EQ(std::vector<uint8_t>(close_bands, close_bands + 4),
              (std::vector<uint8_t>{0, 2, 1, 2}));
    // All carriers on one frequency: every band there, and the carriers in band 2.
    const uint32_t same[] = {5, 5, 5, 5};
    AssignIqBands(same, 4, 0, bands, close_bands);
    EXPECT_EQ(bands[0].m_frequency_hz, 5u);
    EXPECT_EQ(bands[2].m_frequency_hz, 5u);
    EXPECT_EQ(close_bands[0], 2);
}

TEST(PageWriter, EventsGoBigEndianAfterTheHeaderAndNeverPastThePage) {
    // Four pages and a guard band after them, as mapped.
    std::vector<uint8_t> area(kPageCount * kPageStride + 64, 0xEE);
    uint8_t* last = area.data() + (kPageCount - 1) * kPageStride;
    PageWriter::MarkFree(last);
    EXPECT_EQ(std::vector<uint8_t>(last, last + 4), (std::vector<uint8_t>{0x40, 0, 0, 0}));
    EXPECT_TRUE(PageIsFree(PageWriter::Header(last)));
    // Only the first 2048 bytes after the header are cleared.
    EXPECT_EQ(last[4 + 2047], 0);
    EXPECT_EQ(last[4 + 2048], 0xEE);

    PageWriter writer(last);
    ASSERT_TRUE(writer.PutConfig(Space::kRegister, false, kRegFrameNumber, 0x1234));
    ASSERT_TRUE(writer.Put(0x20170EAB, 0x12345678));
    EXPECT_EQ(writer.Words(), 4u);
    writer.HandOver(5);
    EXPECT_EQ(std::vector<uint8_t>(last, last + 20),
              (std::vector<uint8_t>{0xA0, 0x05, 0x00, 0x05, 0x80, 0x00, 0x04, 0x20, 0x00, 0x00,
                                    0x12, 0x34, 0x20, 0x17, 0x0E, 0xAB, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_FALSE(PageIsFree(PageWriter::Header(last)));

    for (size_t i = 2; i < kPageEvents; ++i) ASSERT_TRUE(writer.Put(0x11111111, 0x22222222)) << i;
    EXPECT_FALSE(writer.Put(0x33333333, 0x44444444));
    EXPECT_FALSE(writer.Put(0x33333333, 0x44444444));
    EXPECT_EQ(writer.Refused(), 2u);
    EXPECT_EQ(writer.Words(), 4096u);
    writer.HandOver(0);
    EXPECT_EQ(PageWriter::Header(last), 0xA0001001u);
    // The last event ends 4 bytes before the page's end; nothing past it changed.
    EXPECT_EQ(last[4 + 2048 * 8 - 1], 0x22);
    for (size_t at = 4 + 2048 * 8; at < kPageStride + 64; ++at) ASSERT_EQ(last[at], 0xEE) << at;
}

}  // namespace
