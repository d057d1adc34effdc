/*
 * Checks the info request messages against byte arrays written out by hand, in both directions: a
 * message built through its setters must encode to the array, and the array must decode to the
 * same values. Further tests feed the decoders bad counts, overlong names and unknown kinds, and
 * check who owns lists and texts. The builder is tested from a parameter set through to the
 * encoded answer. The arrays are gathered again in Seeds, which the decoder table and the fuzz
 * corpus are compared with at the end.
 */
#include "messages/info_request/info_request_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/options/param_set.h"
#include "messages/info_request/info_request_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using namespace Morvane::Testing;

// The entries of a list as (name, kind) pairs, in list order.
std::vector<std::pair<std::string, int32_t>> NamesAndKinds(const NmsInfoRequestEntryList& list) {
    std::vector<std::pair<std::string, int32_t>> out;
    for (auto* node = list.First(); node != nullptr; node = list.Next(node)) {
        // A std::string cannot be made from a null pointer, so an entry without a name shows up as
        // "<null>".
        out.emplace_back(node->m_value.m_name ? node->m_value.m_name : "<null>",
                         node->m_value.m_kind);
    }
    return out;
}

// The index must be below the list's count, because the node reached is dereferenced without a
// check. The reference lives only as long as the list does.
const NmsInfoRequestEntry& EntryAt(const NmsInfoRequestEntryList& list, uint32_t index) {
    auto* node = list.First();
    for (uint32_t i = 0; i < index && node != nullptr; ++i) node = list.Next(node);
    return node->m_value;
}

// ---------------------------------------------------------------- golden vectors

const uint8_t kDataMsg[] = {
    0x00, 0x00, 0x00, 0x71,  // header: version 0, type 113
    0x00, 0x00, 0x00, 0x09,  // request id 9 (i32)
    0xFF, 0xFF, 0xFF, 0xFE,  // second value -2 (i32)
    0x00, 0x00, 0x00, 0x07,  // third value 7 (i32)
    0x3F, 0xC0, 0x00, 0x00,  // first real 1.5 (f32)
    0x01, 0x02, 0x03, 0x04,  // fourth value (i32)
    0xBE, 0x80, 0x00, 0x00,  // second real -0.25 (f32)
    0x00, 0x00, 0x00, 0x01,  // reset true (bool)
    0xA1, 0xB2, 0xC3, 0xD4,  // fifth value (u32)
    0x00, 0x00, 0x00, 0x05,  // sixth value (u32)
};

// Expected bytes for the three-argument constructor: request id 27 is 0x1B, and the six fields it
// does not take are zero words.
const uint8_t kDataMsgShort[] = {
    0x00, 0x00, 0x00, 0x71,  // header: version 0, type 113
    0x00, 0x00, 0x00, 0x1B,  // request id 27
    0x00, 0x00, 0x00, 0x00,  // second value
    0x00, 0x00, 0x00, 0x03,  // third value 3
    0x00, 0x00, 0x00, 0x00,  // first real 0.0
    0x00, 0x00, 0x00, 0x00,  // fourth value
    0x00, 0x00, 0x00, 0x00,  // second real 0.0
    0x00, 0x00, 0x00, 0x01,  // reset true
    0x00, 0x00, 0x00, 0x00,  // fifth value
    0x00, 0x00, 0x00, 0x00,  // sixth value
};

// What the link sends for a request id without a handler.
const uint8_t kRspNoHandler[] = {
    0x00, 0x00, 0x00, 0x72,  // header: version 0, type 114
    0x00, 0x00, 0x00, 0x00,  // flag false
    0x00, 0x00, 0x00, 0x01,  // result 1: no handler
    0x00, 0x00, 0x00, 0x09,  // request id 9
    0xFF, 0xFF, 0xFF, 0xFE,  // second value -2
    0x00, 0x00, 0x00, 0x07,  // third value 7
    0x00, 0x00, 0x00, 0x00,  // count 0, no entries
};

