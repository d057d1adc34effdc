// Arbitrary responses into the cache's lifetime rule (GetTtl), then stored
// and listed. The first byte picks the limits from a small table; the rest is
// the response, in a buffer of exactly its size.
//
// Checks that the lifetime is 0, the name-error lifetime or at most the
// maximum, that the stored entry's lifetime lies within the limits, and that
// the listing and expiry of the entry hold. Then the same bytes, read as
// operations (add, look up, evict, expire, flush, list, time passing), drive
// a second cache and a plain model of its buckets, which must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"
#include "net/dns/dns_cache.h"
#include "net/dns/dns_cache_model.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

const Morvane::DnsCacheLimits kLimits[] = {
    {1000, 300, 86400},
    {2, 0, 1000000000},  // the clock's start plus this still fits a 32-bit time_t
    {1, 10, 100},
    {0, 70000, 60},  // minimum above maximum: the maximum is tested first
};

struct State {
    State() {
        Morvane::SetClock(&clock);
        channel.AddMember(9, &sink);
        modelChannel.AddMember(9, &modelSink);
    }
    Morvane::ManualClock clock;
    Morvane::Testing::RecordingWritable sink;
    MemberSet channel;
    Morvane::DnsCache cache{&channel};
    Morvane::DnsCacheModel::Text modelSink;
    MemberSet modelChannel;
    Morvane::DnsCache modelCache{&modelChannel};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static State* state = new State;
    const Morvane::DnsCacheLimits& limits = kLimits[data[0] % 4];
    const uint32_t length = static_cast<uint32_t>(size - 1);
    uint8_t* response = static_cast<uint8_t*>(malloc(length ? length : 1));
    if (!response) return 0;
    memcpy(response, data + 1, length);

    const uint32_t ttl = state->cache.GetTtl(response, length, limits.m_ttl_max);
    Check(ttl == 0 || ttl == Morvane::kDnsNameErrorTtl || ttl <= limits.m_ttl_max);

    state->cache.FlushCache();
    state->sink.m_text.clear();
    state->clock.SetTime(1000000000, 0);
    Check(state->cache.AddCacheNode("fuzz.", 1, 1, response, length, limits));
    free(response);
    const Morvane::DnsCacheNode* entry = state->cache.SearchCache("fuzz.", 1, 1);
    Check(entry != nullptr && entry->m_length == length);
    Check(entry->m_ttl == limits.m_ttl_max || entry->m_ttl == limits.m_ttl_min ||
          (entry->m_ttl > limits.m_ttl_min && entry->m_ttl < limits.m_ttl_max));

    Morvane::Testing::RecordingWritable out;
    state->cache.ShowCache(out);
    Check(out.m_text.rfind("DNS Cache List\n\nName:\tfuzz.\nTTL:\t", 0) == 0);
    state->clock.AdvanceMs(int64_t{entry->m_ttl} * 1000);
    state->cache.ExpireCache();
    Check(state->cache.Count() == 0);

    state->modelCache.FlushCache();
    state->clock.SetTime(1000000000, 0);
    // More names, under one domain, than the small sizes hold.
    Check(Morvane::DnsCacheModel::Run(state->modelCache, state->modelSink.m_text, state->clock,
                                      data, size, 48)
              .empty());
    return 0;
}
