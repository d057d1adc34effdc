/*
 * Moves packets between the remote and a tun device, sending TCP through a spoofer that sits
 * between two adapter layers. Upward, OnPacket either writes straight to the tun or pushes into
 * m_spoof, whose output returns through Writer::PushUp. Downward, ReadReady feeds HandleRead and
 * Down, which choose between m_spoof, leaving by Sender::PushDown, and a direct call of m_send.
 * The two directions share m_vlan, which OnPacket updates and Down uses for flow keys and
 * prefixes. Sender notes refused service levels in m_refused_levels, and OnFrame resumes them.
 */
#include "stack/startup/hub_tun.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "foundation/core/byte_order.h"
#include "foundation/core/trace.h"
#include "foundation/net/checksum.h"
#include "link/features_controller_client.h"
#include "net/ipv4/addr_prt_session.h"

namespace Morvane {

namespace {

const char kOwner[] = "HubTun";
constexpr uint32_t kPrefix = kStackPrefixLength;
// Keeps the 12-bit VLAN id and drops the priority bits above it: 0xE001 becomes 1.
constexpr uint16_t kVidBits = 0x0FFF;
constexpr uint32_t kMinIpv4Header = 20;
constexpr uint32_t kMinTcpHeader = 20;
constexpr uint8_t kProtocolTcp = 6;

// Closes a descriptor at the end of a scope unless released.
class Descriptor {
  public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    // Hands the descriptor to the caller, and the -1 left behind keeps the destructor from closing
    // it.
    int Release() { return std::exchange(m_fd, -1); }

