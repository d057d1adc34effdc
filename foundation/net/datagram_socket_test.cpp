#include "foundation/net/datagram_socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::datagram_sendto_socket;
using Morvane::datagram_socket;
using Morvane::kMaxDatagram;
using Morvane::SocketAddr;
using Morvane::TxRx_buf;
using Morvane::UdpSocketSe;
using Morvane::UnixSocket;

// ---------------------------------------------------------------------------
// Capturing what the sockets write

using Morvane::Testing::Format;
using Morvane::Testing::TraceCapture;
using Recorder = Morvane::Testing::RecordingWritable;

// Every datagram a socket hands to its receive callback.
struct Inbox {
    void OnRx(TxRx_buf* buffer) {
        datagrams.emplace_back(reinterpret_cast<const char*>(buffer->buf), size_t(buffer->len));
        senders.emplace_back(buffer->addr.ToString().c_str());
    }
    std::vector<std::string> datagrams;
    std::vector<std::string> senders;
};

struct DisconnectLog {
    void OnDisconnect(void* socket) {
        ++count;
        last = socket;
    }
    int count = 0;
    void* last = nullptr;
};

class RetryManager : public Morvane::Timer::Manager {
  public:
    RetryManager() : Manager("retry", 0) {}
    bool OnNextChanged() override { return true; }
};

const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

uint16_t LocalPort(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

std::string LocalText(int fd) {
    sockaddr_storage local{};
    socklen_t length = sizeof(local);
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return SocketAddr::FormatSockaddr(reinterpret_cast<sockaddr*>(&local)).c_str();
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

sockaddr_un UnixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    return address;
}

// A plain non-blocking UDP socket on 127.0.0.1 with a port of the kernel's choice.
int PlainUdp(uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const sockaddr_in any = Loopback(0);
    bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof(any));
    *port = LocalPort(fd);
    return fd;
}

// A plain non-blocking UNIX datagram socket bound to path; it reads only when told.
int PlainUnix(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const sockaddr_un address = UnixAddress(path);
    bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    return fd;
}

// Reads every datagram waiting on a plain socket.
void Drain(int fd, std::vector<std::string>* into) {
    char buf[2048];
    for (;;) {
        const ssize_t got = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (got < 0) return;
        if (into) into->emplace_back(buf, size_t(got));
    }
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class DatagramSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/mrv_dgram_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }

    void TearDown() override {
        Morvane::ResetTickDefaults();
        if (DIR* dir = opendir(m_dir.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") unlink((m_dir + "/" + name).c_str());
            }
            closedir(dir);
        }
        rmdir(m_dir.c_str());
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // Loop passes until done (at most passes of them); whether done came true.
    bool RunUntil(const std::function<bool()>& done, int passes = 200) {
        for (int i = 0; i < passes; ++i) {
            if (done()) return true;
            m_loop.RunPass();
        }
        return done();
    }

    // The lines of the sockets, without the loop's own bookkeeping lines.
    std::vector<std::string> SocketTrace() const {
        std::vector<std::string> lines;
        for (const std::string& line : m_capture.texts())
            if (line.rfind("EventLoop::", 0) != 0) lines.push_back(line);
        return lines;
    }

    TraceCapture m_capture;
    EventLoop m_loop;
    std::string m_dir;
};

// ---------------------------------------------------------------------------
// Receiving and sending through the loop

// Answers every query to its sender, as the query responders do.
struct Echo {
    void OnRx(TxRx_buf* buffer) {
        inbox.OnRx(buffer);
        replied.push_back(socket->write_socket(buffer->buf, buffer->len, buffer->addr.GetSockaddr(),
                                               buffer->addr.GetLength()));
    }
    datagram_sendto_socket* socket = nullptr;
    Inbox inbox;
    std::vector<int> replied;
};

TEST_F(DatagramSocketTest, UdpQueryAndReplyThroughTheLoop) {
    datagram_sendto_socket server(Morvane::string("rx"));
    server.SetEventLoop(&m_loop);
    ASSERT_TRUE(server.init("", "INET;127.0.0.1;0", ""));
    const uint16_t port = LocalPort(server.m_fd);
    Echo echo;
    echo.socket = &server;
    server.m_rx_callback = MakeCallback(&echo, &Echo::OnRx);
    Recorder server_trace;
    server.m_trace.AddMember(5, &server_trace);

    UdpSocketSe client("tx");
    client.SetEventLoop(&m_loop);
    ASSERT_TRUE(client.Open("127.0.0.1", port, nullptr, 0, ""));
    EXPECT_TRUE(client.m_connected);
    Inbox answers;
    client.m_rx_callback = MakeCallback(&answers, &Inbox::OnRx);
    Recorder client_trace;
    client.m_trace.AddMember(7, &client_trace);

    EXPECT_EQ(client.write_socket(Bytes("hello"), 5), 5);
    EXPECT_EQ(client.QueueDepth(), 1);
    EXPECT_TRUE(m_loop.WatchesWriteForTest(client.m_fd));
    ASSERT_TRUE(RunUntil([&] { return answers.datagrams.size() == 1; }));

    ASSERT_EQ(echo.inbox.datagrams, std::vector<std::string>{"hello"});
    EXPECT_EQ(echo.inbox.senders[0], LocalText(client.m_fd));
    EXPECT_EQ(echo.replied, std::vector<int>{5});
    // A connected socket receives its peer's datagrams too.
    EXPECT_EQ(answers.datagrams[0], "hello");
    EXPECT_EQ(answers.senders[0], Format("INET;127.0.0.1;%u", port));

    EXPECT_EQ(client_trace.m_text,
              "datagram_socket(tx)::write_socket - take current buf, (5 bytes)\n"
              "datagram_socket(tx)::write - Send 5 bytes\n"
              "datagram_socket(tx)::write - empty\n"
              "datagram_socket(tx)::read - (5) bytes\n");
    // Level 5 leaves out the level-7 line of each sent datagram.
    EXPECT_EQ(server_trace.m_text,
              "datagram_socket(rx)::read - (5) bytes\n"
              "datagram_sendto_socket::write_socket - take current buf, (5 bytes)\n"
              "datagram_sendto_socket::write - empty\n");
    EXPECT_EQ(client.QueueDepth(), 0);
    EXPECT_FALSE(m_loop.WatchesWriteForTest(client.m_fd));
    EXPECT_FALSE(m_loop.WatchesWriteForTest(server.m_fd));
    EXPECT_TRUE(SocketTrace().empty());
}