// One entry of every kind.
const uint8_t kRspEntries[] = {
    0x00, 0x00, 0x00, 0x72,                          // header: version 0, type 114
    0x00, 0x00, 0x00, 0x00,                          // flag false
    0x00, 0x00, 0x00, 0x00,                          // result 0
    0x00, 0x00, 0x00, 0x24,                          // request id 36
    0x00, 0x00, 0x00, 0x0B,                          // second value 11
    0x00, 0x00, 0x00, 0x0C,                          // third value 12
    0x00, 0x00, 0x00, 0x04,                          // count 4
    0x00, 0x00, 0x00, 0x01, 'a',  0x00, 0x00, 0x00,  // name "a", 3 bytes of padding
    0x00, 0x00, 0x00, 0x00,                          // kind 0: signed
    0xFF, 0xFF, 0xFF, 0xFB,                          // -5: four bytes
    0x00, 0x00, 0x00, 0x04, 'r',  'a',  't',  'e',   // name "rate", no padding
    0x00, 0x00, 0x00, 0x01,                          // kind 1: double
    0x40, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 2.5: eight bytes
    0x00, 0x00, 0x00, 0x02, 'i',  'd',  0x00, 0x00,  // name "id", 2 bytes of padding
    0x00, 0x00, 0x00, 0x02,                          // kind 2: text
    0x00, 0x00, 0x00, 0x05, 'h',  'e',  'l',  'l',   // text length 5, "hell"
    'o',  0x00, 0x00, 0x00,                          // "o" and 3 bytes of padding
    0x00, 0x00, 0x00, 0x01, 'n',  0x00, 0x00, 0x00,  // name "n"
    0x00, 0x00, 0x00, 0x03,                          // kind 3: unsigned
    0xFF, 0xFF, 0xFF, 0xFF,                          // 0xFFFFFFFF: four bytes
};

// Type 117 is 0x75. The query has no fields, so these four bytes are the complete message.
const uint8_t kQuery[] = {
    0x00, 0x00, 0x00, 0x75,  // header: version 0, type 117
};

// The ids are deliberately out of numeric order, 0, 48 (0x30), 2, so a coder that sorted them
// would not match.
const uint8_t kQueryRsp[] = {
    0x00, 0x00, 0x00, 0x76,  // header: version 0, type 118
    0x00, 0x00, 0x00, 0x03,  // count 3
    0x00, 0x00, 0x00, 0x00,  // id 0
    0x00, 0x00, 0x00, 0x30,  // id 48
    0x00, 0x00, 0x00, 0x02,  // id 2
};

// Even without ids the count word is present, which makes the shortest answer 8 bytes.
const uint8_t kQueryRspEmpty[] = {
    0x00, 0x00, 0x00, 0x76,  // header: version 0, type 118
    0x00, 0x00, 0x00, 0x00,  // count 0
};

// ---------------------------------------------------------------- request ids

TEST(InfoRequestIds, NamesFindTheirIdsWhateverTheCase) {
    // The id 61 is kInfoRequestIdEnd, the answer for no match. The cases take in both ends of the
    // table, ids 0 and 60, and the first id after the gap, 6.
    const struct {
        const char* name;
        int32_t id;
    } kCases[] = {
        {"Get LL Stats", 0},
        {"get ll stats", 0},
        {"GET LL STATS", 0},
        {"Get LL Params", 2},
        {"Get SPOOF Stats", 6},
        {"Bounce LL", 28},
        {"re-acq remote", 35},
        {"Set/Reset ODU Rx 10M", 59},
        {"Set Beam Switch Network ID for Remote at Hub", 60},
        {"Get LL Stats ", 61},  // no trimming
        {"Get LL", 61},         // no prefix match
        {"", 61},
        {nullptr, 61},
    };
    for (const auto& c : kCases) {
        // The label needs its own null test, since streaming a null char pointer is not allowed.
        EXPECT_EQ(InfoRequestIdFromName(c.name), c.id) << (c.name ? c.name : "<null>");
    }
}

TEST(InfoRequestIds, TableHoldsEveryIdBelowTheEndButThreeToFive) {
    std::vector<int32_t> ids;
    for (const InfoRequestIdName& row : InfoRequestIdNames()) {
        // Must be an ASSERT: the lookup below returns the end id for a null name, and streaming
        // that name as a label would be undefined.
        ASSERT_NE(row.m_name, nullptr);
        ids.push_back(row.m_id);
        // Each name leads back to its own id.
        EXPECT_EQ(InfoRequestIdFromName(row.m_name), row.m_id) << row.m_name;
    }
    // Ids 0 to 60 without 3, 4 and 5 make 58 rows. Comparing whole vectors also checks that the
    // rows are in ascending order and that none is repeated.
    std::vector<int32_t> expected;
    for (int32_t id = 0; id < kInfoRequestIdEnd; ++id) {
        if (id < 3 || id > 5) expected.push_back(id);
    }
    EXPECT_EQ(ids, expected);
}

