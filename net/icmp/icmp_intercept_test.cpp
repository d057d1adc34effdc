#include "net/icmp/icmp_intercept.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::IcmpV4Intercept;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::DataOf;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::RecordingWritable;

// The stack's prefix (VLAN word 0x3005: priority bits over VLAN 5, IPv4) and
// an outer header from the LAN router 192.168.1.1 to 10.1.2.3 carrying
// message; the outer checksum is not the intercept's business and stays 0.
Bytes Packet(const Bytes& message, uint16_t fragment_word = 0x0000) {
    const uint32_t total = 20 + static_cast<uint32_t>(message.size());
    // clang-format off
    return Cat({{
        0x30, 0x05, 0x08, 0x00,
        0x45, 0x00, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total),
        0x00, 0x07, static_cast<uint8_t>(fragment_word >> 8), static_cast<uint8_t>(fragment_word),
        0x40, 0x01, 0x00, 0x00,
        192, 168, 1, 1,
        10, 1, 2, 3,
    }, message});
    // clang-format on
}

// Destination unreachable, fragmentation needed, next-hop MTU 1400, quoting
// a TCP segment from 198.51.100.7:80 to 10.1.2.3:50000 (its header and the
// first 8 TCP bytes). The ICMP checksum 0x218C was summed by hand.
const Bytes kFragNeededTcp = {
    0x03, 0x04, 0x21, 0x8C, 0x00, 0x00, 0x05, 0x78,  // type 3, code 4, checksum, MTU
    0x45, 0x00, 0x05, 0xDC, 0x12, 0x34, 0x40, 0x00,  // quoted: IHL 5, 1500 bytes, DF
    0x3F, 0x06, 0x00, 0x00,                          // TTL 63, TCP
    198,  51,   100,  7,                             // source
    10,   1,    2,    3,                             // destination
    0x00, 0x50, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01,  // ports 80 -> 50000, sequence 1
};

// An echo request with a correct checksum (0xF7FE summed by hand).
const Bytes kEchoRequest = {0x08, 0x00, 0xF7, 0xFE, 0x00, 0x01, 0x00, 0x00};

// A copy of a message with its checksum recomputed after an edit.
Bytes WithChecksum(Bytes message) {
    Bytes packet = Packet(message);
    IcmpSetChecksum(packet.data() + 4);
    return Bytes(packet.begin() + 24, packet.end());
}

Bytes WithBadChecksum(Bytes message) {
    message[3] ^= 0x01;
    return message;
}

struct Handler {
    void OnMtuExceeded(ICMP_mtu_exceeded* report) {
        reports.push_back(*report);
        report->m_handled = take;
    }
    std::vector<ICMP_mtu_exceeded> reports;
    bool take = true;
};

struct Intercept : ::testing::Test {
    Intercept() : lower("lower", RecordingProtocol::kDown), before(Outstanding()) {
        intercept.SetLower(&lower);
        intercept.SetMtuExceededHandler(
            new MemberCallback1<Handler, ICMP_mtu_exceeded*>(&handler, &Handler::OnMtuExceeded));
    }
    ~Intercept() override {
        lower.Clear();
        EXPECT_EQ(Outstanding(), before);
    }

    // Pushes the packet down; on refusal the test releases it, as the caller would.
    bool Push(const Bytes& packet) {
        MssgBuf* buffer = BufferOf(packet);
        EXPECT_NE(buffer, nullptr);
        last = buffer;
        const bool taken = intercept.PushDown(buffer);
        if (!taken) MssgBuf::Release(buffer, "test");
        return taken;
    }
    int Stat(int i) { return intercept.Stats().GetInt(i); }

    IcmpV4Intercept intercept;
    RecordingProtocol lower;
    Handler handler;
    MssgBuf* last = nullptr;
    uint32_t before;
};

TEST_F(Intercept, ReportsFragmentationNeededAboutTcpAndDropsWhatTheHandlerTakes) {
    EXPECT_TRUE(Push(Packet(kFragNeededTcp)));
    EXPECT_TRUE(lower.m_taken.empty());
    EXPECT_EQ(last->m_free, 1);
    EXPECT_STREQ(last->m_releaser, "IcmpV4Intercept::PushDown");
    EXPECT_EQ(last->m_flags & 1u, 1u);

    ASSERT_EQ(handler.reports.size(), 1u);
    const ICMP_mtu_exceeded& report = handler.reports[0];
    EXPECT_EQ(report.m_key.m_vlan, 5u);
    EXPECT_EQ(report.m_key.m_addr_a, 0xC6336407u);  // 198.51.100.7
    EXPECT_EQ(report.m_key.m_addr_b, 0x0A010203u);  // 10.1.2.3
    EXPECT_EQ(report.m_key.m_port_a, 80u);
    EXPECT_EQ(report.m_key.m_port_b, 50000u);
    EXPECT_EQ(report.m_mtu, 1400u);
    EXPECT_FALSE(report.m_handled);  // as the handler found it
    EXPECT_EQ(report.m_key.m_type, 1u);
    EXPECT_EQ(report.m_key.m_user, nullptr);
    EXPECT_EQ(Stat(IcmpV4Intercept::kPacketsChecksumFiltered), 0);
    EXPECT_EQ(Stat(IcmpV4Intercept::kPacketsBadChecksumPassthru), 0);
}

