#include "qos/distributor/core.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/core/hex_dump.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/random_below.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "qos/distributor/buffer_words.h"
#include "qos/distributor/header.h"
#include "qos/distributor/packet_id_mgr.h"

namespace Morvane::QoS::Distributor {

namespace {

constexpr uint32_t kTypeCount = 4;

const char* const kTypeNames[kTypeCount] = {"PP_DISTRIBUTOR", "REMOTE_DISTRIBUTOR",
                                            "GENERIC_DISTRIBUTOR", "MULTICAST_DISTRIBUTOR"};
const char* const kVrGroups[kTypeCount] = {"DOWNSTREAM_VR", "UPSTREAM_VR", "", "MULTICAST_VR"};
const char* const kChopGroups[kTypeCount] = {"DISTRIBUTOR_CHOPPER", "DISTRIBUTOR_CHOPPER",
                                             "DISTRIBUTOR_CHOPPER",
                                             "MULTICAST_DISTRIBUTOR_CHOPPER"};

#define MRV_CORE_PARAMS(flush, reliable, add)                                        \
    {                                                                                \
        {"flush_timeout", Value(flush)}, {"reliable_scale_factor", Value(reliable)}, \
            {"unreliable_scale_factor", Value(1.0)},                                 \
            {"demand_smoothing_scale_factor", Value(1.0)},                           \
            {"notify_byte_threshhold", Value(1600)}, {"request_mode", Value(0)}, {   \
            "request_add", Value(add)                                                \
        }                                                                            \
    }

const ParamDef kParamDefs[kTypeCount][Core::kParamCount] = {
    MRV_CORE_PARAMS(100, 1.05, 0),
    MRV_CORE_PARAMS(100, 1.05, 5),
    MRV_CORE_PARAMS(1000, 1.0, 300),
    MRV_CORE_PARAMS(1000, 1.0, 300),
};
#undef MRV_CORE_PARAMS

const ParamDef kChopParamDefs[kTypeCount][Core::kChopParamCount] = {
    {{"tx_passthru", Value(1)}, {"rx_passthru", Value(0)}, {"max_efficiency", Value(0)}},
    {{"tx_passthru", Value(0)}, {"rx_passthru", Value(1)}, {"max_efficiency", Value(1)}},
    {{"tx_passthru", Value(1)}, {"rx_passthru", Value(1)}, {"max_efficiency", Value(0)}},
    {{"tx_passthru", Value(1)}, {"rx_passthru", Value(1)}, {"max_efficiency", Value(0)}},
};

const ParamDef kStatDefs[Core::kStatCount] = {
    {"depth_demand", Value(0)},
    {"rate_demand", Value(0)},
    {"payload_size", Value(0)},
    {"num_pushup", Value(0)},
    {"num_pulldown", Value(0)},
    {"num_empty", Value(0)},
    {"num_sl_out_of_limit", Value(0)},
    {"num_sl_rejoin", Value(0)},
    {"num_pushdown_no_sl_accept", Value(0)},
};

// A type above the table takes the PP defaults.
uint32_t DefaultsOf(uint32_t type) { return type < kTypeCount ? type : PP_DISTRIBUTOR; }

string NameOf(uint32_t type, uint32_t vr_id) {
    return string::Format("%s_VR%u", DistributorTypeName(type).c_str(), vr_id);
}

// The pool keeps releasers' names after the core is gone.
const char* Intern(const char* name) {
    static auto* names = new std::set<std::string>();
    return names->insert(name ? name : "").first->c_str();
}

uint32_t CeilDiv(uint64_t value, uint64_t divisor) {
    return static_cast<uint32_t>(std::min<uint64_t>((value + divisor - 1) / divisor, UINT32_MAX));
}

}  // namespace

string DistributorTypeName(uint32_t type) {
    return string(type < kTypeCount ? kTypeNames[type] : "INVALID_DISTRIBUTOR");
}

string VirtualRemoteGroupName(uint32_t type) {
    return string(type < kTypeCount ? kVrGroups[type] : "");
}

string ChopperGroupName(uint32_t type) {
    return string(type < kTypeCount ? kChopGroups[type] : "");
}

Core::Core(PacketIdMgr* id_mgr, uint32_t type, uint32_t vr_id, uint8_t mesh)
    : Unit(NameOf(type, vr_id)),
      Protocol(NameOf(type, vr_id)),
      Demand::Interface(NameOf(type, vr_id)),
      Timer::Periodic(NameOf(type, vr_id).c_str()),
      m_params(kParamCount, m_paramValues, kParamDefs[DefaultsOf(type)]),
      m_stats(kStatCount, m_statValues, kStatDefs),
      m_chopParams(kChopParamCount, m_chopParamValues, kChopParamDefs[DefaultsOf(type)]),
      m_chopStats(kChopStatCount, m_chopStatValues, kChopStatDefs),
      m_idMgr(id_mgr),
      m_type(type),
      m_vrId(vr_id),
      m_mesh(mesh),
      m_cbwfq(std::make_unique<GroupQoS::PriorityGroup>(this, 0)),
      m_bestEffort(std::make_unique<GroupQoS::PriorityGroup>(this, 0)) {
    m_params.Reset();
    m_stats.Reset();
    m_chopParams.Reset();
    m_chopStats.Reset();
    m_cbwfq->SetName("CBWFQ");
    m_bestEffort->SetName("BESTEFFORT");
}

Core::~Core() {
    Timer::Periodic::Deactivate();
    for (uint32_t id = 0; id < kMaxServiceLevels; ++id) {
        ServiceLevel* level = m_levels[id];
        m_levels[id] = nullptr;
        delete level;
    }
    while (auto* node = m_levelList.First()) delete node;
    m_assemblers.clear();
    while (auto* node = m_schedule.First()) delete node;
}

void Core::PrintStatusTree(const char* indent, Writable* out) {
    if (out == nullptr) return;
    Unit::PrintStatusTree(indent, out);
    const string inner = string::Concat(indent ? indent : "", " ");
    m_cbwfq->PrintStatus(inner.c_str(), out);
    m_bestEffort->PrintStatus(inner.c_str(), out);
}

bool Core::AddChild(Unit* child) {
    if (child == nullptr || child->GetUnitType() != ServiceLevel::kUnitType) {
        TracePrintf("%s Can not accept child %s who is not service level type\n", GetName(),
                    child ? child->GetName() : "X");
        return false;
    }
    const bool added = Unit::AddChild(child);
    if (!added) return false;
    const char* type = static_cast<ServiceLevel*>(child)->GetTypeText();
    GroupQoS::PriorityGroup* target = nullptr;
    if (std::strcmp(type, "cost_based") == 0) target = m_cbwfq.get();
    if (std::strcmp(type, "best_effort") == 0) target = m_bestEffort.get();
    if (target == nullptr || target->HasRequester(child)) return added;
    // The group may delete itself when the child was its last requester.
    if (GroupQoS::PriorityGroup* own = FindPriorityGroup(child->GetPriority()))
        own->RemoveRequester(child);
    if (target->AddRequester(child)) child->SetPriorityGroup(target);
    return added;
}

void Core::RemoveChild(Unit* child) {
    if (child == nullptr) return;
    m_cbwfq->RemoveRequester(child);
    m_bestEffort->RemoveRequester(child);
    Unit::RemoveChild(child);
    child->SetPriorityGroup(nullptr);
    child->SetParent(nullptr);
}

int32_t Core::GetNotifyByteThreshold() const { return m_params.GetInt(kNotifyByteThreshhold); }

uint32_t Core::GetPacketOverhead() const {
    return m_type == PP_DISTRIBUTOR || m_type == MULTICAST_DISTRIBUTOR ? 11 : 0;
}

bool Core::Reload(Options* options, uint32_t tag) {
    if (options == nullptr) {
        TracePrintf("%s Reload Fail: Invalid type null options pointers\n", GetName());
        return false;
    }
    if (m_type >= kTypeCount) {
        TracePrintf("%s Reload Fail: Invalid type %u\n", GetName(), m_type);
        return false;
    }
    m_chopParams.Reset();
    int32_t payload = 0;
    const string chop_name = ChopperGroupName(m_type);
    if (!chop_name.IsEmpty()) {
        if (Group* chop = options->FindGroup(chop_name.c_str())) {
            m_chopParams.Load(chop);
            GroupGetInt(chop, "payload_size", &payload, 0);
        }
    }
    if (m_type == REMOTE_DISTRIBUTOR) {
        m_chopParams.SetInt(kTxPassthru, 0);
        if (m_mesh) m_chopParams.SetInt(kRxPassthru, 0);
    } else {
        const bool passthru = m_chopParams.GetInt(kTxPassthru) != 0;
        if (!passthru && payload == 0) {
            TracePrintf("%s Reload Fail: chop params payload size not set!\n", GetName());
            return false;
        }
        SetPayloadSize(passthru ? 0 : static_cast<uint32_t>(payload));
    }
    if (m_type == MULTICAST_DISTRIBUTOR && m_idMgr == nullptr) return true;

    Group* vr_group = nullptr;
    const string vr_name = VirtualRemoteGroupName(m_type);
    if (!vr_name.IsEmpty()) {
        Dlist<Group*> groups;
        options->ListSubGroups(vr_name.c_str(), groups);
        for (auto* node = groups.First(); node; node = groups.Next(node)) {
            int32_t id = 0;
            if (!GroupGetInt(node->m_value, "virtual_remote_id", &id, 0)) {
                TracePrintf(
                    "%s Reload Fail: required key virtual_remote_id missing from group [%s]\n",
                    GetName(), node->m_value->GetName());
                return false;
            }
            if (static_cast<uint32_t>(id) == m_vrId) {
                vr_group = node->m_value;
                break;
            }
        }
    } else {
        vr_group = options->FindGroup("QoS");
    }

    m_params.Reset();
    if (vr_group) m_params.Load(vr_group);
    const bool has_flush = vr_group && GroupGetValue(vr_group, "flush_timeout") != nullptr;
    if (!has_flush && (m_type == PP_DISTRIBUTOR || m_type == MULTICAST_DISTRIBUTOR)) {
        const int32_t global =
            GetGlobalParams(Params::kGlobal).GetInt(Params::kPpDistributorFlushTimeout);
        if (global != 0) m_params.SetInt(kFlushTimeout, global);
    }
    if (m_params.GetInt(kFlushTimeout) < 1) m_params.SetInt(kFlushTimeout, 1);
    const uint32_t flush = static_cast<uint32_t>(m_params.GetInt(kFlushTimeout));
    m_unitBps = 8000 / flush;
    m_reloadTag = tag;

    std::vector<ServiceLevel*> stale;
    for (ServiceLevel* level : m_levels) {
        if (level) stale.push_back(level);
    }
    Dlist<Group*> sl_groups;
    options->ListSubGroups("SERVICE_LEVEL", sl_groups);
    for (auto* node = sl_groups.First(); node; node = sl_groups.Next(node)) {
        Group* group = node->m_value;
        int32_t vr = 0;
        GroupGetInt(group, "virtual_remote_id", &vr, 0);
        if (static_cast<uint32_t>(vr) != m_vrId) continue;
        int32_t id = 0;
        if (!GroupGetInt(group, "service_level_id", &id, 0)) {
            TracePrintf("%s Reload Fail: required key service_level_id missing from group [%s]\n",
                        GetName(), group->GetName());
            return false;
        }
        ServiceLevel* level =
            id < 0 ? nullptr : FindOrCreateServiceLevel(static_cast<uint32_t>(id));
        if (level == nullptr) continue;
        stale.erase(std::remove(stale.begin(), stale.end(), level), stale.end());
        level->ReloadGroup(group, flush);
    }
    for (ServiceLevel* level : stale) {
        if (m_vrId == 0 && level->GetId() == 0) continue;
        RemoveServiceLevel(level);
    }
    if (m_vrId == 0 && m_levels[0] == nullptr) {
        if (ServiceLevel* level = FindOrCreateServiceLevel(0)) level->ReloadGroup(nullptr, flush);
    }

    if (m_rate != 0) SetRate(m_rate);
    Timer::Periodic::Deactivate();
    const bool reloaded = Unit::Reload(vr_group);
    if (reloaded) Timer::Periodic::Start(flush);
    Unit::SetName(NameOf(m_type, m_vrId));
    while (auto* node = m_schedule.First()) delete node;
    if (reloaded) {
        const Dlist<GroupQoS::PriorityGroup*>& own = GetPriorityGroups();
        for (auto* node = own.First(); node; node = own.Next(node)) {
            m_schedule.PushBack(new Dlist<GroupQoS::PriorityGroup*>::Node(node->m_value));
        }
        m_schedule.PushBack(new Dlist<GroupQoS::PriorityGroup*>::Node(m_cbwfq.get()));
        m_schedule.PushBack(new Dlist<GroupQoS::PriorityGroup*>::Node(m_bestEffort.get()));
    }
    return reloaded;
}

void Core::SetPayloadSize(uint32_t bytes) {
    if (m_type == REMOTE_DISTRIBUTOR && m_levelList.IsEmpty()) {
        TraceLevelPrintf(
            3, "[REMOTE ONLY]Not updating m_payload_size in distributor yet, No SL's present\n");
        return;
    }
    const bool changed = bytes != m_payloadSize;
    m_payloadSize = bytes;
    m_stats.SetInt(kPayloadSize, static_cast<int32_t>(bytes));
    if (!changed) return;
    for (auto* node = m_levelList.First(); node; node = m_levelList.Next(node)) {
        node->m_value->ClearChoppers();
        if (bytes != 0) node->m_value->FeedChoppers();
    }
}

void Core::SetRate(uint32_t bps) {
    m_rate = bps;
    if (bps == 0) return;
    for (ServiceLevel* level : m_levels) {
        if (level) level->SetRate(bps);
    }
}

void Core::Dump(const char* header, const MssgBuf* buffer, int32_t& count, uint32_t size) {
    if (count != -1 && count <= 0) return;
    TraceLevelPrintf(1, "%s", header);
    TraceHexDump(buffer->Data(), std::min(buffer->m_length, size));
    if (count > 0) --count;
}

bool Core::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    Dump("PushDown\n", buffer, m_downDumpCount, m_downDumpSize);
    ServiceLevel* level = GetServiceLevel(buffer->m_service_level);
    if (level == nullptr) level = m_levels[0];
    if (level == nullptr) {
        m_stats.IncInt(kNumPushdownNoSlAccept);
        MssgBuf::Release(buffer, Intern(GetName()));
        return true;
    }
    const bool accepted = level->PushDown(buffer);
    if (accepted && m_empty) {
        m_empty = 0;
        m_wake.invoke(static_cast<unsigned short>(m_vrId & 0xFFFF));
        SignalDown(0, 0);
    }
    return accepted;
}

