#include "platform/kernel/kapi_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Kapi = Morvane::Kapi;

namespace {

class KapiUserTest : public ::testing::Test {
  protected:
    void SetUp() override { Kapi::Reset(); }
};

// A handler that serves a long text by the board kernel's rules: at each
// offset it fills the page from the start and says where the asked part is.
std::string long_text;
int ServeAt(char* page, char** start, long offset, int count, int* eof, void*) {
    const long left = static_cast<long>(long_text.size()) - offset;
    if (left <= 0) {
        *eof = 1;
        return 0;
    }
    const int n = left < count ? static_cast<int>(left) : count;
    memcpy(page, long_text.data() + offset, n);
    *start = page;
    if (n == left) *eof = 1;
    return n;
}

// The simple handler of most files: the whole text at offset 0, nothing after.
int WholeText(char* page, char**, long offset, int count, int* eof, void*) {
    *eof = 1;
    if (offset) return 0;
    const char text[] = "12345\n";
    const int n = static_cast<int>(sizeof text - 1);
    memcpy(page, text, n);
    return n < count ? n : count;
}

TEST_F(KapiUserTest, ReadsFollowTheBoardKernelsPageRules) {
    kapi_proc* dir = kapi_proc_mkdir(kapi_proc_root(), "d");
    kapi_proc* whole = kapi_proc_create(dir, "whole", 0444);
    kapi_proc* served = kapi_proc_create(dir, "served", 0444);
    kapi_proc_set_handlers(whole, WholeText, nullptr, nullptr);
    kapi_proc_set_handlers(served, ServeAt, nullptr, nullptr);

    std::string text;
    EXPECT_EQ(Kapi::ProcRead("d/whole", &text), 6);
    EXPECT_EQ(text, "12345\n");
    EXPECT_EQ(Kapi::ProcRead("d/whole", &text, 6), 0);
    // A short read gets the start; the rest is lost at the next offset.
    EXPECT_EQ(Kapi::ProcRead("d/whole", &text, 0, 3), 3);
    EXPECT_EQ(text, "123");
    EXPECT_EQ(Kapi::ProcRead("d/whole", &text, 3), 0);

    // Longer than one call may carry: blocks of a page less 1024 bytes.
    long_text.assign(7000, 'a');
    for (size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(Kapi::ProcRead("d/served", &text, 0, 8000), 7000);
    EXPECT_EQ(text, long_text);
    EXPECT_EQ(Kapi::ProcRead("d/served", &text, 6990, 100), 10);
    EXPECT_EQ(text, long_text.substr(6990));

    EXPECT_EQ(Kapi::ProcRead("d/none", &text), -ENOENT);
    EXPECT_EQ(Kapi::ProcWrite("d/whole", "1"), -EIO);
    EXPECT_EQ(Kapi::Leftovers(),
              (std::vector<std::string>{"proc d", "proc d/whole", "proc d/served"}));
    kapi_proc_remove(kapi_proc_root(), "d");
    EXPECT_TRUE(Kapi::Leftovers().empty());
}

// Two entries of one name: the module's look-up and removal find the first
// made, user space the last, and the listing keeps the order made.
TEST_F(KapiUserTest, EntriesOfOneNameKeepTheirOrder) {
    kapi_proc* dir = kapi_proc_mkdir(kapi_proc_root(), "d");
    kapi_proc* first = kapi_proc_create(dir, "e", 0444);
    kapi_proc_create(dir, "f", 0444);
    kapi_proc* second = kapi_proc_create(dir, "e", 0644);
    EXPECT_EQ(kapi_proc_lookup(dir, "e"), first);
    std::vector<Kapi::ProcNode> nodes;
    ASSERT_TRUE(Kapi::ProcList("d", &nodes));
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].name + nodes[1].name + nodes[2].name, "efe");
    kapi_proc_set_handlers(
        second, nullptr, [](void*, const char*, unsigned long, void*) { return 7; }, nullptr);
    EXPECT_EQ(Kapi::ProcWrite("d/e", "1"), 7);
    kapi_proc_remove(dir, "e");
    EXPECT_EQ(kapi_proc_lookup(dir, "e"), second);
    EXPECT_EQ(kapi_proc_lookup(dir, "g"), nullptr);
    kapi_proc_remove(dir, "e");
    EXPECT_EQ(kapi_proc_lookup(dir, "e"), nullptr);
    EXPECT_TRUE(Kapi::ProcExists("d/f"));
    EXPECT_EQ(Kapi::CountedCalls(),
              (std::vector<std::string>{"proc d", "proc d/e", "proc d/f", "proc d/e"}));
    kapi_proc_remove(kapi_proc_root(), "d");
    EXPECT_TRUE(Kapi::Leftovers().empty());
}

TEST_F(KapiUserTest, RegistriesCountdownAndLeftovers) {
    void* a = kapi_kmalloc(24);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(kapi_register_chrdev(233, "x", nullptr), 0);
    EXPECT_EQ(kapi_register_chrdev(233, "y", nullptr), -EBUSY);
    const int dynamic = kapi_register_chrdev(0, "y", nullptr);
    EXPECT_EQ(dynamic, 254);
    EXPECT_EQ(kapi_register_chrdev(0, "z", nullptr), 253);
    EXPECT_EQ(kapi_request_mem_region(0x1000, 0x100, "x"), 0);
    EXPECT_EQ(kapi_check_mem_region(0x10ff, 1), -EBUSY);
    EXPECT_EQ(kapi_check_mem_region(0x1100, 1), 0);
    EXPECT_EQ(kapi_request_mem_region(0x1080, 0x100, "y"), -EBUSY);
    void* window = kapi_ioremap(0x1000, 0x100);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Kapi::Window(0x1000), window);
    EXPECT_EQ(Kapi::Leftovers(), (std::vector<std::string>{
                                     "kmalloc 24", "chrdev 233 x", "chrdev 253 z", "chrdev 254 y",
                                     "region 0x00001000 x", "ioremap 0x00001000"}));
    EXPECT_EQ(kapi_unregister_chrdev(253, "y"), -EINVAL);  // not its name

    // The countdown: the third counted call from now fails, and only that one.
    Kapi::FailCall(3);
    void* b = kapi_kmalloc(1);
    void* c = kapi_ioremap(0x2000, 4);
    EXPECT_EQ(kapi_kmalloc(2), nullptr);
    void* d = kapi_kmalloc(3);
    EXPECT_TRUE(b && c && d);
    const auto calls = Kapi::CountedCalls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[calls.size() - 3], "ioremap 0x00002000");

    kapi_kfree(a);
    kapi_kfree(b);
    kapi_kfree(d);
    kapi_iounmap(c);
    kapi_iounmap(window);
    kapi_release_mem_region(0x1000, 0x100);
    kapi_unregister_chrdev(233, "x");
    kapi_unregister_chrdev(253, "z");
    kapi_unregister_chrdev(dynamic, "y");
    EXPECT_TRUE(Kapi::Leftovers().empty());
}