// ---------------------------------------------------------------- NmsInfoRequestDataMsg

TEST(NmsInfoRequestDataMsg, CodesTheValuesInWireOrderNotConstructorOrder) {
    // The constructor takes the fourth value before the first real, while the wire has the first
    // real before the fourth value. All nine values differ, so any two swapped fields would show
    // in the bytes.
    NmsInfoRequestDataMsg sent(9, -2, 7, 0x01020304, 1.5f, -0.25f, true, 0xA1B2C3D4u, 5);
    EXPECT_EQ(Encoded(sent), B(kDataMsg));

    NmsInfoRequestDataMsg got(kDataMsg, sizeof kDataMsg);
    // The receiving constructor decodes at once and IsDecoded tells the outcome; the getters mean
    // nothing unless it succeeded.
    ASSERT_TRUE(got.IsDecoded());
    EXPECT_EQ(got.GetRequestId(), 9);
    EXPECT_EQ(got.GetSecondValue(), -2);
    EXPECT_EQ(got.GetThirdValue(), 7);
    // Exact comparison works because 1.5 and -0.25 have exact binary float forms.
    EXPECT_EQ(got.GetFirstReal(), 1.5f);
    EXPECT_EQ(got.GetFourthValue(), 0x01020304);
    EXPECT_EQ(got.GetSecondReal(), -0.25f);
    EXPECT_TRUE(got.GetReset());
    EXPECT_EQ(got.GetFifthValue(), 0xA1B2C3D4u);
    EXPECT_EQ(got.GetSixthValue(), 5u);

    // No field is optional, so bytes that end early fail at the first field they cannot fill.
    ExpectEveryCutFails<NmsInfoRequestDataMsg>(B(kDataMsg));
}

TEST(NmsInfoRequestDataMsg, ShortConstructorZeroesTheRest) {
    // The arguments are the request id, the third value and the reset flag; the second value is
    // not among them, although it comes before the third on the wire.
    NmsInfoRequestDataMsg sent(27, 3, true);
    EXPECT_EQ(sent.GetType(), 113);
    EXPECT_EQ(sent.GetVersion(), 0);
    EXPECT_EQ(Encoded(sent), B(kDataMsgShort));
}

// ---------------------------------------------------------------- NmsInfoRequestRspMsg

TEST(NmsInfoRequestRspMsg, AnswerWithoutHandlerHasCountZeroAndTheEchoedValues) {
    // What the link builds for an unserved request: no list, then the echo.
    NmsInfoRequestDataMsg request(kDataMsg, sizeof kDataMsg);
    ASSERT_TRUE(request.IsDecoded());
    // The null list is coded as count 0, so on the wire it looks the same as an empty list.
    NmsInfoRequestRspMsg answer(NmsInfoRequestRspMsg::kNoHandler, nullptr);
    answer.SetFlag(false);
    // The constructor takes only the result and the list, so the request id and the two echoed
    // values have to be copied over one by one.
    answer.SetRequestId(request.GetRequestId());
    answer.SetSecondValue(request.GetSecondValue());
    answer.SetThirdValue(request.GetThirdValue());
    EXPECT_EQ(Encoded(answer), B(kRspNoHandler));

    NmsInfoRequestRspMsg got(kRspNoHandler, sizeof kRspNoHandler);
    ASSERT_TRUE(got.IsDecoded());
    EXPECT_EQ(got.GetResult(), 1);
    EXPECT_EQ(got.GetRequestId(), 9);
    EXPECT_EQ(got.GetSecondValue(), -2);
    EXPECT_EQ(got.GetThirdValue(), 7);
    // A decoded message always gets a list, empty here.
    ASSERT_NE(got.GetEntries(), nullptr);
    EXPECT_TRUE(got.GetEntries()->IsEmpty());

    ExpectEveryCutFails<NmsInfoRequestRspMsg>(B(kRspNoHandler));
}

