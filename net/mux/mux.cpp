#include "net/mux/mux.h"

#include <cinttypes>
#include <cstring>
#include <new>

#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/vlan_list.h"
#include "net/l2/l2_sdt_handler.h"
#include "net/mux/mux_texts.h"

namespace Morvane::MUX {

namespace {

const ParamDef kBaseParams[] = {{"use_default", Value(int32_t{1})}};

const ParamDef kBaseStats[] = {
    {"matched", Value(int32_t{0})},
    {"latest_key_matched", Value(int32_t{0})},
    {"failed_match", Value(int32_t{0})},
    {"latest_key_failed_match", Value(int32_t{0})},
    {"num_try_default_up", Value(int32_t{0})},
    {"latest_key_try_default_up", Value(int32_t{0})},
    {"num_try_default_down", Value(int32_t{0})},
    {"latest_key_try_default_down", Value(int32_t{0})},
    {"num_dropped", Value(int32_t{0})},
    {"latest_key_dropped", Value(int32_t{0})},
    {"fail_to_push_up", Value(int32_t{0})},
    {"latest_key_fail_to_push_up", Value(int32_t{0})},
    {"fail_to_push_down", Value(int32_t{0})},
    {"latest_key_fail_to_push_down", Value(int32_t{0})},
    {"fail_can_push_down", Value(int32_t{0})},
    {"latest_key_fail_can_push_down", Value(int32_t{0})},
    {"fail_to_pull_down", Value(int32_t{0})},
    {"latest_key_fail_to_pull_down", Value(int32_t{0})},
    {"latest_error", Value("NoError")},
};
static_assert(sizeof(kBaseStats) / sizeof(kBaseStats[0]) == Base::kStatCount);

const ParamDef kPwEthStats[] = {
    {"frames_mux_eth", Value(int32_t{0})},
    {"frames_mux_ip", Value(int32_t{0})},
    {"frames_mux_invalid", Value(int32_t{0})},
    {"frames_mux_dest_mac_not_match_hw_addr", Value(int32_t{0})},
};

const ParamDef kPwSatStats[] = {
    {"frames_mux_eth", Value(int32_t{0})},
    {"frames_mux_ip", Value(int32_t{0})},
    {"frames_mux_invalid", Value(int32_t{0})},
};

const ParamDef kPmParams[] = {{"max_pulldown_attempts", Value(int32_t{14})}};

const ParamDef kPmStats[] = {
    {"rx_packets", Value(int32_t{0})},  {"rx_dropped", Value(int32_t{0})},
    {"tx_attempts", Value(int32_t{0})}, {"tx_packets", Value(int32_t{0})},
    {"tx_dropped", Value(int32_t{0})},
};

const ParamDef kSatmacStats[] = {
    {"rx_packets", Value(int32_t{0})},  {"rx_packets_mesh", Value(int32_t{0})},
    {"rx_dropped", Value(int32_t{0})},  {"rx_dropped_mesh", Value(int32_t{0})},
    {"tx_attempts", Value(int32_t{0})}, {"tx_packets", Value(int32_t{0})},
    {"tx_dropped", Value(int32_t{0})},
};

template <size_t N>
constexpr uint32_t CountOf(const ParamDef (&)[N]) {
    return static_cast<uint32_t>(N);
}

constexpr uint32_t kIpOffset = 4;
constexpr uint32_t kIpMinHeader = 20;
constexpr uint16_t kEtherTypeArp = 0x0806;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint32_t kFlagDownIpv4 = 0x1;
constexpr uint32_t kFlagFromSatellite = 0x800;
constexpr uint32_t kFlagForeignDestMac = 0x1000;
constexpr uint32_t kSideSatellite = 1;
constexpr uint32_t kSideEthernet = 2;
constexpr uint32_t kMeshHeader = 4;
constexpr uint16_t kMeshSourceBit = 0x8000;

// The IPv4 header length when the buffer holds a whole header at offset 4,
// else 0.
uint32_t IpHeaderLength(const MssgBuf* buffer) {
    if (buffer->m_length < kIpOffset + kIpMinHeader) return 0;
    const uint32_t ihl = (buffer->Data()[kIpOffset] & 0x0Fu) * 4u;
    if (ihl < kIpMinHeader || buffer->m_length - kIpOffset < ihl) return 0;
    return ihl;
}

// The header length when the buffer also holds the whole datagram its total
// length announces, with at least `transport` bytes behind the header; else 0.
uint32_t WholeDatagram(const MssgBuf* buffer, uint32_t transport) {
    const uint32_t ihl = IpHeaderLength(buffer);
    if (ihl == 0) return 0;
    const uint32_t total = LoadBe16(buffer->Data() + kIpOffset + 2);
    if (total < ihl + transport || buffer->m_length - kIpOffset < total) return 0;
    return ihl;
}

}  // namespace

// ---- Base ----

Base::Map::Map() {
    for (auto& target : m_targets) target = nullptr;
    for (auto& count : m_matches) count = 0;
}

Base::Map::~Map() = default;

Base::Base(const char* name)
    : Protocol(name),
      m_params(kParamCount, m_param_values, kBaseParams),
      m_stats(kStatCount, m_stat_values, kBaseStats) {
    m_params.Reset();
    m_stats.Reset();
}

Base::~Base() {
    for (Map*& page : m_pages) {
        delete page;
        page = nullptr;
    }
}

void Base::SetUpper(Protocol* upper) {
    Protocol::SetUpper(upper);
    m_default_up = upper;
}

void Base::SetLower(Protocol* lower) {
    Protocol::SetLower(lower);
    m_default_down = lower;
}

bool Base::Register(uint32_t key, Protocol* target) {
    const uint32_t page = (key >> 8) & 0xFF;
    if (m_pages[page] == nullptr) {
        if (target == nullptr) return true;
        m_pages[page] = new (std::nothrow) Map();
        if (m_pages[page] == nullptr) return true;
    }
    m_pages[page]->m_targets[key & 0xFF] = target;
    return true;
}

Protocol* Base::Lookup(uint32_t key) const {
    const Map* page = m_pages[(key >> 8) & 0xFF];
    return page ? page->m_targets[key & 0xFF] : nullptr;
}

Protocol* Base::LookupCounted(uint32_t key) {
    key &= 0xFFFF;
    Map* page = m_pages[key >> 8];
    Protocol* target = page ? page->m_targets[key & 0xFF] : nullptr;
    if (target) {
        Count(kMatched, key);
        ++page->m_matches[key & 0xFF];
    } else {
        Count(kFailedMatch, key);
    }
    return target;
}

void Base::Count(int i, uint32_t key) {
    m_stats.IncInt(i);
    m_stats.SetInt(i + 1, static_cast<int32_t>(key & 0xFFFF));
}

bool Base::SendUp(uint32_t key, MssgBuf* buffer) {
    key &= 0xFFFF;
    bool tried = false;
    if (Protocol* target = LookupCounted(key)) {
        if (target->PushUp(buffer)) return true;
        tried = true;
    }
    if (m_params.GetInt(kUseDefault) != 0 && m_default_up) {
        Count(kNumTryDefaultUp, key);
        if (m_default_up->PushUp(buffer)) return true;
        tried = true;
    }
    if (tried) {
        Count(kFailToPushUp, key);
        return false;
    }
    MssgBuf::Release(buffer, Texts::kReleaseUp);
    Count(kNumDropped, key);
    return true;
}

bool Base::SendDown(uint32_t key, MssgBuf* buffer) {
    key &= 0xFFFF;
    bool tried = false;
    if (Protocol* target = LookupCounted(key)) {
        if (target->PushDown(buffer)) return true;
        tried = true;
    }
    if (m_params.GetInt(kUseDefault) != 0 && m_default_down) {
        Count(kNumTryDefaultDown, key);
        if (m_default_down->PushDown(buffer)) return true;
        tried = true;
    }
    if (tried) {
        Count(kFailToPushDown, key);
        return false;
    }
    MssgBuf::Release(buffer, Texts::kReleaseDown);
    Count(kNumDropped, key);
    return true;
}

bool Base::CanPushDownByKey(uint32_t key, MssgBuf* buffer) {
    key &= 0xFFFF;
    Protocol* target = Lookup(key);
    if (target && target->CanPushDown(buffer)) return true;
    if (m_params.GetInt(kUseDefault) != 0 && m_default_down) {
        Count(kNumTryDefaultDown, key);
        return m_default_down->CanPushDown(buffer);
    }
    if (target == nullptr) Count(kFailCanPushDown, key);
    return false;
}

MssgBuf* Base::PullDownByKey(uint32_t key, void* context) {
    key &= 0xFFFF;
    Protocol* target = Lookup(key);
    if (target) {
        if (MssgBuf* buffer = target->PullDown(context)) return buffer;
    }
    if (m_params.GetInt(kUseDefault) != 0 && m_default_down) {
        Count(kNumTryDefaultDown, key);
        return m_default_down->PullDown(context);
    }
    if (target == nullptr) Count(kFailToPullDown, key);
    return nullptr;
}

void Base::Dump(Writable* out) const {
    if (out == nullptr) return;
    // Addresses are printed whole, as the stack console reads them back.
    out->Printf("Default up [0x%" PRIxPTR "], default down [0x%" PRIxPTR "]\n",
                reinterpret_cast<uintptr_t>(m_default_up),
                reinterpret_cast<uintptr_t>(m_default_down));
    for (uint32_t p = 0; p < 256; ++p) {
        const Map* page = m_pages[p];
        if (page == nullptr) continue;
        for (uint32_t e = 0; e < 256; ++e) {
            if (page->m_targets[e] == nullptr) continue;
            out->Printf("%u -> 0x%" PRIXPTR " (%d)\n", static_cast<unsigned>(p << 8 | e),
                        reinterpret_cast<uintptr_t>(page->m_targets[e]),
                        static_cast<int>(page->m_matches[e]));
        }
    }
}

int Base::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    const char* word = argc > 0 && argv && argv[0] ? argv[0] : "";
    if (strcmp(word, "stats") == 0) return m_stats.HandleCommand(session, argc - 1, argv + 1);
    if (strcmp(word, "params") == 0) return m_params.HandleCommand(session, argc - 1, argv + 1);
    if (strcmp(word, "dump") == 0) {
        Dump(session);
        return 0;
    }
    session->Printf("%s", Texts::kUsage);
    return 0;
}

