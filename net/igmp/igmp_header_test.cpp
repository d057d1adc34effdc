/*
 * Checks the IGMP coders and checksum functions against complete messages written out as bytes, so
 * an error shared by Encode and Decode cannot cancel itself out. Most tests decode one of these
 * messages or build an object from fields, encode it and compare bytes, lengths and error texts.
 * Output buffers are often filled with 0xA5, so that a byte written past the room, or written by a
 * call that should have refused, shows up. Since length is both the room and the result of Encode,
 * the tests set it again before each further call.
 */
#include "net/igmp/igmp_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The messages below are written out from the layouts of RFC 2236 and RFC
// 3376 with their checksums worked by hand: the 16-bit words are added, the
// carries folded back in and the sum complemented.

// General query, max response time 10 s:
// 1164+0000+0000+0000 = 0x1164 -> ~ 0xee9b
const Bytes kV2Query = {0x11, 0x64, 0xee, 0x9b, 0x00, 0x00, 0x00, 0x00};
// Version 2 report for 239.1.2.3:
// 1600+0000+ef01+0203 = 0x10704 -> 0x0705 -> ~ 0xf8fa
const Bytes kV2Report = {0x16, 0x00, 0xf8, 0xfa, 0xef, 0x01, 0x02, 0x03};
// Leave of 239.1.2.3:
// 1700+0000+ef01+0203 = 0x10804 -> 0x0805 -> ~ 0xf7fa
const Bytes kV2Leave = {0x17, 0x00, 0xf7, 0xfa, 0xef, 0x01, 0x02, 0x03};
// Version 1 report for 239.1.2.3 (no max response time in version 1):
// 1200+0000+ef01+0203 = 0x10304 -> 0x0305 -> ~ 0xfcfa
const Bytes kV1Report = {0x12, 0x00, 0xfc, 0xfa, 0xef, 0x01, 0x02, 0x03};

// Group-and-source-specific query for 239.1.2.3, Max Resp Code 100, S 0,
// QRV 2, QQIC 125, sources 10.0.0.1 and 10.0.0.2:
// 1164+0000+ef01+0203+027d+0002+0a00+0001+0a00+0002 = 0x118ea -> 0x18eb -> ~ 0xe714
const Bytes kV3Query = {0x11, 0x64, 0xe7, 0x14, 0xef, 0x01, 0x02, 0x03, 0x02, 0x7d,
                        0x00, 0x02, 0x0a, 0x00, 0x00, 0x01, 0x0a, 0x00, 0x00, 0x02};

// Report of two records: MODE_IS_INCLUDE for 232.1.1.1 from 10.0.0.5 with one
// aux word deadbeef, then MODE_IS_EXCLUDE for 239.1.2.3 with no sources:
// 2200+0000+0000+0002+0101+0001+e801+0101+0a00+0005+dead+beef+0200+0000+ef01+0203
//   = 0x3a6ab -> 0xa6ae -> ~ 0x5951
const Bytes kV3Report = {0x22, 0x00, 0x59, 0x51, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01, 0x00,
                         0x01, 0xe8, 0x01, 0x01, 0x01, 0x0a, 0x00, 0x00, 0x05, 0xde, 0xad,
                         0xbe, 0xef, 0x02, 0x00, 0x00, 0x00, 0xef, 0x01, 0x02, 0x03};

// The group of the sample messages as a host number; on the wire it is the bytes ef 01 02 03.
const IpAddr kGroup{0xEF010203u};

// Flattens a source list into host numbers in list order, so that one comparison covers the count,
// the order and the values.
std::vector<uint32_t> Sources(const Dlist<IgmpSourceAddress>& list) {
    std::vector<uint32_t> out;
    for (auto* node = list.First(); node; node = list.Next(node)) {
        out.push_back(node->m_value.m_address.ToU32());
    }
    return out;
}

