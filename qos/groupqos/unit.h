// Unit: the node of the group-QoS bandwidth tree.
//
// As a Requester it has a demand per loop class (CIR, RT, BE), limits from
// its rate controllers and a scheduling key per loop, and takes grants from
// the priority group of its parent that holds it. As a Resource it hands out
// what it was granted through its own priority groups, one per distinct
// "priority" of its children, highest first. One counter, m_available,
// serves both roles.
//
// Amounts are signed 32-bit counts of allocation units; rates are bit/s with
// -1 for unlimited; unit_bps is the rate one unit per tick stands for, and
// the top of the tree answers it for every unit below. 0x7FFFFFFF stands for
// an unlimited credit or limit.
//
// The distributor core, its service levels, the pull engine and its pull
// layers derive from it. Each tick a derived class refreshes its credits
// (TickRates), sets the loop demands, calls EnterTables, and takes its grants
// through Allocate; the top unit sets its available amount and calls
// DistributeToPriorityGroups.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/core/dlist.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"
#include "qos/groupqos/priority_group.h"
#include "qos/groupqos/rate_ctrl.h"
#include "qos/groupqos/requester.h"

class Group;

namespace Morvane::GroupQoS {

// The NMS statistics record a unit could carry; no class of the system has
// one, so the slots that serve it only recurse.
class NmsStats {
  public:
    virtual ~NmsStats() = default;
    virtual void Reset() = 0;
    virtual void Print(const char* indent, Writable* out) = 0;
};

class NmsStatsVisitor {
  public:
    virtual ~NmsStatsVisitor() = default;
    virtual void Visit(NmsStats* stats) = 0;
};

class Unit : public Requester, public Resource {
  public:
    // Positions in the parameter and statistics sets.
    enum ParamIndex : int {
        kCirBps = 0,
        kMaxBps,
        kPriority,
        kCost,
        kStickyCirEnabled,
        kLegacyFairness,
        kParamCount
    };
    enum StatIndex : int {
        kNumRequested = 0,
        kNumRequestedRt,
        kNumNoBonus,
        kNumBonus,
        kNumCirNotMet,
        kNumRequestNotMet,
        kNumWarning,
        kStatUnitBps,
        kCirSlice,
        kMirSlice,
        kStatCount
    };
    // Warning texts kept; older ones are dropped.
    static constexpr uint32_t kMaxWarnings = 11;

    explicit Unit(const string& name);
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    // Leaves the parent, deletes the own priority groups, lets the children go
    // (they stay alive, without parent or group).
    ~Unit() override;

    // Requester.
    const char* GetName() const override { return m_name.c_str(); }
    void SelectLoop(int loop_class) override;
    void ResetLoops() override;
    bool IsQueued() const override { return m_curLoop && m_curLoop->m_queued; }
    void SetQueued(bool queued) override;
    uint32_t GetKey() const override { return m_curLoop ? m_curLoop->m_key : 0; }
    void SetKey(uint32_t key) override;
    // The offer cut to what the pass's loop demand still lacks, then to the
    // limit; the grant is added to m_available.
    int32_t Allocate(int32_t offer) override;
    int32_t GetRequest() override;
    // Advances the key and charges the credits; with legacy fairness on the
    // parent a CIR grant also moves the RT and BE keys.
    void Consume(int32_t amount) override;
    void AdvanceKey(int32_t amount) override;
    double GetCost() const override { return m_params.GetValue(kCost).AsDouble(); }
    void AddWarning(const char* text) override;
    void PrintStatusTree(const char* indent, Writable* out) override;

