/*
 * Pins the wire layouts of message types 401 to 405 by comparing encoder output with hand-written
 * big-endian byte arrays and decoding the same arrays back. Builder functions make the object that
 * matches an array, and Encoded turns it into bytes, so encoder and decoder are checked against
 * one reference. Further tests cut the arrays short, raise their list counts and copy decoded
 * messages, to fix what survives a failure or a copy. The arrays finally feed Seeds, which the
 * decoder table and the fuzz corpus are checked against.
 */
#include "messages/traffic_stats/traffic_stats_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "messages/testing/message_test_support.h"
#include "messages/traffic_stats/traffic_stats_decoders.h"

namespace {

using namespace Morvane::Testing;

// Type 401: key 0x0102, value 1 0x11223344, value 2 all ones, values 3-15 = 3-15.
const uint8_t kIpStatData[] = {
    0x00, 0x00, 0x01, 0x91,  // header: version 0, type 401
    0x00, 0x00, 0x01, 0x02,  // key (u16 in a word)
    0x11, 0x22, 0x33, 0x44,  // value 1
    0xFF, 0xFF, 0xFF, 0xFF,  // value 2
    0x00, 0x00, 0x00, 0x03,  // value 3
    0x00, 0x00, 0x00, 0x04,  // value 4
    0x00, 0x00, 0x00, 0x05,  // value 5
    0x00, 0x00, 0x00, 0x06,  // value 6
    0x00, 0x00, 0x00, 0x07,  // value 7
    0x00, 0x00, 0x00, 0x08,  // value 8
    0x00, 0x00, 0x00, 0x09,  // value 9
    0x00, 0x00, 0x00, 0x0A,  // value 10
    0x00, 0x00, 0x00, 0x0B,  // value 11
    0x00, 0x00, 0x00, 0x0C,  // value 12
    0x00, 0x00, 0x00, 0x0D,  // value 13
    0x00, 0x00, 0x00, 0x0E,  // value 14
    0x00, 0x00, 0x00, 0x0F,  // value 15
};

// SetValue counts from 0 while the byte tables number the values from 1, so index i holds value i
// + 1: the loop writes 3 at index 2 and ends with 15 at index 14.
IpStatDataMsg GoldenIpRecord() {
    IpStatDataMsg record(0x0102);
    record.SetValue(0, 0x11223344);
    record.SetValue(1, 0xFFFFFFFF);
    for (uint32_t i = 2; i < IpStatDataMsg::kValueCount; ++i) record.SetValue(i, i + 1);
    return record;
}

// Type 402 with two records; the count travels before value B.
const uint8_t kIpStatCollect[] = {
    0x00, 0x00, 0x01, 0x92,  // header: version 0, type 402
    0x0A, 0x0B, 0x0C, 0x0D,  // value A
    0x00, 0x00, 0x00, 0x03,  // value C
    0x00, 0x00, 0xFF, 0xFF,  // value D
    0x00, 0x00, 0x00, 0x07,  // value E
    0x00, 0x00, 0x00, 0x02,  // record count
    0xFF, 0xFF, 0xFF, 0xFE,  // value B = -2
    // record 1: key 0x0102, value 1 0x11223344, value 2 all ones, values 3-15 = 3-15
    0x00, 0x00, 0x01, 0x02, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0xFF, 0xFF,  //
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05,  //
    0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x08,  //
    0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0B,  //
    0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x0E,  //
    0x00, 0x00, 0x00, 0x0F,                                                  //
    // record 2: key 0xFFFF, values all 0 but value 15 = 0x80000000
    0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x80, 0x00, 0x00, 0x00,                                                  //
};

// Type 402 with no records: values, a zero count, value B.
const uint8_t kIpStatCollectEmpty[] = {
    0x00, 0x00, 0x01, 0x92,  // header: version 0, type 402
    0x00, 0x00, 0x00, 0x01,  // value A
    0x00, 0x00, 0x00, 0x02,  // value C
    0x00, 0x00, 0x00, 0x03,  // value D
    0x00, 0x00, 0x00, 0x04,  // value E
    0x00, 0x00, 0x00, 0x00,  // record count
    0x7F, 0xFF, 0xFF, 0xFF,  // value B = INT32_MAX
};

// Builds the object behind kIpStatCollect. The order of the setters does not show on the wire,
// where value B comes after the record count, but the order of the AddRecord calls does: records
// are coded in list order.
IpStatCollectMsg GoldenIpCollection() {
    IpStatCollectMsg collection(IpStatCollectMsg::kType);
    collection.SetValueA(0x0A0B0C0D);
    collection.SetValueC(3);
    collection.SetValueD(0xFFFF);
    collection.SetValueE(7);
    collection.SetValueB(-2);
    collection.AddRecord(GoldenIpRecord());
    // Only the last value is set. The golden bytes hold zeros for the other fourteen, so this
    // depends on the constructor clearing them.
    IpStatDataMsg second(0xFFFF);
    second.SetValue(14, 0x80000000);
    collection.AddRecord(second);
    return collection;
}

// Type 401 is a 4-byte header, a key word and fifteen value words, 68 bytes in all. The key is 16
// bits wide but takes a full word, with the upper half zero.
TEST(TrafficStatsIpTest, DataRecordGoldenBytes) {
    IpStatDataMsg record = GoldenIpRecord();
    EXPECT_EQ(Encoded(record), B(kIpStatData));

    // A constructor has no return value, so IsDecoded is asserted before any field is looked at.
    IpStatDataMsg received(kIpStatData, sizeof kIpStatData);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetType(), 401);
    EXPECT_EQ(received.GetKey(), 0x0102);
    EXPECT_EQ(received.GetValue(0), 0x11223344u);
    EXPECT_EQ(received.GetValue(1), 0xFFFFFFFFu);
    for (uint32_t i = 2; i < IpStatDataMsg::kValueCount; ++i)
        EXPECT_EQ(received.GetValue(i), i + 1);
    // The index one past the last value is out of range and has to read as 0.
    EXPECT_EQ(received.GetValue(IpStatDataMsg::kValueCount), 0u);

