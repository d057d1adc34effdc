// The driven pieces of a group-QoS tree for tests.
//
// ScriptedUnit is a leaf whose loop demands the test sets and which records
// every grant it takes. Each tick the test (or the tree it sits in) calls
// StartTick: the credits are ticked, the pass's grants start from 0, the loop
// demands set with SetDemands apply, and the loops with demand enter their
// tables.
//
// ScriptedTop is the top of a tree, in the place of the pull engine: it
// answers unit_bps for every unit below, and a pass hands out what the test
// gives it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "foundation/options/group.h"
#include "qos/groupqos/unit.h"

namespace Morvane::GroupQoS::Testing {

class ScriptedUnit : public Unit {
  public:
    struct GrantRecord {
        int loop;  // the loop class the grant was made in
        int32_t amount;
    };

    explicit ScriptedUnit(const char* name) : Unit(string(name)) {}

    // The loop demands of the next ticks, until set again.
    void SetDemands(int32_t cir, int32_t rt, int32_t be) {
        m_cirDemand = cir;
        m_rtDemand = rt;
        m_beDemand = be;
    }

    void StartTick() {
        TickRates();
        SetAvailable(0);
        GetCirLoop().m_loopDemand = m_cirDemand;
        GetRtLoop().m_loopDemand = m_rtDemand;
        GetBeLoop().m_loopDemand = m_beDemand;
        EnterTables();
    }

    int32_t Allocate(int32_t offer) override {
        const int loop = CurrentLoop();
        const int32_t g = Unit::Allocate(offer);
        if (g > 0) {
            m_grants.push_back({loop, g});
            if (loop >= 0) m_totals[loop] += g;
        }
        return g;
    }

    const std::vector<GrantRecord>& Grants() const { return m_grants; }
    // Everything granted in a loop class since the last ClearGrants.
    int64_t Total(int loop) const { return m_totals[loop]; }
    int64_t Total() const { return m_totals[kCirLoop] + m_totals[kRtLoop] + m_totals[kBeLoop]; }
    void ClearGrants() {
        m_grants.clear();
        m_totals[kCirLoop] = m_totals[kRtLoop] = m_totals[kBeLoop] = 0;
    }

  private:
    int32_t m_cirDemand = 0;
    int32_t m_rtDemand = 0;
    int32_t m_beDemand = 0;
    std::vector<GrantRecord> m_grants;
    int64_t m_totals[kLoopCount] = {};
};

class ScriptedTop : public Unit {
  public:
    // Reloaded with the defaults (an unlimited maximum rate).
    explicit ScriptedTop(const char* name, uint32_t unit_bps = 0) : Unit(string(name)) {
        Reload(nullptr);
        SetUnitBps(unit_bps);
    }

    uint32_t GetUnitBps() const override { return GetStoredUnitBps(); }
    bool IsFairShare() const override { return m_fairShare; }
    void SetFairShare(bool fair) { m_fairShare = fair; }

    // One allocation pass over what is available; returns what is left.
    int32_t Pass(int32_t available) {
        SetAvailable(available);
        DistributeToPriorityGroups();
        return GetAvailable();
    }

  private:
    bool m_fairShare = true;
};

// Reloads a unit from an option group holding these keys.
inline void ReloadWith(Unit& unit,
                       std::initializer_list<std::pair<const char*, const char*>> keys) {
    Group group("GQOS");
    for (const auto& [key, value] : keys) group.SetValue(key, value);
    unit.Reload(&group);
}

}  // namespace Morvane::GroupQoS::Testing
