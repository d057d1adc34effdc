// A pseudowire of compression type 2 between an initiator and a responder:
// frames through the header compressor, across, and through the far end's
// decompressor.
#include <gtest/gtest.h>

#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "pwe/pseudowire.h"
#include "pwe/rohc/codings.h"
#include "pwe/spwp.h"
#include "pwe/testing/spwp_bytes.h"
#include "pwe/testing/spwp_pair.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::Cat;
using Testing::kMacA;
using Testing::kMacB;
using Testing::RecordingWritable;

// The destination of the broadcast frames, used to make flows that differ from the unicast ones in
// their addresses as well.
const Bytes kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The four bytes of a VLAN tag in network order: Tag(0x8100, 0x0064) gives 81 00 00 64, which is
// VLAN 100 with priority 0.
Bytes Tag(uint16_t tpid, uint16_t tci) {
    return {static_cast<uint8_t>(tpid >> 8), static_cast<uint8_t>(tpid),
            static_cast<uint8_t>(tci >> 8), static_cast<uint8_t>(tci)};
}
Bytes Type(uint16_t type) { return {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)}; }
// Bytes that step by 7 modulo 256: seed 3 gives 3, 10, 17 and so on. They do not repeat within 256
// bytes, so a shifted or shortened body does not compare equal.
Bytes Body(size_t n, uint8_t seed) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

// Brings both ends to the compressing state before each test, then drives traffic one way, from
// the remote to the hub. Send and Deliver must alternate, because Send expects its packet to be
// the only one waiting on the remote's lower side.
class RohcPseudowireTest : public ::testing::Test {
  protected:
    explicit RohcPseudowireTest(const char* remote = "[SPWP]\ncompression=2\n[SVN_10]\n")
        : pair(remote) {}
    void SetUp() override {
        pair.Remote().DebugChannel().AddMember(9, &remote_log);
        pair.Hub().DebugChannel().AddMember(9, &hub_log);
        pair.LinkUp();
        pair.Pump();
        ASSERT_EQ(std::string(Remote().State()->Name()), "Established[ROHC]");
        ASSERT_EQ(std::string(Hub().State()->Name()), "Established[ROHC]");
        // The hub was given no compression type by this fixture; it has to have taken the 2 from
        // the remote's request.
        ASSERT_EQ(Hub().Context().m_compression_type, 2);
    }
    // The recorders own the buffers they hold, so they are emptied first; otherwise those buffers
    // would be counted as leaked.
    void TearDown() override {
        pair.m_remote_sat.Clear();
        pair.m_hub_sat.Clear();
        pair.m_remote_lan.Clear();
        pair.m_hub_lan.Clear();
        EXPECT_EQ(pair.Leaked(), 0);
    }
    PseudoWire& Remote() { return *pair.Remote().Pw(1); }
    PseudoWire& Hub() { return *pair.Hub().Pw(1); }

    // The frame down the remote: what it went across as.
    Bytes Send(const Bytes& frame, uint32_t priority = 0) {
        // The VLAN word 10 is what leads the frame to the pseudowire of SVN 10. The packet stays
        // in the recorder for Deliver to carry across; only a copy of its bytes is returned, or an
        // empty one if nothing was sent, so that a failed expectation does not become an access
        // out of range.
        MssgBuf* buffer = Testing::BufferOf(frame, 64);
        buffer->m_vlan_word = 10;
        buffer->m_priority = priority;
        EXPECT_TRUE(pair.Remote().PushDown(buffer));
        EXPECT_EQ(pair.m_remote_sat.Count(), 1u);
        return pair.m_remote_sat.Packets().empty() ? Bytes() : pair.m_remote_sat.Packets()[0];
    }
    // Across, and what the hub passed up (empty when nothing).
    Bytes Deliver() {
        SpwpPair_Deliver();
        Bytes out = pair.m_hub_lan.Only();
        if (!pair.m_hub_lan.m_taken.empty()) {
            EXPECT_EQ(pair.m_hub_lan.m_taken[0]->m_vlan_word, 10u);
        }
        // 0xFF marks that nothing was passed up; the pseudowire header carries the priority in
        // three bits, so a delivered frame cannot produce it. Both values are taken before Clear,
        // which lets the buffer go.
        last_priority =
            pair.m_hub_lan.m_taken.empty() ? 0xFF : pair.m_hub_lan.m_taken[0]->m_priority;
        pair.m_hub_lan.Clear();
        return out;
    }
    void SpwpPair_Deliver() { Testing::SpwpPair::Deliver(pair.m_remote_sat, pair.Hub()); }
    // An empty word list calls the command with a count of 0, which is how the tests ask for the
    // default output.
    std::string Console(PseudoWire& pw, std::initializer_list<const char*> words) {
        std::vector<const char*> argv(words);
        RecordingWritable out;
        pw.HandleCommand(&out, static_cast<int>(argv.size()), argv.data());
        return out.Take();
    }

