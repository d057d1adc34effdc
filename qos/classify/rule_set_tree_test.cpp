/*
 * Builds small decision trees from hand-written rules and checks their shape, their dump text and
 * the rule a test packet ends up with. A rule goes through Reload, MarkShadowed and AddRule, then
 * BuildRoot splits the admitted list, so the tests add first, build next and classify last.
 * Expected ids follow the order of the Add calls, refused rules included. The predicate registry
 * and the hash entry count are shared by the whole process, so the fixture empties the registry
 * and one test measures the count as a difference.
 */
#include "qos/classify/rule_set_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "foundation/options/group.h"
#include "foundation/testing/test_support.h"
#include "qos/classify/mssg_processor.h"
#include "qos/testing/classify_packets.h"

namespace Morvane {
namespace {

using ClassifyTesting::Ipv4Fields;
using ClassifyTesting::Keys;

// Loads and admits rules as a classifier reload does, then builds.
class TreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PredicateRegistry::Reset();
        m_root.Reset();
    }
    void TearDown() override { m_root.Reset(); }
    // Starts a new rule set.
    void Restart() {
        m_root.Reset();
        PredicateRegistry::Reset();
        m_next_id = 1;
    }

    // False when the rule was refused as unreachable.
    bool Add(bool filter, const Keys& keys) {
        Group group(filter ? "FILTER_RULE_X" : "RULE_X");
        for (const auto& [key, value] : keys) group.SetValue(key.c_str(), value.c_str());
        Rule* rule = new Rule(false, filter, m_next_id++, kUndefined);
        EXPECT_TRUE(rule->Reload(&group));
        // Reload has to come first because it records the rule's predicates in the registry, and
        // both calls here take that list.
        m_root.MarkShadowed(rule, PredicateRegistry::InOrderSeen());
        if (m_root.AddRule(rule, PredicateRegistry::InOrderSeen())) return true;
        // The tree owns a rule it admitted; a refused one is still the caller's to free.
        delete rule;
        return false;
    }
    // Returns the number of children the root ended with, 0 when it stayed a leaf. The default
    // goes in before the build because BuildRoot prunes by it: a child without a filter rule is
    // dropped when the default is to deny.
    uint32_t Build(bool default_allow = true) {
        m_root.SetDefaultAllow(default_allow);
        return m_root.BuildRoot();
    }
    std::string Dump() {
        Testing::RecordingWritable out;
        m_root.Dump(out);
        return out.Take();
    }
    // The id of the service rule found, 0 for none, -1 for denied.
    int Classify(const Ipv4Fields& fields) {
        MssgBuf* packet = ClassifyTesting::Buffer(ClassifyTesting::Internal(fields));
        RuleSetTree* node = &m_root;
        int answer = 0;
        while (node && node->HasChildren()) node = RuleSetTree::GetChild(node, packet);
        // A null node means that no child's range held the packet, so the default alone decides. A
        // leaf still has to check its rules, since they may hold conditions the path did not test.
        if (node == nullptr) {
            answer = m_root.GetDefaultAllow() ? 0 : -1;
        } else {
            bool denied = false;
            Rule* rule = node->FindRule(packet, m_root.GetDefaultAllow(), &denied);
            answer = denied ? -1 : rule ? rule->GetId() : 0;
        }
        MssgBuf::Release(packet, "test");
        return answer;
    }

    RuleSetTree m_root;
    int32_t m_next_id = 1;
};

Ipv4Fields Tcp(uint16_t dport) { return {.protocol = 6, .dport = dport}; }
Ipv4Fields Udp(uint16_t dport) { return {.protocol = 17, .dport = dport}; }

