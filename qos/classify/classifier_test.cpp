/*
 * Checks the classifier from single service-level records up to whole layers. The first tests load
 * records from option groups and apply them to packets. The fixture tests then push packets
 * through layers built from options and examine the returned records, hit counters, pool entries,
 * traces and console text. The last test draws random rule sets and packets and compares each
 * answer with a plain first-match scan. Finished classifiers live in process-wide pools that
 * outlast the layers, so the fixture empties both pools around its tests. A packet the layer
 * refuses stays with the test, which releases it.
 */
#include "qos/classify/classifier.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "qos/testing/classify_packets.h"

namespace Morvane {
namespace {

using ClassifyTesting::Buffer;
using ClassifyTesting::Internal;
using ClassifyTesting::Ipv4Fields;
using ClassifyTesting::Keys;
using ClassifyTesting::SetGroup;
using Testing::RecordingWritable;

// Pointers differ from run to run: "0X0x..." becomes "PTR".
std::string Scrub(const std::string& text) {
    // After the literal "0X" the pointer text may bring its own "0x" or read "(nil)", so both are
    // skipped before the hex digits: "0X0x7f10(1)" gives "PTR(1)". The digit loop stops at the
    // first character that is not hex, so a pointer must not be followed directly by a letter from
    // a to f.
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "0X") == 0) {
            size_t j = i + 2;
            if (text.compare(j, 2, "0x") == 0) j += 2;
            if (text.compare(j, 5, "(nil)") == 0) j += 5;
            while (j < text.size() && isxdigit(static_cast<unsigned char>(text[j]))) ++j;
            out += "PTR";
            i = j;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Puts the command's own name in front, since the forwarder drops the first word. The recorder
// dies on return, so "dtrace" must not go through here: that command keeps writing to its session
// after it has returned, and needs one that lives longer.
std::string Command(Classifier& layer, std::vector<const char*> words) {
    RecordingWritable out;
    words.insert(words.begin(), "classifier");
    ClassifierCommand(&layer, &out, static_cast<int>(words.size()), words.data());
    return Scrub(out.Take());
}

// Pool entries outlive the layers that made them, so without the clearing a test could find an
// entry, its hits and its reference count left by another. Both modes are cleared, as each has its
// own pool. The clearing deletes classifiers outright, so it must run when no layer still holds
// one; a layer local to a test body is gone by TearDown.
class ClassifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClassifierPool::ClearForTest(false);
        ClassifierPool::ClearForTest(true);
    }
    void TearDown() override {
        ClassifierPool::ClearForTest(false);
        ClassifierPool::ClearForTest(true);
    }
    Options m_options;
};

