/*
 * Drives stream clients and servers over real loopback TCP and UNIX sockets, with one event loop
 * that the tests step by hand. A test queues, reads or closes something, then runs passes until a
 * condition holds, so it can inspect queues, descriptors and callback counts between two passes.
 * The fixture owns the loop, the listening server and a temporary directory; clients live in the
 * test body and are gone before the fixture's teardown counts buffers. That teardown also fails a
 * test that kept a message buffer or wrote to syslog. Tests that need one exact queue state put a
 * client on one end of a socketpair instead of connecting it.
 */
#include "foundation/net/stream_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/net/datagram_socket.h"
#include "foundation/net/os_utils.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/descriptors.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::SocketAddr;
using Morvane::StreamClient;
using Morvane::StreamServer;

// ---------------------------------------------------------------------------
// Captured output

using Morvane::Testing::Format;
using Morvane::Testing::TraceCapture;
using Recorder = Morvane::Testing::RecordingWritable;

// Counts callbacks, so that a test can require exactly one close or connect rather than just at
// least one.
struct Events {
    int receive = 0;
    int close = 0;
    int connect = 0;
    int tx_empty = 0;
    void OnReceive() { ++receive; }
    void OnClose() { ++close; }
    void OnConnect() { ++connect; }
    void OnTxEmpty() { ++tx_empty; }

    // Replaces all four callbacks of the client. A test that wants its own handler for one of them
    // sets it after this call.
    void AttachTo(StreamClient& client) {
        client.m_on_receive = MakeCallback(this, &Events::OnReceive);
        client.m_on_close = MakeCallback(this, &Events::OnClose);
        client.m_on_connect = MakeCallback(this, &Events::OnConnect);
        client.m_on_tx_empty = MakeCallback(this, &Events::OnTxEmpty);
    }
    // The server's callbacks speak for its accepted clients, so one Events sums over all of them:
    // a second accepted connection brings connect to 2. There is no transmit-empty callback here,
    // so tx_empty stays 0.
    void AttachTo(StreamServer& server) {
        server.m_client_on_receive = MakeCallback(this, &Events::OnReceive);
        server.m_client_on_close = MakeCallback(this, &Events::OnClose);
        server.m_client_on_connect = MakeCallback(this, &Events::OnConnect);
    }
};

// Repeatable test bytes. The i >> 8 term matters: i * 131 repeats every 256 bytes, so without it a
// lost or swapped block of 256 would go unnoticed. With seed 1, byte 0 is 7 and byte 256 is 8.
// Different seeds keep the two directions, or the fill and the message, apart.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t((i * 131 + seed * 7 + (i >> 8)) & 0xff);
    return bytes;
}

// Walks the queue from its head and removes nothing, so it can be called before and after a write
// to show that a refused message left no trace.
std::vector<uint32_t> QueueLengths(const MssgQueue& queue) {
    std::vector<uint32_t> lengths;
    for (MssgBuf* b = queue.First(); b; b = queue.Next(b)) lengths.push_back(b->m_length);
    return lengths;
}

// Buffers now held outside the free list. Being a difference, it stays the same when the total and
// the free count rise together.
uint32_t Outstanding() { return MssgBuf::Total() - MssgBuf::FreeCount(); }

// Servers here listen on port 0, so the number the kernel chose has to be read back from the
// descriptor. The result is in host byte order, and 0 means the lookup failed.
uint16_t BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

// A loopback port with nothing listening on it (bound, read back, released).
uint16_t ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 from the initialiser, which lets the kernel pick a free port.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const uint16_t port = BoundPort(fd);
    close(fd);
    return port;
}

// Pool stand-in: gives g_allowance buffers, then none.
int g_allowance = 0;
// Counts the allowance down and takes each granted buffer from the real pool, so Outstanding still
// sees it. With an allowance of 3, the fourth call returns null. Set g_allowance before installing
// this function, as the count is never reset here.
MssgBuf* LimitedAllocate(const char* owner, uint32_t headroom) {
    if (g_allowance <= 0) return nullptr;
    --g_allowance;
    return MssgBuf::Allocate(owner, headroom);
}

// Makes its own clients: they log their teardown into a log of the test's
// (the base destructor closes them after the subclass is gone). It may refuse
// to make a client, or make it on another loop, which then refuses it.
class RecordingClient : public StreamClient {
  public:
    RecordingClient(int fd, StreamServer* server, EventLoop* loop, int index, std::vector<int>* log)
        : StreamClient(fd, server, loop, "recording client"), m_index(index), m_log(log) {}
    // The index is logged before the base teardown runs, so nothing here touches a member
    // afterwards. A null log turns recording off.
    void HandleClose() override {
        if (m_log) m_log->push_back(m_index);
        StreamClient::HandleClose();
    }
    int m_index;
    std::vector<int>* m_log;
};

// Shows from outside when a server goes away: the destructor sets a flag owned by the test, which
// stays readable after the loop has deleted the server.
class RecordingServer : public StreamServer {
  public:
    explicit RecordingServer(EventLoop* loop, bool* destroyed = nullptr,
                             std::vector<int>* log = nullptr)
        : StreamServer(loop), m_destroyed(destroyed), m_log(log) {}
    ~RecordingServer() override {
        if (m_destroyed) *m_destroyed = true;
    }
    // A refusal returns before m_next is advanced, so indices number only the clients really made:
    // 0, 1, 2 in the order of accepting.
    StreamClient* CreateClient(int fd) override {
        if (m_refuse) return nullptr;
        return new RecordingClient(fd, this, m_client_loop ? m_client_loop : m_event_loop, m_next++,
                                   m_log);
    }
    bool* m_destroyed;
    std::vector<int>* m_log;
    bool m_refuse = false;
    // Null means the server's own loop. Any other loop gives a client that the server then fails
    // to register.
    EventLoop* m_client_loop = nullptr;
    int m_next = 0;
};

// Closes a descriptor at the end of the scope, also when an ASSERT leaves the test early; a
// negative one is left alone. Tests declare it ahead of the client, so the client is destroyed
// while its peer is still open.
struct Fd {
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) close(m_fd);
    }
    int m_fd;
};

// ---------------------------------------------------------------------------
// Fixture

class StreamSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/stream_socket_test_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        // A baseline rather than zero, so that buffers already in use before the test are not held
        // against it.
        m_outstanding = Outstanding();
    }

    // The order matters. Deleting the server first lets its clients give back their queued buffers
    // before the count is compared. A test that deletes the server itself, or leaves that to the
    // loop, must set m_server to null, which makes this delete do nothing.
    void TearDown() override {
        delete m_server;
        m_server = nullptr;
        // Takes out whatever allocator the test left installed, so an exhausted allowance cannot
        // reach the next test.
        Morvane::SetStreamBufferAllocator(nullptr);
        // Every buffer went back, and none was released twice or while queued.
        EXPECT_EQ(Outstanding(), m_outstanding);
        const std::vector<std::string> logged = m_capture.syslog();
        // The streamed part is evaluated only when the check fails, and then the list has an
        // entry, so front() is valid.
        EXPECT_TRUE(logged.empty()) << logged.front();
        std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Runs passes until done() holds; false when it never did.
    bool Pump(const std::function<bool()>& done, int passes = 200) {
        // The condition is tested before each pass and once more after the last, so one that
        // already holds costs no pass, and a limit of 3 asks at most four times. Some conditions
        // also drain a queue, so they have to stand being called repeatedly. A small limit serves
        // as a bound on how late something may happen.
        for (int i = 0; i < passes; ++i) {
            if (done()) return true;
            m_loop.RunPass();
        }
        return done();
    }

    // The directory belongs to this one test, so fixed names cannot collide between tests. The
    // path has to stay short, since a UNIX socket address has room for only about a hundred bytes.
    std::string UnixPath(const char* name = "s.sock") const { return m_dir + "/" + name; }

    // The TCP text asks for port 0, so it is good for listening but cannot be used to connect;
    // RemoteText gives the address for that.
    Morvane::string ListenText(int family) const {
        if (family == AF_UNIX) return ("UNIX;" + UnixPath()).c_str();
        return "INET;127.0.0.1;0";
    }

    // The server has to be initialised already: for TCP the port comes from its open descriptor,
    // as the text it listened on said 0.
    static Morvane::string RemoteText(const StreamServer& server) {
        if (server.m_listen_addr.GetFamily() == AF_UNIX) return server.m_listen_addr.ToString();
        return SocketAddr::LoopbackText(BoundPort(server.m_fd));
    }

    // A listening server on m_loop, owned by the fixture.
    StreamServer* Listen(int family, StreamServer* server = nullptr) {
        // Takes over a server that is passed in, which must come from new because TearDown deletes
        // it. The check below is an EXPECT because an ASSERT cannot be used in a function that
        // returns a value; the pointer is returned even when init failed.
        m_server = server ? server : new StreamServer(&m_loop);
        EXPECT_TRUE(m_server->init(ListenText(family)));
        return m_server;
    }

    // Connects the client to the server; the server's client for it, or null.
    StreamClient* Connect(StreamClient& client, StreamServer& server) {
        // The count is taken first so that this also works for a second or third client. Both ends
        // must be done: the server may list its client before the outside one has noticed that it
        // is connected, and the other way round.
        const uint32_t before = server.m_clients.Count();
        if (!client.init(RemoteText(server), "")) return nullptr;
        if (!Pump([&] { return server.m_clients.Count() > before && !client.m_connecting; }))
            return nullptr;
        // The list is in order of connecting, so the newest client is the last. That holds only
        // while tests connect one client at a time.
        return server.m_clients.Last()->m_value;
    }

    TraceCapture m_capture{TraceCapture::kTrace | TraceCapture::kSyslog};
    EventLoop m_loop;  // first: outlives every handler of a test
    // Owned by the fixture while it is not null.
    StreamServer* m_server = nullptr;
    std::string m_dir;
    uint32_t m_outstanding = 0;
};

// The parameter is the address family, so every TEST_P below runs once over TCP and once over a
// UNIX socket.
class StreamPairTest : public StreamSocketTest, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Families, StreamPairTest, ::testing::Values(AF_INET, AF_UNIX),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // This becomes the last part of the test's name, where gtest accepts
                             // only letters, digits and underscores.
                             return std::string(info.param == AF_UNIX ? "Unix" : "Tcp");
                         });

// ---------------------------------------------------------------------------
// Moving bytes

