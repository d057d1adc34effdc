/*
 * Pins the wire form of the hub timing messages by comparing what they encode with byte arrays
 * written out by hand, then decoding the same arrays and checking the fields. Further tests cut
 * the data short, overstate counts and sit on each side of the slot, entry and size limits. The
 * link maintenance tests also follow a message through repeated encoding, since the object
 * remembers how far it has sent, and join the segments again. The byte arrays are shared: the
 * golden tests, the cut tests and the seed list at the end use the same constants, so a change to
 * one reaches them together.
 */
#include "messages/hub_timing/hub_timing_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/test_support.h"
#include "messages/hub_timing/hub_timing_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using namespace Morvane::Testing;
using Morvane::LinkMaintenanceMsg;
using Morvane::LinkMaintenanceMsg_14_0;
using Morvane::OOB_GeoLocationMsg;

// Concatenates the parts in the order given. Constants built with it are filled at program start
// in order of definition, so an array must stand above the one that joins it; used earlier it
// would still be empty.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The location record shared by the two location messages.
const Bytes kLocation = {
    0x3F, 0xC0, 0x00, 0x00,  // first position: 1.5
    0xC0, 0x00, 0x00, 0x00,  // -2.0
    0x42, 0xC8, 0x80, 0x00,  // 100.25
    0x00, 0x00, 0x00, 0x00,  // second position: 0.0
    0x40, 0x40, 0x00, 0x00,  // 3.0
    0xBF, 0x00, 0x00, 0x00,  // -0.5
};

// The six values have exact binary forms, such as 1.5 as 3F C0 00 00, so encoding gives fixed
// bytes and the decoded floats can be compared with plain equality.
LocationRecord SampleLocation() {
    LocationRecord location;
    location.m_first[0] = 1.5f;
    location.m_first[1] = -2.0f;
    location.m_first[2] = 100.25f;
    location.m_second[0] = 0.0f;
    location.m_second[1] = 3.0f;
    location.m_second[2] = -0.5f;
    return location;
}

// Reads through the copying getters, so the check covers both the decoded values and which
// position each getter returns.
void ExpectSampleLocation(const LocationRecord& location) {
    float first[3];
    float second[3];
    location.GetFirst(first);
    location.GetSecond(second);
    EXPECT_EQ(first[0], 1.5f);
    EXPECT_EQ(first[1], -2.0f);
    EXPECT_EQ(first[2], 100.25f);
    EXPECT_EQ(second[0], 0.0f);
    EXPECT_EQ(second[1], 3.0f);
    EXPECT_EQ(second[2], -0.5f);
}

// ---------------------------------------------------------------- location messages

const Bytes kLocationWire = Join({{0x00, 0x00, 0x00, 0x45}, kLocation});  // type 69

// The message is a type word followed by the 24-byte location record, 28 bytes in all. There is no
// count or length in it, so data that ends early can only be noticed by running out of bytes.
TEST(HubLocationMessagesTest, GeoLocationGoldenBytes) {
    const Bytes& wire = kLocationWire;
    OOB_GeoLocationMsg sent(SampleLocation());
    EXPECT_EQ(Encoded(sent), wire);

    OOB_GeoLocationMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    ExpectSampleLocation(received.GetLocation());
    ExpectEveryCutFails<OOB_GeoLocationMsg>(wire);

    // Starts from a filled record because a default one is already zero and would pass even if
    // Clear did nothing; the value checked was 100.25 before.
    LocationRecord cleared = SampleLocation();
    cleared.Clear();
    float first[3];
    cleared.GetFirst(first);
    EXPECT_EQ(first[2], 0.0f);
}

// Seven words, 28 bytes with the type, come before the entries. Each entry takes 4 + 16 + 8 + 4 =
// 32 bytes, the size the decoder multiplies by the count, and the location closes the message at
// 116 bytes.
const Bytes kInfoWire = Join({
    {
        0x00, 0x00, 0x00, 0x40,                          // type 64
        0x00, 0x00, 0x00, 0x07,                          // inroute group 7
        0xDE, 0xAD, 0xBE, 0xEF,                          // unread word
        0x00, 0x00, 0x00, 0x65,                          // reference inroute 101
        0xFF, 0xFF, 0xFF, 0xFD,                          // unread i16 -3, sign-extended
        0x0A, 0x0B, 0x0C, 0x0D,                          // value held with the list
        0x00, 0x00, 0x00, 0x02,                          // two inroutes
        0x00, 0x00, 0x00, 0x65,                          // inroute 101
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,  // values 1, 2
        0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04,  // values 3, 4
        0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 1.0
        0x40, 0x00, 0x00, 0x00,                          // 2.0f
        0x00, 0x00, 0x00, 0x66,                          // inroute 102
        0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x06,  // values 5, 6
        0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x08,  // values 7, 8
        0xBF, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // -0.5
        0x3E, 0x80, 0x00, 0x00,                          // 0.25f
    },
    kLocation,
});

// The two entries differ in each value, so fields swapped within an entry or taken from the
// neighbouring one would show.
TEST(HubLocationMessagesTest, InfoGoldenBytes) {
    OOB_InfoMsg sent;
    sent.SetInrouteGroup(7);
    sent.SetUnreadWord(0xDEADBEEF);
    sent.SetReferenceInrouteId(101);
    sent.SetUnreadShort(-3);
    sent.SetInrouteListValue(0x0A0B0C0D);
    InrouteEntry first;
    first.m_inrouteId = 101;
    first.m_values[0] = 1;
    first.m_values[1] = 2;
    first.m_values[2] = 3;
    first.m_values[3] = 4;
    first.m_doubleValue = 1.0;
    first.m_floatValue = 2.0f;
    InrouteEntry second;
    second.m_inrouteId = 102;
    second.m_values[0] = 5;
    second.m_values[1] = 6;
    second.m_values[2] = 7;
    second.m_values[3] = 8;
    second.m_doubleValue = -0.5;
    second.m_floatValue = 0.25f;
    ASSERT_TRUE(sent.AddInroute(first));
    ASSERT_TRUE(sent.AddInroute(second));
    sent.SetLocation(SampleLocation());
    EXPECT_EQ(Encoded(sent), kInfoWire);

    OOB_InfoMsg received(kInfoWire.data(), static_cast<uint32_t>(kInfoWire.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetInrouteGroup(), 7);
    EXPECT_EQ(received.GetUnreadWord(), 0xDEADBEEFu);
    EXPECT_EQ(received.GetReferenceInrouteId(), 101);
    EXPECT_EQ(received.GetUnreadShort(), -3);
    EXPECT_EQ(received.GetInrouteListValue(), 0x0A0B0C0Du);
    ASSERT_EQ(received.GetInroutes().Count(), 2u);
    // The first node holds the first entry on the wire: decoding keeps the order in which
    // AddInroute appended them.
    EXPECT_EQ(received.GetInroutes().First()->m_value.m_inrouteId, 101u);
    const InrouteEntry* found = received.FindInroute(102);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_values[3], 8u);
    EXPECT_EQ(found->m_doubleValue, -0.5);
    EXPECT_EQ(found->m_floatValue, 0.25f);
    // An id that is absent gives null, which callers have to test before reading the entry.
    EXPECT_EQ(received.FindInroute(103), nullptr);
    ExpectSampleLocation(received.GetLocation());
    ExpectEveryCutFails<OOB_InfoMsg>(kInfoWire);

    // A second decode replaces the list rather than adding to it.
    ASSERT_TRUE(received.Decode(kInfoWire.data(), static_cast<uint32_t>(kInfoWire.size())));
    // Adding to the old list would give 4 here.
    EXPECT_EQ(received.GetInroutes().Count(), 2u);
}