TEST(NmsInfoRequestRspMsg, EntriesOfEveryKindCodeTheirValueWidths) {
    // The test owns this list until the constructor of sent adopts it; it must not be deleted here
    // afterwards.
    auto* list = new NmsInfoRequestEntryList;
    // Links a default entry first and returns a pointer to the value inside its node. The pointer
    // stays good while more entries are added, since each one has a node of its own.
    auto add = [list]() {
        auto* node = new NmsInfoRequestEntryList::Node;
        list->PushBack(node);
        return &node->m_value;
    };
    NmsInfoRequestEntry* e = add();
    e->SetName("a");
    e->SetInt(-5);
    e = add();
    e->SetName("rate");
    e->SetDouble(2.5);
    e = add();
    e->SetName("id");
    e->SetText("hello");
    e = add();
    e->SetName("n");
    // The largest unsigned value has the same bytes as a signed -1, so only the kind word 3 tells
    // the receiver how to read it.
    e->SetUInt(0xFFFFFFFFu);

    NmsInfoRequestRspMsg sent(NmsInfoRequestRspMsg::kAnswered, list);
    // The same pointer comes back, which shows that the list was adopted and not copied.
    EXPECT_EQ(sent.GetEntries(), list);
    sent.SetRequestId(36);
    sent.SetSecondValue(11);
    sent.SetThirdValue(12);
    // The value widths differ by kind: 4 bytes for the numbers of kinds 0 and 3, 8 for the double,
    // and a length plus padded characters for the text.
    EXPECT_EQ(Encoded(sent), B(kRspEntries));

    NmsInfoRequestRspMsg got(kRspEntries, sizeof kRspEntries);
    ASSERT_TRUE(got.IsDecoded());
    EXPECT_EQ(got.GetRequestId(), 36);
    ASSERT_NE(got.GetEntries(), nullptr);
    const NmsInfoRequestEntryList& entries = *got.GetEntries();
    using Pairs = std::vector<std::pair<std::string, int32_t>>;
    EXPECT_EQ(NamesAndKinds(entries), (Pairs{{"a", 0}, {"rate", 1}, {"id", 2}, {"n", 3}}));
    // The union member read must be the one for the entry's kind, which the comparison of names
    // and kinds above has just established.
    EXPECT_EQ(EntryAt(entries, 0).m_value.m_int, -5);
    EXPECT_EQ(EntryAt(entries, 1).m_value.m_double, 2.5);
    EXPECT_STREQ(EntryAt(entries, 2).m_value.m_text, "hello");
    EXPECT_EQ(EntryAt(entries, 3).m_value.m_uint, 0xFFFFFFFFu);

    ExpectEveryCutFails<NmsInfoRequestRspMsg>(B(kRspEntries));
}

TEST(NmsInfoRequestRspMsg, NullTextsAreCodedEmpty) {
    auto* list = new NmsInfoRequestEntryList;
    auto* node = new NmsInfoRequestEntryList::Node;
    list->PushBack(node);
    // SetText still sets the kind to kText for a null text, so kind 2 and a zero length are coded.
    // The name was never set and is a zero length too.
    node->m_value.SetText(nullptr);  // no name either
    NmsInfoRequestRspMsg sent(0, list);
    const uint8_t kExpected[] = {
        0x00, 0x00, 0x00, 0x72,  // header
        0x00, 0x00, 0x00, 0x00,  // flag
        0x00, 0x00, 0x00, 0x00,  // result
        0x00, 0x00, 0x00, 0x00,  // request id
        0x00, 0x00, 0x00, 0x00,  // second value
        0x00, 0x00, 0x00, 0x00,  // third value
        0x00, 0x00, 0x00, 0x01,  // count 1
        0x00, 0x00, 0x00, 0x00,  // name: empty
        0x00, 0x00, 0x00, 0x02,  // kind 2
        0x00, 0x00, 0x00, 0x00,  // text: empty
    };
    EXPECT_EQ(Encoded(sent), B(kExpected));
}

