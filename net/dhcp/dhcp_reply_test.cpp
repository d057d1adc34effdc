#include "net/dhcp/dhcp_reply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "net/dhcp/dhcp_message.h"
#include "net/dhcp/dhcp_test_support.h"

namespace Morvane {
namespace {

using DhcpTesting::Bytes;
using DhcpTesting::Request;
using Testing::Outstanding;
using Testing::RecordingProtocol;

// The replies of VLAN 5 at 192.168.1.1/24, handed to a recording layer.
class TestResponder : public DhcpResponder {
  public:
    TestResponder() : DhcpResponder(5) {
        m_own_address = IpAddr(0xC0A80101u);
        m_netmask = IpAddr(0xFFFFFF00u);
        m_dns1 = IpAddr(0x0A000035u);
        m_dns2 = IpAddr(0x0A000036u);
        m_gateway = IpAddr(0xC0A801FEu);
        m_next_server = IpAddr(0xC0A8010Au);
        m_server_hostname = "bootsrv";
        m_boot_filename = "pxe.bin";
    }
    bool DeliverReply(MssgBuf* frame) override { return m_up.PushUp(frame); }

    void AddExtension(int32_t code, const char* type, const char* data) {
        auto* node = new Dlist<dhcp_extensions>::Node();
        node->m_value.m_code = code;
        node->m_value.m_type = type;
        node->m_value.m_data = data;
        m_extensions.PushBack(node);
    }

    using DhcpResponder::m_boot_filename;
    using DhcpResponder::m_ext_address;
    using DhcpResponder::m_option_150;
    using DhcpResponder::m_server_hostname;
    using DhcpResponder::m_tftp_server_name;

    RecordingProtocol m_up{"up"};
};

// The RFC 1071 sum, written out here so that the frames are checked against
// something other than the code under test.
uint16_t Fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}
uint32_t SumWords(const uint8_t* bytes, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) sum += uint32_t(bytes[i]) << 8 | bytes[i + 1];
    if (length & 1) sum += uint32_t(bytes[length - 1]) << 8;
    return sum;
}

constexpr uint8_t kCookie[4] = {99, 130, 83, 99};

// The frame of a reply as the server lays it out, from the message written by
// the test: prefix for VLAN 5, the 20-byte header with the given checksum
// bytes, the UDP header with its checksum computed over the pseudo-header.
Bytes Frame(const uint8_t destination[4], uint8_t ip_sum_high, uint8_t ip_sum_low,
            const Bytes& message) {
    Bytes frame = {0x00, 0x05, 0x08, 0x00,
                   // IPv4: 0x45, TOS 0, length 576, id 0xBABE, no fragment, TTL 35, UDP
                   0x45, 0x00, 0x02, 0x40, 0xBA, 0xBE, 0x00, 0x00, 0x23, 0x11, ip_sum_high,
                   ip_sum_low, 192, 168, 1, 1, destination[0], destination[1], destination[2],
                   destination[3],
                   // UDP: 67 -> 68, length 556, checksum below
                   0x00, 0x43, 0x00, 0x44, 0x02, 0x2C, 0x00, 0x00};
    frame.insert(frame.end(), message.begin(), message.end());
    const uint8_t pseudo[12] = {
        192, 168, 1,    1,   destination[0], destination[1], destination[2], destination[3],
        0,   17,  0x02, 0x2C};
    uint16_t sum = ~Fold(SumWords(pseudo, 12) + SumWords(&frame[24], 556)) & 0xFFFF;
    if (sum == 0) sum = 0xFFFF;
    frame[30] = uint8_t(sum >> 8);
    frame[31] = uint8_t(sum);
    return frame;
}

// A reply message with op 2, htype 1, hlen 6, xid 12345678, the client's
// chaddr and the cookie; options follow at 240.
Bytes ReplyMessage(const Bytes& options) {
    Bytes message(kDhcpMessageSize, 0);
    message[0] = 2;
    message[1] = 1;
    message[2] = 6;
    const uint8_t xid[4] = {0x12, 0x34, 0x56, 0x78};
    std::memcpy(&message[4], xid, 4);
    const uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x01};
    std::memcpy(&message[28], mac, 6);
    std::memcpy(&message[236], kCookie, 4);
    std::memcpy(&message[240], options.data(), options.size());
    return message;
}