TEST_F(Intercept, PassesOnUnchangedWhatTheHandlerLeavesOrWhenThereIsNone) {
    handler.take = false;
    EXPECT_TRUE(Push(Packet(kFragNeededTcp)));
    EXPECT_EQ(handler.reports.size(), 1u);
    ASSERT_EQ(lower.m_taken.size(), 1u);
    EXPECT_EQ(lower.Only(), Packet(kFragNeededTcp));
    EXPECT_EQ(lower.m_taken[0]->m_flags & 1u, 1u);
    lower.Clear();

    intercept.SetMtuExceededHandler(nullptr);
    EXPECT_TRUE(Push(Packet(kFragNeededTcp)));
    EXPECT_EQ(lower.Only(), Packet(kFragNeededTcp));
    EXPECT_EQ(handler.reports.size(), 1u);
}

TEST_F(Intercept, ReportsOnlyFragmentationNeededMessagesThatHoldATcpHeaderAndItsPorts) {
    auto edited = [](std::initializer_list<std::pair<size_t, uint8_t>> edits, size_t keep = 0) {
        Bytes message = kFragNeededTcp;
        for (const auto& [at, value] : edits) message[at] = value;
        if (keep != 0) message.resize(keep);
        return WithChecksum(message);
    };
    // Quoted IHL 6: the ports stand behind 4 option bytes.
    const Bytes with_options =
        WithChecksum(Cat({Bytes(kFragNeededTcp.begin(), kFragNeededTcp.begin() + 8),
                          {0x46},
                          Bytes(kFragNeededTcp.begin() + 9, kFragNeededTcp.begin() + 28),
                          {0x01, 0x01, 0x01, 0x00},
                          {0x12, 0x34, 0x56, 0x78}}));
    struct Case {
        const char* name;
        Bytes message;
        bool reported;
        uint16_t port_a = 0, port_b = 0;
    };
    const std::vector<Case> cases = {
        {"quoted header with options", with_options, true, 0x1234, 0x5678},
        {"ports only just present", edited({}, 32), true, 80, 50000},
        {"quoting UDP", edited({{17, 17}}), false},
        {"code 3, port unreachable", edited({{1, 3}}), false},
        {"time exceeded, code 4", edited({{0, 11}}), false},
        {"echo request", kEchoRequest, false},
        {"one port byte short", edited({}, 31), false},
        {"quoted header cut short", edited({}, 27), false},
        {"ICMP header alone", edited({}, 8), false},
        {"quoted IHL 4", edited({{8, 0x44}}), false},
        {"quoted options, ports absent", edited({{8, 0x46}}, 32), false},
    };
    handler.take = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler.reports.clear();
        EXPECT_TRUE(Push(Packet(c.message)));
        EXPECT_EQ(lower.Only(), Packet(c.message));
        lower.Clear();
        ASSERT_EQ(handler.reports.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(handler.reports[0].m_key.m_port_a, c.port_a);
            EXPECT_EQ(handler.reports[0].m_key.m_port_b, c.port_b);
        }
    }
    EXPECT_EQ(Stat(IcmpV4Intercept::kPacketsBadChecksumPassthru), 0);
}

TEST_F(Intercept, ReadsNoPortsBeyondTheMessageEvenWhenTheBufferHoldsMore) {
    // The outer total length ends the message after the quoted header; the
    // ports that follow in the buffer are not part of it.
    Bytes message = kFragNeededTcp;
    message.resize(28);
    Bytes packet = Packet(WithChecksum(message));
    packet.insert(packet.end(), {0x00, 0x50, 0xC3, 0x50});
    EXPECT_TRUE(Push(packet));
    EXPECT_TRUE(handler.reports.empty());
    EXPECT_EQ(lower.Only(), packet);
}

