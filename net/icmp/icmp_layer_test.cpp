#include "net/icmp/icmp_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "net/ipv4/ipv4_header.h"

namespace {

using Morvane::ICMP::Layer;
using Morvane::Testing::Bytes;
using Morvane::Testing::DataOf;

struct Listener {
    void OnReply(uint32_t value) { values.push_back(value); }
    std::vector<uint32_t> values;
};

Layer::EchoReplyListener Bind(Listener& listener) {
    return new MemberCallback1<Listener, uint32_t>(&listener, &Listener::OnReply);
}

TEST(IcmpEchoReplyListener, GetsIdentifierAboveSequenceAndCanBeReplacedOrRemoved) {
    Layer layer(nullptr);
    // Without a listener a reply goes nowhere.
    layer.ReportEchoReply(1, 2);

    Listener first, second;
    layer.SetEchoReplyListener(Bind(first));
    layer.ReportEchoReply(0x1234, 7);
    // Both halves at their extremes: no sign extension, no overlap.
    layer.ReportEchoReply(0xFFFF, 0x8000);
    layer.ReportEchoReply(0, 0xFFFF);
    EXPECT_EQ(first.values, (std::vector<uint32_t>{0x12340007u, 0xFFFF8000u, 0x0000FFFFu}));

    layer.SetEchoReplyListener(Bind(second));
    layer.ReportEchoReply(0, 100);
    EXPECT_EQ(first.values.size(), 3u);
    EXPECT_EQ(second.values, (std::vector<uint32_t>{100u}));

    layer.SetEchoReplyListener(nullptr);
    EXPECT_FALSE(layer.GetEchoReplyListener());
    layer.ReportEchoReply(0, 101);
    EXPECT_EQ(second.values.size(), 1u);
}

// The IP MUX above the layer: keeps what it is handed, or refuses it.
struct Upper : Morvane::Testing::RecordingProtocol {
    Upper() : RecordingProtocol("MUX-IP", kUp) {}
};

MssgBuf* Frame(const Bytes& bytes, uint32_t headroom = 128) {
    return Morvane::Testing::BufferOf(bytes, headroom);
}

// VLAN word, EtherType, then an IPv4 header from 10.0.0.1 to 10.0.0.254 (its
// checksum is not the layer's business and stays 0) with the message behind it.
Bytes Packet(uint16_t vid, const Bytes& icmp) {
    const uint32_t total = 20 + static_cast<uint32_t>(icmp.size());
    const uint8_t total_hi = static_cast<uint8_t>(total >> 8);
    const uint8_t total_lo = static_cast<uint8_t>(total);
    // clang-format off
    Bytes bytes = {
        static_cast<uint8_t>(vid >> 8), static_cast<uint8_t>(vid), 0x08, 0x00,  // VLAN, IPv4
        0x45, 0x00, total_hi, total_lo,  // IHL 5, total length
        0x00, 0x01, 0x00, 0x00,          // identification 1
        0x40, 0x01, 0x00, 0x00,          // TTL 64, ICMP
        10, 0, 0, 1,                     // source
        10, 0, 0, 254,                   // destination
    };
    // clang-format on
    bytes.insert(bytes.end(), icmp.begin(), icmp.end());
    return bytes;
}

// Echo request, identifier 0x1234, sequence 7, data "abcd". Checksum by hand:
// 0x0800 + 0x1234 + 0x0007 + 0x6162 + 0x6364 = 0xDF01, complement 0x20FE.
const Bytes kRequest = {0x08, 0x00, 0x20, 0xFE, 0x12, 0x34, 0x00, 0x07, 'a', 'b', 'c', 'd'};
// Echo reply, identifier 0x1234, sequence 7, no data: 0x1234 + 0x0007 = 0x123B.
const Bytes kReply = {0x00, 0x00, 0xED, 0xC4, 0x12, 0x34, 0x00, 0x07};

struct Fixture {
    Fixture() {
        layer.SetUpper(&upper);
        layer.SetEchoReplyListener(Bind(listener));
    }
    Upper upper;
    Layer layer{nullptr};
    Listener listener;
};

TEST(IcmpLayer, PingOnVlan1StaysWithTheCaller) {
    Fixture f;
    // A timestamp request (13) as well: nothing but replies is looked at on VLAN 1.
    const Bytes timestamp = {0x0D, 0x00, 0xF2, 0xFF, 0x00, 0x00, 0x00, 0x00};
    for (const Bytes* message : {&kRequest, &timestamp}) {
        MssgBuf* buffer = Frame(Packet(1, *message));
        ASSERT_NE(buffer, nullptr);
        EXPECT_FALSE(f.layer.PushDown(buffer));
        EXPECT_EQ(buffer->m_free, 0);
        EXPECT_EQ(DataOf(buffer), Packet(1, *message));
        MssgBuf::Release(buffer, "test");
    }
    EXPECT_EQ(f.upper.m_offered, 0);
    EXPECT_TRUE(f.listener.values.empty());
}

TEST(IcmpLayer, PingOnVlan3IsAnsweredUpwardWithItsIdentifierSequenceAndData) {
    Fixture f;
    MssgBuf* request = Frame(Packet(3, kRequest));
    ASSERT_NE(request, nullptr);
    const uint16_t identification = static_cast<uint16_t>(IpNextIdentification() + 1);
    EXPECT_TRUE(f.layer.PushDown(request));
    EXPECT_EQ(request->m_free, 1);
    EXPECT_STREQ(request->m_releaser, "ICMP");
    ASSERT_EQ(f.upper.m_taken.size(), 1u);
    EXPECT_TRUE(f.listener.values.empty());

    // Header checksum by hand: the fixed words 0x4500 + 0x0020 + 0x4000 +
    // 0xFF01 + 0x0A00 + 0x00FE + 0x0A00 + 0x0001 fold to 0x9921; then the
    // identification.
    uint32_t sum = 0x9921u + identification;
    sum = (sum & 0xFFFF) + (sum >> 16);
    const uint16_t header_checksum = static_cast<uint16_t>(~sum);
    const uint8_t id_hi = static_cast<uint8_t>(identification >> 8);
    const uint8_t id_lo = static_cast<uint8_t>(identification);
    const uint8_t sum_hi = static_cast<uint8_t>(header_checksum >> 8);
    const uint8_t sum_lo = static_cast<uint8_t>(header_checksum);
    // clang-format off
    const Bytes expected = {
        0x00, 0x03, 0x08, 0x00,                          // VLAN 3, IPv4
        0x45, 0x00, 0x00, 0x20, id_hi, id_lo, 0x40, 0x00,  // don't fragment
        0xFF, 0x01, sum_hi, sum_lo,                      // TTL 255, ICMP
        10, 0, 0, 254,                                   // from the address pinged
        10, 0, 0, 1,                                     // to the pinger
        // 0x1234 + 0x0007 + 0x6162 + 0x6364 = 0xD701, complement 0x28FE.
        0x00, 0x00, 0x28, 0xFE, 0x12, 0x34, 0x00, 0x07, 'a', 'b', 'c', 'd',
    };
    // clang-format on
    EXPECT_EQ(DataOf(f.upper.m_taken[0]), expected);
}

TEST(IcmpLayer, EchoReplyReachesTheListenerAndStaysWithTheCallerOnEveryVlan) {
    Fixture f;
    for (uint16_t vid : {1, 3}) {
        MssgBuf* buffer = Frame(Packet(vid, kReply));
        ASSERT_NE(buffer, nullptr);
        EXPECT_FALSE(f.layer.PushDown(buffer)) << vid;
        EXPECT_EQ(buffer->m_free, 0);
        MssgBuf::Release(buffer, "test");
    }
    EXPECT_EQ(f.listener.values, (std::vector<uint32_t>{(0x1234u << 16) | 7, (0x1234u << 16) | 7}));
    EXPECT_EQ(f.upper.m_offered, 0);

    // Without a listener the reply still stays with the caller.
    f.layer.SetEchoReplyListener(nullptr);
    MssgBuf* buffer = Frame(Packet(3, kReply));
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(f.layer.PushDown(buffer));
    MssgBuf::Release(buffer, "test");
}

// Each is released as "ICMP" and reported taken on VLAN 1 and on VLAN 3,
// without a reply and without the listener hearing of it.
TEST(IcmpLayer, DropsWhatCannotBeTrusted) {
    Bytes bad_request = kRequest;
    bad_request[8] = 'A';  // the data changed, the checksum not
    Bytes bad_reply = kReply;
    bad_reply[2] ^= 0x01;
    Bytes truncated = Packet(3, kRequest);  // total length 32, 30 bytes there
    truncated.resize(truncated.size() - 2);
    Bytes short_header = Packet(3, kRequest);
    short_header[4] = 0x44;  // IHL 4
    Bytes cut = Packet(0, kRequest);
    cut.resize(4 + 18);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"request, bad checksum", Packet(0, bad_request)},
        {"reply, bad checksum", Packet(0, bad_reply)},
        // Only the checksum and type fields: 0x0800 complemented is 0xF7FF.
        {"4-byte request", Packet(0, {0x08, 0x00, 0xF7, 0xFF})},
        {"4-byte reply", Packet(0, {0x00, 0x00, 0xFF, 0xFF})},
        {"6-byte reply", Packet(0, {0x00, 0x00, 0xED, 0xCB, 0x12, 0x34})},
        {"no message", Packet(0, {})},
        {"total length beyond the bytes", truncated},
        {"header length 16", short_header},
        {"IPv4 header cut", cut},
    };
    for (const Case& c : cases) {
        for (uint8_t vid : {1, 3}) {
            SCOPED_TRACE(std::string(c.what) + (vid == 1 ? " on VLAN 1" : " on VLAN 3"));
            Fixture f;
            Bytes bytes = c.bytes;
            bytes[1] = vid;
            MssgBuf* buffer = Frame(bytes);
            ASSERT_NE(buffer, nullptr);
            EXPECT_TRUE(f.layer.PushDown(buffer));
            EXPECT_EQ(buffer->m_free, 1);
            EXPECT_STREQ(buffer->m_releaser, "ICMP");
            EXPECT_EQ(f.upper.m_offered, 0);
            EXPECT_TRUE(f.listener.values.empty());
        }
    }
}

