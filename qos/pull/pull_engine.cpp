/*
 * Fills each transmit slot with at most one buffer. PullDown walks a fixed order of sources, from
 * control messages and queued pushdowns through the slot's own layer and shared layers to
 * opportunistic messages, and stops at the first that delivers. The sources report through shared
 * members, m_result, m_resultLayer and m_bytes, which are valid during one pull; PullFromLayer
 * also rewrites m_context for the layer it asks. PushDown takes messages from the other side and
 * queues them or passes them on, depending on whether a pull is running. Reload builds the layers
 * from the options and starts the timer that ticks their rates.
 */
#include "qos/pull/pull_engine.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "qos/pull/opportunistic_sending.h"

namespace Morvane::QoS {

namespace {

// Constants such as kIsIdle address a row by position, in this table and the three below, so a new
// row needs its constant at the same place.
const ParamDef kLayerParamDefs[PullLayer::kParamCount] = {
    {"is_mesh", Value(0)},
    {"devoted_inroute_id", Value(0)},
    {"cross_share_enable", Value(1)},
};

const ParamDef kLayerStatDefs[PullLayer::kStatCount] = {
    {"data_bps", Value(0u)},
    {"OTA_bps", Value(0u)},
    {"num_pulldown", Value(0u)},
    {"num_pulldown_empty", Value(0u)},
    {"num_cannot_pulldown", Value(0u)},
    {"is_idle", Value(0)},
};

// ctrl_flush_timeout is derived: Reload overwrites any loaded value with flush_frame_factor times
// the frame length.
const ParamDef kParamDefs[PullEngine::kParamCount] = {
    {"local_qos_control", Value(0)},      {"demand_request_vrid", Value(1)},
    {"pushdown_restricted", Value(1)},    {"cross_share_enabled", Value(1)},
    {"max_num_share_try", Value(10)},     {"ctrl_flush_timeout", Value(200u)},
    {"stats_flush_timeout", Value(1000)}, {"flush_frame_factor", Value(2)},
};

const ParamDef kStatDefs[PullEngine::kStatCount] = {
    {"num_pulldown", Value(0u)},
    {"num_pushdown_during_pulldown", Value(0u)},
    {"latest_pushdown_during_pulldown_mssg_owner", Value("")},
    {"num_pushdown_force_to_go", Value(0u)},
    {"latest_pushdown_force_togo_mssg_owner", Value("")},
    {"num_pushdown_unrestricted_to_go", Value(0u)},
    {"latest_pushdown_unrestricted_togo_mssg_owner", Value("")},
    {"num_pushdown_restricted_queued", Value(0u)},
    {"latest_pushdown_restricted_queued_mssg_owner", Value("")},
    {"num_pushdown_failed", Value(0u)},
    {"pushdown_queue_depth", Value(0u)},
    {"tx_uncountable_bytes", Value(0u)},
    {"tx_num_active_mssg", Value(0u)},
    {"tx_num_from_pushdown_queue", Value(0u)},
    {"tx_num_opportunistic", Value(0u)},
    {"tx_num_waste", Value(0u)},
    {"tx_no_vrid_match", Value(0u)},
    {"ctrl_flush_count", Value(0u)},
    {"stats_flush_count", Value(0u)},
    {"slot_size", Value(0u)},
    {"default_vrid", Value(-1)},
    {"free_vrid", Value(-1)},
    {"share_disabled_by_timeplan", Value(0)},
    {"num_non_zero_demand", Value(0u)},
    {"latest_non_zero_demand", Value(0u)},
};

// Returned for a MIR rate of -1, so that the "credit above 0" test in PullFromLayer passes without
// a special case.
constexpr int32_t kUnlimitedCredit = 0x7FFFFFFF;

// The pool keeps releasers' names after the engine is gone.
const char* Intern(const char* name) {
    // Allocated once and never destroyed, so the pointers stay valid through static destruction.
    // Set elements don't move, so later inserts leave earlier pointers intact. A null name is
    // stored as "".
    static auto* names = new std::set<std::string>();
    return names->insert(name ? name : "").first->c_str();
}

// Digits only: an empty word, "-1" and "1a" are all rejected.
bool IsNumber(const char* word) {
    return *word && std::strspn(word, "0123456789") == std::strlen(word);
}

}  // namespace

PullLayer::PullLayer(uint32_t vr, PullEngine* engine)
    : Unit(string::Format("PullLayer_VR%d", static_cast<int>(vr))),
      m_vr(vr),
      m_engine(engine),
      m_params(kParamCount, m_paramValues, kLayerParamDefs),
      m_stats(kStatCount, m_statValues, kLayerStatDefs),
      m_allNode(this),
      m_stateNode(this) {
    m_params.Reset();
    m_stats.Reset();
}

// Without this the parent unit would keep a pointer to a deleted child.
PullLayer::~PullLayer() {
    if (GetParent()) GetParent()->RemoveChild(this);
}

// Entry for the priority tree. The offer is ignored; the answer is what the pull used up, or 0 if
// the layer was refused or had nothing.
int32_t PullLayer::Allocate(int32_t /*offer*/) { return m_engine->PullFromLayer(this, true); }

// m_idle is kept outside the set and copied in on reading, so a reader that bypasses this method
// sees a stale is_idle.
ParamSet* PullLayer::GetLocalStats() {
    m_stats.SetInt(kIsIdle, m_idle);
    return &m_stats;
}

string PullLayer::StatusText() const {
    return string::Format("%-4d %-9u %-8u %-8u [%-6s]\r\n", static_cast<int>(m_vr),
                          m_stats.GetUInt(kNumPulldown), m_stats.GetUInt(kDataBps),
                          m_stats.GetUInt(kOtaBps), m_idle ? "IDLE" : "ACTIVE");
}

void PullLayer::PrintLocalStatus(Writable* out) {
    if (out) out->Puts(StatusText().c_str());
}

// The reset comes first so that keys missing from the group fall back to their defaults. A null
// group gives all defaults, which SetDefaultVR relies on.
bool PullLayer::Reload(Group* group) {
    m_params.Reset();
    if (group) m_params.Load(group);
    return Unit::Reload(group);
}

void PullLayer::TickRates() {
    Unit::TickRates();
    if (m_idle) {
        m_engine->InvokeIdleVr(static_cast<uint16_t>(m_vr));
        // Tested again because the idle handler may have called ActivateVR, which clears m_idle;
        // the layer then goes on as an active one in the same tick.
        if (m_idle) return;
    }
    if (m_engine->IsLocalQosControl()) EnterTables();
}

void PullLayer::SetIdle(bool idle) {
    const bool was = m_idle != 0;
    m_idle = idle ? 1 : 0;
    // Acts on the change from busy to idle alone; a layer that was idle already is not entered a
    // second time.
    if (idle && !was && m_engine->IsLocalQosControl()) EnterTables();
}

void PullLayer::AddBytes(uint32_t data, uint32_t ota) {
    m_dataBytes += data;
    m_otaBytes += ota;
}

void PullLayer::UpdateRates(uint32_t elapsed_ms) {
    if (elapsed_ms != 0) {
        // Bytes times 8000 over milliseconds gives bits per second: 436 bytes in 1000 ms make
        // 3488. The product needs 64 bits, since 32 would overflow from 536,871 bytes on.
        m_stats.SetUInt(kDataBps, static_cast<uint32_t>(uint64_t{m_dataBytes} * 8000 / elapsed_ms));
        m_stats.SetUInt(kOtaBps, static_cast<uint32_t>(uint64_t{m_otaBytes} * 8000 / elapsed_ms));
    }
    // Cleared even when elapsed_ms is 0; the old rates then stay, and the bytes counted so far are
    // dropped.
    m_dataBytes = 0;
    m_otaBytes = 0;
}

int32_t PullLayer::GetMirCredit() {
    const GroupQoS::RateCtrl& mir = GetMirRate();
    return mir.m_rate == -1 ? kUnlimitedCredit : mir.m_credit;
}

// Credit may go negative: 100 left and 436 charged leaves -336, and the layer is refused direct
// pulls until its credit is above 0 again. An unlimited rate is never charged.
void PullLayer::ChargeMir(int32_t bytes) {
    GroupQoS::RateCtrl& mir = GetMirRate();
    if (mir.m_rate == -1) return;
    // Computed in 64 bits and held at INT32_MIN, so a deep debt cannot wrap round into a large
    // credit.
    const int64_t left = int64_t{mir.m_credit} - bytes;
    mir.m_credit = static_cast<int32_t>(std::max<int64_t>(left, INT32_MIN));
}

// The unit rate starts from the default 200 ms control period, 8000 / 200 = 40 bps for one byte a
// period; Reload recomputes it.
PullEngine::PullEngine(OpportunisticSending::Manager* manager)
    : Unit(string("PullDown Engine")),
      Protocol(string("PullDown Engine")),
      Demand::Interface(string("Pull Engine")),
      Timer::Periodic("PullDown Engine"),
      m_params(kParamCount, m_paramValues, kParamDefs),
      m_stats(kStatCount, m_statValues, kStatDefs),
      m_manager(manager),
      m_pushDownQueue(string("PullDown PushDown Queue")),
      m_unitBps(8000 / 200),
      m_usage(string::Concat(Unit::ConsoleUsage(), "|reset|opmgr|vr {ID|*}")) {
    m_params.Reset();
    m_stats.Reset();
}

// The timer stops first, so that no tick walks the layers while they are being deleted. Layers go
// next, while the lists their nodes sit in still exist.
PullEngine::~PullEngine() {
    Timer::Periodic::Deactivate();
    while (auto* node = m_all.First()) RemoveLayer(node->m_value);
    // The queue's name dies with the engine, so the buffers are released under an interned copy.
    const char* releaser = Intern(m_pushDownQueue.GetName().c_str());
    while (MssgBuf* buffer = m_pushDownQueue.First()) {
        m_pushDownQueue.Remove(buffer);
        MssgBuf::Release(buffer, releaser);
    }
    m_idleVr.Release();
}

// m_forceLocal wins over the parameter, so local control can be on even with local_qos_control at
// 0.
bool PullEngine::IsLocalQosControl() const {
    return m_forceLocal || m_params.GetInt(kLocalQosControl) != 0;
}

ParamSet* PullEngine::GetLocalStats() {
    m_stats.SetUInt(kPushdownQueueDepth, m_pushDownQueue.Count());
    m_stats.SetUInt(kSlotSize, m_slotSize);
    m_stats.SetInt(kDefaultVrid, m_defaultVr);
    m_stats.SetInt(kFreeVrid, m_freeVr);
    m_stats.SetInt(kShareDisabledByTimeplan, m_shareDisabled ? 1 : 0);
    return &m_stats;
}

void PullEngine::InvokeIdleVr(uint16_t vr) {
    if (m_idleVr) m_idleVr.invoke(vr);
}

// A layer already in the active list keeps its position, which preserves the rotation SharePass
// sets up. The node is unlinked before it is pushed, as it can sit in one list at a time.
void PullEngine::MoveToActive(PullLayer* layer) {
    layer->m_idle = 0;
    Dlist<PullLayer*>::Node* node = &layer->m_stateNode;
    if (node->m_list == &m_active) return;
    if (node->m_list) node->m_list->Remove(node);
    m_active.PushBack(node);
}

// Goes through SetIdle, and not straight to m_idle, so that the change to idle also triggers the
// table entry under local control.
void PullEngine::MoveToIdle(PullLayer* layer) {
    layer->SetIdle(true);
    Dlist<PullLayer*>::Node* node = &layer->m_stateNode;
    if (node->m_list == &m_idleList) return;
    if (node->m_list) node->m_list->Remove(node);
    m_idleList.PushBack(node);
}

void PullEngine::TakeActive() {
    if (m_manager == nullptr) return;
    if (MssgBuf* buffer = m_manager->PullActive()) {
        m_stats.IncUInt(kTxNumActiveMssg);
        m_bytes += buffer->m_length;
        m_result = buffer;
    }
}

// Takes the oldest queued message. False means the queue was empty and m_result is unchanged.
bool PullEngine::TakePushDown() {
    MssgBuf* buffer = m_pushDownQueue.First();
    if (buffer == nullptr) return false;
    m_pushDownQueue.Remove(buffer);
    m_stats.IncUInt(kTxNumFromPushdownQueue);
    m_bytes += buffer->m_length;
    m_result = buffer;
    return true;
}

// Returns the buffer for one slot, which the caller then owns, or null for a wasted slot. The
// context is the slot's descriptor; null stands for a slot of the default VR with reliable traffic
// allowed.
MssgBuf* PullEngine::PullDown(void* context) {
    m_stats.IncUInt(kNumPulldown);
    // m_bytes was zeroed at the end of the last pull, so what it holds now is what PushDown passed
    // to the lower layer in between.
    m_stats.IncUInt(kTxUncountableBytes, m_bytes);
    // While this is false, PushDown sends directly instead of queueing.
    m_outsidePull = false;
    m_bytes = 0;
    m_result = nullptr;
    m_resultLayer = nullptr;

    m_descriptor = static_cast<uint8_t*>(context);
    // Layers are tried on this working request, whose VR field changes from one to the next; the
    // caller's descriptor is written at byte 2 alone.
    m_context = PullRequest();
    if (m_descriptor) {
        m_context.CopyFrom(m_descriptor);
    } else {
        m_context.SetByte0(1);
        m_context.SetReliableAllowed(true);
        m_context.SetField(0, static_cast<uint16_t>(m_defaultVr));
    }
    const int32_t slot_vr = m_context.GetField(0);
    const bool local = IsLocalQosControl();
    const bool free_slot = slot_vr == m_freeVr;

    // Control messages come first in slots of the demand VR, the one for which GetDemand reports
    // their backlog. Under local control any slot will do.
    if (!Placed() && (slot_vr == m_params.GetInt(kDemandRequestVrid) || local)) TakeActive();
    // Queued pushdowns go ahead of layer traffic in free and default VR slots; in slots of other
    // VRs they wait until the slot's own layer has had its turn.
    if (!Placed() && !m_pushDownQueue.IsEmpty() && (free_slot || slot_vr == m_defaultVr || local)) {
        TakePushDown();
    }
    if (!Placed()) {
        if (local) {
            // The tree picks the layer and comes back through PullLayer::Allocate, which leaves
            // the buffer in m_result.
            SetAvailable(kTreeSlotUnits);
            DistributeToPriorityGroups();
        } else if (!free_slot) {
            if (PullLayer* layer = FindLayer(static_cast<uint32_t>(slot_vr))) {
                PullFromLayer(layer, false);
            } else {
                m_stats.IncUInt(kTxNoVridMatch);
            }
        }
    }
    // The slot's own traffic came up empty, so control and queued messages may now use a slot of
    // any VR.
    if (!Placed()) {
        TakeActive();
        if (!Placed()) TakePushDown();
    }
    // Local control shares regardless of the settings. Otherwise the time plan can forbid sharing
    // altogether, while cross_share_enabled = 0 still lets free slots be shared.
    if (!Placed() &&
        (local || (!m_shareDisabled && (free_slot || m_params.GetInt(kCrossShareEnabled) != 0)))) {
        SharePass(m_active);
        // Idle means that an earlier pull found nothing; traffic may have arrived since, so these
        // layers are asked too, after the active ones.
        if (!Placed()) SharePass(m_idleList);
    }
    // Reaches the default layer even when sharing is disabled or that layer opts out of it, so a
    // free slot still has somewhere to go.
    if (!Placed() && free_slot && m_defaultVr >= 0) {
        if (PullLayer* layer = FindLayer(static_cast<uint32_t>(m_defaultVr))) {
            PullFromLayer(layer, false);
        }
    }
    // Last on purpose: opportunistic messages ride just in slots that would otherwise go empty,
    // and can wait as long as the remote is saturated.
    if (!Placed() && m_manager) {
        if (MssgBuf* buffer = m_manager->PullOpportunistic()) {
            m_stats.IncUInt(kTxNumOpportunistic);
            m_bytes += buffer->m_length;
            m_result = buffer;
        }
    }
    if (!Placed()) m_stats.IncUInt(kTxNumWaste);

    // The writer below reads byte 2 as the carrier of the burst: mesh only
    // for the traffic of a mesh VR.
    if (m_descriptor) {
        // m_resultLayer is null for control, pushdown and opportunistic messages, so these are
        // marked 0 as well.
        m_descriptor[2] = m_resultLayer && m_resultLayer->IsMesh() ? 1 : 0;
    }
    // Saved before the per-pull state is cleared. Leaving m_bytes set here would count this slot's
    // bytes as uncountable in the next pull.
    MssgBuf* result = m_result;
    m_outsidePull = true;
    m_bytes = 0;
    m_result = nullptr;
    m_resultLayer = nullptr;
    m_descriptor = nullptr;
    return result;
}

// Asks one layer for a buffer and returns what the tree should deduct, or 0 if nothing came. The
// VR field is restored on both exits, because callers go on to try other layers; byte 2 needs no
// restoring, as each call sets it again.
int32_t PullEngine::PullFromLayer(PullLayer* layer, bool through_tree) {
    const uint16_t saved_vr = m_context.GetField(0);
    m_context.SetField(0, static_cast<uint16_t>(layer->m_vr));
    m_context.SetByte2(layer->IsMesh() ? 1 : 0);
    const bool local = IsLocalQosControl();

    bool allowed = true;
    // The tree path is bounded by the group's limit, the direct path by MIR credit. When the time
    // plan disables sharing and control is not local, neither applies and the plan alone decides.
    if (through_tree) {
        allowed = layer->GetLimit() > 0;
    } else if (!(m_shareDisabled && !local)) {
        allowed = layer->GetMirCredit() > 0;
    }
    if (allowed && layer->IsMesh() && m_context.GetField(2) == 0) allowed = false;
    // 0 means that the layer is not tied to an inroute; any other value must match the slot's
    // field 1.
    const uint32_t devoted = layer->GetDevotedInroute();
    if (allowed && devoted != 0 && m_context.GetField(1) != devoted) allowed = false;
    // A refusal says nothing about waiting traffic, so the layer is not moved to idle here, unlike
    // after an empty pull.
    if (!allowed) {
        layer->m_stats.IncUInt(PullLayer::kNumCannotPulldown);
        m_context.SetField(0, saved_vr);
        return 0;
    }

    MssgBuf* buffer = m_upper ? m_upper->PullDown(m_context.m_bytes) : nullptr;
    int32_t answer = 0;
    if (buffer) {
        const uint32_t placed = buffer->m_length;
        m_bytes += placed;
        m_result = buffer;
        m_resultLayer = layer;
        layer->m_stats.IncUInt(PullLayer::kNumPulldown);
        layer->Trace(5, "\n%s released %d bytes", layer->GetName(), static_cast<int>(placed));
        Trace(7, "\n%s released %d bytes", layer->GetName(), static_cast<int>(placed));
        MoveToActive(layer);
        // A slot costs its full size however little it carries: 60 bytes in a 436-byte slot count
        // as 60 data bytes but 436 over the air and against MIR.
        const uint32_t charged = std::max(placed, m_slotSize);
        layer->AddBytes(placed, charged);
        if (!through_tree)
            layer->ChargeMir(static_cast<int32_t>(std::min<uint32_t>(charged, INT32_MAX)));
        // Even a short buffer answers with the whole slot size, so the tree sees the slot as used.
        // With no slot size set, the buffer's length is used.
        answer =
            static_cast<int32_t>(std::min<uint32_t>(m_slotSize ? m_slotSize : placed, INT32_MAX));
    } else {
        layer->m_stats.IncUInt(PullLayer::kNumPulldownEmpty);
        MoveToIdle(layer);
    }
    m_context.SetField(0, saved_vr);
    return answer;
}

// Offers the slot round the list, each layer moved to the back before it is asked. With 0 and 2 in
// the list, VR 0 is asked first and the next pass starts at VR 2. A layer that does not share
// still uses up a try, and max_num_share_try of 0 or less means no tries.
void PullEngine::SharePass(Dlist<PullLayer*>& list) {
    const int32_t most = m_params.GetInt(kMaxNumShareTry);
    const uint32_t tries =
        std::min<uint32_t>(list.Count(), most > 0 ? static_cast<uint32_t>(most) : 0);
    // PullFromLayer can move the layer to the other list, so the loop takes the head afresh each
    // time instead of following next pointers, and checks for an empty list.
    for (uint32_t i = 0; i < tries && !Placed() && !list.IsEmpty(); ++i) {
        auto* node = list.First();
        list.Remove(node);
        list.PushBack(node);
        PullLayer* layer = node->m_value;
        if (layer->CrossShareEnabled()) PullFromLayer(layer, false);
    }
}

void PullEngine::NoteOwner(int counter, int owner_stat, const MssgBuf* buffer) {
    m_stats.IncUInt(counter);
    m_stats.SetValue(owner_stat, Value(buffer->m_owner ? buffer->m_owner : ""));
}

bool PullEngine::PassDown(MssgBuf* buffer) {
    // Read before the buffer is handed over, as the lower layer may have let go of it by the time
    // PushDown returns.
    const uint32_t length = buffer->m_length;
    if (m_lower == nullptr || !m_lower->PushDown(buffer)) {
        m_stats.IncUInt(kNumPushdownFailed);
        return false;
    }
    m_bytes += length;
    return true;
}

// True means the message was queued or accepted by the lower layer. The checks are ordered: during
// a pull it goes straight down, then the force-to-go flag bypasses the queue, then restriction
// queues it, and otherwise it passes down.
bool PullEngine::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (!m_outsidePull) {
        NoteOwner(kNumPushdownDuringPulldown, kLatestPushdownDuringPulldownOwner, buffer);
        return PassDown(buffer);
    }
    if (buffer->m_flags & kFlagForceToGo) {
        NoteOwner(kNumPushdownForceToGo, kLatestPushdownForceToGoOwner, buffer);
        return PassDown(buffer);
    }
    if (m_params.GetInt(kPushdownRestricted) != 0) {
        // The queue is bounded. At the limit the new message is refused and the older ones keep
        // their places.
        if (m_pushDownQueue.Count() >= kMaxPushDownDepth) {
            m_stats.IncUInt(kNumPushdownFailed);
            return false;
        }
        NoteOwner(kNumPushdownRestrictedQueued, kLatestPushdownRestrictedQueuedOwner, buffer);
        m_pushDownQueue.PushBack(buffer);
        return true;
    }
    NoteOwner(kNumPushdownUnrestrictedToGo, kLatestPushdownUnrestrictedToGoOwner, buffer);
    return PassDown(buffer);
}

