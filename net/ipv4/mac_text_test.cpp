#include "net/ipv4/mac_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "net/ipv4/arp_packet.h"

namespace {

const uint8_t kMac[6] = {0x0a, 0x1b, 0xc2, 0xd3, 0xe4, 0xff};

TEST(MacTextTest, FormatStyles) {
    struct Case {
        unsigned style;
        const char* text;
    };
    const Case cases[] = {
        {0, "0a:1b:c2:d3:e4:ff"},
        {1, "0A-1B-C2-D3-E4-FF"},
        {2, "0a1b.c2d3.e4ff"},
        {3, "0A1BC2-D3E4FF"},
        {4, "0a:1b:c2:d3:e4:ff"},
        {7, "0a:1b:c2:d3:e4:ff"},
        {0xFFFFFFFFu, "0a:1b:c2:d3:e4:ff"},
    };
    for (const Case& c : cases) {
        char buffer[32];
        memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(FormatMacAddress(buffer, sizeof(buffer), kMac, c.style), buffer);
        EXPECT_STREQ(buffer, c.text) << "style " << c.style;
    }
    // A short buffer gets a cut, terminated text.
    char small[6];
    EXPECT_STREQ(FormatMacAddress(small, sizeof(small), kMac, 0), "0a:1b");
    EXPECT_EQ(FormatMacAddress(nullptr, 0, kMac, 0), nullptr);
    char empty[4] = "abc";
    EXPECT_STREQ(FormatMacAddress(empty, sizeof(empty), nullptr, 0), "");
}

TEST(MacTextTest, ParseTable) {
    struct Case {
        const char* text;
        bool ok;
        uint8_t mac[6];
    };
    const Case cases[] = {
        {"0a:1b:c2:d3:e4:ff", true, {0x0a, 0x1b, 0xc2, 0xd3, 0xe4, 0xff}},
        {"0A:1B:C2:D3:E4:FF", true, {0x0a, 0x1b, 0xc2, 0xd3, 0xe4, 0xff}},
        {"a:b:c:d:e:f", true, {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}},
        {"00:00:00:00:00:00", true, {0, 0, 0, 0, 0, 0}},
        {"0a:1b:c2:d3:e4:ff:99", true, {0x0a, 0x1b, 0xc2, 0xd3, 0xe4, 0xff}},
        {"0a:1b:c2:d3:e4:fff", true, {0x0a, 0x1b, 0xc2, 0xd3, 0xe4, 0xff}},
        {"0a:1b:c2:d3:e4", false, {}},
        {"0a-1b-c2-d3-e4-ff", false, {}},
        {"0a1b.c2d3.e4ff", false, {}},
        {"123:1b:c2:d3:e4:ff", false, {}},
        {"0g:1b:c2:d3:e4:ff", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
        const uint8_t unchanged[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(ParseMacAddress(mac, c.text), c.ok);
        EXPECT_EQ(memcmp(mac, c.ok ? c.mac : unchanged, 6), 0);
    }
    uint8_t mac[6] = {};
    EXPECT_FALSE(ParseMacAddress(mac, nullptr));
}

TEST(ArpPacketTest, AddressesFollowTheLengthsInTheBody) {
    // Ethernet and IPv4: hardware length 6, protocol length 4.
    uint8_t body[28] = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};
    ArpPacket arp(body);
    const uint8_t sender_hw[6] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
    const uint8_t sender_ip[4] = {10, 0, 0, 1};
    const uint8_t target_hw[6] = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26};
    const uint8_t target_ip[4] = {10, 0, 0, 2};
    arp.SetSenderHwAddr(sender_hw);
    arp.SetSenderProtoAddr(sender_ip);
    arp.SetTargetHwAddr(target_hw);
    arp.SetTargetProtoAddr(target_ip);
    const uint8_t expected[28] = {0x00, 0x01, 0x08, 0x00, 6,  4, 0x00, 0x01, 0x11, 0x12,
                                  0x13, 0x14, 0x15, 0x16, 10, 0, 0,    1,    0x21, 0x22,
                                  0x23, 0x24, 0x25, 0x26, 10, 0, 0,    2};
    EXPECT_EQ(memcmp(body, expected, sizeof(body)), 0);

    // Other lengths move the places: hardware 2, protocol 3.
    uint8_t odd[20] = {0, 0, 0, 0, 2, 3, 0, 0};
    ArpPacket small(odd);
    small.SetSenderHwAddr(sender_hw);
    small.SetSenderProtoAddr(sender_ip);
    small.SetTargetHwAddr(target_hw);
    small.SetTargetProtoAddr(target_ip);
    const uint8_t expected_odd[20] = {0,  0, 0, 0,    2,    3,  0, 0, 0x11, 0x12,
                                      10, 0, 0, 0x21, 0x22, 10, 0, 0, 0,    0};
    EXPECT_EQ(memcmp(odd, expected_odd, sizeof(odd)), 0);

    ArpPacket none(nullptr);
    none.SetSenderHwAddr(sender_hw);  // nothing to write into
    arp.SetTargetProtoAddr(nullptr);
    EXPECT_EQ(memcmp(body, expected, sizeof(body)), 0);
}

}  // namespace
