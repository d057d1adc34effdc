// Arbitrary packets through the NAT layer in both directions, with VLAN 1
// translated behind 198.51.100.2, VLAN 2 left alone, port-forwarding rules on
// VLAN 1 and a few sessions made before the first input. The first byte
// sends the packet up (bit 0) instead of down, makes the neighbour refuse
// (bit 1), sends it a second time the other way with source and destination
// swapped (bit 2; coming up, toward the newest session's public end), and sweeps 40 s later (bit
// 3); the rest is the packet in the stack form, as much as fits a buffer.
//
// Checks that every buffer handed on is live and as long as it came, that
// every buffer is back in the pool after each input, that the session count
// is the table's length, that the pool's taken ports are exactly the ports of
// the sessions that took one, and that the ends of the newest sessions, looked
// up, give the first session of the newest-first walk with them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/nat_interface.h"
#include "net/config/rule_list.h"
#include "net/config/vlan_interface.h"
#include "net/nat/nat_layer.h"

namespace {

using namespace Morvane;
using Testing::Outstanding;

constexpr uint32_t kHeadroom = 128;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Neighbour : public Protocol {
  public:
    Neighbour() : Protocol("neighbour") {}
    bool PushUp(MssgBuf* buffer) override { return Take(buffer); }
    bool PushDown(MssgBuf* buffer) override { return Take(buffer); }
    bool Take(MssgBuf* buffer) {
        Check(buffer != nullptr && buffer->m_free == 0 && buffer->m_queue == nullptr);
        Check(buffer->m_length == m_expected_length);
        if (m_refuse) return false;
        MssgBuf::Release(buffer, "fuzz");
        return true;
    }
    uint32_t m_expected_length = 0;
    bool m_refuse = false;
};

// TCP 192.168.77.10:1025 -> 203.0.113.5:80, UDP to port 53, an echo request.
const uint8_t kTcp[44] = {0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x28, 0x00, 0x01, 0x40,
                          0x00, 0x40, 0x06, 0xf1, 0x16, 0xc0, 0xa8, 0x4d, 0x0a, 0xcb, 0x00,
                          0x71, 0x05, 0x04, 0x01, 0x00, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00,
                          0x00, 0x00, 0x00, 0x50, 0x02, 0x72, 0x10, 0xef, 0xc7, 0x00, 0x00};
const uint8_t kUdp[36] = {0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x20, 0x00, 0x01, 0x40, 0x00,
                          0x40, 0x11, 0xf0, 0xe3, 0xc0, 0xa8, 0x4d, 0x0a, 0xcb, 0x00, 0x71, 0x35,
                          0x9c, 0x40, 0x00, 0x35, 0x00, 0x0c, 0x06, 0x44, 0x12, 0x34, 0x01, 0x00};
const uint8_t kEcho[32] = {0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x1c, 0x00, 0x01, 0x40,
                           0x00, 0x40, 0x01, 0xf1, 0x27, 0xc0, 0xa8, 0x4d, 0x0a, 0xcb, 0x00,
                           0x71, 0x05, 0x08, 0x00, 0xf7, 0xbc, 0x00, 0x42, 0x00, 0x01};

struct World {
    World() : layer(&vlans, &nat, &rules) {
        Testing::SilenceTraces();
        SetClock(&clock);
        vlans.SetAddress(1, IpAddr(0xC6336402u));
        vlans.SetAddress(2, IpAddr(0xC6336403u));
        nat.SetEnabled(1, true);
        nat.SetIdleTimeout(1, 60000);
        nat.SetCloseTimeout(1, 30000);
        Check(
            options.Parse("[RULE_1_a]\nprotocol = 0\naddress = 192.168.77.30\nport_range = 0\n"
                          "[RULE_1_b]\nprotocol = 6\naddress = 192.168.77.20\n"
                          "port_range = 32768-40000\n"
                          "[RULE_1_c]\nprotocol = 17\naddress = 192.168.77.21\n"
                          "port_range = 53-1024\n",
                          false));
        Check(rules.Parse("RULE", &options));
        layer.SetManager(&timers);
        layer.SetUpper(&neighbour);
        layer.SetLower(&neighbour);
        Check(layer.Reload(nullptr));
        Send(false, kTcp, sizeof(kTcp));
        Send(false, kUdp, sizeof(kUdp));
        Send(false, kEcho, sizeof(kEcho));
    }

    void Send(bool up, const uint8_t* data, size_t size) {
        MssgBuf* buffer = MssgBuf::Allocate("fuzz", kHeadroom);
        Check(buffer != nullptr);
        const size_t room = MssgBuf::kDataSize - kHeadroom;
        const uint32_t length = static_cast<uint32_t>(size < room ? size : room);
        Check(buffer->Append(length, data));
        neighbour.m_expected_length = length;
        const bool taken = up ? layer.PushUp(buffer) : layer.PushDown(buffer);
        if (!taken) MssgBuf::Release(buffer, "fuzz");
    }

