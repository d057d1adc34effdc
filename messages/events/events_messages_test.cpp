/*
 * Checks the event, notification, diagnostic and external device messages against fixed byte
 * arrays that stand for the wire format. A typical test fills a message through its setters and
 * compares the encoded bytes with an array, then decodes that array and reads the fields back.
 * Other tests alter or shorten a copy of the bytes to pin down how bad counts, lengths and cuts
 * are handled, and what copying or a second decode keeps. Seeds() hands the same arrays to the
 * decoder table and fuzz corpus tests, so a change to an array reaches those as well.
 */
#include "messages/events/events_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "messages/events/events_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using namespace Morvane::Testing;

// Flattens the linked list into pairs of number and flag, in list order, so one equality check
// covers order and length as well as the values.
std::vector<std::pair<int32_t, bool>> Notifications(const NotificationsStatusRsp& rsp) {
    std::vector<std::pair<int32_t, bool>> out;
    const auto& list = rsp.GetNotifications();
    for (auto* node = list.First(); node != nullptr; node = list.Next(node)) {
        out.emplace_back(node->m_value.m_notification, node->m_value.m_enabled);
    }
    return out;
}

// Holds the parts of a diagnostic entry that the tests compare. The header is among them because
// an entry carries a header word of its own: the third entry in kDiagnostic has 0x00010007, the
// other two have 0.
struct Entry {
    uint32_t header;
    int32_t kind;
    bool ok;
    // Comparing two vectors of Entry needs this operator. The defaulted form goes member by
    // member, so a member added later is compared too.
    bool operator==(const Entry&) const = default;
};

// Copies values out instead of keeping node pointers, so the result stays usable after the message
// is cleared or destroyed.
std::vector<Entry> Entries(const DiagnosticMsg& msg) {
    std::vector<Entry> out;
    const auto& list = msg.GetEntries();
    for (auto* node = list.First(); node != nullptr; node = list.Next(node)) {
        out.push_back({node->m_value.GetHeader(), node->m_value.GetKind(), node->m_value.GetOk()});
    }
    return out;
}

// ---------------------------------------------------------------- EventMsg

const uint8_t kEvent[] = {
    0x00, 0x00, 0x00, 0x1E,  // header: version 0, type 30
    0xFF, 0xFF, 0xFF, 0xFE,  // severity -2
    0x00, 0x00, 0x00, 0x0B,  // category 11
    0x02, 0x00, 0x0B, 0xB9,  // device: long form, type 128, number 3001
    0xFF, 0xFF, 0xFF, 0xF0,  // time, just below the wrap
    0x00, 0x00, 0x00, 0x05,  // text length
    'B',  'o',  'o',  't',   // text
    'e',  0x00, 0x00, 0x00,  // end of text, padding
};

// An empty text is just its zero length word, with no letters or padding behind it, so a default
// event takes six words, 24 bytes.
const uint8_t kEventDefaults[] = {
    0x00, 0x00, 0x00, 0x1E,  // header: version 0, type 30
    0x00, 0x00, 0x00, 0x00,  // severity
    0x00, 0x00, 0x00, 0x00,  // category
    0x00, 0x00, 0x00, 0x00,  // device
    0x00, 0x00, 0x00, 0x00,  // time
    0x00, 0x00, 0x00, 0x00,  // empty text
};

TEST(EventMessagesTest, EventGoldenBytes) {
    EventMsg defaults;
    EXPECT_EQ(Encoded(defaults), B(kEventDefaults));

    EventMsg event;
    event.SetSeverity(-2);
    event.SetCategory(11);
    // The number comes first and the type second. They pack into 0x02000BB9, where 3001 is the
    // 0xBB9 in the low bits; the event holds this packed value, not the two parts.
    event.SetDevice(NMDID(3001, 128u).GetDID());
    // A time above 0x7FFFFFFF shows that the value stays unsigned through coding and decoding.
    event.SetTime(0xFFFFFFF0);
    event.SetText("Boote");
    EXPECT_EQ(Encoded(event), B(kEvent));

    EventMsg received(kEvent, sizeof kEvent);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetSeverity(), -2);
    EXPECT_EQ(received.GetCategory(), 11);
    EXPECT_EQ(received.GetDevice(), 0x02000BB9u);
    EXPECT_EQ(received.GetTime(), 0xFFFFFFF0u);
    EXPECT_EQ(received.GetText(), "Boote");

    // A cut of three bytes leaves 29: six words and the five letters, with only the padding lost.
    // The text is still complete at that length, so it is listed apart from the cuts that must
    // fail.
    ExpectEveryCutFails<EventMsg>(B(kEvent), {sizeof kEvent - 3});
}