TEST_F(KapiUserTest, InterruptsWaitForTheOutermostRestore) {
    std::string order;
    const unsigned long outer = kapi_irq_save();
    const unsigned long inner = kapi_irq_save();
    Kapi::RaiseInterrupt([&] { order += "a"; });
    Kapi::RaiseInterrupt([&] { order += "b"; });
    kapi_irq_restore(inner);
    EXPECT_EQ(order, "");
    EXPECT_EQ(Kapi::IrqDepth(), 1);
    kapi_irq_restore(outer);
    EXPECT_EQ(order, "ab");
    Kapi::RaiseInterrupt([&] { order += "c"; });
    EXPECT_EQ(order, "abc");

    // A line's handler is raised the same way, with its cookie.
    static std::string seen;
    int cookie = 0;
    ASSERT_EQ(kapi_request_irq(
                  7, [](int irq, void* c) { seen += std::to_string(irq) + (c ? "+" : "-"); },
                  "fpga", &cookie),
              0);
    EXPECT_EQ(kapi_request_irq(7, nullptr, "other", nullptr), -EBUSY);
    EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{"irq 7 fpga"});
    const unsigned long flags = kapi_irq_save();
    EXPECT_TRUE(Kapi::RaiseIrq(7));
    EXPECT_FALSE(Kapi::RaiseIrq(8));
    EXPECT_EQ(seen, "");
    kapi_irq_restore(flags);
    EXPECT_EQ(seen, "7+");
    kapi_free_irq(7, &cookie);
    EXPECT_TRUE(Kapi::Leftovers().empty());

    kapi_udelay(5);
    kapi_udelay(1000);
    EXPECT_EQ(Kapi::NowMicroseconds(), 1005u);
}

TEST_F(KapiUserTest, WindowsAreBigEndianAndThePciModelKeepsLanes) {
    uint8_t* bytes = static_cast<uint8_t*>(kapi_ioremap(0x52000000, 16));
    kapi_write32(bytes, 0x01020304);
    kapi_write16(bytes + 4, 0xa0b0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6),
              (std::vector<uint8_t>{1, 2, 3, 4, 0xa0, 0xb0}));
    EXPECT_EQ(kapi_read16(bytes + 2), 0x0304);
    EXPECT_EQ(kapi_read32(bytes + 2), 0x0304a0b0u);
    kapi_iounmap(bytes);

    Kapi::SetPciWord(0x48000000, 0xaabbccdd);
    // Lanes 1 and 2 enabled (bits 5 and 6 low).
    EXPECT_EQ(ixp425_pci_write(0x48000001, 0x97, 0x00112200), 0);
    EXPECT_EQ(Kapi::PciWord(0x48000000), 0xaa1122ddu);
    uint32_t word = 0;
    Kapi::FailNextPciRead();
    EXPECT_NE(ixp425_pci_read(0x48000000, 0x06, &word), 0);
    EXPECT_EQ(word, 0xffffffffu);
    EXPECT_EQ(ixp425_pci_read(0x48000000, 0x06, &word), 0);
    EXPECT_EQ(word, 0xaa1122ddu);
    const auto log = Kapi::PciLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].address, 0x48000001u);
    EXPECT_EQ(log[1].data, 0xffffffffu);
}

}  // namespace

namespace {

// The FPGA reaches memory only through live bus addresses: a block's bus range
// ends at its size, and an unmapped buffer is no longer reachable.
TEST_F(KapiUserTest, BusAddressesReachOnlyLiveMemory) {
    uint32_t bus = 0;
    uint8_t* block = static_cast<uint8_t*>(kapi_dma_alloc_coherent(nullptr, 100, &bus));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Kapi::Bus(bus, 100), block);
    EXPECT_EQ(Kapi::Bus(bus + 99, 1), block + 99);
    EXPECT_EQ(Kapi::Bus(bus + 99, 2), nullptr);
    EXPECT_EQ(kapi_virt_to_bus(block + 10), bus + 10);

    kapi_cache* cache = kapi_cache_create("c", 64);
    void* object = kapi_cache_alloc(cache);
    EXPECT_EQ(Kapi::CacheObjects("c"), 1u);
    const uint32_t mapped = ixp425_map_single(object, 64, KAPI_DMA_TO_DEVICE);
    EXPECT_EQ(Kapi::Bus(mapped, 64), object);
    const uint32_t again = ixp425_map_single(object, 64, KAPI_DMA_TO_DEVICE);
    EXPECT_NE(again, mapped);                 // a window of its own
    EXPECT_EQ(Kapi::Leftovers().size(), 4u);  // coherent, cache and two maps
    ixp425_unmap_single(mapped, 64, KAPI_DMA_TO_DEVICE);
    EXPECT_EQ(Kapi::Bus(mapped, 1), nullptr);
    EXPECT_EQ(Kapi::Bus(again, 64), object);
    ixp425_unmap_single(again, 64, KAPI_DMA_TO_DEVICE);
    kapi_cache_free(cache, object);
    kapi_cache_destroy(cache);

    void* pages = kapi_get_dma_pages(1);
    kapi_page_reserve(static_cast<uint8_t*>(pages) + 4096);
    EXPECT_TRUE(Kapi::PageReserved(static_cast<uint8_t*>(pages) + 8191));
    EXPECT_FALSE(Kapi::PageReserved(pages));
    kapi_page_unreserve(static_cast<uint8_t*>(pages) + 4096);
    kapi_free_pages(pages, 1);
    kapi_dma_free_coherent(nullptr, 100, block, bus);
    EXPECT_EQ(Kapi::Bus(bus, 1), nullptr);
    EXPECT_TRUE(Kapi::Leftovers().empty());
}

}  // namespace

namespace {

std::vector<std::string> pci_calls;
const kapi_pci_id kFpgaIds[] = {{0x1172, 0x0001}, {0, 0}};
int RecordProbe(kapi_pci_dev* dev) {
    pci_calls.push_back("probe " + std::to_string(kapi_pci_vendor(dev)));
    return kapi_pci_device(dev) == 0x0001 ? 0 : -ENODEV;
}
void RecordRemove(kapi_pci_dev*) { pci_calls.push_back("remove"); }
kapi_pci_driver recording_driver = {"recording", kFpgaIds, RecordProbe, RecordRemove};

}  // namespace