bool Core::CanPushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    ServiceLevel* level = GetServiceLevel(buffer->m_service_level);
    if (level == nullptr) level = m_levels[0];
    return level != nullptr && level->CanPushDown(buffer);
}

MssgBuf* Core::PullDown(void* request) {
    m_stats.IncInt(kNumPulldown);
    if (IsDebugOn()) {
        Trace(7, "\n\n------------- %s PullDown tick(%u) -------------", GetName(), GetTickMs());
    }
    m_outOfLimit = 0;
    m_rejoin = 0;
    m_pulled = nullptr;
    m_pullFlags.m_reliableHold = request != nullptr && static_cast<const uint8_t*>(request)[1] == 0;
    m_pullFlags.m_efficiency = m_chopParams.GetInt(kMaxEfficiency) != 0 && m_pending > 0;
    for (auto* node = m_schedule.First(); node; node = m_schedule.Next(node)) {
        node->m_value->Run();
        if (m_pulled) break;
    }
    MssgBuf* frame = m_pulled;
    m_pulled = nullptr;
    if (frame == nullptr) {
        if (!m_outOfLimit) {
            Trace(7, "\n\n%s becomes empty ...\n", GetName());
            m_empty = 1;
            m_stats.IncInt(kNumEmpty);
        }
    } else if (m_chopParams.GetInt(kTxPassthru) == 0) {
        const uint32_t l = frame->m_length;
        const uint32_t p = m_payloadSize;
        if (l < p) {
            m_chopStats.IncUInt(kTxPartialPacket);
            if (m_type == REMOTE_DISTRIBUTOR && p - l > 2) Header::AppendEndMarker(frame);
        } else if (l == p) {
            m_chopStats.IncUInt(kTxPayloadSizePacket);
        } else {
            m_chopStats.IncUInt(kTxDropInvalidSize);
            MssgBuf::Release(frame, Intern(GetName()));
            frame = nullptr;
        }
        if (frame && m_type == REMOTE_DISTRIBUTOR) {
            m_efficiencyBytes += l;
            m_efficiencyCapacity += p;
        }
    } else {
        m_chopStats.IncUInt(kTxPassthruPacket);
    }
    if (m_rejoin) {
        for (auto* node = m_levelList.First(); node; node = m_levelList.Next(node)) {
            node->m_value->EnterTables();
        }
    }
    return frame;
}