// Takes the first bytes of each datagram through Read, then reads again.
struct PrefixReader {
    void OnRx(TxRx_buf* buffer) {
        senders.emplace_back(buffer->addr.ToString().c_str());
        char dest[2];
        const unsigned first = socket->Read(reinterpret_cast<uint8_t*>(dest), sizeof(dest));
        prefixes.emplace_back(dest, first);
        second_reads.push_back(socket->Read(reinterpret_cast<uint8_t*>(dest), sizeof(dest)));
    }
    datagram_socket* socket = nullptr;
    std::vector<std::string> senders;
    std::vector<std::string> prefixes;
    std::vector<unsigned> second_reads;
};

TEST_F(DatagramSocketTest, UnixSocketsTalkBothWaysWithTheirPaths) {
    // The longest path an address holds: 107 characters.
    const std::string a_path = Path(std::string(106 - m_dir.size(), 'a'));
    ASSERT_EQ(a_path.size(), 107u);
    const std::string b_path = Path("b");
    // A file left at the local path does not stop the bind.
    close(open(a_path.c_str(), O_CREAT | O_WRONLY, 0600));
    {
        UnixSocket a("a");
        UnixSocket b("b");
        a.SetEventLoop(&m_loop);
        b.SetEventLoop(&m_loop);
        Inbox a_inbox;
        a.m_rx_callback = MakeCallback(&a_inbox, &Inbox::OnRx);
        PrefixReader b_reader;
        b_reader.socket = &b;
        b.m_rx_callback = MakeCallback(&b_reader, &PrefixReader::OnRx);

        ASSERT_TRUE(a.Open(b_path.c_str(), a_path.c_str()));
        EXPECT_FALSE(a.m_connected);  // b is not there yet
        ASSERT_TRUE(b.Open(a_path.c_str(), b_path.c_str()));
        EXPECT_TRUE(b.m_connected);

        // Not connected at open: the first send connects.
        EXPECT_EQ(a.write_socket(Bytes("ping"), 4), 4);
        EXPECT_TRUE(a.m_connected);
        ASSERT_TRUE(RunUntil([&] { return b_reader.prefixes.size() == 1; }));
        EXPECT_EQ(b_reader.senders[0], "UNIX;" + a_path);
        // Read takes the first size bytes and discards the rest.
        EXPECT_EQ(b_reader.prefixes[0], "pi");
        EXPECT_EQ(b_reader.second_reads[0], 0u);

        EXPECT_EQ(b.write_socket(Bytes("pong"), 4), 4);
        ASSERT_TRUE(RunUntil([&] { return a_inbox.datagrams.size() == 1; }));
        EXPECT_EQ(a_inbox.datagrams[0], "pong");
        EXPECT_EQ(a_inbox.senders[0], "UNIX;" + b_path);
        EXPECT_TRUE(Exists(a_path));
    }
    // The sockets take their files with them.
    EXPECT_FALSE(Exists(a_path));
    EXPECT_FALSE(Exists(b_path));
}

TEST_F(DatagramSocketTest, UnnamedUnixSenderReadsAsAnEmptyPath) {
    UnixSocket b("b");
    b.SetEventLoop(&m_loop);
    Inbox inbox;
    b.m_rx_callback = MakeCallback(&inbox, &Inbox::OnRx);
    ASSERT_TRUE(b.Open(nullptr, Path("b").c_str()));

    const int sender = socket(AF_UNIX, SOCK_DGRAM, 0);
    const sockaddr_un to = UnixAddress(Path("b"));
    ASSERT_EQ(sendto(sender, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)), 1);
    close(sender);
    ASSERT_TRUE(RunUntil([&] { return inbox.datagrams.size() == 1; }));
    EXPECT_EQ(inbox.senders[0], "UNIX;");
}

// ---------------------------------------------------------------------------
// The send queue