// The bytes of an IPv4 header sum to 0xFFFF, checked word by word here.
bool HeaderSumsToAllOnes(const uint8_t* ip, uint32_t length) {
    // Adds the header as big-endian 16-bit words, with the stored checksum included, and folds the
    // carries back in: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF. The fold is a loop because one round
    // can carry again, as 0x1FFFF does. The length must be even, since two bytes are read per
    // step.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; i += 2) sum += static_cast<uint32_t>(ip[i]) << 8 | ip[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

TEST(ServiceLevelReload, KeysDefaultsAndFailures) {
    // The whole captured trace text must match, not just part of it. An id that is not a number
    // counts as missing. The fast path address is tried just outside both ends of its range,
    // 0xFFDF and 0xFFF0. Written in decimal, 65509 is the same number as the accepted 0xFFE5, yet
    // it reads as 0, which means none, and the load succeeds. The trace prints the id in hex, so
    // 10 shows as "a".
    struct Case {
        Keys keys;
        bool ok;
        std::string traces;
    } cases[] = {
        {{}, false, "[2]ServiceLevel::Reload(), service_level_id missing!\n"},
        {{{"service_level_id", "x"}},
         false,
         "[2]ServiceLevel::Reload(), service_level_id missing!\n"},
        {{{"service_level_id", "-1"}},
         false,
         "[2]ServiceLevel::Reload(), invalid service_level_id = -1\n"},
        {{{"service_level_id", "32"}},
         false,
         "[2]ServiceLevel::Reload(), invalid service_level_id = 32\n"},
        {{{"service_level_id", "3"}, {"virtual_remote_id", "-2"}},
         false,
         "[2]ServiceLevel::Reload(), invalid virtual_remote_id \"-2\"\n"},
        {{{"service_level_id", "3"}, {"carrier_id", "-1"}},
         false,
         "[2]ServiceLevel::Reload(), invalid carrier_id\"-1\"\n"},
        {{{"service_level_id", "3"}, {"name", "voice"}, {"fast_path_address", "0xFFE5"}},
         true,
         "[5]SERviceLevel reload: m_name=voice, m_service_id=3,fast_path_address=ffe5\n"},
        {{{"service_level_id", "3"}, {"name", "v"}, {"fast_path_address", "0xFFF0"}},
         false,
         "[5]SERviceLevel reload: m_name=v, m_service_id=3,fast_path_address=fff0 out of "
         "range(0xFFE0,0xFFEF) return false\n"},
        {{{"service_level_id", "10"}, {"fast_path_address", "0x1"}},
         false,
         "[5]SERviceLevel reload: m_name=Default, m_service_id=a,fast_path_address=1 out of "
         "range(0xFFE0,0xFFEF) return false\n"},
        {{{"service_level_id", "3"}, {"fast_path_address", "0xFFDF"}},
         false,
         "[5]SERviceLevel reload: m_name=Default, m_service_id=3,fast_path_address=ffdf out of "
         "range(0xFFE0,0xFFEF) return false\n"},
        {{{"service_level_id", "3"}, {"fast_path_address", "65509"}},
         true,
         "[5]SERviceLevel reload: m_name=Default, m_service_id=3,fast_path_address=0\n"},
    };
    // A new group and a new record per case, so a name or id set by one case cannot show up in the
    // trace of the next. The capture has to exist before the reload it records.
    for (const Case& c : cases) {
        Testing::TraceCapture capture;
        Group group("SERVICE_LEVEL_A");
        for (const auto& [k, v] : c.keys) group.SetValue(k.c_str(), v.c_str());
        ServiceLevel level;
        EXPECT_EQ(level.Reload(&group), c.ok) << c.traces;
        EXPECT_EQ(capture.tagged(), c.traces);
    }
    ServiceLevel level;
    EXPECT_FALSE(level.Reload(nullptr));

    // star_only follows the carrier when missing; the low bits of the numbers.
    Group star("SERVICE_LEVEL_B");
    star.SetValue("service_level_id", "4");
    ASSERT_TRUE(level.Reload(&star));
    // With no carrier_id the carrier is 0, where star_only defaults to on. Accelerate also
    // defaults to on when read from a group, although the field of a record that was never loaded
    // starts as false.
    EXPECT_TRUE(level.m_star_only);
    EXPECT_TRUE(level.m_accelerate);
    EXPECT_FALSE(level.m_tos_mark_present);
    EXPECT_STREQ(level.m_name.c_str(), "Default");
    // The same record is loaded again, so this also shows that a reload replaces what the last one
    // set: star_only goes from true back to false because carrier 2 is not the star carrier.
    star.SetValue("carrier_id", "2");
    // Numbers too large for their field are cut, not refused: 65537 is 0x10001 and keeps its low
    // 16 bits, 1; the mark 440 is 0x1B8 and keeps its low 8 bits, 0xB8.
    star.SetValue("virtual_remote_id", "65537");
    star.SetValue("tos_mark", "440");
    star.SetValue("accelerate", "0");
    ASSERT_TRUE(level.Reload(&star));
    EXPECT_FALSE(level.m_star_only);
    EXPECT_FALSE(level.m_accelerate);
    EXPECT_EQ(level.m_virtual_remote_id, 1);
    EXPECT_TRUE(level.m_tos_mark_present);
    EXPECT_EQ(level.m_tos_mark, 0xB8);
    // An explicit star_only wins over the value derived from the carrier, which is still 2 here.
    star.SetValue("star_only", "1");
    ASSERT_TRUE(level.Reload(&star));
    EXPECT_TRUE(level.m_star_only);
}

TEST(ServiceLevelApply, EveryWordAndTheDefault) {
    ServiceLevel level;
    level.m_service_level_id = 7;
    level.m_virtual_remote_id = 300;
    level.m_star_only = true;
    level.m_accelerate = true;
    level.m_trigger_wakeup = true;
    level.m_fast_path_address = 0xFFE3;
    MssgBuf* packet = Buffer(Internal({}));
    // Neither bit belongs to the classifier. They must survive every Apply below, so the flags
    // word has to be changed bit by bit and never overwritten as a whole.
    packet->m_flags = 0x1 | 0x800000;
    packet->m_sat_mac_id = 0x1234;
    level.Apply(packet);
    EXPECT_EQ(packet->m_service_level, 7u);
    EXPECT_EQ(packet->m_mux_key, 300);
    EXPECT_EQ(packet->m_flags, 0x1u | 0x800000u | kFlagStarOnly | kFlagAccelerate | kFlagWakeUp);
    // Accelerate clears this word; the plain record further down leaves it as it is.
    EXPECT_EQ(packet->m_sat_mac_id, 0u);
    EXPECT_EQ(packet->m_next_hop.ToU32(), 0xFFE3u);
    // The context points into the packet itself, at its own next hop, and not at the service
    // level, so it does not depend on how long the record lives.
    EXPECT_EQ(packet->m_context, &packet->m_next_hop);

    // Applied to a packet that still carries the three flags of the first record, so a record must
    // clear the flags it lacks as well as set those it has.
    ServiceLevel plain;  // the default record: every flag off
    packet->m_sat_mac_id = 0x55;
    plain.Apply(packet);
    EXPECT_EQ(packet->m_flags, 0x1u | 0x800000u);
    EXPECT_EQ(packet->m_sat_mac_id, 0x55u);  // kept without accelerate
    EXPECT_EQ(packet->m_service_level, 0u);
    EXPECT_EQ(packet->m_mux_key, 0);
    EXPECT_EQ(packet->m_next_hop.ToU32(), 0u);

    // Makes the packet dirty again, so that ApplyDefault has flags, a level, a mux key and a next
    // hop to reset; the context is nulled to prove that it is set anew.
    level.Apply(packet);
    packet->m_context = nullptr;
    ServiceLevel::ApplyDefault(packet);
    EXPECT_EQ(packet->m_flags, 0x1u | 0x800000u);
    EXPECT_EQ(packet->m_service_level, 0u);
    EXPECT_EQ(packet->m_mux_key, 0);
    EXPECT_EQ(packet->m_next_hop.ToU32(), 0u);
    EXPECT_EQ(packet->m_context, &packet->m_next_hop);
    EXPECT_EQ(packet->m_sat_mac_id, 0u);  // the earlier accelerated Apply cleared it
    MssgBuf::Release(packet, "test");
}

TEST(ServiceLevelApply, TosMarksWithAValidChecksum) {
    ServiceLevel level;
    level.m_tos_mark_present = true;
    level.m_tos_mark = 0xB8;
    // IPv4 with one option word, TOS 0, checksum field 0x1234 (wrong before marking).
    Testing::Bytes v4 = {0x00, 0x00, 0x08, 0x00, 0x46, 0x00, 0x00, 0x18, 0x12, 0x34,
                         0x00, 0x00, 0x40, 0x06, 0x12, 0x34, 10,   1,    2,    3,
                         10,   1,    2,    4,    0x94, 0x04, 0x00, 0x00};
    // The first header byte, 0x46, gives 6 words, so the checksum covers 24 bytes, option word
    // included. The stored checksum was wrong beforehand and must be right afterwards, so marking
    // has to compute it afresh: adjusting the old value for the changed TOS would carry the error
    // along.
    MssgBuf* packet = Buffer(v4);
    level.Apply(packet);
    const uint8_t* ip = packet->Data() + 4;
    EXPECT_EQ(ip[1], 0xB8);
    EXPECT_TRUE(HeaderSumsToAllOnes(ip, 24));
    MssgBuf::Release(packet, "test");

    // IPv6: version 6, traffic class 0x00, flow label 0xABCDE.
    Testing::Bytes v6 = {0x00, 0x00, 0x86, 0xDD, 0x60, 0x0A, 0xBC, 0xDE, 0, 0, 17, 64};
    packet = Buffer(v6);
    level.Apply(packet);
    // The traffic class straddles two bytes. Of the mark 0xB8, the B goes to the low half of the
    // first byte (0x60 to 0x6B) and the 8 to the high half of the second (0x0A to 0x8A), while the
    // version and the flow label 0xABCDE stay.
    EXPECT_EQ(Testing::DataOf(packet),
              (Testing::Bytes{0x00, 0x00, 0x86, 0xDD, 0x6B, 0x8A, 0xBC, 0xDE, 0, 0, 17, 64}));
    MssgBuf::Release(packet, "test");

    // A header shorter than 20 bytes, or one that the data do not hold whole,
    // and an IPv6 packet of one byte are left alone.
    for (const Testing::Bytes& bytes :
         {Testing::Bytes{0x00, 0x00, 0x08, 0x00, 0x44, 0x00, 0x00, 0x10, 0, 0,
                         0,    0,    0,    0,    0,    0,    0,    0,    0, 0},
          Testing::Bytes(v4.begin(), v4.begin() + 26),
          Testing::Bytes{0x00, 0x00, 0x86, 0xDD, 0x60}}) {
        // The first packet's 0x44 claims 4 words, 16 bytes, which is below the 20-byte minimum.
        // The second is the IPv4 packet cut to 26 bytes, which leaves 22 after the 4 bytes in
        // front, short of the 24 its header claims. The mark is still set in the record, so only
        // these length checks keep the bytes unchanged.
        packet = Buffer(bytes);
        level.Apply(packet);
        EXPECT_EQ(Testing::DataOf(packet), bytes);
        MssgBuf::Release(packet, "test");
    }
}

// A layer below that keeps what it is given.
class Keeper : public Protocol {
  public:
    Keeper() : Protocol("keeper") {}
    ~Keeper() override {
        for (MssgBuf* b : m_kept) MssgBuf::Release(b, "keeper");
    }
    // Returning true takes the buffer over. It is held until the destructor releases it, so a test
    // can go on reading the packet through its own pointer after PushDown.
    bool PushDown(MssgBuf* buffer) override {
        m_kept.push_back(buffer);
        return true;
    }
    std::vector<MssgBuf*> m_kept;
};

TEST_F(ClassifierTest, WithoutServiceLevelsEverythingGetsTheDefault) {
    Classifier layer(false);
    Keeper below;
    layer.SetLower(&below);
    // Before any reload: the no-service-level state.
    MssgBuf* packet = Buffer(Internal({}));
    // Set beforehand so that the check for zero flags proves the layer clears stale ones even when
    // it has no classifier.
    packet->m_flags = kFlagAccelerate;
    EXPECT_TRUE(layer.PushDown(packet));
    EXPECT_EQ(packet->m_flags, 0u);
    EXPECT_EQ(layer.GetDefaultHits(), 1u);

    // A rule may name a level that no group configures. The load still succeeds and the rule's
    // packets get record 0 of carrier 0, which exists without any SERVICE_LEVEL group.
    SetGroup(m_options, "RULE_1", {{"PROTOCOL", "EQUAL 6"}, {"service_level", "5"}});
    ASSERT_TRUE(layer.Reload(&m_options));
    EXPECT_EQ(layer.GetDefaultHits(), 0u);
    packet = Buffer(Internal({.protocol = 6}));
    packet->m_flags = kFlagAccelerate | kFlagStarOnly;
    EXPECT_TRUE(layer.PushDown(packet));
    // Level 5 is not configured: the default record, every flag off.
    EXPECT_EQ(packet->m_service_level, 0u);
    EXPECT_EQ(packet->m_flags, 0u);
    EXPECT_EQ(layer.GetLocalHits().at(0)[0], 1u);
    ASSERT_EQ(below.m_kept.size(), 2u);
    // Without a layer below the packet is refused and stays the caller's.
    layer.SetLower(nullptr);
    packet = Buffer(Internal({}));
    EXPECT_FALSE(layer.PushDown(packet));
    MssgBuf::Release(packet, "test");
}

TEST_F(ClassifierTest, DefaultAllowOffDropsAndCounts) {
    SetGroup(m_options, "QOS", {{"default_allow", "0"}});
    Classifier layer(false);
    Keeper below;
    layer.SetLower(&below);
    ASSERT_TRUE(layer.Reload(&m_options));
    // Taken before the two packets are allocated, so an equal count afterwards means both were
    // released.
    const uint32_t out = Testing::Outstanding();
    // A denied packet counts as taken: PushDown returns true and the layer has already released
    // the buffer, so the caller must not touch it again.
    EXPECT_TRUE(layer.PushDown(Buffer(Internal({}))));
    EXPECT_TRUE(layer.PushDown(Buffer(Internal({.protocol = 17}))));
    EXPECT_EQ(layer.Stats().GetInt(Classifier::kFilteredPackets), 2);
    EXPECT_TRUE(below.m_kept.empty());
    EXPECT_EQ(Testing::Outstanding(), out);  // both went back to the pool
}

TEST_F(ClassifierTest, RuleGroupsStopAtAGapButTheKeyHoldsThem) {
    SetGroup(m_options, "SERVICE_LEVEL_A", {{"service_level_id", "1"}, {"name", "one"}});
    SetGroup(m_options, "SERVICE_LEVEL_B", {{"service_level_id", "3"}, {"name", "three"}});
    SetGroup(m_options, "RULE_1", {{"PROTOCOL", "EQUAL 17"}, {"service_level", "1"}});
    SetGroup(m_options, "RULE_3", {{"PROTOCOL", "EQUAL 6"}, {"service_level", "3"}});
    Classifier layer(false);
    ASSERT_TRUE(layer.Reload(&m_options));
    // Rule groups are read by number from 1 until one is missing. RULE_2 does not exist, so the
    // load ends after RULE_1 and TCP falls through to the default level.
    DTClassifier* c = layer.GetHolder().m_classifier;
    MssgBuf* udp = Buffer(Internal({.protocol = 17}));
    MssgBuf* tcp = Buffer(Internal({.protocol = 6}));
    EXPECT_EQ(c->Classify(udp)->m_service_level_id, 1);
    EXPECT_EQ(c->Classify(tcp)->m_service_level_id, 0);  // RULE_3 is never read
    EXPECT_NE(layer.GetHolder().m_key.c_str(), nullptr);
    // The key takes in groups past the gap, so editing the unread RULE_3 changes the key and leads
    // to a new classifier, although no decision changes.
    EXPECT_NE(std::string(layer.GetHolder().m_key.c_str()).find("[RULE_3]"), std::string::npos);
    MssgBuf::Release(udp, "test");
    MssgBuf::Release(tcp, "test");
}

// These faults end the whole load: a level id used twice on one carrier, an id out of range, an
// unknown operator, and a rule without any condition. Rules that parse but cannot take effect are
// only dropped, as the next test shows.
TEST_F(ClassifierTest, ReloadFailuresLeaveTheLayerEmpty) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Keys>> groups;
        std::string trace;
    } cases[] = {
        {"duplicate service level",
         {{"SERVICE_LEVEL_A", {{"service_level_id", "2"}}},
          {"SERVICE_LEVEL_B", {{"service_level_id", "2"}}}},
         "DTClassifier::Reload [SERVICE_LEVEL_B], duplicate service level for carrier_id = 0, "
         "sl_id = 2\n"},
        {"bad service level",
         {{"SERVICE_LEVEL_A", {{"service_level_id", "40"}}}},
         "DTClassifier::Reload [SERVICE_LEVEL_A] ServiceLevel failed!\n"},
        {"bad rule",
         {{"RULE_1", {{"PROTOCOL", "EQUALS 6"}}}},
         "DTClassifier::ReloadRules(RULE_1) failed!\n"},
        {"empty filter rule",
         {{"FILTER_RULE_1", {{"allow", "1"}}}},
         "DTClassifier::ReloadRules(FILTER_RULE_1) failed!\n"},
    };
    for (const Case& c : cases) {
        Options options;
        for (const auto& [name, keys] : c.groups) SetGroup(options, name, keys);
        Classifier layer(false);
        Testing::TraceCapture capture;
        EXPECT_FALSE(layer.Reload(&options)) << c.what;
        EXPECT_NE(capture.text().find(c.trace), std::string::npos) << c.what << "\n"
                                                                   << capture.text();
        EXPECT_NE(capture.text().find("DTClassifierPtr::GetClassifier: failed to Reload\n"),
                  std::string::npos);
        EXPECT_EQ(layer.GetHolder().m_classifier, nullptr);
        // A classifier whose build failed never enters the pool, so a later reload with the same
        // options cannot pick up a half-built one.
        EXPECT_EQ(ClassifierPool::Get(false)->Count(), 0u);
        // After the failure the layer behaves like one never loaded: it applies the default, which
        // clears the flag. PushDown returns false here only because no layer is set below, so the
        // packet is still the test's to release.
        MssgBuf* packet = Buffer(Internal({}));
        packet->m_flags = kFlagStarOnly;
        EXPECT_FALSE(layer.PushDown(packet));
        EXPECT_EQ(packet->m_flags, 0u);
        MssgBuf::Release(packet, "test");
    }
}