  private:
    int m_fd;
};

// Reads errno, so call it straight after the failure, before another call can overwrite it.
std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The TCP header of an IPv4 packet whose header lengths lie inside its total
// length, else null.
uint8_t* TcpOf(uint8_t* ip, uint32_t length) {
    // The length test comes first, so that the fixed offsets read here and below lie inside the
    // packet.
    if (length < kMinIpv4Header + kMinTcpHeader || (ip[0] >> 4) != 4 || ip[9] != kProtocolTcp)
        return nullptr;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
    const uint32_t ihl = (ip[0] & 0x0Fu) * 4u;
    const uint32_t total = LoadBe16(ip + 2);
    // Bytes after the total length are tolerated. Requiring 20 TCP bytes before the total length
    // ends makes tcp[12] readable.
    if (ihl < kMinIpv4Header || total > length || ihl + kMinTcpHeader > total) return nullptr;
    uint8_t* tcp = ip + ihl;
    const uint32_t doff = (tcp[12] >> 4) * 4u;
    // With a 20-byte IP header and a total of 40, a data offset of 6 words needs 20 + 24 = 44
    // bytes and gives null.
    if (doff < kMinTcpHeader || ihl + doff > total) return nullptr;
    return tcp;
}

}  // namespace

// Starts with descriptor -1, so IsOpen is false until Open stores a real one.
HubTun::Reader::Reader(HubTun* tun, EventLoop* loop)
    : FileDescriptorHandler(Morvane::string("HubTun"), -1, loop, kEventRead), m_tun(tun) {}

HubTun::HubTun(Timer::Manager* timers, SendFunction send, RoomFunction room, EventLoop* loop,
               uint16_t vlan)
    : m_send(std::move(send)),
      m_room(std::move(room)),
      m_vlan(vlan & kVidBits),
      m_spoof(0),
      m_writer(this),
      m_sender(this),
      m_reader(this, loop) {
    m_spoof.SetUpper(&m_writer);
    m_spoof.SetLower(&m_sender);
    m_spoof.SetTimerManager(timers);
    // Both ends run in one program: the hub's spoofer hears the features the
    // remote's does, so that the two pass through, or accelerate, together.
    FeaturesControllerClient::Instance().AddFeaturesRequester(&m_spoof);
}

HubTun::~HubTun() {
    m_spoof.FeaturesRequester::SetController(nullptr);
    // The adapters are declared after m_spoof and so are destroyed before it; detaching them here
    // keeps the spoofer from holding pointers to dead layers.
    m_spoof.SetUpper(nullptr);
    m_spoof.SetLower(nullptr);
}

uint32_t HubTun::Dropped() const {
    uint32_t dropped = 0;
    // Only drops are summed. The counters overlap: a packet the spoofer refuses on the way up is
    // in both kSpoofedUp and kDropSpoofer.
    for (Stat stat : {kDropWrite, kDropMalformed, kDropNotIpv4, kDropNoRoom, kDropSpoofer})
        dropped += m_counts[stat];
    return dropped;
}

bool HubTun::Open(const char* netns_path, const char* device, std::string* error) {
    std::string ignored;
    std::string& reason = error != nullptr ? *error : ignored;
    if (IsOpen()) {
        reason = "already open";
        return false;
    }
    if (netns_path == nullptr || *netns_path == '\0' || device == nullptr || *device == '\0') {
        reason = "no namespace or no device named";
        return false;
    }
    // IFNAMSIZ includes the terminating zero. The memcpy into ifr_name below relies on this bound.
    if (std::strlen(device) >= IFNAMSIZ) {
        reason = "device name longer than " + std::to_string(IFNAMSIZ - 1);
        return false;
    }
    // Taken before the switch, because afterwards the same path would name the hub's namespace.
    // setns moves only the calling thread, hence thread-self.
    Descriptor own(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    if (own.Get() < 0) {
        reason = Reason("cannot open this thread's network namespace");
        return false;
    }
    Descriptor hub(open(netns_path, O_RDONLY | O_CLOEXEC));
    if (hub.Get() < 0) {
        reason = Reason("cannot open the namespace");
        return false;
    }
    if (setns(hub.Get(), CLONE_NEWNET) != 0) {
        reason = Reason("cannot enter the namespace");
        return false;
    }
    // Non-blocking, so that the loop in ReadReady ends with EAGAIN once the queue is empty.
    Descriptor tun(open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC));
    // From here a failure is only recorded, since returning early would leave the thread in the
    // hub's namespace.
    bool attached = false;
    if (tun.Get() < 0) {
        reason = Reason("cannot open /dev/net/tun");
    } else {
        ifreq request{};
        // IFF_NO_PI omits the four bytes of packet information the kernel would otherwise put
        // first, so a read begins at the IP header, as Check expects.
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::memcpy(request.ifr_name, device, std::strlen(device));
        // Without the persistent device the kernel would make a new one here
        // that nothing routes to: the device must be there already.
        if (if_nametoindex(device) == 0)
            reason = "no device " + std::string(device) + " in the namespace";
        else if (ioctl(tun.Get(), TUNSETIFF, &request) != 0)
            reason = Reason("TUNSETIFF (not a tun device, or attached already)");
        else
            attached = true;
    }
    // Back into the program's own namespace whatever happened: the rest of
    // this thread's sockets belong there.
    if (setns(own.Get(), CLONE_NEWNET) != 0) {
        reason = Reason("cannot return to the program's network namespace");
        return false;
    }
    if (!attached) return false;
    // The reader holds the descriptor from here on; on the earlier returns the local Descriptor
    // closes it.
    m_reader.m_fd = tun.Release();
    if (m_reader.Loop() != nullptr && !m_reader.Loop()->AddHandler(&m_reader)) {
        m_reader.Close();
        reason = "the event loop does not take the descriptor";
        return false;
    }
    return true;
}

bool HubTun::Reload(Group* spoof) { return m_spoof.Reload(spoof); }

void HubTun::OnPacket(MssgBuf* packet, uint16_t vlan) {
    if (packet == nullptr) return;
    // Remembered before any early return, so even a packet dropped below sets the VLAN for the way
    // down.
    m_vlan = vlan & kVidBits;
    uint8_t* ip = packet->Data();
    const uint8_t first = packet->m_length > 0 ? ip[0] : 0;
    const bool spoofed_form = first == kSpoofCompressedMark || first == kSpoofDegenerateAckMark;
    uint8_t* tcp = spoofed_form ? nullptr : TcpOf(ip, packet->m_length);
    // Other protocols, such as an ICMP echo, and TCP with inconsistent lengths go to the tun
    // without the spoofer.
    if (!spoofed_form && tcp == nullptr) {
        Write(packet);
        return;
    }
    bool plain = false;
    if (tcp != nullptr) {
        AddrPrtSession key;
        key.SetWithVlan(m_vlan, ip, tcp);
        // The checksum is worked out over the total length the header gives.
        plain = !m_spoof.HasFlow(key) && TcpVerifyChecksum(ip);
    }
    if (!PutStackPrefix(packet, m_vlan)) {
        ++m_counts[kDropNoRoom];
        MssgBuf::Release(packet, kOwner);
        return;
    }
    // Assigned, not added, so flags the buffer arrived with are cleared.
    packet->m_flags = plain ? kSpoofFlagPassThru : 0;
    packet->m_vlan_id = m_vlan;
    if (!plain) ++m_counts[kSpoofedUp];
    // On false the buffer is still ours to release; on true it must not be touched again.
    if (!m_spoof.PushUp(packet)) {
        ++m_counts[kDropSpoofer];
        MssgBuf::Release(packet, kOwner);
    }
}

// Returns true even when it drops the packet, because the buffer has been released and the caller
// must not use it. Only null gives false.
bool HubTun::Writer::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (!buffer->StripFront(kPrefix)) {
        ++m_tun->m_counts[kDropWrite];
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    m_tun->Write(buffer);
    return true;
}

void HubTun::Write(MssgBuf* packet) {
    // With no tun open, n is -1 and the packet counts as kDropWrite, as does a short write.
    const ssize_t n = IsOpen() ? write(Fd(), packet->Data(), packet->m_length) : -1;
    ++m_counts[n == static_cast<ssize_t>(packet->m_length) ? kPacketsUp : kDropWrite];
    MssgBuf::Release(packet, kOwner);
}

HubTun::Stat HubTun::Check(const uint8_t* packet, uint32_t length) {
    // The version is judged before the lengths, so a lone 0x45 byte is malformed, while a lone
    // 0x60 is not IPv4.
    if (length == 0 || (packet[0] >> 4) != 4) return kDropNotIpv4;
    const uint32_t ihl = (packet[0] & 0x0Fu) * 4u;
    // The length tests guard the read of bytes 2 and 3. The match is exact: 36 bytes read with a
    // stated total of 35 or 37 are malformed.
    if (length < kMinIpv4Header || ihl < kMinIpv4Header || ihl > length ||
        LoadBe16(packet + 2) != length)
        return kDropMalformed;
    return kPacketsDown;
}

void HubTun::ReadReady() {
    if (!IsOpen()) return;
    // Static keeps 64 KB off the stack. All instances share it, which holds only while reads stay
    // on one thread.
    static uint8_t packet[kMaxPacket];
    for (uint32_t i = 0; i < kReadBudget; ++i) {
        const ssize_t n = read(Fd(), packet, sizeof packet);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            // A device gone from under the descriptor stays readable with an
            // error: leave the loop rather than spin on it.
            TracePrintf("Simulated hub: the tun's read failed (%s); the hub network is gone\n",
                        std::strerror(errno));
            m_reader.Close();
            return;
        }
        // An empty queue or an interrupted read ends this turn without an error.
        if (n <= 0) return;
        HandleRead(packet, static_cast<uint32_t>(n));
    }
}