TEST_F(KapiUserTest, PciDriversAreProbedOnTheBusAndRemovedWithTheirDevice) {
    pci_calls.clear();
    Kapi::PciFunction fpga;
    fpga.vendor = 0x1172;
    fpga.device = 0x0001;
    Kapi::PciFunction other;
    other.vendor = 0x8086;
    other.device = 0x1234;
    Kapi::PlugPci(0x78, fpga, true);
    Kapi::PlugPci(0x08, other, true);
    Kapi::PlugPci(0x70, fpga, false);  // present, not yet enumerated

    ASSERT_EQ(kapi_pci_register_driver(&recording_driver), 0);
    EXPECT_EQ(pci_calls, (std::vector<std::string>{"probe 4466"}));
    EXPECT_TRUE(Kapi::PciBound(0x78));
    EXPECT_FALSE(Kapi::PciKnown(0x70));

    // The scan's steps on the slot the bus does not know yet.
    kapi_pci_bus* bus = kapi_pci_root_bus(0);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(kapi_pci_root_bus(1), nullptr);
    EXPECT_EQ(kapi_pci_find_slot(bus, 0x70), nullptr);
    u32 ids = 0;
    kapi_pci_bus_read_config_dword(bus, 0x70, 0, &ids);
    EXPECT_EQ(ids, 0x00011172u);
    kapi_pci_bus_read_config_dword(bus, 0x60, 0, &ids);
    EXPECT_EQ(ids, 0xffffffffu) << "an empty slot reads all ones";
    kapi_pci_dev* dev = kapi_pci_alloc_dev(bus, 0x70);
    ASSERT_NE(dev, nullptr);
    // Until it is inserted the record is the caller's: a leak shows.
    ASSERT_EQ(Kapi::Leftovers().size(), 2u);
    EXPECT_EQ(Kapi::Leftovers()[0].rfind("kmalloc ", 0), 0u);
    ASSERT_EQ(kapi_pci_setup_device(dev), 0);
    EXPECT_EQ(kapi_pci_resource_start(dev, 0), 0x48000000u);
    EXPECT_EQ(kapi_pci_resource_end(dev, 0), 0x48000fffu);
    kapi_pci_write_config_byte(dev, 0x3c, 26);
    EXPECT_EQ(Kapi::PciConfig(0x70)[0x3c], 26);
    kapi_pci_insert_device(dev);
    EXPECT_EQ(kapi_pci_find_slot(bus, 0x70), dev);
    EXPECT_TRUE(Kapi::PciBound(0x70));

    ASSERT_EQ(kapi_pci_enable_device(dev), 0);
    EXPECT_EQ(Kapi::Leftovers(),
              (std::vector<std::string>{"pci driver recording", "pci enabled 112"}));
    kapi_pci_disable_device(dev);
    kapi_pci_remove_device(dev);
    EXPECT_FALSE(Kapi::PciKnown(0x70));
    kapi_pci_unregister_driver(&recording_driver);
    EXPECT_EQ(pci_calls,
              (std::vector<std::string>{"probe 4466", "probe 4466", "remove", "remove"}));
    EXPECT_FALSE(Kapi::PciBound(0x78));
    EXPECT_TRUE(Kapi::Leftovers().empty());

    // A record never inserted is freed as it is; a failing setup or enable says so.
    dev = kapi_pci_alloc_dev(bus, 0x70);
    Kapi::FailPciSetup();
    EXPECT_NE(kapi_pci_setup_device(dev), 0);
    kapi_pci_free_dev(dev);
    Kapi::FailPciEnable();
    EXPECT_NE(kapi_pci_enable_device(kapi_pci_find_slot(bus, 0x78)), 0);
    EXPECT_TRUE(Kapi::Leftovers().empty());
}

TEST_F(KapiUserTest, ARegisterFileBehindABarServesIndirectAccesses) {
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    Kapi::PciBar(0x48000000, 0x100,
                 {[](uint32_t offset) { return 0xa0000000u | offset; },
                  [&](uint32_t offset, uint32_t value) {
                      writes.push_back({offset, value});
                  }});
    u32 word = 0;
    ASSERT_EQ(ixp425_pci_read(0x48000010, 6, &word), 0);
    EXPECT_EQ(word, 0xa0000010u);
    ixp425_pci_write(0x48000014, 7, 0x11223344);
    ixp425_pci_write(0x48000100, 7, 5);  // past the BAR: the plain word store
    EXPECT_EQ(writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x14, 0x11223344}}));
    EXPECT_EQ(Kapi::PciWord(0x48000100), 5u);
}

namespace {
std::vector<unsigned long> tasklet_runs;
kapi_tasklet first_tasklet, second_tasklet;
void RunFirst(unsigned long data) {
    tasklet_runs.push_back(data);
    kapi_tasklet_schedule(&first_tasklet);  // again, from its own run: the next softirq's
}
void RunSecond(unsigned long data) { tasklet_runs.push_back(data); }
}  // namespace

TEST_F(KapiUserTest, TaskletsRunOnceEachAtTheSoftirqInTheOrderScheduled) {
    tasklet_runs.clear();
    kapi_tasklet_init(&first_tasklet, RunFirst, 1);
    kapi_tasklet_init(&second_tasklet, RunSecond, 2);
    kapi_tasklet_schedule(&second_tasklet);
    kapi_tasklet_schedule(&first_tasklet);
    kapi_tasklet_schedule(&second_tasklet);
    EXPECT_EQ(Kapi::TaskletsPending(), 2u);
    EXPECT_TRUE(tasklet_runs.empty());
    Kapi::RunSoftirqs();
    EXPECT_EQ(tasklet_runs, (std::vector<unsigned long>{2, 1}));
    EXPECT_EQ(Kapi::TaskletsPending(), 1u);
    kapi_tasklet_kill(&first_tasklet);
    Kapi::RunSoftirqs();
    EXPECT_EQ(tasklet_runs.size(), 2u);
}

TEST_F(KapiUserTest, StreamingMapsOutlastTheBusAddressSpace) {
    // Each map takes fresh addresses; past the top they start again below,
    // around what is still live.
    Kapi::ListCountedCalls(false);
    u32 block_bus = 0;
    void* block = kapi_dma_alloc_coherent(nullptr, 8192, &block_bus);
    ASSERT_NE(block, nullptr);
    static uint8_t buffer[1544];
    for (int i = 0; i < 600000; ++i) {
        const u32 bus = ixp425_map_single(buffer, sizeof buffer, KAPI_DMA_TO_DEVICE);
        ASSERT_NE(bus, 0u) << i;
        ASSERT_EQ(Kapi::Bus(bus, sizeof buffer), buffer) << i;
        ixp425_unmap_single(bus, sizeof buffer, KAPI_DMA_TO_DEVICE);
    }
    EXPECT_EQ(Kapi::Bus(block_bus, 8192), block);
    kapi_dma_free_coherent(nullptr, 8192, block, block_bus);
    EXPECT_TRUE(Kapi::CountedCalls().empty());
}

namespace {

// A device of one flag and one queue, over the layer's file operations alone.
struct Flagged {
    kapi_wait_queue queue;
    int ready = 0;
    int seen = 0;
} flagged;

int FlagReady(void* data) { return static_cast<Flagged*>(data)->ready; }
long FlagRead(kapi_file*, char* buffer, unsigned long count) {
    int result = kapi_wait_event(&flagged.queue, FlagReady, &flagged);
    if (result) return result;
    flagged.ready = 0;
    ++flagged.seen;
    const char byte = 'x';
    return count && !kapi_copy_to_user(buffer, &byte, 1) ? 1 : -EFAULT;
}
unsigned FlagPoll(kapi_file* file, kapi_poll_table* table) {
    kapi_poll_wait(file, &flagged.queue, table);
    return flagged.ready ? KAPI_POLLIN | KAPI_POLLRDNORM : 0u;
}
int FlagOpen(unsigned, kapi_file* file) {
    kapi_file_set_private(file, &flagged);
    return kapi_file_nonblock(file) ? -EAGAIN : 0;
}
const kapi_fops flag_fops = {FlagOpen, nullptr, FlagRead, nullptr, nullptr,
                             FlagPoll, nullptr, nullptr,  nullptr};

}  // namespace