TEST_F(DatagramSocketTest, QueueHoldsTwoThousandBehindTheCurrentDatagram) {
    uint16_t port = 0;
    const int peer = PlainUdp(&port);
    UdpSocketSe tx("tx");
    tx.SetEventLoop(&m_loop);
    ASSERT_TRUE(tx.Open("127.0.0.1", port, nullptr, 0, ""));
    Recorder trace;
    tx.m_trace.AddMember(5, &trace);

    EXPECT_EQ(tx.write_socket(Bytes("abc"), 3), 3);
    EXPECT_TRUE(
        trace.EndsWith("datagram_socket(tx)::write_socket - take current buf, (3 bytes)\n"));
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(tx.write_socket(Bytes("abc"), 3), 3) << i;
    EXPECT_TRUE(trace.EndsWith(
        "datagram_socket(tx)::write_socket - append (3 bytes), queue depth = 2001\n"));
    EXPECT_EQ(tx.m_tx_queue.Count(), 2000u);

    // The 2001st behind the current one is dropped; the earlier ones stay.
    EXPECT_EQ(tx.write_socket(Bytes("abc"), 3), 0);
    EXPECT_TRUE(
        trace.EndsWith("datagram_socket(tx)::write_socket - dropped because queue is full\n"));
    EXPECT_EQ(tx.QueueDepth(), 2001);

    // One pass sends one datagram; then there is room for one more.
    m_loop.RunPass();
    EXPECT_TRUE(trace.EndsWith(
        "datagram_socket(tx)::write - move next buf (3 bytes) to current, queue depth = 2000\n"));
    EXPECT_EQ(tx.write_socket(Bytes("abc"), 3), 3);
    EXPECT_EQ(tx.write_socket(Bytes("abc"), 3), 0);

    // -1 lifts the limit.
    tx.m_tx_queue_limit = -1;
    EXPECT_EQ(tx.write_socket(Bytes("abc"), 3), 3);
    EXPECT_EQ(tx.QueueDepth(), 2002);

    ASSERT_TRUE(RunUntil([&] { return tx.QueueDepth() == 0; }, 3000));
    EXPECT_TRUE(trace.EndsWith("datagram_socket(tx)::write - empty\n"));
    EXPECT_FALSE(m_loop.WatchesWriteForTest(tx.m_fd));
    close(peer);
}

TEST_F(DatagramSocketTest, CloseEmptiesTheQueueAndInitStartsAfresh) {
    uint16_t port = 0;
    const int peer = PlainUdp(&port);
    UdpSocketSe tx("tx");
    tx.SetEventLoop(&m_loop);
    ASSERT_TRUE(tx.Open("127.0.0.1", port, nullptr, 0, ""));
    tx.m_tx_queue_limit = 1;
    EXPECT_EQ(tx.write_socket(Bytes("a"), 1), 1);
    EXPECT_EQ(tx.write_socket(Bytes("b"), 1), 1);
    EXPECT_EQ(tx.write_socket(Bytes("c"), 1), 0);
    const int fd = tx.m_fd;

    tx.Close();
    EXPECT_EQ(tx.m_fd, -1);
    EXPECT_EQ(tx.m_tx_buf, nullptr);
    EXPECT_TRUE(tx.m_tx_queue.IsEmpty());
    EXPECT_EQ(tx.m_tx_queue_limit, 2000);
    EXPECT_FALSE(tx.m_connected);
    EXPECT_EQ(m_loop.NormalHandler(fd), nullptr);
    EXPECT_FALSE(m_loop.WatchesWriteForTest(fd));
    EXPECT_EQ(tx.write_socket(Bytes("a"), 1), 0);

    // Opened again, with other addresses, on the same loop.
    ASSERT_TRUE(tx.Open("127.0.0.1", port, "127.0.0.1", 0, ""));
    EXPECT_EQ(m_loop.NormalHandler(tx.m_fd), &tx);
    EXPECT_NE(LocalPort(tx.m_fd), 0);
    EXPECT_EQ(tx.m_tx_queue_limit, 2000);
    EXPECT_EQ(tx.write_socket(Bytes("d"), 1), 1);
    ASSERT_TRUE(RunUntil([&] { return tx.QueueDepth() == 0; }));
    std::vector<std::string> received;
    Drain(peer, &received);
    EXPECT_EQ(received, std::vector<std::string>{"d"});
    close(peer);
}

// A peer that stops reading fills its queue; the retry timer takes sending up
// again once it drains. Run from an ordinary tick and from just below the wrap.
class DatagramSocketRetryTest : public DatagramSocketTest,
                                public ::testing::WithParamInterface<uint32_t> {
  protected:
    void SetUp() override {
        DatagramSocketTest::SetUp();
        Morvane::SetClock(&m_clock);
        AdjustTickOffset(GetParam());
        m_peer = PlainUnix(m_peer_path = Path("peer"));
    }
    void TearDown() override {
        close(m_peer);
        DatagramSocketTest::TearDown();
    }

    // Loop passes while each sends a datagram: until the queue is empty, the
    // timer runs or the peer is full.
    void RunWhileSending(datagram_socket& tx) {
        for (int pass = 0; pass < 60 && tx.QueueDepth() > 0 && !tx.m_retry_timer.IsActive();
             ++pass) {
            const int before = tx.QueueDepth();
            m_loop.RunPass();
            if (tx.QueueDepth() == before) return;
        }
    }

    // Until the queue is empty: the peer drains, a running retry timer is
    // made to fire, the loop sends. Bounded.
    void DrainUntilSent(datagram_socket& tx, const Recorder& trace) {
        for (int round = 0; round < 50 && tx.QueueDepth() > 0; ++round) {
            Drain(m_peer, &m_received);
            if (tx.m_retry_timer.IsActive()) {
                m_clock.AdvanceMs(20);
                m_manager.RunExpired();
                EXPECT_FALSE(tx.m_retry_timer.IsActive());
                EXPECT_TRUE(
                    trace.EndsWith(Format("datagram_socket(%s)::OnTimeout\n", tx.m_name.c_str())));
                EXPECT_TRUE(m_loop.WatchesWriteForTest(tx.m_fd));
            }
            RunWhileSending(tx);
        }
        Drain(m_peer, &m_received);
    }

    Morvane::ManualClock m_clock;
    RetryManager m_manager;
    std::string m_peer_path;
    int m_peer = -1;
    std::vector<std::string> m_received;
};

