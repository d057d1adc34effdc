#include "net/sat/ipv4_protocol.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "foundation/core/hex_dump.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/options/options.h"

namespace Morvane {

namespace {

const ParamDef kParamDefs[IPv4Protocol::kParamCount] = {{"ipv4_debug_level", Value(int32_t{0})}};

const ParamDef kStatDefs[IPv4Protocol::kStatCount] = {
    {"num_tx_tcp_pkts", Value(uint32_t{0})},
    {"num_rx_tcp_pkts", Value(uint32_t{0})},
    {"num_tx_udp_pkts", Value(uint32_t{0})},
    {"num_rx_udp_pkts", Value(uint32_t{0})},
    {"num_tx_icmp_pkts", Value(uint32_t{0})},
    {"num_rx_igmp_pkts", Value(uint32_t{0})},
    {"num_tx_pkts", Value(uint32_t{0})},
    {"num_rx_pkts", Value(uint32_t{0})},
    {"num_rx_tcp_compressed_pkts", Value(uint32_t{0})},
    {"num_rx_udp_compressed_pkts", Value(uint32_t{0})},
    {"num_rx_bad_pkts", Value(uint32_t{0})},
    {"num_tx_ipv6", Value(uint32_t{0})},
    {"num_rx_ipv6", Value(uint32_t{0})},
    {"num_tx_l2tp_pkts", Value(uint32_t{0})},
    {"num_rx_l2tp_pkts", Value(uint32_t{0})},
    {"num_rx_jitter_pkts", Value(uint32_t{0})},
};

constexpr uint32_t kPrefix = 4;                // VLAN word and EtherType
constexpr uint32_t kProtocolAt = kPrefix + 9;  // the IPv4 protocol byte
constexpr uint32_t kSentDownFlag = 0x1;
constexpr const char kUsage[] = "Usage: stats|params|mux|dumpb {up|down} <count> <size>\r\n";

// The version nibble, or -1 when the packet is too short to show one.
int VersionOf(const MssgBuf* buffer) {
    return buffer->m_length > kPrefix ? buffer->Data()[kPrefix] >> 4 : -1;
}

// The IPv4 protocol, or -1 when the packet is too short to show it.
int ProtocolOf(const MssgBuf* buffer) {
    return buffer->m_length > kProtocolAt ? buffer->Data()[kProtocolAt] : -1;
}

void Dump(const char* direction, const MssgBuf* buffer, int32_t& count, int32_t size) {
    if (count == 0 || count < -1) return;
    TraceLevelPrintf(1, "%s\n", direction);
    if (size > 0) {
        const uint32_t length = static_cast<uint32_t>(size) < buffer->m_length
                                    ? static_cast<uint32_t>(size)
                                    : buffer->m_length;
        TraceHexDump(buffer->Data(), length);
    }
    if (count > 0) --count;
}

bool PassTo(Protocol* layer, MssgBuf* buffer, bool up) {
    if (layer == nullptr) return false;
    return up ? layer->PushUp(buffer) : layer->PushDown(buffer);
}

}  // namespace

IPv4Protocol::IPv4Protocol()
    : Protocol("IPV4"),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_params.Reset();
    m_stats.Reset();
}

IPv4Protocol::~IPv4Protocol() = default;

bool IPv4Protocol::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    Dump("PushDown", buffer, m_dump_down_count, m_dump_down_size);
    Count(kNumTxPkts);
    buffer->m_flags |= kSentDownFlag;

    Protocol* next = m_lower;
    switch (VersionOf(buffer)) {
        case 4:
            switch (ProtocolOf(buffer)) {
                case 6:
                    Count(kNumTxTcpPkts);
                    if (m_handlers[kTcp] != nullptr) next = m_handlers[kTcp];
                    break;
                case 17:
                    Count(kNumTxUdpPkts);
                    if (m_handlers[kUdp] != nullptr) next = m_handlers[kUdp];
                    break;
                case 1:
                    Count(kNumTxIcmpPkts);
                    if (m_handlers[kIcmp] != nullptr) next = m_handlers[kIcmp];
                    break;
                case 115:
                    Count(kNumTxL2tpPkts);
                    if (m_handlers[kL2tp] != nullptr) next = m_handlers[kL2tp];
                    break;
                default:
                    break;
            }
            break;
        case 6:
            Count(kNumTxIpv6);
            break;
        default:
            break;
    }
    return PassTo(next, buffer, false);
}

