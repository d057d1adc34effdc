/*
 * Checks the pseudowire, layer-2 and trap messages against wire bytes laid out by hand. Most tests
 * go both ways: a message built with setters must encode to the array, and the receiving
 * constructor must take the same array apart again. Limits get cases of their own, such as the
 * entry counts of L2Response and the name length of TrapMessage. Seeds() gathers the arrays at the
 * end for the decoder table and fuzz corpus checks, so editing an array affects those tests as
 * well.
 */
#include "messages/pwe/pwe_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "messages/pwe/pwe_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using namespace Morvane::Testing;

// Fifteen bytes with the header. The SVN has four different bytes, so a wrong byte order or a lost
// byte would show.
const uint8_t kPWRequest[] = {
    0x00, 0x00, 0x05, 0xAA,  // header: version 0, type 1450
    0x00,                    // version
    0x00, 0x01,              // hardware type
    0x03,                    // PW ID
    0x00, 0x01, 0x02, 0x03,  // SVN, unaligned after the packed bytes
    0x02,                    // PW type
    0x01,                    // compression type
    0x01,                    // flags: option flag
};

TEST(PWRequest, GoldenBytesBothWays) {
    // The PW version is left unset, so its default of 0 is what the fifth byte checks.
    PWRequest sent;
    sent.SetHardwareType(1);
    sent.SetPwId(3);
    sent.SetSvn(0x00010203);
    sent.SetPwType(2);
    sent.SetCompressionType(1);
    sent.SetOptionFlag(true);
    EXPECT_EQ(Encoded(sent), B(kPWRequest));

    PWRequest received(kPWRequest, sizeof kPWRequest);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetPwVersion(), 0);
    EXPECT_EQ(received.GetHardwareType(), 1);
    EXPECT_EQ(received.GetPwId(), 3);
    EXPECT_EQ(received.GetSvn(), 0x00010203u);
    EXPECT_EQ(received.GetPwType(), 2);
    EXPECT_EQ(received.GetCompressionType(), 1);
    EXPECT_TRUE(received.GetOptionFlag());

    PWRequest copy;
    // Differs from the version 0 that received carries, so a Copy that touched the header would be
    // noticed.
    copy.SetVersion(5);
    copy.Copy(received);
    EXPECT_EQ(copy.GetVersion(), 5);  // the header is not a field
    // The header is encoded too, so it must go back to 0 before whole messages are compared; with
    // 5 the bytes would start 0x00 0x05.
    copy.SetVersion(0);
    EXPECT_EQ(Encoded(copy), B(kPWRequest));

    // Every field is required, so no shorter prefix of these bytes may decode.
    ExpectEveryCutFails<PWRequest>(B(kPWRequest));
}

TEST(PWRequest, OptionFlagIsBitZeroOnly) {
    PWRequest request;
    // The high bits are set beforehand to catch a setter that replaces the whole byte: 0xF0 must
    // turn into 0xF1 and back, not into 0x01 and 0x00.
    request.SetFlags(0xF0);
    request.SetOptionFlag(true);
    EXPECT_EQ(request.GetFlags(), 0xF1);
    request.SetOptionFlag(false);
    EXPECT_EQ(request.GetFlags(), 0xF0);
    EXPECT_FALSE(request.GetOptionFlag());
}