    // A record that was built and not read from bytes starts with key and values at 0, and
    // IsDecoded stays false for it.
    IpStatDataMsg zero;
    EXPECT_EQ(zero.GetKey(), 0);
    for (uint32_t i = 0; i < IpStatDataMsg::kValueCount; ++i) EXPECT_EQ(zero.GetValue(i), 0u);
    EXPECT_FALSE(zero.IsDecoded());
}

// The scalar fields are checked one by one because value B travels after the record count, apart
// from A, C, D and E; a mix-up in that order would put the count into B or the other way round.
TEST(TrafficStatsIpTest, CollectionGoldenBytes) {
    IpStatCollectMsg collection = GoldenIpCollection();
    EXPECT_EQ(Encoded(collection), B(kIpStatCollect));

    IpStatCollectMsg received(kIpStatCollect, sizeof kIpStatCollect);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetType(), 402);
    EXPECT_EQ(received.GetValueA(), 0x0A0B0C0Du);
    EXPECT_EQ(received.GetValueB(), -2);
    EXPECT_EQ(received.GetValueC(), 3u);
    EXPECT_EQ(received.GetValueD(), 0xFFFF);
    EXPECT_EQ(received.GetValueE(), 7);
    // The count is asserted before First and Last are dereferenced, since an empty list would give
    // no node to read.
    ASSERT_EQ(received.GetRecords().Count(), 2u);
    const IpStatDataMsg& first = received.GetRecords().First()->m_value;
    EXPECT_EQ(first.GetType(), 401);
    EXPECT_EQ(first.GetKey(), 0x0102);
    EXPECT_EQ(first.GetValue(1), 0xFFFFFFFFu);
    const IpStatDataMsg& last = received.GetRecords().Last()->m_value;
    EXPECT_EQ(last.GetKey(), 0xFFFF);
    EXPECT_EQ(last.GetValue(14), 0x80000000u);
    // Encoding the received message again must give back the input bytes, which also covers the
    // record values that are not compared singly above.
    EXPECT_EQ(Encoded(received), B(kIpStatCollect));

    // Without records the count is still sent as 0 and value B still follows it, so the message is
    // a header and six words, 28 bytes.
    IpStatCollectMsg empty(IpStatCollectMsg::kType);
    empty.SetValueA(1);
    empty.SetValueC(2);
    empty.SetValueD(3);
    empty.SetValueE(4);
    empty.SetValueB(std::numeric_limits<int32_t>::max());
    EXPECT_EQ(Encoded(empty), B(kIpStatCollectEmpty));
    IpStatCollectMsg emptyReceived(kIpStatCollectEmpty, sizeof kIpStatCollectEmpty);
    ASSERT_TRUE(emptyReceived.IsDecoded());
    EXPECT_TRUE(emptyReceived.GetRecords().IsEmpty());
    EXPECT_EQ(emptyReceived.GetValueB(), std::numeric_limits<int32_t>::max());
}

