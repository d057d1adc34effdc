#include "foundation/net/socket_addr.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/test_support.h"

using Morvane::SocketAddr;
using Morvane::string;

namespace {

std::string Std(const string& s) { return std::string(s.c_str()); }

std::vector<uint8_t> Bytes(const SocketAddr& a) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(a.GetSockaddr());
    return p ? std::vector<uint8_t>(p, p + a.GetLength()) : std::vector<uint8_t>();
}

// The family field is the system's host-order 16-bit value; everything behind
// it is written out byte by byte.
std::vector<uint8_t> WithFamily(int family, std::vector<uint8_t> rest) {
    sa_family_t field = static_cast<sa_family_t>(family);
    std::vector<uint8_t> out(sizeof(field));
    std::memcpy(out.data(), &field, sizeof(field));
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

const std::string kPath107(107, 'p');
const std::string kPath108(108, 'p');

struct ParseCase {
    std::string text;
    bool ok;
    int family;           // after a successful parse
    std::string printed;  // ToString after a successful parse
};

const ParseCase kParseCases[] = {
    // IPv4
    {"INET;10.1.2.3;5000", true, AF_INET, "INET;10.1.2.3;5000"},
    {"INET;10.0.0.1", true, AF_INET, "INET;10.0.0.1;0"},
    {"INET;10.0.0.1;0x1f90", true, AF_INET, "INET;10.0.0.1;8080"},
    {"INET;10.1.2.3;05000", true, AF_INET, "INET;10.1.2.3;2560"},
    {"INET;300.1.1.1;80", true, AF_INET, "INET;44.1.1.1;80"},
    {"INET;1.2.3.4;0", true, AF_INET, "INET;1.2.3.4;0"},
    {"INET;1.2.3.4;65535", true, AF_INET, "INET;1.2.3.4;65535"},
    {"INET;1.2.3.4;80 trailing", true, AF_INET, "INET;1.2.3.4;80"},
    {"INET;0.0.0.0;1", true, AF_INET, "INET;0.0.0.0;1"},
    {"INET;1.2.3.4;65536", false, 0, ""},
    {"INET;10.0.0.1;70000", false, 0, ""},
    {"INET;10.0.0.1;-1", false, 0, ""},
    {"INET;10.0.0.1;", false, 0, ""},
    {"INET;10.0.0.1x", false, 0, ""},
    {"INET;", false, 0, ""},
    {"INET;1.2.3", false, 0, ""},
    {"INET;1..2.3.4", false, 0, ""},
    {"INET;.1.2.3.4", false, 0, ""},
    {"INET; 1.2.3.4", false, 0, ""},
    // IPv6
    {"INET6;::1;8080", true, AF_INET6, "INET6;::1;8080"},
    {"INET6;::1", true, AF_INET6, "INET6;::1;0"},
    {"INET6;::1;70000", true, AF_INET6, "INET6;::1;4464"},
    {"INET6;::1;65535", true, AF_INET6, "INET6;::1;65535"},
    {"INET6;::1;65536", true, AF_INET6, "INET6;::1;0"},
    {"INET6;::;53", true, AF_INET6, "INET6;::;53"},
    {"INET6;2001:0db8:0000:0000:0000:0000:0000:0001;53", true, AF_INET6, "INET6;2001:db8::1;53"},
    {"INET6;FE80:0:0:0:0:0:0:1;7", true, AF_INET6, "INET6;fe80::1;7"},
    {"INET6;::ffff:10.1.2.3;9", true, AF_INET6, "INET6;::ffff:10.1.2.3;9"},
    {"INET6;", false, 0, ""},
    {"INET6;;80", false, 0, ""},
    {"INET6;1.2.3.4;5", false, 0, ""},
    {"INET6;::1::2", false, 0, ""},
    {"INET6;12345::1", false, 0, ""},
    {"INET6;" + std::string(130, ':') + ";5", false, 0, ""},
    // UNIX
    {"UNIX;/tmp/a.sock", true, AF_UNIX, "UNIX;/tmp/a.sock"},
    {"UNIX;x", true, AF_UNIX, "UNIX;x"},
    {"UNIX;" + kPath107, true, AF_UNIX, "UNIX;" + kPath107},
    {"UNIX;" + kPath108, false, 0, ""},
    {"UNIX;" + std::string(4000, 'p'), false, 0, ""},
    {"UNIX;", false, 0, ""},
    // Prefixes
    {"", false, 0, ""},
    {"inet;1.2.3.4;5", false, 0, ""},
    {"TCP;1.2.3.4;5", false, 0, ""},
    {"INET", false, 0, ""},
    {"INET61.2.3.4", false, 0, ""},
    {" INET;1.2.3.4;5", false, 0, ""},
    {"UNIX", false, 0, ""},
    {"unix;/tmp/a", false, 0, ""},
};

TEST(SocketAddrText, ParseAndPrintTable) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        SocketAddr a;
        EXPECT_EQ(a.Parse(string(c.text.c_str())), c.ok);
        EXPECT_EQ(SocketAddr::IsValidText(string(c.text.c_str())),
                  c.text.rfind("INET;", 0) == 0 || c.text.rfind("INET6;", 0) == 0 ||
                      c.text.rfind("UNIX;", 0) == 0);

        // The text constructor gives the same, and nothing at all on failure.
        SocketAddr b{string(c.text.c_str())};
        if (!c.ok) {
            EXPECT_EQ(b.GetFamily(), 0);
            EXPECT_EQ(b.GetLength(), 0u);
            EXPECT_EQ(b.GetSockaddr(), nullptr);
            EXPECT_EQ(Std(b.ToString()), "");
            continue;
        }
        EXPECT_EQ(a.GetFamily(), c.family);
        EXPECT_EQ(Std(a.ToString()), c.printed);
        EXPECT_EQ(Std(b.ToString()), c.printed);
        EXPECT_TRUE(a == b);

        // What is printed reads back to the same address.
        SocketAddr again;
        EXPECT_TRUE(again.Parse(a.ToString()));
        EXPECT_TRUE(again == a);
    }
}