TEST(PWRequest, CheckCodeKeepsTheLastFailingCheck) {
    // The inputs stand in the order CheckCode tests them, so the rightmost bad value in a row
    // decides the expected code.
    struct Case {
        uint8_t compression;
        uint8_t pwType;
        uint16_t hardware;
        uint8_t version;
        uint8_t pwId;
        uint8_t code;
    };
    const uint8_t own = 3;
    // The first two rows take the lowest and highest accepted types: compression 0 and 2, PW type
    // 0 and 3. Later rows break one field or several at once. For example, {3, 5, 0, 1, own} fails
    // four checks in turn, setting 7, 6, 4 and then 3, and must answer kCodeBadVersion because the
    // PW ID still matches.
    const Case cases[] = {
        {0, 0, 1, 0, own, PWRequest::kCodeAccepted},
        {2, 3, 1, 0, own, PWRequest::kCodeAccepted},
        {3, 0, 1, 0, own, PWRequest::kCodeBadCompressionType},
        {255, 0, 1, 0, own, PWRequest::kCodeBadCompressionType},
        {0, 4, 1, 0, own, PWRequest::kCodeBadPwType},
        {3, 5, 1, 0, own, PWRequest::kCodeBadPwType},  // PW type is checked after compression
        {0, 0, 0, 0, own, PWRequest::kCodeBadHardwareType},
        {0, 0, 2, 0, own, PWRequest::kCodeBadHardwareType},
        {3, 5, 0, 0, own, PWRequest::kCodeBadHardwareType},
        {0, 0, 1, 1, own, PWRequest::kCodeBadVersion},
        {3, 5, 0, 1, own, PWRequest::kCodeBadVersion},
        {0, 0, 1, 0, 4, PWRequest::kCodeBadPwId},
        {3, 5, 0, 1, kNoPseudowireId, PWRequest::kCodeBadPwId},
    };
    for (const Case& c : cases) {
        PWRequest request;
        request.SetCompressionType(c.compression);
        request.SetPwType(c.pwType);
        request.SetHardwareType(c.hardware);
        request.SetPwVersion(c.version);
        request.SetPwId(c.pwId);
        // A uint8_t would print as a character, so the failure text casts the byte fields to int;
        // the 16-bit hardware type already prints as a number.
        EXPECT_EQ(request.CheckCode(own), c.code)
            << "compression " << int(c.compression) << " PW type " << int(c.pwType) << " hardware "
            << c.hardware << " version " << int(c.version) << " PW ID " << int(c.pwId);
    }
}

// Freshly built messages carry the "nothing yet" defaults.
const uint8_t kPWRequestDefault[] = {0x00, 0x00, 0x05, 0xAA, 0x00, 0x00, 0x00, 0x10,
                                     0x00, 0x00, 0x00, 0x00, 0x04, 0xFF, 0x00};
// 0x10 is kNoPseudowireId. The code 8 is none of the values CheckCode returns (0 and 3 to 7), so a
// reply whose code was never set cannot pass for a real answer.
const uint8_t kPWReplyDefault[] = {0x00, 0x00, 0x05, 0xAB, 0x00, 0x10, 0x08};
// The default code 3 is not kCodeSuccess, so success has to be set on purpose.
const uint8_t kPWConnectedDefault[] = {0x00, 0x00, 0x05, 0xAC, 0x00, 0x10, 0x03};
// This message has no version byte: the PW ID comes right after the header, then error code 4, one
// past the three named errors.
const uint8_t kPWTerminateDefault[] = {0x00, 0x00, 0x05, 0xAD, 0x10, 0x04};
// 0xFF is kNoPseudowireConnection; the byte after it is the default code, which differs among the
// three connection answers.
const uint8_t kConnectionReplyDefault[] = {0x00, 0x00, 0x05, 0xAF, 0xFF, 0x06};
const uint8_t kConnectionConnectedDefault[] = {0x00, 0x00, 0x05, 0xB0, 0xFF, 0x02};
const uint8_t kConnectionTerminateDefault[] = {0x00, 0x00, 0x05, 0xB1, 0xFF, 0x03};

// Ties the member initialisers in the header to the wire. Changing one of them, such as the PW
// type's 4, changes what an unfilled message sends and fails here.
TEST(PseudowireMessages, DefaultsOnTheWire) {
    // A request left like this would not pass its own checks: compression type 255, PW type 4 and
    // hardware type 0 are all outside the accepted values.
    PWRequest request;
    PWReply reply;
    PWConnected connected;
    PWTerminate terminate;
    ConnectionReply connReply;
    ConnectionConnected connConnected;
    ConnectionTerminate connTerminate;
    EXPECT_EQ(Encoded(request), B(kPWRequestDefault));
    EXPECT_EQ(Encoded(reply), B(kPWReplyDefault));
    EXPECT_EQ(Encoded(connected), B(kPWConnectedDefault));
    EXPECT_EQ(Encoded(terminate), B(kPWTerminateDefault));
    EXPECT_EQ(Encoded(connReply), B(kConnectionReplyDefault));
    EXPECT_EQ(Encoded(connConnected), B(kConnectionConnectedDefault));
    EXPECT_EQ(Encoded(connTerminate), B(kConnectionTerminateDefault));
}

// The three fields hold 1, 2 and 0, so two fields coded in the wrong order would be caught.
const uint8_t kPWReply[] = {0x00, 0x00, 0x05, 0xAB, 0x01, 0x02, 0x00};
const uint8_t kPWConnected[] = {0x00, 0x00, 0x05, 0xAC, 0x02, 0x05, 0x00};
const uint8_t kPWTerminate[] = {0x00, 0x00, 0x05, 0xAD, 0x07, 0x03};

