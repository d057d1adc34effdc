// The user-space backend of the kernel-API layer: the module's C code runs on
// it inside a test program. Each kernel service keeps a registry, so a test
// sees what a load left behind.
#include "platform/kernel/kapi_user.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "platform/kernel/kapi_user_socket.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MRV_KAPI_POISON 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(MRV_KAPI_POISON)
#define MRV_KAPI_POISON 1
#endif
#ifdef MRV_KAPI_POISON
#include <sanitizer/asan_interface.h>
#endif

// A device record as the PCI layer keeps it.
struct kapi_pci_dev {
    unsigned devfn = 0;
    bool on_bus = false;
    bool enabled = false;
    uint32_t dma_mask = 0xffffffff;
    uint32_t bar0_start = 0;
    uint32_t bar0_end = 0;
    unsigned irq = 0;
    uint16_t vendor = 0;
    uint16_t device = 0;
    kapi_pci_driver* driver = nullptr;
};
struct kapi_pci_bus {
    int number;
};

// Records come from malloc, as kmalloc's blocks do, so that Reset frees both alike.
static kapi_pci_dev* NewPciDev(unsigned devfn) {
    void* at = calloc(1, sizeof(kapi_pci_dev));
    if (!at) abort();
    auto* dev = new (at) kapi_pci_dev;
    dev->devfn = devfn;
    return dev;
}

namespace Morvane::Kapi {
namespace {

struct Region {
    uint32_t start;
    uint32_t length;
    std::string owner;
};

struct Mapping {
    uint32_t physical;
    std::vector<uint8_t> bytes;
};

struct Irq {
    kapi_irq_handler_fn* handler;
    std::string name;
    void* cookie;
};

struct Proc {
    std::string name;
    unsigned mode = 0;
    bool directory = false;
    Proc* parent = nullptr;
    std::vector<std::unique_ptr<Proc>> children;  // in the order made
    // The children by name, those of one name in the order made: a load
    // makes directories of hundreds of entries, each looked up by name.
    std::unordered_map<std::string, std::vector<Proc*>> by_name;
    kapi_proc_read_fn* read = nullptr;
    kapi_proc_write_fn* write = nullptr;
    void* data = nullptr;
};

struct Cache {
    std::string name;
    size_t size;
    std::map<void*, bool> objects;
};

// Memory the bus reaches: coherent blocks, DMA pages and streaming maps, each
// at bus addresses of its own so that a stale address finds nothing.
struct BusRange {
    uint8_t* host;
    uint32_t size;
    std::string kind;
    int maps = 0;  // holders of user mappings of it
    // Unique across Resets, so that a mapping outliving its memory never
    // counts on memory made later at the same bus address.
    uint64_t serial = NextSerial();
    static uint64_t NextSerial() {
        static uint64_t next = 0;
        return ++next;
    }
};

// A wait queue's sleepers test their conditions again at every wake-up; one
// condition variable serves every queue, so a wake-up may wake more sleepers
// than its queue's, which a condition loop allows.
struct WaitImpl {
    unsigned sleepers = 0;
    const kapi_wait_queue* owner = nullptr;
};

struct Kernel {
    std::string log;
    std::vector<std::unique_ptr<Cache>> caches;
    std::map<uint32_t, BusRange> bus;
    std::map<uintptr_t, int> reserved;  // page address, times marked
    uint32_t next_bus = 0x40010000;
    int fault_copy_in = 0;
    std::map<uintptr_t, uintptr_t> bad_user;  // start, end of ranges user space lacks
    std::map<const void*, size_t> blocks;
    std::map<unsigned, std::string> chrdevs;
    std::map<unsigned, const kapi_fops*> chrdev_fops;
    int use_count = 0;
    int mappings_open = 0;
    int mappings_closed = 0;
    std::vector<std::unique_ptr<WaitImpl>> queues;
    std::map<unsigned, Irq> irqs;
    std::multimap<unsigned, Irq> shared_irqs;
    std::vector<Region> regions;
    std::vector<std::unique_ptr<Mapping>> mappings;
    Proc root;
    std::vector<std::string> counted;
    int fail_in = 0;
    bool list_counted = true;
    std::map<uint32_t, uint32_t> pci;
    std::vector<PciAccess> pci_log;
    bool fail_pci_read = false;
    std::function<void()> on_access;
    int irq_depth = 0;
    std::deque<std::function<void()>> pending;
    uint64_t now_us = 0;
    struct GpioLine {
        u32 style = KAPI_GPIO_IN;
        int level = 1;
        GpioDevice* device = nullptr;
    };
    std::map<unsigned, GpioLine> gpio;
    std::map<const kapi_str_param*, std::string> texts;  // given text parameters
    struct Slot {
        PciFunction function;
        std::vector<uint8_t> config;
    };
    std::map<unsigned, Slot> slots;           // hardware, by devfn
    std::map<unsigned, kapi_pci_dev*> known;  // records on the bus, by devfn
    std::vector<kapi_pci_driver*> drivers;
    kapi_pci_bus root_bus{0};
    bool fail_enable = false;
    bool fail_setup = false;
    struct Bar {
        uint32_t start;
        uint32_t size;
        PciRegisters registers;
    };
    std::vector<Bar> bars;
    std::deque<kapi_tasklet*> tasklets;
    // Bumped at every change of the /proc tree, so that a put-back compares
    // the tree entry by entry only when it changed.
    uint64_t proc_changes = 0;
    // While a save of the memory stands (SaveMemory until a refused put-back
    // or Reset): which save, where its blocks are, the blocks made since and
    // those of the save freed since, held back unfreed (and poisoned) so that
    // the put-back finds each at its address and no new block can take it.
    uint64_t watch = 0;
    uint64_t proc_changes_saved = 0;
    std::unordered_set<const void*> saved_at;
    std::unordered_map<const void*, Cache*> made;  // the cache of an object, else null
    struct HeldObject {
        Cache* cache;
        void* at;
        size_t size;
    };
    std::vector<std::pair<const void*, size_t>> held_blocks;
    std::vector<HeldObject> held_objects;
    std::vector<std::pair<uint32_t, BusRange>> held_bus;
    // Records of the save given up since (entries, caches, windows, PCI
    // devices), held back alike: the module's memory names them.
    std::unordered_set<const void*> saved_records;
    std::vector<std::unique_ptr<Proc>> held_procs;
    std::vector<std::unique_ptr<Cache>> held_caches;
    std::vector<std::unique_ptr<Mapping>> held_windows;
    std::vector<kapi_pci_dev*> held_devices;
    // The whole pages of the saved memory, write-guarded while the save
    // stands: a write marks its page dirty (room for all reserved, as the
    // fault handler may not allocate) and only dirty pages are copied back.
    std::vector<std::pair<uintptr_t, size_t>> guarded;
    std::vector<uintptr_t> dirty;

