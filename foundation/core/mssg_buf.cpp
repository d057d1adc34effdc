#include "foundation/core/mssg_buf.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/core/dlist.h"
#include "foundation/core/trace.h"
#include "foundation/loop/semaphore.h"

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define MRV_HAVE_SINGLE_THREADED 1
#endif

namespace {

// True while the process has a single thread, which then cannot race itself:
// the C library clears the flag for good before a second thread starts. The
// lock's two atomic operations were most of what a quiet allocation cost.
bool OnlyThread() {
#ifdef MRV_HAVE_SINGLE_THREADED
    return __libc_single_threaded != 0;
#else
    return false;
#endif
}

class PoolLocked {
  public:
    explicit PoolLocked(Kernel::Semaphore& semaphore)
        : m_semaphore(semaphore), m_held(!OnlyThread()) {
        if (m_held) m_semaphore.Lock();
    }
    ~PoolLocked() {
        if (m_held) m_semaphore.Unlock();
    }
    PoolLocked(const PoolLocked&) = delete;
    PoolLocked& operator=(const PoolLocked&) = delete;

  private:
    Kernel::Semaphore& m_semaphore;
    const bool m_held;  // decided once, so that an unlock always matches its lock
};

// Handle h names the buffer at index h - 1 of a two-level table that is only
// ever added to, so a lookup takes no lock even while another thread grows
// the pool.
constexpr uint32_t kHandleChunkBits = 12;
constexpr uint32_t kHandleChunkSize = 1u << kHandleChunkBits;
constexpr uint32_t kHandleChunks = 4096;
constexpr uint32_t kMaxHandles = kHandleChunkSize * kHandleChunks;

struct Pool {
    MssgQueue s_mssg_sll{"MssgBuf::s_mssg_sll"};  // every buffer not in use
    Kernel::Semaphore s_mssg_sll_semaphore{"s_mssg_sll_semaphore", 1};
    uint32_t total = 0;  // changed only by grow, on the growing thread
    Dlist<MssgBuf::grow_remember_block> blocks;
    uint8_t tracking = 0;
    Dlist<MssgBuf*> tracked;  // guarded by the lock
    std::atomic<std::atomic<MssgBuf*>*> handles[kHandleChunks] = {};
};

// Built on first use and never destroyed: a static destructor elsewhere may
// still release buffers at exit.
Pool& GetPool() {
    static Pool* pool = new Pool;
    return *pool;
}

uint32_t g_max_mssg_bufs = 300000;

constexpr uint32_t kDataSize = MssgBuf::kDataSize;

const char* Text(const char* text) { return text ? text : "(null)"; }

__attribute__((format(printf, 1, 2))) void Syslog(const char* fmt, ...) {
    Morvane::SysloggerWritable log;
    va_list args;
    va_start(args, fmt);
    log.VPrintf(fmt, args);
    va_end(args);
}

bool Fits(const MssgBuf* buffer) {
    return buffer->m_headroom <= kDataSize && buffer->m_length <= kDataSize - buffer->m_headroom;
}

// A buffer whose headroom and length leave the data area has been written over;
// nothing may move bytes by those numbers.
bool CheckFits(const MssgBuf* buffer, const char* where) {
    if (Fits(buffer)) return true;
    Syslog("%s: buffer alloc'd by %s has headroom %u and length %u beyond the %u-byte data area\n",
           where, Text(buffer->m_owner), buffer->m_headroom, buffer->m_length, kDataSize);
    return false;
}

void MovePayloadDown(MssgBuf* buffer, uint32_t headroom, const char* where) {
    if (!buffer || buffer->m_headroom <= headroom) return;
    if (!CheckFits(buffer, where)) return;
    memmove(buffer->m_data + headroom, buffer->Data(), buffer->m_length);
    buffer->m_headroom = headroom;
}

struct ByText {
    bool operator()(const Morvane::string& a, const Morvane::string& b) const {
        return strcmp(a.c_str(), b.c_str()) < 0;
    }
};

}  // namespace

uint32_t GetMaxMssgBufs() { return g_max_mssg_bufs; }
void SetMaxMssgBufs(uint32_t limit) { g_max_mssg_bufs = limit; }

// ---- pool ----