bool Core::PushUp(MssgBuf* buffer) {
    m_stats.IncInt(kNumPushup);
    if (buffer == nullptr) return false;
    Dump("PushUp\n", buffer, m_upDumpCount, m_upDumpSize);
    if (m_chopParams.GetInt(kRxPassthru) != 0 && buffer->m_sat_mac_id == 0) {
        m_chopStats.IncUInt(kRxPassthruPacket);
        return Protocol::PushUp(buffer);
    }
    Assembler* assembler = GetAssembler(DestinationKeyOf(buffer));
    if (assembler == nullptr) {
        MssgBuf::Release(buffer, "Distributor::Core::PushUp - No Assembler");
        m_chopStats.IncUInt(kRxNoAssemblerFound);
        return true;
    }
    assembler->Process(buffer, this);
    return true;
}

void Core::OnTimeout(uint32_t now) {
    if (!GetChannel().IsEmpty() || !m_demandTrace.IsEmpty()) {
        const uint32_t flush = static_cast<uint32_t>(std::max(m_params.GetInt(kFlushTimeout), 1));
        const uint32_t span =
            m_type == PP_DISTRIBUTOR || m_type == MULTICAST_DISTRIBUTOR ? 10000 : 1000;
        if (++m_traceTicks >= span / flush) {
            GetChannel().Clear();
            m_demandTrace.Clear();
            m_traceTicks = 0;
        }
    }
    if (m_type == REMOTE_DISTRIBUTOR && m_payloadSize != 0 && m_efficiencyCapacity != 0) {
        m_chopStats.SetUInt(kTxEfficiency, static_cast<uint32_t>(uint64_t{m_efficiencyBytes} * 100 /
                                                                 m_efficiencyCapacity));
        m_efficiencyBytes = 0;
        m_efficiencyCapacity = 0;
    }
    const uint32_t elapsed = m_lastTick == 0 ? 0 : now - m_lastTick;
    m_pending = 0;
    const bool chopping = m_chopParams.GetInt(kTxPassthru) == 0;
    for (auto* node = m_levelList.First(); node; node = m_levelList.Next(node)) {
        ServiceLevel* level = node->m_value;
        if (elapsed != 0) level->Flush(elapsed);
        if (chopping && level->HasFullFrames()) ++m_pending;
    }
    if (m_chopParams.GetInt(kRxPassthru) == 0) {
        for (auto& [key, assembler] : m_assemblers) assembler->Tick(elapsed);
    }
    m_lastTick = now;
}

