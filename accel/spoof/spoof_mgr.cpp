#include "accel/spoof/spoof_mgr.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "foundation/core/byte_order.h"
#include "foundation/loop/tick.h"
#include "foundation/net/checksum.h"
#include "foundation/net/cpu_perf.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "link/features_controller_client.h"
#include "messages/xdr/compress.h"
#include "net/icmp/icmp_intercept.h"

namespace Morvane {

namespace {

const ParamDef kOptionDefs[SpoofMgr::kOptionCount] = {
    {"spoof_debug_level", Value(0)},
    {"spoof_probe_slq_timeout_ms", Value(4000)},
    {"spoof_accel_connect", Value(0)},
    {"spoof_accel_port", Value("80")},
    {"spoof_passthru", Value(1)},
    {"spoof_oos_buffer_size", Value(64240u)},
    {"spoof_cfg_oos_buffer_size", Value(64240u)},
    {"spoof_keepalive_timeout_ms", Value(6000)},
    {"spoof_retx_buffer_size", Value(200000)},
    {"spoof_peer_retx_buffer_size", Value(200000)},
    {"spoof_fwd_ack_ms_timeout", Value(200)},
    {"spoof_fake_ack_ms_timeout", Value(25)},
    {"spoof_window_chop_ms_timeout", Value(1000)},
    {"spoof_fade_timeout", Value(120000)},
    {"spoof_reap_timeout", Value(480000)},
    {"spoof_zombie_timeout", Value(10000)},
    {"spoof_syn_timeout", Value(120000)},
    {"spoof_max_sessions", Value(-1)},
    {"spoof_compress_acks", Value(1)},
    {"spoof_timeout", Value(1000)},
    {"spoof_default_max_mss", Value(1460)},
    {"spoof_merge_on", Value(1)},
    {"spoof_compression_on", Value(1)},
    {"spoof_optimization_buf_refcount_on", Value(1)},
    {"spoof_compression_threshold", Value(6000)},
    {"spoof_max_compression_fail", Value(5)},
    {"spoof_rate_control_on", Value(1)},
    {"spoof_max_compression_sessions", Value(5)},
    {"spoof_cpu_monitor_on", Value(1)},
    {"spoof_cpu_busy_threshold", Value(50)},
    {"spoof_slq_bypass_mssg_queue_max_depth", Value(10)},
    {"spoof_ethertype", Value(285)},
    {"spoof_swallow_local_reset_on_idle_count", Value(0)},
    {"spoof_error_report_method", Value(4)},
    {"spoof_allowed_tcp_options", Value("1")},
    {"spoof_congestion_window_algo", Value(0)},
    {"spoof_rate_factor", Value(4096)},
    {"spoof_stop_retx_timer", Value(1)},
    {"spoof_retx_timer_div", Value(1)},
    {"spoof_window_factor", Value(50000)},
    {"spoof_window_threshold", Value(2000)},
    {"spoof_throttle_factor", Value(2)},
    {"spoof_throttle_enabled", Value(1)},
    {"spoof_accel_mss", Value(536)},
};

#define SPOOF_COUNTER(name) \
    { #name, Value(0) }
const ParamDef kCounterDefs[SpoofMgr::kCounterCount] = {
    SPOOF_COUNTER(SessionCount),
    SPOOF_COUNTER(RxOutOfOrder),
    SPOOF_COUNTER(RxBadAckFromlocal),
    SPOOF_COUNTER(SenseRemoteOutOfSequence),
    SPOOF_COUNTER(RetxBufferWithoutPassthru),
    SPOOF_COUNTER(RetxBufferWithPassthru),
    SPOOF_COUNTER(SessionLimitExceeded),
    SPOOF_COUNTER(ResetFromRemotePeer),
    SPOOF_COUNTER(ResetFromLocalClient),
    SPOOF_COUNTER(VerifyResetFromLocalClient),
    SPOOF_COUNTER(IgnoreResetFromLocalClient),
    SPOOF_COUNTER(LocalResetPassthru),
    SPOOF_COUNTER(RemoteResetPassthru),
    SPOOF_COUNTER(LocalKAPassthru),
    SPOOF_COUNTER(RemoteKAPassthru),
    SPOOF_COUNTER(DropUnknownPassthruFromRemote),
    SPOOF_COUNTER(RecycleReset),
    SPOOF_COUNTER(CidRecycleReset),
    SPOOF_COUNTER(Reaped),
    SPOOF_COUNTER(SynIdleReaped),
    SPOOF_COUNTER(MemoryThrashReaped),
    SPOOF_COUNTER(Faded),
    SPOOF_COUNTER(RessurectedLocalPacket),
    SPOOF_COUNTER(RessurectedRemotePacket),
    SPOOF_COUNTER(RetxLimitExceeded),
    SPOOF_COUNTER(BadSynAck),
    SPOOF_COUNTER(UnexpectedSynAck),
    SPOOF_COUNTER(FwdKeepaliveToRemote),
    SPOOF_COUNTER(FwdKeepaliveToLocal),
    SPOOF_COUNTER(KeepaliveExpire),
    SPOOF_COUNTER(ConsumeEmptyAck),
    SPOOF_COUNTER(RxCompressedAck),
    SPOOF_COUNTER(OutOfWindowInOOS),
    SPOOF_COUNTER(HoleInOOS),
    SPOOF_COUNTER(RemoteNotReady),
    SPOOF_COUNTER(LLRejectedPushRemote),
    SPOOF_COUNTER(RXLocalOutOfWindow),
    SPOOF_COUNTER(RXLocalDuplicate),
    SPOOF_COUNTER(ChopModeEntered),
    SPOOF_COUNTER(ChopModeEnded),
    SPOOF_COUNTER(NumPacketsChopped),
    SPOOF_COUNTER(NumPacketsMtuChopped),
    SPOOF_COUNTER(NumICMP_mtu_exceeded),
    SPOOF_COUNTER(NumChecksumFailed),
    SPOOF_COUNTER(NumOosBytes),
    SPOOF_COUNTER(NumTCPMsgs),
    SPOOF_COUNTER(NumTCPMsgsCompressed),
    SPOOF_COUNTER(NumTCPMsgsReduced),
    SPOOF_COUNTER(NumTCPBytes),
    SPOOF_COUNTER(NumTCPBytesCompressed),
    SPOOF_COUNTER(NumTCPBytesReduced),
    SPOOF_COUNTER(NumSwitchToUncompressible),
    SPOOF_COUNTER(NumCompressFailure),
    SPOOF_COUNTER(NumCompressSuccess),
    SPOOF_COUNTER(NumCompressedSessions),
    SPOOF_COUNTER(NumSessionRemoved),
    SPOOF_COUNTER(NumResetSwallow),
    SPOOF_COUNTER(NumBypassDown),
    SPOOF_COUNTER(NumBypassUp),
    SPOOF_COUNTER(NumStopRetx),
    SPOOF_COUNTER(NumSlChangeCount),
    SPOOF_COUNTER(LowMemoryCount),
    SPOOF_COUNTER(ConfiguredRate),
    SPOOF_COUNTER(ClientWindow),
    SPOOF_COUNTER(PeerWindow),
    SPOOF_COUNTER(ClientReTxBufferSize),
    SPOOF_COUNTER(ClientCongestionWindow),
    SPOOF_COUNTER(NumClientZeroWindow),
    SPOOF_COUNTER(NumClientSmallerWindow),
    SPOOF_COUNTER(TotalReTxPackets),
    SPOOF_COUNTER(TotalDemand),
};
#undef SPOOF_COUNTER

// Scratch buffers of the compressor, shared by every instance (one thread).
struct CompressionScratch {
    ~CompressionScratch() {
        for (uint8_t* buffer : m_buffers) delete[] buffer;
    }
    uint8_t* m_buffers[2] = {nullptr, nullptr};
    uint32_t m_sizes[2] = {0, 0};
    ZlibCompress m_compressor;
    SpoofMgr::CpuLoadReader m_cpu_load = nullptr;
};
CompressionScratch& Scratch() {
    static CompressionScratch scratch;
    return scratch;
}

constexpr uint8_t kTcpFin = 0x01;
constexpr uint8_t kTcpSyn = 0x02;
constexpr uint8_t kTcpRst = 0x04;

}  // namespace

SpoofMgr::SpoofMgr(uint8_t mode)
    : Protocol(mode == 1 ? "L2Spoof" : "Spoof"),
      m_mode(mode),
      m_options(kOptionCount, m_option_values, kOptionDefs, &SpoofMgr::ResetOptions, this),
      m_counters(kCounterCount, m_counter_values, kCounterDefs, &SpoofMgr::ResetCounters, this) {
    m_probe_slq_timer.m_group_set = &m_timer_set;
    m_probe_slq_timer.m_callback = MakeCallback(this, &SpoofMgr::probe_slq_timer_cb);
    m_options.Reset();
    m_counters.ResetToDefaults();
    m_compression_switch = 1;
}

SpoofMgr::~SpoofMgr() {
    while (auto* node = m_idle_sessions.First()) m_idle_sessions.Remove(node);
    while (auto* node = m_sessions.First()) {
        SpoofSession* session = node->m_value;
        m_sessions.Remove(node);
        ReturnCompressionRight(session);
        delete session;
    }
    m_probe_slq_timer.Stop();
    m_probe_slq_timer.m_callback.Release();
    RangeSetClear(m_used_cids);
    delete m_filter;
    m_filter = nullptr;
}

void SpoofMgr::ResetOptions(ParamSet* set, void* context) {
    auto* self = static_cast<SpoofMgr*>(context);
    if (self->m_mode == 1)
        set->ResetToDefaults();
    else
        set->CopyFrom(GetGlobalParams(Params::kSpoof));
}

void SpoofMgr::ResetCounters(ParamSet* set, void*) {
    for (uint32_t i = 1; i < set->Count(); ++i) set->SetInt(static_cast<int>(i), 0);
}

void SpoofMgr::SetTimerManager(Timer::Manager* manager) { m_timer_set.Top().SetManager(manager); }

void SpoofMgr::SetFilter(Filter* filter) {
    delete m_filter;
    m_filter = filter;
}

void SpoofMgr::DisableCompression() {
    Value on = m_options.GetValue(kCompressionOn);
    on.SetFromText("0");
    m_options.SetValue(kCompressionOn, on);
    Value merge = m_options.GetValue(kMergeOn);
    merge.SetFromText("0");
    m_options.SetValue(kMergeOn, merge);
}

void SpoofMgr::SetCompressionOn(bool on) {
    m_compression_switch = on ? 1 : 0;
    if (!on) DisableCompression();
}

void SpoofMgr::SetL2MaxMss(uint16_t mss) {
    m_l2_mss = mss;
    m_options.SetInt(kDefaultMaxMss, mss);
}

bool SpoofMgr::Reload(Group* group) {
    m_options.Reset();
    if (group != nullptr) m_options.Load(group);
    if (!IsCompressionOn()) DisableCompression();
    if (m_mode == 1) {
        if (m_l2_mss != 0) m_options.SetInt(kDefaultMaxMss, m_l2_mss);
        int32_t passthru = Option(kPassthru);
        if (group != nullptr) GroupGetInt(group, "spoof_passthru_l2", &passthru, passthru);
        m_options.SetInt(kPassthru, passthru);
    }
    int32_t accel_mss = Option(kAccelMss);
    if (accel_mss == 0 || accel_mss > Option(kDefaultMaxMss)) accel_mss = Option(kDefaultMaxMss);
    if (accel_mss < 536) accel_mss = 536;
    m_options.SetInt(kAccelMss, accel_mss);
    // A factor below 1 would divide by zero or give a negative pool.
    const int32_t factor = Option(kRateFactor) > 0 ? Option(kRateFactor) : 1;
    const int32_t peer = Option(kPeerRetxBufferSize);
    m_rate_pool = peer > 0 ? static_cast<uint32_t>(peer / factor) : 0;
    m_counters.SetInt(ConfiguredRate, static_cast<int32_t>(m_rate_pool));
    const bool parsed = ParseRangeOptions();
    ResizeCompressionBuffers();
    return parsed;
}

bool SpoofMgr::ParseRangeOptions() {
    if (!RangeListParse(m_accel_ports, m_options.GetValue(kAccelPort).AsString())) return false;
    return RangeListParse(m_allowed_tcp_options, m_options.GetValue(kAllowedTcpOptions).AsString());
}

void SpoofMgr::OptionsUpdated(::Options* options) {
    Group* group = options != nullptr ? options->GetGroup("SPOOF", false) : nullptr;
    Reload(group);
    ResizeCompressionBuffers();
}

void SpoofMgr::ResizeCompressionBuffers() {
    const int32_t threshold = Option(kCompressionThreshold) > 0 ? Option(kCompressionThreshold) : 0;
    const uint32_t first = static_cast<uint32_t>(threshold) + MssgBuf::kDataSize;
    const uint32_t second = static_cast<uint32_t>(first * 1.01) + 15;
    const uint32_t sizes[2] = {first, second};
    CompressionScratch& scratch = Scratch();
    for (int i = 0; i < 2; ++i) {
        if (scratch.m_sizes[i] == sizes[i] && scratch.m_buffers[i] != nullptr) continue;
        delete[] scratch.m_buffers[i];
        scratch.m_buffers[i] = new uint8_t[sizes[i]];
        scratch.m_sizes[i] = sizes[i];
    }
}

uint8_t* SpoofMgr::CompressionBuffer(int which) { return Scratch().m_buffers[which & 1]; }
uint32_t SpoofMgr::CompressionBufferSize(int which) { return Scratch().m_sizes[which & 1]; }
ZlibCompress& SpoofMgr::Compressor() { return Scratch().m_compressor; }
void SpoofMgr::SetCpuLoadReader(CpuLoadReader reader) { Scratch().m_cpu_load = reader; }
int SpoofMgr::CpuLoad() {
    const CpuLoadReader reader = Scratch().m_cpu_load;
    return reader != nullptr ? reader() : GetGlobalCpuPerf().GetCpuLoad(false);
}

// ---- traces

bool SpoofMgr::Tracing(SpoofSession* session) const {
    if (m_trace.IsEmpty()) return false;
    return session == nullptr || Filter::Evaluate(m_filter, session);
}

void SpoofMgr::TraceAt(int level, SpoofSession* session, const char* fmt, ...) {
    if (!Tracing(session)) return;
    va_list args;
    va_start(args, fmt);
    m_trace.VPrintfLevel(level, fmt, args);
    va_end(args);
}

void SpoofMgr::TraceLine(int level, SpoofSession* session) {
    TraceSession(level, session->ToLocalIp(), session->ToLocalTcp(), session);
}

void SpoofMgr::TraceSession(int level, const uint8_t* ip, const uint8_t* tcp,
                            SpoofSession* session) {
    if (!Tracing(session)) return;
    // Each address is formatted on its own: the static form is one buffer.
    char local[16];
    char far[16];
    const uint8_t* d = ip + 16;
    const uint8_t* s = ip + 12;
    snprintf(local, sizeof local, "%u.%u.%u.%u", d[0], d[1], d[2], d[3]);
    snprintf(far, sizeof far, "%u.%u.%u.%u", s[0], s[1], s[2], s[3]);
    m_trace.PrintfLevel(level, "%s.%d --> %s.%d\n", local, LoadBe16(tcp + 2), far, LoadBe16(tcp));
}

// ---- the two directions

uint32_t SpoofMgr::IpOffset(const MssgBuf* buffer) const {
    return (buffer->m_flags & kSpoofFlagFrame) ? 14u : 4u;
}

bool SpoofMgr::LocateSegment(MssgBuf* buffer, uint32_t ip_offset, uint32_t total, bool from_peer,
                             uint8_t** ip, uint8_t** tcp) const {
    if (buffer->m_length < ip_offset + 20) return false;
    uint8_t* header = buffer->Data() + ip_offset;
    const uint32_t available = buffer->m_length - ip_offset;
    // A compressed segment keeps a 20-byte header under its marker.
    const uint32_t ihl =
        from_peer && header[0] == kSpoofCompressedMark ? 20u : (header[0] & 0x0Fu) * 4u;
    if (ihl < 20 || total > available || ihl + 20 > total) return false;
    uint8_t* segment = header + ihl;
    const uint32_t doff = (segment[12] >> 4) * 4u;
    if (doff < 20 || ihl + doff > total) return false;
    *ip = header;
    *tcp = segment;
    return true;
}

bool SpoofMgr::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    const uint32_t offset = IpOffset(buffer);
    if ((buffer->m_flags & kSpoofFlagFrame) &&
        (buffer->m_length < 14 || LoadBe16(buffer->Data() + 12) != 0x0800)) {
        buffer->m_flags |= kSpoofFlagPassThru;
        m_counters.IncInt(NumBypassDown);
        return TryPushRemote(buffer);
    }
    if (Option(kPassthru) != 0 || !(buffer->m_flags & kSpoofFlagAccelerate)) {
        buffer->m_flags &= ~kSpoofFlagStarOnly;
        buffer->m_flags |= kSpoofFlagPassThru;
        m_counters.IncInt(NumBypassDown);
        return TryPushRemote(buffer);
    }
    if (buffer->m_length < offset + 20) return false;
    uint8_t* ip = buffer->Data() + offset;
    if (ip[9] != 6) {
        buffer->m_flags |= kSpoofFlagPassThru;
        return TryPushRemote(buffer);
    }
    uint8_t* tcp = nullptr;
    const uint32_t total = LoadBe16(ip + 2);
    if (!LocateSegment(buffer, offset, total, false, &ip, &tcp)) return false;
    if (!TcpVerifyChecksum(ip)) {
        m_counters.IncInt(NumChecksumFailed);
        return false;
    }
    buffer->m_flags &= ~kSpoofFlagPassThru;
    buffer->m_flags |= kSpoofFlagStarOnly;
    const uint32_t now = GetTickMs();
    const uint32_t payload = total - (ip[0] & 0x0Fu) * 4u - (tcp[12] >> 4) * 4u;
    const uint8_t flags = tcp[13];
    const bool empty = payload == 0 && !(flags & (kTcpSyn | kTcpFin));
    const bool may_create = !(flags & kTcpRst) && !empty;
    SpoofSession* session = FindLocalSession(now, may_create, buffer, ip, tcp);
    if (session != nullptr) {
        if (!ProcessLocalPacket(now, session, buffer, ip, tcp))
            MssgBuf::Release(buffer, "Spoofer Fail to process localpkt");
        return true;
    }
    if (flags & kTcpRst) {
        m_counters.IncInt(LocalResetPassthru);
        StoreBe16(tcp + 16, kSpoofResetMarker);
    } else if (empty) {
        m_counters.IncInt(LocalKAPassthru);
        StoreBe16(tcp + 16, kSpoofKeepaliveMarker);
    } else {
        return false;
    }
    PushRemoteSlq(now, buffer->m_service_level % kServiceLevelQueues, buffer);
    return true;
}

void SpoofMgr::RepairLength(MssgBuf* buffer, uint8_t* ip) {
    // Layer-2 frames keep their own length; the IP path's prefix is not part
    // of the datagram.
    if (m_mode == 1) return;
    StoreBe16(ip + 2, static_cast<uint16_t>(buffer->m_length - IpOffset(buffer)));
    Ipv4SetHeaderChecksum(ip);
}

bool SpoofMgr::PassUp(MssgBuf* buffer) {
    if (m_mode == 1) buffer->m_ingress_kind = 1;
    return m_upper != nullptr ? m_upper->PushUp(buffer) : false;
}

bool SpoofMgr::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    const uint32_t offset = IpOffset(buffer);
    if (buffer->m_flags & kSpoofFlagFrame) {
        if (buffer->m_length >= 14 &&
            LoadBe16(buffer->Data() + 12) == static_cast<uint16_t>(Option(kEthertype))) {
            StoreBe16(buffer->Data() + 12, 0x0800);
        } else {
            m_counters.IncInt(NumBypassUp);
            buffer->m_flags &= ~kSpoofFlagAccelerate;
            return PassUp(buffer);
        }
    }
    if (buffer->m_flags & kSpoofFlagPassThru) {
        m_counters.IncInt(NumBypassUp);
        buffer->m_flags &= ~(kSpoofFlagStarOnly | kSpoofFlagAccelerate);
        return PassUp(buffer);
    }
    const uint8_t first = buffer->m_length > offset ? buffer->Data()[offset] : 0;
    const bool version8 = buffer->m_length > offset && (first >> 4) == 8;
    if (Option(kPassthru) != 0) {
        if (version8 && first != kSpoofCompressedMark) return false;
        m_counters.IncInt(NumBypassUp);
        buffer->m_flags &= ~kSpoofFlagAccelerate;
        return PassUp(buffer);
    }
    const uint32_t now = GetTickMs();
    if (version8 && first == kSpoofDegenerateAckMark)
        return ProcessRemoteDegenerateCompressed(now, buffer);
    if (version8 && first != kSpoofCompressedMark) return false;
    const uint32_t minimum = m_mode == 1 ? 54u : 44u;
    if (buffer->m_length < minimum) {
        TraceAt(2, nullptr, "SpoofMgr::PushUp: dropping message of length %u\n", buffer->m_length);
        return false;
    }
    uint8_t* ip = buffer->Data() + offset;
    if (ip[9] != 6) {
        buffer->m_flags &= ~kSpoofFlagAccelerate;
        return PassUp(buffer);
    }
    // The IP path's length field is replaced by what arrived; a frame's
    // stands.
    const uint32_t total = m_mode == 1 ? LoadBe16(ip + 2) : buffer->m_length - offset;
    uint8_t* tcp = nullptr;
    if (!LocateSegment(buffer, offset, total, true, &ip, &tcp)) {
        TraceAt(2, nullptr, "SpoofMgr::PushUp: dropping message of length %u\n", buffer->m_length);
        return false;
    }
    bool compressed = false;
    if (ip[0] == kSpoofCompressedMark) {
        TraceAt(7, nullptr, "Compressed segment received from remote spoofer");
        ip[0] = 0x45;
        Ipv4SetHeaderChecksum(ip);
        compressed = true;
    }
    const uint16_t marker = LoadBe16(tcp + 16);
    if (marker <= kSpoofMaxCid) {
        CidTable::Node* entry = FindRemoteSession(now, marker, buffer, ip, tcp);
        if (entry != nullptr) {
            if (!ProcessRemotePacket(now, entry, buffer, ip, tcp, compressed))
                MssgBuf::Release(buffer, "Spoofer Fail to process remote pkt");
            return true;
        }
        RepairLength(buffer, ip);
        TraceAt(1, nullptr, "Spoof- failed to create session for CID: %hu\n", marker);
    } else if (marker == kSpoofResetMarker) {
        m_counters.IncInt(RemoteResetPassthru);
    } else if (marker == kSpoofKeepaliveMarker) {
        m_counters.IncInt(RemoteKAPassthru);
    } else {
        m_counters.IncInt(DropUnknownPassthruFromRemote);
        return false;
    }
    RepairLength(buffer, ip);
    TcpSetChecksum(ip);
    return PassUp(buffer);
}