TEST(TrafficStatsIpTest, DecodingAppendsAndCopyIsDeep) {
    // Type 999 and a record with key 5 are in place before Decode runs, to show what it replaces
    // and what it keeps. The header is overwritten, while the two decoded records go behind the
    // existing one, giving 1 + 2 = 3.
    IpStatCollectMsg collection(999);
    collection.AddRecord(IpStatDataMsg(5));
    ASSERT_TRUE(collection.Decode(kIpStatCollect, sizeof kIpStatCollect));
    ASSERT_EQ(collection.GetRecords().Count(), 3u);
    EXPECT_EQ(collection.GetRecords().First()->m_value.GetKey(), 5);
    EXPECT_EQ(collection.GetType(), 402);  // the decoded header replaces the constructed one

    // Type and version are both changed so that the copy shows which of them it takes over: the
    // type 999 is carried across, but the version starts again at 0 and not at 4.
    collection.SetType(999);
    collection.SetVersion(4);
    IpStatCollectMsg copy(collection);
    EXPECT_EQ(copy.GetType(), 999);
    EXPECT_EQ(copy.GetVersion(), 0);
    EXPECT_EQ(copy.GetValueA(), 0x0A0B0C0Du);
    EXPECT_EQ(copy.GetValueB(), -2);
    ASSERT_EQ(copy.GetRecords().Count(), 3u);
    // Changing the source's records leaves the copy's alone.
    collection.GetRecords().First()->m_value.SetKey(77);
    EXPECT_EQ(copy.GetRecords().First()->m_value.GetKey(), 5);
    // The second node is the first record that came from the wire, because the one with key 5 was
    // in the list before decoding.
    auto* node = copy.GetRecords().Next(copy.GetRecords().First());
    EXPECT_EQ(node->m_value.GetValue(0), 0x11223344u);
}

TEST(TrafficStatsIpTest, BadInputFailsAndKeepsWhatDecoded) {
    // The complete arrays decode in the tests above, so a failure here can only come from the
    // missing bytes.
    ExpectEveryCutFails<IpStatDataMsg>(B(kIpStatData));
    ExpectEveryCutFails<IpStatCollectMsg>(B(kIpStatCollect));

    // Cut inside the second record: the first stays.
    IpStatCollectMsg partial(IpStatCollectMsg::kType);
    // Leaving off 4 bytes removes just value 15 of record 2. Its key and fourteen values are
    // present, yet the incomplete record is not added to the list.
    EXPECT_FALSE(partial.Decode(kIpStatCollect, sizeof kIpStatCollect - 4));
    ASSERT_EQ(partial.GetRecords().Count(), 1u);
    EXPECT_EQ(partial.GetRecords().First()->m_value.GetKey(), 0x0102);

    // A count that the bytes left could never hold fails before any record.
    Bytes huge = B(kIpStatCollect);
    // Offset 20 is the top byte of the record count, behind the 4-byte header and values A, C, D
    // and E in bytes 4 to 19. The count 2 becomes 0x7F000002, which is still positive as a signed
    // number, so it has to be refused for its size and not for its sign.
    huge[20] = 0x7F;
    IpStatCollectMsg hostile(huge.data(), static_cast<uint32_t>(huge.size()));
    EXPECT_FALSE(hostile.IsDecoded());
    EXPECT_TRUE(hostile.GetRecords().IsEmpty());
}

// Type 403 at each version: the layouts are not cumulative.
struct CastCase {
    // Given to the built record before encoding, and expected back from the received one.
    uint16_t version;
    // Held as Bytes and not as a pointer to an array, because versions 1 and 4 are patched copies
    // and version 3 comes from a function.
    Bytes wire;
};

// Version 3 sends key, value 1 and all 28 counters but neither value 2 nor the text. Counter n
// holds 0x100 + n, so a counter that is skipped or swapped shows up as a wrong byte.
Bytes CastV3Wire() {
    const uint8_t wire[] = {
        0x00, 0x03, 0x01, 0x93,  // header: version 3, type 403
        0x00, 0x00, 0xBE, 0xEF,  // key
        0x00, 0x00, 0x01, 0x00,  // value 1 (value 2 does not travel)
        // counters 1-28 = 0x101 ... 0x11C
        0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x03,  //
        0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x01, 0x05, 0x00, 0x00, 0x01, 0x06,  //
        0x00, 0x00, 0x01, 0x07, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x01, 0x09,  //
        0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x01, 0x0B, 0x00, 0x00, 0x01, 0x0C,  //
        0x00, 0x00, 0x01, 0x0D, 0x00, 0x00, 0x01, 0x0E, 0x00, 0x00, 0x01, 0x0F,  //
        0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x01, 0x11, 0x00, 0x00, 0x01, 0x12,  //
        0x00, 0x00, 0x01, 0x13, 0x00, 0x00, 0x01, 0x14, 0x00, 0x00, 0x01, 0x15,  //
        0x00, 0x00, 0x01, 0x16, 0x00, 0x00, 0x01, 0x17, 0x00, 0x00, 0x01, 0x18,  //
        0x00, 0x00, 0x01, 0x19, 0x00, 0x00, 0x01, 0x1A, 0x00, 0x00, 0x01, 0x1B,  //
        0x00, 0x00, 0x01, 0x1C,                                                  //
    };
    return B(wire);
}

