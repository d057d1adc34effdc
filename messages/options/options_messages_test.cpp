#include "messages/options/options_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/nmdid.h"
#include "foundation/testing/test_support.h"
#include "messages/options/options_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using namespace Morvane::Testing;

// ---------------------------------------------------------------- golden vectors

const uint8_t kOptionsDataV1[] = {
    0x00, 0x01, 0x00, 0x19,       // header: version 1, type 25
    0x00, 0x00, 0x00, 0x03,       // option text length 3
    'a',  'b',  'c',  0x00,       // "abc" and one byte of padding
    0x00, 0x00, 0x00, 0x05,       // software version length 5
    '1',  '.',  '2',  '.',  '3',  // "1.2.3", unpadded: the message ends mid-word
};

const uint8_t kOptionsDataV0[] = {
    0x00, 0x00, 0x00, 0x19,  // header: version 0, type 25
    0x00, 0x00, 0x00, 0x04,  // option text length 4
    'a',  '=',  '1',  '\n',  // no padding needed; no software version follows
};

const uint8_t kOptionsDataEmpty[] = {
    0x00, 0x01, 0x00, 0x19,  // header: version 1, type 25
    0x00, 0x00, 0x00, 0x00,  // option text length 0, no bytes
    0x00, 0x00, 0x00, 0x00,  // software version length 0
};

const uint8_t kDownloadRsp[] = {
    0x00, 0x00, 0x00, 0x1A,  // header: version 0, type 26
    0x00, 0x00, 0x00, 0x03,  // result 3: written
};

const uint8_t kNmsOptionsReqDefault[] = {
    0x00, 0x00, 0x00, 0x65,  // header: version 0, type 101
    0x00, 0x00, 0x00, 0x00,  // first value
    0x00, 0x00, 0x00, 0x00,  // second value
};

const uint8_t kNmsOptionsReqValues[] = {
    0x00, 0x00, 0x00, 0x65,  // header: version 0, type 101
    0x00, 0x00, 0x00, 0x01,  // first value 1
    0xFF, 0xFF, 0xFF, 0xFE,  // second value -2
};

const uint8_t kVkbDataV1[] = {
    0x00, 0x01, 0x00, 0x6F,                         // header: version 1, type 111
    0x00, 0x00, 0x00, 0x00,                         // timestamp 0
    0x00, 0x00, 0x00, 0x04,                         // change type 4 (ADD_REMOTE)
    0x00, 0x00, 0x00, 0x07,                         // network 7
    0x00, 0x04, 0x00, 0x2A,                         // remote: type 1 << 18 | number 42
    0x00, 0x00, 0x00, 0x05,                         // option text length 5
    'a',  'b',  'c',  'd',  'e', 0x00, 0x00, 0x00,  // "abcde" and 3 bytes of padding
    0x11, 0x22, 0x33, 0x44,                         // extra value
};

const uint8_t kVkbDataV0[] = {
    0x00, 0x00, 0x00, 0x6F,                         // header: version 0, type 111
    0x00, 0x00, 0x00, 0x00,                         // timestamp 0
    0x00, 0x00, 0x00, 0x04,                         // change type 4
    0x00, 0x00, 0x00, 0x07,                         // network 7
    0x00, 0x04, 0x00, 0x2A,                         // remote
    0x00, 0x00, 0x00, 0x05,                         // option text length 5
    'a',  'b',  'c',  'd',  'e', 0x00, 0x00, 0x00,  // "abcde", padding; nothing after
};

const uint8_t kVkbRsp[] = {
    0x00, 0x00, 0x00, 0x70,  // header: version 0, type 112
    0x00, 0x00, 0x00, 0x0C,  // status 12
};

const uint8_t kQuarnUpdate[] = {
    0x00, 0x00, 0x03, 0x9F,  // header: version 0, type 927
    0x00, 0x00, 0x00, 0x02,  // node 2
    0x00, 0x00, 0x00, 0x03,  // option text length 3
    'k',  '=',  'v',  0x00,  // "k=v" and one byte of padding
};