int Base::Console(Writable* out, int argc, const char* const argv[]) {
    return HandleCommand(out, argc, argv);
}

size_t Base::RegisteredCount() const {
    size_t count = 0;
    for (const Map* page : m_pages) {
        if (page == nullptr) continue;
        for (const Protocol* target : page->m_targets) count += target != nullptr;
    }
    return count;
}

uint32_t Base::MatchCount(uint32_t key) const {
    const Map* page = m_pages[(key >> 8) & 0xFF];
    return page ? page->m_matches[key & 0xFF] : 0;
}

// ---- IP, MAC, TCP, UDP ----

IP::Down::Down() : Base("MUX-IP") {}

bool IP::Down::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr || IpHeaderLength(buffer) == 0) return false;
    const uint8_t* ip = buffer->Data() + kIpOffset;
    if (!Ipv4VerifyHeaderChecksum(ip)) return false;
    return SendDown(ip[9], buffer);
}

bool IP::Down::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    // A buffer too short to hold the total length goes up as it came.
    if (buffer->m_length >= kIpOffset + 4) {
        const uint32_t wanted = LoadBe16(buffer->Data() + kIpOffset + 2) + kIpOffset;
        if (wanted < (buffer->m_length & 0xFFFF) &&
            buffer->m_headroom + wanted <= MssgBuf::kDataSize) {
            static_cast<void>(buffer->Shorten(wanted));
        }
    }
    return m_upper ? m_upper->PushUp(buffer) : false;
}

