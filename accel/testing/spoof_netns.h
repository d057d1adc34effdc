// Real TCP through a spoofer pair: two network namespaces, the client's and
// the server's (made from inside the client's), each with a tun device whose
// descriptor this loop holds. A packet the client's kernel routes to its tun
// goes into the terminal's spoofer, across a satellite hop of real-time
// delay that can hold and drop, into the hub's spoofer and out of the
// server's tun; and back. The spoofers run on a clock that follows the real
// one, so their timers fire as they would on a board.
//
// Run it inside RunInNetworkNamespace (foundation/testing/netns.h): Open()
// takes the calling process into the server's namespace, and Client() and
// Server() make sockets in either. Header only, no GoogleTest: benchmarks
// use it too.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "accel/testing/spoof_harness.h"

namespace Morvane::Testing {

inline uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The IPv4 header's length; a compressed piece's mark stands on 20 bytes.
inline uint32_t IhlOf(const uint8_t* ip) {
    return ip[0] == kSpoofCompressedMark ? 20u : (ip[0] & 0x0F) * 4u;
}
inline uint64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// The payload bytes of a segment behind ip, 0 when it is not TCP.
inline uint32_t TcpPayloadOf(const uint8_t* ip, uint32_t length) {
    if (length < 40 || ip[9] != 6) return 0;
    const uint32_t ihl = IhlOf(ip);
    const uint32_t total = uint32_t{ip[2]} << 8 | ip[3];
    if (ihl < 20 || total > length || ihl + 20 > total) return 0;
    const uint32_t doff = (ip[ihl + 12] >> 4) * 4u;
    return ihl + doff <= total ? total - ihl - doff : 0;
}

// One direction of the satellite hop: what the sending spoofer pushes down
// waits the delay (real time) and goes up into the other spoofer, unless the
// hop is held. It counts what crosses.
class TimedHop : public Protocol {
  public:
    explicit TimedHop(const char* name) : Protocol(name) {}
    ~TimedHop() override {
        for (auto& held : m_queue) MssgBuf::Release(held.second, "test hop");
    }
    bool PushDown(MssgBuf* buffer) override {
        const uint8_t* ip = buffer->Data() + 4;
        const uint32_t length = buffer->m_length > 4 ? buffer->m_length - 4 : 0;
        const uint32_t payload = TcpPayloadOf(ip, length);
        if (m_max_queued != 0 && m_queued_bytes + buffer->m_length > m_max_queued) {
            ++m_refusals;
            m_refused = true;
            m_refused_level = buffer->m_service_level;
            return false;
        }
        // A link of limited rate sends one buffer after the other; a backlog
        // beyond its queue is refused.
        uint64_t leaves_us = MonotonicUs();
        if (m_rate_kbps != 0) {
            const uint64_t now_us = leaves_us;
            const uint64_t start = m_free_us > now_us ? m_free_us : now_us;
            if (start - now_us > uint64_t{m_max_backlog_ms} * 1000u) {
                ++m_refusals;
                m_refused = true;
                m_refused_level = buffer->m_service_level;
                return false;
            }
            m_free_us = start + uint64_t{buffer->m_length} * 8000u / m_rate_kbps;
            leaves_us = m_free_us;
        }
        if (m_drop > 0) {
            --m_drop;
            MssgBuf::Release(buffer, "test hop drop");
            return true;
        }
        if (m_loss_ppm != 0) {
            m_loss_state ^= m_loss_state << 13, m_loss_state ^= m_loss_state >> 17,
                m_loss_state ^= m_loss_state << 5;
            if (m_loss_state % 1000000u < m_loss_ppm) {
                ++m_lost;
                MssgBuf::Release(buffer, "test hop loss");
                return true;
            }
        }
        m_queued_bytes += buffer->m_length;
        ++m_segments;
        m_bytes += buffer->m_length;
        m_payload += payload;
        if (payload > 0) m_data.emplace_back(LoadBe32(ip + IhlOf(ip) + 4), payload);
        m_queue.emplace_back(leaves_us / 1000u + m_delay_ms, buffer);
        return true;
    }
    // Hands on what is due; true when something went.
    bool Pump(uint64_t now) {
        bool moved = false;
        while (!m_hold && !m_queue.empty() && m_queue.front().first <= now) {
            MssgBuf* buffer = m_queue.front().second;
            m_queue.pop_front();
            m_queued_bytes -= buffer->m_length;
            if (m_to == nullptr || !m_to->PushUp(buffer)) MssgBuf::Release(buffer, "test hop");
            moved = true;
        }
        // Room again: the sender's service level opens, as the link's
        // distributor would tell it.
        const uint64_t now_us = MonotonicUs();
        const uint64_t backlog_us = m_free_us > now_us ? m_free_us - now_us : 0;
        if (m_refused && (m_max_queued == 0 || m_queued_bytes <= m_max_queued / 2) &&
            backlog_us <= uint64_t{m_max_backlog_ms} * 500u) {
            m_refused = false;
            if (m_from != nullptr) m_from->ResumeServiceLevel(m_refused_level);
        }
        return moved;
    }
    // How many of the data segments that crossed carry the sequence number.
    int Crossings(uint32_t seq) const {
        int crossings = 0;
        for (const auto& data : m_data)
            if (seq - data.first < data.second) ++crossings;
        return crossings;
    }

