// The user-space backend of the kernel-API layer, as tests drive it: the log as
// text; registries of character devices, /proc entries, memory regions,
// mappings and allocations, empty again after a clean unload; a countdown that
// makes one counted call fail; the register windows as byte arrays; a model of
// PCI memory behind the indirect access that logs every command; a nesting
// interrupt-disable count under which a raised interrupt waits for the
// restore; a virtual microsecond clock.
//
// One process, one kernel: every test starts with Reset().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kernel/kapi.h"

namespace Morvane::Kapi {

// Forgets everything: log, registries (leaked blocks are freed), windows, the
// PCI model, pending interrupts, the countdown and the clock.
void Reset();

std::string Log();
void ClearLog();

// Loading runs the module's init after restoring every parameter to its
// default and applying the given ones (numbers, then texts); an unknown name
// fails with -EINVAL before init runs. The result is init's.
int Load(const kapi_module& module, const std::vector<std::pair<std::string, int>>& params = {},
         const std::vector<std::pair<std::string, std::string>>& texts = {});
void Unload(const kapi_module& module);
int Param(const kapi_module& module, const std::string& name);

// The calls the countdown counts: allocations, region claims, mappings,
// character-device, interrupt-line and /proc registrations. Each is logged by label
// ("kmalloc 24", "request_mem_region 0x52000000", "ioremap 0x52000000",
// "register_chrdev fpga", "proc fpga/bert/config/en").
std::vector<std::string> CountedCalls();
// Whether counted calls are listed (they are after Reset); a benchmark
// turns the list off, so that it does not grow with every iteration.
void ListCountedCalls(bool on);
// The n-th counted call from now fails (1 the next one); 0 stops failing.
void FailCall(int n);
// The n-th user copy from now (either way) faults; 0 stops faulting.
void FaultUserCopy(int n);
// User space lacks that range from now on (until Reset): a copy touching any
// byte of it faults, and it is not writable. A null pointer always faults.
void LackUserRange(const void* start, size_t length);

// What is still registered, one line each; empty when all has been released.
std::vector<std::string> Leftovers();

// A region claimed by someone else, as another driver would hold it.
void ClaimRegion(uint32_t start, uint32_t length, const std::string& owner);

// The bytes of the mapping made of that physical address, or null.
uint8_t* Window(uint32_t physical);
uint32_t WindowSize(uint32_t physical);

// PCI memory behind ixp425_pci_read/ixp425_pci_write, one word per aligned
// address, byte n of the bus at bits 8n..8n+7.
struct PciAccess {
    bool write;
    uint32_t command;  // as passed: bits 3..0 the command, 7..4 the byte enables
    uint32_t address;
    uint32_t data;  // written, or read (all ones when failed)
};
// What the FPGA sees at a bus address: the host bytes of [bus, bus + length)
// when one live coherent block, DMA-page block or streaming map holds them all,
// else null.
uint8_t* Bus(uint32_t bus, uint32_t length);
// Holders of user mappings of the live bus memory that holds bus (0 when
// none holds it). Freeing bus memory a mapping still holds aborts.
int BusMappings(uint32_t bus);
// Live objects of the slab cache of that name.
size_t CacheObjects(const std::string& name);
bool PageReserved(const void* address);
// Leftovers also lists caches ("cache NAME objects"), bus memory ("coherent",
// "dma_pages" or "map_single" with its bus address) and reserved pages.
// Counted calls add "cache_create NAME", "cache_alloc NAME", "dma_pages ORDER",
// "coherent SIZE" and "map_single SIZE".

std::vector<PciAccess> PciLog();
void ClearPciLog();
void SetPciWord(uint32_t address, uint32_t word);
uint32_t PciWord(uint32_t address);
// The next indirect read fails.
void FailNextPciRead();

// Called after every register access, window or indirect.
void OnAccess(std::function<void()> hook);
// Runs now when interrupts are enabled, else at the restore that enables them.
void RaiseInterrupt(std::function<void()> handler);
// The line's handler, raised as above; false when no handler holds the line.
bool RaiseIrq(unsigned irq);
int IrqDepth();

uint64_t NowMicroseconds();

// A device on a GPIO line: told each change of whether the processor drives
// the line low, and asked whether it pulls the line low itself. A line that
// no one pulls low reads high (its pull-up), wired or not.
class GpioDevice {
  public:
    virtual ~GpioDevice() = default;
    virtual void Driven(bool low, uint64_t now_us) = 0;
    virtual bool PullsLow(uint64_t now_us) = 0;
};
// Reset takes every device off its line; Unwire only the one given, if it
// still is on that line.
void WireGpio(unsigned line, GpioDevice* device);
void UnwireGpio(unsigned line, GpioDevice* device);

// The PCI bus: one root bus whose slots hold hardware a test plugs in. A
// device is "known" once the bus holds a record of it (plugged as at boot,
// or inserted by a module's scan); a function unplugged from its slot reads
// as all ones, though a record of it stays until removed. Config space is
// little-endian, as on every PCI bus.
struct PciFunction {
    uint16_t vendor = 0;
    uint16_t device = 0;
    uint8_t header_type = 0;
    uint8_t irq_pin = 1;
    uint32_t bar0 = 0x48000000;  // inside the board's PCI memory window
    uint32_t bar0_size = 0x1000;
    unsigned irq = 27;  // the line the pin is routed to
};
void PlugPci(unsigned devfn, const PciFunction& function, bool known);
void UnplugPci(unsigned devfn);
bool PciKnown(unsigned devfn);
// Whether the known device at devfn is enabled, and bound to a driver.
bool PciEnabled(unsigned devfn);
bool PciBound(unsigned devfn);
// The slot's config space (256 bytes), or null when empty.
uint8_t* PciConfig(unsigned devfn);
// The next enable, or the next device setup, fails.
void FailPciEnable();
void FailPciSetup();
// Indirect accesses inside [start, start + size) reach these instead of the
// plain word store: the register file behind a BAR. Offsets are from start.
struct PciRegisters {
    std::function<uint32_t(uint32_t offset)> read;
    std::function<void(uint32_t offset, uint32_t value)> write;
};
void PciBar(uint32_t start, uint32_t size, PciRegisters registers);
// Leftovers also lists registered PCI drivers ("pci driver NAME") and
// enabled devices ("pci enabled DEVFN").

// Tasklets scheduled and not yet run, in the order scheduled; running them
// runs each once (one scheduled again meanwhile runs at the next call).
size_t TaskletsPending();
void RunSoftirqs();

// /proc as user space sees it; paths below /proc, e.g. "fpga/bert/errors".
struct ProcNode {
    std::string name;
    unsigned mode;  // permission bits
    bool directory;
};
// Children of a directory in the order they were made; false when absent.
bool ProcList(const std::string& dir, std::vector<ProcNode>* children);
bool ProcExists(const std::string& path);
// A read() of count bytes at offset; the result is the count or a negative errno.
long ProcRead(const std::string& path, std::string* text, long offset = 0, int count = 4096);
// A write() of the text; the result is the handler's.
long ProcWrite(const std::string& path, const std::string& text);

// The bytes a module keeps in the backend's memory: its allocations, cache
// objects, bus memory, mappings and the PCI words. A fuzz target that loads a
// module once saves them after the load and puts them back before each input.
// While the save stands, a block of it that the module frees is held back
// (out of the module's reach, and poisoned under the sanitizer) rather than
// freed, so no later block takes its address; putting back frees the blocks
// made since and gives each held-back block its place and its bytes again.
// Putting back fails and changes nothing when a registration outside the
// memory changed since: a line, an entry, a
// region, a device, a cache, a window, the page marks but those of bus
// memory made or freed since, an open mapping or socket, or the streaming
// maps. A caller that puts back the module's own variables too may have the
// streaming maps put back as saved whatever stands now: nothing it puts back
// names a map made since. A new save, or Reset, ends the one before and
// frees what it held back.
struct MemoryContents;
std::shared_ptr<const MemoryContents> SaveMemory();
bool RestoreMemory(const MemoryContents& saved, bool streams_as_saved = false);
// Whether a block was made or freed since the save.
bool MemoryChanged();
// The blocks, cache objects and bus memory that nothing reaches any more:
// no pointer into them in the roots given (a module's variables) nor, in
// turn, in memory reached. One line each, as Leftovers names them; a block a
// put-back would free or give back must not be one the module lost.
std::vector<std::string> Unreachable(const std::vector<std::pair<const void*, size_t>>& roots);
// Each put-back also compares in full what it otherwise takes from a count
// of changes, and aborts where the two disagree.
void CheckPutBacks(bool on);

// A backend of its own: registries, memory, bus, /proc, all but the sockets.
// A fuzz target keeps one module loaded in each of several and switches
// between them, putting the module's own variables back itself. Kept for the
// process; UseBackend gives the one in use before.
struct Backend;
Backend* NewBackend();
Backend* UseBackend(Backend* backend);

// The major registered under that name, or -1.
int ChrdevMajor(const std::string& name);

// Held while a test calls into the module outside the calls below, when
// other processes may be in the kernel. Load, Unload, RaiseIrq and
// RunSoftirqs take it themselves.
class KernelLock {
  public:
    KernelLock();
    ~KernelLock();
    KernelLock(const KernelLock&) = delete;
    KernelLock& operator=(const KernelLock&) = delete;
};

// The module's use count.
int UseCount();

// Remaps succeed and map nothing, as when no page was marked reserved: every
// access of the mapping faults.
void RemapSkipsPages(bool on);

// A process of user space: a thread that runs the body, its calls entering
// the kernel one process at a time. The test thread is a process too.
class Process {
  public:
    explicit Process(std::function<long()> body);
    ~Process();  // joins: the body must end
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Until it sleeps on a wait queue, having gone to sleep that many times
    // in all (true), or the bound passes or the body ends (false).
    bool WaitSleeping(int timeout_ms = 5000, unsigned sleeps = 1);
    unsigned Sleeps();
    bool Sleeping();
    bool WaitDone(int timeout_ms = 5000);
    bool Done();
    long Result();
    // A pending signal: a sleep ends with -ERESTARTSYS, and the signal is
    // taken on the way out of the call.
    void Signal();

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// Kernel packet sockets record what the module does with them. Making one
// is a counted call ("sock_create 17 3 3"); Leftovers lists each one still
// live ("socket 17 3 3").
struct SocketSend {
    // Each piece's bytes, and where the module had them.
    std::vector<std::vector<uint8_t>> pieces;
    std::vector<const void*> where;
};
struct PacketSocket {
    int family = 0;
    int type = 0;
    int protocol = 0;
    bool atomic = false;
    bool bound = false;
    kapi_sockaddr_ll address{};
    int receive_buffer = 212992;
    int send_buffer = 212992;
    // What the test sets: a bind's answer, the statistics the next read
    // takes (a read zeroes them, as the socket layer does) or its failure,
    // and a socket that has lost its network half.
    int bind_answer = 0;
    uint32_t packets = 0;
    uint32_t drops = 0;
    int stats_answer = 0;
    bool lost_network_half = false;
    uint64_t send_calls = 0;
    std::vector<SocketSend> sends;  // every send that went out, while recorded
};
// The n-th live socket in the order made, or null.
PacketSocket* Socket(size_t n = 0);
size_t SocketsLive();
// Every send from now answers this and sends nothing (0 or a negative
// errno); kSendsGoOut, the default, sends and answers the message's bytes.
constexpr int kSendsGoOut = 1 << 30;
void SocketSendsAnswer(int answer);
// Whether sends keep their bytes (they do after Reset); a benchmark turns
// it off, so that only the count grows.
void RecordSocketSends(bool on);

// Holders of mappings made so far and gone so far.
int MappingsOpened();
int MappingsClosed();

// A process's mapping: the bytes at an offset from its start, through the
// remapped memory or the fault handler (null for a bus error).
class UserMapping {
  public:
    explicit UserMapping(std::unique_ptr<kapi_vma> vma);
    ~UserMapping();
    unsigned long Start() const;
    unsigned long Length() const;
    bool Uncached() const;
    uint8_t* At(unsigned long offset);
    // The same mapping held again, as a fork or a split holds it: the
    // operations' open runs. Each holder's end runs their close.
    std::unique_ptr<UserMapping> Share();

  private:
    std::unique_ptr<kapi_vma> vma_;
};

// An open file of a character device. User buffers are the process's own
// memory; a null one is the bad address. Closing happens at destruction too.
class File {
  public:
    // 0 and the file, or the open's error.
    static int Open(unsigned major, unsigned minor, bool nonblock, std::unique_ptr<File>* out);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int Close();
    long Read(void* buffer, unsigned long count);
    long Write(const void* buffer, unsigned long count);
    long Writev(const std::vector<kapi_iovec>& vector);
    // The event mask, and the queues the poll registered.
    unsigned Poll(std::vector<kapi_wait_queue*>* queues = nullptr);
    int Ioctl(unsigned request, unsigned long arg);
    int Ioctl(unsigned request, void* arg);
    long Llseek(long offset, int whence);
    // A shared mapping of length bytes at that offset (whole pages).
    int Mmap(uint32_t offset, unsigned long length, std::unique_ptr<UserMapping>* out);

  private:
    explicit File(kapi_file* file);
    kapi_file* file_;
};

}  // namespace Morvane::Kapi