// Just the demand VR asks for capacity for control messages; other VRs get 0. The three output
// pointers are left untouched.
uint32_t PullEngine::GetDemand(uint16_t vr, bool* /*feather*/, uint32_t* /*rt*/,
                               bool* /*trigger*/) {
    if (static_cast<int32_t>(vr) != m_params.GetInt(kDemandRequestVrid) || m_manager == nullptr) {
        return 0;
    }
    const uint32_t demand = m_manager->GetActiveDemand();
    if (demand != 0) {
        m_stats.IncUInt(kNumNonZeroDemand);
        m_stats.SetUInt(kLatestNonZeroDemand, demand);
    }
    return demand;
}

void PullEngine::OnTimeout(uint32_t now) {
    m_stats.IncUInt(kCtrlFlushCount);
    const uint32_t elapsed = now - m_lastUpdate;
    const int32_t stats_period = m_params.GetInt(kStatsFlushTimeout);
    // Strictly greater: with a 200 ms tick and a 1000 ms period, the tick at 1000 is not yet due
    // and the one at 1200 is. Rates use the real elapsed time, so the extra tick does not distort
    // them.
    const bool due = static_cast<int64_t>(elapsed) > stats_period;
    if (due) {
        m_lastUpdate = now;
        m_stats.IncUInt(kStatsFlushCount);
    }
    for (auto* node = m_all.First(); node;) {
        auto* next = m_all.Next(node);
        PullLayer* layer = node->m_value;
        layer->TickRates();
        if (due) layer->UpdateRates(elapsed);
        node = next;
    }
}