TEST(PseudowireMessages, ThreeByteAnswersDecodeAndCopy) {
    PWReply reply(kPWReply, sizeof kPWReply);
    ASSERT_TRUE(reply.IsDecoded());
    EXPECT_EQ(reply.GetVersionSupported(), 1);
    EXPECT_EQ(reply.GetPwId(), 2);
    EXPECT_EQ(reply.GetCode(), 0);
    // A new reply holds 0, 16 and 8 where the source holds 1, 2 and 0. All three differ, so an
    // assignment missing from Copy would show. The same is true of connectedCopy below.
    PWReply replyCopy;
    replyCopy.Copy(reply);
    EXPECT_EQ(Encoded(replyCopy), B(kPWReply));

    PWConnected connected(kPWConnected, sizeof kPWConnected);
    ASSERT_TRUE(connected.IsDecoded());
    EXPECT_EQ(connected.GetVersionSelected(), 2);
    EXPECT_EQ(connected.GetPwId(), 5);
    EXPECT_EQ(connected.GetCode(), PWConnected::kCodeSuccess);
    PWConnected connectedCopy;
    connectedCopy.Copy(connected);
    EXPECT_EQ(Encoded(connectedCopy), B(kPWConnected));

    PWTerminate terminate(kPWTerminate, sizeof kPWTerminate);
    ASSERT_TRUE(terminate.IsDecoded());
    EXPECT_EQ(terminate.GetPwId(), 7);
    EXPECT_EQ(terminate.GetErrorCode(), PWTerminate::kErrorStateMismatch);

    ExpectEveryCutFails<PWReply>(B(kPWReply));
    ExpectEveryCutFails<PWTerminate>(B(kPWTerminate));
}

const uint8_t kConnectionReply[] = {0x00, 0x00, 0x05, 0xAF, 0x09, 0x00};
const uint8_t kConnectionConnected[] = {0x00, 0x00, 0x05, 0xB0, 0x0A, 0x01};
const uint8_t kConnectionTerminate[] = {0x00, 0x00, 0x05, 0xB1, 0x0B, 0x07};

// The three connection answers share one shape: connection id, then code.
template <class M>
void ExpectIdAndCode(const Bytes& wire, uint8_t id, uint8_t code) {
    // Decoding is checked first and on its own, so an encoding mistake cannot hide a decoding one.
    M received(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetConnectionId(), id);
    EXPECT_EQ(received.GetCode(), code);
    // Starts from a new object instead of received, so the encoded bytes depend on the setters
    // alone.
    M sent;
    sent.SetConnectionId(id);
    sent.SetCode(code);
    EXPECT_EQ(Encoded(sent), wire);
    ExpectEveryCutFails<M>(wire);
}

// The ids and codes repeat the last two bytes of each array: 0x0A is 10 and 0x0B is 11.
TEST(PseudowireMessages, ConnectionAnswersBothWays) {
    ExpectIdAndCode<ConnectionReply>(B(kConnectionReply), 9, 0);
    ExpectIdAndCode<ConnectionConnected>(B(kConnectionConnected), 10, 1);
    ExpectIdAndCode<ConnectionTerminate>(B(kConnectionTerminate), 11, 7);
}

const uint8_t kConnectionRequest[] = {
    0x00, 0x00, 0x05, 0xAE,              // header: type 1454
    0x04,                                // connection id
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55,  // destination MAC
    0x00, 0x00,                          // its padding
    0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB,  // source MAC
    0x00, 0x00,                          // its padding
    0x01,                                // CE id
};