TEST_P(StreamPairTest, MessagesAreSplitOverBuffersAndJoinedAgain) {
    // Sending and receiving cut a message differently. A transmit buffer carries up to 1756 bytes
    // with no headroom, while a received one keeps 128 bytes of headroom and carries up to 1628
    // (1756 - 128). A full transmit buffer therefore needs at least two buffers on the other side,
    // and only the joined bytes can be compared.
    StreamServer* server = Listen(GetParam());
    Events server_events;
    server_events.AttachTo(*server);
    StreamClient client(-1, nullptr, &m_loop, "client");
    Events events;
    events.AttachTo(client);
    Recorder trace;
    client.m_trace.AddMember(5, &trace);
    StreamClient* accepted = Connect(client, *server);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(events.connect, 1);
    EXPECT_EQ(server_events.connect, 1);

    struct Case {
        int size;
        std::vector<uint32_t> buffers;  // the transmit queue right after write_socket
    };
    // The sizes sit around the edge of one buffer: 1756 just fits and 1757 needs a second buffer
    // for a single byte. 10000 is five full buffers, 8780 bytes, and 1220 more.
    const Case cases[] = {
        {1, {1}},
        {1755, {1755}},
        {1756, {1756}},
        {1757, {1756, 1}},
        {10000, {1756, 1756, 1756, 1756, 1756, 1220}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Client to server, joined from the popped receive buffers.
        const std::vector<uint8_t> out = Pattern(c.size, 1);
        // write_socket only queues. No pass has run when the lengths are checked on the next line,
        // so the whole message is still there.
        ASSERT_EQ(client.write_socket(out.data(), c.size), c.size);
        EXPECT_EQ(QueueLengths(client.m_tx_queue), c.buffers);
        std::vector<uint8_t> joined;
        ASSERT_TRUE(Pump([&] {
            // A popped buffer belongs to no queue any more, and the caller has to release it; one
            // that was kept would show up in the count of TearDown.
            while (MssgBuf* b = accepted->PopRx()) {
                EXPECT_EQ(b->m_headroom, 128u);
                EXPECT_LE(b->m_length, 1628u);
                EXPECT_EQ(b->m_queue, nullptr);
                joined.insert(joined.end(), b->Data(), b->Data() + b->m_length);
                MssgBuf::Release(b, "test");
            }
            // Waiting for the empty transmit queue as well is what makes the next case valid: a
            // tail left over would take part of the next message and change the expected lengths.
            return joined.size() >= out.size() && client.m_tx_queue.IsEmpty();
        }));
        EXPECT_EQ(joined, out);

        // And back, joined with Read, which never reads past one buffer.
        const std::vector<uint8_t> back = Pattern(c.size, 2);
        ASSERT_EQ(accepted->write_socket(back.data(), c.size), c.size);
        std::vector<uint8_t> got;
        ASSERT_TRUE(Pump([&] {
            uint8_t chunk[4096];
            for (;;) {
                // The length of the first buffer is noted before reading. As chunk is larger than
                // 1628 bytes, each Read has to return exactly that buffer and no byte of the next
                // one. A negative result means the queue is empty and ends the loop.
                const MssgBuf* first = client.m_rx_queue.First();
                const int held = first ? int(first->m_length) : 0;
                const int n = client.Read(chunk, sizeof chunk);
                if (n < 0) break;
                EXPECT_EQ(n, held);
                EXPECT_LE(n, 1628);
                got.insert(got.end(), chunk, chunk + n);
            }
            return got.size() >= back.size();
        }));
        EXPECT_EQ(got, back);
    }
    EXPECT_NE(trace.m_text.find("StreamClient(client)::write - successful, (1 bytes)\n"),
              std::string::npos);
    // Lower bounds only: each of the five messages empties the queue and arrives at least once,
    // but the kernel may deliver a large one in several pieces.
    EXPECT_GE(events.tx_empty, 5);
    EXPECT_GE(server_events.receive, 5);
}

// The client is never added to the loop and no pass runs, so nothing is sent and the queue shows
// exactly what write_socket built.
TEST_F(StreamSocketTest, SmallWritesFillTheLastBufferFirst) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Fd peer(pair[1]);
    StreamClient client(pair[0], nullptr, &m_loop, "client");
    Recorder trace;
    client.m_trace.AddMember(5, &trace);

    // A length of 0 succeeds with nothing to do and a negative one is refused; neither may leave
    // an empty buffer on the queue.
    EXPECT_EQ(client.write_socket("x", 0), 0);
    EXPECT_EQ(client.write_socket("x", -1), -1);
    EXPECT_TRUE(client.m_tx_queue.IsEmpty());

    const std::vector<uint8_t> first = Pattern(5000, 3);
    const std::vector<uint8_t> second = Pattern(200, 4);
    ASSERT_EQ(client.write_socket(first.data(), 5000), 5000);
    // 5000 bytes fill two buffers and put 1488 in a third, which has 268 left. The next 200 fit
    // there, so the tail grows to 1688 and no fourth buffer appears.
    EXPECT_EQ(QueueLengths(client.m_tx_queue), (std::vector<uint32_t>{1756, 1756, 1488}));
    ASSERT_EQ(client.write_socket(second.data(), 200), 200);
    EXPECT_EQ(QueueLengths(client.m_tx_queue), (std::vector<uint32_t>{1756, 1756, 1688}));
    for (MssgBuf* b = client.m_tx_queue.First(); b; b = client.m_tx_queue.Next(b)) {
        EXPECT_EQ(b->m_headroom, 0u);
        EXPECT_STREQ(b->m_owner, "StreamClient_tx");
    }
    // Lengths alone would not show a wrong copy position in the tail, so the queued bytes are
    // compared too.
    std::vector<uint8_t> queued;
    for (MssgBuf* b = client.m_tx_queue.First(); b; b = client.m_tx_queue.Next(b))
        queued.insert(queued.end(), b->Data(), b->Data() + b->m_length);
    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(queued, expected);

    // The byte counts are what is still to be written at each step: 5000, then 3244, then 1488.
    // The queue count is the one before the append. The second message gives a single line,
    // because it fits the tail and allocates nothing.
    EXPECT_EQ(trace.m_text,
              "StreamClient(client)::write_socket - allocate tcp socket, queue-count: 0   to "
              "write: (5000 bytes)\n"
              "StreamClient(client)::write_socket - append needed,  queue-count: 0   to write: "
              "(5000 bytes)\n"
              "StreamClient(client)::write_socket - allocate tcp socket, queue-count: 1   to "
              "write: (3244 bytes)\n"
              "StreamClient(client)::write_socket - append needed,  queue-count: 1   to write: "
              "(3244 bytes)\n"
              "StreamClient(client)::write_socket - allocate tcp socket, queue-count: 2   to "
              "write: (1488 bytes)\n"
              "StreamClient(client)::write_socket - append needed,  queue-count: 2   to write: "
              "(1488 bytes)\n"
              "StreamClient(client)::write_socket - tail not filled, queue-count: 3   to write: "
              "(200 bytes)\n");
}

// A message is taken whole or not at all. With a limit of 1 and 1000 bytes queued, the tail has
// room for 756. A message of 757 needs one buffer more, 1 + 1 exceeds 1, and it is refused without
// putting its first 756 bytes into the tail.
TEST_F(StreamSocketTest, TheTransmitBoundRefusesAWholeMessage) {
    struct Case {
        uint32_t limit;
        int queued;  // bytes on the queue before
        int len;
        bool accepted;
    };
    // The bound is counted in buffers: the tail's room first, then whole
    // 1756-byte buffers rounded up, against queued + new <= limit.
    const Case cases[] = {
        {5, 4 * 1756, 3600, false},  // three more: 7
        {5, 4 * 1756, 3000, false},  // two more: 6
        {5, 4 * 1756, 1700, true},   // one more: 5
        {5, 4 * 1756, 1756, true},  {5, 4 * 1756, 1757, false},
        {1, 1000, 756, true},  // fits the tail's room
        {1, 1000, 757, false},      {1, 1000, 0, true},
        {0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.limit << " " << c.queued << " " << c.len);
        // Drops the messages of earlier rows, so that a match below can only come from this one.
        m_capture.ClearLines();
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        Fd peer(pair[1]);
        StreamClient client(pair[0], nullptr, &m_loop, "client");
        EXPECT_EQ(client.m_tx_limit, 20000u);
        Recorder trace;
        client.m_trace.AddMember(5, &trace);
        const std::vector<uint8_t> fill = Pattern(c.queued, 5);
        if (c.queued) {
            ASSERT_EQ(client.write_socket(fill.data(), c.queued), c.queued);
        }
        // The limit is lowered only after the fill, which would otherwise be subject to it.
        client.m_tx_limit = c.limit;
        const std::vector<uint32_t> before = QueueLengths(client.m_tx_queue);
        trace.m_text.clear();

        const std::vector<uint8_t> message = Pattern(c.len, 6);
        // SafeToWrite is asked by itself first, and write_socket has to reach the same answer on
        // the unchanged queue.
        EXPECT_EQ(client.SafeToWrite(c.len), c.accepted);
        EXPECT_EQ(client.write_socket(message.data(), c.len), c.accepted ? c.len : -1);
        if (c.accepted) continue;
        // Equal lengths show that neither a new buffer nor a partly filled tail was left behind by
        // the refusal.
        EXPECT_EQ(QueueLengths(client.m_tx_queue), before);
        EXPECT_TRUE(m_capture.Has(
            0, Format("StreamClient::SafeToWrite, queue_limit hit, drop message len %d\n", c.len)));
        EXPECT_NE(trace.m_text.find(Format("StreamClient(client)::write_socket - not safe to write "
                                           "- take current buf, (%d bytes)\n",
                                           c.len)),
                  std::string::npos);
    }
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Fd peer(pair[1]);
    StreamClient client(pair[0], nullptr, &m_loop, "client");
    client.m_tx_limit = 0;
    // Lengths of 0 and below need no buffer, so even a limit of 0 lets them pass this check.
    // Refusing a negative length is left to write_socket.
    EXPECT_TRUE(client.SafeToWrite(0));
    EXPECT_TRUE(client.SafeToWrite(-5));
}