MAC::Up::Up() : Base("MUX-MAC") {}

bool MAC::Up::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr || buffer->m_length < kIpOffset) return false;
    return SendUp(LoadBe16(buffer->Data() + 2), buffer);
}

TCP::Down::Down() : Base("MUX-TCP") {}

bool TCP::Down::PushDown(MssgBuf* buffer) {
    // A segment too short for its header or cut short of its total length
    // counts as failing its checksum.
    const uint32_t ihl = buffer ? WholeDatagram(buffer, 20) : 0;
    if (ihl == 0) return false;
    uint8_t* ip = buffer->Data() + kIpOffset;
    if (!TcpVerifyChecksum(ip)) return false;
    return SendDown(LoadBe16(ip + ihl + 2), buffer);
}

UDP::Down::Down() : Base("MUX-UDP") {}

bool UDP::Down::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr || IpHeaderLength(buffer) == 0) return false;
    uint8_t* ip = buffer->Data() + kIpOffset;
    const uint16_t fragment = LoadBe16(ip + 6);
    if ((fragment & 0x3FFF) != 0) return m_lower ? m_lower->PushDown(buffer) : false;
    const uint32_t ihl = WholeDatagram(buffer, 8);
    if (ihl == 0 || !UdpVerifyChecksum(ip)) return false;
    return SendDown(LoadBe16(ip + ihl + 2), buffer);
}