    Kernel() { root.directory = true; }
    // The bus's records go with it, at Reset and at the end of the process.
    ~Kernel() {
        for (auto& [devfn, dev] : known) free(dev);
    }
};

}  // namespace

struct Backend {
    Kernel kernel;
};

namespace {

Backend*& InUse() {
    static Backend first;
    static Backend* in_use = &first;
    return in_use;
}

Kernel& K() { return InUse()->kernel; }

bool& CheckingPutBacks() {
    static bool on = false;
    return on;
}

// Held-back memory stays out of reach of the module, as freed memory is.
void Poison(const void* at, size_t size) {
#ifdef MRV_KAPI_POISON
    ASAN_POISON_MEMORY_REGION(at, size);
#else
    (void)at;
    (void)size;
#endif
}
void Unpoison(const void* at, size_t size) {
#ifdef MRV_KAPI_POISON
    ASAN_UNPOISON_MEMORY_REGION(at, size);
#else
    (void)at;
    (void)size;
#endif
}

size_t PageBytes() {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

struct GuardedPage {
    Kernel* owner;
    const uint8_t* saved;  // the page's bytes as saved, from its start
    size_t length;         // of them: the page's last place may end before it
    bool dirty;
};

// Every backend's guarded pages, for the fault handler.
std::map<uintptr_t, GuardedPage>& Guarded() {
    static std::map<uintptr_t, GuardedPage> pages;
    return pages;
}

struct sigaction& FaultBefore() {
    static struct sigaction before;
    return before;
}

// A write to a guarded page dirties it and goes on; any other fault is for
// the handler there was before (the sanitizer's, the fuzzer's or the
// default), as if this one were not there.
void OnFault(int signal, siginfo_t* info, void* context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    auto& pages = Guarded();
    auto it = pages.find(at & ~uintptr_t(PageBytes() - 1));
    if (it != pages.end() && !it->second.dirty) {
        it->second.dirty = true;
        it->second.owner->dirty.push_back(it->first);
        mprotect(reinterpret_cast<void*>(it->first), PageBytes(), PROT_READ | PROT_WRITE);
        return;
    }
    const struct sigaction& before = FaultBefore();
    if (before.sa_flags & SA_SIGINFO) {
        before.sa_sigaction(signal, info, context);
    } else if (before.sa_handler == SIG_DFL || before.sa_handler == SIG_IGN) {
        // Faults again on the way back, now to the default.
        ::signal(signal, SIG_DFL);
    } else {
        before.sa_handler(signal);
    }
}

// Each guarded range splits the process's memory map, which the kernel
// bounds (vm.max_map_count); past a share of that bound the rest is copied.
size_t& GuardedRanges() {
    static size_t ranges = 0;
    return ranges;
}
size_t GuardBudget() {
    static const size_t budget = [] {
        size_t most = 65530;
        if (FILE* f = fopen("/proc/sys/vm/max_map_count", "r")) {
            unsigned long n = 0;
            if (fscanf(f, "%lu", &n) == 1 && n > 0) most = n;
            fclose(f);
        }
        return most / 4;
    }();
    return budget;
}

void Unguard(Kernel& k) {
    GuardedRanges() -= k.guarded.size();
    for (const auto& [at, size] : k.guarded) {
        mprotect(reinterpret_cast<void*>(at), size, PROT_READ | PROT_WRITE);
        for (uintptr_t page = at; page < at + size; page += PageBytes()) Guarded().erase(page);
    }
    k.guarded.clear();
    k.dirty.clear();
}

size_t BlockBytes(size_t size) { return size ? size : 1; }
size_t BusBytes(size_t size) { return size ? (size + 4095) & ~size_t{4095} : 4096; }
// A cache object has whole pages of its own, so that a put-back can watch
// them; the sanitizer still sees a byte past it, the rest being poisoned.
size_t ObjectBytes(size_t size) {
    return (BlockBytes(size) + PageBytes() - 1) & ~(PageBytes() - 1);
}
void FreeObject(void* object, size_t size) {
    Unpoison(object, ObjectBytes(size));
    free(object);
}

// A block made while a save stands goes at the next put-back.
void Made(const void* at, Cache* cache = nullptr) {
    Kernel& k = K();
    if (k.watch) k.made.emplace(at, cache);
}

// Whether a block being freed is one of the save that stands, to be held
// back instead; one made since is freed as usual.
bool Kept(const void* at) {
    Kernel& k = K();
    if (!k.watch) return false;
    if (k.made.erase(at)) return false;
    return k.saved_at.count(at) != 0;
}

// The save no longer stands: what it held back is freed, as the module
// freed it.
void EndWatch() {
    Kernel& k = K();
    Unguard(k);
    for (auto& [at, size] : k.held_blocks) {
        Unpoison(at, BlockBytes(size));
        free(const_cast<void*>(at));
    }
    for (auto& held : k.held_objects) FreeObject(held.at, held.size);
    for (auto& [bus, range] : k.held_bus) {
        Unpoison(range.host, BusBytes(range.size));
        free(range.host);
    }
    for (auto& window : k.held_windows) Unpoison(window->bytes.data(), window->bytes.size());
    for (kapi_pci_dev* dev : k.held_devices) free(dev);
    k.held_blocks.clear();
    k.held_objects.clear();
    k.held_bus.clear();
    k.held_procs.clear();
    k.held_caches.clear();
    k.held_windows.clear();
    k.held_devices.clear();
    k.made.clear();
    k.saved_at.clear();
    k.saved_records.clear();
    k.watch = 0;
}

// Whether a record given up is one of the save that stands, to be held back.
bool KeptRecord(const void* record) {
    const Kernel& k = K();
    return k.watch && k.saved_records.count(record) != 0;
}

// Records a counted call; false when the countdown makes it fail.
bool Counted(const std::string& label) {
    Kernel& k = K();
    if (k.list_counted) k.counted.push_back(label);
    if (k.fail_in > 0 && --k.fail_in == 0) return false;
    return true;
}

std::string Hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

std::string PathOf(const Proc* node) {
    std::string path;
    for (; node && node->parent; node = node->parent)
        path = node->name + (path.empty() ? "" : "/" + path);
    return path;
}

Proc* Find(const std::string& path) {
    Proc* node = &K().root;
    size_t at = 0;
    while (node && at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        // The last made of that name, as user space sees it.
        auto named = node->by_name.find(name);
        node = named == node->by_name.end() ? nullptr : named->second.back();
    }
    return node;
}

Proc* P(struct kapi_proc* entry) { return reinterpret_cast<Proc*>(entry); }
const Proc* P(const struct kapi_proc* entry) { return reinterpret_cast<const Proc*>(entry); }

void Accessed() {
    if (K().on_access) K().on_access();
}

bool CopyFaults() {
    Kernel& k = K();
    return k.fault_copy_in > 0 && --k.fault_copy_in == 0;
}

// Whether user space lacks any byte of the range.
bool BadUser(const void* address, unsigned long count) {
    if (!count) return false;
    if (!address) return true;
    const auto start = reinterpret_cast<uintptr_t>(address);
    for (const auto& [bad_start, bad_end] : K().bad_user)
        if (start < bad_end && bad_start < start + count) return true;
    return false;
}

void ListLeft(const Proc& node, std::vector<std::string>& out) {
    for (const auto& child : node.children) {
        out.push_back("proc " + PathOf(child.get()));
        ListLeft(*child, out);
    }
}

}  // namespace

bool CountedCall(const std::string& label) { return Counted(label); }

void Reset() {
    Kernel& k = K();
    EndWatch();
    for (auto& [block, size] : k.blocks) free(const_cast<void*>(block));
    for (auto& cache : k.caches)
        for (auto& [object, live] : cache->objects) FreeObject(object, cache->size);
    for (auto& [bus, range] : k.bus)
        if (range.kind != "map_single") free(range.host);
    k.~Kernel();
    new (&k) Kernel();
    ResetSockets();
}

Backend* NewBackend() { return new Backend; }

Backend* UseBackend(Backend* backend) {
    Backend* before = InUse();
    InUse() = backend;
    return before;
}

std::string Log() { return K().log; }
void ClearLog() { K().log.clear(); }

int Load(const kapi_module& module, const std::vector<std::pair<std::string, int>>& params,
         const std::vector<std::pair<std::string, std::string>>& texts) {
    KernelLock hold;
    for (kapi_param* p = module.params; p && p->name; ++p) *p->value = p->initial;
    for (kapi_str_param* p = module.str_params; p && p->name; ++p)
        *p->value = const_cast<char*>(p->initial);
    for (const auto& [name, value] : params) {
        kapi_param* p = module.params;
        while (p && p->name && name != p->name) ++p;
        if (!p || !p->name) return -EINVAL;
        *p->value = value;
    }
    for (const auto& [name, value] : texts) {
        kapi_str_param* p = module.str_params;
        while (p && p->name && name != p->name) ++p;
        if (!p || !p->name) return -EINVAL;
        std::string& kept = K().texts[p];
        kept = value;
        *p->value = kept.data();
    }
    return module.init();
}

void Unload(const kapi_module& module) {
    KernelLock hold;
    module.exit();
}

int Param(const kapi_module& module, const std::string& name) {
    for (kapi_param* p = module.params; p && p->name; ++p)
        if (name == p->name) return *p->value;
    return -1;
}

std::vector<std::string> CountedCalls() { return K().counted; }
void FailCall(int n) { K().fail_in = n; }
void ListCountedCalls(bool on) { K().list_counted = on; }
void FaultUserCopy(int n) { K().fault_copy_in = n; }
void LackUserRange(const void* start, size_t length) {
    const auto at = reinterpret_cast<uintptr_t>(start);
    K().bad_user[at] = at + length;
}

std::vector<std::string> Leftovers() {
    Kernel& k = K();
    std::vector<std::string> out;
    for (const auto& [block, size] : k.blocks) out.push_back("kmalloc " + std::to_string(size));
    for (const auto& [major, name] : k.chrdevs)
        out.push_back("chrdev " + std::to_string(major) + " " + name);
    for (const auto& [irq, line] : k.irqs)
        out.push_back("irq " + std::to_string(irq) + " " + line.name);
    for (const auto& [irq, line] : k.shared_irqs)
        out.push_back("irq " + std::to_string(irq) + " " + line.name);
    for (const Region& r : k.regions)
        if (r.owner.rfind("other:", 0) != 0)
            out.push_back("region " + Hex(r.start) + " " + r.owner);
    for (const auto& m : k.mappings) out.push_back("ioremap " + Hex(m->physical));
    for (const auto& cache : k.caches)
        out.push_back("cache " + cache->name + " " + std::to_string(cache->objects.size()));
    for (const auto& [bus, range] : k.bus) out.push_back(range.kind + " " + Hex(bus));
    for (size_t i = 0; i < k.reserved.size(); ++i) out.push_back("reserved page");
    for (const kapi_pci_driver* driver : k.drivers)
        out.push_back(std::string("pci driver ") + driver->name);
    for (const auto& [devfn, dev] : k.known)
        if (dev->enabled) out.push_back("pci enabled " + std::to_string(devfn));
    ListLeft(k.root, out);
    ListSockets(&out);
    return out;
}

void ClaimRegion(uint32_t start, uint32_t length, const std::string& owner) {
    K().regions.push_back({start, length, "other:" + owner});
}

uint8_t* Window(uint32_t physical) {
    for (auto& m : K().mappings)
        if (m->physical == physical) return m->bytes.data();
    return nullptr;
}

uint32_t WindowSize(uint32_t physical) {
    for (auto& m : K().mappings)
        if (m->physical == physical) return static_cast<uint32_t>(m->bytes.size());
    return 0;
}

namespace {
// The live bus memory that holds bus, or end().
std::map<uint32_t, BusRange>::iterator BusBlock(uint32_t bus) {
    Kernel& k = K();
    auto it = k.bus.upper_bound(bus);
    if (it == k.bus.begin()) return k.bus.end();
    --it;
    if (bus - it->first >= it->second.size) return k.bus.end();
    return it;
}

// A holder of a mapping comes or goes; memory freed meanwhile (a Reset) is
// not looked for again.
void CountMapping(uint64_t serial, uint32_t block, int delta) {
    if (!serial) return;
    auto it = K().bus.find(block);
    if (it != K().bus.end() && it->second.serial == serial) it->second.maps += delta;
}
}  // namespace

uint8_t* Bus(uint32_t bus, uint32_t length) {
    auto it = BusBlock(bus);
    if (it == K().bus.end()) return nullptr;
    const uint64_t offset = bus - it->first;
    if (offset + length > it->second.size) return nullptr;
    return it->second.host + offset;
}

int BusMappings(uint32_t bus) {
    auto it = BusBlock(bus);
    return it == K().bus.end() ? 0 : it->second.maps;
}

size_t CacheObjects(const std::string& name) {
    for (auto& cache : K().caches)
        if (cache->name == name) return cache->objects.size();
    return 0;
}

bool PageReserved(const void* address) {
    return K().reserved.count(reinterpret_cast<uintptr_t>(address) & ~uintptr_t{4095}) != 0;
}

std::vector<PciAccess> PciLog() { return K().pci_log; }
void ClearPciLog() { K().pci_log.clear(); }

struct MemoryContents {
    struct Held {
        const void* at;
        uint64_t serial;  // of bus memory, a window's physical address; 0 for the rest
        size_t size;
        std::vector<uint8_t> bytes;  // when saved
        size_t extent = 0;  // of the allocation, when whole pages past the bytes are its own
        // The whole pages inside, guarded, as offsets; none when equal.
        size_t guarded_from = 0;
        size_t guarded_to = 0;
    };
    std::vector<Held> blocks;
    std::vector<Held> objects;
    std::vector<Held> bus;
    std::vector<Held> windows;
    std::map<uint32_t, uint32_t> pci;
    // What the registries outside the module's memory hold: a module whose
    // memory still names a line, an entry or a region that an input undid
    // cannot be put back as it was.
    std::vector<uint64_t> registries;
    std::vector<uint64_t> procs;
    std::map<uintptr_t, int> reserved;
    std::map<uint32_t, int> bus_maps;  // holders of user mappings, by bus address
    int mappings_live = 0;
    size_t sockets = 0;
    uint32_t next_bus = 0;
    // Streaming maps, by bus address. An input may unmap a buffer and map it
    // again at another address; with the same buffers mapped, the maps are
    // put back at the addresses the module's memory names.
    std::map<uint32_t, BusRange> streams;
    uint64_t watch = 0;  // which save, unique for the process
    // The registrations as saved, put back whole: records by address (the
    // module's memory names them), the rest by value.
    struct SavedProc {
        unsigned mode;
        kapi_proc_read_fn* read;
        kapi_proc_write_fn* write;
        void* data;
        std::vector<const Proc*> children;
    };
    std::unordered_map<const Proc*, SavedProc> proc_tree;
    std::vector<const Cache*> caches;
    std::vector<const Mapping*> mappings;
    std::map<unsigned, std::pair<kapi_pci_dev*, kapi_pci_dev>> known;
    std::map<unsigned, std::string> chrdevs;
    std::map<unsigned, const kapi_fops*> chrdev_fops;
    std::map<unsigned, Irq> irqs;
    std::multimap<unsigned, Irq> shared_irqs;
    std::vector<Region> regions;
    std::vector<kapi_pci_driver*> drivers;
    size_t queues = 0;
};

namespace {

// Every place the backend holds memory at, in its registries' order, and the
// bytes there when asked for.
MemoryContents Places(bool with_bytes) {
    Kernel& k = K();
    MemoryContents now;
    auto hold = [with_bytes](std::vector<MemoryContents::Held>& into, const void* at, size_t size,
                             uint64_t serial, size_t extent = 0) {
        const auto* bytes = static_cast<const uint8_t*>(at);
        into.push_back({at, serial, size, {}});
        into.back().extent = extent;
        if (with_bytes) into.back().bytes.assign(bytes, bytes + size);
    };
    for (const auto& [block, size] : k.blocks) hold(now.blocks, block, size, 0);
    for (const auto& cache : k.caches)
        for (const auto& [object, live] : cache->objects)
            hold(now.objects, object, cache->size, 0, ObjectBytes(cache->size));
    // A streaming map's bytes are a block's or the caller's, held there.
    for (const auto& [bus, range] : k.bus)
        if (range.kind != "map_single")
            hold(now.bus, range.host, range.size, range.serial, BusBytes(range.size));
    for (const auto& mapping : k.mappings)
        hold(now.windows, mapping->bytes.data(), mapping->bytes.size(), mapping->physical);
    if (with_bytes) now.pci = k.pci;
    return now;
}

void AddText(std::vector<uint64_t>& out, const std::string& text) {
    out.push_back(std::hash<std::string>{}(text));
}

void AddProcs(std::vector<uint64_t>& out, const Proc& node) {
    out.push_back(node.children.size());
    for (const auto& child : node.children) {
        out.push_back(reinterpret_cast<uintptr_t>(child.get()));
        AddText(out, child->name);
        out.push_back(child->mode);
        out.push_back(child->directory);
        out.push_back(reinterpret_cast<uintptr_t>(child->read));
        out.push_back(reinterpret_cast<uintptr_t>(child->write));
        out.push_back(reinterpret_cast<uintptr_t>(child->data));
        AddProcs(out, *child);
    }
}

void AddIrq(std::vector<uint64_t>& out, unsigned irq, const Irq& line) {
    out.push_back(irq);
    out.push_back(reinterpret_cast<uintptr_t>(line.handler));
    out.push_back(reinterpret_cast<uintptr_t>(line.cookie));
    AddText(out, line.name);
}

// The registrations the backend keeps outside the memory, the /proc tree
// and the page marks (each put-back looks at those apart), each registry's
// length first so that no two states read alike.
std::vector<uint64_t> Registries() {
    Kernel& k = K();
    std::vector<uint64_t> out;
    out.push_back(k.chrdevs.size());
    for (const auto& [major, name] : k.chrdevs) {
        out.push_back(major);
        AddText(out, name);
    }
    out.push_back(k.irqs.size());
    for (const auto& [irq, line] : k.irqs) AddIrq(out, irq, line);
    out.push_back(k.shared_irqs.size());
    for (const auto& [irq, line] : k.shared_irqs) AddIrq(out, irq, line);
    out.push_back(k.regions.size());
    for (const Region& r : k.regions) {
        out.push_back(r.start);
        out.push_back(r.length);
        AddText(out, r.owner);
    }
    out.push_back(k.caches.size());
    for (const auto& cache : k.caches) out.push_back(reinterpret_cast<uintptr_t>(cache.get()));
    out.push_back(k.drivers.size());
    for (const kapi_pci_driver* driver : k.drivers)
        out.push_back(reinterpret_cast<uintptr_t>(driver));
    out.push_back(k.known.size());
    for (const auto& [devfn, dev] : k.known) {
        out.push_back(devfn);
        out.push_back(reinterpret_cast<uintptr_t>(dev));
        out.push_back(dev->enabled);
        out.push_back(reinterpret_cast<uintptr_t>(dev->driver));
    }
    out.push_back(k.mappings.size());
    for (const auto& mapping : k.mappings) {
        out.push_back(mapping->physical);
        out.push_back(reinterpret_cast<uintptr_t>(mapping->bytes.data()));
        out.push_back(mapping->bytes.size());
    }
    return out;
}

std::vector<uint64_t> Procs() {
    std::vector<uint64_t> out;
    AddProcs(out, K().root);
    return out;
}

// The streaming maps as (host, size), in order.
std::vector<std::pair<const uint8_t*, uint32_t>> Streamed(const std::map<uint32_t, BusRange>& bus) {
    std::vector<std::pair<const uint8_t*, uint32_t>> out;
    for (const auto& [at, range] : bus)
        if (range.kind == "map_single") out.emplace_back(range.host, range.size);
    std::sort(out.begin(), out.end());
    return out;
}

bool SamePlaces(const std::vector<MemoryContents::Held>& a,
                const std::vector<MemoryContents::Held>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].at != b[i].at || a[i].serial != b[i].serial || a[i].size != b[i].size)
            return false;
    return true;
}

// The bus memory made since the save, as (host, end): its pages go with it,
// marks and all.
std::vector<std::pair<uintptr_t, uintptr_t>> MadeBus() {
    Kernel& k = K();
    std::vector<std::pair<uintptr_t, uintptr_t>> out;
    for (const auto& [bus, range] : k.bus) {
        if (range.kind == "map_single" || !k.made.count(range.host)) continue;
        const auto at = reinterpret_cast<uintptr_t>(range.host);
        out.emplace_back(at, at + BusBytes(range.size));
    }
    for (const auto& [bus, range] : k.held_bus) {
        const auto at = reinterpret_cast<uintptr_t>(range.host);
        out.emplace_back(at, at + BusBytes(range.size));
    }
    return out;
}

// The page marks stand as saved but on the pages of bus memory made or held
// back since, whose marks go or come back with it.
bool SameMarks(const MemoryContents& saved) {
    const auto& now = K().reserved;
    if (now == saved.reserved) return true;
    const auto places = MadeBus();
    auto elsewhere = [&places](uintptr_t page) {
        for (const auto& [at, end] : places)
            if (page >= at && page < end) return false;
        return true;
    };
    auto a = now.begin();
    auto b = saved.reserved.begin();
    for (;;) {
        while (a != now.end() && !elsewhere(a->first)) ++a;
        while (b != saved.reserved.end() && !elsewhere(b->first)) ++b;
        if (a == now.end() || b == saved.reserved.end())
            return a == now.end() && b == saved.reserved.end();
        if (*a != *b) return false;
        ++a;
        ++b;
    }
}

// Whether what user space and the sockets hold stands as saved, so that the
// memory and the registrations can be put back.
bool RegistrationsStand(const MemoryContents& saved, bool streams_as_saved) {
    Kernel& k = K();
    if (k.mappings_open - k.mappings_closed != saved.mappings_live ||
        SocketsLive() != saved.sockets || !SameMarks(saved))
        return false;
    for (const auto& [bus, range] : k.bus) {
        if (range.kind == "map_single") {
            if (range.maps) return false;
            continue;
        }
        auto was = saved.bus_maps.find(bus);
        if (range.maps != (was == saved.bus_maps.end() ? 0 : was->second)) return false;
    }
    if (!streams_as_saved && Streamed(k.bus) != Streamed(saved.streams)) return false;
    return true;
}

// Records in the order saved, taken from those standing and those held
// back; the rest, made since, go.
template <typename T>
void PutBackRecords(std::vector<std::unique_ptr<T>>& standing,
                    std::vector<std::unique_ptr<T>>& held, const std::vector<const T*>& order) {
    std::unordered_map<const T*, std::unique_ptr<T>> pool;
    for (auto& record : standing) pool.emplace(record.get(), std::move(record));
    for (auto& record : held) pool.emplace(record.get(), std::move(record));
    standing.clear();
    held.clear();
    for (const T* record : order) {
        auto it = pool.find(record);
        if (it == pool.end()) {
            fprintf(stderr, "kapi: a saved record neither standing nor held back\n");
            abort();
        }
        standing.push_back(std::move(it->second));
        pool.erase(it);
    }
}

// A directory's entries as saved, taken from those standing and those held
// back; its entries' own settings too, and so on down.
void PutBackDirectory(Proc& dir, const MemoryContents& saved,
                      std::unordered_map<const Proc*, std::unique_ptr<Proc>>& pool) {
    const auto& was = saved.proc_tree.at(&dir);
    bool same = dir.children.size() == was.children.size();
    for (size_t i = 0; same && i < was.children.size(); ++i)
        same = dir.children[i].get() == was.children[i];
    if (!same) {
        for (auto& child : dir.children) pool.emplace(child.get(), std::move(child));
        dir.children.clear();
        dir.by_name.clear();
        for (const Proc* entry : was.children) {
            auto it = pool.find(entry);
            if (it == pool.end()) {
                fprintf(stderr, "kapi: a saved proc entry neither standing nor held back\n");
                abort();
            }
            Proc* child = it->second.get();
            dir.by_name[child->name].push_back(child);
            dir.children.push_back(std::move(it->second));
            pool.erase(it);
        }
    }
    for (auto& child : dir.children) {
        const auto& entry = saved.proc_tree.at(child.get());
        child->mode = entry.mode;
        child->read = entry.read;
        child->write = entry.write;
        child->data = entry.data;
        if (child->directory) PutBackDirectory(*child, saved, pool);
    }
}

// Every registration as saved: records at their addresses, the rest by value.
void PutBackRegistrations(const MemoryContents& saved) {
    Kernel& k = K();
    if (k.proc_changes != k.proc_changes_saved || CheckingPutBacks()) {
        std::unordered_map<const Proc*, std::unique_ptr<Proc>> pool;
        for (auto& entry : k.held_procs) pool.emplace(entry.get(), std::move(entry));
        k.held_procs.clear();
        PutBackDirectory(k.root, saved, pool);
        k.proc_changes_saved = k.proc_changes;
    }
    if (!k.held_caches.empty() || k.caches.size() != saved.caches.size())
        PutBackRecords(k.caches, k.held_caches, saved.caches);
    if (!k.held_windows.empty() || k.mappings.size() != saved.mappings.size()) {
        for (auto& window : k.held_windows) Unpoison(window->bytes.data(), window->bytes.size());
        PutBackRecords(k.mappings, k.held_windows, saved.mappings);
    }
    // Devices on the bus: made since, freed; held back, known again; all as saved.
    for (auto& [devfn, dev] : k.known)
        if (!k.saved_records.count(dev)) free(dev);
    k.held_devices.clear();
    k.known.clear();
    for (const auto& [devfn, dev] : saved.known) {
        *dev.first = dev.second;
        k.known.emplace(devfn, dev.first);
    }
    k.chrdevs = saved.chrdevs;
    k.chrdev_fops = saved.chrdev_fops;
    k.irqs = saved.irqs;
    k.shared_irqs = saved.shared_irqs;
    k.regions = saved.regions;
    k.drivers = saved.drivers;
    // Queues made since were in memory made since.
    if (k.queues.size() > saved.queues) k.queues.resize(saved.queues);
}

// Made since the save: freed, as the save's state never had it.
void FreeMade() {
    Kernel& k = K();
    for (const auto& [at, cache] : k.made) {
        if (cache) {
            cache->objects.erase(const_cast<void*>(at));
            FreeObject(const_cast<void*>(at), cache->size);
        } else if (k.blocks.erase(at)) {
            free(const_cast<void*>(at));
        } else {
            for (auto it = k.bus.begin(); it != k.bus.end(); ++it) {
                if (it->second.host != at || it->second.kind == "map_single") continue;
                free(it->second.host);
                k.bus.erase(it);
                break;
            }
        }
    }
    k.made.clear();
}

// Held back since the save: live again where it was.
void Reinstate() {
    Kernel& k = K();
    for (auto& [at, size] : k.held_blocks) {
        Unpoison(at, BlockBytes(size));
        k.blocks[at] = size;
    }
    for (auto& held : k.held_objects) {
        Unpoison(held.at, BlockBytes(held.size));
        held.cache->objects[held.at] = true;
    }
    for (auto& [bus, range] : k.held_bus) {
        Unpoison(range.host, BusBytes(range.size));
        k.bus.emplace(bus, range);
    }
    k.held_blocks.clear();
    k.held_objects.clear();
    k.held_bus.clear();
}

void CheckPlaces(const MemoryContents& saved) {
    const MemoryContents now = Places(false);
    if (!SamePlaces(now.blocks, saved.blocks) || !SamePlaces(now.objects, saved.objects) ||
        !SamePlaces(now.bus, saved.bus) || !SamePlaces(now.windows, saved.windows)) {
        fprintf(stderr, "kapi: memory put back in other places than saved\n");
        abort();
    }
}

// The whole pages of the saved memory write-guarded, so that a put-back
// copies only the pages written since, and the rest of each place.
void Guard(MemoryContents& saved) {
#ifndef MRV_KAPI_POISON
    // Only under the sanitizer's allocator, whose blocks lie apart from the
    // heap's own records: the 32-bit build's heap broke with pages watched.
    // Every put-back there copies in full.
    (void)saved;
    return;
#endif
    static const bool installed = [] {
        struct sigaction on {};
        on.sa_sigaction = OnFault;
        on.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&on.sa_mask);
        return sigaction(SIGSEGV, &on, &FaultBefore()) == 0;
    }();
    if (!installed) return;
    Kernel& k = K();
    const uintptr_t page = PageBytes();
    size_t pages = 0;
    for (auto* list : {&saved.blocks, &saved.objects, &saved.bus, &saved.windows}) {
        for (auto& held : *list) {
            const auto at = reinterpret_cast<uintptr_t>(held.at);
            const uintptr_t end = at + held.bytes.size();
            const uintptr_t first = (at + page - 1) & ~(page - 1);
            const uintptr_t last = (std::max(end, at + held.extent) & ~(page - 1));
            if (first >= last || first >= end || GuardedRanges() >= GuardBudget()) continue;
            if (mprotect(reinterpret_cast<void*>(first), last - first, PROT_READ) != 0) continue;
            ++GuardedRanges();
            held.guarded_from = first - at;
            held.guarded_to = std::min(last, end) - at;
            k.guarded.emplace_back(first, last - first);
            for (uintptr_t p = first; p < last; p += page) {
                const size_t length = p < end ? std::min<uintptr_t>(page, end - p) : 0;
                Guarded()[p] = {&k, length ? held.bytes.data() + (p - at) : nullptr, length, false};
                ++pages;
            }
        }
    }
    k.dirty.reserve(pages);
}

