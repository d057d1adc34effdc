// Real kernels at both ends of a header-compressed hop: datagrams from real
// UDP sockets cross two managers and arrive as the sender wrote them, with
// every checksum checked by the receiving kernel.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "accel/testing/spoof_netns.h"
#include "accel/testing/udp_pair.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"

namespace Morvane {
namespace {

using Testing::BufferOf;
using Testing::Bytes;
using Testing::kNoNamespace;
using Testing::MonotonicMs;
using Testing::RunInNetworkNamespace;
using Testing::TunLan;
using Testing::UdpPair;

// The satellite hop without delay: what one manager sends goes straight up
// into the other, stamped with the sender's link id.
class DirectHop : public Protocol {
  public:
    DirectHop(UdpSessionMgr* to, uint16_t link_id) : Protocol("hop"), m_to(to), m_link(link_id) {}
    bool PushDown(MssgBuf* buffer) override {
        buffer->m_sat_mac_id = m_link;
        if (!m_to->PushUp(buffer)) MssgBuf::Release(buffer, "test hop");
        return true;
    }
    UdpSessionMgr* m_to;
    uint16_t m_link;
};

// Every UDP datagram the kernel sent to the tun, into the manager.
void PumpTun(TunLan& tun, UdpSessionMgr& mgr) {
    uint8_t packet[2048];
    for (;;) {
        const ssize_t n = read(tun.m_fd, packet, sizeof packet);
        if (n <= 0) return;
        if (n < 28 || packet[0] >> 4 != 4 || packet[9] != 17) continue;
        Bytes wire = {0x00, 0x05, 0x08, 0x00};
        wire.insert(wire.end(), packet, packet + n);
        MssgBuf* buffer = BufferOf(wire, 128);
        if (buffer != nullptr && !mgr.PushDown(buffer)) MssgBuf::Release(buffer, "test");
    }
}

// A counter of the namespace's /proc/net/snmp, -1 when not found.
long Snmp(const char* section, const char* name) {
    FILE* snmp = fopen("/proc/self/net/snmp", "r");
    if (snmp == nullptr) return -1;
    long value = -1;
    char names[1024];
    char values[1024];
    while (value < 0 && fgets(names, sizeof names, snmp) != nullptr) {
        if (std::strncmp(names, section, std::strlen(section)) != 0) continue;
        if (fgets(values, sizeof values, snmp) == nullptr) break;
        char* save_names = nullptr;
        char* save_values = nullptr;
        char* n = strtok_r(names, " \n", &save_names);
        char* v = strtok_r(values, " \n", &save_values);
        for (; n != nullptr && v != nullptr;
             n = strtok_r(nullptr, " \n", &save_names), v = strtok_r(nullptr, " \n", &save_values))
            if (std::strcmp(n, name) == 0) value = std::strtol(v, nullptr, 10);
    }
    fclose(snmp);
    return value;
}

sockaddr_in Address(const char* text, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

int UdpSocket(const char* address, uint16_t port, bool no_checksum) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    if (no_checksum) setsockopt(fd, SOL_SOCKET, SO_NO_CHECK, &on, sizeof on);
    sockaddr_in local = Address(address, port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The payload of datagram i of a stream: an RTP header (version 2, payload
// type 0, sequence, timestamp + 160 a packet, an SSRC) and a voice frame, or
// plain bytes.
Bytes Payload(bool rtp, int i, uint32_t ssrc) {
    Bytes b;
    if (rtp) {
        b = {0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        StoreBe16(b.data() + 2, static_cast<uint16_t>(4000 + i));
        StoreBe32(b.data() + 4, static_cast<uint32_t>(8000 + 160 * i));
        StoreBe32(b.data() + 8, ssrc);
    }
    for (int k = 0; k < 20; ++k) b.push_back(static_cast<uint8_t>(i * 7 + k));
    return b;
}

TEST(UdpNetnsTest, RealDatagramsCrossCompressedHeadersWhole) {
    const int status = RunInNetworkNamespace([] {
        UdpPair pair;
        DirectHop up(&pair.Hub(), 7);
        DirectHop down(&pair.Remote(), 3);
        TunLan client_tun("client tun");
        TunLan server_tun("server tun");
        pair.Remote().SetLower(&up);
        pair.Remote().SetUpper(&client_tun);
        pair.Hub().SetLower(&down);
        pair.Hub().SetUpper(&server_tun);

        const int client_ns = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        MRV_NETNS_STEP(1, client_ns >= 0);
        MRV_NETNS_STEP(2, client_tun.Open("10.0.0.2", "192.0.2.9"));
        // Four streams: RTP-like to an even port and plain to an odd one,
        // each with and without UDP checksums.
        struct Stream {
            bool rtp;
            bool no_checksum;
            uint16_t from;
            uint16_t to;
            int sender = -1;
            int receiver = -1;
            int got = 0;
        };
        Stream streams[] = {{true, false, 5000, 6000},
                            {true, true, 5002, 6002},
                            {false, false, 5004, 6001},
                            {false, true, 5006, 6003}};
        for (Stream& s : streams) {
            s.sender = UdpSocket("10.0.0.2", s.from, s.no_checksum);
            MRV_NETNS_STEP(3, s.sender >= 0);
        }
        MRV_NETNS_STEP(4, unshare(CLONE_NEWNET) == 0);
        MRV_NETNS_STEP(5, server_tun.Open("192.0.2.9", "10.0.0.2"));
        for (Stream& s : streams) {
            s.receiver = UdpSocket("192.0.2.9", s.to, false);
            MRV_NETNS_STEP(6, s.receiver >= 0);
        }
        const long errors_before = Snmp("Udp:", "InCsumErrors");
        MRV_NETNS_STEP(7, errors_before >= 0);

        constexpr int kPackets = 40;
        for (int i = 0; i < kPackets; ++i) {
            for (Stream& s : streams) {
                const Bytes payload = Payload(s.rtp, i, 0xABC00000u + s.from);
                sockaddr_in to = Address("192.0.2.9", s.to);
                MRV_NETNS_STEP(8, sendto(s.sender, payload.data(), payload.size(), 0,
                                         reinterpret_cast<sockaddr*>(&to),
                                         sizeof to) == static_cast<ssize_t>(payload.size()));
            }
            // Each round crosses before the next, so the hop keeps the order.
            const uint64_t end = MonotonicMs() + 2000;
            int pending = 4;
            while (pending > 0 && MonotonicMs() < end) {
                pollfd fds[5] = {{client_tun.m_fd, POLLIN, 0}};
                for (int k = 0; k < 4; ++k) fds[k + 1] = {streams[k].receiver, POLLIN, 0};
                poll(fds, 5, 10);
                PumpTun(client_tun, pair.Remote());
                PumpTun(server_tun, pair.Hub());
                for (Stream& s : streams) {
                    uint8_t got[2048];
                    const ssize_t n = recv(s.receiver, got, sizeof got, 0);
                    if (n < 0) continue;
                    const Bytes want = Payload(s.rtp, s.got, 0xABC00000u + s.from);
                    MRV_NETNS_STEP(9, Bytes(got, got + n) == want);
                    ++s.got;
                    --pending;
                }
            }
            MRV_NETNS_STEP(10, pending == 0);
        }
        UdpSessionMgr& remote = pair.Remote();
        UdpSessionMgr& hub = pair.Hub();
        MRV_NETNS_STEP(
            11, UdpPair::Counter(remote, UdpSessionMgr::TxRtpCompressed) >= 2 * (kPackets - 3));
        MRV_NETNS_STEP(
            12, UdpPair::Counter(remote, UdpSessionMgr::TxUdpCompressed) >= 2 * (kPackets - 3));
        MRV_NETNS_STEP(13, UdpPair::Counter(hub, UdpSessionMgr::FailedToReconstitute) == 0);
        MRV_NETNS_STEP(14, UdpPair::Counter(hub, UdpSessionMgr::RemoteChecksumFailed) == 0);
        MRV_NETNS_STEP(15, Snmp("Udp:", "InCsumErrors") == errors_before);
        MRV_NETNS_STEP(16, Snmp("Ip:", "InHdrErrors") == 0);
        for (Stream& s : streams) {
            close(s.receiver);
            close(s.sender);
        }
        close(client_ns);
        return 0;
    });
    if (status == kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    EXPECT_EQ(status, 0) << "the step that failed";
}

}  // namespace
}  // namespace Morvane
