/*
 * Stores whole DNS responses under their question, finds them again, and removes them by age, by
 * use or all at once. The table holds the nodes, bucketed by HashName; the index and the
 * per-bucket trees hold bare pointers into it, so a node must leave both before the table frees
 * it. AddCacheNode evicts down to the size limit, fills a node, then puts it in table, tree and
 * index in that order. SearchCache lists what it hands out, because the caller counts hits on the
 * entry directly, and EvictCacheNode reads those counts back into the trees before choosing a
 * victim.
 */
#include "net/dns/dns_cache.h"

#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/core/ip_addr.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "net/dns/dns_rr.h"

namespace Morvane {

namespace {

// Reads a 16-bit field in network byte order: bytes 0x01 0x2C give 300. Two bytes must be readable
// at p.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

struct Now {
    int64_t sec;
    int32_t usec;
};

Now WallNow() {
    timeval now{};
    GetWallClock(&now);
    return {static_cast<int64_t>(now.tv_sec), static_cast<int32_t>(now.tv_usec)};
}

// Walks the questions of a message and hands each of its answer records to
// visit (TTL, address, PTR text); false when a record does not parse.
template <typename Visit>
bool WalkAnswers(MemberSet* trace, const uint8_t* message, uint32_t length, uint32_t questions,
                 Visit visit) {
    // The upper bound keeps the casts of the remaining length to int below from changing its
    // value.
    if (length < kDnsHeaderBytes || length > INT32_MAX) return false;
    const uint32_t answers = Be16(message + 6);
    uint32_t at = kDnsHeaderBytes;
    string name;
    uint16_t rrClass = 0;
    uint16_t rrType = 0;
    for (uint32_t i = 0; i < questions; ++i) {
        const int used = ExtractRR(trace, message + at, static_cast<int>(length - at), message,
                                   name, &rrClass, &rrType, nullptr, nullptr, true, nullptr);
        if (used < 0) return false;
        at += static_cast<uint32_t>(used);
    }
    for (uint32_t i = 0; i < answers; ++i) {
        // Zeroed for each record, so that nothing from the previous answer can show up in this
        // one.
        uint32_t ttl = 0;
        uint32_t address = 0;
        char ptr[kDnsPtrTextSize];
        const int used = ExtractRR(trace, message + at, static_cast<int>(length - at), message,
                                   name, &rrClass, &rrType, &ttl, &address, false, ptr);
        if (used < 0) return false;
        at += static_cast<uint32_t>(used);
        // Records are visited as they parse, so those before a bad one have been seen when false
        // is returned. GetTtl then discards what it gathered, while PrintAnswers keeps what it has
        // printed.
        visit(rrType, ttl, address, ptr);
    }
    return true;
}

}  // namespace

DnsCacheNode::~DnsCacheNode() { free(m_response); }

uint32_t DnsCacheNode::Hash(const DnsCacheNode& node) { return HashName(node.m_name.c_str()); }

uint32_t DnsCacheNode::HashName(const char* text) {
    uint32_t h = 0;
    // Read as unsigned char so that bytes from 0x80 up are not sign-extended into the high bits.
    // For "ab", h is 0x61 and then 0x62 ^ 0x610 = 0x672.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        h = *c ^ (h >> 28) ^ (h << 4);
    return h;
}

uint32_t DnsCacheNode::KeyHash(const char* text, uint16_t rrClass, uint16_t rrType) {
    // Eight bytes at a time: a name is hashed on every query.
    const size_t length = strlen(text);
    // The length must be in the seed because the tail load below may overlap hashed bytes: nine
    // and ten times "a" give the same first word and the same tail, and differ only here. Class
    // and type take bits 48 to 63 and 32 to 47.
    uint64_t h =
        0x9E3779B97F4A7C15ull ^ length ^ (uint64_t{rrClass} << 48 | uint64_t{rrType} << 32);
    size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        uint64_t word;
        memcpy(&word, text + at, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    // A length divisible by eight leaves no tail. With 11 bytes the loop has covered bytes 0 to 7
    // and the tail load takes 3 to 10.
    if (at < length) {
        uint64_t tail = 0;
        if (length >= 8) {
            // The last eight bytes, some hashed already: one load, not a
            // byte loop.
            memcpy(&tail, text + length - 8, 8);
        } else {
            // Too short for an eight-byte load, which would read outside the text. The first byte
            // goes lowest: "ab" gives 0x6261.
            for (size_t i = 0; i < length; ++i)
                tail |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
        }
        h = (h ^ tail) * 0xFF51AFD7ED558CCDull;
    }
    return MixHash64(h);
}

bool DnsCacheNode::operator==(const DnsCacheNode& other) const {
    return Matches(other.m_name, other.m_class, other.m_type);
}

bool DnsCacheNode::Matches(const string& name, uint16_t rrClass, uint16_t rrType) const {
    return m_type == rrType && m_class == rrClass && StrEqual(m_name.c_str(), name.c_str());
}

// The copy is made before the old bytes are freed, so a failure leaves the node as it was, and
// response may even point into the bytes being replaced. A length of 0 succeeds and stores a null
// pointer.
bool DnsCacheNode::SetResponse(const uint8_t* response, uint32_t length) {
    uint8_t* copy = nullptr;
    if (length) {
        copy = static_cast<uint8_t*>(malloc(length));
        if (!copy) return false;
        memcpy(copy, response, length);
    }
    free(m_response);
    m_response = copy;
    m_length = length;
    return true;
}

bool DnsCacheNode::CopyFrom(const DnsCacheNode& other) {
    if (this == &other) return true;
    // The eviction slot and the found-list links are left alone: they describe a node's place in
    // one cache and would be wrong in a copy.
    m_name = other.m_name;
    m_type = other.m_type;
    m_class = other.m_class;
    m_ttl = other.m_ttl;
    m_added_sec = other.m_added_sec;
    m_added_usec = other.m_added_usec;
    m_hits = other.m_hits;
    m_hash = other.m_hash;
    m_key_hash = other.m_key_hash;
    if (!SetResponse(other.m_response, other.m_length)) {
        // The other fields already describe the new question, so the old response must go rather
        // than stay paired with it.
        free(m_response);
        m_response = nullptr;
        m_length = 0;
        TracePrintf("%s Fail to malloc\n", "DnsCacheNode::CopyFrom --");
        return false;
    }
    return true;
}

DnsCache::DnsCache(MemberSet* trace) : m_trace(trace) {
    for (uint32_t& least : m_least) least = kNoEntry;
}

DnsCache::~DnsCache() {
    // The table goes after the trees; no node is reached through them then.
    for (EvictTree& tree : m_trees) TreeFree(tree);
}

// Pushes the entry on the front of the found list. The flag keeps an entry that is found
// repeatedly from being linked twice, which would corrupt the list. Listing is needed because the
// caller raises m_hits after this returns, leaving the entry's tree leaf out of date.
DnsCacheNode* DnsCache::Found(DnsCacheNode& entry) const {
    if (!entry.m_found) {
        entry.m_found = true;
        entry.m_found_prev = nullptr;
        entry.m_found_next = m_found;
        if (m_found) m_found->m_found_prev = &entry;
        m_found = &entry;
    }
    return &entry;
}

// Does nothing for an unlisted entry, so TreeRemove can call it on any node. An entry without a
// predecessor is the head, and m_found must then move on.
void DnsCache::Unfind(DnsCacheNode& entry) const {
    if (!entry.m_found) return;
    if (entry.m_found_prev)
        entry.m_found_prev->m_found_next = entry.m_found_next;
    else
        m_found = entry.m_found_next;
    if (entry.m_found_next) entry.m_found_next->m_found_prev = entry.m_found_prev;
    entry.m_found = false;
    entry.m_found_prev = entry.m_found_next = nullptr;
}

// Unfind advances m_found, which ends the loop. Once an entry is off the list, further hits on it
// stay unknown to the tree until SearchCache hands it out again, so a caller should count its hit
// before the next eviction.
void DnsCache::TakeFoundHits() {
    while (DnsCacheNode* entry = m_found) {
        Unfind(*entry);
        EvictTree& tree = m_trees[DnsCacheTable::IndexOfHash(entry->m_hash)];
        if (tree.m_made) TreeSet(tree, entry->m_evict_slot, entry->m_hits);
        UpdateLeast(DnsCacheTable::IndexOfHash(entry->m_hash));
    }
}

void DnsCache::TreeFree(EvictTree& tree) {
    std::free(tree.m_slots);
    std::free(tree.m_least);
    // Besides dropping the dangling pointers, the reset clears m_made, so the bucket counts as
    // having no tree, and it makes a second call harmless.
    tree = EvictTree{};
}

// The tree is an array in heap layout, the children of node n at 2n and 2n + 1. With capacity 8,
// slot 5 is leaf 13, and the minimum is recomputed at 6, 3 and 1.
void DnsCache::TreeSet(EvictTree& tree, uint32_t slot, uint32_t hits) {
    uint32_t at = tree.m_capacity + slot;
    tree.m_least[at] = hits;
    for (at >>= 1; at > 0; at >>= 1) {
        const uint32_t left = tree.m_least[2 * at];
        const uint32_t right = tree.m_least[2 * at + 1];
        tree.m_least[at] = left < right ? left : right;
    }
}

bool DnsCache::TreeRebuild(uint32_t bucket) {
    EvictTree& tree = m_trees[bucket];
    const DnsCacheTable::Bucket& entries = m_table.BucketAt(bucket);
    const uint32_t live = entries.Count();
    // At least half the slots stay free, so rebuilds are rare: 3 entries get 8 slots, 4 entries
    // get 16.
    uint32_t capacity = 8;
    while (capacity < 2 * (live + 1)) capacity *= 2;
    auto* slots =
        static_cast<DnsCacheTable::Node**>(std::calloc(capacity, sizeof(DnsCacheTable::Node*)));
    auto* least = static_cast<uint32_t*>(std::malloc(2 * capacity * sizeof(uint32_t)));
    // The old tree goes even when an allocation failed, since it may lack the node just added.
    // Eviction then walks this bucket entry by entry.
    TreeFree(tree);
    if (!slots || !least) {
        std::free(slots);
        std::free(least);
        return false;
    }
    tree.m_slots = slots;
    tree.m_least = least;
    tree.m_capacity = capacity;
    // Unused leaves hold the largest value, so they never lower a minimum.
    for (uint32_t i = 0; i < 2 * capacity; ++i) least[i] = kNoEntry;
    bool first = true;
    for (DnsCacheTable::Node* node = entries.First(); node; node = entries.Next(node)) {
        DnsCacheNode& entry = node->m_value;
        // One step back in time marks the whole bucket unordered; equal times do not. TreeFree has
        // reset the flag, so a rebuild restores the order once the entries that broke it have
        // left.
        if (!first &&
            (entry.m_added_sec < tree.m_last_sec ||
             (entry.m_added_sec == tree.m_last_sec && entry.m_added_usec < tree.m_last_usec)))
            tree.m_ordered = false;
        first = false;
        tree.m_last_sec = entry.m_added_sec;
        tree.m_last_usec = entry.m_added_usec;
        entry.m_evict_slot = tree.m_used;
        slots[tree.m_used] = node;
        least[capacity + tree.m_used] = entry.m_hits;
        ++tree.m_used;
    }
    // Going from the highest inner node down to the root, both children are final before their
    // parent is computed.
    for (uint32_t at = capacity - 1; at > 0; --at)
        least[at] = least[2 * at] < least[2 * at + 1] ? least[2 * at] : least[2 * at + 1];
    tree.m_live = live;
    tree.m_made = true;
    return true;
}

void DnsCache::TreeAdd(DnsCacheTable::Node* node) {
    DnsCacheNode& entry = node->m_value;
    const uint32_t bucket = DnsCacheTable::IndexOfHash(entry.m_hash);
    EvictTree& tree = m_trees[bucket];
    // The node is in its bucket already: a rebuild takes it with the others.
    if (!tree.m_made || tree.m_used == tree.m_capacity) {
        TreeRebuild(bucket);
    } else {
        // With no live entry there is no earlier time to compare against, and the stored one may
        // belong to an entry long gone.
        if (tree.m_live > 0 &&
            (entry.m_added_sec < tree.m_last_sec ||
             (entry.m_added_sec == tree.m_last_sec && entry.m_added_usec < tree.m_last_usec)))
            tree.m_ordered = false;
        tree.m_last_sec = entry.m_added_sec;
        tree.m_last_usec = entry.m_added_usec;
        entry.m_evict_slot = tree.m_used;
        tree.m_slots[tree.m_used++] = node;
        ++tree.m_live;
        TreeSet(tree, entry.m_evict_slot, entry.m_hits);
    }
    UpdateLeast(bucket);
}

// The emptied slot is not filled again while the bucket has other entries, since slots must stay
// in bucket order for the descent in EvictCacheNode. The bucket's entry in m_least is left to
// Delete, which updates it once the table has dropped the node.
void DnsCache::TreeRemove(DnsCacheTable::Node* node) {
    DnsCacheNode& entry = node->m_value;
    Unfind(entry);
    const uint32_t bucket = DnsCacheTable::IndexOfHash(entry.m_hash);
    EvictTree& tree = m_trees[bucket];
    // m_evict_slot means something only while the tree holds this very node there; without a tree
    // it may be left from an earlier one.
    if (tree.m_made && entry.m_evict_slot < tree.m_used &&
        tree.m_slots[entry.m_evict_slot] == node) {
        tree.m_slots[entry.m_evict_slot] = nullptr;
        TreeSet(tree, entry.m_evict_slot, kNoEntry);
        if (--tree.m_live == 0) {
            // Empty: the slots are used again from the start, and the next
            // entry's time begins a new order.
            tree.m_used = 0;
            tree.m_ordered = true;
        }
    }
}

void DnsCache::UpdateLeast(uint32_t bucket) {
    const EvictTree& tree = m_trees[bucket];
    // The count comes from the table, so this must run after the node was added to it or removed
    // from it. The 0 below keeps the eviction walk from ever skipping a bucket whose tree cannot
    // answer for it.
    if (m_table.BucketAt(bucket).Count() == 0)
        m_least[bucket] = kNoEntry;
    else if (!tree.m_made || !tree.m_ordered)
        m_least[bucket] = 0;
    else
        m_least[bucket] = tree.m_least[1];
}

bool DnsCache::TreesMatchForTest() {
    // Handed-out entries may have gained hits that their leaves lack, which would otherwise show
    // as a mismatch.
    TakeFoundHits();
    for (uint32_t b = 0; b < DnsCacheTable::kBuckets; ++b) {
        const EvictTree& tree = m_trees[b];
        const DnsCacheTable::Bucket& entries = m_table.BucketAt(b);
        if (!tree.m_made) {
            // A bucket with entries but no tree counts as a mismatch, although eviction still
            // works there by walking it.
            if (entries.Count() != 0) return false;
            continue;
        }
        if (tree.m_live != entries.Count()) return false;
        uint32_t slot = 0;
        // Walks the bucket and the slots in step, stepping over emptied slots, so a wrong order is
        // caught as well as a missing entry.
        for (DnsCacheTable::Node* node = entries.First(); node; node = entries.Next(node)) {
            while (slot < tree.m_used && tree.m_slots[slot] == nullptr) {
                if (tree.m_least[tree.m_capacity + slot] != kNoEntry) return false;
                ++slot;
            }
            if (slot == tree.m_used || tree.m_slots[slot] != node ||
                node->m_value.m_evict_slot != slot ||
                tree.m_least[tree.m_capacity + slot] != node->m_value.m_hits)
                return false;
            ++slot;
        }
        for (uint32_t at = 1; at < tree.m_capacity; ++at) {
            const uint32_t l = tree.m_least[2 * at], r = tree.m_least[2 * at + 1];
            if (tree.m_least[at] != (l < r ? l : r)) return false;
        }
    }
    return true;
}

// The pointer returned is good only until the entry is evicted, expired or flushed.
DnsCacheNode* DnsCache::SearchCache(const string& name, uint16_t rrClass, uint16_t rrType) const {
    if (m_index.Usable()) {
        // Entries of one question share a bucket in the order they were
        // added, so the earliest-added match is the bucket walk's first.
        const char* text = name.c_str();
        DnsCacheTable::Node* node = m_index.Find(DnsCacheNode::KeyHash(text, rrClass, rrType),
                                                 [&](const DnsCacheTable::Node& candidate) {
                                                     const DnsCacheNode& entry = candidate.m_value;
                                                     return entry.m_type == rrType &&
                                                            entry.m_class == rrClass &&
                                                            strcmp(entry.m_name.c_str(), text) == 0;
                                                 });
        return node ? Found(node->m_value) : nullptr;
    }
    const uint32_t hash = DnsCacheNode::HashName(name.c_str());
    DnsCacheTable::Node* node = m_table.Find(hash, [&](const DnsCacheNode& entry) {
        return entry.m_hash == hash && entry.Matches(name, rrClass, rrType);
    });
    return node ? Found(node->m_value) : nullptr;
}

// No search is made for an existing entry: a second one for the same question would be stored too,
// and SearchCache would go on returning the earlier. Evictions come before the allocations, so
// entries evicted for a response that then cannot be stored stay gone.
bool DnsCache::AddCacheNode(const string& name, uint16_t rrClass, uint16_t rrType,
                            const uint8_t* response, uint32_t length, const DnsCacheLimits& limits,
                            uint32_t* evictions) {
    // A size lowered at run time is reached at the next addition, not only
    // kept from growing.
    while (m_table.Count() > 0 && m_table.Count() >= limits.m_size) {
        if (evictions) ++*evictions;
        EvictCacheNode();
    }
    auto* node = new (std::nothrow) DnsCacheTable::Node();
    if (!node) {
        ChannelLevelPrintf(m_trace, 3, "%s Failed to new\n", "DNSServer::AddCacheNode --");
        return false;
    }
    DnsCacheNode& entry = node->m_value;
    entry.m_name = name;
    entry.m_type = rrType;
    entry.m_class = rrClass;
    if (!entry.SetResponse(response, length)) {
        ChannelLevelPrintf(m_trace, 3, "%s Failed to malloc\n", "DNSServer::AddCacheNode --");
        delete node;
        return false;
    }
    // A lifetime of 0 from GetTtl does not prevent caching: with the default limits it becomes
    // 300, while a name error keeps its 60000.
    uint32_t ttl = GetTtl(response, length, limits.m_ttl_max);
    if (ttl > limits.m_ttl_max)
        ttl = limits.m_ttl_max;
    else if (ttl < limits.m_ttl_min)
        ttl = limits.m_ttl_min;
    entry.m_ttl = ttl;
    const Now now = WallNow();
    entry.m_added_sec = now.sec;
    entry.m_added_usec = now.usec;
    entry.m_hits = 0;
    // TreeAdd picks the tree by m_hash and the table hashes m_name itself, so the two must agree.
    // The name must not change while the node is in the cache.
    entry.m_hash = DnsCacheNode::HashName(entry.m_name.c_str());
    entry.m_key_hash = DnsCacheNode::KeyHash(entry.m_name.c_str(), rrClass, rrType);
    m_table.PushBack(node);
    TreeAdd(node);
    // When the index cannot grow it gives up and the look-up walks the
    // buckets until the next flush; the entry is cached all the same.
    m_index.Add(node, entry.m_key_hash);
    return true;
}

uint32_t DnsCache::GetTtl(const uint8_t* response, uint32_t length, uint32_t ttlMax) const {
    if (!response || length < kDnsHeaderBytes) return 0;
    const uint8_t rcode = response[3] & 0x0F;
    if (rcode == 3) return kDnsNameErrorTtl;
    if (rcode != 0) return 0;
    if (Be16(response + 4) != 1) return 0;
    // Without answers this stays at ttlMax, so an empty NOERROR response gets the maximum. Answers
    // of 600 and 120 under a maximum of 86400 give 120.
    uint32_t lowest = ttlMax;
    const bool parsed = WalkAnswers(m_trace, response, length, 1,
                                    [&](uint16_t, uint32_t ttl, uint32_t, const char*) {
                                        if (ttl < lowest) lowest = ttl;
                                    });
    return parsed ? lowest : 0;
}

namespace {

// Strict, so of two entries added at the same microsecond the one met first in the walk stays the
// candidate.
bool AddedBefore(const DnsCacheNode& a, const DnsCacheNode& b) {
    return a.m_added_sec < b.m_added_sec ||
           (a.m_added_sec == b.m_added_sec && a.m_added_usec < b.m_added_usec);
}

}  // namespace

void DnsCache::EvictCacheNode() {
    // Must come first: the trees and m_least are compared with hit counts below and have to be
    // current.
    TakeFoundHits();
    DnsCacheTable::Node* candidate = nullptr;
    // One step of the walk: the node takes the candidate's place when it was
    // added strictly earlier and was not used more.
    auto visit = [&candidate](DnsCacheTable::Node* node) {
        if (!candidate) {
            candidate = node;
            return;
        }
        const DnsCacheNode& entry = node->m_value;
        const DnsCacheNode& best = candidate->m_value;
        if (AddedBefore(entry, best) && entry.m_hits <= best.m_hits) candidate = node;
    };
    for (uint32_t b = 0; b < DnsCacheTable::kBuckets; ++b) {
        // Taking the candidate's place requires no more hits than it has, so a bucket whose least
        // is higher cannot change the outcome.
        if (candidate && m_least[b] > candidate->m_value.m_hits) continue;
        const DnsCacheTable::Bucket& entries = m_table.BucketAt(b);
        if (entries.Count() == 0) continue;
        const EvictTree& tree = m_trees[b];
        if (!tree.m_made || !tree.m_ordered) {
            for (DnsCacheTable::Node* node = entries.First(); node; node = entries.Next(node))
                visit(node);
            continue;
        }
        // In added order, an entry that takes the candidate's place is
        // followed by none older than itself.
        if (!candidate) {
            // Later entries in an ordered bucket are not strictly older than the first, so none
            // could replace it, however few their hits.
            candidate = entries.First();
            continue;
        }
        // The test on m_least has shown that the root is at most hits, so going left whenever the
        // left minimum allows ends at the first slot that qualifies. With leaves 5, 2, 0, capacity
        // 8 and hits of 2, the path is 1, 2, 4, 9, which is slot 1. The entry with 0 hits can be
        // passed over because it is no older than the one in slot 1.
        const uint32_t hits = candidate->m_value.m_hits;
        uint32_t at = 1;
        while (at < tree.m_capacity) at = tree.m_least[2 * at] <= hits ? 2 * at : 2 * at + 1;
        DnsCacheTable::Node* node = tree.m_slots[at - tree.m_capacity];
        if (node == nullptr) {
            // Only for hit counts at kNoEntry, which an empty slot also holds.
            for (node = entries.First(); node; node = entries.Next(node)) visit(node);
            continue;
        }
        visit(node);
    }
    if (candidate) Delete(candidate);
}

void DnsCache::ExpireCache() {
    if (m_table.IsEmpty()) return;
    const Now now = WallNow();
    // The visited node is deleted during the walk, so ForEach must not need it after the callback
    // returns.
    m_table.ForEach([&](DnsCacheTable::Node* node) {
        const DnsCacheNode& entry = node->m_value;
        // An entry added at second 1000 with a TTL of 300 stays through 1299 and goes at 1300;
        // microseconds play no part. The sum is 64 bits wide, so a large TTL cannot wrap it.
        if (entry.m_added_sec + static_cast<int64_t>(entry.m_ttl) > now.sec) return;
        ChannelLevelPrintf(m_trace, 1, "Remove Cache name: %s class: %d type: %d \r\n",
                           entry.m_name.c_str(), entry.m_class, entry.m_type);
        Delete(node);
    });
}

// The found list, the trees and the index point at nodes the table owns, so they are emptied
// before the table is. Unlinking also writes to the entries, which must still exist then.
void DnsCache::FlushCache() {
    while (m_found) Unfind(*m_found);
    for (EvictTree& tree : m_trees) TreeFree(tree);
    for (uint32_t& least : m_least) least = kNoEntry;
    m_index.Clear();
    m_table.Clear();
}

// The bucket number is taken first because the node cannot be read once the table has deleted it.
// The tree and the index still need its fields, so they let go of it before that.
void DnsCache::Delete(DnsCacheTable::Node* node) {
    const uint32_t bucket = DnsCacheTable::IndexOfHash(node->m_value.m_hash);
    TreeRemove(node);
    m_index.Remove(node, node->m_value.m_key_hash);
    m_table.Delete(node);
    UpdateLeast(bucket);
}

void DnsCache::ShowCache(Writable& out) const {
    out.Printf("DNS Cache List\n");
    if (m_table.IsEmpty()) return;
    const Now now = WallNow();
    m_table.ForEach([&](const DnsCacheTable::Node* node) {
        const DnsCacheNode& entry = node->m_value;
        // Negative for an entry that is overdue but not yet removed by ExpireCache: TTL 300, 310
        // seconds after it was added, shows -10.
        const int64_t left = static_cast<int64_t>(entry.m_ttl) - (now.sec - entry.m_added_sec);
        out.Printf("\nName:\t%s\nTTL:\t%d\n", entry.m_name.c_str(), static_cast<int>(left));
        out.Printf("Answer: ");
        PrintAnswers(out, entry);
        out.Printf("\n");
    });
}

void DnsCache::PrintAnswers(Writable& out, const DnsCacheNode& node) const {
    if (!node.m_response || node.m_length < kDnsHeaderBytes) return;
    // The count is the message's own, whereas GetTtl insists on one question, so answers are
    // listed even for a response that earned a lifetime of 0 on that ground.
    const uint32_t questions = Be16(node.m_response + 4);
    WalkAnswers(m_trace, node.m_response, node.m_length, questions,
                [&](uint16_t type, uint32_t, uint32_t address, const char* ptr) {
                    if (type == kDnsTypeA && address != 0)
                        out.Printf("%s ", FormatIpv4Static(address));
                    else if (type == kDnsTypePtr && ptr[0] != '\0')
                        out.Printf("%s ", ptr);
                });
}

}  // namespace Morvane