// The unknown cases include 0x13, which lies between two known types, and both ends of the byte's
// range.
TEST(IgmpTypeName, NamesTheFiveTypesAndNothingElse) {
    const struct {
        uint8_t type;
        const char* name;
    } cases[] = {{0x11, "QUERY"},     {0x12, "REPORT_V1"}, {0x16, "REPORT_V2"}, {0x17, "LEAVE"},
                 {0x22, "REPORT_V3"}, {0x00, "UNKNOWN"},   {0x13, "UNKNOWN"},   {0xFF, "UNKNOWN"}};
    // The type is widened to int for the failure message because a uint8_t would be printed as a
    // character.
    for (const auto& c : cases) EXPECT_STREQ(IgmpTypeName(c.type).c_str(), c.name) << int{c.type};
}

// Covers all six sample messages, from 8 bytes to the 32 of the report with aux data, which is
// part of the sum.
TEST(IgmpChecksum, SetterStoresTheHandWorkedChecksums) {
    for (const Bytes* message :
         {&kV2Query, &kV2Report, &kV2Leave, &kV1Report, &kV3Query, &kV3Report}) {
        Bytes bytes = *message;
        // If the setter summed before clearing the field, the general query would give 0x1164 +
        // 0x55AA = 0x670E and the checksum 0x98F1 instead of 0xEE9B.
        bytes[2] = 0x55;  // whatever stood there is replaced
        bytes[3] = 0xAA;
        Morvane::string error;
        ASSERT_TRUE(IgmpSetChecksum(bytes.data(), bytes.size(), error));
        EXPECT_EQ(bytes, *message);
        EXPECT_TRUE(IgmpVerifyChecksum(bytes.data(), bytes.size(), error));
    }
}

// The one result that cannot be stored as computed, because a 0 in the field would make the
// verifier skip the sum. The old 0x1234 in the field must not take part, or the complement would
// not come out as 0.
TEST(IgmpChecksum, ComputedZeroIsStoredAsFfff) {
    // ffff+0000+0000+0000 = 0xffff, whose complement is 0.
    Bytes bytes = {0xff, 0xff, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00};
    Morvane::string error;
    ASSERT_TRUE(IgmpSetChecksum(bytes.data(), bytes.size(), error));
    EXPECT_EQ(bytes[2], 0xff);
    EXPECT_EQ(bytes[3], 0xff);
    // With the stored field the words are ffff+ffff = 0x1fffe, which folds to 0xffff and passes.
    EXPECT_TRUE(IgmpVerifyChecksum(bytes.data(), bytes.size(), error));
}

TEST(IgmpChecksum, VerifyRejectsCorruptionButTakesAZeroField) {
    Morvane::string error;
    Bytes bytes = kV2Report;
    // The last byte goes from 03 to 02, so the whole message sums to 0xfffe instead of 0xffff.
    bytes[7] ^= 0x01;
    EXPECT_FALSE(IgmpVerifyChecksum(bytes.data(), bytes.size(), error));
    EXPECT_STREQ(error.c_str(), "Bad Checksum, probably corrupted packet");

    // A zero field means "not summed", whatever the rest holds.
    bytes[2] = 0;
    bytes[3] = 0;
    // The text of the failure above is cleared first, so the check for an empty string shows that
    // a passing call writes none.
    error = "";
    EXPECT_TRUE(IgmpVerifyChecksum(bytes.data(), bytes.size(), error));
    EXPECT_TRUE(error.IsEmpty());
}

// The length in the text is the argument, not the size of the vector, which holds 8 bytes
// throughout.
TEST(IgmpChecksum, ShortOrNullMessagesFailWithTheirLength) {
    Bytes bytes = kV2Report;
    Morvane::string error;
    EXPECT_FALSE(IgmpVerifyChecksum(bytes.data(), 7, error));
    EXPECT_STREQ(error.c_str(), "Invalid IGMP packet :packet length = 7");
    EXPECT_FALSE(IgmpSetChecksum(bytes.data(), 7, error));
    EXPECT_STREQ(error.c_str(), "Invalid IGMP packet :packet length = 7");
    // The setter has to check the length before it clears bytes 2 and 3; the other order would
    // damage a message it refuses.
    EXPECT_EQ(bytes, kV2Report);  // nothing zeroed
    // A null pointer fails even with a sufficient length, and the text is the same as for a short
    // message.
    EXPECT_FALSE(IgmpVerifyChecksum(nullptr, 8, error));
    EXPECT_STREQ(error.c_str(), "Invalid IGMP packet :packet length = 8");
    EXPECT_FALSE(IgmpSetChecksum(nullptr, 8, error));
}