    // The unit's own.
    virtual ParamSet& GetParams() { return m_params; }
    // Refreshes "unit_bps", "cir_slice" and "mir_slice" first.
    virtual ParamSet& GetStats();
    virtual ParamSet* GetLocalParams() { return nullptr; }
    virtual ParamSet* GetLocalStats() { return nullptr; }
    virtual void PrintLocalStatus(Writable* /*out*/) {}
    virtual NmsStats* GetNmsStats() { return nullptr; }
    virtual void VisitNmsStats(NmsStatsVisitor* visitor);
    virtual double ScaleNmsValue(double x) { return x; }
    // min(amount, GetLimit()) added to m_available; returns it.
    virtual int32_t Grant(int32_t amount);
    virtual void AddAvailable(int32_t amount);
    virtual string StatusLine();
    virtual void PrintNmsStats(const char* indent, bool recursive, Writable* out);
    virtual string AllocLine();
    virtual void PrintAllocTree(const char* indent, Writable* out);
    virtual void PrintParamsTree(const char* indent, Writable* out);

    // Resource.
    bool HasAvailable() const override { return m_available > 0; }
    int32_t GetAvailable() const override { return m_available; }
    void SetAvailable(int32_t value) override { m_available = value; }
    bool IsStickyCir() const override { return m_params.GetInt(kStickyCirEnabled) != 0; }
    bool IsFairShare() const override { return true; }
    void ReleasePriorityGroup(PriorityGroup* group) override;
    bool IsDebugOn() const override { return !m_channel.IsEmpty(); }
    void TraceText(int level, const char* text) override;

