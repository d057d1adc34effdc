/*
 * Carries datagrams between a UDP socket and the protocol chain, in one direction per role. Reload
 * reads the parameters and opens the role's socket; when receiving, the socket then calls back
 * with each datagram, which is copied into a pool buffer and pushed up. When sending, a buffer
 * pushed down is written to the transmit socket. Ownership follows the answer: true means the
 * buffer was taken, false leaves it with whoever offered it.
 */
#include "net/mesh/udp_sock_shim.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/core/hex_dump.h"
#include "foundation/loop/callback.h"
#include "net/mesh/mesh_udp_texts.h"

namespace Morvane {

namespace {

constexpr const char* kOwner = "UdpSockShim";
constexpr const char* kSentReleaser = "UdpSockSim::PushUp - Successfully transmitted";
constexpr int kDebugOnLevel = 3;

const ParamDef kParamDefs[UdpSockShim::kParamCount] = {
    {"data_rmt_listener", Value("192.168.11.101")},
    {"data_rmt_port", Value(2908u)},
    {"dump_hex", Value(0)},
};

const ParamDef kStatDefs[UdpSockShim::kStatCount] = {
    {"num_rx", Value(0)},
    {"num_rx_fail", Value(0)},
    {"num_rx_byte", Value(0)},
    {"num_tx", Value(0)},
    {"num_tx_fail", Value(0)},
    {"rx_sock_buff_size_prev", Value(0)},
    {"rx_sock_buff_size_curr", Value(0)},
};

// The socket's SO_RCVBUF, or -1 when it cannot be read.
int ReadRcvBuf(int fd) {
    int size = 0;
    socklen_t length = sizeof(size);
    // A negative descriptor is caught first and never reaches the kernel.
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0) return -1;
    return size;
}

// A level word: decimal digits only, so a mistyped word changes nothing.
bool ParseLevel(const char* word, int* level) {
    // strtoll would accept leading blanks and a sign, so the first character is checked here: "-2"
    // and " 5" both fail.
    if (word == nullptr || *word < '0' || *word > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(word, &end, 10);
    // Rejects overflow, trailing characters such as the x in "5x", and values no int holds. The
    // caller's level is untouched on each failure.
    if (errno != 0 || *end != '\0' || value > 0x7FFFFFFF) return false;
    *level = static_cast<int>(value);
    return true;
}

}  // namespace

UdpSockShim::UdpSockShim(uint32_t role)
    : Protocol(kOwner),
      m_tx_socket("DATA_TX_RMT"),
      m_rx_socket("DATA_RX_RMT"),
      m_role(role == kRoleSend ? kRoleSend : kRoleReceive),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_params.Reset();
    m_stats.Reset();
    // In the sending role the receive socket gets no handler.
    if (m_role == kRoleReceive) {
        m_rx_socket.m_rx_callback = MakeCallback(this, &UdpSockShim::OnRxDatafromSbc);
    }
}

UdpSockShim::~UdpSockShim() {
    // The socket outlives this body: it must not call back into a shim half gone.
    m_rx_socket.m_rx_callback.Release();
}

bool UdpSockShim::Reload(Group* group) {
    // Back to the defaults first, so a key the group leaves out does not keep its value from an
    // earlier load or from the console.
    m_params.Reset();
    if (group == nullptr) return true;
    m_params.Load(group);
    const char* host = m_params.GetValue(kDataRmtListener).AsString();
    const uint32_t port = m_params.GetUInt(kDataRmtPort);
    // Checked before the cast to 16 bits, which would turn 65536 into port 0.
    if (port > 0xFFFF) {
        TraceLevelPrintf(0, MeshUdpTexts::kBadPort, port);
        return true;
    }
    if (m_role == kRoleReceive) {
        OpenReceiveSocket(host, static_cast<uint16_t>(port));
    } else {
        m_tx_socket.Open(host, static_cast<uint16_t>(port), nullptr, 0, string());
    }
    return true;
}

