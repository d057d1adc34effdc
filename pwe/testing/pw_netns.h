// Real traffic through a pseudowire pair of our own: two network namespaces,
// "a" and "b", each joined by a veth pair to a packet socket of the calling
// process. What a's kernel sends is read from its socket, pushed down the
// initiator's SPWP, handed across to the responder and written from its
// upper side into b's socket; and back from b through the responder's
// compressor and the initiator's decompressor. The namespace ends have their
// checksum and segmentation offloads off, so the relay reads frames with
// whole checksums and the receiving kernel checks every one it is handed.
//
// Run it inside RunInNetworkNamespace (foundation/testing/netns.h): the
// calling process keeps its namespace, which holds the relay's ends; Socket()
// and Spawn() make sockets and start programs in a or b. Header only, no
// GoogleTest.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/packet_support.h"
#include "pwe/spwp.h"
#include "pwe/testing/spwp_pair.h"

namespace Morvane::Testing {

inline uint64_t PwNetnsNowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

class PwNetns {
  public:
    enum Side { kA = 0, kB = 1 };
    static constexpr const char* kAddress[2] = {"10.77.0.1", "10.77.0.2"};
    static constexpr const char* kAddress6[2] = {"fd77::1", "fd77::2"};
    static constexpr uint32_t kSvn = 10;

    // The pair's options as SpwpPair takes them; the pseudowire is
    // established by Open().
    PwNetns(const char* remote_options, const char* hub_options)
        : m_pair(remote_options, hub_options) {}
    ~PwNetns() {
        for (Port& port : m_ports) {
            if (port.fd >= 0) close(port.fd);
            if (port.ns >= 0) close(port.ns);
        }
        if (m_own_ns >= 0) close(m_own_ns);
    }
    PwNetns(const PwNetns&) = delete;
    PwNetns& operator=(const PwNetns&) = delete;

    // The pseudowire up, both namespaces with their pairs, addresses and
    // offloads, the relay's sockets bound and every end running. 0, or the
    // step that failed (1 to 29).
    int Open() {
        m_pair.LinkUp();
        m_pair.Pump();
        if (m_pair.Remote().Pw(1) == nullptr || m_pair.Hub().Pw(1) == nullptr) return 1;
        m_own_ns = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_own_ns < 0) return 2;
        for (int side = 0; side < 2; ++side) {
            if (const int step = OpenSide(side)) return 10 * (side + 1) + step;
        }
        if (!Until([this] { return Running(); }, 5000)) return 3;
        return 0;
    }

    // A socket made in the side's namespace; -1 on failure.
    int Socket(int side, int domain, int type) {
        if (setns(m_ports[side].ns, CLONE_NEWNET) != 0) return -1;
        const int fd = socket(domain, type | SOCK_CLOEXEC, 0);
        if (setns(m_own_ns, CLONE_NEWNET) != 0) {
            if (fd >= 0) close(fd);
            return -1;
        }
        return fd;
    }

