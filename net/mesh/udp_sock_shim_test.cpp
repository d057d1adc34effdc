/*
 * Covers the UDP shim in two ways. The first tests hand datagrams straight to its receive handler,
 * with a recorder as the layer above, and check copies, drops, counters, traces and the console
 * without opening a socket. The last two run inside a network namespace, where real datagrams
 * cross the loopback: up through shim, deaggregator and mesh layer, and down from the mesh layer
 * in mode 1 through a sending shim. Buffer ownership is checked throughout against the pool's
 * count of outstanding buffers.
 */
#include "net/mesh/udp_sock_shim.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/options.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/mesh/deaggronator.h"
#include "net/mesh/mesh_ip_layer.h"

namespace {

using Morvane::Deaggronator;
using Morvane::MeshIPLayer;
using Morvane::UdpSockShim;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::Format;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TraceCapture;
using Recorder = Morvane::Testing::RecordingProtocol;

// n bytes counting up from first.
Bytes Counting(size_t n, uint8_t first) {
    Bytes bytes(n);
    // Wraps past 255: counting from 3, byte 252 is 255 and byte 253 is 0. Neighbouring bytes
    // always differ, so a shifted copy does not compare equal.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

std::vector<int32_t> Counters(ParamSet& set) {
    std::vector<int32_t> counters;
    // In index order, so one comparison covers the counters that must stay still as well as those
    // that move.
    for (uint32_t i = 0; i < set.Count(); ++i) counters.push_back(set.GetInt(static_cast<int>(i)));
    return counters;
}

// A datagram as the receive socket hands it over.
void Deliver(UdpSockShim& shim, const Bytes& datagram) {
    // Lives only for this call. What a recorder holds afterwards can match the datagram only if
    // the shim copied the bytes.
    Morvane::TxRx_buf received(static_cast<int>(datagram.size()));
    received.Fill(datagram.data(), static_cast<int>(datagram.size()));
    shim.OnRxDatafromSbc(&received);
}

std::string Console(UdpSockShim& shim, RecordingWritable& out, std::vector<const char*> words) {
    UdpSockShim::Command(&shim, &out, static_cast<int>(words.size()), words.data());
    // Takes the text out, so the next command's output is compared on its own.
    return out.Take();
}

TEST(UdpSockShim, ReloadWithoutAGroupKeepsTheDefaultsAndOpensNothing) {
    UdpSockShim shim(0);
    EXPECT_STREQ(shim.GetName().c_str(), "UdpSockShim");
    EXPECT_STREQ(shim.RxSocket().Name().c_str(), "DATA_RX_RMT");
    EXPECT_STREQ(shim.TxSocket().Name().c_str(), "DATA_TX_RMT");
    RecordingWritable out;
    // Two values are moved off their defaults first; otherwise the check after Reload would pass
    // even if it reset nothing.
    Console(shim, out, {"udpsockshim", "params", "set", "data_rmt_port", "77"});
    Console(shim, out, {"udpsockshim", "params", "set", "dump_hex", "1"});

    // No group means the defaults and no socket, and still true.
    EXPECT_TRUE(shim.Reload(nullptr));
    EXPECT_EQ(shim.RxSocket().Fd(), -1);
    EXPECT_EQ(shim.TxSocket().Fd(), -1);
    EXPECT_EQ(Console(shim, out, {"udpsockshim", "params"}),
              "Mode = RX\n"
              "data_rmt_listener = \"192.168.11.101\"\n"
              "data_rmt_port = 2908\n"
              "dump_hex = 0\n");
}

TEST(UdpSockShim, APortOutsideUdpsRangeOpensNothing) {
    TraceCapture capture;
    Options options;
    // 65536 is the first value past the range and would become port 0 if cut to 16 bits.
    ASSERT_TRUE(
        options.Parse("[OOB]\ndata_rmt_listener = 127.0.0.1\ndata_rmt_port = 65536\n", false));
    UdpSockShim shim(0);
    // True although nothing opens: the bad port shows in the trace and in the closed socket.
    EXPECT_TRUE(shim.Reload(options.FindGroup("OOB")));
    EXPECT_EQ(shim.RxSocket().Fd(), -1);
    EXPECT_TRUE(capture.Has(0, "UdpSockShim - data_rmt_port 65536 is not a UDP port\n"));
}

// A receiving shim under a recorder that keeps what it takes. Each test ends with a check that no
// buffer was lost.
class UdpSockShimReceive : public ::testing::Test {
  protected:
    void SetUp() override {
        m_shim.SetUpper(&m_upper);
        m_outstanding = Outstanding();
    }
    void TearDown() override {
        // The recorder's buffers count as outstanding, so they go back before the comparison.
        m_upper.Clear();
        EXPECT_EQ(Outstanding(), m_outstanding);
    }

    UdpSockShim m_shim{0};
    Recorder m_upper{"DeAggronator"};
    uint32_t m_outstanding = 0;
};

// The buffer holds 1756 bytes, 128 of them headroom: 1628 fit, 1629 do not
// and are never copied.
TEST_F(UdpSockShimReceive, ADatagramFillsOneBufferOrIsDroppedWhole) {
    const Bytes full = Counting(1628, 3);
    Deliver(m_shim, full);
    ASSERT_EQ(m_upper.m_taken.size(), 1u);
    // The largest datagram that fits arrives complete, up to its last byte.
    EXPECT_EQ(m_upper.Only(), full);
    EXPECT_EQ(m_upper.m_taken[0]->m_headroom, 128u);
    // num_rx, num_rx_fail, num_rx_byte, num_tx, num_tx_fail, prev, curr
    EXPECT_EQ(Counters(m_shim.Stats()), (std::vector<int32_t>{1, 0, 1628, 0, 0, 0, 0}));

    // Includes the one buffer the recorder still keeps, so the drops below are measured against 1
    // in use, not against an empty start.
    const uint32_t in_use = Outstanding();
    // One byte over, then far over: both are dropped before a buffer is pushed.
    Deliver(m_shim, Counting(1629, 3));
    Deliver(m_shim, Counting(4000, 3));
    EXPECT_EQ(Outstanding(), in_use);
    EXPECT_EQ(m_upper.m_offered, 1);
    // Two failures more, while the byte count stays at 1628: dropped bytes are not counted.
    EXPECT_EQ(Counters(m_shim.Stats()), (std::vector<int32_t>{1, 2, 1628, 0, 0, 0, 0}));

    // The shim still works after the drops, and the smallest datagram adds one byte: 1628 + 1 =
    // 1629.
    Deliver(m_shim, {0x7E});
    EXPECT_EQ(m_upper.Last(), (Bytes{0x7E}));
    EXPECT_EQ(Counters(m_shim.Stats()), (std::vector<int32_t>{2, 2, 1629, 0, 0, 0, 0}));
}

TEST_F(UdpSockShimReceive, ARefusedOrUnwiredPushIsCountedAndReleased) {
    m_upper.m_refuse = true;
    Deliver(m_shim, {1, 2, 3});
    ASSERT_EQ(m_upper.m_refused.size(), 1u);
    // The pointer is looked at after the shim released it: 1 means the buffer is back in the pool.
    EXPECT_EQ(m_upper.m_refused[0]->m_free, 1);
    EXPECT_EQ(Counters(m_shim.Stats()), (std::vector<int32_t>{0, 1, 0, 0, 0, 0, 0}));

    // With no layer above, the result is the same as a refusal: one failure and no bytes.
    UdpSockShim alone(0);
    Deliver(alone, {1, 2, 3});
    EXPECT_EQ(Counters(alone.Stats()), (std::vector<int32_t>{0, 1, 0, 0, 0, 0, 0}));
    // Must simply return; there is no datagram to count.
    alone.OnRxDatafromSbc(nullptr);
}

TEST_F(UdpSockShimReceive, TracesTheSizeOnTheChannelAndDumpsWhenAsked) {
    TraceCapture capture;
    RecordingWritable session;
    // Level 5 is the level the shim traces at, so this session just qualifies.
    EXPECT_EQ(Console(m_shim, session, {"udpsockshim", "debug", "5"}),
              "Enabling UdpSockShim Output (DebugLevel:5)\n");
    Deliver(m_shim, {0x41, 0x42});
    EXPECT_EQ(session.Take(), "UdpSockShim::OnRxDatafromSbc Message size=0x2\n");
    // The size line goes to the sessions on the shim's own channel, not to the general trace,
    // which the capture watches.
    EXPECT_TRUE(capture.empty());

    m_shim.Params().SetInt(UdpSockShim::kDumpHex, 1);
    // One byte more than a dump row of 16, to show how a short last row is laid out.
    Deliver(m_shim, Counting(17, 0x41));
    EXPECT_EQ(session.Take(), "UdpSockShim::OnRxDatafromSbc Message size=0x11\n");
    // The dump takes the other route, into the general trace. In the second row 52 blanks follow
    // "51", which puts its bracket under the one above.
    EXPECT_EQ(capture.text(),
              "0000: 41 42 43 44 - 45 46 47 48 - 49 4A 4B 4C - 4D 4E 4F 50 [ABCDEFGHIJKLMNOP]\n"
              "0010: 51" +
                  std::string(52, ' ') + "[Q]\n");
    // A member below level 5 hears nothing of it; the dump goes on regardless.
    Console(m_shim, session, {"udpsockshim", "debug", "4"});
    session.Clear();
    Deliver(m_shim, {0x41});
    EXPECT_EQ(session.m_text, "");
    // The three datagrams were all taken by the recorder, which still holds them; tracing and
    // dumping cost no buffer.
    EXPECT_EQ(Outstanding(), m_outstanding + 3);
}

TEST(UdpSockShim, PushDownWithoutAnOpenSocketFailsAndLeavesTheBuffer) {
    UdpSockShim shim(1);
    RecordingWritable session;
    // Joins the channel directly, without the console.
    shim.Trace().AddMember(5, &session);
    MssgBuf* buffer = BufferOf({1, 2, 3});
    ASSERT_NE(buffer, nullptr);
    // The transmit socket was never opened, so the write cannot take the 3 bytes.
    EXPECT_FALSE(shim.PushDown(buffer));
    // 0 means still in use: after a failed push the buffer is the caller's, who releases it below.
    EXPECT_EQ(buffer->m_free, 0);
    MssgBuf::Release(buffer, "test");
    EXPECT_FALSE(shim.PushDown(nullptr));
    // A single line and a single failure: the null push above neither traces nor counts.
    EXPECT_EQ(session.m_text, "UdpSockShim::PushUp length = 3 return value = 0\n");
    EXPECT_EQ(Counters(shim.Stats()), (std::vector<int32_t>{0, 0, 0, 0, 1, 0, 0}));
}

TEST(UdpSockShim, ConsoleTranscript) {
    // One shim per role; the only difference the console shows is the mode line.
    UdpSockShim receiver(0), sender(1);
    RecordingWritable out;
    EXPECT_EQ(Console(receiver, out, {"udpsockshim"}), "Usage:\tparams|stats|debug [on|off|level]");
    EXPECT_EQ(Console(sender, out, {"udpsockshim", "params"}),
              "Mode = TX\n"
              "data_rmt_listener = \"192.168.11.101\"\n"
              "data_rmt_port = 2908\n"
              "dump_hex = 0\n");
    // The mode line comes before whatever the parameter set prints, also for a single key.
    EXPECT_EQ(Console(receiver, out, {"udpsockshim", "params", "show", "data_rmt_port"}),
              "Mode = RX\ndata_rmt_port = 2908\n");
    EXPECT_EQ(
        Console(receiver, out, {"udpsockshim", "params", "set", "data_rmt_listener", "10.0.0.9"}),
        "Mode = RX\ndata_rmt_listener = \"10.0.0.9\"\n");
    EXPECT_EQ(Console(receiver, out, {"udpsockshim", "stats"}),
              "num_rx = 0\n"
              "num_rx_fail = 0\n"
              "num_rx_byte = 0\n"
              "num_tx = 0\n"
              "num_tx_fail = 0\n"
              "rx_sock_buff_size_prev = 0\n"
              "rx_sock_buff_size_curr = 0\n");
    // Statistics can be set from the console like parameters, and the new value is echoed.
    EXPECT_EQ(Console(receiver, out, {"udpsockshim", "stats", "set", "num_rx", "4"}),
              "num_rx = 4\n");

    EXPECT_EQ(Console(receiver, out, {"udpsockshim", "debug", "7"}),
              "Enabling UdpSockShim Output (DebugLevel:7)\n");
    EXPECT_EQ(receiver.Trace().GetLevel(&out), 7);
    // Joining again replaces level 7 with the default 3 instead of adding a second entry.
    EXPECT_EQ(Console(receiver, out, {"udpsockshim", "debug", "on"}),
              "Enabling UdpSockShim Output (DebugLevel:3)\n");
    EXPECT_EQ(receiver.Trace().GetLevel(&out), 3);
    // The session was the only member, so the channel is empty afterwards.
    EXPECT_EQ(Console(receiver, out, {"udpsockshim", "debug", "off"}), "Disabling member trace\n");
    EXPECT_TRUE(receiver.Trace().IsEmpty());

    // Words it does not know, "debug" alone and a level that is no number do nothing.
    EXPECT_EQ(Console(receiver, out, {"udpsockshim", "debug"}), "");
    EXPECT_EQ(Console(receiver, out, {"udpsockshim", "debug", "loud"}), "");
    // A sign is not a digit, so this is refused as a word, not taken as a low level.
    EXPECT_EQ(Console(receiver, out, {"udpsockshim", "debug", "-2"}), "");
    EXPECT_EQ(Console(receiver, out, {"udpsockshim", "queue"}), "");
    EXPECT_TRUE(receiver.Trace().IsEmpty());
    // A negative count stands for a request for help and shows the usage, even without words.
    EXPECT_EQ(UdpSockShim::Command(&receiver, &out, -1, nullptr), 0);
    EXPECT_EQ(out.Take(), "Usage:\tparams|stats|debug [on|off|level]");
    EXPECT_EQ(UdpSockShim::Command(nullptr, &out, 1, nullptr), 0);
}

// ---------------------------------------------------------------------------
// Real datagrams, in a network namespace of the test's own.

constexpr uint16_t kMeshPort = 2908;

// A plain UDP socket on 127.0.0.1 at the port (0: the kernel's pick); -1 on failure.
int BoundSocket(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // One condition covers both failures, so the descriptor is closed only if there is one.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

bool SendTo(int fd, uint16_t port, const Bytes& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    // True only when the whole datagram was handed to the kernel.
    return sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                  sizeof(to)) == static_cast<ssize_t>(datagram.size());
}

int RcvBufOf(int fd) {
    // Read here without the shim's help, so its recorded sizes are checked against an independent
    // reading.
    int size = -1;
    socklen_t length = sizeof(size);
    return getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) == 0 ? size : -1;
}

// Loop passes until done, each waiting at most 100 ms; bounded at 2 s.
bool RunUntil(EventLoop& loop, const std::function<bool()>& done) {
    // The condition is tested before each pass, so a goal already reached costs no wait: 20 passes
    // of 100 ms make the 2 s. The last test after the loop counts what the final pass brought.
    for (int pass = 0; pass < 20 && !done(); ++pass) loop.RunPass();
    return done();
}

// For counters whose split does not matter to the test, only their sum.
int32_t Total(ParamSet& set) {
    int32_t total = 0;
    for (int32_t counter : Counters(set)) total += counter;
    return total;
}

// shim -> deaggronator -> mesh IP layer -> a sink in place of the LAN router layer.
TEST(UdpSockShimNamespace, DatagramsTravelUpThroughTheMeshChain) {
    // The body returns a different number at each step that can fail, and 0 at the end, so the
    // status alone names the step. The namespace keeps the fixed port clear of the host's own
    // sockets.
    const int status = Morvane::Testing::RunInNetworkNamespace([] {
        EventLoop loop;
        // Taken outside the inner block, whose end destroys the chain and the sink before the
        // count is compared.
        const uint32_t outstanding = Outstanding();
        {
            // Wired by hand from the bottom up, each layer told only of the one above it.
            UdpSockShim shim(0);
            Deaggronator deaggronator;
            MeshIPLayer mesh(0);
            Recorder router("Router-Layer");
            shim.SetUpper(&deaggronator);
            deaggronator.SetUpper(&mesh);
            mesh.SetUpper(&router);
            // Set before Reload, so that opening the socket can register it with this loop; the
            // handler check below depends on it.
            shim.RxSocket().SetEventLoop(&loop);
            RecordingWritable session;
            shim.Trace().AddMember(5, &session);

            // What a fresh socket of this namespace starts with.
            const int plain = BoundSocket(0);
            if (plain < 0) return 1;
            const int initial = RcvBufOf(plain);

            Options options;
            // The port is left out on purpose: the default of 2908 has to match kMeshPort for
            // anything to arrive.
            if (!options.Parse("[OOB]\ndata_rmt_listener = 127.0.0.1\n", false)) return 2;
            if (!shim.Reload(options.FindGroup("OOB"))) return 3;
            const int fd = shim.RxSocket().Fd();
            if (fd < 0 || loop.NormalHandler(fd) != &shim.RxSocket()) return 4;
            // The first reading must equal that of an untouched socket, the second what the kernel
            // reports now.
            const int prev = shim.Stats().GetInt(UdpSockShim::kRxSockBuffSizePrev);
            const int curr = shim.Stats().GetInt(UdpSockShim::kRxSockBuffSizeCurr);
            if (prev != initial || curr != RcvBufOf(fd)) return 5;
            // Raised as far as the kernel lets it, never lowered.
            if (initial < UdpSockShim::kRxSocketBuffer && curr <= prev) return 6;

            // Two packets aggregated, the second padded by 2.
            const Bytes two = {0x00, 0x00, 0x00, 0x03, 0x45, 0x00, 0x01, 0x80,
                               0x00, 0x00, 0x02, 0x45, 0x02, 0xEE, 0xEE};
            // One packet filling the datagram to 1628 bytes: 4 + 1624.
            const Bytes fits = Cat({{0x00, 0x00, 0x06, 0x58}, Counting(1624, 9)});
            // 4 + 1625 = 1629 bytes, one more than fits. Its header is consistent, so the length
            // alone is the reason for the drop.
            const Bytes too_long = Cat({{0x00, 0x00, 0x06, 0x59}, Counting(1625, 9)});
            if (!SendTo(plain, kMeshPort, two)) return 7;
            // One datagram of 15 bytes has to yield two packets: 4 + 3, then 4 + 2 and 2 of
            // padding, which must not reach the router.
            if (!RunUntil(loop, [&] { return router.m_taken.size() == 2; })) return 8;
            if (router.Packets() != std::vector<Bytes>{{0x45, 0x00, 0x01}, {0x45, 0x02}}) return 9;
            if (!SendTo(plain, kMeshPort, fits)) return 10;
            if (!RunUntil(loop, [&] { return router.m_taken.size() == 3; })) return 11;
            if (router.Last() != Counting(1624, 9)) return 12;
            if (!SendTo(plain, kMeshPort, too_long)) return 13;
            // Waits on the failure counter, as nothing arrives above to wait for.
            if (!RunUntil(loop, [&] { return shim.Stats().GetInt(UdpSockShim::kNumRxFail) == 1; }))
                return 14;
            // The router refuses: the mesh layer counts it and the deaggronator drops it.
            router.m_refuse = true;
            // The shim counts this datagram as received: the deaggregator took its buffer, and the
            // refusal happens further up.
            if (!SendTo(plain, kMeshPort, {0x00, 0x00, 0x00, 0x01, 0x45})) return 15;
            // Offers, not packets taken: three were kept and the fourth is refused.
            if (!RunUntil(loop, [&] { return router.m_offered == 4; })) return 16;
            close(plain);

            // num_rx, num_rx_fail, num_rx_byte, num_tx, num_tx_fail, prev, curr
            if (Counters(shim.Stats()) !=
                std::vector<int32_t>{3, 1, 15 + 1628 + 5, 0, 0, prev, curr})
                return 17;
            // num_tx, num_tx_fail, num_rx, num_rx_fail
            if (Counters(mesh.Stats()) != std::vector<int32_t>{0, 0, 3, 1}) return 18;
            // Four packets went through the deaggregator: two from the first datagram, one each
            // from the second and the last. The oversized one never got that far.
            if (Total(deaggronator.Stats()) != 4) return 19;
            // The size is traced before the length check, so the dropped datagram shows too: 0x65d
            // is 1629.
            if (session.m_text !=
                "UdpSockShim::OnRxDatafromSbc Message size=0xf\n"
                "UdpSockShim::OnRxDatafromSbc Message size=0x65c\n"
                "UdpSockShim::OnRxDatafromSbc Message size=0x65d\n"
                "UdpSockShim::OnRxDatafromSbc Message size=0x5\n")
                return 20;
            RecordingWritable out;
            // The same counters through the console: 15 + 1628 + 5 = 1648 bytes in three
            // datagrams.
            if (Console(shim, out, {"udpsockshim", "stats"}) !=
                Format("num_rx = 3\n"
                       "num_rx_fail = 1\n"
                       "num_rx_byte = 1648\n"
                       "num_tx = 0\n"
                       "num_tx_fail = 0\n"
                       "rx_sock_buff_size_prev = %d\n"
                       "rx_sock_buff_size_curr = %d\n",
                       prev, curr))
                return 21;
        }
        // Every buffer went back: the three the sink kept with it, the rest on the way.
        if (Outstanding() != outstanding) return 22;
        return 0;
    });
    // A host that cannot give a namespace is a matter of the environment, not a failed step.
    if (status == Morvane::Testing::kNoNamespace)
        MRV_SKIP_UNLESS_CI() << "no network namespace here";
    EXPECT_EQ(status, 0) << "the step that failed";
}

TEST(UdpSockShimNamespace, TheSendingRoleSendsEachBufferAsOneDatagram) {
    const int status = Morvane::Testing::RunInNetworkNamespace([] {
        EventLoop loop;
        // Bound before the shim sends, so no datagram finds the port without a listener.
        const int listener = BoundSocket(kMeshPort);
        if (listener < 0) return 1;
        UdpSockShim shim(1);
        shim.TxSocket().SetEventLoop(&loop);
        Options options;
        if (!options.Parse("[OOB]\ndata_rmt_listener = 127.0.0.1\n", false)) return 2;
        if (!shim.Reload(options.FindGroup("OOB"))) return 3;
        // The role opens its own socket and leaves the other closed.
        if (shim.RxSocket().Fd() != -1 || shim.TxSocket().Fd() < 0) return 4;

        // Mode 1 sends what is pushed up back down, which makes PushUp the entry to the sending
        // path.
        MeshIPLayer mesh(1);
        mesh.SetLower(&shim);
        // A short packet and one of 1628 bytes, the most the receiving role would accept.
        const Bytes packets[] = {{0x00, 0x01, 0x08, 0x00, 0x45, 0x00}, Counting(1628, 1)};
        for (const Bytes& packet : packets) {
            MssgBuf* buffer = BufferOf(packet);
            if (buffer == nullptr) return 5;
            // Turned down by the mesh layer in mode 1, sent by the shim, released.
            if (!mesh.PushUp(buffer) || buffer->m_free != 1) return 6;
            // The buffer is already released here; the loop runs until the socket has nothing left
            // queued.
            if (!RunUntil(loop, [&] { return shim.TxSocket().QueueDepth() == 0; })) return 7;
            pollfd ready{listener, POLLIN, 0};
            // Bounded at 2 s, so a datagram that never comes fails the step instead of hanging the
            // test.
            if (poll(&ready, 1, 2000) != 1) return 8;
            // Larger than the longest packet, so surplus bytes would be seen and not cut off by
            // recv.
            uint8_t got[2048];
            const ssize_t n = recv(listener, got, sizeof(got), 0);
            // The error is checked first, because a negative count would make no valid range.
            // Equality with the packet proves one datagram per buffer, with nothing added.
            if (n < 0 || Bytes(got, got + n) != packet) return 9;
        }
        // Two sent and none failed. The buffer sizes stay at 0, as they are recorded only when the
        // receive socket opens.
        if (Counters(shim.Stats()) != std::vector<int32_t>{0, 0, 0, 2, 0, 0, 0}) return 10;
        if (Counters(mesh.Stats()) != std::vector<int32_t>{2, 0, 0, 0}) return 11;
        close(listener);
        return 0;
    });
    if (status == Morvane::Testing::kNoNamespace)
        MRV_SKIP_UNLESS_CI() << "no network namespace here";
    EXPECT_EQ(status, 0) << "the step that failed";
}

}  // namespace