// Versions 0 and 1 share this layout of three words. The version 1 case is this array with its
// version byte changed.
const uint8_t kOtaCastV0[] = {
    0x00, 0x00, 0x01, 0x93,  // header: version 0, type 403
    0x00, 0x00, 0xBE, 0xEF,  // key
    0x00, 0x00, 0x01, 0x00,  // value 1
};

// Of the versions 0 to 5, only this one sends value 2; version 3 drops it again, so a decoder must
// not test for version 2 or above.
const uint8_t kOtaCastV2[] = {
    0x00, 0x02, 0x01, 0x93,  // header: version 2, type 403
    0x00, 0x00, 0xBE, 0xEF,  // key
    0x00, 0x00, 0x01, 0x00,  // value 1
    0x00, 0x00, 0x02, 0x00,  // value 2
};

// From version 4 the text follows value 1, and neither value 2 nor the counters are sent. The text
// has no padding, so the message is 4 + 4 + 4 + 4 + 3 = 19 bytes, which is not a multiple of 4.
const uint8_t kOtaCastV5[] = {
    0x00, 0x05, 0x01, 0x93,  // header: version 5, type 403
    0x00, 0x00, 0xBE, 0xEF,  // key
    0x00, 0x00, 0x01, 0x00,  // value 1
    0x00, 0x00, 0x00, 0x03,  // text length
    'a',  'b',  'c',         // text, unpadded
};

// Fills in every field whatever the version, so that encoding has to leave out those the version
// does not send. Setting only the matching fields would hide one that is sent by mistake with a
// nonzero value.
OTACastStatDataMsg GoldenCast(uint16_t version) {
    OTACastStatDataMsg cast;
    cast.SetVersion(version);
    cast.SetKey(0xBEEF);
    cast.SetValue1(0x100);
    cast.SetValue2(0x200);
    for (uint32_t i = 0; i < OTACastStatDataMsg::kCounterCount; ++i) cast.SetCounter(i, 0x101 + i);
    cast.SetText("abc");
    return cast;
}

TEST(TrafficStatsOtaTest, CastRecordAtEachVersion) {
    // Byte 1 is the low byte of the big-endian version. Version 1 is laid out like 0 and version 4
    // like 5, so changing this one byte gives the expected wire for each.
    const Bytes v1 = [] {
        Bytes wire = B(kOtaCastV0);
        wire[1] = 0x01;
        return wire;
    }();
    const Bytes v4 = [] {
        Bytes wire = B(kOtaCastV5);
        wire[1] = 0x04;
        return wire;
    }();
    const CastCase cases[] = {
        {0, B(kOtaCastV0)}, {1, v1}, {2, B(kOtaCastV2)},
        {3, CastV3Wire()},  {4, v4}, {5, B(kOtaCastV5)},
    };
    // Each case is encoded from a full object, decoded again and then cut short, so a layout has
    // to hold in both directions before its truncated forms are tried.
    for (const CastCase& c : cases) {
        // Adds the version to the failure messages of this pass, as the same lines run for six
        // cases.
        SCOPED_TRACE(c.version);
        OTACastStatDataMsg cast = GoldenCast(c.version);
        EXPECT_EQ(Encoded(cast), c.wire);

        OTACastStatDataMsg received(c.wire.data(), static_cast<uint32_t>(c.wire.size()));
        ASSERT_TRUE(received.IsDecoded());
        EXPECT_EQ(received.GetVersion(), c.version);
        EXPECT_EQ(received.GetKey(), 0xBEEF);
        EXPECT_EQ(received.GetValue1(), 0x100u);
        // The received record starts out cleared, so a field its version does not send reads as 0
        // or as an empty text, even though GoldenCast had set it. Index 27 is the last counter,
        // 0x101 + 27 = 0x11C.
        EXPECT_EQ(received.GetValue2(), c.version == 2 ? 0x200u : 0u);
        EXPECT_EQ(received.GetCounter(27), c.version == 3 ? 0x11Cu : 0u);
        EXPECT_STREQ(received.GetText().c_str(), c.version >= 4 ? "abc" : "");
        ExpectEveryCutFails<OTACastStatDataMsg>(c.wire);
    }
    // Checks the hand-written table itself: key, value 1 and 28 counters are 30 words behind the
    // 4-byte header, 124 bytes.
    EXPECT_EQ(CastV3Wire().size(), 4u + 30u * 4u);
}