TEST(EventMessagesTest, EventTextLongerThanTheBytesLeftFails) {
    Bytes bad = B(kEvent);
    // Byte 23 is the low byte of the length word at bytes 20 to 23. Eight bytes follow it, five
    // letters and three of padding, so 9 is the smallest length that reaches past the end.
    bad[23] = 0x09;  // one byte more than the text and padding hold
    EXPECT_FALSE(EventMsg(bad.data(), static_cast<uint32_t>(bad.size())).IsDecoded());
    bad[20] = bad[21] = bad[22] = bad[23] = 0xFF;  // would allocate 4 GiB if trusted
    EXPECT_FALSE(EventMsg(bad.data(), static_cast<uint32_t>(bad.size())).IsDecoded());
}

TEST(EventMessagesTest, EventAssignmentCopiesTheNumbersAndTextNotTheHeader) {
    EventMsg source(kEvent, sizeof kEvent);
    EventMsg target;
    // Version 3 differs from the version 0 of the source, so the check after the assignment shows
    // which of the two headers survived.
    target.SetVersion(3);
    target = source;
    EXPECT_EQ(target.GetVersion(), 3);
    EXPECT_EQ(target.GetSeverity(), -2);
    EXPECT_EQ(target.GetCategory(), 11);
    EXPECT_EQ(target.GetDevice(), 0x02000BB9u);
    EXPECT_EQ(target.GetTime(), 0xFFFFFFF0u);
    EXPECT_EQ(target.GetText(), "Boote");
}

// ---------------------------------------------------------------- EventSettingsMsg

const uint8_t kEventSettings[] = {
    0x00, 0x00, 0x00, 0x1F,  // header: version 0, type 31
    0x00, 0x00, 0x00, 0x01,  // first flag true
    0x00, 0x00, 0x00, 0x00,  // second flag false
    0x00, 0x00, 0x00, 0x07,  // first setting
    0xFF, 0xFF, 0xFF, 0xFF,  // second setting -1
};