void Core::NotifyServiceLevelResume(unsigned id, bool& more) { m_resume.invoke(id, more); }

bool Core::ServiceLevelHasRoom(uint32_t id) {
    ServiceLevel* level = GetServiceLevel(id);
    return level != nullptr && level->HasNotifyRoom();
}

bool Core::HasQueuedPackets(uint32_t id, uint32_t key) {
    ServiceLevel* level = GetServiceLevel(id);
    return level != nullptr && level->HasQueuedPackets(key);
}

void Core::CountPendingServiceLevel(bool up) {
    if (up) {
        ++m_pending;
    } else if (m_pending > 0) {
        --m_pending;
    }
}

void Core::ClearReliableServiceLevels() {
    for (auto* node = m_levelList.First(); node; node = m_levelList.Next(node)) {
        if (node->m_value->IsReliableOnly()) node->m_value->Clear();
    }
}

void Core::ResetServiceLevelStats() {
    for (auto* node = m_levelList.First(); node; node = m_levelList.Next(node)) {
        node->m_value->GetLevelStats().Reset();
    }
}

ServiceLevel* Core::GetServiceLevel(uint32_t id) const {
    return id < kMaxServiceLevels ? m_levels[id] : nullptr;
}

ServiceLevel* Core::FindOrCreateServiceLevel(uint32_t id) {
    if (id >= kMaxServiceLevels) return nullptr;
    if (m_levels[id]) return m_levels[id];
    auto* level = new ServiceLevel(id, this, m_idMgr, m_mesh);
    level->SetDepthQueryCallback(m_depthQuery);
    m_levels[id] = level;
    m_levelList.PushBack(new Dlist<ServiceLevel*>::Node(level));
    return level;
}