TEST_F(KapiUserTest, ProcessesSleepOnQueuesUntilWokenOrSignalled) {
    flagged = Flagged{};
    kapi_wait_queue_init(&flagged.queue);
    ASSERT_EQ(kapi_register_chrdev(240, "flag", &flag_fops), 0);
    std::unique_ptr<Kapi::File> file;
    EXPECT_EQ(Kapi::File::Open(240, 0, true, &file), -EAGAIN);
    EXPECT_EQ(Kapi::File::Open(241, 0, false, &file), -ENODEV);
    ASSERT_EQ(Kapi::File::Open(240, 0, false, &file), 0);

    std::vector<kapi_wait_queue*> queues;
    EXPECT_EQ(file->Poll(&queues), 0u);
    EXPECT_EQ(queues, std::vector<kapi_wait_queue*>{&flagged.queue});
    // The members the device lacks answer as the layer's defaults.
    EXPECT_EQ(file->Write("a", 1), -EINVAL);
    EXPECT_EQ(file->Ioctl(1, 0ul), -ENOTTY);
    EXPECT_EQ(file->Llseek(0, 0), -ESPIPE);

    char byte = 0;
    Kapi::Process reader([&] { return file->Read(&byte, 1); });
    ASSERT_TRUE(reader.WaitSleeping());
    // A wake-up with the condition still false puts it back to sleep.
    {
        Kapi::KernelLock hold;
        kapi_wake_up(&flagged.queue);
    }
    ASSERT_TRUE(reader.WaitSleeping(5000, 2));
    {
        Kapi::KernelLock hold;
        flagged.ready = 1;
        kapi_wake_up(&flagged.queue);
    }
    ASSERT_TRUE(reader.WaitDone());
    EXPECT_EQ(reader.Result(), 1);
    EXPECT_EQ(byte, 'x');

    // Ready before the sleep: no sleep at all.
    flagged.ready = 1;
    EXPECT_EQ(file->Poll(), KAPI_POLLIN | KAPI_POLLRDNORM);
    EXPECT_EQ(file->Read(&byte, 1), 1);

    // A signal ends the sleep, and is taken on the way out of the call.
    long after = -1;
    Kapi::Process interrupted([&] {
        long first = file->Read(&byte, 1);
        after = kapi_signal_pending();
        return first;
    });
    ASSERT_TRUE(interrupted.WaitSleeping());
    interrupted.Signal();
    ASSERT_TRUE(interrupted.WaitDone());
    EXPECT_EQ(interrupted.Result(), -ERESTARTSYS);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(flagged.seen, 2);

    // A bad user buffer faults the copy.
    flagged.ready = 1;
    EXPECT_EQ(file->Read(nullptr, 1), -EFAULT);
    EXPECT_EQ(file->Close(), 0);
    EXPECT_EQ(kapi_unregister_chrdev(240, "flag"), 0);
}

TEST_F(KapiUserTest, CopiesFaultOnARangeUserSpaceLacks) {
    char user[16] = {};
    char kernel[16] = {};
    Kapi::LackUserRange(user + 8, 4);
    EXPECT_EQ(kapi_copy_to_user(user, kernel, 8), 0u);
    EXPECT_EQ(kapi_copy_to_user(user + 4, kernel, 5), 5u);
    EXPECT_EQ(kapi_copy_from_user(kernel, user + 11, 2), 2u);
    EXPECT_EQ(kapi_copy_from_user(kernel, user + 12, 4), 0u);
    EXPECT_EQ(kapi_user_writable(user + 10, 1), -EFAULT);
    EXPECT_EQ(kapi_user_writable(user, 8), 0);
    EXPECT_EQ(kapi_user_writable(nullptr, 1), -EFAULT);
    EXPECT_EQ(kapi_copy_from_user(kernel, nullptr, 0), 0u);
}

TEST_F(KapiUserTest, UseCountFollowsGetsAndPuts) {
    EXPECT_EQ(Kapi::UseCount(), 0);
    kapi_module_get();
    kapi_module_get();
    kapi_module_put();
    EXPECT_EQ(Kapi::UseCount(), 1);
    kapi_module_put();
    EXPECT_EQ(Kapi::UseCount(), 0);
}

namespace {

TEST_F(KapiUserTest, PacketSocketsRecordTheirSendsAndAreListedUntilReleased) {
    kapi_socket* sock = nullptr;
    EXPECT_EQ(kapi_sock_create(2, 2, 0, &sock), -EAFNOSUPPORT);
    ASSERT_EQ(kapi_sock_create(KAPI_AF_PACKET, KAPI_SOCK_RAW, KAPI_ETH_P_ALL, &sock), 0);
    EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{"socket 17 3 3"});
    const uint8_t head[2] = {1, 2};
    const uint8_t body[3] = {3, 4, 5};
    // Unbound, a packet socket has no interface to send on.
    EXPECT_EQ(kapi_sock_send2(sock, head, 2, body, 3), -ENXIO);
    kapi_sockaddr_ll address{};
    address.family = KAPI_AF_PACKET;
    address.ifindex = 4;
    ASSERT_EQ(kapi_sock_bind_ll(sock, &address), 0);
    EXPECT_EQ(kapi_sock_send2(sock, head, 2, body, 3), 5);
    Kapi::PacketSocket& record = *Kapi::Socket();
    ASSERT_EQ(record.sends.size(), 1u);
    EXPECT_EQ(record.sends[0].pieces, (std::vector<std::vector<uint8_t>>{{1, 2}, {3, 4, 5}}));
    EXPECT_EQ(record.sends[0].where[1], body);

    Kapi::SocketSendsAnswer(-ENOBUFS);
    EXPECT_EQ(kapi_sock_send2(sock, head, 2, body, 3), -ENOBUFS);
    Kapi::SocketSendsAnswer(Kapi::kSendsGoOut);
    record.lost_network_half = true;
    EXPECT_EQ(kapi_sock_send2(sock, head, 2, body, 3), -ECONNRESET);
    EXPECT_EQ(record.send_calls, 4u);
    EXPECT_EQ(record.sends.size(), 1u);

    // Statistics are taken once; the send buffer is doubled with a floor.
    record.packets = 9;
    record.drops = 1;
    u32 packets = 0, drops = 0;
    ASSERT_EQ(kapi_sock_packet_stats(sock, &packets, &drops), 0);
    EXPECT_EQ(packets, 9u);
    EXPECT_EQ(drops, 1u);
    ASSERT_EQ(kapi_sock_packet_stats(sock, &packets, &drops), 0);
    EXPECT_EQ(packets + drops, 0u);
    int receive = 0, send = 0;
    kapi_sock_set_sndbuf(sock, 100);
    kapi_sock_buffer_sizes(sock, &receive, &send);
    EXPECT_EQ(send, 4608);
    kapi_sock_set_sndbuf(sock, 50000);
    kapi_sock_buffer_sizes(sock, &receive, &send);
    EXPECT_EQ(send, 100000);