// ---------------------------------------------------------------------------
// Closing

struct CloseFromCallback {
    StreamClient* client = nullptr;
    // Starts at a value that a read into 16 bytes cannot return, so the 0 expected later proves
    // that the callback ran.
    int read_while_closing = 99;
    // Doubles as the sign that the callback has run: the test pumps until it is no longer 0.
    int late_queued = 0;
    bool still_listed = false;
    StreamServer* server = nullptr;
    // Goes on using the client after Close, which works only because Close postpones the teardown.
    // Until then reads return 0, writes are still queued, and the server still lists the client.
    void OnReceive() {
        client->Close();
        uint8_t buf[16];
        read_while_closing = client->Read(buf, sizeof buf);
        late_queued = client->write_socket("late", 4);
        still_listed = server->FindClient(client) == client;
    }
};

TEST_P(StreamPairTest, CloseInsideACallbackTearsDownOnTheNextPassAndDropsQueuedData) {
    StreamServer* server = Listen(GetParam());
    Events server_events;
    server_events.AttachTo(*server);
    StreamClient client(-1, nullptr, &m_loop, "client");
    Events events;
    events.AttachTo(client);
    StreamClient* accepted = Connect(client, *server);
    ASSERT_NE(accepted, nullptr);
    CloseFromCallback closer;
    closer.client = accepted;
    closer.server = server;
    // Set on the accepted client itself, replacing the handler it got through the server. No pass
    // runs between connecting and this line, so no data can reach the old one.
    accepted->m_on_receive = MakeCallback(&closer, &CloseFromCallback::OnReceive);

    ASSERT_EQ(client.write_socket("hello", 5), 5);
    ASSERT_TRUE(Pump([&] { return closer.late_queued != 0; }));
    EXPECT_EQ(closer.read_while_closing, 0);
    EXPECT_EQ(closer.late_queued, 4);
    EXPECT_TRUE(closer.still_listed);

    ASSERT_TRUE(Pump([&] { return events.close == 1; }));
    EXPECT_EQ(server_events.close, 1);
    EXPECT_EQ(server->m_clients.Count(), 0u);
    // The write after Close was accepted and returned 4, yet its bytes must be dropped with the
    // queue and never reach the peer.
    EXPECT_EQ(events.receive, 0) << "bytes queued after Close were sent";
    EXPECT_EQ(client.m_fd, -1);
    // One more pass, to show that neither side reports its close a second time.
    m_loop.RunPass();
    EXPECT_EQ(events.close, 1);
    EXPECT_EQ(server_events.close, 1);
}