const uint8_t kQuarnUpdateRsp[] = {
    0x00, 0x00, 0x03, 0xA0,  // header: version 0, type 928
    0x00, 0x00, 0x00, 0x01,  // status 1
};

const uint8_t kQuarnRequest[] = {
    0x00, 0x00, 0x03, 0xA1,  // header: version 0, type 929
    0x00, 0x00, 0x00, 0x05,  // node 5
};

const uint8_t kQuarnRequestRsp[] = {
    0x00, 0x00, 0x03, 0xA2,  // header: version 0, type 930
    0x00, 0x00, 0x00, 0x01,  // success true
    0x00, 0x00, 0x00, 0x01,  // option text length 1
    'x',  0x00, 0x00, 0x00,  // "x" and 3 bytes of padding
};

const uint8_t kQuarnHeartbeatDefault[] = {
    0x00, 0x00, 0x03, 0xA3,  // header: version 0, type 931
    0x00, 0x00, 0x00, 0x00,  // value 0
    0x00, 0x00, 0x00, 0x00,  // flag false
};

const uint8_t kQuarnHeartbeatSet[] = {
    0x00, 0x00, 0x03, 0xA3,  // header: version 0, type 931
    0xFF, 0xFF, 0xFF, 0xFF,  // value -1
    0x00, 0x00, 0x00, 0x01,  // flag true
};

const uint8_t kZevHeartbeat[] = {
    0x00, 0x00, 0x03, 0xAE,  // header: version 0, type 942
    0xFF, 0xFF, 0xFF, 0xFB,  // first value -5
    0xFF, 0xFF, 0xFF, 0xFE,  // second value 0xFFFFFFFE
    0x00, 0x00, 0x00, 0x01,  // flag true
};

// ---------------------------------------------------------------- OptionsDataMsg

TEST(OptionsDataMsg, VersionOneCarriesTextAndUnpaddedSoftwareVersion) {
    OptionsDataMsg built;
    EXPECT_EQ(built.GetVersion(), 1);
    EXPECT_EQ(built.GetText(), nullptr);
    EXPECT_STREQ(built.GetVersionText(), "");
    built.SetText("abc");
    built.SetVersionText("1.2.3");
    EXPECT_EQ(Encoded(built), B(kOptionsDataV1));

    TraceCapture trace;
    OptionsDataMsg decoded(kOptionsDataV1, sizeof kOptionsDataV1);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_EQ(decoded.GetType(), 25);
    EXPECT_EQ(decoded.GetVersion(), 1);
    EXPECT_STREQ(decoded.GetText(), "abc");
    EXPECT_STREQ(decoded.GetVersionText(), "1.2.3");
    EXPECT_TRUE(trace.texts().empty());
}

TEST(OptionsDataMsg, VersionZeroCodesTheTextAlone) {
    OptionsDataMsg built;
    built.SetVersion(0);
    built.SetText("a=1\n");
    built.SetVersionText("9.9");  // held, but a version-0 message has no room for it
    EXPECT_EQ(Encoded(built), B(kOptionsDataV0));

    OptionsDataMsg decoded(kOptionsDataV0, sizeof kOptionsDataV0);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_EQ(decoded.GetVersion(), 0);
    EXPECT_STREQ(decoded.GetText(), "a=1\n");
    EXPECT_STREQ(decoded.GetVersionText(), "");
}