// The saved bytes back: of each place what no guard watches, and the pages
// written since, guarded again.
void PutBytesBack(const MemoryContents& saved) {
    Kernel& k = K();
    for (const auto* list : {&saved.blocks, &saved.objects, &saved.bus, &saved.windows}) {
        for (const auto& held : *list) {
            auto* to = static_cast<uint8_t*>(const_cast<void*>(held.at));
            const uint8_t* from = held.bytes.data();
            if (held.guarded_from == held.guarded_to) {
                if (!held.bytes.empty()) memcpy(to, from, held.bytes.size());
                continue;
            }
            memcpy(to, from, held.guarded_from);
            memcpy(to + held.guarded_to, from + held.guarded_to,
                   held.bytes.size() - held.guarded_to);
        }
    }
    // A page that cannot be guarded again stays dirty, copied each time.
    size_t kept = 0;
    for (uintptr_t page : k.dirty) {
        GuardedPage& guarded = Guarded().at(page);
        if (guarded.length) memcpy(reinterpret_cast<void*>(page), guarded.saved, guarded.length);
        if (mprotect(reinterpret_cast<void*>(page), PageBytes(), PROT_READ) == 0)
            guarded.dirty = false;
        else
            k.dirty[kept++] = page;
    }
    k.dirty.resize(kept);
}