void Core::RemoveServiceLevel(ServiceLevel* level) {
    if (level == nullptr) return;
    const uint32_t id = level->GetId();
    if (id < kMaxServiceLevels && m_levels[id] == level) m_levels[id] = nullptr;
    for (auto* node = m_levelList.First(); node; node = m_levelList.Next(node)) {
        if (node->m_value == level) {
            delete node;
            break;
        }
    }
    delete level;
}

void Core::MarkOutOfLimit() {
    m_outOfLimit = 1;
    m_stats.IncInt(kNumSlOutOfLimit);
}

void Core::MarkRejoin() {
    if (m_rejoin) return;
    m_rejoin = 1;
    m_stats.IncInt(kNumSlRejoin);
}

void Core::SetDepthQueryCallback(const DepthQueryCallback& callback) {
    m_depthQuery = callback;
    for (ServiceLevel* level : m_levels) {
        if (level) level->SetDepthQueryCallback(callback);
    }
}

void Core::VisitServiceLevelStats(ServiceLevelStatsVisitor* visitor) {
    // A core that no service level names has nothing to move or visit.
    const uint32_t count = m_levelList.Count();
    if (count == 0) return;
    const uint32_t pick = static_cast<uint32_t>(RandomDrawValue()) % count;
    auto* chosen = m_levelList.First();
    for (uint32_t i = 0; i < pick; ++i) chosen = m_levelList.Next(chosen);
    m_levelList.Remove(chosen);
    m_levelList.PushFront(chosen);
    if (visitor == nullptr) return;
    for (auto* node = m_levelList.First(); node; node = m_levelList.Next(node)) {
        visitor->Visit(node->m_value->GetNmsStatsRecord());
    }
}