TEST(IcmpLayer, OtherTypesOffVlan1AreDropped) {
    Fixture f;
    // Timestamp request (13), checksum ~0x0D00.
    MssgBuf* buffer = Frame(Packet(3, {0x0D, 0x00, 0xF2, 0xFF, 0x00, 0x00, 0x00, 0x00}));
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(f.layer.PushDown(buffer));
    EXPECT_STREQ(buffer->m_releaser, "ICMP");
    EXPECT_EQ(f.upper.m_offered, 0);
}

TEST(IcmpLayer, AReplyTheUpperLayerRefusesOrCannotTakeIsReleased) {
    Fixture f;
    f.upper.m_refuse = true;
    MssgBuf* request = Frame(Packet(3, kRequest));
    ASSERT_NE(request, nullptr);
    const uint32_t free_before = MssgBuf::FreeCount();
    EXPECT_TRUE(f.layer.PushDown(request));
    EXPECT_EQ(f.upper.m_offered, 1);
    // Request and reply both back in the pool.
    EXPECT_EQ(MssgBuf::FreeCount(), free_before + 1);

    Layer alone(nullptr);
    request = Frame(Packet(3, kRequest));
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(alone.PushDown(request));
    EXPECT_EQ(MssgBuf::FreeCount(), free_before + 1);
}

