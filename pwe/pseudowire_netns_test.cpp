// Real traffic across a header-compressing pseudowire: the kernels of two
// network namespaces ping, send UDP datagrams and run TCP over a pair of
// pseudowires of compression type 2 with every IP-family profile, nested
// headers and the tunnel handlers on (pwe/testing/pw_netns.h). Each
// namespace's kernel checks the checksums of every packet rebuilt for it;
// the tests read its error counters as well as what arrived.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "pwe/pseudowire.h"
#include "pwe/spwp.h"
#include "pwe/testing/pw_netns.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::PwNetns;
using Testing::RecordingWritable;
using Testing::RunInNetworkNamespace;

// Every profile of both layers (Ethernet, IP, UDP, RTP, GTP, ESP), strict
// lengths, nested headers, GRE and IP in IP, on both ends.
constexpr char kRemoteOptions[] =
    "[SPWP]\ncompression=2\nrohc_profiles_l2=123\nrohc_profiles_l3=123\n"
    "rohc_options_l2=51\nrohc_options_l3=51\n[SVN_10]\n";
// The hub sets neither a compression type nor an SVN: as responder it takes both from the remote's
// request. Its profile and option values repeat the remote's, so that what one end compresses the
// other end can rebuild.
constexpr char kHubOptions[] =
    "[SPWP]\nrohc_profiles_l2=123\nrohc_profiles_l3=123\nrohc_options_l2=51\n"
    "rohc_options_l3=51\n";