// 53 (type), 54, 51 (43200 s), 1, 3, 6 of OFFER and ACK.
Bytes GrantOptions(uint8_t type) {
    return {53,  1, type, 54, 4,   192, 168, 1,   1, 51, 4,  0, 0, 0xA8, 0xC0, 1, 4, 255, 255,
            255, 0, 3,    4,  192, 168, 1,   254, 6, 8,  10, 0, 0, 0x35, 10,   0, 0, 0x36};
}

Bytes WithEnd(Bytes options) {
    options.push_back(255);
    return options;
}

// sname "bootsrv" and file "pxe.bin" of OFFER and ACK.
void PutNames(Bytes& message) {
    std::memcpy(&message[44], "bootsrv", 7);
    std::memcpy(&message[108], "pxe.bin", 7);
}

Bytes OptionsOf(const Bytes& frame) { return Bytes(frame.begin() + 32 + 240, frame.end()); }

// The options area of a reply up to its end marker, and that nothing stands
// behind the marker.
Bytes UsedOptions(const Bytes& frame) {
    Bytes options = OptionsOf(frame);
    size_t end = options.size();
    while (end > 0 && options[end - 1] == 0) --end;
    options.resize(end);
    return options;
}

TEST(DhcpReply, OfferFrameByteForByte) {
    TestResponder responder;
    const uint32_t before = Outstanding();
    Request request;
    request.m_broadcast = true;
    const Bytes message = request.Build();
    ASSERT_TRUE(responder.SendOffer(message.data(), kDhcpMessageSize, IpAddr(0xC0A80114u)));

    Bytes expected = ReplyMessage(WithEnd(GrantOptions(2)));
    const uint8_t yiaddr[4] = {192, 168, 1, 20};
    std::memcpy(&expected[16], yiaddr, 4);
    const uint8_t siaddr[4] = {192, 168, 1, 10};
    std::memcpy(&expected[20], siaddr, 4);
    PutNames(expected);
    const uint8_t broadcast[4] = {255, 255, 255, 255};
    EXPECT_EQ(responder.m_up.Only(), Frame(broadcast, 0x19, 0x46, expected));
    responder.m_up.Clear();
    EXPECT_EQ(Outstanding(), before);
}

TEST(DhcpReply, AckAndNakFramesByteForByte) {
    TestResponder responder;
    Request request;
    request.m_type = kDhcpRequest;
    request.m_ciaddr = IpAddr(0xC0A80114u);
    const Bytes message = request.Build();
    ASSERT_TRUE(responder.SendAck(message.data(), IpAddr(0xC0A80114u), kDhcpMessageSize));
    ASSERT_TRUE(responder.SendNak(message.data()));
    ASSERT_EQ(responder.m_up.m_taken.size(), 2u);

    Bytes ack = ReplyMessage(WithEnd(GrantOptions(5)));
    const uint8_t client[4] = {192, 168, 1, 20};
    std::memcpy(&ack[12], client, 4);
    std::memcpy(&ack[16], client, 4);
    const uint8_t siaddr[4] = {192, 168, 1, 10};
    std::memcpy(&ack[20], siaddr, 4);
    PutNames(ack);
    EXPECT_EQ(Testing::DataOf(responder.m_up.m_taken[0]), Frame(client, 0x57, 0x89, ack));

    // NAK: ciaddr kept, yiaddr, siaddr, sname and file zero, only 53 and 54.
    Bytes nak = ReplyMessage({53, 1, 6, 54, 4, 192, 168, 1, 1, 255});
    std::memcpy(&nak[12], client, 4);
    const uint8_t broadcast[4] = {255, 255, 255, 255};
    EXPECT_EQ(Testing::DataOf(responder.m_up.m_taken[1]), Frame(broadcast, 0x19, 0x46, nak));
}

