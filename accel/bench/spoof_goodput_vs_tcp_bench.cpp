// What spoofing earns: downloads between real sockets in two network
// namespaces over an emulated geostationary hop (280 ms each way, 4 Mbit/s
// with a 200 ms queue, on the real clock), each case once through the
// spoofer pair (its rate pool set to the hop's 500 bytes a millisecond) and
// once as plain TCP over the same hop (the spoofers passing everything
// through). The bytes do not deflate. Each client connects, sends a 100-byte
// request and reads to the end. The cases:
//   Download3MB        one download of 3 MB (also with the accelerated connect)
//   Window64KiB        the same with the client's receive buffer held so that
//                      its window stays within 64 KiB
//   Loss1pct           the same with 1 % of what the hop sends lost, both ways
//   TenAtOnce          ten downloads of 512 kB at once sharing the hop
// Each run reports goodput_Bps (the bytes over the time from the first
// connect() to the last byte), steady_Bps (from the first byte on),
// first_byte_ms, min_flow_Bps (the slowest transfer), resent (segments the
// senders' kernels sent again, plus those the spoofers sent again toward
// their LAN hosts), and beside them where the time went: the spoofers'
// probes (segments sent again by cause, service-level closes and the time
// levels stayed closed, forward acknowledgements and their mean hold, the
// rate control's halts, the in-order buffer's high-water mark, the peer's
// segments refused out of order) and the hop's refusals and losses. The time shown is real time,
// the transfer's; the CPU ratio of the other programs means nothing here. Skipped where no network
// namespace can be had.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "accel/testing/spoof_netns.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/test_support.h"