// An unconnected socket is reported writable whatever its destination holds:
// the send itself finds the peer full.
TEST_P(DatagramSocketRetryTest, FullDestinationIsRetriedByTheTimer) {
    datagram_sendto_socket tx(Morvane::string("tx"));
    tx.SetEventLoop(&m_loop);
    tx.SetTimerManager(&m_manager);
    ASSERT_TRUE(tx.init("", ("UNIX;" + Path("tx")).c_str(), ""));
    Recorder trace;
    tx.m_trace.AddMember(5, &trace);
    const sockaddr_un to = UnixAddress(m_peer_path);
    auto send = [&](const std::string& text) {
        return tx.write_socket(Bytes(text.c_str()), int(text.size()),
                               reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    };

    std::vector<std::string> sent;
    for (int i = 0; i < 40; ++i) {
        sent.push_back(Format("datagram-%02d", i));
        ASSERT_EQ(send(sent.back()), 11);
    }
    ASSERT_TRUE(RunUntil([&] { return tx.m_retry_timer.IsActive(); }));
    EXPECT_TRUE(trace.EndsWith("datagram_sendto_socket::write (11 byte) - EAGAIN\n"));
    EXPECT_FALSE(m_loop.WatchesWriteForTest(tx.m_fd));
    EXPECT_EQ(m_manager.TimeToNext(), 20u);
    const int blocked_depth = tx.QueueDepth();
    EXPECT_GT(blocked_depth, 0);

    // The datagram stays current while the timer runs.
    m_loop.RunPass();
    EXPECT_EQ(tx.QueueDepth(), blocked_depth);
    m_clock.AdvanceMs(19);
    m_manager.RunExpired();
    EXPECT_TRUE(tx.m_retry_timer.IsActive());
    EXPECT_FALSE(trace.Has("OnTimeout"));

    // A new datagram stops the timer and asks for writability at once.
    sent.push_back("datagram-xx");
    EXPECT_EQ(send(sent.back()), 11);
    EXPECT_TRUE(
        trace.EndsWith("datagram_sendto_socket::write_socket - Timer is active, deactive it\n"));
    EXPECT_FALSE(tx.m_retry_timer.IsActive());
    EXPECT_TRUE(m_loop.WatchesWriteForTest(tx.m_fd));
    // Still full: blocked again at once.
    ASSERT_TRUE(RunUntil([&] { return tx.m_retry_timer.IsActive(); }));

    DrainUntilSent(tx, trace);
    EXPECT_EQ(tx.QueueDepth(), 0);
    EXPECT_EQ(m_received, sent);  // nothing lost, nothing reordered
    EXPECT_TRUE(trace.EndsWith("datagram_sendto_socket::write - empty\n"));
    EXPECT_FALSE(m_loop.WatchesWriteForTest(tx.m_fd));
}

// A connected socket is not reported writable while its peer is full, so the
// loop waits; a send tried all the same keeps its datagram for the timer.
TEST_P(DatagramSocketRetryTest, FullConnectedPeerWaitsAndIsRetried) {
    UnixSocket tx("tx");
    tx.SetEventLoop(&m_loop);
    tx.SetTimerManager(&m_manager);
    ASSERT_TRUE(tx.Open(m_peer_path.c_str(), Path("tx").c_str()));
    Recorder trace;
    tx.m_trace.AddMember(5, &trace);

    std::vector<std::string> sent;
    for (int i = 0; i < 40; ++i) {
        sent.push_back(Format("datagram-%02d", i));
        ASSERT_EQ(tx.write_socket(Bytes(sent.back().c_str()), 11), 11);
    }
    RunWhileSending(tx);
    const int stalled_depth = tx.QueueDepth();
    ASSERT_GT(stalled_depth, 0);
    EXPECT_FALSE(tx.m_retry_timer.IsActive());
    EXPECT_TRUE(m_loop.WatchesWriteForTest(tx.m_fd));

    tx.write();
    EXPECT_TRUE(trace.EndsWith("datagram_socket(tx)::write (11 byte) - EAGAIN\n"));
    EXPECT_TRUE(tx.m_retry_timer.IsActive());
    EXPECT_FALSE(m_loop.WatchesWriteForTest(tx.m_fd));
    EXPECT_EQ(tx.QueueDepth(), stalled_depth);

    DrainUntilSent(tx, trace);
    EXPECT_EQ(tx.QueueDepth(), 0);
    EXPECT_EQ(m_received, sent);
    EXPECT_TRUE(trace.EndsWith("datagram_socket(tx)::write - empty\n"));
}

INSTANTIATE_TEST_SUITE_P(Ticks, DatagramSocketRetryTest,
                         ::testing::Values(uint32_t{1000}, uint32_t{0xFFFFFFF0u}));

// ---------------------------------------------------------------------------
// Send failures

TEST_F(DatagramSocketTest, RefusedUdpPeerIsReportedToTheOwner) {
    uint16_t port = 0;
    close(PlainUdp(&port));  // nobody listens there now
    UdpSocketSe tx("tx");
    tx.SetEventLoop(&m_loop);
    ASSERT_TRUE(tx.Open("127.0.0.1", port, nullptr, 0, ""));
    DisconnectLog disconnects;
    tx.m_disconnect_callback = MakeCallback(&disconnects, &DisconnectLog::OnDisconnect);
    Recorder trace;
    tx.m_trace.AddMember(5, &trace);

    EXPECT_EQ(tx.write_socket(Bytes("one"), 3), 3);
    ASSERT_TRUE(RunUntil([&] { return tx.QueueDepth() == 0; }));
    // The port-unreachable answer leaves an error pending on the socket.
    pollfd pending = {tx.m_fd, 0, 0};
    ASSERT_EQ(poll(&pending, 1, 2000), 1);
    ASSERT_TRUE(pending.revents & POLLERR);

    // A readable event would come first in a loop pass and collect the error;
    // the writable event is given here by hand, as the loop gives it.
    EXPECT_EQ(tx.write_socket(Bytes("two"), 3), 3);
    tx.write();
    EXPECT_TRUE(trace.Has("datagram_socket(tx)::write - ENOTCONN\n"));
    EXPECT_EQ(disconnects.count, 1);
    EXPECT_EQ(disconnects.last, static_cast<void*>(static_cast<datagram_socket*>(&tx)));
    EXPECT_FALSE(tx.m_connected);
    EXPECT_EQ(tx.QueueDepth(), 0);  // that datagram is dropped

    // The next send connects again.
    EXPECT_EQ(tx.write_socket(Bytes("three"), 5), 5);
    EXPECT_TRUE(tx.m_connected);
    EXPECT_TRUE(SocketTrace().empty());  // the base class keeps these on its channel
}

TEST_F(DatagramSocketTest, GoneUnixPeerIsReportedThroughTheLoop) {
    const std::string peer_path = Path("peer");
    const int peer = PlainUnix(peer_path);
    UnixSocket tx("tx");
    tx.SetEventLoop(&m_loop);
    ASSERT_TRUE(tx.Open(peer_path.c_str(), nullptr));
    ASSERT_TRUE(tx.m_connected);
    DisconnectLog disconnects;
    tx.m_disconnect_callback = MakeCallback(&disconnects, &DisconnectLog::OnDisconnect);
    Recorder trace;
    tx.m_trace.AddMember(5, &trace);

    close(peer);
    unlink(peer_path.c_str());
    EXPECT_EQ(tx.write_socket(Bytes("one"), 3), 3);
    EXPECT_EQ(tx.write_socket(Bytes("two"), 3), 3);
    ASSERT_TRUE(RunUntil([&] { return tx.QueueDepth() == 0; }));

    // The first finds the peer gone; the second cannot connect again. Both dropped.
    EXPECT_EQ(disconnects.count, 1);
    EXPECT_FALSE(tx.m_connected);
    const size_t enotconn = trace.m_text.find("datagram_socket(tx)::write - ENOTCONN\n");
    const size_t reconnect = trace.m_text.find(
        "datagram_socket(tx)::write - reconnect fail when trying to send 3 bytes\n");
    ASSERT_NE(enotconn, std::string::npos);
    ASSERT_NE(reconnect, std::string::npos);
    EXPECT_LT(enotconn, reconnect);
    EXPECT_EQ(tx.write_socket(Bytes("three"), 5), 0);  // still nobody to connect to
}

TEST_F(DatagramSocketTest, OtherSendErrorsDropTheDatagramWithTheirTexts) {
    uint16_t port = 0;
    const int peer = PlainUdp(&port);
    const std::string big(70000, 'x');  // beyond what one UDP datagram carries

    // The base class writes them to its channel.
    UdpSocketSe tx("tx");
    tx.SetEventLoop(&m_loop);
    ASSERT_TRUE(tx.Open("127.0.0.1", port, nullptr, 0, ""));
    Recorder trace;
    tx.m_trace.AddMember(5, &trace);
    ASSERT_EQ(tx.write_socket(Bytes(big.c_str()), 70000), 70000);
    const void* buf = tx.m_tx_buf->buf;
    ASSERT_TRUE(RunUntil([&] { return tx.QueueDepth() == 0; }));
    EXPECT_EQ(trace.m_text,
              "datagram_socket(tx)::write_socket - take current buf, (70000 bytes)\n" +
                  Format("datagram_socket(0x%p, \"tx\")::write - errno = %d\n",
                         static_cast<void*>(static_cast<datagram_socket*>(&tx)), EMSGSIZE) +
                  Format("err=\"%s\" m_fd=%d \n", strerror(EMSGSIZE), tx.m_fd) +
                  Format("m_tx_buf->buf=0x%p, m_tx_buf->len=70000\n", buf) +
                  Format("connected to:INET;127.0.0.1;%u\n", port) +
                  "datagram_socket(tx)::write - empty\n");
    EXPECT_TRUE(SocketTrace().empty());

    // The sendto variant writes them to the program's trace output.
    datagram_sendto_socket sender(Morvane::string("s"));
    sender.SetEventLoop(&m_loop);
    ASSERT_TRUE(sender.init("", "INET;127.0.0.1;0", ""));
    const sockaddr_in to = Loopback(port);
    ASSERT_EQ(sender.write_socket(Bytes(big.c_str()), 70000, reinterpret_cast<const sockaddr*>(&to),
                                  sizeof(to)),
              70000);
    const void* sendto_buf = sender.m_tx_buf->buf;
    ASSERT_TRUE(RunUntil([&] { return sender.QueueDepth() == 0; }));
    const std::vector<std::string> expected = {
        Format("datagram_sendto_socket(0x%p, \"s\")::write - errno = %d\n",
               static_cast<void*>(static_cast<datagram_socket*>(&sender)), EMSGSIZE),
        Format("err=\"%s\" m_fd=%d m_tx_buf->m_use_sendto=true\n", strerror(EMSGSIZE), sender.m_fd),
        Format("m_tx_buf->buf=0x%x, m_tx_buf->len=70000\n",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(sendto_buf))),
        Format("Send to INET;127.0.0.1;%u", port),
    };
    EXPECT_EQ(SocketTrace(), expected);
    close(peer);
}