// SumMessage takes these 70002 bytes as chunks of 65534 and 4468. The second nonzero word lies in
// the second chunk, at its even offset 4466, so both chunks have to reach the total.
TEST(IgmpChecksum, SumsMessagesLongerThan64KiB) {
    // Only two words are not zero: 1100 at offset 0 and 2200 at offset 70000.
    // 1100+2200 = 0x3300 -> ~ 0xccff. A sum cut at 16 bits of length would
    // miss the second word and give ~ 0x1100 = 0xeeff.
    Bytes bytes(70002, 0);
    bytes[0] = 0x11;
    bytes[70000] = 0x22;
    Morvane::string error;
    ASSERT_TRUE(IgmpSetChecksum(bytes.data(), bytes.size(), error));
    EXPECT_EQ(bytes[2], 0xcc);
    EXPECT_EQ(bytes[3], 0xff);
    EXPECT_TRUE(IgmpVerifyChecksum(bytes.data(), bytes.size(), error));
    // Changes the low byte of the last word: ccff+1100+2201 = 0x10000, which folds to 1 and not to
    // 0xffff. The verifier too must read to the end of the message.
    bytes[70001] = 1;
    EXPECT_FALSE(IgmpVerifyChecksum(bytes.data(), bytes.size(), error));
}

// The same class serves the query, both older reports and the leave; the type byte is kept as read
// and selects nothing.
TEST(IgmpHeader, DecodesAndEncodesTheVersion2Messages) {
    const struct {
        const Bytes* bytes;
        uint8_t type;
        uint8_t max_resp_time;
        uint32_t group;
    } cases[] = {{&kV2Query, 0x11, 100, 0},
                 {&kV2Report, 0x16, 0, 0xEF010203u},
                 {&kV2Leave, 0x17, 0, 0xEF010203u},
                 {&kV1Report, 0x12, 0, 0xEF010203u}};
    for (const auto& c : cases) {
        IgmpHeader header;
        Morvane::string error;
        ASSERT_TRUE(header.Decode(c.bytes->data(), c.bytes->size(), error));
        EXPECT_EQ(header.m_type, c.type);
        EXPECT_EQ(header.m_maxRespTime, c.max_resp_time);
        // The expected number is put together from the bytes, high one first, so the check holds
        // on hosts of either byte order.
        EXPECT_EQ(header.Checksum(), ((*c.bytes)[2] << 8) | (*c.bytes)[3]);
        EXPECT_EQ(header.m_group.ToU32(), c.group);

        // The room is exactly 8; the guard byte behind it stays.
        Bytes out(9, 0xA5);
        uint32_t length = 8;
        ASSERT_TRUE(header.Encode(out.data(), length, error));
        EXPECT_EQ(length, 8u);
        // The checksum bytes match without a call to IgmpSetChecksum because Encode writes the
        // field as it was decoded.
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), *c.bytes);
        EXPECT_EQ(out[8], 0xA5);
    }
}

// One byte short of the 8 and a null pointer, for each direction. Encode also has to report 0
// bytes written, so that a caller who goes by length sends nothing.
TEST(IgmpHeader, RefusesShortRoomAndShortInput) {
    IgmpHeader header;
    header.m_type = 0x16;
    header.m_group = kGroup;
    Morvane::string error;
    Bytes out(8, 0xA5);
    uint32_t length = 7;
    EXPECT_FALSE(header.Encode(out.data(), length, error));
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(error.c_str(), "Invalid or Insufficient Buffer :packet length = 7");
    // The refusal comes before the first field is written, so not even the type byte is in the
    // buffer.
    EXPECT_EQ(out, Bytes(8, 0xA5));
    length = 8;
    EXPECT_FALSE(header.Encode(nullptr, length, error));
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(error.c_str(), "Invalid or Insufficient Buffer :packet length = 8");

    // The vector holds the whole message; only the length passed in counts.
    EXPECT_FALSE(header.Decode(kV2Report.data(), 7, error));
    EXPECT_STREQ(error.c_str(), "Invalid IGMP packet :packet length = 7");
    EXPECT_FALSE(header.Decode(nullptr, 8, error));
    EXPECT_STREQ(error.c_str(), "Invalid IGMP packet :packet length = 8");
}