    Testing::SpwpPair pair;
    RecordingWritable remote_log;
    RecordingWritable hub_log;
    uint32_t last_priority = 0;
};

TEST_F(RohcPseudowireTest, FramesCrossCompressedAndComeBackWhole) {
    const Bytes body = Body(40, 3);
    const Bytes frame = Cat({kMacB, kMacA, Type(0x0800), body});
    const Bytes header(frame.begin(), frame.begin() + 14);
    // The CRC is taken over the 14 header bytes of the original frame, starting from 0xFF,
    // although the EtherType itself does not travel in full. The IR is longer than the frame: 7 +
    // 12 + 40 = 59 bytes against 54, so the gain comes only later.
    const uint8_t crc = rohc::crc8(0xFF, header.data(), header.size());
    // An IR: type, CID 0, profile, CRC-8, flags (IPv4 EtherType by code), both
    // MACs; behind connection-data header with the priority.
    EXPECT_EQ(Send(frame, 5), Cat({{0xD1, 0x05, 0xFD, 0x00, 0xF0, crc, 0x30}, kMacB, kMacA, body}));
    EXPECT_EQ(Deliver(), frame);
    EXPECT_EQ(last_priority, 5u);
    EXPECT_EQ(Remote().Counters().GetUInt(PseudoWire::kNumTxCompressed), 1u);
    EXPECT_EQ(Remote().Counters().GetUInt(PseudoWire::kNumTxUncompressed), 0u);

    // The IRs repeat, then the packets only name the context.
    std::string kinds;
    // With the IR already sent above, the four more here make five in a row before the first short
    // packet. Byte 2 is the first one behind the pseudowire header, and 0xFD there marks an IR.
    for (int i = 0; i < 8; ++i) {
        const Bytes sent = Send(frame, 2);
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent[0], 0xD1);
        EXPECT_EQ(sent[1], 0x02);
        kinds += sent[2] == 0xFD ? 'I' : 'c';
        EXPECT_EQ(Deliver(), frame) << i;
    }
    EXPECT_EQ(kinds, "IIIIcccc");
    // Traffic went one way only, so the remote holds one compressor context and no decompressor
    // context, and the hub the reverse.
    EXPECT_STREQ(Remote().State()->Describe(Remote().Context()).c_str(), "[c:1] [d:0]");
    EXPECT_STREQ(Hub().State()->Describe(Hub().Context()).c_str(), "[c:0] [d:1]");
}

TEST_F(RohcPseudowireTest, StreamsOfFramesOfSeveralFlowsRebuiltBitExact) {
    // Five flows that differ in addresses, tag stacks, EtherType and length, down to a body of one
    // byte. All their tags have zero priority bits, which bit-exact comparison needs, because tags
    // are rebuilt with those bits cleared.
    const std::vector<Bytes> frames = {
        Cat({kBroadcast, kMacA, Type(0x0806), Body(28, 1)}),
        Cat({kMacB, kMacA, Tag(0x8100, 0x0064), Type(0x86DD), Body(60, 2)}),
        Cat({kMacA, kMacB, Tag(0x88A8, 0x0010), Tag(0x8100, 0x0020), Type(0x1234), Body(20, 3)}),
        Cat({kMacB, kMacA, Tag(0x9100, 0x0FFF), Type(0x88CC), Body(1, 4)}),
        Cat({kMacB, kMacA, Type(0x0800), Body(300, 5)}),
    };
    // Eight rounds take each flow past its first five IRs, so compressed packets of the flows are
    // interleaved and a mix-up of contexts would show. 8 rounds of 5 frames give the 40 counted
    // below.
    for (int round = 0; round < 8; ++round) {
        for (size_t i = 0; i < frames.size(); ++i) {
            Send(frames[i]);
            EXPECT_EQ(Deliver(), frames[i]) << "round " << round << " frame " << i;
        }
    }
    EXPECT_EQ(Remote().Counters().GetUInt(PseudoWire::kNumTxCompressed), 40u);
    EXPECT_EQ(Hub().Counters().GetUInt(PseudoWire::kNumDecompressFailed), 0u);
}