// A close that waited for the socket to become writable would hang here, since the peer never
// makes room.
TEST_P(StreamPairTest, CloseTearsDownEvenWhenTheSocketCannotSend) {
    StreamServer* server = Listen(GetParam());
    StreamClient client(-1, nullptr, &m_loop, "client");
    Events events;
    events.AttachTo(client);
    StreamClient* accepted = Connect(client, *server);
    ASSERT_NE(accepted, nullptr);
    // The peer neither reads nor writes, and the send buffer is full.
    accepted->m_read_suspended = true;
    // Called after the flag has changed, so that the loop stops watching the accepted descriptor
    // for input.
    accepted->UpdateEvents();
    const std::vector<uint8_t> chunk = Pattern(65536, 10);
    // Sends on the descriptor directly and past the client's queue, until the kernel takes no
    // more. This relies on a non-blocking descriptor, as send would otherwise wait instead of
    // failing. The count only keeps the loop finite.
    for (int i = 0; i < 100000; ++i) {
        if (::send(client.m_fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
    }
    // Checks with a single byte that there is really no room left, not merely too little for a
    // large chunk.
    ASSERT_EQ(::send(client.m_fd, chunk.data(), 1, MSG_NOSIGNAL), -1);
    ASSERT_EQ(client.write_socket(chunk.data(), 100), 100);

    client.Close();
    // Three passes at most: the 100 queued bytes cannot leave, and the close must not wait for
    // them.
    EXPECT_TRUE(Pump([&] { return events.close == 1; }, 3));
}

// The clients are numbered 0, 1, 2 as they are accepted and log that number when they are torn
// down, so the log gives the order directly.
TEST_P(StreamPairTest, DeletingAServerClosesItsClientsInTheOrderTheyConnected) {
    std::vector<int> order;
    auto* server = new RecordingServer(&m_loop, nullptr, &order);
    Listen(GetParam(), server);
    StreamClient a(-1, nullptr, &m_loop, "a");
    StreamClient b(-1, nullptr, &m_loop, "b");
    StreamClient c(-1, nullptr, &m_loop, "c");
    Events ea, eb, ec;
    ea.AttachTo(a);
    eb.AttachTo(b);
    ec.AttachTo(c);
    ASSERT_NE(Connect(a, *server), nullptr);
    ASSERT_NE(Connect(b, *server), nullptr);
    ASSERT_NE(Connect(c, *server), nullptr);
    ASSERT_EQ(server->m_clients.Count(), 3u);

    delete server;
    // Already deleted above; TearDown must not do it again.
    m_server = nullptr;
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    ASSERT_TRUE(Pump([&] { return ea.close && eb.close && ec.close; }));
    EXPECT_EQ(ea.close + eb.close + ec.close, 3);
    // Only a UNIX server leaves a name in the file system, and its destructor has to remove it.
    if (GetParam() == AF_UNIX) {
        struct stat st;
        EXPECT_NE(stat(UnixPath().c_str(), &st), 0) << "path left behind";
    }
}

TEST_P(StreamPairTest, ClosingAServerDestroysItOnTheNextPass) {
    bool destroyed = false;
    auto* server = new RecordingServer(&m_loop, &destroyed);
    Listen(GetParam(), server);
    StreamClient client(-1, nullptr, &m_loop, "client");
    Events events;
    events.AttachTo(client);
    ASSERT_NE(Connect(client, *server), nullptr);

    server->Close();
    m_server = nullptr;  // the server's own handler deletes it
    // No pass has run since Close, so the server must still exist. A close from inside one of its
    // own callbacks depends on this delay.
    EXPECT_FALSE(destroyed);
    // From here on only the flag may be looked at, as the server pointer is dead once it is set.
    EXPECT_TRUE(Pump([&] { return destroyed; }, 3));
    ASSERT_TRUE(Pump([&] { return events.close == 1; }));
    if (GetParam() == AF_UNIX) {
        struct stat st;
        EXPECT_NE(stat(UnixPath().c_str(), &st), 0);
    }
}

// Covers both directions of leaving with the same outside client, so it also shows that a closed
// client object can be initialised and connected again.
TEST_P(StreamPairTest, APeerClosingClosesEachSideOnce) {
    StreamServer* server = Listen(GetParam());
    Events server_events;
    server_events.AttachTo(*server);
    StreamClient client(-1, nullptr, &m_loop, "client");
    Events events;
    events.AttachTo(client);
    Recorder trace;
    client.m_trace.AddMember(5, &trace);

    // The outside client leaves: the server's client sees the end of stream.
    StreamClient* accepted = Connect(client, *server);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(server_events.connect, 1);
    ASSERT_EQ(client.write_socket("ping", 4), 4);
    ASSERT_TRUE(Pump([&] { return server_events.receive == 1; }));
    client.Close();
    ASSERT_TRUE(Pump([&] { return server->m_clients.Count() == 0; }));
    EXPECT_EQ(server_events.close, 1);
    EXPECT_EQ(events.close, 1);

    // The object stays and connects again; now the server's client leaves,
    // with data of the outside client still waiting to go out.
    accepted = Connect(client, *server);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(server_events.connect, 2);
    accepted->Close();
    ASSERT_TRUE(Pump([&] { return server->m_clients.Count() == 0; }));
    EXPECT_EQ(server_events.close, 2);
    // Clears what the earlier ping wrote to the trace; the search for a successful write below
    // must see this message alone.
    trace.m_text.clear();
    // The server's end is gone, but the outside client has not handled the end of stream yet, so
    // the write is still accepted. Its bytes then have to be dropped when the close is processed.
    ASSERT_EQ(client.write_socket("unsent", 6), 6);
    ASSERT_TRUE(Pump([&] { return events.close == 2; }));
    EXPECT_TRUE(client.m_tx_queue.IsEmpty());
    EXPECT_EQ(client.m_fd, -1);
    EXPECT_EQ(trace.m_text.find("successful"), std::string::npos) << trace.m_text;
    // Further passes would expose a close that is reported twice.
    for (int i = 0; i < 3; ++i) m_loop.RunPass();
    EXPECT_EQ(events.close, 2);
    EXPECT_EQ(server_events.close, 2);
}

TEST_F(StreamSocketTest, AConnectToAClosedPortClosesWithoutConnecting) {
    // With bytes queued the client also asks for readability while connecting;
    // a refused connect must not look established on that path either.
    for (bool queue_data : {false, true}) {
        SCOPED_TRACE(queue_data);
        m_capture.ClearLines();
        const uint16_t port = ClosedPort();
        StreamClient client(-1, nullptr, &m_loop, "client");
        Events events;
        events.AttachTo(client);
        const Morvane::string remote = SocketAddr::LoopbackText(port);
        // init succeeds although nobody listens: over TCP the attempt is only started here, and
        // the refusal arrives through the loop.
        ASSERT_TRUE(client.init(remote, ""));
        EXPECT_TRUE(client.m_connecting);
        EXPECT_EQ(client.m_mask, 6);
        if (queue_data) {
            ASSERT_EQ(client.write_socket("early", 5), 5);
        }
        // A failed attempt is reported as a close with no connect before it, and bytes queued in
        // the meantime are dropped.
        ASSERT_TRUE(Pump([&] { return events.close == 1; }));
        EXPECT_EQ(events.connect, 0);
        EXPECT_EQ(client.m_fd, -1);
        EXPECT_TRUE(client.m_tx_queue.IsEmpty());
        EXPECT_TRUE(m_capture.Has(5, Format("StreamClient: failed to connect socket to %s, %s\n",
                                            remote.c_str(), std::strerror(ECONNREFUSED))));
    }

    // A UNIX path nobody listens on is refused at once.
    StreamClient client(-1, nullptr, &m_loop, "client");
    // The path was never created, so the error is ENOENT and not the ECONNREFUSED of the TCP case.
    // It comes out of init itself, without any pass.
    const std::string path = UnixPath("none.sock");
    EXPECT_FALSE(client.init(("UNIX;" + path).c_str(), ""));
    EXPECT_TRUE(
        m_capture.Has(0, Format("StreamClient: failed to connect socket to UNIX;%s, %s(%d)\n",
                                path.c_str(), std::strerror(ENOENT), ENOENT)));
}

// ---------------------------------------------------------------------------
// Accepting

TEST_P(StreamPairTest, AnAcceptThatCannotBeCompletedLeavesTheServerListening) {
    auto* server = new RecordingServer(&m_loop);
    Listen(GetParam(), server);
    // The server prints its own address as a StreamServer, so the pointer is converted to that
    // base before it is formatted.
    const std::string self = Format("%p", static_cast<void*>(static_cast<StreamServer*>(server)));
    // Never run. It exists only so that a client can be made for a loop other than the one the
    // server registers it with.
    EventLoop other;

    // No client made, then a client the loop refuses: each time the peer sees
    // the connection closed and the server goes on.
    struct Step {
        bool refuse;
        EventLoop* client_loop;
        const char* text;
    };
    // The two ways an accepted descriptor can come to nothing: no client object is made for it, or
    // one is made but not registered. In both cases the descriptor has to be closed, or the peer
    // would never see an end.
    const Step steps[] = {
        {true, nullptr, "StreamServer(%s)::read fail to alloc new server\n"},
        {false, &other, "StreamServer(%s)::read fail to register new server\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        server->m_refuse = step.refuse;
        server->m_client_loop = step.client_loop;
        StreamClient client(-1, nullptr, &m_loop, "client");
        Events events;
        events.AttachTo(client);
        // This succeeds in both steps, because the kernel completes the connection before the
        // server has accepted it.
        ASSERT_TRUE(client.init(RemoteText(*server), ""));
        ASSERT_TRUE(Pump([&] { return events.close == 1; }));
        EXPECT_TRUE(m_capture.Has(0, Format(step.text, self.c_str())));
        EXPECT_EQ(server->m_clients.Count(), 0u);
    }

    server->m_refuse = false;
    server->m_client_loop = nullptr;
    // An ordinary connection to the same server shows that the failures did not disturb its
    // listening.
    StreamClient client(-1, nullptr, &m_loop, "client");
    ASSERT_NE(Connect(client, *server), nullptr);
    EXPECT_EQ(server->m_clients.Count(), 1u);
}

TEST_P(StreamPairTest, AnAcceptFailureIsTracedAndTheServerGoesOn) {
    StreamServer* server = Listen(GetParam());
    // One connection first, so that every path of a pass has run once before the
    // descriptors run out: the sanitizers' first check of a type needs one.
    StreamClient first(-1, nullptr, &m_loop, "first");
    ASSERT_NE(Connect(first, *server), nullptr);
    StreamClient client(-1, nullptr, &m_loop, "client");
    // No pass runs after this, so the connection waits in the kernel and the accept falls into the
    // time of the lowered limit.
    ASSERT_TRUE(client.init(RemoteText(*server), ""));

    // No descriptor number left for the accepted connection.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // open returns the lowest unused number, and the limit is one above the highest number
    // allowed. If this gives 12, then 0 to 11 are all taken, and a limit of 12 leaves nothing for
    // accept.
    const int lowest_free = open("/dev/null", O_RDONLY);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(lowest_free);
    if (setrlimit(RLIMIT_NOFILE, &lowered) != 0)
        MRV_SKIP_UNLESS_CI() << "cannot lower RLIMIT_NOFILE";
    const std::string text = Format("StreamServer(%p)::read Error in accept:%d,%s\n",
                                    static_cast<void*>(server), EMFILE, std::strerror(EMFILE));
    // The outcome is kept in a variable, so that the limit is restored before any check can end
    // the test.
    const bool traced = Pump([&] { return m_capture.Has(0, text); }, 50);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(traced);
    EXPECT_EQ(server->m_clients.Count(), 1u);

    // The waiting connection was not lost: with numbers available again the server accepts it, and
    // the client did not have to retry.
    ASSERT_TRUE(Pump([&] { return server->m_clients.Count() == 2 && !client.m_connecting; }));
}

// Notes the flags of an accepted descriptor before any loop sees it.
class FlagNotingServer : public StreamServer {
  public:
    using StreamServer::StreamServer;
    // Reads the flags before the base class makes a client of the descriptor, the earliest point a
    // server subclass gets to see it.
    StreamClient* CreateClient(int fd) override {
        m_flags = fcntl(fd, F_GETFD);
        return StreamServer::CreateClient(fd);
    }
    // Stays -1 until a connection has been accepted, which the test checks before it looks at the
    // flag bit.
    int m_flags = -1;
};

// A program the process runs meanwhile (a board script, a service command)
// gets none of the sockets: each is close-on-exec from its creation, not only
// once a loop holds it (the loop marks what it is given).
TEST_P(StreamPairTest, AProgramRunMeanwhileInheritsNoneOfTheSockets) {
    // Whatever the test program itself leaves inheritable is not this code's.
    const std::set<int> before = Morvane::Testing::InheritableDescriptors();
    auto* server = new FlagNotingServer(&m_loop);
    Listen(GetParam(), server);
    StreamClient client(-1, nullptr, &m_loop, "client");
    StreamClient* accepted = Connect(client, *server);
    ASSERT_NE(accepted, nullptr);
    Morvane::UdpSocketSe datagram("datagram");
    datagram.SetEventLoop(&m_loop);
    ASSERT_TRUE(datagram.init("", "INET;127.0.0.1;0", ""));

    // Sockets whose set-up failed keep their descriptor and never reach the loop.
    const std::string missing = m_dir + "/none/s.sock";
    StreamServer unbound(&m_loop);
    // Both families fail at bind: the UNIX path lies in a directory that does not exist, and the
    // TCP address is already taken by the listening server.
    EXPECT_FALSE(
        unbound.init(GetParam() == AF_UNIX ? ("UNIX;" + missing).c_str() : RemoteText(*server)));
    StreamClient unconnected(-1, nullptr, &m_loop, "unconnected");
    EXPECT_FALSE(unconnected.init(("UNIX;" + missing).c_str(), ""));
    Morvane::UdpSocketSe unbound_datagram("unbound");
    unbound_datagram.SetEventLoop(&m_loop);
    EXPECT_FALSE(unbound_datagram.init("", ("UNIX;" + missing).c_str(), ""));
    m_capture.ClearLines();

    ASSERT_GE(server->m_flags, 0);
    EXPECT_EQ(server->m_flags & FD_CLOEXEC, FD_CLOEXEC) << "accepted";
    // Each socket is named with the way it came about, successful or not, so that a failure tells
    // which kind lacks the flag.
    const std::pair<const char*, int> ours[] = {
        {"listening", server->m_fd},
        {"accepted", accepted->m_fd},
        {"connected out", client.m_fd},
        {"datagram", datagram.m_fd},
        {"listening, unbound", unbound.m_fd},
        {"connecting, refused", unconnected.m_fd},
        {"datagram, unbound", unbound_datagram.m_fd},
    };
    for (const auto& [what, fd] : ours) {
        SCOPED_TRACE(what);
        // Numbers 0 to 2 are the standard streams, so this also rejects the -1 of a socket that
        // was never created.
        ASSERT_GE(fd, 3);
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }

    const std::string listed = m_dir + "/listed";
    const std::string system_command =
        std::string(Morvane::Testing::kListOwnDescriptors) + " > '" + listed + "'";
    const char* const ls_words[] = {"ls", "-ln", "/proc/self/fd"};
    struct Runner {
        const char* name;
        std::function<bool(Morvane::string&)> run;
    };
    // Three separate ways of starting a program, each asked for the descriptors that the started
    // program finds open.
    const Runner runners[] = {
        {"RunShellCommand",
         [](Morvane::string& out) {
             return RunShellCommand(Morvane::Testing::kListOwnDescriptors, out);
         }},
        {"RunProgram",
         [&](Morvane::string& out) { return RunProgram("/bin/ls", 3, ls_words, out); }},
        {"RunSystem",
         [&](Morvane::string& out) {
             // Its output is the test's own: the listing goes to a file.
             Morvane::string error;
             return RunSystem(system_command.c_str()) && ReadFile(listed.c_str(), out, error);
         }},
    };
    for (const Runner& runner : runners) {
        SCOPED_TRACE(runner.name);
        Morvane::string output;
        ASSERT_TRUE(runner.run(output)) << output.c_str();
        std::set<int> inherited = Morvane::Testing::ListedDescriptors(output.c_str());
        // The standard streams have to be in the listing, which also proves that there was one to
        // parse: an empty listing would otherwise pass as nothing inherited. After they and the
        // earlier descriptors are taken out, what remains was leaked by the code under test.
        for (int fd : {0, 1, 2}) EXPECT_EQ(inherited.erase(fd), 1u) << output.c_str();
        for (int fd : before) inherited.erase(fd);
        EXPECT_TRUE(inherited.empty()) << output.c_str();
    }
}

// ---------------------------------------------------------------------------
// Failures while sending

TEST_P(StreamPairTest, AHardWriteErrorClosesTheConnection) {
    StreamServer* server = Listen(GetParam());
    StreamClient client(-1, nullptr, &m_loop, "client");
    Events events;
    events.AttachTo(client);
    StreamClient* accepted = Connect(client, *server);
    ASSERT_NE(accepted, nullptr);

    // The peer goes away at once: a reset for TCP, a closed socket for UNIX.
    const linger hard{1, 0};
    if (GetParam() == AF_INET) {
        // Lingering switched on with a time of zero makes the close below send a reset instead of
        // an orderly end.
        ASSERT_EQ(setsockopt(accepted->m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    }
    // Called directly and not through Close, so the descriptor goes at once, without a pass in
    // which the other end could react. The accepted client is not used after this.
    accepted->HandleClose();
    // Only the write path may notice.
    client.m_read_suspended = true;
    // With reading suspended the client does not see the end of stream; the two passes that follow
    // confirm it before the write is tried.
    client.UpdateEvents();
    for (int i = 0; i < 2; ++i) m_loop.RunPass();
    ASSERT_EQ(events.close, 0);

    const std::vector<uint8_t> message = Pattern(5000, 7);
    ASSERT_EQ(client.write_socket(message.data(), 5000), 5000);
    ASSERT_TRUE(Pump([&] { return events.close == 1; }, 20));
    // Writing after a received reset fails with ECONNRESET, and writing to a UNIX socket whose
    // peer is closed fails with EPIPE.
    const int expected = GetParam() == AF_INET ? ECONNRESET : EPIPE;
    EXPECT_TRUE(
        m_capture.Has(5, Format("StreamClient::write() Failed: %s\n", std::strerror(expected))));
    EXPECT_TRUE(
        m_capture.Has(0, Format("StreamClient(client)::write - write error, closing connection: "
                                "%s\n",
                                std::strerror(expected))));
    EXPECT_EQ(client.m_fd, -1);
    EXPECT_TRUE(client.m_tx_queue.IsEmpty());
    for (int i = 0; i < 2; ++i) m_loop.RunPass();
    EXPECT_EQ(events.close, 1);
}

// Running out of buffers halfway must undo everything: buffers already taken go back to the pool,
// and the old tail keeps its length.
TEST_F(StreamSocketTest, ARunDryPoolQueuesNothingOfAMessage) {
    struct Case {
        int queued;     // bytes on the queue before
        int len;        // the message
        int allowance;  // buffers the pool can give
        bool accepted;
    };
    // 10000 bytes take six buffers, so an allowance of 5 fails only at the last one. With 1000
    // bytes queued, 756 of the 5000 fit the tail and 4244 remain; two buffers hold 3512, so a
    // third is needed.
    const Case cases[] = {
        {0, 10000, 3, false},  // needs six
        {0, 10000, 5, false},   {0, 10000, 6, true},
        {1000, 5000, 2, false},                        // 756 into the tail, then three
        {1000, 5000, 3, true},  {1000, 756, 0, true},  // the tail alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.queued << " " << c.len << " " << c.allowance);
        m_capture.ClearLines();
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        Fd peer(pair[1]);
        StreamClient client(pair[0], nullptr, &m_loop, "client");
        const std::vector<uint8_t> fill = Pattern(c.queued, 8);
        if (c.queued) {
            ASSERT_EQ(client.write_socket(fill.data(), c.queued), c.queued);
        }
        const std::vector<uint32_t> before = QueueLengths(client.m_tx_queue);
        // Taken after the fill, so that it counts the buffers which rightly stay on the queue.
        const uint32_t outstanding = Outstanding();

        g_allowance = c.allowance;
        Morvane::SetStreamBufferAllocator(LimitedAllocate);
        const std::vector<uint8_t> message = Pattern(c.len, 9);
        const int result = client.write_socket(message.data(), c.len);
        // Put back straight after the call, so the fill of the next row is not limited.
        Morvane::SetStreamBufferAllocator(nullptr);
        if (c.accepted) {
            EXPECT_EQ(result, c.len);
            continue;
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(QueueLengths(client.m_tx_queue), before);
        EXPECT_EQ(Outstanding(), outstanding) << "buffers taken for the message were kept";
        EXPECT_TRUE(m_capture.Has(0, Format("StreamClient(client)::write_socket - failed to alloc "
                                            "MssgBuf, drop message len %d\n",
                                            c.len)));
    }
}

// Without a buffer the client must not read, because bytes taken from the socket would have
// nowhere to go. Left in the kernel, they arrive on a later pass once buffers are available again.
TEST_F(StreamSocketTest, ARunDryPoolLeavesReceivedBytesInTheSocket) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Fd peer(pair[1]);
    StreamClient client(pair[0], nullptr, &m_loop, "client");
    // Unlike the write tests on a socketpair, this one needs the loop to watch the descriptor.
    ASSERT_TRUE(m_loop.AddHandler(&client));
    ASSERT_EQ(::write(peer.m_fd, "abc", 3), 3);

    g_allowance = 0;
    Morvane::SetStreamBufferAllocator(LimitedAllocate);
    // Exactly one pass without buffers; the data was already waiting in the socket before it.
    m_loop.RunPass();
    Morvane::SetStreamBufferAllocator(nullptr);
    EXPECT_TRUE(m_capture.Has(
        5, Format("StreamClient: Failed to alloc MssgBuf(%p)\n", static_cast<void*>(&client))));
    EXPECT_TRUE(client.m_rx_queue.IsEmpty());
    ASSERT_TRUE(Pump([&] { return !client.m_rx_queue.IsEmpty(); }));
    uint8_t got[8];
    ASSERT_EQ(client.Read(got, sizeof got), 3);
    EXPECT_EQ(std::memcmp(got, "abc", 3), 0);
}

// ---------------------------------------------------------------------------
// Bad input and set-up failures

TEST_F(StreamSocketTest, BadAddressTextsAreRefusedWithTheirTrace) {
    // Among them are an unknown family, the right family in lower case, a port above 65535 and a
    // UNIX address without a path.
    const char* const texts[] = {"", "TCP;1.2.3.4;5", "inet;1.2.3.4;5", "INET;10.0.0.1;70000",
                                 "UNIX;"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        m_capture.ClearLines();
        StreamClient client(-1, nullptr, &m_loop, "client");
        EXPECT_FALSE(client.init(text, ""));
        EXPECT_TRUE(
            m_capture.Has(-1, Format("StreamClient::init Failed to parse address: %s\n", text)));
        // The address is parsed before a socket is created, so there is no descriptor to clean up.
        EXPECT_EQ(client.m_fd, -1);
        // Here the remote address is valid, so the refusal has to come from the second argument,
        // the local address.
        EXPECT_FALSE(client.init("INET;127.0.0.1;1", text[0] ? text : "x"));
        EXPECT_TRUE(m_capture.Has(
            -1, Format("StreamClient::init Failed to parse address: %s\n", text[0] ? text : "x")));

        StreamServer server(&m_loop);
        EXPECT_FALSE(server.init(text));
        EXPECT_TRUE(
            m_capture.Has(-1, Format("StreamServer::init Failed to parse address: %s\n", text)));
    }
}

// The listening server holds the port, so a second server and a client that asks for it as its
// local address both fail at bind, inside init.
TEST_F(StreamSocketTest, BindFailuresAreTraced) {
    StreamServer* server = Listen(AF_INET);
    const Morvane::string taken = RemoteText(*server);

    StreamServer second(&m_loop);
    EXPECT_FALSE(second.init(taken));
    EXPECT_TRUE(m_capture.Has(0, Format("StreamServer: failed to bind socket to %s, %s\n",
                                        taken.c_str(), std::strerror(EADDRINUSE))));

    StreamClient client(-1, nullptr, &m_loop, "client");
    EXPECT_FALSE(client.init(taken, taken));
    EXPECT_TRUE(m_capture.Has(0, Format("StreamClient: failed to bind socket to %s, %s\n",
                                        taken.c_str(), std::strerror(EADDRINUSE))));
}

// Read has two results that are easily confused: -1 when there is nothing to read or an argument
// is bad, and 0 when the client is closing or no bytes were asked for.
TEST_F(StreamSocketTest, NullAndEmptyArgumentsNeverCrash) {
    // No descriptor.
    StreamClient idle(-1, nullptr, &m_loop, nullptr);
    uint8_t buf[8];
    EXPECT_EQ(idle.write_socket("abc", 3), -1);
    EXPECT_EQ(idle.Read(buf, sizeof buf), -1);
    EXPECT_EQ(idle.PopRx(), nullptr);
    EXPECT_TRUE(idle.IsReady());
    idle.UpdateEvents();
    idle.Close();
    EXPECT_EQ(idle.Read(buf, sizeof buf), 0) << "closing";

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Fd peer(pair[1]);
    StreamClient client(pair[0], nullptr, &m_loop, "client");
    ASSERT_TRUE(m_loop.AddHandler(&client));
    EXPECT_EQ(client.write_socket(nullptr, 10), -1);
    EXPECT_TRUE(
        m_capture.Has(0, "StreamClient(client)::write_socket - no data, drop message len 10\n"));
    EXPECT_EQ(client.write_socket(nullptr, 0), 0);
    EXPECT_TRUE(client.m_tx_queue.IsEmpty());
    EXPECT_EQ(client.Read(buf, sizeof buf), -1) << "nothing received";

    ASSERT_EQ(::write(peer.m_fd, "abcdef", 6), 6);
    ASSERT_TRUE(Pump([&] { return !client.m_rx_queue.IsEmpty(); }));
    // The refused calls must not use up any data: the next reads still return four bytes and then
    // the remaining "ef".
    EXPECT_EQ(client.Read(nullptr, 4), -1);
    EXPECT_EQ(client.Read(buf, -1), -1);
    EXPECT_EQ(client.Read(buf, 0), 0);
    // A read shorter than the buffer leaves the rest in place, so of six bytes two are left for
    // the following call.
    EXPECT_EQ(client.Read(buf, 4), 4);
    EXPECT_EQ(client.Read(buf, sizeof buf), 2);
    EXPECT_EQ(std::memcmp(buf, "ef", 2), 0);
    EXPECT_EQ(client.Read(buf, sizeof buf), -1);

    // A loop that is gone.
    auto gone = std::make_unique<EventLoop>();
    StreamServer* server = Listen(AF_INET);
    StreamClient orphan(-1, nullptr, gone.get(), "orphan");
    // The loop is destroyed before init is called. The client then has to find its loop pointer
    // null, and so refuse, rather than follow a stale one.
    gone.reset();
    EXPECT_FALSE(orphan.init(RemoteText(*server), ""));
    EXPECT_TRUE(m_capture.Has(-1, "StreamClient::init -- m_event_loop is NULL\n"));
}

TEST_P(StreamPairTest, HighPriorityRegistrationWorksTheSame) {
    auto* server = new StreamServer(&m_loop);
    // Stored by hand, since Listen would call the ordinary init; TearDown still deletes the
    // server.
    m_server = server;
    ASSERT_TRUE(server->InitHighPriority(ListenText(GetParam())));
    EXPECT_EQ(m_loop.HighHandler(server->m_fd), server);
    StreamClient client(-1, nullptr, &m_loop, "client");
    ASSERT_TRUE(client.InitHighPriority(RemoteText(*server), ""));
    EXPECT_EQ(m_loop.HighHandler(client.m_fd), &client);
    ASSERT_TRUE(Pump([&] { return server->m_clients.Count() == 1 && !client.m_connecting; }));
    StreamClient* accepted = server->m_clients.First()->m_value;
    // High priority is not handed on: the client accepted by such a server is registered as a
    // normal handler.
    EXPECT_EQ(m_loop.NormalHandler(accepted->m_fd), accepted);
    EXPECT_EQ(accepted->m_bind_addr, server->m_listen_addr);
    EXPECT_EQ(accepted->m_peer_addr.GetFamily(), GetParam());
    ASSERT_EQ(client.write_socket("hi", 2), 2);
    ASSERT_TRUE(Pump([&] { return !accepted->m_rx_queue.IsEmpty(); }));
}

TEST_F(StreamSocketTest, AUnixServerReplacesAStalePath) {
    const std::string path = UnixPath();
    // A plain file occupies the path, and bind alone would fail on any existing name. The server
    // has to remove it first, after which the same name refers to a socket.
    Fd stale(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
    ASSERT_GE(stale.m_fd, 0);
    StreamServer* server = Listen(AF_UNIX);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    delete server;
    m_server = nullptr;
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

}  // namespace