// Below 128 the code is the number itself. Above, 0x80 marks the coded form with three bits of
// exponent and four of mantissa, standing for (16 + mant) << (exp + 3). The table sits on the
// edges: 127 and 128 for the change of form, 255 and 256 for the step in exponent. 31744 is
// exactly (16 + 15) << 10, and 32767 still reaches 0xFF by rounding down, while 32768 would need
// exponent 8 and takes the early return.
TEST(IgmpQueryHeader, MaxRespCodeFollowsTheFloatingPointForm) {
    const struct {
        uint16_t tenths;
        uint8_t code;
    } cases[] = {
        {0, 0},        {100, 100},    {127, 127},    {128, 0x80},  // exp 0, mant 0: 16 << 3
        {255, 0x8F},                                  // exp 0, mant 15: 248, rounded down
        {256, 0x90},                                  // exp 1, mant 0: 16 << 4
        {1000, 0xAF},                                 // exp 2, mant 15: 992
        {31744, 0xFF}, {32767, 0xFF}, {32768, 0xFF},  // beyond the code: the largest it has
        {65535, 0xFF},
    };
    for (const auto& c : cases) {
        IgmpQueryHeader query;
        query.SetMaxRespCode(c.tenths);
        EXPECT_EQ(query.m_maxRespCode, c.code) << c.tenths;
    }
}

// Also shows that decoding keeps the order of the sources and that Encode needs no spare room: it
// gets exactly the 20 bytes of the message, with a guard byte behind them.
TEST(IgmpQueryHeader, DecodesAndEncodesASourceSpecificQuery) {
    IgmpQueryHeader query;
    Morvane::string error;
    ASSERT_TRUE(query.Decode(kV3Query.data(), kV3Query.size(), error));
    EXPECT_EQ(query.m_type, 0x11);
    EXPECT_EQ(query.m_maxRespCode, 100);
    // Checksum() gives the host number; m_checksum itself would compare equal only on a big-endian
    // host.
    EXPECT_EQ(query.Checksum(), 0xe714);
    EXPECT_EQ(query.m_group, kGroup);
    EXPECT_EQ(query.m_sQrv, 2);
    EXPECT_EQ(query.m_qqic, 125);
    EXPECT_EQ(query.NumSources(), 2);
    EXPECT_EQ(Sources(query.m_sources), (std::vector<uint32_t>{0x0A000001u, 0x0A000002u}));

    Bytes out(kV3Query.size() + 1, 0xA5);
    uint32_t length = kV3Query.size();
    ASSERT_TRUE(query.Encode(out.data(), length, error));
    EXPECT_EQ(length, kV3Query.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), kV3Query);
    EXPECT_EQ(out.back(), 0xA5);
}