// The entry of kind 7 ends after its kind word, and a normal entry follows it directly.
const uint8_t kRspUnknownKind[] = {
    0x00, 0x00, 0x00, 0x72,                         // header
    0x00, 0x00, 0x00, 0x01,                         // flag true
    0x00, 0x00, 0x00, 0x00,                         // result
    0x00, 0x00, 0x00, 0x00,                         // request id
    0x00, 0x00, 0x00, 0x00,                         // second value
    0x00, 0x00, 0x00, 0x00,                         // third value
    0x00, 0x00, 0x00, 0x02,                         // count 2
    0x00, 0x00, 0x00, 0x01, 'q', 0x00, 0x00, 0x00,  // name "q"
    0x00, 0x00, 0x00, 0x07,                         // kind 7: no value follows
    0x00, 0x00, 0x00, 0x01, 'z', 0x00, 0x00, 0x00,  // name "z"
    0x00, 0x00, 0x00, 0x00,                         // kind 0
    0x00, 0x00, 0x00, 0x2A,                         // 42
};

// The second entry is the real check: had decoding taken a value word for kind 7, it would have
// swallowed the name length of "z" and everything after would be out of step.
TEST(NmsInfoRequestRspMsg, UnknownKindCarriesNoValue) {
    NmsInfoRequestRspMsg got(kRspUnknownKind, sizeof kRspUnknownKind);
    ASSERT_TRUE(got.IsDecoded());
    EXPECT_TRUE(got.GetFlag());
    ASSERT_NE(got.GetEntries(), nullptr);
    using Pairs = std::vector<std::pair<std::string, int32_t>>;
    EXPECT_EQ(NamesAndKinds(*got.GetEntries()), (Pairs{{"q", 7}, {"z", 0}}));
    EXPECT_EQ(EntryAt(*got.GetEntries(), 1).m_value.m_int, 42);
    // Coded again, the same bytes.
    EXPECT_EQ(Encoded(got), B(kRspUnknownKind));
}

// The count word and what follows it, behind the fixed fields of kRspNoHandler.
Bytes RspWithList(const Bytes& list) {
    // The array is 28 bytes; leaving off its last 4, the count, keeps the header and the five
    // fixed fields, 24 bytes in all.
    Bytes bytes(kRspNoHandler, kRspNoHandler + sizeof kRspNoHandler - 4);
    bytes.insert(bytes.end(), list.begin(), list.end());
    return bytes;
}