MssgBuf* MssgBuf::Allocate(const char* owner, uint32_t headroom) {
    Pool& pool = GetPool();
    const bool acceptable = owner && headroom <= kDataSize;
    // The usual case, a request that will be served from a pool that has
    // buffers, reads the count and takes the first buffer under one hold of
    // the lock: the lock is the larger part of what an allocation costs.
    MssgBuf* buffer = nullptr;
    bool empty;
    {
        PoolLocked locked(pool.s_mssg_sll_semaphore);
        empty = pool.s_mssg_sll.IsEmpty();
        if (!empty && acceptable) {
            buffer = pool.s_mssg_sll.First();
            pool.s_mssg_sll.Remove(buffer);
            // Reuse goes round the whole pool, so the next buffer has long
            // left the cache; every line that the next allocation writes is
            // fetched now, while the caller works with this one. Taking the
            // next one out of the list writes the links of the one after it,
            // so those are fetched a step further ahead.
            if (const MssgBuf* next = pool.s_mssg_sll.First()) {
                __builtin_prefetch(next->m_counters, 1);
                __builtin_prefetch(&next->m_length, 1);
                __builtin_prefetch(&next->m_next, 1);
                __builtin_prefetch(&next->m_packet_id, 1);
                __builtin_prefetch(&next->m_next->m_prev, 1);
                // The first bytes its user writes: the receive paths' handle
                // word and frame start (a headroom of 64 and up), and a
                // normal headroom's data.
                __builtin_prefetch(&next->m_data[60], 1);
                __builtin_prefetch(&next->m_data[kNormalHeadroom], 1);
            }
        }
    }
    if (empty && !grow(kGrowStep)) return nullptr;
    if (!owner) {
        Syslog("MssgBuf::Allocate: NULL cannot request message BUFS!\n");
        return nullptr;
    }
    if (headroom > kDataSize) {
        Syslog("MssgBuf::Allocate: headroom %u exceeds the %u-byte data area, refused for %s\n",
               headroom, kDataSize, owner);
        return nullptr;
    }
    if (!buffer) {
        PoolLocked locked(pool.s_mssg_sll_semaphore);
        buffer = pool.s_mssg_sll.First();
        if (buffer) pool.s_mssg_sll.Remove(buffer);
    }
    if (!buffer) return nullptr;
    if (buffer->m_free == 0) {
        Syslog("Allocating buffer already owned by %s to %s\n", Text(buffer->m_owner), owner);
    }

    buffer->m_free = 0;
    buffer->m_owner = owner;
    buffer->m_headroom = headroom;
    buffer->m_releaser = nullptr;
    buffer->m_length = 0;
    memset(buffer->m_counters, 0, sizeof buffer->m_counters);
    buffer->m_flags = 0;
    buffer->m_vlan_id = 1;
    buffer->m_service_level = 0;
    buffer->m_mux_key = 0;
    buffer->m_sequence = 0;
    buffer->m_priority = 0;
    buffer->m_context = nullptr;
    buffer->m_next_hop = IpAddr();
    buffer->m_meta_b = 0;
    buffer->m_meta_c = 0;
    buffer->m_meta_d = 2;
    buffer->m_rx_time = 0;
    buffer->m_meta_e = 0;
    buffer->m_sat_mac_id = 0;
    buffer->m_l2_mark = 0;
    buffer->m_ingress_kind = 0;
    buffer->m_packet_id = 0xFFFFFFFF;

    if (pool.tracking) {
        if (auto* node = new (std::nothrow) Dlist<MssgBuf*>::Node(buffer)) {
            PoolLocked locked(pool.s_mssg_sll_semaphore);
            pool.tracked.PushBack(node);
        }
    }
    return buffer;
}