TEST_F(DatagramSocketTest, ForcedSendGoesPastTheQueue) {
    uint16_t port = 0;
    const int peer = PlainUdp(&port);
    UdpSocketSe tx("tx");
    tx.SetEventLoop(&m_loop);
    ASSERT_TRUE(tx.Open("127.0.0.1", port, nullptr, 0, ""));
    Recorder trace;
    tx.m_trace.AddMember(5, &trace);

    EXPECT_EQ(tx.write_socket(Bytes("queued"), 6), 6);
    EXPECT_EQ(tx.write_socket_force(Bytes("forced"), 6), 6);
    EXPECT_TRUE(trace.EndsWith("datagram_socket(tx)::write_socket_force - Request(6) Send(6)\n"));
    ASSERT_TRUE(RunUntil([&] { return tx.QueueDepth() == 0; }));
    std::vector<std::string> received;
    Drain(peer, &received);
    EXPECT_EQ(received, (std::vector<std::string>{"forced", "queued"}));
    close(peer);

    // Nothing to connect to: nothing sent.
    datagram_socket listener(Morvane::string("l"));
    listener.SetEventLoop(&m_loop);
    ASSERT_TRUE(listener.init("", "INET;127.0.0.1;0", ""));
    Recorder listener_trace;
    listener.m_trace.AddMember(5, &listener_trace);
    EXPECT_EQ(listener.write_socket_force(Bytes("x"), 1), 0);
    EXPECT_EQ(listener_trace.m_text, "datagram_socket(l)::write_socket_force - reconnect fail\n");
}

