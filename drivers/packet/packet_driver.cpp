#include "drivers/packet/packet_driver.h"

#include <linux/if_ether.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "drivers/packet/packet_texts.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"

namespace Morvane {

namespace T = PacketTexts;

namespace {

constexpr const char kName[] = "packet-driver";
constexpr uint32_t kRunt = 15;  // below this a read ends the batch
constexpr uint32_t kRxAlign = 16;
constexpr uint32_t kRxReserve = 2;
constexpr uint32_t kRmemMax = 131071;
constexpr uint32_t kMeshRmemMax = 262142;
constexpr int kRcvBuf = 0x1ffff;
constexpr int kMeshRcvBuf = 0x4ffff;
const uint8_t kNoMac[6] = {};
const uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const uint8_t kAllMulticast[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x00};

const ParamDef kPacketParams[PacketDriver::kParamCount] = {
    {"interface", Value("ixp0")},        {"read_limit", Value(int32_t{50})},
    {"write_limit", Value(int32_t{50})}, {"read_method", Value(int32_t{0})},
    {"l2_mode", Value(int32_t{0})},      {"num_pasoc_rx_buffers", Value(int32_t{512})},
    {"mtu", Value(int32_t{1540})},       {"tap_msb_mac_addr", Value("")},
};

const ParamDef kPacketStats[PacketDriver::kStatCount] = {
    {"rx_bytes", Value(uint32_t{0})},         {"rx_packets", Value(int32_t{0})},
    {"rx_dropped", Value(int32_t{0})},        {"tx_bytes", Value(int32_t{0})},
    {"tx_packets", Value(int32_t{0})},        {"tx_dropped", Value(int32_t{0})},
    {"kernel_rx_packets", Value(int32_t{0})}, {"kernel_rx_drops", Value(int32_t{0})},
    {"rx_frames_loop", Value(int32_t{0})},
};

// Built once, from the MAC of the first open that read one.
bool g_filter_built = false;
sock_filter g_filter_code[PacketDriver::kFilterLength];
sock_fprog g_filter = {PacketDriver::kFilterLength, g_filter_code};

bool IsWord(const char* text, const char* word) {
    return text != nullptr && std::strcmp(text, word) == 0;
}

ifreq Request(const char* name) {
    ifreq ifr;
    memset(&ifr, 0, sizeof(ifr));
    strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    return ifr;
}

uint32_t Positive(int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0; }

}  // namespace

PacketDriver::PacketDriver(PacketSocketSeam* sockets) : PacketDriver(kPacketParams, sockets) {}

PacketDriver::PacketDriver(const ParamDef* param_defs, PacketSocketSeam* sockets)
    : FileDescriptorHandler(Morvane::string(kName), -1, nullptr, kIdleInterest),
      Timer::Oneshot(kName),
      m_sockets(sockets != nullptr ? sockets : DefaultPacketSockets()),
      m_params(kParamCount, m_param_values, param_defs),
      m_stats(kStatCount, m_stat_values, kPacketStats),
      m_own_mac(kNoMac) {
    m_params.ResetToDefaults();
    m_stats.ResetToDefaults();
    m_link_address.sll_family = AF_PACKET;
    m_link_address.sll_protocol = htons(ETH_P_ALL);
    m_link_address.sll_halen = 6;
}

PacketDriver::~PacketDriver() {
    Deactivate();
    CloseSocket();
    ReleasePendingFrame();
}

void PacketDriver::EnableTx() { SetEvents(kFullInterest); }

void PacketDriver::UpdateKernelStats() {
    if (!IsOpen()) return;
    tpacket_stats counts{};
    socklen_t length = sizeof(counts);
    if (m_sockets->GetSockOpt(m_fd, SOL_PACKET, PACKET_STATISTICS, &counts, &length) != 0) return;
    m_stats.IncInt(kKernelRxPackets, static_cast<int32_t>(counts.tp_packets));
    m_stats.IncInt(kKernelRxDrops, static_cast<int32_t>(counts.tp_drops));
}

bool PacketDriver::Reload(const Group* group, const uint8_t mac[6]) {
    if (IsOpen() && m_params.Differs(kInterface, group)) CloseSocket();
    ReleasePendingFrame();
    m_own_mac = mac != nullptr ? mac : kNoMac;
    m_params.ResetToDefaults();
    // Load only marks the keys it took as used.
    if (group != nullptr) m_params.Load(const_cast<Group*>(group));
    if (IsOpen()) return true;
    return Open(m_params.GetInt(kReadMethod));
}

bool PacketDriver::IsMmapRead() { return m_params.GetInt(kReadMethod) != 0; }

void PacketDriver::SetReadMethod(int32_t) {}

bool PacketDriver::OpenFailed() {
    CloseSocket();
    return false;
}

bool PacketDriver::Open(int32_t read_method) {
    CloseSocket();
    m_fd = m_sockets->Socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    if (m_fd < 0) return OpenFailed();
    TraceLevelPrintf(0, T::kUsingReads, read_method != 0 ? "mmapped" : "conventional");

    if (read_method != 0) {
        const uint32_t frames = Positive(m_params.GetInt(kNumRxBuffers));
        tpacket_req request{};
        request.tp_block_size = kRingBlockSize;
        request.tp_block_nr = frames / 2;
        request.tp_frame_size = kRingFrameSize;
        request.tp_frame_nr = frames;
        if (frames == 0 || m_sockets->SetSockOpt(m_fd, SOL_PACKET, PACKET_RX_RING, &request,
                                                 sizeof(request)) != 0) {
            TraceLevelPrintf(0, "%s", T::kRingSetupFailed);
            return OpenFailed();
        }
        m_ring_block_size = request.tp_block_size;
        m_ring_block_count = request.tp_block_nr;
        m_ring_frame_size = request.tp_frame_size;
        m_ring_frame_count = request.tp_frame_nr;
        void* base = m_sockets->Mmap(size_t{m_ring_block_size} * m_ring_block_count, m_fd);
        if (base == MAP_FAILED || base == nullptr) {
            TraceLevelPrintf(0, "%s", T::kMmapFailed);
            return OpenFailed();
        }
        m_ring_base = static_cast<uint8_t*>(base);
        m_ring_mapped = true;
        m_ring_index = 0;
    }

    if (m_sockets->SetNonBlocking(m_fd) != 0) {
        TraceLevelPrintf(0, "%s", T::kFcntlFailed);
        return OpenFailed();
    }

    const char* name = InterfaceName();
    ifreq ifr = Request(name);
    // A longer name would be cut to another interface's.
    if (strlen(name) >= IFNAMSIZ || m_sockets->InterfaceRequest(m_fd, SIOCGIFINDEX, ifr) != 0) {
        TraceLevelPrintf(0, T::kIoctlFailed, name);
        return OpenFailed();
    }
    const int index = ifr.ifr_ifindex;
    m_link_address.sll_ifindex = index;
    if (m_sockets->Bind(m_fd, m_link_address) != 0) {
        TraceLevelPrintf(0, "%s", T::kBindFailed);
        return OpenFailed();
    }

    packet_mreq membership{};
    membership.mr_ifindex = index;
    membership.mr_type = PACKET_MR_ALLMULTI;
    membership.mr_alen = 6;
    memcpy(membership.mr_address, kAllMulticast, sizeof(kAllMulticast));
    if (m_sockets->SetSockOpt(m_fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership,
                              sizeof(membership)) != 0) {
        TraceLevelPrintf(0, "%s", T::kMembershipFailed);
        return OpenFailed();
    }

    ifr = Request(name);
    if (m_sockets->InterfaceRequest(m_fd, SIOCGIFHWADDR, ifr) != 0) {
        TraceLevelPrintf(0, "%s", T::kHwAddrFailed);
    } else {
        memcpy(m_interface_mac, ifr.ifr_hwaddr.sa_data, sizeof(m_interface_mac));
        const uint8_t* m = m_interface_mac;
        TraceLevelPrintf(0, T::kInterfaceLine, name, static_cast<unsigned>(index), m[0], m[1], m[2],
                         m[3], m[4], m[5]);
        if (!g_filter_built) {
            BuildReceiveFilter(m_interface_mac, g_filter_code);
            g_filter_built = true;
        }
        if (m_sockets->SetSockOpt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &g_filter,
                                  sizeof(g_filter)) != 0) {
            const int error = errno;
            TraceLevelPrintf(0, T::kFilterFailed, error, strerror(error));
        }
    }