void MssgBuf::Release(MssgBuf* buffer, const char* releaser) {
    if (!buffer) {
        TraceLevelPrintf(0, "MssgBuf pointer from %s is zero.\n", Text(releaser));
        return;
    }
    if (buffer->m_free != 0) {
        Syslog("%s Doubly released buffer alloc'd by %s and released by %s\n", Text(releaser),
               Text(buffer->m_owner), Text(buffer->m_releaser));
        return;
    }
    // Pushing it onto the free list while linked elsewhere would splice the two
    // queues together.
    if (MssgQueue* queue = buffer->m_queue) {
        Syslog("%s released buffer alloc'd by %s while still in queue %s\n", Text(releaser),
               Text(buffer->m_owner), queue->GetName().c_str());
        queue->Remove(buffer);
    }

    Pool& pool = GetPool();
    buffer->m_free = 1;
    buffer->m_releaser = releaser;
    {
        PoolLocked locked(pool.s_mssg_sll_semaphore);
        pool.s_mssg_sll.PushBack(buffer);
    }
    if (pool.tracking) {
        PoolLocked locked(pool.s_mssg_sll_semaphore);
        for (auto* node = pool.tracked.First(); node; node = pool.tracked.Next(node)) {
            if (node->m_value == buffer) {
                delete node;
                break;
            }
        }
    }
}

bool MssgBuf::grow(uint32_t n) {
    Pool& pool = GetPool();
    if (pool.total > GetMaxMssgBufs()) {
        Syslog("exiting because of high message buffer usage\n");
        exit(-1);
    }
    uint64_t after = uint64_t{pool.total} + n;
    if (after / 10000 != pool.total / 10000) {
        Syslog("%s MssgBufs climbing to %u from %u\n", "talvor", static_cast<unsigned>(after),
               pool.total);
        Morvane::SysloggerWritable log;
        UsageReport(log);
    }

    if (n > kMaxHandles - pool.total) {
        Syslog("MssgBuf::grow Failed to grow- no handle left for %u more buffers\n", n);
        return false;
    }
    for (uint32_t chunk = pool.total >> kHandleChunkBits;
         chunk <= (pool.total + n - 1) >> kHandleChunkBits && n > 0; ++chunk) {
        if (pool.handles[chunk].load(std::memory_order_relaxed)) continue;
        auto* entries = new (std::nothrow) std::atomic<MssgBuf*>[kHandleChunkSize]();
        if (!entries) {
            Syslog("MssgBuf::grow Failed to grow- Out of Memory\n");
            return false;
        }
        pool.handles[chunk].store(entries, std::memory_order_release);
    }

    // Reuse goes round the whole pool, a page or so a buffer, so the address
    // of every buffer handed out misses the translation cache as well as the
    // data cache; a large block asks for huge pages (before it is touched),
    // where the system has them, to spare the first.
    if (n > (SIZE_MAX - (size_t{2} << 20)) / sizeof(MssgBuf)) {
        Syslog("MssgBuf::grow Failed to grow- Out of Memory\n");
        return false;
    }
    const size_t bytes = size_t{n} * sizeof(MssgBuf);
    size_t align = 64;
#ifdef MADV_HUGEPAGE
    constexpr size_t kHugePage = size_t{2} << 20;
    if (bytes >= kHugePage) align = kHugePage;
#endif
    // A growth by none still records a block, as it always has.
    const size_t rounded = (std::max(bytes, size_t{1}) + align - 1) / align * align;
    void* raw = std::aligned_alloc(align, rounded);
    if (!raw) {
        Syslog("MssgBuf::grow Failed to grow- Out of Memory\n");
        return false;
    }
#ifdef MADV_HUGEPAGE
    if (align == kHugePage) (void)madvise(raw, rounded, MADV_HUGEPAGE);
#endif
    auto* block = static_cast<MssgBuf*>(raw);
    for (uint32_t i = 0; i < n; ++i) new (&block[i]) MssgBuf();
    auto* record =
        new (std::nothrow) Dlist<grow_remember_block>::Node(grow_remember_block{n, block});
    if (!record) {
        static_assert(std::is_trivially_destructible_v<MssgBuf>, "a block is freed as raw memory");
        std::free(raw);
        Syslog("MssgBuf::grow Failed to grow- Out of Memory\n");
        return false;
    }
    pool.blocks.PushBack(record);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = pool.total + i;
        block[i].m_handle = index + 1;
        pool.handles[index >> kHandleChunkBits]
            .load(std::memory_order_relaxed)[index & (kHandleChunkSize - 1)]
            .store(&block[i], std::memory_order_release);
    }
    pool.total += n;

    PoolLocked locked(pool.s_mssg_sll_semaphore);
    for (uint32_t i = 0; i < n; ++i) {
        MssgBuf* buffer = &block[i];
        buffer->m_free = 1;
        buffer->m_next = buffer->m_prev = nullptr;
        buffer->m_queue = nullptr;
        pool.s_mssg_sll.PushFront(buffer);
    }
    return true;
}

