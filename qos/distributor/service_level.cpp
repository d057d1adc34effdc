/*
 * Queues the packets of one service level, cuts them into frames with one chopper per destination,
 * and gives the core one frame per request. PushDown fills m_queue, FeedChoppers moves packets
 * from its head into choppers, and Allocate hands a frame to the core; in pass-through mode it
 * takes whole packets from the queue instead. Choppers stand in lists by state, which decide whose
 * frame leaves first. Flush closes a period: it turns byte counters into the rates GetRateDemand
 * reads and ticks the credits Allocate checks. The core must outlive the level.
 */
#include "qos/distributor/service_level.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "foundation/options/group.h"
#include "qos/distributor/buffer_words.h"
#include "qos/distributor/core.h"
#include "qos/distributor/packet_id_mgr.h"

namespace Morvane::QoS::Distributor {

namespace {

// Values are read by index, so the row order has to match constants such as kMaxPps. In max_pps
// and max_depth_bytes -1 means no limit; 0 in max_depth_bytes selects a limit computed from
// max_depth_ms, and 0 in time_out keeps choppers from being made.
const ParamDef kParamDefs[ServiceLevel::kParamCount] = {
    {"type", Value("best_effort")},    {"max_pps", Value(-1)},
    {"max_depth_packets", Value(768)}, {"max_depth_bytes", Value(16499)},
    {"max_depth_ms", Value(0)},        {"drop_oldest_uis_first", Value(1)},
    {"feathering_needed", Value(0)},   {"reliable_only", Value(0)},
    {"time_out", Value(30)},           {"demand_persistent_timeout", Value(0)},
    {"query_demand", Value(1)},        {"min_level_trigger", Value(0)},
};

const ParamDef kStatDefs[ServiceLevel::kStatCount] = {
    {"pps_slice", Value(0u)},
    {"depth_demand_bytes", Value(0u)},
    {"depth_demand_packets", Value(0u)},
    {"queried_demand_bytes", Value(0u)},
    {"rate_demand_bytes", Value(0u)},
    {"incomoing_bps", Value(0u)},
    {"incoming_pps", Value(0u)},
    {"est_overhead_bps", Value(0u)},
    {"released_bps", Value(0u)},
    {"released_pps", Value(0u)},
    {"tx_bytes", Value(0u)},
    {"tx_packets", Value(0u)},
    {"num_to_push_packets", Value(0u)},
    {"reject_reliable", Value(0u)},
    {"rejected_packets", Value(0u)},
    {"rejected_drop_newest", Value(0u)},
    {"rejected_all_cannot_drop", Value(0u)},
    {"rejected_depth_limit", Value(0u)},
    {"dropped_packets", Value(0u)},
    {"fail_no_chopper", Value(0u)},
    {"num_to_get_packets", Value(0u)},
    {"get_out_of_bps_limit", Value(0u)},
    {"get_out_of_pps_limit", Value(0u)},
    {"get_empty", Value(0u)},
    {"num_clear_all", Value(0u)},
    {"num_rejoin_request", Value(0u)},
    {"num_queue_available_dispatch", Value(0u)},
    {"demand_persistent_count", Value(0u)},
    {"min_cir_demand_count", Value(0u)},
    {"min_cir_rate_count", Value(0u)},
    {"dropped_packets_q_full", Value(0u)},
};

// Released buffers keep their releaser's name in the pool's records after
// the level is gone, so the names are kept for the life of the process.
const char* Intern(const char* name) {
    // Set nodes stay put when more names go in, so pointers returned earlier remain valid.
    static auto* names = new std::set<std::string>();
    return names->insert(name ? name : "").first->c_str();
}

// Cuts where Clamp32 saturates: 4294967301 becomes 5 here and 4294967295 there.
uint32_t Low32(int64_t value) { return static_cast<uint32_t>(value); }

uint32_t Clamp32(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

}  // namespace

ServiceLevel::ServiceLevel(uint32_t id, Core* core, PacketIdMgr* id_mgr, uint8_t mesh)
    : Unit(string::Format("%s_%d", "ServiceLevel", static_cast<int>(id))),
      m_params(kParamCount, m_paramValues, kParamDefs),
      m_stats(kStatCount, m_statValues, kStatDefs),
      m_id(id),
      m_core(core),
      m_idMgr(id_mgr),
      m_mesh(mesh),
      m_queue(string("ServiceLevel")),
      m_nms(id),
      m_releaser(Intern(Unit::GetName())) {
    m_params.Reset();
    m_stats.Reset();
    m_pps.m_rate = -1;
    m_usage = string::Concat("trace|NMSSLstats|chopper {status|ID|*}|", Unit::ConsoleUsage());
    SetParent(core);
}

// Choppers go first, and ClearChoppers may still report to m_core, which therefore has to be alive
// here.
ServiceLevel::~ServiceLevel() {
    ClearChoppers();
    const char* queue_name = Intern(m_queue.GetName().c_str());
    while (MssgBuf* packet = m_queue.First()) {
        m_queue.Remove(packet);
        MssgBuf::Release(packet, queue_name);
    }
}

void ServiceLevel::SetName(const string& name) {
    Unit::SetName(name);
    m_releaser = Intern(name.c_str());
}

const char* ServiceLevel::GetTypeText() const {
    const char* text = m_params.GetValue(kType).AsString();
    return text ? text : "";
}

bool ServiceLevel::TxPassthru() const {
    return m_core->GetChopParams().GetInt(Core::kTxPassthru) != 0;
}

// Asks just the lists PullChoppedFrame draws from; choppers in m_idleList do not make the level
// look busy.
bool ServiceLevel::HasChopperData() const {
    return !m_timeoutList.IsEmpty() || !m_fullList.IsEmpty() || !m_partialList.IsEmpty();
}

// A packet leaves m_queue once a chopper takes it, so an empty queue alone does not mean there is
// nothing to send.
bool ServiceLevel::IsEmpty() const { return m_queue.IsEmpty() && !HasChopperData(); }

int32_t ServiceLevel::GetRequest() { return IsEmpty() ? 0 : 1; }

bool ServiceLevel::HasCirDemand() { return GetCirRate().m_rate > 0 && !IsEmpty(); }

// A queued packet of length 0 counts as data too, or it would never leave.
bool ServiceLevel::HasBeDemand() { return !IsEmpty(); }

void ServiceLevel::TraceBoth(int unit_level, int core_level, const char* text) {
    if (IsDebugOn()) TraceText(unit_level, text);
    if (m_core->IsDebugOn()) m_core->TraceText(core_level, text);
}

// Gives out one frame whatever the offer and returns its length; the frame itself goes through
// SetPulledBuffer. Emptiness is tested first, so the core hears of a limit only when data waits
// behind it. MIR credit is only checked here, while packet credit is spent, one per frame.
int32_t ServiceLevel::Allocate(int32_t /*offer*/) {
    m_stats.IncUInt(kNumToGetPackets);
    if (IsEmpty()) {
        m_stats.IncUInt(kGetEmpty);
        return 0;
    }
    const bool tracing = IsDebugOn() || m_core->IsDebugOn();
    const GroupQoS::RateCtrl& mir = GetMirRate();
    if (mir.m_rate != -1 && mir.m_credit <= 0) {
        if (tracing) TraceBoth(7, 7, string::Format("\n%s Out Of BPS Limit", GetName()).c_str());
        m_stats.IncUInt(kGetOutOfBpsLimit);
        m_core->MarkOutOfLimit();
        return 0;
    }
    const bool pps_limited = m_params.GetInt(kMaxPps) != -1;
    if (pps_limited && m_pps.m_credit <= 0) {
        if (tracing) TraceBoth(7, 7, string::Format("\n%s Out Of PPS Limit", GetName()).c_str());
        m_stats.IncUInt(kGetOutOfPpsLimit);
        m_core->MarkOutOfLimit();
        return 0;
    }
    if (m_core->GetPullFlags().m_reliableHold && IsReliableOnly()) {
        m_core->MarkRejoin();
        m_stats.IncUInt(kNumRejoinRequest);
        return 0;
    }
    MssgBuf* frame =
        TxPassthru() ? PullPacket() : PullChoppedFrame(m_core->GetPullFlags().m_efficiency);
    if (frame == nullptr) return 0;
    m_core->SetPulledBuffer(frame);
    if (tracing) {
        TraceBoth(5, 7,
                  string::Format("\n%s [Key=%u] Release %d Bytes", GetName(), GetKey(),
                                 static_cast<int>(frame->m_length))
                      .c_str());
    }
    if (pps_limited) --m_pps.m_credit;
    return static_cast<int32_t>(frame->m_length);
}

// The byte test is strict: with the default 16499 a total of 16498 fits and 16499 does not. A
// max_depth_bytes of -1 returns before the packet limit is read, so it lifts both.
bool ServiceLevel::HasRoom(const MssgBuf* packet) const {
    const int32_t max_bytes = m_params.GetInt(kMaxDepthBytes);
    if (max_bytes == -1) return true;
    const int32_t max_packets = m_params.GetInt(kMaxDepthPackets);
    if (max_packets != -1 && m_queue.Count() >= static_cast<uint32_t>(max_packets)) return false;
    return m_depthBytes + packet->m_length < static_cast<uint32_t>(max_bytes);
}

bool ServiceLevel::HasNotifyRoom() const {
    const int32_t max_bytes = m_params.GetInt(kMaxDepthBytes);
    if (max_bytes == -1) return true;
    const int32_t max_packets = m_params.GetInt(kMaxDepthPackets);
    // Signed 64-bit, because a lowered limit can leave m_depthBytes above it; an unsigned
    // difference would then look like plenty of room.
    const int64_t free_bytes = int64_t{max_bytes} - m_depthBytes;
    return free_bytes >= m_core->GetNotifyByteThreshold() &&
           (max_packets == -1 || int64_t{max_packets} > int64_t{m_queue.Count()});
}

// Says yes to an unreliable packet even when the queue is full, as PushDown may drop older ones
// for it. PushDown can still refuse.
bool ServiceLevel::CanPushDown(MssgBuf* packet) {
    if (packet == nullptr) return false;
    if (packet->m_flags & kFlagUnreliable) return true;
    return HasRoom(packet);
}

void ServiceLevel::CountDrop() {
    m_stats.IncUInt(kDroppedPackets);
    ++m_nms.m_dropped_packets;
}

// True means the packet was taken and may already be chopped and released, so the caller must not
// touch it again. False leaves it with the caller. Without room a reliable packet is refused at
// once, while an unreliable one may displace older unreliable ones if drop_oldest_uis_first is
// set.
bool ServiceLevel::PushDown(MssgBuf* packet) {
    if (packet == nullptr) return false;
    m_stats.IncUInt(kNumToPushPackets);
    if (HasRoom(packet)) {
        Enqueue(packet);
        return true;
    }
    if (!(packet->m_flags & kFlagUnreliable)) {
        m_stats.IncUInt(kRejectReliable);
        return false;
    }
    if (m_params.GetInt(kDropOldestUisFirst) == 0) {
        m_stats.IncUInt(kRejectedPackets);
        m_stats.IncUInt(kRejectedDropNewest);
        ++m_nms.m_rejected_packets;
        return false;
    }
    MssgBuf* at = m_queue.First();
    while (at && !(at->m_flags & kFlagUnreliable)) at = m_queue.Next(at);
    if (at == nullptr) {
        m_stats.IncUInt(kRejectedPackets);
        m_stats.IncUInt(kRejectedAllCannotDrop);
        ++m_nms.m_rejected_packets;
        return false;
    }
    // Drops unreliable packets from the oldest on until the new one fits, stepping over reliable
    // ones. next is read first because at is gone after Release. The walk can end with too little
    // room; the drops made by then stand.
    while (at && !HasRoom(packet)) {
        MssgBuf* next = m_queue.Next(at);
        if (at->m_flags & kFlagUnreliable) {
            m_queue.Remove(at);
            m_depthBytes -= at->m_length;
            MssgBuf::Release(at, m_releaser);
            CountDrop();
            m_stats.IncUInt(kDroppedPacketsQFull);
        }
        at = next;
    }
    if (HasRoom(packet)) {
        Enqueue(packet);
        return true;
    }
    m_stats.IncUInt(kRejectedPackets);
    m_stats.IncUInt(kRejectedDepthLimit);
    ++m_nms.m_rejected_packets;
    return false;
}

void ServiceLevel::Enqueue(MssgBuf* packet) {
    // Read before PushBack: only a packet arriving in an empty queue goes to the choppers at once.
    // Otherwise the queue waits for PullChoppedFrame to feed again. FeedChoppers comes last
    // because it may release the packet.
    const bool was_empty = m_queue.IsEmpty();
    const uint32_t length = packet->m_length;
    m_queue.PushBack(packet);
    m_depthBytes += length;
    EnterTables();
    m_trace.PrintfLevel(5, "%s Push %d bytes [Mssg 0x%p]\n", GetName(), static_cast<int>(length),
                        static_cast<void*>(packet));
    m_incomingBytes += length;
    ++m_incomingPackets;
    uint32_t o = m_core->GetPacketOverhead();
    if (TxPassthru()) {
        m_overheadBytes += o;
        return;
    }
    if (packet->m_sat_mac_id != 0) o += 2;
    const uint32_t p = m_core->GetPayloadSize();
    if (p == 0) {
        // No payload size yet: the packet would go as one long segment.
        m_overheadBytes += o + 4;
    } else {
        // Counts n full segments and one for any rest. 1000 bytes at payload 436 give n = 2 with
        // 128 left over, so 2 * (o + 2) + (o + 4); an exact multiple adds no last segment.
        const uint32_t n = length / p;
        m_overheadBytes += (o + 2) * n;
        if (length > p * n) m_overheadBytes += o + 4;
    }
    if (was_empty) FeedChoppers();
}

// Takes the head packet, which then belongs to the caller, and counts it as sent. Room is measured
// before and after the removal, so the core is notified only on the step from too little to
// enough. m_resume flips with each notice.
MssgBuf* ServiceLevel::PullPacket() {
    if (m_queue.IsEmpty()) return nullptr;
    const bool was = HasNotifyRoom();
    MssgBuf* packet = m_queue.Remove(m_queue.First());
    const uint32_t length = packet->m_length;
    m_depthBytes -= length;
    m_trace.PrintfLevel(5, "%s Pull %d bytes [Mssg 0x%p]\n", GetName(), static_cast<int>(length),
                        static_cast<void*>(packet));
    m_stats.IncUInt(kTxPackets);
    ++m_nms.m_tx_packets;
    m_stats.IncUInt(kTxBytes, length);
    m_nms.m_tx_bytes += length;
    m_releasedBytes += length;
    ++m_releasedPackets;
    if (!was && HasNotifyRoom()) {
        m_stats.IncUInt(kNumQueueAvailableDispatch);
        m_core->NotifyServiceLevelResume(m_id, m_resume);
        m_resume = !m_resume;
    }
    return packet;
}

// Takes back the counts of a PullPacket whose packet was then dropped. m_depthBytes stays, since
// the packet did leave the queue. It must run before the next ResetPeriodCounters, or the unsigned
// period counters would wrap below zero.
void ServiceLevel::UncountPull(uint32_t length) {
    m_stats.SetUInt(kTxPackets, m_stats.GetUInt(kTxPackets) - 1);
    --m_nms.m_tx_packets;
    m_stats.SetUInt(kTxBytes, m_stats.GetUInt(kTxBytes) - length);
    m_nms.m_tx_bytes -= length;
    m_releasedBytes -= length;
    --m_releasedPackets;
}

// Moves packets from the head into choppers until one refuses, which also holds up later packets
// for other destinations and so keeps the queue in order. A packet that gets no chopper is dropped
// and the loop goes on, so it cannot block the rest.
void ServiceLevel::FeedChoppers() {
    while (!m_queue.IsEmpty()) {
        MssgBuf* packet = m_queue.First();
        Chopper* chopper = FindOrAddChopper(DestinationKeyOf(packet));
        const uint32_t length = packet->m_length;
        if (chopper == nullptr) {
            PullPacket();
            MssgBuf::Release(packet, m_releaser);
            CountDrop();
            UncountPull(length);
            continue;
        }
        int packet_id = 0;
        if (!chopper->CanAccept(packet, &packet_id)) break;
        chopper->SetBusy();
        PullPacket();
        // The packet is off the queue and owned here, so it is released below whether or not Push
        // succeeds.
        if (!chopper->Push(packet, packet_id)) {
            CountDrop();
            UncountPull(length);
        }
        chopper->ClearBusy();
        MssgBuf::Release(packet, m_releaser);
    }
}

// Tries timed-out choppers, then full, then partial ones. Place puts choppers at the front, so the
// one at the end was placed longest ago. In efficiency mode partial frames are held back and the
// core is asked to rejoin. Taking a frame may make room in its chopper, hence the FeedChoppers at
// the end.
MssgBuf* ServiceLevel::PullChoppedFrame(bool efficiency) {
    MssgBuf* frame = nullptr;
    if (!m_timeoutList.IsEmpty()) frame = m_timeoutList.Last()->m_value->GetFrame();
    if (frame == nullptr && !m_fullList.IsEmpty()) frame = m_fullList.Last()->m_value->GetFrame();
    if (frame == nullptr && !m_partialList.IsEmpty()) {
        if (!efficiency) {
            frame = m_partialList.Last()->m_value->GetFrame();
        } else {
            m_core->MarkRejoin();
            m_stats.IncUInt(kNumRejoinRequest);
        }
    }
    if (frame == nullptr) return nullptr;
    FeedChoppers();
    return frame;
}

Chopper* ServiceLevel::FindChopper(uint16_t key) const {
    auto* node = m_choppers.Find(key, [key](const DestChopperEntry& e) { return e.m_key == key; });
    return node ? node->m_value.m_chopper : nullptr;
}

// Null tells FeedChoppers to drop the packet: there is no payload size, time_out is 0, there is no
// id record, or the payload is too small. A new chopper goes into m_choppers for lookup and
// m_allChoppers for walking; Place adds it to a state list later.
Chopper* ServiceLevel::FindOrAddChopper(uint16_t key) {
    if (Chopper* found = FindChopper(key)) return found;
    const uint32_t p = m_core->GetPayloadSize();
    m_trace.PrintfLevel(3, "%s: new chopper, payload size[%d], sl_id[%d], VRID[%d]\n",
                        "FindOrAddChopper", static_cast<int>(p), static_cast<int>(m_id),
                        static_cast<int>(m_core->GetVrId()));
    DestPacketIdMgr* ids = m_idMgr ? m_idMgr->FindOrAdd(key) : nullptr;
    const int32_t timeout = m_params.GetInt(kTimeOut);
    if (p == 0 || timeout == 0 || ids == nullptr) return nullptr;
    // A payload without room for one data byte behind a long header takes
    // nothing: its chopper would refuse every packet and block the queue.
    const int64_t e = key > 1 ? 2 : 0;
    // With key 67 a payload of 6 leaves 6 - 4 - 2 = 0 and is refused, while 7 leaves 1 and passes.
    // Signed arithmetic keeps a tiny p from wrapping.
    if (int64_t{p} - 4 - e < 1) return nullptr;
    auto* chopper = new Chopper(key, this, ids, p, static_cast<uint32_t>(timeout));
    auto* entry = new Dlist<DestChopperEntry>::Node(DestChopperEntry{key, chopper});
    m_choppers.PushFront(entry);
    chopper->SetManager(m_core->Timer::Periodic::GetManager());
    m_allChoppers.PushFront(new Dlist<Chopper*>::Node(chopper));
    return chopper;
}

Dlist<Chopper*>& ServiceLevel::GetStateList(uint32_t state) {
    switch (state) {
        case Chopper::FULL_READY:
            return m_fullList;
        case Chopper::PARTIAL:
            return m_partialList;
        case Chopper::TIMEOUT:
            return m_timeoutList;
        default:
            return m_idleList;
    }
}

// Puts the chopper at the front of the list for its state, reusing its one node. Returns true only
// when m_fullList changes between empty and filled, with *up giving the direction: the first full
// chopper yields true and up, a second yields false, the last to leave yields true and not up.
bool ServiceLevel::Place(Chopper* chopper, bool* up) {
    const bool full_was_empty = m_fullList.IsEmpty();
    Dlist<Chopper*>& list = GetStateList(chopper->GetState());
    Dlist<Chopper*>::Node* node = chopper->GetNode();
    if (node == nullptr) {
        node = new Dlist<Chopper*>::Node(chopper);
        list.PushFront(node);
        chopper->SetNode(node);
    } else if (node->m_list != &list || list.First() != node) {
        if (node->m_list) node->m_list->Remove(node);
        list.PushFront(node);
    }
    const bool full_is_empty = m_fullList.IsEmpty();
    *up = full_was_empty;
    return full_was_empty != full_is_empty;
}

// The core counts levels rather than choppers, so a second full chopper is not reported.
void ServiceLevel::OnChopperStateChange(Chopper* chopper) {
    if (chopper == nullptr) return;
    bool up = false;
    if (Place(chopper, &up)) m_core->CountPendingServiceLevel(up);
}

void ServiceLevel::ClearChoppers() {
    // The core's count of levels with full frames must not keep this one.
    if (!m_fullList.IsEmpty()) m_core->CountPendingServiceLevel(false);
    for (Dlist<Chopper*>* list : {&m_timeoutList, &m_fullList, &m_partialList, &m_idleList}) {
        while (auto* node = list->First()) delete node;
    }
    while (auto* node = m_allChoppers.First()) {
        Chopper* chopper = node->m_value;
        delete node;
        // The state node was deleted above, so the pointer to it is cleared before the chopper is
        // destroyed.
        chopper->SetNode(nullptr);
        delete chopper;
    }
    m_choppers.Clear();
    m_trace.PrintfLevel(3, "clearing choppers in sl_id[%d]\n", static_cast<int>(m_id));
}

uint32_t ServiceLevel::GetChopperBytes() const {
    uint64_t bytes = 0;
    for (auto* node = m_allChoppers.First(); node; node = m_allChoppers.Next(node)) {
        // Each held frame counts as a full payload: 3 frames at 436 give 1308, even if one is
        // short.
        bytes += uint64_t{node->m_value->FramesHeld()} * node->m_value->GetPayloadSize();
    }
    return Clamp32(bytes);
}

// Leaves the level usable, since FindOrAddChopper makes choppers again on demand. Queued packets
// count as dropped; what the choppers held is not added here.
void ServiceLevel::Clear() {
    m_stats.IncUInt(kNumClearAll);
    ClearChoppers();
    while (MssgBuf* packet = m_queue.First()) {
        m_queue.Remove(packet);
        m_depthBytes -= packet->m_length;
        MssgBuf::Release(packet, m_releaser);
        CountDrop();
    }
}

void ServiceLevel::ResetPeriodCounters() {
    m_releasedBytes = 0;
    m_releasedPackets = 0;
    m_incomingBytes = 0;
    m_overheadBytes = 0;
    m_incomingPackets = 0;
}

void ServiceLevel::Flush(uint32_t tick_ms) {
    Trace(9, "\n[%s] Flush <tick=%u>", GetName(), tick_ms);
    // Traffic reloads the countdown and silence runs it down: with m_persistTicks at 3 it reads 3
    // after a busy period, then 2, 1 and 0 over silent ones.
    if (m_incomingBytes == 0) {
        if (m_persistCountdown != 0) --m_persistCountdown;
    } else {
        m_persistCountdown = m_persistTicks;
    }
    m_stats.SetUInt(kDemandPersistentCount, m_persistCountdown);
    // 1250 bytes in 100 ms give 1250 * 8000 / 100 = 100000 bit/s. A tick of 0 keeps the old rates,
    // though the counters are still cleared below.
    if (tick_ms != 0) {
        const int64_t t = tick_ms;
        m_stats.SetUInt(kReleasedBps, Low32(int64_t{m_releasedBytes} * 8000 / t));
        m_stats.SetUInt(kReleasedPps, Low32(int64_t{m_releasedPackets} * 1000 / t));
        m_stats.SetUInt(kIncomingBps, Low32(int64_t{m_incomingBytes} * 8000 / t));
        m_stats.SetUInt(kIncomingPps, Low32(int64_t{m_incomingPackets} * 1000 / t));
        m_stats.SetUInt(kEstOverheadBps, Low32(int64_t{m_overheadBytes} * 8000 / t));
    }
    ResetPeriodCounters();
    GetCirRate().Tick();
    GetMirRate().Tick();
    m_pps.Tick();
    EnterTables();
    for (auto* node = m_allChoppers.First(); node; node = m_allChoppers.Next(node)) {
        bool up = false;
        Place(node->m_value, &up);
    }
    if (IsDebugOn() || m_core->IsDebugOn()) {
        const string text = string::Format(
            "\n%s <Limit, Key> CIR [%s, %u], RT [N/A, %u], MIR [%s, %u], PPS [%s, *]", GetName(),
            GetCirRate().CreditText(), GetCirLoop().m_key, GetRtLoop().m_key,
            GetMirRate().CreditText(), GetBeLoop().m_key, m_pps.CreditText());
        TraceBoth(9, 9, text.c_str());
    }
}

bool ServiceLevel::ReloadGroup(Group* group, uint32_t tick_ms) {
    // Reset comes first, so an option missing from the new group returns to its default instead of
    // keeping the old value.
    m_params.Reset();
    if (group) m_params.Load(group);
    uint32_t vrid = 0;
    GroupGetUInt(group, "virtual_remote_nms_id", &vrid, 0);
    m_nms.m_vrid = vrid != 0 ? vrid : m_core->GetVrId();
    int32_t sl_id = 0;
    GroupGetInt(group, "service_level_nms_id", &sl_id, 0);
    m_nms.m_sl_id = sl_id != 0 ? static_cast<uint32_t>(sl_id) : m_id;
    // RecomputeDepthLimit overwrites the configured 0 with a byte count, so m_timeBased has to
    // remember the choice for later SetRate calls.
    if (m_params.GetInt(kMaxDepthBytes) == 0) {
        m_timeBased = 1;
        RecomputeDepthLimit();
    } else {
        m_timeBased = 0;
    }
    m_pps.m_rate = int64_t{m_params.GetInt(kMaxPps)};
    m_persistTicks = 0;
    const int32_t persist = m_params.GetInt(kDemandPersistentTimeout);
    if (tick_ms != 0 && persist > 0) {
        // Rounds up: a timeout of 250 at a tick of 100 gives (250 + 99) / 100 = 3 periods.
        m_persistTicks = (static_cast<uint32_t>(persist) + tick_ms - 1) / tick_ms;
    }
    return Unit::Reload(group);
}

void ServiceLevel::SetRate(uint32_t bps) {
    m_rate = bps;
    RecomputeDepthLimit();
}

// Turns a time at the current rate into bytes: 200 ms at 1000000 bit/s give 200000000 / 8000 =
// 25000, raised to kMinTimeBasedBytes if that is larger. The upper bound is tested before the
// cast, as converting a double too large for int32_t is undefined.
void ServiceLevel::RecomputeDepthLimit() {
    if (!m_timeBased) return;
    const float product =
        static_cast<float>(m_params.GetInt(kMaxDepthMs)) * static_cast<float>(m_rate);
    const double rounded = product / 8000.0 + 0.5;
    int32_t limit = rounded >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(rounded);
    if (limit < kMinTimeBasedBytes) limit = kMinTimeBasedBytes;
    m_params.SetInt(kMaxDepthBytes, limit);
}

void ServiceLevel::ConfigureRates(uint32_t unit_bps) {
    Unit::ConfigureRates(unit_bps);
    const int32_t max_pps = m_params.GetInt(kMaxPps);
    // Leaves before the division when unit_bps is 0. Without a packet limit m_pps can stay as it
    // is, since Allocate then does not look at its credit.
    if (max_pps == -1 || unit_bps == 0) return;
    const int64_t slice = int64_t{max_pps} * 8 / int64_t{unit_bps};
    m_pps.m_wholePerTick = static_cast<int32_t>(std::clamp<int64_t>(slice, INT32_MIN, INT32_MAX));
    m_pps.m_fractionPerTick = 0;
    m_stats.SetUInt(kPpsSlice, Low32(slice));
}

// Adds up the bytes waiting in the queue, in the choppers and, for reliable-only levels, those the
// m_depthQuery listener reports, then caps the sum by MIR. feather and trigger are only ever set
// to true, so the caller has to clear them first.
uint32_t ServiceLevel::GetDepthDemand(uint32_t frame_ms, uint32_t* rt, bool* feather,
                                      bool* trigger) {
    if (rt) *rt = 0;
    uint32_t queried = 0;
    if (IsReliableOnly() && m_params.GetInt(kQueryDemand) != 0 && m_depthQuery) {
        Demand::ServiceLevelDepthQuery query{m_id, 0};
        m_depthQuery.invoke(&query);
        queried = query.m_bytes;
    }
    m_stats.SetUInt(kQueriedDemandBytes, queried);
    uint64_t d = uint64_t{queried} + m_depthBytes + GetChopperBytes();
    const GroupQoS::RateCtrl& mir = GetMirRate();
    // A credit of 500 and 1000000 bit/s over 100 ms allow 500 + 12500 = 13000 bytes. A credit far
    // enough below zero gives a cap of 0.
    if (mir.m_rate != -1) {
        // In 64 bits: F x rate passes 2^31 from about 21.5 Mbit/s at 100 ms.
        const int64_t cap =
            std::max<int64_t>(int64_t{mir.m_credit} + int64_t{frame_ms} * mir.m_rate / 8000, 0);
        d = std::min<uint64_t>(d, static_cast<uint64_t>(cap));
    }
    const uint32_t demand = Clamp32(d);
    if (demand != 0 && m_params.GetInt(kFeatheringNeeded) != 0 && feather) *feather = true;
    m_stats.SetUInt(kDepthDemandBytes, demand);
    if (m_params.GetInt(kMinLevelTrigger) != 0 && demand != 0) {
        if (trigger) *trigger = true;
        m_stats.IncUInt(kMinCirDemandCount);
    }
    return demand;
}

// Works from the rates the last Flush stored, not from what is queued: 80000 bit/s over 100 ms ask
// for 1000 bytes. A result of 0 is replaced by the last non-zero demand while the countdown runs,
// so a short pause does not end the demand.
uint32_t ServiceLevel::GetRateDemand(uint32_t frame_ms, uint32_t* rt, bool* feather,
                                     bool* trigger) {
    if (rt) *rt = 0;
    int64_t r = int64_t{m_stats.GetUInt(kIncomingBps)} + m_stats.GetUInt(kEstOverheadBps);
    const GroupQoS::RateCtrl& mir = GetMirRate();
    if (mir.m_rate != -1 && mir.m_rate < r) r = std::max<int64_t>(mir.m_rate, 0);
    uint32_t d = Clamp32(static_cast<uint64_t>(int64_t{frame_ms} * r / 8000));
    if (d == 0) {
        if (m_persistCountdown != 0) d = m_lastRateDemand;
    } else {
        m_lastRateDemand = d;
    }
    if (d != 0 && m_params.GetInt(kFeatheringNeeded) != 0 && feather) *feather = true;
    if (m_params.GetInt(kMinLevelTrigger) != 0 && d != 0) {
        if (trigger) *trigger = true;
        m_stats.IncUInt(kMinCirRateCount);
    }
    m_stats.SetUInt(kRateDemandBytes, d);
    return d;
}

// FeedChoppers takes packets off the queue while their data may still wait in a chopper, so both
// places are searched for the tag.
bool ServiceLevel::HasQueuedPackets(uint32_t tag) {
    // Pass-through levels have no chopper: their queue must still be asked,
    // or a session would move to another level with packets left here.
    if (Chopper* chopper = FindChopper(0)) {
        if (chopper->HoldsSessionTag(tag)) {
            m_trace.PrintfLevel(5, "Packets still there in chopper returning TRUE\n");
            return true;
        }
    } else {
        m_trace.PrintfLevel(3, "Unable to find chopper\n");
    }
    for (MssgBuf* packet = m_queue.First(); packet; packet = m_queue.Next(packet)) {
        if (packet->m_packet_id == tag) {
            m_trace.PrintfLevel(5, "Packets available in SL queue returning TRUE\n");
            return true;
        }
    }
    return false;
}

void ServiceLevel::PrintLocalStatus(Writable* out) {
    if (out == nullptr) return;
    out->Printf("%-15s %-6u %-10u %-9u %-10u %-8u %-8u %-7u %-8u %-4u\r\n", GetName(), m_id,
                m_depthBytes, m_queue.Count(), m_stats.GetUInt(kTxBytes),
                m_stats.GetUInt(kTxPackets), m_stats.GetUInt(kDroppedPackets),
                m_stats.GetUInt(kRejectedPackets), m_stats.GetUInt(kReleasedBps),
                m_stats.GetUInt(kReleasedPps));
}

void ServiceLevel::PrintChoppers(Writable* out) const {
    if (out == nullptr) return;
    out->Printf("%u choppers created: %u[TIMEOUT], %u[FULL], %u[PARTIAL], %u[IDLE]\n",
                m_allChoppers.Count(), m_timeoutList.Count(), m_fullList.Count(),
                m_partialList.Count(), m_idleList.Count());
    out->Printf("\n%-10s\t%-10s\t%-12s\t%-6s\t%-5s\t%-6s\t%-5s", "CHOPPER", "DEST", "STATE",
                "PKT_ID1", "DEPTH1", "PKT_ID2", "DEPTH2");
    // Choppers are added at the front, so walking from the end lists them in order of creation.
    // The walk stops at First instead of relying on its m_prev.
    for (auto* node = m_allChoppers.Last(); node;
         node = node == m_allChoppers.First() ? nullptr : node->m_prev) {
        node->m_value->PrintStatus(out);
    }
}

const char* ServiceLevel::ConsoleUsage() const { return m_usage.c_str(); }

int ServiceLevel::Console(Writable* out, int argc, const char* const argv[]) {
    if (out == nullptr) return 0;
    if (argc < 1 || argv == nullptr) {
        out->Printf("Usage:\t%s", ConsoleUsage());
        return 0;
    }
    out->Printf("\n\"%s\"\n", GetName());
    const char* word = argv[0];
    if (std::strcmp(word, "trace") == 0) {
        // The same command switches the trace on and off for this output.
        if (m_trace.FindMember(out)) {
            m_trace.RemoveMember(out);
        } else {
            m_trace.AddMember(5, out);
        }
        return 0;
    }
    if (std::strcmp(word, "NMSSLstats") == 0) {
        m_nms.Print(out);
        return 0;
    }
    if (std::strcmp(word, "chopper") == 0) {
        if (argc < 2) return 0;
        // Digits select a chopper by its destination key. An empty word would pass the digit test
        // as 0 == 0, which is why *which is checked too. The words after the selector go on to the
        // chopper.
        const char* which = argv[1];
        if (std::strcmp(which, "status") == 0) {
            PrintChoppers(out);
        } else if (std::strcmp(which, "*") == 0) {
            for (auto* node = m_allChoppers.First(); node; node = m_allChoppers.Next(node)) {
                node->m_value->Console(out, argc - 2, argv + 2);
            }
        } else if (*which && std::strspn(which, "0123456789") == std::strlen(which)) {
            const auto key = static_cast<uint16_t>(std::strtoul(which, nullptr, 10));
            if (Chopper* chopper = FindChopper(key)) {
                chopper->Console(out, argc - 2, argv + 2);
            } else {
                out->Printf("Invalid Chopper ID\n");
            }
        }
        return 0;
    }
    // Words not handled above go to the base class, whose usage text the constructor appended to
    // this one.
    return Unit::Console(out, argc, argv);
}

}  // namespace Morvane::QoS::Distributor