TEST(DhcpReply, DestinationByBroadcastFlagThenCiaddrThenYiaddr) {
    struct Case {
        bool broadcast;
        uint32_t ciaddr;
        uint32_t grant_to;  // OFFER and ACK
    } const cases[] = {
        {true, 0, 0xFFFFFFFFu},
        {true, 0xC0A80133u, 0xFFFFFFFFu},
        {false, 0xC0A80133u, 0xC0A80133u},
        {false, 0, 0xC0A80114u},
    };
    for (const Case& c : cases) {
        TestResponder responder;
        Request request;
        request.m_broadcast = c.broadcast;
        request.m_ciaddr = IpAddr(c.ciaddr);
        const Bytes message = request.Build();
        ASSERT_TRUE(responder.SendOffer(message.data(), kDhcpMessageSize, IpAddr(0xC0A80114u)));
        ASSERT_TRUE(responder.SendAck(message.data(), IpAddr(0xC0A80114u), kDhcpMessageSize));
        ASSERT_TRUE(responder.SendNak(message.data()));
        const std::vector<Bytes> frames = responder.m_up.Packets();
        ASSERT_EQ(frames.size(), 3u);
        const IpAddr want(c.grant_to);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(Bytes(frames[i].begin() + 20, frames[i].begin() + 24),
                      Bytes(want.m_bytes, want.m_bytes + 4))
                << c.broadcast << " " << c.ciaddr << " reply " << i;
        EXPECT_EQ(Bytes(frames[2].begin() + 20, frames[2].begin() + 24),
                  (Bytes{255, 255, 255, 255}));
        // OFFER's ciaddr is 0, ACK's the request's.
        EXPECT_EQ(Bytes(frames[0].begin() + 44, frames[0].begin() + 48), (Bytes{0, 0, 0, 0}));
        EXPECT_EQ(Bytes(frames[1].begin() + 44, frames[1].begin() + 48),
                  Bytes(request.m_ciaddr.m_bytes, request.m_ciaddr.m_bytes + 4));
    }
}

TEST(DhcpReply, TftpOptionsOnlyWhenTheParameterListAsks) {
    struct Case {
        const char* name;
        Bytes request_options;
        const char* tftp_name;
        uint32_t option_150;
        Bytes added;  // behind the grant options
    } const cases[] = {
        {"no option 55", {}, "tftp.lan", 0x0A000045u, {}},
        {"150 not configured", {55, 1, 150}, "", 0, {150, 4, 0, 0, 0, 0}},
        {"66 then 150",
         {55, 3, 66, 1, 150},
         "tftp",
         0x0A000045u,
         {66, 4, 't', 'f', 't', 'p', 150, 4, 10, 0, 0, 0x45}},
        {"150 then 66",
         {55, 2, 150, 66},
         "tftp",
         0x0A000045u,
         {150, 4, 10, 0, 0, 0x45, 66, 4, 't', 'f', 't', 'p'}},
        {"66 with an empty name", {55, 1, 66}, "", 0x0A000045u, {}},
        {"other codes", {55, 3, 1, 3, 6}, "tftp", 0x0A000045u, {}},
    };
    for (const Case& c : cases) {
        TestResponder responder;
        responder.m_tftp_server_name = c.tftp_name;
        responder.m_option_150 = IpAddr(c.option_150);
        Request request;
        request.m_options = c.request_options;
        const Bytes message = request.Build();
        ASSERT_TRUE(responder.SendOffer(message.data(), kDhcpMessageSize, IpAddr(0xC0A80114u)));
        Bytes expected = GrantOptions(2);
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(UsedOptions(responder.m_up.Only()), WithEnd(expected)) << c.name;
    }
}

TEST(DhcpReply, ExtensionOptionsByDataTypeInConfigurationOrder) {
    TestResponder responder;
    RangeSetInsert(responder.m_ext_address, IpAddr(0x0A000009u), IpAddr(0x0A000009u));
    RangeSetInsert(responder.m_ext_address, IpAddr(0x0A000001u), IpAddr(0x0A000002u));
    responder.AddExtension(200, "hex_binary", "00ff");
    responder.AddExtension(0, "string", "code 0 is not sent");
    responder.AddExtension(201, "ipv4_address", "ignored: the set is sent");
    responder.AddExtension(256, "string", "nor is 256");
    responder.AddExtension(202, "string", "hi");
    responder.AddExtension(203, "binary", "unknown type");
    responder.AddExtension(204, "hex_binary", "abc");
    responder.AddExtension(205, "ipv4_address", "");
    Request request;
    const Bytes message = request.Build();
    ASSERT_TRUE(responder.SendOffer(message.data(), kDhcpMessageSize, IpAddr(0xC0A80114u)));
    Bytes expected = GrantOptions(2);
    const Bytes extensions = {200, 2, 0x00, 0xFF, 201, 12, 10,  0,   0,   1, 10,   0,    0,   2,
                              10,  0, 0,    9,    202, 2,  'h', 'i', 204, 2, 0xAB, 0x0C, 205, 12,
                              10,  0, 0,    1,    10,  0,  0,   2,   10,  0, 0,    9};
    expected.insert(expected.end(), extensions.begin(), extensions.end());
    EXPECT_EQ(UsedOptions(responder.m_up.Only()), WithEnd(expected));
}

