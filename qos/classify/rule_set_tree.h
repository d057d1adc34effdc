// RuleSetTree: the decision tree of one classifier, a node type that is also
// the root.
//
// Rules are admitted into the root one by one (a rule that an earlier one
// makes unreachable is refused, one that the new rule makes unreachable is
// dropped). The build then splits every node of two or more rules on the
// field that separates its rules best: each child stands for one range of
// that field and holds the rules that can match there. Children without
// rules (and, when unknown packets are denied, without filter rules) are
// pruned, and children with the same rules share one subtree. Each node
// finds a packet's child through a hash of single values or an ordered
// range map; a leaf checks its few rules with an order of fields that moves
// the fields that reject most to the front.
//
// The root owns the rules; nodes below it hold pointers to the same rules. A
// node owns its children's key intervals, its indexes and the children of
// its owned entries.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "qos/classify/interval.h"
#include "qos/classify/rule.h"
#include "qos/classify/tree_index.h"

class MssgBuf;
class Writable;

namespace Morvane {

class MssgProcessor;

class RuleSetTree {
  public:
    struct ChildEntry {
        RuleSetTree* child = nullptr;
        bool owned = false;  // false: another entry of the node owns the child
    };
    struct HiLessOrder {
        bool operator()(const IntervalIntf* a, const IntervalIntf* b) const {
            return a->HiLess(*b);
        }
    };
    using Children = std::map<IntervalIntf*, ChildEntry, HiLessOrder>;

    // The hash entries of every node of every classifier.
    static uint32_t HashEntryCount();
    // A node holds a hash only while the process holds fewer than this many
    // entries, or when it has more than three children.
    static constexpr uint32_t kHashEntryLimit = 0x20000;
    static constexpr uint64_t kHashSpanLimit = 1024;

    RuleSetTree();
    RuleSetTree(const std::vector<Rule*>& rules, bool default_allow, uint8_t protocol);
    RuleSetTree(Rule* rule, bool default_allow, uint8_t protocol);
    ~RuleSetTree();
    RuleSetTree(const RuleSetTree&) = delete;
    RuleSetTree& operator=(const RuleSetTree&) = delete;

    // Admission.
    void MarkShadowed(Rule* rule, const PredicateList& predicates);
    bool AddRule(Rule* rule, const PredicateList& predicates);

    // Build.
    uint32_t BuildRoot();
    uint32_t Build(const PredicateList& candidates);
    int ChoosePredicate(PredicateList& candidates);
    bool Split(int predicate, Children& children, const PredicateList& predicates);
    void InsertInterval(const IntervalIntf* interval, Rule* rule, Children& children,
                        const PredicateList& predicates);
    static double SplitScore(const Children& children);
    void MakeLeaf();
    bool UseHash(int predicate) const;
    bool BuildHash(int predicate);
    void BuildRangeIndex(int predicate);
    std::vector<int32_t> GetRuleIds() const;
    void Clear(bool top);
    void ClearRules(bool destroy);
    void Reset();
    static uint32_t FilterRuleCount(const std::vector<Rule*>& rules);

    // Matching.
    static RuleSetTree* GetChild(RuleSetTree* node, const MssgBuf* packet);
    bool Evaluate(const MssgBuf* packet, Rule* rule);
    // The matching service rule or null; denied tells a deny.
    Rule* FindRule(const MssgBuf* packet, bool default_allow, bool* denied);

    // Views.
    void PrintRules(Writable& out) const;
    void Dump(Writable& out) const;
    void SetDebug(Writable* session, const char* names, bool on);
    void ClearHits();
    uint64_t SpanSum() const;

    bool HasChildren() const { return !m_children.empty(); }
    const std::vector<Rule*>& GetRules() const { return m_rules; }
    const Children& GetChildren() const { return m_children; }
    bool GetDefaultAllow() const { return m_default_allow; }
    void SetDefaultAllow(bool allow) { m_default_allow = allow; }
    MssgProcessor* GetProcessor() const { return m_processor; }
    uint8_t GetProtocol() const { return m_protocol; }
    bool IsHashed() const { return m_hashed; }
    const TreeIndex& GetIndex() const { return m_index; }
    const PredicateList& GetCandidates() const { return m_candidates; }
    PredicateList GetEvaluationOrder() const {
        return PredicateList(m_order, m_order + m_order_count);
    }

  private:
    static void DestroyChildren(Children& children);
    void PrintNode(Writable& out) const;
    RuleSetTree* CopyNode(const RuleSetTree& other) const;

    bool m_owns_rules = false;   // the root: removed rules are destroyed
    std::vector<Rule*> m_rules;  // ascending id
    uint32_t m_filter_count = 0;
    Children m_children;
    bool m_default_allow = true;
    MssgProcessor* m_processor = nullptr;
    uint8_t m_protocol = 0;
    bool m_hashed = false;
    TreeIndex m_index;
    PredicateList m_candidates;
    int m_order[kPredicateCount] = {};
    uint32_t m_order_count = 0;
};

}  // namespace Morvane