TEST(NmsInfoRequestRspMsg, BadListsGiveTheirResults) {
    // 16 bytes: 8 for the padded name, 4 for the kind and 4 for the value.
    const Bytes kOneEntry = {
        0x00, 0x00, 0x00, 0x01, 'x', 0x00, 0x00, 0x00,  // name "x"
        0x00, 0x00, 0x00, 0x03,                         // kind 3
        0x00, 0x00, 0x00, 0x01,                         // 1
    };
    // Puts the count word in front of the entry without checking that the two agree, so a case can
    // claim more or fewer entries than it carries.
    auto withCount = [&](std::vector<uint8_t> count, bool entry) {
        Bytes list = count;
        if (entry) list.insert(list.end(), kOneEntry.begin(), kOneEntry.end());
        return RspWithList(list);
    };
    // One entry whose name is one byte longer than the bound, all bytes present.
    Bytes longName = withCount({0, 0, 0, 1}, false);
    // One more than kMaxTextLength, which is 131072.
    PutWord(&longName, 131073);  // name length
    // A name of 131073 bytes is padded to the next multiple of 4, 131076, and 8 more bytes stand
    // for the kind and the value. With nothing missing, the length bound alone can make this case
    // fail.
    longName.resize(longName.size() + 131076 + 8, 'n');

    // The cases separate a failed decode, which leaves no list, from a count taken as 0, which
    // leaves an empty one. For count 2 the 16 bytes present are exactly the least that two entries
    // could take, so the lack shows only when the second entry is read.
    const struct {
        const char* what;
        Bytes bytes;
        bool decodes;
        bool hasList;
        uint32_t entries;
    } kCases[] = {
        {"count -1", withCount({0xFF, 0xFF, 0xFF, 0xFF}, true), true, true, 0},
        {"most negative count", withCount({0x80, 0x00, 0x00, 0x00}, false), true, true, 0},
        {"count 1 with one entry", withCount({0, 0, 0, 1}, true), true, true, 1},
        // The second entry is missing: the first one is discarded with it.
        {"count 2 with one entry", withCount({0, 0, 0, 2}, true), false, false, 0},
        {"huge count", withCount({0x7F, 0xFF, 0xFF, 0xFF}, true), false, false, 0},
        {"name too long", longName, false, false, 0},
    };
    for (const auto& c : kCases) {
        NmsInfoRequestRspMsg got(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        // With count -1 the entry that follows is left unread, and the decode still succeeds:
        // bytes after the last field are no error.
        EXPECT_EQ(got.IsDecoded(), c.decodes) << c.what;
        EXPECT_EQ(got.GetEntries() != nullptr, c.hasList) << c.what;
        // The cases without a list have no count to compare, and their entries column is unused.
        if (got.GetEntries() != nullptr) {
            EXPECT_EQ(got.GetEntries()->Count(), c.entries) << c.what;
        }
    }
}

// The message starts with a list of one entry, so an empty list after decoding can only be the new
// one.
TEST(NmsInfoRequestRspMsg, DecodingReplacesTheListHeld) {
    auto* list = new NmsInfoRequestEntryList;
    list->PushBack(new NmsInfoRequestEntryList::Node);
    NmsInfoRequestRspMsg message(0, list);
    // Decode runs on a message built for sending, so unlike in the receiving constructor there is
    // an earlier list to get rid of.
    ASSERT_TRUE(message.Decode(kRspNoHandler, sizeof kRspNoHandler));
    ASSERT_NE(message.GetEntries(), nullptr);
    EXPECT_TRUE(message.GetEntries()->IsEmpty());

    // After TakeEntries the message no longer frees the list, so the test has to delete it.
    NmsInfoRequestEntryList* taken = message.TakeEntries();
    EXPECT_EQ(message.GetEntries(), nullptr);
    delete taken;
}

// ---------------------------------------------------------------- NmsInfoRequestEntry

TEST(NmsInfoRequestEntry, CopiesOwnTheirTexts) {
    NmsInfoRequestEntry text;
    text.SetName("label");
    text.SetText("value");

    NmsInfoRequestEntry copy(text);
    EXPECT_STREQ(copy.m_name, "label");
    EXPECT_STREQ(copy.m_value.m_text, "value");
    // Equal text at different addresses: with a shared pointer both destructors would free the
    // same memory.
    EXPECT_NE(copy.m_name, text.m_name);
    EXPECT_NE(copy.m_value.m_text, text.m_value.m_text);

    // Over a text entry: the old texts are released (ASan would see a leak).
    NmsInfoRequestEntry number;
    number.SetName("n");
    number.SetDouble(-1.25);
    // The copy goes from kind kText to kDouble, so its text must be freed before the slot is
    // reused for the number.
    copy = number;
    EXPECT_STREQ(copy.m_name, "n");
    EXPECT_EQ(copy.m_kind, NmsInfoRequestEntry::kDouble);
    EXPECT_EQ(copy.m_value.m_double, -1.25);

    const NmsInfoRequestEntry& self = text;
    // Assigning through a reference to the same object reaches the self-assignment test of the
    // operator. Without that test the text would be freed before it was copied.
    text = self;
    EXPECT_STREQ(text.m_name, "label");
    EXPECT_STREQ(text.m_value.m_text, "value");

    NmsInfoRequestEntry unknown;
    // The fields are written directly because no setter produces a kind outside the four known
    // ones.
    unknown.m_kind = 9;
    unknown.m_value.m_uint = 77;
    NmsInfoRequestEntry fromUnknown;
    fromUnknown = unknown;
    EXPECT_EQ(fromUnknown.m_kind, 9);
    // The 77 is not carried over: for an unknown kind the operator cannot know which union member
    // counts, so it leaves the cleared slot at 0.
    EXPECT_EQ(fromUnknown.m_value.m_uint, 0u);
    EXPECT_EQ(fromUnknown.m_name, nullptr);
}

// ---------------------------------------------------------------- BuildInfoRequestEntries

TEST(BuildInfoRequestEntries, OneEntryPerParameterInIndexOrder) {
    // Covers each of the four value kinds, with the text kind twice: once without a text and once
    // with one. The unsigned 0x80000001 is beyond the int32_t range, so treating it as signed
    // would show.
    const ParamDef kDefs[] = {
        {"tx_window", Value(int32_t{-3})},
        {"ratio", Value(0.5)},
        {"label", Value(static_cast<const char*>(nullptr))},
        {"name", Value("abc")},
        {"rx_bytes", Value(uint32_t{0x80000001u})},
    };
    // The set works on this array rather than on storage of its own, which is why values[3] can be
    // compared with the entry further down and why a second set can share the values.
    Value values[5];
    ParamSet set(5, values, kDefs);
    // Fills the values from the defaults in kDefs; the entries checked below are built from these.
    set.ResetToDefaults();

    std::unique_ptr<NmsInfoRequestEntryList> entries(BuildInfoRequestEntries(set));
    ASSERT_NE(entries, nullptr);
    using Pairs = std::vector<std::pair<std::string, int32_t>>;
    EXPECT_EQ(NamesAndKinds(*entries),
              (Pairs{{"tx_window", 0}, {"ratio", 1}, {"label", 2}, {"name", 2}, {"rx_bytes", 3}}));
    EXPECT_EQ(EntryAt(*entries, 0).m_value.m_int, -3);
    EXPECT_EQ(EntryAt(*entries, 1).m_value.m_double, 0.5);
    // The parameter has a null text, and the builder puts the word in its place, so a receiver
    // sees a normal text entry.
    EXPECT_STREQ(EntryAt(*entries, 2).m_value.m_text, "NULL");
    EXPECT_STREQ(EntryAt(*entries, 3).m_value.m_text, "abc");
    EXPECT_NE(EntryAt(*entries, 3).m_value.m_text, values[3].AsString());  // a copy
    EXPECT_EQ(EntryAt(*entries, 4).m_value.m_uint, 0x80000001u);

    // The answer a handler sends from the first three parameters.
    ParamSet three(3, values, kDefs);
    // The second set views the first three values, already filled by the reset above. The message
    // adopts the new list, so nothing here deletes it.
    NmsInfoRequestRspMsg answer(NmsInfoRequestRspMsg::kAnswered, BuildInfoRequestEntries(three));
    // The request id and the second and third values are zero because no setter was called; the
    // builder supplies only the entries.
    const uint8_t kExpected[] = {
        0x00, 0x00, 0x00, 0x72,                          // header
        0x00, 0x00, 0x00, 0x00,                          // flag
        0x00, 0x00, 0x00, 0x00,                          // result 0
        0x00, 0x00, 0x00, 0x00,                          // request id
        0x00, 0x00, 0x00, 0x00,                          // second value
        0x00, 0x00, 0x00, 0x00,                          // third value
        0x00, 0x00, 0x00, 0x03,                          // count 3
        0x00, 0x00, 0x00, 0x09, 't',  'x',  '_',  'w',   // name "tx_window"
        'i',  'n',  'd',  'o',  'w',  0x00, 0x00, 0x00,  //
        0x00, 0x00, 0x00, 0x00,                          // kind 0
        0xFF, 0xFF, 0xFF, 0xFD,                          // -3
        0x00, 0x00, 0x00, 0x05, 'r',  'a',  't',  'i',   // name "ratio"
        'o',  0x00, 0x00, 0x00,                          //
        0x00, 0x00, 0x00, 0x01,                          // kind 1
        0x3F, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0.5
        0x00, 0x00, 0x00, 0x05, 'l',  'a',  'b',  'e',   // name "label"
        'l',  0x00, 0x00, 0x00,                          //
        0x00, 0x00, 0x00, 0x02,                          // kind 2
        0x00, 0x00, 0x00, 0x04, 'N',  'U',  'L',  'L',   // "NULL" for the missing text
    };
    EXPECT_EQ(Encoded(answer), B(kExpected));
}

TEST(BuildInfoRequestEntries, EmptySetGivesEmptyList) {
    ParamSet empty;
    std::unique_ptr<NmsInfoRequestEntryList> entries(BuildInfoRequestEntries(empty));
    // Null is kept for a failed allocation, so a set without parameters must give a real list with
    // nothing in it.
    ASSERT_NE(entries, nullptr);
    EXPECT_TRUE(entries->IsEmpty());
}

// ---------------------------------------------------------------- query and its answer

TEST(NmsInfoRequestQueryMsg, IsAHeaderAlone) {
    NmsInfoRequestQueryMsg sent;
    EXPECT_EQ(Encoded(sent), B(kQuery));
    NmsInfoRequestQueryMsg got(kQuery, sizeof kQuery);
    EXPECT_TRUE(got.IsDecoded());
    // With only the header in the message, each shortened form lacks part of that one word.
    ExpectEveryCutFails<NmsInfoRequestQueryMsg>(B(kQuery));
}

TEST(NmsInfoRequestQueryRspMsg, ListsTheIdsInOrder) {
    NmsInfoRequestQueryRspMsg empty;
    // The ids live in a list that is part of the message, so there is no null case here as there
    // is for the entries of an answer.
    EXPECT_EQ(Encoded(empty), B(kQueryRspEmpty));

    NmsInfoRequestQueryRspMsg sent;
    // AddId appends, so the ids go out in the order of these calls.
    for (int32_t id : {0, 48, 2}) sent.AddId(id);
    EXPECT_EQ(Encoded(sent), B(kQueryRsp));

    NmsInfoRequestQueryRspMsg got(kQueryRsp, sizeof kQueryRsp);
    ASSERT_TRUE(got.IsDecoded());
    std::vector<int32_t> ids;
    for (auto* node = got.GetIds().First(); node != nullptr; node = got.GetIds().Next(node)) {
        ids.push_back(node->m_value);
    }
    // The order is part of the comparison: neither coding nor decoding may sort the ids.
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 48, 2}));

    // Decoding again replaces the ids rather than adding to them.
    ASSERT_TRUE(got.Decode(kQueryRsp, sizeof kQueryRsp));
    // Three and not six, because XdrProc clears the ids before it reads the count.
    EXPECT_EQ(got.GetIds().Count(), 3u);

    ExpectEveryCutFails<NmsInfoRequestQueryRspMsg>(B(kQueryRsp));
}