// Follows the steps of a sender: fill the fields, add the sources, set the count, encode, then set
// the checksum. The type is not set because a new query already has it.
TEST(IgmpQueryHeader, BuiltFromFieldsMatchesTheHandWrittenBytes) {
    IgmpQueryHeader query;
    Morvane::string error;
    query.SetMaxRespCode(100);
    query.m_group = kGroup;
    query.m_sQrv = 2;
    query.m_qqic = 125;
    ASSERT_TRUE(query.AddSource(IpAddr(0x0A000001u), error));
    ASSERT_TRUE(query.AddSource(IpAddr(0x0A000002u), error));
    // The repeated address returns true without adding a node, so true means the address is
    // listed, not that it was added.
    ASSERT_TRUE(query.AddSource(IpAddr(0x0A000001u), error));  // already there
    EXPECT_EQ(query.m_sources.Count(), 2u);
    EXPECT_EQ(query.NumSources(), 0);  // the list does not move the count

    // With the count 0 only the fixed part goes out, whatever the list holds.
    Bytes out(64, 0);
    uint32_t length = out.size();
    ASSERT_TRUE(query.Encode(out.data(), length, error));
    EXPECT_EQ(length, 12u);

    query.SetNumSources(2);
    // The call before left 12 in length, which would now be too little room for the two sources.
    length = out.size();
    ASSERT_TRUE(query.Encode(out.data(), length, error));
    ASSERT_EQ(length, 20u);
    out.resize(length);
    // The checksum can only be set on the encoded bytes, after the last field has its value; until
    // here the field went out as 0.
    ASSERT_TRUE(IgmpSetChecksum(out.data(), length, error));
    EXPECT_EQ(out, kV3Query);
}

// Unlike AddSource, Decode has to keep repeats, or the list would no longer match the count in the
// message.
TEST(IgmpQueryHeader, DecodingKeepsDuplicateSources) {
    Bytes bytes = kV3Query;
    bytes[19] = 0x01;  // the second source repeats the first
    IgmpQueryHeader query;
    Morvane::string error;
    // Succeeds although the changed byte no longer fits the checksum, since Decode does not verify
    // it.
    ASSERT_TRUE(query.Decode(bytes.data(), bytes.size(), error));
    EXPECT_EQ(Sources(query.m_sources), (std::vector<uint32_t>{0x0A000001u, 0x0A000001u}));
}

TEST(IgmpQueryHeader, FailuresSayWhereTheyStopped) {
    Morvane::string error;
    {
        IgmpQueryHeader query;
        // One byte less than the 12 of the fixed part. Both refusals come before any field is
        // read, so the same object can be used for each.
        EXPECT_FALSE(query.Decode(kV3Query.data(), 11, error));
        EXPECT_STREQ(error.c_str(), "Invalid v3 IGMP Query packet: packet length = 11");
        EXPECT_FALSE(query.Decode(nullptr, 20, error));
        EXPECT_STREQ(error.c_str(), "Invalid v3 IGMP Query packet: packet length = 20");
    }
    {
        // Two sources announced, one and a half present: the one read stays.
        IgmpQueryHeader query;
        // 12 fixed bytes, 4 of the first source and 2 of the second make 18. A query that fails
        // here is partly filled: the count says 2 while the list holds 1.
        EXPECT_FALSE(query.Decode(kV3Query.data(), 18, error));
        EXPECT_STREQ(error.c_str(), "Failed to parse the source list in v3 IGMP Query");
        EXPECT_EQ(Sources(query.m_sources), (std::vector<uint32_t>{0x0A000001u}));
    }
    {
        IgmpQueryHeader query;
        ASSERT_TRUE(query.Decode(kV3Query.data(), kV3Query.size(), error));
        Bytes out(20, 0xA5);
        uint32_t length = 11;
        EXPECT_FALSE(query.Encode(out.data(), length, error));
        EXPECT_EQ(length, 0u);
        EXPECT_STREQ(error.c_str(),
                     "Invalid or Insufficient Buffer for v3 IGMP Query :packet length = 11");
        length = 20;
        EXPECT_FALSE(query.Encode(nullptr, length, error));
        EXPECT_EQ(length, 0u);

        // Room for the first source only: what was written is reported.
        length = 19;
        // 12 + 4 = 16 bytes fit, and the 3 left cannot take the second address.
        EXPECT_FALSE(query.Encode(out.data(), length, error));
        EXPECT_EQ(length, 16u);
        EXPECT_STREQ(error.c_str(), "Failed to encode the source list in v3 IGMP Query Header");
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 16),
                  Bytes(kV3Query.begin(), kV3Query.begin() + 16));
        // The address that does not fit leaves no partial bytes behind, so length marks the true
        // end of the output.
        EXPECT_EQ(out[16], 0xA5);
    }
}