TEST_F(ClassifierTest, DroppedRulesAndTheLoadGoesOn) {
    SetGroup(m_options, "FILTER_RULE_1", {{"SOURCE_MAC_ADDR", "EQUAL 00:11:22:33:44:55"}});
    // Every port excluded: a deny that would otherwise deny every packet.
    SetGroup(m_options, "FILTER_RULE_2", {{"DEST_PORT", "NOT_EQUAL 0-4294967295"}});
    // RULE_1 takes all TCP, so RULE_2, which asks for TCP and port 80, can never be the first
    // match. It is reported as unreachable and left out of the tree.
    SetGroup(m_options, "RULE_1", {{"PROTOCOL", "EQUAL 6"}, {"service_level", "1"}});
    SetGroup(m_options, "RULE_2", {{"PROTOCOL", "EQUAL 6"}, {"DEST_PORT", "EQUAL 80"}});
    SetGroup(m_options, "SERVICE_LEVEL_X", {{"service_level_id", "1"}});
    Testing::TraceCapture capture;
    Classifier layer(false);
    ASSERT_TRUE(layer.Reload(&m_options));
    const std::string traces = capture.tagged();
    EXPECT_NE(
        traces.find("[-1]saw L2 predicate (Src MAC) in L3 mode\n"
                    "[0]DTClassifier::ReloadRules(FILTER_RULE_1) rule is invalid (L2_mode=0)!\n"),
        std::string::npos)
        << traces;
    EXPECT_NE(traces.find("[0]DTClassifier::ReloadRules(FILTER_RULE_2) rule matches no packet!\n"),
              std::string::npos);
    EXPECT_NE(traces.find("[0]Rule [RULE_2] is not reachable\n"), std::string::npos);
    DTClassifier* c = layer.GetHolder().m_classifier;
    // Only RULE_1 remains: the MAC filter does not fit layer 3, the port filter matches nothing,
    // and RULE_2 is hidden behind RULE_1.
    EXPECT_EQ(c->GetTree().GetRules().size(), 1u);
    MssgBuf* udp = Buffer(Internal({.protocol = 17}));
    ServiceLevel* level = c->Classify(udp);
    ASSERT_NE(level, nullptr);  // not denied
    EXPECT_EQ(level->m_service_level_id, 0);
    MssgBuf::Release(udp, "test");
    // The layer-2 classifier keeps the MAC rule.
    Classifier l2(true);
    ASSERT_TRUE(l2.Reload(&m_options));
    // The MAC filter and RULE_1. The other two are dropped in this mode as well, because their
    // reasons do not depend on it.
    EXPECT_EQ(l2.GetHolder().m_classifier->GetTree().GetRules().size(), 2u);
}

