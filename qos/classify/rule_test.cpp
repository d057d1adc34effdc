/*
 * Loads rules from key and value pairs or builds them by hand, then checks their intervals, their
 * comparison with other rules and their text. Loaded goes through Reload, while the AddPredicate
 * tests feed one interval at a time and read the list back through IntervalsOf. Intervals are
 * handed over as raw pointers, so the refused ones have to be deleted here. Expected trace text is
 * compared whole, which also fixes the order in which the messages come.
 */
#include "qos/classify/rule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/options/group.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

const UInt32 kNumber(0, 0xFFFFFFFFu);

// Gives out a raw interval. An AddPredicate that returns true takes it over, even when it was
// merged into another; after false it still belongs to the caller.
IntervalIntf* Range(uint32_t lo, uint32_t hi) { return new Interval32(lo, hi, &kNumber); }

std::string IntervalsOf(const Rule& rule, int predicate) {
    std::string text;
    for (const IntervalIntf* interval : rule.GetIntervals(predicate)) {
        if (!text.empty()) text += " | ";
        text += interval->ToString().c_str();
    }
    return text;
}

// A rule loaded from key = value pairs, or null when Reload refuses it.
std::unique_ptr<Rule> Loaded(bool filter, int32_t id,
                             std::initializer_list<std::pair<const char*, const char*>> keys,
                             bool l2 = false) {
    Group group(filter ? "FILTER_RULE_1" : "RULE_1");
    for (const auto& [key, value] : keys) group.SetValue(key, value);
    auto rule = std::make_unique<Rule>(l2, filter, id, kUndefined);
    if (!rule->Reload(&group)) return nullptr;
    return rule;
}

