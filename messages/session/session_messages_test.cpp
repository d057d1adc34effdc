#include "messages/session/session_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/core/nmdid.h"
#include "foundation/testing/test_support.h"
#include "messages/session/session_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using Morvane::CCDPMsg;
using Morvane::ServiceActionRequest;
using Morvane::ServiceActionResponse;
using namespace Morvane::Testing;

// ---------------------------------------------------------------- golden vectors

const uint8_t kChallengeReq[] = {
    0x00, 0x00, 0x00, 0x0D,  // header: version 0, type 13
    0x01, 0x02, 0x03, 0x04,  // challenge
};

const uint8_t kChallengeReqDefault[] = {
    0x00, 0x00, 0x00, 0x0D,  // header: version 0, type 13
    0x00, 0x00, 0x00, 0x00,  // challenge 0, as the modem sends it
};

const uint8_t kChallengeRsp[] = {
    0x00, 0x00, 0x00, 0x0E,                         // header: version 0, type 14
    0x00, 0x00, 0x00, 0x05,                         // user name length 5
    'a',  'd',  'm',  'i',  'n', 0x00, 0x00, 0x00,  // "admin" and 3 bytes of padding
    0x00, 0x00, 0x00, 0x04,                         // password length 4
    'p',  '@',  's',  's',                          // "p@ss", no padding
};

const uint8_t kSecureStatus[] = {
    0x00, 0x00, 0x00, 0x10,  // header: version 0, type 16
    0x00, 0x00, 0x00, 0x01,  // accepted
};

const uint8_t kKeepAlive[] = {
    0x00, 0x00, 0x27, 0x0F,                         // header: version 0, type 9999
    0x00, 0x00, 0x00, 0x0D,                         // text length 13
    'T',  'C',  'P',  ' ',  'K', 'E',  'E',  'P',   //
    'A',  'L',  'I',  'V',  'E', 0x00, 0x00, 0x00,  // "TCP KEEPALIVE", 3 bytes of padding
};

const uint8_t kAppVersionReq[] = {
    0x00, 0x00, 0x02, 0x58,  // header: version 0, type 600, no fields
};

const uint8_t kAppVersionRsp[] = {
    0x00, 0x00, 0x02, 0x59,                         // header: version 0, type 601
    0x00, 0x00, 0x00, 0x08,                         // build label length 8
    '2',  '1',  '_',  '0',  '_', '1',  '_',  '3',   // "21_0_1_3"
    0x00, 0x00, 0x00, 0x0B,                         // build type length 11
    'F',  'i',  'n',  'a',  'l', '_',  'B',  'u',   //
    'i',  'l',  'd',  0x00,                         // "Final_Build", 1 byte of padding
    0x00, 0x00, 0x00, 0x05,                         // build information length 5
    'b',  'u',  'i',  'l',  't', 0x00, 0x00, 0x00,  // "built", 3 bytes of padding
    0x00, 0x00, 0x00, 0x08,                         // software version length 8
    '2',  '1',  '.',  '0',  '.', '1',  '.',  '3',   // "21.0.1.3"
};

const uint8_t kAppVersionRspDefault[] = {
    0x00, 0x00, 0x02, 0x59,  // header: version 0, type 601
    0x00, 0x00, 0x00, 0x00,  // build label unset: empty
    0x00, 0x00, 0x00, 0x00,  // build type unset: empty
    0x00, 0x00, 0x00, 0x00,  // build information unset: empty
    0x00, 0x00, 0x00, 0x00,  // software version empty
};

const uint8_t kVersionsReq[] = {
    0x00, 0x00, 0x00, 0xA0,  // header: version 0, type 160, no fields
};

const uint8_t kVersionsRsp[] = {
    0x00, 0x00, 0x00, 0xA1,                         // header: version 0, type 161
    0x00, 0x00, 0x00, 0x06,                         // program name length 6
    't',  'a',  'l',  'v',  'o', 'r',  0x00, 0x00,  // "talvor", 2 bytes of padding
    0x00, 0x00, 0x00, 0x08,                         // software version length 8
    '2',  '1',  '.',  '0',  '.', '1',  '.',  '3',   // "21.0.1.3"
    0x00, 0x00, 0x00, 0x08,                         // build label length 8
    '2',  '1',  '_',  '0',  '_', '1',  '_',  '3',   // "21_0_1_3"
    0x00, 0x00, 0x00, 0x0B,                         // build type length 11
    'F',  'i',  'n',  'a',  'l', '_',  'B',  'u',   //
    'i',  'l',  'd',  0x00,                         // "Final_Build", 1 byte of padding
    0x00, 0x00, 0x00, 0x05,                         // build information length 5
    'b',  'u',  'i',  'l',  't', 0x00, 0x00, 0x00,  // "built", 3 bytes of padding
    0x00, 0x00, 0x00, 0x08,                         // file name length 8
    'o',  'p',  't',  's',  '.', 'x',  'm',  'l',   // "opts.xml"
    0x00, 0x00, 0x00, 0x0C,                         // FPGA images length 12
    'r',  'x',  ':',  '1',  '2', ',',  ' ',  't',   //
    'x',  ':',  '3',  '4',                          // "rx:12, tx:34"
};