TEST_F(TreeTest, ProtocolTaggingPortsBelowItAndASharedChild) {
    Add(false, {{"PROTOCOL", "EQUAL 6"}, {"DEST_PORT", "EQUAL 80"}});
    Add(false, {{"PROTOCOL", "EQUAL 17"}, {"DEST_PORT", "EQUAL 53"}});
    Add(false, {{"PROTOCOL", "EQUAL 6"}});
    // Rule 3 names no port, so below tcp it spans the port space and rule 1 cuts it at 80 into
    // three ranges. In the middle one rule 1 covers rule 3, which drops out; the outer two hold
    // the same list {3} and share one node.
    EXPECT_EQ(Build(), 2u);
    EXPECT_EQ(Dump(),
              "     Protocol (2 branches in bst)\n"
              "     + 6 -> {1 3}  tcp \n"
              "         Dest Port (3 branches in bst)\n"
              "         + < 80 -> {3}  tcp \n"
              "         + 80 -> {1}  tcp \n"
              "         + > 80 -> {3}  tcp shared \n"
              "     + 17 -> {2}  udp \n");
    EXPECT_EQ(Classify(Tcp(80)), 1);
    EXPECT_EQ(Classify(Tcp(81)), 3);
    EXPECT_EQ(Classify(Tcp(79)), 3);
    EXPECT_EQ(Classify(Udp(53)), 2);
    EXPECT_EQ(Classify(Udp(54)), 0);
    EXPECT_EQ(Classify({.protocol = 1}), 0);
    // The shared entry points at the node its neighbour owns.
    const RuleSetTree* tcp = m_root.GetChildren().begin()->second.child;
    const auto& ports = tcp->GetChildren();
    EXPECT_EQ(ports.begin()->second.child, ports.rbegin()->second.child);
    // Just one of the two entries may own the node, or it would be deleted twice.
    EXPECT_FALSE(ports.rbegin()->second.owned);
}

TEST_F(TreeTest, PruningWithDefaultAllowOff) {
    Add(true, {{"PROTOCOL", "EQUAL 17"}, {"allow", "1"}});
    Add(false, {{"PROTOCOL", "EQUAL 6"}});
    Add(false, {{"PROTOCOL", "EQUAL 17"}, {"DEST_PORT", "EQUAL 53"}, {"service_level", "2"}});
    EXPECT_EQ(Build(false), 1u);  // the TCP child holds no filter rule
    // Rule 3 stays beside rule 1 at port 53: an accepting filter does not remove a service rule,
    // it lets the packet go on to one.
    EXPECT_EQ(Dump(),
              "     Protocol (1 branch)\n"
              "     + 17 -> {1 3}  udp \n"
              "         Dest Port (3 branches in bst)\n"
              "         + < 53 -> {1}  udp \n"
              "         + 53 -> {1 3}  udp \n"
              "         + > 53 -> {1}  udp shared \n");
    EXPECT_EQ(Classify(Udp(53)), 3);
    EXPECT_EQ(Classify(Udp(54)), 0);  // allowed by rule 1, no service rule
    EXPECT_EQ(Classify(Tcp(80)), -1);
}

TEST_F(TreeTest, EveryChildPrunedLeavesALeafThatDenies) {
    Add(false, {{"PROTOCOL", "EQUAL 6"}});
    Add(false, {{"PROTOCOL", "EQUAL 17"}});
    // Both children hold service rules only, and with no filter to accept them their packets are
    // denied anyway. With both pruned the root is a leaf again and keeps its two rules, so Dump
    // prints the rules in full, not branches.
    EXPECT_EQ(Build(false), 0u);
    EXPECT_FALSE(m_root.HasChildren());
    EXPECT_EQ(Dump(),
              "\trule(service) id: 1\r\n\t\tnumber of matches: 0\r\n\t\tservice level id: 0\r\n"
              "\t\tProtocol: 6\r\n\n"
              "\trule(service) id: 2\r\n\t\tnumber of matches: 0\r\n\t\tservice level id: 0\r\n"
              "\t\tProtocol: 17\r\n\n");
    EXPECT_EQ(Classify(Tcp(80)), -1);
    EXPECT_EQ(Classify(Udp(80)), -1);
    EXPECT_EQ(Classify({.protocol = 1}), -1);
}