// The tags are rebuilt with priority 0; the frame's priority crosses in the
// pseudowire header.
TEST_F(RohcPseudowireTest, TaggedFramesWithPriorityBitsArriveWithTheirTagsCleared) {
    const Bytes body = Body(30, 6);
    // 0xB064 is priority 5, the drop-eligible bit and VLAN 0x064; 0x1007 is only the drop-eligible
    // bit and VLAN 7. Keeping the low 12 bits gives the 0x0064 and 0x0007 expected after the
    // crossing.
    const Bytes sent =
        Cat({kMacB, kMacA, Tag(0x8100, 0xB064), Tag(0x88A8, 0x1007), Type(0x0800), body});
    const Bytes rebuilt =
        Cat({kMacB, kMacA, Tag(0x8100, 0x0064), Tag(0x88A8, 0x0007), Type(0x0800), body});
    std::string kinds;
    // Seven frames cover five IRs and two compressed packets, so the tags are checked in both
    // forms. The 5 that arrives is the priority handed to Send with the buffer.
    for (int i = 0; i < 7; ++i) {
        const Bytes packet = Send(sent, 5);
        kinds += packet.size() > 2 && packet[2] == 0xFD ? 'I' : 'c';
        EXPECT_EQ(Deliver(), rebuilt) << i;
        EXPECT_EQ(last_priority, 5u);
    }
    EXPECT_EQ(kinds, "IIIIIcc");
    EXPECT_EQ(Hub().Counters().GetUInt(PseudoWire::kNumDecompressFailed), 0u);
}

TEST_F(RohcPseudowireTest, AFrameTheCompressorRefusesGoesAsFormat0Data) {
    // Ten bytes are fewer than the 14 of an Ethernet header, so there is nothing to build a
    // context from. The frame still crosses whole, behind a header that starts with 0xC1 instead
    // of 0xD1 and carries priority 3.
    const Bytes runt = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    EXPECT_EQ(Send(runt, 3), Cat({{0xC1, 0x03}, runt}));
    EXPECT_EQ(Deliver(), runt);
    EXPECT_EQ(Remote().Counters().GetUInt(PseudoWire::kNumTxUncompressed), 1u);
    EXPECT_EQ(Remote().Counters().GetUInt(PseudoWire::kNumTxCompressed), 0u);
}

TEST_F(RohcPseudowireTest, PacketsTheDecompressorCannotRestoreAreCountedAndDropped) {
    const struct {
        const char* what;
        Bytes packet;
    } cases[] = {
        {"a compressed packet for a CID never set up", {0xD1, 0x00, 0x80, 0x05}},
        {"an unknown packet type", {0xD1, 0x00, 0xE0, 0x00}},
        {"an IR of an unknown profile", {0xD1, 0x00, 0xFD, 0x00, 0x42, 0x00, 0x00}},
        {"nothing behind the header", {0xD1, 0x00}},
    };
    uint32_t failed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MssgBuf* buffer = Testing::BufferOf(c.packet, 64);
        // PushUp must return true even though the packet is bad: the layer has then taken the
        // buffer over, and the test must not release it. A buffer forgotten on this path would
        // show in TearDown.
        ASSERT_TRUE(pair.Hub().PushUp(buffer)) << "released by the layer";
        // The expected value goes up by one per case, so each packet has to be counted exactly
        // once.
        EXPECT_EQ(Hub().Counters().GetUInt(PseudoWire::kNumDecompressFailed), ++failed);
        EXPECT_TRUE(pair.m_hub_lan.m_taken.empty());
    }
    EXPECT_TRUE(hub_log.Has("PW_1(Established[ROHC]) - ROHC decompression failure\n"));
}

