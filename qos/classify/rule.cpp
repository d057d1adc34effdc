/*
 * Builds a rule's interval lists from an option group and answers how two rules relate. Reload
 * lets the processor of each predicate hand its intervals to AddPredicate, which keeps plain
 * intervals ascending and merges neighbours; for a NOT_EQUAL key, InvertIntervals then replaces
 * the finished list by its complement. Covers, Overlaps and Shadows compare finished lists, and
 * the coverage scan relies on that ascending order. The lists own their intervals through raw
 * pointers, so a replaced interval is deleted on the spot and the rest in the destructor.
 * AddPredicate also records the predicate in a process-wide registry, which keeps filling across
 * rules until Reset.
 */
#include "qos/classify/rule.h"

#include "foundation/core/trace.h"
#include "foundation/options/group.h"

namespace Morvane {

namespace {

// Indexed by predicate id, so the entries must stay in id order. A new id needs its name here,
// since a missing initialiser would leave a null pointer.
const char* const kPredicateNames[kPredicateCount] = {
    "Src IPv4", "Dest IPv4",  "Src IPv6",         "Dest IPv6",  "Src Port", "Dest Port",
    "Protocol", "Dscp",       "Tos Priority",     "Precedence", "Vlan Id",  "Dest MAC",
    "Src MAC",  "Ether Type", "Effec Ether Type", "Svn Id",     "Vlan Pcp", "Svn Pcp",
};

const char* const kActionNames[] = {"Deny", "Accept", "Not Match", "Match", "Undefined"};

struct Registry {
    uint32_t set = 0;  // bit per predicate id
    PredicateList seen;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// next begins right behind tail. IsAdjacent alone would also take a tail at 0
// and an interval ending at the maximum, across the wrap.
bool Follows(const IntervalIntf& tail, const IntervalIntf& next) {
    if (!tail.HasAbove()) return false;
    IntervalIntf* end = tail.Create(2, 2);
    if (end == nullptr) return false;
    // end holds the tail's upper bound, moved up by one: a tail [1, 5] gives 6, which equals the
    // lower bound of [6, 9] but not that of 7.
    end->IncrementHi();
    const bool follows = end->CompareBound(next, 1, 0) == 0;
    delete end;
    return follows;
}

}  // namespace

const char* PredicateName(int predicate) {
    return predicate >= 0 && predicate < kPredicateCount ? kPredicateNames[predicate] : "";
}

// kActionNames follows the values of RuleAction, with kUndefined as its last index.
const char* ActionName(uint32_t action) { return action <= kUndefined ? kActionNames[action] : ""; }

namespace PredicateRegistry {

void Reset() {
    TheRegistry().set = 0;
    TheRegistry().seen.clear();
}

void Add(int predicate) {
    Registry& registry = TheRegistry();
    // The shift needs an id from 0 to 31. Testing the bit first keeps seen free of duplicates, in
    // order of first use.
    const uint32_t bit = 1u << predicate;
    if (registry.set & bit) return;
    registry.set |= bit;
    registry.seen.push_back(predicate);
}

PredicateList Ascending() {
    PredicateList ids;
    for (int p = 0; p < kPredicateCount; ++p) {
        if (TheRegistry().set & (1u << p)) ids.push_back(p);
    }
    return ids;
}

// The reference shows the live list: a later Add may extend it and Reset empties it, so a caller
// that needs a fixed state must copy it.
const PredicateList& InOrderSeen() { return TheRegistry().seen; }

}  // namespace PredicateRegistry

// Whether outer holds every value of inner. The bounds of a masked interval
// say nothing of the values it matches, so it holds only a single value that
// it matches itself.
bool Holds(const IntervalIntf& outer, const IntervalIntf& inner) {
    if (!outer.IsMasked()) return outer.Contains(inner);
    if (inner.IsMasked() || !inner.IsSingle()) return false;
    if (inner.ValueSize() == 4) {
        const uint32_t value = Interval32::Of(inner).Lower();
        return outer.ContainsValue(&value);
    }
    if (inner.ValueSize() == 8) {
        const unsigned long long value = Interval64::Of(inner).Lower();
        return outer.ContainsValue(&value);
    }
    return false;
}

bool IntervalsCover(const IntervalList& a, const IntervalList& b) {
    if (a.empty()) return true;
    if (b.empty()) return false;
    // at never moves back, which is enough because both lists ascend. With a = [1, 5], [10, 20]
    // and b = 2, [12, 15], the first entry holds 2, then at steps on to the second for [12, 15].
    size_t at = 0;
    for (const IntervalIntf* inner : b) {
        while (at < a.size() && !Holds(*a[at], *inner)) ++at;
        if (at == a.size()) return false;
    }
    return true;
}

Rule::Rule(bool l2_mode, bool filter, int32_t id, uint32_t action)
    : m_l2_mode(l2_mode), m_filter(filter ? 1 : 0), m_id(id), m_action(action) {}

Rule::~Rule() {
    for (IntervalList& list : m_predicates) {
        for (IntervalIntf* interval : list) delete interval;
    }
}

bool Rule::Reload(Group* group) {
    if (group == nullptr) return false;
    if (!IsFilter()) {
        int32_t level = 0;
        GroupGetInt(group, "service_level", &level, 0);
        // The cast turns a negative level into a huge one, so the single comparison refuses -1 as
        // well as 32.
        if (static_cast<uint32_t>(level) > 31) {
            TraceLevelPrintf(2, "Rule::Reload(), service_level_id : %d is invalid\n", level);
            return false;
        }
        m_service_level = level;
    }
    // Processors append to the lists and nothing here clears them, so Reload expects a newly built
    // rule. When it fails, intervals of earlier predicates stay on the rule until the destructor
    // frees them.
    for (int p = 0; p < kPredicateCount; ++p) {
        if (!GetProcessor(p, false)->Reload(this, group)) return false;
    }
    if (!m_l2_mode) {
        for (int p = kDestMac; p <= kSvnPcp; ++p) {
            if (m_predicates[p].empty()) continue;
            TracePrintf("saw L2 predicate (%s) in L3 mode\n", kPredicateNames[p]);
            m_valid = false;
        }
        // Leaves before the action is read, so an invalid filter rule keeps the action its
        // constructor was given.
        if (!m_valid) return true;
    }
    if (m_predicate_count == 0) {
        TracePrintf("The rule is empty\n");
        return false;
    }
    if (IsFilter()) {
        int32_t allow = 0;
        GroupGetInt(group, "allow", &allow, 0);
        m_action = allow > 0 ? kAccept : kDeny;
    }
    m_matches = 0;
    return true;
}

bool Rule::AddPredicate(int p, IntervalIntf* interval, uint32_t) {
    if (interval == nullptr || !interval->IsValid()) {
        TracePrintf("invalid interval: %s\n",
                    interval ? interval->ToString().c_str() : "NULL interval");
        return false;
    }
    PredicateRegistry::Add(p);
    IntervalList& list = m_predicates[p];
    if (list.empty()) ++m_predicate_count;
    // Nothing precedes a first interval, and masked ones are appended as they come, without order
    // check or merging.
    if (list.empty() || interval->IsMasked()) {
        list.push_back(interval);
        return true;
    }
    IntervalIntf* tail = list.back();
    if (interval->CompareBound(*tail, 1, 1) < 0) {
        TracePrintf(
            "Rule::AddPredicate failed: intervals or values should be in asending non consecutive "
            "order Tail = %s, interval = %s\n",
            tail->ToString().c_str(), interval->ToString().c_str());
        return false;
    }
    // A masked tail keeps its place: only plain neighbours merge.
    if (!tail->IsMasked() &&
        (tail->CompareBound(*interval, 1, 0) >= 0 || Follows(*tail, *interval))) {
        // The new interval takes the tail's lower bound and then its place, so 0 followed by 1
        // ends as the single entry [0, 1]. The bound must be read before the tail is deleted.
        interval->SetLo(*tail);
        list.pop_back();
        delete tail;
    }
    list.push_back(interval);
    return true;
}

bool Rule::InvertIntervals(int p) {
    IntervalList& list = m_predicates[p];
    // A masked interval carries its own negation flag from the parser, so it must not be inverted
    // again. One mask applies to the whole key, so the front entry tells for the list.
    if (list.empty() || list.front()->IsMasked()) return true;
    IntervalList pieces;
    auto add = [&pieces](IntervalIntf* piece) {
        if (piece == nullptr) {
            TracePrintf("Rule::InvertIntervals: No Enough Memory\n");
        } else if (piece->IsValid()) {
            pieces.push_back(piece);
        } else {
            delete piece;
        }
    };
    const IntervalIntf* first = list.front();
    if (first->HasBelow()) {
        IntervalIntf* piece = first->Create(0, 1);
        if (piece) piece->SetHiBelow(*first);
        add(piece);
    }
    // Each gap between neighbours becomes a piece: [0, 9] and [4000000000, 4294967295] leave only
    // [10, 3999999999], as nothing lies below the first or above the last.
    for (size_t k = 0; k + 1 < list.size(); ++k) {
        IntervalIntf* piece = list[k]->Create(1, 2);
        if (piece) {
            piece->SetLoAbove(*list[k]);
            piece->SetHiBelow(*list[k + 1]);
        }
        add(piece);
    }
    const IntervalIntf* last = list.back();
    if (last->HasAbove()) {
        IntervalIntf* piece = last->Create(1, 2);
        if (piece) {
            piece->SetLoAbove(*last);
            piece->ExtendToMax();
        }
        add(piece);
    }
    for (IntervalIntf* interval : list) delete interval;
    list = std::move(pieces);
    // An empty list otherwise means that the predicate sets no condition, so the flag has to
    // record that here the opposite holds.
    if (list.empty()) m_matches_nothing = true;
    return true;
}

bool Rule::Covers(const Rule& other, const PredicateList& predicates) const {
    for (int p : predicates) {
        if (!IntervalsCover(m_predicates[p], other.m_predicates[p])) return false;
    }
    return true;
}

bool Rule::Overlaps(const Rule& other, const PredicateList& predicates) const {
    for (int p : predicates) {
        const IntervalList& mine = m_predicates[p];
        const IntervalList& theirs = other.m_predicates[p];
        // Without intervals on one side the predicate sets no condition there and cannot keep the
        // rules apart.
        if (mine.empty() || theirs.empty()) continue;
        bool meet = false;
        for (const IntervalIntf* a : mine) {
            for (const IntervalIntf* b : theirs) {
                if (a->IsMasked() || b->IsMasked() || !a->IsDisjoint(*b)) meet = true;
            }
        }
        if (!meet) return false;
    }
    return true;
}

// Between rules of one kind the lower id shadows if it covers the other. Across kinds only a pure
// deny filter can shadow a service rule, whatever the ids: filter 7 denying ports 80-90 shadows
// service rule 3 on port 85. Apart from equal ids, a service rule never shadows a filter.
bool Rule::Shadows(const Rule& other, const PredicateList& predicates) const {
    if (m_id == other.m_id) return true;
    if (m_filter == other.m_filter) return m_id <= other.m_id && Covers(other, predicates);
    return IsFilter() && m_action == kDeny && m_pure && Covers(other, predicates);
}

string Rule::ToString() const {
    string text = string::Format(
        IsFilter() ? "\trule(filter) id: %d\r\n" : "\trule(service) id: %d\r\n", m_id);
    text.AppendFormat("\t\tnumber of matches: %d\r\n", m_matches);
    if (IsFilter()) {
        text.AppendFormat("\t\tfilter action: %s\r\n", ActionName(m_action));
    } else {
        text.AppendFormat("\t\tservice level id: %d\r\n", m_service_level);
    }
    for (int p = 0; p < kPredicateCount; ++p) {
        if (m_predicates[p].empty()) continue;
        text.AppendFormat("\t\t%s: ", kPredicateNames[p]);
        bool first = true;
        for (const IntervalIntf* interval : m_predicates[p]) {
            if (!first) text.Append(", ");
            text.Append(interval->ToString());
            first = false;
        }
        text.Append("\r\n");
    }
    return text;
}

}  // namespace Morvane
