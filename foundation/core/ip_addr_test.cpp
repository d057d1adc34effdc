#include "foundation/core/ip_addr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "foundation/core/string.h"

namespace {

static_assert(std::is_trivially_copyable_v<IpAddr>);
static_assert(sizeof(IpAddr) == 4);

TEST(IpAddrTest, BytesAreInNetworkOrder) {
    IpAddr mcast(224u << 24);
    EXPECT_EQ(mcast.m_bytes[0], 224);
    EXPECT_EQ(mcast.m_bytes[1], 0);
    EXPECT_EQ(mcast.m_bytes[3], 0);
    IpAddr a(0x0A010203u);
    const uint8_t expected[4] = {10, 1, 2, 3};
    EXPECT_EQ(memcmp(a.m_bytes, expected, 4), 0);
    EXPECT_EQ(a.ToU32(), 0x0A010203u);
    EXPECT_STREQ(a.ToString().c_str(), "10.1.2.3");

    IpAddr any;
    EXPECT_EQ(any, IP_ADDR_ANY);
    EXPECT_EQ(IP_ADDR_MCAST_BASE, mcast);
    EXPECT_STREQ(IP_ADDR_BROADCAST.ToString().c_str(), "255.255.255.255");
    EXPECT_STREQ(IP_ADDR_MCAST_BASE.ToString().c_str(), "224.0.0.0");
    EXPECT_STREQ(IP_ADDR_ANY.ToString().c_str(), "0.0.0.0");

    IpAddr copy;
    EXPECT_EQ(&(copy = a), &copy);
    EXPECT_EQ(copy, a);
    copy.m_bytes[3] = 4;
    EXPECT_FALSE(copy == a);
    // Order follows the dotted parts from the first.
    EXPECT_TRUE(IpAddr(0x0A0000FFu) < IpAddr(0x0A000100u));
    EXPECT_TRUE(IpAddr(0x09FFFFFFu) < IpAddr(0x0A000000u));
    EXPECT_FALSE(a < a);
}

TEST(IpAddrTest, Formatting) {
    struct Case {
        uint32_t address;
        uint16_t port;
        const char* dotted;
        const char* with_port;
    };
    const Case cases[] = {
        {0x0A010203u, 53, "10.1.2.3", "10.1.2.3;53"},
        {0u, 0, "0.0.0.0", "0.0.0.0;0"},
        {0xFFFFFFFFu, 65535, "255.255.255.255", "255.255.255.255;65535"},
        {0xC0A80001u, 8080, "192.168.0.1", "192.168.0.1;8080"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(FormatIpv4(c.address).c_str(), c.dotted);
        EXPECT_STREQ(FormatIpv4Static(c.address), c.dotted);
        EXPECT_STREQ(IpPortToString(IpAddr(c.address), c.port).c_str(), c.with_port);
    }
    // One shared buffer: the next call overwrites the previous text.
    const char* first = FormatIpv4Static(0x01020304u);
    const char* second = FormatIpv4Static(0x05060708u);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "5.6.7.8");
}

constexpr uint32_t kUnsetAddress = 0xDEADBEEFu;
constexpr uint16_t kUnsetPort = 0xBEEF;

// Every text through both parsers: ParseIpv4 (with what its cursor form
// consumes) and ParseIpPort (with which outputs it wrote).
struct TextCase {
    const char* text;
    bool ipv4_ok;
    uint32_t address;  // the address when ipv4_ok
    int consumed;      // characters the cursor form moves over
    bool port_ok;
    uint32_t port_address;  // kUnsetAddress: not written
    uint32_t port;          // kUnsetPort: not written
};

const TextCase kTextCases[] = {
    // Plain addresses.
    {"10.1.2.3", true, 0x0A010203u, 8, true, 0x0A010203u, 0},
    {"0.0.0.0", true, 0u, 7, true, 0u, 0},
    {"255.255.255.255", true, 0xFFFFFFFFu, 15, true, 0xFFFFFFFFu, 0},
    {"010.001.002.003", true, 0x0A010203u, 15, true, 0x0A010203u, 0},
    // Each part keeps the low 8 bits of its value, however long it is.
    {"256.1.1.1", true, 0x00010101u, 9, true, 0x00010101u, 0},
    {"1.2.3.300", true, 0x0102032Cu, 9, true, 0x0102032Cu, 0},
    {"4294967297.0.0.1", true, 0x01000001u, 16, true, 0x01000001u, 0},
    // Missing parts and separators.
    {"10.0.0", false, 0, 0, false, kUnsetAddress, kUnsetPort},
    {"10.0.0.", false, 0, 0, false, kUnsetAddress, kUnsetPort},
    {"10..0.1", false, 0, 0, false, kUnsetAddress, kUnsetPort},
    {".1.2.3.4", false, 0, 0, false, kUnsetAddress, kUnsetPort},
    {"10,0.0.1", false, 0, 0, false, kUnsetAddress, kUnsetPort},
    {" 1.2.3.4", false, 0, 0, false, kUnsetAddress, kUnsetPort},
    {"+1.2.3.4", false, 0, 0, false, kUnsetAddress, kUnsetPort},
    {"1.2.3.-4", false, 0, 0, false, kUnsetAddress, kUnsetPort},
    {"", false, 0, 0, false, kUnsetAddress, kUnsetPort},
    // Text behind the fourth part: the address parser stops there; the port
    // parser wants ';' or the end.
    {"10.0.0.1x", true, 0x0A000001u, 8, false, 0x0A000001u, kUnsetPort},
    {"10.0.0.1 ", true, 0x0A000001u, 8, false, 0x0A000001u, kUnsetPort},
    {"10.0.0.1.5", true, 0x0A000001u, 8, false, 0x0A000001u, kUnsetPort},
    {"1.2.3.4:53", true, 0x01020304u, 7, false, 0x01020304u, kUnsetPort},
    // Ports.
    {"1.2.3.4;53", true, 0x01020304u, 7, true, 0x01020304u, 53},
    {"1.2.3.4;0", true, 0x01020304u, 7, true, 0x01020304u, 0},
    {"1.2.3.4;65535", true, 0x01020304u, 7, true, 0x01020304u, 65535},
    {"1.2.3.4;0x35", true, 0x01020304u, 7, true, 0x01020304u, 53},
    {"1.2.3.4;0XFFFF", true, 0x01020304u, 7, true, 0x01020304u, 65535},
    {"1.2.3.4;065", true, 0x01020304u, 7, true, 0x01020304u, 53},
    {"1.2.3.4;53xyz", true, 0x01020304u, 7, true, 0x01020304u, 53},
    {"1.2.3.4;08", true, 0x01020304u, 7, true, 0x01020304u, 0},  // octal stops at 8
    {"1.2.3.4; 53", true, 0x01020304u, 7, true, 0x01020304u, 53},
    // Too big: the low 16 bits are stored, the result is false.
    {"1.2.3.4;65536", true, 0x01020304u, 7, false, 0x01020304u, 0},
    {"1.2.3.4;70000", true, 0x01020304u, 7, false, 0x01020304u, 70000 & 0xFFFF},
    {"1.2.3.4;0x10000", true, 0x01020304u, 7, false, 0x01020304u, 0},
    {"1.2.3.4;-1", true, 0x01020304u, 7, false, 0x01020304u, 0xFFFF},
    {"1.2.3.4;99999999999999999999", true, 0x01020304u, 7, false, 0x01020304u, 0xFFFF},
    // No digits behind ';'.
    {"1.2.3.4;", true, 0x01020304u, 7, false, 0x01020304u, kUnsetPort},
    {"1.2.3.4;abc", true, 0x01020304u, 7, false, 0x01020304u, kUnsetPort},
    {"1.2.3.4;-", true, 0x01020304u, 7, false, 0x01020304u, kUnsetPort},
};

TEST(IpAddrTest, TextTable) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.text);
        uint32_t value = kUnsetAddress;
        EXPECT_EQ(ParseIpv4(c.text, &value), c.ipv4_ok);
        EXPECT_EQ(value, c.ipv4_ok ? c.address : kUnsetAddress);

        IpAddr target(kUnsetAddress);
        EXPECT_EQ(ParseIpv4(c.text, target), c.ipv4_ok);
        EXPECT_EQ(target, IpAddr(c.ipv4_ok ? c.address : kUnsetAddress));

        const char* cursor = c.text;
        value = kUnsetAddress;
        EXPECT_EQ(ParseIpv4Cursor(&cursor, &value), c.ipv4_ok);
        EXPECT_EQ(cursor - c.text, c.consumed);

        uint32_t address = kUnsetAddress;
        uint16_t port = kUnsetPort;
        EXPECT_EQ(ParseIpPort(Morvane::string(c.text), &address, &port), c.port_ok);
        EXPECT_EQ(address, c.port_address);
        EXPECT_EQ(port, c.port);
    }
}