// The size is 4 header bytes, 1 for the connection id, 8 for each padded address and 1 for the CE
// id: 4 + 1 + 8 + 8 + 1 = 22.
TEST(ConnectionRequest, TwentyTwoBytesWithPaddedMacs) {
    const uint8_t destination[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const uint8_t source[] = {0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
    ConnectionRequest sent;
    sent.SetConnectionId(4);
    sent.SetDestinationMac(destination);
    sent.SetSourceMac(source);
    sent.SetCeId(1);
    const Bytes wire = Encoded(sent);
    EXPECT_EQ(wire.size(), 22u);
    EXPECT_EQ(wire, B(kConnectionRequest));

    // A null address leaves the field as it was.
    sent.SetDestinationMac(nullptr);
    sent.SetSourceMac(nullptr);
    EXPECT_EQ(Encoded(sent), B(kConnectionRequest));

    ConnectionRequest received(kConnectionRequest, sizeof kConnectionRequest);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetConnectionId(), 4);
    // The getters return pointers into the message, so comparing them directly would compare
    // addresses instead of the six bytes.
    EXPECT_EQ(std::memcmp(received.GetDestinationMac(), destination, 6), 0);
    EXPECT_EQ(std::memcmp(received.GetSourceMac(), source, 6), 0);
    EXPECT_EQ(received.GetCeId(), 1);

    // DefaultsOnTheWire has no array for this class, so its defaults are checked through the
    // getters.
    ConnectionRequest fresh;
    EXPECT_EQ(fresh.GetConnectionId(), kNoPseudowireConnection);
    EXPECT_EQ(fresh.GetCeId(), 0);

    ExpectEveryCutFails<ConnectionRequest>(B(kConnectionRequest));
}

// The version fills the first two header bytes and the type the next two: 0x05C8 is 1480.
const uint8_t kL2RequestV3[] = {0x00, 0x03, 0x05, 0xC8, 0x00, 0x00};
const uint8_t kL2Request[] = {0x00, 0x00, 0x05, 0xC8, 0x05, 0x06};

// The second byte starts at 0 in a request that is built but at 1 in one that is received. A
// complete message overwrites that 1, so only a cut one can reveal it.
TEST(L2Request, VersionFromTheConstructorAndTheReceivedPreset) {
    L2Request sent(3);
    EXPECT_EQ(Encoded(sent), B(kL2RequestV3));

    const uint8_t* received = kL2Request;
    L2Request request(received, sizeof kL2Request);
    ASSERT_TRUE(request.IsDecoded());
    EXPECT_EQ(request.GetFirst(), 5);
    EXPECT_EQ(request.GetSecond(), 6);

    // Cut before the second byte: it keeps its preset.
    L2Request cut(received, 5);
    EXPECT_FALSE(cut.IsDecoded());
    EXPECT_EQ(cut.GetFirst(), 5);
    // This 1 comes from the m_second(1) in the class's received constructor; a 0 would mean the
    // member initialiser had been used.
    EXPECT_EQ(cut.GetSecond(), 1);
}

// A table without entries is a valid message of six bytes, because the return code stands before
// the list and is present at any count.
const uint8_t kL2ResponseEmpty[] = {
    0x00, 0x00, 0x05, 0xC9,  // header: type 1481
    0x00,                    // no entries
    0x09,                    // return code
};

// 0x0005000A puts SVN 5 in the high 16 bits and VLAN 10 in the low ones. The second value is
// negative to show that the sign survives. In all, 6 + 2 * 10 = 26 bytes.
const uint8_t kL2Response[] = {
    0x00, 0x00, 0x05, 0xC9,              // header
    0x02,                                // two entries
    0x07,                                // return code
    0x00, 0x05, 0x00, 0x0A,              // SVN 5, VLAN 10
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55,  // MAC, no padding
    0xFF, 0xFF, 0xFF, 0xFE,              // SVN value -2
    0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,  // MAC
};

TEST(L2Response, EntriesAreTenBytesUnpadded) {
    L2Response empty;
    empty.SetReturnCode(9);
    EXPECT_EQ(Encoded(empty), B(kL2ResponseEmpty));

    const uint8_t mac1[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const uint8_t mac2[] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    L2Response sent;
    sent.SetReturnCode(7);
    EXPECT_EQ(sent.AddEntry(0x0005000A, mac1), 0);
    EXPECT_EQ(sent.AddEntry(-2, mac2), 1);
    // A refused entry must not use up a slot: the encoding below still has to count two.
    EXPECT_EQ(sent.AddEntry(3, nullptr), -1);
    EXPECT_EQ(Encoded(sent), B(kL2Response));

    L2Response received(kL2Response, sizeof kL2Response);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetEntryCount(), 2u);
    EXPECT_EQ(received.GetReturnCode(), 7);
    ASSERT_NE(received.GetEntry(1), nullptr);
    EXPECT_EQ(received.GetEntry(0)->m_svnValue, 0x0005000A);
    EXPECT_EQ(std::memcmp(received.GetEntry(0)->m_mac, mac1, 6), 0);
    EXPECT_EQ(received.GetEntry(1)->m_svnValue, -2);
    EXPECT_EQ(std::memcmp(received.GetEntry(1)->m_mac, mac2, 6), 0);
    // Slot 2 exists in the array, but it is the first index beyond the count.
    EXPECT_EQ(received.GetEntry(2), nullptr);

    ExpectEveryCutFails<L2Response>(B(kL2Response));
}

// A table of count entries, every one filled.
Bytes L2ResponseWithEntries(uint32_t count) {
    // The count has one byte, so this helper works up to 255 entries, enough for the 161 needed
    // below.
    Bytes wire = {0x00, 0x00, 0x05, 0xC9, static_cast<uint8_t>(count), 0x00};
    for (uint32_t i = 0; i < count; ++i) {
        // SVN value i in big-endian order, then the MAC 1, 2, 3, 4, 5, i. The sending test adds
        // the same entries through AddEntry, so both results can be compared byte for byte.
        const uint8_t entry[] = {0, 0, 0, static_cast<uint8_t>(i), 1, 2,
                                 3, 4, 5, static_cast<uint8_t>(i)};
        wire.insert(wire.end(), entry, entry + sizeof entry);
    }
    return wire;
}

TEST(L2Response, ReceivedTableBound) {
    const Bytes full = L2ResponseWithEntries(L2Response::kMaxEntries);
    L2Response received(full.data(), static_cast<uint32_t>(full.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetEntryCount(), L2Response::kMaxEntries);
    // The last slot must be filled as well, which an upper bound one too low would prevent.
    EXPECT_EQ(received.GetEntry(159)->m_svnValue, 159);
    // Held, but more than one message may send.
    EXPECT_FALSE(TryEncode(received).has_value());

    // 161 entries, all present: refused before a single entry is read.
    const Bytes over = L2ResponseWithEntries(L2Response::kMaxEntries + 1);
    L2Response refused(over.data(), static_cast<uint32_t>(over.size()));
    EXPECT_FALSE(refused.IsDecoded());
    EXPECT_EQ(refused.GetEntryCount(), 0u);

    // The count says three, two arrived: the two stay.
    Bytes shortList = L2ResponseWithEntries(2);
    // Byte 4 is the count, right after the four header bytes.
    shortList[4] = 3;
    L2Response truncated(shortList.data(), static_cast<uint32_t>(shortList.size()));
    EXPECT_FALSE(truncated.IsDecoded());
    // The third pass fails on its SVN value before the count is raised, so it stays at 2 and not
    // the claimed 3.
    EXPECT_EQ(truncated.GetEntryCount(), 2u);
}

// The table holds 160 entries, built or received, but one message sends at
// most 140: both bounds against bytes laid out by hand.
TEST(L2Response, HoldsOneHundredSixtyAndSendsOneHundredForty) {
    L2Response table;
    for (uint32_t i = 0; i < L2Response::kMaxEntries; ++i) {
        const uint8_t mac[6] = {1, 2, 3, 4, 5, static_cast<uint8_t>(i)};
        // AddEntry returns the index it filled, so entry i must report i up to 159.
        ASSERT_EQ(table.AddEntry(static_cast<int32_t>(i), mac), static_cast<int32_t>(i));
    }
    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(table.AddEntry(1, mac), -1);
    EXPECT_EQ(table.GetEntryCount(), 160u);
    EXPECT_EQ(table.GetEntry(159)->m_mac[5], 159);
    EXPECT_EQ(table.GetEntry(160), nullptr);
    // 141 and more: no message.
    EXPECT_FALSE(TryEncode(table).has_value());

    // 140 entries: count byte 0x8C, then ten bytes an entry.
    L2Response sent;
    for (uint32_t i = 0; i < 140; ++i) {
        const uint8_t station[6] = {1, 2, 3, 4, 5, static_cast<uint8_t>(i)};
        sent.AddEntry(static_cast<int32_t>(i), station);
    }
    const Bytes wire = L2ResponseWithEntries(140);
    // 4 header bytes, the count, the return code and 140 * 10 entry bytes make 1406. Asserted
    // before the contents, so a wrong helper stops the test here.
    ASSERT_EQ(wire.size(), 1406u);
    ASSERT_EQ(wire[4], 0x8C);
    EXPECT_EQ(Encoded(sent), wire);
    const uint8_t extra[6] = {1, 2, 3, 4, 5, 140};
    // The 141st entry is still stored, at index 140, since AddEntry knows only the limit of 160.
    // The sending limit acts when the message is encoded.
    EXPECT_EQ(sent.AddEntry(140, extra), 140);
    EXPECT_FALSE(TryEncode(sent).has_value());

    table.ClearEntries();
    EXPECT_EQ(table.GetEntryCount(), 0u);
    // After clearing, numbering starts again at 0 even though the table was full.
    EXPECT_EQ(table.AddEntry(1, mac), 0);
}

// VLAN and peer state are full 32-bit words here, not packed bytes. With the padded name the
// message takes 4 + 4 + 4 + 4 + 8 = 24 bytes.
const uint8_t kTrapMessage[] = {
    0x00, 0x00, 0x04, 0x5F,       // header: type 1119
    0x00, 0x00, 0x00, 0x0C,       // VLAN 12
    0x00, 0x00, 0x00, 0x01,       // peer state: up
    0x00, 0x00, 0x00, 0x05,       // name length
    'p',  'e',  'e',  'r',  '1',  // name
    0x00, 0x00, 0x00,             // padding
};

TEST(TrapMessage, GoldenBytesAndPeerState) {
    Morvane::TrapMessage sent;
    sent.SetVlan(12);
    sent.SetPeerState(Morvane::TrapMessage::kPeerUp);
    sent.SetPeerName("peer1");
    EXPECT_EQ(Encoded(sent), B(kTrapMessage));

    Morvane::TrapMessage received(kTrapMessage, sizeof kTrapMessage);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetVlan(), 12);
    EXPECT_TRUE(received.IsPeerUp());
    EXPECT_STREQ(received.GetPeerName().c_str(), "peer1");

    // Values on both sides of 1 and a negative one, so that a plain nonzero or greater-than-zero
    // test in IsPeerUp would fail.
    for (int32_t state : {0, 2, -1}) {
        received.SetPeerState(state);
        EXPECT_FALSE(received.IsPeerUp()) << state;
    }

    // A name longer than the bytes that remain.
    Bytes longName = B(kTrapMessage);
    // Byte 15 is the low byte of the length word. It now claims 9 characters, but only 8 bytes
    // follow: five of the name and three of padding.
    longName[15] = 0x09;
    Morvane::TrapMessage refused(longName.data(), static_cast<uint32_t>(longName.size()));
    EXPECT_FALSE(refused.IsDecoded());
    // Bytes 12 to 15 now read 0xFF000009, so the length has to be checked against the remaining
    // bytes before any memory is taken for the name.
    longName[12] = 0xFF;  // a length near 4 GiB allocates nothing
    Morvane::TrapMessage huge(longName.data(), static_cast<uint32_t>(longName.size()));
    EXPECT_FALSE(huge.IsDecoded());

    // A cut at 24 - 3 = 21 bytes ends right after the name and loses nothing but padding, so that
    // length is passed separately.
    ExpectEveryCutFails<Morvane::TrapMessage>(B(kTrapMessage), {sizeof kTrapMessage - 3});
}

// ---------------------------------------------------------------- decoder rows and fuzz seeds

std::vector<Seed> Seeds() {
    // Each name is the message class, with "-2" for a second sample. All eleven classes appear at
    // least once, in the order of the decoder table.
    return {
        {"PWRequest", B(kPWRequest)},
        {"PWRequest-2", B(kPWRequestDefault)},
        {"PWReply", B(kPWReply)},
        {"PWReply-2", B(kPWReplyDefault)},
        {"PWConnected", B(kPWConnected)},
        {"PWConnected-2", B(kPWConnectedDefault)},
        {"PWTerminate", B(kPWTerminate)},
        {"PWTerminate-2", B(kPWTerminateDefault)},
        {"ConnectionRequest", B(kConnectionRequest)},
        {"ConnectionReply", B(kConnectionReply)},
        {"ConnectionReply-2", B(kConnectionReplyDefault)},
        {"ConnectionConnected", B(kConnectionConnected)},
        {"ConnectionConnected-2", B(kConnectionConnectedDefault)},
        {"ConnectionTerminate", B(kConnectionTerminate)},
        {"ConnectionTerminate-2", B(kConnectionTerminateDefault)},
        {"L2Request", B(kL2RequestV3)},
        {"L2Request-2", B(kL2Request)},
        {"L2Response", B(kL2Response)},
        {"L2Response-2", B(kL2ResponseEmpty)},
        {"TrapMessage", B(kTrapMessage)},
    };
}

// Holds the decoder table against the seeds, so a new message class belongs in both.
TEST(PweDecoders, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(PweMessageDecoders(), Seeds());
}

// Checks the stored corpus against the same list, so it has to follow when an array above changes.
TEST(PweDecoders, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