TEST_F(ClassifierTest, PoolSharesByModeAndKey) {
    SetGroup(m_options, "RULE_1", {{"PROTOCOL", "EQUAL 6"}, {"service_level", "1"}});
    SetGroup(m_options, "SERVICE_LEVEL_A", {{"service_level_id", "1"}, {"name", "tcp"}});
    Classifier a(false), b(false), l2(true);
    RecordingWritable pool_trace;
    ClassifierPool::Get(false)->Trace().AddMember(5, &pool_trace);
    ASSERT_TRUE(a.Reload(&m_options));
    ASSERT_TRUE(b.Reload(&m_options));
    ASSERT_TRUE(l2.Reload(&m_options));
    EXPECT_EQ(a.GetHolder().m_classifier, b.GetHolder().m_classifier);
    EXPECT_NE(a.GetHolder().m_classifier, l2.GetHolder().m_classifier);
    // A holder's count is a copy made at that holder's own last change. To learn how many layers
    // share the entry now, the next line asks the pool's entry.
    EXPECT_EQ(b.GetHolder().m_count, 2);
    EXPECT_EQ(ClassifierPool::Get(false)->Find(a.GetHolder().m_key)->m_count, 2);
    EXPECT_EQ(ClassifierPool::Get(true)->Count(), 1u);
    // A layer's first load also counts as a changed option, since an empty key equals no built
    // one. The number in brackets is the reference count after the step. The layer-2 reload leaves
    // no line here because its pool has a trace of its own.
    EXPECT_EQ(Scrub(pool_trace.Take()),
              "Option changed\nInsert new classifier PTR(1)\n"
              "Option changed\nreuse classifier PTR(2)\n");

    // Hits survive a reload with the same options, and a change of names only.
    MssgBuf* tcp = Buffer(Internal({.protocol = 6}));
    // No layer is set below, so the push fails, yet the hit is counted: counting happens on
    // classification, not on delivery.
    EXPECT_FALSE(a.PushDown(tcp));
    MssgBuf::Release(tcp, "test");
    ServiceLevel* level = a.GetHolder().m_classifier->GetCarriers().at(0)[1];
    EXPECT_EQ(level->m_hits, 1u);
    DTClassifier* before = a.GetHolder().m_classifier;
    // The name is not part of the key, so the layer keeps its classifier and the shared record
    // goes on showing the old name. A new name only appears once something in the key changes too
    // and a new classifier is built.
    m_options.SetValue("SERVICE_LEVEL_A", "name", "renamed");
    ASSERT_TRUE(a.Reload(&m_options));
    EXPECT_EQ(a.GetHolder().m_classifier, before);
    EXPECT_EQ(level->m_hits, 1u);
    EXPECT_STREQ(level->m_name.c_str(), "tcp");
    EXPECT_EQ(a.GetLocalHits().size(), 0u);  // the layer's own counts restart
    EXPECT_EQ(pool_trace.Take(), "Reuse classifiers\n");

    // A change that matters: a new classifier; the old one stays for b.
    m_options.SetValue("RULE_1", "PROTOCOL", "EQUAL 17");
    ASSERT_TRUE(a.Reload(&m_options));
    EXPECT_NE(a.GetHolder().m_classifier, before);
    EXPECT_EQ(ClassifierPool::Get(false)->Count(), 2u);
    // The entry is shared, so moving one layer away only lowers its count from 2 to 1; deleting it
    // here would leave b with a dangling pointer.
    EXPECT_EQ(ClassifierPool::Get(false)->Find(b.GetHolder().m_key)->m_count, 1);
    // b follows; the old entry's count reaches 0 and it goes.
    ASSERT_TRUE(b.Reload(&m_options));
    EXPECT_EQ(ClassifierPool::Get(false)->Count(), 1u);
    EXPECT_EQ(b.GetHolder().m_count, 2);
    // A failing reload releases what the layer held.
    m_options.SetValue("RULE_1", "PROTOCOL", "EQUAL");
    EXPECT_FALSE(b.Reload(&m_options));
    EXPECT_EQ(b.GetHolder().m_classifier, nullptr);
    EXPECT_EQ(ClassifierPool::Get(false)->Find(a.GetHolder().m_key)->m_count, 1);
    // The pool is never freed, while the recorder is a local of this test, so it has to be
    // unregistered before it goes out of scope.
    ClassifierPool::Get(false)->Trace().RemoveMember(&pool_trace);
}