// The inroute count is refused above 32, even with the bytes for the entries there.
TEST(HubLocationMessagesTest, InfoInrouteCountIsBounded) {
    struct Case {
        uint32_t count;
        bool decodes;
    };
    for (const Case& c : {Case{32, true}, Case{33, false}}) {
        Bytes wire = {
            0x00, 0x00, 0x00, 0x40, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
            0,    1,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(c.count)};
        // The added bytes are zeros, enough for the announced entries and the location. With a
        // count of 33 that is 33 * 32 + 24 = 1080 bytes, so the refusal can only come from the
        // limit of 32 and not from a lack of data.
        wire.resize(wire.size() + c.count * OOB_InfoMsg::kInrouteEntrySize + kLocation.size());
        OOB_InfoMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
        EXPECT_EQ(received.IsDecoded(), c.decodes) << c.count;
    }
    // A count the bytes cannot hold fails before any entry is made.
    const Bytes huge = {0x00, 0x00, 0x00, 0x40, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                        0,    1,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    // The data stops right after the count of 3, where 96 bytes of entries would have to follow.
    OOB_InfoMsg received(huge.data(), static_cast<uint32_t>(huge.size()));
    EXPECT_FALSE(received.IsDecoded());
    EXPECT_EQ(received.GetInroutes().Count(), 0u);
}

// ---------------------------------------------------------------- small hub messages

const Bytes kHubOffsetWire = {
    0x00, 0x00, 0x00, 0xFD,  // type 253
    0xFF, 0xFF, 0xFF, 0xFF,  // -1
    0x00, 0x00, 0x00, 0x02,  // 2
    0x3F, 0x00, 0x00, 0x00,  // 0.5f
    0x00, 0x00, 0x00, 0x01,  // flag
};

// The bytes within each value differ, so a wrong byte order or swapped fields cannot go unnoticed.
const Bytes kSeqSyncWire = {
    0x00, 0x00, 0x01, 0x68,  // type 360
    0x01, 0x02, 0x03, 0x04,  //
    0xA0, 0xB0, 0xC0, 0xD0,  //
};

// The flag takes a whole word on the wire although it is a bool, which makes the offset message
// five words, 20 bytes, long. The sequence sync message is three words.
TEST(HubSmallMessagesTest, HubOffsetAndSequenceSyncGoldenBytes) {
    const Bytes& offsetWire = kHubOffsetWire;
    HubOffsetMsg offset;
    offset.SetFirst(-1);
    offset.SetSecond(2);
    offset.SetThird(0.5f);
    offset.SetFlag(true);
    EXPECT_EQ(Encoded(offset), offsetWire);
    HubOffsetMsg offsetIn(offsetWire.data(), static_cast<uint32_t>(offsetWire.size()));
    ASSERT_TRUE(offsetIn.IsDecoded());
    EXPECT_EQ(offsetIn.GetFirst(), -1);
    EXPECT_EQ(offsetIn.GetSecond(), 2);
    EXPECT_EQ(offsetIn.GetThird(), 0.5f);
    EXPECT_TRUE(offsetIn.GetFlag());
    ExpectEveryCutFails<HubOffsetMsg>(offsetWire);

    const Bytes& syncWire = kSeqSyncWire;
    TimeplanSeqSyncMsg sync;
    sync.SetFirst(0x01020304);
    sync.SetSecond(0xA0B0C0D0);
    EXPECT_EQ(Encoded(sync), syncWire);
    TimeplanSeqSyncMsg syncIn(syncWire.data(), static_cast<uint32_t>(syncWire.size()));
    ASSERT_TRUE(syncIn.IsDecoded());
    EXPECT_EQ(syncIn.GetFirst(), 0x01020304u);
    EXPECT_EQ(syncIn.GetSecond(), 0xA0B0C0D0u);
    ExpectEveryCutFails<TimeplanSeqSyncMsg>(syncWire);
}

const Bytes kPowerMgmtWire = {
    0x00, 0x00, 0x01, 0x67,  // type 359
    0x00, 0xAB, 0xCD, 0xEF,  // DID
    0x00, 0x00, 0x00, 0x01,  // WAKEUP
};

// Request type 7 lies outside the named requests, which run from 0 to 3 with -1 for unspecified.
const Bytes kPowerMgmtSeven = {0x00, 0x00, 0x01, 0x67, 0, 0, 0, 1, 0, 0, 0, 7};

// Both fields are full words, so the message is 12 bytes and its decode puts no limit on the
// request type.
TEST(HubSmallMessagesTest, PowerMgmtGoldenBytes) {
    const Bytes& wire = kPowerMgmtWire;
    PowerMgmtMsg sent(0x00ABCDEF, PowerMgmtMsg::kWakeup);
    EXPECT_EQ(Encoded(sent), wire);
    PowerMgmtMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetDid(), 0x00ABCDEFu);
    EXPECT_EQ(received.GetRequestType(), PowerMgmtMsg::kWakeup);
    ExpectEveryCutFails<PowerMgmtMsg>(wire);

    // The default request is unspecified; an unknown request still decodes,
    // so the receiver's own error path sees it.
    PowerMgmtMsg unset;
    // The default request type is -1, coded as FF FF FF FF, so a message sent without setting it
    // cannot be mistaken for kSleep, which is 0.
    EXPECT_EQ(Encoded(unset), (Bytes{0x00, 0x00, 0x01, 0x67, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    const Bytes& seven = kPowerMgmtSeven;
    PowerMgmtMsg odd(seven.data(), static_cast<uint32_t>(seven.size()));
    ASSERT_TRUE(odd.IsDecoded());
    EXPECT_EQ(odd.GetRequestType(), 7);
}

// The power offset is 16 bits in memory but travels sign-extended in a word: -5 becomes FF FF FF
// FB. An entry is therefore 8 bytes, and the entries start at byte 16, after the type, DID, group
// and count.
const Bytes kPowerOffsetWire = {
    0x00, 0x00, 0x00, 0xB7,  // type 183
    0x00, 0x00, 0x12, 0x34,  // DID
    0x00, 0x00, 0x00, 0x03,  // inroute group 3
    0x00, 0x00, 0x00, 0x02,  // two entries
    0x00, 0x00, 0x00, 0x0A,  // key 10
    0xFF, 0xFF, 0xFF, 0xFB,  // offset -5
    0x00, 0x00, 0x00, 0x0B,  // key 11
    0x00, 0x00, 0x00, 0x07,  // offset 7
};

// The list holds pointers, so there are three allocations to account for: the list, its nodes and
// the entries. The custom deleter in EntryListPtr frees the entries before the list; a plain
// delete of the list would not state who frees them.
TEST(HubSmallMessagesTest, PowerOffsetSyncGoldenBytes) {
    PowerOffsetSyncMsg::EntryListPtr list(new PowerOffsetSyncMsg::EntryList);
    list->PushBack(new PowerOffsetSyncMsg::EntryList::Node(new PowerOffsetEntry{10, -5}));
    list->PushBack(new PowerOffsetSyncMsg::EntryList::Node(new PowerOffsetEntry{11, 7}));
    // The move hands the list and its entries to the message and leaves the local pointer null, so
    // it must not be used below this line.
    PowerOffsetSyncMsg sent(0x1234, 3, std::move(list));
    EXPECT_EQ(Encoded(sent), kPowerOffsetWire);

    PowerOffsetSyncMsg received(kPowerOffsetWire.data(),
                                static_cast<uint32_t>(kPowerOffsetWire.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetDid(), 0x1234u);
    EXPECT_EQ(received.GetInrouteGroup(), 3);
    const PowerOffsetSyncMsg::EntryList* entries = received.GetEntries();
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->Count(), 2u);
    // The stored value is itself a pointer, hence the two steps from the node to the key.
    EXPECT_EQ(entries->First()->m_value->m_key, 10);
    EXPECT_EQ(entries->First()->m_value->m_powerOffset, -5);
    EXPECT_EQ(entries->Last()->m_value->m_powerOffset, 7);

    // A second decode replaces the list; the sanitizer sees that the old one is freed.
    ASSERT_TRUE(
        received.Decode(kPowerOffsetWire.data(), static_cast<uint32_t>(kPowerOffsetWire.size())));
    EXPECT_EQ(received.GetEntries()->Count(), 2u);

    // A message without a list encodes a count of 0, the same bytes as one with an empty list. The
    // difference is lost on the wire: the receiver gets an empty list, not a null one.
    PowerOffsetSyncMsg none;
    EXPECT_EQ(none.GetEntries(), nullptr);
    EXPECT_EQ(Encoded(none), (Bytes{0x00, 0x00, 0x00, 0xB7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The count is signed. Four bytes of FF read as -1 and must be taken like 0; read as unsigned they
// would announce over four billion entries.
TEST(HubSmallMessagesTest, PowerOffsetSyncCountsAndFailures) {
    // A count of 0 or less gives an empty list.
    for (uint8_t last : {uint8_t(0x00), uint8_t(0xFF)}) {
        const Bytes wire = {0x00, 0x00, 0x00, 0xB7, 0, 0, 0, 1, 0, 0, 0, 1, last, last, last, last};
        PowerOffsetSyncMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
        ASSERT_TRUE(received.IsDecoded());
        ASSERT_NE(received.GetEntries(), nullptr);
        EXPECT_EQ(received.GetEntries()->Count(), 0u);
    }
    // Failing part-way frees the entries already made and leaves no list.
    for (size_t n = 16; n < kPowerOffsetWire.size(); ++n) {
        // The loop starts at 16 bytes because the fixed words are complete there, so these cuts
        // fall in the entries. Shorter ones are left to ExpectEveryCutFails.
        PowerOffsetSyncMsg received(kPowerOffsetWire.data(), static_cast<uint32_t>(n));
        EXPECT_FALSE(received.IsDecoded()) << n;
        EXPECT_EQ(received.GetEntries(), nullptr) << n;
    }
    ExpectEveryCutFails<PowerOffsetSyncMsg>(kPowerOffsetWire);
    // A count the bytes cannot hold fails at once.
    const Bytes huge = {0x00, 0x00, 0x00, 0xB7, 0, 0, 0, 1, 0, 0, 0, 1,
                        0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0, 0, 2};
    // The count is 2147483647, but the 16 bytes behind it have room for two entries. GetEntries
    // returning null shows that no partial list is handed out.
    PowerOffsetSyncMsg received(huge.data(), static_cast<uint32_t>(huge.size()));
    EXPECT_FALSE(received.IsDecoded());
    EXPECT_EQ(received.GetEntries(), nullptr);
}

// ---------------------------------------------------------------- time plan

using TimePlan = IGrpTimePlanMsg_9_0;

// The pieces of the sample plan, each as the wire carries it.
const Bytes kPlanHeader = {0x00, 0x00, 0x00, 0xDE};  // type 222
// These 16 bytes follow the type word and announce one UCP entry and slots 10 to 12. Whoever adds
// to them has to append exactly one entry and three slot values, or the counts no longer match the
// data.
Bytes PlanFixed(uint8_t flagsHigh, uint8_t flagsLow) {
    return {
        0x12,      0x34,            // sequence number
        flagsHigh, flagsLow,        // flags
        0x01,                       // one UCP entry
        0x05,      0x06,     0x07,  // SCT, FCT, TCT versions
        0x01,      0x02,            // superframe id
        0x03,      0x04,            // frame id
        0x00,      0x0A,            // start slot 10
        0x00,      0x0C,            // end slot 12
    };
}
const Bytes kPlanAcq = {0x0A, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04};  // HDLC, VRID min/max/any
const Bytes kPlanHdlcMap = {
    0x11, 0x22, 0x33, 0x44,                          // ACQ_ID
    0x0B, 0x01, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07,  // HDLC, VRID min/max/any
};
const Bytes kPlanIv = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                       0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
// Here the power offset takes two bytes and shares a word with the NC field, unlike the power
// offsets of the sync and link messages, which fill a word. That keeps the entry at 16 bytes.
const Bytes kPlanUcp = {
    0x00, 0x00, 0x01, 0x01,  // inroute 257
    0xFF, 0xFE,              // PO -2
    0x00, 0x03,              // NC 3
    0xFF, 0xFF, 0xFF, 0x9C,  // TO -100
    0x00, 0x01, 0x23, 0x45,  // FO 74565
};
// Slot values take two bytes each. Three of them make 6 bytes, so two zero bytes fill the last
// word.
const Bytes kPlanSlots = {0x00, 0x01, 0x00, 0x0F, 0x80, 0x02, 0x00, 0x00};  // 3 slots, padding

// Acq, Invitation, HDLCMap and IV: every optional block, written out whole.
const Bytes kPlanAllBlocks = {
    0x00, 0x00, 0x00, 0xDE,                          // type 222
    0x12, 0x34,                                      // sequence number
    0x02, 0xC1,                                      // IV | Invitation | HDLCMap | Acq
    0x01, 0x05, 0x06, 0x07,                          // one UCP entry; SCT, FCT, TCT
    0x01, 0x02, 0x03, 0x04,                          // superframe id, frame id
    0x00, 0x0A, 0x00, 0x0C,                          // slots 10 to 12
    0x0A, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04,  // acquisition block
    0x11, 0x22, 0x33, 0x44,                          // ACQ_ID
    0x0B, 0x01, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07,  // HDLC map
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,  // IV
    0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,  //
    0x00, 0x00, 0x01, 0x01, 0xFF, 0xFE, 0x00, 0x03,  // UCP: inroute 257, PO -2, NC 3
    0xFF, 0xFF, 0xFF, 0x9C, 0x00, 0x01, 0x23, 0x45,  // TO -100, FO 74565
    0x00, 0x01, 0x00, 0x0F, 0x80, 0x02, 0x00, 0x00,  // slots 1, 15, 0x8002, padding
};

// The sample plan with every block filled; the flags decide what travels.
TimePlan SamplePlan(uint16_t flags) {
    // The helper returns a value, so its checks use EXPECT; the ASSERT macros return without one
    // and do not compile here.
    TimePlan plan;
    // Clear has to come first, since it resets everything except the sequence number it is given.
    plan.Clear(0x1234);
    plan.SetAcq(0x0A01, 2, 3, 4);
    plan.SetHdlcMap(0x11223344, 0x0B01, 5, 6, 7);
    // SetFlags stores the whole word, so the plan ends up with exactly the flags passed in,
    // whatever the calls before it did.
    plan.SetFlags(flags);
    plan.SetVersions(5, 6, 7);
    plan.SetSuperframeId(0x0102);
    plan.SetFrameId(0x0304);
    const uint8_t iv[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                            0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    plan.SetIv(iv);
    EXPECT_TRUE(plan.AddUcpEntry({257, -2, 3, -100, 74565}));
    // The range must be set before the slots: SetSlot refuses numbers outside it, and after Clear
    // it is 0 to 0, so slot 10 would be turned down.
    plan.SetSlotRange(10, 12);
    EXPECT_TRUE(plan.SetSlot(10, 0x0001, 0x0021));
    // The low four bits of 0x000F are all ones, so the alternate value 0x0022 is stored with bit
    // 15 added, as 0x8022. The plain value is kept as given.
    EXPECT_TRUE(plan.SetSlot(11, 0x000F, 0x0022));
    EXPECT_TRUE(plan.SetSlot(12, 0x8002, 0x0023));
    return plan;
}

// A plan with those flags and the optional blocks they carry.
Bytes PlanWire(uint8_t flagsHigh, uint8_t flagsLow, bool acq, bool hdlcMap, bool iv) {
    // The order is fixed: acquisition block, HDLC map, IV, UCP entries, slots. The caller states
    // which blocks to expect instead of having them worked out from the flags, so the rule in the
    // message is tested and not copied.
    Bytes wire = Join({kPlanHeader, PlanFixed(flagsHigh, flagsLow)});
    if (acq) wire = Join({wire, kPlanAcq});
    if (hdlcMap) wire = Join({wire, kPlanHdlcMap});
    if (iv) wire = Join({wire, kPlanIv});
    return Join({wire, kPlanUcp, kPlanSlots});
}

// The rules the cases pin down: the acquisition block travels with Acq and Invitation when
// DIDBased is clear; the HDLC map travels with its own flag or when Acq, Invitation and DIDBased
// are all set; the IV depends on its flag alone.
TEST(TimePlanTest, OptionalBlocksFollowTheFlags) {
    struct Case {
        const char* name;
        uint8_t flagsHigh;
        uint8_t flagsLow;
        bool acq;
        bool hdlcMap;
        bool iv;
    };
    // Flags are split into high and low byte as they appear on the wire. The last row also sets
    // the four bits above kSsAcq, which have no name here; they must come back unchanged and add
    // no block.
    const Case cases[] = {
        {"none", 0x00, 0x00, false, false, false},
        {"Acq alone", 0x00, 0x01, false, false, false},
        {"Invitation alone", 0x00, 0x80, false, false, false},
        {"Acq Invitation", 0x00, 0x81, true, false, false},
        {"Acq Invitation DIDBased", 0x01, 0x81, false, true, false},
        {"Acq DIDBased", 0x01, 0x01, false, false, false},
        {"Invitation DIDBased", 0x01, 0x80, false, false, false},
        {"HDLCMap", 0x00, 0x40, false, true, false},
        {"HDLCMap Acq Invitation", 0x00, 0xC1, true, true, false},
        {"HDLCMap Acq Invitation DIDBased", 0x01, 0xC1, false, true, false},
        {"IV", 0x02, 0x00, false, false, true},
        {"Acq Invitation HDLCMap IV", 0x02, 0xC1, true, true, true},
        {"Sync Fake Acc Shared Superburst Last SS_ACQ", 0x0C, 0x3E, false, false, false},
        {"every bit", 0xFF, 0xFF, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes wire = PlanWire(c.flagsHigh, c.flagsLow, c.acq, c.hdlcMap, c.iv);

        // Joins the two bytes into the flag word, for example 0x02 and 0xC1 into 0x02C1. The
        // sample has every block filled, so a block sent against the rules would appear as extra
        // bytes.
        TimePlan sent = SamplePlan(static_cast<uint16_t>(c.flagsHigh << 8 | c.flagsLow));
        EXPECT_EQ(Encoded(sent), wire);

        TimePlan received(wire.data(), static_cast<uint32_t>(wire.size()));
        ASSERT_TRUE(received.IsDecoded());
        EXPECT_EQ(received.GetSequenceNumber(), 0x1234);
        EXPECT_EQ(received.GetFlags(), c.flagsHigh << 8 | c.flagsLow);
        // A block that did not travel stays zero in a new message, so a receiver has to go by the
        // flags to tell an absent block from one holding zeros.
        EXPECT_EQ(received.GetAcq().m_hdlc, c.acq ? 0x0A01 : 0);
        EXPECT_EQ(received.GetAcq().m_vridAny, c.acq ? 4 : 0);
        EXPECT_EQ(received.GetHdlcMap().m_acqId, c.hdlcMap ? 0x11223344u : 0u);
        EXPECT_EQ(received.GetHdlcMap().m_vridAny, c.hdlcMap ? 7 : 0);
        EXPECT_EQ(received.GetIv()[15], c.iv ? 0xAF : 0);
        EXPECT_EQ(received.GetNumUcp(), 1);
        EXPECT_EQ(received.GetSlot(11), 0x000F);
    }
}

// Compares with an array written out whole, so a mistake in PlanWire or in the order of its pieces
// cannot hide by affecting both sides.
TEST(TimePlanTest, AllBlocksGoldenDecodesEveryField) {
    TimePlan sent =
        SamplePlan(TimePlan::kAcq | TimePlan::kInvitation | TimePlan::kHdlcMap | TimePlan::kIv);
    EXPECT_EQ(Encoded(sent), kPlanAllBlocks);

    TimePlan received(kPlanAllBlocks.data(), static_cast<uint32_t>(kPlanAllBlocks.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetSctVersion(), 5);
    EXPECT_EQ(received.GetFctVersion(), 6);
    EXPECT_EQ(received.GetTctVersion(), 7);
    EXPECT_EQ(received.GetSuperframeId(), 0x0102);
    EXPECT_EQ(received.GetFrameId(), 0x0304);
    EXPECT_EQ(received.GetStartSlot(), 10);
    EXPECT_EQ(received.GetEndSlot(), 12);
    EXPECT_EQ(received.GetAcq().m_vridMin, 2);
    EXPECT_EQ(received.GetAcq().m_vridMax, 3);
    EXPECT_EQ(received.GetHdlcMap().m_hdlc, 0x0B01);
    EXPECT_EQ(received.GetIv()[0], 0xA0);
    TimePlan::UcpEntry first;
    received.GetFirstUcpEntry(&first);
    EXPECT_EQ(first.m_inrouteId, 257u);
    EXPECT_EQ(first.m_po, -2);
    EXPECT_EQ(first.m_nc, 3);
    EXPECT_EQ(first.m_to, -100);
    EXPECT_EQ(first.m_fo, 74565);
    // Slot numbers are absolute, while the table starts at the start slot: slot 10 is read from
    // index 0 and slot 12 from index 2.
    EXPECT_EQ(received.GetSlot(10), 0x0001);
    EXPECT_EQ(received.GetSlot(12), 0x8002);
    // Slot 13 is past the end slot. The getter answers 0, which is also a possible slot value, so
    // 0 alone does not tell a caller that the slot is out of range.
    EXPECT_EQ(received.GetSlot(13), 0);
}

// The plan is 80 bytes long and its three slot values end at byte 78, so that one length is passed
// to the helper as the exception.
TEST(TimePlanTest, EveryCutFailsExceptTheTrailingPadding) {
    // The slot bytes may end the data without their padding.
    ExpectEveryCutFails<TimePlan>(kPlanAllBlocks, {kPlanAllBlocks.size() - 2});
}

// Both tables cover the same slot range and are filled together by SetSlot; SelectAlt decides
// which one is encoded, and nothing else in the message changes.
TEST(TimePlanTest, AlternateTableIsSentWhenSelected) {
    TimePlan sent = SamplePlan(0);
    // Slot 11's value ends in four ones, so its alternate value gets bit 15.
    EXPECT_EQ(sent.GetAltSlot(10), 0x0021);
    EXPECT_EQ(sent.GetAltSlot(11), 0x8022);
    EXPECT_EQ(sent.GetAltSlot(12), 0x0023);
    sent.SelectAlt(true);
    const Bytes wire = Join(
        {kPlanHeader, PlanFixed(0, 0), kPlanUcp, {0x00, 0x21, 0x80, 0x22, 0x00, 0x23, 0x00, 0x00}});
    EXPECT_EQ(Encoded(sent), wire);
    // What arrives goes to the plain table.
    TimePlan received(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetSlot(11), 0x8022);
    // The wire does not say which table was sent, so the receiver leaves its alternate table at
    // zero and reads the values as plain ones, bit 15 included.
    EXPECT_EQ(received.GetAltSlot(11), 0);

    // Slots 9 and 13 lie directly outside the range 10 to 12 on either side.
    EXPECT_FALSE(sent.SetSlot(9, 1, 1));
    EXPECT_FALSE(sent.SetSlot(13, 1, 1));
}

// Each entry carries its own index as the inroute id, so the last one can be recognised after the
// seventeenth is refused.
TEST(TimePlanTest, UcpEntriesStopAtSixteen) {
    TimePlan plan;
    for (uint32_t i = 0; i < TimePlan::kMaxUcpEntries; ++i) {
        EXPECT_TRUE(plan.AddUcpEntry({i, 0, 0, 0, 0}));
    }
    EXPECT_FALSE(plan.AddUcpEntry({99, 0, 0, 0, 0}));
    EXPECT_EQ(plan.GetNumUcp(), 16);
    // Still 15, so the refused entry 99 did not overwrite the last place.
    EXPECT_EQ(plan.GetUcpEntry(15).m_inrouteId, 15u);
}

// A plan as received: the fixed fields, the given number of zero UCP entries
// and zero slot values for start..end.
Bytes RawPlan(uint8_t numUcp, uint16_t start, uint16_t end) {
    // Sequence number 1, no flags and zero versions and ids, so no optional block follows these 20
    // bytes. The numbers are written unchecked, which lets a test build plans the message itself
    // would refuse to encode.
    Bytes wire = {0x00,
                  0x00,
                  0x00,
                  0xDE,
                  0x00,
                  0x01,
                  0x00,
                  0x00,
                  numUcp,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  static_cast<uint8_t>(start >> 8),
                  static_cast<uint8_t>(start),
                  static_cast<uint8_t>(end >> 8),
                  static_cast<uint8_t>(end)};
    // Each entry adds 16 zero bytes. The slot bytes below are rounded up to a word: three slots
    // give (6 + 3) / 4 * 4 = 8. A range that ends before it starts must skip that step, since its
    // length is computed unsigned and would wrap to a huge size.
    wire.resize(wire.size() + numUcp * 16u);
    // Slot values with their padding to a whole word.
    if (end >= start) wire.resize(wire.size() + (2u * (end - start + 1u) + 3u) / 4u * 4u);
    return wire;
}

// The same limits are tried in both directions, first on raw bytes and then on a message filled
// through its setters.
TEST(TimePlanTest, SlotAndEntryLimits) {
    struct Case {
        const char* name;
        uint8_t numUcp;
        uint16_t start;
        uint16_t end;
        bool valid;
    };
    // Both ends count, so 0 to 511 is 512 slots and 0 to 512 is 513. The range 7681 to 8192 is the
    // highest full one. A start slot of 8193 fails even with a lower end slot, when no slot value
    // would be read.
    const Case cases[] = {
        {"end below start carries no slots", 0, 20, 10, true},
        {"one slot", 0, 7, 7, true},
        {"512 slots", 0, 0, 511, true},
        {"513 slots", 0, 0, 512, false},
        {"512 slots at the top", 0, 7681, 8192, true},
        {"start above 8192", 0, 8193, 8193, false},
        {"end above 8192", 0, 8000, 8193, false},
        {"start above 8192, end below it", 0, 8193, 100, false},
        {"16 entries", 16, 0, 0, true},
        {"17 entries", 17, 0, 0, false},
        {"255 entries", 255, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes wire = RawPlan(c.numUcp, c.start, c.end);
        TimePlan received(wire.data(), static_cast<uint32_t>(wire.size()));
        EXPECT_EQ(received.IsDecoded(), c.valid);
        if (c.valid) {
            // An accepted plan has to encode to the same bytes, including the range of 20 to 10,
            // whose numbers are kept as they came although it carries no slots.
            EXPECT_EQ(Encoded(received), wire);
        }
        // AddUcpEntry stops at 16, so a plan with more entries cannot be built through it, and the
        // larger counts are tried on the receiving side alone.
        if (c.numUcp <= TimePlan::kMaxUcpEntries) {
            TimePlan sent;
            sent.SetSequenceNumber(1);
            for (uint32_t i = 0; i < c.numUcp; ++i) sent.AddUcpEntry({});
            sent.SetSlotRange(c.start, c.end);
            // A range such as 0 to 512 has to make the encode fail as well, so a plan that
            // receivers refuse does not get sent.
            EXPECT_EQ(TryEncode(sent).has_value(), c.valid);
        }
    }
}

// The type is checked too: it belongs to the message base and has to survive the reset, or the
// next encode would carry the wrong one.
TEST(TimePlanTest, ClearKeepsOnlyTheSequenceNumber) {
    TimePlan plan = SamplePlan(TimePlan::kIv | TimePlan::kAcq);
    plan.SelectAlt(true);
    plan.Clear(0x0042);
    EXPECT_EQ(plan.GetSequenceNumber(), 0x0042);
    EXPECT_EQ(plan.GetFlags(), 0);
    EXPECT_EQ(plan.GetNumUcp(), 0);
    EXPECT_EQ(plan.GetType(), TimePlan::kType);
    EXPECT_FALSE(plan.IsAltSelected());
    // The range is set again because Clear reduced it to 0 to 0. Without this the getters would
    // return 0 for slot 11 as out of range, and the checks would pass without looking at the
    // tables.
    plan.SetSlotRange(10, 12);
    EXPECT_EQ(plan.GetSlot(11), 0);
    EXPECT_EQ(plan.GetAltSlot(11), 0);
    EXPECT_EQ(plan.GetIv()[0], 0);
}

// The first UCP entry is labelled by the flags: ACQ with Acq set, SYN with Sync set and Acq clear.
// The entries after it are labelled UCP.
TEST(TimePlanTest, PrintShowsTheFieldsTheFlagsCarry) {
    TimePlan plan =
        SamplePlan(TimePlan::kAcq | TimePlan::kInvitation | TimePlan::kHdlcMap | TimePlan::kIv);
    RecordingWritable out;
    plan.Print(&out);
    // Ids and slot values print in decimal, so 0x0102 shows as 258 and 0x8002 as 32770, while the
    // sequence number and the IV are in hex. Each slot value is padded to seven columns.
    EXPECT_EQ(out.Take(),
              "\n--- Timeplan Message Tx (0x1234) ---\n"
              "flags:           Acq(T),Sync(F),Fake(F),Acc(F),Shared(F),Superburst(F),"
              "HDLCMap(T),Invitation(T),DIDBased(F),IV(T),Last(F),SS_ACQ(F)\n"
              "Num UCP:         1  \n"
              "SCT/FCT/TCT:     5  /6  /7  \n"
              "Superframe ID:   258 \n"
              "Frame ID:        772 \n"
              "[start-end]:     [10-12]\n"
              "ACQ:             HDLC(2561), VRID_MIN(2   ), VRID_MAX(3   ), VRID_ANY(4   )\n"
              "HDLC Map:        ACQ_ID(287454020), HDLC(2817), VRID_MIN(5   ), VRID_MAX(6   ), "
              "VRID_ANY(7   )\n"
              "IV:              a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\n"
              "ACQ[ 0]: 257  PO (-2) NC(3) TO (-100) FO(74565)\n"
              "1      15     32770  \n");

    // Filtered on one value; entry 0 is a sync entry when Acq is clear; ten slots a line.
    TimePlan sync;
    sync.SetFlags(TimePlan::kSync);
    sync.AddUcpEntry({1, 0, 0, 0, 0});
    sync.AddUcpEntry({2, 0, 0, 0, 0});
    // Eleven slots are one more than a line holds, so the last one goes to a second line.
    sync.SetSlotRange(0, 10);
    // Only slot 3 holds the value asked for. The expected text is thus three dashes, the 5, six
    // dashes, and one more dash on the next line.
    sync.SetSlot(3, 5, 0);
    sync.Print(&out, 5);
    const std::string text = out.Take();
    EXPECT_NE(text.find("SYN[ 0]: 1    PO (0) NC(0) TO (0) FO(0)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("UCP[ 1]: 2    PO (0) NC(0) TO (0) FO(0)\n"), std::string::npos) << text;
    // The colon matters in this search: it matches the line of the acquisition block and not the
    // label of an entry, which has a bracket after ACQ.
    EXPECT_EQ(text.find("\nACQ:"), std::string::npos);
    const std::string dash = "-      ";
    EXPECT_NE(text.find(dash + dash + dash + "5      " + dash + dash + dash + dash + dash + dash +
                        "\n" + dash + "\n"),
              std::string::npos)
        << text;
}

// ---------------------------------------------------------------- link maintenance

using Ucp = LinkMaintenanceMsg_14_0::UCPInfo;
using Authorization = LinkMaintenanceMsg_14_0::LinkAuthorization;

// The head is 4 + 4 + 3 + 4 = 15 bytes. The versions take one byte each without padding, so the
// fields after them do not start on word boundaries, and the segment byte lands at index 15.
const Bytes kLinkHead = {
    0x00, 0x00, 0x01, 0x19,  // type 281
    0x00, 0x00, 0x01, 0x02,  // sequence number 258
    0x01, 0x02, 0x03,        // SCT, FCT, TCT versions
    0x00, 0x00, 0x00, 0x05,  // IG 5
};
const Bytes kLinkUcp1 = {
    0xFF, 0xFF, 0xFC, 0x18,  // frequency offset -1000
    0xFF, 0xFF, 0xFF, 0xFB,  // power offset -5
    0x00, 0x01, 0x00, 0x01,  // DID
};
const Bytes kLinkUcp2 = {
    0x00, 0x00, 0x07, 0xD0,  // frequency offset 2000
    0x00, 0x00, 0x00, 0x0C,  // power offset 12
    0x00, 0x01, 0x00, 0x02,  // DID
};
const Bytes kLinkAuth = {
    0x00, 0x01, 0x00, 0x01,  // DID
    0x00, 0x00, 0x00, 0x05,  // IG 5
    0x00, 0x00, 0x01, 0x00,  // HDLC 0x100
    0xFF, 0xFF, 0xFF, 0x6A,  // transmit power -150
    0x00, 0x00, 0x00, 0x1E,  // maximum transmit power 30
    0x00, 0x00, 0x00, 0x01,  // in network
    0x00, 0x00, 0x00, 0x00,  // IF network
};
// A list is a two-byte count, then a byte holding the count less one, then the entries. Both forms
// of the count have to agree when an array is edited. The whole segment is 74 bytes.
const Bytes kLinkSegment = Join({
    kLinkHead,
    {0x80},              // segment 0, last
    {0x00, 0x02, 0x01},  // two UCP entries (count, then count - 1)
    kLinkUcp1,
    kLinkUcp2,
    {0x00, 0x01, 0x00},  // one authorization
    kLinkAuth,
});

// A new message stands at segment 0 with nothing sent. Encoding moves its cursors, so a test that
// needs an unsent message takes a new one from here.
LinkMaintenanceMsg_14_0 SampleLink() {
    LinkMaintenanceMsg_14_0 message;
    message.SetSequenceNumber(258);
    message.SetVersions(1, 2, 3);
    message.SetIg(5);
    EXPECT_TRUE(message.AddUcpInfo(Ucp(-1000, -5, 0x00010001)));
    EXPECT_TRUE(message.AddUcpInfo(Ucp(2000, 12, 0x00010002)));
    EXPECT_TRUE(
        message.AddAuthorization(Authorization(0x00010001, 5, 0x100, -150, 30, true, false)));
    return message;
}

// Encoding changes this message, unlike the plain ones above: each successful call uses up the
// entries it carried. The checks on the object before and after the encode depend on that order.
TEST(LinkMaintenanceTest, OneSegmentGoldenBytes) {
    LinkMaintenanceMsg_14_0 sent = SampleLink();
    EXPECT_EQ(sent.MaxFragment(), 1450u);
    EXPECT_FALSE(sent.IsAllSent());
    EXPECT_EQ(Encoded(sent), kLinkSegment);
    EXPECT_TRUE(sent.IsAllSent());
    EXPECT_TRUE(sent.IsLastSegment());
    // The number has already moved on to 1 for the next segment, while the bytes just written
    // carry 0.
    EXPECT_EQ(sent.GetSegmentNumber(), 1);
    // Everything went out: a further segment fails.
    EXPECT_FALSE(TryEncode(sent).has_value());

    LinkMaintenanceMsg_14_0 received(kLinkSegment.data(),
                                     static_cast<uint32_t>(kLinkSegment.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetSequenceNumber(), 258);
    EXPECT_EQ(received.GetSctVersion(), 1);
    EXPECT_EQ(received.GetFctVersion(), 2);
    EXPECT_EQ(received.GetTctVersion(), 3);
    EXPECT_EQ(received.GetIg(), 5);
    EXPECT_TRUE(received.IsLastSegment());
    EXPECT_EQ(received.GetSegmentNumber(), 0);
    ASSERT_EQ(received.GetUcpInfos().Size(), 2u);
    ASSERT_EQ(received.GetAuthorizations().Size(), 1u);

    int16_t po = 0;
    int32_t fo = 0;
    // The out-pointers take the power offset first and the frequency offset second, the reverse of
    // the UCPInfo constructor.
    ASSERT_TRUE(received.FindUcpInfo(0x00010002, &po, &fo));
    EXPECT_EQ(po, 12);
    EXPECT_EQ(fo, 2000);
    EXPECT_FALSE(received.FindUcpInfo(0x00010003, &po, &fo));
    EXPECT_TRUE(received.HasAuthorization(0x00010001));
    EXPECT_FALSE(received.HasAuthorization(0x00010002));
    uint32_t ig = 0;
    uint16_t hdlc = 0;
    int32_t txPower = 0;
    int32_t maxTxPower = 0;
    // Both flags start as the opposite of the expected result, so the checks fail if the lookup
    // returns true without writing them.
    bool inNetwork = false;
    bool rf = true;
    ASSERT_TRUE(
        received.FindAuthorization(0x00010001, &ig, &hdlc, &txPower, &maxTxPower, &inNetwork, &rf));
    EXPECT_EQ(ig, 5u);
    EXPECT_EQ(hdlc, 0x100);
    EXPECT_EQ(txPower, -150);
    EXPECT_EQ(maxTxPower, 30);
    EXPECT_TRUE(inNetwork);
    EXPECT_FALSE(rf);

    ExpectEveryCutFails<LinkMaintenanceMsg_14_0>(kLinkSegment);
}

const Bytes kLinkEmptyList = Join({kLinkHead, {0x80}, {0x00, 0x00}, {0x00, 0x01, 0x00}, kLinkAuth});

// The extra byte holds the count less one, which has no value for an empty list; the list is then
// just the two bytes 00 00. Sender and receiver must both leave the byte out, or the next list is
// read one byte off.
TEST(LinkMaintenanceTest, EmptyListCarriesNeitherCountByteNorEntries) {
    const Bytes& wire = kLinkEmptyList;
    LinkMaintenanceMsg_14_0 sent;
    sent.SetSequenceNumber(258);
    sent.SetVersions(1, 2, 3);
    sent.SetIg(5);
    sent.AddAuthorization(Authorization(0x00010001, 5, 0x100, -150, 30, true, false));
    EXPECT_EQ(Encoded(sent), wire);

    LinkMaintenanceMsg_14_0 received(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetUcpInfos().Size(), 0u);
    EXPECT_EQ(received.GetAuthorizations().Size(), 1u);

    // A message with no entries at all has nothing to send.
    LinkMaintenanceMsg_14_0 empty;
    // With no entries nothing is left to send from the start, so a loop that runs until IsAllSent
    // never enters, and a direct encode fails instead of giving an empty segment.
    EXPECT_TRUE(empty.IsAllSent());
    EXPECT_FALSE(TryEncode(empty).has_value());
}

TEST(LinkMaintenanceTest, DecodeRefusesListsTheBytesCannotHold) {
    // A count byte of 0xFF announces 256 entries.
    const Bytes wire = Join({kLinkHead, {0x00}, {0x01, 0x00, 0xFF}, kLinkUcp1, {0x00, 0x00}});
    // 256 entries need 3072 bytes, but one entry of 12 bytes and an empty list follow. The
    // capacity of 0 shows that the count was refused before memory was taken for it.
    LinkMaintenanceMsg_14_0 received(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_FALSE(received.IsDecoded());
    EXPECT_EQ(received.GetUcpInfos().Size(), 0u);
    EXPECT_EQ(received.GetUcpInfos().Capacity(), 0u);
}

// The coded segments in sending order, and whether the loop had to give up before everything was
// sent.
struct Sent {
    std::vector<Bytes> segments;
    bool failedEarly = false;
};

// Encodes segment after segment, each into a buffer's data area, as the hub does.
Sent SendAll(LinkMaintenanceMsg_14_0* message) {
    // The message keeps its own position, so the loop passes nothing on between calls. Afterwards
    // the message is used up and cannot be sent again from the start.
    Sent sent;
    while (!message->IsAllSent()) {
        uint8_t memory[MssgBuf::kDataSize];
        // The length goes in as the room available and comes back as the number of bytes coded, so
        // it has to be set anew for each segment.
        uint32_t length = sizeof memory;
        // The limit on segments ends the loop if an encode were to succeed without moving on,
        // which would otherwise fill memory without end.
        if (!message->Encode(memory, &length) || sent.segments.size() > 100) {
            sent.failedEarly = true;
            break;
        }
        sent.segments.emplace_back(memory, memory + length);
    }
    return sent;
}

// The values are computed from the index, so an entry lost, repeated or out of order at a segment
// boundary shows up when the joined lists are compared. The DIDs start at 1000 and 5000 to keep
// the two lists apart.
LinkMaintenanceMsg_14_0 ManyEntries(uint32_t ucps, uint32_t authorizations) {
    LinkMaintenanceMsg_14_0 message;
    message.SetSequenceNumber(77);
    message.SetVersions(4, 5, 6);
    message.SetIg(9);
    for (uint32_t i = 0; i < ucps; ++i) {
        EXPECT_TRUE(message.AddUcpInfo(Ucp(int32_t(i) * -7, int16_t(i), 1000 + i)));
    }
    for (uint32_t i = 0; i < authorizations; ++i) {
        EXPECT_TRUE(message.AddAuthorization(
            Authorization(5000 + i, i, uint16_t(i * 3), -int32_t(i), int32_t(i), i % 2, i % 3)));
    }
    return message;
}

// Segments are cut with the sizes the entries really code (12 and 28 bytes),
// so none reaches the 1450-byte limit, and joined again they give back every
// entry in order.
TEST(LinkMaintenanceTest, SegmentsStayBelowTheLimitAndJoinToTheWhole) {
    struct Case {
        uint32_t ucps;
        uint32_t authorizations;
    };
    // The cases go past 256 entries in one list, leave either list empty, and end a segment
    // between the lists. For the last: 118 UCP entries and 21 bytes around them make 1437, so a
    // 28-byte authorization cannot join them below 1450.
    for (const Case& c : {Case{300, 100}, Case{0, 150}, Case{250, 0}, Case{1, 1}, Case{118, 2}}) {
        SCOPED_TRACE(std::to_string(c.ucps) + " UCP entries, " + std::to_string(c.authorizations) +
                     " authorizations");
        LinkMaintenanceMsg_14_0 message = ManyEntries(c.ucps, c.authorizations);
        const Sent sent = SendAll(&message);
        ASSERT_FALSE(sent.failedEarly);
        ASSERT_FALSE(sent.segments.empty());

        LinkMaintenanceMsg_14_0 joined;
        for (size_t i = 0; i < sent.segments.size(); ++i) {
            const Bytes& bytes = sent.segments[i];
            EXPECT_LT(bytes.size(), LinkMaintenanceMsg_14_0::kMaxFragment) << "segment " << i;
            // Each segment is decoded into its own object, as a receiver would, and then appended
            // in order; AppendSegment adds entries at the end and does no sorting.
            LinkMaintenanceMsg_14_0 segment(bytes.data(), static_cast<uint32_t>(bytes.size()));
            ASSERT_TRUE(segment.IsDecoded()) << "segment " << i;
            EXPECT_EQ(size_t(segment.GetSegmentNumber()), i);
            const bool last = i + 1 == sent.segments.size();
            EXPECT_EQ(segment.IsLastSegment(), last) << "segment " << i;
            // A segment other than the last is full: one more entry would not have fitted.
            if (!last) {
                // The bound is 1394 bytes. A segment with no room for one more authorization is
                // already longer than that, so the check allows for the size of the entry that did
                // not fit.
                EXPECT_GT(bytes.size(), 1450u - 2 * 28u) << "segment " << i;
            }
            ASSERT_TRUE(joined.AppendSegment(segment));
        }
        // The joined message never had its header set, so these values show that the last segment
        // delivered them.
        EXPECT_EQ(joined.GetSequenceNumber(), 77);
        EXPECT_EQ(joined.GetIg(), 9);
        EXPECT_EQ(joined.GetTctVersion(), 6);
        ASSERT_EQ(joined.GetUcpInfos().Size(), c.ucps);
        ASSERT_EQ(joined.GetAuthorizations().Size(), c.authorizations);
        for (uint32_t i = 0; i < c.ucps; ++i) {
            const Ucp& ucp = joined.GetUcpInfos().At(i);
            ASSERT_EQ(ucp.m_remoteDid, 1000 + i);
            ASSERT_EQ(ucp.m_frequencyOffset, int32_t(i) * -7);
            ASSERT_EQ(ucp.m_powerOffset, int16_t(i));
        }
        for (uint32_t i = 0; i < c.authorizations; ++i) {
            const Authorization& a = joined.GetAuthorizations().At(i);
            ASSERT_EQ(a.m_remoteDid, 5000 + i);
            ASSERT_EQ(a.m_hdlc, uint16_t(i * 3));
            ASSERT_EQ(a.m_txPower, -int32_t(i));
            ASSERT_EQ(a.m_networkStatus, i % 2 != 0);
            ASSERT_EQ(a.m_txPowerType, i % 3 != 0);
        }
    }
}

// With only UCP entries a segment holds 21 + 12n bytes: 119 entries give 1449
// bytes in one last segment. 120 would code 1461, so they take two segments,
// and the first is not marked last.
TEST(LinkMaintenanceTest, LastFlagOnlyWhenEveryEntryLeftFits) {
    LinkMaintenanceMsg_14_0 fits = ManyEntries(119, 0);
    const Sent one = SendAll(&fits);
    ASSERT_EQ(one.segments.size(), 1u);
    EXPECT_EQ(one.segments[0].size(), 1449u);
    // Index 15 is the first byte after the type, sequence number, versions and IG. Bit 7 marks the
    // last segment and the lower bits hold the number, so 0x80 is segment 0 and last.
    EXPECT_EQ(one.segments[0][15], 0x80);  // segment byte: 0, last

    LinkMaintenanceMsg_14_0 over = ManyEntries(120, 0);
    const Sent two = SendAll(&over);
    ASSERT_EQ(two.segments.size(), 2u);
    EXPECT_EQ(two.segments[0].size(), 1449u);
    EXPECT_EQ(two.segments[0][15], 0x00);  // segment 0, more follow
    // The second segment repeats the full head and both list counts, 21 bytes, for the single
    // entry left over.
    EXPECT_EQ(two.segments[1].size(), 21u + 12u);
    EXPECT_EQ(two.segments[1][15], 0x81);  // segment 1, last
}

// A segment that does not fit the caller's memory leaves the cursors where they
// were, so the next attempt sends the same entries.
TEST(LinkMaintenanceTest, FailedSegmentSendsNothing) {
    LinkMaintenanceMsg_14_0 message = SampleLink();
    uint8_t memory[128];
    // The whole segment needs 74 bytes. The room given here ends inside the second UCP entry,
    // which occupies bytes 31 to 42, so the failure comes when part of the segment could already
    // have been written.
    uint32_t length = 40;
    EXPECT_FALSE(message.Encode(memory, &length));
    EXPECT_FALSE(message.IsAllSent());
    EXPECT_EQ(message.GetSegmentNumber(), 0);
    EXPECT_EQ(Encoded(message), kLinkSegment);
}

// Only a segment marked last passes on its sequence number, versions, IG and segment count; the
// others add just their entries. The middle segment gets a different sequence number and IG so
// that taking them over too early would show.
TEST(LinkMaintenanceTest, LastSegmentBringsItsHeader) {
    LinkMaintenanceMsg_14_0 first = SampleLink();
    first.SetLastSegment(false);
    LinkMaintenanceMsg_14_0 middle = SampleLink();
    middle.SetSequenceNumber(1);
    middle.SetIg(1);
    middle.SetLastSegment(false);
    LinkMaintenanceMsg_14_0 last;
    last.SetSequenceNumber(300);
    // The segment count is not coded in this message, so it reaches the joined message only
    // through the objects, as here, and stays 0 after a decode.
    last.SetSegmentCount(3);
    last.SetVersions(7, 8, 9);
    last.SetIg(12);
    last.AddUcpInfo(Ucp(1, 1, 1));
    last.SetLastSegment(true);

    ASSERT_TRUE(first.AppendSegment(middle));
    EXPECT_EQ(first.GetSequenceNumber(), 258);
    EXPECT_EQ(first.GetIg(), 5);
    ASSERT_TRUE(first.AppendSegment(last));
    EXPECT_EQ(first.GetSequenceNumber(), 300);
    EXPECT_EQ(first.GetSegmentCount(), 3);
    EXPECT_EQ(first.GetSctVersion(), 7);
    EXPECT_EQ(first.GetTctVersion(), 9);
    EXPECT_EQ(first.GetIg(), 12);
    // Two entries each from the first and middle segments and one from the last. The last brings
    // no authorization, so those stay at two.
    EXPECT_EQ(first.GetUcpInfos().Size(), 5u);
    EXPECT_EQ(first.GetAuthorizations().Size(), 2u);
    // The appended segments keep their own lists.
    EXPECT_EQ(middle.GetUcpInfos().Size(), 2u);
    EXPECT_EQ(last.GetUcpInfos().Size(), 1u);
}

TEST(LinkMaintenanceTest, SegmentNumberWrapsInSevenBitsBesideTheLastFlag) {
    LinkMaintenanceMsg_14_0 message;
    message.SetLastSegment(true);
    message.SetSegmentNumber(0x7F);
    EXPECT_EQ(message.GetSegmentNumber(), 0x7F);
    EXPECT_TRUE(message.IsLastSegment());
    // 0x80 masked with 0x7F is 0: the number restarts after 127, and its top bit does not spill
    // into the last-segment flag. Setting either part has to leave the other as it was.
    message.SetSegmentNumber(0x80);
    EXPECT_EQ(message.GetSegmentNumber(), 0);
    EXPECT_TRUE(message.IsLastSegment());
    message.SetLastSegment(false);
    message.SetSegmentNumber(5);
    EXPECT_FALSE(message.IsLastSegment());
    EXPECT_EQ(message.GetSegmentNumber(), 5);
}

// Keeps copies of the visited items, so the results can be read after the visit. As a template it
// serves both entry types.
template <class T>
struct Collect : public CallbackBuffer1<const T&> {
    void invoke(const T& item) override { m_items.push_back(item); }
    std::vector<T> m_items;
};

// The message is const here: visiting needs no change to it and does not touch the send position.
TEST(LinkMaintenanceTest, ForEachVisitsEntriesInOrder) {
    const LinkMaintenanceMsg_14_0 message = SampleLink();
    Collect<Ucp> ucps;
    Collect<Authorization> authorizations;
    message.ForEachUcpInfo(&ucps);
    message.ForEachAuthorization(&authorizations);
    ASSERT_EQ(ucps.m_items.size(), 2u);
    EXPECT_EQ(ucps.m_items[0].m_remoteDid, 0x00010001u);
    EXPECT_EQ(ucps.m_items[1].m_remoteDid, 0x00010002u);
    ASSERT_EQ(authorizations.m_items.size(), 1u);
    EXPECT_EQ(authorizations.m_items[0].m_txPower, -150);
}

TEST(LinkMaintenanceTest, CopySharesListsUntilOneSideChanges) {
    LinkMaintenanceMsg_14_0 original = SampleLink();
    // The copy is member by member, so the lists are shared with a count of 2, while the cursors
    // are plain numbers copied as they stand. A copy made half-way through sending would continue
    // from that point.
    LinkMaintenanceMsg_14_0 copy(original);
    EXPECT_EQ(original.GetUcpInfos().RefCount(), 2u);
    copy.AddUcpInfo(Ucp(3, 3, 3));
    // Adding to the copy first gives it a list of its own, so the two objects can be changed
    // independently after that.
    EXPECT_EQ(original.GetUcpInfos().Size(), 2u);
    EXPECT_EQ(copy.GetUcpInfos().Size(), 3u);
    // Sending the copy leaves the original's cursors alone.
    EXPECT_FALSE(Encoded(copy).empty());
    EXPECT_FALSE(original.IsAllSent());
}

// Segment_count shows 0 because nothing set it; it is not derived from the entries. The two flags
// print as words: true for the network status gives IN_NETWORK, and false for the power type gives
// IF_NETWORK.
TEST(LinkMaintenanceTest, PrintListsEveryEntry) {
    LinkMaintenanceMsg_14_0 message = SampleLink();
    RecordingWritable out;
    message.Print(&out);
    EXPECT_EQ(out.Take(),
              "==LinkMaintenanceMsg_14_0==\nSequence_num: 258,\nSegment_count: 0,\n"
              "SCT Version: 1,\nFCT Version: 2,\nTCT Version: 3,\nIG: (5)\n"
              "\t==UCPInfo==\n"
              "\t\tFrequency Offset: 4294966296,\n\t\tPower Offset: 4294967291,\n"
              "\t\tRemote DID: 65537,\n\n"
              "\t==UCPInfo==\n"
              "\t\tFrequency Offset: 2000,\n\t\tPower Offset: 12,\n\t\tRemote DID: 65538,\n\n"
              "\t==LinkAuthorization==\n"
              "\t\tRemote DID: 65537,\n\t\tIG: 5,\n\t\tHDLC: 256,\n\t\tTX Power: -150,\n"
              "\t\tMax TX Power: 30,\n\t\tNetwork Status: IN_NETWORK,\n"
              "\t\tTransmit Power Type: IF_NETWORK,\n\n");
}

// ---------------------------------------------------------------- earlier link maintenance

const Bytes kOldLink = Join({
    {
        0x00, 0x00, 0x01, 0x19,  // type 281
        0x00, 0x00, 0x01, 0x02,  // sequence number 258
        0x00, 0x00, 0x00, 0x01,  // segment count 1
        0x01, 0x02, 0x03,        // SCT, FCT, TCT versions
        0x00, 0x00, 0x00, 0x05,  // IG 5
        0x00, 0x01,              // one UCP entry
    },
    kLinkUcp1,
    {0x00, 0x01},  // one authorization
    kLinkAuth,
});

// This layout has the same type number, 281, as the segmented one but carries the segment count as
// a word, has no segment byte and gives each list a plain two-byte count. The type word alone does
// not tell the two apart.
TEST(OldLinkMaintenanceTest, GoldenBytes) {
    LinkMaintenanceMsg sent;
    sent.SetSequenceNumber(258);
    sent.SetSegmentCount(1);
    sent.SetVersions(1, 2, 3);
    sent.SetIg(5);
    sent.AddUcpInfo({-1000, -5, 0x00010001});
    sent.AddAuthorization({0x00010001, 5, 0x100, -150, 30, true, false});
    EXPECT_EQ(Encoded(sent), kOldLink);

    LinkMaintenanceMsg received(kOldLink.data(), static_cast<uint32_t>(kOldLink.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetSegmentCount(), 1u);
    ASSERT_EQ(received.GetUcpInfos().Size(), 1u);
    EXPECT_EQ(received.GetUcpInfos().At(0).m_frequencyOffset, -1000);
    ASSERT_EQ(received.GetAuthorizations().Size(), 1u);
    EXPECT_EQ(received.GetAuthorizations().At(0).m_maxTxPower, 30);
    ExpectEveryCutFails<LinkMaintenanceMsg>(kOldLink);

    RecordingWritable out;
    received.Print(&out);
    // The text differs from that of the segmented message in wording and layout, and the maximum
    // power prints as a decimal number, 30.000000.
    EXPECT_EQ(out.Take(),
              "\tUCP Info \nFO -1000 PO -5 did 65537 \n\tLink Authorization \n"
              "rmt_did 65537 inroute 5 hdlc 256 tx_power -150 max_power_level_in_db 30.000000 "
              "In Network transmit_power_type IF Network\n");
}

// Entries are counted with their real coded size: 113 UCP entries of 12 bytes
// reach 1379 bytes, and no authorization fits after them.
TEST(OldLinkMaintenanceTest, EncodeStaysBelowItsLimit) {
    // The fixed fields and the two counts take 23 bytes, so 23 + 113 * 12 = 1379, just under the
    // limit of 1380. One more entry would make 1391.
    LinkMaintenanceMsg sent;
    for (uint32_t i = 0; i < 200; ++i) sent.AddUcpInfo({int32_t(i), 0, i});
    for (uint32_t i = 0; i < 50; ++i) sent.AddAuthorization({i, 0, 0, 0, 0, false, false});
    const Bytes wire = Encoded(sent);
    // The encode succeeds although 87 UCP entries and the 50 authorizations were left out, so
    // success does not mean that everything was sent. The counts on the wire are those of the
    // entries written, which is why the result decodes.
    EXPECT_EQ(wire.size(), 1379u);
    LinkMaintenanceMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetUcpInfos().Size(), 113u);
    // DIDs equal the index, so finding 112 in the last place shows that the first 113 entries were
    // kept, in order.
    EXPECT_EQ(received.GetUcpInfos().At(112).m_remoteDid, 112u);
    EXPECT_EQ(received.GetAuthorizations().Size(), 0u);

    // A count the bytes cannot hold fails before the list is made.
    const Bytes huge = {0x00, 0x00, 0x01, 0x19, 0, 0, 0, 0, 0,    0,   0,
                        0,    0,    0,    0,    0, 0, 0, 0, 0xFF, 0xFF};
    // The array ends with a UCP count of 65535, which would need 786420 bytes, and nothing follows
    // it.
    LinkMaintenanceMsg refused(huge.data(), static_cast<uint32_t>(huge.size()));
    EXPECT_FALSE(refused.IsDecoded());
    EXPECT_EQ(refused.GetUcpInfos().Capacity(), 0u);
}

// ---------------------------------------------------------------- decoder rows and fuzz seeds

std::vector<Seed> Seeds() {
    // One sample per class under the class name, with a numbered suffix for further ones. The
    // extra plans cover other block combinations and both ends of the size range: 20 to 10 is the
    // fixed fields alone, while 16 entries with 512 slots give 1300 bytes.
    return {
        {"OOB_GeoLocationMsg", kLocationWire},
        {"OOB_InfoMsg", kInfoWire},
        {"HubOffsetMsg", kHubOffsetWire},
        {"TimeplanSeqSyncMsg", kSeqSyncWire},
        {"PowerMgmtMsg", kPowerMgmtWire},
        {"PowerMgmtMsg-2", kPowerMgmtSeven},
        {"PowerOffsetSyncMsg", kPowerOffsetWire},
        {"IGrpTimePlanMsg_9_0", kPlanAllBlocks},
        {"IGrpTimePlanMsg_9_0-2", PlanWire(0x01, 0x81, false, true, false)},
        {"IGrpTimePlanMsg_9_0-3", PlanWire(0x00, 0x00, false, false, false)},
        {"IGrpTimePlanMsg_9_0-4", PlanWire(0xFF, 0xFF, false, true, true)},
        {"IGrpTimePlanMsg_9_0-5", RawPlan(0, 20, 10)},
        {"IGrpTimePlanMsg_9_0-6", RawPlan(TimePlan::kMaxUcpEntries, 7681, 8192)},
        {"LinkMaintenanceMsg_14_0", kLinkSegment},
        {"LinkMaintenanceMsg_14_0-2", kLinkEmptyList},
        {"LinkMaintenanceMsg", kOldLink},
    };
}

// A class added to the decoder table needs a sample in Seeds as well, and the other way round.
TEST(HubTimingDecoders, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(HubTimingMessageDecoders(), Seeds());
}

// Ties the samples above to the stored fuzz corpus, so editing a golden array means updating its
// seed there too.
TEST(HubTimingDecoders, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