TEST(SocketAddrText, NullAndEmptyTexts) {
    SocketAddr a;
    EXPECT_FALSE(a.Parse(string()));
    EXPECT_FALSE(a.Parse(string(static_cast<const char*>(nullptr))));
    EXPECT_FALSE(SocketAddr::IsValidText(string()));
    SocketAddr b{string()};
    EXPECT_EQ(b.GetFamily(), 0);
    EXPECT_EQ(Std(b.ToString()), "");
}

TEST(SocketAddrText, ParseFamilyStripsThePrefix) {
    string text("INET6;::1;5");
    EXPECT_EQ(SocketAddr::ParseFamily(text), AF_INET6);
    EXPECT_EQ(Std(text), "::1;5");
    text = "INET;1.2.3.4";
    EXPECT_EQ(SocketAddr::ParseFamily(text), AF_INET);
    EXPECT_EQ(Std(text), "1.2.3.4");
    text = "UNIX;/x";
    EXPECT_EQ(SocketAddr::ParseFamily(text), AF_UNIX);
    EXPECT_EQ(Std(text), "/x");
    text = "Inet;1.2.3.4";
    EXPECT_EQ(SocketAddr::ParseFamily(text), 0);
    EXPECT_EQ(Std(text), "Inet;1.2.3.4");
}

TEST(SocketAddrText, ReparseKeepsOrResetsFields) {
    // An INET6 re-parse without a port keeps the one already stored.
    SocketAddr a{string("INET6;::1;8080")};
    ASSERT_TRUE(a.Parse("INET6;fe80::1"));
    EXPECT_EQ(Std(a.ToString()), "INET6;fe80::1;8080");

    // The port is stored before the address is tested.
    EXPECT_FALSE(a.Parse("INET6;zz;99"));
    EXPECT_EQ(a.GetFamily(), AF_INET6);
    EXPECT_EQ(Std(a.ToStringWithPort(1)), "INET6;fe80::1;1");
    EXPECT_EQ(Std(a.ToString()), "INET6;fe80::1;99");

    // INET zeroes its whole block each time.
    SocketAddr b{string("INET;1.2.3.4;80")};
    ASSERT_TRUE(b.Parse("INET;5.6.7.8"));
    EXPECT_EQ(Std(b.ToString()), "INET;5.6.7.8;0");

    // Switching family replaces the block.
    ASSERT_TRUE(b.Parse("UNIX;/p"));
    EXPECT_EQ(b.GetFamily(), AF_UNIX);
    EXPECT_EQ(b.GetLength(), sizeof(sockaddr_un));
    ASSERT_TRUE(b.Parse("INET6;::2"));
    EXPECT_EQ(Std(b.ToString()), "INET6;::2;0");

    // A text without a known prefix leaves no address behind.
    EXPECT_FALSE(b.Parse("TCP;1.2.3.4;5"));
    EXPECT_EQ(b.GetFamily(), 0);
    EXPECT_EQ(b.GetSockaddr(), nullptr);

    // A shorter path over a longer one is the same address as the shorter
    // path alone.
    SocketAddr un{string("UNIX;/run/long.sock")};
    ASSERT_TRUE(un.Parse("UNIX;/r"));
    EXPECT_TRUE(un == SocketAddr(string("UNIX;/r")));
}