// ---------------------------------------------------------------------------
// Datagram size

TEST_F(DatagramSocketTest, DatagramsOverTheLimitAreRefusedWholeInBothVariants) {
    const std::string rx_path = Path("rx");
    UnixSocket rx("rx");
    rx.SetEventLoop(&m_loop);
    Inbox inbox;
    rx.m_rx_callback = MakeCallback(&inbox, &Inbox::OnRx);
    ASSERT_TRUE(rx.Open(nullptr, rx_path.c_str()));

    std::string largest(kMaxDatagram + 1, '\0');
    for (size_t i = 0; i < largest.size(); ++i) largest[i] = char(i * 7 + i / 256);

    UnixSocket tx("tx");
    tx.SetEventLoop(&m_loop);
    ASSERT_TRUE(tx.Open(rx_path.c_str(), nullptr));
    EXPECT_EQ(tx.write_socket(Bytes(largest.c_str()), 131073), 0);
    const std::string huge(200000, 'h');
    EXPECT_EQ(tx.write_socket(Bytes(huge.c_str()), 200000), 0);
    EXPECT_EQ(tx.QueueDepth(), 0);
    EXPECT_EQ(tx.write_socket(Bytes(largest.c_str()), 131072), 131072);
    ASSERT_TRUE(RunUntil([&] { return inbox.datagrams.size() == 1; }));
    EXPECT_EQ(inbox.datagrams[0], largest.substr(0, 131072));

    const sockaddr_un to = UnixAddress(rx_path);
    const auto* raw_to = reinterpret_cast<const sockaddr*>(&to);
    datagram_sendto_socket sender(Morvane::string("s"));
    sender.SetEventLoop(&m_loop);
    ASSERT_TRUE(sender.init("", ("UNIX;" + Path("s")).c_str(), ""));
    EXPECT_EQ(sender.write_socket(Bytes(largest.c_str()), 131073, raw_to, sizeof(to)), 0);
    EXPECT_EQ(sender.QueueDepth(), 0);
    EXPECT_EQ(sender.write_socket(Bytes(largest.c_str() + 1), 131072, raw_to, sizeof(to)), 131072);
    ASSERT_TRUE(RunUntil([&] { return inbox.datagrams.size() == 2; }));
    EXPECT_EQ(inbox.datagrams[1], largest.substr(1, 131072));
    EXPECT_EQ(inbox.senders[1], "UNIX;" + Path("s"));

    EXPECT_EQ(SocketTrace(),
              (std::vector<std::string>{
                  "datagram_socket(tx)::write_socket - datagram of 131073 bytes exceeds 131072, "
                  "dropped\n",
                  "datagram_socket(tx)::write_socket - datagram of 200000 bytes exceeds 131072, "
                  "dropped\n",
                  "datagram_sendto_socket::write_socket - datagram of 131073 bytes exceeds "
                  "131072, dropped\n"}));
}