TEST_F(ClassifierTest, BuildKeyText) {
    // Of the QOS group only default_allow enters the key, so other settings there do not force a
    // new build.
    SetGroup(m_options, "QOS", {{"default_allow", "0"}, {"other", "x"}});
    SetGroup(m_options, "RULE_2", {{"PROTOCOL", "EQUAL 6"}});
    SetGroup(m_options, "FILTER_RULE_1", {{"DSCP", "EQUAL 46"}, {"allow", "1"}});
    SetGroup(
        m_options, "SERVICE_LEVEL_V",
        {{"service_level_id", "1"}, {"name", "voice"}, {"tos_mark", "184"}, {"max_depth", "9"}});
    // Neither this group nor the next may show up in the key: one lacks the suffix after
    // SERVICE_LEVEL, the other has more than a number after RULE.
    SetGroup(m_options, "SERVICE_LEVEL", {{"service_level_id", "9"}});
    SetGroup(m_options, "RULE_1_X", {{"PROTOCOL", "EQUAL 17"}});
    // The key lists the families in a fixed order, filters before rules, although RULE_2 was set
    // first. Name and max_depth are missing, as they do not count as a change. BuildKey works from
    // the options alone, so a local pool will do and the shared one stays untouched.
    EXPECT_STREQ(ClassifierPool(false).BuildKey(&m_options).c_str(),
                 "[QOS]\ndefault_allow = 0\n"
                 "[FILTER_RULE_1]\n\tallow = 1\n\tDSCP = EQUAL 46\n"
                 "[RULE_2]\n\tPROTOCOL = EQUAL 6\n"
                 "[SERVICE_LEVEL_V]\n\tservice_level_id = 1\n\ttos_mark = 184\n");
}