// The first record takes bytes 8 to 23: 8 fixed, 4 for its source and 4 of aux data. The second
// starts at byte 24, which the decoder finds only by adding up the counts of the first.
TEST(IgmpReportHeader, DecodesRecordsAndSkipsAuxData) {
    IgmpReportHeader report;
    Morvane::string error;
    ASSERT_TRUE(report.Decode(kV3Report.data(), kV3Report.size(), error));
    EXPECT_EQ(report.m_type, 0x22);
    EXPECT_EQ(report.Checksum(), 0x5951);
    EXPECT_EQ(report.NumGroupRecords(), 2);
    ASSERT_EQ(report.m_groupRecords.Count(), 2u);

    const auto& first = report.m_groupRecords.First()->m_value;
    EXPECT_EQ(first.m_recordType, 1);
    EXPECT_EQ(first.m_auxDataLength, 1);
    EXPECT_EQ(first.NumSources(), 1);
    EXPECT_EQ(first.m_multicastAddress.ToU32(), 0xE8010101u);
    EXPECT_EQ(Sources(first.m_sources), (std::vector<uint32_t>{0x0A000005u}));

    // Read behind the four aux bytes, not from them.
    const auto& second = report.m_groupRecords.Last()->m_value;
    // Had the aux word not been skipped, the type would be 0xde, the first aux byte.
    EXPECT_EQ(second.m_recordType, 2);
    EXPECT_EQ(second.m_auxDataLength, 0);
    EXPECT_EQ(second.NumSources(), 0);
    EXPECT_EQ(second.m_multicastAddress, kGroup);
    EXPECT_TRUE(second.m_sources.IsEmpty());
}

// A report with the least content that is of use: 8 bytes and one record of 8 without sources.
// Type and reserved fields are left at their defaults.
TEST(IgmpReportHeader, EncodesAJoinFromFields) {
    // One MODE_IS_EXCLUDE record for 239.1.2.3 without sources:
    // 2200+0000+0000+0001+0200+0000+ef01+0203 = 0x11505 -> 0x1506 -> ~ 0xeaf9
    const Bytes join = {0x22, 0x00, 0xea, 0xf9, 0x00, 0x00, 0x00, 0x01,
                        0x02, 0x00, 0x00, 0x00, 0xef, 0x01, 0x02, 0x03};
    IgmpReportHeader report;
    // AddGroupRecord does not touch the count, and with 0 here the record would not be written.
    report.SetNumGroupRecords(1);
    IgmpReportHeader::GroupRecord record;
    record.m_recordType = 2;
    record.m_multicastAddress = kGroup;
    ASSERT_NE(report.AddGroupRecord(record), nullptr);

    Bytes out(join.size() + 1, 0xA5);
    uint32_t length = join.size();
    Morvane::string error;
    ASSERT_TRUE(report.Encode(out.data(), length, error));
    ASSERT_EQ(length, join.size());
    ASSERT_TRUE(IgmpSetChecksum(out.data(), length, error));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), join);
    EXPECT_EQ(out.back(), 0xA5);
}

// The report comes back at its full length because the aux length is kept while the aux bytes are
// not. The checksum bytes are also unchanged, as Encode copies the field, so they still belong to
// the message with its old aux data; IgmpSetChecksum has to run before such a report is sent.
TEST(IgmpReportHeader, ReencodesADecodedReportWithZeroAuxWords) {
    IgmpReportHeader report;
    Morvane::string error;
    ASSERT_TRUE(report.Decode(kV3Report.data(), kV3Report.size(), error));
    // Filled with 0xA5 to tell zeros that were written from bytes that were passed over.
    Bytes out(kV3Report.size(), 0xA5);
    uint32_t length = out.size();
    ASSERT_TRUE(report.Encode(out.data(), length, error));
    ASSERT_EQ(length, kV3Report.size());
    Bytes expected = kV3Report;
    for (int i = 20; i < 24; ++i) expected[i] = 0;  // the aux word is not kept
    EXPECT_EQ(out, expected);

    // If the aux word were left out while its length still said 1, the second record would be read
    // from the wrong place.
    IgmpReportHeader again;
    ASSERT_TRUE(again.Decode(out.data(), length, error));
    ASSERT_EQ(again.m_groupRecords.Count(), 2u);
    EXPECT_EQ(again.m_groupRecords.Last()->m_value.m_multicastAddress, kGroup);
}

