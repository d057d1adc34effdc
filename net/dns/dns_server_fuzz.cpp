// DNS messages pushed into a server that holds pending forwards (c.d. and
// e.f. under IDs 2 and 3, sent to 10.0.0.53) and a cache entry (a.b.). The
// first byte picks the setup (bit 0: the message comes from the upstream
// server as a response, else from a client; bit 1: the server's timer ticks
// three seconds later); the rest is the DNS message, carried in a UDP
// datagram. Every packet the server sends must be a whole, consistent
// datagram, and no buffer may be left behind.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/random.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/dns/dns_server.h"
#include "net/dns/dns_test_frames.h"

namespace {

using namespace Morvane::DnsTestFrames;

constexpr uint32_t kOwn = 0xC0A84D01u;
constexpr uint32_t kClient = 0xC0A84D0Au;
constexpr uint32_t kPrimary = 0x0A000035u;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// IDs 1, 2, 3, ... and then a count, each block distinct.
uint16_t g_next_id = 1;
bool Ids(uint8_t* buffer, size_t length) {
    static uint64_t drawn = 0;
    for (size_t at = 0; at < length; ++at) buffer[at] = 0;
    for (size_t at = 0; at < length; at += 16) {
        ++drawn;
        buffer[at] = static_cast<uint8_t>(g_next_id >> 8);
        if (at + 1 < length) buffer[at + 1] = static_cast<uint8_t>(g_next_id);
        for (size_t i = 8; i < 16 && at + i < length; ++i)
            buffer[at + i] = static_cast<uint8_t>(drawn >> (8 * (i - 8)));
        ++g_next_id;
    }
    return true;
}

class Upper : public Protocol {
  public:
    Upper() : Protocol("upper") {}
    bool PushUp(MssgBuf* buffer) override {
        const uint8_t* data = buffer->Data();
        Check(buffer->m_length >= 44 && buffer->m_length <= 32 + Morvane::DNSServer::kMaxMessage);
        Check(data[0] == 0x00 && data[1] == 0x01 && data[2] == 0x08 && data[3] == 0x00);
        const uint32_t total = static_cast<uint32_t>(data[6] << 8 | data[7]);
        const uint32_t udp = static_cast<uint32_t>(data[28] << 8 | data[29]);
        Check(total + 4 == buffer->m_length && udp + 20 == total);
        std::vector<uint8_t> copy(data + 4, data + buffer->m_length);
        Check(Ipv4VerifyHeaderChecksum(copy.data()) && UdpVerifyChecksum(copy.data()));
        MssgBuf::Release(buffer, "upper");
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool silenced = (Morvane::Testing::SilenceTraces(), true);
    (void)silenced;
    if (size < 1 || size - 1 > 1700) return 0;
    static Morvane::ManualClock clock(1000000, 0);
    Morvane::SetClock(&clock);
    SetRngSourceForTest(&Ids);
    const uint32_t outstanding = Morvane::Testing::Outstanding();
    {
        Morvane::Testing::TestTimerManager timers;
        Morvane::Config::VLANInterface vlans;
        vlans.SetAddress(1, IpAddr(kOwn));
        Upper upper;
        Morvane::DNSServer server(1, &timers, &vlans);
        server.SetUpper(&upper);
        Options options;
        options.Parse(
            "[DNS]\ndns_enable = 1\ndns_primary_server_addr = 10.0.0.53\n"
            "dns_primary_server_name = ns1.lan\ndns_secondary_server_addr = 10.0.0.54\n"
            "dns_forward_queue_size = 8\ndns_cache_size = 4\n",
            false);
        server.Reload(*options.FindGroup("DNS"));
        g_next_id = 1;
        for (const char* name : {"a.b", "c.d", "e.f"}) {
            MssgBuf* query =
                Morvane::Testing::BufferOf(Frame(kClient, 40000, kOwn, Query(7, name)));
            if (!server.PushDown(query)) MssgBuf::Release(query, "fuzz");
        }
        MssgBuf* answer =
            Morvane::Testing::BufferOf(Frame(kPrimary, 53, kOwn, Answer(1, "a.b", {0x01020304})));
        if (!server.PushDown(answer)) MssgBuf::Release(answer, "fuzz");
        Check(server.Cache().Count() == 1 && server.Forwards().Count() == 2);

        const uint8_t setup = data[0];
        const Bytes message(data + 1, data + size);
        const Bytes frame = (setup & 1) != 0 ? Frame(kPrimary, 53, kOwn, message)
                                             : Frame(kClient, 40001, kOwn, message);
        MssgBuf* buffer = Morvane::Testing::BufferOf(frame);
        if (buffer != nullptr && !server.PushDown(buffer)) MssgBuf::Release(buffer, "fuzz");
        if ((setup & 2) != 0) {
            clock.AdvanceMs(3000);
            server.OnTimer();
        }
        Check(server.Forwards().Count() <= 8 && server.Cache().Count() <= 4);
        Check(server.Stats().GetUInt("forward_queue_count") == server.Forwards().Count());
        Check(server.Stats().GetUInt("cache_count") == server.Cache().Count());
    }
    Check(Morvane::Testing::Outstanding() == outstanding);
    SetRngSourceForTest(nullptr);
    Morvane::SetClock(nullptr);
    return 0;
}