TEST_F(Intercept, DropsWholeDatagramsWithABadChecksumUnlessFilteringIsOffOrItIsAFragment) {
    struct Case {
        const char* name;
        int filter;
        uint16_t fragment_word;
        bool dropped;
    };
    const Case cases[] = {
        {"whole datagram", 1, 0x0000, true},  {"don't fragment is no fragment", 1, 0x4000, true},
        {"more fragments", 1, 0x2000, false}, {"fragment offset", 1, 0x0001, false},
        {"filtering off", 0, 0x0000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        intercept.Params().SetInt(IcmpV4Intercept::kFilterBadChecksums, c.filter);
        intercept.Stats().Reset();
        for (const Bytes& message :
             {WithBadChecksum(kEchoRequest), WithBadChecksum(kFragNeededTcp)}) {
            const Bytes packet = Packet(message, c.fragment_word);
            EXPECT_TRUE(Push(packet));
            EXPECT_EQ(lower.Only(), c.dropped ? Bytes() : packet);
            lower.Clear();
        }
        EXPECT_EQ(Stat(IcmpV4Intercept::kPacketsChecksumFiltered), c.dropped ? 2 : 0);
        EXPECT_EQ(Stat(IcmpV4Intercept::kPacketsBadChecksumPassthru), c.dropped ? 0 : 2);
    }
    // A bad checksum never reaches the handler, even when passed on.
    EXPECT_TRUE(handler.reports.empty());
}

TEST_F(Intercept, CountsATotalLengthBeyondTheBufferAsABadChecksum) {
    Bytes packet = Packet(kEchoRequest);
    packet[7] += 1;  // total length one beyond the bytes present
    EXPECT_TRUE(Push(packet));
    EXPECT_TRUE(lower.m_taken.empty());
    EXPECT_EQ(Stat(IcmpV4Intercept::kPacketsChecksumFiltered), 1);
}

TEST_F(Intercept, LeavesWhatTheLowerLayerRefusesToTheCaller) {
    lower.m_refuse = true;
    EXPECT_FALSE(Push(Packet(kEchoRequest)));
    EXPECT_EQ(lower.m_offered, 1);
    intercept.SetLower(nullptr);
    EXPECT_FALSE(Push(Packet(kEchoRequest)));
    EXPECT_EQ(lower.m_offered, 1);
}

TEST_F(Intercept, ReloadStartsFromTheDefaultsAndTakesTheGroupsKey) {
    Options options;
    ASSERT_TRUE(options.Parse("[ICMP]\nicmp_filter_bad_checksums = 0\n[OTHER]\nx = 1\n", false));
    EXPECT_TRUE(intercept.Reload(options.FindGroup("ICMP")));
    EXPECT_TRUE(Push(Packet(WithBadChecksum(kEchoRequest))));
    EXPECT_EQ(lower.m_taken.size(), 1u);
    EXPECT_TRUE(intercept.Reload(options.FindGroup("OTHER")));
    EXPECT_TRUE(Push(Packet(WithBadChecksum(kEchoRequest))));
    EXPECT_EQ(lower.m_taken.size(), 1u);
    intercept.Params().SetInt(IcmpV4Intercept::kFilterBadChecksums, 0);
    EXPECT_TRUE(intercept.Reload(nullptr));
    EXPECT_EQ(intercept.Params().GetInt(IcmpV4Intercept::kFilterBadChecksums), 1);
}

TEST(IcmpInterceptConsole, Transcript) {
    IcmpV4Intercept intercept;
    intercept.Stats().SetInt(IcmpV4Intercept::kPacketsBadChecksumPassthru, 3);
    RecordingWritable out;
    const std::vector<std::vector<const char*>> lines = {
        {"icmp"},
        {"icmp", "dump"},
        {"icmp", "stats"},
        {"icmp", "stats", "show", "PacketsBadChecksumPassthru"},
        {"icmp", "stats", "reset"},
        {"icmp", "params"},
        {"icmp", "params", "set", "icmp_filter_bad_checksums", "0"},
        {"icmp", "params", "set", "nothing", "1"},
        {"icmp", "params", "show"},
    };
    for (const auto& words : lines) {
        out.Printf("> ");
        for (const char* word : words) out.Printf("%s ", word);
        out.Printf("\n");
        EXPECT_EQ(IcmpV4Intercept::ConsoleCommand(&intercept, &out, static_cast<int>(words.size()),
                                                  words.data()),
                  0);
    }
    EXPECT_EQ(out.Take(),
              "> icmp \n"
              "Usage: stats|params\n"
              "> icmp dump \n"
              "Usage: stats|params\n"
              "> icmp stats \n"
              "PacketsChecksumFiltered = 0\n"
              "PacketsBadChecksumPassthru = 3\n"
              "> icmp stats show PacketsBadChecksumPassthru \n"
              "PacketsBadChecksumPassthru = 3\n"
              "> icmp stats reset \n"
              "PacketsChecksumFiltered = 0\n"
              "PacketsBadChecksumPassthru = 0\n"
              "> icmp params \n"
              "icmp_filter_bad_checksums = 1\n"
              "> icmp params set icmp_filter_bad_checksums 0 \n"
              "icmp_filter_bad_checksums = 0\n"
              "> icmp params set nothing 1 \n"
              "set: value \"nothing\" not found in map\n"
              "> icmp params show \n"
              "icmp_filter_bad_checksums = 0\n");
    EXPECT_EQ(intercept.Params().GetInt(IcmpV4Intercept::kFilterBadChecksums), 0);
    // Help is asked with a negative count and printed by the console from the
    // registered text.
    EXPECT_EQ(IcmpV4Intercept::ConsoleCommand(&intercept, &out, -1, nullptr), 0);
    EXPECT_EQ(out.m_text, "");
}

}  // namespace
