// What spoofing earns: one download of 3 MB between real sockets in two
// network namespaces over an emulated geostationary hop (280 ms each way,
// 4 Mbit/s with a 200 ms queue, on the real clock), once through the spoofer
// pair (its rate pool set to the hop's 500 bytes a millisecond) and once as
// plain TCP over the same hop (the spoofers passing everything through). The
// bytes do not deflate. The client connects, sends a 100-byte request and
// reads to the end. Each run reports goodput_Bps (the bytes over the time
// from connect() to the last byte) and first_byte_ms (connect() to the
// reply's first byte), with and without the accelerated connect. The time
// shown is real time, the transfer's; the CPU ratio of the other programs
// means nothing here, so the sides are not named for it. Skipped where no
// network namespace can be had.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "accel/testing/spoof_netns.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/test_support.h"

namespace {

using namespace Morvane::Testing;

constexpr size_t kDownload = 3u << 20;
constexpr size_t kRequest = 100;

struct Result {
    double seconds = 0;
    double first_byte_ms = 0;
    uint64_t bytes = 0;
};

// In the namespaces: one download; false when it did not complete in time.
bool Download(const char* options, Result* result) {
    SpoofNetns net(options);
    if (net.Open() != 0) return false;
    for (TimedHop* hop : {&net.m_up, &net.m_down}) {
        hop->m_delay_ms = 280;
        hop->m_rate_kbps = 4000;
        hop->m_max_backlog_ms = 200;
    }
    const int listener = net.Listen(80);
    if (listener < 0) return false;
    const uint64_t start = MonotonicUs();
    const int client = net.Connect(80);
    if (client < 0) return false;
    int server = -1;
    // Bytes that do not deflate, so that the figures are the spoofing's alone.
    std::vector<uint8_t> reply(kDownload);
    uint32_t x = 2463534242u;
    for (uint8_t& b : reply) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    size_t request_sent = 0;
    size_t request_got = 0;
    size_t reply_sent = 0;
    size_t got = 0;
    uint64_t first = 0;
    bool ended = false;
    uint8_t chunk[65536];
    const uint8_t request[kRequest] = {};
    net.Until(
        [&] {
            if (server < 0) server = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
            if (request_sent < kRequest) {
                const ssize_t n =
                    send(client, request + request_sent, kRequest - request_sent, MSG_NOSIGNAL);
                if (n > 0) request_sent += static_cast<size_t>(n);
            }
            if (server >= 0 && request_got < kRequest) {
                const ssize_t n = recv(server, chunk, sizeof chunk, 0);
                if (n > 0) request_got += static_cast<size_t>(n);
            }
            if (server >= 0 && request_got >= kRequest && reply_sent < kDownload) {
                const ssize_t n =
                    send(server, reply.data() + reply_sent, kDownload - reply_sent, MSG_NOSIGNAL);
                if (n > 0) reply_sent += static_cast<size_t>(n);
                if (reply_sent == kDownload) shutdown(server, SHUT_WR);
            }
            for (;;) {
                const ssize_t n = recv(client, chunk, sizeof chunk, 0);
                if (n > 0) {
                    if (got == 0) first = MonotonicUs();
                    got += static_cast<size_t>(n);
                    continue;
                }
                if (n == 0) ended = true;
                break;
            }
            return ended;
        },
        120000);
    const uint64_t end = MonotonicUs();
    close(client);
    if (server >= 0) close(server);
    close(listener);
    if (!ended || got != kDownload) return false;
    result->seconds = static_cast<double>(end - start) / 1e6;
    result->first_byte_ms = static_cast<double>(first - start) / 1e3;
    result->bytes = got;
    return true;
}

void Run(benchmark::State& state, const char* options) {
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
            const bool ok = Download(options, &result);
            if (ok && write(pipe_fds[1], &result, sizeof result) != sizeof result) return 2;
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
        if (status != 0 || !read_ok) {
            state.SkipWithError("the download did not complete");
            return;
        }
        state.SetIterationTime(result.seconds);
        state.counters["goodput_Bps"] = static_cast<double>(result.bytes) / result.seconds;
        state.counters["first_byte_ms"] = result.first_byte_ms;
    }
}

void Register() {
    const struct {
        const char* name;
        const char* options;
    } cases[] = {
        {"spoofed/Download3MB", "[SPOOF]\nspoof_passthru=0\nspoof_rate_factor=400\n"},
        {"spoofed_accel_connect/Download3MB",
         "[SPOOF]\nspoof_passthru=0\nspoof_rate_factor=400\nspoof_accel_connect=1\nspoof_accel_"
         "port=80\n"},
        {"plain_tcp/Download3MB", "[SPOOF]\nspoof_passthru=1\n"},
    };
    for (const auto& c : cases) {
        benchmark::RegisterBenchmark(c.name, Run, c.options)
            ->Iterations(1)
            ->Repetitions(2)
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