    SpoofMgr* m_to = nullptr;
    SpoofMgr* m_from = nullptr;  // resumed when room comes back
    // A link of limited rate: refuses while this many bytes are under way
    // (0: no limit).
    uint32_t m_max_queued = 0;
    // Or of this rate (0: none), with a queue of this many milliseconds.
    uint32_t m_rate_kbps = 0;
    uint32_t m_max_backlog_ms = 100;
    uint64_t m_free_us = 0;  // when the link is free of what it took
    uint64_t m_queued_bytes = 0;
    bool m_refused = false;
    uint32_t m_refused_level = 0;
    uint64_t m_refusals = 0;
    std::deque<std::pair<uint64_t, MssgBuf*>> m_queue;
    uint32_t m_delay_ms = 10;
    bool m_hold = false;
    int m_drop = 0;
    // Random loss of what the link sent, in parts per million (0: none).
    uint32_t m_loss_ppm = 0;
    uint32_t m_loss_state = 2463534242u;
    uint64_t m_lost = 0;
    uint64_t m_segments = 0;
    uint64_t m_bytes = 0;                               // buffers' lengths, prefix included
    uint64_t m_payload = 0;                             // TCP payload bytes
    std::vector<std::pair<uint32_t, uint32_t>> m_data;  // sequence number, payload
};

// A tun device as the LAN beside one spoofer: what the spoofer pushes up is
// written to the kernel (its 4-byte prefix off); what the kernel sends is
// read by the loop and pushed down into the spoofer, TCP over IPv4 only.
class TunLan : public Protocol {
  public:
    explicit TunLan(const char* name) : Protocol(name) {}
    ~TunLan() override {
        if (m_fd >= 0) close(m_fd);
    }
    // Creates the device in the calling thread's namespace with the local
    // and peer addresses of a point-to-point link, up. False on any failure.
    bool Open(const char* local, const char* peer) {
        m_fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) return false;
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, "mrvtun%d", IFNAMSIZ - 1);
        if (ioctl(m_fd, TUNSETIFF, &request) < 0) return false;
        const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (control < 0) return false;
        bool ok = SetAddress(control, &request, SIOCSIFADDR, local) &&
                  SetAddress(control, &request, SIOCSIFDSTADDR, peer) &&
                  ioctl(control, SIOCGIFFLAGS, &request) == 0;
        if (ok) {
            request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
            ok = ioctl(control, SIOCSIFFLAGS, &request) == 0;
        }
        close(control);
        return ok;
    }
    bool PushUp(MssgBuf* buffer) override {
        const uint8_t* ip = buffer->Data() + 4;
        const uint32_t length = buffer->m_length > 4 ? buffer->m_length - 4 : 0;
        const uint32_t payload = TcpPayloadOf(ip, length);
        if (m_drop_data > 0 && payload > 0) {
            --m_drop_data;
            m_dropped_seq = LoadBe32(ip + (ip[0] & 0x0F) * 4u + 4);
            MssgBuf::Release(buffer, "test tun drop");
            return true;
        }
        if (write(m_fd, ip, length) != static_cast<ssize_t>(length)) ++m_write_failures;
        ++m_written;
        MssgBuf::Release(buffer, "test tun");
        return true;
    }
    // Reads what the kernel sent; true when something was read.
    bool Pump() {
        bool moved = false;
        uint8_t packet[2048];
        for (;;) {
            const ssize_t n = read(m_fd, packet, sizeof packet);
            if (n <= 0) return moved;
            moved = true;
            if (n < 40 || (packet[0] >> 4) != 4 || packet[9] != 6) continue;
            Bytes wire = {0x00, 0x05, 0x08, 0x00};
            wire.insert(wire.end(), packet, packet + n);
            MssgBuf* buffer = BufferOf(wire, 128);
            if (buffer == nullptr) continue;
            buffer->m_flags = kSpoofFlagAccelerate;
            buffer->m_service_level = m_service_level;
            if (m_spoof == nullptr || !m_spoof->PushDown(buffer)) MssgBuf::Release(buffer, "test");
        }
    }

    int m_fd = -1;
    SpoofMgr* m_spoof = nullptr;
    uint32_t m_service_level = 0;  // the classifier's, for every packet read
    int m_drop_data = 0;           // data segments toward the host still to drop
    uint32_t m_dropped_seq = 0;
    uint64_t m_written = 0;
    int m_write_failures = 0;

  private:
    static bool SetAddress(int control, ifreq* request, unsigned long call, const char* text) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        if (inet_pton(AF_INET, text, &address.sin_addr) != 1) return false;
        std::memcpy(&request->ifr_addr, &address, sizeof address);
        return ioctl(control, call, request) == 0;
    }
};