    void CheckTable() {
        uint32_t count = 0;
        uint32_t pooled = 0;
        for (NAT::Session* s = layer.Table()->First(); s; s = layer.Table()->Next(s)) {
            ++count;
            if (s->m_pooled) {
                ++pooled;
                Check(!NAT::IsPortFree(s->m_public.m_port));
            }
        }
        Check(count == layer.SessionCount());
        Check(count == layer.Stats().GetUInt("sessions"));
        CheckLookups();
        uint32_t taken = 0;
        for (uint32_t word = 0; word < NAT::kPoolWords; ++word)
            taken += static_cast<uint32_t>(__builtin_popcount(~NAT::PortPoolWord(word)));
        Check(taken == pooled);
    }

    // The ends of each of the newest sessions, looked up, give the first
    // session of the newest-first walk with those ends (the newest, since
    // the table grows across inputs and the walks cost its square). The
    // lookup's touch is undone, so that checking leaves the ageing as it was.
    void CheckLookups() {
        NAT::SessionTable* table = layer.Table();
        uint32_t checked = 0;
        for (NAT::Session* s = table->First(); s && checked < 64; s = table->Next(s), ++checked) {
            NAT::Session* out = table->First();
            while (!SameFlow(*out, *s, &NAT::Session::m_private)) out = table->Next(out);
            NAT::Session* in = table->First();
            while (!SameFlow(*in, *s, &NAT::Session::m_public)) in = table->Next(in);
            Check(LookUp(out, s->m_vlan_id, &s->m_private, nullptr, s->m_remote, s->m_protocol));
            Check(LookUp(in, s->m_vlan_id, nullptr, &s->m_public, s->m_remote, s->m_protocol));
        }
    }
    static bool SameFlow(const NAT::Session& a, const NAT::Session& b,
                         NAT::Endpoint NAT::Session::*local) {
        return a.m_vlan_id == b.m_vlan_id && a.m_protocol == b.m_protocol &&
               SameEnd(a.*local, b.*local) && SameEnd(a.m_remote, b.m_remote);
    }
    static bool SameEnd(const NAT::Endpoint& a, const NAT::Endpoint& b) {
        return a.m_address == b.m_address && a.m_port == b.m_port;
    }
    bool LookUp(NAT::Session* expected, uint16_t vlan, const NAT::Endpoint* private_end,
                const NAT::Endpoint* public_end, NAT::Endpoint remote, uint16_t key) {
        const uint32_t last_use = expected->m_last_use;
        const uint32_t timeout = expected->m_timeout;
        const NAT::Session* found =
            layer.Table()->Find(vlan, private_end, public_end, &remote, key, GetTickMs());
        expected->m_last_use = last_use;
        expected->m_timeout = timeout;
        return found == expected;
    }

    ManualClock clock;
    Testing::TestTimerManager timers;
    Config::VLANInterface vlans;
    Config::NATInterface nat;
    Config::RuleList rules;
    Options options;
    Neighbour neighbour;
    NAT::Layer layer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const uint8_t* packet = data + 1;
    const size_t length = size - 1;
    const uint32_t before = Outstanding();

    world.neighbour.m_refuse = (control & 2) != 0;
    world.Send((control & 1) != 0, packet, length);
    if ((control & 4) != 0 && length >= 24) {
        // The answer: addresses and ports swapped; coming up it is addressed
        // to the newest session's public end, so that it finds a session.
        uint8_t copy[MssgBuf::kDataSize];
        const size_t n = length < sizeof(copy) ? length : sizeof(copy);
        std::memcpy(copy, packet, n);
        uint8_t address[4];
        std::memcpy(address, copy + 16, 4);
        std::memcpy(copy + 16, copy + 20, 4);
        std::memcpy(copy + 20, address, 4);
        const size_t transport = 4 + (copy[4] & 0x0Fu) * 4u;
        const bool has_ports = transport + 4 <= n;
        if (has_ports) {
            uint8_t port[2];
            std::memcpy(port, copy + transport, 2);
            std::memcpy(copy + transport, copy + transport + 2, 2);
            std::memcpy(copy + transport + 2, port, 2);
        }
        const NAT::Session* newest = world.layer.Table()->First();
        if ((control & 1) != 0 && newest != nullptr) {
            const uint32_t public_address = newest->m_public.m_address.ToU32();
            for (int i = 0; i < 4; ++i)
                copy[20 + i] = static_cast<uint8_t>(public_address >> (24 - 8 * i));
            if (has_ports) {
                copy[transport + 2] = static_cast<uint8_t>(newest->m_public.m_port >> 8);
                copy[transport + 3] = static_cast<uint8_t>(newest->m_public.m_port);
            }
        }
        world.Send((control & 1) == 0, copy, n);
    }
    if ((control & 8) != 0) {
        world.clock.AdvanceMs(40000);
        world.timers.RunExpired();
    }
    world.neighbour.m_refuse = false;
    Check(Outstanding() == before);
    world.CheckTable();
    return 0;
}