// ---- Distributor, L2SWITCH ----

Distributor::Down::Down() : Base("MUX-DISTRIBUTOR") { m_params.SetInt(kUseDefault, 0); }

bool Distributor::Down::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    return SendDown(buffer->m_mux_key, buffer);
}

bool Distributor::Down::CanPushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    return CanPushDownByKey(buffer->m_mux_key, buffer);
}

Distributor::Up::Up() : Base("MUX-DISTRIBUTOR") { m_params.SetInt(kUseDefault, 0); }

bool Distributor::Up::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    return SendUp(buffer->m_mux_key, buffer);
}

MssgBuf* Distributor::Up::PullDown(void* context) {
    uint32_t key = 0;
    if (context) {
        const auto* bytes = static_cast<const uint8_t*>(context);
        key = static_cast<uint32_t>(bytes[3]) << 8 | bytes[4];
    }
    return PullDownByKey(key, context);
}

L2SWITCH::Down::Down() : Base("MUX-L2-SWITCH") {}

bool L2SWITCH::Down::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    // The egress side travels in the layer-2 mark word.
    return SendDown(buffer->m_l2_mark & 0xFFFF, buffer);
}

// ---- PWETH, PWSAT ----

PWETH::Up::Up() : Base("MUX-PW-ETH"), m_pw_stats(CountOf(kPwEthStats), m_pw_values, kPwEthStats) {
    m_pw_stats.Reset();
}

void PWETH::Up::AddL3Vlans(Config::VLANList& vlans) {
    const uint16_t count = vlans.GetCount();
    for (uint16_t i = 0; i < count; ++i) m_l3_vlans.insert(vlans.GetVlanId(i));
}