// The key 0x2A is the 42 set by GoldenOtaData. Header, key and seven values make 36 bytes, with no
// trace of value 8.
const uint8_t kOtaDataV1[] = {
    0x00, 0x01, 0x01, 0x94,  // header: version 1, type 404
    0x00, 0x00, 0x00, 0x2A,  // key
    0x00, 0x00, 0x00, 0x01,  // value 1
    0x00, 0x00, 0x00, 0x02,  // value 2
    0x00, 0x00, 0x00, 0x03,  // value 3
    0x00, 0x00, 0x00, 0x04,  // value 4
    0x00, 0x00, 0x00, 0x05,  // value 5
    0x00, 0x00, 0x00, 0x06,  // value 6
    0xFE, 0xDC, 0xBA, 0x98,  // value 7
};

// Version 2 appends one signed word, which makes 40 bytes. The first 36 differ from version 1 only
// in the version byte.
const uint8_t kOtaDataV2[] = {
    0x00, 0x02, 0x01, 0x94,  // header: version 2, type 404
    0x00, 0x00, 0x00, 0x2A,  // key
    0x00, 0x00, 0x00, 0x01,  // value 1
    0x00, 0x00, 0x00, 0x02,  // value 2
    0x00, 0x00, 0x00, 0x03,  // value 3
    0x00, 0x00, 0x00, 0x04,  // value 4
    0x00, 0x00, 0x00, 0x05,  // value 5
    0x00, 0x00, 0x00, 0x06,  // value 6
    0xFE, 0xDC, 0xBA, 0x98,  // value 7
    0x80, 0x00, 0x00, 0x00,  // value 8 = INT32_MIN
};

// Value 8 is set for version 1 too, where it must not reach the wire. It is signed and has its own
// setter, apart from the seven values at index 0 to 6.
OTAStatDataMsg GoldenOtaData(uint16_t version) {
    OTAStatDataMsg data;
    data.SetVersion(version);
    data.SetKey(42);
    for (uint32_t i = 0; i < 6; ++i) data.SetValue(i, i + 1);
    data.SetValue(6, 0xFEDCBA98);
    data.SetValue8(std::numeric_limits<int32_t>::min());
    return data;
}

TEST(TrafficStatsOtaTest, DataRecordAddsValue8FromVersion2) {
    // The pairs deduce int for the version, hence the cast to uint16_t before it is handed on.
    for (const auto& [version, wire] : {std::pair{1, B(kOtaDataV1)}, std::pair{2, B(kOtaDataV2)}}) {
        SCOPED_TRACE(version);
        OTAStatDataMsg data = GoldenOtaData(static_cast<uint16_t>(version));
        EXPECT_EQ(Encoded(data), wire);
        OTAStatDataMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
        ASSERT_TRUE(received.IsDecoded());
        EXPECT_EQ(received.GetKey(), 42);
        EXPECT_EQ(received.GetValue(6), 0xFEDCBA98u);
        // At version 1 nothing is read for value 8, so it keeps the 0 it was constructed with.
        EXPECT_EQ(received.GetValue8(), version == 2 ? std::numeric_limits<int32_t>::min() : 0);
        ExpectEveryCutFails<OTAStatDataMsg>(wire);
    }
}

