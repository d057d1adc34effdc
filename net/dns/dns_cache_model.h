// A plain model of the DNS cache for its tests and fuzz target: 256 vectors
// of entries in the order they were added, searched from the front, with the
// lifetime, eviction, expiry and listing rules written out once more. Run
// drives a cache and the model with the same operations, read from bytes,
// and reports the first difference.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "net/dns/dns_cache.h"

namespace Morvane::DnsCacheModel {

struct Entry {
    std::string name;
    uint16_t rrClass;
    uint16_t rrType;
    uint32_t address;  // of its one A answer, unique to the entry
    uint32_t ttl;
    int64_t sec;
    int32_t usec;
    uint32_t hits;
};

// A response with one A answer (TTL ttl, address address) to "a." A IN.
inline std::vector<uint8_t> Response(uint8_t rcode, uint32_t ttl, uint32_t address) {
    std::vector<uint8_t> b = {0x00, 0x01, 0x81, static_cast<uint8_t>(0x80 | rcode),
                              0x00, 0x01, 0x00, 0x01,
                              0x00, 0x00, 0x00, 0x00,
                              0x01, 'a',  0x00, 0x00,
                              0x01, 0x00, 0x01, 0xC0,
                              0x0C, 0x00, 0x01, 0x00,
                              0x01};
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(ttl >> shift));
    b.insert(b.end(), {0x00, 0x04});
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(address >> shift));
    return b;
}