Assembler* Core::GetAssembler(uint16_t key) {
    auto& slot = m_assemblers[key];
    if (!slot) slot = std::make_unique<Assembler>();
    return slot.get();
}

void Core::TraceDemand(int level, const char* format, ...) {
    if (m_demandTrace.IsEmpty()) return;
    va_list args;
    va_start(args, format);
    m_demandTrace.VPrintfLevel(level, format, args);
    va_end(args);
}

uint32_t Core::GetDepthDemand(uint16_t frame_ms, bool* feather, uint32_t* rt, bool* trigger) {
    if (m_type == REMOTE_DISTRIBUTOR && m_payloadSize == 0) return 0;
    if (m_empty) {
        if (feather) *feather = false;
        if (trigger) *trigger = false;
        if (rt) *rt = 0;
        return 0;
    }
    const double factor = m_params.GetValue(kDemandSmoothingScaleFactor).AsDouble();
    uint64_t bytes = 0;
    uint64_t rt_bytes = 0;
    for (auto* node = m_levelList.First(); node; node = m_levelList.Next(node)) {
        ServiceLevel* level = node->m_value;
        uint32_t level_rt = 0;
        const uint32_t b = level->GetDepthDemand(frame_ms, &level_rt, feather, trigger);
        TraceDemand(5, "%s Depth Demand %d [Bytes] RT %d [Bytes] FLAG [%s] for %d msec\n",
                    level->GetName(), static_cast<int>(b), static_cast<int>(level_rt),
                    feather && *feather ? "Y" : "N", static_cast<int>(frame_ms));
        bytes += static_cast<uint32_t>(static_cast<double>(b) * factor);
        rt_bytes += static_cast<uint32_t>(static_cast<double>(level_rt) * factor);
    }
    const uint64_t divisor = m_type == REMOTE_DISTRIBUTOR ? m_payloadSize : 1;
    if (rt) *rt = CeilDiv(rt_bytes, divisor);
    const uint32_t result = CeilDiv(bytes, divisor);
    m_stats.SetInt(kDepthDemand, static_cast<int32_t>(result));
    if (bytes != 0) {
        TraceDemand(4, "%s Depth Demand %d [Bytes] %u [Slots] [Bytes] FLAG [%s]\n", GetName(),
                    static_cast<int>(bytes), result, feather && *feather ? "Y" : "N");
    }
    return result;
}