bool PWETH::Up::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    buffer->m_ingress_kind = kSideEthernet;
    uint32_t key = 2;
    if (m_sdt) {
        uint32_t svn = 0, priority = 0;
        uint16_t ethertype = 0;
        const int result = m_sdt->DecodeSDTFromFrame(buffer, &svn, &ethertype, &priority);
        if (result < 0) {
            ChannelPrintf(&m_trace, Texts::kPwInvalidSdt, ethertype);
            if (ethertype == kEtherTypeArp || ethertype == kEtherTypeIpv4) {
                ChannelPrintf(&m_trace, "%s", Texts::kPwArpOrIp);
                key = 2;
            } else {
                ChannelPrintf(&m_trace, "%s", Texts::kPwUnknown);
                key = 0;
            }
        } else if (result == 0) {
            key = 1;
        } else if (!IsL3Vlan(svn)) {
            key = 1;
        } else {
            key = 2;
            // Layer-3 traffic goes on with its outer tag only.
            if (result == 8 && buffer->m_length >= 12 + 4) {
                uint8_t* d = buffer->Data();
                memmove(d + 4, d, 12);
                static_cast<void>(buffer->StripFront(4));
            }
        }
    }
    if (key == 1) m_pw_stats.IncInt(kFramesMuxEth);
    if (key == 0) m_pw_stats.IncInt(kFramesMuxInvalid);
    if (key == 2) {
        if (buffer->m_flags & kFlagForeignDestMac) {
            m_pw_stats.IncInt(kFramesMuxDestMacNotMatchHwAddr);
            return false;
        }
        m_pw_stats.IncInt(kFramesMuxIp);
    }
    return SendUp(key, buffer);
}

PWSAT::Up::Up() : Base("MUX-PW-SAT"), m_pw_stats(CountOf(kPwSatStats), m_pw_values, kPwSatStats) {
    m_pw_stats.Reset();
}

bool PWSAT::Up::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    buffer->m_ingress_kind = kSideSatellite;
    uint32_t key = 2;
    if (buffer->m_flags & kFlagFromSatellite) {
        m_pw_stats.IncInt(kFramesMuxEth);
        key = 1;
    } else {
        m_pw_stats.IncInt(kFramesMuxIp);
    }
    return SendUp(key, buffer);
}

// ---- PM ----

PM::Down::Down()
    : Base("MUX-PM"),
      m_own_params(CountOf(kPmParams), m_own_param_values, kPmParams),
      m_own_stats(CountOf(kPmStats), m_own_stat_values, kPmStats) {
    m_own_params.Reset();
    m_own_stats.Reset();
}

uint16_t PM::Down::MeshKey(const MssgBuf* buffer) const {
    if (!(buffer->m_flags & kFlagDownIpv4) || !m_mesh_arp) return 0;
    // The mesh destination address travels in the reserved word m_meta_c.
    return m_mesh_arp(buffer->m_vlan_id, buffer->m_meta_c);
}

bool PM::Down::PushUp(MssgBuf* buffer) {
    const bool taken = buffer && m_upper && m_upper->PushUp(buffer);
    m_own_stats.IncInt(taken ? kRxPackets : kRxDropped);
    return taken;
}

bool PM::Down::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    const bool taken = SendDown(MeshKey(buffer), buffer);
    m_own_stats.IncInt(kTxAttempts);
    if (taken) m_own_stats.IncInt(kTxPackets);
    return taken;
}

MssgBuf* PM::Down::PullDown(void* context) {
    if (m_upper == nullptr) {
        TracePrintf("%s", Texts::kPmNoUpper);
        return nullptr;
    }
    if (m_own_params.GetInt(kMaxPulldownAttempts) <= 0) return nullptr;
    MssgBuf* buffer = m_upper->PullDown(context);
    m_own_stats.IncInt(kTxAttempts);
    if (buffer == nullptr) return nullptr;
    const uint16_t peer = static_cast<uint16_t>(buffer->m_sat_mac_id);
    if ((buffer->m_flags & kFlagDownIpv4) && m_mesh_arp && peer != 0) {
        if (!SendDown(peer, buffer)) {
            MssgBuf::Release(buffer, Texts::kPmReleaser);
            m_own_stats.IncInt(kTxDropped);
            return nullptr;
        }
        m_own_stats.IncInt(kTxPackets);
        return nullptr;
    }
    m_own_stats.IncInt(kTxPackets);
    return buffer;
}

bool PM::Down::Reload(Options* options) {
    m_own_params.ResetToDefaults();
    m_own_params.LoadGroup(options, "PAD");
    return true;
}

int PM::Down::PmConsole(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    if (argc >= 2 && argv && argv[1]) {
        if (strcmp(argv[1], "stats") == 0)
            return m_own_stats.HandleCommand(session, argc - 2, argv + 2);
        if (strcmp(argv[1], "params") == 0)
            return m_own_params.HandleCommand(session, argc - 2, argv + 2);
    }
    session->Printf("%s", Texts::kPmUsage);
    return 0;
}