const uint8_t kVersionsRspDefault[] = {
    0x00, 0x00, 0x00, 0xA1,  // header: version 0, type 161
    0x00, 0x00, 0x00, 0x00,  // program name
    0x00, 0x00, 0x00, 0x00,  // software version
    0x00, 0x00, 0x00, 0x00,  // build label
    0x00, 0x00, 0x00, 0x00,  // build type
    0x00, 0x00, 0x00, 0x00,  // build information
    0x00, 0x00, 0x00, 0x00,  // file name
    0x00, 0x00, 0x00, 0x00,  // FPGA images: none
};

const uint8_t kRoleChangeReq[] = {
    0x00, 0x00, 0x00, 0x98,  // header: version 0, type 152
    0x00, 0x00, 0x00, 0x01,  // role 1
    0x00, 0x00, 0x00, 0x07,  // request number 7
    0x00, 0x04, 0x00, 0x2A,  // failed device: type 1 << 18 | number 42
    0xFF, 0xFF, 0xFF, 0xFF,  // fourth value -1
    0xAE, 0x00, 0x00, 0x05,  // standby device: (type 300 - 126) << 24 | number 5
};

const uint8_t kRoleChangeRsp[] = {
    0x00, 0x00, 0x00, 0x99,  // header: version 0, type 153
    0x00, 0x00, 0x00, 0x07,  // request number 7
    0x00, 0x00, 0x00, 0x01,  // done
};

const uint8_t kServiceActionReq[] = {
    0x00, 0x00, 0x00, 0x9E,  // header: version 0, type 158
    0x00, 0x00, 0x00, 0x04,  // service length 4
    'i',  'n',  'e',  't',   // "inet"
    0x00, 0x00, 0x00, 0x04,  // action length 4
    's',  't',  'o',  'p',   // "stop"
};

const uint8_t kServiceActionRspRefused[] = {
    0x00, 0x00, 0x00, 0x9F,                      // header: version 0, type 159
    0x00, 0x00, 0x00, 0x00,                      // success false
    0x00, 0x00, 0x00, 0x1B,                      // message length 27
    'U',  'n',  's',  'u',  'p', 'p', 'o', 'r',  //
    't',  'e',  'd',  ' ',  'a', 'c', 't', 'i',  //
    'o',  'n',  ':',  ' ',  'r', 'e', 's', 't',  //
    'a',  'r',  't',  0x00,                      // "Unsupported action: restart", 1 byte of padding
};

const uint8_t kServiceActionRspDone[] = {
    0x00, 0x00, 0x00, 0x9F,  // header: version 0, type 159
    0x00, 0x00, 0x00, 0x01,  // success true
    0x00, 0x00, 0x00, 0x00,  // message empty
};

const uint8_t kVariableReset[] = {
    0x00, 0x00, 0x00, 0x97,  // header: version 0, type 151
    0x00, 0x04, 0x00, 0x2A,  // device: type 1 << 18 | number 42
    0x00, 0x00, 0x00, 0x03,  // level 3: no action of its own
};

const uint8_t kOfflineReq[] = {
    0x00, 0x00, 0x00, 0x41,  // header: version 0, type 65, no fields
};

const uint8_t kOfflineRsp[] = {
    0x00, 0x00, 0x00, 0x42,  // header: version 0, type 66
    0x00, 0x00, 0x00, 0x01,  // done
};

const uint8_t kCcdpHello[] = {
    0x00, 0x00, 0x03, 0xB6,  // header: version 0, type 950
    0x00, 0x00, 0x00, 0x03,  // code 3: hello
    0x00, 0x00, 0x00, 0x2A,  // sequence 42
    0x00, 0x00, 0x00, 0x01,  // flags; nothing follows them
};

const uint8_t kCcdpTrustedCert[] = {
    0x00, 0x00, 0x03, 0xB6,  // header: version 0, type 950
    0x00, 0x00, 0x00, 0x00,  // code 0: trusted certificate
    0x00, 0x00, 0x01, 0x00,  // sequence 256
    0x00, 0x00, 0x00, 0x01,  // flags: bit 0
    0x00, 0x00, 0x00, 0x02,  // name length 2
    'C',  'A',  0x00, 0x00,  // "CA", 2 bytes of padding
    0x00, 0x00, 0x00, 0x05,  // number 5
    0x00, 0x00, 0x00, 0x04,  // payload length 4
    'P',  'E',  'M',  '!',   // "PEM!"
};