TEST_F(DatagramSocketTest, TransmitBufferGrowsOnlyAndReceiveLengthIsClamped) {
    TxRx_buf buffer;
    EXPECT_EQ(buffer.addr.GetFamily(), AF_INET);
    EXPECT_EQ(buffer.Fill(Bytes("0123456789"), 10), 10);
    EXPECT_EQ(buffer.size, 10);
    const uint8_t* block = buffer.buf;
    EXPECT_EQ(buffer.Fill(Bytes("abc"), 3), 3);
    EXPECT_EQ(buffer.buf, block);  // kept for reuse
    EXPECT_EQ(buffer.size, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.buf), size_t(buffer.len)), "abc");
    const std::string huge(200000, 'h');
    EXPECT_EQ(buffer.Fill(Bytes(huge.c_str()), 200000), kMaxDatagram);
    EXPECT_EQ(buffer.size, kMaxDatagram);

    TxRx_buf receive(16);
    receive.SetDataLength(20);
    EXPECT_EQ(receive.len, 16);
    receive.SetDataLength(-3);
    EXPECT_EQ(receive.len, 0);
    EXPECT_EQ(m_capture.texts(),
              std::vector<std::string>{"void Morvane::TxRx_buf::SetDataLength(int) "
                                       "attempt to set size to (20), > max size 16\n"});
}

// ---------------------------------------------------------------------------
// Opening, and refused input