    virtual void AddAvailableIfChild(int32_t amount);
    virtual bool IsRoot() const { return false; }
    virtual bool IsLeaf() const { return m_leaf; }
    // Parameters from the group (defaults for what it lacks; a null group
    // leaves all defaults), a cost of 0 or less repaired to 1.0, the rates
    // set, a move to the parent's group of a new priority, rates per tick
    // again. True.
    virtual bool Reload(Group* group);
    // Whether Reload(group) would change any parameter.
    virtual bool ParamsDiffer(Group* group);
    virtual void SetName(const string& name) { m_name = name; }
    // The other's name with "_Clone", its parameter and statistics values,
    // its three rate controllers.
    virtual void CloneFrom(Unit* other);
    virtual void DetachAll();
    virtual int GetUnitType() const { return -1; }
    virtual int32_t GetPriority() const { return m_params.GetInt(kPriority); }
    virtual PriorityGroup* FindPriorityGroup(int32_t priority);
    virtual PriorityGroup* CreatePriorityGroup(int32_t priority);
    // Keeps the groups from the highest priority value to the lowest.
    virtual PriorityGroup* AddPriorityGroup(int32_t priority);
    virtual void RemovePriorityGroup(PriorityGroup* group);
    virtual void SetPriorityGroup(PriorityGroup* group) { m_priorityGroup = group; }
    virtual PriorityGroup* GetPriorityGroup() const { return m_priorityGroup; }
    virtual LoopCtrl& GetCirLoop() { return m_loops[kCirLoop]; }
    virtual LoopCtrl& GetRtLoop() { return m_loops[kRtLoop]; }
    virtual LoopCtrl& GetBeLoop() { return m_loops[kBeLoop]; }
    virtual RateCtrl& GetCirRate() { return m_loops[kCirLoop].m_rate; }
    virtual RateCtrl& GetRtRate() { return m_loops[kRtLoop].m_rate; }
    virtual RateCtrl& GetMirRate() { return m_loops[kBeLoop].m_rate; }
    // The parent's; 0 at the top.
    virtual uint32_t GetUnitBps() const { return m_parent ? m_parent->GetUnitBps() : 0; }
    virtual void SetUnitBps(uint32_t value) { m_unitBps = value; }
    virtual void SetUnitBpsTree(uint32_t value);
    // Whole and fraction per tick of the CIR and MIR controllers; 0 only
    // stores the value.
    virtual void ConfigureRates(uint32_t unit_bps);
    virtual Unit* GetParent() const { return m_parent; }
    virtual void SetParent(Unit* parent) { m_parent = parent; }
    virtual bool HasCirDemand();
    virtual bool HasRtDemand();
    virtual bool HasBeDemand();
    // Enters each loop with demand that is not yet in its table.
    virtual void EnterTables();
    virtual int32_t GetLoopDemand() const { return m_curLoop ? m_curLoop->m_loopDemand : 0; }
    // A CIR grant is bounded by both credits, an RT or BE grant by the MIR
    // credit alone.
    virtual int32_t GetLimit() const;
    virtual int32_t GrantBonus(int32_t amount);
    virtual void ChargeBonus(int32_t amount);
    // The least MIR credit on the way up, an unlimited one counting 0x7FFFFFFF.
    virtual int32_t GetBonusLimit() const;
    // False for null, or when no priority group can take the child. A child
    // of another parent leaves it, with a warning.
    virtual bool AddChild(Unit* child);
    virtual void RemoveChild(Unit* child);
    virtual bool AddBonusMember(Unit* unit);
    virtual void RemoveBonusMember(Unit* unit);
    virtual void SetCirEnabled(bool enabled) { m_cirEnabled = enabled; }
    // Negative values store 0x7FFFFFFF.
    virtual void SetRtDemand(int32_t value);
    virtual void SetDemand(int32_t value);
    virtual int32_t GetDemand() const { return m_demand; }
    virtual void AddDemand(int32_t value);
    // The whole-tree pass. No component of the system starts it.
    virtual void AllocateTree();
    virtual void AllocationStart();
    // Serves the own priority groups, highest first, while something is left.
    virtual void DistributeToPriorityGroups();
    virtual void Init();
    virtual void DistributeToChildren();
    virtual void ReturnUnallocated();
    virtual void Finish();
    virtual void BonusLoop();
    // The CIR and MIR controllers; the RT controller is unlimited and never
    // ticked.
    virtual void TickRates();
    virtual void Trace(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    virtual const Dlist<Unit*>& GetChildren() const { return m_children; }
    virtual const Dlist<PriorityGroup*>& GetPriorityGroups() const { return m_priorityGroups; }
    virtual void PrintWarnings(Writable* out);
    virtual void ClearWarnings();
    virtual const char* ConsoleUsage() const;
    // argv[0] is the sub-command. Returns 0.
    virtual int Console(Writable* out, int argc, const char* const argv[]);
    virtual void WalkChildren();
    virtual void ResetNmsStatsTree();

    // Equal length, and at every position the same character or an
    // underscore typed where the name has a space.
    static bool NameMatches(const char* name, const char* typed);

    // The current loop's class, or -1 without one.
    int CurrentLoop() const;
    const Dlist<string>& GetWarnings() const { return m_warnings; }
    uint32_t GetStoredUnitBps() const { return m_unitBps; }
    int32_t GetRtDemand() const { return m_rtDemand; }
    MemberSet& GetChannel() { return m_channel; }

  protected:
    // Calls f(child) on every child; the next node is taken first.
    template <typename F>
    void ForEachChild(F f) {
        for (auto* node = m_children.First(); node;) {
            auto* next = m_children.Next(node);
            f(node->m_value);
            node = next;
        }
    }

  private:
    bool LegacyFairness() const;
    void PrintUsage(Writable* out) const;

    Value m_paramValues[kParamCount];
    Value m_statValues[kStatCount];
    ParamSet m_params;
    ParamSet m_stats;
    MemberSet m_channel;
    LoopCtrl m_loops[kLoopCount];
    LoopCtrl* m_curLoop = nullptr;
    Unit* m_parent = nullptr;
    bool m_leaf = true;
    string m_name;
    Dlist<Unit*> m_children;
    std::map<Unit*, Dlist<Unit*>::Node*> m_childIndex;
    Dlist<PriorityGroup*> m_priorityGroups;
    int32_t m_demand = 0;
    int32_t m_rtDemand = 0;
    bool m_cirEnabled = true;
    int32_t m_available = 0;
    uint32_t m_unitBps = 0;
    Dlist<Unit*> m_bonusList;
    std::map<Unit*, Dlist<Unit*>::Node*> m_bonusIndex;
    PriorityGroup* m_priorityGroup = nullptr;
    Dlist<string> m_warnings;
};

}  // namespace Morvane::GroupQoS
