#include "messages/link_stats/link_stats_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "messages/link_stats/link_stats_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using namespace Morvane::Testing;

uint32_t TableValue(uint32_t entry, uint32_t i) { return 0x1000 + entry * 16 + i; }
uint32_t RecordValue(uint32_t record, uint32_t i) { return 0x2000 + record * 16 + i; }

// Header, seven scalars, the 28 x 10 table, then a count and two records.
Bytes HlcTunnelGolden() {
    Bytes wire = {0x00, 0x00, 0x05, 0x14};  // header: type 1300
    PutWords(&wire, {1, 0xFFFFFFFE, 3, 0x0000ABCD, 5, 6, 7});
    for (uint32_t e = 0; e < 28; ++e) {
        for (uint32_t i = 0; i < 10; ++i) PutWords(&wire, {TableValue(e, i)});
    }
    PutWords(&wire, {2});
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t i = 0; i < 7; ++i) PutWords(&wire, {RecordValue(r, i)});
    }
    return wire;
}

DVBS2_HLCTunnelStatsMsg::Record MakeRecord(uint32_t r) {
    DVBS2_HLCTunnelStatsMsg::Record record;
    for (uint32_t i = 0; i < 7; ++i) record.m_values[i] = RecordValue(r, i);
    return record;
}

// The header of type 1300 and 288 zero words.
Bytes HlcTunnelDefault() {
    Bytes expected(4 + 288 * 4, 0x00);
    expected[2] = 0x05;
    expected[3] = 0x14;
    return expected;
}

TEST(DVBS2_HLCTunnelStatsMsg, DefaultIs288WordsAfterTheHeader) {
    DVBS2_HLCTunnelStatsMsg fresh;
    EXPECT_EQ(Encoded(fresh), HlcTunnelDefault());
}