// Signed fields keep their sign through the word.
TEST(TrafficStatsOtaTest, SignedValuesWrapThroughTheWord) {
    // Words are two's complement with the top byte first, so -2 is 0xFFFFFFFE. The cases take
    // zero, two small negative numbers and both ends of the int32_t range, where a lost or
    // misplaced sign bit would show.
    const struct {
        int32_t value;
        uint8_t word[4];
    } cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {-2, {0xFF, 0xFF, 0xFF, 0xFE}},
        {std::numeric_limits<int32_t>::min(), {0x80, 0x00, 0x00, 0x00}},
        {std::numeric_limits<int32_t>::max(), {0x7F, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        OTAStatDataMsg data;
        // Value 8 travels only from version 2. At version 1 the message would end with value 7,
        // and the comparison of the last four bytes would look at the wrong field.
        data.SetVersion(2);
        data.SetValue8(c.value);
        const Bytes wire = Encoded(data);
        // Header, key, seven values and value 8 are ten words, 40 bytes, with value 8 at the very
        // end.
        ASSERT_EQ(wire.size(), 40u);
        EXPECT_EQ(Bytes(wire.end() - 4, wire.end()), B(c.word));
        OTAStatDataMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
        EXPECT_EQ(received.GetValue8(), c.value);

        // The same words are checked in a second signed field. Value B fills bytes 20 to 23,
        // behind the header and values A, C, D and E, and three zero list counts follow it, so the
        // empty collection is 24 + 12 = 36 bytes.
        OTAStatCollectMsg collection(OTAStatCollectMsg::kType);
        collection.SetValueB(c.value);
        const Bytes collected = Encoded(collection);
        ASSERT_EQ(collected.size(), 36u);
        EXPECT_EQ(Bytes(collected.begin() + 20, collected.begin() + 24), B(c.word));
    }
}

// Type 405 at version 3 holding elements made at version 0: the collection's
// version chooses their fields.
const uint8_t kOtaCollectV3[] = {
    0x00, 0x03, 0x01, 0x95,  // header: version 3, type 405
    0x00, 0x00, 0x00, 0x0A,  // value A
    0x00, 0x00, 0x00, 0x0C,  // value C
    0x00, 0x00, 0x00, 0x0D,  // value D
    0x00, 0x00, 0x00, 0x0E,  // value E
    0xFF, 0xFF, 0xFF, 0xF5,  // value B = -11
    0x00, 0x00, 0x00, 0x01,  // first cast list: 1 element
    0x00, 0x00, 0x00, 0x01,  //   key
    0x00, 0x00, 0x00, 0x10,  //   value 1
    // counters 1-28: counter 1 = 0x21, counter 28 = 0x3C, the rest 0
    0x00, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x3C,                                                  //
    0x00, 0x00, 0x00, 0x00,  // second cast list: empty
    0x00, 0x00, 0x00, 0x01,  // data list: 1 element
    0x00, 0x00, 0x00, 0x02,  //   key
    0x00, 0x00, 0x00, 0x01,  //   value 1
    0x00, 0x00, 0x00, 0x00,  //   value 2
    0x00, 0x00, 0x00, 0x00,  //   value 3
    0x00, 0x00, 0x00, 0x00,  //   value 4
    0x00, 0x00, 0x00, 0x00,  //   value 5
    0x00, 0x00, 0x00, 0x00,  //   value 6
    0x00, 0x00, 0x00, 0x07,  //   value 7
    0xFF, 0xFF, 0xFF, 0xFF,  //   value 8 = -1 (the collection is above version 1)
};

// Type 405 at version 0: elements carry key and value 1 / values 1-7 only.
const uint8_t kOtaCollectV0[] = {
    0x00, 0x00, 0x01, 0x95,  // header: version 0, type 405
    0x00, 0x00, 0x00, 0x0A,  // value A
    0x00, 0x00, 0x00, 0x0C,  // value C
    0x00, 0x00, 0x00, 0x0D,  // value D
    0x00, 0x00, 0x00, 0x0E,  // value E
    0xFF, 0xFF, 0xFF, 0xF5,  // value B = -11
    0x00, 0x00, 0x00, 0x00,  // first cast list: empty
    0x00, 0x00, 0x00, 0x02,  // second cast list: 2 elements
    0x00, 0x00, 0x00, 0x01,  //   key
    0x00, 0x00, 0x00, 0x10,  //   value 1
    0x00, 0x00, 0x00, 0x03,  //   key
    0x00, 0x00, 0x00, 0x30,  //   value 1
    0x00, 0x00, 0x00, 0x00,  // data list: empty
};

// Sets the five scalar values that both golden collections share. The version is left at 0 unless
// the caller changes it, and kOtaCollectV0 depends on that.
OTAStatCollectMsg CollectionValues() {
    OTAStatCollectMsg collection(OTAStatCollectMsg::kType);
    collection.SetValueA(0x0A);
    collection.SetValueC(0x0C);
    collection.SetValueD(0x0D);
    collection.SetValueE(0x0E);
    collection.SetValueB(-11);
    return collection;
}

// The element's own version stays 0. Which of its fields are sent is up to the collection holding
// it, so the same helper serves collections of versions 0, 3 and 4.
OTACastStatDataMsg Cast(uint16_t key, uint32_t value1) {
    OTACastStatDataMsg cast;
    cast.SetKey(key);
    cast.SetValue1(value1);
    cast.SetValue2(0x99);  // travels only at version 2
    cast.SetText("zz");    // travels only from version 4
    return cast;
}

// Elements are coded without a header of their own inside a collection, so the collection's
// version is the only one on the wire and has to select the layout of each element.
TEST(TrafficStatsOtaTest, CollectionCodesElementsAtItsOwnVersion) {
    OTAStatCollectMsg collection = CollectionValues();
    collection.SetVersion(3);
    OTACastStatDataMsg cast = Cast(1, 0x10);
    cast.SetCounter(0, 0x21);
    cast.SetCounter(27, 0x3C);
    collection.AddFirstCast(cast);
    OTAStatDataMsg data;
    data.SetKey(2);
    data.SetValue(0, 1);
    data.SetValue(6, 7);
    data.SetValue8(-1);
    collection.AddData(data);
    // The stored element still has version 0 here, which makes the same check after encoding
    // meaningful.
    ASSERT_EQ(collection.GetFirstCastList().First()->m_value.GetVersion(), 0);

    EXPECT_EQ(Encoded(collection), B(kOtaCollectV3));
    // Encoding writes the collection's version into the stored elements, so it changes the message
    // as well as producing bytes. Code that needs an element's earlier version has to read it
    // before encoding.
    EXPECT_EQ(collection.GetFirstCastList().First()->m_value.GetVersion(), 3);
    EXPECT_EQ(collection.GetDataList().First()->m_value.GetVersion(), 3);

    OTAStatCollectMsg received(kOtaCollectV3, sizeof kOtaCollectV3);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetValueA(), 0x0Au);
    EXPECT_EQ(received.GetValueB(), -11);
    EXPECT_EQ(received.GetValueC(), 0x0Cu);
    EXPECT_EQ(received.GetValueD(), 0x0D);
    EXPECT_EQ(received.GetValueE(), 0x0E);
    ASSERT_EQ(received.GetFirstCastList().Count(), 1u);
    EXPECT_TRUE(received.GetSecondCastList().IsEmpty());
    ASSERT_EQ(received.GetDataList().Count(), 1u);
    const OTACastStatDataMsg& gotCast = received.GetFirstCastList().First()->m_value;
    // Neither number is in the element's bytes: 403 belongs to the class, and version 3 is taken
    // from the collection.
    EXPECT_EQ(gotCast.GetType(), 403);
    EXPECT_EQ(gotCast.GetVersion(), 3);
    EXPECT_EQ(gotCast.GetCounter(0), 0x21u);
    EXPECT_EQ(gotCast.GetCounter(27), 0x3Cu);
    const OTAStatDataMsg& gotData = received.GetDataList().First()->m_value;
    EXPECT_EQ(gotData.GetType(), 404);
    EXPECT_EQ(gotData.GetVersion(), 3);
    EXPECT_EQ(gotData.GetValue(6), 7u);
    // Value 8 is present because the collection's version 3 is above 1, though the element was
    // built at version 0.
    EXPECT_EQ(gotData.GetValue8(), -1);

    // At version 0 a cast element shrinks to key and value 1, 8 bytes. The 0x99 and the text set
    // by Cast are left out.
    OTAStatCollectMsg small = CollectionValues();
    small.AddSecondCast(Cast(1, 0x10));
    small.AddSecondCast(Cast(3, 0x30));
    EXPECT_EQ(Encoded(small), B(kOtaCollectV0));
    OTAStatCollectMsg smallReceived(kOtaCollectV0, sizeof kOtaCollectV0);
    ASSERT_TRUE(smallReceived.IsDecoded());
    ASSERT_EQ(smallReceived.GetSecondCastList().Count(), 2u);
    EXPECT_EQ(smallReceived.GetSecondCastList().Last()->m_value.GetKey(), 3);
    // Cast had set 0x99, but value 2 does not travel at version 0, so the received element has 0.
    EXPECT_EQ(smallReceived.GetSecondCastList().Last()->m_value.GetValue2(), 0u);
}

