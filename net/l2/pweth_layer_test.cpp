/*
 * Drives the layer-2 bridge with hand-built frames and checks what leaves it, what it counts, what
 * it learns and what it writes to the trace and the console. The fixture puts the bridge between a
 * pseudowire layer made of lookup tables and a lower layer that keeps what it is handed. Push
 * sends a frame in from one side, Take fetches the oldest one that went down, and Counted turns
 * the statistics into one string to compare. Make builds a new bridge with empty counters and an
 * empty learning table, but the pseudowire tables outlive it, so a test changes those first and
 * then calls Make. Tests that replace the global clock or random source put them back before they
 * end.
 */
#include "net/l2/pweth_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/random_below.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/l2/llib_test_support.h"
#include "net/l2/spwp_interface.h"

namespace {

using Morvane::LLIB;
using Morvane::PWETH::Layer;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TraceCapture;

constexpr uint32_t kSat = Layer::kSideSatellite;
constexpr uint32_t kLan = Layer::kSideLan;

const Bytes kMacA = {0x00, 0x00, 0x5E, 0x00, 0x00, 0x0A};
const Bytes kMacB = {0x00, 0x00, 0x5E, 0x00, 0x00, 0x0B};
const Bytes kMacC = {0x00, 0x00, 0x5E, 0x00, 0x00, 0x0C};
const Bytes kMacD = {0x00, 0x00, 0x5E, 0x00, 0x00, 0x0D};
const Bytes kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The lowest bit of the first byte marks a group address. The broadcast address has that bit too,
// yet the tests expect it under the broadcast counter alone.
const Bytes kGroup = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
// The DID 16909060 is 0x01020304.
const Bytes kOwnMac = {0x02, 0x00, 0x01, 0x02, 0x03, 0x04};
// 0x0800 is above the 802.3 length range, so the bridge must read it as an EtherType.
const Bytes kIpv4 = {0x08, 0x00, 0x45, 0x00};  // EtherType and the first payload bytes

// An 802.1Q tag: TPID 0x8100, priority and VLAN id.
Bytes Tag(uint8_t priority, uint16_t vid) {
    // The VLAN id is 12 bits wide: its upper four share a byte with the priority and the cast
    // keeps the lower eight. Tag(5, 20) gives 81 00 A0 14, and Tag(0, 700), with 700 being 0x2BC,
    // gives 81 00 02 BC.
    return {0x81, 0x00, static_cast<uint8_t>(priority << 5 | vid >> 8), static_cast<uint8_t>(vid)};
}

// The pseudowire layer as tables.
class TableSpwp : public Morvane::PWETH::SpwpInterface {
  public:
    // Holds copies, because the message buffer is released before a test looks at the record.
    struct Sent {
        Bytes bytes;
        std::string owner;
        uint32_t headroom;
    };

    // An unknown key comes back unchanged with found false, so a caller has to look at found to
    // tell it from a key that maps to itself.
    uint32_t VlanToSvn(uint32_t key, bool* found) override {
        const auto it = m_vlan_to_svn.find(key);
        *found = it != m_vlan_to_svn.end();
        return *found ? it->second : key;
    }
    // There is no found flag in this direction: an SVN without an entry is its own LAN key, so SVN
    // 700 leaves under tag 700.
    uint32_t SvnToVlan(uint32_t svn) override {
        const auto it = m_svn_to_vlan.find(svn);
        return it != m_svn_to_vlan.end() ? it->second : svn;
    }
    bool HasPseudowire(uint32_t svn) override { return m_pseudowires.count(svn) != 0; }
    // The message belongs to the receiver from here on, so it is recorded first and then released.
    // Without the release the pool would lose one buffer per table sent.
    void SendControlMessage(MssgBuf* buffer) override {
        m_sent.push_back({Morvane::Testing::DataOf(buffer), buffer->m_owner, buffer->m_headroom});
        MssgBuf::Release(buffer, "spwp-test");
    }

    // The two directions are filled separately. A test that adds key 20 as SVN 20 here needs no
    // entry in the reverse map, since the fallback there already gives 20.
    std::map<uint32_t, uint32_t> m_vlan_to_svn;
    std::map<uint32_t, uint32_t> m_svn_to_vlan;
    std::set<uint32_t> m_pseudowires;
    std::vector<Sent> m_sent;
};

// What went down, with the metadata the lower layer delivers by.
struct Out {
    // Empty bytes mean that nothing went down; a switched frame has at least its two addresses.
    Bytes bytes;
    uint32_t side;
    uint32_t svn_word;
    uint32_t priority;
    uint32_t flags;
};

// The bridge's options: its "SDT" group in vlan mode with the lines given,
// the DID 16909060, and further groups.
std::string Opts(const std::string& sdt_lines, const std::string& groups = "") {
    // The extra lines land inside the SDT group because they come before the next group header.
    // Each needs its own line end, and further groups must bring their own header.
    return "[SDT]\nmode = vlan\n" + sdt_lines + "[OPTIONS_FILE]\nDID = 16909060\n" + groups;
}
const std::string kBaseOptions = Opts("");

class Bridge : public ::testing::Test {
  protected:
    Bridge() {
        // LAN key 20 is SVN 200 with a pseudowire; key 30 is SVN 300 without;
        // key 1 is SVN 100, the native one.
        m_spwp.m_vlan_to_svn = {{20, 200}, {30, 300}, {1, 100}};
        // Must mirror the map above, or a frame from the satellite would get a different tag than
        // the one its LAN side uses.
        m_spwp.m_svn_to_vlan = {{200, 20}, {300, 30}, {100, 1}};
        // SVN 300 is left out on purpose: key 30 maps, but its frames have nowhere to go.
        m_spwp.m_pseudowires = {200, 100};
        Make(kBaseOptions);
    }

    // Calling this again in a test replaces the bridge, so counters, learned stations, console
    // toggles and handler settings start afresh. The tables and the sent messages in m_spwp stay.
    void Make(const std::string& options) {
        m_lower.Clear();
        m_layer = std::make_unique<Layer>(&m_spwp);
        m_layer->SetLower(&m_lower);
        m_layer->SetManager(&m_timers);
        ASSERT_TRUE(Reload(options));
    }
    // The parsed options live only until this returns, so later behaviour rests on what the bridge
    // took over during the call. Reloading the same bridge keeps its counters and stations, unlike
    // Make.
    bool Reload(const std::string& text) {
        Options options;
        EXPECT_TRUE(options.Parse(text.c_str(), false));
        return m_layer->Reload(&options);
    }