// Whether the streaming maps stand at the addresses saved, each as saved.
bool StreamsAsSaved(const MemoryContents& saved) {
    auto was = saved.streams.begin();
    for (const auto& [bus, range] : K().bus) {
        if (range.kind != "map_single") continue;
        if (was == saved.streams.end() || was->first != bus || was->second.host != range.host ||
            was->second.size != range.size || was->second.serial != range.serial)
            return false;
        ++was;
    }
    return was == saved.streams.end();
}

void SaveTree(const Proc& dir, MemoryContents& saved) {
    auto& entry = saved.proc_tree[&dir];
    entry = {dir.mode, dir.read, dir.write, dir.data, {}};
    K().saved_records.insert(&dir);
    for (const auto& child : dir.children) {
        entry.children.push_back(child.get());
        SaveTree(*child, saved);
    }
}

}  // namespace

std::shared_ptr<const MemoryContents> SaveMemory() {
    static uint64_t watches = 0;
    Kernel& k = K();
    EndWatch();
    MemoryContents saved = Places(true);
    saved.registries = Registries();
    saved.procs = Procs();
    saved.reserved = k.reserved;
    saved.mappings_live = k.mappings_open - k.mappings_closed;
    saved.sockets = SocketsLive();
    saved.next_bus = k.next_bus;
    for (const auto& [bus, range] : k.bus) {
        if (range.kind == "map_single")
            saved.streams.emplace(bus, range);
        else
            saved.bus_maps[bus] = range.maps;
    }
    saved.watch = ++watches;
    for (const auto* held : {&saved.blocks, &saved.objects, &saved.bus})
        for (const auto& h : *held) k.saved_at.insert(h.at);
    SaveTree(k.root, saved);
    for (const auto& cache : k.caches) {
        saved.caches.push_back(cache.get());
        k.saved_records.insert(cache.get());
    }
    for (const auto& mapping : k.mappings) {
        saved.mappings.push_back(mapping.get());
        k.saved_records.insert(mapping.get());
    }
    for (const auto& [devfn, dev] : k.known) {
        saved.known.emplace(devfn, std::make_pair(dev, *dev));
        k.saved_records.insert(dev);
    }
    saved.chrdevs = k.chrdevs;
    saved.chrdev_fops = k.chrdev_fops;
    saved.irqs = k.irqs;
    saved.shared_irqs = k.shared_irqs;
    saved.regions = k.regions;
    saved.drivers = k.drivers;
    saved.queues = k.queues.size();
    k.watch = saved.watch;
    k.proc_changes_saved = k.proc_changes;
    auto kept = std::make_shared<MemoryContents>(std::move(saved));
    Guard(*kept);
    return kept;
}

bool RestoreMemory(const MemoryContents& saved, bool streams_as_saved) {
    Kernel& k = K();
    if (!k.watch || k.watch != saved.watch) return false;
    if (!RegistrationsStand(saved, streams_as_saved)) return false;
    FreeMade();
    Reinstate();
    PutBackRegistrations(saved);
    if (CheckingPutBacks()) {
        CheckPlaces(saved);
        if (Registries() != saved.registries || Procs() != saved.procs) {
            fprintf(stderr, "kapi: registrations put back other than saved\n");
            abort();
        }
    }
    if (!StreamsAsSaved(saved)) {
        for (auto it = k.bus.begin(); it != k.bus.end();)
            it = it->second.kind == "map_single" ? k.bus.erase(it) : std::next(it);
        k.bus.insert(saved.streams.begin(), saved.streams.end());
    }
    PutBytesBack(saved);
    if (CheckingPutBacks())
        for (const auto* list : {&saved.blocks, &saved.objects, &saved.bus, &saved.windows})
            for (const auto& held : *list)
                if (memcmp(held.at, held.bytes.data(), held.bytes.size()) != 0) {
                    fprintf(stderr, "kapi: memory put back other than saved\n");
                    abort();
                }
    k.pci = saved.pci;
    k.reserved = saved.reserved;
    // Later maps then get the bus addresses they got after the load.
    k.next_bus = saved.next_bus;
    return true;
}

bool MemoryChanged() {
    const Kernel& k = K();
    return !k.made.empty() || !k.held_blocks.empty() || !k.held_objects.empty() ||
           !k.held_bus.empty();
}

void CheckPutBacks(bool on) { CheckingPutBacks() = on; }