TEST(SocketAddrText, Ipv6ValueIsSetOnlyByParsing) {
    SocketAddr a{string("INET6;2001:db8::1;53")};
    EXPECT_EQ(a.m_ipv6_value.m_high, 0x20010db800000000ull);
    EXPECT_EQ(a.m_ipv6_value.m_low, 1ull);

    SocketAddr copy(a);
    SocketAddr assigned;
    assigned = a;
    EXPECT_TRUE(copy == a);
    EXPECT_TRUE(assigned == a);
    EXPECT_TRUE(copy.m_ipv6_value == Morvane::UINT128_ZERO);
    EXPECT_TRUE(assigned.m_ipv6_value == Morvane::UINT128_ZERO);

    SocketAddr four{string("INET;1.2.3.4;5")};
    EXPECT_TRUE(four.m_ipv6_value == Morvane::UINT128_ZERO);
}

TEST(SocketAddrLayout, BlockBytesMatchTheSystemLayout) {
    SocketAddr in{string("INET;10.1.2.3;5000")};
    EXPECT_EQ(in.GetLength(), 16u);
    EXPECT_EQ(Bytes(in),
              WithFamily(AF_INET, {0x13, 0x88, 0x0A, 0x01, 0x02, 0x03, 0, 0, 0, 0, 0, 0, 0, 0}));

    SocketAddr in6{string("INET6;2001:db8::a:1;53")};
    EXPECT_EQ(in6.GetLength(), 28u);
    EXPECT_EQ(Bytes(in6), WithFamily(AF_INET6, {0x00, 0x35,                             // port
                                                0,    0,    0,    0,                    // flow
                                                0x20, 0x01, 0x0d, 0xb8, 0, 0,    0, 0,  // address
                                                0,    0,    0,    0,    0, 0x0a, 0, 0x01,  //
                                                0,    0,    0,    0}));                    // scope

    SocketAddr un{string("UNIX;/a")};
    EXPECT_EQ(un.GetLength(), sizeof(sockaddr_un));
    std::vector<uint8_t> path(sizeof(sockaddr_un) - sizeof(sa_family_t), 0);
    path[0] = '/';
    path[1] = 'a';
    EXPECT_EQ(Bytes(un), WithFamily(AF_UNIX, path));

    // SetInet takes the address as a number, first dotted part most significant.
    SocketAddr set;
    ASSERT_TRUE(set.SetInet(0xC0A80001u, 0x0102));
    EXPECT_EQ(Bytes(set),
              WithFamily(AF_INET, {0x01, 0x02, 0xC0, 0xA8, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Std(set.ToString()), "INET;192.168.0.1;258");
}

TEST(SocketAddrLayout, FamilyConstructionAndEnsureFamily) {
    struct {
        int family;
        uint32_t length;
    } cases[] = {{AF_UNIX, sizeof(sockaddr_un)},
                 {AF_INET, 16},
                 {AF_INET6, 28},
                 {0, 0},
                 {3, 0},
                 {AF_PACKET, 0},
                 {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        SocketAddr a(c.family);
        EXPECT_EQ(a.GetLength(), c.length);
        EXPECT_EQ(a.GetFamily(), c.length ? c.family : 0);
        std::vector<uint8_t> zeros(c.length > 2 ? c.length - 2 : 0, 0);
        if (c.length) {
            EXPECT_EQ(Bytes(a), WithFamily(c.family, zeros));
        }
    }

    SocketAddr a{string("INET;1.2.3.4;5")};
    EXPECT_TRUE(a.EnsureFamily(AF_INET));
    EXPECT_EQ(Std(a.ToString()), "INET;1.2.3.4;5");  // kept
    EXPECT_TRUE(a.EnsureFamily(AF_INET6));
    EXPECT_EQ(Std(a.ToString()), "INET6;::;0");  // fresh
    EXPECT_FALSE(a.EnsureFamily(7));
    EXPECT_EQ(a.GetFamily(), 0);
    EXPECT_EQ(a.GetLength(), 0u);

    SocketAddr b{string("UNIX;/x")};
    b.Clear();
    EXPECT_EQ(b.GetSockaddr(), nullptr);
    EXPECT_EQ(b.GetLength(), 0u);
}

TEST(SocketAddrCompare, EqualityAndAssignment) {
    SocketAddr empty1, empty2;
    SocketAddr v4{string("INET;127.0.0.1;80")};
    SocketAddr v4b{string("INET;127.0.0.1;80")};
    SocketAddr v4port{string("INET;127.0.0.1;81")};
    SocketAddr v6{string("INET6;::ffff:127.0.0.1;80")};
    SocketAddr any6{string("INET6;::;0")};
    SocketAddr any4(AF_INET);
    EXPECT_TRUE(empty1 == empty2);
    EXPECT_TRUE(v4 == v4b);
    EXPECT_FALSE(v4 == v4port);
    EXPECT_TRUE(v4 != v4port);
    EXPECT_FALSE(v4 == v6);
    EXPECT_FALSE(any4 == any6);  // both all zero behind the family, lengths differ
    EXPECT_FALSE(empty1 == v4);
    EXPECT_FALSE(v4 == empty1);

    // Assigning an empty address reports false and changes nothing.
    SocketAddr target{string("INET;1.2.3.4;5")};
    EXPECT_FALSE(target.Assign(empty1));
    target = empty1;
    EXPECT_EQ(Std(target.ToString()), "INET;1.2.3.4;5");

    EXPECT_TRUE(target.Assign(v6));
    EXPECT_TRUE(target == v6);
    SocketAddr& same = target;
    target = same;
    EXPECT_TRUE(target == v6);

    EXPECT_TRUE(target.AssignWithPort(v4, 9000));
    EXPECT_EQ(Std(target.ToString()), "INET;127.0.0.1;9000");
    EXPECT_EQ(Std(v4.ToString()), "INET;127.0.0.1;80");
    EXPECT_TRUE(target.AssignWithPort(v6, 1));
    EXPECT_EQ(Std(target.ToString()), "INET6;::ffff:127.0.0.1;1");
    SocketAddr un{string("UNIX;/u")};
    EXPECT_FALSE(target.AssignWithPort(un, 1));
    EXPECT_TRUE(target == un);  // the copy stands, only the port is refused
    EXPECT_FALSE(target.AssignWithPort(empty1, 1));
}

TEST(SocketAddrCompare, RawAddresses) {
    sockaddr_in raw;
    std::memset(&raw, 0, sizeof(raw));
    raw.sin_family = AF_INET;
    raw.sin_port = htons(4242);
    raw.sin_addr.s_addr = htonl(0x7F000001u);
    const sockaddr* p = reinterpret_cast<const sockaddr*>(&raw);

    SocketAddr a(p, sizeof(raw));
    EXPECT_EQ(Std(a.ToString()), "INET;127.0.0.1;4242");
    SocketAddr b(p, sizeof(raw), 7);
    EXPECT_EQ(Std(b.ToString()), "INET;127.0.0.1;7");
    EXPECT_EQ(Std(SocketAddr::FormatSockaddr(p)), "INET;127.0.0.1;4242");
    EXPECT_EQ(Std(SocketAddr::FormatSockaddrPort(p, 8)), "INET;127.0.0.1;8");
    EXPECT_EQ(Std(SocketAddr::FormatSockaddr(nullptr)), "");
    EXPECT_EQ(Std(SocketAddr::FormatSockaddrPort(nullptr, 8)), "");

    sockaddr_in6 raw6;
    std::memset(&raw6, 0, sizeof(raw6));
    raw6.sin6_family = AF_INET6;
    raw6.sin6_port = htons(5);
    raw6.sin6_addr.s6_addr[15] = 1;
    EXPECT_EQ(Std(SocketAddr::FormatSockaddr(reinterpret_cast<const sockaddr*>(&raw6))),
              "INET6;::1;5");

    sockaddr_storage other;
    std::memset(&other, 0, sizeof(other));
    other.ss_family = AF_PACKET;
    SocketAddr c{string("INET;1.1.1.1;1")};
    EXPECT_FALSE(c.AssignSockaddr(reinterpret_cast<const sockaddr*>(&other), sizeof(other)));
    EXPECT_EQ(c.GetFamily(), 0);
    EXPECT_EQ(Std(SocketAddr::FormatSockaddr(reinterpret_cast<const sockaddr*>(&other))), "");
    EXPECT_FALSE(c.AssignSockaddr(nullptr, 16));
    EXPECT_FALSE(c.AssignSockaddr(p, 1));

    // A short UNIX address (as accept reports one) reads no further than its
    // length: the rest of the caller's buffer does not leak into the address.
    sockaddr_un un;
    std::memset(&un, 'Z', sizeof(un));
    un.sun_family = AF_UNIX;
    std::memcpy(un.sun_path, "/s", 3);
    SocketAddr d(reinterpret_cast<const sockaddr*>(&un),
                 static_cast<uint32_t>(offsetof(sockaddr_un, sun_path) + 3));
    EXPECT_TRUE(d == SocketAddr(string("UNIX;/s")));
    EXPECT_FALSE(d.AssignSockaddrPort(reinterpret_cast<const sockaddr*>(&un), sizeof(un), 1));

    // A full path field without a NUL prints no further than the field.
    std::memset(un.sun_path, 'Z', sizeof(un.sun_path));
    SocketAddr e(reinterpret_cast<const sockaddr*>(&un), sizeof(un));
    EXPECT_EQ(e.ToString().Length(), 5u + sizeof(un.sun_path));
}

TEST(SocketAddrQuery, LoopbackMulticastAndInet) {
    struct {
        const char* text;
        bool loopback;
        bool multicast;
    } cases[] = {
        {"INET;127.0.0.1;1", true, false},
        {"INET;127.0.0.2;1", false, false},
        {"INET;224.0.0.1;1", false, true},
        {"INET;239.255.255.255;1", false, true},
        {"INET;223.255.255.255;1", false, false},
        {"INET;240.0.0.1;1", false, false},
        {"INET6;::1;1", true, false},
        {"INET6;::ffff:127.0.0.1;1", true, false},
        {"INET6;::ffff:127.0.0.2;1", false, false},
        {"INET6;::2;1", false, false},
        {"INET6;ff02::1;1", false, true},
        {"INET6;fe80::1;1", false, false},
        {"UNIX;/m", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SocketAddr a{string(c.text)};
        EXPECT_EQ(a.IsLoopback(), c.loopback);
        EXPECT_EQ(a.IsMulticast(), c.multicast);
    }

    uint32_t address = 1;
    uint16_t port = 2;
    SocketAddr v6{string("INET6;::1;5")};
    EXPECT_FALSE(v6.GetInet(address, port));
    EXPECT_EQ(address, 1u);
    EXPECT_EQ(port, 2);
    SocketAddr v4{string("INET;10.20.30.40;50")};
    EXPECT_TRUE(v4.GetInet(address, port));
    EXPECT_EQ(address, 0x0A141E28u);
    EXPECT_EQ(port, 50);
}

TEST(SocketAddrText, TextHelpers) {
    SocketAddr v4{string("INET;10.1.2.3;5000")};
    SocketAddr v6{string("INET6;2001:db8::1;53")};
    SocketAddr un{string("UNIX;/tmp/s")};
    SocketAddr empty;

    EXPECT_EQ(Std(v4.ToStringWithPort(1)), "INET;10.1.2.3;1");
    EXPECT_EQ(Std(v6.ToStringWithPort(2)), "INET6;2001:db8::1;2");
    EXPECT_EQ(Std(un.ToStringWithPort(3)), "UNIX;/tmp/s");
    EXPECT_EQ(Std(empty.ToStringWithPort(3)), "");

    EXPECT_EQ(Std(v4.AddressText()), "INET;10.1.2.3");
    EXPECT_EQ(Std(v6.AddressText()), "INET6;2001:db8::1");
    EXPECT_EQ(Std(un.AddressText()), "UNIX;/tmp/s");
    EXPECT_EQ(Std(empty.AddressText()), "");

    EXPECT_EQ(Std(SocketAddr::AddressOnlyText(v4)), "10.1.2.3");
    EXPECT_EQ(Std(SocketAddr::AddressOnlyText(v6)), "2001:db8::1");
    EXPECT_EQ(Std(SocketAddr::AddressOnlyText(un)), "");
    EXPECT_EQ(Std(SocketAddr::AddressOnlyText(empty)), "");

    string host("unchanged");
    EXPECT_TRUE(SocketAddr::HostText("INET;300.1.1.1;80", host));
    EXPECT_EQ(Std(host), "44.1.1.1");
    EXPECT_TRUE(SocketAddr::HostText("INET6;0:0::1", host));
    EXPECT_EQ(Std(host), "::1");
    EXPECT_TRUE(SocketAddr::HostText("UNIX;/run/x", host));
    EXPECT_EQ(Std(host), "/run/x");
    host = "unchanged";
    EXPECT_FALSE(SocketAddr::HostText("INET;1.2.3", host));
    EXPECT_FALSE(SocketAddr::HostText("", host));
    EXPECT_EQ(Std(host), "unchanged");

    EXPECT_EQ(Std(SocketAddr::InetText(0x0A010203u, 5000)), "INET;10.1.2.3;5000");
    EXPECT_EQ(Std(SocketAddr::InetText(0xFFFFFFFFu, 65535)), "INET;255.255.255.255;65535");
    EXPECT_EQ(Std(SocketAddr::Inet6AnyText(53)), "INET6;::;53");
    EXPECT_EQ(Std(SocketAddr::LoopbackText(0)), "INET;127.0.0.1;0");

    EXPECT_EQ(Std(SocketAddr::ResolveText("10.1.2.3", 7)), "INET;10.1.2.3;7");
    EXPECT_EQ(Std(SocketAddr::ResolveText("::1", 8)), "INET6;::1;8");
    EXPECT_EQ(Std(SocketAddr::ResolveText("2001:0DB8::1", 9)), "INET6;2001:0DB8::1;9");
    EXPECT_EQ(Std(SocketAddr::ResolveText("localhost", 7)), "");
    EXPECT_EQ(Std(SocketAddr::ResolveText("", 7)), "");
    EXPECT_EQ(Std(SocketAddr::ResolveText("1.2.3.4;5", 7)), "");
}

TEST(SocketAddrInterface, OwnerOfAnAddress) {
    SocketAddr lo{string("INET;127.0.0.1;0")};
    string name = lo.GetInterfaceName();
    if (name.IsEmpty()) MRV_SKIP_UNLESS_CI() << "no interface reports 127.0.0.1 here";
    EXPECT_EQ(Std(name), "lo");

    // A documentation address nobody here owns.
    EXPECT_EQ(Std(SocketAddr(string("INET;203.0.113.254;0")).GetInterfaceName()), "");
    EXPECT_EQ(Std(SocketAddr(string("INET6;::1;0")).GetInterfaceName()), "");
    EXPECT_EQ(Std(SocketAddr().GetInterfaceName()), "");
}

// Outcomes of a namespace body beyond its own steps (1 to 9).
constexpr int kNoVeth = 78;         // the namespace cannot make a veth pair
constexpr int kNoMulticastIf = 79;  // the system lacks IP_MULTICAST_IF
constexpr int kRefusedOnLoopback = 80;

// A join sends group reports on the interfaces it names, so these tests join
// only inside a network namespace of their own: there lo, and where asked a
// veth pair mc0/mc1, are every interface there is.
class SocketAddrMulticast : public ::testing::Test {
  protected:
    std::string Lines() const { return m_capture.text(); }

    // Runs body in a new network namespace on a datagram socket made there;
    // the texts it hands to Send come back in m_sent, in order. The body's
    // answer, kNoVeth, or one of RunInNetworkNamespace's.
    int InNamespace(bool veth, const std::function<int(int fd)>& body) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return -1;
        // A body that sends more than the pipe holds loses the rest rather
        // than waiting for a reader that only reads once it has ended.
        fcntl(ends[1], F_SETFL, O_NONBLOCK);
        m_pipe = ends[1];
        const int status = Morvane::Testing::RunInNetworkNamespace([&] {
            if (veth && (Shell("ip link add mc0 type veth peer name mc1") != 0 ||
                         Shell("ip link set mc0 up") != 0 || Shell("ip link set mc1 up") != 0))
                return kNoVeth;
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return 9;
            return body(fd);
        });
        close(ends[1]);
        std::string all;
        char buffer[4096];
        for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
            all.append(buffer, got);
        close(ends[0]);
        m_sent.clear();
        for (size_t pos = 0, nul; (nul = all.find('\0', pos)) != std::string::npos; pos = nul + 1)
            m_sent.push_back(all.substr(pos, nul - pos));
        return status;
    }

    // What a body that did not run says it lacked, or null.
    static const char* Missing(int status) {
        if (status == Morvane::Testing::kNoNamespace) return "no network namespace";
        if (status == kNoVeth) return "no veth pair can be made in the namespace (ip, veth)";
        if (status == kNoMulticastIf) return "this system does not implement IP_MULTICAST_IF";
        return nullptr;
    }

    // In a body: hands a text to the test. A text that is lost shows as one
    // missing from m_sent.
    bool Send(const std::string& text) const {
        return write(m_pipe, text.c_str(), text.size() + 1) ==
               static_cast<ssize_t>(text.size() + 1);
    }
    // In a body: hands what was traced since the last call to the test.
    bool SendLines() {
        const bool sent = Send(Lines());
        m_capture.ClearLines();
        return sent;
    }

    static int Shell(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str());
    }

    // qemu-user (up to 7.2 at least) does not implement IP_MULTICAST_IF at all,
    // which a join on a named interface sets once the group is joined.
    static bool NoTransmitInterfaceOption(int fd) {
        const in_addr any = {htonl(INADDR_ANY)};
        return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &any, sizeof(any)) != 0 &&
               errno == ENOPROTOOPT;
    }

    Morvane::Testing::TraceCapture m_capture;
    std::vector<std::string> m_sent;
    int m_pipe = -1;
};

TEST_F(SocketAddrMulticast, JoinOnLoopback) {
    const int status = InNamespace(false, [this](int fd) {
        if (NoTransmitInterfaceOption(fd)) return kNoMulticastIf;
        SocketAddr group{string("INET;239.1.2.3;5000")};
        const bool joined = group.JoinMulticastGroup(fd, "lo");
        SendLines();
        if (!joined) return kRefusedOnLoopback;
        // Joining twice is refused by the system and traced with the index.
        if (group.JoinMulticastGroup(fd, "lo")) return 1;
        SendLines();
        return 0;
    });
    if (const char* missing = Missing(status)) MRV_SKIP_UNLESS_CI() << missing;
    ASSERT_GE(m_sent.size(), 1u);
    if (status == kRefusedOnLoopback) {
        // Some kernels refuse groups on lo; the refusal must then be traced.
        EXPECT_NE(m_sent[0].find("SocketAddr::JoinMulticastGroup - failed to join on interface "),
                  std::string::npos);
        GTEST_SKIP() << "the kernel refused the group on lo: " << m_sent[0];
    }
    ASSERT_EQ(status, 0) << "the step that failed";
    ASSERT_EQ(m_sent.size(), 2u);
    EXPECT_EQ(m_sent[0], "");
    // A new namespace's lo is always its interface 1.
    EXPECT_EQ(m_sent[1], std::string("SocketAddr::JoinMulticastGroup - failed to join on "
                                     "interface 1 \"lo\": ") +
                             std::strerror(EADDRINUSE) + "\n");
}

TEST_F(SocketAddrMulticast, UnknownInterfaceLetsTheSystemChoose) {
    const int status = InNamespace(true, [this](int fd) {
        if (NoTransmitInterfaceOption(fd)) return kNoMulticastIf;
        SocketAddr group{string("INET;239.1.2.4;5000")};
        // Without a multicast route the system has no interface to pick.
        if (group.JoinMulticastGroup(fd, "nosuchif9")) return 1;
        SendLines();
        if (Shell("ip route add 224.0.0.0/4 dev mc0") != 0) return 2;
        const bool joined = group.JoinMulticastGroup(fd, "nosuchif9");
        SendLines();
        return joined ? 0 : 3;
    });
    if (const char* missing = Missing(status)) MRV_SKIP_UNLESS_CI() << missing;
    const std::string unknown =
        "SocketAddr::JoinMulticastGroup - failed to join, no such interface: \"nosuchif9\"\n";
    ASSERT_EQ(m_sent.size(), status == 0 || status == 3 ? 2u : 1u) << "step " << status;
    EXPECT_EQ(m_sent[0], unknown +
                             "SocketAddr::JoinMulticastGroup - failed to join on interface 0 "
                             "\"nosuchif9\": " +
                             std::strerror(ENODEV) + "\n");
    ASSERT_EQ(status, 0) << "the step that failed";
    EXPECT_EQ(m_sent[1], unknown);
}

TEST_F(SocketAddrMulticast, JoinOnEveryInterface) {
    const int status = InNamespace(true, [this](int fd) {
        struct if_nameindex* list = if_nameindex();
        if (list == nullptr) return 1;
        std::string names;
        for (int i = 0; list[i].if_index != 0; ++i) names += std::string(list[i].if_name) + "\n";
        if_freenameindex(list);
        Send(names);
        SocketAddr group{string("INET;239.1.2.5;5000")};
        const bool joined = group.JoinMulticastGroup(fd, "");
        SendLines();
        if (!joined) return 2;
        // A second round fails on every interface, each traced with its position.
        if (group.JoinMulticastGroup(fd, "")) return 3;
        SendLines();
        return 0;
    });
    if (const char* missing = Missing(status)) MRV_SKIP_UNLESS_CI() << missing;
    // qemu-user for s390x answers every join by interface index with ENODEV
    // (for 32-bit ARM it passes them on as the kernel takes them).
    if (status == 2 && Morvane::Testing::UnderEmulator())
        GTEST_SKIP() << "the emulator refuses a group join by interface index";
    ASSERT_GE(m_sent.size(), 2u) << "step " << status;
    EXPECT_EQ(m_sent[1], "");
    ASSERT_EQ(status, 0) << "the step that failed";
    ASSERT_EQ(m_sent.size(), 3u);

    // Interfaces are listed by index, and the kernel numbers a veth pair's two
    // ends in an order of its own.
    std::vector<std::string> names;
    for (size_t pos = 0, end; (end = m_sent[0].find('\n', pos)) != std::string::npos; pos = end + 1)
        names.push_back(m_sent[0].substr(pos, end - pos));
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<std::string>{"lo", "mc0", "mc1"}));
    std::string expected;
    for (size_t i = 0; i < names.size(); ++i) {
        expected += "SocketAddr::JoinMulticastGroup - failed to join on interface " +
                    std::to_string(i) + " \"" + names[i] + "\": " + std::strerror(EADDRINUSE) +
                    "\n";
    }
    EXPECT_EQ(m_sent[2], expected);
}