    // The frame handed up from a side; the pushed-up result is always true.
    void Push(uint32_t side, const Bytes& frame, uint32_t svn_word = 0, uint32_t priority = 0,
              uint32_t headroom = 64) {
        // The default headroom of 64 bytes leaves ample space in front of the frame for the two
        // 4-byte tags. Tests on missing room pass a smaller number.
        MssgBuf* buffer = Morvane::Testing::BufferOf(frame, headroom);
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_NE(buffer, nullptr);
        buffer->m_ingress_kind = side;
        buffer->m_vlan_word = svn_word;
        buffer->m_priority = priority;
        // True means that the buffer was taken, not that the frame was forwarded, so tests look at
        // the lower layer and the counters for that. The buffer must not be touched after this
        // call.
        EXPECT_TRUE(m_layer->PushUp(buffer));
    }
    // One frame down, or an empty record when nothing went.
    Out Take() {
        if (m_lower.m_taken.empty()) return Out{};
        MssgBuf* buffer = m_lower.m_taken.front();
        m_lower.m_taken.erase(m_lower.m_taken.begin());
        // The bytes and metadata are copied before the release gives the buffer back to the pool.
        Out out{Morvane::Testing::DataOf(buffer), buffer->m_l2_mark, buffer->m_vlan_word,
                buffer->m_priority, buffer->m_flags};
        MssgBuf::Release(buffer, "test");
        return out;
    }
    uint32_t Stat(int i) { return m_layer->Stats().GetUInt(i); }
    // The counters that are not zero, as "name=value ".
    std::string Counted() {
        // The counters appear in the order of the Stat enum, each followed by a space. Comparing
        // the whole string also fails a test when a counter moves that it did not expect.
        std::string text;
        for (int i = 0; i < Layer::kStatCount; ++i)
            if (Stat(i) != 0)
                text +=
                    std::string(m_layer->Stats().GetName(i)) + "=" + std::to_string(Stat(i)) + " ";
        return text;
    }
    std::string Console(std::vector<const char*> words) {
        // The command name takes the place of argv[0], so the subcommand is at index 1 and argc
        // counts the name as well.
        words.insert(words.begin(), "pwmac");
        RecordingWritable out;
        EXPECT_EQ(Layer::Command(m_layer.get(), &out, static_cast<int>(words.size()), words.data()),
                  0);
        return out.m_text;
    }