int PM::PmConsoleCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (context == nullptr || argc < 0) return 0;
    return static_cast<Down*>(context)->PmConsole(session, argc, argv);
}

// ---- SATMAC ----

SATMAC::Up::Up()
    : Base("MUX-SATMAC"), m_own_stats(CountOf(kSatmacStats), m_own_stat_values, kSatmacStats) {
    m_own_stats.Reset();
}

bool SATMAC::Up::WriteHeader(MssgBuf* buffer, uint16_t peer) const {
    if (buffer->m_length < kMeshHeader) return false;
    StoreBe16(buffer->Data(), peer & 0x7FFF);
    StoreBe16(buffer->Data() + 2, static_cast<uint16_t>(m_own_id | kMeshSourceBit));
    return true;
}

bool SATMAC::Up::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (buffer->m_length < kMeshHeader) {
        m_own_stats.IncInt(kRxDropped);
        return false;
    }
    const uint16_t destination = LoadBe16(buffer->Data());
    uint32_t key = 0;
    if (!(destination & kMeshSourceBit)) {
        const uint16_t source = LoadBe16(buffer->Data() + 2) & 0x7FFF;
        if (destination != m_own_id || source == 0) {
            m_own_stats.IncInt(kRxDropped);
            return false;
        }
        buffer->m_sat_mac_id = source;
        key = 1;
    }
    if (SendUp(key, buffer)) {
        m_own_stats.IncInt(key ? kRxPacketsMesh : kRxPackets);
        return true;
    }
    m_own_stats.IncInt(key ? kRxDroppedMesh : kRxDropped);
    return false;
}

bool SATMAC::Up::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    const uint16_t peer = static_cast<uint16_t>(buffer->m_sat_mac_id);
    if (peer == 0 || !WriteHeader(buffer, peer)) {
        m_own_stats.IncInt(kTxDropped);
        return false;
    }
    const bool taken = m_lower && m_lower->PushDown(buffer);
    m_own_stats.IncInt(kTxAttempts);
    if (taken) m_own_stats.IncInt(kTxPackets);
    return taken;
}

MssgBuf* SATMAC::Up::PullDown(void* context) {
    const bool mesh = context && static_cast<const uint8_t*>(context)[2] != 0;
    Protocol* layer = Lookup(mesh ? 1 : 0);
    if (layer == nullptr) {
        TraceLevelPrintf(3, "%s", Texts::kSatmacNoUpper);
        return nullptr;
    }
    MssgBuf* buffer = layer->PullDown(context);
    m_own_stats.IncInt(kTxAttempts);
    if (buffer == nullptr) return nullptr;
    if (mesh) {
        const uint16_t peer = static_cast<uint16_t>(buffer->m_sat_mac_id);
        if (peer == 0 || !WriteHeader(buffer, peer)) {
            MssgBuf::Release(buffer, Texts::kSatmacReleaser);
            m_own_stats.IncInt(kTxDropped);
            return nullptr;
        }
    }
    m_own_stats.IncInt(kTxPackets);
    return buffer;
}

int SATMAC::Up::SatmacConsole(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    if (argc >= 2 && argv && argv[1]) {
        if (strcmp(argv[1], "stats") == 0)
            return m_own_stats.HandleCommand(session, argc - 2, argv + 2);
        if (strcmp(argv[1], "mux") == 0) return HandleCommand(session, argc - 2, argv + 2);
    }
    session->Printf("%s", Texts::kSatmacUsage);
    return 0;
}

int SATMAC::SatmacConsoleCommand(void* context, Writable* session, int argc,
                                 const char* const argv[]) {
    if (context == nullptr || argc < 0) return 0;
    return static_cast<Up*>(context)->SatmacConsole(session, argc, argv);
}

}  // namespace Morvane::MUX