TEST(DVBS2_HLCTunnelStatsMsg, GoldenBytesBothWays) {
    const Bytes golden = HlcTunnelGolden();
    DVBS2_HLCTunnelStatsMsg sent;
    sent.SetValue1(1);
    sent.SetValue2(-2);
    sent.SetValue3(3);
    sent.SetValue4(0xABCD);
    sent.SetValue5(5);
    sent.SetValue6(6);
    sent.SetValue7(7);
    for (uint32_t e = 0; e < 28; ++e) {
        for (uint32_t i = 0; i < 10; ++i) sent.GetTableEntry(e)->m_values[i] = TableValue(e, i);
    }
    EXPECT_EQ(sent.GetTableEntry(28), nullptr);
    sent.AddRecord(MakeRecord(0));
    sent.AddRecord(MakeRecord(1));
    EXPECT_EQ(Encoded(sent), golden);

    DVBS2_HLCTunnelStatsMsg received(golden.data(), static_cast<uint32_t>(golden.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetValue2(), -2);
    EXPECT_EQ(received.GetValue4(), 0xABCD);
    EXPECT_EQ(received.GetValue7(), 7u);
    EXPECT_EQ(received.GetTableEntry(0)->m_values[0], TableValue(0, 0));
    EXPECT_EQ(received.GetTableEntry(27)->m_values[9], TableValue(27, 9));
    ASSERT_EQ(received.GetRecordCount(), 2u);
    EXPECT_EQ(received.GetRecord(1)->m_values[6], RecordValue(1, 6));
    EXPECT_EQ(received.GetRecord(2), nullptr);

    // Copies hold records of their own.
    DVBS2_HLCTunnelStatsMsg copy(received);
    EXPECT_NE(copy.GetRecord(0), received.GetRecord(0));
    received.ClearRecords();
    EXPECT_EQ(Encoded(copy), golden);

    ExpectEveryCutFails<DVBS2_HLCTunnelStatsMsg>(golden);
}

TEST(DVBS2_HLCTunnelStatsMsg, ReceivedRecords) {
    const Bytes golden = HlcTunnelGolden();
    const size_t countAt = 4 + 7 * 4 + 280 * 4;

    // Decoding into a message that holds records replaces them.
    DVBS2_HLCTunnelStatsMsg reused;
    for (uint32_t r = 0; r < 5; ++r) reused.AddRecord(MakeRecord(9));
    ASSERT_TRUE(reused.Decode(golden.data(), static_cast<uint32_t>(golden.size())));
    ASSERT_EQ(reused.GetRecordCount(), 2u);
    EXPECT_EQ(reused.GetRecord(0)->m_values[0], RecordValue(0, 0));

    // Three announced, two present: the two stay.
    Bytes threeAnnounced = golden;
    threeAnnounced[countAt + 3] = 3;
    DVBS2_HLCTunnelStatsMsg partial(threeAnnounced.data(),
                                    static_cast<uint32_t>(threeAnnounced.size()));
    EXPECT_FALSE(partial.IsDecoded());
    EXPECT_EQ(partial.GetRecordCount(), 2u);

    // A count the bytes cannot hold is refused before anything is built or dropped.
    Bytes huge = golden;
    huge[countAt] = 0x40;
    DVBS2_HLCTunnelStatsMsg holder;
    holder.AddRecord(MakeRecord(4));
    EXPECT_FALSE(holder.Decode(huge.data(), static_cast<uint32_t>(huge.size())));
    ASSERT_EQ(holder.GetRecordCount(), 1u);
    EXPECT_EQ(holder.GetRecord(0)->m_values[0], RecordValue(4, 0));
}

const uint8_t kTunnelMode[] = {
    0x00, 0x00, 0x05, 0x15,  // header: type 1301
    0x00, 0x00, 0x00, 0x01,  // value 1
    0xFF, 0xFF, 0xFF, 0xFE,  // value 2: -2
    0x00, 0x00, 0x00, 0x03,  // value 3
    0x00, 0x00, 0xAB, 0xCD,  // value 4: u16 in a word
    0x00, 0x00, 0x00, 0x05,  // values 5-18
    0x00, 0x00, 0x00, 0x06,  //
    0x00, 0x00, 0x00, 0x07,  //
    0x00, 0x00, 0x00, 0x08,  //
    0x00, 0x00, 0x00, 0x09,  //
    0x00, 0x00, 0x00, 0x0A,  //
    0x00, 0x00, 0x00, 0x0B,  //
    0x00, 0x00, 0x00, 0x0C,  //
    0x00, 0x00, 0x00, 0x0D,  //
    0x00, 0x00, 0x00, 0x0E,  //
    0x00, 0x00, 0x00, 0x0F,  //
    0x00, 0x00, 0x00, 0x10,  //
    0x00, 0x00, 0x00, 0x11,  //
    0x00, 0x00, 0x00, 0x12,  //
    0x00, 0x00, 0x00, 0x02,  // two pairs
    0x00, 0x00, 0x00, 0x10,  // pair 1: u32
    0x00, 0x00, 0x00, 0x20,  //   u16
    0xFF, 0xFF, 0xFF, 0xFF,  // pair 2: u32
    0x00, 0x00, 0xFF, 0xFF,  //   u16
};

TEST(DVBSTunnelMode_HLCTunnelStatsMsg, GoldenBytesBothWays) {
    DVBSTunnelMode_HLCTunnelStatsMsg sent;
    sent.SetValue1(1);
    sent.SetValue2(-2);
    sent.SetValue3(3);
    sent.SetValue4(0xABCD);
    sent.SetValue5(5);
    sent.SetValue6(6);
    sent.SetValue7(7);
    sent.SetValue8(8);
    sent.SetValue9(9);
    sent.SetValue10(10);
    sent.SetValue11(11);
    sent.SetValue12(12);
    sent.SetValue13(13);
    sent.SetValue14(14);
    sent.SetValue15(15);
    sent.SetValue16(16);
    sent.SetValue17(17);
    sent.SetValue18(18);
    sent.AddPair({0x10, 0x20});
    sent.AddPair({0xFFFFFFFF, 0xFFFF});
    EXPECT_EQ(Encoded(sent), B(kTunnelMode));

    DVBSTunnelMode_HLCTunnelStatsMsg received(kTunnelMode, sizeof kTunnelMode);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetValue2(), -2);
    EXPECT_EQ(received.GetValue4(), 0xABCD);
    EXPECT_EQ(received.GetValue18(), 18u);
    ASSERT_EQ(received.GetPairCount(), 2u);
    EXPECT_EQ(*received.GetPair(1), (DVBSTunnelMode_HLCTunnelStatsMsg::Pair{0xFFFFFFFF, 0xFFFF}));
    EXPECT_EQ(received.GetPair(2), nullptr);

    DVBSTunnelMode_HLCTunnelStatsMsg copy(received);
    EXPECT_EQ(Encoded(copy), B(kTunnelMode));

    // Decoding into a message that holds pairs replaces them.
    DVBSTunnelMode_HLCTunnelStatsMsg reused;
    reused.AddPair({1, 1});
    ASSERT_TRUE(reused.Decode(kTunnelMode, sizeof kTunnelMode));
    EXPECT_EQ(reused.GetPairCount(), 2u);

    // Three announced, two present: the two stay.
    Bytes threeAnnounced = B(kTunnelMode);
    threeAnnounced[4 + 18 * 4 + 3] = 3;
    DVBSTunnelMode_HLCTunnelStatsMsg partial(threeAnnounced.data(),
                                             static_cast<uint32_t>(threeAnnounced.size()));
    EXPECT_FALSE(partial.IsDecoded());
    EXPECT_EQ(partial.GetPairCount(), 2u);

    ExpectEveryCutFails<DVBSTunnelMode_HLCTunnelStatsMsg>(B(kTunnelMode));
}