TEST_F(TreeTest, FewValuesGoToAHashOneEntryPerValue) {
    for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "255.255.255.255"}) {
        Add(false, {{"SOURCE_IP_ADDR", std::string("EQUAL ") + address}});
    }
    const uint32_t before = RuleSetTree::HashEntryCount();
    // Four children of one value each are enough for a hash; a later test shows that three are
    // not.
    EXPECT_EQ(Build(), 4u);
    EXPECT_EQ(RuleSetTree::HashEntryCount(), before + 4);
    EXPECT_TRUE(m_root.IsHashed());
    EXPECT_STREQ(m_root.GetProcessor()->GetName().c_str(), "IPv4SrcAddrProcessor(Fast)");
    EXPECT_EQ(Dump(),
              "     Src IPv4 (4 branches in 4 hash)\n"
              "     + 10.0.0.1 -> {1}  \n"
              "     + 10.0.0.2 -> {2}  \n"
              "     + 10.0.0.3 -> {3}  \n"
              "     + 255.255.255.255 -> {4}  \n");
    EXPECT_EQ(Classify({.src = 0xFFFFFFFF}), 4);
    EXPECT_EQ(Classify({.src = 0x0A000002}), 2);
    EXPECT_EQ(Classify({.src = 0x0A000004}), 0);
    m_root.Reset();
    EXPECT_EQ(RuleSetTree::HashEntryCount(), before);
}

TEST_F(TreeTest, SpanDecidesBetweenHashAndRanges) {
    // Ports are not split on at protocol 0, so these stay in one leaf.
    Add(false, {{"DEST_PORT", "EQUAL 1-500"}});
    Add(false, {{"DEST_PORT", "EQUAL 600-1200"}});
    EXPECT_EQ(Build(), 0u);
    Restart();
    // Four children of 608 values together: a hash of 608 entries.
    Add(false, {{"PROTOCOL", "EQUAL 1-5"}});
    Add(false, {{"PROTOCOL", "EQUAL 600-1200"}});
    Add(false, {{"PROTOCOL", "EQUAL 2000"}});
    Add(false, {{"PROTOCOL", "EQUAL 3000"}});
    // A range takes one hash entry per value: 5 + 601 + 1 + 1 = 608.
    EXPECT_EQ(Build(), 4u);
    EXPECT_EQ(Dump(),
              "     Protocol (4 branches in 608 hash)\n"
              "     + [1, 5] -> {1}  \n"
              "     + [600, 1200] -> {2}  \n"
              "     + 2000 -> {3}  \n"
              "     + 3000 -> {4}  \n");
    EXPECT_EQ(Classify({.protocol = 3}), 1);
    Restart();
    // 1103 values: the ordered range map.
    Add(false, {{"PROTOCOL", "EQUAL 1-500"}});
    Add(false, {{"PROTOCOL", "EQUAL 600-1200"}});
    Add(false, {{"PROTOCOL", "EQUAL 2000"}});
    Add(false, {{"PROTOCOL", "EQUAL 3000"}});
    // 500 + 601 + 1 + 1 = 1103, which is over the limit of 1024 that the Dscp cases below pin
    // down.
    EXPECT_EQ(Build(), 4u);
    EXPECT_EQ(Dump(),
              "     Protocol (4 branches in bst)\n"
              "     + [1, 500] -> {1}  \n"
              "     + [600, 1200] -> {2}  \n"
              "     + 2000 -> {3}  \n"
              "     + 3000 -> {4}  \n");
    EXPECT_EQ(Classify({.protocol = 250}), 1);
    Restart();
    Add(false, {{"DSCP", "EQUAL 1-500"}});
    Add(false, {{"DSCP", "EQUAL 600-1122"}});
    Add(false, {{"DSCP", "EQUAL 2000"}});
    Add(false, {{"DSCP", "EQUAL 5000"}});
    EXPECT_EQ(Build(), 4u);
    EXPECT_FALSE(m_root.IsHashed());  // 500 + 523 + 2 = 1025 values
    Restart();
    Add(false, {{"DSCP", "EQUAL 1-500"}});
    Add(false, {{"DSCP", "EQUAL 600-1121"}});
    Add(false, {{"DSCP", "EQUAL 2000"}});
    Add(false, {{"DSCP", "EQUAL 5000"}});
    // The second range is one value shorter than before, 522 instead of 523, which brings the sum
    // to the largest span still hashed.
    EXPECT_EQ(Build(), 4u);
    EXPECT_TRUE(m_root.IsHashed());  // 1024 values
    Restart();
    // Three children or fewer keep the range map while the process holds few entries.
    Add(false, {{"DSCP", "EQUAL 1"}});
    Add(false, {{"DSCP", "EQUAL 2"}});
    Add(false, {{"DSCP", "EQUAL 3"}});
    EXPECT_EQ(Build(), 3u);
    EXPECT_FALSE(m_root.IsHashed());
    Restart();
    // A split on Dscp gives one child over the whole space holding both rules:
    // Tos, which separates them, scores higher.
    Add(false, {{"DSCP", "EQUAL 0-4294967295"}, {"TOS", "EQUAL 1"}});
    Add(false, {{"DSCP", "EQUAL 0-4294967295"}, {"TOS", "EQUAL 2"}});
    // Dscp would leave both rules together, a score of -2 * log2(2) = -2, while Tos puts them in
    // separate children for a score of 0.
    EXPECT_EQ(Build(), 2u);
    EXPECT_STREQ(PredicateName(m_root.GetProcessor()->GetPredicateId()), "Tos Priority");
}