    ifr = Request(name);
    if (m_sockets->InterfaceRequest(m_fd, SIOCGIFFLAGS, ifr) != 0) {
        TraceLevelPrintf(0, T::kIoctlFailed, name);
        return OpenFailed();
    }
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_PROMISC);
    if (m_sockets->InterfaceRequest(m_fd, SIOCSIFFLAGS, ifr) != 0) {
        TraceLevelPrintf(0, T::kSetFlagsFailed, name);
        return OpenFailed();
    }

    const uint32_t rmem_max = m_mesh_mode ? kMeshRmemMax : kRmemMax;
    if (!m_sockets->SetRmemMax(rmem_max))
        TraceLevelPrintf(0, T::kRmemMaxFailed, static_cast<unsigned>(rmem_max));

    const int rcvbuf = m_mesh_mode ? kMeshRcvBuf : kRcvBuf;
    if (m_sockets->SetSockOpt(m_fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf)) != 0) {
        TraceLevelPrintf(0, "%s", T::kRcvBufFailed);
        return OpenFailed();
    }

    m_mask = kIdleInterest;
    if (m_event_loop == nullptr || !m_event_loop->AddHandler(this)) {
        TraceLevelPrintf(0, "%s", T::kAddToLoopFailed);
        return OpenFailed();
    }
    return true;
}