TEST_F(RohcPseudowireTest, LeavingTheStateResetsTheEnginesAndKeepsTheSvn) {
    const Bytes frame = Cat({kMacB, kMacA, Type(0x0800), Body(20, 9)});
    // Six frames get past the five IRs, so the flow is in its compressed form when the link goes
    // down.
    for (int i = 0; i < 6; ++i) {
        Send(frame);
        EXPECT_EQ(Deliver(), frame);
    }
    // Kept only to compare addresses after the link is back: the contexts are to be cleared in the
    // existing engine, not by making another one.
    const auto* compressor = Remote().Context().m_rohc.compressor.get();
    pair.LinkDown();
    EXPECT_EQ(std::string(Hub().State()->Name()), "Idle");
    EXPECT_EQ(Remote().Context().m_rohc.compressor_contexts(), 0u);
    EXPECT_EQ(Hub().Context().m_rohc.decompressor_contexts(), 0u);
    EXPECT_EQ(pair.Hub().FindPwIdBySvn(10), 1) << "the responder's SVN stays registered";

    // Back up, the same engines start the flow again with an IR.
    pair.LinkUp();
    pair.Pump();
    ASSERT_EQ(std::string(Remote().State()->Name()), "Established[ROHC]");
    EXPECT_EQ(Remote().Context().m_rohc.compressor.get(), compressor);
    // The hub has dropped its contexts as well, so a compressed packet could not be restored
    // there. The first packet after the restart has to be an IR for the frame to arrive.
    EXPECT_EQ(Send(frame)[2], 0xFD);
    EXPECT_EQ(Deliver(), frame);
}

