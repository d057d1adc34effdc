// Morvane::DNSServer: the DNS proxy of one VLAN.
//
// The proxy front hands it every UDP packet for port 53 of the modem's address
// on its VLAN. A query is answered from the cache when it can be; otherwise it
// is relayed to the first upstream server under a transaction ID of our own
// and kept as a pending forward until the matching answer comes back (same
// question, same ID, from the upstream address and port it was sent to). The
// answer is cached, given back the client's ID and sent to the client.
// Forwards without an answer move on to the next upstream server on the
// server's timer and are dropped after the last one.
//
// The forward IDs are drawn at random and kept distinct among the pending
// forwards, so an off-path sender cannot guess the next one and race the
// upstream server with a forged answer that the cache would then serve to
// every host of the VLAN. Only configured upstream addresses (not 0.0.0.0)
// are used.
//
// Everything that comes in is outside input: every read stays inside the
// bytes received. Time (seconds and microseconds) comes through the clock
// seam. Event-loop thread only.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/core/dlist.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/protocol.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"
#include "foundation/net/socket_addr.h"
#include "foundation/options/param_set.h"
#include "net/dns/dns_cache.h"

class Group;
class MssgBuf;
class Writable;

namespace Morvane {

namespace VLAN {
class Interface;
}

class DNSServer;

// One pending forward.
class DnsForwardNode {
  public:
    DnsForwardNode() = default;
    DnsForwardNode(const DnsForwardNode&) = delete;
    DnsForwardNode& operator=(const DnsForwardNode&) = delete;
    virtual ~DnsForwardNode() = default;

    // Every field, with a copy of its own of the message; false (traced) when
    // that copy cannot be made.
    bool CopyFrom(const DnsForwardNode& other);
    // A copy of the message of its own; false (traced) when it cannot be made.
    bool SetMessage(const uint8_t* message, uint32_t length);
    // Same question: type, class and the name text.
    bool operator==(const DnsForwardNode& other) const;

    // Makes the next copy of a message fail, as an exhausted heap would.
    static void FailNextCopyForTest();

    Morvane::string m_Name;  // in ExtractRR's text form
    uint16_t m_QType = 0;
    uint16_t m_QClass = 0;
    uint16_t m_ID = 0;     // towards upstream
    uint16_t m_OrgID = 0;  // the client's
    uint32_t m_length = 0;
    std::unique_ptr<uint8_t[]> m_message;  // m_length bytes, m_ID in its first two
    SocketAddr m_ClientAddr;
    uint32_t m_server = 0;  // position in the upstream list it was last sent to
    timeval m_sent{};
};

// The server's periodic timer: cache expiry, then the retries.
class CacheExpireTimer : public Timer::Periodic {
  public:
    explicit CacheExpireTimer(DNSServer* server) : Timer::Periodic("DNS timer"), m_server(server) {}
    void OnTimeout(uint32_t now) override;

  private:
    DNSServer* m_server;
};

class DNSServer : public Protocol {
  public:
    enum Param : int {
        kEnable = 0,
        kCacheSize,
        kCacheTtlMin,
        kCacheTtlMax,
        kForwardQueueSize,
        kForwardTimeout,
        kExpireTimeout,
        kPrimaryName,
        kPrimaryAddr,
        kSecondaryName,
        kSecondaryAddr,
        kParamCount
    };
    enum Stat : int {
        kBadFrame = 0,
        kBadQuery,
        kBadResponse,
        kResponse,
        kQuery,
        kCacheCount,
        kForwardQueueCount,
        kCacheHit,
        kCacheFull,
        kSendResponseFailed,
        kStatCount
    };

    static constexpr uint16_t kPort = 53;
    static constexpr uint32_t kHeadroom = 128;
    // What a buffer carries behind the headroom and the 32 bytes of headers.
    static constexpr uint32_t kMaxMessage = 1596;
    static constexpr uint32_t kHeader = 12;