namespace {

using namespace Morvane::Testing;

constexpr size_t kRequest = 100;
constexpr int kMaxFlows = 10;
constexpr uint32_t kHopKbps = 4000;

struct Case {
    size_t bytes = 3u << 20;  // per flow
    int flows = 1;
    int client_rcvbuf = 0;  // SO_RCVBUF of each client, 0: the kernel's
    uint32_t loss_ppm = 0;
};

struct Result {
    double seconds = 0;
    double first_byte_ms = 0;
    double steady_seconds = 0;
    double min_flow_seconds = 0;
    uint64_t bytes = 0;
    uint64_t kernel_resent = 0;
    // Both spoofers' probes, summed.
    uint64_t resent_timeout = 0;
    uint64_t resent_chop = 0;
    uint64_t resent_fast = 0;
    uint64_t level_closes = 0;
    uint64_t level_closed_ms = 0;
    uint64_t fwd_acks = 0;
    uint64_t fwd_ack_held_ms = 0;
    uint64_t rate_refusals = 0;
    uint64_t oos_high_bytes = 0;
    uint64_t remote_not_ready = 0;
    uint64_t hop_refusals = 0;
    uint64_t hop_lost = 0;
    uint64_t out_of_order = 0;  // peer segments refused out of order (the session ends)
};

struct Flow {
    int client = -1;
    int server = -1;
    size_t request_sent = 0;
    size_t request_got = 0;
    size_t reply_sent = 0;
    size_t got = 0;
    uint64_t first = 0;
    uint64_t last = 0;
    bool ended = false;
};

void AddProbes(const Morvane::SpoofMgr& spoof, Result* r) {
    const Morvane::SpoofMgr::GoodputProbes& p = spoof.Probes();
    r->resent_timeout += p.m_resent_on_timeout;
    r->resent_chop += p.m_resent_on_chop;
    r->resent_fast += p.m_resent_fast;
    r->level_closes += p.m_level_closes;
    r->level_closed_ms += p.m_level_closed_ms;
    r->fwd_acks += p.m_fwd_acks;
    r->fwd_ack_held_ms += p.m_fwd_ack_held_ms;
    r->rate_refusals += p.m_rate_refusals;
    if (p.m_oos_high_bytes > r->oos_high_bytes) r->oos_high_bytes = p.m_oos_high_bytes;
    r->remote_not_ready += static_cast<uint64_t>(spoof.Counter(Morvane::SpoofMgr::RemoteNotReady));
    r->out_of_order += static_cast<uint64_t>(spoof.Counter(Morvane::SpoofMgr::RxOutOfOrder));
}

// In the namespaces: the case's downloads; false when one did not complete
// in time.
bool Download(const char* options, const Case& c, Result* result) {
    SpoofNetns net(options);
    if (net.Open() != 0) return false;
    for (TimedHop* hop : {&net.m_up, &net.m_down}) {
        hop->m_delay_ms = 280;
        hop->m_rate_kbps = kHopKbps;
        hop->m_max_backlog_ms = 200;
        hop->m_loss_ppm = c.loss_ppm;
    }
    net.m_down.m_loss_state = 88675123u;
    const int listener = net.Listen(80);
    if (listener < 0) return false;
    // Bytes that do not deflate, so that the figures are the spoofing's alone.
    std::vector<uint8_t> reply(c.bytes);
    uint32_t x = 2463534242u;
    for (uint8_t& b : reply) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    Flow flows[kMaxFlows];
    const uint64_t start = MonotonicUs();
    for (int i = 0; i < c.flows; ++i) {
        if (c.client_rcvbuf > 0) {
            // The buffer must be held before connect() for the window the
            // SYN offers; Connect makes and connects in one, so this flow's
            // socket is made here the same way.
            const int fd = net.Socket(true);
            if (fd < 0) return false;
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &c.client_rcvbuf, sizeof c.client_rcvbuf);
            sockaddr_in address = SpoofNetns::Address(SpoofNetns::kServerAddress, 80);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                errno != EINPROGRESS)
                return false;
            flows[i].client = fd;
        } else {
            flows[i].client = net.Connect(80);
        }
        if (flows[i].client < 0) return false;
    }
    int accepted = 0;
    int ended = 0;
    uint8_t chunk[65536];
    const uint8_t request[kRequest] = {};
    net.Until(
        [&] {
            while (accepted < c.flows) {
                const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
                if (fd < 0) break;
                flows[accepted++].server = fd;  // matched to a client by order only
            }
            const uint64_t now = MonotonicUs();
            for (int i = 0; i < c.flows; ++i) {
                Flow& f = flows[i];
                if (f.request_sent < kRequest) {
                    const ssize_t n = send(f.client, request + f.request_sent,
                                           kRequest - f.request_sent, MSG_NOSIGNAL);
                    if (n > 0) f.request_sent += static_cast<size_t>(n);
                }
                if (f.server >= 0 && f.request_got < kRequest) {
                    const ssize_t n = recv(f.server, chunk, sizeof chunk, 0);
                    if (n > 0) f.request_got += static_cast<size_t>(n);
                }
                if (f.server >= 0 && f.request_got >= kRequest && f.reply_sent < c.bytes) {
                    const ssize_t n = send(f.server, reply.data() + f.reply_sent,
                                           c.bytes - f.reply_sent, MSG_NOSIGNAL);
                    if (n > 0) f.reply_sent += static_cast<size_t>(n);
                    if (f.reply_sent == c.bytes) shutdown(f.server, SHUT_WR);
                }
                while (!f.ended) {
                    const ssize_t n = recv(f.client, chunk, sizeof chunk, 0);
                    if (n > 0) {
                        if (f.got == 0) f.first = now;
                        f.got += static_cast<size_t>(n);
                        continue;
                    }
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                        f.ended = true;
                        f.last = now;
                        ++ended;
                    }
                    break;
                }
            }
            return ended == c.flows;
        },
        180000);
    uint64_t first = 0;
    uint64_t last = 0;
    double slowest = 0;
    bool ok = ended == c.flows;
    for (int i = 0; i < c.flows; ++i) {
        Flow& f = flows[i];
        if (f.got != c.bytes) ok = false;
        if (first == 0 || (f.first != 0 && f.first < first)) first = f.first;
        if (f.last > last) last = f.last;
        const double seconds = static_cast<double>(f.last - start) / 1e6;
        if (seconds > slowest) slowest = seconds;
        result->bytes += f.got;
        if (f.server >= 0) {
            tcp_info info{};
            socklen_t length = sizeof info;
            if (getsockopt(f.server, IPPROTO_TCP, TCP_INFO, &info, &length) == 0)
                result->kernel_resent += info.tcpi_total_retrans;
            close(f.server);
        }
        close(f.client);
    }
    close(listener);
    AddProbes(net.m_pair.Remote(), result);
    AddProbes(net.m_pair.Hub(), result);
    result->hop_refusals = net.m_up.m_refusals + net.m_down.m_refusals;
    result->hop_lost = net.m_up.m_lost + net.m_down.m_lost;
    if (!ok || first == 0) return false;
    result->seconds = static_cast<double>(last - start) / 1e6;
    result->steady_seconds = static_cast<double>(last - first) / 1e6;
    result->first_byte_ms = static_cast<double>(first - start) / 1e3;
    result->min_flow_seconds = slowest;
    return true;
}