// The client 10.0.0.2 in the first namespace behind the terminal's spoofer,
// the server 192.0.2.9 in the second behind the hub's.
class SpoofNetns {
  public:
    static constexpr const char* kClientAddress = "10.0.0.2";
    static constexpr const char* kServerAddress = "192.0.2.9";

    explicit SpoofNetns(const char* options)
        : m_pair(0, options),
          m_up("hop up"),
          m_down("hop down"),
          m_client_tun("client tun"),
          m_server_tun("server tun") {
        m_start = MonotonicMs();
        m_last = m_start;
        m_pair.Remote().SetLower(&m_up);
        m_pair.Remote().SetUpper(&m_client_tun);
        m_pair.Hub().SetLower(&m_down);
        m_pair.Hub().SetUpper(&m_server_tun);
        m_up.m_to = &m_pair.Hub();
        m_up.m_from = &m_pair.Remote();
        m_down.m_to = &m_pair.Remote();
        m_down.m_from = &m_pair.Hub();
        m_client_tun.m_spoof = &m_pair.Remote();
        m_server_tun.m_spoof = &m_pair.Hub();
    }
    ~SpoofNetns() {
        if (m_client_ns >= 0) close(m_client_ns);
        if (m_server_ns >= 0) close(m_server_ns);
    }
    SpoofNetns(const SpoofNetns&) = delete;
    SpoofNetns& operator=(const SpoofNetns&) = delete;