namespace {

struct Reachable {
    uintptr_t at;
    uintptr_t end;
    std::string label;
    bool reached = false;
};

// Each aligned word of the bytes that points into one of the places (sorted
// by address) marks it. The roots may be a module's sections, redzones and
// all, so the sanitizer stays out; so does the coverage, which would count
// only the scan.
#if defined(__clang__)
__attribute__((no_sanitize("address", "coverage")))
#else
__attribute__((no_sanitize("address")))
#endif
void Mark(const void* from, size_t size, std::vector<Reachable>& places,
          std::vector<size_t>& reached) {
    if (places.empty()) return;
    const uintptr_t lo = places.front().at;
    const uintptr_t hi = places.back().end;
    const size_t step = alignof(uintptr_t);
    uintptr_t at = (reinterpret_cast<uintptr_t>(from) + step - 1) & ~uintptr_t(step - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(from) + size;
    for (; at + sizeof(uintptr_t) <= end; at += step) {
        const uintptr_t word = *reinterpret_cast<const volatile uintptr_t*>(at);
        if (word < lo || word >= hi) continue;
        auto it = std::upper_bound(places.begin(), places.end(), word,
                                   [](uintptr_t w, const Reachable& p) { return w < p.at; });
        if (it == places.begin()) continue;
        --it;
        if (word >= it->end || it->reached) continue;
        it->reached = true;
        reached.push_back(size_t(it - places.begin()));
    }
}

}  // namespace

std::vector<std::string> Unreachable(const std::vector<std::pair<const void*, size_t>>& roots) {
    Kernel& k = K();
    std::vector<Reachable> places;
    auto add = [&places](const void* host, size_t size, std::string label) {
        const auto at = reinterpret_cast<uintptr_t>(host);
        places.push_back({at, at + (size ? size : 1), std::move(label)});
    };
    for (const auto& [block, size] : k.blocks) add(block, size, "kmalloc " + std::to_string(size));
    for (const auto& cache : k.caches)
        for (const auto& [object, live] : cache->objects)
            add(object, cache->size, "cache " + cache->name + " object");
    for (const auto& [bus, range] : k.bus)
        if (range.kind != "map_single") add(range.host, range.size, range.kind + " " + Hex(bus));
    std::sort(places.begin(), places.end(),
              [](const Reachable& a, const Reachable& b) { return a.at < b.at; });
    std::vector<size_t> reached;
    for (const auto& [at, size] : roots) Mark(at, size, places, reached);
    while (!reached.empty()) {
        const Reachable& place = places[reached.back()];
        reached.pop_back();
        Mark(reinterpret_cast<const void*>(place.at), place.end - place.at, places, reached);
    }
    std::vector<std::string> out;
    for (const Reachable& place : places)
        if (!place.reached) out.push_back(place.label);
    return out;
}

void SetPciWord(uint32_t address, uint32_t word) { K().pci[address & ~3u] = word; }
uint32_t PciWord(uint32_t address) {
    auto it = K().pci.find(address & ~3u);
    return it == K().pci.end() ? 0 : it->second;
}
void FailNextPciRead() { K().fail_pci_read = true; }

void OnAccess(std::function<void()> hook) { K().on_access = std::move(hook); }

void RaiseInterrupt(std::function<void()> handler) {
    if (K().irq_depth == 0)
        handler();
    else
        K().pending.push_back(std::move(handler));
}

bool RaiseIrq(unsigned irq) {
    KernelLock hold;
    auto it = K().irqs.find(irq);
    if (it == K().irqs.end()) {
        auto [first, last] = K().shared_irqs.equal_range(irq);
        if (first == last) return false;
        std::vector<Irq> lines;
        for (auto at = first; at != last; ++at) lines.push_back(at->second);
        RaiseInterrupt([irq, lines] {
            for (const Irq& line : lines) line.handler(static_cast<int>(irq), line.cookie);
        });
        return true;
    }
    const Irq line = it->second;
    RaiseInterrupt([irq, line] { line.handler(static_cast<int>(irq), line.cookie); });
    return true;
}

int IrqDepth() { return K().irq_depth; }
uint64_t NowMicroseconds() { return K().now_us; }

void WireGpio(unsigned line, GpioDevice* device) { K().gpio[line].device = device; }

void UnwireGpio(unsigned line, GpioDevice* device) {
    auto it = K().gpio.find(line);
    if (it != K().gpio.end() && it->second.device == device) it->second.device = nullptr;
}

namespace {

bool DrivenLow(const Kernel::GpioLine& line) {
    return line.style == KAPI_GPIO_OUT && line.level == 0;
}

// The line's device hears when what the processor drives changes.
void TellGpioDevice(const Kernel::GpioLine& line, bool was_low) {
    const bool low = DrivenLow(line);
    if (line.device && low != was_low) line.device->Driven(low, K().now_us);
}

}  // namespace

void PlugPci(unsigned devfn, const PciFunction& function, bool known) {
    Kernel& k = K();
    Kernel::Slot slot;
    slot.function = function;
    slot.config.assign(256, 0);
    auto put16 = [&](int at, uint16_t v) {
        slot.config[at] = uint8_t(v);
        slot.config[at + 1] = uint8_t(v >> 8);
    };
    put16(0, function.vendor);
    put16(2, function.device);
    slot.config[0x0e] = function.header_type;
    for (int i = 0; i < 4; ++i) slot.config[0x10 + i] = uint8_t(function.bar0 >> (8 * i));
    slot.config[0x3d] = function.irq_pin;
    k.slots[devfn] = slot;
    if (known && !k.known.count(devfn)) {
        kapi_pci_dev* dev = NewPciDev(devfn);
        kapi_pci_setup_device(dev);
        dev->irq = function.irq;
        dev->on_bus = true;
        k.known[devfn] = dev;
    }
}

void UnplugPci(unsigned devfn) { K().slots.erase(devfn); }
bool PciKnown(unsigned devfn) { return K().known.count(devfn) != 0; }
bool PciEnabled(unsigned devfn) {
    auto it = K().known.find(devfn);
    return it != K().known.end() && it->second->enabled;
}
bool PciBound(unsigned devfn) {
    auto it = K().known.find(devfn);
    return it != K().known.end() && it->second->driver;
}
uint8_t* PciConfig(unsigned devfn) {
    auto it = K().slots.find(devfn);
    return it == K().slots.end() ? nullptr : it->second.config.data();
}
void FailPciEnable() { K().fail_enable = true; }
void FailPciSetup() { K().fail_setup = true; }
void PciBar(uint32_t start, uint32_t size, PciRegisters registers) {
    K().bars.push_back({start, size, std::move(registers)});
}

size_t TaskletsPending() { return K().tasklets.size(); }
void RunSoftirqs() {
    KernelLock hold;
    std::deque<kapi_tasklet*> now;
    now.swap(K().tasklets);
    for (kapi_tasklet* t : now) {
        t->scheduled = 0;
        t->func(t->data);
    }
}

bool ProcList(const std::string& dir, std::vector<ProcNode>* children) {
    Proc* node = Find(dir);
    if (!node || !node->directory) return false;
    children->clear();
    for (const auto& child : node->children)
        children->push_back({child->name, child->mode & 07777, child->directory});
    return true;
}

bool ProcExists(const std::string& path) { return Find(path) != nullptr; }

// The board kernel's read of a /proc file: the handler fills a page at the
// file offset, at most a block less than a page per call, until it marks the
// end or has nothing more.
long ProcRead(const std::string& path, std::string* text, long offset, int count) {
    Proc* node = Find(path);
    text->clear();
    if (!node || node->directory) return -ENOENT;
    if (!node->read) return -EIO;
    const int kBlock = static_cast<int>(KAPI_PAGE_SIZE) - 1024;
    std::vector<char> page(KAPI_PAGE_SIZE);
    long done = 0;
    int eof = 0;
    while (count > 0 && !eof) {
        const int want = count < kBlock ? count : kBlock;
        char* start = nullptr;
        int n = node->read(page.data(), &start, offset, want, &eof, node->data);
        if (n == 0) break;
        if (n < 0) return done ? done : n;
        if (start == nullptr) {
            if (n > static_cast<int>(KAPI_PAGE_SIZE)) n = KAPI_PAGE_SIZE;
            n -= static_cast<int>(offset);
            if (n <= 0) break;
            if (n > want) n = want;
            start = page.data() + offset;
        }
        text->append(start, n);
        offset += n;
        count -= n;
        done += n;
    }
    return done;
}

long ProcWrite(const std::string& path, const std::string& text) {
    Proc* node = Find(path);
    if (!node || node->directory) return -ENOENT;
    if (!node->write) return -EIO;
    return node->write(nullptr, text.data(), text.size(), node->data);
}

int ChrdevMajor(const std::string& name) {
    for (const auto& [major, n] : K().chrdevs)
        if (n == name) return static_cast<int>(major);
    return -1;
}

}  // namespace Morvane::Kapi

using namespace Morvane::Kapi;