TEST_F(TreeTest, TiedScoresKeepTheEarlierCandidate) {
    Add(false, {{"PROTOCOL", "EQUAL 6"}, {"DSCP", "EQUAL 10"}});
    Add(false, {{"PROTOCOL", "EQUAL 17"}, {"DSCP", "EQUAL 20"}});
    // Protocol and Dscp both separate the two rules completely and score 0. Reload reads Protocol
    // before Dscp, and a later candidate has to score strictly higher to replace an earlier one.
    EXPECT_EQ(Build(), 2u);
    EXPECT_EQ(Dump(),
              "     Protocol (2 branches in bst)\n"
              "     + 6 -> {1}  tcp \n"
              "     + 17 -> {2}  udp \n");
    // Now Dscp separates better: the higher score wins whatever the order.
    Restart();
    Add(false, {{"PROTOCOL", "EQUAL 6"}, {"DSCP", "EQUAL 10"}});
    Add(false, {{"PROTOCOL", "EQUAL 6"}, {"DSCP", "EQUAL 20"}});
    EXPECT_EQ(Build(), 2u);
    EXPECT_EQ(Dump(),
              "     Dscp (2 branches in bst)\n"
              "     + 10 -> {1}  \n"
              "     + 20 -> {2}  \n");
}

TEST_F(TreeTest, SplitScores) {
    // The vector owns the rules and the nodes only point to them, which is what lets rule 2 sit in
    // two groups.
    std::vector<std::unique_ptr<Rule>> rules;
    for (int id = 1; id <= 3; ++id)
        rules.push_back(std::make_unique<Rule>(false, false, id, kUndefined));
    const UInt32 type(0, 0xFFFFFFFFu);
    auto score = [&](std::vector<std::vector<int>> groups) {
        RuleSetTree::Children children;
        uint32_t at = 0;
        for (const auto& group : groups) {
            std::vector<Rule*> list;
            for (int id : group) list.push_back(rules[id - 1].get());
            children[new Interval32(at, at, &type)] = {new RuleSetTree(list, true, 0), true};
            ++at;
        }
        const double s = RuleSetTree::SplitScore(children);
        // Nodes and range keys are deleted by hand here. The keys dangle afterwards, so the map
        // may not be searched again.
        for (auto& [range, entry] : children) {
            delete entry.child;
            delete range;
        }
        return s;
    };
    // The expected values fit minus the sum of n * log2(n) over the children, n being a child's
    // rule count. Single rules add 0, and two children of two give -(2 * 1 + 2 * 1) = -4. Rule 2
    // counts in both groups, so a rule that has to be duplicated costs score.
    EXPECT_DOUBLE_EQ(score({{1}, {2}, {3}}), 0.0);
    EXPECT_NEAR(score({{1, 2, 3}}), -3 * std::log2(3.0), 1e-9);
    EXPECT_DOUBLE_EQ(score({{1, 2}, {2, 3}}), -4.0);
}

TEST_F(TreeTest, AMaskedConditionCannotSplit) {
    Add(false, {{"DSCP", "EQUAL 0x10 0xF0"}});
    Add(false, {{"DSCP", "EQUAL 5"}});
    Testing::TraceCapture capture;
    // The mask 0xF0 picks blocks of values that repeat through the space, not one range, so Dscp
    // is given up as a split. There is no other predicate, so the root stays a leaf and tests its
    // rules itself.
    EXPECT_EQ(Build(), 0u);
    EXPECT_EQ(capture.tagged(), "[5]split on predicate 7 with non-prefix mask\n");
    EXPECT_EQ(m_root.GetEvaluationOrder(), (PredicateList{kDscp}));
    // Dscp is the upper six bits of the tos byte, hence the shift by two.
    EXPECT_EQ(Classify({.tos = 0x14 << 2}), 1);  // Dscp 20: bits 4..7 are 0001
    EXPECT_EQ(Classify({.tos = 5 << 2}), 2);
}