    kapi_sock_release(sock);
    EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
    Kapi::FailCall(1);
    EXPECT_EQ(kapi_sock_create(KAPI_AF_PACKET, KAPI_SOCK_RAW, KAPI_ETH_P_ALL, &sock), -ENOMEM);
    EXPECT_EQ(Kapi::CountedCalls().back(), "sock_create 17 3 3");
    EXPECT_EQ(Kapi::SocketsLive(), 0u);
}

}  // namespace

namespace {

// A device whose mmap maps one coherent block, and what its hooks saw.
struct Mapped {
    void* block = nullptr;
    uint32_t bus = 0;
    std::vector<int> seen;  // the layer's count of the block at each hook
};
Mapped mapped_dev;
void MappedOpen(kapi_vma*) { mapped_dev.seen.push_back(Kapi::BusMappings(mapped_dev.bus)); }
void MappedClose(kapi_vma*) { mapped_dev.seen.push_back(Kapi::BusMappings(mapped_dev.bus)); }
const kapi_vm_ops mapped_ops = {nullptr, MappedOpen, MappedClose};
int MappedOpenFile(unsigned, kapi_file*) { return 0; }
int MappedRelease(unsigned, kapi_file*) { return 0; }
int MappedMmap(kapi_file*, kapi_vma* vma) {
    kapi_vma_setup(vma, &mapped_ops, nullptr);
    return kapi_remap_bus(vma, kapi_vma_offset(vma));
}
const kapi_fops mapped_fops = {MappedOpenFile, MappedRelease, nullptr,    nullptr, nullptr,
                               nullptr,        nullptr,       MappedMmap, nullptr};

}  // namespace

// Each holder of a mapping of bus memory is counted, and is gone before the
// close hook runs, so that the hook may free what the last holder held.
TEST_F(KapiUserTest, MappingsOfBusMemoryAreCounted) {
    mapped_dev = Mapped{};
    mapped_dev.block = kapi_dma_alloc_coherent(nullptr, 3 * 4096, &mapped_dev.bus);
    ASSERT_NE(mapped_dev.block, nullptr);
    ASSERT_EQ(kapi_register_chrdev(242, "mapped", &mapped_fops), 0);
    std::unique_ptr<Kapi::File> file;
    ASSERT_EQ(Kapi::File::Open(242, 0, true, &file), 0);
    std::unique_ptr<Kapi::UserMapping> first, second;
    ASSERT_EQ(file->Mmap(mapped_dev.bus + 4096, 4096, &first), 0);
    EXPECT_EQ(Kapi::BusMappings(mapped_dev.bus + 2 * 4096), 1);
    // Memory the bus does not reach: nothing mapped, nothing counted.
    EXPECT_EQ(file->Mmap(mapped_dev.bus + 4 * 4096, 4096, &second), -EAGAIN);
    EXPECT_EQ(Kapi::BusMappings(mapped_dev.bus + 4 * 4096), 0);
    second = first->Share();
    EXPECT_EQ(Kapi::BusMappings(mapped_dev.bus), 2);
    first.reset();
    second.reset();
    EXPECT_EQ(mapped_dev.seen, (std::vector<int>{2, 1, 0}));

    // Freed under a mapping, the memory would still be user space's.
    ASSERT_EQ(file->Mmap(mapped_dev.bus, 4096, &first), 0);
    EXPECT_DEATH(kapi_dma_free_coherent(nullptr, 3 * 4096, mapped_dev.block, mapped_dev.bus),
                 "free of coherent memory still mapped");
    first.reset();
    kapi_dma_free_coherent(nullptr, 3 * 4096, mapped_dev.block, mapped_dev.bus);

    // A mapping that outlives a Reset counts on nothing made after it at
    // the same bus address.
    EXPECT_EQ(file->Close(), 0);
    Kapi::Reset();
    ASSERT_EQ(kapi_register_chrdev(242, "mapped", &mapped_fops), 0);
    ASSERT_EQ(Kapi::File::Open(242, 0, true, &file), 0);
    mapped_dev.block = kapi_dma_alloc_coherent(nullptr, 4096, &mapped_dev.bus);
    ASSERT_EQ(file->Mmap(mapped_dev.bus, 4096, &first), 0);
    EXPECT_EQ(file->Close(), 0);
    Kapi::Reset();
    uint32_t bus = 0;
    void* fresh = kapi_dma_alloc_coherent(nullptr, 4096, &bus);
    ASSERT_EQ(bus, mapped_dev.bus);
    first.reset();
    EXPECT_EQ(Kapi::BusMappings(bus), 0);
    kapi_dma_free_coherent(nullptr, 4096, fresh, bus);
    EXPECT_TRUE(Kapi::Leftovers().empty());
}

