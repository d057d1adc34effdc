// Real kernels at both ends of a spoofed connection: each checks every
// checksum, orders, acknowledges and resets as a LAN host would.
#include "accel/testing/spoof_netns.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"

namespace {

using Morvane::Testing::kNoNamespace;
using Morvane::Testing::RunInNetworkNamespace;
using Morvane::Testing::SpoofNetns;

constexpr const char* kOptions = "[SPOOF]\nspoof_passthru=0\nspoof_zombie_timeout=300\n";

std::vector<uint8_t> Pattern(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    uint32_t x = seed;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

uint64_t Fnv(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

bool Connected(int fd) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 0) != 1) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 &&
           (p.revents & (POLLERR | POLLHUP)) == 0;
}

// One end of a transfer both ways: sends its bytes, then shuts its side;
// takes what comes until the other side's end.
struct End {
    int fd = -1;
    std::vector<uint8_t> out;
    size_t sent = 0;
    bool shut = false;
    bool shut_when_sent = true;
    std::vector<uint8_t> in;
    bool ended = false;
    int error = 0;

    void Step() {
        while (sent < out.size()) {
            const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        if (shut_when_sent && sent == out.size() && !shut) shut = shutdown(fd, SHUT_WR) == 0;
        uint8_t chunk[16384];
        while (!ended) {
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                in.insert(in.end(), chunk, chunk + n);
            } else {
                if (n == 0) ended = true;
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    error = errno;
                    ended = true;
                }
                break;
            }
        }
    }
};

int AcceptWithin(SpoofNetns& net, int listener, uint32_t bound_ms) {
    int fd = -1;
    net.Until(
        [&] {
            fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            return fd >= 0;
        },
        bound_ms);
    return fd;
}