TEST(RuleReload, ServiceLevelActionAndValidity) {
    Testing::TraceCapture capture;
    auto plain = Loaded(false, 1, {{"DEST_PORT", "EQUAL 80"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetServiceLevel(), 0);
    EXPECT_EQ(plain->GetAction(), kUndefined);
    EXPECT_EQ(
        Loaded(false, 1, {{"DEST_PORT", "EQUAL 80"}, {"service_level", "31"}})->GetServiceLevel(),
        31);
    // Service levels run from 0 to 31, and a value outside refuses the whole rule, not just the
    // key.
    EXPECT_EQ(Loaded(false, 1, {{"DEST_PORT", "EQUAL 80"}, {"service_level", "32"}}), nullptr);
    EXPECT_EQ(Loaded(false, 1, {{"DEST_PORT", "EQUAL 80"}, {"service_level", "-1"}}), nullptr);
    EXPECT_EQ(capture.tagged(),
              "[2]Rule::Reload(), service_level_id : 32 is invalid\n"
              "[2]Rule::Reload(), service_level_id : -1 is invalid\n");
    capture.Clear();

    // For a filter rule an allow above 0 means accept; 0, a negative number and a missing key mean
    // deny. A filter rule has no service level and reports -1.
    struct Case {
        const char* allow;
        uint32_t action;
    } actions[] = {{nullptr, kDeny}, {"0", kDeny}, {"-3", kDeny}, {"1", kAccept}, {"7", kAccept}};
    for (const Case& c : actions) {
        auto rule = c.allow ? Loaded(true, 1, {{"PROTOCOL", "EQUAL 6"}, {"allow", c.allow}})
                            : Loaded(true, 1, {{"PROTOCOL", "EQUAL 6"}});
        ASSERT_TRUE(rule);
        EXPECT_EQ(rule->GetAction(), c.action) << (c.allow ? c.allow : "missing");
        EXPECT_EQ(rule->GetServiceLevel(), -1);
    }

    // A MAC condition does not make Reload fail on a layer 3 rule. It leaves the rule invalid, so
    // a caller has to ask IsValid as well as look at the return value.
    auto l3 = Loaded(false, 1, {{"SOURCE_MAC_ADDR", "EQUAL 00:11:22:33:44:55"}});
    ASSERT_TRUE(l3);
    EXPECT_FALSE(l3->IsValid());
    auto l2 = Loaded(false, 1, {{"SOURCE_MAC_ADDR", "EQUAL 00:11:22:33:44:55"}}, true);
    ASSERT_TRUE(l2);
    EXPECT_TRUE(l2->IsValid());
    EXPECT_EQ(Loaded(false, 1, {{"name", "nothing here"}}), nullptr);
    EXPECT_EQ(capture.tagged(),
              "[-1]saw L2 predicate (Src MAC) in L3 mode\n"
              "[-1]The rule is empty\n");
    EXPECT_FALSE(Rule(false, false, 1, kUndefined).Reload(nullptr));
}

TEST(RuleReload, TheFirstFailingPredicateEndsTheLoad) {
    Testing::TraceCapture capture;
    EXPECT_EQ(Loaded(false, 1,
                     {{"DEST_PORT", "EQUAL 80"}, {"PROTOCOL", "EQUAL x"}, {"VLAN_ID", "BAD 1"}}),
              nullptr);
    // Protocol (6) fails before VLAN id (10) is read.
    EXPECT_EQ(capture.tagged(), "[0]syntax error in loop PROTOCOL\n");
}

TEST(RuleAddPredicate, MergesRefusesAndKeepsMasksApart) {
    Testing::TraceCapture capture;
    Rule rule(false, false, 1, kUndefined);
    ASSERT_TRUE(rule.AddPredicate(kDestPort, Range(1, 5), 0));
    // 6 directly follows 5, so the two join into one interval; 3 below starts inside [1, 9] and
    // stretches it to 12. 20 leaves a gap after 12 and opens a second interval.
    ASSERT_TRUE(rule.AddPredicate(kDestPort, Range(6, 9), 0));
    EXPECT_EQ(IntervalsOf(rule, kDestPort), "[1, 9]");
    ASSERT_TRUE(rule.AddPredicate(kDestPort, Range(3, 12), 0));
    EXPECT_EQ(IntervalsOf(rule, kDestPort), "[1, 12]");
    ASSERT_TRUE(rule.AddPredicate(kDestPort, Range(20, 30), 0));
    EXPECT_EQ(IntervalsOf(rule, kDestPort), "[1, 12] | [20, 30]");
    // Intervals have to arrive in rising order, measured against the tail of the list. [10, 25]
    // starts before the tail's 20 and is refused, although the two overlap.
    IntervalIntf* late = Range(10, 25);
    EXPECT_FALSE(rule.AddPredicate(kDestPort, late, 0));
    delete late;
    // The last value and the first do not touch across the wrap.
    ASSERT_TRUE(rule.AddPredicate(kSrcPort, Range(0, 9), 0));
    ASSERT_TRUE(rule.AddPredicate(kSrcPort, Range(100, 0xFFFFFFFFu), 0));
    EXPECT_EQ(IntervalsOf(rule, kSrcPort), "< 10 | > 99");
    // Masked intervals are appended as they come.
    ASSERT_TRUE(rule.AddPredicate(kDscp, new MaskedInterval32(16, 16, &kNumber, 0xF0, true), 0));
    // 0 comes after 16 here and is still accepted: masked intervals have no rising order to keep.
    ASSERT_TRUE(rule.AddPredicate(kDscp, new MaskedInterval32(0, 0, &kNumber, 0xF0, true), 0));
    EXPECT_EQ(IntervalsOf(rule, kDscp), "16 & 0XF0 | 0 & 0XF0");
    EXPECT_EQ(rule.GetPredicateCount(), 3u);
    EXPECT_FALSE(rule.AddPredicate(kTos, nullptr, 0));
    IntervalIntf* backwards = Range(9, 3);
    EXPECT_FALSE(rule.AddPredicate(kTos, backwards, 0));
    delete backwards;
    // A refused interval must not leave an empty kTos entry behind, since a counted predicate with
    // no interval matches nothing, as the next test shows.
    EXPECT_EQ(rule.GetPredicateCount(), 3u);
    EXPECT_EQ(capture.text(),
              "Rule::AddPredicate failed: intervals or values should be in asending non "
              "consecutive order Tail = [20, 30], interval = [10, 25]\n"
              "invalid interval: NULL interval\n"
              "invalid interval: [9, 3]\n");
}

TEST(RuleInvertIntervals, ComplementsAndTheWholeSpace) {
    Rule rule(false, false, 1, kUndefined);
    rule.AddPredicate(kDestPort, Range(80, 80), 0);
    rule.AddPredicate(kDestPort, Range(443, 443), 0);
    rule.InvertIntervals(kDestPort);
    EXPECT_EQ(IntervalsOf(rule, kDestPort), "< 80 | [81, 442] | > 443");
    EXPECT_FALSE(rule.MatchesNothing());
    rule.AddPredicate(kProtocol, Range(0, 0xFFFFFFFFu), 0);
    rule.InvertIntervals(kProtocol);
    // The complement of the whole space is empty. The predicate stays counted, because dropping it
    // would turn a rule that matches nothing into one without a protocol condition.
    EXPECT_EQ(IntervalsOf(rule, kProtocol), "");
    EXPECT_EQ(rule.GetPredicateCount(), 2u);  // still counted
    EXPECT_TRUE(rule.MatchesNothing());
    rule.AddPredicate(kDscp, new MaskedInterval32(16, 16, &kNumber, 0xF0, false), 0);
    rule.InvertIntervals(kDscp);
    EXPECT_EQ(IntervalsOf(rule, kDscp), "16 & 0XF0");  // a masked list stays
}

TEST(RuleCompare, CoverAndShadow) {
    const PredicateList all = {kDestPort, kProtocol, kSrcIpv4};
    auto a = Loaded(false, 5, {{"DEST_PORT", "EQUAL 80"}});
    auto b = Loaded(false, 7, {{"DEST_PORT", "EQUAL 80"}, {"PROTOCOL", "EQUAL 6"}});
    // Rule a asks for less than b, so whatever b matches a matches too. With the lower id as well,
    // a makes b unreachable.
    EXPECT_TRUE(a->Covers(*b, all));
    EXPECT_FALSE(b->Covers(*a, all));
    EXPECT_TRUE(a->Shadows(*b, all));
    EXPECT_FALSE(b->Shadows(*a, all));
    // Only the listed predicates count.
    EXPECT_TRUE(b->Covers(*a, {kDestPort}));
    EXPECT_FALSE(b->Shadows(*a, {kDestPort}));  // a higher id never shadows a lower one
    auto same_id = Loaded(false, 7, {{"SOURCE_IP_ADDR", "EQUAL 10.0.0.1"}});
    // Equal ids are enough here: this rule is tied to one source address and b to none, so it
    // could not cover b.
    EXPECT_TRUE(same_id->Shadows(*b, all));

    auto deny = Loaded(true, 1, {{"DEST_PORT", "EQUAL 1-1000"}});
    auto accept = Loaded(true, 2, {{"DEST_PORT", "EQUAL 1-1000"}, {"allow", "1"}});
    // Filter rules decide before service rules, so a covering deny leaves nothing for b, while an
    // accept still passes packets on to it.
    EXPECT_TRUE(deny->Shadows(*b, all));
    EXPECT_FALSE(accept->Shadows(*b, all));
    EXPECT_TRUE(deny->Shadows(*accept, all));  // both filters: lower id, covers
    deny->SetPure(false);
    // Impure means that the deny covers an accept of a lower id, so some of its packets may still
    // reach a service rule.
    EXPECT_FALSE(deny->Shadows(*b, all));
    // A service rule never shadows a filter rule.
    EXPECT_FALSE(a->Shadows(*accept, all));

    // Wide intervals of A cover several of B, walking forward once.
    IntervalList wide = {Range(0, 10), Range(20, 30)};
    IntervalList narrow = {Range(1, 2), Range(5, 10), Range(25, 25)};
    IntervalList outside = {Range(1, 2), Range(15, 16)};
    EXPECT_TRUE(IntervalsCover(wide, narrow));
    EXPECT_FALSE(IntervalsCover(wide, outside));
    // An empty list stands for no condition here: on the left it covers the other list, on the
    // right it is too wide to be covered.
    EXPECT_TRUE(IntervalsCover({}, narrow));
    EXPECT_FALSE(IntervalsCover(wide, {}));
    MaskedInterval32 masked(1, 1, &kNumber, 0xF, true);
    EXPECT_FALSE(IntervalsCover(wide, {&masked}));
    // A masked interval holds what it matches, whatever its bounds say:
    // "EQUAL 0x12 0xF0" holds 0x15 but not 0x12 - 2; "NOT_EQUAL 2 0xFE" holds neither 2 nor 3.
    MaskedInterval32 equal(0x10, 0x10, &kNumber, 0xF0, true);
    MaskedInterval32 not_equal(2, 2, &kNumber, 0xFE, false);
    IntervalList single = {Range(0x15, 0x15)};
    IntervalList other = {Range(0x10 - 2, 0x10 - 2)};
    IntervalList two = {Range(2, 2)};
    EXPECT_TRUE(IntervalsCover({&equal}, single));
    EXPECT_FALSE(IntervalsCover({&equal}, other));
    EXPECT_FALSE(IntervalsCover({&not_equal}, two));
    // A masked interval on the right is not taken as covered, not even by itself, so the answer
    // errs towards keeping a rule.
    EXPECT_FALSE(IntervalsCover({&equal}, {&equal}));
    for (auto* list : {&single, &other, &two})
        for (IntervalIntf* i : *list) delete i;
    for (auto* list : {&wide, &narrow, &outside})
        for (IntervalIntf* i : *list) delete i;
}

TEST(RuleText, ListsEveryPredicateInIdOrder) {
    auto service = Loaded(false, 3,
                          {{"DEST_PORT", "NOT_EQUAL 80"},
                           {"SOURCE_IP_ADDR", "EQUAL 10.1.2.3 255.255.255.0"},
                           {"service_level", "4"}});
    EXPECT_STREQ(service->ToString().c_str(),
                 "\trule(service) id: 3\r\n"
                 "\t\tnumber of matches: 0\r\n"
                 "\t\tservice level id: 4\r\n"
                 "\t\tSrc IPv4: [10.1.2.0, 10.1.2.255]\r\n"
                 "\t\tDest Port: < 80, > 80\r\n");
    auto filter = Loaded(true, 1, {{"PROTOCOL", "EQUAL 17"}, {"allow", "1"}});
    filter->CountMatch();
    EXPECT_STREQ(filter->ToString().c_str(),
                 "\trule(filter) id: 1\r\n"
                 "\t\tnumber of matches: 1\r\n"
                 "\t\tfilter action: Accept\r\n"
                 "\t\tProtocol: 17\r\n");
}

TEST(PredicateRegistry, AscendingAndInOrderSeen) {
    // The registry belongs to the process, so what other tests loaded has to go first.
    PredicateRegistry::Reset();
    auto rule = Loaded(false, 1, {{"DEST_PORT", "EQUAL 80"}, {"PROTOCOL", "EQUAL 6"}});
    auto other = Loaded(false, 2, {{"SOURCE_IP_ADDR", "EQUAL 10.0.0.1"}, {"PROTOCOL", "EQUAL 17"}});
    // Reload reads predicates in ascending id, so each rule adds its own in that order.
    EXPECT_EQ(PredicateRegistry::InOrderSeen(), (PredicateList{kDestPort, kProtocol, kSrcIpv4}));
    // Protocol is listed once though both rules name it.
    EXPECT_EQ(PredicateRegistry::Ascending(), (PredicateList{kSrcIpv4, kDestPort, kProtocol}));
    PredicateRegistry::Reset();
    EXPECT_TRUE(PredicateRegistry::Ascending().empty());
    EXPECT_STREQ(PredicateName(kTos), "Tos Priority");
    EXPECT_STREQ(PredicateName(kEffecEtherType), "Effec Ether Type");
    EXPECT_STREQ(ActionName(kUndefined), "Undefined");
}

}  // namespace
}  // namespace Morvane
