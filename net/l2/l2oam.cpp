#include "net/l2/l2oam.h"

#include <cstdlib>
#include <cstring>

#include "foundation/core/hex_dump.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "messages/xdr/xdr_helpers.h"

namespace Morvane {

namespace {

constexpr const char* kLayerOwner = "L2OAM";
constexpr const char* kSessionOwner = "BFDSession";
constexpr const char* kUsage =
    "Usage: [stats|params] | [bfd [stats|params|status]] | [dumpb {up|down} <count> <size>]\n";
constexpr const char* kBfdUsage = "stats|params|status";

// Where the fields sit: an untagged Ethernet header, then IPv4 and UDP.
constexpr uint32_t kEthernetHeader = 14;
constexpr uint32_t kEtherTypeAt = 12;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint32_t kIpv4MinHeader = 20;
constexpr uint8_t kIpProtocolUdp = 17;
constexpr uint32_t kUdpHeader = 8;
constexpr uint32_t kBfdControlLength = 24;
constexpr uint16_t kBfdControlPort = 3784;
constexpr uint16_t kBfdEchoPort = 3785;

constexpr uint8_t kFlagPoll = 0x20;
constexpr uint8_t kFlagFinal = 0x10;
constexpr uint8_t kFlagMask = 0x3F;
enum BfdState : uint8_t { kAdminDown = 0, kDown = 1, kInit = 2, kUp = 3 };
const char* const kStateText[] = {"AdDOWN", " DOWN ", " INIT ", "  UP  "};

const ParamDef kLayerParamDefs[L2oam::kParamCount] = {
    {"bfd_passthru", Value(1)},
};
const ParamDef kLayerStatDefs[L2oam::kStatCount] = {
    {"PktsSeen", Value(0)},
    {"PktsThrownAway", Value(0)},
    {"L2oamLinkState", Value(0)},
};
const ParamDef kSessionParamDefs[BFDSession::kParamCount] = {
    {"bfd_desired_min_tx_interval", Value(999000u)},
    {"bfd_required_min_rx_interval", Value(999000u)},
    {"bfd_min_echo_rx_interval", Value(0u)},
    {"bfd_multiplier", Value(3u)},
    {"bfd_debug", Value(0)},
};
const ParamDef kSessionStatDefs[BFDSession::kStatCount] = {
    {"BFDCntrlPacketRx", Value(0)}, {"BFDCntrlPacketTx", Value(0)}, {"BFDEchoPacketRx", Value(0)},
    {"BFDEchoPacketTx", Value(0)},  {"BadVersion", Value(0)},       {"BadPushUp", Value(0)},
};

// The IPv4 header length of a frame that holds the IPv4 and UDP headers of an
// unfragmented UDP datagram, else 0.
uint32_t UdpDatagramHeader(const uint8_t* frame, uint32_t length) {
    if (length < kEthernetHeader + kIpv4MinHeader) return 0;
    if (LoadBe16(frame + kEtherTypeAt) != kEtherTypeIpv4) return 0;
    const uint8_t* ip = frame + kEthernetHeader;
    const uint32_t ihl = (ip[0] & 0x0Fu) * 4;
    if (ihl < kIpv4MinHeader || (LoadBe16(ip + 6) & 0x3FFF) != 0 || ip[9] != kIpProtocolUdp)
        return 0;
    return length >= kEthernetHeader + ihl + kUdpHeader ? ihl : 0;
}

void Swap(uint8_t* a, uint8_t* b, uint32_t n) {
    uint8_t held[6];
    memcpy(held, a, n);
    memcpy(a, b, n);
    memcpy(b, held, n);
}

// The BFD fields as traced, the state as a text in what was received and as a
// number in the answer; %d shows the 32-bit words as signed numbers.
void TraceBfd(const uint8_t* bfd, bool reply) {
    const unsigned version = bfd[0] >> 5, diagnostic = bfd[0] & 0x1Fu, flags = bfd[1] & kFlagMask;
    const unsigned state = bfd[1] >> 6, multiplier = bfd[2];
    const int my = static_cast<int>(LoadBe32(bfd + 4)), your = static_cast<int>(LoadBe32(bfd + 8));
    const int tx = static_cast<int>(LoadBe32(bfd + 12)), rx = static_cast<int>(LoadBe32(bfd + 16));
    const int echo = static_cast<int>(LoadBe32(bfd + 20));
    if (reply) {
        TracePrintf(
            "REPLY: V: %x, D: %x, S: %x, F: %x, DM: %x MYD: %d, YYD: %d, DesMinTx: %d, ReqMinRx: "
            "%d, ReqMinEcho: %d\n",
            version, diagnostic, state, flags, multiplier, my, your, tx, rx, echo);
    } else {
        TracePrintf(
            "V: %x, D: %x, S: %s, F: %x, DM: %x MYD: %d, YYD: %d, DesMinTx: %d, ReqMinRx: %d, "
            "ReqMinEcho: %d\n",
            version, diagnostic, kStateText[state], flags, multiplier, my, your, tx, rx, echo);
    }
}

int32_t ToInt32(const char* text) {
    const long value = strtol(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

BFDSession::BFDSession(L2oam* owner)
    : m_params(kParamCount, m_param_values, kSessionParamDefs),
      m_stats(kStatCount, m_stat_values, kSessionStatDefs),
      m_owner(owner) {
    m_params.Reset();
    m_stats.Reset();
}

void BFDSession::HandleControl(MssgBuf* frame) {
    m_stats.IncInt(kCntrlPacketRx);
    uint8_t* eth = frame->Data();
    uint8_t* ip = eth + kEthernetHeader;
    uint8_t* udp = ip + (ip[0] & 0x0Fu) * 4;
    uint8_t* bfd = udp + kUdpHeader;
    const int32_t debug = m_params.GetInt(kDebug);
    if (debug > 1) TraceBfd(bfd, false);

    if (bfd[0] >> 5 != 1) {
        m_stats.IncInt(kBadVersion);
        MssgBuf::Release(frame, kSessionOwner);
        return;
    }

    const uint8_t received_flags = bfd[1] & kFlagMask;
    uint8_t state = bfd[1] >> 6;
    uint8_t flags = received_flags;
    switch (state) {
        case kAdminDown:
            if (debug == 1) TracePrintf("BFD CNTRL PACKET state is AdminDown!\n");
            MssgBuf::Release(frame, kSessionOwner);
            return;
        case kDown:
        case kInit: {
            if (debug == 1) {
                TracePrintf(state == kDown ? "BFD CNTRL PACKET state is Down!\n"
                                           : "BFD CNTRL PACKET: INIT!\n");
            }
            state = state == kDown ? kInit : kUp;
            flags = kFlagPoll;
            bfd[2] = static_cast<uint8_t>(m_params.GetUInt(kMultiplier));
            memcpy(bfd + 8, bfd + 4, 4);
            StoreBe32(bfd + 4, ++m_discriminator);
            StoreBe32(bfd + 12, m_params.GetUInt(kDesiredMinTxInterval));
            StoreBe32(bfd + 16, m_params.GetUInt(kRequiredMinRxInterval));
            StoreBe32(bfd + 20, m_params.GetUInt(kMinEchoRxInterval));
            break;
        }
        default:
            if (debug == 1) TracePrintf("BFD CNTRL PACKET: UP!\n");
            Swap(bfd + 4, bfd + 8, 4);
            break;
    }
    if (received_flags == kFlagPoll) {
        if (debug == 1) TracePrintf("BFD CNTRL PACKET with POLL!\n");
        flags = kFlagFinal;
    } else if (received_flags == kFlagFinal) {
        if (debug == 1) TracePrintf("BFD CNTRL PACKET with FINAL!\n");
        flags = 0;
    }
    bfd[1] = static_cast<uint8_t>(state << 6 | flags);

    // Addresses exchanged, the IPv4 header sum holds; the UDP one would not,
    // and 0 says there is none.
    Swap(eth, eth + 6, 6);
    Swap(ip + 12, ip + 16, 4);
    StoreBe16(udp + 6, 0);
    if (debug > 2) TraceBfd(bfd, true);

    if (m_owner == nullptr || !m_owner->PushUp(frame)) {
        TracePrintf("BADPUSHUP\n");
        m_stats.IncInt(kBadPushUp);
        MssgBuf::Release(frame, kSessionOwner);
        return;
    }
    m_stats.IncInt(kCntrlPacketTx);
}

L2oam::L2oam()
    : Protocol("L2oam"),
      m_params(kParamCount, m_param_values, kLayerParamDefs),
      m_stats(kStatCount, m_stat_values, kLayerStatDefs),
      m_session(this) {
    m_params.Reset();
    m_stats.Reset();
}

L2oam::~L2oam() = default;

void L2oam::DumpFrame(Dump& dump, const char* direction, const MssgBuf* buffer) {
    if (dump.count <= 0 && dump.count != -1) return;
    TraceLevelPrintf(1, "%s\n", direction);
    const uint32_t size = dump.size < 0 ? 0 : static_cast<uint32_t>(dump.size);
    TraceHexDump(buffer->Data(), size < buffer->m_length ? size : buffer->m_length);
    if (dump.count != -1) --dump.count;
}

bool L2oam::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    DumpFrame(m_dump_up, "PushUp", buffer);
    buffer->m_ingress_kind = 1;
    return m_upper != nullptr && m_upper->PushUp(buffer);
}

bool L2oam::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    DumpFrame(m_dump_down, "PushDown", buffer);
    m_stats.IncInt(kPktsSeen);
    const uint8_t* frame = buffer->Data();
    const uint32_t length = buffer->m_length;
    const uint32_t ihl = m_params.GetInt(kBfdPassthru) == 0 ? UdpDatagramHeader(frame, length) : 0;
    if (ihl != 0) {
        const uint32_t udp_at = kEthernetHeader + ihl;
        const uint16_t port = LoadBe16(frame + udp_at + 2);
        if (port == kBfdControlPort && length - udp_at - kUdpHeader >= kBfdControlLength) {
            if (m_link_state) {
                m_session.HandleControl(buffer);
            } else {
                m_stats.IncInt(kPktsThrownAway);
                MssgBuf::Release(buffer, kLayerOwner);
            }
            return true;
        }
        if (port == kBfdEchoPort) {
            m_session.Stats().IncInt(BFDSession::kEchoPacketRx);
            MssgBuf::Release(buffer, kSessionOwner);
            return true;
        }
    }
    return m_lower != nullptr && m_lower->PushDown(buffer);
}

bool L2oam::Reload(Group* group) {
    m_params.Load(group);
    m_session.Params().Load(group);
    return true;
}

void L2oam::SetLinkState(bool in_network) {
    m_link_state = in_network;
    m_stats.SetInt(kLinkState, in_network ? 1 : 0);
}

int L2oam::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    const char* word = argc > 0 ? argv[0] : "";
    if (strcmp(word, "stats") == 0) {
        m_stats.HandleCommand(session, argc - 1, argv + 1);
    } else if (strcmp(word, "params") == 0) {
        m_params.HandleCommand(session, argc - 1, argv + 1);
    } else if (strcmp(word, "bfd") == 0) {
        const char* what = argc > 1 ? argv[1] : "";
        if (strcmp(what, "stats") == 0) {
            m_session.Stats().HandleCommand(session, argc - 2, argv + 2);
        } else if (strcmp(what, "params") == 0) {
            m_session.Params().HandleCommand(session, argc - 2, argv + 2);
        } else if (strcmp(what, "status") == 0) {
            TracePrintf("Everything is perfect, move along.\n");
        } else {
            session->Printf("%s", kBfdUsage);
        }
    } else if (strcmp(word, "dumpb") == 0 && argc == 4 &&
               (strcmp(argv[1], "up") == 0 || strcmp(argv[1], "down") == 0)) {
        Dump& dump = strcmp(argv[1], "up") == 0 ? m_dump_up : m_dump_down;
        dump.count = ToInt32(argv[2]);
        dump.size = ToInt32(argv[3]);
    } else {
        session->Printf("%s", kUsage);
    }
    return 0;
}

int L2oam::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* layer = static_cast<L2oam*>(context);
    if (layer == nullptr) return 0;
    // Asked for help (argc < 0), the usage serves.
    return argc < 1 ? layer->HandleCommand(session, 0, argv)
                    : layer->HandleCommand(session, argc - 1, argv + 1);
}

}  // namespace Morvane
