#include "net/l2/l2oam.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::BFDSession;
using Morvane::L2oam;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TraceCapture;
using Recorder = Morvane::Testing::RecordingProtocol;

// A router's BFD control packet, state Down and no flag, from 10.1.1.1 port
// 49152 to 10.1.1.2 port 3784 (TTL 255, DF set).
//   IPv4 sum: 45c0+0034+1234+4000+ff11+0a01+0101+0a01+0102 = 1ad3e -> ad3f, checksum 52c0.
//   UDP sum over the pseudo-header (addresses, 0011, 0020), header and the 24
//   BFD bytes: checksum 2e84.
const Bytes kDownRequest = {
    0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x08, 0x00,  // Ethernet
    0x45, 0xC0, 0x00, 0x34, 0x12, 0x34, 0x40, 0x00, 0xFF, 0x11, 0x52, 0xC0,              // IPv4
    0x0A, 0x01, 0x01, 0x01, 0x0A, 0x01, 0x01, 0x02,                                      //
    0xC0, 0x00, 0x0E, 0xC8, 0x00, 0x20, 0x2E, 0x84,                                      // UDP
    0x20, 0x40, 0x03, 0x18,  // version 1, diagnostic 0; Down, no flag; multiplier 3; length 24
    0x11, 0x22, 0x33, 0x44,  // my discriminator
    0x00, 0x00, 0x00, 0x00,  // your discriminator
    0x00, 0x0F, 0x42, 0x40,  // desired min TX 1000000
    0x00, 0x0F, 0x42, 0x40,  // required min RX 1000000
    0x00, 0x00, 0x00, 0x00,  // required min echo RX 0
};

// Its answer with the default parameters, the first the layer gives.
const Bytes kInitAnswer = {
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00,  // Ethernet
    0x45, 0xC0, 0x00, 0x34, 0x12, 0x34, 0x40, 0x00, 0xFF, 0x11, 0x52, 0xC0,  // sum still valid
    0x0A, 0x01, 0x01, 0x02, 0x0A, 0x01, 0x01, 0x01,                          //
    0xC0, 0x00, 0x0E, 0xC8, 0x00, 0x20, 0x00, 0x00,                          // no UDP checksum
    0x20, 0xA0, 0x03, 0x18,  // Init with P; multiplier 3
    0x00, 0x00, 0x00, 0x02,  // my discriminator: the first answer's
    0x11, 0x22, 0x33, 0x44,  // your discriminator: the router's
    0x00, 0x0F, 0x3E, 0x58,  // 999000
    0x00, 0x0F, 0x3E, 0x58,  // 999000
    0x00, 0x00, 0x00, 0x00,
};

constexpr size_t kBfdAt = 14 + 20 + 8;

// The request with BFD byte 1 (state and flags) and both discriminators set.
Bytes Request(uint8_t state_flags, uint32_t my, uint32_t your) {
    Bytes bytes = kDownRequest;
    bytes[kBfdAt + 1] = state_flags;
    for (int i = 0; i < 4; ++i) {
        bytes[kBfdAt + 4 + i] = static_cast<uint8_t>(my >> (24 - 8 * i));
        bytes[kBfdAt + 8 + i] = static_cast<uint8_t>(your >> (24 - 8 * i));
    }
    return bytes;
}

uint32_t Word(const Bytes& bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

class L2oamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_layer.SetUpper(&m_lan);
        m_layer.SetLower(&m_sat);
        m_outstanding = Outstanding();
    }
    void TearDown() override {
        m_lan.Clear();
        m_sat.Clear();
        EXPECT_EQ(Outstanding(), m_outstanding);
    }
    // Pass-through off and in the network.
    void Answering() {
        Options options;
        ASSERT_TRUE(options.Parse("[L2OAM]\nbfd_passthru = 0\n", false));
        m_layer.Reload(options.FindGroup("L2OAM"));
        m_layer.SetLinkState(true);
    }
    bool Down(const Bytes& bytes) {
        MssgBuf* buffer = BufferOf(bytes);
        return buffer != nullptr && m_layer.PushDown(buffer);
    }
    int Stat(int i) { return m_layer.Stats().GetInt(i); }
    int SessionStat(int i) { return m_layer.Session().Stats().GetInt(i); }

    L2oam m_layer;
    Recorder m_lan{"PWETH"};
    Recorder m_sat{"SAT"};
    uint32_t m_outstanding = 0;
};