uint32_t Core::GetRateDemand(uint16_t frame_ms, bool* feather, uint32_t* rt, bool* trigger) {
    if (m_type == REMOTE_DISTRIBUTOR && m_payloadSize == 0) return 0;
    const double reliable = m_params.GetValue(kReliableScaleFactor).AsDouble();
    const double unreliable = m_params.GetValue(kUnreliableScaleFactor).AsDouble();
    uint64_t bytes = 0;
    uint64_t rt_bytes = 0;
    for (auto* node = m_levelList.First(); node; node = m_levelList.Next(node)) {
        ServiceLevel* level = node->m_value;
        uint32_t level_rt = 0;
        const uint32_t b = level->GetRateDemand(frame_ms, &level_rt, feather, trigger);
        TraceDemand(5, "%s Rate Demand %u [Bytes] RT %u [Bytes] FLAG [%s] for %u msec\n",
                    level->GetName(), b, level_rt, feather && *feather ? "Y" : "N",
                    static_cast<unsigned>(frame_ms));
        const double factor = level->IsReliableOnly() ? reliable : unreliable;
        bytes += static_cast<uint32_t>(static_cast<double>(b) * factor);
        rt_bytes += static_cast<uint32_t>(static_cast<double>(level_rt) * factor);
    }
    const uint64_t divisor = m_type == REMOTE_DISTRIBUTOR ? m_payloadSize : 1;
    if (rt) *rt = CeilDiv(rt_bytes, divisor);
    const uint32_t result = CeilDiv(bytes, divisor);
    m_stats.SetInt(kRateDemand, static_cast<int32_t>(result));
    if (bytes != 0) {
        TraceDemand(4, "%s Rate Demand %u [Bytes] %u [Slots] FLAG [%s]\n", GetName(),
                    static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX)), result,
                    feather && *feather ? "Y" : "N");
    }
    return result;
}

uint32_t Core::GetDemand(uint16_t vr, bool* feather, uint32_t* rt, bool* trigger) {
    if (vr != static_cast<uint16_t>(m_vrId & 0xFFFF)) return 0;
    const uint32_t frame = GetFrameLength();
    const auto frame_ms = static_cast<uint16_t>(std::min<uint32_t>(frame, UINT16_MAX));
    uint32_t depth_rt = 0;
    uint32_t rate_rt = 0;
    const uint32_t depth = GetDepthDemand(frame_ms, feather, &depth_rt, trigger);
    const uint32_t rate = GetRateDemand(frame_ms, feather, &rate_rt, trigger);
    int64_t demand = std::max(depth, rate);
    if (rt) *rt = std::max(depth_rt, rate_rt);
    const int64_t add = m_params.GetInt(kRequestAdd);
    switch (m_params.GetInt(kRequestMode)) {
        case 1:
            if (demand != 0) demand += add;
            break;
        case 2:
            demand += add;
            break;
        case 3:
            if (demand == 0) demand = 1;
            [[fallthrough]];
        case 4:
            if (add > 0 && demand % add != 0) demand += add - demand % add;
            break;
        default:
            break;
    }
    const uint32_t result = static_cast<uint32_t>(std::clamp<int64_t>(demand, 0, UINT32_MAX));
    if (result != 0)
        TraceDemand(4, "%s Demand After Request_Mode Alg %u [slots]\n\n", GetName(), result);
    return result;
}

}  // namespace Morvane::QoS::Distributor