TEST_F(SocketAddrMulticast, OnlyIpv4Groups) {
    // Refused before any socket option is set, so no namespace is needed.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(SocketAddr(string("INET6;ff02::1;5")).JoinMulticastGroup(fd, "lo"));
    EXPECT_FALSE(SocketAddr().JoinMulticastGroup(fd, ""));
    EXPECT_FALSE(SocketAddr(string("UNIX;/g")).SetMulticastTransmitInterface(fd, ""));
    close(fd);
    EXPECT_EQ(Lines(), "");
}

TEST_F(SocketAddrMulticast, TransmitInterface) {
    const int status = InNamespace(false, [this](int fd) {
        if (NoTransmitInterfaceOption(fd)) return kNoMulticastIf;
        SocketAddr group{string("INET;239.1.2.6;5000")};
        if (!group.SetMulticastTransmitInterface(fd, "lo")) return 1;
        if (!group.SetMulticastTransmitInterface(fd, "")) return 2;
        SendLines();
        if (group.SetMulticastTransmitInterface(fd, "nosuchif9")) return 3;
        SendLines();
        if (group.SetMulticastTransmitInterface(-1, "lo")) return 4;
        SendLines();
        return 0;
    });
    if (const char* missing = Missing(status)) MRV_SKIP_UNLESS_CI() << missing;
    ASSERT_EQ(status, 0) << "the step that failed";
    EXPECT_EQ(m_sent, (std::vector<std::string>{
                          "",
                          "SocketAddr::SetMulticastTransmitInterface - no such interface "
                          "nosuchif9!\n",
                          ""}));
}

}  // namespace