TEST_F(ClassifierTest, ConsoleTranscripts) {
    Classifier layer(false);
    EXPECT_EQ(Command(layer, {}), "Usage: rules|dtree|dtrace {* | mssg proc's names}|reset|pool");
    EXPECT_EQ(Command(layer, {"rule"}),
              "Usage: rules|dtree|dtrace {* | mssg proc's names}|reset|pool");
    // Refused for want of a layer below, but still counted, which gives the "hit by 1 times" in
    // the transcript.
    MssgBuf* packet = Buffer(Internal({}));
    EXPECT_FALSE(layer.PushDown(packet));
    MssgBuf::Release(packet, "test");
    EXPECT_EQ(
        Command(layer, {"rules"}),
        "Filtered packets: 0\r\n\n"
        "Classifier has not been built yet. Default service level is used and hit by 1 times\n");
    EXPECT_EQ(Command(layer, {"dtree"}), "classification tree has not been created yet\n");
    // One recorder for all dtrace calls: the command toggles, and while the trace is on, later
    // packets write to the session that turned it on.
    RecordingWritable session;
    const char* dtrace[] = {"classifier", "dtrace"};
    ClassifierCommand(&layer, &session, 2, dtrace);
    EXPECT_EQ(session.Take(),
              "classifier trace on\nclassification tree has not been created yet\n");
    ClassifierCommand(&layer, &session, 2, dtrace);
    EXPECT_EQ(session.Take(),
              "classifier trace off\nclassification tree has not been created yet\n");
    EXPECT_EQ(Command(layer, {"reset"}), "");
    EXPECT_EQ(layer.GetDefaultHits(), 0u);

    // The three packets sent below cover the three outcomes: protocol 1 is denied by the filter,
    // TCP to port 80 gets level 2, and UDP matches a rule without a service_level, which means
    // level 0.
    SetGroup(m_options, "QOS", {{"default_allow", "1"}});
    SetGroup(m_options, "FILTER_RULE_1", {{"PROTOCOL", "EQUAL 1"}});
    SetGroup(m_options, "RULE_1",
             {{"PROTOCOL", "EQUAL 6"}, {"DEST_PORT", "EQUAL 80"}, {"service_level", "2"}});
    SetGroup(m_options, "RULE_2", {{"PROTOCOL", "EQUAL 17"}});
    SetGroup(m_options, "SERVICE_LEVEL_WEB",
             {{"service_level_id", "2"}, {"name", "web"}, {"tos_mark", "32"}, {"accelerate", "0"}});
    SetGroup(m_options, "SERVICE_LEVEL_MESH",
             {{"service_level_id", "1"}, {"carrier_id", "3"}, {"name", "mesh"}});
    ASSERT_TRUE(layer.Reload(&m_options));
    for (const Ipv4Fields& f : {Ipv4Fields{.protocol = 6, .dport = 80}, Ipv4Fields{.protocol = 1},
                                Ipv4Fields{.protocol = 17}}) {
        packet = Buffer(Internal(f));
        // The denied packet is consumed by the layer and must not be released again. The other two
        // are refused, since nothing is set below, and go back to the pool here.
        if (!layer.PushDown(packet)) MssgBuf::Release(packet, "test");
    }
    // Rule ids run on across both families, so the filter is 1 and RULE_1 is 2. The mark 32 prints
    // as 0x20. The mesh level reads star only NO because its carrier is 3, and the default record
    // shows Accelerate NO because it was not loaded from a group.
    EXPECT_EQ(Command(layer, {"rules"}),
              "Filtered packets: 1\r\n\n"
              "Star Service Levels:\r\n"
              "\tService Level: Default\n\t\toverall number of hits: 1\n\t\tservice level id: 0\n"
              "\t\tcarrier id:    0  vr_id:    0\n\t\tstar only:   NO  Accelerate:   NO\r\n"
              "\t\tlocal number of hits: 1\n"
              "\tService Level: web\n\t\toverall number of hits: 1\n\t\tservice level id: 2\n"
              "\t\tcarrier id:    0  vr_id:    0\n\t\tstar only:  YES  Accelerate:   NO\r\n"
              "\t\ttos mark: 0x20\n\t\tlocal number of hits: 1\n"
              "\nMesh Service Levels:\r\nCarrier id 3 Service levels:\r\n"
              "\tService Level: mesh\n\t\toverall number of hits: 0\n\t\tservice level id: 1\n"
              "\t\tcarrier id:    3  vr_id:    0\n\t\tstar only:   NO  Accelerate:  YES\r\n"
              "\t\tlocal number of hits: 0\n"
              "QoS Rules (Default Allow: Accept)\n"
              "\trule(filter) id: 1\r\n\t\tnumber of matches: 1\r\n\t\tfilter action: Deny\r\n"
              "\t\tProtocol: 1\r\n\n"
              "\trule(service) id: 2\r\n\t\tnumber of matches: 1\r\n\t\tservice level id: 2\r\n"
              "\t\tDest Port: 80\r\n\t\tProtocol: 6\r\n\n"
              "\trule(service) id: 3\r\n\t\tnumber of matches: 1\r\n\t\tservice level id: 0\r\n"
              "\t\tProtocol: 17\r\n\n");
    // The tree branches on the protocol alone. The port condition of rule 2 does not appear, as it
    // is tested only after the branch for 6 has been taken; the packet trace further down shows
    // the two steps.
    EXPECT_EQ(Command(layer, {"dtree"}),
              "classifier at @PTR with reference count: 1\n"
              "     Protocol (3 branches in bst)\n"
              "     + 1 -> {1}  \n"
              "     + 6 -> {2}  tcp \n"
              "     + 17 -> {3}  udp \n");
    // With a tree in place, dtrace also switches the tracing of the processors this tree uses,
    // here protocol and destination port.
    ClassifierCommand(&layer, &session, 2, dtrace);
    EXPECT_EQ(session.Take(),
              "classifier trace on\n"
              "enable member trace on IPv4ProtocolProcessor\n"
              "enable member trace on IPv4DestPortProcessor\n");
    packet = Buffer(Internal({.protocol = 6, .dport = 80}));
    EXPECT_FALSE(layer.PushDown(packet));
    MssgBuf::Release(packet, "test");
    EXPECT_EQ(session.Take(),
              "GetChild(6) on PROTOCOL\n"
              "Evaluate(80) by DEST_PORT against interval 80\n"
              "Matched service level \n"
              " \tService Level: web\n\t\toverall number of hits: 2\n\t\tservice level id: 2\n"
              "\t\tcarrier id:    0  vr_id:    0\n\t\tstar only:  YES  Accelerate:   NO\r\n"
              "\t\ttos mark: 0x20\n\n");
    ClassifierCommand(&layer, &session, 2, dtrace);
    EXPECT_EQ(session.Take(),
              "classifier trace off\n"
              "disable member trace on IPv4ProtocolProcessor\n"
              "disable member trace on IPv4DestPortProcessor\n");
    // The words after "dtrace" are joined, so "Dest" and "Port" name a single processor, and only
    // that one is switched.
    const char* named[] = {"classifier", "dtrace", "Dest", "Port"};
    ClassifierCommand(&layer, &session, 4, named);
    EXPECT_EQ(session.Take(),
              "classifier trace on\nenable member trace on IPv4DestPortProcessor\n");
    ClassifierCommand(&layer, &session, 4, named);
    EXPECT_EQ(session.Take(),
              "classifier trace off\ndisable member trace on IPv4DestPortProcessor\n");

    // Reset reaches beyond this layer's own counters: the hits in the service-level records and
    // the matches in the rules belong to the shared classifier, so other layers using it see them
    // restart too.
    EXPECT_EQ(Command(layer, {"reset"}), "");
    EXPECT_EQ(layer.Stats().GetInt(Classifier::kFilteredPackets), 0);
    EXPECT_EQ(layer.GetHolder().m_classifier->GetCarriers().at(0)[2]->m_hits, 0u);
    EXPECT_EQ(layer.GetHolder().m_classifier->GetTree().GetRules().front()->GetMatches(), 0u);

    // Different options need a second entry. The listing follows insertion order, so the newcomer
    // is number 1.
    Classifier second(false);
    Options other;
    SetGroup(other, "RULE_1", {{"PROTOCOL", "EQUAL 17"}});
    ASSERT_TRUE(second.Reload(&other));
    EXPECT_EQ(Command(layer, {"pool", "list"}),
              "Classifier 0: Address at PTR,  Reference Count = 1\n"
              "Classifier 1: Address at PTR,  Reference Count = 1\n");
    EXPECT_EQ(Command(layer, {"pool", "-1"}), Command(layer, {"pool", "list"}));
    EXPECT_EQ(Command(layer, {"pool", "5"}), "Classifier 5 does not exists\n");
    // These options have no QOS group, yet the key states default_allow = 1. Leaving the setting
    // out and writing its default therefore give the same key and share a classifier.
    EXPECT_EQ(Command(layer, {"pool", "1"}),
              "Classifier 1: Address at PTR,  Reference Count = 1\n"
              "Classifier is built from: \n"
              "[QOS]\ndefault_allow = 1\n[RULE_1]\n\tPROTOCOL = EQUAL 17\n\n");
    EXPECT_EQ(Command(layer, {"pool", "x"}).substr(0, 13), "Classifier 0:");  // no number reads 0
    EXPECT_EQ(Command(layer, {"pool"}), "list | num");
    EXPECT_EQ(Command(layer, {"pool", "list", "2"}), "list | num");

    RecordingWritable out;
    const char* words[] = {"classifier", "rules"};
    ClassifierCommand(nullptr, &out, 2, words);
    EXPECT_EQ(out.Take(), "Invalid Classifier\r\n");
    // Without a session there is nowhere to write, and the command just returns 0.
    EXPECT_EQ(ClassifierCommand(&layer, nullptr, 2, words), 0);
}

// The oracle: random rule sets and packets, decided by the classifier and by
// a first-match scan over the rules as written.
struct Condition {
    const char* key;
    // A Field value, used as the index into PacketFields::f.
    int field;
    bool negate = false;
    bool masked = false;  // (x & mask) == (value & mask)
    uint64_t value = 0, mask = 0;
    // Closed intervals, used when masked is false.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    // Negation applies to the list as a whole: NOT_EQUAL 1-3,7 matches 5 but not 2, because a
    // value must lie outside every range. Negating range by range would let 2 through on account
    // of the 7.
    bool Matches(uint64_t x) const {
        bool in = false;
        if (masked) {
            in = (x & mask) == (value & mask);
        } else {
            for (const auto& [lo, hi] : ranges) in = in || (lo <= x && x <= hi);
        }
        return negate ? !in : in;
    }
};

// Allow counts only for filters and level only for service rules. All conditions must hold for the
// rule to match.
struct OracleRule {
    bool filter;
    bool allow;
    int level;
    std::vector<Condition> conditions;
};

