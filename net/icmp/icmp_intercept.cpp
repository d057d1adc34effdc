#include "net/icmp/icmp_intercept.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/net/checksum.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/icmp/icmp_intercept_texts.h"

namespace Morvane {

namespace {

namespace Texts = IcmpInterceptTexts;

constexpr uint32_t kPrefix = 4;  // VLAN word and EtherType
constexpr uint32_t kMinIpHeader = 20;
constexpr uint32_t kIcmpHeader = 8;
constexpr uint32_t kPorts = 4;
constexpr uint8_t kDestinationUnreachable = 3;
constexpr uint8_t kFragmentationNeeded = 4;
constexpr uint8_t kProtocolTcp = 6;
constexpr uint32_t kFlagDemuxedDown = 0x1;

const ParamDef kParamDefs[IcmpV4Intercept::kParamCount] = {
    {"icmp_filter_bad_checksums", Value(int32_t{1})},
};

const ParamDef kStatDefs[IcmpV4Intercept::kStatCount] = {
    {"PacketsChecksumFiltered", Value(int32_t{0})},
    {"PacketsBadChecksumPassthru", Value(int32_t{0})},
};

// The checksum reads the whole datagram: one whose header or total length
// reaches beyond the bytes present cannot be verified, and fails the check.
bool HoldsDatagram(const MssgBuf* buffer) {
    if (buffer->m_length < kPrefix + kMinIpHeader) return false;
    const uint8_t* ip = buffer->Data() + kPrefix;
    const uint32_t header = (ip[0] & 0x0Fu) * 4u;
    return header >= kMinIpHeader && LoadBe16(ip + 2) >= header &&
           MssgBuf::CheckIpLength(buffer, ip);
}

// More-fragments set or a fragment offset: the checksum covers only part of
// the message, so a failure proves nothing. Too short to say: not a fragment.
bool IsFragment(const MssgBuf* buffer) {
    if (buffer->m_length < kPrefix + 8) return false;
    return (LoadBe16(buffer->Data() + kPrefix + 6) & 0x3FFFu) != 0;
}

}  // namespace

IcmpV4Intercept::IcmpV4Intercept()
    : Protocol(Texts::kName),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_params.Reset();
    m_stats.Reset();
}

IcmpV4Intercept::~IcmpV4Intercept() = default;

bool IcmpV4Intercept::Reload(Group* group) {
    m_params.Reset();
    if (group != nullptr) m_params.Load(group);
    return true;
}

bool IcmpV4Intercept::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    buffer->m_flags |= kFlagDemuxedDown;
    const uint8_t* frame = buffer->Data();
    const uint8_t* ip = frame + kPrefix;

    if (!HoldsDatagram(buffer) || !Ipv4PayloadChecksumOk(ip)) {
        if (!IsFragment(buffer) && m_params.GetInt(kFilterBadChecksums) != 0) {
            m_stats.IncInt(kPacketsChecksumFiltered);
            MssgBuf::Release(buffer, Texts::kReleaser);
            return true;
        }
        m_stats.IncInt(kPacketsBadChecksumPassthru);
    } else {
        const uint32_t header = (ip[0] & 0x0Fu) * 4u;
        const uint32_t icmp_length = LoadBe16(ip + 2) - header;
        if (ReportMtuExceeded(frame, ip + header, icmp_length)) {
            MssgBuf::Release(buffer, Texts::kReleaser);
            return true;
        }
    }
    return m_lower != nullptr && m_lower->PushDown(buffer);
}

bool IcmpV4Intercept::ReportMtuExceeded(const uint8_t* frame, const uint8_t* icmp,
                                        uint32_t icmp_length) {
    // Every field is read only once the message is known to hold it: the ICMP
    // header, a quoted IPv4 header of at least 20 bytes and both ports.
    if (icmp_length < kIcmpHeader + kMinIpHeader) return false;
    if (icmp[0] != kDestinationUnreachable || icmp[1] != kFragmentationNeeded) return false;
    const uint8_t* quoted = icmp + kIcmpHeader;
    const uint32_t quoted_header = (quoted[0] & 0x0Fu) * 4u;
    if (quoted_header < kMinIpHeader || quoted[9] != kProtocolTcp) return false;
    if (icmp_length < kIcmpHeader + quoted_header + kPorts) return false;
    if (!m_mtu_exceeded) return false;

    ICMP_mtu_exceeded report;
    report.m_key.m_vlan = LoadBe16(frame) & 0x0FFFu;
    report.m_key.m_addr_a = LoadBe32(quoted + 12);
    report.m_key.m_addr_b = LoadBe32(quoted + 16);
    report.m_key.m_port_a = LoadBe16(quoted + quoted_header);
    report.m_key.m_port_b = LoadBe16(quoted + quoted_header + 2);
    report.m_mtu = LoadBe16(icmp + 6);
    m_mtu_exceeded.invoke(&report);
    return report.m_handled;
}

int IcmpV4Intercept::Console(Writable* out, int argc, const char* const argv[]) {
    if (out == nullptr) return 0;
    if (argc >= 2 && argv != nullptr && argv[1] != nullptr) {
        if (strcmp(argv[1], "stats") == 0) return m_stats.HandleCommand(out, argc - 2, argv + 2);
        if (strcmp(argv[1], "params") == 0) return m_params.HandleCommand(out, argc - 2, argv + 2);
    }
    out->Printf("%s", Texts::kUsage);
    return 0;
}

int IcmpV4Intercept::ConsoleCommand(void* context, Writable* out, int argc,
                                    const char* const argv[]) {
    // The help is the text the command is registered with.
    if (context == nullptr || argc < 0) return 0;
    return static_cast<IcmpV4Intercept*>(context)->Console(out, argc, argv);
}

}  // namespace Morvane