void PacketDriver::SendNetworkState(bool) {}
void PacketDriver::LogBgpPeers() {}
void PacketDriver::ShowBgpPeers(Writable*) {}
void PacketDriver::SetBgpPeer(int, const char* const[]) {}
void PacketDriver::OptionsUpdated(Options*) {}

void PacketDriver::ResumeEvents() { SetEvents(kFullInterest); }

bool PacketDriver::AcceptFrame(const uint8_t* frame) {
    const uint8_t* own = m_own_mac;
    const bool from_self = memcmp(frame + 6, own, 6) == 0;
    if (m_params.GetInt(kL2Mode) != 0) {
        if (!from_self) return true;
        m_stats.IncInt(kRxFramesLoop);
        return false;
    }
    const bool group = (frame[0] & 0x01) != 0 || memcmp(frame, kBroadcast, 6) == 0;
    if ((group || memcmp(frame, own, 6) == 0) && !from_self) return true;
    for (const MacAddrStruct_t& listed : m_vrrp_addresses) {
        if (memcmp(listed.m_addr, frame, 6) == 0) {
            ++m_vrrp_count;
            return true;
        }
    }
    return false;
}

void PacketDriver::Deliver(uint8_t* buffer, uint32_t length) {
    if (!AcceptFrame(buffer)) {
        FreeRxBuffer(buffer);
        return;
    }
    m_stats.IncUInt(kRxBytes, length);
    m_stats.IncInt(kRxPackets);
    ReceiveFrame(buffer, length);
}

void PacketDriver::OnReadable() {
    if (m_ring_mapped)
        ReadFromRing();
    else
        ReadWithRecv();
}

void PacketDriver::ReadWithRecv() {
    const int32_t limit = m_params.GetInt(kReadLimit);
    const uint32_t mtu = Positive(m_params.GetInt(kMtu));
    for (int32_t i = 0; i < limit; ++i) {
        uint8_t* buffer = AllocRxBuffer(mtu, kRxAlign, kRxReserve);
        if (buffer == nullptr) return;
        const ssize_t got = m_sockets->Recv(m_fd, buffer, mtu);
        if (got < static_cast<ssize_t>(kRunt)) {
            const int error = errno;
            if (got < 0 && error == ENETDOWN) {
                SetEvents(0);
                Start(kPauseMs);
            } else if (got >= 0 || (error != EAGAIN && error != EWOULDBLOCK)) {
                m_stats.IncInt(kRxDropped);
            }
            FreeRxBuffer(buffer);
            return;
        }
        Deliver(buffer, static_cast<uint32_t>(got));
    }
}