// Applies parameters, then layers, then the physical remote's group, and restarts the timer last.
// An early false return does not undo the steps already taken.
bool PullEngine::Reload(Options* options, const char* vr_prefix, const char* pr_group) {
    if (options == nullptr) return false;
    m_params.Reset();
    m_params.LoadGroup(options, "PULL_ENGINE");
    // The product is taken in 64 bits and kept at 10 ms or more. Factor 2 with a 100 ms frame
    // gives 200 ms, and a frame length of 0 gives 10 ms.
    const int64_t product = int64_t{m_params.GetInt(kFlushFrameFactor)} * m_frameLength;
    const uint32_t ctrl = static_cast<uint32_t>(std::clamp<int64_t>(product, 10, INT32_MAX));
    m_params.SetUInt(kCtrlFlushTimeout, ctrl);
    m_unitBps = 8000 / ctrl;
    // Statistics are flushed from the control tick, so their period cannot usefully be shorter
    // than it.
    if (m_params.GetInt(kStatsFlushTimeout) < static_cast<int64_t>(ctrl)) {
        m_params.SetInt(kStatsFlushTimeout, static_cast<int32_t>(ctrl));
    }

    if (vr_prefix) {
        // Marks the VRs that have a section; layers without one are removed below, even one made
        // by SetDefaultVR. GetOrCreateLayer refuses ids from kMaxLayers up, which keeps the index
        // in range.
        bool named[kMaxLayers] = {};
        Dlist<Group*> groups;
        options->ListSubGroups(vr_prefix, groups);
        for (auto* node = groups.First(); node; node = groups.Next(node)) {
            Group* group = node->m_value;
            int32_t id = 0;
            if (!GroupGetInt(group, "virtual_remote_id", &id, 0)) {
                TracePrintf("PullEngine::Reload - [%s] missing key virtual_remote_id\n",
                            group->GetName());
                return false;
            }
            PullLayer* layer = id >= 0 ? GetOrCreateLayer(static_cast<uint32_t>(id)) : nullptr;
            if (layer == nullptr || !layer->Reload(group)) {
                TracePrintf("PullEngine::Reload - Fail to update pull layer for VR %d\n", id);
                return false;
            }
            named[id] = true;
        }
        for (auto* node = m_all.First(); node;) {
            auto* next = m_all.Next(node);
            if (!named[node->m_value->m_vr]) RemoveLayer(node->m_value);
            node = next;
        }
    }

    if (!Unit::Reload(pr_group ? options->FindGroup(pr_group) : nullptr)) {
        TracePrintf("PullEngine::Reload - Fail to reload Physical Remote QoS\n");
        return false;
    }
    // The demand VR needs a layer. If it has none, the most recently created layer takes the role:
    // with layers 0 and 2 and a demand VR of 1, it becomes 2.
    const int32_t demand_vr = m_params.GetInt(kDemandRequestVrid);
    if (demand_vr < 0 || FindLayer(static_cast<uint32_t>(demand_vr)) == nullptr) {
        TracePrintf("PullEngine::Reload() - No VR found for demand_request_vrid = %d\n", demand_vr);
        if (auto* last = m_all.Last()) {
            m_params.SetInt(kDemandRequestVrid, static_cast<int32_t>(last->m_value->m_vr));
        }
    }
    Timer::Periodic::Deactivate();
    return Timer::Periodic::Start(ctrl);
}

