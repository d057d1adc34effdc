#include "net/nat/session_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Morvane::NAT::Endpoint;
using Morvane::NAT::Session;
using Morvane::NAT::SessionTable;

bool Same(const Endpoint& a, const Endpoint& b) {
    return a.m_address == b.m_address && a.m_port == b.m_port;
}

// The first session of the newest-first walk with these VLAN, endpoints and key.
const Session* FirstOnWalk(const SessionTable& table, uint16_t vlan, const Endpoint* private_end,
                           const Endpoint* public_end, const Endpoint& remote, uint16_t key) {
    for (const Session* s = table.First(); s != nullptr; s = table.Next(s)) {
        if (s->m_vlan_id != vlan || s->m_protocol != key || !Same(s->m_remote, remote)) continue;
        if (private_end && !Same(s->m_private, *private_end)) continue;
        if (public_end && !Same(s->m_public, *public_end)) continue;
        return s;
    }
    return nullptr;
}

// Keys drawn from a small space, so that many sessions share one (as echo
// sessions of several hosts toward one far end share their public end): the
// indexed lookups must answer what the walk answers, newest first, while
// sessions come and go.
TEST(NatSessionTable, IndexedLookupsAnswerAsTheNewestFirstWalk) {
    SessionTable table;
    std::mt19937 rng(30);
    auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    auto endpoint = [&pick](uint32_t base) {
        return Endpoint{IpAddr(base + pick(3)), static_cast<uint16_t>(pick(2) * 1000)};
    };
    std::vector<Session*> live;
    for (int round = 0; round < 2000; ++round) {
        if (live.empty() || pick(3) != 0) {
            Session s;
            s.m_vlan_id = static_cast<uint16_t>(1 + pick(2));
            s.m_private = endpoint(0xC0A84D00u);
            s.m_public = endpoint(0xC6336400u);
            s.m_remote = endpoint(0xCB007100u);
            s.m_protocol = pick(2) != 0 ? 6 : 0;
            s.m_timeout = s.m_idle_timeout = 100;
            Session* added = table.Add(s);
            ASSERT_NE(added, nullptr);
            live.push_back(added);
        } else {
            const uint32_t at = pick(static_cast<uint32_t>(live.size()));
            table.Delete(live[at]);
            live.erase(live.begin() + at);
        }
        const uint16_t vlan = static_cast<uint16_t>(1 + pick(2));
        const Endpoint local = endpoint(pick(2) != 0 ? 0xC0A84D00u : 0xC6336400u);
        const Endpoint remote = endpoint(0xCB007100u);
        const uint16_t key = pick(2) != 0 ? 6 : 0;
        const Session* out = FirstOnWalk(table, vlan, &local, nullptr, remote, key);
        EXPECT_EQ(table.Find(vlan, &local, nullptr, &remote, key, round), out) << round;
        const Session* in = FirstOnWalk(table, vlan, nullptr, &local, remote, key);
        EXPECT_EQ(table.Find(vlan, nullptr, &local, &remote, key, round), in) << round;
    }
}

}  // namespace