// The count field alone decides whether the list is written; a record in the list does not bring
// itself onto the wire.
TEST(IgmpReportHeader, ZeroRecordCountWritesTheFixedPartOnly) {
    IgmpReportHeader report;
    IgmpReportHeader::GroupRecord record;
    record.m_recordType = 2;
    ASSERT_NE(report.AddGroupRecord(record), nullptr);
    Bytes out(32, 0xA5);
    uint32_t length = out.size();
    Morvane::string error;
    ASSERT_TRUE(report.Encode(out.data(), length, error));
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(out[8], 0xA5);
}

// Every case fails at a different step: the length check, the count check, the aux data and the
// fixed part of a later record. The count field may promise more records than are kept.
TEST(IgmpReportHeader, DecodeFailuresKeepTheRecordsReadWhole) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
        uint32_t records_kept;
    };
    Bytes aux_past_end(kV3Report.begin(), kV3Report.begin() + 24);
    // With the count lowered to 1 the count check passes, as 8 + 8 = 16 is within 24, and decoding
    // gets as far as the aux data. There 2 * 4 = 8 bytes are asked for and 4 are left.
    aux_past_end[7] = 1;
    aux_past_end[9] = 2;  // two aux words, one present
    // Ends 6 bytes into the second record, in the middle of its group address. The count check
    // passes with 24 against 30, so the first record is read whole and stays.
    Bytes second_cut(kV3Report.begin(), kV3Report.begin() + 30);
    const Case cases[] = {
        {"short", Bytes(kV3Report.begin(), kV3Report.begin() + 7),
         "Invalid v3 IGMP Report packet: packet length = 7", 0},
        // 2 x 8 + 8 = 24 > 20
        {"count", Bytes(kV3Report.begin(), kV3Report.begin() + 20),
         "Too many group records for given length", 0},
        {"aux", aux_past_end, "Failed to parse the Group Record list in v3 IGMP Report", 0},
        {"second record", second_cut, "Failed to parse the Group Record list in v3 IGMP Report", 1},
    };
    for (const Case& c : cases) {
        IgmpReportHeader report;
        Morvane::string error;
        EXPECT_FALSE(report.Decode(c.bytes.data(), c.bytes.size(), error)) << c.name;
        EXPECT_STREQ(error.c_str(), c.error) << c.name;
        EXPECT_EQ(report.m_groupRecords.Count(), c.records_kept) << c.name;
    }

    IgmpReportHeader report;
    Morvane::string error;
    EXPECT_FALSE(report.Decode(nullptr, 32, error));
    EXPECT_STREQ(error.c_str(), "Invalid v3 IGMP Report packet: packet length = 32");
}

// The 22 bytes pass the count check, which reserves only 8 + 8 = 16 and knows nothing of sources.
// The second address then has 2 of its 4 bytes.
TEST(IgmpReportHeader, SourcesCutShortFailWithTheSourceText) {
    // One record announcing two sources with only one behind it.
    const Bytes bytes = {0x22, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                         0x02, 0xe8, 0x01, 0x01, 0x01, 0x0a, 0x00, 0x00, 0x05, 0x0a, 0x00};
    IgmpReportHeader report;
    Morvane::string error;
    EXPECT_FALSE(report.Decode(bytes.data(), bytes.size(), error));
    EXPECT_STREQ(error.c_str(),
                 "Failed to parse the Source list in Group Record of the v3 IGMP Report");
    // The record is dropped together with the source already read, whereas a query that fails this
    // way keeps the sources it has.
    EXPECT_TRUE(report.m_groupRecords.IsEmpty());
}