void PacketDriver::ReadFromRing() {
    const int32_t limit = m_params.GetInt(kReadLimit);
    const uint32_t mtu = Positive(m_params.GetInt(kMtu));
    for (int32_t i = 0; i < limit && m_ring_frame_count > 0; ++i) {
        uint8_t* frame = m_ring_base + size_t{m_ring_index} * m_ring_frame_size;
        auto* header = reinterpret_cast<tpacket_hdr*>(frame);
        // Acquire: the frame's bytes are the kernel's until its status says otherwise.
        if (__atomic_load_n(&header->tp_status, __ATOMIC_ACQUIRE) == TP_STATUS_KERNEL) return;
        uint8_t* buffer = AllocRxBuffer(mtu, kRxAlign, kRxReserve);
        if (buffer == nullptr) return;
        // The header's own fields, whatever the kernel's word size; bounded by the frame so a
        // wrong header cannot read past it.
        const uint32_t offset = header->tp_mac;
        uint32_t length = header->tp_snaplen;
        length = offset < m_ring_frame_size ? std::min(length, m_ring_frame_size - offset) : 0;
        length = std::min(length, mtu);
        if (length >= kRunt) memcpy(buffer, frame + offset, length);
        // Release: the copy is done before the kernel may refill the frame.
        __atomic_store_n(&header->tp_status, static_cast<decltype(header->tp_status)>(0),
                         __ATOMIC_RELEASE);
        m_ring_index = (m_ring_index + 1) % m_ring_frame_count;
        if (length < kRunt) {
            FreeRxBuffer(buffer);
            return;
        }
        Deliver(buffer, length);
    }
}

void PacketDriver::OnWritable() {
    const int32_t limit = m_params.GetInt(kWriteLimit);
    for (int32_t i = 0; i < limit; ++i) {
        uint8_t* data = m_pending_data;
        uint32_t length = m_pending_length;
        m_pending_data = nullptr;
        m_pending_length = 0;
        if (data == nullptr) data = PullTxFrame(nullptr, &length);
        if (data == nullptr) {
            SetEvents(kIdleInterest);
            return;
        }
        const ssize_t sent = SendFrame(data, length);
        if (sent != static_cast<ssize_t>(length)) {
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                m_pending_data = data;
                m_pending_length = length;
                return;
            }
            m_stats.IncInt(kTxDropped);
            FreeRxBuffer(data);
            return;
        }
        m_stats.IncInt(kTxBytes, static_cast<int32_t>(length));
        m_stats.IncInt(kTxPackets);
        FreeRxBuffer(data);
    }
}

ssize_t PacketDriver::SendFrame(const uint8_t* frame, uint32_t length) {
    if (length >= 6) memcpy(m_link_address.sll_addr, frame, 6);
    return m_sockets->SendTo(m_fd, frame, length, m_link_address);
}

void PacketDriver::SetL2Mode(bool on) {
    m_params.SetInt(kL2Mode, on ? 1 : 0);
    if (!on) return;
    const char* name = InterfaceName();
    ifreq ifr = Request(name);
    if (m_sockets->InterfaceRequest(m_fd, SIOCGIFFLAGS, ifr) != 0) {
        TraceLevelPrintf(0, T::kGetFlagsFailed, name);
        return;
    }
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_PROMISC);
    if (m_sockets->InterfaceRequest(m_fd, SIOCSIFFLAGS, ifr) != 0)
        TraceLevelPrintf(0, T::kSetFlagsFailed, name);
}