TEST_F(RohcPseudowireTest, TheListingsShowBothEnginesContextsAndCounters) {
    const Bytes one = Cat({kMacB, kMacA, Type(0x0800), Body(20, 1)});
    const Bytes two = Cat({kBroadcast, kMacA, Tag(0x8100, 0x0064), Type(0x0806), Body(28, 2)});
    // The first flow sends five IRs and one compressed packet, and the second flow one IR. That is
    // the 6 for ir_1 and the 1 for pt_0_crc3 in both summaries, and the used counts of 6 and 1.
    for (int i = 0; i < 6; ++i) {
        Send(one);
        EXPECT_EQ(Deliver(), one);
    }
    Send(two);
    EXPECT_EQ(Deliver(), two);
    const std::string summary_of_remote =
        "\nROHC compressor packet summary:\n"
        "    ir_1: 6\n    ir_cr: 0\n    co_common: 0\n    co_repair: 0\n    pt_0_crc3: 1\n"
        "    pt_0_crc7: 0\n    pt_1_seq_id: 0\n    pt_2_seq_id: 0\n    unknown: 0\n";
    EXPECT_EQ(Console(Remote(), {"conn"}),
              "\nROHC compressor contexts:\n"
              "[ 0] [Ethernet] [used: 6]\n"
              "- 00:11:22:33:44:55 > 00:66:77:88:99:aa, ethertype 0x0800\n"
              "[ 1] [Ethernet] [used: 1]\n"
              "- 00:11:22:33:44:55 > ff:ff:ff:ff:ff:ff, vlan 0x8100(0x0064), ethertype 0x0806\n" +
                  summary_of_remote +
                  "\nROHC decompressor contexts:\n"
                  "\nROHC decompressor packet summary:\n"
                  "    ir_1: 0\n    ir_cr: 0\n    co_common: 0\n    co_repair: 0\n"
                  "    pt_0_crc3: 0\n    pt_0_crc7: 0\n    pt_1_seq_id: 0\n    pt_2_seq_id: 0\n"
                  "    unknown: 0\n");
    // No argument gives the same listing as "conn". The hub describes the tag of the second flow
    // by its length alone, 4 bytes, where the compressor's listing names the tag's type and value.
    EXPECT_EQ(Console(Hub(), {}),
              "\nROHC compressor contexts:\n"
              "\nROHC compressor packet summary:\n"
              "    ir_1: 0\n    ir_cr: 0\n    co_common: 0\n    co_repair: 0\n"
              "    pt_0_crc3: 0\n    pt_0_crc7: 0\n    pt_1_seq_id: 0\n    pt_2_seq_id: 0\n"
              "    unknown: 0\n"
              "\nROHC decompressor contexts:\n"
              "[ 0] [Ethernet] [used: 6]\n"
              "- 00:11:22:33:44:55 > 00:66:77:88:99:aa, ethertype 0x0800\n"
              "[ 1] [Ethernet] [used: 1]\n"
              "- 00:11:22:33:44:55 > ff:ff:ff:ff:ff:ff, vlan chain 4B, ethertype 0x0806\n"
              "\nROHC decompressor packet summary:\n"
              "    ir_1: 6\n    ir_cr: 0\n    co_common: 0\n    co_repair: 0\n"
              "    pt_0_crc3: 1\n    pt_0_crc7: 0\n    pt_1_seq_id: 0\n    pt_2_seq_id: 0\n"
              "    unknown: 0\n");
    EXPECT_EQ(Console(Remote(), {"conn", "list"}), Console(Remote(), {"conn"}));

    // One context id: the compressor's context with it, then the decompressor's.
    EXPECT_EQ(Console(Hub(), {"conn", "1"}),
              "Decompressor context info for cid=1\n"
              "[ 1] [Ethernet] [used: 1]\n"
              "- 00:11:22:33:44:55 > ff:ff:ff:ff:ff:ff, vlan chain 4B, ethertype 0x0806\n");
    // The decompressor's heading is printed whether or not it has such a context. An id that
    // neither engine knows, such as 3 below, therefore gives the heading alone and no error, while
    // a word that is no number gives the usage text.
    EXPECT_EQ(Console(Remote(), {"conn", "1"}),
              "[ 1] [Ethernet] [used: 1]\n"
              "- 00:11:22:33:44:55 > ff:ff:ff:ff:ff:ff, vlan 0x8100(0x0064), ethertype 0x0806\n"
              "Decompressor context info for cid=1\n");
    EXPECT_EQ(Console(Remote(), {"conn", "3"}), "Decompressor context info for cid=3\n");
    EXPECT_EQ(Console(Remote(), {"conn", "x"}), "Usage: stats | conn <list|#>\n");
}

// The same fixture with payload compression allowed on the remote alone; the hub has to recognise
// compressed payloads from what arrives.
class RohcPayloadTest : public RohcPseudowireTest {
  protected:
    RohcPayloadTest()
        : RohcPseudowireTest(
              "[SPWP]\ncompression=2\nrohc_allow_payload_compression=1\n[SVN_10]\n") {}
};

TEST_F(RohcPayloadTest, CompressedPayloadsSayItInTheHeaderFlags) {
    // A body of one repeated byte compresses very well, which makes the size limit below easy to
    // meet once compression is used at all.
    const Bytes frame = Cat({kMacB, kMacA, Type(0x0800), Bytes(400, 0x41)});
    bool lz4 = false;
    for (int i = 0; i < 12; ++i) {
        const Bytes sent = Send(frame, 1);
        ASSERT_GE(sent.size(), 2u);
        // The second header byte holds two things: the priority in its low three bits and, in
        // 0x08, whether the payload is compressed. The priority must be the same in both cases.
        EXPECT_EQ(sent[1] & 0x07, 1);
        if ((sent[1] & 0x08) != 0) {
            lz4 = true;
            // The frame is 414 bytes, so a packet with the flag set must stay below 103 bytes,
            // headers included. Which packets are compressed is left open; the check after the
            // loop only wants at least one.
            EXPECT_LT(sent.size(), frame.size() / 4) << i;
        }
        EXPECT_EQ(Deliver(), frame) << i;
    }
    EXPECT_TRUE(lz4);
}

}  // namespace
}  // namespace Morvane