// The complete report takes 8 + 8 + 4 = 20 bytes. The rooms tried end in the fixed part, in the
// record's address and in its source, and the last one fits exactly.
TEST(IgmpReportHeader, EncodeFailuresReportTheBytesWritten) {
    IgmpReportHeader report;
    report.SetNumGroupRecords(1);
    IgmpReportHeader::GroupRecord record;
    record.m_recordType = 1;
    record.m_multicastAddress = kGroup;
    // The source count belongs to the record and has to be set before AddGroupRecord copies it;
    // left at 0, the source would not be written.
    record.SetNumSources(1);
    Morvane::string error;
    ASSERT_TRUE(record.AddSource(IpAddr(0x0A000005u), error));
    ASSERT_NE(report.AddGroupRecord(record), nullptr);

    Bytes out(32, 0);
    uint32_t length = 7;
    EXPECT_FALSE(report.Encode(out.data(), length, error));
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(error.c_str(),
                 "Invalid or Insufficient Buffer for v3 IGMP Report :packet length = 7");
    length = 32;
    EXPECT_FALSE(report.Encode(nullptr, length, error));
    EXPECT_EQ(length, 0u);

    length = 15;  // the record's address does not fit
    EXPECT_FALSE(report.Encode(out.data(), length, error));
    // 8 for the report, then 1 + 1 + 2 of the record make 12; the 3 bytes left cannot hold the
    // address.
    EXPECT_EQ(length, 12u);
    EXPECT_STREQ(error.c_str(), "Failed to encode the Group record list in v3 IGMP Report Header");

    length = 19;  // its source does not
    EXPECT_FALSE(report.Encode(out.data(), length, error));
    // Now the record's fixed part is complete at 16 and 3 bytes are left for the source. The text
    // names the source list instead of the records.
    EXPECT_EQ(length, 16u);
    EXPECT_STREQ(error.c_str(),
                 "Failed to encode the source list in Group record of v3 IGMP Report Header");

    length = 20;
    EXPECT_TRUE(report.Encode(out.data(), length, error));
    EXPECT_EQ(length, 20u);
}

// Checks that the report shares nothing with the record it was given, so a caller may change or
// reuse its own record afterwards.
TEST(IgmpReportHeader, AddGroupRecordCopiesTheRecordAndItsSources) {
    IgmpReportHeader::GroupRecord record;
    record.m_recordType = 1;
    record.m_auxDataLength = 0;
    record.m_multicastAddress = kGroup;
    record.SetNumSources(2);
    Morvane::string error;
    ASSERT_TRUE(record.AddSource(IpAddr(0x0A000001u), error));
    ASSERT_TRUE(record.AddSource(IpAddr(0x0A000002u), error));
    ASSERT_TRUE(record.AddSource(IpAddr(0x0A000001u), error));
    EXPECT_EQ(record.m_sources.Count(), 2u);

    IgmpReportHeader report;
    IgmpReportHeader::GroupRecord* copy = report.AddGroupRecord(record);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &record);
    // Both changes come after the copy was made and must not show up in it: the copy keeps two
    // sources and type 1.
    ASSERT_TRUE(record.AddSource(IpAddr(0x0A000003u), error));
    record.m_recordType = 6;

    EXPECT_EQ(copy->m_recordType, 1);
    EXPECT_EQ(copy->NumSources(), 2);
    EXPECT_EQ(copy->m_multicastAddress, kGroup);
    EXPECT_EQ(Sources(copy->m_sources), (std::vector<uint32_t>{0x0A000001u, 0x0A000002u}));
    EXPECT_EQ(report.NumGroupRecords(), 0);  // the caller sets the count
    // The returned pointer is the record inside the list, not a separate copy, so it can be used
    // to go on editing the report.
    EXPECT_EQ(&report.m_groupRecords.First()->m_value, copy);
}

// Looks at the bytes themselves, because the accessor pair alone would also agree if both sides
// used host order. On a little-endian host the field read as a plain number would be 0x0201.
TEST(IgmpWire16, FieldsHoldTheWireBytesInMemoryOrder) {
    IgmpQueryHeader query;
    query.SetNumSources(0x0102);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&query.m_numSources);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x02);
    EXPECT_EQ(query.NumSources(), 0x0102);
}

}  // namespace