    // Called in the client's namespace: its tun, then the server's namespace
    // with its own loopback and tun. The process stays in the server's.
    // 0, or the step that failed.
    int Open() {
        m_client_ns = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_client_ns < 0) return 1;
        if (!m_client_tun.Open(kClientAddress, kServerAddress)) return 2;
        if (unshare(CLONE_NEWNET) != 0) return 3;
        m_server_ns = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_server_ns < 0) return 4;
        if (!m_server_tun.Open(kServerAddress, kClientAddress)) return 5;
        return 0;
    }
    // A non-blocking stream socket made in the client's or the server's
    // namespace; -1 on failure.
    int Socket(bool client) {
        if (setns(client ? m_client_ns : m_server_ns, CLONE_NEWNET) != 0) return -1;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (setns(m_server_ns, CLONE_NEWNET) != 0 && fd >= 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // A server listening on the port; -1 on failure.
    int Listen(uint16_t port) {
        const int fd = Socket(false);
        if (fd < 0) return -1;
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = Address(kServerAddress, port);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 4) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // A client whose connect to the server is under way; -1 on failure.
    int Connect(uint16_t port) {
        const int fd = Socket(true);
        if (fd < 0) return -1;
        sockaddr_in address = Address(kServerAddress, port);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS) {
            close(fd);
            return -1;
        }
        return fd;
    }
    static sockaddr_in Address(const char* text, uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, text, &address.sin_addr);
        return address;
    }

    // One round: the devices read, the clock brought to real time with the
    // spoofers' timers, the hop's due segments handed on. Waits at most
    // wait_ms for a device or the next due segment.
    void Pump(int wait_ms = 2) {
        pollfd fds[2] = {{m_client_tun.m_fd, POLLIN, 0}, {m_server_tun.m_fd, POLLIN, 0}};
        poll(fds, 2, wait_ms);
        Tick();
        m_client_tun.Pump();
        m_server_tun.Pump();
        Tick();
        m_up.Pump(MonotonicMs());
        m_down.Pump(MonotonicMs());
    }
    // Pumps until done() or bound_ms of real time; done()'s last answer.
    bool Until(const std::function<bool()>& done, uint32_t bound_ms) {
        const uint64_t end = MonotonicMs() + bound_ms;
        while (!done()) {
            if (MonotonicMs() >= end) return done();
            Pump();
        }
        return true;
    }
    // The TCP checksum failures the namespace's kernel counted.
    long ChecksumErrors(bool client) {
        if (setns(client ? m_client_ns : m_server_ns, CLONE_NEWNET) != 0) return -1;
        long errors = -1;
        if (FILE* snmp = fopen("/proc/self/net/snmp", "r")) {
            char names[1024];
            char values[1024];
            while (fgets(names, sizeof names, snmp) != nullptr) {
                if (std::strncmp(names, "Tcp:", 4) != 0) continue;
                if (fgets(values, sizeof values, snmp) == nullptr) break;
                int column = 0;
                int wanted = -1;
                char* save = nullptr;
                for (char* word = strtok_r(names, " \n", &save); word != nullptr;
                     word = strtok_r(nullptr, " \n", &save), ++column)
                    if (std::strcmp(word, "InCsumErrors") == 0) wanted = column;
                column = 0;
                for (char* word = strtok_r(values, " \n", &save); word != nullptr;
                     word = strtok_r(nullptr, " \n", &save), ++column)
                    if (column == wanted) errors = std::strtol(word, nullptr, 10);
                break;
            }
            fclose(snmp);
        }
        if (setns(m_server_ns, CLONE_NEWNET) != 0) return -1;
        return errors;
    }

    // The TCP sockets of the namespace that are neither listening nor
    // closed (lines of /proc/net/tcp), -1 when they cannot be read.
    int Connections(bool client) {
        if (setns(client ? m_client_ns : m_server_ns, CLONE_NEWNET) != 0) return -1;
        int count = -1;
        if (FILE* table = fopen("/proc/self/net/tcp", "r")) {
            char line[512];
            count = 0;
            bool header = true;
            while (fgets(line, sizeof line, table) != nullptr) {
                if (std::exchange(header, false)) continue;
                unsigned state = 0;
                if (std::sscanf(line, "%*s %*s %*s %x", &state) == 1 && state != 0x0A &&
                    state != 0x07)
                    ++count;
            }
            fclose(table);
        }
        if (setns(m_server_ns, CLONE_NEWNET) != 0) return -1;
        return count;
    }

    SpoofPair m_pair;
    TimedHop m_up;    // terminal to hub
    TimedHop m_down;  // hub to terminal
    TunLan m_client_tun;
    TunLan m_server_tun;

  private:
    void Tick() {
        const uint64_t now = MonotonicMs();
        if (now > m_last) {
            m_pair.m_clock.AdvanceMs(static_cast<uint32_t>(now - m_last));
            m_last = now;
        }
        m_pair.m_timers.RunExpired();
    }

    uint64_t m_start = 0;
    uint64_t m_last = 0;
    int m_client_ns = -1;
    int m_server_ns = -1;
};

}  // namespace Morvane::Testing