// The order matters: the fields from kFDmac on need a layer-2 classifier, and MakeRules uses
// kFDmac as the field count for layer 3. A new field that works in both modes belongs before it.
enum Field {
    kFSrc,
    kFDst,
    kFSport,
    kFDport,
    kFProto,
    kFDscp,
    kFVlan,
    kFDmac,
    kFEther,
    kFieldCount
};

struct PacketFields {
    // The values the classifier is expected to see, which can differ from the raw header, as for
    // the ports of a packet that has none.
    uint64_t f[kFieldCount];
};

// Produces each rule twice, as option text for the classifier and as plain conditions for its own
// scan. One generator feeds rules and packets in turn, so a seed reproduces a whole run, and an
// added or removed draw changes everything after it.
class Oracle {
  public:
    explicit Oracle(uint32_t seed) : m_rng(seed) {}
    // The standard fixes the sequence of mt19937 and the remainder is plain arithmetic, so a
    // failing seed fails alike with other libraries. n must not be 0.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(m_rng() % n); }

    // Builds one to three ascending ranges. The next start is at least hi + 2, so ranges neither
    // overlap nor touch. With top 7, a start of 2 and a draw of 9, the end is cut to 7, the text
    // is "2-7", and the next start of at least 9 ends the loop. The first start is at most 3,
    // below every top used, so the list is never empty.
    std::string NumberList(Condition& c, uint32_t top) {
        std::string text;
        uint64_t at = Below(4);
        const int items = 1 + Below(3);
        for (int i = 0; i < items && at <= top; ++i) {
            const uint64_t hi = Below(2) ? at : std::min<uint64_t>(top, at + Below(10));
            c.ranges.push_back({at, hi});
            if (!text.empty()) text += ",";
            text += hi == at ? std::to_string(at) : std::to_string(at) + "-" + std::to_string(hi);
            at = hi + 2 + Below(20);
        }
        return text;
    }

    // Returns the condition and, as a side effect, appends the matching option text to m_texts.
    // Both must say the same thing, or the comparison would fault a correct classifier.
    Condition Make(int field, bool l2) {
        Condition c{};
        c.field = field;
        c.negate = Below(4) == 0;
        std::string items, mask;
        switch (field) {
            case kFSrc:
            case kFDst: {
                c.key = field == kFSrc ? "SOURCE_IP_ADDR" : "DEST_IP_ADDR";
                const uint32_t base = field == kFSrc ? 0x0A000000 : 0x0A000100;
                const uint32_t bits = Below(4);  // /32 to /29
                const uint32_t m = 0xFFFFFFFFu << bits;
                const uint32_t a = base + Below(16);
                c.masked = true;
                c.value = a;
                c.mask = m;
                items = std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                        std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
                if (bits) mask = "255.255.255." + std::to_string(m & 255);
                break;
            }
            case kFSport:
            case kFDport:
                c.key = field == kFSport ? "SOURCE_PORT" : "DEST_PORT";
                items = NumberList(c, 120);
                break;
            case kFProto:
                c.key = "PROTOCOL";
                c.ranges = {{1, 1}, {6, 6}, {17, 17}};
                // Removes one of the three protocols and, half the time, one of the two left, so
                // the list holds one or two and is never empty.
                c.ranges.erase(c.ranges.begin() + Below(3));
                if (Below(2)) c.ranges.erase(c.ranges.begin() + Below(2));
                for (const auto& r : c.ranges)
                    items += (items.empty() ? "" : ",") + std::to_string(r.first);
                break;
            case kFDscp:
                c.key = "DSCP";
                if (Below(2)) {
                    items = NumberList(c, 63);
                } else {
                    c.masked = true;
                    c.value = Below(64);
                    // From 1 to 63, so the mask is never zero but may have holes: value 7 with
                    // mask 5 also matches 13, since both leave 5. Such a set cannot be written as
                    // one range.
                    c.mask = 1u + Below(63);  // rarely a prefix of the 32-bit word
                    items = std::to_string(c.value);
                    mask = std::to_string(c.mask);
                }
                break;
            case kFVlan:
                c.key = "VLAN_ID";
                items = NumberList(c, 7);
                break;
            case kFDmac:
                c.key = "DEST_MAC_ADDR";
                c.masked = true;
                c.value = 0x020000000000ull + Below(4);
                // The shorter mask ignores the last bit and so pairs up addresses: a value ending
                // in 2 also matches one ending in 3.
                c.mask = Below(2) ? 0xFFFFFFFFFFFFull : 0xFFFFFFFFFFFEull;
                items = "02:00:00:00:00:0" + std::to_string(c.value & 0xF);
                mask = c.mask == 0xFFFFFFFFFFFFull ? "" : "ff:ff:ff:ff:ff:fe";
                break;
            case kFEther:
                c.key = "ETHER_TYPE";
                c.ranges = {{Below(2) ? 0x0800u : 0x8100u, 0}};
                // The upper end is copied from the lower, so a single draw decides both. Two draws
                // could give a range from 0x0800 to 0x8100 that the option text does not describe.
                c.ranges[0].second = c.ranges[0].first;
                items = std::to_string(c.ranges[0].first);
                break;
        }
        (void)l2;
        if (!c.masked && c.ranges.empty()) c.ranges.push_back({1, 0});  // never used
        m_texts.push_back(std::string(c.negate ? "NOT_EQUAL " : "EQUAL ") + items +
                          (mask.empty() ? "" : " " + mask));
        return c;
    }

    // Fills options with n rules and a few service levels; the rules in id order.
    void MakeRules(Options& options, int n, bool l2) {
        // Neither family gets more than 63 rules. For n = 126 there are 0 to 63 filters and then
        // always 63 service rules; for smaller n up to 63 the two add up to n.
        const int filters = static_cast<int>(Below(static_cast<uint32_t>(std::min(n, 63) + 1)));
        const int services = std::min(63, n - filters);
        m_default_allow = Below(3) != 0;
        SetGroup(options, "QOS", {{"default_allow", m_default_allow ? "1" : "0"}});
        for (int i = 0; i < filters + services; ++i) {
            // Braced initialisers are evaluated from left to right, so the order of the draws is
            // fixed. Levels run to 9 while only 0 to 7 can be configured, so some rules always
            // name a missing one.
            OracleRule rule{i < filters, Below(2) == 0, static_cast<int>(Below(10)), {}};
            Keys keys;
            const int fields = l2 ? kFieldCount : kFDmac;
            uint32_t used = 0;
            const int count = 1 + Below(3);
            for (int k = 0; k < count; ++k) {
                const int field = static_cast<int>(Below(static_cast<uint32_t>(fields)));
                // A field drawn twice is skipped, so a rule has at most one condition per field.
                // It may end up with fewer than count, but the first draw always goes in, so it
                // never lacks a condition, which would fail the load.
                if (used & (1u << field)) continue;
                used |= 1u << field;
                m_texts.clear();
                rule.conditions.push_back(Make(field, l2));
                keys.push_back({rule.conditions.back().key, m_texts.back()});
            }
            if (rule.filter) {
                keys.push_back({"allow", rule.allow ? "1" : "0"});
            } else {
                keys.push_back({"service_level", std::to_string(rule.level)});
            }
            // Both families are numbered from 1 without gaps, since loading stops at the first
            // missing number. With 3 filters, i = 3 becomes RULE_1.
            const std::string name = rule.filter ? "FILTER_RULE_" + std::to_string(i + 1)
                                                 : "RULE_" + std::to_string(i - filters + 1);
            SetGroup(options, name, keys);
            m_rules.push_back(rule);
        }
        for (int level = 0; level < 8; ++level) {
            // About half the levels stay unconfigured, so rules also point at levels that must
            // fall back to 0.
            if (Below(2) == 0) continue;
            m_levels |= 1u << level;
            SetGroup(options, "SERVICE_LEVEL_L" + std::to_string(level),
                     {{"service_level_id", std::to_string(level)}});
        }
    }