const uint8_t kCcdpHelloAnswer[] = {
    0x00, 0x00, 0x03, 0xB6,  // header: version 0, type 950
    0x00, 0x00, 0x00, 0x04,  // code 4: hello answer
    0x00, 0x00, 0x00, 0x2A,  // sequence 42
    0x00, 0x00, 0x00, 0x03,  // flags
    0x00, 0x00, 0x00, 0x01,  // name 0 length 1
    'a',  0x00, 0x00, 0x00,  // "a", 3 bytes of padding
    0x00, 0x00, 0x00, 0x01,  // number 0: 1
    0x00, 0x00, 0x00, 0x02,  // name 1 length 2
    'b',  'b',  0x00, 0x00,  // "bb", 2 bytes of padding
    0x00, 0x00, 0x00, 0x02,  // number 1: 2
    0x00, 0x00, 0x00, 0x03,  // name 2 length 3
    'c',  'c',  'c',  0x00,  // "ccc", 1 byte of padding
    0x00, 0x00, 0x00, 0x03,  // number 2: 3
    0x00, 0x00, 0x00, 0x04,  // name 3 length 4
    'd',  'd',  'd',  'd',   // "dddd"
    0xFF, 0xFF, 0xFF, 0xFF,  // number 3: -1
};

const uint8_t kCcdpSolicitation[] = {
    0x00, 0x00, 0x03, 0xB6,  // header: version 0, type 950
    0x00, 0x00, 0x00, 0x05,  // code 5: solicitation
    0x00, 0x00, 0x00, 0x09,  // sequence 9
    0x00, 0x00, 0x00, 0x01,  // flags: solicited
    0x00, 0x00, 0x00, 0x04,  // name length 4
    'C',  'A',  '-',  '1',   // "CA-1"; no number, no payload
};

const uint8_t kCcdpSolicitAnswer[] = {
    0x00, 0x00, 0x03, 0xB6,  // header: version 0, type 950
    0x00, 0x00, 0x00, 0x06,  // code 6: certificate request
    0x00, 0x00, 0x00, 0x0A,  // sequence 10
    0x00, 0x00, 0x00, 0x00,  // flags
    0x00, 0x00, 0x00, 0x03,  // payload length 3
    'R',  'E',  'Q',  0x00,  // "REQ", 1 byte of padding
};

// Every golden vector, by the decoder row that takes it, with the cut lengths
// that still decode: a text that ends the data may omit its padding.
struct Golden {
    const char* row;
    Bytes bytes;
    std::set<uint32_t> decodableCuts;
};

const std::vector<Golden>& Goldens() {
    static const std::vector<Golden> goldens = {
        {"PasswordChallengeReqMsg", B(kChallengeReq), {}},
        {"PasswordChallengeReqMsg", B(kChallengeReqDefault), {}},
        {"PasswordChallengeRspMsg", B(kChallengeRsp), {}},
        {"SecureStatusMsg", B(kSecureStatus), {}},
        {"TCPConnectionKeepAliveMsg", B(kKeepAlive), {21}},
        {"ApplicationVersionRequest", B(kAppVersionReq), {}},
        {"ApplicationVersionResponse", B(kAppVersionRsp), {}},
        {"ApplicationVersionResponse", B(kAppVersionRspDefault), {}},
        {"TalvorVersionsRequest", B(kVersionsReq), {}},
        {"TalvorVersionsResponse", B(kVersionsRsp), {}},
        {"TalvorVersionsResponse", B(kVersionsRspDefault), {}},
        {"RoleChangeReqMsg", B(kRoleChangeReq), {}},
        {"RoleChangeRspMsg", B(kRoleChangeRsp), {}},
        {"ServiceActionRequest", B(kServiceActionReq), {}},
        {"ServiceActionResponse", B(kServiceActionRspRefused), {39}},
        {"ServiceActionResponse", B(kServiceActionRspDone), {}},
        {"VariableResetRequestMsg", B(kVariableReset), {}},
        {"OfflineReqMsg", B(kOfflineReq), {}},
        {"OfflineRspMsg", B(kOfflineRsp), {}},
        {"CCDPMsg", B(kCcdpHello), {}},
        {"CCDPMsg", B(kCcdpTrustedCert), {}},
        {"CCDPMsg", B(kCcdpHelloAnswer), {}},
        {"CCDPMsg", B(kCcdpSolicitation), {}},
        {"CCDPMsg", B(kCcdpSolicitAnswer), {23}},
    };
    return goldens;
}

