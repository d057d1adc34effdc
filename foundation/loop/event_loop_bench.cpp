// Cost of one loop pass over idle descriptors, and of a one-byte ping-pong
// between two handlers of one loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "foundation/loop/event_loop.h"
#include "foundation/loop/event_loop_bench_fixture.h"

namespace {

using Morvane::Testing::QuietTrace;
using Morvane::Testing::RaiseNoFileLimit;

// Both callbacks stay empty: the benchmark writes nothing into the pipes, so the read ends never
// become readable and a pass measures the wait and the walk over the table alone.
class IdleHandler : public FileDescriptorHandler {
  public:
    IdleHandler(EventLoop* loop, int fd) : FileDescriptorHandler("idle", fd, loop) {}
    void read() override {}
    void write() override {}
};

// Never done: keeps every pass from waiting.
class Spinner {
  public:
    Spinner() : m_activity(MakeCallback(this, &Spinner::Run), "spinner") {}
    bool Run() { return false; }
    Morvane::ActivityHold m_activity;
};

void BM_EventLoopIdlePass(benchmark::State& state) {
    QuietTrace quiet;
    const int count = int(state.range(0));
    // With 1000 handlers the moved write ends take about 1000 numbers from 2048 up, which a limit
    // of 4096 covers.
    if (!RaiseNoFileLimit(4096)) {
        state.SkipWithError("RLIMIT_NOFILE cannot be raised to 4096");
        return;
    }
    EventLoop loop;
    std::vector<std::unique_ptr<IdleHandler>> handlers;
    std::vector<int> writers;
    for (int i = 0; i < count; ++i) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            break;
        }
        // The write end moves up, out of the way of the watched range.
        const int writer = fcntl(fds[1], F_DUPFD, 2048);
        ::close(fds[1]);
        // Stored before the check below, so a failed duplicate goes in as -1 and the closing loop
        // at the end skips it.
        writers.push_back(writer);
        // The handler takes over the read end and closes it when it is destroyed; only the write
        // ends are closed by hand.
        handlers.push_back(std::make_unique<IdleHandler>(&loop, fds[0]));
        if (writer < 0 || !loop.AddHandler(handlers.back().get())) {
            state.SkipWithError("registration failed");
            break;
        }
    }
    Spinner spinner;
    loop.AddActivity(&spinner.m_activity);
    // After SkipWithError this loop runs no iteration, so a failed setup still falls through to
    // the cleanup.
    for (auto _ : state) loop.RunPass();
    loop.RemoveActivity(&spinner.m_activity);
    handlers.clear();
    for (int fd : writers)
        if (fd >= 0) ::close(fd);
}
BENCHMARK(BM_EventLoopIdlePass)->Arg(1)->Arg(100)->Arg(1000)->Repetitions(3);

// Answers every byte with one byte.
class Echo : public FileDescriptorHandler {
  public:
    Echo(EventLoop* loop, int fd, bool answer)
        : FileDescriptorHandler("echo", fd, loop), m_answer(answer) {}
    // Reads until the socket is empty, which relies on O_NONBLOCK: on a blocking socket the second
    // read would hang the pass.
    void read() override {
        char byte;
        while (::read(m_fd, &byte, 1) == 1) {
            ++m_received;
            if (m_answer) (void)!::write(m_fd, &byte, 1);
        }
    }
    void write() override {}
    bool m_answer;
    int64_t m_received = 0;
};

// One iteration is a full round trip: the byte written through ping's descriptor arrives at pong,
// pong writes it back, and ping's read raises m_received.
void BM_EventLoopPingPong(benchmark::State& state) {
    QuietTrace quiet;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    for (int fd : fds) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    EventLoop loop;
    Echo ping(&loop, fds[0], false);
    Echo pong(&loop, fds[1], true);
    loop.AddHandler(&ping);
    loop.AddHandler(&pong);
    for (auto _ : state) {
        const int64_t before = ping.m_received;
        const char byte = 'p';
        if (::write(ping.m_fd, &byte, 1) != 1) {
            state.SkipWithError("write failed");
            break;
        }
        // Bounds the wait for the answer to 1000 passes, so a lost byte ends in an error instead
        // of an endless loop.
        int passes = 0;
        while (ping.m_received == before && passes++ < 1000) loop.RunPass();
        if (ping.m_received == before) {
            state.SkipWithError("no answer");
            break;
        }
    }
    // kIsRate divides the count by the elapsed time, which gives round trips per second.
    state.counters["round_trips"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EventLoopPingPong)->Repetitions(3);

}  // namespace
