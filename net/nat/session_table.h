// The translation state of NAT: NAT::Session, one flow between a LAN host and
// a far end on the satellite side, NAT::SessionTable, the layer's list of
// them, and the public-port pool that outbound flows draw their ports from.
//
// The table is a circular doubly linked list around a sentinel that is never
// shown, matched or aged; new sessions go in right after it, so every walk
// meets the newest session first and the first match of a lookup is the
// newest one. Two hash indexes, by (private end, remote end) for outbound
// lookups and by (public end, remote end) for inbound ones, keep the lookups
// of every packet off the walk: each bucket chains its sessions newest first
// too, and all sessions of one key share a bucket, so a bucket's first match
// is the walk's first match.
//
// The pool holds ports 32768 to 34815 for the whole process, one bit per port
// in 64 words, a set bit meaning free: port p is bit (p - 32768) & 31 of word
// (p - 32768) >> 5. Only sessions whose port was taken from the pool give it
// back; a session made by an inbound rule uses the packet's own port.
//
// Everything here runs on the event-loop thread; the pool is unguarded.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/ip_addr.h"

namespace Morvane::NAT {

inline constexpr uint16_t kFirstPoolPort = 32768;
inline constexpr uint32_t kPoolPorts = 2048;
inline constexpr uint32_t kPoolWords = kPoolPorts / 32;

// Every pool port free.
void ResetPortPool();
// The port for an outbound flow: 32768 + h when h, the XOR of the four bytes
// of (source ^ source port ^ destination ^ destination port), is not 0 and
// that port is free, else the lowest free port; 0 when none is free.
uint16_t AllocatePort(IpAddr source, uint16_t source_port, IpAddr destination,
                      uint16_t destination_port);
// Nothing for a port outside the pool.
void FreePort(uint16_t port);
bool IsPortFree(uint16_t port);
// Word i of the pool (a set bit = free); 0 for an index beyond it.
uint32_t PortPoolWord(uint32_t index);

struct Endpoint {
    IpAddr m_address;
    uint16_t m_port = 0;
};

class Session {
  public:
    // The time left at tick now: 0 once more than the current timeout has
    // passed since the last use (the u32 difference, so the wrap is harmless).
    uint32_t Remaining(uint32_t now) const;
    // Last use now; an open session gets its idle timeout back, a closing one
    // stays closing.
    void Touch(uint32_t now);
    void MarkClosing() { m_timeout = m_close_timeout; }
    bool IsClosing() const { return m_timeout <= m_close_timeout; }

    uint16_t m_vlan_id = 1;
    Endpoint m_private;       // the LAN host
    Endpoint m_public;        // the VLAN's satellite-side address and the port used there
    Endpoint m_remote;        // the far end
    uint16_t m_protocol = 0;  // 6 TCP, 17 UDP, 0 any other protocol (ports 0)
    uint32_t m_last_use = 0;  // tick in ms
    uint32_t m_timeout = 0;   // the current one: idle while open, close while closing
    uint32_t m_idle_timeout = 0;
    uint32_t m_close_timeout = 0;
    Session* m_prev = this;
    Session* m_next = this;
    // The public port came from the pool, so deleting the session frees it.
    bool m_pooled = false;
    // The next session in the bucket of each index.
    Session* m_out_chain = nullptr;
    Session* m_in_chain = nullptr;
};

class SessionTable {
  public:
    // Resets the pool: a new table starts with every port free.
    SessionTable();
    // Frees every session; the pool is left as it is.
    ~SessionTable();
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    // A copy of the session put at the head; null when it cannot be made.
    Session* Add(const Session& session);
    // Unlinks and frees the session, giving its port back when it came from
    // the pool.
    void Delete(Session* session);
    // The newest session whose VLAN and protocol key are these and whose
    // endpoints equal those given (a null endpoint is not compared), touched
    // at now; null when none matches.
    Session* Find(uint16_t vlan_id, const Endpoint* private_end, const Endpoint* public_end,
                  const Endpoint* remote, uint16_t protocol, uint32_t now);

    // Newest first; null after the oldest.
    Session* First() const { return Next(&m_sentinel); }
    // The oldest session; null for an empty table.
    Session* Last() const { return m_sentinel.m_prev == &m_sentinel ? nullptr : m_sentinel.m_prev; }
    Session* Next(const Session* session) const {
        return session->m_next == &m_sentinel ? nullptr : session->m_next;
    }

    // One bucket per pool port: a full pool averages one outbound session a
    // bucket.
    static constexpr uint32_t kBucketBits = 11;
    static constexpr uint32_t kBuckets = uint32_t{1} << kBucketBits;

  private:
    Session* Walk(uint16_t vlan_id, const Endpoint* private_end, const Endpoint* public_end,
                  const Endpoint* remote, uint16_t protocol) const;

    Session m_sentinel;
    // Null when they could not be allocated: lookups walk the list then.
    std::unique_ptr<Session*[]> m_out_buckets;
    std::unique_ptr<Session*[]> m_in_buckets;
};

// Makes the next n session allocations fail, as an exhausted heap would.
void FailSessionAllocationsForTest(uint32_t n);

}  // namespace Morvane::NAT