TEST_F(L2oamTest, AnswersADownPacketWithTheBytesOfAnInitPacket) {
    Answering();
    EXPECT_TRUE(Down(kDownRequest));
    ASSERT_EQ(m_lan.m_taken.size(), 1u);
    EXPECT_EQ(m_lan.Last(), kInitAnswer);
    EXPECT_EQ(m_lan.m_taken[0]->m_ingress_kind, 1u);
    EXPECT_TRUE(m_sat.m_taken.empty());
    EXPECT_EQ(SessionStat(BFDSession::kCntrlPacketRx), 1);
    EXPECT_EQ(SessionStat(BFDSession::kCntrlPacketTx), 1);
    EXPECT_EQ(Stat(L2oam::kPktsSeen), 1);
}

TEST_F(L2oamTest, AnswersEveryRowOfTheStateAndFlagTable) {
    struct Row {
        const char* name;
        uint8_t received;  // state << 6 | flags
        uint8_t answered;
        bool rewritten;  // else the discriminators are exchanged and the rest stays
    };
    const Row rows[] = {
        {"Down, no flag", 0x40, 0xA0, true}, {"Down, P", 0x60, 0x90, true},
        {"Down, F", 0x50, 0x80, true},       {"Down, P and F", 0x70, 0xA0, true},
        {"Down, C", 0x48, 0xA0, true},       {"Init, no flag", 0x80, 0xE0, true},
        {"Init, P", 0xA0, 0xD0, true},       {"Init, F", 0x90, 0xC0, true},
        {"Init, P and D", 0xA2, 0xE0, true}, {"Up, no flag", 0xC0, 0xC0, false},
        {"Up, P", 0xE0, 0xD0, false},        {"Up, F", 0xD0, 0xC0, false},
        {"Up, C and A", 0xCC, 0xCC, false},  {"Up, P and M", 0xE1, 0xE1, false},
    };
    Answering();
    uint32_t next = 2;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes request = Request(row.received, 0xAABBCCDD, 0x01020304);
        request[kBfdAt + 2] = 7;
        m_lan.Clear();
        ASSERT_TRUE(Down(request));
        const Bytes answer = m_lan.Last();
        ASSERT_EQ(answer.size(), request.size());
        EXPECT_EQ(answer[kBfdAt], 0x20);
        EXPECT_EQ(answer[kBfdAt + 1], row.answered);
        EXPECT_EQ(answer[kBfdAt + 3], 0x18);
        if (row.rewritten) {
            EXPECT_EQ(answer[kBfdAt + 2], 3);
            EXPECT_EQ(Word(answer, kBfdAt + 4), next++);
            EXPECT_EQ(Word(answer, kBfdAt + 8), 0xAABBCCDDu);
            EXPECT_EQ(Word(answer, kBfdAt + 12), 999000u);
            EXPECT_EQ(Word(answer, kBfdAt + 16), 999000u);
            EXPECT_EQ(Word(answer, kBfdAt + 20), 0u);
        } else {
            EXPECT_EQ(answer[kBfdAt + 2], 7);
            EXPECT_EQ(Word(answer, kBfdAt + 4), 0x01020304u);
            EXPECT_EQ(Word(answer, kBfdAt + 8), 0xAABBCCDDu);
            EXPECT_EQ(Bytes(answer.begin() + kBfdAt + 12, answer.end()),
                      Bytes(request.begin() + kBfdAt + 12, request.end()));
        }
    }
    EXPECT_EQ(m_layer.Session().DiscriminatorCounter(), next - 1);

    // AdminDown gets no answer at all.
    m_lan.Clear();
    EXPECT_TRUE(Down(Request(0x00, 1, 2)));
    EXPECT_TRUE(m_lan.m_taken.empty());
    EXPECT_TRUE(m_sat.m_taken.empty());
    EXPECT_EQ(m_layer.Session().DiscriminatorCounter(), next - 1);
}