bool SpoofMgr::ProcessRemoteDegenerateCompressed(uint32_t now, MssgBuf* buffer) {
    const uint32_t offset = IpOffset(buffer);
    // A record cut short names no CID: it goes as one of an unknown CID.
    if (buffer->m_length >= offset + kSpoofDegenerateAckLength) {
        const uint16_t cid = LoadBe16(buffer->Data() + offset + 2);
        CidTable::Node* entry = LookupCid(cid);
        if (entry != nullptr) {
            auto* session = static_cast<SpoofSession*>(entry->m_value.m_session);
            if (session->m_fins != SpoofSession::kAllFins) {
                m_counters.IncInt(RxCompressedAck);
                ApplyDegenerateAck(now, session, buffer->Data() + offset);
            }
        }
    }
    MssgBuf::Release(buffer, "SpoofMgr::ProcessRemoteDegenerateCompressed");
    return true;
}

uint32_t SpoofMgr::ReportDemand(void*, void*, uint32_t* first, uint32_t* packets) {
    if (first != nullptr) *first = 0;
    if (packets != nullptr) *packets = (m_total_demand + 1499) / 1500;
    return m_total_demand;
}

void SpoofMgr::AddSlqDepth(::Demand::ServiceLevelDepthQuery* query) {
    if (query == nullptr || query->m_service_level >= kServiceLevelQueues) return;
    query->m_depth += m_slqs[query->m_service_level].m_demand;
}