Bytes RemoteAcmGolden() {
    Bytes wire = {0x00, 0x00, 0x04, 0x4C};  // header: type 1100
    PutWords(&wire, {1, 0x0000BEEF, 3, 4, 5, 6, 0xFFFFFFF9});
    for (uint32_t v = 8; v <= 21; ++v) PutWords(&wire, {v});
    for (uint32_t i = 0; i < 28; ++i) PutWords(&wire, {0x100 + i});
    return wire;
}

TEST(DVBS2_RemoteACMStatsMsg, GoldenBytesBothWays) {
    const Bytes golden = RemoteAcmGolden();
    ASSERT_EQ(golden.size(), 4u + 49 * 4);
    DVBS2_RemoteACMStatsMsg received(golden.data(), static_cast<uint32_t>(golden.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetValue1(), 1u);
    EXPECT_EQ(received.GetValue2(), 0xBEEF);
    EXPECT_EQ(received.GetValue6(), 6u);
    EXPECT_EQ(received.GetValue7(), -7);
    EXPECT_EQ(received.GetValue8(), 8u);
    EXPECT_EQ(received.GetValue21(), 21u);
    EXPECT_EQ(received.GetCounter(0), 0x100u);
    EXPECT_EQ(received.GetCounter(27), 0x11Bu);
    EXPECT_EQ(received.GetCounter(28), 0u);
    EXPECT_EQ(Encoded(received), golden);

    DVBS2_RemoteACMStatsMsg changed(received);
    changed.SetValue7(-8);
    changed.SetCounter(27, 0xAA);
    changed.SetCounter(28, 0xBB);  // beyond the counters: nothing
    Bytes expected = golden;
    expected[4 + 6 * 4 + 3] = 0xF8;
    expected[golden.size() - 2] = 0x00;
    expected[golden.size() - 1] = 0xAA;
    EXPECT_EQ(Encoded(changed), expected);

    ExpectEveryCutFails<DVBS2_RemoteACMStatsMsg>(golden);
}

const uint8_t kRemoteStatsX[] = {
    0x00, 0x00, 0x04, 0x50,                          // header: type 1104
    0x00, 0x00, 0x00, 0x01,                          // value 1
    0x00, 0x00, 0x00, 0x02,                          // value 2
    0x00, 0x00, 0x00, 0x03,                          // value 3
    0xFF, 0xFF, 0xFF, 0xFC,                          // value 4: -4
    0x00, 0x00, 0x00, 0x05,                          // value 5
    0x00, 0x00, 0x00, 0x02, 'a',  'b',               // text 1, no padding
    0x00, 0x00, 0x00, 0x00,                          // text 2, empty
    0x00, 0x00, 0x00, 0x03,                          // three entries, ascending keys
    0x00, 0x00, 0x00, 0x03,                          // key 3
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30,  //   value
    0x00, 0x00, 0x00, 0x05,                          // key 5
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  //   value
    0x00, 0x00, 0x00, 0x07,                          // key 7
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  //   value
};

const uint8_t kRemoteStatsXEmpty[] = {
    0x00, 0x00, 0x04, 0x50,  // header
    0x00, 0x00, 0x00, 0x00,  // values 1-5
    0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00,  // text 1
    0x00, 0x00, 0x00, 0x00,  // text 2
    0x00, 0x00, 0x00, 0x00,  // no entries
};

TEST(DVBS2X_RemoteStatsMsg, GoldenBytesBothWays) {
    DVBS2X_RemoteStatsMsg empty;
    EXPECT_EQ(Encoded(empty), B(kRemoteStatsXEmpty));

    DVBS2X_RemoteStatsMsg sent;
    sent.SetValue1(1);
    sent.SetValue2(2);
    sent.SetValue3(3);
    sent.SetValue4(-4);
    sent.SetValue5(5);
    sent.SetText1("ab");
    EXPECT_TRUE(sent.InsertEntry(7, 0xFFFFFFFFFFFFFFFFull));
    EXPECT_TRUE(sent.InsertEntry(3, 0x30));
    EXPECT_TRUE(sent.InsertEntry(5, 0x0102030405060708ull));
    EXPECT_FALSE(sent.InsertEntry(5, 9));  // the first value stays
    EXPECT_EQ(Encoded(sent), B(kRemoteStatsX));

    DVBS2X_RemoteStatsMsg received(kRemoteStatsX, sizeof kRemoteStatsX);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetValue4(), -4);
    EXPECT_STREQ(received.GetText1().c_str(), "ab");
    EXPECT_STREQ(received.GetText2().c_str(), "");
    const std::map<uint8_t, uint64_t> expected = {
        {3, 0x30}, {5, 0x0102030405060708ull}, {7, 0xFFFFFFFFFFFFFFFFull}};
    EXPECT_EQ(received.GetEntries(), expected);

    DVBS2X_RemoteStatsMsg copy(received);
    EXPECT_EQ(Encoded(copy), B(kRemoteStatsX));

    ExpectEveryCutFails<DVBS2X_RemoteStatsMsg>(B(kRemoteStatsX));
}