// Unpadded texts make element sizes vary, so the second list is found correctly only if the first
// element's text is read to its exact length.
TEST(TrafficStatsOtaTest, CollectionTextElementsAtVersion4) {
    OTAStatCollectMsg collection = CollectionValues();
    collection.SetVersion(4);
    collection.AddFirstCast(Cast(1, 0x10));
    collection.AddSecondCast(Cast(3, 0x30));
    const Bytes wire = Encoded(collection);
    // 24 bytes of header and values, then per list a count; each cast
    // element codes key, value 1 and the 2-byte text behind its length.
    ASSERT_EQ(wire.size(), 24u + 4u + 14u + 4u + 14u + 4u);
    const uint8_t firstElement[] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                    0x10, 0x00, 0x00, 0x00, 0x02, 'z',  'z'};
    // The first list's count ends at byte 27, so its 14-byte element fills bytes 28 to 41.
    EXPECT_EQ(Bytes(wire.begin() + 28, wire.begin() + 42), B(firstElement));

    OTAStatCollectMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_STREQ(received.GetSecondCastList().First()->m_value.GetText().c_str(), "zz");
    ExpectEveryCutFails<OTAStatCollectMsg>(wire);
}

TEST(TrafficStatsOtaTest, CollectionCopyAndBadInput) {
    OTAStatCollectMsg source(kOtaCollectV3, sizeof kOtaCollectV3);
    ASSERT_TRUE(source.IsDecoded());
    // A type that differs from the class's own shows that the copy takes it from the source, while
    // the version 3 read from the wire is not taken over and the copy starts at 0.
    source.SetType(777);
    OTAStatCollectMsg copy(source);
    EXPECT_EQ(copy.GetType(), 777);
    EXPECT_EQ(copy.GetVersion(), 0);
    EXPECT_EQ(copy.GetValueB(), -11);
    ASSERT_EQ(copy.GetFirstCastList().Count(), 1u);
    ASSERT_EQ(copy.GetDataList().Count(), 1u);
    // Elements keep their own header in the copy.
    EXPECT_EQ(copy.GetFirstCastList().First()->m_value.GetVersion(), 3);
    // The source's counter goes from 0x21 to 1. The copy must still hold 0x21, which shows that it
    // has elements of its own.
    source.GetFirstCastList().First()->m_value.SetCounter(0, 1);
    EXPECT_EQ(copy.GetFirstCastList().First()->m_value.GetCounter(0), 0x21u);

    ExpectEveryCutFails<OTAStatCollectMsg>(B(kOtaCollectV3));
    ExpectEveryCutFails<OTAStatCollectMsg>(B(kOtaCollectV0));

    // Cut inside the second element of the second list: the first stays, the
    // lists before it are whole.
    OTAStatCollectMsg partial(OTAStatCollectMsg::kType);
    // Six bytes off the 52 leave 46, so the data list's count is gone along with half of the
    // second element's value 1. That element is dropped even though its key was read.
    EXPECT_FALSE(partial.Decode(kOtaCollectV0, sizeof kOtaCollectV0 - 6));
    ASSERT_EQ(partial.GetSecondCastList().Count(), 1u);
    EXPECT_EQ(partial.GetSecondCastList().First()->m_value.GetKey(), 1);
    EXPECT_TRUE(partial.GetDataList().IsEmpty());

    // A count beyond the bytes left fails before any element is made.
    Bytes huge = B(kOtaCollectV0);
    // Offset 28 is the top byte of the second cast list's count, after 24 bytes of header and
    // values and the first list's zero count. The count 2 becomes 0xFF000002.
    huge[28] = 0xFF;
    OTAStatCollectMsg hostile(huge.data(), static_cast<uint32_t>(huge.size()));
    EXPECT_FALSE(hostile.IsDecoded());
    EXPECT_TRUE(hostile.GetSecondCastList().IsEmpty());
}