// The address of the answer that Response wrote.
inline uint32_t AddressOf(const DnsCacheNode& node) {
    const uint8_t* p = node.m_response + node.m_length - 4;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

class Model {
  public:
    const Entry* Search(const std::string& name, uint16_t rrClass, uint16_t rrType) const {
        for (const Entry& e : Bucket(name))
            if (e.name == name && e.rrClass == rrClass && e.rrType == rrType) return &e;
        return nullptr;
    }
    Entry* Search(const std::string& name, uint16_t rrClass, uint16_t rrType) {
        return const_cast<Entry*>(static_cast<const Model*>(this)->Search(name, rrClass, rrType));
    }

    // The evictions it made.
    uint32_t Add(Entry entry, uint8_t rcode, uint32_t answerTtl, const DnsCacheLimits& limits) {
        uint32_t evictions = 0;
        while (Count() > 0 && Count() >= limits.m_size) {
            ++evictions;
            Evict();
        }
        // GetTtl, then the clamps.
        uint32_t ttl = 0;
        if (rcode == 3)
            ttl = kDnsNameErrorTtl;
        else if (rcode == 0)
            ttl = answerTtl < limits.m_ttl_max ? answerTtl : limits.m_ttl_max;
        if (ttl > limits.m_ttl_max)
            ttl = limits.m_ttl_max;
        else if (ttl < limits.m_ttl_min)
            ttl = limits.m_ttl_min;
        entry.ttl = ttl;
        entry.hits = 0;
        Bucket(entry.name).push_back(entry);
        return evictions;
    }

    void Evict() {
        std::vector<Entry>* candidateBucket = nullptr;
        size_t candidate = 0;
        for (std::vector<Entry>& bucket : m_buckets) {
            for (size_t i = 0; i < bucket.size(); ++i) {
                if (!candidateBucket) {
                    candidateBucket = &bucket;
                    candidate = i;
                    continue;
                }
                const Entry& e = bucket[i];
                const Entry& best = (*candidateBucket)[candidate];
                const bool earlier = e.sec < best.sec || (e.sec == best.sec && e.usec < best.usec);
                if (earlier && e.hits <= best.hits) {
                    candidateBucket = &bucket;
                    candidate = i;
                }
            }
        }
        if (candidateBucket) candidateBucket->erase(candidateBucket->begin() + candidate);
    }

    // The trace lines of the entries it removed.
    std::string Expire(int64_t now) {
        std::string trace;
        for (std::vector<Entry>& bucket : m_buckets) {
            for (size_t i = 0; i < bucket.size();) {
                const Entry& e = bucket[i];
                if (e.sec + int64_t{e.ttl} > now) {
                    ++i;
                    continue;
                }
                trace += "Remove Cache name: " + e.name + " class: " + std::to_string(e.rrClass) +
                         " type: " + std::to_string(e.rrType) + " \r\n";
                bucket.erase(bucket.begin() + i);
            }
        }
        return trace;
    }

    void Flush() {
        for (std::vector<Entry>& bucket : m_buckets) bucket.clear();
    }

    std::string Listing(int64_t now) const {
        std::string out = "DNS Cache List\n";
        for (const std::vector<Entry>& bucket : m_buckets) {
            for (const Entry& e : bucket) {
                char answer[32];
                snprintf(answer, sizeof answer, "%u.%u.%u.%u ", e.address >> 24,
                         (e.address >> 16) & 0xFF, (e.address >> 8) & 0xFF, e.address & 0xFF);
                out += "\nName:\t" + e.name + "\nTTL:\t" +
                       std::to_string(static_cast<int>(int64_t{e.ttl} - (now - e.sec))) +
                       "\nAnswer: " + answer + "\n";
            }
        }
        return out;
    }

    uint32_t Count() const {
        uint32_t n = 0;
        for (const std::vector<Entry>& bucket : m_buckets)
            n += static_cast<uint32_t>(bucket.size());
        return n;
    }

  private:
    std::vector<Entry>& Bucket(const std::string& name) {
        return m_buckets[DnsCacheNode::HashName(name.c_str()) & 0xFF];
    }
    const std::vector<Entry>& Bucket(const std::string& name) const {
        return m_buckets[DnsCacheNode::HashName(name.c_str()) & 0xFF];
    }

    std::vector<Entry> m_buckets[256];
};

// The questions' names: letter case apart, two of one HashName (the bytes
// eight apart swapped), several of one bucket, then `more` names under one
// domain.
inline std::vector<std::string> Names(uint32_t more) {
    std::vector<std::string> names = {"a.b.", "A.B.", "a.B.", "a1234567b.",      "b1234567a.",
                                      ".",    "x.",   "y.",   "www.example.com."};
    for (uint32_t i = 0; i < 7 + more; ++i) names.push_back("h" + std::to_string(i) + ".lan.");
    return names;
}

// The console's output, kept.
struct Text : Writable {
    int Write(const char* buf, uint32_t len) override {
        m_text.append(buf, len);
        return static_cast<int>(len);
    }
    std::string m_text;
};

// Runs the operations the bytes spell on cache (empty, its trace at level 1
// and above appended to trace, its time from clock) and on a model; "" when
// every result, count, trace and listing agreed, else the first difference.
inline std::string Run(DnsCache& cache, std::string& trace, ManualClock& clock, const uint8_t* data,
                       size_t size, uint32_t moreNames) {
    const std::vector<std::string> names = Names(moreNames);
    static const uint32_t kTtls[] = {0, 1, 30, 299, 300, 600, 4000, 86400, 0x80000000u};
    static const uint8_t kRcodes[] = {0, 0, 0, 3, 2};
    // The wall clock may also be set back.
    static const int64_t kSteps[] = {0,         1,          999999,   1000000,  60000000,
                                     300000000, 3600000000, -1000000, -60000000};
    static const DnsCacheLimits kLimits[] = {
        {8, 300, 86400}, {1, 300, 86400}, {3, 0, 600},
        {24, 10, 100},   {2, 70000, 60},  {400, 0, 4000},
    };

    Model model;
    DnsCacheLimits limits = kLimits[0];
    uint32_t nextAddress = 0x0A000001;
    size_t at = 0;
    auto next = [&]() -> uint32_t { return at < size ? data[at++] : 0; };
    auto now = []() {
        timeval tv{};
        GetWallClock(&tv);
        return tv;
    };
    for (uint32_t step = 0; at < size; ++step) {
        const std::string where = "step " + std::to_string(step) + ": ";
        const uint32_t op = next() % 10;
        const std::string& name = names[(next() << 8 | next()) % names.size()];
        const uint16_t rrClass = next() & 1 ? 3 : 1;
        const uint16_t rrType = next() & 1 ? 28 : 1;
        if (op <= 2) {
            DnsCacheNode* got = cache.SearchCache(name.c_str(), rrClass, rrType);
            Entry* want = model.Search(name, rrClass, rrType);
            if (!got != !want || (got && AddressOf(*got) != want->address))
                return where + "search " + name + " found another entry";
            if (got && next() & 1) {
                ++got->m_hits;
                ++want->hits;
            }
        } else if (op <= 4) {
            // The server adds only a question not yet cached; now and then
            // a second entry of one question all the same.
            if (model.Search(name, rrClass, rrType) && next() % 4 != 0) continue;
            const uint8_t rcode = kRcodes[next() % 5];
            const uint32_t ttl = kTtls[next() % 9];
            const timeval t = now();
            Entry entry{
                name, rrClass, rrType, nextAddress++, 0, t.tv_sec, static_cast<int32_t>(t.tv_usec),
                0};
            const std::vector<uint8_t> response = Response(rcode, ttl, entry.address);
            uint32_t evictions = 0;
            if (!cache.AddCacheNode(name.c_str(), rrClass, rrType, response.data(),
                                    static_cast<uint32_t>(response.size()), limits, &evictions))
                return where + "add " + name + " failed";
            if (evictions != model.Add(entry, rcode, ttl, limits))
                return where + "add " + name + " evicted another number";
        } else if (op == 5) {
            clock.AdvanceUs(kSteps[next() % 9]);
        } else if (op == 6) {
            trace.clear();
            cache.ExpireCache();
            const std::string want = model.Expire(now().tv_sec);
            if (trace != want) return where + "expiry traced\n" + trace + "not\n" + want;
        } else if (op == 7) {
            cache.EvictCacheNode();
            model.Evict();
        } else if (op == 8) {
            Text out;
            cache.ShowCache(out);
            const std::string want = model.Listing(now().tv_sec);
            if (out.m_text != want) return where + "listing\n" + out.m_text + "not\n" + want;
        } else if (next() % 4 == 0) {
            cache.FlushCache();
            model.Flush();
        } else {
            limits = kLimits[next() % 6];
        }
        if (cache.Count() != model.Count())
            return where + "count " + std::to_string(cache.Count()) + " not " +
                   std::to_string(model.Count());
    }
    if (!cache.TreesMatchForTest()) return "the eviction trees differ from the buckets";
    return "";
}

}  // namespace Morvane::DnsCacheModel