TEST(DVBS2X_RemoteStatsMsg, ReceivedEntries) {
    const size_t countAt = 4 + 5 * 4 + 6 + 4;

    // A key received twice keeps its first value.
    Bytes repeated(kRemoteStatsX, kRemoteStatsX + countAt);
    PutWords(&repeated, {2, 3, 0, 1, 3, 0, 2});
    DVBS2X_RemoteStatsMsg twice(repeated.data(), static_cast<uint32_t>(repeated.size()));
    ASSERT_TRUE(twice.IsDecoded());
    EXPECT_EQ(twice.GetEntries(), (std::map<uint8_t, uint64_t>{{3, 1}}));

    // Decoding replaces what the map held.
    DVBS2X_RemoteStatsMsg reused;
    reused.InsertEntry(9, 9);
    ASSERT_TRUE(reused.Decode(kRemoteStatsX, sizeof kRemoteStatsX));
    EXPECT_EQ(reused.GetEntries().size(), 3u);
    EXPECT_EQ(reused.GetEntries().count(9), 0u);

    // Four announced, three present: the three stay.
    Bytes fourAnnounced = B(kRemoteStatsX);
    fourAnnounced[countAt + 3] = 4;
    DVBS2X_RemoteStatsMsg partial(fourAnnounced.data(),
                                  static_cast<uint32_t>(fourAnnounced.size()));
    EXPECT_FALSE(partial.IsDecoded());
    EXPECT_EQ(partial.GetEntries().size(), 3u);
}

// Eight bits of count cannot announce a 256th key: the map stops at 255
// rather than send a count that wrapped to 0 ahead of 256 entries.
TEST(DVBS2X_RemoteStatsMsg, MapHoldsAtMost255Entries) {
    DVBS2X_RemoteStatsMsg full;
    for (uint32_t key = 0; key < 255; ++key) {
        ASSERT_TRUE(full.InsertEntry(static_cast<uint8_t>(key), key));
    }
    EXPECT_FALSE(full.InsertEntry(255, 255));
    EXPECT_EQ(full.GetEntries().size(), 255u);
    const Bytes wire = Encoded(full);
    ASSERT_EQ(wire.size(), 4u + 5 * 4 + 4 + 4 + 4 + 255 * 12);
    EXPECT_EQ(wire[35], 0xFF);  // the count word
    DVBS2X_RemoteStatsMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetEntries(), full.GetEntries());
}

// ---------------------------------------------------------------- decoder rows and fuzz seeds

std::vector<Seed> Seeds() {
    return {
        {"DVBS2_HLCTunnelStatsMsg", HlcTunnelGolden()},
        {"DVBS2_HLCTunnelStatsMsg-2", HlcTunnelDefault()},
        {"DVBSTunnelMode_HLCTunnelStatsMsg", B(kTunnelMode)},
        {"DVBS2_RemoteACMStatsMsg", RemoteAcmGolden()},
        {"DVBS2X_RemoteStatsMsg", B(kRemoteStatsX)},
        {"DVBS2X_RemoteStatsMsg-2", B(kRemoteStatsXEmpty)},
    };
}

TEST(LinkStatsDecoders, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(LinkStatsMessageDecoders(), Seeds());
}

TEST(LinkStatsDecoders, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