    // -1 denied, else the service level id the packet gets.
    int Decide(const PacketFields& p) const {
        // Once an allow filter matches, later deny filters and a default_allow of 0 no longer
        // count, but the scan goes on, because the service rules still have to choose the level. A
        // deny filter that matches before any allow ends it at once.
        bool accepted = false;
        for (const OracleRule& rule : m_rules) {
            bool all = true;
            for (const Condition& c : rule.conditions) all = all && c.Matches(p.f[c.field]);
            if (!all) continue;
            if (rule.filter) {
                if (rule.allow) {
                    accepted = true;
                } else if (!accepted) {
                    return -1;
                }
                continue;
            }
            // The first matching service rule settles the level, but it does not admit the packet:
            // with default_allow off and no allow filter hit, the answer is still a denial.
            if (!accepted && !m_default_allow) return -1;
            return (m_levels >> rule.level) & 1 ? rule.level : 0;
        }
        if (!accepted && !m_default_allow) return -1;
        return 0;
    }

    std::mt19937 m_rng;
    std::vector<OracleRule> m_rules;
    std::vector<std::string> m_texts;
    bool m_default_allow = true;
    // Bit n is set when service level n is configured.
    uint32_t m_levels = 0;
};

TEST_F(ClassifierTest, DecidesAsAFirstMatchScan) {
    // Lasts beyond this test unless undone, hence the reset after the loop.
    Testing::SilenceTraces();
    int compared = 0, denied = 0, classified = 0;
    for (uint32_t seed = 1; seed <= 96; ++seed) {
        Oracle oracle(seed);
        const bool l2 = seed % 2 == 0;
        // The seeds divisible by 8 are also even, so the twelve largest rule sets all run in
        // layer-2 mode. The others ask for 1 to 40 rules.
        const int n = seed % 8 == 0 ? 126 : 1 + static_cast<int>(oracle.Below(40));
        Options options;
        oracle.MakeRules(options, n, l2);
        // Entries stay in the pool after their layer is gone, so up to 96 rule sets would pile up.
        // The layer of the previous round is already destroyed and no holder is left with a
        // deleted classifier.
        ClassifierPool::ClearForTest(l2);
        Classifier layer(l2);
        ASSERT_TRUE(layer.Reload(&options)) << "seed " << seed;
        DTClassifier* classifier = layer.GetHolder().m_classifier;
        for (int k = 0; k < 300; ++k) {
            Ipv4Fields f;
            const uint8_t protocols[] = {1, 6, 17};
            f.protocol = protocols[oracle.Below(3)];
            // Packet values reach a little past what the rules name: offsets to 19 against 15 for
            // addresses, ports to 129 against 120, VLANs to 8 against 7. Values outside every
            // listed range therefore turn up too.
            f.src = 0x0A000000 + oracle.Below(20);
            f.dst = 0x0A000100 + oracle.Below(20);
            f.sport = static_cast<uint16_t>(oracle.Below(130));
            f.dport = static_cast<uint16_t>(oracle.Below(130));
            f.tos = static_cast<uint8_t>(oracle.Below(256));
            f.vlan = static_cast<uint16_t>(oracle.Below(9));
            // A layer-2 classifier gets only Ethernet frames, a layer-3 one gets both forms in
            // roughly equal parts.
            const bool frame = l2 || oracle.Below(2) == 0;
            const bool tagged = frame && oracle.Below(2) == 0;
            const uint64_t dmac = 0x020000000000ull + oracle.Below(5);
            const uint32_t vlan_word = oracle.Below(9);
            MssgBuf* packet =
                frame ? Buffer(ClassifyTesting::Frame(f, dmac, 0x02AA00000001ull, tagged),
                               kFlagEthernetFrame)
                      : Buffer(Internal(f));
            packet->m_vlan_word = vlan_word;
            PacketFields p;
            p.f[kFSrc] = f.src;
            p.f[kFDst] = f.dst;
            const bool ports = f.protocol == 6 || f.protocol == 17;
            // ICMP has no ports, and the expected value lies above every range the rules use. An
            // EQUAL condition on a port thus fails for such a packet and a NOT_EQUAL one holds.
            p.f[kFSport] = ports ? f.sport : 0xFFFFFFFFu;
            p.f[kFDport] = ports ? f.dport : 0xFFFFFFFFu;
            p.f[kFProto] = f.protocol;
            // The DSCP is the upper six bits of the TOS byte: 0xB8 gives 46.
            p.f[kFDscp] = f.tos >> 2;
            // The VLAN has three sources: the packet's internal form carries f.vlan, a tagged
            // frame has it in the low 12 bits of its tag, and an untagged frame takes it from the
            // metadata word, which is drawn separately so that a mix-up shows.
            p.f[kFVlan] = !frame ? f.vlan : tagged ? (f.vlan & 0xFFF) : vlan_word;
            // Filled in for layer 3 as well, where it does no harm because no rule there has a
            // condition on the MAC address or the Ethernet type.
            p.f[kFDmac] = dmac;
            p.f[kFEther] = tagged ? 0x8100 : 0x0800;
            const int want = oracle.Decide(p);
            const ServiceLevel* level = classifier->Classify(packet);
            // A null record means denied, which Decide expresses as -1.
            const int got = level ? level->m_service_level_id : -1;
            ASSERT_EQ(got, want) << "seed " << seed << " packet " << k << "\n"
                                 << layer.GetHolder().m_key.c_str();
            ++compared;
            denied += want < 0;
            classified += want > 0;
            MssgBuf::Release(packet, "test");
        }
    }
    ResetTraceDefaults();
    // The sets reach every kind of answer.
    EXPECT_GT(denied, compared / 20);
    EXPECT_GT(classified, compared / 20);
}

}  // namespace
}  // namespace Morvane