void PullEngine::SetSlotSize(uint32_t bytes) {
    m_slotSize = bytes;
    if (m_manager) m_manager->SetBurstSize(bytes);
}

// The frame length is recorded in any case, but the timer restarts just for a new period above 10
// ms. Factor 2 and a 45 ms frame give a 90 ms tick.
void PullEngine::SetFrameLength(uint32_t ms) {
    m_frameLength = ms;
    Demand::Interface::SetFrameLength(ms);
    const int64_t product = int64_t{m_params.GetInt(kFlushFrameFactor)} * ms;
    if (product == m_params.GetUInt(kCtrlFlushTimeout) || product <= 10) return;
    const uint32_t ctrl = static_cast<uint32_t>(std::min<int64_t>(product, INT32_MAX));
    m_params.SetUInt(kCtrlFlushTimeout, ctrl);
    if (m_params.GetInt(kStatsFlushTimeout) < static_cast<int64_t>(ctrl)) {
        m_params.SetInt(kStatsFlushTimeout, static_cast<int32_t>(ctrl));
    }
    Timer::Periodic::Deactivate();
    Timer::Periodic::Start(ctrl);
}

// Makes sure the default VR has a layer even before any options are loaded; an existing layer
// keeps its parameters. An id from kMaxLayers up is recorded but gets no layer.
void PullEngine::SetDefaultVR(uint32_t vr) {
    m_defaultVr = static_cast<int32_t>(vr);
    if (FindLayer(vr) == nullptr) {
        if (PullLayer* layer = GetOrCreateLayer(vr)) layer->Reload(nullptr);
    }
}