// ---------------------------------------------------------------- decoder rows and fuzz seeds

std::vector<Seed> Seeds() {
    // A name is the class name, with a number added for each further layout. Versions 1 and 4 of
    // the cast record have no entry, because they are laid out like versions 0 and 5.
    return {
        {"IpStatDataMsg", B(kIpStatData)},
        {"IpStatCollectMsg", B(kIpStatCollect)},
        {"IpStatCollectMsg-2", B(kIpStatCollectEmpty)},
        {"OTACastStatDataMsg", B(kOtaCastV0)},
        {"OTACastStatDataMsg-2", B(kOtaCastV2)},
        {"OTACastStatDataMsg-3", CastV3Wire()},
        {"OTACastStatDataMsg-4", B(kOtaCastV5)},
        {"OTAStatDataMsg", B(kOtaDataV1)},
        {"OTAStatDataMsg-2", B(kOtaDataV2)},
        {"OTAStatCollectMsg", B(kOtaCollectV3)},
        {"OTAStatCollectMsg-2", B(kOtaCollectV0)},
    };
}

// Sets the decoder table against the class names and bytes in Seeds, so a class added to this
// group has to be entered in both.
TEST(TrafficStatsDecoders, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(TrafficStatsMessageDecoders(), Seeds());
}

// A golden array that changes needs its entry in the stored corpus changed as well.
TEST(TrafficStatsDecoders, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