    // Starts the program (looked up in PATH) in the side's namespace, its
    // standard output and error into `out` when that is not -1. The child's
    // pid, or -1.
    pid_t Spawn(int side, const std::vector<std::string>& args, int out) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid != 0) return pid;
        if (setns(m_ports[side].ns, CLONE_NEWNET) != 0) _exit(126);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }

    // One round: waits at most wait_ms for a frame on either end, then
    // carries every frame waiting across.
    void Pump(int wait_ms = 2) {
        pollfd fds[2] = {{m_ports[0].fd, POLLIN, 0}, {m_ports[1].fd, POLLIN, 0}};
        poll(fds, 2, wait_ms);
        Drain(kA);
        Drain(kB);
    }
    // Pumps until done() or bound_ms of real time; done()'s last answer.
    bool Until(const std::function<bool()>& done, uint32_t bound_ms) {
        const uint64_t end = PwNetnsNowMs() + bound_ms;
        while (!done()) {
            if (PwNetnsNowMs() >= end) return done();
            Pump();
        }
        return true;
    }

    // A counter of the side's kernel from /proc/self/net/snmp or snmp6 (the
    // row's prefix, "Udp:", or for snmp6 the name alone, prefix ""); -1 when
    // it cannot be read.
    long KernelCounter(int side, const char* row, const char* name) {
        if (setns(m_ports[side].ns, CLONE_NEWNET) != 0) return -1;
        const long value = *row != '\0' ? SnmpValue(row, name) : Snmp6Value(name);
        if (setns(m_own_ns, CLONE_NEWNET) != 0) return -1;
        return value;
    }

    SpwpPair& Pair() { return m_pair; }

    // Frames read from each side's socket and written into the other's.
    uint64_t m_read[2] = {0, 0};
    uint64_t m_written[2] = {0, 0};
    uint64_t m_refused = 0;   // frames the pseudowire layer did not take
    uint64_t m_too_long = 0;  // frames beyond the relay's buffer, dropped
    uint64_t m_not_sent = 0;  // writes the kernel refused

  private:
    struct Port {
        int ns = -1;
        int fd = -1;
        std::string inner;  // the end in the side's namespace
        std::string outer;  // the relay's end
    };

    static bool Shell(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    static bool Ethtool(int control, const char* name, uint32_t command, uint32_t* data) {
        ethtool_value value{};
        value.cmd = command;
        value.data = *data;
        ifreq request{};
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        request.ifr_data = reinterpret_cast<char*>(&value);
        if (ioctl(control, SIOCETHTOOL, &request) != 0) return false;
        *data = value.data;
        return true;
    }

    // Checksums computed by the stack, never left partial, and frames no
    // longer than the MTU; the checksum offloads must go, the others where
    // the device lets them.
    static bool OffloadsOff(const char* name) {
        const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (control < 0) return false;
        uint32_t off = 0;
        bool ok = Ethtool(control, name, ETHTOOL_STXCSUM, &off);
        off = 0;
        ok = ok && Ethtool(control, name, ETHTOOL_SRXCSUM, &off);
        for (const uint32_t command : {ETHTOOL_SSG, ETHTOOL_STSO, ETHTOOL_SGSO, ETHTOOL_SGRO}) {
            off = 0;
            static_cast<void>(Ethtool(control, name, command, &off));
        }
        uint32_t tx = 1;
        ok = ok && Ethtool(control, name, ETHTOOL_GTXCSUM, &tx) && tx == 0;
        close(control);
        return ok;
    }

    int OpenSide(int side) {
        Port& port = m_ports[side];
        port.inner = side == kA ? "mrvpwa" : "mrvpwb";
        port.outer = side == kA ? "mrvrla" : "mrvrlb";
        if (unshare(CLONE_NEWNET) != 0) return 1;
        port.ns = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const bool lo = NetnsDetail::LoopbackUp();
        if (setns(m_own_ns, CLONE_NEWNET) != 0 || port.ns < 0 || !lo) return 2;
        // No address generation on the relay's end: its kernel sends nothing
        // of its own into the pseudowire.
        if (!Shell("ip link add " + port.inner + " type veth peer name " + port.outer) ||
            !Shell("ip link set " + port.outer + " addrgenmode none") ||
            !Shell("ip link set " + port.outer + " up") || !OffloadsOff(port.outer.c_str()))
            return 3;
        const std::string ns_path =
            "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(port.ns);
        if (!Shell("ip link set " + port.inner + " netns " + ns_path)) return 4;
        if (setns(port.ns, CLONE_NEWNET) != 0) return 5;
        const bool configured =
            Shell("ip link set " + port.inner + " addrgenmode none") &&
            Shell("ip addr add " + std::string(kAddress[side]) + "/24 dev " + port.inner) &&
            Shell("ip -6 addr add " + std::string(kAddress6[side]) + "/64 dev " + port.inner +
                  " nodad") &&
            OffloadsOff(port.inner.c_str()) && Shell("ip link set " + port.inner + " up");
        if (setns(m_own_ns, CLONE_NEWNET) != 0) return 6;
        if (!configured) return 7;
        port.fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(if_nametoindex(port.outer.c_str()));
        if (port.fd < 0 || address.sll_ifindex == 0 ||
            bind(port.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return 8;
        return 0;
    }

    static bool IsRunning(const char* name) {
        const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (control < 0) return false;
        ifreq request{};
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        const bool running =
            ioctl(control, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
        close(control);
        return running;
    }
    // The kernel brings a veth end's carrier up some time after it is set
    // up; a frame sent before then is lost.
    bool Running() {
        for (Port& port : m_ports) {
            if (!IsRunning(port.outer.c_str())) return false;
            if (setns(port.ns, CLONE_NEWNET) != 0) return false;
            const bool running = IsRunning(port.inner.c_str());
            if (setns(m_own_ns, CLONE_NEWNET) != 0 || !running) return false;
        }
        return true;
    }

    void Drain(int side) {
        uint8_t frame[MssgBuf::kDataSize];
        SPWP& down = side == kA ? m_pair.Remote() : m_pair.Hub();
        for (;;) {
            sockaddr_ll from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(m_ports[side].fd, frame, sizeof frame, MSG_TRUNC,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) return;
            // What the relay itself wrote shows on its socket as outgoing.
            if (from.sll_pkttype == PACKET_OUTGOING) continue;
            if (static_cast<size_t>(n) + MssgBuf::kNormalHeadroom > sizeof frame) {
                ++m_too_long;
                continue;
            }
            ++m_read[side];
            MssgBuf* buffer =
                BufferOf(Bytes(frame, frame + n), MssgBuf::kNormalHeadroom, "netns relay");
            if (buffer == nullptr) continue;
            buffer->m_vlan_word = kSvn;
            if (!down.PushDown(buffer)) {
                ++m_refused;
                MssgBuf::Release(buffer, "netns relay");
            }
            m_pair.Pump();
            Forward(m_pair.m_hub_lan, kB);
            Forward(m_pair.m_remote_lan, kA);
        }
    }
    void Forward(RecordingProtocol& lan, int side) {
        for (const MssgBuf* buffer : lan.m_taken) {
            const ssize_t n = send(m_ports[side].fd, buffer->Data(), buffer->m_length, 0);
            if (n == static_cast<ssize_t>(buffer->m_length))
                ++m_written[side];
            else
                ++m_not_sent;
        }
        lan.Clear();
    }

    // The value under the name in the rows that begin with the prefix.
    static long SnmpValue(const char* row, const char* name) {
        FILE* snmp = std::fopen("/proc/self/net/snmp", "r");
        if (snmp == nullptr) return -1;
        long result = -1;
        char names[2048];
        char values[2048];
        const size_t prefix = std::strlen(row);
        while (result < 0 && std::fgets(names, sizeof names, snmp) != nullptr) {
            if (std::strncmp(names, row, prefix) != 0) continue;
            if (std::fgets(values, sizeof values, snmp) == nullptr) break;
            int wanted = -1;
            int column = 0;
            char* save = nullptr;
            for (char* word = strtok_r(names, " \n", &save); word != nullptr;
                 word = strtok_r(nullptr, " \n", &save), ++column)
                if (std::strcmp(word, name) == 0) wanted = column;
            column = 0;
            for (char* word = strtok_r(values, " \n", &save); word != nullptr;
                 word = strtok_r(nullptr, " \n", &save), ++column)
                if (column == wanted) result = std::strtol(word, nullptr, 10);
        }
        std::fclose(snmp);
        return result;
    }
    static long Snmp6Value(const char* name) {
        FILE* snmp = std::fopen("/proc/self/net/snmp6", "r");
        if (snmp == nullptr) return -1;
        long result = -1;
        char line[256];
        const size_t length = std::strlen(name);
        while (result < 0 && std::fgets(line, sizeof line, snmp) != nullptr) {
            if (std::strncmp(line, name, length) == 0 &&
                (line[length] == ' ' || line[length] == '\t'))
                result = std::strtol(line + length, nullptr, 10);
        }
        std::fclose(snmp);
        return result;
    }

    SpwpPair m_pair;
    Port m_ports[2];
    int m_own_ns = -1;
};

}  // namespace Morvane::Testing