TEST_F(TreeTest, AdmissionDropsUnreachableRules) {
    EXPECT_TRUE(Add(false, {{"DEST_PORT", "EQUAL 80"}}));
    EXPECT_FALSE(Add(false, {{"DEST_PORT", "EQUAL 80"}, {"PROTOCOL", "EQUAL 6"}}));  // 1 covers it
    // Service rule 1 covers this one as well, but a service rule does not shadow a filter rule.
    EXPECT_TRUE(Add(true, {{"PROTOCOL", "EQUAL 6"}, {"DEST_PORT", "EQUAL 80"}, {"allow", "1"}}));
    // 4 covers the accept 3 of a lower id: not pure, so it shadows no service rule.
    EXPECT_TRUE(Add(true, {{"PROTOCOL", "EQUAL 6"}}));
    EXPECT_FALSE(m_root.GetRules().back()->IsPure());
    EXPECT_TRUE(Add(false, {{"PROTOCOL", "EQUAL 6"}, {"DEST_PORT", "EQUAL 22"}}));  // 5
    EXPECT_FALSE(Add(true, {{"PROTOCOL", "EQUAL 6"}}));              // 6: the filter 4 covers it
    EXPECT_TRUE(Add(true, {{"SOURCE_IP_ADDR", "EQUAL 10.0.0.9"}}));  // 7
    // A pure deny covering a service rule removes it.
    EXPECT_TRUE(Add(true, {{"DEST_PORT", "EQUAL 20-30"}}));  // 8 removes 5
    // Rule 8 is pure because the one accept before it, rule 3, wants port 80, outside 20 to 30.
    // Its higher id does not matter against service rule 5, whose port 22 lies inside.
    EXPECT_TRUE(m_root.GetRules().back()->IsPure());
    std::vector<int32_t> ids;
    for (const Rule* rule : m_root.GetRules()) ids.push_back(rule->GetId());
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 3, 4, 7, 8}));
    EXPECT_EQ(RuleSetTree::FilterRuleCount(m_root.GetRules()), 4u);
}

TEST_F(TreeTest, FilterRulesDecideBeforeServiceRules) {
    Add(true, {{"PROTOCOL", "EQUAL 17"}, {"allow", "1"}});
    Add(true, {{"PROTOCOL", "EQUAL 6"}});
    Add(false, {{"DEST_PORT", "EQUAL 53"}, {"service_level", "1"}});
    Build(true);
    EXPECT_EQ(Classify(Udp(53)), 3);
    EXPECT_EQ(Classify(Udp(54)), 0);
    // Service rule 3 matches port 53 here too, but the deny of rule 2 settles it first.
    EXPECT_EQ(Classify(Tcp(53)), -1);
    EXPECT_EQ(Classify(Tcp(80)), -1);
    EXPECT_EQ(Classify({.protocol = 1}), 0);
}

TEST_F(TreeTest, FindRuleByDefaultAllow) {
    // One leaf: a service rule, a filter rule each way.
    Add(false, {{"DEST_PORT", "EQUAL 53"}});
    Build(false);
    EXPECT_EQ(Classify(Udp(53)), -1);  // no filter allowed it
    EXPECT_EQ(Classify(Udp(54)), -1);
    // The default may change without a rebuild here because the root is a leaf. In a tree built
    // with the default off, pruned children would stay missing.
    m_root.SetDefaultAllow(true);
    EXPECT_EQ(Classify(Udp(53)), 1);
    EXPECT_EQ(Classify(Udp(54)), 0);
    // An empty rule list leaves only the default.
    m_root.Reset();
    // An empty root is a leaf as well, so the walk stops at once and FindRule decides with no rule
    // to try.
    Build(true);
    EXPECT_EQ(Classify(Udp(54)), 0);
    m_root.SetDefaultAllow(false);
    EXPECT_EQ(Classify(Udp(54)), -1);
}