TEST(OptionsDataMsg, SameBytesAsVersionOneLackTheSoftwareVersion) {
    Bytes bytes = B(kOptionsDataV0);
    bytes[1] = 0x01;
    TraceCapture trace;
    OptionsDataMsg decoded(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_FALSE(decoded.IsDecoded());
    EXPECT_EQ(trace.texts(0),
              std::vector<std::string>{"OptionsDataMsg::XdrProc: XdrStringPacked failed\n"});
    // What decoded before the failure stays.
    EXPECT_STREQ(decoded.GetText(), "a=1\n");
    EXPECT_STREQ(decoded.GetVersionText(), "");
}

TEST(OptionsDataMsg, EmptyAndUnsetTextsCodeAsZeroLength) {
    OptionsDataMsg unset;
    EXPECT_EQ(Encoded(unset), B(kOptionsDataEmpty));
    OptionsDataMsg empty;
    empty.SetText("");
    EXPECT_EQ(Encoded(empty), B(kOptionsDataEmpty));
    empty.SetText(nullptr);
    EXPECT_EQ(empty.GetText(), nullptr);

    OptionsDataMsg decoded(kOptionsDataEmpty, sizeof kOptionsDataEmpty);
    ASSERT_TRUE(decoded.IsDecoded());
    ASSERT_NE(decoded.GetText(), nullptr);
    EXPECT_STREQ(decoded.GetText(), "");
    EXPECT_STREQ(decoded.GetVersionText(), "");
}

// Version 1, a text of `length` bytes of 'k' (padded), an empty software version.
Bytes OptionsDataWithText(uint32_t length) {
    Bytes bytes;
    PutWord(&bytes, 0x00010019);
    PutWord(&bytes, length);
    bytes.insert(bytes.end(), length, 'k');
    bytes.insert(bytes.end(), (4 - length % 4) % 4, 0);
    PutWord(&bytes, 0);
    return bytes;
}

TEST(OptionsDataMsg, TextBoundIsInclusive) {
    const Bytes atBound = OptionsDataWithText(131072);
    OptionsDataMsg decoded(atBound.data(), static_cast<uint32_t>(atBound.size()));
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_EQ(strlen(decoded.GetText()), 131072u);
    EXPECT_EQ(Encoded(decoded), atBound);

    const Bytes beyond = OptionsDataWithText(131073);
    TraceCapture trace;
    OptionsDataMsg refused(beyond.data(), static_cast<uint32_t>(beyond.size()));
    EXPECT_FALSE(refused.IsDecoded());
    EXPECT_EQ(refused.GetText(), nullptr);
    EXPECT_EQ(trace.texts(0),
              std::vector<std::string>{"OptionsDataMsg::XdrProc: XdrStringPadded failed\n"});

    // The sender refuses it too.
    OptionsDataMsg tooLong;
    tooLong.SetText(std::string(131073, 'k').c_str());
    SmartXDRBuffer buffer;
    EXPECT_FALSE(tooLong.EncodeWithLength(&buffer, false));
}

TEST(OptionsDataMsg, TextLengthBeyondTheDataFails) {
    const uint8_t claimsMore[] = {
        0x00, 0x00, 0x00, 0x19,  // header: version 0, type 25
        0x00, 0x00, 0x01, 0x00,  // option text length 256
        'a',  'b',  'c',  'd',   // but only 4 bytes follow
    };
    TraceCapture trace;
    OptionsDataMsg decoded(claimsMore, sizeof claimsMore);
    EXPECT_FALSE(decoded.IsDecoded());
    EXPECT_EQ(decoded.GetText(), nullptr);
    EXPECT_EQ(trace.texts(0),
              std::vector<std::string>{"OptionsDataMsg::XdrProc: XdrStringPadded failed\n"});
}

// A message that already holds a short text decodes a long one into fresh
// memory, not over the end of the old block.
TEST(OptionsDataMsg, DecodingAgainReplacesTheHeldText) {
    OptionsDataMsg message;
    message.SetText("x");
    const Bytes large = OptionsDataWithText(4096);
    ASSERT_TRUE(message.Decode(large.data(), static_cast<uint32_t>(large.size())));
    EXPECT_EQ(strlen(message.GetText()), 4096u);
    ASSERT_TRUE(message.Decode(kOptionsDataV1, sizeof kOptionsDataV1));
    EXPECT_STREQ(message.GetText(), "abc");
}

TEST(OptionsDataMsg, EveryCutFailsAndLogsTheStepItReached) {
    ForEachCut(B(kOptionsDataV1), [](const void* cut, uint32_t n) {
        // Header 0-3, option text 4-11, software version 12-20. Cut at 11 only the
        // text's padding is missing, which a text ending the data may omit.
        const char* expected = n < 4    ? "OptionsDataMsg::XdrProc: Message::XdrProc failed\n"
                               : n < 11 ? "OptionsDataMsg::XdrProc: XdrStringPadded failed\n"
                                        : "OptionsDataMsg::XdrProc: XdrStringPacked failed\n";
        TraceCapture trace;
        OptionsDataMsg decoded(cut, n);
        EXPECT_FALSE(decoded.IsDecoded());
        EXPECT_EQ(trace.texts(0), std::vector<std::string>{expected});
    });
}

// ---------------------------------------------------------------- VKBOptionsDataMsg

TEST(VKBOptionsDataMsg, VersionOneAddsTheExtraValueAfterTheText) {
    VKBOptionsDataMsg built(4, 7, 0x0004002A, Morvane::string("abcde"), 0x11223344);
    EXPECT_EQ(built.GetVersion(), 1);
    EXPECT_EQ(built.GetTime(), 0u);
    built.SetLocalText("held here only");
    EXPECT_EQ(Encoded(built), B(kVkbDataV1));

    VKBOptionsDataMsg decoded(kVkbDataV1, sizeof kVkbDataV1);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_EQ(decoded.GetVersion(), 1);
    EXPECT_EQ(decoded.GetChangeType(), 4);
    EXPECT_EQ(decoded.GetNetwork(), 7);
    EXPECT_EQ(decoded.GetRemote(), 0x0004002A);
    EXPECT_STREQ(decoded.GetOptionText().c_str(), "abcde");
    EXPECT_EQ(decoded.GetExtraValue(), 0x11223344);
    EXPECT_STREQ(decoded.GetLocalText().c_str(), "");
}

TEST(VKBOptionsDataMsg, VersionZeroEndsAfterTheText) {
    VKBOptionsDataMsg built(4, 7, 0x0004002A, Morvane::string("abcde"), 0x11223344);
    built.SetVersion(0);
    EXPECT_EQ(Encoded(built), B(kVkbDataV0));

    VKBOptionsDataMsg decoded(kVkbDataV0, sizeof kVkbDataV0);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_EQ(decoded.GetVersion(), 0);
    EXPECT_STREQ(decoded.GetOptionText().c_str(), "abcde");
    EXPECT_EQ(decoded.GetExtraValue(), 0);

    // The same bytes read as version 1 miss the extra value.
    Bytes asV1 = B(kVkbDataV0);
    asV1[1] = 0x01;
    VKBOptionsDataMsg missing(asV1.data(), static_cast<uint32_t>(asV1.size()));
    EXPECT_FALSE(missing.IsDecoded());
    EXPECT_EQ(missing.GetChangeType(), 4);  // decoded before the failure
}

TEST(VKBOptionsDataMsg, EveryCutFails) { ExpectEveryCutFails<VKBOptionsDataMsg>(B(kVkbDataV1)); }

TEST(VKBOptionsDataMsg, SharesTheCallersText) {
    Morvane::string text("[group]\nkey=1\n");
    VKBOptionsDataMsg message(0, 0, 0, text, 0);
    EXPECT_EQ(message.GetOptionText().c_str(), text.c_str());
    QuarnOptUpdateMsg update(1, text);
    EXPECT_EQ(update.GetOptionText().c_str(), text.c_str());
    QuarnOptRequestRspMsg answer(true, text);
    EXPECT_EQ(answer.GetOptionText().c_str(), text.c_str());
}

TEST(VKBOptionsDataMsg, ChangeTypeTexts) {
    ResetNmdidNameDefaults();  // type names are their codes: remote 0x0004002A reads "1.42"
    const struct {
        int32_t type;
        int32_t network;
        const char* text;
    } cases[] = {
        {0, 9, "MOD_GLOBAL"},
        {1, 9, "ADD_NETWORK net 9"},
        {2, -3, "MOD_NETWORK net -3"},
        {3, 9, "DEL_NETWORK net 9"},
        {4, 9, "ADD_REMOTE net 9 remote 1.42"},
        {5, 9, "MOD_REMOTE net 9 remote 1.42"},
        {6, 9, "DEL_REMOTE net 9 remote 1.42"},
        {7, 9, "MOD_SYSTEM"},
        {8, 9, "MOD_CONFIG"},
        {9, 9, "ADD_BLADE"},
        {10, 9, "DEL_BLADE"},
        {11, 9, "MOD_HEARTBEAT"},
        {12, 9, "TYPE_DOESNT_MATTER"},
        {13, 300, "ADD_VLAN vlan 300"},
        {14, 300, "MOD_VLAN vlan 300"},
        {15, 300, "DEL_VLAN vlan 300"},
        {16, 9, "MOD_GLOBAL_SMALL"},
        {17, 9, "UNDEFINED"},
        {18, 9, "CONFIRM_CONFIG"},
        {19, 9, "UNKNOWN type 19"},
        {-1, 9, "UNKNOWN type -1"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(VKBOptionsDataMsg::ChangeTypeText(c.type, c.network, 0x0004002A).c_str(),
                     c.text)
            << c.type;
    }
}

// ---------------------------------------------------------------- the one-word and two-word
// classes

TEST(OptionsMessages, FixedFieldClassesMatchTheirBytes) {
    {
        OptionsDownloadRspMsg built(OptionsDownloadRspMsg::kWritten);
        EXPECT_EQ(Encoded(built), B(kDownloadRsp));
        OptionsDownloadRspMsg decoded(kDownloadRsp, sizeof kDownloadRsp);
        ASSERT_TRUE(decoded.IsDecoded());
        EXPECT_EQ(decoded.GetResult(), 3);
    }
    {
        NmsOptionsReqMsg built;
        EXPECT_EQ(Encoded(built), B(kNmsOptionsReqDefault));
        NmsOptionsReqMsg decoded(kNmsOptionsReqValues, sizeof kNmsOptionsReqValues);
        ASSERT_TRUE(decoded.IsDecoded());
        EXPECT_EQ(decoded.GetFirstValue(), 1);
        EXPECT_EQ(decoded.GetSecondValue(), -2);
        EXPECT_EQ(Encoded(decoded), B(kNmsOptionsReqValues));
    }
    {
        VKBOptionsRspMsg built(12);
        EXPECT_EQ(Encoded(built), B(kVkbRsp));
        VKBOptionsRspMsg decoded(kVkbRsp, sizeof kVkbRsp);
        ASSERT_TRUE(decoded.IsDecoded());
        EXPECT_EQ(decoded.GetStatus(), 12);
    }
    {
        QuarnOptUpdateRspMsg built(1);
        built.SetLocalText("held here only");
        EXPECT_EQ(Encoded(built), B(kQuarnUpdateRsp));
        QuarnOptUpdateRspMsg decoded(kQuarnUpdateRsp, sizeof kQuarnUpdateRsp);
        ASSERT_TRUE(decoded.IsDecoded());
        EXPECT_EQ(decoded.GetStatus(), 1);
        EXPECT_STREQ(decoded.GetLocalText().c_str(), "");
    }
    {
        QuarnOptRequestMsg built(5);
        EXPECT_EQ(Encoded(built), B(kQuarnRequest));
        QuarnOptRequestMsg decoded(kQuarnRequest, sizeof kQuarnRequest);
        ASSERT_TRUE(decoded.IsDecoded());
        EXPECT_EQ(decoded.GetNode(), 5);
    }
    {
        ZEVNmsHeartbeatMsg built(-5, 0xFFFFFFFEu, 1);
        EXPECT_EQ(Encoded(built), B(kZevHeartbeat));
        ZEVNmsHeartbeatMsg decoded(kZevHeartbeat, sizeof kZevHeartbeat);
        ASSERT_TRUE(decoded.IsDecoded());
        EXPECT_EQ(decoded.GetFirstValue(), -5);
        EXPECT_EQ(decoded.GetSecondValue(), 0xFFFFFFFEu);
        EXPECT_TRUE(decoded.GetFlag());
    }
}

TEST(OptionsMessages, TextClassesMatchTheirBytes) {
    QuarnOptUpdateMsg update(2, Morvane::string("k=v"));
    EXPECT_EQ(Encoded(update), B(kQuarnUpdate));
    QuarnOptUpdateMsg updateIn(kQuarnUpdate, sizeof kQuarnUpdate);
    ASSERT_TRUE(updateIn.IsDecoded());
    EXPECT_EQ(updateIn.GetNode(), 2);
    EXPECT_STREQ(updateIn.GetOptionText().c_str(), "k=v");

    QuarnOptRequestRspMsg answer(true, Morvane::string("x"));
    EXPECT_EQ(answer.GetType(), 930);
    EXPECT_EQ(Encoded(answer), B(kQuarnRequestRsp));
    QuarnOptRequestRspMsg answerIn(kQuarnRequestRsp, sizeof kQuarnRequestRsp);
    ASSERT_TRUE(answerIn.IsDecoded());
    EXPECT_TRUE(answerIn.GetSuccess());
    EXPECT_STREQ(answerIn.GetOptionText().c_str(), "x");
    EXPECT_FALSE(answer.XdrProc(nullptr));
}

TEST(ZEVNmsHeartbeatMsg, FlagTakesTheLowEightBits) {
    EXPECT_FALSE(ZEVNmsHeartbeatMsg(0, 0, 0x100).GetFlag());
    EXPECT_TRUE(ZEVNmsHeartbeatMsg(0, 0, 0x101).GetFlag());
    EXPECT_TRUE(ZEVNmsHeartbeatMsg(0, 0, 0x80).GetFlag());
}

TEST(OptionsMessages, HeartbeatsCopyHeaderAndFields) {
    QuarnNmsHeartbeatMsg built;
    EXPECT_EQ(Encoded(built), B(kQuarnHeartbeatDefault));
    QuarnNmsHeartbeatMsg quarn(kQuarnHeartbeatSet, sizeof kQuarnHeartbeatSet);
    ASSERT_TRUE(quarn.IsDecoded());
    EXPECT_EQ(quarn.GetValue(), -1);
    EXPECT_TRUE(quarn.GetFlag());
    quarn.SetVersion(3);

    QuarnNmsHeartbeatMsg copy(quarn);
    EXPECT_EQ(copy.GetHeader(), quarn.GetHeader());
    EXPECT_EQ(copy.GetValue(), -1);
    EXPECT_TRUE(copy.GetFlag());
    built = quarn;
    EXPECT_EQ(built.GetVersion(), 3);
    EXPECT_EQ(built.GetValue(), -1);

    ZEVNmsHeartbeatMsg zev(-5, 0xFFFFFFFEu, 1);
    zev.SetVersion(2);
    ZEVNmsHeartbeatMsg zevCopy(zev);
    EXPECT_EQ(zevCopy.GetHeader(), zev.GetHeader());
    ZEVNmsHeartbeatMsg other(0, 0, 0);
    other = zev;
    EXPECT_EQ(other.GetHeader(), zev.GetHeader());
    EXPECT_EQ(other.GetFirstValue(), -5);
    EXPECT_EQ(other.GetSecondValue(), 0xFFFFFFFEu);
    EXPECT_TRUE(other.GetFlag());
}

// ---------------------------------------------------------------- status and node texts

TEST(OptionsMessages, StatusTexts) {
    const struct {
        int32_t status;
        const char* text;
    } vkb[] = {
        {0, "OK"},
        {1, "VKB_LOAD_FAIL"},
        {2, "NET_ALREADY_EXIST"},
        {3, "NET_NOT_FOUND"},
        {4, "SYNC_ERROR"},
        {5, "REMOTE_ALREADY_EXIST"},
        {6, "REMOTE_NOT_FOUND"},
        {7, "VKB_WRITE_FILE_FAIL"},
        {8, "BLADE_CFG_LOAD_FAIL"},
        {9, "ADD_BLADE_FAIL"},
        {10, "SAME_OPTION_RCV"},
        {11, "VLAN_NOT_FOUND"},
        {12, "VLAN_ALREADY_EXIST"},
        {13, "UNKNOWN status"},
        {-1, "UNKNOWN status"},
    };
    for (const auto& c : vkb) {
        EXPECT_STREQ(VKBOptionsRspMsg::StatusText(c.status).c_str(), c.text) << c.status;
    }

    // The two Quarn families read 0 and 1 the opposite way round.
    const struct {
        int32_t status;
        const char* update;
        const char* request;
    } quarn[] = {
        {0, "QUARN_LOAD_FAIL", "OK"},
        {1, "OK", "QUARN_LOAD_FAIL"},
        {2, "UNKNOWN status", "UNKNOWN status"},
        {-1, "UNKNOWN status", "UNKNOWN status"},
    };
    for (const auto& c : quarn) {
        EXPECT_STREQ(QuarnOptUpdateRspMsg::StatusText(c.status).c_str(), c.update) << c.status;
        EXPECT_STREQ(QuarnOptRequestMsg::StatusText(c.status).c_str(), c.request) << c.status;
    }
}

TEST(QuarnOptUpdateMsg, NodeTexts) {
    const struct {
        int32_t kind;
        int32_t node;
        const char* text;
    } cases[] = {
        {0, 4, "INI node 4"},     {1, 4, "JSON node 4"},      {-1, 7, "JSON node 7"},
        {2, 4, "UNKNOWN type 2"}, {-2, 4, "UNKNOWN type -2"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(QuarnOptUpdateMsg::NodeText(c.kind, c.node).c_str(), c.text) << c.kind;
    }
}

// ---------------------------------------------------------------- the decoder table

std::vector<Seed> Seeds() {
    return {
        {"OptionsDataMsg", B(kOptionsDataV1)},
        {"OptionsDataMsg-2", B(kOptionsDataV0)},
        {"OptionsDataMsg-3", B(kOptionsDataEmpty)},
        {"OptionsDownloadRspMsg", B(kDownloadRsp)},
        {"NmsOptionsReqMsg", B(kNmsOptionsReqDefault)},
        {"NmsOptionsReqMsg-2", B(kNmsOptionsReqValues)},
        {"VKBOptionsDataMsg", B(kVkbDataV1)},
        {"VKBOptionsDataMsg-2", B(kVkbDataV0)},
        {"VKBOptionsRspMsg", B(kVkbRsp)},
        {"QuarnOptUpdateMsg", B(kQuarnUpdate)},
        {"QuarnOptUpdateRspMsg", B(kQuarnUpdateRsp)},
        {"QuarnOptRequestMsg", B(kQuarnRequest)},
        {"QuarnOptRequestRspMsg", B(kQuarnRequestRsp)},
        {"QuarnNmsHeartbeatMsg", B(kQuarnHeartbeatDefault)},
        {"QuarnNmsHeartbeatMsg-2", B(kQuarnHeartbeatSet)},
        {"ZEVNmsHeartbeatMsg", B(kZevHeartbeat)},
    };
}

// The first row, of the class coded without a header, is checked beside that
// class's own tests.
TEST(OptionsMessageDecoders, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(OptionsMessageDecoders().subspan(1), Seeds());
}

TEST(OptionsMessageDecoders, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