// A request whose data would not fit a reply buffer (a raised MTU lets one in)
// is dropped unanswered; one byte less is answered in full.
TEST(IcmpLayer, RequestTooBigToAnswerIsDroppedWithoutReply) {
    for (uint32_t data : {1596u, 1597u}) {
        SCOPED_TRACE(data);
        Fixture f;
        // Identifier 1, sequence 2, zero data: 0x0800 + 0x0001 + 0x0002 = 0x0803.
        Bytes icmp = {0x08, 0x00, 0xF7, 0xFC, 0x00, 0x01, 0x00, 0x02};
        icmp.resize(icmp.size() + data, 0);
        MssgBuf* request = Frame(Packet(3, icmp), 64);
        ASSERT_NE(request, nullptr);
        EXPECT_TRUE(f.layer.PushDown(request));
        EXPECT_STREQ(request->m_releaser, "ICMP");
        if (data == 1596) {
            ASSERT_EQ(f.upper.m_taken.size(), 1u);
            const MssgBuf* reply = f.upper.m_taken[0];
            ASSERT_EQ(reply->m_length, 4u + 28u + data);
            // Total length 1624, and the reply checksum ~0x0003 = 0xFFFC.
            EXPECT_EQ(reply->Data()[6], 0x06);
            EXPECT_EQ(reply->Data()[7], 0x58);
            EXPECT_EQ(reply->Data()[24 + 2], 0xFF);
            EXPECT_EQ(reply->Data()[24 + 3], 0xFC);
        } else {
            EXPECT_EQ(f.upper.m_offered, 0);
        }
    }
}

}  // namespace
