/*
 * Pins the byte layout of the link-request messages by building bodies by hand with small helpers
 * and comparing them with what Encode writes and Decode reads. Encode puts a four-byte type id
 * first, while Decode is given the body behind it and returns the bytes it used, or 0 on failure;
 * hence the recurring skip of four bytes when the two are compared. Several tests go both ways:
 * decode a hand-made body, look at the fields, encode again and try the shortened bodies. The rest
 * cover the state text of a solicitation, the trace on its certificate ident and the certificate
 * presentation.
 */
#include "pki/keyx/asym_link_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/testing/test_support.h"
#include "pki/testing/test_ca.h"

namespace {

using namespace Morvane;
using namespace Morvane::AsymLink;
using Bytes = std::vector<uint8_t>;

// Writes v with the high byte first: 1002 (0x3EA) becomes 00 00 03 EA. Tests that patch single
// bytes of a count depend on this order.
void U32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
void Raw(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
// An 18-byte name field holding text, NUL-filled.
void Name(Bytes& b, const char* text) {
    // Text longer than the field is cut and gets no closing NUL: the 19 characters of
    // CHANNEL_ROTATE_UPCM lose their M, while the 17 of CHANNEL_OPEN_SOLC leave room for one NUL.
    char field[kNameFieldLength] = {};
    memcpy(field, text, std::min<size_t>(strlen(text), kNameFieldLength));
    b.insert(b.end(), field, field + kNameFieldLength);
}
// A key-roll command with one valid entry: active 1, next 2, roll time 3,
// slot 1 holding the key AA BB.
void Command(Bytes& b) {
    // A whole command takes 2 + 4 + 4 + 2 + 4 + 2 = 18 bytes; the last word, 2, is the length of
    // the key bytes behind it.
    Raw(b, {0x01, 0x01});
    U32(b, 2);
    U32(b, 3);
    Raw(b, {0x01, 0x01});
    U32(b, 2);
    Raw(b, {0xAA, 0xBB});
}

// A failed Encode returns 0 and so gives an empty vector, not a partial message.
Bytes Encoded(Request& request) {
    uint8_t buffer[4096];
    const uint32_t n = request.Encode(buffer, sizeof(buffer));
    return Bytes(buffer, buffer + n);
}

// Every strict prefix of the body (behind the type id) fails to decode.
void ExpectEveryCutFails(Request& request, const Bytes& body) {
    // Starts at 0 bytes and stops one short of the whole. The same object takes each attempt in
    // turn, so a later check on it also sees what the failed decodings left behind.
    for (size_t cut = 0; cut < body.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(request.Decode(body.data(), static_cast<uint32_t>(cut)), 0u);
    }
}

TEST(RequestTypeNameTest, NamesEveryIdAndTheUnknownOnesAlike) {
    // The comparison is exact, so the three trailing blanks of the unknown text count. 1000 and
    // 1013 sit just outside the named range at either end.
    const std::pair<int32_t, const char*> cases[] = {
        {1001, "CHANNEL_OPEN_SOLC"},
        {1002, "CHANNEL_OPEN_REQ"},
        {1003, "CHANNEL_OPEN_RESP"},
        {1004, "CHANNEL_CLOSE_CMMD"},
        {1005, "CHANNEL_UPDT_REQ"},
        {1006, "CHANNEL_UPDT_CMMD"},
        {1007, "CHANNEL_ROTATE_NOTI"},
        {1008, "CHANNEL_ROTATE_UPRQ"},
        {1009, "CHANNEL_ROTATE_UPCM"},
        {1010, "V3_SOLICITATION"},
        {1011, "V3_CERTIFICATE_PRESENTATION"},
        {1012, "V3_KEYROLL_COMMAND"},
        {1000, "UnknownReqType   "},
        {1013, "UnknownReqType   "},
        {-1, "UnknownReqType   "},
    };
    for (const auto& [id, name] : cases) EXPECT_STREQ(RequestTypeName(id), name) << id;
}

// Ids 1010 to 1012 have names and still yield null, so a null result does not mean that the id is
// unknown. The later tests construct solicitations and presentations directly.
TEST(CreateRequestTest, MakesOnlyTheOlderRequests) {
    for (int32_t id = 1001; id <= 1009; ++id) {
        auto request = CreateRequest(id);
        ASSERT_NE(request, nullptr) << id;
        EXPECT_EQ(request->GetType(), id);
        EXPECT_TRUE(request->GetError().IsEmpty());
    }
    for (int32_t id : {1000, 1010, 1011, 1012}) EXPECT_EQ(CreateRequest(id), nullptr) << id;
}

TEST(OlderRequestTest, NameFieldIsTheTypeNameCutTo18BytesAndNulFilled) {
    // Encoded as a fresh object of each class: the type id, the name field,
    // then the fields at their defaults (empty key bytes and lists).
    struct Case {
        int32_t id;
        const char* field;
        int words;  // zero words behind the name
    };
    // The word count is the number of integers plus one where a key length or list count follows:
    // 1002 has four integers and an empty key, so 5, and 1005 has two integers and an empty list,
    // so 3.
    const Case cases[] = {
        {1001, "CHANNEL_OPEN_SOLC", 1},  {1002, "CHANNEL_OPEN_REQ", 5},
        {1003, "CHANNEL_OPEN_RESP", 5},  {1004, "CHANNEL_CLOSE_CMMD", 1},
        {1005, "CHANNEL_UPDT_REQ", 3},   {1006, "CHANNEL_UPDT_CMMD", 3},
        {1007, "CHANNEL_ROTATE_NOT", 2}, {1008, "CHANNEL_ROTATE_UPR", 3},
        {1009, "CHANNEL_ROTATE_UPC", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto request = CreateRequest(c.id);
        Bytes expected;
        U32(expected, static_cast<uint32_t>(c.id));
        Name(expected, c.field);
        for (int i = 0; i < c.words; ++i) U32(expected, 0);
        EXPECT_EQ(Encoded(*request), expected);
        const Bytes body(expected.begin() + 4, expected.end());
        // Using the body up to its last byte is what makes each shorter cut below a real
        // truncation.
        EXPECT_EQ(request->Decode(body.data(), static_cast<uint32_t>(body.size())), body.size());
        ExpectEveryCutFails(*request, body);
    }
}

TEST(OlderRequestTest, NameMustMatchOver18BytesExceptForTheUpdates) {
    struct Case {
        int32_t id;
        const char* field;
        bool decodes;
    };
    // The rows for 1007 show that case counts, and so does the last of the 18 characters. A
    // shorter name fails as well, because the NUL fill is compared with the text. 1006 even takes
    // the name of another type.
    const Case cases[] = {
        {1007, "CHANNEL_ROTATE_NOT", true},
        {1007, "CHANNEL_ROTATE_NOX", false},
        {1007, "channel_rotate_not", false},
        {1001, "CHANNEL_OPEN_SOL", false},
        {1004, "CHANNEL_CLOSE_CMMD", true},
        {1005, "anything at all", true},
        {1005, "", true},
        {1006, "CHANNEL_OPEN_SOLC", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " as " + std::to_string(c.id));
        auto request = CreateRequest(c.id);
        Bytes body;
        Name(body, c.field);
        // Three zero words are enough for each id in the table. 1004 needs only one of them and
        // still decodes, so bytes left over behind a message are no error; n is therefore compared
        // with 0 and not with the body size.
        for (int i = 0; i < 3; ++i) U32(body, 0);
        const uint32_t n = request->Decode(body.data(), static_cast<uint32_t>(body.size()));
        EXPECT_EQ(n != 0, c.decodes);
    }
}

TEST(OlderRequestTest, FieldsInOrderWithKeyBytesAndCommandLists) {
    // 1002: four integers, then key bytes.
    Bytes req;
    Name(req, "CHANNEL_OPEN_REQ");
    // Must come back as -1, while 0x80000000 below must stay positive: the first field is signed
    // and the fourth is not, though both travel as four plain bytes.
    U32(req, 0xFFFFFFFF);
    U32(req, 2);
    U32(req, 3);
    U32(req, 0x80000000);
    U32(req, 3);
    Raw(req, {1, 2, 3});
    OpenReq open;
    ASSERT_EQ(open.Decode(req.data(), static_cast<uint32_t>(req.size())), req.size());
    EXPECT_EQ(open.m_value1, -1);
    EXPECT_EQ(open.m_value4, 0x80000000u);
    ASSERT_EQ(open.m_key.GetLength(), 3u);
    EXPECT_EQ(open.m_key.GetData()[2], 3);
    Bytes again = Encoded(open);
    EXPECT_EQ(Bytes(again.begin() + 4, again.end()), req);
    ExpectEveryCutFails(open, req);

    // 1009: two integers, then a list of transport commands.
    Bytes cmd;
    Name(cmd, "CHANNEL_ROTATE_UPCM");
    U32(cmd, 7);
    U32(cmd, 8);
    U32(cmd, 2);
    // Each list element is a transport number and its command, 4 + 18 bytes, with no length of its
    // own.
    U32(cmd, 40);
    Command(cmd);
    U32(cmd, 41);
    Command(cmd);
    RotateUpdateCommand rotate;
    ASSERT_EQ(rotate.Decode(cmd.data(), static_cast<uint32_t>(cmd.size())), cmd.size());
    ASSERT_EQ(rotate.m_commands.Count(), 2u);
    const TransportCmmd& first = rotate.m_commands.First()->m_value;
    EXPECT_EQ(first.m_transport, 40);
    EXPECT_EQ(first.m_command.m_activeIndex, 1);
    EXPECT_EQ(first.m_command.m_nextIndex, 2u);
    EXPECT_EQ(first.m_command.m_rollTime, 3u);
    // The entry sent as slot 1 is found at index 0.
    EXPECT_EQ(first.m_command.m_entries[0].m_key.GetData()[1], 0xBB);
    again = Encoded(rotate);
    EXPECT_EQ(Bytes(again.begin() + 4, again.end()), cmd);
    ExpectEveryCutFails(rotate, cmd);

    // A second decoding replaces the list: a negative count empties it.
    Bytes empty;
    Name(empty, "CHANNEL_ROTATE_UPCM");
    U32(empty, 7);
    U32(empty, 8);
    U32(empty, 0xFFFFFFFF);
    // Decodes into the object filled above, so a decoder that only appended would fail the count
    // check.
    ASSERT_EQ(rotate.Decode(empty.data(), static_cast<uint32_t>(empty.size())), empty.size());
    EXPECT_EQ(rotate.m_commands.Count(), 0u);
}

TEST(OlderRequestTest, CountsAndLengthsPastTheEndFail) {
    // A list count that the bytes left cannot hold.
    Bytes update;
    Name(update, "CHANNEL_UPDT_REQ");
    U32(update, 1);
    U32(update, 2);
    U32(update, 3);
    U32(update, 10);
    U32(update, 11);
    U32(update, 12);
    UpdateRequest request;
    EXPECT_EQ(request.Decode(update.data(), static_cast<uint32_t>(update.size())), update.size());
    ASSERT_EQ(request.m_values.Count(), 3u);
    EXPECT_EQ(request.m_values.Last()->m_value, 12);
    // The count lies behind the 18 name bytes and two integers, at bytes 26 to 29, and this is its
    // low byte. It now claims four values, 16 bytes, where 12 are left.
    update[18 + 8 + 3] = 4;
    EXPECT_EQ(request.Decode(update.data(), static_cast<uint32_t>(update.size())), 0u);
    // With the high byte set the count is 0x7F000004, still positive when read as signed, so it
    // cannot pass for a negative count.
    update[18 + 8] = 0x7F;
    EXPECT_EQ(request.Decode(update.data(), static_cast<uint32_t>(update.size())), 0u);

    // Key bytes longer than what is left.
    Bytes rotate;
    Name(rotate, "CHANNEL_ROTATE_UPRQ");
    U32(rotate, 1);
    U32(rotate, 2);
    // Announces five key bytes with four behind them: being one short is enough to fail.
    U32(rotate, 5);
    Raw(rotate, {1, 2, 3, 4});
    RotateUpdateRequest upr;
    EXPECT_EQ(upr.Decode(rotate.data(), static_cast<uint32_t>(rotate.size())), 0u);

    // A command list of a million entries behind a handful of bytes.
    Bytes resp;
    Name(resp, "CHANNEL_OPEN_RESP");
    for (int i = 0; i < 4; ++i) U32(resp, 0);
    U32(resp, 1000000);
    Command(resp);
    OpenResp open;
    EXPECT_EQ(open.Decode(resp.data(), static_cast<uint32_t>(resp.size())), 0u);
}

// The solicitation's fixed words: did, reserved, keys valid, rx state, rd, ptd, tx
// state, td, prd, cert state, rx cert ident, own cert ident.
Bytes SolicitationWords(const std::vector<uint32_t>& words) {
    // Twelve words make 48 bytes. Callers then add the ids, the ranges and the message, each with
    // its count in front.
    Bytes b;
    for (uint32_t w : words) U32(b, w);
    return b;
}

TEST(V3SolicitationTest, EmptyOneIsSixtyFourBytes) {
    V3_Solicitation s;
    s.SetDid(0x01020304);
    s.SetRd(5);
    s.SetRxUp(6);
    s.SetTxUp(7, 8);
    s.SetRxCert(9);
    s.SetCertIdent(10);
    s.SetKeysValid(1);
    Bytes expected;
    U32(expected, 1010);
    // SetRxUp and SetTxUp leave both state words at 0, the value for up, and SetRxCert sets the
    // cert state to 1 along with the ident. The total is 4 + 48 + 3 * 4 = 64 bytes.
    Bytes words = SolicitationWords({0x01020304, 0, 1, 0, 5, 6, 0, 7, 8, 1, 9, 10});
    expected.insert(expected.end(), words.begin(), words.end());
    U32(expected, 0);  // ids
    U32(expected, 0);  // ranges
    U32(expected, 0);  // message
    const Bytes encoded = Encoded(s);
    EXPECT_EQ(encoded.size(), 64u);
    EXPECT_EQ(encoded, expected);
}

TEST(V3SolicitationTest, FilledOneDecodesFieldByField) {
    // The cert state is 0 while the rx cert ident is 15: a decoding takes both as they are, and
    // the encoding below has to send both back.
    Bytes body = SolicitationWords({77, 0xDEAD, 0xBEEF, 2, 11, 12, 1, 13, 14, 0, 15, 16});
    U32(body, 3);  // ids
    U32(body, 3);
    U32(body, 0xFFFFFFFB);
    U32(body, 9);
    U32(body, 2);  // ranges
    // Two bytes for each range, low bound first. The first one runs from 44 down to 2, and
    // decoding neither refuses nor reorders it.
    Raw(body, {0x2C, 0x02, 0x05, 0x05});
    U32(body, 2);
    Raw(body, {'h', 'i'});
    V3_Solicitation s;
    ASSERT_EQ(s.Decode(body.data(), static_cast<uint32_t>(body.size())), body.size());
    EXPECT_EQ(s.GetDid(), 77u);
    EXPECT_EQ(s.GetKeysValid(), 0xBEEFu);
    EXPECT_EQ(s.GetRxState(), kLinkOpening);
    EXPECT_EQ(s.GetRd(), 11u);
    EXPECT_EQ(s.GetPtd(), 12u);
    EXPECT_EQ(s.GetTxState(), kLinkDown);
    EXPECT_EQ(s.GetTd(), 13u);
    EXPECT_EQ(s.GetRxCertState(), 0);
    EXPECT_EQ(s.GetCertIdent(), 16u);
    ASSERT_EQ(s.GetIdList().Size(), 3u);
    EXPECT_EQ(s.GetIdList().At(1), -5);
    ASSERT_EQ(s.GetRanges().Count(), 2u);
    EXPECT_EQ(s.GetRanges().First()->m_value.m_low, 44);
    EXPECT_EQ(s.GetRanges().First()->m_value.m_high, 2);
    EXPECT_STREQ(s.GetMessage().c_str(), "hi");
    ExpectEveryCutFails(s, body);

    // The reserved word goes out as 0 whatever came in; the rest as received.
    Bytes expected;
    U32(expected, 1010);
    expected.insert(expected.end(), body.begin(), body.end());
    // Bytes 8 to 11, behind the type id and the did. The shortened bodies were decoded into s just
    // before, so the match also requires that the last of them, which lacks only the final i, left
    // the message "hi" in place.
    expected[4 + 4] = expected[4 + 5] = expected[4 + 6] = expected[4 + 7] = 0;
    EXPECT_EQ(Encoded(s), expected);

    // A decoding replaces the array and the list.
    Bytes bare = SolicitationWords({1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0});
    for (int i = 0; i < 3; ++i) U32(bare, 0);
    ASSERT_EQ(s.Decode(bare.data(), static_cast<uint32_t>(bare.size())), bare.size());
    EXPECT_EQ(s.GetIdList().Size(), 0u);
    EXPECT_TRUE(s.GetRanges().IsEmpty());
    EXPECT_TRUE(s.GetMessage().IsEmpty());
}

TEST(V3SolicitationTest, RangeBoundsTravelAsTheirLowByte) {
    V3_Solicitation s;
    // 300 is 0x12C, so only 0x2C, or 44, is sent: a bound above 255 does not survive the trip.
    s.GetRanges().PushBack(new Dlist<range_t<int>>::Node(range_t<int>{300, 2}));
    const Bytes encoded = Encoded(s);
    ASSERT_EQ(encoded.size(), 4u + 48 + 4 + 4 + 2 + 4);
    EXPECT_EQ(encoded[4 + 48 + 4 + 4], 0x2C);
    EXPECT_EQ(encoded[4 + 48 + 4 + 4 + 1], 0x02);
}

TEST(V3SolicitationTest, CountsPastTheEndFailWithoutReadingOn) {
    struct Case {
        const char* name;
        std::vector<uint32_t> tail;
    };
    // In the second row, 0x40000001 ids of four bytes each come to just 4 in 32-bit arithmetic,
    // which would fit the 12 bytes left. A length check that multiplies in 32 bits would let it
    // through.
    const Case cases[] = {
        {"ids", {3, 1, 2}},
        {"ids past 2^30", {0x40000001, 1, 2, 3}},
        {"ranges", {0, 3, 0x01020304}},
        {"message", {0, 0, 9, 0x41424344}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body = SolicitationWords({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        for (uint32_t w : c.tail) U32(body, w);
        V3_Solicitation s;
        EXPECT_EQ(s.Decode(body.data(), static_cast<uint32_t>(body.size())), 0u);
    }
    // Too small a buffer to encode into.
    V3_Solicitation s;
    // One byte less than an empty solicitation takes.
    uint8_t small[63];
    EXPECT_EQ(s.Encode(small, sizeof(small)), 0u);
}

TEST(V3SolicitationTest, RxCertIdentIsReadEvenWithoutACertificateButTraced) {
    Bytes body = SolicitationWords({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4242, 0});
    for (int i = 0; i < 3; ++i) U32(body, 0);
    V3_Solicitation s;
    ASSERT_NE(s.Decode(body.data(), static_cast<uint32_t>(body.size())), 0u);
    // Capturing starts after the decoding, so the one expected text comes from the getter alone.
    // The cert state received was 0; once SetRxCert has run, the same getter stays silent.
    Testing::TraceCapture traces;
    EXPECT_EQ(s.GetRxCertSubjectIdent(), 4242u);
    EXPECT_EQ(traces.texts(), std::vector<std::string>{kRxCertIdentTrace});
    traces.Clear();
    s.SetRxCert(4243);
    EXPECT_EQ(s.GetRxCertSubjectIdent(), 4243u);
    EXPECT_TRUE(traces.empty());
    s.ClearRxCert();
    EXPECT_EQ(s.GetRxCertState(), 0);
}

TEST(FormatLinkEncStateTest, TextsInTheirSevenSteps) {
    using Fill = void (*)(V3_Solicitation&);
    struct Case {
        const char* expected;
        Fill fill;
    };
    // Together the rows fix which numbers follow a state: rx shows ptd unless it is down, and tx
    // shows td unless it is down, with prd only when up. NC stands where no certificate is set,
    // and a range with equal bounds prints as one number.
    const Case cases[] = {
        {"rx:DOWN rd:1 tx:UP td:2 prd:3 NC S(3,5)",
         [](V3_Solicitation& s) {
             s.SetRd(1);
             s.SetRxDown();
             s.SetTxUp(2, 3);
             s.GetIdList().Append(3);
             s.GetIdList().Append(5);
         }},
        {"rx:UP rd:1 ptd:9 tx:OPENING td:4 RC:77",
         [](V3_Solicitation& s) {
             s.SetRd(1);
             s.SetRxUp(9);
             s.SetTxOpening(4);
             s.SetRxCert(77);
         }},
        {"rx:OPENING rd:0 ptd:0 tx:DOWN NC 1-3,7 S(-1)",
         [](V3_Solicitation& s) {
             s.SetRxOpening(0);
             s.SetTxDown();
             s.GetRanges().PushBack(new Dlist<range_t<int>>::Node(range_t<int>{1, 3}));
             s.GetRanges().PushBack(new Dlist<range_t<int>>::Node(range_t<int>{7, 7}));
             s.GetIdList().Append(-1);
         }},
    };
    for (const Case& c : cases) {
        V3_Solicitation s;
        c.fill(s);
        EXPECT_STREQ(FormatLinkEncState(s).c_str(), c.expected);
    }
    // Unknown states read as such (a received state is any word).
    Bytes body = SolicitationWords({1, 0, 0, 7, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0, 0});
    for (int i = 0; i < 3; ++i) U32(body, 0);
    V3_Solicitation s;
    ASSERT_NE(s.Decode(body.data(), static_cast<uint32_t>(body.size())), 0u);
    EXPECT_STREQ(FormatLinkEncState(s).c_str(), "rx:UNKNOWN rd:0 ptd:0 tx:UNKNOWN td:0 NC");
    EXPECT_STREQ(LinkEncStateName(3), "UNKNOWN");
}

TEST(V3CertificatePresentationTest, CarriesTheRawDerBehindTheTypeId) {
    Testing::TestCa ca;
    auto leaf = ca.IssueLeaf({});
    const Bytes der = Testing::ToDer(leaf.get());
    Bytes expected;
    U32(expected, 1011);
    // The DER follows the type id with no length field in front. The body that lacks its last byte
    // is still caught below, because DER carries its own lengths.
    expected.insert(expected.end(), der.begin(), der.end());

    V3_Certificate_Presentation sent;
    ASSERT_TRUE(sent.m_certificate.SetX509(leaf.get()));
    EXPECT_EQ(Encoded(sent), expected);

    V3_Certificate_Presentation got;
    EXPECT_EQ(got.Decode(der.data(), static_cast<uint32_t>(der.size())), der.size());
    EXPECT_TRUE(got.m_certificate == sent.m_certificate);

    Bytes cut(der.begin(), der.end() - 1);
    V3_Certificate_Presentation bad;
    EXPECT_EQ(bad.Decode(cut.data(), static_cast<uint32_t>(cut.size())), 0u);
    EXPECT_FALSE(bad.GetError().IsEmpty());

    V3_Certificate_Presentation none;
    uint8_t buffer[64];
    EXPECT_EQ(none.Encode(buffer, sizeof(buffer)), 0u);
    EXPECT_FALSE(none.GetError().IsEmpty());

    // A certificate kept elsewhere goes out as the same bytes, and is still
    // held there after; its own field plays no part in the encoding.
    Certificate kept(leaf.get());
    V3_Certificate_Presentation borrowed;
    // Takes the address of a local object, so kept has to live as long as Encode may use it.
    borrowed.m_outgoing = &kept;
    EXPECT_EQ(Encoded(borrowed), expected);
    EXPECT_TRUE(kept == sent.m_certificate);
    EXPECT_EQ(borrowed.m_certificate.GetX509(), nullptr);
    Certificate empty;
    borrowed.m_outgoing = &empty;
    EXPECT_EQ(borrowed.Encode(buffer, sizeof(buffer)), 0u);
    EXPECT_STREQ(borrowed.GetError().c_str(), "no cert loaded");
    // Decoding still fills the presentation's own field.
    borrowed.m_outgoing = &kept;
    EXPECT_EQ(borrowed.Decode(der.data(), static_cast<uint32_t>(der.size())), der.size());
    EXPECT_TRUE(borrowed.m_certificate == kept);
}

}  // namespace