    TableSpwp m_spwp;
    Morvane::Testing::RecordingProtocol m_lower{"l2-switch",
                                                Morvane::Testing::RecordingProtocol::kDown};
    Morvane::Testing::TestTimerManager m_timers;
    // Declared last so that it is destroyed first: the bridge holds pointers to the pseudowire
    // layer, the lower layer and the timers above.
    std::unique_ptr<Layer> m_layer;
};

// Covers which settings a reload resets and which it keeps. Parameters go back to their defaults,
// while the per-SVN flags change only for SVNs that have a group in the new options.
TEST_F(Bridge, ReloadTakesParametersOwnMacAgeingAndTheSvnGroupsFlags) {
    Make(
        "[SDT]\nmac_aging_timeout_sec = 0\nmac_store_sat_side = 1\nforward_8023 = 1\n"
        "native_svn = 7\n"
        "[OPTIONS_FILE]\nDID = 16909060\n"
        "[SVN_200]\nforward_8023 = 1\nce_tag_transparency = 2\n"
        "[SVN_300]\nforward_8023 = yes\n"
        "[SVN_400]\n"
        "[svn_500]\nforward_8023 = 0\nce_tag_transparency = 0\n");
    // A timeout of 0 does not switch ageing off; it is replaced by 300 seconds, in the parameter
    // as well as in the table.
    EXPECT_EQ(m_layer->Params().GetInt(Layer::kMacAgingTimeoutSec), 300);
    EXPECT_EQ(m_layer->Llib().GetTtl(), 300);
    EXPECT_EQ(Bytes(m_layer->OwnMac(), m_layer->OwnMac() + 6), kOwnMac);
    EXPECT_EQ(m_layer->NativeSvn(), 7u);
    EXPECT_EQ(m_layer->Sdt().m_mode, Morvane::kSdtVlan);
    // SVN 200 shows that any non-zero number sets a flag, and SVN 300 that a word which is no
    // number clears it. SVN 400 has an empty group: 802.3 forwarding falls back to the parameter,
    // which is 1 here, but tag transparency has no such fallback and stays off.
    struct {
        uint32_t svn;
        bool forward, ce;
    } flags[] = {{200, true, true},
                 {300, false, false},
                 {400, true, false},
                 {500, false, false},
                 {600, false, false}};
    for (const auto& f : flags) {
        EXPECT_EQ(m_layer->Forward8023(f.svn), f.forward) << f.svn;
        EXPECT_EQ(m_layer->CeTagTransparent(f.svn), f.ce) << f.svn;
    }

    // Without DID the own MAC is zero; SVNs without a group keep their flags;
    // the parameters start from their defaults again.
    TraceCapture trace;
    ASSERT_TRUE(Reload("[SDT]\nmode = qinq\nmac_aging_timeout_sec = 42\n[SVN_300]\n"));
    EXPECT_EQ(trace.texts(), std::vector<std::string>{"no valid [OPTIONS_FILE]:DID found\n"});
    EXPECT_EQ(Bytes(m_layer->OwnMac(), m_layer->OwnMac() + 6), Bytes(6, 0));
    EXPECT_EQ(m_layer->Llib().GetTtl(), 42);
    EXPECT_EQ(m_layer->NativeSvn(), 1u);
    EXPECT_EQ(m_layer->Sdt().m_mode, Morvane::kSdtQinq);
    // SVN 200 has no group in the new text, so both of its flags survive from the first load. SVN
    // 300 has an empty one and is worked out again.
    EXPECT_TRUE(m_layer->Forward8023(200));
    EXPECT_FALSE(m_layer->Forward8023(300));  // the parameter is 0 now
    EXPECT_TRUE(m_layer->CeTagTransparent(200));

    // No options: refused, nothing changes.
    trace.Clear();
    EXPECT_FALSE(m_layer->Reload(nullptr));
    EXPECT_EQ(trace.texts(), std::vector<std::string>{"[L2] error in SDT configuration\n"});
    // The age limit of 42 and the qinq mode are those of the last good reload.
    EXPECT_EQ(m_layer->Llib().GetTtl(), 42);
    EXPECT_EQ(m_layer->Sdt().m_mode, Morvane::kSdtQinq);

    // The DID's four bytes, most significant first, up to the largest; a
    // DID that is not a 32-bit number counts as missing.
    struct {
        const char* did;
        Bytes mac;
    } dids[] = {
        {"4294967295", {0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"305419896", {0x02, 0x00, 0x12, 0x34, 0x56, 0x78}},
        {"4294967296", Bytes(6, 0)},
        {"-1", Bytes(6, 0)},
        {"12ab", Bytes(6, 0)},
    };
    // All rows reload the same bridge. The bad DIDs come after good ones, so a zero address shows
    // that a bad DID clears the own MAC and does not leave the previous one in place.
    for (const auto& d : dids) {
        ASSERT_TRUE(Reload(std::string("[OPTIONS_FILE]\nDID = ") + d.did + "\n"));
        EXPECT_EQ(Bytes(m_layer->OwnMac(), m_layer->OwnMac() + 6), d.mac) << d.did;
    }
}

// The plain path from the LAN: key 20 becomes SVN 200, the tag goes, and its priority moves into
// the buffer's metadata.
TEST_F(Bridge, ALanFrameLosesItsTagAndGoesToTheSvnsPseudowire) {
    Push(kLan, Cat({kMacB, kMacA, Tag(3, 20), kIpv4}));
    const Out out = Take();
    EXPECT_EQ(out.bytes, Cat({kMacB, kMacA, kIpv4}));
    EXPECT_EQ(out.side, kSat);
    EXPECT_EQ(out.svn_word, 200u);
    EXPECT_EQ(out.priority, 3u);
    // Both bits of the mask must be set; the other flags are left open.
    EXPECT_EQ(out.flags & 0x801u, 0x801u);
    EXPECT_EQ(Counted(), "frames_rx_lan=1 frames_tx_sat=1 ");
    // Stations are stored under the LAN key 20, not under SVN 200. The satellite direction has to
    // translate back to the key before it looks a station up.
    EXPECT_EQ(m_layer->Llib().GetPort(20, kMacA.data()), LLIB::kPortLan);
}

TEST_F(Bridge, LanFramesThatAreNotSwitchedAreCountedByReasonAndAtThePort) {
    const Bytes tagged20 = Cat({kMacB, kMacA, Tag(0, 20)});
    // 0x002E is 46. Values up to 1500 in this field are an 802.3 length, not an EtherType.
    const Bytes length46 = {0x00, 0x2E, 0xAA, 0xAA};  // an 802.3 length and LLC bytes
    struct Case {
        const char* name;
        std::string options;
        // In mode none this number is itself the SVN. SVN 200 is forwarded although the table has
        // no key 200, and 40 is counted as lacking a pseudowire, not as an undefined key.
        uint32_t none_svn;  // the handler's SVN for untagged frames in mode none
        Bytes frame;
        bool forwarded;
        uint32_t svn_word;
        std::string counted;
    } cases[] = {
        {"untagged in vlan mode", kBaseOptions, 0, Cat({kMacB, kMacA, kIpv4}), false, 0,
         "frames_rx_lan=1 frames_dropped_at_port=1 frames_dropped_rx_lan_sdt_invalid=1 "},
        {"key not mapped", kBaseOptions, 0, Cat({kMacB, kMacA, Tag(0, 40), kIpv4}), false, 0,
         "frames_rx_lan=1 frames_dropped_at_port=1 frames_dropped_rx_lan_sdt_undefined=1 "},
        {"svn without pseudowire", kBaseOptions, 0, Cat({kMacB, kMacA, Tag(0, 30), kIpv4}), false,
         0, "frames_rx_lan=1 frames_dropped_at_port=1 frames_dropped_rx_lan_sdt_pw_unmapped=1 "},
        {"mode none, the key's own pseudowire", "[SDT]\nmode = none\n", 200,
         Cat({kMacB, kMacA, kIpv4}), true, 200, "frames_rx_lan=1 frames_tx_sat=1 "},
        {"mode none, no pseudowire", "[SDT]\nmode = none\n", 40, Cat({kMacB, kMacA, kIpv4}), false,
         0, "frames_rx_lan=1 frames_dropped_at_port=1 frames_dropped_rx_lan_sdt_pw_unmapped=1 "},
        {"802.3, group forwards", Opts("", "[SVN_200]\nforward_8023 = 1\n"), 0,
         Cat({tagged20, length46}), true, 200,
         "frames_rx_lan=1 frames_tx_sat=1 num_8023_forwarded=1 "},
        {"802.3, group word not a number",
         Opts("forward_8023 = 1\n", "[SVN_200]\nforward_8023 = yes\n"), 0,
         Cat({tagged20, length46}), false, 0,
         "frames_rx_lan=1 frames_dropped_at_port=1 num_8023_discarded=1 "},
        {"802.3, no group although the parameter forwards",
         "[SDT]\nforward_8023 = 1\n[OPTIONS_FILE]\nDID = 1\n", 0, Cat({tagged20, length46}), false,
         0, "frames_rx_lan=1 frames_dropped_at_port=1 num_8023_discarded=1 "},
        {"802.3, group without the key takes the parameter", "[SDT]\nforward_8023 = 1\n[SVN_200]\n",
         0, Cat({tagged20, length46}), true, 200,
         "frames_rx_lan=1 frames_tx_sat=1 num_8023_forwarded=1 "},
        {"loopback", kBaseOptions, 0, Cat({tagged20, {0x90, 0x00, 0x00, 0x00}}), false, 0,
         "frames_rx_lan=1 frames_dropped_at_port=1 num_loopback_discarded=1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.options);
        // Has to follow Make, which builds a new bridge with a new tag handler.
        m_layer->Sdt().m_svn = c.none_svn;
        // Taken after Make, so that only this one frame can change the number. A forwarded frame
        // is still held by the lower layer until Take releases it, which is why the comparison
        // comes last.
        const uint32_t outstanding = Morvane::Testing::Outstanding();
        Push(kLan, c.frame);
        EXPECT_EQ(Counted(), c.counted);
        const Out out = Take();
        EXPECT_EQ(!out.bytes.empty(), c.forwarded);
        if (c.forwarded) {
            EXPECT_EQ(out.svn_word, c.svn_word);
        }
        // Every frame was released, by the lower layer or the bridge.
        EXPECT_EQ(Morvane::Testing::Outstanding(), outstanding);
    }
}

// A frame stays on the LAN only if its destination was learned there under the same key; group,
// unknown and satellite destinations go out.
TEST_F(Bridge, LanFramesToLanStationsStayOnTheLan) {
    Make(Opts("mac_store_sat_side = 1\n"));
    // A broadcasts, B sends to a group: both learned, both go to the satellite.
    Push(kLan, Cat({kBroadcast, kMacA, Tag(0, 20), kIpv4}));
    Push(kLan, Cat({kGroup, kMacB, Tag(0, 20), kIpv4}));
    EXPECT_EQ(m_lower.m_taken.size(), 2u);
    m_lower.Clear();
    // C speaks from the satellite and is learned there.
    Push(kSat, Cat({kMacA, kMacC, kIpv4}), 200);
    // The frame carried SVN 200, but the station is filed under key 20, where a LAN frame will
    // look for it.
    EXPECT_EQ(m_layer->Llib().GetPort(20, kMacC.data()), LLIB::kPortSatellite);
    m_lower.Clear();

    Push(kLan, Cat({kMacB, kMacA, Tag(0, 20), kIpv4}));  // to a LAN station: dropped
    Push(kLan, Cat({kMacC, kMacA, Tag(0, 20), kIpv4}));  // to a satellite station
    Push(kLan, Cat({kMacD, kMacA, Tag(0, 20), kIpv4}));  // to an unknown station
    Push(kLan, Cat({kMacB, kMacA, Tag(0, 1), kIpv4}));   // B is not known under key 1
    // Four frames went in and the first was dropped, so the queue starts with the one to C.
    ASSERT_EQ(m_lower.m_taken.size(), 3u);
    EXPECT_EQ(Take().bytes, Cat({kMacC, kMacA, kIpv4}));
    EXPECT_EQ(Take().bytes, Cat({kMacD, kMacA, kIpv4}));
    EXPECT_EQ(Take().svn_word, 100u);
    // The totals cover the whole test, since clearing the lower layer does not reset them. Five
    // frames went to the satellite: the broadcast, the group frame and the last three above.
    EXPECT_EQ(Counted(),
              "frames_rx_lan=6 frames_rx_lan_broadcast=1 frames_rx_lan_multicast=1 "
              "frames_tx_lan=1 frames_rx_sat=1 frames_tx_sat=5 frames_dropped_at_port=1 "
              "frames_dropped_lan_to_lan=1 ");

    // The bridge's own address is never learned.
    Push(kLan, Cat({kMacD, kOwnMac, Tag(0, 20), kIpv4}));
    // Port 0 means that the station is not known.
    EXPECT_EQ(m_layer->Llib().GetPort(20, kOwnMac.data()), 0u);
    EXPECT_EQ(m_layer->Llib().Count(), 4u);  // A and B under 20 and A under 1 from the LAN, C
}

TEST_F(Bridge, ASatelliteFrameGetsTheTagOfItsLanKeyUnlessItIsTheNativeOne) {
    // SVN 200 maps back to key 20, and the priority of 5 from the buffer goes into the new tag.
    Push(kSat, Cat({kMacA, kMacD, kIpv4}), 200, 5);
    Out out = Take();
    EXPECT_EQ(out.bytes, Cat({kMacA, kMacD, Tag(5, 20), kIpv4}));
    EXPECT_EQ(out.side, kLan);
    EXPECT_EQ(out.svn_word, 20u);
    // Native SVN 1: LAN key 1 leaves untagged.
    Push(kSat, Cat({kBroadcast, kMacD, kIpv4}), 100);
    out = Take();
    EXPECT_EQ(out.bytes, Cat({kBroadcast, kMacD, kIpv4}));
    EXPECT_EQ(out.svn_word, 1u);
    Push(kSat, Cat({kGroup, kMacD, kIpv4}), 700);  // unmapped: the SVN is its own key
    EXPECT_EQ(Take().bytes, Cat({kGroup, kMacD, Tag(0, 700), kIpv4}));
    EXPECT_EQ(Counted(),
              "frames_tx_lan=3 frames_rx_sat=3 frames_rx_sat_broadcast=1 "
              "frames_rx_sat_multicast=1 ");
    // Without learning on the satellite side nothing was learned.
    EXPECT_EQ(m_layer->Llib().Count(), 0u);

    // Native SVN 0: every frame is tagged.
    Make("[SDT]\nnative_svn = 0\n");
    // SVN 100 belongs to key 1, which left untagged above while the native SVN was 1. With native
    // SVN 0 the same key gets a tag.
    Push(kSat, Cat({kMacA, kMacD, kIpv4}), 100, 1);
    EXPECT_EQ(Take().bytes, Cat({kMacA, kMacD, Tag(1, 1), kIpv4}));
}

TEST_F(Bridge, SatelliteFramesFromLanStationsAreHairpinsAndSatelliteStationsAreRefreshed) {
    Make(Opts("mac_store_sat_side = 1\nmac_aging_timeout_sec = 9\n"));
    Push(kLan, Cat({kMacD, kMacA, Tag(0, 20), kIpv4}));
    m_lower.Clear();
    // A was learned on the LAN under key 20, so a satellite frame with A as its source is the
    // LAN's own traffic coming back. It is counted as a hairpin and at the port, and never as sent
    // to the LAN.
    Push(kSat, Cat({kMacB, kMacA, kIpv4}), 200);
    EXPECT_TRUE(m_lower.m_taken.empty());
    EXPECT_EQ(Stat(Layer::kFramesDroppedHairpinned), 1u);
    EXPECT_EQ(Stat(Layer::kFramesDroppedAtPort), 1u);
    EXPECT_EQ(Stat(Layer::kFramesTxLan), 0u);

    Push(kSat, Cat({kMacB, kMacC, kIpv4}), 200);
    LLIB::Entry* c = m_layer->Llib().Find(20, kMacC.data());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_port, LLIB::kPortSatellite);
    // Shortens the life by hand so that the refresh shows: the next frame from C must bring the
    // same entry back to the full 9 seconds, not add a second one.
    c->m_remaining = 2;
    Push(kSat, Cat({kMacB, kMacC, kIpv4}), 200);
    EXPECT_EQ(c->m_remaining, 9);
    EXPECT_EQ(m_lower.m_taken.size(), 2u);

    // A station that moves to the LAN takes its entry along.
    Push(kLan, Cat({kMacD, kMacC, Tag(0, 20), kIpv4}));
    EXPECT_EQ(m_layer->Llib().GetPort(20, kMacC.data()), LLIB::kPortLan);
}

TEST_F(Bridge, TheCustomersTagTravelsInsideATwoPartSvn) {
    // Key and SVN are both 20 here, so the two-part word is the same on either side: 20 shifted up
    // by 16 plus 30 is 0x0014001E.
    m_spwp.m_vlan_to_svn[20] = 20;
    m_spwp.m_pseudowires.insert(20);
    Make(Opts("", "[SVN_20]\nce_tag_transparency = 1\n"));

    Push(kLan, Cat({kMacB, kMacA, Tag(1, 20), Tag(0, 30), kIpv4}));
    Out out = Take();
    EXPECT_EQ(out.bytes, Cat({kMacB, kMacA, kIpv4}));
    EXPECT_EQ(out.svn_word, 0x0014001Eu);
    // The whole two-part word is the learning key, so the same address behind another customer
    // VLAN would be a different station.
    EXPECT_EQ(m_layer->Llib().GetPort(0x0014001E, kMacA.data()), LLIB::kPortLan);

    // Back from the satellite, the customer's tag 30 sits inside the service tag.
    Push(kSat, Cat({kMacA, kMacB, kIpv4}), 0x0014001E, 1);
    out = Take();
    // The buffer's priority of 1 goes into the service tag, and the customer's tag is rebuilt with
    // priority 0.
    EXPECT_EQ(out.bytes, Cat({kMacA, kMacB, Tag(1, 20), Tag(0, 30), kIpv4}));
    EXPECT_EQ(out.svn_word, 20u);
    // The station came back as a hairpin of its own LAN frame under the same key.
    Push(kSat, Cat({kMacB, kMacA, kIpv4}), 0x0014001E);
    EXPECT_EQ(Stat(Layer::kFramesDroppedHairpinned), 1u);

    // A one-part SVN on a transparent service is left as it came, with a warning.
    TraceCapture trace;
    // With no inner id in the SVN word there is no customer tag to rebuild. The tag 9 already in
    // the frame passes as payload behind the service tag.
    Push(kSat, Cat({kMacA, kMacB, Tag(0, 9), kIpv4}), 20);
    EXPECT_EQ(trace.texts(), std::vector<std::string>{
                                 "Layer::SwitchFrameFromSat: WARNING: expect two-part svn, got "
                                 "one-part(20), payload vid(9)\n"});
    EXPECT_EQ(Take().bytes, Cat({kMacA, kMacB, Tag(0, 20), Tag(0, 9), kIpv4}));

    // A LAN frame without an inner tag stays one-part.
    Push(kLan, Cat({kMacB, kMacD, Tag(0, 20), kIpv4}));
    EXPECT_EQ(Take().svn_word, 20u);
}

TEST_F(Bridge, FramesTooShortForTheirAddressesAndFramesOfNoSideAreDroppedAtThePort) {
    // One byte short of the 14 that two addresses and an EtherType take.
    const Bytes thirteen = {0, 0, 0x5E, 0, 0, 0x0B, 0, 0, 0x5E, 0, 0, 0x0A, 0x08};
    for (uint32_t side : {kSat, kLan}) {
        Push(side, {});
        Push(side, thirteen, 200);
    }
    Push(0, Cat({kMacB, kMacA, Tag(0, 20), kIpv4}));
    Push(3, Cat({kMacB, kMacA, kIpv4}), 200);
    EXPECT_TRUE(m_lower.m_taken.empty());
    // Four short frames and two from unknown sides. None of them reaches a receive counter, so the
    // receive totals do not add up to the number of buffers pushed.
    EXPECT_EQ(Counted(), "frames_dropped_at_port=6 ");
    EXPECT_EQ(m_layer->Llib().Count(), 0u);
}

TEST_F(Bridge, ASatelliteFrameWithoutRoomForItsTagsNeverReachesTheLanUntagged) {
    m_spwp.m_vlan_to_svn[20] = 20;
    m_spwp.m_pseudowires.insert(20);
    Make(Opts("", "[SVN_20]\nce_tag_transparency = 1\n"));
    const uint32_t outstanding = Morvane::Testing::Outstanding();
    // A tag takes four bytes in front of the frame, so three are one too few.
    Push(kSat, Cat({kMacA, kMacD, kIpv4}), 200, 0, 3);         // no room for the service tag
    Push(kSat, Cat({kMacA, kMacD, kIpv4}), 0x0014001E, 0, 3);  // nor for the customer's
    // Four bytes would hold the customer's tag but not the service tag as well. The frame is
    // dropped whole, since with one tag alone it would reach the LAN under the wrong VLAN.
    Push(kSat, Cat({kMacA, kMacD, kIpv4}), 0x0014001E, 0, 4);  // room for one of the two
    EXPECT_TRUE(m_lower.m_taken.empty());
    EXPECT_EQ(Stat(Layer::kFramesDroppedAtPort), 3u);
    EXPECT_EQ(Stat(Layer::kFramesTxLan), 0u);
    EXPECT_EQ(Morvane::Testing::Outstanding(), outstanding);
    // The native service needs no tag, and eight bytes take both.
    Push(kSat, Cat({kMacA, kMacD, kIpv4}), 100, 0, 0);
    EXPECT_EQ(Take().bytes, Cat({kMacA, kMacD, kIpv4}));
    Push(kSat, Cat({kMacA, kMacD, kIpv4}), 0x0014001E, 0, 8);
    EXPECT_EQ(Take().bytes, Cat({kMacA, kMacD, Tag(0, 20), Tag(0, 30), kIpv4}));
}

TEST_F(Bridge, ARefusedFrameIsReleasedByTheBridge) {
    m_lower.m_refuse = true;
    const uint32_t outstanding = Morvane::Testing::Outstanding();
    Push(kLan, Cat({kMacB, kMacA, Tag(0, 20), kIpv4}));
    EXPECT_EQ(Morvane::Testing::Outstanding(), outstanding);
    // A frame is counted as sent once it is switched, even if the lower layer then refuses it; the
    // refusal does not count as a drop at the port.
    EXPECT_EQ(Stat(Layer::kFramesTxSat), 1u);
    EXPECT_EQ(Stat(Layer::kFramesDroppedAtPort), 0u);

    // This bridge never gets a lower layer.
    Layer alone(&m_spwp);
    MssgBuf* buffer = MssgBuf::Allocate("pweth-test", 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(alone.PushDown(buffer));
    // The releaser's name left in the buffer shows that PushDown gave it back, so the caller must
    // not release it again after a false result.
    EXPECT_STREQ(buffer->m_releaser, "PW-MAC-Layer");
    // PushUp returns false for null, as there is no buffer to take.
    EXPECT_FALSE(alone.PushUp(nullptr));
}

// Only A and B may appear: C's key has no SVN, and D lives on the satellite side.
TEST_F(Bridge, TheMacTableCarriesTheLanStationsUnderTheirSatelliteSvns) {
    LLIB& table = m_layer->Llib();
    ASSERT_TRUE(table.Learn(20, kMacA.data(), LLIB::kPortLan));
    ASSERT_TRUE(table.Learn(0x0014001E, kMacB.data(), LLIB::kPortLan));  // key 20, inner 30
    ASSERT_TRUE(table.Learn(40, kMacC.data(), LLIB::kPortLan));          // key not mapped
    ASSERT_TRUE(table.Learn(20, kMacD.data(), LLIB::kPortSatellite));

    m_layer->SendMacTable(false);
    EXPECT_TRUE(m_spwp.m_sent.empty());

    TraceCapture trace;
    m_layer->SendMacTable(true);
    ASSERT_EQ(m_spwp.m_sent.size(), 1u);
    // Six header bytes and ten per station make 26. For B the outer part is translated and the
    // inner id kept: key 20 becomes SVN 200, or 0xC8, so 0x0014001E is sent as 0x00C8001E.
    const Bytes expected = {
        0x00, 0x00, 0x05, 0xC9,              // type 1481, version 0
        0x02, 0x00,                          // two entries, return code 0
        0x00, 0x00, 0x00, 0xC8,              // SVN 200
        0x00, 0x00, 0x5E, 0x00, 0x00, 0x0A,  // A
        0x00, 0xC8, 0x00, 0x1E,              // SVN 200, inner VLAN 30
        0x00, 0x00, 0x5E, 0x00, 0x00, 0x0B,  // B
    };
    EXPECT_EQ(m_spwp.m_sent[0].bytes, expected);
    EXPECT_EQ(m_spwp.m_sent[0].owner, "L2_MAC_TABLE");
    EXPECT_EQ(m_spwp.m_sent[0].headroom, 128u);
    EXPECT_EQ(trace.texts(),
              std::vector<std::string>{"Sending message with entries: 2 and length 26\n"});

    // Nothing to send without a LAN station under a mapped key.
    Make(kBaseOptions);
    // The record of sent messages is not part of the bridge, so Make leaves the earlier message in
    // it.
    m_spwp.m_sent.clear();
    ASSERT_TRUE(m_layer->Llib().Learn(40, kMacC.data(), LLIB::kPortLan));
    m_layer->SendMacTable(true);
    EXPECT_TRUE(m_spwp.m_sent.empty());
}

// The message holds 140 stations: 6 header bytes plus 140 times 10 is 1406. The other ten of the
// 150 are left out with a trace line, and what fits is still sent.
TEST_F(Bridge, AFullMacTableMessageStopsAtWhatOneMessageSends) {
    uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x00, 0x00};
    for (uint32_t i = 0; i < 150; ++i) {
        mac[5] = static_cast<uint8_t>(i);
        ASSERT_TRUE(m_layer->Llib().Learn(20, mac, LLIB::kPortLan));
    }
    TraceCapture trace;
    m_layer->SendMacTable(true);
    EXPECT_EQ(trace.texts(),
              (std::vector<std::string>{"ran out of room in mac msg!!\n",
                                        "Sending message with entries: 140 and length 1406\n"}));
    ASSERT_EQ(m_spwp.m_sent.size(), 1u);
    const Bytes& sent = m_spwp.m_sent[0].bytes;
    ASSERT_EQ(sent.size(), 1406u);
    EXPECT_EQ(sent[4], 140);
    // The last entry is the 140th station.
    EXPECT_EQ(Bytes(sent.end() - 10, sent.end()),
              (Bytes{0x00, 0x00, 0x00, 0xC8, 0x00, 0x11, 0x22, 0x33, 0x00, 139}));
}

TEST_F(Bridge, WithoutAPoolBufferTheMacTableIsLoggedAndNotSent) {
    ASSERT_TRUE(m_layer->Llib().Learn(20, kMacA.data(), LLIB::kPortLan));
    m_layer->SetBufferAllocator([](const char*, uint32_t) -> MssgBuf* { return nullptr; });
    TraceCapture trace;
    m_layer->SendMacTable(true);
    EXPECT_TRUE(m_spwp.m_sent.empty());
    EXPECT_EQ(trace.texts(),
              std::vector<std::string>{"no buffer for the mac table message, nothing sent\n"});
    m_layer->SetBufferAllocator(nullptr);
    // The failed attempt took nothing from the table: the same station goes out once buffers can
    // be had again.
    m_layer->SendMacTable(true);
    EXPECT_EQ(m_spwp.m_sent.size(), 1u);
}

TEST_F(Bridge, AFullLearningTableStillForwards) {
    uint8_t mac[6] = {0x00, 0x11, 0x00, 0x00, 0x00, 0x00};
    // The station number is spread over the last three bytes, so every address is new and takes
    // its own slot until the table is full.
    for (uint32_t i = 0; i < LLIB::kMaxStations; ++i) {
        mac[3] = static_cast<uint8_t>(i >> 16);
        mac[4] = static_cast<uint8_t>(i >> 8);
        mac[5] = static_cast<uint8_t>(i);
        ASSERT_TRUE(m_layer->Llib().Learn(20, mac, LLIB::kPortLan));
    }
    Push(kLan, Cat({kMacB, kMacA, Tag(0, 20), kIpv4}));
    EXPECT_EQ(Take().bytes, Cat({kMacB, kMacA, kIpv4}));
    // A found no free slot and stays unknown, yet its frame went out. A full table costs the
    // knowledge of where a station lives, not the traffic.
    EXPECT_EQ(m_layer->Llib().GetPort(20, kMacA.data()), 0u);
    Push(kSat, Cat({kMacA, kMacB, kIpv4}), 200);
    EXPECT_EQ(Take().bytes, Cat({kMacA, kMacB, Tag(0, 20), kIpv4}));
}

TEST_F(Bridge, LearnedStationsAgeOnTheTimerOfTheManagerGiven) {
    Morvane::ManualClock clock;
    // Replaces the clock for the whole program, so the test has to restore it at the end.
    Morvane::SetClock(&clock);
    Morvane::Testing::TestTimerManager timers;
    m_layer->SetManager(&timers);
    ASSERT_TRUE(Reload(Opts("mac_aging_timeout_sec = 2\n")));
    Push(kLan, Cat({kMacB, kMacA, Tag(0, 20), kIpv4}));
    // Moves to the moment when the first ageing tick is due, so that the loop's first pass already
    // runs one.
    clock.AdvanceMs(timers.TimeToNext());
    std::string lives;
    for (int tick = 0; tick < 4; ++tick) {
        timers.RunExpired();
        const LLIB::Entry* entry = m_layer->Llib().Find(20, kMacA.data());
        lives += entry ? std::to_string(entry->m_remaining) : "-";
        clock.AdvanceMs(1000);
    }
    // A life of 2 drops to 1 and then 0 over two ticks, and the entry goes on the third. An entry
    // at 0 is still found.
    EXPECT_EQ(lives, "10--");
    // Gone: a frame to A goes to the satellite again.
    Push(kLan, Cat({kMacA, kMacB, Tag(0, 20), kIpv4}));
    EXPECT_EQ(Stat(Layer::kFramesDroppedLanToLan), 0u);
    // The bridge is a fixture member and would outlive the timers and clock of this test, which
    // its ageing timer depends on. It has to go before they do.
    m_layer.reset();
    Morvane::ResetTickDefaults();
}

// Random frames from both sides and ageing ticks, with short lives and
// learning on both sides, beside a plain walk of the learned stations: every
// frame is switched or dropped as the walk says, and the "llib" listing and
// the "Learned" trace lines are what the walk gives.
TEST_F(Bridge, RandomTrafficSwitchesAndListsAsAWalkOfTheLearnedStations) {
    Make(Opts("mac_store_sat_side = 1\nmac_aging_timeout_sec = 2\n"));
    // The lines about learned stations are compared below, and they are traced with this switch
    // on.
    Console({"dump_eth"});
    Morvane::Testing::PlainLlib plain;
    // Must equal the ageing timeout in the options, or the two tables drift apart after a few
    // ticks.
    plain.m_life = 2;
    // The fixed seed repeats the same traffic on every run, so a failing step number can be
    // reproduced.
    std::mt19937 random(7);
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    // Stations that differ in their last bits only or in their first byte,
    // the bridge's own address, and a broadcast destination.
    std::vector<Bytes> stations;
    for (uint8_t first : {0x00, 0x0A})
        for (uint8_t last = 0; last < 6; ++last)
            stations.push_back({first, 0x00, 0x5E, 0, 0, last});
    stations.push_back(kOwnMac);
    auto draw = [&]() -> const Bytes& { return stations[below(stations.size())]; };

    uint32_t to_sat = 0, to_lan = 0, lan_to_lan = 0, hairpins = 0;
    std::string learned;
    TraceCapture trace;
    for (int step = 0; step < 3000; ++step) {
        // Half of the steps are LAN frames, four in ten come from the satellite and one in ten is
        // an ageing tick.
        const uint32_t op = below(10);
        const Bytes& source = draw();
        const Bytes& destination = below(8) == 0 ? kBroadcast : draw();
        const std::string what = "step " + std::to_string(step);
        if (op < 5) {
            Push(kLan, Cat({destination, source, Tag(0, 20), kIpv4}));
            // Learning comes before the lookup of the destination. A new station that sends to its
            // own address is therefore found on the LAN and its frame is dropped. Learn's result
            // tells whether a trace line is due.
            if (source != kOwnMac && plain.Learn(20, source.data(), LLIB::kPortLan)) {
                char text[80];
                snprintf(text, sizeof text,
                         "Learned MAC addr %02x:%02x:%02x:%02x:%02x:%02x from the above packet\n",
                         source[0], source[1], source[2], source[3], source[4], source[5]);
                learned += text;
            }
            const auto* found = plain.Find(20, destination.data());
            if (found && found->port != LLIB::kPortSatellite) {
                ++lan_to_lan;
            } else {
                ++to_sat;
            }
        } else if (op < 9) {
            Push(kSat, Cat({destination, source, kIpv4}), 200);
            // The source alone decides here: unknown is learned and passed on, known on the LAN is
            // a hairpin, known on the satellite is refreshed and passed on. The destination plays
            // no part.
            auto* found = plain.Find(20, source.data());
            if (!found) {
                plain.Add(20, source.data(), LLIB::kPortSatellite);
                ++to_lan;
            } else if (found->port != LLIB::kPortSatellite) {
                ++hairpins;
            } else {
                found->remaining = found->initial;
                ++to_lan;
            }
        } else {
            // Ticks are given by hand to both tables at the same step, so the test needs no clock.
            m_layer->Llib().Age(0, nullptr);
            plain.Age();
        }
        // Empties the lower layer at every step, so that the switched frames do not pile up over
        // 3000 steps.
        m_lower.Clear();
        ASSERT_EQ(Stat(Layer::kFramesTxSat), to_sat) << what;
        ASSERT_EQ(Stat(Layer::kFramesTxLan), to_lan) << what;
        ASSERT_EQ(Stat(Layer::kFramesDroppedLanToLan), lan_to_lan) << what;
        ASSERT_EQ(Stat(Layer::kFramesDroppedHairpinned), hairpins) << what;
        // Comparing the listing after each step also pins the order of the entries and their
        // remaining lives, and stops at the first step that differs.
        ASSERT_EQ(Console({"llib"}), plain.Listing()) << what;
    }
    std::string traced;
    // The dump of each frame goes to the same trace, so only the lines about learning are picked
    // out.
    for (const std::string& line : trace.texts())
        if (line.rfind("Learned MAC addr ", 0) == 0) traced += line;
    EXPECT_EQ(traced, learned);
    // Guards against a draw of traffic that never reaches the two drop paths.
    EXPECT_GT(hairpins, 0u);
    EXPECT_GT(lan_to_lan, 0u);
}

// Each draw takes the next byte value and shifts it up by 23 bits. Values up to 0xFF keep the
// result within a positive 32-bit int, and setting the counter back to 0 starts again at 0x10.
int g_draw = 0;

// Byte values 0x10, 0x11, ... one per draw.
int NextDraw() { return (0x10 + g_draw++) << 23; }

TEST_F(Bridge, ThePwmacConsole) {
    Morvane::SetRandomDraw(&NextDraw);
    g_draw = 0;
    // The console inserts its stations under key 100, as the listing below shows. Without a
    // mapping for that key they would be missing from the table message.
    m_spwp.m_vlan_to_svn[100] = 1000;
    Push(kLan, Cat({kMacB, kMacA, Tag(0, 20), kIpv4}));
    std::string screen;
    screen += Console({});
    screen += Console({"bogus"});
    screen += Console({"params"});
    screen += Console({"stats", "show", "frames_rx_lan"});
    screen += Console({"params", "set", "native_svn", "5"});
    screen += Console({"sdt"});
    screen += Console({"insertmac", "2"});
    screen += Console({"llib"});
    screen += Console({"dump_sat"});
    screen += Console({"dump_sat"});
    screen += Console({"dump_eth"});
    screen += Console({"dump_mac"});
    // The draws 0x10 to 0x1B fill the two inserted addresses, with 0x20 added to the first byte of
    // each: 0x10 shows as 30 and 0x16 as 36. Switching dump_sat twice shows that the command
    // toggles and does not just set.
    EXPECT_EQ(screen,
              "USAGE: pwmac {stats|params|llib|sdt|llsc|dump_mac|insertmac}\r\n"
              "USAGE: pwmac {stats|params|llib|sdt|llsc|dump_mac|insertmac}\r\n"
              "mac_aging_timeout_sec = 300\n"
              "mac_store_sat_side = 0\n"
              "forward_8023 = 0\n"
              "native_svn = 1\n"
              "frames_rx_lan = 1\n"
              "native_svn = 5\n"
              "mode=vlan, ethertype=0x8100\n"
              "\nSVN ID\tMAC Address\t\tSource Port\tEntry TTL\n"
              "20\t00:00:5E:00:00:0A\t\tETH\t300\n"
              "100\t30:11:12:13:14:15\t\tETH\t300\n"
              "100\t36:17:18:19:1A:1B\t\tETH\t300\n"
              "Toggling dump_sat (now 1)\n"
              "Toggling dump_sat (now 0)\n"
              "Toggling dump_eth (now 1)\n"
              "Toggling dump_mac (now 1)\n");

    // "llsc" sends the table: A under SVN 200, the two inserted under 1000.
    TraceCapture trace;
    EXPECT_EQ(Console({"llsc"}), "");
    ASSERT_EQ(m_spwp.m_sent.size(), 1u);
    // Byte 4 is the number of entries. Three of them give 6 plus 30, the 36 bytes in the trace
    // line.
    EXPECT_EQ(m_spwp.m_sent[0].bytes[4], 3);
    EXPECT_EQ(trace.texts(),
              std::vector<std::string>{"Sending message with entries: 3 and length 36\n"});

    // With dump_eth on, the frame and what was learned from it are traced.
    trace.Clear();
    Push(kLan, Cat({kMacA, kMacC, Tag(0, 20), kIpv4}));
    const std::vector<std::string> lines = trace.texts();
    // The frame's own dump lies between the first and last line; its layout is not checked here.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "From eth\n");
    EXPECT_EQ(lines.back(), "Learned MAC addr 00:00:5e:00:00:0c from the above packet\n");

    // insertmac without a count adds ten; an address drawn again is drawn anew.
    Make(kBaseOptions);
    g_draw = 0;
    EXPECT_EQ(Console({"insertmac"}), "");
    EXPECT_EQ(m_layer->Llib().Count(), 10u);
    Make(kBaseOptions);
    Morvane::SetRandomDraw([] { return 0; });
    EXPECT_EQ(Console({"insertmac", "5"}), "");
    // Redrawing has to end at some point: with a constant draw the command still returns, having
    // added a single station.
    EXPECT_EQ(m_layer->Llib().Count(), 1u);  // every draw the same address
    // Null puts the normal random source back, for the tests that follow as well. The next five
    // addresses then join the one already there, which makes six.
    Morvane::SetRandomDraw(nullptr);
    EXPECT_EQ(Console({"insertmac", "5"}), "");
    EXPECT_EQ(m_layer->Llib().Count(), 6u);
}

}  // namespace
