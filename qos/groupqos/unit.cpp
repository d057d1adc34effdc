/*
 * Carries bandwidth down a tree: a unit takes an amount from its parent's priority group for the
 * selected loop, books it in m_available and hands that same balance on through its own groups.
 * SelectLoop comes first, because keys, demand and the CIR part of the limit are read through
 * m_curLoop. Allocate only books a grant, while Consume charges the credits and moves the key.
 * Reload turns parameters into rates, and ConfigureRates turns those into amounts per tick. Lists
 * hold the order of children and groups; the maps beside them find a child's or bonus member's
 * node without a walk.
 */
#include "qos/groupqos/unit.h"

#include <algorithm>
#include <cstdarg>

#include "foundation/options/group.h"

namespace Morvane::GroupQoS {
namespace {

// The tables of names, kinds and defaults, shared by every unit.
const ParamDef kParamDefs[Unit::kParamCount] = {
    {"cir_bps", Value(int32_t{0})},
    {"max_bps", Value(int32_t{-1})},
    {"priority", Value(int32_t{0})},
    {"cost", Value(1.0)},
    {"sticky_cir_enabled", Value(int32_t{0})},
    {"legacy_fairness", Value(int32_t{0})},
};

// Entries are positional and must stay in the order of StatIndex; the table above follows
// ParamIndex in the same way.
const ParamDef kStatDefs[Unit::kStatCount] = {
    {"num_requested", Value(int32_t{0})},   {"num_requested_rt", Value(int32_t{0})},
    {"num_no_bonus", Value(int32_t{0})},    {"num_bonus", Value(int32_t{0})},
    {"num_cir_not_met", Value(int32_t{0})}, {"num_request_not_met", Value(int32_t{0})},
    {"num_warning", Value(int32_t{0})},     {"unit_bps", Value(int32_t{0})},
    {"cir_slice", Value(int32_t{0})},       {"mir_slice", Value(int32_t{0})},
};

// Callers add or subtract in 64 bits first, so a sum past the range stops at its end instead of
// wrapping: 2147483647 + 10 stays 2147483647.
int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Charges a limited controller; credits may go into debt.
void Charge(RateCtrl& rate, int32_t amount) {
    // A credit of 100 charged 150 becomes -50, which GetLimit then reads as 0.
    if (rate.m_rate != -1) rate.m_credit = Saturate(int64_t{rate.m_credit} - amount);
}

// Splits a bit/s rate into whole units and a fraction per tick: 10000 at a unit_bps of 3000 gives
// 3 whole and 1000/3000, about 0.33. The divisor must not be 0; ConfigureRates returns before that
// can happen.
void Configure(RateCtrl& rate, uint32_t unit_bps) {
    if (rate.m_rate == -1) return;
    const int64_t whole = rate.m_rate / int64_t{unit_bps};
    rate.m_wholePerTick = Saturate(whole);
    // The remainder uses the unsaturated quotient, so the fraction stays below 1 even when the
    // whole part was cut to 32 bits.
    rate.m_fractionPerTick =
        static_cast<double>(rate.m_rate - int64_t{unit_bps} * whole) / unit_bps;
    rate.RandomPhase();
}

}  // namespace

Unit::Unit(const string& name)
    : m_params(kParamCount, m_paramValues, kParamDefs),
      m_stats(kStatCount, m_statValues, kStatDefs),
      m_name(name) {
    m_params.Reset();
    m_stats.Reset();
    // With -1 here, Charge skips the RT controller, and an RT grant costs MIR credit alone.
    GetRtRate().m_rate = -1;
}

Unit::~Unit() {
    // Leaving first takes this unit out of the parent's groups, list and index, which would
    // otherwise keep a pointer to a destroyed unit.
    if (m_parent) m_parent->RemoveChild(this);
    DetachAll();
}

// A class out of range clears the selection. SetKey, SetQueued and AdvanceKey then do nothing, and
// GetKey and GetLoopDemand answer 0.
void Unit::SelectLoop(int loop_class) {
    m_curLoop = loop_class >= 0 && loop_class < kLoopCount ? &m_loops[loop_class] : nullptr;
}

int Unit::CurrentLoop() const { return m_curLoop ? static_cast<int>(m_curLoop - m_loops) : -1; }

void Unit::ResetLoops() {
    for (LoopCtrl& loop : m_loops) loop.Reset();
}

void Unit::SetQueued(bool queued) {
    if (m_curLoop) m_curLoop->m_queued = queued;
}

void Unit::SetKey(uint32_t key) {
    if (m_curLoop) m_curLoop->m_key = key;
}

int32_t Unit::Allocate(int32_t offer) {
    // The loop demand is a target for the whole pass: grants of every loop
    // count against it.
    const int64_t remaining = std::max<int64_t>(int64_t{GetLoopDemand()} - m_available, 0);
    // With a loop demand of 100 and 60 already available, an offer of 70 is cut to 40; a limit of
    // 25 then makes the grant 25 and m_available 85. A negative offer counts as 0.
    offer = static_cast<int32_t>(std::clamp<int64_t>(offer, 0, remaining));
    const int32_t g = Grant(offer);
    if (g > 0) {
        Trace(5, "\n%s [Key=%u] Allocated %d", GetName(), GetKey(), g);
        if (m_parent) m_parent->Trace(7, "\n%s [Key=%u] Allocated %d", GetName(), GetKey(), g);
    }
    return g;
}

// Charges no credit, so a second call before Consume still sees the same limit.
int32_t Unit::Grant(int32_t amount) {
    const int32_t g = std::min(amount, GetLimit());
    m_available = Saturate(int64_t{m_available} + g);
    return g;
}

// Applies the same two cuts as Allocate without booking anything: demand 100, available 60 and
// limit 25 give 25.
int32_t Unit::GetRequest() {
    const int64_t lacking = std::max<int64_t>(int64_t{GetLoopDemand()} - m_available, 0);
    return static_cast<int32_t>(std::min<int64_t>(GetLimit(), lacking));
}

bool Unit::LegacyFairness() const {
    return m_parent && m_parent->GetParams().GetInt(kLegacyFairness) != 0;
}

void Unit::Consume(int32_t amount) {
    // Runs before the AdjustKey calls and SelectLoop below, while the loop that got the grant is
    // still the selected one.
    AdvanceKey(amount);
    const bool legacy = LegacyFairness() && m_priorityGroup;
    if (m_curLoop == &m_loops[kCirLoop]) {
        Charge(GetCirRate(), amount);
        if (legacy) {
            m_priorityGroup->AdjustKey(kRtLoop, this, amount);
            m_priorityGroup->AdjustKey(kBeLoop, this, amount);
            SelectLoop(kCirLoop);
        }
    } else if (m_curLoop == &m_loops[kRtLoop]) {
        Charge(GetRtRate(), amount);
        if (legacy) {
            m_priorityGroup->AdjustKey(kBeLoop, this, amount);
            SelectLoop(kCirLoop);
        }
    }
    // MIR bounds the loops together, so it is charged whichever is selected: a CIR grant of 10
    // takes 10 from both credits when both are limited.
    Charge(GetMirRate(), amount);
}

void Unit::AdvanceKey(int32_t amount) {
    // The step is weighted by cost: a grant of 10 moves the key by 20 at cost 2.0 and by 10 at
    // cost 1.0.
    if (m_curLoop) m_curLoop->AddToKey(GetCost() * static_cast<uint32_t>(amount));
}

void Unit::AddWarning(const char* text) {
    m_stats.IncInt(kNumWarning);
    // Deleting a node also unlinks it, which the draining loops in this class rely on. The counter
    // keeps rising: after 15 warnings it reads 15 while 11 texts remain.
    if (m_warnings.Count() >= kMaxWarnings) delete m_warnings.First();
    m_warnings.PushBack(new Dlist<string>::Node(string(text)));
}

void Unit::ClearWarnings() {
    m_stats.SetInt(kNumWarning, 0);
    while (auto* node = m_warnings.First()) delete node;
}

ParamSet& Unit::GetStats() {
    m_stats.SetInt(kStatUnitBps, static_cast<int32_t>(m_unitBps));
    m_stats.SetInt(kCirSlice, GetCirRate().m_wholePerTick);
    m_stats.SetInt(kMirSlice, GetMirRate().m_wholePerTick);
    return m_stats;
}

void Unit::VisitNmsStats(NmsStatsVisitor* visitor) {
    // The visitor is also called for a unit without a record, so it must accept null.
    if (visitor) visitor->Visit(GetNmsStats());
    ForEachChild([visitor](Unit* child) { child->VisitNmsStats(visitor); });
}

void Unit::ResetNmsStatsTree() {
    if (NmsStats* stats = GetNmsStats()) stats->Reset();
    ForEachChild([](Unit* child) { child->ResetNmsStatsTree(); });
}

void Unit::WalkChildren() {
    ForEachChild([](Unit* child) { child->WalkChildren(); });
}

void Unit::AddAvailable(int32_t amount) { m_available = Saturate(int64_t{m_available} + amount); }

void Unit::AddAvailableIfChild(int32_t amount) {
    if (m_parent) AddAvailable(amount);
}

void Unit::ReleasePriorityGroup(PriorityGroup* group) {
    for (auto* node = m_priorityGroups.First(); node; node = m_priorityGroups.Next(node)) {
        if (node->m_value == group) {
            RemovePriorityGroup(group);
            // The node was deleted by the call above, so the loop must not step on from it.
            return;
        }
    }
}

void Unit::TraceText(int level, const char* text) { m_channel.PutsLevel(level, text); }

void Unit::Trace(int level, const char* format, ...) {
    if (m_channel.IsEmpty()) return;
    va_list args;
    va_start(args, format);
    m_channel.VPrintfLevel(level, format, args);
    va_end(args);
}

bool Unit::Reload(Group* group) {
    m_params.Reset();
    if (group) {
        m_params.Load(group);
        if (const char* name = GroupGetText(group, "name", nullptr)) SetName(name);
    }
    // Also NaN: a cost must be a positive number to weigh anything.
    if (!(GetCost() > 0.0)) {
        AddWarning("Configuration for cost negative");
        m_params.SetValue(kCost, Value(1.0));
    }
    GetCirRate().m_rate = m_params.GetInt(kCirBps);
    GetMirRate().m_rate = m_params.GetInt(kMaxBps);
    // A priority changed from 0 to 5 no longer matches the group held, so the child is removed and
    // added again. The local copy is needed because RemoveChild clears m_parent.
    if (Unit* parent = m_parent) {
        if (!m_priorityGroup || m_priorityGroup != parent->FindPriorityGroup(GetPriority())) {
            parent->RemoveChild(this);
            parent->AddChild(this);
        }
    }
    // Comes last because GetUnitBps asks up through the parent, which must be in place again, and
    // because the rates must already be set.
    ConfigureRates(GetUnitBps());
    return true;
}

bool Unit::ParamsDiffer(Group* group) {
    for (int i = 0; i < kParamCount; ++i) {
        if (m_params.Differs(i, group)) return true;
    }
    return false;
}

// The clone gets no place in the tree: parent, children, demands, keys and m_available stay its
// own.
void Unit::CloneFrom(Unit* other) {
    if (other == nullptr) return;
    m_name = string::Concat(other->GetName(), "_Clone");
    m_params.CopyFrom(other->m_params);
    m_stats.CopyFrom(other->m_stats);
    for (int c = 0; c < kLoopCount; ++c) m_loops[c].m_rate.CopyFrom(&other->m_loops[c].m_rate);
}

void Unit::DetachAll() {
    while (auto* node = m_priorityGroups.First()) {
        PriorityGroup* group = node->m_value;
        // The node goes before the group, so a ReleasePriorityGroup call for that group during its
        // deletion would find nothing to delete twice.
        delete node;
        delete group;
    }
    while (auto* node = m_children.First()) {
        Unit* child = node->m_value;
        delete node;
        // The child still points at a group deleted above, so the pointer is cleared along with
        // the parent.
        child->SetPriorityGroup(nullptr);
        child->SetParent(nullptr);
    }
    m_childIndex.clear();
    while (auto* node = m_bonusList.First()) delete node;
    m_bonusIndex.clear();
}

PriorityGroup* Unit::FindPriorityGroup(int32_t priority) {
    for (auto* node = m_priorityGroups.First(); node; node = m_priorityGroups.Next(node)) {
        // Compares after the same cast that CreatePriorityGroup applies, so a negative priority
        // finds its group again.
        if (node->m_value->GetPriority() == static_cast<uint32_t>(priority)) return node->m_value;
    }
    return nullptr;
}

// An override can supply another kind of group. Null is allowed and makes AddChild return false.
PriorityGroup* Unit::CreatePriorityGroup(int32_t priority) {
    return new PriorityGroup(this, static_cast<uint32_t>(priority));
}

PriorityGroup* Unit::AddPriorityGroup(int32_t priority) {
    PriorityGroup* group = CreatePriorityGroup(priority);
    if (group == nullptr) return nullptr;
    auto* added = new Dlist<PriorityGroup*>::Node(group);
    for (auto* node = m_priorityGroups.First(); node; node = m_priorityGroups.Next(node)) {
        // Stops at the first group that is not higher: adding 5 to 7, 3 gives 7, 5, 3.
        if (node->m_value->GetPriority() <= group->GetPriority()) {
            m_priorityGroups.InsertBefore(added, node);
            return group;
        }
    }
    m_priorityGroups.PushBack(added);
    return group;
}

void Unit::RemovePriorityGroup(PriorityGroup* group) {
    for (auto* node = m_priorityGroups.First(); node; node = m_priorityGroups.Next(node)) {
        if (node->m_value == group) {
            delete node;
            break;
        }
    }
    delete group;
}

void Unit::SetUnitBpsTree(uint32_t value) {
    ConfigureRates(value);
    ForEachChild([value](Unit* child) { child->SetUnitBpsTree(value); });
}

void Unit::ConfigureRates(uint32_t unit_bps) {
    SetUnitBps(unit_bps);
    if (unit_bps == 0) return;
    Configure(GetCirRate(), unit_bps);
    Configure(GetMirRate(), unit_bps);
}

bool Unit::HasCirDemand() {
    const int64_t rate = GetCirRate().m_rate;
    // Needs a finite, positive rate: both 0 and the unlimited -1 keep the unit out of the CIR
    // loop.
    return rate > 0 && m_cirEnabled && m_loops[kCirLoop].m_loopDemand != 0;
}

bool Unit::HasRtDemand() { return m_loops[kRtLoop].m_loopDemand != 0; }

bool Unit::HasBeDemand() { return m_loops[kBeLoop].m_loopDemand != 0; }

// Reads each loop's own m_queued, since IsQueued answers only for the selected loop. Loop demands
// must be set beforehand, as a loop with 0 is passed over.
void Unit::EnterTables() {
    if (m_priorityGroup == nullptr) return;
    if (HasCirDemand() && !m_loops[kCirLoop].m_queued) m_priorityGroup->EnterTable(kCirLoop, this);
    if (HasRtDemand() && !m_loops[kRtLoop].m_queued) m_priorityGroup->EnterTable(kRtLoop, this);
    if (HasBeDemand() && !m_loops[kBeLoop].m_queued) m_priorityGroup->EnterTable(kBeLoop, this);
}

int32_t Unit::GetLimit() const {
    int32_t limit = kUnlimited;
    const RateCtrl& cir = m_loops[kCirLoop].m_rate;
    // With a CIR credit of 30 and a MIR credit of 20 the CIR loop gets 20; with MIR unlimited it
    // gets 30. Debt counts as 0.
    if (m_curLoop == &m_loops[kCirLoop] && cir.m_rate != -1) limit = std::max(cir.m_credit, 0);
    const RateCtrl& mir = m_loops[kBeLoop].m_rate;
    if (mir.m_rate != -1) limit = std::min(limit, std::max(mir.m_credit, 0));
    return limit;
}

int32_t Unit::GrantBonus(int32_t amount) {
    const int32_t x = std::min(amount, GetBonusLimit());
    ChargeBonus(x);
    return x;
}

// Books the amount at this unit and at each one above it. GrantBonus first cuts it to the least
// MIR credit on that same path, so no limited ancestor is driven into debt by it.
void Unit::ChargeBonus(int32_t amount) {
    Charge(GetMirRate(), amount);
    AddAvailable(amount);
    m_stats.IncInt(kNumBonus, amount);
    if (m_parent) m_parent->ChargeBonus(amount);
}

// Credits of 50, unlimited and 20 on the way up give 20; one ancestor in debt gives 0.
int32_t Unit::GetBonusLimit() const {
    int32_t limit = kUnlimited;
    for (const Unit* unit = this; unit; unit = unit->m_parent) {
        const RateCtrl& mir = unit->m_loops[kBeLoop].m_rate;
        if (mir.m_rate != -1) limit = std::min(limit, std::max(mir.m_credit, 0));
    }
    return limit;
}

bool Unit::AddChild(Unit* child) {
    if (child == nullptr) return false;
    if (Unit* other = child->GetParent(); other && other != this) {
        child->AddWarning("AddChild fail: differnt parent already control");
        other->RemoveChild(child);
    }
    // An existing child is not regrouped here; after a priority change it has to be removed and
    // added again, as Reload does.
    if (m_childIndex.count(child)) return true;
    PriorityGroup* group = FindPriorityGroup(child->GetPriority());
    if (group == nullptr) group = AddPriorityGroup(child->GetPriority());
    // The group is joined before the list and index are touched, so a refusal leaves no entry for
    // the child in either.
    if (group == nullptr || !group->AddRequester(child)) return false;
    child->SetPriorityGroup(group);
    m_leaf = false;
    auto* node = new Dlist<Unit*>::Node(child);
    m_children.PushBack(node);
    m_childIndex.emplace(child, node);
    child->SetParent(this);
    return true;
}

void Unit::RemoveChild(Unit* child) {
    const auto it = m_childIndex.find(child);
    if (it == m_childIndex.end()) return;
    // A group left empty deletes itself: the next node is taken first.
    for (auto* node = m_priorityGroups.First(); node;) {
        auto* next = m_priorityGroups.Next(node);
        // Asks each group instead of looking one up by priority: during Reload the child already
        // reports its new priority while still sitting in the old group.
        node->m_value->RemoveRequester(child);
        node = next;
    }
    // Frees the list node only; the child itself lives on.
    delete it->second;
    m_childIndex.erase(it);
    child->SetPriorityGroup(nullptr);
    child->SetParent(nullptr);
}

bool Unit::AddBonusMember(Unit* unit) {
    if (m_bonusIndex.count(unit)) return true;
    auto* node = new Dlist<Unit*>::Node(unit);
    m_bonusList.PushBack(node);
    m_bonusIndex.emplace(unit, node);
    return true;
}

void Unit::RemoveBonusMember(Unit* unit) {
    const auto it = m_bonusIndex.find(unit);
    if (it == m_bonusIndex.end()) return;
    delete it->second;
    m_bonusIndex.erase(it);
}

void Unit::SetRtDemand(int32_t value) { m_rtDemand = value < 0 ? kUnlimited : value; }

void Unit::SetDemand(int32_t value) { m_demand = value < 0 ? kUnlimited : value; }

void Unit::AddDemand(int32_t value) {
    const int64_t sum = int64_t{m_demand} + value;
    // An unlimited demand stays unlimited when more is added, because the 64-bit sum passes
    // kUnlimited and is cut back to it.
    m_demand = sum < 0 || sum > kUnlimited ? kUnlimited : static_cast<int32_t>(sum);
}

void Unit::TickRates() {
    GetCirRate().Tick();
    GetMirRate().Tick();
}

void Unit::AllocationStart() {
    Trace(7, "\n\n[%s] Allocation START, Available = %d ", GetName(), m_available);
}

void Unit::DistributeToPriorityGroups() {
    for (auto* node = m_priorityGroups.First(); node && HasAvailable();) {
        auto* next = m_priorityGroups.Next(node);
        // The balance is read anew for each group, so a lower one is offered only what is left at
        // its turn. The next node was taken before Run because a group left empty deletes itself.
        node->m_value->SetThreshold(GetAvailable());
        node->m_value->Run();
        node = next;
    }
}

// The whole-tree pass has no caller in the system; its slots keep the plain
// shape of one pass from the top: the groups served, then each child in turn.
void Unit::AllocateTree() {
    AllocationStart();
    DistributeToPriorityGroups();
}

// Like the four methods after it, this only passes the call down. An override must call it, or
// recurse itself, for the units below to be reached.
void Unit::Init() {
    ForEachChild([](Unit* child) { child->Init(); });
}

void Unit::DistributeToChildren() {
    ForEachChild([](Unit* child) { child->DistributeToChildren(); });
}

void Unit::ReturnUnallocated() {
    ForEachChild([](Unit* child) { child->ReturnUnallocated(); });
}

void Unit::Finish() {
    ForEachChild([](Unit* child) { child->Finish(); });
}

// Walks m_children, not m_bonusList, and grants nothing itself; bonus amounts are booked through
// GrantBonus.
void Unit::BonusLoop() {
    ForEachChild([](Unit* child) { child->BonusLoop(); });
}

}  // namespace Morvane::GroupQoS