    // Parameters at their defaults, counters 0, nothing pending; the timer is
    // given to the manager but not started; the own address from the VLAN
    // interface (null: 0.0.0.0). Neither pointer is owned.
    DNSServer(uint16_t vlan, Timer::Manager* timers, VLAN::Interface* vlans);
    // Deletes the forwards, the cache and the upstream list; stops the timer.
    ~DNSServer() override;

    bool PushUp(MssgBuf* packet) override;
    // True when the packet was taken (released here); false for a DNS message
    // below 12 or above 1596 bytes, or when the client address cannot be made:
    // the caller keeps it. A packet that is not a UDP datagram for port 53,
    // or too short to hold one, is released (true).
    bool PushDown(MssgBuf* packet) override;

    // Counters and parameters reset and loaded from the group; when enabled
    // the timer starts and the configured upstream servers are set up.
    bool Reload(Group& group);
    bool IsEnabled() const;

    void ProcessQuery(uint8_t* message, uint32_t length, const SocketAddr& client);
    void ProcessResponse(uint8_t* message, uint32_t length, const SocketAddr& source);
    // The message in a packet of its own (VLAN word, EtherType, IPv4, UDP from
    // port 53) up through the upper layer; false (traced) when it is not sent.
    bool SendPacket(const SocketAddr& destination, const uint8_t* message, uint32_t length);

    DnsForwardNode* SearchForwardNode(const Morvane::string& name, uint16_t rrClass,
                                      uint16_t rrType, uint16_t id, const SocketAddr& source);
    void RemoveOldestForwardNode();
    void RetryForwards();
    void OnTimer();

    // The cache, under the server's cache parameters.
    DnsCacheNode* SearchCache(const Morvane::string& name, uint16_t rrClass, uint16_t rrType);
    bool AddCacheNode(const DnsForwardNode& forward, const uint8_t* response, uint32_t length);
    void ExpireCache();
    void FlushCache();
    void ShowCache(Writable& out);
    DnsCache& Cache() { return m_cache; }

    uint16_t GetVlan() const { return m_vlan; }
    IpAddr GetAddress() const { return m_address; }
    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    MemberSet& Trace() { return m_trace; }
    CacheExpireTimer& Timer() { return m_timer; }
    const Dlist<SocketAddr>& Upstreams() const { return m_upstreams; }
    const Dlist<DnsForwardNode*>& Forwards() const { return m_forwards; }
    // The prepared answer records (name, type A, class IN, TTL, address), in
    // upstream order; empty when none is prepared.
    const std::vector<std::vector<uint8_t>>& NonRecursiveAnswers() const { return m_answers; }

    // The identification counter of every DNS server's packets; the next
    // packet carries the value plus one.
    static void SetIdentificationForTest(uint16_t value);

  private:
    // The question at message offset 12: its size, or -1.
    int ParseQuestion(const uint8_t* message, uint32_t length, Morvane::string& name,
                      uint16_t* rrClass, uint16_t* rrType);
    void SendNonRecursiveAnswer(const uint8_t* message, uint32_t length, uint32_t question,
                                const SocketAddr& client);
    // The answer record of an upstream server, appended to m_answers; false
    // (traced) when the name does not encode.
    bool PrepareAnswer(const char* name, IpAddr address);
    // Appends an upstream server whose address text is configured.
    void AddUpstream(int addressParam, int nameParam);
    // A random ID that no pending forward uses; false when none can be drawn.
    bool DrawForwardId(uint16_t* id);
    void SendToClient(const SocketAddr& client, const uint8_t* message, uint32_t length);
    void DeleteForward(Dlist<DnsForwardNode*>::Node* node);
    void SyncCounts();

    uint16_t m_vlan;
    IpAddr m_address;
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    MemberSet m_trace;
    CacheExpireTimer m_timer;
    DnsCache m_cache;
    Dlist<SocketAddr> m_upstreams;
    std::vector<std::vector<uint8_t>> m_answers;
    Dlist<DnsForwardNode*> m_forwards;  // oldest first
};

}  // namespace Morvane