extern "C" {

int kapi_printk(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    K().log += line;
    return n;
}

int kapi_snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

void* kapi_kmalloc(size_t size) {
    if (!Counted("kmalloc " + std::to_string(size))) return nullptr;
    void* block = malloc(size ? size : 1);
    if (block) {
        K().blocks[block] = size;
        Made(block);
    }
    return block;
}

void kapi_kfree(const void* block) {
    if (!block) return;
    auto it = K().blocks.find(block);
    if (it == K().blocks.end()) {
        fprintf(stderr, "kapi: kfree of a block never allocated\n");
        abort();
    }
    const size_t size = it->second;
    K().blocks.erase(it);
    if (Kept(block)) {
        K().held_blocks.emplace_back(block, size);
        Poison(block, BlockBytes(size));
        return;
    }
    free(const_cast<void*>(block));
}

// Here user memory is the process's; a null source or target is the fault.
unsigned long kapi_copy_from_user(void* to, const void* from, unsigned long count) {
    if (CopyFaults()) return count;
    if (BadUser(from, count)) return count;
    if (count) memcpy(to, from, count);
    return 0;
}

unsigned long kapi_copy_to_user(void* to, const void* from, unsigned long count) {
    if (CopyFaults()) return count;
    if (BadUser(to, count)) return count;
    if (count) memcpy(to, from, count);
    return 0;
}

int kapi_register_chrdev(unsigned int major, const char* name, const struct kapi_fops* fops) {
    if (!Counted(std::string("register_chrdev ") + name)) return -EBUSY;
    Kernel& k = K();
    if (major == 0) {
        // Free majors are handed out from the top, as the board's kernel does.
        for (major = 254; major > 0 && k.chrdevs.count(major); --major) {
        }
        if (major == 0) return -EBUSY;
        k.chrdevs[major] = name;
        k.chrdev_fops[major] = fops;
        return static_cast<int>(major);
    }
    if (k.chrdevs.count(major)) return -EBUSY;
    k.chrdevs[major] = name;
    k.chrdev_fops[major] = fops;
    return 0;
}

int kapi_unregister_chrdev(unsigned int major, const char* name) {
    auto it = K().chrdevs.find(major);
    if (it == K().chrdevs.end() || it->second != name) return -EINVAL;
    K().chrdevs.erase(it);
    K().chrdev_fops.erase(major);
    return 0;
}

int kapi_check_mem_region(u32 start, u32 length) {
    for (const Region& r : K().regions)
        if (start < r.start + r.length && r.start < start + length) return -EBUSY;
    return 0;
}

int kapi_request_mem_region(u32 start, u32 length, const char* owner) {
    if (!Counted("request_mem_region " + Hex(start))) return -EBUSY;
    if (kapi_check_mem_region(start, length)) return -EBUSY;
    K().regions.push_back({start, length, owner});
    return 0;
}

void kapi_release_mem_region(u32 start, u32 length) {
    auto& regions = K().regions;
    for (auto it = regions.begin(); it != regions.end(); ++it) {
        if (it->start == start && it->length == length && it->owner.rfind("other:", 0) != 0) {
            regions.erase(it);
            return;
        }
    }
    fprintf(stderr, "kapi: release of a region never claimed: %s\n", Hex(start).c_str());
    abort();
}

void* kapi_ioremap(u32 physical, u32 size) {
    if (!Counted("ioremap " + Hex(physical))) return nullptr;
    auto mapping = std::make_unique<Mapping>();
    mapping->physical = physical;
    mapping->bytes.assign(size, 0);
    void* at = mapping->bytes.data();
    K().mappings.push_back(std::move(mapping));
    return at;
}

void kapi_iounmap(void* mapped) {
    auto& mappings = K().mappings;
    for (auto it = mappings.begin(); it != mappings.end(); ++it) {
        if ((*it)->bytes.data() == mapped) {
            if (KeptRecord(it->get())) {
                Poison((*it)->bytes.data(), (*it)->bytes.size());
                K().held_windows.push_back(std::move(*it));
            }
            mappings.erase(it);
            return;
        }
    }
    fprintf(stderr, "kapi: iounmap of a pointer never mapped\n");
    abort();
}

u16 kapi_read16(const void* address) {
    u16 value = kapi_get_be16(static_cast<const u8*>(address));
    Accessed();
    return value;
}

u32 kapi_read32(const void* address) {
    u32 value = kapi_get_be32(static_cast<const u8*>(address));
    Accessed();
    return value;
}

void kapi_write16(void* address, u16 value) {
    kapi_put_be16(static_cast<u8*>(address), value);
    Accessed();
}

void kapi_write32(void* address, u32 value) {
    kapi_put_be32(static_cast<u8*>(address), value);
    Accessed();
}

int ixp425_pci_read(u32 address, u32 command, u32* data) {
    Kernel& k = K();
    const bool fail = k.fail_pci_read;
    k.fail_pci_read = false;
    *data = fail ? 0xffffffffu : PciWord(address);
    if (!fail)
        for (auto& bar : k.bars)
            if (address - bar.start < bar.size && bar.registers.read)
                *data = bar.registers.read((address & ~3u) - bar.start);
    k.pci_log.push_back({false, command, address, *data});
    Accessed();
    return fail ? 1 : 0;
}

int ixp425_pci_write(u32 address, u32 command, u32 data) {
    Kernel& k = K();
    k.pci_log.push_back({true, command, address, data});
    uint32_t word = PciWord(address);
    for (int lane = 0; lane < 4; ++lane) {
        // Byte enables are active low.
        if (command & (0x10u << lane)) continue;
        const uint32_t mask = 0xffu << (8 * lane);
        word = (word & ~mask) | (data & mask);
    }
    SetPciWord(address, word);
    for (auto& bar : k.bars)
        if (address - bar.start < bar.size && bar.registers.write)
            bar.registers.write((address & ~3u) - bar.start, word);
    Accessed();
    return 0;
}

int kapi_request_irq(unsigned int irq, kapi_irq_handler_fn* handler, const char* name,
                     void* cookie) {
    if (!Counted("request_irq " + std::to_string(irq))) return -EBUSY;
    if (K().irqs.count(irq) || K().shared_irqs.count(irq)) return -EBUSY;
    K().irqs[irq] = {handler, name, cookie};
    return 0;
}

int kapi_request_shared_irq(unsigned int irq, kapi_irq_handler_fn* handler, const char* name,
                            void* cookie) {
    if (!Counted("request_irq " + std::to_string(irq))) return -EBUSY;
    if (K().irqs.count(irq)) return -EBUSY;
    K().shared_irqs.insert({irq, {handler, name, cookie}});
    return 0;
}

void kapi_free_irq(unsigned int irq, void* cookie) {
    auto [first, last] = K().shared_irqs.equal_range(irq);
    for (auto at = first; at != last; ++at)
        if (at->second.cookie == cookie) {
            K().shared_irqs.erase(at);
            return;
        }
    auto it = K().irqs.find(irq);
    if (it == K().irqs.end() || it->second.cookie != cookie) {
        fprintf(stderr, "kapi: free_irq of a line never requested: %u\n", irq);
        abort();
    }
    K().irqs.erase(it);
}

unsigned long kapi_irq_save(void) { return static_cast<unsigned long>(K().irq_depth++); }

void kapi_irq_restore(unsigned long flags) {
    Kernel& k = K();
    k.irq_depth = static_cast<int>(flags);
    while (k.irq_depth == 0 && !k.pending.empty()) {
        auto handler = std::move(k.pending.front());
        k.pending.pop_front();
        handler();
    }
}

void kapi_udelay(unsigned long microseconds) { K().now_us += microseconds; }
void kapi_mdelay(unsigned long milliseconds) { K().now_us += milliseconds * 1000ull; }

void gpio_line_config(u8 line, u32 style) {
    auto& l = K().gpio[line];
    const bool before = DrivenLow(l);
    l.style = style;
    TellGpioDevice(l, before);
}
void gpio_line_set(u8 line, int value) {
    auto& l = K().gpio[line];
    const bool before = DrivenLow(l);
    l.level = value ? 1 : 0;
    TellGpioDevice(l, before);
}
void gpio_line_get(u8 number, int* value) {
    auto& line = K().gpio[number];
    const bool low = DrivenLow(line) || (line.device && line.device->PullsLow(K().now_us));
    *value = low ? 0 : 1;
}

struct kapi_proc* kapi_proc_root(void) {
    return reinterpret_cast<kapi_proc*>(&K().root);
}

struct kapi_proc* kapi_proc_lookup(struct kapi_proc* dir, const char* name) {
    auto named = P(dir)->by_name.find(name);
    if (named == P(dir)->by_name.end()) return nullptr;
    return reinterpret_cast<kapi_proc*>(named->second.front());
}

static struct kapi_proc* MakeProc(struct kapi_proc* dir, const char* name, unsigned mode,
                                  bool directory) {
    Proc* parent = P(dir);
    // The label is made only where it is listed: a load makes over a
    // thousand entries.
    std::string label;
    if (K().list_counted) {
        const std::string path = PathOf(parent);
        label = "proc " + (path.empty() ? "" : path + "/") + name;
    }
    if (!Counted(label)) return nullptr;
    auto node = std::make_unique<Proc>();
    node->name = name;
    node->mode = mode;
    node->directory = directory;
    node->parent = parent;
    Proc* made = node.get();
    ++K().proc_changes;
    parent->by_name[made->name].push_back(made);
    parent->children.push_back(std::move(node));
    return reinterpret_cast<kapi_proc*>(made);
}

struct kapi_proc* kapi_proc_mkdir(struct kapi_proc* dir, const char* name) {
    return MakeProc(dir, name, 0555, true);
}

struct kapi_proc* kapi_proc_create(struct kapi_proc* dir, const char* name, unsigned int mode) {
    return MakeProc(dir, name, mode, false);
}

int kapi_proc_is_dir(const struct kapi_proc* entry) { return P(entry)->directory; }
int kapi_proc_has_children(const struct kapi_proc* entry) { return !P(entry)->children.empty(); }
void kapi_proc_add_mode(struct kapi_proc* entry, unsigned int bits) {
    ++K().proc_changes;
    P(entry)->mode |= bits;
}

void kapi_proc_set_handlers(struct kapi_proc* entry, kapi_proc_read_fn* read,
                            kapi_proc_write_fn* write, void* data) {
    ++K().proc_changes;
    P(entry)->read = read;
    P(entry)->write = write;
    P(entry)->data = data;
}

void kapi_proc_remove(struct kapi_proc* dir, const char* name) {
    Proc* parent = P(dir);
    auto named = parent->by_name.find(name);
    if (named == parent->by_name.end()) return;
    ++K().proc_changes;
    const Proc* gone = named->second.front();
    named->second.erase(named->second.begin());
    if (named->second.empty()) parent->by_name.erase(named);
    auto& children = parent->children;
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (it->get() == gone) {
            if (KeptRecord(gone)) K().held_procs.push_back(std::move(*it));
            children.erase(it);
            return;
        }
    }
}

struct kapi_cache* kapi_cache_create(const char* name, size_t size) {
    if (!Counted(std::string("cache_create ") + name)) return nullptr;
    auto cache = std::make_unique<Cache>();
    cache->name = name;
    cache->size = size;
    K().caches.push_back(std::move(cache));
    return reinterpret_cast<struct kapi_cache*>(K().caches.back().get());
}

void kapi_cache_destroy(struct kapi_cache* handle) {
    auto& caches = K().caches;
    for (auto it = caches.begin(); it != caches.end(); ++it) {
        if (reinterpret_cast<struct kapi_cache*>(it->get()) != handle) continue;
        if (!(*it)->objects.empty()) {
            fprintf(stderr, "kapi: cache %s destroyed with objects in use\n", (*it)->name.c_str());
            abort();
        }
        if (KeptRecord(it->get())) K().held_caches.push_back(std::move(*it));
        caches.erase(it);
        return;
    }
    fprintf(stderr, "kapi: destroy of a cache never created\n");
    abort();
}

void* kapi_cache_alloc(struct kapi_cache* handle) {
    Cache* cache = reinterpret_cast<Cache*>(handle);
    if (!Counted("cache_alloc " + cache->name)) return nullptr;
    void* object = nullptr;
    const size_t whole = ObjectBytes(cache->size);
    if (posix_memalign(&object, PageBytes(), whole)) return nullptr;
    Poison(static_cast<uint8_t*>(object) + BlockBytes(cache->size),
           whole - BlockBytes(cache->size));
    cache->objects[object] = true;
    Made(object, cache);
    return object;
}

void kapi_cache_free(struct kapi_cache* handle, void* object) {
    Cache* cache = reinterpret_cast<Cache*>(handle);
    if (!cache->objects.erase(object)) {
        fprintf(stderr, "kapi: object freed to a cache it is not from\n");
        abort();
    }
    if (Kept(object)) {
        K().held_objects.push_back({cache, object, cache->size});
        Poison(object, BlockBytes(cache->size));
        return;
    }
    FreeObject(object, cache->size);
}

namespace {
constexpr uint32_t kFirstBus = 0x40010000;
constexpr uint32_t kLastBus = 0xF0000000;

// Bus addresses for size bytes: fresh ones, with a gap behind, so that a
// stale address finds nothing; past the top the space starts again from the
// bottom, skipping what is still live (a long benchmark maps millions).
uint32_t TakeBus(uint32_t size) {
    Kernel& k = K();
    const uint32_t span = ((size + 4095) & ~4095u) + 4096;
    for (;;) {
        if (k.next_bus < kFirstBus || k.next_bus > kLastBus - span) k.next_bus = kFirstBus;
        const uint32_t at = k.next_bus;
        auto next = k.bus.lower_bound(at);
        if (next != k.bus.begin()) {
            auto before = std::prev(next);
            const uint64_t end = uint64_t(before->first) + before->second.size + 4096;
            if (end > at) {
                k.next_bus = uint32_t((end + 4095) & ~uint64_t{4095});
                continue;
            }
        }
        if (next != k.bus.end() && next->first < at + span) {
            k.next_bus = next->first + ((next->second.size + 4095) & ~4095u) + 4096;
            continue;
        }
        k.next_bus = at + span;
        return at;
    }
}

void* BusAlloc(size_t size, const std::string& kind, uint32_t* bus) {
    Kernel& k = K();
    const size_t rounded = (size + 4095) & ~size_t{4095};
    uint8_t* host = static_cast<uint8_t*>(aligned_alloc(4096, rounded ? rounded : 4096));
    memset(host, 0, rounded ? rounded : 4096);
    *bus = TakeBus(static_cast<uint32_t>(size));
    k.bus[*bus] = {host, static_cast<uint32_t>(size), kind};
    Made(host);
    return host;
}

void BusFree(const void* host, const std::string& kind) {
    Kernel& k = K();
    for (auto it = k.bus.begin(); it != k.bus.end(); ++it) {
        if (it->second.host != host || it->second.kind != kind) continue;
        // User space would go on reaching memory the kernel reuses.
        if (it->second.maps) {
            fprintf(stderr, "kapi: free of %s memory still mapped\n", kind.c_str());
            abort();
        }
        if (Kept(host)) {
            Poison(it->second.host, BusBytes(it->second.size));
            k.held_bus.emplace_back(it->first, it->second);
            k.bus.erase(it);
            return;
        }
        free(it->second.host);
        k.bus.erase(it);
        return;
    }
    fprintf(stderr, "kapi: free of %s memory never allocated\n", kind.c_str());
    abort();
}
}  // namespace

void* kapi_get_dma_pages(unsigned int order) {
    if (!Counted("dma_pages " + std::to_string(order))) return nullptr;
    uint32_t bus;
    return BusAlloc(size_t{4096} << order, "dma_pages", &bus);
}

void kapi_free_pages(void* address, unsigned int) { BusFree(address, "dma_pages"); }

void kapi_page_reserve(const void* address) {
    ++K().reserved[reinterpret_cast<uintptr_t>(address) & ~uintptr_t{4095}];
}