uint32_t MssgBuf::FreeCount() {
    Pool& pool = GetPool();
    PoolLocked locked(pool.s_mssg_sll_semaphore);
    return pool.s_mssg_sll.Count();
}

uint32_t MssgBuf::Total() { return GetPool().total; }

// ---- handles ----

MssgBuf* MssgBuf::FromHandle(uint32_t handle) {
    const uint32_t index = handle - 1;  // handle 0 wraps to beyond the table
    MssgBuf* buffer = nullptr;
    if (index < kMaxHandles) {
        Pool& pool = GetPool();
        if (auto* entries = pool.handles[index >> kHandleChunkBits].load(std::memory_order_acquire))
            buffer = entries[index & (kHandleChunkSize - 1)].load(std::memory_order_acquire);
    }
    if (!buffer) {
        Syslog("MssgBuf::FromHandle: handle 0x%08" PRIx32 " names no buffer\n", handle);
        return nullptr;
    }
    if (buffer->m_free != 0) {
        Syslog("MssgBuf::FromHandle: handle 0x%08" PRIx32 " names a free buffer, released by %s\n",
               handle, Text(buffer->m_releaser));
        return nullptr;
    }
    return buffer;
}

bool MssgBuf::StoreHandleBeforeData() {
    if (!Fits(this) || m_headroom < 4) return false;
    uint8_t* at = Data() - 4;
    at[0] = static_cast<uint8_t>(m_handle >> 24);
    at[1] = static_cast<uint8_t>(m_handle >> 16);
    at[2] = static_cast<uint8_t>(m_handle >> 8);
    at[3] = static_cast<uint8_t>(m_handle);
    // The driver hands the data back by this word, so the handle's entry is
    // read again soon; the round of the pool has let it go cold.
    const uint32_t index = m_handle - 1;
    if (index < kMaxHandles) {
        if (auto* entries =
                GetPool().handles[index >> kHandleChunkBits].load(std::memory_order_acquire))
            __builtin_prefetch(&entries[index & (kHandleChunkSize - 1)]);
    }
    return true;
}

MssgBuf* MssgBuf::FromHandleBeforeData(const uint8_t* data) {
    if (!data) {
        Syslog("MssgBuf::FromHandleBeforeData: null data pointer\n");
        return nullptr;
    }
    const uint8_t* at = data - 4;
    const uint32_t handle = (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) |
                            (uint32_t{at[2]} << 8) | uint32_t{at[3]};
    MssgBuf* buffer = FromHandle(handle);
    if (buffer && buffer->Data() != data) {
        Syslog("MssgBuf::FromHandleBeforeData: handle 0x%08" PRIx32
               " names a buffer alloc'd by %s whose data lies elsewhere\n",
               handle, Text(buffer->m_owner));
        return nullptr;
    }
    return buffer;
}

// ---- copies and moves ----

MssgBuf* MssgBuf::Clone(const MssgBuf* source, const char* owner) {
    if (!owner) {
        Syslog("MssgBuf::Clone: NULL cannot request message BUFS!\n");
        return nullptr;
    }
    if (!source || !CheckFits(source, "MssgBuf::Clone")) return nullptr;
    MssgBuf* copy = Allocate(owner, kNormalHeadroom);
    if (!copy) return nullptr;
    memcpy(copy->m_counters, source->m_counters, sizeof copy->m_counters);
    copy->m_length = source->m_length;
    copy->m_headroom = source->m_headroom;
    memcpy(copy->Data(), source->Data(), source->m_length);
    CopyMeta(copy, source);
    return copy;
}

void MssgBuf::CopyMeta(MssgBuf* target, const MssgBuf* source) {
    if (!target || !source || target == source) return;
    target->m_flags = source->m_flags;
    target->m_vlan_word = source->m_vlan_word;
    target->m_service_level = source->m_service_level;
    target->m_mux_key = source->m_mux_key;
    target->m_sequence = source->m_sequence;
    target->m_priority = source->m_priority;
    target->m_context = source->m_context;
    target->m_next_hop = source->m_next_hop;
    target->m_meta_b = source->m_meta_b;
    target->m_meta_c = source->m_meta_c;
    target->m_meta_d = source->m_meta_d;
    target->m_meta_e = source->m_meta_e;
    target->m_sat_mac_id = source->m_sat_mac_id;
    target->m_l2_mark = source->m_l2_mark;
    target->m_ingress_kind = source->m_ingress_kind;
    target->m_spoof_word = source->m_spoof_word;
}