// Walks PATH one directory at a time. For "/usr/bin:/bin", 13 characters long, the first end is 8
// and the next start 9; the second find gives npos, which min turns into 13, and start becomes 14,
// past the size, which ends the loop. An empty PATH still makes one pass, looking for "/ping".
bool HavePing() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        if (access((dirs.substr(start, end - start) + "/ping").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// A xorshift generator, so the same size and seed give the same bytes and a failure can be
// repeated. The state must not be zero, or every byte would be zero; that happens only for a seed
// equal to the constant, and the seeds used here are small numbers.
Bytes Pattern(size_t n, uint32_t seed) {
    Bytes out(n);
    uint32_t x = 0x9E3779B9u ^ seed;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        out[i] = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

// The address of the side in the family, port as given.
sockaddr_storage AddressOf(int family, int side, uint16_t port, socklen_t* length) {
    // Zeroed first, so that the IPv6 flow label and scope, which are not set below, are 0.
    // inet_pton writes the address in network byte order already; only the port needs htons.
    sockaddr_storage storage{};
    if (family == AF_INET) {
        auto* address = reinterpret_cast<sockaddr_in*>(&storage);
        address->sin_family = AF_INET;
        address->sin_port = htons(port);
        inet_pton(AF_INET, PwNetns::kAddress[side], &address->sin_addr);
        *length = sizeof(sockaddr_in);
    } else {
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_port = htons(port);
        inet_pton(AF_INET6, PwNetns::kAddress6[side], &address->sin6_addr);
        *length = sizeof(sockaddr_in6);
    }
    return storage;
}

// A socket of the side bound to its address on a port the kernel picks;
// the port in *port. -1 on failure.
int BoundSocket(PwNetns& net, int side, int family, int type, uint16_t* port) {
    // Non-blocking, because the loops below read until recv fails: with a blocking socket the last
    // recv would wait instead of returning -1, and the time limit given to Until could not take
    // effect.
    const int fd = net.Socket(side, family, type | SOCK_NONBLOCK);
    if (fd < 0) return -1;
    socklen_t length = 0;
    // Port 0 asks the kernel to choose. getsockname then writes the chosen port over the 0 in the
    // same storage, which is where the result is read from.
    sockaddr_storage address = AddressOf(family, side, 0, &length);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return fd;
}

// What both kernels counted as bad and what the pseudowires counted: 0 when
// no rebuilt packet was refused and both compressors worked, else the step.
int CheckKernelsAndPseudowires(PwNetns& net, int base) {
    // IPv4 counters are named by a protocol row and a column, as Linux lists them in
    // /proc/net/snmp. The IPv6 ones are single names, as in /proc/net/snmp6, and have an empty
    // row.
    const struct {
        const char* row;
        const char* name;
    } errors[] = {
        {"Ip:", "InHdrErrors"},   {"Icmp:", "InCsumErrors"}, {"Udp:", "InCsumErrors"},
        {"Tcp:", "InCsumErrors"}, {"", "Ip6InHdrErrors"},    {"", "Icmp6InCsumErrors"},
        {"", "Udp6InCsumErrors"},
    };
    // Any bad-packet count in either kernel returns the base itself, after printing which counter
    // it was; the checks further down use base + 1 to base + 8. With the base of 60 used here, a
    // status of 64 means the remote failed to decompress something.
    for (int side = 0; side < 2; ++side) {
        for (const auto& error : errors) {
            const long count = net.KernelCounter(side, error.row, error.name);
            if (count != 0) {
                std::fprintf(stderr, "side %d: %s%s = %ld\n", side, error.row, error.name, count);
                return base;
            }
        }
    }
    PseudoWire& remote = *net.Pair().Remote().Pw(1);
    PseudoWire& hub = *net.Pair().Hub().Pw(1);
    MRV_NETNS_STEP(base + 1, std::string(remote.State()->Name()) == "Established[ROHC]");
    // Without these two checks a run in which every frame went across uncompressed would pass: the
    // kernels would find nothing wrong and the decompressors would have nothing to fail on.
    MRV_NETNS_STEP(base + 2, remote.Counters().GetUInt(PseudoWire::kNumTxCompressed) > 0);
    MRV_NETNS_STEP(base + 3, hub.Counters().GetUInt(PseudoWire::kNumTxCompressed) > 0);
    MRV_NETNS_STEP(base + 4, remote.Counters().GetUInt(PseudoWire::kNumDecompressFailed) == 0);
    MRV_NETNS_STEP(base + 5, hub.Counters().GetUInt(PseudoWire::kNumDecompressFailed) == 0);
    MRV_NETNS_STEP(base + 6, net.m_refused == 0 && net.m_too_long == 0 && net.m_not_sent == 0);
    // Each side must have been handed exactly as many frames as were read from the other. This
    // catches a frame dropped without an error counter moving, such as one that a TCP
    // retransmission had made good.
    MRV_NETNS_STEP(base + 7, net.m_written[PwNetns::kB] == net.m_read[PwNetns::kA]);
    MRV_NETNS_STEP(base + 8, net.m_written[PwNetns::kA] == net.m_read[PwNetns::kB]);
    return 0;
}

// The compressor listing of the initiator, with every context's profile.
std::string Listing(PwNetns& net) {
    // The conn command prints the decompressor's contexts after the compressor's, so a profile
    // name found in this text can come from traffic in either direction.
    RecordingWritable out;
    const char* argv[] = {"conn"};
    net.Pair().Remote().Pw(1)->HandleCommand(&out, 1, argv);
    return out.Take();
}

// Turns the body's status into a test result. Steps 11 to 29 belong to setting up the interfaces,
// which a machine may not allow, and lead to a skip; the bodies number their own steps from 30, so
// a real failure cannot be taken for a missing facility. A new step must keep out of the lower
// range.
void RunNetns(int (*body)()) {
    if (Testing::UnderEmulator()) GTEST_SKIP() << "veth pairs and real traffic need a native CPU";
    const int status = RunInNetworkNamespace(body);
    if (status == Testing::kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    if (status >= 11 && status <= 29)
        MRV_SKIP_UNLESS_CI() << "no veth pair with its offloads off (ip, veth, SIOCETHTOOL): step "
                             << status;
    EXPECT_EQ(status, 0) << "the step that failed";
}

// The real ping, IPv4 at two sizes and IPv6: every echo answered.
int PingBothFamilies() {
    PwNetns net(kRemoteOptions, kHubOptions);
    const int opened = net.Open();
    // The status of Open is handed on unchanged, because RunNetns tells a set-up problem from a
    // failure by its number.
    if (opened != 0) return opened;
    const struct {
        std::vector<std::string> args;
    } cases[] = {
        {{"ping", "-n", "-q", "-c", "4", "-i", "0.2", "-W", "3", PwNetns::kAddress[1]}},
        {{"ping", "-n", "-q", "-c", "4", "-i", "0.2", "-W", "3", "-s", "1400",
          PwNetns::kAddress[1]}},
        {{"ping", "-6", "-n", "-q", "-c", "4", "-i", "0.2", "-W", "3", PwNetns::kAddress6[1]}},
    };
    // Each case owns five step numbers: 30, 35 and 40 are the starts of the three cases. The
    // listing check is 50 and the closing checks begin at 60, so a fifth case would run into the
    // listing's number.
    int step = 30;
    for (const auto& c : cases) {
        int out[2];
        MRV_NETNS_STEP(step, pipe(out) == 0);
        const pid_t pid = net.Spawn(PwNetns::kA, c.args, out[1]);
        // The parent's copy of the write end has to go, or the pipe would never reach end of file
        // and the read below could block after a ping that printed nothing.
        close(out[1]);
        MRV_NETNS_STEP(step + 1, pid > 0);
        int status = -1;
        // WNOHANG makes waitpid return 0 while ping is still running, so Until can go on polling
        // and give up at its limit. A blocking waitpid would have no limit at all.
        const bool ended = net.Until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000);
        if (!ended) {
            // The second waitpid reaps the killed child. Once it is gone its end of the pipe is
            // closed too, so the read below returns what was printed, or end of file, and does not
            // hang.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // One byte less than the array is read, so the zeroed last byte always ends the string for
        // strstr. The output is short because -q leaves only the heading and the summary.
        char text[4096] = {};
        const ssize_t n = read(out[0], text, sizeof text - 1);
        close(out[0]);
        if (n < 0 || std::strstr(text, "4 packets transmitted, 4 received") == nullptr)
            std::fprintf(stderr, "%s\n", text);
        MRV_NETNS_STEP(step + 2, ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The exit status alone is not enough: with a count and no deadline, ping exits with 0 as
        // soon as one reply came back. Only the summary line shows that all four did.
        MRV_NETNS_STEP(step + 3, std::strstr(text, "4 packets transmitted, 4 received") != nullptr);
        step += 5;
    }
    const std::string listing = Listing(net);
    if (listing.find("[IP/Ethernet]") == std::string::npos)
        std::fprintf(stderr, "%s", listing.c_str());
    MRV_NETNS_STEP(50, listing.find("[IP/Ethernet]") != std::string::npos);
    return CheckKernelsAndPseudowires(net, 60);
}

// Datagrams of every size up to the MTU and beyond it (fragments), with the
// UDP checksum and, on IPv4, without it (checksum 0), each arriving whole.
int UdpDatagrams() {
    PwNetns net(kRemoteOptions, kHubOptions);
    const int opened = net.Open();
    if (opened != 0) return opened;
    // With an Ethernet MTU of 1500, 1472 bytes just fill an IPv4 packet (1472 + 8 + 20) and 1452
    // an IPv6 one (1452 + 8 + 40), so 1472 is already fragmented over IPv6; 3000 and 8000 are
    // fragmented over both. The runs of equal sizes let a flow settle before the length jumps
    // again.
    const std::vector<size_t> sizes = {1,    12,   20,   40,   160,  172, 512, 1000,
                                       1400, 1452, 1472, 1472, 3000, 20,  20,  20,
                                       20,   20,   1,    8000, 40,   40,  40,  40};
    const struct {
        int family;
        bool no_checksum;
    } cases[] = {{AF_INET, false}, {AF_INET, true}, {AF_INET6, false}};
    int step = 30;
    for (const auto& c : cases) {
        uint16_t to_port = 0;
        uint16_t from_port = 0;
        const int receiver = BoundSocket(net, PwNetns::kB, c.family, SOCK_DGRAM, &to_port);
        const int sender = BoundSocket(net, PwNetns::kA, c.family, SOCK_DGRAM, &from_port);
        MRV_NETNS_STEP(step, receiver >= 0 && sender >= 0);
        // The result is not checked because the kernel may cap the size, and the test can live
        // with less: only one datagram is under way at a time.
        const int big = 1 << 20;
        setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        if (c.no_checksum) {
            const int on = 1;
            MRV_NETNS_STEP(step + 1,
                           setsockopt(sender, SOL_SOCKET, SO_NO_CHECK, &on, sizeof on) == 0);
        }
        socklen_t length = 0;
        sockaddr_storage to = AddressOf(c.family, PwNetns::kB, to_port, &length);
        // Connecting a UDP socket sends nothing; it fixes the destination, so that plain send can
        // be used below.
        MRV_NETNS_STEP(step + 2, connect(sender, reinterpret_cast<sockaddr*>(&to), length) == 0);
        std::vector<Bytes> sent;
        std::vector<Bytes> heard;
        for (size_t i = 0; i < sizes.size(); ++i) {
            // The seed differs for every datagram, for example 3000 to 3023 in the first case, so
            // an earlier datagram of the same length delivered again does not pass for the new
            // one, save by chance at the shortest lengths.
            sent.push_back(Pattern(sizes[i], static_cast<uint32_t>(step * 100 + i)));
            // One at a time: the relay's socket queue is small.
            MRV_NETNS_STEP(step + 3, send(sender, sent.back().data(), sent.back().size(), 0) ==
                                         static_cast<ssize_t>(sent.back().size()));
            const bool arrived = net.Until(
                [&] {
                    // Larger than the longest datagram sent, 8000 bytes, because recv would
                    // silently cut off what does not fit.
                    uint8_t in[9000];
                    for (ssize_t n; (n = recv(receiver, in, sizeof in, 0)) >= 0;)
                        heard.emplace_back(in, in + n);
                    // The counts must be equal, not merely large enough: a datagram delivered
                    // twice before the check makes heard longer than sent, and the wait then
                    // fails.
                    return heard.size() == sent.size();
                },
                3000);
            if (!arrived) std::fprintf(stderr, "datagram %zu of %zu bytes lost\n", i, sizes[i]);
            MRV_NETNS_STEP(step + 4, arrived && heard.back() == sent.back());
        }
        close(sender);
        close(receiver);
        step += 5;
    }
    const std::string listing = Listing(net);
    if (listing.find("[UDP/IP/Ethernet]") == std::string::npos)
        std::fprintf(stderr, "%s", listing.c_str());
    MRV_NETNS_STEP(50, listing.find("[UDP/IP/Ethernet]") != std::string::npos);
    return CheckKernelsAndPseudowires(net, 60);
}

// One TCP end: what it still has to send, what it has read, whether the
// peer has closed.
struct End {
    // The descriptor belongs to this object from the moment it is assigned, and the destructor
    // closes it on every return path. An End must not be copied, or the descriptor would be closed
    // twice.
    int fd = -1;
    Bytes out;
    size_t sent = 0;
    Bytes in;
    bool shut = false;
    bool ended = false;
    ~End() {
        if (fd >= 0) close(fd);
    }
    // One non-blocking round, called again and again until both ends are done. It sends until the
    // socket is full, resuming at sent the next time, then reads all there is. Reading in the same
    // round matters: with both ends only sending, full receive buffers would stop both.
    void Step() {
        while (sent < out.size()) {
            const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        // Once everything is sent only the writing half is closed, so the peer sees end of file
        // while this end can still receive. The flag keeps a successful shutdown from being
        // repeated.
        if (sent == out.size() && !shut) shut = shutdown(fd, SHUT_WR) == 0;
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            // Only a clean end of file sets ended. A reset or any other error just leaves the
            // loop, so a broken connection shows up as a time-out in the caller.
            if (n == 0) ended = true;
            if (n <= 0) break;
            in.insert(in.end(), buffer, buffer + n);
        }
    }
};

// A transfer each way at once, IPv4 then IPv6: every byte arrives in order.
int TcpTransfers() {
    PwNetns net(kRemoteOptions, kHubOptions);
    const int opened = net.Open();
    if (opened != 0) return opened;
    int step = 30;
    for (const int family : {AF_INET, AF_INET6}) {
        uint16_t port = 0;
        const int listener = BoundSocket(net, PwNetns::kB, family, SOCK_STREAM, &port);
        MRV_NETNS_STEP(step, listener >= 0 && listen(listener, 1) == 0);
        End client;
        client.fd = net.Socket(PwNetns::kA, family, SOCK_STREAM | SOCK_NONBLOCK);
        socklen_t length = 0;
        sockaddr_storage to = AddressOf(family, PwNetns::kB, port, &length);
        // A non-blocking connect normally returns at once with EINPROGRESS, since the handshake
        // itself has to cross the pseudowires; accepting the connection below shows that it did.
        MRV_NETNS_STEP(
            step + 1,
            client.fd >= 0 && (connect(client.fd, reinterpret_cast<sockaddr*>(&to), length) == 0 ||
                               errno == EINPROGRESS));
        End server;
        net.Until(
            [&] {
                server.fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                return server.fd >= 0;
            },
            5000);
        // An accepted connection does not depend on its listener, so this can be closed before the
        // check, which may return.
        close(listener);
        MRV_NETNS_STEP(step + 2, server.fd >= 0);
        // The unequal lengths make the server finish sending first and go on receiving half
        // closed. The two seeds differ, so that data looped back to its own sender would not
        // match.
        client.out = Pattern(400000, static_cast<uint32_t>(family));
        server.out = Pattern(150000, static_cast<uint32_t>(family) + 1);
        const bool done = net.Until(
            [&] {
                client.Step();
                server.Step();
                return client.ended && server.ended;
            },
            30000);
        if (!done)
            std::fprintf(stderr, "family %d: %zu of %zu and %zu of %zu bytes\n", family,
                         server.in.size(), client.out.size(), client.in.size(), server.out.size());
        MRV_NETNS_STEP(step + 3, done);
        MRV_NETNS_STEP(step + 4, server.in == client.out && client.in == server.out);
        step += 5;
    }
    return CheckKernelsAndPseudowires(net, 60);
}

TEST(PseudowireNetnsTest, PingAnsweredAcrossTheCompressingPseudowire) {
    if (!HavePing()) MRV_SKIP_UNLESS_CI() << "no ping program (scripts/install-deps: iputils-ping)";
    RunNetns(PingBothFamilies);
}

TEST(PseudowireNetnsTest, UdpDatagramsArriveWholeWithAndWithoutChecksums) {
    RunNetns(UdpDatagrams);
}

TEST(PseudowireNetnsTest, TcpTransfersEachWayArriveInOrder) { RunNetns(TcpTransfers); }

}  // namespace
}  // namespace Morvane