// Creates no layer: PullDown compares the slot with this id before it looks for one.
void PullEngine::SetFreeVR(uint32_t vr) { m_freeVr = static_cast<int32_t>(vr); }

void PullEngine::SetShareDisabledByTimeplan(bool disabled) { m_shareDisabled = disabled; }

// The low 16 bits are the VR, so 0x10002 activates VR 2. An unknown VR is ignored.
void PullEngine::ActivateVR(uint32_t vr) {
    if (PullLayer* layer = FindLayer(vr & 0xFFFF)) MoveToActive(layer);
}

// Returns the existing layer, or null from kMaxLayers up. A new layer starts in the active list,
// so it is offered shared slots at once, and lives until RemoveLayer.
PullLayer* PullEngine::GetOrCreateLayer(uint32_t vr) {
    if (vr >= kMaxLayers) return nullptr;
    if (m_layers[vr]) return m_layers[vr];
    auto* layer = new PullLayer(vr, this);
    m_all.PushBack(&layer->m_allNode);
    m_active.PushBack(&layer->m_stateNode);
    AddChild(layer);
    m_layers[vr] = layer;
    return layer;
}

// The table entry is cleared before the delete, so FindLayer cannot return a dead layer.
void PullEngine::RemoveLayer(PullLayer* layer) {
    if (layer == nullptr) return;
    if (layer->m_vr < kMaxLayers && m_layers[layer->m_vr] == layer) m_layers[layer->m_vr] = nullptr;
    delete layer;  // its nodes leave the lists, the unit leaves the tree
}