// The goldens as fuzz seeds: a class's first golden under its own name, the
// further ones numbered from 2 in the order above.
std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    std::map<std::string, int> count;
    for (const Golden& golden : Goldens()) {
        const int n = ++count[golden.row];
        seeds.push_back(
            {n == 1 ? golden.row : golden.row + ("-" + std::to_string(n)), golden.bytes});
    }
    return seeds;
}

// ---------------------------------------------------------------- every class

TEST(SessionMessages, EveryRowDecodesItsGoldenVectorsAndNoCutOfThem) {
    ExpectOneRowPerClass(SessionMessageDecoders(), Seeds());
    for (const Golden& golden : Goldens()) {
        const MessageDecoder* row = FindRow(SessionMessageDecoders(), golden.row);
        ASSERT_NE(row, nullptr) << golden.row;
        const uint32_t size = static_cast<uint32_t>(golden.bytes.size());
        ForEachCut(golden.bytes, [&](const void* cut, uint32_t n) {
            EXPECT_EQ(row->decode(cut, n), golden.decodableCuts.count(n) == 1)
                << golden.row << " of " << size;
        });
    }
}

TEST(SessionMessages, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

TEST(SessionMessages, FieldlessRequestsAreTheHeaderAlone) {
    ApplicationVersionRequest appVersion;
    TalvorVersionsRequest versions;
    OfflineReqMsg offline;
    EXPECT_EQ(Encoded(appVersion), B(kAppVersionReq));
    EXPECT_EQ(Encoded(versions), B(kVersionsReq));
    EXPECT_EQ(Encoded(offline), B(kOfflineReq));
}

TEST(SessionMessages, DecodedHeaderReplacesTheConstructedOne) {
    // A receiver picks the class by type; the bytes decide the header.
    const uint8_t other[] = {0x00, 0x02, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00};
    OfflineRspMsg decoded(other, sizeof other);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_EQ(decoded.GetVersion(), 2);
    EXPECT_FALSE(decoded.GetDone());
}

// ---------------------------------------------------------------- challenge

TEST(PasswordChallengeReqMsg, CodesTheChallengeBigEndian) {
    PasswordChallengeReqMsg byDefault;
    EXPECT_EQ(Encoded(byDefault), B(kChallengeReqDefault));
    PasswordChallengeReqMsg built(0x01020304);
    EXPECT_EQ(Encoded(built), B(kChallengeReq));

    PasswordChallengeReqMsg decoded(kChallengeReq, sizeof kChallengeReq);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_EQ(decoded.GetChallenge(), 0x01020304);
}

TEST(PasswordChallengeRspMsg, CodesUserNameThenPassword) {
    PasswordChallengeRspMsg built(Morvane::string("admin"), Morvane::string("p@ss"));
    EXPECT_EQ(Encoded(built), B(kChallengeRsp));

    PasswordChallengeRspMsg decoded(kChallengeRsp, sizeof kChallengeRsp);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_STREQ(decoded.GetUserName().c_str(), "admin");
    EXPECT_STREQ(decoded.GetPassword(), "p@ss");

    PasswordChallengeRspMsg empty;
    EXPECT_STREQ(empty.GetUserName().c_str(), "");
    EXPECT_STREQ(empty.GetPassword(), "");
}

TEST(PasswordChallengeRspMsg, KeepsAPasswordCopyOfItsOwn) {
    // The message wipes its copy when it goes; the caller's text must survive.
    Morvane::string password("s3cret");
    {
        PasswordChallengeRspMsg message(Morvane::string("admin"), password);
        EXPECT_NE(message.GetPassword(), password.c_str());
        message.SetPassword("other");
        EXPECT_STREQ(message.GetPassword(), "other");
        ASSERT_TRUE(message.Decode(kChallengeRsp, sizeof kChallengeRsp));
        EXPECT_STREQ(message.GetPassword(), "p@ss");
    }
    EXPECT_STREQ(password.c_str(), "s3cret");
}

TEST(PasswordChallengeRspMsg, VerifyHandsThePasswordToTheCheckOnlyForTheExactUser) {
    static std::string seen;
    const auto check = [](const char* password, const char* storedHash) {
        seen = password;
        return strcmp(storedHash, "good") == 0;
    };
    PasswordChallengeRspMsg decoded(kChallengeRsp, sizeof kChallengeRsp);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_TRUE(decoded.Verify("admin", "good", check));
    EXPECT_EQ(seen, "p@ss");
    EXPECT_FALSE(decoded.Verify("admin", "bad", check));
    seen.clear();
    for (const char* user : {"Admin", "admin ", "admi", "root"}) {
        EXPECT_FALSE(decoded.Verify(user, "good", check)) << user;
    }
    EXPECT_TRUE(seen.empty()) << "the check ran for another user";
    EXPECT_FALSE(decoded.Verify(nullptr, "good", check));
    EXPECT_FALSE(decoded.Verify("admin", nullptr, check));
    EXPECT_FALSE(decoded.Verify("admin", "good", nullptr));
}

TEST(SecureStatusMsg, AnyNonZeroWordIsAccepted) {
    SecureStatusMsg built(true);
    EXPECT_EQ(Encoded(built), B(kSecureStatus));
    SecureStatusMsg byDefault;
    EXPECT_FALSE(byDefault.GetAccepted());

    const uint8_t high[] = {0x00, 0x00, 0x00, 0x10, 0x80, 0x00, 0x00, 0x00};
    SecureStatusMsg decoded(high, sizeof high);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_TRUE(decoded.GetAccepted());
}

// ---------------------------------------------------------------- keep-alive

TEST(TCPConnectionKeepAliveMsg, DefaultTextIsAHeapCopy) {
    TCPConnectionKeepAliveMsg message;
    ASSERT_NE(message.GetText(), nullptr);
    EXPECT_NE(message.GetText(), TCPConnectionKeepAliveMsg::kDefaultText);
    EXPECT_EQ(Encoded(message), B(kKeepAlive));

    TCPConnectionKeepAliveMsg decoded(kKeepAlive, sizeof kKeepAlive);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_STREQ(decoded.GetText(), "TCP KEEPALIVE");

    // A failed decode leaves the text unset rather than the default.
    TCPConnectionKeepAliveMsg failed(kKeepAlive, 6);
    EXPECT_FALSE(failed.IsDecoded());
    EXPECT_EQ(failed.GetText(), nullptr);
    message.SetText(nullptr);
    EXPECT_EQ(Encoded(message), Bytes({0x00, 0x00, 0x27, 0x0F, 0x00, 0x00, 0x00, 0x00}));
}

TEST(TCPConnectionKeepAliveMsg, TextIsBoundedAt131072) {
    for (uint32_t length : {131072u, 131073u}) {
        Bytes bytes;
        PutWord(&bytes, 9999);
        PutWord(&bytes, length);
        bytes.resize(bytes.size() + length + 3, 'k');
        TCPConnectionKeepAliveMsg decoded(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(decoded.IsDecoded(), length == 131072u) << length;
        if (decoded.IsDecoded()) {
            EXPECT_EQ(strlen(decoded.GetText()), length);
        }
    }
}

// ---------------------------------------------------------------- versions

TEST(ApplicationVersionResponse, UnsetTextsCodeAsEmpty) {
    ApplicationVersionResponse byDefault;
    EXPECT_EQ(byDefault.GetBuildLabel(), nullptr);
    EXPECT_EQ(Encoded(byDefault), B(kAppVersionRspDefault));

    ApplicationVersionResponse built;
    built.SetBuildLabel("21_0_1_3");
    built.SetBuildType("Final_Build");
    built.SetBuildInformation("built");
    built.SetSoftwareVersion(Morvane::string("21.0.1.3"));
    EXPECT_EQ(Encoded(built), B(kAppVersionRsp));

    ApplicationVersionResponse decoded(kAppVersionRsp, sizeof kAppVersionRsp);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_STREQ(decoded.GetBuildLabel(), "21_0_1_3");
    EXPECT_STREQ(decoded.GetBuildType(), "Final_Build");
    EXPECT_STREQ(decoded.GetBuildInformation(), "built");
    EXPECT_STREQ(decoded.GetSoftwareVersion().c_str(), "21.0.1.3");
}

TEST(ApplicationVersionResponse, DecodingAgainReplacesHeldTexts) {
    ApplicationVersionResponse message;
    message.SetBuildLabel("a much longer label than the one that arrives");
    message.SetBuildType("x");
    ASSERT_TRUE(message.Decode(kAppVersionRsp, sizeof kAppVersionRsp));
    EXPECT_STREQ(message.GetBuildLabel(), "21_0_1_3");
    EXPECT_STREQ(message.GetBuildType(), "Final_Build");
    ASSERT_TRUE(message.Decode(kAppVersionRspDefault, sizeof kAppVersionRspDefault));
    EXPECT_STREQ(message.GetBuildLabel(), "");
}

TEST(SessionMessages, OverlongAndNegativeTextLengthsFailWithoutAllocating) {
    // Each text field in turn claims more bytes than follow it; the lengths
    // read as negative counts must not become allocations either.
    for (uint32_t length : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 9u}) {
        Bytes challenge;
        PutWord(&challenge, 14);
        PutWord(&challenge, length);
        challenge.resize(challenge.size() + 8, 'u');
        PasswordChallengeRspMsg rsp(challenge.data(), static_cast<uint32_t>(challenge.size()));
        EXPECT_FALSE(rsp.IsDecoded()) << length;

        Bytes version;
        PutWord(&version, 601);
        PutWord(&version, length);
        version.resize(version.size() + 8, 'v');
        ApplicationVersionResponse app(version.data(), static_cast<uint32_t>(version.size()));
        EXPECT_FALSE(app.IsDecoded()) << length;
        EXPECT_EQ(app.GetBuildLabel(), nullptr);

        Bytes keepAlive;
        PutWord(&keepAlive, 9999);
        PutWord(&keepAlive, length);
        keepAlive.resize(keepAlive.size() + 8, 'k');
        TCPConnectionKeepAliveMsg alive(keepAlive.data(), static_cast<uint32_t>(keepAlive.size()));
        EXPECT_FALSE(alive.IsDecoded()) << length;

        Bytes ccdp;
        PutWord(&ccdp, 950);
        PutWord(&ccdp, 6);  // code 6: a payload follows the flags
        PutWord(&ccdp, 1);
        PutWord(&ccdp, 0);
        PutWord(&ccdp, length);
        ccdp.resize(ccdp.size() + 8, 'p');
        CCDPMsg cert(ccdp.data(), static_cast<uint32_t>(ccdp.size()));
        EXPECT_FALSE(cert.IsDecoded()) << length;
    }
}

TEST(TalvorVersionsResponse, CodesTheSevenTextsInOrder) {
    TalvorVersionsResponse byDefault;
    EXPECT_EQ(Encoded(byDefault), B(kVersionsRspDefault));

    TalvorVersionsResponse built;
    built.SetProgramName("talvor");
    built.SetSoftwareVersion("21.0.1.3");
    built.SetBuildLabel("21_0_1_3");
    built.SetBuildType("Final_Build");
    built.SetBuildInformation("built");
    built.SetFileName("opts.xml");
    ASSERT_TRUE(built.AddFpgaImage("rx", "12"));
    ASSERT_TRUE(built.AddFpgaImage("tx", "34"));
    EXPECT_EQ(Encoded(built), B(kVersionsRsp));

    TalvorVersionsResponse decoded(kVersionsRsp, sizeof kVersionsRsp);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_STREQ(decoded.GetProgramName().c_str(), "talvor");
    EXPECT_STREQ(decoded.GetSoftwareVersion().c_str(), "21.0.1.3");
    EXPECT_STREQ(decoded.GetBuildLabel().c_str(), "21_0_1_3");
    EXPECT_STREQ(decoded.GetBuildType().c_str(), "Final_Build");
    EXPECT_STREQ(decoded.GetBuildInformation().c_str(), "built");
    EXPECT_STREQ(decoded.GetFileName().c_str(), "opts.xml");
    EXPECT_STREQ(decoded.GetFpgaImages().c_str(), "rx:12, tx:34");

    TalvorVersionsResponse none(kVersionsRspDefault, sizeof kVersionsRspDefault);
    ASSERT_TRUE(none.IsDecoded());
    EXPECT_TRUE(none.GetFpgaImages().IsEmpty());
}

// ---------------------------------------------------------------- service requests

TEST(RoleChangeReqMsg, CodesFiveSignedWordsWithPackedDeviceIds) {
    RoleChangeReqMsg byDefault;
    EXPECT_EQ(Encoded(byDefault), Bytes({0x00, 0x00, 0x00, 0x98, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0}));

    RoleChangeReqMsg built;
    built.SetRole(1);
    built.SetRequestNumber(7);
    built.SetFailedDevice(NMDID(42, 1));
    built.SetFourthValue(-1);
    built.SetStandbyDevice(NMDID(5, 300));
    EXPECT_EQ(Encoded(built), B(kRoleChangeReq));

    RoleChangeReqMsg decoded(kRoleChangeReq, sizeof kRoleChangeReq);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_EQ(decoded.GetRole(), 1);
    EXPECT_EQ(decoded.GetRequestNumber(), 7);
    EXPECT_EQ(decoded.GetFailedDevice(), 0x0004002A);
    EXPECT_EQ(decoded.GetFailedDid(), NMDID(42, 1));
    EXPECT_EQ(decoded.GetFourthValue(), -1);
    EXPECT_EQ(decoded.GetStandbyDevice(), static_cast<int32_t>(0xAE000005u));
    EXPECT_EQ(decoded.GetStandbyDid().GetType(), 300u);
    EXPECT_EQ(decoded.GetStandbyDid().GetNumber(), 5);

    RoleChangeRspMsg answer;
    answer.SetRequestNumber(decoded.GetRequestNumber());
    answer.SetDone(true);
    EXPECT_EQ(Encoded(answer), B(kRoleChangeRsp));
    RoleChangeRspMsg answerDecoded(kRoleChangeRsp, sizeof kRoleChangeRsp);
    ASSERT_TRUE(answerDecoded.IsDecoded());
    EXPECT_EQ(answerDecoded.GetRequestNumber(), 7);
    EXPECT_TRUE(answerDecoded.GetDone());
}

TEST(ServiceActionRequest, CodesServiceThenAction) {
    ServiceActionRequest built;
    built.SetService("inet");
    built.SetAction("stop");
    EXPECT_EQ(Encoded(built), B(kServiceActionReq));

    ServiceActionRequest decoded(kServiceActionReq, sizeof kServiceActionReq);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_STREQ(decoded.GetService().c_str(), "inet");
    EXPECT_STREQ(decoded.GetAction().c_str(), "stop");
}

TEST(ServiceActionResponse, CodesTheVerdictThenTheReason) {
    ServiceActionResponse refused;
    refused.SetMessage(Morvane::string::Format("Unsupported action: %s", "restart"));
    EXPECT_EQ(Encoded(refused), B(kServiceActionRspRefused));
    ServiceActionResponse done;
    done.SetSuccess(true);
    EXPECT_EQ(Encoded(done), B(kServiceActionRspDone));

    ServiceActionResponse decoded(kServiceActionRspRefused, sizeof kServiceActionRspRefused);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_FALSE(decoded.GetSuccess());
    EXPECT_STREQ(decoded.GetMessage().c_str(), "Unsupported action: restart");
}

TEST(VariableResetRequestMsg, CodesDeviceThenLevel) {
    VariableResetRequestMsg built;
    built.SetDevice(NMDID(42, 1));
    built.SetLevel(3);
    EXPECT_EQ(Encoded(built), B(kVariableReset));

    VariableResetRequestMsg decoded(kVariableReset, sizeof kVariableReset);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_EQ(decoded.GetDevice(), 0x0004002A);
    EXPECT_EQ(decoded.GetDid(), NMDID(42, 1));
    EXPECT_EQ(decoded.GetLevel(), 3);
}

TEST(OfflineRspMsg, DefaultsToFalseAndCodesTheValue) {
    OfflineRspMsg byDefault;
    EXPECT_EQ(Encoded(byDefault), Bytes({0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00}));
    OfflineRspMsg built(true);
    EXPECT_EQ(Encoded(built), B(kOfflineRsp));
    OfflineRspMsg decoded(kOfflineRsp, sizeof kOfflineRsp);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_TRUE(decoded.GetDone());
}

// ---------------------------------------------------------------- CCDP

CCDPMsg FullCcdp(uint8_t code) {
    CCDPMsg message;
    message.SetCode(code);
    message.SetSequence(0x01020304);
    message.SetFlags(1);
    for (uint32_t i = 0; i < CCDPMsg::kPairCount; ++i) {
        message.SetName(i, Morvane::string::Format("nam%u", i));
        message.SetNumber(i, static_cast<int32_t>(10 + i));
    }
    message.SetPayload("body");
    return message;
}

TEST(CCDPMsg, TheCodeDecidesWhatFollowsTheFlags) {
    enum Fields { kNone, kPushed, kPairs, kName, kPayload };
    struct Case {
        uint8_t code;
        Fields fields;
        uint32_t length;  // the header and three words, then 8 per text and 4 per number
    };
    const Case cases[] = {
        {0, kPushed, 36},   {1, kPushed, 36},   {2, kPushed, 36},  {22, kPushed, 36},
        {4, kPairs, 64},    {5, kName, 24},     {6, kPayload, 24}, {10, kPayload, 24},
        {20, kPayload, 24}, {21, kPayload, 24}, {3, kNone, 16},    {7, kNone, 16},
        {8, kNone, 16},     {9, kNone, 16},     {11, kNone, 16},   {19, kNone, 16},
        {23, kNone, 16},    {40, kNone, 16},    {41, kNone, 16},   {255, kNone, 16},
    };
    for (const Case& c : cases) {
        CCDPMsg built = FullCcdp(c.code);
        const Bytes bytes = Encoded(built);
        EXPECT_EQ(bytes.size(), c.length) << int{c.code};

        // Trailing bytes after the last field the code calls for are ignored.
        Bytes padded = bytes;
        padded.resize(padded.size() + 12, 0xEE);
        CCDPMsg decoded(padded.data(), static_cast<uint32_t>(padded.size()));
        ASSERT_TRUE(decoded.IsDecoded()) << int{c.code};
        EXPECT_EQ(decoded.GetCode(), c.code);
        EXPECT_EQ(decoded.GetSequence(), 0x01020304u);
        EXPECT_EQ(decoded.GetFlags(), 1);
        const bool firstPair = c.fields == kPushed || c.fields == kPairs || c.fields == kName;
        EXPECT_STREQ(decoded.GetName(0).c_str(), firstPair ? "nam0" : "") << int{c.code};
        EXPECT_EQ(decoded.GetNumber(0), c.fields == kPushed || c.fields == kPairs ? 10 : 0);
        EXPECT_STREQ(decoded.GetName(3).c_str(), c.fields == kPairs ? "nam3" : "");
        EXPECT_EQ(decoded.GetNumber(3), c.fields == kPairs ? 13 : 0);
        EXPECT_STREQ(decoded.GetPayload().c_str(),
                     c.fields == kPushed || c.fields == kPayload ? "body" : "")
            << int{c.code};
    }
}

TEST(CCDPMsg, GoldenVectorsByCode) {
    CCDPMsg hello;
    hello.SetCode(3);
    hello.SetSequence(42);
    hello.SetFlags(1);
    hello.SetName(0, "never coded for a hello");
    hello.SetConnectionId(77);  // held only
    EXPECT_EQ(Encoded(hello), B(kCcdpHello));

    CCDPMsg trusted;
    trusted.SetSequence(256);
    trusted.SetFlags(1);
    trusted.SetName(0, "CA");
    trusted.SetNumber(0, 5);
    trusted.SetPayload("PEM!");
    EXPECT_EQ(Encoded(trusted), B(kCcdpTrustedCert));

    CCDPMsg answer;
    answer.SetCode(4);
    answer.SetSequence(42);
    answer.SetFlags(3);
    const char* names[] = {"a", "bb", "ccc", "dddd"};
    const int32_t numbers[] = {1, 2, 3, -1};
    for (uint32_t i = 0; i < CCDPMsg::kPairCount; ++i) {
        answer.SetName(i, names[i]);
        answer.SetNumber(i, numbers[i]);
    }
    EXPECT_EQ(Encoded(answer), B(kCcdpHelloAnswer));

    CCDPMsg solicitation;
    solicitation.SetCode(5);
    solicitation.SetSequence(9);
    solicitation.SetFlags(1);
    solicitation.SetName(0, "CA-1");
    solicitation.SetNumber(0, 99);
    EXPECT_EQ(Encoded(solicitation), B(kCcdpSolicitation));

    CCDPMsg request;
    request.SetCode(6);
    request.SetSequence(10);
    request.SetPayload("REQ");
    EXPECT_EQ(Encoded(request), B(kCcdpSolicitAnswer));

    CCDPMsg decoded(kCcdpHelloAnswer, sizeof kCcdpHelloAnswer);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_EQ(decoded.GetCode(), 4);
    EXPECT_EQ(decoded.GetSequence(), 42u);
    EXPECT_EQ(decoded.GetFlags(), 3);
    for (uint32_t i = 0; i < CCDPMsg::kPairCount; ++i) {
        EXPECT_STREQ(decoded.GetName(i).c_str(), names[i]);
        EXPECT_EQ(decoded.GetNumber(i), numbers[i]);
    }
    EXPECT_EQ(decoded.GetConnectionId(), 0u);

    CCDPMsg cert(kCcdpTrustedCert, sizeof kCcdpTrustedCert);
    ASSERT_TRUE(cert.IsDecoded());
    EXPECT_STREQ(cert.GetName(0).c_str(), "CA");
    EXPECT_EQ(cert.GetNumber(0), 5);
    EXPECT_STREQ(cert.GetPayload().c_str(), "PEM!");
}

TEST(CCDPMsg, RefusesANullStreamAndPairsOutOfRange) {
    CCDPMsg message;
    EXPECT_FALSE(message.XdrProc(nullptr));
    EXPECT_FALSE(message.SetName(CCDPMsg::kPairCount, "x"));
    EXPECT_FALSE(message.SetNumber(CCDPMsg::kPairCount, 1));
    EXPECT_STREQ(message.GetName(CCDPMsg::kPairCount).c_str(), "");
    EXPECT_EQ(message.GetNumber(CCDPMsg::kPairCount), 0);
}

}  // namespace