void UdpSockShim::OpenReceiveSocket(const char* host, uint16_t port) {
    m_rx_socket.Open(nullptr, 0, host, port, string());
    const int fd = m_rx_socket.Fd();
    if (fd < 0) return;  // the socket layer said why

    int size = ReadRcvBuf(fd);
    if (size < 0) {
        TraceLevelPrintf(0, "%s", MeshUdpTexts::kRcvBufRead);
        // Recorded as 0, which is also below the wanted size, so the raise is still tried.
        size = 0;
    }
    m_stats.SetInt(kRxSockBuffSizePrev, size);
    // Raises only: a socket that already has more keeps it.
    if (size < kRxSocketBuffer) {
        const int wanted = kRxSocketBuffer;
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof(wanted)) != 0) {
            TraceLevelPrintf(0, "%s", MeshUdpTexts::kRcvBufSet);
        }
    }
    // Read again because the kernel need not grant what was asked; Linux caps the request and
    // reports twice the value it set.
    size = ReadRcvBuf(fd);
    if (size < 0) {
        TraceLevelPrintf(0, "%s", MeshUdpTexts::kRcvBufRead);
        size = 0;
    }
    m_stats.SetInt(kRxSockBuffSizeCurr, size);
}

void UdpSockShim::OnRxDatafromSbc(TxRx_buf* received) {
    // Nothing to deliver: no trace, no counter, no buffer.
    if (received == nullptr || received->len <= 0 || received->buf == nullptr) return;
    const uint32_t size = static_cast<uint32_t>(received->len);
    ChannelLevelPrintf(&m_trace, kTraceLevel, MeshUdpTexts::kRxSize, size);
    if (m_params.GetInt(kDumpHex) != 0) TraceHexDump(received->buf, size);

    // Copied whole or not at all: a datagram cut to fit would pass as a packet.
    if (size > kMaxDatagram) {
        m_stats.IncInt(kNumRxFail);
        return;
    }
    MssgBuf* buffer = MssgBuf::Allocate(kOwner, kHeadroom);
    if (buffer == nullptr) {
        TracePrintf("%s", MeshUdpTexts::kNoBuffer);
        return;
    }
    // Cannot fail: the size fits the data area behind the headroom.
    static_cast<void>(buffer->Append(size, received->buf));
    // Once the push is taken the buffer belongs to the layer above and may be gone, so the byte
    // count uses the local size.
    if (m_upper != nullptr && m_upper->PushUp(buffer)) {
        m_stats.IncInt(kNumRx);
        m_stats.IncInt(kNumRxByte, static_cast<int32_t>(size));
    } else {
        m_stats.IncInt(kNumRxFail);
        // Refused or with nobody above, the buffer is still the shim's to give back.
        MssgBuf::Release(buffer, kOwner);
    }
}

bool UdpSockShim::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    // Kept aside, as the buffer is released before the method ends.
    const int length = static_cast<int>(buffer->m_length);
    if (m_params.GetInt(kDumpHex) != 0) TraceHexDump(buffer->Data(), buffer->m_length);
    const int result = m_tx_socket.write_socket(buffer->Data(), length);
    ChannelLevelPrintf(&m_trace, kTraceLevel, MeshUdpTexts::kTxResult, length, result);
    // An empty buffer is never sent: the socket takes no empty datagram.
    if (length > 0 && result == length) {
        m_stats.IncInt(kNumTx);
        MssgBuf::Release(buffer, kSentReleaser);
        return true;
    }
    // A short or failed write leaves the buffer unreleased for the caller.
    m_stats.IncInt(kNumTxFail);
    return false;
}

int UdpSockShim::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    // No words, and a request for help (argc < 0), show the usage.
    if (argc < 2 || argv == nullptr) {
        session->Printf("%s", MeshUdpTexts::kShimUsage);
        return 0;
    }
    const char* word = argv[1];
    if (strcmp(word, "params") == 0) {
        session->Printf(MeshUdpTexts::kShimMode, m_role == kRoleSend ? "TX" : "RX");
        m_params.HandleCommand(session, argc - 2, argv + 2);
    } else if (strcmp(word, "stats") == 0) {
        m_stats.HandleCommand(session, argc - 2, argv + 2);
    } else if (strcmp(word, "debug") == 0 && argc > 2) {
        // "on" keeps this default of 3; a number such as "7" overwrites it in ParseLevel.
        int level = kDebugOnLevel;
        if (strcmp(argv[2], "off") == 0) {
            m_trace.RemoveMember(session);
            session->Printf("%s", MeshUdpTexts::kShimDebugOff);
        } else if (strcmp(argv[2], "on") == 0 || ParseLevel(argv[2], &level)) {
            // The session is the key: a second "debug" replaces its level.
            m_trace.AddMember(level, session);
            session->Printf(MeshUdpTexts::kShimDebugOn, level);
        }
    }
    return 0;
}

int UdpSockShim::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* shim = static_cast<UdpSockShim*>(context);
    if (shim == nullptr) return 0;
    return shim->HandleCommand(session, argc, argv);
}

}  // namespace Morvane
