/*
 * Turns a list of rules into a decision tree over packet fields, then uses it to settle which rule
 * a packet meets. AddRule fills the root and BuildRoot recurses from there: ChoosePredicate tries
 * a Split per field, the winner's ranges become m_children, and their nodes are built with one
 * field fewer until MakeLeaf ends the branch. GetChild takes a packet down one level per call, and
 * FindRule judges the rules a node holds. Split adds to the children it is handed, so a built tree
 * needs Clear before another build.
 */
#include "qos/classify/rule_set_tree.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "qos/classify/mssg_processor.h"

namespace Morvane {

namespace {

// Running sum over the nodes' m_hash tables. BuildHash and Clear subtract a node's old count
// before they touch its table; after that the old count is gone and the total would drift.
uint32_t g_hash_entries = 0;

// The tree dump's indentation, one step per level.
std::string& Indentation() {
    static std::string indentation;
    return indentation;
}
// PrintNode strips this step again by a literal length of 4, so the two must change together.
constexpr const char* kIndentStep = "    ";

PredicateList Without(const PredicateList& list, int predicate) {
    PredicateList rest;
    for (int p : list) {
        if (p != predicate) rest.push_back(p);
    }
    return rest;
}

// The name only has to occur somewhere in the string, so a list of names needs no particular
// separator, and "*" selects every predicate.
bool NamesPredicate(const char* names, int predicate) {
    return StrContains(names, "*") || StrContains(names, PredicateName(predicate));
}

}  // namespace

uint32_t RuleSetTree::HashEntryCount() { return g_hash_entries; }

// Only this constructor makes an owner of rules. The two below build inner nodes, which leave
// m_owns_rules false and so drop rule pointers without deleting them.
RuleSetTree::RuleSetTree() : m_owns_rules(true) {}

RuleSetTree::RuleSetTree(const std::vector<Rule*>& rules, bool default_allow, uint8_t protocol)
    : m_rules(rules),
      m_filter_count(FilterRuleCount(rules)),
      m_default_allow(default_allow),
      m_protocol(protocol) {}

RuleSetTree::RuleSetTree(Rule* rule, bool default_allow, uint8_t protocol)
    : m_rules{rule},
      m_filter_count(rule->IsFilter() ? 1 : 0),
      m_default_allow(default_allow),
      m_protocol(protocol) {}

// The subtrees go first because their nodes still point at the rules that are deleted after them.
RuleSetTree::~RuleSetTree() {
    Clear(true);
    if (m_owns_rules) ClearRules(true);
}

uint32_t RuleSetTree::FilterRuleCount(const std::vector<Rule*>& rules) {
    uint32_t count = 0;
    for (const Rule* rule : rules) count += rule->IsFilter() ? 1 : 0;
    return count;
}

// Only ever clears the pure flag, and only on a deny filter. With accept 1 in m_rules and an
// overlapping deny 2, rule 2 stops being pure; an accept with a higher id than the deny leaves it
// pure.
void RuleSetTree::MarkShadowed(Rule* rule, const PredicateList& predicates) {
    if (!rule->IsFilter() || rule->GetAction() != kDeny || !rule->IsPure()) return;
    for (const Rule* existing : m_rules) {
        // Any packet both may match lets the earlier accept decide, so a deny
        // that merely overlaps an accept does not deny everything it matches.
        if (existing->IsFilter() && existing->GetAction() == kAccept &&
            existing->GetId() < rule->GetId() &&
            (rule->Covers(*existing, predicates) || rule->Overlaps(*existing, predicates))) {
            rule->SetPure(false);
            return;
        }
    }
}

// Appends at the end, so m_rules stays in ascending id only if callers add in that order. On false
// the rule was not stored and still belongs to the caller. Shadowing is judged on the given
// predicates alone: inside a child the field already split on is left out, so a rule can be
// redundant there and still be needed elsewhere.
bool RuleSetTree::AddRule(Rule* rule, const PredicateList& predicates) {
    for (auto it = m_rules.begin(); it != m_rules.end();) {
        Rule* existing = *it;
        if (existing->Shadows(*rule, predicates)) return false;
        if (rule->Shadows(*existing, predicates)) {
            // Reads the rule, so it has to come before the delete.
            if (existing->IsFilter()) --m_filter_count;
            if (m_owns_rules) delete existing;
            it = m_rules.erase(it);
        } else {
            ++it;
        }
    }
    m_rules.push_back(rule);
    if (rule->IsFilter()) ++m_filter_count;
    return true;
}

uint32_t RuleSetTree::BuildRoot() { return Build(PredicateRegistry::Ascending()); }

// Expects m_children to be empty and at most kPredicateCount candidates, the size of m_order.
// Returns the number of child ranges, counting those that share a subtree, or 0 for a leaf. Each
// level removes one candidate before it recurses, which bounds the depth.
uint32_t RuleSetTree::Build(const PredicateList& candidates) {
    m_candidates = candidates;
    m_order_count = 0;
    for (int p : candidates) m_order[m_order_count++] = p;
    if (m_rules.size() < 2) {
        MakeLeaf();
        return 0;
    }
    // Also takes the chosen predicate out of m_candidates, so the Split below and the children's
    // builds work with the remaining fields only.
    const int p = ChoosePredicate(m_candidates);
    if (p < 0) {
        MakeLeaf();
        return 0;
    }
    TraceLevelPrintf(5, "Build search index on predicate %d %s\n", p, PredicateName(p));
    // The result needs no check: ChoosePredicate has already run this same split, with the same
    // rules and predicates, and seen it succeed.
    Split(p, m_children, m_candidates);
    m_processor = Morvane::GetProcessor(p, false);

    for (auto it = m_children.begin(); it != m_children.end();) {
        RuleSetTree* child = it->second.child;
        // Under default deny a child without filter rules can go too: no accept can match there,
        // so FindRule could only deny.
        if (child->m_rules.empty() || (!m_default_allow && child->m_filter_count == 0)) {
            delete child;
            // The map still holds the deleted key here. That works because erasing by iterator
            // compares no keys; a lookup at this point would read freed memory.
            delete it->first;
            it = m_children.erase(it);
        } else {
            ++it;
        }
    }

    struct Pending {
        IntervalIntf* range;
        RuleSetTree* node;
        std::vector<int32_t> ids;
    };
    std::vector<Pending> order;
    for (auto& [range, entry] : m_children)
        order.push_back({range, entry.child, entry.child->GetRuleIds()});
    // Brings children with equal id lists next to each other, so the loop below needs to compare
    // each one only with the last owner.
    std::stable_sort(order.begin(), order.end(),
                     [](const Pending& a, const Pending& b) { return a.ids < b.ids; });
    // Frees neither keys nor nodes; order holds both, and the loop puts them back.
    m_children.clear();
    const uint32_t kind = m_processor->GetKind();
    const Pending* owner = nullptr;
    for (const Pending& c : order) {
        // Must happen before the child's Build, where ChoosePredicate reads m_protocol to decide
        // whether ports may be split on.
        if (p == kProtocol && kind != kKindIpv6 && c.range->IsSingle()) {
            c.node->m_protocol = static_cast<uint8_t>(Interval32::Of(*c.range).Lower());
        }
        // Equal rules are not enough to share a subtree: the protocol decides whether ports can be
        // split on below, so a TCP child and an ICMP child may build differently. The duplicate
        // node can be deleted because it does not own its rules.
        if (owner && owner->ids == c.ids && owner->node->m_protocol == c.node->m_protocol) {
            delete c.node;
            m_children[c.range] = {owner->node, false};
            continue;
        }
        c.node->Build(m_candidates);
        m_children[c.range] = {c.node, true};
        owner = &c;
    }
    // BuildHash refuses before it changes anything, so falling back to the range index starts from
    // a clean state.
    if (!UseHash(p) || !BuildHash(p)) BuildRangeIndex(p);
    return static_cast<uint32_t>(m_children.size());
}

// Tries each candidate on scratch children and returns the best scoring one, or -1 if none can
// split. On a tie the earlier candidate stays. The list changes only on success and only after the
// loop, since the loop iterates over it.
int RuleSetTree::ChoosePredicate(PredicateList& candidates) {
    int best = -1;
    double best_score = 0;
    for (int p : candidates) {
        // Ports count only below a node whose protocol is known to be TCP (6) or UDP (17).
        if ((p == kSrcPort || p == kDestPort) && m_protocol != 6 && m_protocol != 17) continue;
        Children scratch;
        const bool split = Split(p, scratch, Without(candidates, p));
        if (split && !scratch.empty()) {
            const double score = SplitScore(scratch);
            if (best < 0 || score > best_score) {
                best = p;
                best_score = score;
            }
        }
        // Needed after a failed split too, which can leave some children behind.
        DestroyChildren(scratch);
    }
    if (best >= 0) candidates = Without(candidates, best);
    return best;
}

// Higher is better, with 0 the best: small, even children win and rules copied into several
// children cost extra. Four rules split 2 and 2 score -4, split 1 and 3 about -4.75, and left
// together in one child -8.
double RuleSetTree::SplitScore(const Children& children) {
    double score = 0;
    for (const auto& [range, entry] : children) {
        const double n = static_cast<double>(entry.child->m_rules.size());
        if (n > 0) score -= n * std::log2(n);
    }
    return score;
}

// Spreads the node's rules, in id order, over disjoint ranges of p. A rule without intervals for p
// matches any value and so has to reach every range. Returns false at a masked interval, which
// cannot be expressed as one range; children may then be partly filled and the caller must destroy
// them.
bool RuleSetTree::Split(int p, Children& children, const PredicateList& predicates) {
    std::vector<Rule*> pending;
    for (Rule* rule : m_rules) {
        const IntervalList& intervals = rule->GetIntervals(p);
        if (intervals.empty()) {
            if (children.empty()) {
                // No interval has been seen yet from which a key of the right type could be
                // created, so the rule waits.
                pending.push_back(rule);
            } else {
                InsertInterval(nullptr, rule, children, predicates);
            }
            continue;
        }
        // The waiting rules get one key for all values before the current rule is inserted. With
        // rule 1 naming no port and rule 2 port 80, this makes one range holding 1, which the
        // insertion then cuts into 0-79 with 1, 80 with 1 and 2, and 81 upward with 1, provided
        // rule 1 does not shadow rule 2.
        if (!pending.empty() && intervals.front()->IsValid()) {
            children[intervals.front()->Create(0, 3)] = {
                new RuleSetTree(pending, m_default_allow, m_protocol), true};
            pending.clear();
        }
        for (const IntervalIntf* interval : intervals) {
            if (!interval->IsValid()) continue;
            if (interval->IsMasked()) {
                TraceLevelPrintf(5, "split on predicate %d with non-prefix mask\n", p);
                return false;
            }
            InsertInterval(interval, rule, children, predicates);
        }
    }
    return true;
}

// Copies the rule list but no children or index, so it suits only nodes that are not built yet.
RuleSetTree* RuleSetTree::CopyNode(const RuleSetTree& other) const {
    return new RuleSetTree(other.m_rules, m_default_allow, m_protocol);
}

// Adds the rule to the part of each range it overlaps and opens new ranges for the gaps, keeping
// keys disjoint. Adding B for 15-30 to a range 10-20 holding A gives 10-14 with A, 15-20 with A
// and B, and 21-30 with B, if neither shadows the other. A null interval stands for all values and
// is allowed only when children is not empty, as a key is then created from an existing one.
void RuleSetTree::InsertInterval(const IntervalIntf* interval, Rule* rule, Children& children,
                                 const PredicateList& predicates) {
    // New ranges are collected here and entered at the end, so the walk meets only the keys that
    // were there before.
    std::vector<std::pair<IntervalIntf*, RuleSetTree*>> added;
    auto alone = [&](IntervalIntf* range) {
        added.emplace_back(range, new RuleSetTree(rule, m_default_allow, m_protocol));
    };
    auto enter = [&]() {
        for (const auto& [range, node] : added) children[range] = {node, true};
    };
    if (children.empty()) {
        alone(interval->Create(1, 2));
        enter();
        return;
    }
    IntervalIntf* rest;
    Children::iterator c;
    if (interval == nullptr) {
        rest = children.begin()->first->Create(0, 3);
        c = children.begin();
    } else {
        rest = interval->Create(1, 2);
        IntervalIntf* probe = interval->Create(1, 1);
        // Keys are ordered by upper bound, so this finds the first range that does not end below
        // the interval's start.
        c = children.lower_bound(probe);
        delete probe;
        if (c == children.end() || c->first->IsDisjoint(*interval)) {
            alone(rest);
            enter();
            return;
        }
        // The range starts before the interval: its front part is split off with the old rules
        // only.
        if (c->first->LoLess(*interval)) {
            IntervalIntf* below = c->first->Create(1, 2);
            below->SetHiBelow(*interval);
            added.emplace_back(below, CopyNode(*c->second.child));
            c->first->SetLo(*interval);  // the key keeps its upper bound, so its place
        }
    }
    bool stopped = false;
    while (c != children.end() && rest->IsValid()) {
        IntervalIntf* key = c->first;
        RuleSetTree* node = c->second.child;
        if (rest->IsDisjoint(*key)) {
            alone(rest);
            rest = nullptr;
            stopped = true;
            break;
        }
        // Part of the interval lies before this key. That part becomes a range with the rule
        // alone, and the same key is examined again with what is left.
        if (rest->LoLess(*key)) {
            IntervalIntf* gap = rest->Create(1, 2);
            gap->SetHiBelow(*key);
            alone(gap);
            rest->SetLo(*key);
            continue;
        }
        // The interval ends inside this range. The front part gets a copy of the rules plus the
        // new one, and the key keeps the tail with its old rules; raising its lower bound leaves
        // its place in the map unchanged.
        if (rest->HiLess(*key)) {
            IntervalIntf* front = key->Create(1, 2);
            front->SetHi(*rest);
            RuleSetTree* copy = CopyNode(*node);
            copy->AddRule(rule, predicates);
            added.emplace_back(front, copy);
            key->SetLoAbove(*rest);
            stopped = true;
            break;
        }
        node->AddRule(rule, predicates);
        // Nothing lies above the key, so the remainder has no value left to start from.
        if (!key->HasAbove()) {
            stopped = true;
            break;
        }
        rest->SetLoAbove(*key);
        if (!rest->IsValid()) {
            stopped = true;
            break;
        }
        ++c;
    }
    if (!stopped && rest != nullptr && rest->IsValid()) {
        alone(rest);
        rest = nullptr;
    }
    delete rest;
    enter();
}

// Keeps only fields that at least one rule names, so Evaluate wastes no step on the rest. Fields
// split on higher up are already missing from m_candidates.
void RuleSetTree::MakeLeaf() {
    PredicateList kept;
    for (int p : m_candidates) {
        for (const Rule* rule : m_rules) {
            if (rule->HasPredicate(p)) {
                kept.push_back(p);
                break;
            }
        }
    }
    m_candidates = kept;
    m_order_count = 0;
    for (int p : kept) m_order[m_order_count++] = p;
}

// Counts the single values the children cover: ranges 22 and 80-89 give 11. Keys that are not 4
// bytes wide yield the largest value, which is over any hash limit. The sum is 64 bits wide
// because a full 32-bit range alone would wrap to 0.
uint64_t RuleSetTree::SpanSum() const {
    uint64_t span = 0;
    for (const auto& [range, entry] : m_children) {
        if (range->ValueSize() != 4) return ~0ull;
        const Interval32& r = Interval32::Of(*range);
        span += static_cast<uint64_t>(r.Upper()) - r.Lower() + 1;
    }
    return span;
}

bool RuleSetTree::UseHash(int p) const {
    const MssgProcessor* fast = Morvane::GetProcessor(p, true);
    if (fast == nullptr || m_children.empty()) return false;
    if (m_children.size() <= 3) {
        const uint32_t kind = fast->GetKind();
        if (g_hash_entries < kHashEntryLimit || kind == kKindIpv6 || kind == kKindMac) return false;
    }
    return SpanSum() <= kHashSpanLimit;
}

bool RuleSetTree::BuildHash(int p) {
    MssgProcessor* fast = Morvane::GetProcessor(p, true);
    if (fast == nullptr || fast->GetKind() == kKindIpv6 || fast->GetKind() == kKindMac)
        return false;
    m_hashed = true;
    g_hash_entries -= m_index.m_hash.Count();
    m_index.m_hash.Reset(static_cast<uint32_t>(SpanSum()));
    for (const auto& [range, entry] : m_children) {
        const Interval32& r = Interval32::Of(*range);
        // The end test follows the insert because Upper may be the largest uint32_t, where a v <=
        // Upper condition would never become false.
        for (uint32_t v = r.Lower();; ++v) {
            m_index.m_hash.Insert(v, entry.child);
            if (v == r.Upper()) break;
        }
    }
    // Processor and index have to match, so the node switches to the fast one together with
    // m_hashed.
    m_processor = fast;
    g_hash_entries += m_index.m_hash.Count();
    return true;
}

// Files each child under its upper bound with the lower bound beside it. Ranges can have gaps
// between them, so the upper bound alone does not prove that a value belongs to the child.
void RuleSetTree::BuildRangeIndex(int p) {
    m_hashed = false;
    const uint32_t kind = Morvane::GetProcessor(p, false)->GetKind();
    m_index.m_range32.clear();
    m_index.m_range64.clear();
    m_index.m_range128.clear();
    for (const auto& [range, entry] : m_children) {
        if (kind == kKindIpv6) {
            const Interval128& r = Interval128::Of(*range);
            m_index.m_range128[r.Upper()] = {entry.child, r.Lower()};
        } else if (kind == kKindMac) {
            const Interval64& r = Interval64::Of(*range);
            m_index.m_range64[r.Upper()] = {entry.child, r.Lower()};
        } else {
            const Interval32& r = Interval32::Of(*range);
            m_index.m_range32[r.Upper()] = {entry.child, r.Lower()};
        }
    }
}

std::vector<int32_t> RuleSetTree::GetRuleIds() const {
    std::vector<int32_t> ids;
    bool first = true;
    int32_t previous = 0;
    for (const Rule* rule : m_rules) {
        const int32_t id = rule->GetId();
        if (!first && id <= previous) {
            TracePrintf("RuleSetTree::GetRuleIds()::Rules are not sorted by ids, %d, %d\n",
                        previous, id);
        }
        // Keeps the highest id so far, so each late rule is reported: for 1, 5, 3, 4 both 3 and 4
        // are traced against 5.
        previous = first ? id : std::max(previous, id);
        first = false;
        ids.push_back(id);
    }
    return ids;
}

// A shared child is deleted once, through its owning entry, while each entry has a key of its own
// to delete.
void RuleSetTree::DestroyChildren(Children& children) {
    for (auto& [range, entry] : children) {
        if (entry.owned) delete entry.child;
        delete range;
    }
    children.clear();
}

// With top set the node keeps its rules and can be built again; the nodes below lose theirs as
// well. Candidates and evaluation order stay until Reset or the next Build.
void RuleSetTree::Clear(bool top) {
    for (auto& [range, entry] : m_children) {
        if (entry.owned) entry.child->Clear(false);
    }
    DestroyChildren(m_children);
    g_hash_entries -= m_index.m_hash.Count();
    m_index.m_hash.Clear();
    m_hashed = false;
    m_index.m_range32.clear();
    m_index.m_range64.clear();
    m_index.m_range128.clear();
    m_processor = nullptr;
    if (!top) ClearRules(false);
}

void RuleSetTree::ClearRules(bool destroy) {
    if (destroy) {
        for (Rule* rule : m_rules) delete rule;
    }
    m_rules.clear();
    m_filter_count = 0;
}

// Deletes the rules without looking at m_owns_rules, so it is meant for the root only. The default
// policy is kept.
void RuleSetTree::Reset() {
    Clear(true);
    ClearRules(true);
    m_candidates.clear();
    m_order_count = 0;
}

// Null means that the node is a leaf, the packet lacks the field, or no child covers its value.
RuleSetTree* RuleSetTree::GetChild(RuleSetTree* node, const MssgBuf* packet) {
    MssgProcessor* processor = node->m_processor;
    if (processor == nullptr || !processor->Extract(packet)) return nullptr;
    return processor->GetChild(node->m_index, packet);
}

// True if the packet meets the rule in each field of m_order; a field the rule does not name
// passes, and one that cannot be extracted fails. A rejecting field moves up one place: with order
// a, b, c a rejection by c leaves a, c, b. Matching therefore writes to the node and is not a
// read-only walk.
bool RuleSetTree::Evaluate(const MssgBuf* packet, Rule* rule) {
    for (uint32_t i = 0; i < m_order_count; ++i) {
        const int p = m_order[i];
        const IntervalList& intervals = rule->GetIntervals(p);
        if (intervals.empty()) {
            if (m_rules.size() <= 1)
                TraceLevelPrintf(4, "RuleSetTree::Evaluate: no predicate %d\n", p);
            continue;
        }
        MssgProcessor* processor = Morvane::GetProcessor(p, m_hashed);
        if (processor == nullptr || !processor->Extract(packet)) return false;
        bool inside = false;
        for (const IntervalIntf* interval : intervals) {
            if (processor->Evaluate(packet, *interval)) {
                inside = true;
                break;
            }
        }
        if (!inside) {
            // The field that rejected is read first from the next packet on.
            if (i >= 1) std::swap(m_order[i - 1], m_order[i]);
            return false;
        }
    }
    // Counts a match of the rule itself, even if FindRule then denies the packet.
    rule->CountMatch();
    return true;
}

// Walks the rules in id order. The first matching filter decides: a deny ends the search, while an
// accept overrides later denies and the default. The first matching service rule ends it too. If
// accept 1, deny 2 and service 3 all match, 3 is returned and denied is false. Null with denied
// false means allowed without a service rule.
Rule* RuleSetTree::FindRule(const MssgBuf* packet, bool default_allow, bool* denied) {
    bool accepted = false;
    for (Rule* rule : m_rules) {
        if (!Evaluate(packet, rule)) continue;
        if (!rule->IsFilter()) {
            *denied = accepted ? false : !default_allow;
            return *denied ? nullptr : rule;
        }
        if (rule->GetAction() == kAccept) {
            accepted = true;
        } else if (!accepted) {
            *denied = true;
            return nullptr;
        }
    }
    *denied = accepted ? false : !default_allow;
    return nullptr;
}

void RuleSetTree::PrintRules(Writable& out) const {
    out.Printf("QoS Rules (Default Allow: %s)\n", m_default_allow ? "Accept" : "Reject");
    for (const Rule* rule : m_rules) out.Printf("%s\n", rule->ToString().c_str());
}

void RuleSetTree::Dump(Writable& out) const {
    if (m_children.empty()) {
        for (const Rule* rule : m_rules) out.Printf("%s\n", rule->ToString().c_str());
        return;
    }
    PrintNode(out);
}

// Indentation is one string shared by the whole recursion, so each call must remove exactly what
// it added. A leaf prints nothing, and a shared subtree is printed again under each of its ranges.
void RuleSetTree::PrintNode(Writable& out) const {
    std::string& indent = Indentation();
    indent += kIndentStep;
    if (!m_children.empty()) {
        const char* name = PredicateName(m_processor->GetPredicateId());
        const int count = static_cast<int>(m_children.size());
        if (count == 1) {
            out.Printf("%s %s (%d branch)\n", indent.c_str(), name, 1);
        } else if (m_hashed) {
            out.Printf("%s %s (%d branches in %lu hash)\n", indent.c_str(), name, count,
                       static_cast<unsigned long>(SpanSum()));
        } else {
            out.Printf("%s %s (%d branches in bst)\n", indent.c_str(), name, count);
        }
        for (const auto& [range, entry] : m_children) {
            out.Printf("%s + %s -> {", indent.c_str(), range->ToString().c_str());
            bool first = true;
            for (const Rule* rule : entry.child->m_rules) {
                out.Printf(first ? "%d" : " %d", rule->GetId());
                first = false;
            }
            out.Printf("} ");
            const uint8_t protocol = entry.child->m_protocol;
            out.Printf(" %s%s\n",
                       protocol == 6    ? "tcp "
                       : protocol == 17 ? "udp "
                                        : "",
                       entry.owned ? "" : "shared ");
            entry.child->PrintNode(out);
        }
    }
    indent.resize(indent.size() - 4);
}

// Inner nodes switch the processor they branch on, leaves those of the fields they still check.
void RuleSetTree::SetDebug(Writable* session, const char* names, bool on) {
    if (m_processor && NamesPredicate(names, m_processor->GetPredicateId())) {
        m_processor->SetDebug(session, on);
    }
    if (m_children.empty()) {
        for (int p : m_candidates) {
            MssgProcessor* processor = Morvane::GetProcessor(p, m_hashed);
            if (processor && NamesPredicate(names, p)) processor->SetDebug(session, on);
        }
        return;
    }
    for (auto& [range, entry] : m_children) entry.child->SetDebug(session, names, on);
}

// Called on the root this covers the whole tree, since lower nodes point at the same Rule objects.
void RuleSetTree::ClearHits() {
    for (Rule* rule : m_rules) rule->ClearMatches();
}

}  // namespace Morvane