TEST(DhcpReply, OversizedOptionsAreLeftOutAndTheEndMarkerStaysInside) {
    TestResponder responder;
    const std::string big(255, 'x');
    const std::string too_big(256, 'y');
    responder.AddExtension(210, "string", too_big.c_str());  // more than an option holds
    responder.AddExtension(211, "hex_binary", (too_big + too_big).c_str());
    responder.AddExtension(212, "string", big.c_str());    // fits: 37 + 257 bytes
    responder.AddExtension(213, "string", big.c_str());    // no room left
    responder.AddExtension(214, "string", "abcdefghijk");  // 13 bytes, still fits
    responder.AddExtension(215, "string", "a");            // one too many
    // 64 addresses make 256 bytes, one more than an option holds.
    RangeSetInsert(responder.m_ext_address, IpAddr(0x0A000100u), IpAddr(0x0A00013Fu));
    responder.AddExtension(216, "ipv4_address", "");
    Request request;
    const Bytes message = request.Build();
    ASSERT_TRUE(responder.SendOffer(message.data(), kDhcpMessageSize, IpAddr(0xC0A80114u)));
    const Bytes frame = responder.m_up.Only();
    ASSERT_EQ(frame.size(), 580u);
    Bytes expected = GrantOptions(2);
    expected.push_back(212);
    expected.push_back(255);
    expected.insert(expected.end(), big.begin(), big.end());
    const Bytes last = {214, 11, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 255};
    expected.insert(expected.end(), last.begin(), last.end());
    // The end marker lands on byte 547, the last of the message.
    ASSERT_EQ(expected.size(), 308u);
    EXPECT_EQ(Bytes(frame.begin() + 272, frame.end()), expected);
}

TEST(DhcpReply, NamesAreCutToTheirFieldsWithoutTerminator) {
    TestResponder responder;
    responder.m_server_hostname = std::string(70, 'h').c_str();
    responder.m_boot_filename = std::string(130, 'f').c_str();
    Request request;
    const Bytes message = request.Build();
    ASSERT_TRUE(responder.SendAck(message.data(), IpAddr(0xC0A80114u), kDhcpMessageSize));
    const Bytes frame = responder.m_up.Only();
    EXPECT_EQ(Bytes(frame.begin() + 32 + 44, frame.begin() + 32 + 108), Bytes(64, 'h'));
    EXPECT_EQ(Bytes(frame.begin() + 32 + 108, frame.begin() + 32 + 236), Bytes(128, 'f'));
    EXPECT_EQ(Bytes(frame.begin() + 32 + 236, frame.begin() + 32 + 240),
              Bytes(kCookie, kCookie + 4));
}

TEST(DhcpReply, NothingLeavesForAnEmptyOfferOrARefusedHandOver) {
    TestResponder responder;
    const uint32_t before = Outstanding();
    Request request;
    const Bytes message = request.Build();
    EXPECT_FALSE(responder.SendOffer(message.data(), kDhcpMessageSize, IP_ADDR_ANY));
    EXPECT_EQ(responder.m_up.m_offered, 0);
    EXPECT_EQ(Outstanding(), before);

    responder.m_up.m_refuse = true;
    EXPECT_FALSE(responder.SendAck(message.data(), IpAddr(0xC0A80114u), kDhcpMessageSize));
    EXPECT_FALSE(responder.SendNak(message.data()));
    EXPECT_EQ(responder.m_up.m_offered, 2);
    EXPECT_EQ(Outstanding(), before);
}

TEST(DhcpReply, AllocResponseLaysOutTheFrame) {
    TestResponder responder;
    MssgBuf* frame = responder.AllocResponse();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_length, 580u);
    EXPECT_EQ(frame->m_headroom, 128u);
    EXPECT_EQ(DhcpResponder::ResponsePayload(frame), frame->Data() + 32);
    const uint8_t none[4] = {0, 0, 0, 0};
    Bytes expected = Frame(none, 0, 0, Bytes(kDhcpMessageSize, 0));
    expected[30] = expected[31] = 0;  // checksums are SendResponse's
    EXPECT_EQ(Testing::DataOf(frame), expected);
    MssgBuf::Release(frame, "test");
}

}  // namespace
}  // namespace Morvane