TEST_F(DatagramSocketTest, RefusedAddressTextsFailTheOpening) {
    const std::string unix_path = Path("x");
    const std::string long_path = "UNIX;" + std::string(108, 'p');
    struct Case {
        std::string connect;
        std::string listen;
        std::string trace;
    };
    const Case cases[] = {
        {"", "INET;10.0.0.1x",
         "datagram_socket(bad)::init - Failed to parse listen address: INET;10.0.0.1x\n"},
        {"", long_path,
         "datagram_socket(bad)::init - Failed to parse listen address: " + long_path + "\n"},
        {"TCP;1.2.3.4;5", "",
         "datagram_socket(bad)::init - Failed to parse connect address: TCP;1.2.3.4;5\n"},
        {"inet;1.2.3.4;5", "INET;127.0.0.1;0",
         "datagram_socket(bad)::init - Failed to parse connect address: inet;1.2.3.4;5\n"},
        {"INET;127.0.0.1;9", "UNIX;" + unix_path,
         "datagram_socket(bad)::init - Can't connect and listen on different socket types: "
         "INET;127.0.0.1;9 UNIX;" +
             unix_path + "\n"},
        {"", "INET;192.0.2.1;0",
         "datagram_socket(bad)::init - Fail to bind socket, ip address=INET;192.0.2.1;0 errno: "
         "99 (Cannot assign requested address) \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect + " | " + c.listen);
        m_capture.ClearLines();
        datagram_socket s(Morvane::string("bad"));
        s.SetEventLoop(&m_loop);
        EXPECT_FALSE(s.init(c.connect.c_str(), c.listen.c_str(), ""));
        EXPECT_EQ(SocketTrace(), std::vector<std::string>{c.trace});
        EXPECT_EQ(m_loop.NormalCountForTest(), 0u);
        EXPECT_EQ(s.write_socket(Bytes("x"), 1), 0);
    }

    // A path one character too long for the address, through the UNIX opener.
    m_capture.ClearLines();
    UnixSocket u("u");
    u.SetEventLoop(&m_loop);
    const std::string too_long = Path(std::string(108 - m_dir.size(), 'q'));
    ASSERT_EQ(too_long.size(), 109u);
    EXPECT_FALSE(u.Open(nullptr, too_long.c_str()));
    EXPECT_EQ(SocketTrace(), std::vector<std::string>{"datagram_socket(u)::init - Failed to parse "
                                                      "listen address: UNIX;" +
                                                      too_long + "\n"});
}

TEST_F(DatagramSocketTest, OpeningWithoutAddressesOrLoop) {
    datagram_socket plain(Morvane::string("plain"));
    plain.SetEventLoop(&m_loop);
    ASSERT_TRUE(plain.init("", "", ""));
    EXPECT_EQ(m_loop.NormalHandler(plain.m_fd), &plain);
    int domain = 0;
    socklen_t length = sizeof(domain);
    getsockopt(plain.m_fd, SOL_SOCKET, SO_DOMAIN, &domain, &length);
    EXPECT_EQ(domain, AF_INET);
    EXPECT_EQ(LocalPort(plain.m_fd), 0);  // not bound
    EXPECT_FALSE(plain.m_connected);
    EXPECT_EQ(plain.write_socket(Bytes("x"), 1), 0);  // nobody to send to
    EXPECT_EQ(plain.m_tx_buf, nullptr);

    datagram_socket high(Morvane::string("high"));
    high.SetEventLoop(&m_loop);
    ASSERT_TRUE(high.InitHighPriority("", "INET;127.0.0.1;0", ""));
    EXPECT_EQ(m_loop.HighHandler(high.m_fd), &high);
    EXPECT_EQ(m_loop.NormalHandler(high.m_fd), nullptr);

    datagram_socket loose(Morvane::string("loose"));
    loose.SetEventLoop(nullptr);
    EXPECT_FALSE(loose.init("", "", ""));
    EXPECT_EQ(SocketTrace(),
              std::vector<std::string>{"datagram_socket(loose)::init - m_event_loop is NULL\n"});

    // A host name is not resolved: that side is left out.
    UdpSocketSe named("named");
    named.SetEventLoop(&m_loop);
    ASSERT_TRUE(named.Open("localhost", 9, "127.0.0.1", 0, ""));
    EXPECT_FALSE(named.m_connected);
    EXPECT_EQ(named.m_connect_addr.GetFamily(), 0);
    EXPECT_NE(LocalPort(named.m_fd), 0);
    EXPECT_EQ(named.write_socket(Bytes("x"), 1), 0);
}

TEST_F(DatagramSocketTest, BadSendArgumentsQueueNothing) {
    uint16_t port = 0;
    const int peer = PlainUdp(&port);
    UdpSocketSe tx("tx");
    tx.SetEventLoop(&m_loop);
    ASSERT_TRUE(tx.Open("127.0.0.1", port, nullptr, 0, ""));
    EXPECT_EQ(tx.write_socket(nullptr, 5), 0);
    EXPECT_EQ(tx.write_socket(Bytes("x"), 0), 0);
    EXPECT_EQ(tx.write_socket(Bytes("x"), -1), 0);
    EXPECT_EQ(tx.QueueDepth(), 0);
    EXPECT_FALSE(m_loop.WatchesWriteForTest(tx.m_fd));
    EXPECT_EQ(tx.write_socket_force(nullptr, 5), -1);
    uint8_t dest[4];
    EXPECT_EQ(tx.Read(dest, sizeof(dest)), 0u);
    EXPECT_EQ(tx.Read(nullptr, 10), 0u);

    // Only a listen address: nothing is ever queued for a peer.
    datagram_socket listener(Morvane::string("l"));
    listener.SetEventLoop(&m_loop);
    ASSERT_TRUE(listener.init("", "INET;127.0.0.1;0", ""));
    EXPECT_EQ(listener.write_socket(Bytes("x"), 1), 0);
    EXPECT_EQ(listener.m_tx_buf, nullptr);

    datagram_sendto_socket sender(Morvane::string("s"));
    sender.SetEventLoop(&m_loop);
    ASSERT_TRUE(sender.init("", "INET;127.0.0.1;0", ""));
    const sockaddr_in to = Loopback(port);
    const auto* raw_to = reinterpret_cast<const sockaddr*>(&to);
    EXPECT_EQ(sender.write_socket(Bytes("x"), 1, nullptr, 0), 0);
    EXPECT_EQ(sender.write_socket(nullptr, 1, raw_to, sizeof(to)), 0);
    EXPECT_EQ(sender.write_socket(Bytes("x"), 0, raw_to, sizeof(to)), 0);
    EXPECT_EQ(sender.QueueDepth(), 0);

    EXPECT_EQ(SocketTrace(), (std::vector<std::string>{
                                 "datagram_socket(tx)::write_socket - no data, dropped\n",
                                 "datagram_sendto_socket::write_socket - no destination, dropped\n",
                                 "datagram_sendto_socket::write_socket - no data, dropped\n"}));
    close(peer);
}

TEST_F(DatagramSocketTest, BindToListenInterface) {
    Morvane::string error;
    datagram_socket closed(Morvane::string("closed"));
    EXPECT_FALSE(closed.BindToListenInterface(error));
    EXPECT_STREQ(error.c_str(), "Invalid socket handler");

    datagram_socket any(Morvane::string("any"));
    any.SetEventLoop(&m_loop);
    ASSERT_TRUE(any.init("", "INET;0.0.0.0;0", ""));
    EXPECT_FALSE(any.BindToListenInterface(error));
    EXPECT_STREQ(error.c_str(), "Listen address is empty");

    datagram_socket lo(Morvane::string("lo"));
    lo.SetEventLoop(&m_loop);
    ASSERT_TRUE(lo.init("", "INET;127.0.0.1;0", ""));
    error = "untouched";
    if (geteuid() == 0) {
        EXPECT_TRUE(lo.BindToListenInterface(error));
        EXPECT_STREQ(error.c_str(), "untouched");
        // Read back by index: emulators such as qemu-user do not return the name.
        int bound = 0;
        socklen_t length = sizeof(bound);
        ASSERT_EQ(getsockopt(lo.m_fd, SOL_SOCKET, SO_BINDTOIFINDEX, &bound, &length), 0);
        EXPECT_EQ(bound, static_cast<int>(if_nametoindex("lo")));
        EXPECT_NE(bound, 0);
    } else {
        // Without the privilege the system refuses; the text says why.
        EXPECT_FALSE(lo.BindToListenInterface(error));
        EXPECT_EQ(std::string(error.c_str()).rfind("Fail to bind: ", 0), 0u);
    }
}

}  // namespace