// The second flag is left unset on purpose of the comparison: its zero word in the expected bytes
// also proves the default is false.
TEST(EventMessagesTest, EventSettingsGoldenBytes) {
    EventSettingsMsg settings;
    settings.SetFirstFlag(true);
    settings.SetFirstSetting(7);
    settings.SetSecondSetting(-1);
    EXPECT_EQ(Encoded(settings), B(kEventSettings));

    // Any non-zero word is true.
    Bytes loose = B(kEventSettings);
    // Together with the next line this moves the set bit from the last byte of the flag word to
    // the first, giving 0x80000000. A decoder that looked only at the low byte would read false.
    loose[4] = 0x80;
    loose[7] = 0x00;
    EventSettingsMsg received(loose.data(), static_cast<uint32_t>(loose.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_TRUE(received.GetFirstFlag());
    EXPECT_FALSE(received.GetSecondFlag());
    EXPECT_EQ(received.GetFirstSetting(), 7);
    EXPECT_EQ(received.GetSecondSetting(), -1);
    // Decoding keeps only true or false, so encoding writes the flag as 1 again and not as the
    // 0x80000000 that came in.
    EXPECT_EQ(Encoded(received), B(kEventSettings));

    ExpectEveryCutFails<EventSettingsMsg>(B(kEventSettings));
}

// ---------------------------------------------------------------- notifications

const uint8_t kNotificationsQry[] = {
    0x00, 0x00, 0x01, 0x8B,  // header: version 0, type 395
};

// The flag travels as a full word like the number, which makes 12 bytes in all. The low bytes of
// the two fields are at offsets 7 and 11, the ones the test below changes.
const uint8_t kNotificationMgmt[] = {
    0x00, 0x00, 0x01, 0x8C,  // header: version 0, type 396
    0x00, 0x00, 0x00, 0x4A,  // notification 74, system-tray status
    0x00, 0x00, 0x00, 0x01,  // enable
};

TEST(EventMessagesTest, NotificationQueryAndManagementGoldenBytes) {
    NotificationsQryMsg query;
    EXPECT_EQ(Encoded(query), B(kNotificationsQry));
    EXPECT_TRUE(NotificationsQryMsg(kNotificationsQry, sizeof kNotificationsQry).IsDecoded());
    // The query has no body, so each cut here falls inside the header word.
    ExpectEveryCutFails<NotificationsQryMsg>(B(kNotificationsQry));

    NotificationMgmtMsg mgmt;
    EXPECT_EQ(mgmt.GetNotification(), 0);
    EXPECT_FALSE(mgmt.GetEnable());
    mgmt.SetNotification(NotificationMgmtMsg::kSystemTray);
    mgmt.SetEnable(true);
    EXPECT_EQ(Encoded(mgmt), B(kNotificationMgmt));

    NotificationMgmtMsg received(kNotificationMgmt, sizeof kNotificationMgmt);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetNotification(), 74);
    EXPECT_TRUE(received.GetEnable());

    // A number the modem does not know still decodes; the link decides.
    Bytes unknown = B(kNotificationMgmt);
    unknown[7] = 12;
    unknown[11] = 0;
    NotificationMgmtMsg other(unknown.data(), static_cast<uint32_t>(unknown.size()));
    ASSERT_TRUE(other.IsDecoded());
    EXPECT_EQ(other.GetNotification(), 12);
    EXPECT_FALSE(other.GetEnable());

    ExpectEveryCutFails<NotificationMgmtMsg>(B(kNotificationMgmt));
}

// An entry is two words, the number and then the flag. The whole is 4 bytes of header, 4 of count
// and 2 times 8 of entries, 24 in all, with the count at offsets 4 to 7.
const uint8_t kNotificationsStatus[] = {
    0x00, 0x00, 0x01, 0x8D,  // header: version 0, type 397
    0x00, 0x00, 0x00, 0x02,  // count
    0x00, 0x00, 0x00, 0x1E,  // event reports
    0x00, 0x00, 0x00, 0x01,  //   enabled
    0x00, 0x00, 0x00, 0x4A,  // system-tray status
    0x00, 0x00, 0x00, 0x00,  //   not enabled
};

// Doubles as the expected output for a list that arrived with a negative count.
const uint8_t kNotificationsStatusEmpty[] = {
    0x00, 0x00, 0x01, 0x8D,  // header: version 0, type 397
    0x00, 0x00, 0x00, 0x00,  // count
};

TEST(EventMessagesTest, NotificationsStatusGoldenBytes) {
    NotificationsStatusRsp empty;
    EXPECT_EQ(Encoded(empty), B(kNotificationsStatusEmpty));
    NotificationsStatusRsp emptyReceived(kNotificationsStatusEmpty,
                                         sizeof kNotificationsStatusEmpty);
    ASSERT_TRUE(emptyReceived.IsDecoded());
    EXPECT_TRUE(emptyReceived.GetNotifications().IsEmpty());

    NotificationsStatusRsp rsp;
    // Entries are encoded in the order they were added, so 30 has to come before 74 in the
    // expected bytes.
    rsp.AddNotification(NotificationMgmtMsg::kEventReports, true);
    rsp.AddNotification(NotificationMgmtMsg::kSystemTray, false);
    EXPECT_EQ(Encoded(rsp), B(kNotificationsStatus));

    NotificationsStatusRsp received(kNotificationsStatus, sizeof kNotificationsStatus);
    ASSERT_TRUE(received.IsDecoded());
    const std::vector<std::pair<int32_t, bool>> expected = {{30, true}, {74, false}};
    EXPECT_EQ(Notifications(received), expected);

    ExpectEveryCutFails<NotificationsStatusRsp>(B(kNotificationsStatus));
}

// Overwrites only the count of a two-entry message and leaves its 16 bytes of entries in place, so
// the outcome depends on the count alone.
TEST(EventMessagesTest, NotificationsStatusCounts) {
    struct Case {
        const char* what;
        uint8_t count[4];
        bool decodes;
        size_t entries;
    };
    // A count of 1 still decodes although the eight bytes of the second entry are left over, so
    // trailing bytes are no error here. The two failing rows differ in what remains: 3 runs out of
    // data after two entries, while 0x7FFFFFFF ends with none.
    const Case cases[] = {
        {"minus one gives an empty list", {0xFF, 0xFF, 0xFF, 0xFF}, true, 0},
        {"most negative gives an empty list", {0x80, 0x00, 0x00, 0x00}, true, 0},
        {"one of two entries", {0x00, 0x00, 0x00, 0x01}, true, 1},
        // The first two entries are read and kept; the third is missing.
        {"more entries than sent", {0x00, 0x00, 0x00, 0x03}, false, 2},
        {"beyond any message", {0x7F, 0xFF, 0xFF, 0xFF}, false, 0},
    };
    for (const Case& c : cases) {
        Bytes bytes = B(kNotificationsStatus);
        // The count is written most significant byte first, so the four case bytes go in as they
        // stand.
        std::copy(c.count, c.count + 4, bytes.begin() + 4);
        NotificationsStatusRsp rsp(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(rsp.IsDecoded(), c.decodes) << c.what;
        // The list is checked after failed decodes too, because a failed message may still hold
        // the entries read before the failure.
        EXPECT_EQ(rsp.GetNotifications().Count(), c.entries) << c.what;
    }

    // A negative count codes back as an empty list.
    Bytes negative = B(kNotificationsStatusEmpty);
    // The encoded count follows the length of the list, so the minus one that comes in goes out as
    // 0.
    negative[4] = negative[5] = negative[6] = negative[7] = 0xFF;
    NotificationsStatusRsp rsp(negative.data(), static_cast<uint32_t>(negative.size()));
    EXPECT_EQ(Encoded(rsp), B(kNotificationsStatusEmpty));
}

TEST(EventMessagesTest, NotificationsStatusDecodeReplacesTheList) {
    NotificationsStatusRsp rsp;
    // Number 5 does not occur in the array decoded next, so it would show up in the comparison if
    // Decode appended to the old list.
    rsp.AddNotification(5, true);
    ASSERT_TRUE(rsp.Decode(kNotificationsStatus, sizeof kNotificationsStatus));
    const std::vector<std::pair<int32_t, bool>> expected = {{30, true}, {74, false}};
    EXPECT_EQ(Notifications(rsp), expected);
}

// ---------------------------------------------------------------- DebugDestRequestMsg

const uint8_t kDebugDest[] = {
    0x00, 0x00, 0x00, 0x36,  // header: version 0, type 54
    0x00, 0x00, 0x00, 0x01,  // flag
    0x0A, 0x00, 0x00, 0x01,  // first value
    0x00, 0x00, 0x1F, 0x90,  // second value
};

// A default message already carries its type number 54 in the header, while the three body fields
// are zero.
const uint8_t kDebugDestDefaults[] = {
    0x00, 0x00, 0x00, 0x36,  // header: version 0, type 54
    0x00, 0x00, 0x00, 0x00,  // flag false
    0x00, 0x00, 0x00, 0x00,  // first value
    0x00, 0x00, 0x00, 0x00,  // second value
};

TEST(EventMessagesTest, DebugDestRequestGoldenBytesAndCopies) {
    DebugDestRequestMsg defaults;
    EXPECT_EQ(Encoded(defaults), B(kDebugDestDefaults));

    DebugDestRequestMsg request;
    request.SetFlag(true);
    // This value goes out as 0A 00 00 01 and 8080 as 00 00 1F 90, so swapped fields or a wrong
    // byte order would both show.
    request.SetFirstValue(0x0A000001);
    request.SetSecondValue(8080);
    EXPECT_EQ(Encoded(request), B(kDebugDest));

    DebugDestRequestMsg received(kDebugDest, sizeof kDebugDest);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_TRUE(received.GetFlag());
    EXPECT_EQ(received.GetFirstValue(), 0x0A000001u);
    EXPECT_EQ(received.GetSecondValue(), 8080u);
    ExpectEveryCutFails<DebugDestRequestMsg>(B(kDebugDest));

    // Copies take the header too.
    received.SetVersion(2);
    DebugDestRequestMsg copy(received);
    // The header word has the version in its upper 16 bits and the type in its lower 16. Version 2
    // and type 54, which is 0x36, give 0x00020036.
    EXPECT_EQ(copy.GetHeader(), 0x00020036u);
    EXPECT_TRUE(copy.GetFlag());
    EXPECT_EQ(copy.GetSecondValue(), 8080u);
    DebugDestRequestMsg assigned;
    // Assignment takes the version over here, whereas the EventMsg test above expects the target
    // to keep its own. The two classes must not be changed to match each other without changing
    // these tests.
    assigned = received;
    EXPECT_EQ(assigned.GetHeader(), 0x00020036u);
    EXPECT_EQ(assigned.GetFirstValue(), 0x0A000001u);
}

// ---------------------------------------------------------------- DiagnosticMsg

const uint8_t kDiagnostic[] = {
    0x00, 0x00, 0x00, 0xFC,  // header: version 0, type 252
    0x00, 0x00, 0x00, 0x03,  // card type length
    'L',  'C',  'X',  0x00,  // card type, padding
    0x81, 0x02, 0x03, 0x04,  // device, packed (negative as i32)
    0x00, 0x00, 0x00, 0x03,  // count
    0x00, 0x00, 0x00, 0x00,  // entry 1: its own header word
    0x00, 0x00, 0x00, 0x00,  //   kind 0, overall status
    0x00, 0x00, 0x00, 0x00,  //   failed
    0x00, 0x00, 0x00, 0x00,  // entry 2: header
    0x00, 0x00, 0x00, 0x04,  //   kind 4
    0x00, 0x00, 0x00, 0x01,  //   passed
    0x00, 0x01, 0x00, 0x07,  // entry 3: header, version 1 type 7
    0x00, 0x00, 0x00, 0x05,  //   kind 5
    0x00, 0x00, 0x00, 0x01,  //   passed
};

// Without card type and entries four words remain: header, text length, device and count.
const uint8_t kDiagnosticEmpty[] = {
    0x00, 0x00, 0x00, 0xFC,  // header: version 0, type 252
    0x00, 0x00, 0x00, 0x00,  // empty card type
    0x00, 0x00, 0x00, 0x00,  // device 0
    0x00, 0x00, 0x00, 0x00,  // no entries
};

// Builds an entry with a chosen header, which the two-argument constructor leaves at 0. The word
// is split into version and type: 0x00010007 becomes version 1 and type 7.
DiagnosticMsg::DiagnosticInfo EntryWithHeader(uint32_t header, int32_t kind, bool ok) {
    DiagnosticMsg::DiagnosticInfo entry(kind, ok);
    entry.SetVersion(static_cast<uint16_t>(header >> 16));
    // The cast keeps the low 16 bits and drops the version half, so no mask is needed.
    entry.SetType(static_cast<uint16_t>(header));
    return entry;
}

TEST(EventMessagesTest, DiagnosticGoldenBytes) {
    DiagnosticMsg empty;
    EXPECT_EQ(Encoded(empty), B(kDiagnosticEmpty));
    DiagnosticMsg emptyReceived(kDiagnosticEmpty, sizeof kDiagnosticEmpty);
    ASSERT_TRUE(emptyReceived.IsDecoded());
    EXPECT_TRUE(emptyReceived.GetEntries().IsEmpty());

    // An entry starts with a zero header, unlike the whole messages here, which start with their
    // type number. It also starts as passed, so a failure has to be set explicitly.
    DiagnosticMsg::DiagnosticInfo defaults;
    EXPECT_EQ(defaults.GetHeader(), 0u);
    EXPECT_EQ(defaults.GetKind(), DiagnosticMsg::kKindOverall);
    EXPECT_TRUE(defaults.GetOk());

    DiagnosticMsg report;
    report.SetCardType("LCX");
    NMDID device;
    // The top bit makes this negative when taken as a signed 32-bit number, so the round trip
    // shows that the sign does not disturb the bytes.
    device.SetPackedRaw(0x81020304);
    report.SetDevice(device);
    report.AddEntry(DiagnosticMsg::DiagnosticInfo(DiagnosticMsg::kKindOverall, false));
    report.AddEntry(DiagnosticMsg::DiagnosticInfo(4, true));
    // Only this entry has a header other than 0, which proves that entry headers are written as
    // held and not as a constant.
    report.AddEntry(EntryWithHeader(0x00010007, 5, true));
    EXPECT_EQ(Encoded(report), B(kDiagnostic));

    DiagnosticMsg received(kDiagnostic, sizeof kDiagnostic);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_STREQ(received.GetCardType().c_str(), "LCX");
    EXPECT_EQ(received.GetDevice().GetDID(), 0x81020304u);
    const std::vector<Entry> expected = {{0, 0, false}, {0, 4, true}, {0x00010007, 5, true}};
    EXPECT_EQ(Entries(received), expected);
    EXPECT_EQ(Encoded(received), B(kDiagnostic));

    // No length is excepted here, unlike for EventMsg. The padded text sits in the middle, so any
    // cut takes bytes from a field that is needed.
    ExpectEveryCutFails<DiagnosticMsg>(B(kDiagnostic));
}

TEST(EventMessagesTest, DiagnosticKeepsTheEntriesReadBeforeAFailure) {
    // 52 of the 56 bytes remain. The header and kind of the third entry are there but its ok word
    // is not, so that entry is left out and the two complete ones stay.
    const Bytes cut(kDiagnostic, kDiagnostic + sizeof kDiagnostic - 4);  // the last ok word lost
    DiagnosticMsg received(cut.data(), static_cast<uint32_t>(cut.size()));
    EXPECT_FALSE(received.IsDecoded());
    const std::vector<Entry> expected = {{0, 0, false}, {0, 4, true}};
    EXPECT_EQ(Entries(received), expected);

    // A count no message could hold fails before any entry is made.
    Bytes huge = B(kDiagnostic);
    // Offsets 16 to 19 hold the count, after header, text length, padded text and device. All ones
    // is a failure here, while the same word in NotificationsStatusRsp counts as minus one and
    // gives an empty list.
    huge[16] = huge[17] = huge[18] = huge[19] = 0xFF;
    DiagnosticMsg refused(huge.data(), static_cast<uint32_t>(huge.size()));
    EXPECT_FALSE(refused.IsDecoded());
    EXPECT_TRUE(refused.GetEntries().IsEmpty());
}

// Each query must answer to a failed entry of its own kind and to nothing else, so a row expects
// at most one true.
TEST(EventMessagesTest, DiagnosticFailedKindQueries) {
    struct Case {
        int32_t kind;
        bool ok;
        bool failed0, failed3, failed4, failed5;
    };
    const Case cases[] = {
        {0, false, true, false, false, false},  {3, false, false, true, false, false},
        {4, false, false, false, true, false},  {5, false, false, false, false, true},
        {1, false, false, false, false, false},  // a reset notice is never a failed check
        {0, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        DiagnosticMsg msg;
        // It is added first, so in the row with a failed kind 4 the query has to look past a
        // passed entry of the same kind to find the failed one.
        msg.AddEntry(DiagnosticMsg::DiagnosticInfo(4, true));  // a passed check beside it
        msg.AddEntry(DiagnosticMsg::DiagnosticInfo(c.kind, c.ok));
        EXPECT_EQ(msg.HasFailedKind0(), c.failed0) << c.kind << " " << c.ok;
        EXPECT_EQ(msg.HasFailedKind3(), c.failed3) << c.kind << " " << c.ok;
        EXPECT_EQ(msg.HasFailedKind4(), c.failed4) << c.kind << " " << c.ok;
        EXPECT_EQ(msg.HasFailedKind5(), c.failed5) << c.kind << " " << c.ok;
    }
}

TEST(EventMessagesTest, DiagnosticCopyIsDeep) {
    auto original = std::make_unique<DiagnosticMsg>(kDiagnostic, sizeof kDiagnostic);
    ASSERT_TRUE(original->IsDecoded());
    // A version other than the default shows that the copy takes the header as well: 4 in the
    // upper half and 252, which is 0xFC, in the lower give 0x000400FC.
    original->SetVersion(4);
    DiagnosticMsg copy(*original);
    // Emptying and then destroying the source exposes a shallow copy: shared nodes would be gone
    // by the time the copy is read.
    original->ClearEntries();
    original.reset();

    EXPECT_EQ(copy.GetHeader(), 0x000400FCu);
    EXPECT_STREQ(copy.GetCardType().c_str(), "LCX");
    EXPECT_EQ(copy.GetDevice().GetDID(), 0x81020304u);
    const std::vector<Entry> expected = {{0, 0, false}, {0, 4, true}, {0x00010007, 5, true}};
    EXPECT_EQ(Entries(copy), expected);
}

TEST(EventMessagesTest, DiagnosticDecodeReplacesTheEntries) {
    DiagnosticMsg msg;
    // The old list holds a failed kind 3, so both checks below would notice if Decode left it in
    // place.
    msg.AddEntry(DiagnosticMsg::DiagnosticInfo(3, false));
    ASSERT_TRUE(msg.Decode(kDiagnosticEmpty, sizeof kDiagnosticEmpty));
    EXPECT_TRUE(msg.GetEntries().IsEmpty());
    EXPECT_FALSE(msg.HasFailedKind3());
}

// ---------------------------------------------------------------- RemoteExternalDeviceRsp

const uint8_t kExternalDevice[] = {
    0x00, 0x00, 0x00, 0x7E,  // header: version 0, type 126
    0x00, 0x00, 0x00, 0x7E,  // message id 126
    0x00, 0x00, 0x00, 0x05,  // device: type 0, number 5
    0x00, 0x00, 0x00, 0x02,  // host status
};

// The type 126 appears only in the header. The message id in the body is a separate field and
// stays 0 until it is given.
const uint8_t kExternalDeviceDefaults[] = {
    0x00, 0x00, 0x00, 0x7E,  // header: version 0, type 126
    0x00, 0x00, 0x00, 0x00,  // message id
    0x00, 0x00, 0x00, 0x00,  // device
    0x00, 0x00, 0x00, 0x00,  // host status
};

// Runs the same checks on two separate classes that share a name and a wire format, so a change to
// one that is not made to the other fails here.
template <class M>
void CheckExternalDevice() {
    M defaults;
    EXPECT_EQ(Encoded(defaults), B(kExternalDeviceDefaults));
    // The arguments follow the wire order: message id, device, host status. The id comes from the
    // caller even though it equals the type number in the header.
    M rsp(126, 5, 2);
    EXPECT_EQ(Encoded(rsp), B(kExternalDevice));

    M received(kExternalDevice, sizeof kExternalDevice);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetMessageId(), 126u);
    EXPECT_EQ(received.GetDevice(), 5u);
    EXPECT_EQ(received.GetHostStatus(), 2u);
    ExpectEveryCutFails<M>(B(kExternalDevice));
}

TEST(EventMessagesTest, RemoteExternalDeviceTwinsShareTheirBytes) {
    // Only Morvane::Testing is opened above, so the plain name means the global class and its twin
    // has to be qualified.
    CheckExternalDevice<RemoteExternalDeviceRsp>();
    CheckExternalDevice<Morvane::RemoteExternalDeviceRsp>();
}

// ---------------------------------------------------------------- decoder rows and fuzz seeds

std::vector<Seed> Seeds() {
    // A diagnostic entry is a message of its own: its seed is the second entry
    // of the full report.
    const Bytes entry(kDiagnostic + 32, kDiagnostic + 44);
    // Each name starts with the class, and a further seed for the same class ends in -2. The entry
    // seed is cut at offset 32 because 20 bytes precede the entries and each takes 12, so the
    // second one covers bytes 32 to 43.
    return {
        {"EventMsg", B(kEvent)},
        {"EventMsg-2", B(kEventDefaults)},
        {"EventSettingsMsg", B(kEventSettings)},
        {"NotificationsQryMsg", B(kNotificationsQry)},
        {"NotificationMgmtMsg", B(kNotificationMgmt)},
        {"NotificationsStatusRsp", B(kNotificationsStatus)},
        {"NotificationsStatusRsp-2", B(kNotificationsStatusEmpty)},
        {"DebugDestRequestMsg", B(kDebugDest)},
        {"DebugDestRequestMsg-2", B(kDebugDestDefaults)},
        {"DiagnosticMsg", B(kDiagnostic)},
        {"DiagnosticMsg-2", B(kDiagnosticEmpty)},
        {"DiagnosticMsg-DiagnosticInfo", entry},
        {"RemoteExternalDeviceRsp", B(kExternalDevice)},
        {"RemoteExternalDeviceRsp-2", B(kExternalDeviceDefaults)},
        {"Morvane-RemoteExternalDeviceRsp", B(kExternalDevice)},
        {"Morvane-RemoteExternalDeviceRsp-2", B(kExternalDeviceDefaults)},
    };
}

TEST(EventDecoders, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(EventMessageDecoders(), Seeds());
}

// Changing a golden array means that the matching seed in the corpus has to change with it.
TEST(EventDecoders, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
