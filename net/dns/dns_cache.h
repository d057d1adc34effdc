// The DNS proxy's cache of relayed responses, one per DNS server (VLAN).
//
// Each entry is a whole response as it came from upstream, kept under the
// question it answers (name text, class, type) for a lifetime drawn from the
// response: the smallest answer TTL for a NOERROR answer, a fixed 60000 s for
// a name error, then clamped into the server's minimum and maximum. A later
// query for the same question is answered with the stored bytes, only the
// transaction ID replaced; the TTLs inside are never lowered. Entries leave by
// expiry on the server's timer, by eviction when the cache is full (the
// oldest entry among the least used), or by flush; an entry is never replaced
// by a newer response for the same question.
//
// Time comes through the clock seam (GetWallClock), so tests drive expiry.
// The limits are the server's parameters, handed in at each call so that a
// changed parameter takes effect at once.
#pragma once

#include <cstdint>

#include "foundation/core/dhash_table.h"
#include "foundation/core/pointer_index.h"
#include "foundation/core/string.h"

class MemberSet;
class Writable;

namespace Morvane {

// The server's cache parameters ("dns_cache_size", "dns_cache_ttl_min",
// "dns_cache_ttl_max"), with their defaults.
struct DnsCacheLimits {
    uint32_t m_size = 1000;
    uint32_t m_ttl_min = 300;
    uint32_t m_ttl_max = 86400;
};

// Lifetime of a name-error response before clamping.
inline constexpr uint32_t kDnsNameErrorTtl = 60000;

class DnsCacheNode {
  public:
    DnsCacheNode() = default;
    DnsCacheNode(const DnsCacheNode&) = delete;
    DnsCacheNode& operator=(const DnsCacheNode&) = delete;
    virtual ~DnsCacheNode();

    // h = c ^ (h >> 28) ^ (h << 4) over the bytes of the name text.
    static uint32_t Hash(const DnsCacheNode& node);
    static uint32_t HashName(const char* text);
    // The look-up index's hash of the question: every byte of the name text
    // with class and type, well spread (HashName leaves names under one
    // domain in a handful of buckets).
    static uint32_t KeyHash(const char* text, uint16_t rrClass, uint16_t rrType);

    // Type, class and the name text byte for byte (letter case counts).
    bool operator==(const DnsCacheNode& other) const;
    bool Matches(const string& name, uint16_t rrClass, uint16_t rrType) const;

    // Every field, with a copy of its own of the response; false (traced)
    // when that copy cannot be made, the node then holding no response.
    bool CopyFrom(const DnsCacheNode& other);
    // A copy of the bytes in place of the stored response; false when it
    // cannot be made.
    bool SetResponse(const uint8_t* response, uint32_t length);

    string m_name;                  // question name, text form of ExtractRR
    uint16_t m_type = 0;            // question type
    uint16_t m_class = 0;           // question class
    uint32_t m_length = 0;          // bytes of m_response
    uint8_t* m_response = nullptr;  // the whole response as received (malloc'ed, owned)
    uint32_t m_ttl = 0;             // lifetime in seconds, clamped
    int64_t m_added_sec = 0;        // when stored, wall clock
    int32_t m_added_usec = 0;
    uint32_t m_hits = 0;  // queries answered from it
    // HashName of m_name, kept by AddCacheNode: a search compares it before
    // the texts, so a crowded bucket costs integer tests, not text compares.
    uint32_t m_hash = 0;
    // KeyHash of the question, kept by AddCacheNode for the index.
    uint32_t m_key_hash = 0;
    // The cache's eviction bookkeeping: its place in its bucket's tree, and
    // the list of entries handed out by SearchCache since the last eviction.
    uint32_t m_evict_slot = 0;
    bool m_found = false;
    DnsCacheNode* m_found_prev = nullptr;
    DnsCacheNode* m_found_next = nullptr;
};

using DnsCacheTable = DHashTable<DnsCacheNode, 256, &DnsCacheNode::Hash>;

class DnsCache {
  public:
    // trace: the server's channel (not owned; null traces nothing).
    explicit DnsCache(MemberSet* trace = nullptr);
    DnsCache(const DnsCache&) = delete;
    DnsCache& operator=(const DnsCache&) = delete;
    ~DnsCache();

    void SetTrace(MemberSet* trace) { m_trace = trace; }

    // The first entry equal to the question in the name's bucket, or null.
    // The caller may count hits and rewrite the stored response, never
    // change the question it is kept under.
    DnsCacheNode* SearchCache(const string& name, uint16_t rrClass, uint16_t rrType) const;