TEST(IpAddrTest, NullInputs) {
    uint32_t value = kUnsetAddress;
    EXPECT_FALSE(ParseIpv4(nullptr, &value));
    EXPECT_EQ(value, kUnsetAddress);
    const char* cursor = nullptr;
    EXPECT_FALSE(ParseIpv4Cursor(&cursor, &value));
    EXPECT_FALSE(ParseIpv4Cursor(nullptr, &value));
    cursor = "1.2.3.4";
    EXPECT_FALSE(ParseIpv4Cursor(&cursor, nullptr));
    EXPECT_STREQ(cursor, "1.2.3.4");

    // The null handle reads as the empty text.
    uint32_t address = kUnsetAddress;
    uint16_t port = kUnsetPort;
    EXPECT_FALSE(ParseIpPort(Morvane::string(), &address, &port));
    EXPECT_FALSE(ParseIpPort(Morvane::string(static_cast<const char*>(nullptr)), address, port));
    EXPECT_EQ(address, kUnsetAddress);
    EXPECT_EQ(port, kUnsetPort);
    EXPECT_FALSE(ParseIpPort(Morvane::string("1.2.3.4"), nullptr, &port));

    // The reference form is the same parser.
    EXPECT_TRUE(ParseIpPort(Morvane::string("10.0.0.9;0x50"), address, port));
    EXPECT_EQ(address, 0x0A000009u);
    EXPECT_EQ(port, 80);
}

TEST(IpAddrTest, TextRoundTrip) {
    for (uint32_t address : {0u, 0x7F000001u, 0xC0A80A0Bu, 0xFFFFFFFEu}) {
        for (uint16_t port : {uint16_t{0}, uint16_t{1}, uint16_t{53}, uint16_t{65535}}) {
            uint32_t a = 0;
            uint16_t p = 1;
            EXPECT_TRUE(ParseIpPort(IpPortToString(IpAddr(address), port), &a, &p));
            EXPECT_EQ(a, address);
            EXPECT_EQ(p, port);
        }
    }
}

}  // namespace