void kapi_page_unreserve(const void* address) {
    auto& reserved = K().reserved;
    auto it = reserved.find(reinterpret_cast<uintptr_t>(address) & ~uintptr_t{4095});
    if (it == reserved.end()) {
        fprintf(stderr, "kapi: unreserve of a page not reserved\n");
        abort();
    }
    if (--it->second == 0) reserved.erase(it);
}

uint32_t kapi_virt_to_bus(const void* address) {
    const uint8_t* at = static_cast<const uint8_t*>(address);
    for (auto& [bus, range] : K().bus)
        if (range.kind != "map_single" && at >= range.host && at < range.host + range.size)
            return bus + static_cast<uint32_t>(at - range.host);
    return 0;
}

void* kapi_dma_alloc_coherent(struct kapi_pci_dev*, size_t size, uint32_t* bus) {
    if (!Counted("coherent " + std::to_string(size))) return nullptr;
    return BusAlloc(size, "coherent", bus);
}

void kapi_dma_free_coherent(struct kapi_pci_dev*, size_t, void* address, uint32_t) {
    BusFree(address, "coherent");
}

// A streaming map is a window of bus addresses onto the buffer itself.
uint32_t ixp425_map_single(void* address, size_t size, int) {
    if (!Counted("map_single " + std::to_string(size))) return 0;
    Kernel& k = K();
    const uint32_t bus = TakeBus(static_cast<uint32_t>(size));
    k.bus[bus] = {static_cast<uint8_t*>(address), static_cast<uint32_t>(size), "map_single"};
    return bus;
}

void ixp425_unmap_single(uint32_t bus, size_t, int) {
    auto& ranges = K().bus;
    auto it = ranges.find(bus);
    if (it == ranges.end() || it->second.kind != "map_single") {
        fprintf(stderr, "kapi: unmap of 0x%08x, never mapped\n", bus);
        abort();
    }
    ranges.erase(it);
}

int kapi_user_writable(void* address, unsigned long count) {
    return BadUser(address, count) ? -EFAULT : 0;
}

namespace {
bool Matches(const kapi_pci_driver* driver, const kapi_pci_dev* dev) {
    for (const kapi_pci_id* id = driver->id_table; id && id->vendor; ++id)
        if (id->vendor == dev->vendor && id->device == dev->device) return true;
    return false;
}

void ProbeDrivers(kapi_pci_dev* dev) {
    for (kapi_pci_driver* driver : K().drivers) {
        if (dev->driver || !Matches(driver, dev)) continue;
        if (driver->probe(dev) >= 0) dev->driver = driver;
    }
}

void Unbind(kapi_pci_dev* dev) {
    kapi_pci_driver* driver = dev->driver;
    dev->driver = nullptr;
    if (driver && driver->remove) driver->remove(dev);
}

uint8_t ConfigByte(unsigned devfn, int where) {
    uint8_t* config = PciConfig(devfn);
    return config ? config[where & 0xff] : 0xff;
}
}  // namespace

int kapi_pci_register_driver(struct kapi_pci_driver* driver) {
    if (!Counted(std::string("pci_register_driver ") + driver->name)) return -EBUSY;
    Kernel& k = K();
    k.drivers.push_back(driver);
    std::vector<kapi_pci_dev*> devices;
    for (auto& [devfn, dev] : k.known) devices.push_back(dev);
    for (kapi_pci_dev* dev : devices) ProbeDrivers(dev);
    return 0;
}

void kapi_pci_unregister_driver(struct kapi_pci_driver* driver) {
    Kernel& k = K();
    for (auto& [devfn, dev] : k.known)
        if (dev->driver == driver) Unbind(dev);
    for (auto it = k.drivers.begin(); it != k.drivers.end(); ++it) {
        if (*it == driver) {
            k.drivers.erase(it);
            return;
        }
    }
    fprintf(stderr, "kapi: unregister of a PCI driver never registered\n");
    abort();
}

int kapi_pci_enable_device(struct kapi_pci_dev* dev) {
    Kernel& k = K();
    if (k.fail_enable) {
        k.fail_enable = false;
        return -EIO;
    }
    dev->enabled = true;
    return 0;
}

void kapi_pci_disable_device(struct kapi_pci_dev* dev) { dev->enabled = false; }
u32 kapi_pci_resource_start(struct kapi_pci_dev* dev, int bar) {
    return bar == 0 ? dev->bar0_start : 0;
}
u32 kapi_pci_resource_end(struct kapi_pci_dev* dev, int bar) {
    return bar == 0 ? dev->bar0_end : 0;
}
unsigned int kapi_pci_irq(struct kapi_pci_dev* dev) { return dev->irq; }
u16 kapi_pci_vendor(struct kapi_pci_dev* dev) { return dev->vendor; }
u16 kapi_pci_device(struct kapi_pci_dev* dev) { return dev->device; }

int kapi_pci_read_config_byte(struct kapi_pci_dev* dev, int where, u8* value) {
    *value = ConfigByte(dev->devfn, where);
    return 0;
}

int kapi_pci_write_config_byte(struct kapi_pci_dev* dev, int where, u8 value) {
    if (uint8_t* config = PciConfig(dev->devfn)) config[where & 0xff] = value;
    return 0;
}

int kapi_pci_write_config_word(struct kapi_pci_dev* dev, int where, u16 value) {
    if (uint8_t* config = PciConfig(dev->devfn)) {
        config[where & 0xff] = uint8_t(value);
        config[(where + 1) & 0xff] = uint8_t(value >> 8);
    }
    return 0;
}

struct kapi_pci_bus* kapi_pci_root_bus(int index) {
    return index == 0 ? &K().root_bus : nullptr;
}

struct kapi_pci_dev* kapi_pci_find_slot(struct kapi_pci_bus*, unsigned int devfn) {
    auto it = K().known.find(devfn);
    return it == K().known.end() ? nullptr : it->second;
}

int kapi_pci_bus_read_config_byte(struct kapi_pci_bus*, unsigned int devfn, int where, u8* value) {
    *value = ConfigByte(devfn, where);
    return 0;
}

int kapi_pci_bus_read_config_dword(struct kapi_pci_bus*, unsigned int devfn, int where,
                                   u32* value) {
    *value = 0;
    for (int i = 3; i >= 0; --i) *value = (*value << 8) | ConfigByte(devfn, where + i);
    return 0;
}

struct kapi_pci_dev* kapi_pci_alloc_dev(struct kapi_pci_bus*, unsigned int devfn) {
    if (!Counted("pci_alloc_dev " + std::to_string(devfn))) return nullptr;
    kapi_pci_dev* dev = NewPciDev(devfn);
    K().blocks[dev] = sizeof *dev;
    Made(dev);
    return dev;
}

void kapi_pci_free_dev(struct kapi_pci_dev* dev) {
    if (dev->on_bus) {
        fprintf(stderr, "kapi: free of a PCI device still on the bus\n");
        abort();
    }
    K().blocks.erase(dev);
    if (Kept(dev)) {
        K().held_blocks.emplace_back(dev, sizeof *dev);
        Poison(dev, sizeof *dev);
        return;
    }
    free(dev);
}

int kapi_pci_set_dma_mask(struct kapi_pci_dev* dev, u32 mask) {
    dev->dma_mask = mask;
    return 0;
}

int kapi_pci_setup_device(struct kapi_pci_dev* dev) {
    Kernel& k = K();
    if (k.fail_setup) {
        k.fail_setup = false;
        return -EIO;
    }
    auto it = k.slots.find(dev->devfn);
    if (it == k.slots.end()) return -ENODEV;
    dev->vendor = it->second.function.vendor;
    dev->device = it->second.function.device;
    dev->bar0_start = it->second.function.bar0;
    dev->bar0_end = it->second.function.bar0 + it->second.function.bar0_size - 1;
    dev->irq = it->second.function.irq;
    return 0;
}

int kapi_pci_assign_resource(struct kapi_pci_dev*, int) { return 0; }

void kapi_pci_insert_device(struct kapi_pci_dev* dev) {
    Kernel& k = K();
    if (k.known.count(dev->devfn)) {
        fprintf(stderr, "kapi: insert of a second device at devfn %u\n", dev->devfn);
        abort();
    }
    k.blocks.erase(dev);  // the bus owns it now
    k.made.erase(dev);
    dev->on_bus = true;
    k.known[dev->devfn] = dev;
    ProbeDrivers(dev);
}

void kapi_pci_remove_device(struct kapi_pci_dev* dev) {
    Kernel& k = K();
    auto it = k.known.find(dev->devfn);
    if (it == k.known.end() || it->second != dev) {
        fprintf(stderr, "kapi: removal of a PCI device not on the bus\n");
        abort();
    }
    Unbind(dev);
    k.known.erase(it);
    if (KeptRecord(dev)) {
        k.held_devices.push_back(dev);
        return;
    }
    free(dev);
}

void kapi_tasklet_init(struct kapi_tasklet* tasklet, kapi_tasklet_fn* func, unsigned long data) {
    tasklet->func = func;
    tasklet->data = data;
    tasklet->scheduled = 0;
}

void kapi_tasklet_schedule(struct kapi_tasklet* tasklet) {
    if (tasklet->scheduled) return;
    tasklet->scheduled = 1;
    K().tasklets.push_back(tasklet);
}

void kapi_tasklet_kill(struct kapi_tasklet* tasklet) {
    auto& queue = K().tasklets;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (*it == tasklet) {
            queue.erase(it);
            break;
        }
    }
    tasklet->scheduled = 0;
}

}  // extern "C"

// Processes, their open files and mappings. One process runs in the kernel at
// a time, as on the board's kernel without preemption: every entry from a
// process holds the kernel lock, and a sleep lets it go.
struct kapi_file {
    const kapi_fops* fops;
    unsigned minor;
    bool nonblock;
    void* private_data;
    long pos;
};
struct kapi_vma {
    unsigned long start;
    unsigned long length;
    uint32_t offset;
    const kapi_vm_ops* ops;
    void* data;
    bool uncached;
    uint8_t* host;            // set by a remap
    uint64_t bus_serial = 0;  // the bus memory the remap found, 0 for none
    uint32_t bus_block = 0;   // that memory's first bus address
};
struct kapi_poll_table {
    std::vector<kapi_wait_queue*> queues;
};

namespace Morvane::Kapi {
namespace {

// The kernel lock, taken again by its holder as often as it enters; a sleep
// lets go of every level and takes them back.
class BigLock {
  public:
    void lock() {
        mutex_.lock();
        ++Depth();
    }
    void unlock() {
        --Depth();
        mutex_.unlock();
    }
    static int& Depth() {
        thread_local int depth = 0;
        return depth;
    }