void Run(benchmark::State& state, const char* name, const char* options, Case c) {
    if (std::getenv("MRV_QEMU") != nullptr) {  // under qemu-user
        state.SkipWithError("real TCP needs a native CPU");
        return;
    }
    for (auto _ : state) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const int status = RunInNetworkNamespace([&] {
            close(pipe_fds[0]);
            Result result;
            const bool ok = Download(options, c, &result);
            // The counters tell why a run failed too.
            if (write(pipe_fds[1], &result, sizeof result) != sizeof result) return 2;
            close(pipe_fds[1]);
            return ok ? 0 : 1;
        });
        close(pipe_fds[1]);
        Result result;
        const bool read_ok = read(pipe_fds[0], &result, sizeof result) == sizeof result;
        close(pipe_fds[0]);
        if (status == kNoNamespace) {
            state.SkipWithError("no network namespace");
            return;
        }
        if (read_ok) {
            state.counters["resent_timeout"] = static_cast<double>(result.resent_timeout);
            state.counters["resent_fast"] = static_cast<double>(result.resent_fast);
            state.counters["resent_chop"] = static_cast<double>(result.resent_chop);
            state.counters["resent_kernel"] = static_cast<double>(result.kernel_resent);
            state.counters["sl_closes"] = static_cast<double>(result.level_closes);
            state.counters["sl_closed_ms"] = static_cast<double>(result.level_closed_ms);
            state.counters["fwd_ack_hold_ms"] = result.fwd_acks != 0
                                                    ? static_cast<double>(result.fwd_ack_held_ms) /
                                                          static_cast<double>(result.fwd_acks)
                                                    : 0;
            state.counters["rate_halts"] = static_cast<double>(result.rate_refusals);
            state.counters["peer_full"] = static_cast<double>(result.remote_not_ready);
            state.counters["oos_high"] = static_cast<double>(result.oos_high_bytes);
            state.counters["hop_refused"] = static_cast<double>(result.hop_refusals);
            state.counters["hop_lost"] = static_cast<double>(result.hop_lost);
            state.counters["out_of_order"] = static_cast<double>(result.out_of_order);
        }
        if (status != 0 || !read_ok) {
            // An errored run prints no counters; these tell what ended it.
            fprintf(stderr,
                    "%s did not complete: %llu of %llu bytes, out_of_order %llu, hop_lost %llu, "
                    "resent_kernel %llu, peer_full %llu\n",
                    name, static_cast<unsigned long long>(result.bytes),
                    static_cast<unsigned long long>(c.bytes * static_cast<size_t>(c.flows)),
                    static_cast<unsigned long long>(result.out_of_order),
                    static_cast<unsigned long long>(result.hop_lost),
                    static_cast<unsigned long long>(result.kernel_resent),
                    static_cast<unsigned long long>(result.remote_not_ready));
            state.SkipWithError("the download did not complete");
            return;
        }
        const double bytes = static_cast<double>(result.bytes);
        state.SetIterationTime(result.seconds);
        state.counters["goodput_Bps"] = bytes / result.seconds;
        state.counters["steady_Bps"] = bytes / result.steady_seconds;
        state.counters["hop_share"] = bytes / result.steady_seconds / (kHopKbps * 125.0);
        state.counters["first_byte_ms"] = result.first_byte_ms;
        state.counters["min_flow_Bps"] =
            bytes / static_cast<double>(c.flows) / result.min_flow_seconds;
        state.counters["resent"] = static_cast<double>(
            result.kernel_resent + result.resent_timeout + result.resent_fast + result.resent_chop);
    }
}

void Register() {
    // Today's options: the rate pool at the hop's rate, the peer's allowance
    // at its default (200000 bytes beyond the last forward acknowledgement).
    const char* const spoofed = "[SPOOF]\nspoof_passthru=0\nspoof_rate_factor=400\n";
    // The allowance sized to the hop: more than its rate times the round trip
    // with its queue (500 bytes a ms x 760 ms), the pool kept at the hop's rate.
    const char* const sized =
        "[SPOOF]\nspoof_passthru=0\nspoof_peer_retx_buffer_size=600000\nspoof_rate_factor=1200\n";
    const char* const plain = "[SPOOF]\nspoof_passthru=1\n";
    Case download;
    Case window = download;
    window.client_rcvbuf = 32768;  // the kernel doubles it; the window stays within 64 KiB
    Case loss = download;
    loss.loss_ppm = 10000;
    Case ten;
    ten.flows = 10;
    ten.bytes = 512u << 10;
    const struct {
        const char* name;
        const char* options;
        Case c;
    } cases[] = {
        {"spoofed/Download3MB", spoofed, download},
        {"spoofed_sized/Download3MB", sized, download},
        {"spoofed_accel_connect/Download3MB",
         "[SPOOF]\nspoof_passthru=0\nspoof_rate_factor=400\nspoof_accel_connect=1\nspoof_accel_"
         "port=80\n",
         download},
        {"spoofed_default_pool/Download3MB", "[SPOOF]\nspoof_passthru=0\n", download},
        {"plain_tcp/Download3MB", plain, download},
        {"spoofed/Window64KiB", spoofed, window},
        {"spoofed_sized/Window64KiB", sized, window},
        {"plain_tcp/Window64KiB", plain, window},
        {"spoofed/Loss1pct", spoofed, loss},
        {"spoofed_sized/Loss1pct", sized, loss},
        {"plain_tcp/Loss1pct", plain, loss},
        {"spoofed/TenAtOnce", spoofed, ten},
        {"spoofed_sized/TenAtOnce", sized, ten},
        {"plain_tcp/TenAtOnce", plain, ten},
    };
    for (const auto& c : cases) {
        benchmark::RegisterBenchmark(c.name, Run, c.name, c.options, c.c)
            ->Iterations(1)
            ->Repetitions(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