bool IPv4Protocol::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    Dump("PushUp", buffer, m_dump_up_count, m_dump_up_size);
    Count(kNumRxPkts);

    Protocol* selected = nullptr;
    switch (VersionOf(buffer)) {
        case 4:
            switch (ProtocolOf(buffer)) {
                case 6:
                    Count(kNumRxTcpPkts);
                    selected = m_handlers[kTcp];
                    break;
                case 17:
                    Count(kNumRxUdpPkts);
                    selected = m_handlers[kUdp];
                    break;
                case 2:
                    Count(kNumRxIgmpPkts);
                    selected = m_handlers[kIgmp];
                    break;
                case 115:
                    Count(kNumRxL2tpPkts);
                    selected = m_handlers[kL2tp];
                    break;
                default:  // ICMP too: the intercept watches only what goes down
                    break;
            }
            break;
        case 6:
            Count(kNumRxIpv6);
            break;
        case 8:
            Count(kNumRxTcpCompressedPkts);
            selected = m_handlers[kTcp];
            break;
        case 9:
        case 10:
        case 11:
            Count(kNumRxUdpCompressedPkts);
            selected = m_handlers[kUdp];
            break;
        case 14:
            Count(kNumRxJitterPkts);
            break;
        default:
            Count(kNumRxBadPkts);
            if (m_bad_packet_callback) m_bad_packet_callback.invoke();
            return false;
    }
    return PassTo(selected != nullptr ? selected : m_upper, buffer, true);
}

void IPv4Protocol::SetUpper(Protocol* upper) {
    m_upper = upper;
    for (Protocol* handler : m_handlers) {
        if (handler != nullptr) handler->SetUpper(upper);
    }
}

void IPv4Protocol::SetLower(Protocol* lower) {
    m_lower = lower;
    for (Protocol* handler : m_handlers) {
        if (handler != nullptr) handler->SetLower(lower);
    }
}

bool IPv4Protocol::ReloadGroup(Group* group) {
    m_params.Reset();
    if (group != nullptr) m_params.Load(group);
    return true;
}

bool IPv4Protocol::Reload(Options* options) {
    m_params.Reset();
    if (options != nullptr) m_params.LoadGroup(options, "IPV4");
    return true;
}

void IPv4Protocol::SetHandler(Handler which, Protocol* handler) {
    m_handlers[which] = handler;
    if (handler != nullptr) {
        handler->SetUpper(m_upper);
        handler->SetLower(m_lower);
    }
}

void IPv4Protocol::SetTcpHandler(Protocol* handler) { SetHandler(kTcp, handler); }
void IPv4Protocol::SetUdpHandler(Protocol* handler) { SetHandler(kUdp, handler); }
void IPv4Protocol::SetIcmpHandler(Protocol* handler) { SetHandler(kIcmp, handler); }
void IPv4Protocol::SetIgmpHandler(Protocol* handler) { SetHandler(kIgmp, handler); }
void IPv4Protocol::SetL2tpHandler(Protocol* handler) { SetHandler(kL2tp, handler); }

void IPv4Protocol::DumpHandlers(Writable* out) {
    if (out == nullptr) return;
    static const char* const kNames[kHandlerCount] = {"TCP", "UDP", "ICMP", "IGMP", "L2TP"};
    for (int i = 0; i < kHandlerCount; ++i) {
        // The whole address: a 32-bit form would cut it on a 64-bit host.
        out->Printf("%s\t-> 0x%" PRIXPTR "\n", kNames[i],
                    reinterpret_cast<uintptr_t>(m_handlers[i]));
    }
}

void IPv4Protocol::SetDumpUp(int32_t count, int32_t size) {
    m_dump_up_count = count;
    m_dump_up_size = size;
}

void IPv4Protocol::SetDumpDown(int32_t count, int32_t size) {
    m_dump_down_count = count;
    m_dump_down_size = size;
}

int Ipv4Command(void* context, Writable* out, int argc, const char* const argv[]) {
    auto* layer = static_cast<IPv4Protocol*>(context);
    if (out == nullptr) return 0;
    const char* word = argc > 1 && argv != nullptr && argv[1] != nullptr ? argv[1] : "";
    if (layer == nullptr) word = "";

    if (std::strcmp(word, "stats") == 0)
        return layer->Stats().HandleCommand(out, argc - 2, argv + 2);
    if (std::strcmp(word, "params") == 0) {
        return layer->Params().HandleCommand(out, argc - 2, argv + 2);
    }
    if (std::strcmp(word, "mux") == 0) {
        layer->DumpHandlers(out);
        return 0;
    }
    if (std::strcmp(word, "dumpb") == 0 && argc == 5 && argv[2] != nullptr && argv[3] != nullptr &&
        argv[4] != nullptr) {
        const auto count = static_cast<int32_t>(std::strtol(argv[3], nullptr, 10));
        const auto size = static_cast<int32_t>(std::strtol(argv[4], nullptr, 10));
        if (std::strcmp(argv[2], "up") == 0) {
            layer->SetDumpUp(count, size);
        } else if (std::strcmp(argv[2], "down") == 0) {
            layer->SetDumpDown(count, size);
        }
        return 0;
    }
    out->Printf("%s", kUsage);
    return 0;
}

}  // namespace Morvane