namespace {

// What a fuzz target keeps after a load and puts back before each input: the
// bytes of blocks, bus memory, windows and PCI words.
TEST_F(KapiUserTest, MemoryPutBackAsSaved) {
    auto* block = static_cast<uint8_t*>(kapi_kmalloc(8));
    uint32_t bus = 0;
    auto* coherent = static_cast<uint8_t*>(kapi_dma_alloc_coherent(nullptr, 4, &bus));
    auto* window = static_cast<uint8_t*>(kapi_ioremap(0x52000000, 4));
    kapi_cache* cache = kapi_cache_create("c", 2);
    auto* object = static_cast<uint8_t*>(kapi_cache_alloc(cache));
    memset(block, 1, 8);
    memset(coherent, 2, 4);
    memset(window, 3, 4);
    memset(object, 4, 2);
    Kapi::SetPciWord(0x48000000, 5);
    const auto saved = Kapi::SaveMemory();

    memset(block, 0x11, 8);
    memset(coherent, 0x22, 4);
    memset(window, 0x33, 4);
    memset(object, 0x44, 2);
    Kapi::SetPciWord(0x48000000, 0x55);
    Kapi::SetPciWord(0x48000004, 0x66);
    EXPECT_FALSE(Kapi::MemoryChanged());
    ASSERT_TRUE(Kapi::RestoreMemory(*saved));
    EXPECT_EQ(std::vector<uint8_t>(block, block + 8), std::vector<uint8_t>(8, 1));
    EXPECT_EQ(std::vector<uint8_t>(coherent, coherent + 4), std::vector<uint8_t>(4, 2));
    EXPECT_EQ(std::vector<uint8_t>(window, window + 4), std::vector<uint8_t>(4, 3));
    EXPECT_EQ(std::vector<uint8_t>(object, object + 2), std::vector<uint8_t>(2, 4));
    EXPECT_EQ(Kapi::PciWord(0x48000000), 5u);
    EXPECT_EQ(Kapi::PciWord(0x48000004), 0u);

    kapi_cache_free(cache, object);
    kapi_cache_destroy(cache);
    kapi_dma_free_coherent(nullptr, 4, coherent, bus);
    kapi_iounmap(window);
    kapi_kfree(block);
    EXPECT_TRUE(Kapi::Leftovers().empty());
    Kapi::Reset();  // the save stands, holding back what was freed
}

// Blocks of the save that the module frees come back at the put-back, at
// their addresses with their bytes, page marks and all; those made since go.
// Until then no new block takes a freed one's address, whether or not the
// allocator would hand it out again at once.
TEST_F(KapiUserTest, MemoryPutBackWithBlocksMadeAndFreedSince) {
    Kapi::CheckPutBacks(true);
    auto* block = static_cast<uint8_t*>(kapi_kmalloc(8));
    uint32_t bus = 0;
    auto* coherent = static_cast<uint8_t*>(kapi_dma_alloc_coherent(nullptr, 4, &bus));
    auto* pages = static_cast<uint8_t*>(kapi_get_dma_pages(1));
    const uint32_t pages_bus = kapi_virt_to_bus(pages);
    kapi_page_reserve(pages);
    kapi_page_reserve(pages + 4096);
    kapi_cache* cache = kapi_cache_create("c", 2);
    auto* object = static_cast<uint8_t*>(kapi_cache_alloc(cache));
    memset(block, 1, 8);
    memset(coherent, 2, 4);
    pages[4096] = 3;
    memset(object, 4, 2);
    const auto saved = Kapi::SaveMemory();
    const std::vector<std::string> left = Kapi::Leftovers();
    const auto free_saved = [&] {
        kapi_kfree(block);
        kapi_dma_free_coherent(nullptr, 4, coherent, bus);
        kapi_page_unreserve(pages);
        kapi_page_unreserve(pages + 4096);
        kapi_free_pages(pages, 1);
        kapi_cache_free(cache, object);
    };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        memset(block, 0x11, 8);
        coherent[0] = 0x22;
        pages[4096] = 0x33;
        object[0] = 0x44;
        free_saved();
        // What is made now lands elsewhere, the marks of its pages too.
        std::vector<void*> made;
        for (int i = 0; i < 8; ++i) {
            made.push_back(kapi_kmalloc(8));
            EXPECT_NE(made.back(), block);
            made.push_back(kapi_cache_alloc(cache));
            EXPECT_NE(made.back(), object);
        }
        uint32_t made_bus = 0;
        void* made_coherent = kapi_dma_alloc_coherent(nullptr, 4, &made_bus);
        auto* made_pages = static_cast<uint8_t*>(kapi_get_dma_pages(1));
        EXPECT_NE(made_pages, pages);
        kapi_page_reserve(made_pages);
        EXPECT_TRUE(Kapi::MemoryChanged());
        EXPECT_TRUE(Kapi::Bus(bus, 4) == nullptr || Kapi::Bus(bus, 4) == made_coherent);

        ASSERT_TRUE(Kapi::RestoreMemory(*saved));
        EXPECT_FALSE(Kapi::MemoryChanged());
        EXPECT_EQ(Kapi::Leftovers(), left);
        EXPECT_EQ(std::vector<uint8_t>(block, block + 8), std::vector<uint8_t>(8, 1));
        EXPECT_EQ(Kapi::Bus(bus, 4), coherent);
        EXPECT_EQ(coherent[0], 2);
        EXPECT_EQ(Kapi::Bus(pages_bus, 8192), pages);
        EXPECT_EQ(pages[4096], 3);
        EXPECT_TRUE(Kapi::PageReserved(pages));
        EXPECT_TRUE(Kapi::PageReserved(pages + 4096));
        EXPECT_FALSE(Kapi::PageReserved(made_pages));
        EXPECT_EQ(Kapi::CacheObjects("c"), 1u);
        EXPECT_EQ(object[0], 4);
        EXPECT_EQ(Kapi::Bus(made_bus, 4), nullptr);
    }

    // A block made since and kept is left behind at an unload as ever.
    void* kept = kapi_kmalloc(16);
    free_saved();
    kapi_cache_destroy(cache);
    EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{"kmalloc 16"});
    kapi_kfree(kept);
    EXPECT_TRUE(Kapi::Leftovers().empty());
    Kapi::CheckPutBacks(false);
    Kapi::Reset();
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAPI_TEST_POISON 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(KAPI_TEST_POISON)
#define KAPI_TEST_POISON 1
#endif

// Held back, a freed block stays out of the module's reach as freed memory
// is: the sanitizer stops a use of it until the put-back.
#ifdef KAPI_TEST_POISON
TEST_F(KapiUserTest, HeldBackMemoryIsOutOfReachUntilPutBack) {
    auto* block = static_cast<uint8_t*>(kapi_kmalloc(8));
    uint32_t bus = 0;
    auto* pages = static_cast<uint8_t*>(kapi_dma_alloc_coherent(nullptr, 100, &bus));
    const auto saved = Kapi::SaveMemory();
    kapi_kfree(block);
    kapi_dma_free_coherent(nullptr, 100, pages, bus);
    EXPECT_DEATH(block[3] = 1, "use-after-poison");
    EXPECT_DEATH(pages[4000] = 1, "use-after-poison");
    ASSERT_TRUE(Kapi::RestoreMemory(*saved));
    block[7] = 1;
    pages[4095] = 1;
    kapi_kfree(block);
    kapi_dma_free_coherent(nullptr, 100, pages, bus);
    Kapi::Reset();
}

// A cache object has pages of its own, yet a byte past it is still out of reach.
TEST_F(KapiUserTest, ACacheObjectEndsAtItsSize) {
    kapi_cache* cache = kapi_cache_create("c", 100);
    auto* object = static_cast<uint8_t*>(kapi_cache_alloc(cache));
    object[99] = 1;
    EXPECT_DEATH(object[100] = 1, "use-after-poison");
    kapi_cache_free(cache, object);
    kapi_cache_destroy(cache);
}
#endif

// A put-back copies only the pages written since (the rest of a place it
// copies whole), each time again; a fault outside what it watches still
// ends the process.
TEST_F(KapiUserTest, PagesWrittenSinceTheSaveArePutBack) {
    Kapi::CheckPutBacks(true);
    auto* pages = static_cast<uint8_t*>(kapi_get_dma_pages(2));
    auto* window = static_cast<uint8_t*>(kapi_ioremap(0x52000000, 3 * 4096 + 100));
    auto* block = static_cast<uint8_t*>(kapi_kmalloc(20000));
    std::vector<std::pair<uint8_t*, size_t>> places = {
        {pages, 4 * 4096}, {window, 3 * 4096 + 100}, {block, 20000}};
    for (auto& [at, size] : places)
        for (size_t i = 0; i < size; ++i) at[i] = uint8_t(i * 7);
    const auto saved = Kapi::SaveMemory();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round < 2) {
            for (auto& [at, size] : places)
                for (size_t i : {size_t{0}, size / 2, size / 2 + 4096, size - 1}) at[i] ^= 0xff;
            memset(block + 5000, 0, 9000);
        }
        ASSERT_TRUE(Kapi::RestoreMemory(*saved));
        for (auto& [at, size] : places)
            for (size_t i = 0; i < size; ++i) ASSERT_EQ(at[i], uint8_t(i * 7)) << i;
    }
    EXPECT_DEATH(*reinterpret_cast<volatile uint8_t*>(uintptr_t{64}) = 1, "");
    Kapi::CheckPutBacks(false);
    kapi_kfree(block);
    kapi_iounmap(window);
    kapi_free_pages(pages, 2);
    Kapi::Reset();
}