void HubTun::HandleRead(const uint8_t* packet, uint32_t length) {
    const Stat verdict = Check(packet, length);
    if (verdict != kPacketsDown) {
        ++m_counts[verdict];
        return;
    }
    // The headroom leaves space for the stack prefix that Down puts in front of an accelerated
    // segment.
    MssgBuf* buffer = MssgBuf::Allocate(kOwner, MssgBuf::kNormalHeadroom);
    if (buffer == nullptr || !buffer->Append(length, packet)) {
        if (buffer != nullptr) MssgBuf::Release(buffer, kOwner);
        ++m_counts[kDropNoRoom];
        return;
    }
    Down(buffer);
}

void HubTun::Down(MssgBuf* packet) {
    uint8_t* ip = packet->Data();
    if (uint8_t* tcp = TcpOf(ip, packet->m_length)) {
        AddrPrtSession key;
        key.SetReversedWithVlan(m_vlan, ip, tcp);
        if (m_spoof.HasFlow(key)) {
            // Counted before the push, so segments dropped below are included.
            ++m_counts[kSpoofedDown];
            if (!PutStackPrefix(packet, m_vlan)) {
                ++m_counts[kDropNoRoom];
                MssgBuf::Release(packet, kOwner);
                return;
            }
            packet->m_flags = kSpoofFlagAccelerate;
            packet->m_service_level = 0;
            packet->m_vlan_id = m_vlan;
            if (m_spoof.PushDown(packet)) {
                ++m_counts[kPacketsDown];
            } else {
                ++m_counts[kDropSpoofer];
                MssgBuf::Release(packet, kOwner);
            }
            return;
        }
        // The accelerating spoofer at the remote passes this marker up with
        // the checksum made again; a checksum left here it would read as a CID.
        if (m_spoof.Option(SpoofMgr::kPassthru) == 0) StoreBe16(tcp + 16, kSpoofKeepaliveMarker);
    }
    // An unset room function counts as room.
    if (m_room && !m_room()) {
        ++m_counts[kDropNoRoom];
        MssgBuf::Release(packet, kOwner);
        return;
    }
    ++m_counts[m_send && m_send(packet, m_vlan) ? kPacketsDown : kDropNoRoom];
    // The send function takes the buffer whatever it returns, so only an unset one leaves it to be
    // released here.
    if (!m_send) MssgBuf::Release(packet, kOwner);
}

// False means the buffer was not taken and stays with the caller.
bool HubTun::Sender::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr || buffer->m_length < kPrefix) return false;
    if (m_tun->m_room && !m_tun->m_room()) {
        // The modulo keeps the bit among those OnFrame walks.
        m_tun->m_refused_levels |= uint64_t{1} << (buffer->m_service_level % kServiceLevelQueues);
        return false;
    }
    // Read before the prefix is stripped, since its first two bytes hold the VLAN: 00 01 08 00
    // gives 1.
    const uint16_t vlan = LoadBe16(buffer->Data()) & kVidBits;
    if (!buffer->StripFront(kPrefix)) return false;
    // Taken either way from here.
    if (!m_tun->m_send) {
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    (void)m_tun->m_send(buffer, vlan);
    return true;
}

void HubTun::OnFrame() {
    if (m_refused_levels == 0 || (m_room && !m_room())) return;
    // Cleared before resuming, so that a level refused again during the loop sets its bit anew and
    // waits for a later frame.
    const uint64_t levels = std::exchange(m_refused_levels, 0);
    for (uint32_t level = 0; level < kServiceLevelQueues; ++level)
        if (levels >> level & 1) m_spoof.ResumeServiceLevel(level);
}

}  // namespace Morvane