// Runs body in the two namespaces; skips where they cannot be had.
void RunNetns(int (*body)()) {
    if (Morvane::Testing::UnderEmulator()) GTEST_SKIP() << "real TCP needs a native CPU";
    const int status = RunInNetworkNamespace(body);
    if (status == kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    EXPECT_EQ(status, 0) << "the step that failed";
}

// A few hundred kilobytes each way, the first segment toward the client lost
// on its LAN once; then both shut down and the sessions go at zombie time.
int TransferBothWays() {
    SpoofNetns net(kOptions);
    const int opened = net.Open();
    MRV_NETNS_STEP(10, opened == 0);
    const int listener = net.Listen(5001);
    MRV_NETNS_STEP(11, listener >= 0);
    net.m_client_tun.m_drop_data = 1;
    End client;
    client.fd = net.Connect(5001);
    MRV_NETNS_STEP(12, client.fd >= 0);
    End server;
    server.fd = AcceptWithin(net, listener, 5000);
    MRV_NETNS_STEP(13, server.fd >= 0);
    MRV_NETNS_STEP(14, net.Until([&] { return Connected(client.fd); }, 5000));
    client.out = Pattern(300000, 1);
    server.out = Pattern(400000, 2);
    const bool done = net.Until(
        [&] {
            client.Step();
            server.Step();
            return client.ended && server.ended;
        },
        30000);
    std::fprintf(stderr, "client got %zu of %zu, server got %zu of %zu\n", client.in.size(),
                 server.out.size(), server.in.size(), client.out.size());
    MRV_NETNS_STEP(15, done);
    MRV_NETNS_STEP(16, client.error == 0 && server.error == 0);
    MRV_NETNS_STEP(17, Fnv(server.in) == Fnv(client.out) && server.in == client.out);
    MRV_NETNS_STEP(18, Fnv(client.in) == Fnv(server.out) && client.in == server.out);
    // Repaired on the LAN from the retransmission queue: one copy crossed.
    MRV_NETNS_STEP(19, net.m_client_tun.m_drop_data == 0);
    MRV_NETNS_STEP(20, net.m_down.Crossings(net.m_client_tun.m_dropped_seq) == 1);
    std::fprintf(stderr, "payload across: %llu up, %llu down\n",
                 static_cast<unsigned long long>(net.m_up.m_payload),
                 static_cast<unsigned long long>(net.m_down.m_payload));
    MRV_NETNS_STEP(21, net.m_down.m_payload == server.out.size());
    MRV_NETNS_STEP(22, net.m_up.m_payload == client.out.size());
    MRV_NETNS_STEP(23, net.ChecksumErrors(true) == 0 && net.ChecksumErrors(false) == 0);
    MRV_NETNS_STEP(
        24, net.m_client_tun.m_write_failures == 0 && net.m_server_tun.m_write_failures == 0);
    close(client.fd);
    close(server.fd);
    close(listener);
    // The last acknowledgements, then the zombie time.
    MRV_NETNS_STEP(25, net.Until(
                           [&] {
                               return net.m_pair.Remote().Sessions().Count() == 0 &&
                                      net.m_pair.Hub().Sessions().Count() == 0;
                           },
                           5000));
    return 0;
}

TEST(SpoofNetns, TransfersBothWaysIntactAndRepairsALossOnTheLan) { RunNetns(TransferBothWays); }

// connect() returns while the hop still holds the SYN; the client's first
// data waits for the far host; then the far host's data, and its reset.
int AcceleratedConnectThenReset() {
    SpoofNetns net("[SPOOF]\nspoof_passthru=0\nspoof_accel_connect=1\nspoof_accel_port=80\n");
    const int opened = net.Open();
    MRV_NETNS_STEP(30, opened == 0);
    // On level 0 a session's reset crosses as pass-through, which a hop that
    // keeps the buffer's marks hands to the LAN as it is.
    net.m_client_tun.m_service_level = 1;
    net.m_server_tun.m_service_level = 1;
    const int listener = net.Listen(80);
    MRV_NETNS_STEP(31, listener >= 0);
    net.m_up.m_hold = true;
    const int client = net.Connect(80);
    MRV_NETNS_STEP(32, client >= 0);
    MRV_NETNS_STEP(33, net.Until([&] { return Connected(client); }, 5000));
    MRV_NETNS_STEP(34, !net.m_up.m_queue.empty());
    MRV_NETNS_STEP(35, accept4(listener, nullptr, nullptr, SOCK_NONBLOCK) < 0 && errno == EAGAIN);
    const std::vector<uint8_t> request = Pattern(1000, 3);
    MRV_NETNS_STEP(36, send(client, request.data(), request.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(request.size()));
    net.m_up.m_hold = false;
    const int server = AcceptWithin(net, listener, 5000);
    MRV_NETNS_STEP(37, server >= 0);
    std::vector<uint8_t> got;
    MRV_NETNS_STEP(38, net.Until(
                           [&] {
                               uint8_t chunk[4096];
                               const ssize_t n = recv(server, chunk, sizeof chunk, 0);
                               if (n > 0) got.insert(got.end(), chunk, chunk + n);
                               return got.size() >= request.size();
                           },
                           5000));
    MRV_NETNS_STEP(39, got == request);
    End reply;
    reply.fd = server;
    reply.out = Pattern(100000, 4);
    reply.shut_when_sent = false;
    End asker;
    asker.fd = client;
    asker.shut_when_sent = false;
    MRV_NETNS_STEP(40, net.Until(
                           [&] {
                               reply.Step();
                               asker.Step();
                               return asker.in.size() >= reply.out.size() || asker.ended;
                           },
                           20000));
    MRV_NETNS_STEP(41, asker.in == reply.out);
    // An abortive close: the server's kernel sends a reset.
    const linger abort{1, 0};
    MRV_NETNS_STEP(42, setsockopt(server, SOL_SOCKET, SO_LINGER, &abort, sizeof abort) == 0);
    close(server);
    const bool reset = net.Until(
        [&] {
            asker.Step();
            return asker.ended;
        },
        5000);
    MRV_NETNS_STEP(43, reset);
    MRV_NETNS_STEP(44, asker.error == ECONNRESET);
    MRV_NETNS_STEP(45, net.ChecksumErrors(true) == 0 && net.ChecksumErrors(false) == 0);
    close(client);
    close(listener);
    return 0;
}

TEST(SpoofNetns, AcceleratedConnectReturnsBeforeTheFarHostAndItsResetArrives) {
    RunNetns(AcceleratedConnectThenReset);
}

// Many small writes of text over a hop of limited rate: the held runs are
// deflated, so fewer bytes cross than the client wrote.
int SmallWritesCompressed() {
    SpoofNetns net(kOptions);
    const int opened = net.Open();
    MRV_NETNS_STEP(50, opened == 0);
    net.m_up.m_max_queued = 3000;
    const int listener = net.Listen(5002);
    MRV_NETNS_STEP(51, listener >= 0);
    End client;
    client.fd = net.Connect(5002);
    MRV_NETNS_STEP(52, client.fd >= 0);
    const int on = 1;
    MRV_NETNS_STEP(53, setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0);
    End server;
    server.fd = AcceptWithin(net, listener, 5000);
    MRV_NETNS_STEP(54, server.fd >= 0);
    MRV_NETNS_STEP(55, net.Until([&] { return Connected(client.fd); }, 5000));
    static const char* const kWords[] = {"status ", "ok ", "remote ", "modem ", "link ", "up\n"};
    std::vector<uint8_t> text;
    for (uint32_t x = 1; text.size() < 200000;) {
        x = x * 1103515245u + 12345u;
        const char* word = kWords[(x >> 16) % 6];
        text.insert(text.end(), word, word + std::strlen(word));
    }
    text.resize(200000);
    size_t written = 0;
    const bool done = net.Until(
        [&] {
            // One small write at a time, as a terminal session types.
            for (int i = 0; i < 8 && written < text.size(); ++i) {
                const ssize_t n = send(client.fd, text.data() + written, 100, MSG_NOSIGNAL);
                if (n <= 0) break;
                written += static_cast<size_t>(n);
            }
            if (written == text.size() && !client.shut)
                client.shut = shutdown(client.fd, SHUT_WR) == 0;
            server.Step();
            return server.ended;
        },
        30000);
    std::fprintf(stderr, "server got %zu of %zu; %llu payload bytes crossed, %d trunks\n",
                 server.in.size(), text.size(), static_cast<unsigned long long>(net.m_up.m_payload),
                 net.m_pair.Remote().Counter(Morvane::SpoofMgr::NumCompressSuccess));
    MRV_NETNS_STEP(56, done && server.error == 0);
    MRV_NETNS_STEP(57, server.in == text);
    MRV_NETNS_STEP(58, net.m_up.m_payload < text.size());
    MRV_NETNS_STEP(59, net.m_pair.Remote().Counter(Morvane::SpoofMgr::NumCompressSuccess) > 0);
    MRV_NETNS_STEP(60, net.ChecksumErrors(true) == 0 && net.ChecksumErrors(false) == 0);
    close(client.fd);
    close(server.fd);
    close(listener);
    return 0;
}

TEST(SpoofNetns, ManySmallWritesCrossDeflatedAndArriveIntact) { RunNetns(SmallWritesCompressed); }

// The far host closes while the client still sends, as a test server does
// at its end: its kernel resets the connection, and the reset reaches the
// client through both spoofers, whether the client goes on writing or has
// closed with data still queued; both sessions go.
int FarHostClosesWhileClientSends(bool client_closes) {
    SpoofNetns net(kOptions);
    const int opened = net.Open();
    MRV_NETNS_STEP(61, opened == 0);
    const int listener = net.Listen(5003);
    MRV_NETNS_STEP(62, listener >= 0);
    End client;
    client.fd = net.Connect(5003);
    MRV_NETNS_STEP(63, client.fd >= 0);
    End server;
    server.fd = AcceptWithin(net, listener, 5000);
    MRV_NETNS_STEP(64, server.fd >= 0);
    MRV_NETNS_STEP(65, net.Until([&] { return Connected(client.fd); }, 5000));
    client.out = Pattern(8000000, 5);
    client.shut_when_sent = false;
    MRV_NETNS_STEP(66, net.Until(
                           [&] {
                               client.Step();
                               server.Step();
                               return server.in.size() >= 200000;
                           },
                           10000));
    close(server.fd);
    if (client_closes) {
        close(client.fd);
        client.fd = -1;
        // Its kernel still holds the unsent bytes, until the reset.
        MRV_NETNS_STEP(67, net.Until([&] { return net.Connections(true) == 0; }, 10000));
    } else {
        // The client goes on writing, as a sender that has not heard of the
        // close, until its kernel tells it the connection is gone.
        int send_error = 0;
        net.Until(
            [&] {
                if (client.sent < client.out.size()) {
                    const ssize_t n = send(client.fd, client.out.data() + client.sent,
                                           client.out.size() - client.sent, MSG_NOSIGNAL);
                    if (n > 0) client.sent += static_cast<size_t>(n);
                    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) send_error = errno;
                }
                return send_error != 0;
            },
            10000);
        // A reset after the far host's FIN reads as a broken pipe.
        MRV_NETNS_STEP(68, send_error == EPIPE || send_error == ECONNRESET);
        close(client.fd);
    }
    MRV_NETNS_STEP(69, net.Until(
                           [&] {
                               return net.m_pair.Remote().Sessions().Count() == 0 &&
                                      net.m_pair.Hub().Sessions().Count() == 0;
                           },
                           5000));
    using Morvane::SpoofMgr;
    MRV_NETNS_STEP(70, net.m_pair.Hub().Counter(SpoofMgr::ResetFromLocalClient) == 1);
    MRV_NETNS_STEP(71, net.m_pair.Remote().Counter(SpoofMgr::ResetFromRemotePeer) == 1);
    MRV_NETNS_STEP(72, net.Connections(true) == 0 && net.Connections(false) == 0);
    MRV_NETNS_STEP(73, net.ChecksumErrors(true) == 0 && net.ChecksumErrors(false) == 0);
    close(listener);
    return 0;
}

TEST(SpoofNetns, TheFarHostsResetReachesAClientThatGoesOnWriting) {
    RunNetns([] { return FarHostClosesWhileClientSends(false); });
}

TEST(SpoofNetns, TheFarHostsResetEndsAClientThatClosedWithDataQueued) {
    RunNetns([] { return FarHostClosesWhileClientSends(true); });
}

}  // namespace