// A block is lost once no pointer into it stands in the roots or in memory
// they reach, however deep; the lost ones are named as Leftovers names them.
TEST_F(KapiUserTest, UnreachableNamesTheBlocksNothingPointsInto) {
    struct Roots {
        uint32_t word;
        void* first;
    };
    static Roots roots;
    auto** first = static_cast<void**>(kapi_kmalloc(2 * sizeof(void*)));
    auto* second = static_cast<uint8_t*>(kapi_kmalloc(24));
    uint32_t bus = 0;
    void* coherent = kapi_dma_alloc_coherent(nullptr, 64, &bus);
    kapi_cache* cache = kapi_cache_create("c", 32);
    void** object = static_cast<void**>(kapi_cache_alloc(cache));
    void* lone = kapi_kmalloc(8);
    roots.first = first;
    first[0] = second + 5;  // inside it counts
    first[1] = object;
    object[0] = static_cast<uint8_t*>(coherent) + 63;
    memset(second, 0, 24);
    memset(lone, 0, 8);
    const std::vector<std::pair<const void*, size_t>> from = {{&roots, sizeof roots}};
    EXPECT_EQ(Kapi::Unreachable(from), std::vector<std::string>{"kmalloc 8"});

    object[0] = static_cast<uint8_t*>(coherent) + 64;  // just past it
    first[0] = lone;
    auto lost = Kapi::Unreachable(from);
    std::sort(lost.begin(), lost.end());
    char label[32];
    snprintf(label, sizeof label, "coherent 0x%08x", bus);
    EXPECT_EQ(lost, (std::vector<std::string>{label, "kmalloc 24"}));
    roots.first = nullptr;
    EXPECT_EQ(Kapi::Unreachable(from).size(), 5u);

    kapi_cache_free(cache, object);
    kapi_cache_destroy(cache);
    kapi_dma_free_coherent(nullptr, 64, coherent, bus);
    kapi_kfree(lone);
    kapi_kfree(second);
    kapi_kfree(first);
}

// A refused put-back changes nothing: the blocks freed since stay held back
// for a put-back once the registrations stand again, and a later save
// stands on its own.
TEST_F(KapiUserTest, ARefusedPutBackLeavesTheSaveStanding) {
    auto* block = static_cast<uint8_t*>(kapi_kmalloc(8));
    block[0] = 1;
    const auto saved = Kapi::SaveMemory();
    kapi_kfree(block);
    auto* made = static_cast<uint8_t*>(kapi_kmalloc(4));
    kapi_page_reserve(made);
    EXPECT_FALSE(Kapi::RestoreMemory(*saved));
    EXPECT_TRUE(Kapi::MemoryChanged());
    EXPECT_EQ(Kapi::Leftovers(), (std::vector<std::string>{"kmalloc 4", "reserved page"}));
    kapi_page_unreserve(made);
    ASSERT_TRUE(Kapi::RestoreMemory(*saved));
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{"kmalloc 8"});
    (void)made;  // freed by the put-back

    const auto again = Kapi::SaveMemory();
    EXPECT_FALSE(Kapi::RestoreMemory(*saved));
    EXPECT_TRUE(Kapi::RestoreMemory(*again));
    kapi_kfree(block);
    Kapi::Reset();
}