// ---- helpers

void SpoofMgr::AddFeatures(FeaturesMapNode& map) {
    const Morvane::string text("Spoof ver 0");
    map.AddFeature(1, 1, 1, 0, text);
    map.AddFeature(1, 2, 1, 0, text);
    map.AddFeature(1, 3, 3, 0, text);
    map.AddFeature(7, 4, 38, 0, text);
}

void SpoofMgr::RegisterFeatures() {
    static const bool registered = [] {
        AddFeatures(FeaturesControllerClient::Instance());
        return true;
    }();
    (void)registered;
}

void SpoofMgr::FeaturesUpdated() {
    m_options.SetInt(kPassthru, GetFeatureState(1, 1, 1) == 0 ? 0 : 1);
}

int SpoofMgr::AllocateTxCid() {
    int cid = RangeListFirstFree(m_used_cids, static_cast<int>(m_next_cid_base));
    if (cid > kSpoofMaxCid) {
        TraceAt(3, nullptr, "CID ROTATE\n");
        cid = RangeListFirstFree(m_used_cids, 0);
        if (cid > kSpoofMaxCid) return -1;
    }
    TraceAt(3, nullptr, "New transmit CID: %d, (base %d)\n", cid,
            static_cast<int>(m_next_cid_base));
    m_next_cid_base = static_cast<uint32_t>(cid) + 1;
    return cid;
}

void SpoofMgr::CopyLinkPrefix(SpoofLinkRecord* out, const MssgBuf* buffer) const {
    *out = SpoofLinkRecord();
    if (buffer->m_flags & kSpoofFlagFrame) {
        for (uint32_t i = 0; i < 14 && i < buffer->m_length; ++i)
            out->m_header[i] = buffer->Data()[i];
    } else {
        for (uint32_t i = 0; i < 4 && i < buffer->m_length; ++i)
            out->m_header[i] = buffer->Data()[i];
    }
    out->m_vlan = LinkVlanOf(buffer);
}

uint32_t SpoofMgr::TotalOosPackets() const {
    uint32_t total = 0;
    for (auto* node = m_sessions.First(); node != nullptr; node = m_sessions.Next(node))
        total += node->m_value->m_oos.Count();
    return total;
}

void SpoofMgr::MirrorOos() {
    m_counters.SetInt(NumOosBytes, static_cast<int32_t>(m_buffered_bytes));
}

}  // namespace Morvane