TEST(NmsInfoRequestQueryRspMsg, BadCounts) {
    const uint8_t kNegative[] = {
        0x00, 0x00, 0x00, 0x76,  // header
        0xFF, 0xFF, 0xFF, 0xF0,  // count -16: no ids
        0x00, 0x00, 0x00, 0x01,  // ignored
    };
    NmsInfoRequestQueryRspMsg negative(kNegative, sizeof kNegative);
    // The count 0xFFFFFFF0 is -16 as a signed number and is taken as 0, so the word after it is
    // never read as an id.
    EXPECT_TRUE(negative.IsDecoded());
    EXPECT_TRUE(negative.GetIds().IsEmpty());

    const uint8_t kHuge[] = {
        0x00, 0x00, 0x00, 0x76,  // header
        0x40, 0x00, 0x00, 0x00,  // count 2^30 behind 4 bytes: refused before reading
        0x00, 0x00, 0x00, 0x01,  // one id
    };
    NmsInfoRequestQueryRspMsg huge(kHuge, sizeof kHuge);
    // At 4 bytes each, 2^30 ids come to 2^32 bytes, which is 0 in 32-bit arithmetic. A size check
    // that multiplied in 32 bits would let this count through.
    EXPECT_FALSE(huge.IsDecoded());
}

// Each seed pairs a class name with one complete message. Further messages of the same class get
// the suffix -2 or -3, which gives eight seeds for the four classes. A new message class needs its
// bytes added here to be covered by the two tests below.
std::vector<Seed> Seeds() {
    return {
        {"NmsInfoRequestDataMsg", B(kDataMsg)},
        {"NmsInfoRequestDataMsg-2", B(kDataMsgShort)},
        {"NmsInfoRequestRspMsg", B(kRspEntries)},
        {"NmsInfoRequestRspMsg-2", B(kRspNoHandler)},
        {"NmsInfoRequestRspMsg-3", B(kRspUnknownKind)},
        {"NmsInfoRequestQueryMsg", B(kQuery)},
        {"NmsInfoRequestQueryRspMsg", B(kQueryRsp)},
        {"NmsInfoRequestQueryRspMsg-2", B(kQueryRspEmpty)},
    };
}

// Compares the table with the seeds, so a class that has a seed but no row, or a row but no seed,
// is meant to show up here.
TEST(InfoRequestDecoders, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(InfoRequestMessageDecoders(), Seeds());
}

// When one of the byte arrays above changes, the stored corpus has to change with it.
TEST(InfoRequestDecoders, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
