// What sending one datagram through the queued socket costs, beside a plain
// sendto on the same loopback socket pair. The receiver is drained every 32
// datagrams in every case, so the kernel path stays the same.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>

#include "foundation/core/trace.h"
#include "foundation/loop/event_loop.h"
#include "foundation/net/datagram_socket.h"

namespace {

constexpr int kDatagram = 64;
constexpr int kDrainEvery = 32;

// The loop's own bookkeeping lines would land in the middle of the report.
int Quiet(const char*, va_list) { return 0; }
int QuietLevelled(int, const char*, va_list) { return 0; }

// A plain receiver on 127.0.0.1 and a connected datagram_socket sending to it.
struct LoopbackPair {
    LoopbackPair() {
        SetTraceHooks(Quiet, QuietLevelled);
        m_receiver = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        m_to.sin_family = AF_INET;
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_receiver, reinterpret_cast<const sockaddr*>(&m_to), sizeof(m_to));
        socklen_t length = sizeof(m_to);
        getsockname(m_receiver, reinterpret_cast<sockaddr*>(&m_to), &length);
        m_sender.SetEventLoop(&m_loop);
        m_ok = m_sender.init(Morvane::SocketAddr::LoopbackText(ntohs(m_to.sin_port)), "", "");
        for (int i = 0; i < kDatagram; ++i) m_data[i] = uint8_t(i);
    }
    ~LoopbackPair() {
        close(m_receiver);
        Morvane::ResetTraceDefaults();
    }

    void Drain() {
        uint8_t buf[256];
        while (recv(m_receiver, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
        }
    }

    EventLoop m_loop;
    Morvane::datagram_socket m_sender{Morvane::string("bench")};
    int m_receiver = -1;
    sockaddr_in m_to{};
    uint8_t m_data[kDatagram];
    bool m_ok = false;
};

// Queued, then sent by the writable handler as the loop calls it.
void BM_DatagramSocket_WriteSocket(benchmark::State& state) {
    LoopbackPair pair;
    if (!pair.m_ok) return state.SkipWithError("socket set-up failed");
    int count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pair.m_sender.write_socket(pair.m_data, kDatagram));
        pair.m_sender.write();
        if (++count % kDrainEvery == 0) pair.Drain();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DatagramSocket_WriteSocket)->Repetitions(3);

void BM_DatagramSocket_PlainSendto(benchmark::State& state) {
    LoopbackPair pair;
    if (!pair.m_ok) return state.SkipWithError("socket set-up failed");
    const auto* to = reinterpret_cast<const sockaddr*>(&pair.m_to);
    int count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            sendto(pair.m_sender.m_fd, pair.m_data, kDatagram, 0, to, sizeof(pair.m_to)));
        if (++count % kDrainEvery == 0) pair.Drain();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DatagramSocket_PlainSendto)->Repetitions(3);

// The same with a whole loop pass (select and dispatch) per datagram.
void BM_DatagramSocket_WriteSocketThroughLoop(benchmark::State& state) {
    LoopbackPair pair;
    if (!pair.m_ok) return state.SkipWithError("socket set-up failed");
    int count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pair.m_sender.write_socket(pair.m_data, kDatagram));
        pair.m_loop.RunPass();
        if (++count % kDrainEvery == 0) pair.Drain();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DatagramSocket_WriteSocketThroughLoop)->Repetitions(3);

}  // namespace