// The registrations an input gives up or makes are put back as saved: the
// records the module's memory names (entries, caches, windows, devices on
// the bus) at their addresses, the rest (lines, regions, devices, drivers)
// as they stood. What user space or the bus still holds, outside what a put-back
// can give back, must stand as saved: the streaming maps (unless put back as
// saved) and the page marks outside bus memory made or freed since.
TEST_F(KapiUserTest, RegistrationsPutBackAsSaved) {
    Kapi::CheckPutBacks(true);
    static uint8_t buffer[64];
    static uint8_t other[64];
    static kapi_fops fops{};
    kapi_irq_handler_fn* const handler = [](int, void*) {};
    static const kapi_pci_id ids[] = {{0x1234, 1}, {0, 0}};
    static kapi_pci_driver driver{"drv", ids, [](kapi_pci_dev*) { return 0; }, nullptr};
    Kapi::PciFunction function;
    function.vendor = 0x1234;
    function.device = 1;
    uint32_t mapped = 0;
    void* window = nullptr;
    uint8_t* block = nullptr;
    kapi_proc* dir = nullptr;
    kapi_cache* cache = nullptr;
    struct Case {
        const char* what;
        std::function<void()> change;
        bool stands;  // put back, rather than refused
    };
    const Case cases[] = {
        {"streaming map undone",
         [&] { ixp425_unmap_single(mapped, sizeof buffer, KAPI_DMA_FROM_DEVICE); }, false},
        {"another buffer mapped in its place",
         [&] {
             ixp425_unmap_single(mapped, sizeof buffer, KAPI_DMA_FROM_DEVICE);
             ixp425_map_single(other, sizeof other, KAPI_DMA_FROM_DEVICE);
         },
         false},
        // Outside bus memory made or freed since, the marks stay as saved.
        {"page mark", [&] { kapi_page_reserve(block); }, false},
        {"interrupt line",
         [&] {
             kapi_free_irq(27, buffer);
             ASSERT_EQ(kapi_request_irq(27, handler, "other", other), 0);
         },
         true},
        {"proc entries",
         [&] {
             kapi_proc_add_mode(kapi_proc_lookup(dir, "x"), 0200);
             kapi_proc_remove(kapi_proc_root(), "e");
             kapi_proc_create(kapi_proc_root(), "e", 0600);
             kapi_proc_create(dir, "y", 0644);
             kapi_proc_remove(kapi_proc_root(), "d");
         },
         true},
        {"region",
         [&] {
             kapi_release_mem_region(0x52000000, 16);
             ASSERT_EQ(kapi_request_mem_region(0x52000000, 16, "other"), 0);
         },
         true},
        {"character device",
         [&] {
             kapi_unregister_chrdev(240, "d");
             ASSERT_EQ(kapi_register_chrdev(240, "e", &fops), 0);
         },
         true},
        {"window",
         [&] {
             kapi_iounmap(window);
             kapi_ioremap(0x53000000, 4);
         },
         true},
        {"cache",
         [&] {
             kapi_cache_destroy(cache);
             kapi_cache_alloc(kapi_cache_create("d", 8));
         },
         true},
        {"devices on the bus",
         [&] {
             kapi_pci_remove_device(kapi_pci_find_slot(kapi_pci_root_bus(0), 8));
             kapi_pci_unregister_driver(&driver);
             kapi_pci_insert_device(kapi_pci_alloc_dev(kapi_pci_root_bus(0), 16));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kapi::Reset();
        mapped = ixp425_map_single(buffer, sizeof buffer, KAPI_DMA_FROM_DEVICE);
        ASSERT_EQ(kapi_request_irq(27, handler, "line", buffer), 0);
        kapi_proc_create(kapi_proc_root(), "e", 0644);
        dir = kapi_proc_mkdir(kapi_proc_root(), "d");
        kapi_proc_create(dir, "x", 0444);
        ASSERT_EQ(kapi_request_mem_region(0x52000000, 16, "mine"), 0);
        ASSERT_EQ(kapi_register_chrdev(240, "d", &fops), 0);
        window = kapi_ioremap(0x52000000, 4);
        cache = kapi_cache_create("c", 4);
        Kapi::PlugPci(8, function, true);
        Kapi::PlugPci(16, function, false);
        ASSERT_EQ(kapi_pci_register_driver(&driver), 0);
        block = static_cast<uint8_t*>(kapi_kmalloc(4));
        block[0] = 1;
        const auto saved = Kapi::SaveMemory();
        const std::vector<std::string> left = Kapi::Leftovers();

        ixp425_unmap_single(mapped, sizeof buffer, KAPI_DMA_FROM_DEVICE);
        const uint32_t moved = ixp425_map_single(buffer, sizeof buffer, KAPI_DMA_FROM_DEVICE);
        ASSERT_NE(moved, mapped);
        block[0] = 2;
        ASSERT_TRUE(Kapi::RestoreMemory(*saved));
        EXPECT_EQ(block[0], 1);
        EXPECT_EQ(Kapi::Bus(mapped, sizeof buffer), buffer);
        EXPECT_EQ(Kapi::Bus(moved, sizeof buffer), nullptr);
        const uint32_t next = ixp425_map_single(other, 8, KAPI_DMA_TO_DEVICE);
        ixp425_unmap_single(next, 8, KAPI_DMA_TO_DEVICE);
        ASSERT_TRUE(Kapi::RestoreMemory(*saved));
        const uint32_t again = ixp425_map_single(other, 8, KAPI_DMA_TO_DEVICE);
        EXPECT_EQ(again, next);
        ixp425_unmap_single(again, 8, KAPI_DMA_TO_DEVICE);
        ASSERT_TRUE(Kapi::RestoreMemory(*saved));

        c.change();
        block[0] = 2;
        EXPECT_EQ(Kapi::RestoreMemory(*saved), c.stands);
        EXPECT_EQ(block[0], c.stands ? 1 : 2);
        if (!c.stands) continue;
        EXPECT_EQ(Kapi::Leftovers(), left);
        EXPECT_EQ(Kapi::Window(0x52000000), window);
        EXPECT_EQ(kapi_proc_lookup(kapi_proc_root(), "d"), dir);
        std::vector<Kapi::ProcNode> nodes;
        ASSERT_TRUE(Kapi::ProcList("d", &nodes));
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].mode, 0444u);
        EXPECT_EQ(Kapi::CacheObjects("c"), 0u);
        EXPECT_EQ(Kapi::CacheObjects("d"), 0u);
        EXPECT_TRUE(Kapi::PciBound(8));
        EXPECT_FALSE(Kapi::PciKnown(16));
        EXPECT_TRUE(Kapi::RaiseIrq(27));
        EXPECT_EQ(Kapi::ChrdevMajor("d"), 240);
    }
    Kapi::CheckPutBacks(false);
    Kapi::Reset();
}

// A caller that puts back the module's variables too has the streaming maps
// put back as saved, whatever maps an input made or undid meanwhile, with
// the other registrations.
TEST_F(KapiUserTest, StreamsPutBackAsSavedWhenAsked) {
    static uint8_t buffer[64];
    static uint8_t other[64];
    const uint32_t mapped = ixp425_map_single(buffer, sizeof buffer, KAPI_DMA_FROM_DEVICE);
    kapi_proc_create(kapi_proc_root(), "e", 0644);
    const auto saved = Kapi::SaveMemory();

    const uint32_t more = ixp425_map_single(other, sizeof other, KAPI_DMA_TO_DEVICE);
    EXPECT_FALSE(Kapi::RestoreMemory(*saved));
    ASSERT_TRUE(Kapi::RestoreMemory(*saved, true));
    EXPECT_EQ(Kapi::Bus(mapped, sizeof buffer), buffer);
    EXPECT_EQ(Kapi::Bus(more, sizeof other), nullptr);

    ixp425_unmap_single(mapped, sizeof buffer, KAPI_DMA_FROM_DEVICE);
    ASSERT_TRUE(Kapi::RestoreMemory(*saved, true));
    EXPECT_EQ(Kapi::Bus(mapped, sizeof buffer), buffer);

    kapi_proc_remove(kapi_proc_root(), "e");
    ASSERT_TRUE(Kapi::RestoreMemory(*saved, true));
    EXPECT_TRUE(Kapi::ProcExists("e"));
    Kapi::Reset();
}

// Each backend keeps its own registries and memory; a reset of one leaves
// the other as it stands.
TEST_F(KapiUserTest, BackendsStandApart) {
    // Kept for the process, as backends are.
    static Kapi::Backend* const second = Kapi::NewBackend();
    Kapi::Backend* const first = Kapi::UseBackend(second);
    EXPECT_EQ(Kapi::UseBackend(first), second);
    kapi_proc_create(kapi_proc_root(), "one", 0644);
    void* block = kapi_kmalloc(4);

    EXPECT_EQ(Kapi::UseBackend(second), first);
    EXPECT_FALSE(Kapi::ProcExists("one"));
    EXPECT_TRUE(Kapi::Leftovers().empty());
    kapi_proc_create(kapi_proc_root(), "two", 0644);
    Kapi::Reset();
    EXPECT_FALSE(Kapi::ProcExists("two"));

    EXPECT_EQ(Kapi::UseBackend(first), second);
    EXPECT_TRUE(Kapi::ProcExists("one"));
    EXPECT_EQ(Kapi::Leftovers().size(), 2u);
    kapi_kfree(block);
    Kapi::Reset();
}

// A queue made again keeps its one record; another queue at the address of
// a queue gone with a reset gets a record of its own.
TEST_F(KapiUserTest, AQueueMadeAgainKeepsItsRecord) {
    kapi_wait_queue queue{};
    kapi_wait_queue_init(&queue);
    void* const first = queue.impl;
    kapi_wait_queue_init(&queue);
    EXPECT_EQ(queue.impl, first);
    kapi_wait_queue other{};
    other.impl = first;  // as a copy of the first would hold it
    kapi_wait_queue_init(&other);
    EXPECT_NE(other.impl, first);
    kapi_wake_up(&queue);
    kapi_wake_up(&other);
}

}  // namespace