TEST_F(TreeTest, APacketWithoutTheSplitFieldFindsNoChild) {
    Add(false, {{"SOURCE_IP_ADDR", "EQUAL 10.0.0.1"}});
    Add(false, {{"SOURCE_IP_ADDR", "EQUAL 10.0.0.2"}});
    Build();
    // The bytes stop after the first one of the IPv4 header, long before the source address.
    // GetChild has to answer null for a field it cannot read, the same as for a value outside the
    // ranges.
    MssgBuf* short_packet = ClassifyTesting::Buffer({0x00, 0x00, 0x08, 0x00, 0x45});
    EXPECT_EQ(RuleSetTree::GetChild(&m_root, short_packet), nullptr);
    MssgBuf::Release(short_packet, "test");
}

TEST_F(TreeTest, TheRejectingFieldMovesForward) {
    Add(false, {{"SOURCE_IP_ADDR", "EQUAL 10.0.0.1"}, {"DEST_PORT", "EQUAL 80"}});
    Build();
    EXPECT_EQ(m_root.GetEvaluationOrder(), (PredicateList{kSrcIpv4, kDestPort}));
    // The address passes and port 81 fails, so the port moves ahead of the address. A field that
    // rejects is thus tried earlier for later packets. With two fields the test cannot tell a step
    // forward from a jump to the front.
    EXPECT_EQ(Classify({.src = 0x0A000001, .protocol = 6, .dport = 81}), 0);
    EXPECT_EQ(m_root.GetEvaluationOrder(), (PredicateList{kDestPort, kSrcIpv4}));
    EXPECT_EQ(Classify({.src = 0x0A000001, .protocol = 6, .dport = 82}), 0);  // fails first: stays
    EXPECT_EQ(m_root.GetEvaluationOrder(), (PredicateList{kDestPort, kSrcIpv4}));
    EXPECT_EQ(Classify({.src = 0x0A000009, .protocol = 6, .dport = 80}), 0);
    EXPECT_EQ(m_root.GetEvaluationOrder(), (PredicateList{kSrcIpv4, kDestPort}));
    EXPECT_EQ(Classify({.src = 0x0A000001, .protocol = 6, .dport = 80}), 1);
    EXPECT_EQ(m_root.GetRules().front()->GetMatches(), 1u);
    m_root.ClearHits();
    EXPECT_EQ(m_root.GetRules().front()->GetMatches(), 0u);
}

TEST_F(TreeTest, SetDebugReachesTheNamedProcessorsOnce) {
    Add(false, {{"PROTOCOL", "EQUAL 6"}, {"DEST_PORT", "EQUAL 80"}});
    Add(false, {{"PROTOCOL", "EQUAL 17"}, {"DEST_PORT", "EQUAL 53"}});
    Add(false, {{"PROTOCOL", "EQUAL 6"}});
    Build();
    Testing::RecordingWritable session;
    m_root.SetDebug(&session, "Dest Port", true);
    EXPECT_EQ(session.Take(), "enable member trace on IPv4DestPortProcessor\n");
    // The port processor is already tracing and is not reported again; only the change on the
    // protocol processor is.
    m_root.SetDebug(&session, "*", true);
    EXPECT_EQ(session.Take(), "enable member trace on IPv4ProtocolProcessor\n");
    m_root.SetDebug(&session, "*", false);
    // Both change now, the root's processor before the one below it.
    EXPECT_EQ(session.Take(),
              "disable member trace on IPv4ProtocolProcessor\n"
              "disable member trace on IPv4DestPortProcessor\n");
}

TEST_F(TreeTest, PrintRulesHeadsTheList) {
    Add(true, {{"PROTOCOL", "EQUAL 6"}});
    Build(false);
    Testing::RecordingWritable out;
    m_root.PrintRules(out);
    EXPECT_EQ(out.Take(),
              "QoS Rules (Default Allow: Reject)\n"
              "\trule(filter) id: 1\r\n\t\tnumber of matches: 0\r\n\t\tfilter action: Deny\r\n"
              "\t\tProtocol: 6\r\n\n");
}

}  // namespace
}  // namespace Morvane
