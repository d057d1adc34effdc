// Rule: one classification rule of the decision-tree classifier, a filter
// rule (allow or deny) or a service rule (a service level), with a list of
// intervals per packet-field predicate. A packet matches when, for every
// predicate with intervals, its field lies in one of them.
//
// The process-wide predicate registry records which predicates the rules
// loaded since its last reset use: the tree builds over exactly those.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/string.h"
#include "qos/classify/interval.h"
#include "qos/classify/mssg_processor.h"

class Group;

namespace Morvane {

// The predicates' display names, by predicate id.
const char* PredicateName(int predicate);

// Rule actions; 2 and 3 are display names only.
enum RuleAction : uint32_t { kDeny = 0, kAccept = 1, kNotMatch = 2, kMatch = 3, kUndefined = 4 };
const char* ActionName(uint32_t action);

using IntervalList = std::vector<IntervalIntf*>;
using PredicateList = std::vector<int>;

// The registry: the predicate ids in use in ascending order, and the same ids
// in order of first appearance.
namespace PredicateRegistry {
void Reset();
void Add(int predicate);
PredicateList Ascending();
const PredicateList& InOrderSeen();
}  // namespace PredicateRegistry

// True when A is empty; false when only B is; else every interval of B lies
// in some interval of A.
bool IntervalsCover(const IntervalList& a, const IntervalList& b);

class Rule {
  public:
    Rule(bool l2_mode, bool filter, int32_t id, uint32_t action);
    ~Rule();
    Rule(const Rule&) = delete;
    Rule& operator=(const Rule&) = delete;

    // False when the rule cannot be loaded; true with IsValid false when an
    // L3-mode rule names a layer-2 predicate.
    bool Reload(Group* group);
    // Takes the interval on success; false (not taken) on refusal.
    bool AddPredicate(int predicate, IntervalIntf* interval, uint32_t kind);
    // The list becomes its complement; always true.
    bool InvertIntervals(int predicate);
    bool HasPredicate(int predicate) const { return !m_predicates[predicate].empty(); }
    bool Covers(const Rule& other, const PredicateList& predicates) const;
    bool Shadows(const Rule& other, const PredicateList& predicates) const;
    // Whether some packet may match both rules; masked intervals count as
    // overlapping anything.
    bool Overlaps(const Rule& other, const PredicateList& predicates) const;
    string ToString() const;

    int32_t GetId() const { return m_id; }
    bool IsFilter() const { return m_filter != 0; }
    uint32_t GetAction() const { return m_action; }
    int32_t GetServiceLevel() const { return m_service_level; }
    bool IsPure() const { return m_pure; }
    void SetPure(bool pure) { m_pure = pure; }
    bool IsValid() const { return m_valid; }
    // A NOT_EQUAL condition covered the whole value space: no packet can match.
    bool MatchesNothing() const { return m_matches_nothing; }
    uint32_t GetMatches() const { return m_matches; }
    void CountMatch() { ++m_matches; }
    void ClearMatches() { m_matches = 0; }
    uint32_t GetPredicateCount() const { return m_predicate_count; }
    const IntervalList& GetIntervals(int predicate) const { return m_predicates[predicate]; }

  private:
    bool m_l2_mode;
    IntervalList m_predicates[kPredicateCount];
    uint32_t m_predicate_count = 0;
    uint32_t m_filter;
    int32_t m_id;
    uint32_t m_action;
    int32_t m_service_level = -1;
    bool m_pure = true;
    uint32_t m_matches = 0;
    bool m_valid = true;
    bool m_matches_nothing = false;
};

}  // namespace Morvane