TEST_F(L2oamTest, ReloadedParametersGoIntoTheAnswer) {
    Options options;
    ASSERT_TRUE(
        options.Parse("[L2OAM]\nbfd_passthru = 0\nbfd_desired_min_tx_interval = 300000\n"
                      "bfd_required_min_rx_interval = 0x10000\nbfd_min_echo_rx_interval = 50000\n"
                      "bfd_multiplier = 0x105\n",
                      false));
    EXPECT_TRUE(m_layer.Reload(options.FindGroup("L2OAM")));
    m_layer.SetLinkState(true);
    ASSERT_TRUE(Down(Request(0x60, 9, 0)));
    const Bytes answer = m_lan.Last();
    ASSERT_EQ(answer.size(), kDownRequest.size());
    EXPECT_EQ(Bytes(answer.begin() + kBfdAt, answer.end()),
              (Bytes{0x20, 0x90, 0x05, 0x18, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x09,
                     0x00, 0x04, 0x93, 0xE0, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xC3, 0x50}));

    // A group without the keys leaves them as they are.
    Options empty;
    ASSERT_TRUE(empty.Parse("[L2OAM]\n", false));
    EXPECT_TRUE(m_layer.Reload(empty.FindGroup("L2OAM")));
    EXPECT_EQ(m_layer.Params().GetInt(L2oam::kBfdPassthru), 0);
    EXPECT_EQ(m_layer.Session().Params().GetUInt(BFDSession::kMultiplier), 0x105u);
}

TEST_F(L2oamTest, PassesDownWhatItDoesNotAnswer) {
    Bytes fragment = kDownRequest;
    fragment[14 + 6] = 0x20;  // more fragments
    Bytes offset = kDownRequest;
    offset[14 + 7] = 0x01;  // fragment offset 1
    Bytes tagged = kDownRequest;
    tagged.insert(tagged.begin() + 12, {0x81, 0x00, 0x00, 0x07});
    Bytes tcp = kDownRequest;
    tcp[14 + 9] = 6;
    Bytes other_port = kDownRequest;
    other_port[14 + 20 + 3] = 0xCA;    // 3786
    Bytes options_ihl = kDownRequest;  // IHL 6: the UDP header moves 4 bytes on
    options_ihl[14] = 0x46;
    Bytes bad_ihl = kDownRequest;
    bad_ihl[14] = 0x44;
    const struct {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"more fragments", fragment},
        {"a fragment offset", offset},
        {"VLAN-tagged", tagged},
        {"not UDP", tcp},
        {"another port", other_port},
        {"the UDP header behind an IHL of 6", options_ihl},
        {"an IHL below 5", bad_ihl},
        // Too short for the fields: not BFD.
        {"13 bytes", Bytes(kDownRequest.begin(), kDownRequest.begin() + 13)},
        {"Ethernet and 19 IPv4 bytes", Bytes(kDownRequest.begin(), kDownRequest.begin() + 33)},
        {"7 UDP bytes", Bytes(kDownRequest.begin(), kDownRequest.begin() + 41)},
        {"23 BFD bytes", Bytes(kDownRequest.begin(), kDownRequest.end() - 1)},
    };
    Answering();
    int seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sat.Clear();
        EXPECT_TRUE(Down(c.frame));
        EXPECT_EQ(Stat(L2oam::kPktsSeen), ++seen);
        EXPECT_EQ(m_sat.Last(), c.frame);
        EXPECT_TRUE(m_lan.m_taken.empty());
    }
    EXPECT_EQ(SessionStat(BFDSession::kCntrlPacketRx), 0);
    EXPECT_EQ(SessionStat(BFDSession::kEchoPacketRx), 0);

    // With pass-through on (the default) a control packet passes too, and
    // without a lower layer the caller keeps the frame.
    L2oam transparent;
    Recorder below("SAT");
    transparent.SetLower(&below);
    transparent.SetLinkState(true);
    MssgBuf* buffer = BufferOf(kDownRequest);
    ASSERT_TRUE(transparent.PushDown(buffer));
    EXPECT_EQ(below.Last(), kDownRequest);
    EXPECT_EQ(transparent.Stats().GetInt(L2oam::kPktsSeen), 1);
    EXPECT_EQ(transparent.Session().Stats().GetInt(BFDSession::kCntrlPacketRx), 0);
    L2oam alone;
    buffer = BufferOf(kDownRequest);
    EXPECT_FALSE(alone.PushDown(buffer));
    MssgBuf::Release(buffer, "test");
}

