#include "net/nat/session_table.h"

#include <cstring>
#include <new>

namespace Morvane::NAT {

namespace {

uint32_t g_pool[kPoolWords];
uint32_t g_failing_allocations = 0;

bool InPool(uint16_t port) {
    return port >= kFirstPoolPort && uint32_t{port} - kFirstPoolPort < kPoolPorts;
}

void Take(uint32_t offset) { g_pool[offset >> 5] &= ~(uint32_t{1} << (offset & 31)); }

// The address bytes as they lie in memory: equal addresses give equal
// numbers on either byte order, without the byte swap of ToU32.
uint32_t RawAddress(const IpAddr& address) {
    uint32_t raw;
    std::memcpy(&raw, address.m_bytes, sizeof raw);
    return raw;
}

bool SameEndpoint(const Endpoint& a, const Endpoint& b) {
    return RawAddress(a.m_address) == RawAddress(b.m_address) && a.m_port == b.m_port;
}

bool Matches(const Session* session, uint16_t vlan_id, const Endpoint* private_end,
             const Endpoint* public_end, const Endpoint* remote, uint16_t protocol) {
    if (session->m_vlan_id != vlan_id || session->m_protocol != protocol) return false;
    if (private_end && !SameEndpoint(session->m_private, *private_end)) return false;
    if (public_end && !SameEndpoint(session->m_public, *public_end)) return false;
    return !remote || SameEndpoint(session->m_remote, *remote);
}

// Two multiplications, since every packet pays for it. The fields that vary
// most between flows (ports, the last address bytes) sit in the low bits,
// which a multiplication carries into every bit above them, and the bucket is
// taken from the top bits; the fold in between lets the high half of the
// first product reach them too.
uint32_t BucketOf(uint16_t vlan_id, const Endpoint& local, const Endpoint& remote,
                  uint16_t protocol) {
    const uint64_t addresses = uint64_t{local.m_address.ToU32()} << 32 | remote.m_address.ToU32();
    const uint64_t rest = uint64_t{vlan_id} << 48 | uint64_t{protocol} << 32 |
                          uint32_t{local.m_port} << 16 | remote.m_port;
    uint64_t h = addresses * 0x9E3779B97F4A7C15ull ^ rest;
    h ^= h >> 32;
    return static_cast<uint32_t>(h * 0xC2B2AE3D27D4EB4Full >> (64 - SessionTable::kBucketBits));
}

// The first session of one index's bucket with these VLAN, ends and key: the
// bucket chains newest first, so it is the walk's first match.
template <Endpoint Session::*kLocal, Session* Session::*kChain>
Session* Chained(Session* const* buckets, uint16_t vlan_id, const Endpoint& local,
                 const Endpoint& remote, uint16_t protocol) {
    for (Session* s = buckets[BucketOf(vlan_id, local, remote, protocol)]; s != nullptr;
         s = s->*kChain) {
        if (s->m_vlan_id == vlan_id && s->m_protocol == protocol &&
            SameEndpoint(s->*kLocal, local) && SameEndpoint(s->m_remote, remote))
            return s;
    }
    return nullptr;
}

void Unchain(Session** bucket, Session* session, Session* Session::*link) {
    for (Session** at = bucket; *at != nullptr; at = &((*at)->*link)) {
        if (*at == session) {
            *at = session->*link;
            return;
        }
    }
}

}  // namespace

void ResetPortPool() {
    for (uint32_t& word : g_pool) word = 0xFFFFFFFFu;
}

uint16_t AllocatePort(IpAddr source, uint16_t source_port, IpAddr destination,
                      uint16_t destination_port) {
    const uint32_t mixed = source.ToU32() ^ source_port ^ destination.ToU32() ^ destination_port;
    const uint32_t h = (mixed ^ mixed >> 8 ^ mixed >> 16 ^ mixed >> 24) & 0xFF;
    if (h != 0 && IsPortFree(static_cast<uint16_t>(kFirstPoolPort + h))) {
        Take(h);
        return static_cast<uint16_t>(kFirstPoolPort + h);
    }
    for (uint32_t word = 0; word < kPoolWords; ++word) {
        if (g_pool[word] == 0) continue;
        const uint32_t offset = word * 32 + static_cast<uint32_t>(__builtin_ctz(g_pool[word]));
        Take(offset);
        return static_cast<uint16_t>(kFirstPoolPort + offset);
    }
    return 0;
}

void FreePort(uint16_t port) {
    if (!InPool(port)) return;
    const uint32_t offset = uint32_t{port} - kFirstPoolPort;
    g_pool[offset >> 5] |= uint32_t{1} << (offset & 31);
}

bool IsPortFree(uint16_t port) {
    if (!InPool(port)) return false;
    const uint32_t offset = uint32_t{port} - kFirstPoolPort;
    return (g_pool[offset >> 5] >> (offset & 31) & 1) != 0;
}

uint32_t PortPoolWord(uint32_t index) { return index < kPoolWords ? g_pool[index] : 0; }

uint32_t Session::Remaining(uint32_t now) const {
    const uint32_t elapsed = now - m_last_use;
    return elapsed > m_timeout ? 0 : m_timeout - elapsed;
}

void Session::Touch(uint32_t now) {
    m_last_use = now;
    if (!IsClosing()) m_timeout = m_idle_timeout;
}

SessionTable::SessionTable()
    : m_out_buckets(new (std::nothrow) Session*[kBuckets]()),
      m_in_buckets(new (std::nothrow) Session*[kBuckets]()) {
    ResetPortPool();
    if (!m_out_buckets || !m_in_buckets) {
        m_out_buckets.reset();
        m_in_buckets.reset();
    }
}

SessionTable::~SessionTable() {
    Session* session = m_sentinel.m_next;
    while (session != &m_sentinel) {
        Session* next = session->m_next;
        delete session;
        session = next;
    }
}

Session* SessionTable::Add(const Session& session) {
    if (g_failing_allocations > 0) {
        --g_failing_allocations;
        return nullptr;
    }
    Session* added = new (std::nothrow) Session(session);
    if (added == nullptr) return nullptr;
    added->m_out_chain = nullptr;
    added->m_in_chain = nullptr;
    added->m_prev = &m_sentinel;
    added->m_next = m_sentinel.m_next;
    m_sentinel.m_next->m_prev = added;
    m_sentinel.m_next = added;
    if (m_out_buckets) {
        Session** out = &m_out_buckets[BucketOf(added->m_vlan_id, added->m_private, added->m_remote,
                                                added->m_protocol)];
        added->m_out_chain = *out;
        *out = added;
        Session** in = &m_in_buckets[BucketOf(added->m_vlan_id, added->m_public, added->m_remote,
                                              added->m_protocol)];
        added->m_in_chain = *in;
        *in = added;
    }
    return added;
}

void SessionTable::Delete(Session* session) {
    if (session == nullptr || session == &m_sentinel) return;
    if (session->m_pooled) FreePort(session->m_public.m_port);
    if (m_out_buckets) {
        Unchain(&m_out_buckets[BucketOf(session->m_vlan_id, session->m_private, session->m_remote,
                                        session->m_protocol)],
                session, &Session::m_out_chain);
        Unchain(&m_in_buckets[BucketOf(session->m_vlan_id, session->m_public, session->m_remote,
                                       session->m_protocol)],
                session, &Session::m_in_chain);
    }
    session->m_prev->m_next = session->m_next;
    session->m_next->m_prev = session->m_prev;
    delete session;
}

Session* SessionTable::Walk(uint16_t vlan_id, const Endpoint* private_end,
                            const Endpoint* public_end, const Endpoint* remote,
                            uint16_t protocol) const {
    for (Session* session = First(); session != nullptr; session = Next(session)) {
        if (Matches(session, vlan_id, private_end, public_end, remote, protocol)) return session;
    }
    return nullptr;
}

Session* SessionTable::Find(uint16_t vlan_id, const Endpoint* private_end,
                            const Endpoint* public_end, const Endpoint* remote, uint16_t protocol,
                            uint32_t now) {
    Session* found = nullptr;
    if (m_out_buckets && remote && (private_end != nullptr) != (public_end != nullptr)) {
        if (private_end) {
            found = Chained<&Session::m_private, &Session::m_out_chain>(
                m_out_buckets.get(), vlan_id, *private_end, *remote, protocol);
        } else {
            found = Chained<&Session::m_public, &Session::m_in_chain>(
                m_in_buckets.get(), vlan_id, *public_end, *remote, protocol);
        }
    } else {
        found = Walk(vlan_id, private_end, public_end, remote, protocol);
    }
    if (found != nullptr) found->Touch(now);
    return found;
}

void FailSessionAllocationsForTest(uint32_t n) { g_failing_allocations = n; }

}  // namespace Morvane::NAT