void MssgBuf::NormaliseHeadroom(MssgBuf* buffer) {
    MovePayloadDown(buffer, kNormalHeadroom, "MssgBuf::NormaliseHeadroom");
}

void MssgBuf::ReduceHeadroom(MssgBuf* buffer, uint32_t headroom) {
    MovePayloadDown(buffer, headroom, "MssgBuf::ReduceHeadroom");
}

bool MssgBuf::MoveFrom(MssgBuf* target, MssgBuf* source, uint32_t n) {
    if (!target || !source) return false;
    if (!CheckFits(target, "MssgBuf::MoveFrom") || !CheckFits(source, "MssgBuf::MoveFrom")) {
        return false;
    }
    if (uint64_t{target->m_headroom} + target->m_length + n >= kDataSize) return false;
    if (source->m_length < n) return false;
    memmove(target->Data() + target->m_length, source->Data(), n);
    target->m_length += n;
    source->m_headroom += n;
    source->m_length -= n;
    return true;
}

void MssgBuf::AddCounters(uint32_t* counters, const MssgBuf* source) {
    if (!counters || !source) return;
    for (uint32_t i = 0; i < kCounterCount; ++i) counters[i] += source->m_counters[i];
}

bool MssgBuf::CheckIpLength(const MssgBuf* buffer, const uint8_t* ip_header) {
    if (!buffer || !ip_header) return false;
    if (!CheckFits(buffer, "MssgBuf::CheckIpLength")) return false;
    uintptr_t start = reinterpret_cast<uintptr_t>(buffer->m_data);
    uintptr_t at = reinterpret_cast<uintptr_t>(ip_header);
    if (at < start || at - start > kDataSize - 4) {
        Syslog(
            "MssgBuf::CheckIpLength: IP header outside the data area of a buffer alloc'd by %s\n",
            Text(buffer->m_owner));
        return false;
    }
    int total_length = (ip_header[2] << 8) | ip_header[3];
    // Signed, so a packet shorter than the prefix fails instead of wrapping.
    int64_t ip_length = int64_t{buffer->m_length} - 4;
    if (total_length <= ip_length) return true;
    TraceLevelPrintf(0,
                     "ip_header total length large than packet length, the  total length is: %d, "
                     "the ip length is: %d\n",
                     total_length, static_cast<int>(ip_length));
    return false;
}

// ---- front and back ----

bool MssgBuf::Prepend(uint32_t n) {
    if (!Fits(this) || n > m_headroom) return false;
    m_headroom -= n;
    m_length += n;
    return true;
}

bool MssgBuf::StripFront(uint32_t n) {
    if (!Fits(this) || n > m_length) return false;
    m_headroom += n;
    m_length -= n;
    return true;
}

bool MssgBuf::Append(uint32_t n, const void* bytes) {
    if (!Fits(this) || n > kDataSize - m_headroom - m_length) return false;
    if (bytes) memcpy(Data() + m_length, bytes, n);
    m_length += n;
    return true;
}

bool MssgBuf::Shorten(uint32_t length) {
    if (length > m_length) return false;
    m_length = length;
    return true;
}

// ---- reports ----

void MssgBuf::SetDebug(bool on) {
    Pool& pool = GetPool();
    PoolLocked locked(pool.s_mssg_sll_semaphore);
    pool.tracking = on ? 1 : 0;
    while (auto* node = pool.tracked.First()) delete node;
}

void MssgBuf::ReportAllocated(Writable& out) {
    Pool& pool = GetPool();
    if (!pool.tracking) {
        out.Printf("MssgBuf debug has not been turned on\r\n");
        return;
    }
    // Copied out, so the sink never runs under the pool lock.
    std::vector<const MssgBuf*> tracked;
    {
        PoolLocked locked(pool.s_mssg_sll_semaphore);
        tracked.reserve(pool.tracked.Count());
        for (auto* node = pool.tracked.First(); node; node = pool.tracked.Next(node)) {
            tracked.push_back(node->m_value);
        }
    }
    for (const MssgBuf* buffer : tracked) {
        out.Printf("MssgBuf<%" PRIuPTR "> allocated by <%s>\n", reinterpret_cast<uintptr_t>(buffer),
                   Text(buffer->m_owner));
    }
}