TEST_F(L2oamTest, DropsEchoesPacketsOutOfTheNetworkBadVersionsAndRefusedAnswers) {
    Answering();
    m_layer.SetLinkState(false);
    EXPECT_EQ(Stat(L2oam::kLinkState), 0);
    EXPECT_TRUE(Down(kDownRequest));
    EXPECT_EQ(Stat(L2oam::kPktsThrownAway), 1);
    EXPECT_EQ(SessionStat(BFDSession::kCntrlPacketRx), 0);

    // An echo (port 3785) needs no BFD bytes behind its UDP header and goes
    // whatever the link state.
    Bytes echo(kDownRequest.begin(), kDownRequest.begin() + kBfdAt);
    echo[14 + 20 + 3] = 0xC9;
    EXPECT_TRUE(Down(echo));
    EXPECT_EQ(SessionStat(BFDSession::kEchoPacketRx), 1);
    EXPECT_EQ(SessionStat(BFDSession::kEchoPacketTx), 0);

    m_layer.SetLinkState(true);
    EXPECT_EQ(Stat(L2oam::kLinkState), 1);
    Bytes version2 = kDownRequest;
    version2[kBfdAt] = 0x40;
    EXPECT_TRUE(Down(version2));
    EXPECT_EQ(SessionStat(BFDSession::kBadVersion), 1);
    EXPECT_EQ(SessionStat(BFDSession::kCntrlPacketRx), 1);

    TraceCapture capture;
    m_lan.m_refuse = true;
    EXPECT_TRUE(Down(kDownRequest));
    EXPECT_EQ(SessionStat(BFDSession::kBadPushUp), 1);
    EXPECT_EQ(SessionStat(BFDSession::kCntrlPacketTx), 0);
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"BADPUSHUP\n"});
    EXPECT_TRUE(m_sat.m_taken.empty());
    EXPECT_EQ(Stat(L2oam::kPktsSeen), 4);
}

TEST_F(L2oamTest, PushUpMarksTheSatelliteSide) {
    MssgBuf* buffer = BufferOf(kDownRequest);
    ASSERT_NE(buffer, nullptr);
    buffer->m_ingress_kind = 2;
    EXPECT_TRUE(m_layer.PushUp(buffer));
    ASSERT_EQ(m_lan.m_taken.size(), 1u);
    EXPECT_EQ(m_lan.m_taken[0]->m_ingress_kind, 1u);
    EXPECT_EQ(m_lan.Last(), kDownRequest);
    L2oam alone;
    buffer = BufferOf(kDownRequest);
    EXPECT_FALSE(alone.PushUp(buffer));
    MssgBuf::Release(buffer, "test");
}