void PacketDriver::UpdateVrrpMac(const MacAddrStruct_t& mac, bool add) {
    auto same = [&mac](const MacAddrStruct_t& listed) {
        return memcmp(listed.m_addr, mac.m_addr, sizeof(mac.m_addr)) == 0;
    };
    if (add) {
        if (std::none_of(m_vrrp_addresses.begin(), m_vrrp_addresses.end(), same))
            m_vrrp_addresses.push_back(mac);
        return;
    }
    m_vrrp_addresses.erase(std::remove_if(m_vrrp_addresses.begin(), m_vrrp_addresses.end(), same),
                           m_vrrp_addresses.end());
}

void PacketDriver::ModifyVirtualMac(const uint8_t mac[6], bool add) {
    if (mac == nullptr) return;
    MacAddrStruct_t address;
    memcpy(address.m_addr, mac, sizeof(address.m_addr));
    UpdateVrrpMac(address, add);
}

bool PacketDriver::ExtraSetUp() { return true; }

int PacketDriver::Command(void* context, Writable* out, int argc, const char* const argv[]) {
    auto* driver = static_cast<PacketDriver*>(context);
    if (driver == nullptr || out == nullptr) return 0;
    // The words after the command's own.
    const int n = argc > 1 && argv != nullptr ? argc - 1 : 0;
    const char* const* words = argv != nullptr ? argv + 1 : nullptr;
    if (n >= 1 && IsWord(words[0], "stats")) {
        driver->UpdateKernelStats();
        driver->m_stats.HandleCommand(out, n - 1, words + 1);
        return 0;
    }
    if (n >= 1 && IsWord(words[0], "params")) {
        if (n == 4 && IsWord(words[1], "set") && IsWord(words[2], "read_method"))
            driver->SetReadMethod(static_cast<int32_t>(strtol(words[3], nullptr, 10)));
        driver->m_params.HandleCommand(out, n - 1, words + 1);
        return 0;
    }
    if (n >= 1 && IsWord(words[0], "vrrp")) {
        out->Printf("%s", T::kVrrpHeading);
        for (const MacAddrStruct_t& listed : driver->m_vrrp_addresses) {
            const uint8_t* m = listed.m_addr;
            char text[18];
            snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3],
                     m[4], m[5]);
            out->Printf("%s\n", text);
        }
        out->Printf(T::kVrrpCount, driver->m_vrrp_count);
        return 0;
    }
    out->Printf("%s", T::kUsage);
    return 0;
}

const sock_fprog* PacketDriver::ReceiveFilter() { return g_filter_built ? &g_filter : nullptr; }

void PacketDriver::ForgetReceiveFilterForTest() { g_filter_built = false; }

void PacketDriver::BuildReceiveFilter(const uint8_t mac[6], sock_filter program[kFilterLength]) {
    const uint32_t high = (uint32_t{mac[0]} << 24) | (uint32_t{mac[1]} << 16) |
                          (uint32_t{mac[2]} << 8) | uint32_t{mac[3]};
    const uint32_t low = (uint32_t{mac[4]} << 8) | uint32_t{mac[5]};
    program[0] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 6);
    program[1] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, high, 0, 2);
    program[2] = BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 10);
    program[3] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, low, 1, 0);
    program[4] = BPF_STMT(BPF_RET | BPF_K, 0xffffffffu);
    program[5] = BPF_STMT(BPF_RET | BPF_K, 0);
}

void PacketDriver::CloseSocket() {
    if (m_event_loop != nullptr && EventLoop::IsRegistered(m_event_loop))
        m_event_loop->RemoveHandler(this);
    if (m_ring_mapped) {
        m_sockets->Munmap(m_ring_base, size_t{m_ring_block_size} * m_ring_block_count);
        m_ring_base = nullptr;
        m_ring_mapped = false;
    }
    if (m_fd >= 0) {
        m_sockets->Close(m_fd);
        m_fd = -1;
    }
}

void PacketDriver::ReleasePendingFrame() {
    if (m_pending_data != nullptr) FreeRxBuffer(m_pending_data);
    m_pending_data = nullptr;
    m_pending_length = 0;
}

const char* PacketDriver::InterfaceName() const {
    const char* name = m_params.GetValue(kInterface).AsString();
    return name != nullptr ? name : "";
}

}  // namespace Morvane