    // Stores a response for a question that has no entry yet. When the cache
    // holds "dns_cache_size" entries or more, entries are evicted until there
    // is room for one, each counted in *evictions (when not null). False
    // (traced at level 3) when the entry or its copy of the response cannot
    // be made; the response is then simply not cached.
    bool AddCacheNode(const string& name, uint16_t rrClass, uint16_t rrType,
                      const uint8_t* response, uint32_t length, const DnsCacheLimits& limits,
                      uint32_t* evictions = nullptr);

    // The lifetime a response earns before clamping: for RCODE 0 with one
    // question the smallest of ttlMax and every answer's TTL (0 when a record
    // does not parse or QDCOUNT is not 1), kDnsNameErrorTtl for RCODE 3, and
    // 0 for any other RCODE or a message shorter than its header.
    uint32_t GetTtl(const uint8_t* response, uint32_t length, uint32_t ttlMax) const;

    // Removes the entry added first among those with the fewest hits, as
    // seen from the first entry in bucket order; nothing when empty. The walk
    // over every entry is replayed bucket by bucket through the trees below,
    // so it costs about a descent per bucket, not an entry each.
    void EvictCacheNode();
    // Removes the entries whose added second plus TTL has come.
    void ExpireCache();
    void FlushCache();

    // "DNS Cache List\n", then every entry in bucket order with its name,
    // remaining lifetime and answers.
    void ShowCache(Writable& out) const;
    // "%s " for each answer of the stored response that is an A record with
    // an address other than 0 or a PTR record with text.
    void PrintAnswers(Writable& out, const DnsCacheNode& node) const;

    uint32_t Count() const { return m_table.Count(); }
    const DnsCacheTable& Table() const { return m_table; }

    // True when every bucket's tree holds its entries in bucket order with
    // their hits (after the hits handed-out entries took since are read).
    bool TreesMatchForTest();

  private:
    // Per bucket, a tree of least hit counts over its entries in bucket
    // order, leaves at m_capacity + slot (empty slots kNoEntry). While the
    // bucket's entries were added at nondecreasing times ("ordered"), the
    // walk's candidate can change within it only to its first entry with at
    // most the candidate's hits, and only when that one is older: one
    // descent. A bucket whose clock went back, or whose tree could not be
    // made, is walked entry by entry.
    struct EvictTree {
        DnsCacheTable::Node** m_slots = nullptr;
        uint32_t* m_least = nullptr;  // 2 * m_capacity; [1] is the root
        uint32_t m_capacity = 0;
        uint32_t m_used = 0;  // slots taken, live or emptied
        uint32_t m_live = 0;
        bool m_ordered = true;
        bool m_made = false;     // false: not kept, the bucket is walked
        int64_t m_last_sec = 0;  // when the last entry was added
        int32_t m_last_usec = 0;
    };
    static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

    void Delete(DnsCacheTable::Node* node);
    // The tree of the node's bucket takes it, at the end.
    void TreeAdd(DnsCacheTable::Node* node);
    void TreeRemove(DnsCacheTable::Node* node);
    void TreeSet(EvictTree& tree, uint32_t slot, uint32_t hits);
    // Makes the tree anew from its bucket, with room for growth; false
    // (the tree dropped) when memory ran out.
    bool TreeRebuild(uint32_t bucket);
    static void TreeFree(EvictTree& tree);
    // The least hits the walk must look at in a bucket: 0 for a bucket walked
    // entry by entry.
    void UpdateLeast(uint32_t bucket);
    // Reads the hits of every entry handed out since and empties the list.
    void TakeFoundHits();
    // Notes the entry handed out, for the next eviction to read its hits.
    DnsCacheNode* Found(DnsCacheNode& entry) const;
    void Unfind(DnsCacheNode& entry) const;

    MemberSet* m_trace;
    // The owner of every entry and of their order (listing, eviction ties).
    DnsCacheTable m_table;
    // Every entry of m_table by question, so that a look-up does not walk a
    // crowded bucket; it finds the same entry a walk of the bucket would.
    PointerIndex<DnsCacheTable::Node> m_index;
    EvictTree m_trees[DnsCacheTable::kBuckets];
    uint32_t m_least[DnsCacheTable::kBuckets];  // per bucket, see UpdateLeast; kNoEntry empty
    // Entries SearchCache handed out, whose hits the caller may have counted.
    mutable DnsCacheNode* m_found = nullptr;
};

}  // namespace Morvane