bool PullEngine::IsMeshVR(uint32_t vr) const {
    const PullLayer* layer = FindLayer(vr);
    return layer && layer->IsMesh();
}

void PullEngine::PrintLocalStatus(Writable* out) {
    if (out == nullptr) return;
    out->Printf("Num VR   = %u\t%u [ACTIVE] %u [IDLE]\r\nPullDown = %u\r\n", m_all.Count(),
                m_active.Count(), m_idleList.Count(), m_stats.GetUInt(kNumPulldown));
    out->Printf("%-4s %-9s %-8s %-8s %-8s\r\n", "VRID", "PullDown", "DATA_BPS", "OTA_BPS",
                "STATUS");
    for (auto* node = m_all.First(); node; node = m_all.Next(node)) {
        out->Puts(node->m_value->StatusText().c_str());
    }
}

int PullEngine::Console(Writable* out, int argc, const char* const argv[]) {
    if (out == nullptr) return 0;
    if (argc < 1 || argv == nullptr) {
        out->Printf("Usage:\t%s", ConsoleUsage());
        return 0;
    }
    const char* word = argv[0];
    if (std::strcmp(word, "reset") == 0) {
        // Resets the layers' counters; the engine's own keep running.
        for (auto* node = m_all.First(); node; node = m_all.Next(node)) {
            node->m_value->m_stats.Reset();
        }
        return 0;
    }
    if (std::strcmp(word, "opmgr") == 0) {
        if (m_manager) m_manager->Console(out, argc - 1, argv + 1);
        return 0;
    }
    if (std::strcmp(word, "vr") == 0) {
        if (argc < 2) return 0;
        if (std::strcmp(argv[1], "*") == 0) {
            for (auto* node = m_all.First(); node;) {
                auto* next = m_all.Next(node);
                node->m_value->Console(out, argc - 2, argv + 2);
                node = next;
            }
        } else if (IsNumber(argv[1])) {
            // A number too large for the type saturates in strtoul and so fails the kMaxLayers
            // test like any other unknown VR.
            const unsigned long vr = std::strtoul(argv[1], nullptr, 10);
            if (PullLayer* layer =
                    vr < kMaxLayers ? FindLayer(static_cast<uint32_t>(vr)) : nullptr) {
                layer->Console(out, argc - 2, argv + 2);
            } else {
                out->Printf("Invalid VR ID\n");
            }
        }
        return 0;
    }
    return Unit::Console(out, argc, argv);
}

// Adapter between a console command and the engine: the untyped pointer must be a PullEngine. The
// first word is the command itself and is dropped, so a bare command reaches Console with no words
// and prints the usage.
int PullEngineCommand(void* engine, Writable* session, int argc, const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    if (session == nullptr) return 0;
    if (engine == nullptr) {
        session->Printf("Invalid Pull Engine\r\n");
        return 0;
    }
    return static_cast<PullEngine*>(engine)->Console(session, argc - 1, argv + 1);
}

}  // namespace Morvane::QoS