void MssgBuf::UsageReport(Writable& out) {
    Pool& pool = GetPool();
    const MssgQueue* free_list = &pool.s_mssg_sll;
    std::map<Morvane::string, int, ByText> counts;
    for (auto* node = pool.blocks.First(); node; node = pool.blocks.Next(node)) {
        const grow_remember_block& block = node->m_value;
        for (uint32_t i = 0; i < block.m_count; ++i) {
            const MssgBuf* buffer = &block.m_first[i];
            if (buffer->m_queue == free_list) continue;
            Morvane::string key = Morvane::string::Format(
                "%-38s %-30s ", buffer->m_owner ? buffer->m_owner : "<NULL ALLOCATOR>",
                buffer->m_queue ? buffer->m_queue->GetName().c_str() : "<no queue>");
            ++counts[key];
        }
    }
    for (const auto& [key, count] : counts) out.Printf("%s %d\n", key.c_str(), count);
}

// ---- queue ----

MssgQueue::MssgQueue(const Morvane::string& name) : m_name(name) {}

MssgQueue::~MssgQueue() {
    while (m_last) Remove(m_last);
}

MssgBuf* MssgQueue::PushFront(MssgBuf* buffer) {
    if (!buffer || buffer->m_queue) return nullptr;
    if (!m_last) {
        buffer->m_next = buffer->m_prev = buffer;
        m_last = buffer;
    } else {
        buffer->m_prev = m_last;
        buffer->m_next = m_last->m_next;
        m_last->m_next->m_prev = buffer;
        m_last->m_next = buffer;
    }
    buffer->m_queue = this;
    ++m_count;
    return buffer;
}

MssgBuf* MssgQueue::PushBack(MssgBuf* buffer) {
    if (!PushFront(buffer)) return nullptr;
    m_last = buffer;
    return buffer;
}

MssgBuf* MssgQueue::InsertAfter(MssgBuf* buffer, MssgBuf* ref) {
    if (!buffer || buffer->m_queue || !ref || ref->m_queue != this) return nullptr;
    buffer->m_prev = ref;
    buffer->m_next = ref->m_next;
    ref->m_next->m_prev = buffer;
    ref->m_next = buffer;
    if (ref == m_last) m_last = buffer;
    buffer->m_queue = this;
    ++m_count;
    return buffer;
}

MssgBuf* MssgQueue::Remove(MssgBuf* buffer) {
    if (!buffer || buffer->m_queue != this) return nullptr;
    if (m_count == 1) {
        m_last = nullptr;
    } else {
        buffer->m_prev->m_next = buffer->m_next;
        buffer->m_next->m_prev = buffer->m_prev;
        if (buffer == m_last) m_last = buffer->m_prev;
    }
    --m_count;
    buffer->m_next = buffer->m_prev = nullptr;
    buffer->m_queue = nullptr;
    return buffer;
}

// ---- console ----

int MemCommand(void*, Writable* session, int argc, const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    if (!session) return 0;
    if (!argv || argc < 2) {
        session->Printf("MssgBuf's Remaining: %lu out of %ld\n\n",
                        static_cast<unsigned long>(MssgBuf::FreeCount()),
                        static_cast<long>(MssgBuf::Total()));
        return 0;
    }
    const char* word = argv[1] ? argv[1] : "";
    if (strcmp(word, "dump") == 0) {
        MssgBuf::UsageReport(*session);
    } else if (strcmp(word, "report") == 0) {
        const char* setting = argc > 2 && argv[2] ? argv[2] : nullptr;
        if (!setting) {
            MssgBuf::ReportAllocated(*session);
        } else if (strcmp(setting, "on") == 0) {
            MssgBuf::SetDebug(true);
        } else if (strcmp(setting, "off") == 0) {
            MssgBuf::SetDebug(false);
        }
    } else {
        session->Printf("mem [ dump | report [on|off] ]\n");
    }
    return 0;
}