  private:
    std::recursive_mutex mutex_;
};

BigLock& Big() {
    static BigLock lock;
    return lock;
}
// Wakes sleepers and those who wait for a process to sleep or finish.
std::condition_variable_any& Changed() {
    static std::condition_variable_any changed;
    return changed;
}

struct ProcState {
    bool signal = false;
    const kapi_wait_queue* sleeping = nullptr;
    unsigned sleeps = 0;
};

ProcState*& Current() {
    thread_local ProcState* current = nullptr;
    return current;
}
ProcState& Me() {
    thread_local ProcState own;
    if (!Current()) Current() = &own;
    return *Current();
}

// A process's call into the kernel: the signal it was sent is delivered on
// the way out.
template <typename Call>
auto Enter(Call call) {
    std::lock_guard<BigLock> hold(Big());
    auto result = call();
    Me().signal = false;
    return result;
}

WaitImpl* Impl(const kapi_wait_queue* queue) {
    if (!queue->impl) {
        fprintf(stderr, "kapi: wait queue used before its init\n");
        abort();
    }
    return static_cast<WaitImpl*>(queue->impl);
}

}  // namespace

namespace {
bool& RemapSkips() {
    static bool skips = false;
    return skips;
}
}  // namespace

void RemapSkipsPages(bool on) { RemapSkips() = on; }

KernelLock::KernelLock() { Big().lock(); }
KernelLock::~KernelLock() { Big().unlock(); }

int UseCount() { return K().use_count; }

struct Process::State {
    ProcState proc;
    bool done = false;
    long result = 0;
};

Process::Process(std::function<long()> body) : state_(std::make_shared<State>()) {
    std::shared_ptr<State> state = state_;
    thread_ = std::thread([state, body = std::move(body)] {
        Current() = &state->proc;
        long result = body();
        std::lock_guard<BigLock> hold(Big());
        state->result = result;
        state->done = true;
        Changed().notify_all();
    });
}

Process::~Process() {
    if (thread_.joinable()) thread_.join();
}

bool Process::WaitSleeping(int timeout_ms, unsigned sleeps) {
    std::unique_lock<BigLock> hold(Big());
    return Changed().wait_for(hold, std::chrono::milliseconds(timeout_ms), [this, sleeps] {
        return (state_->proc.sleeping && state_->proc.sleeps >= sleeps) || state_->done;
    }) && state_->proc.sleeping;
}

unsigned Process::Sleeps() {
    std::lock_guard<BigLock> hold(Big());
    return state_->proc.sleeps;
}

bool Process::Sleeping() {
    std::lock_guard<BigLock> hold(Big());
    return state_->proc.sleeping != nullptr;
}

bool Process::WaitDone(int timeout_ms) {
    std::unique_lock<BigLock> hold(Big());
    return Changed().wait_for(hold, std::chrono::milliseconds(timeout_ms),
                              [this] { return state_->done; });
}

bool Process::Done() {
    std::lock_guard<BigLock> hold(Big());
    return state_->done;
}

long Process::Result() {
    std::lock_guard<BigLock> hold(Big());
    return state_->result;
}

void Process::Signal() {
    std::lock_guard<BigLock> hold(Big());
    state_->proc.signal = true;
    Changed().notify_all();
}

File::File(kapi_file* file) : file_(file) {}
File::~File() {
    if (file_) Close();
}

int File::Open(unsigned major, unsigned minor, bool nonblock, std::unique_ptr<File>* out) {
    return Enter([&] {
        auto it = K().chrdev_fops.find(major);
        if (it == K().chrdev_fops.end() || !it->second) return -ENODEV;
        auto* file = new kapi_file{it->second, minor, nonblock, nullptr, 0};
        int result = file->fops->open ? file->fops->open(minor, file) : 0;
        if (result) {
            delete file;
            return result;
        }
        out->reset(new File(file));
        return 0;
    });
}

int File::Close() {
    if (!file_) return -EBADF;
    kapi_file* file = file_;
    file_ = nullptr;
    return Enter([&] {
        int result = file->fops->release ? file->fops->release(file->minor, file) : 0;
        delete file;
        return result;
    });
}

long File::Read(void* buffer, unsigned long count) {
    return Enter([&] {
        return file_->fops->read ? file_->fops->read(file_, static_cast<char*>(buffer), count)
                                 : long{-EINVAL};
    });
}

long File::Write(const void* buffer, unsigned long count) {
    return Enter([&] {
        return file_->fops->write
                   ? file_->fops->write(file_, static_cast<const char*>(buffer), count)
                   : long{-EINVAL};
    });
}

long File::Writev(const std::vector<kapi_iovec>& vector) {
    return Enter([&] {
        return file_->fops->writev ? file_->fops->writev(file_, vector.data(), vector.size())
                                   : long{-EINVAL};
    });
}

unsigned File::Poll(std::vector<kapi_wait_queue*>* queues) {
    return Enter([&] {
        kapi_poll_table table;
        unsigned mask = file_->fops->poll ? file_->fops->poll(file_, &table) : 0u;
        if (queues) *queues = table.queues;
        return mask;
    });
}

int File::Ioctl(unsigned request, unsigned long arg) {
    return Enter(
        [&] { return file_->fops->ioctl ? file_->fops->ioctl(file_, request, arg) : -ENOTTY; });
}

int File::Ioctl(unsigned request, void* arg) {
    return Ioctl(request, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(arg)));
}

long File::Llseek(long offset, int whence) {
    return Enter([&] {
        return file_->fops->llseek ? file_->fops->llseek(file_, offset, whence) : long{-ESPIPE};
    });
}

int File::Mmap(uint32_t offset, unsigned long length, std::unique_ptr<UserMapping>* out) {
    return Enter([&] {
        if (!file_->fops->mmap) return -ENODEV;
        if (length == 0 || offset % KAPI_PAGE_SIZE) return -EINVAL;
        // The user address: the next free one of a range no memory uses.
        static unsigned long next_start = 0x30000000;
        auto vma = std::make_unique<kapi_vma>();
        vma->start = next_start;
        vma->length = (length + KAPI_PAGE_SIZE - 1) / KAPI_PAGE_SIZE * KAPI_PAGE_SIZE;
        vma->offset = offset;
        next_start += vma->length + KAPI_PAGE_SIZE;
        int result = file_->fops->mmap(file_, vma.get());
        if (result) return result;
        out->reset(new UserMapping(std::move(vma)));
        return 0;
    });
}

UserMapping::UserMapping(std::unique_ptr<kapi_vma> vma) : vma_(std::move(vma)) {
    ++K().mappings_open;
}

UserMapping::~UserMapping() {
    Enter([&] {
        // As the kernel does: the pages are unmapped before the close runs.
        CountMapping(vma_->bus_serial, vma_->bus_block, -1);
        if (vma_->ops && vma_->ops->close) vma_->ops->close(vma_.get());
        ++K().mappings_closed;
        return 0;
    });
}

std::unique_ptr<UserMapping> UserMapping::Share() {
    auto vma = std::make_unique<kapi_vma>(*vma_);
    Enter([&] {
        CountMapping(vma->bus_serial, vma->bus_block, 1);
        if (vma->ops && vma->ops->open) vma->ops->open(vma.get());
        return 0;
    });
    return std::unique_ptr<UserMapping>(new UserMapping(std::move(vma)));
}

int MappingsOpened() { return K().mappings_open; }
int MappingsClosed() { return K().mappings_closed; }

unsigned long UserMapping::Start() const { return vma_->start; }
unsigned long UserMapping::Length() const { return vma_->length; }
bool UserMapping::Uncached() const { return vma_->uncached; }

uint8_t* UserMapping::At(unsigned long offset) {
    if (offset >= vma_->length) return nullptr;
    if (vma_->host) return vma_->host + offset;
    if (!vma_->ops || !vma_->ops->nopage) return nullptr;
    return Enter([&]() -> uint8_t* {
        unsigned long page = offset / KAPI_PAGE_SIZE * KAPI_PAGE_SIZE;
        auto* frame = static_cast<uint8_t*>(vma_->ops->nopage(vma_.get(), vma_->start + page));
        return frame ? frame + (offset - page) : nullptr;
    });
}

}  // namespace Morvane::Kapi

using namespace Morvane::Kapi;

extern "C" {

int kapi_file_nonblock(const struct kapi_file* file) { return file->nonblock; }
void* kapi_file_private(const struct kapi_file* file) { return file->private_data; }
void kapi_file_set_private(struct kapi_file* file, void* data) { file->private_data = data; }
long kapi_file_pos(const struct kapi_file* file) { return file->pos; }
void kapi_file_set_pos(struct kapi_file* file, long position) { file->pos = position; }

unsigned long kapi_vma_start(const struct kapi_vma* vma) { return vma->start; }
unsigned long kapi_vma_length(const struct kapi_vma* vma) { return vma->length; }
u32 kapi_vma_offset(const struct kapi_vma* vma) { return vma->offset; }
void kapi_vma_setup(struct kapi_vma* vma, const struct kapi_vm_ops* ops, void* data) {
    vma->ops = ops;
    vma->data = data;
    vma->uncached = true;
}
void* kapi_vma_data(const struct kapi_vma* vma) { return vma->data; }
int kapi_remap_bus(struct kapi_vma* vma, u32 bus) {
    // The memory the bus reaches there; a block shorter than the mapping's
    // whole pages is mapped as far as it goes.
    uint8_t* host = Bus(bus, 1);
    if (!host) return -EAGAIN;
    if (!RemapSkips()) vma->host = host;
    auto block = BusBlock(bus);
    vma->bus_serial = block->second.serial;
    vma->bus_block = block->first;
    CountMapping(vma->bus_serial, vma->bus_block, 1);
    return 0;
}

void kapi_wait_queue_init(struct kapi_wait_queue* queue) {
    // A queue made again without a reset between (a fuzz target starting its
    // module's device again for every input) keeps its record, so that the
    // registry does not grow with each time.
    for (const auto& impl : K().queues)
        if (impl.get() == queue->impl && impl->owner == queue && impl->sleepers == 0) return;
    K().queues.push_back(std::make_unique<WaitImpl>());
    K().queues.back()->owner = queue;
    queue->impl = K().queues.back().get();
}

int kapi_wait_event(struct kapi_wait_queue* queue, int (*ready)(void* data), void* data) {
    std::lock_guard<BigLock> hold(Big());
    ProcState& me = Me();
    WaitImpl* impl = Impl(queue);
    const int extra = BigLock::Depth() - 1;
    while (!ready(data)) {
        if (me.signal) return -ERESTARTSYS;
        me.sleeping = queue;
        ++me.sleeps;
        ++impl->sleepers;
        Changed().notify_all();
        for (int i = 0; i < extra; ++i) Big().unlock();
        Changed().wait(Big());
        for (int i = 0; i < extra; ++i) Big().lock();
        --impl->sleepers;
        me.sleeping = nullptr;
    }
    return 0;
}

void kapi_wake_up(struct kapi_wait_queue* queue) {
    std::lock_guard<BigLock> hold(Big());
    if (Impl(queue)->sleepers) Changed().notify_all();
}

void kapi_poll_wait(struct kapi_file*, struct kapi_wait_queue* queue,
                    struct kapi_poll_table* table) {
    Impl(queue);
    if (table) table->queues.push_back(queue);
}

int kapi_signal_pending(void) {
    std::lock_guard<BigLock> hold(Big());
    return Me().signal;
}

void kapi_module_get(void) { ++K().use_count; }
void kapi_module_put(void) {
    if (--K().use_count < 0) {
        fprintf(stderr, "kapi: module use count below zero\n");
        abort();
    }
}

}  // extern "C"