TEST_F(L2oamTest, DebugLevelsTraceStatesPacketsAndAnswers) {
    Answering();
    auto traced = [&](int level, const Bytes& request) {
        m_layer.Session().Params().SetInt(BFDSession::kDebug, level);
        TraceCapture capture;
        EXPECT_TRUE(Down(request));
        return capture.text();
    };
    const std::string received =
        "V: 1, D: 0, S:  DOWN , F: 20, DM: 3 MYD: 287454020, YYD: 0, DesMinTx: 1000000, "
        "ReqMinRx: 1000000, ReqMinEcho: 0\n";
    const Bytes poll = Request(0x60, 0x11223344, 0);
    EXPECT_EQ(traced(0, poll), "");
    EXPECT_EQ(traced(1, poll), "BFD CNTRL PACKET state is Down!\nBFD CNTRL PACKET with POLL!\n");
    EXPECT_EQ(traced(2, poll), received);
    EXPECT_EQ(traced(3, poll), received +
                                   "REPLY: V: 1, D: 0, S: 2, F: 10, DM: 3 MYD: 5, YYD: 287454020, "
                                   "DesMinTx: 999000, ReqMinRx: 999000, ReqMinEcho: 0\n");
    EXPECT_EQ(traced(1, Request(0x90, 1, 2)),
              "BFD CNTRL PACKET: INIT!\nBFD CNTRL PACKET with FINAL!\n");
    EXPECT_EQ(traced(1, Request(0xC0, 1, 2)), "BFD CNTRL PACKET: UP!\n");
    EXPECT_EQ(traced(1, Request(0x00, 1, 2)), "BFD CNTRL PACKET state is AdminDown!\n");
    EXPECT_EQ(traced(2, Request(0xC0, 0xFFFFFFFF, 2)),
              "V: 1, D: 0, S:   UP  , F: 0, DM: 3 MYD: -1, YYD: 2, DesMinTx: 1000000, "
              "ReqMinRx: 1000000, ReqMinEcho: 0\n");
}

TEST_F(L2oamTest, DumpsTheCountedFramesOfEachDirection) {
    RecordingWritable out;
    auto run = [&](std::vector<const char*> words) {
        L2oam::Command(&m_layer, &out, static_cast<int>(words.size()), words.data());
    };
    TraceCapture capture;
    run({"l2oam", "dumpb", "up", "-1", "20"});
    run({"l2oam", "dumpb", "down", "1", "-5"});
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(m_layer.PushUp(BufferOf(kDownRequest)));
        ASSERT_TRUE(Down(kDownRequest));
    }
    const std::string up =
        "[1]PushUp\n"
        "[0]0000: 02 00 00 00 - 00 01 00 11 - 22 33 44 55 - 08 00 45 C0 [........\"3DU..E.]\n"
        "[0]0010: 00 34 12 34                                           [.4.4]\n";
    EXPECT_EQ(capture.tagged(), up + "[1]PushDown\n" + up);
    EXPECT_EQ(out.m_text, "");

    capture.Clear();
    run({"l2oam", "dumpb", "up", "0", "64"});
    ASSERT_TRUE(m_layer.PushUp(BufferOf(kDownRequest)));
    EXPECT_TRUE(capture.empty());
}

TEST_F(L2oamTest, ConsoleTranscript) {
    RecordingWritable out;
    auto run = [&](std::vector<const char*> words) {
        L2oam::Command(&m_layer, &out, static_cast<int>(words.size()), words.data());
    };
    TraceCapture capture;
    run({"l2oam"});
    run({"l2oam", "stats"});
    run({"l2oam", "params", "set", "bfd_passthru", "0"});
    run({"l2oam", "bfd"});
    run({"l2oam", "bfd", "params"});
    run({"l2oam", "bfd", "stats", "show", "BadVersion"});
    run({"l2oam", "bfd", "status"});
    run({"l2oam", "dumpb", "up", "3"});
    run({"l2oam", "dumpb", "sideways", "3", "64"});
    run({"l2oam", "nonsense"});
    L2oam::Command(&m_layer, &out, -1, nullptr);
    const char* usage =
        "Usage: [stats|params] | [bfd [stats|params|status]] | [dumpb {up|down} <count> "
        "<size>]\n";
    EXPECT_EQ(out.m_text, std::string(usage) +
                              "PktsSeen = 0\n"
                              "PktsThrownAway = 0\n"
                              "L2oamLinkState = 0\n"
                              "bfd_passthru = 0\n"
                              "stats|params|status"
                              "bfd_desired_min_tx_interval = 999000\n"
                              "bfd_required_min_rx_interval = 999000\n"
                              "bfd_min_echo_rx_interval = 0\n"
                              "bfd_multiplier = 3\n"
                              "bfd_debug = 0\n"
                              "BadVersion = 0\n" +
                              usage + usage + usage + usage);
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"Everything is perfect, move along.\n"});
    EXPECT_EQ(m_layer.Params().GetInt(L2oam::kBfdPassthru), 0);
}

}  // namespace
