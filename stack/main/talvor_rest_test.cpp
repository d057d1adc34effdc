// A remote at rest: in the hub's network with no LAN traffic, the program's
// loop sleeps until its next due timer or descriptor, so its CPU time is a
// small part of what a LAN host's flood of pings costs it, and its wake-ups
// follow its timers rather than a node that stays ready unread.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/testing/ci_skip.h"
#include "platform/profiles/sim_profiles.h"
#include "stack/main/talvor_test_support.h"

namespace {

using Morvane::Testing::ExitCode;
using Morvane::Testing::kAcquireBoundMs;
using Morvane::Testing::kRemotePrompt;
using Morvane::Testing::ReadText;
using Morvane::Testing::RemoteAdmin;
using Morvane::Testing::RemoteStateShowing;
using Morvane::Testing::Root;
using Morvane::Testing::SimLanPort;
using Morvane::Testing::Talvor;
using Morvane::Testing::TelnetClient;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// User and system CPU time of the process so far, in seconds.
double CpuSeconds(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may hold spaces: fields count from its end.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    unsigned long user = 0, system = 0;
    if (std::sscanf(stat.c_str() + close + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return -1;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// Seconds the process's main thread spent ready to run but waiting for a
// CPU, so far: time that a loaded machine, not the program, withheld.
double WaitedSeconds(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ran = 0, waited = 0;
    if (std::sscanf(stat.c_str(), "%llu %llu", &ran, &waited) != 2) return 0;
    return double(waited) / 1e9;
}

// The figure in front of the text in the loop's listing ("%u wake-ups").
double Figure(const std::string& eloop, const std::string& text) {
    const size_t at = eloop.find(text);
    if (at == std::string::npos) return -1;
    const size_t start = eloop.rfind('\n', at);
    return std::stod(eloop.substr(start == std::string::npos ? 0 : start + 1));
}

uint16_t Checksum(const Bytes& bytes, size_t from, size_t to) {
    uint32_t sum = 0;
    for (size_t i = from; i + 1 < to; i += 2) sum += uint32_t(bytes[i]) << 8 | bytes[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

// An echo request of the host 192.168.77.2 to the address, as an Ethernet
// frame to the remote.
Bytes EchoRequest(const Bytes& modem_mac, const Bytes& host_mac, const Bytes& to,
                  uint16_t sequence) {
    Bytes frame = modem_mac;
    frame.insert(frame.end(), host_mac.begin(), host_mac.end());
    const Bytes rest = {0x08, 0x00,
                        // IPv4: 20 + 8 + 1472 bytes, TTL 64, ICMP.
                        0x45, 0x00, 0x05, 0xDC, uint8_t(sequence >> 8), uint8_t(sequence), 0x00,
                        0x00, 0x40, 0x01, 0x00, 0x00, 192, 168, 77, 2, to[0], to[1], to[2], to[3],
                        // Echo request, identifier 0x4242.
                        0x08, 0x00, 0x00, 0x00, 0x42, 0x42, uint8_t(sequence >> 8),
                        uint8_t(sequence)};
    frame.insert(frame.end(), rest.begin(), rest.end());
    frame.resize(frame.size() + 1472, 0x5A);
    const uint16_t ip = Checksum(frame, 14, 34);
    frame[24] = uint8_t(ip >> 8);
    frame[25] = uint8_t(ip);
    const uint16_t icmp = Checksum(frame, 34, frame.size());
    frame[36] = uint8_t(icmp >> 8);
    frame[37] = uint8_t(icmp);
    return frame;
}

// The LAN host's end of the flood: a socket of its own on the remote's port,
// sends that never block, and the replies read off the simulated wire.
class Flood {
  public:
    Flood(const Root& root, SimLanPort* wire) : m_wire(wire) {
        const std::string port = root.Path(std::string(Morvane::kSimInterfaceDir) + "/" +
                                           Morvane::Sim::kSimLanInterface + "/port");
        // Connected, its writability follows the room in the remote's queue.
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        if (m_fd >= 0 && port.size() < sizeof(to.sun_path)) {
            std::memcpy(to.sun_path, port.c_str(), port.size() + 1);
            if (connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
                close(m_fd);
                m_fd = -1;
            }
        }
        uint8_t mac[6];
        Morvane::Sim::SimLanMac(Morvane::Testing::kSerial, mac);
        m_modem_mac.assign(mac, mac + 6);
    }
    ~Flood() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Connected() const { return m_fd >= 0; }
    // For ms, as fast as the remote takes them, echo requests, 64 to a call,
    // to the remote's own LAN address, which the board's kernel would answer
    // and the simulated board takes without a word: the LAN side's work
    // alone, where frames for the hub's network would wait on the inbound's
    // grant. The wire is read as it goes.
    void Run(int ms) {
        std::vector<Bytes> frames;
        std::vector<iovec> vectors(64);
        std::vector<mmsghdr> messages(64);
        for (uint16_t i = 0; i < 64; ++i)
            frames.push_back(EchoRequest(m_modem_mac, m_host_mac, {192, 168, 77, 1}, i));
        for (size_t i = 0; i < 64; ++i) {
            vectors[i] = {frames[i].data(), frames[i].size()};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Connected() && Clock::now() < end) {
            const int n = sendmmsg(m_fd, messages.data(), 64, MSG_DONTWAIT);
            if (n > 0) m_frames += uint64_t(n);
            while (!m_wire->Receive(0).empty()) {
            }
            // The remote's queue holds a few datagrams, and a wait for room
            // (POLLOUT) can outlast the remote's taking them: try again at
            // once, so that the remote never waits for the flood.
            if (n <= 0) sched_yield();
        }
    }
    uint64_t Frames() const { return m_frames; }

  private:
    SimLanPort* m_wire;
    int m_fd = -1;
    uint64_t m_frames = 0;
    Bytes m_modem_mac;
    const Bytes m_host_mac = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x99};
};

// The normal profile's remote, in the network and its link up, is left alone
// for 20 s, then pinged as fast as it takes the frames: at rest it takes under a tenth
// of the CPU time a second that it takes under the flood, and its loop wakes
// no more often than its due timers and the hub's frames make it, where a
// node that stays ready unread would wake it tens of thousands of times a
// second.
TEST(TalvorRest, ARemoteAtRestSleepsBetweenItsTimers) {
    constexpr int kRestMs = 20000;
    constexpr int kLoadMs = 5000;
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    SimLanPort wire(root, Morvane::Sim::kSimLanInterface);
    ASSERT_TRUE(wire.Bound());
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);
    const std::string state =
        RemoteStateShowing(*admin, talvor, "Link Layer State: Established\n", 500);
    ASSERT_NE(state.find("  Link Layer State: Established\n"), std::string::npos) << state;

    admin->Run("eloop reset", kRemotePrompt);
    const double rest_cpu = CpuSeconds(talvor.Pid());
    const double rest_waited = WaitedSeconds(talvor.Pid());
    const auto rest_start = Clock::now();
    while (Clock::now() - rest_start < std::chrono::milliseconds(kRestMs)) talvor.Pump(100);
    const double rest_seconds = std::chrono::duration<double>(Clock::now() - rest_start).count();
    // CPU seconds a second of the time it could run: other work on a loaded
    // machine takes the CPU from a busy process far more than from an idle one.
    const double rest_rate = (CpuSeconds(talvor.Pid()) - rest_cpu) /
                             (rest_seconds - (WaitedSeconds(talvor.Pid()) - rest_waited));
    const std::string eloop = admin->Run("eloop", kRemotePrompt);

    Flood flood(root, &wire);
    ASSERT_TRUE(flood.Connected());
    const double load_cpu = CpuSeconds(talvor.Pid());
    const double load_waited = WaitedSeconds(talvor.Pid());
    const auto load_start = Clock::now();
    flood.Run(kLoadMs);
    const double load_seconds = std::chrono::duration<double>(Clock::now() - load_start).count() -
                                (WaitedSeconds(talvor.Pid()) - load_waited);
    const double load_rate = (CpuSeconds(talvor.Pid()) - load_cpu) / load_seconds;

    // Every frame of the flood reached the stack.
    const std::string received = admin->Run("pasoc stats show rx_packets", kRemotePrompt);
    ASSERT_GT(flood.Frames(), 0u);
    EXPECT_NE(received.find("rx_packets = "), std::string::npos) << received;
    const size_t at = received.find("rx_packets = ");
    EXPECT_GE(at == std::string::npos ? 0 : std::stoull(received.substr(at + 13)), flood.Frames())
        << received;
    // Under an emulator the timers' work at rest costs many times what it
    // costs a CPU, while the flood cannot pass a whole core: there the ratio
    // measures the emulator, and the wake-ups below still show a spin.
    if (!Morvane::Testing::UnderEmulator()) {
        EXPECT_LT(rest_rate, load_rate / 10) << "CPU seconds a second it could run, at rest "
                                             << rest_rate << ", under the flood " << load_rate;
    }
    const double wakeups = Figure(eloop, " wake-ups\n");
    const double timers = Figure(eloop, " timers expired\n");
    ASSERT_GE(wakeups, 0) << eloop;
    ASSERT_GE(timers, 0) << eloop;
    // Each due timer may wake it, and so may the hub's frames and windows at
    // rest, a few tens a second; a spin is hundreds of times more.
    EXPECT_LT(wakeups / rest_seconds, timers / rest_seconds + 200) << eloop;

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

}  // namespace
