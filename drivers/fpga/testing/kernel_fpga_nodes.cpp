/*
 * Puts the FPGA kernel module behind ordinary file calls, so that a program can open, read, write,
 * control and map its device paths within one process. The constructor loads the module and ties
 * each path to a minor number. After that a call on a descriptor goes through m_pipes to the
 * path's node and on to the module's file, and a negative result comes back as errno and -1.
 * Readiness travels the other way: Refresh polls each open file and sets the node's ready flag.
 * The interrupt methods play the hardware's part, and Unload takes everything down in a fixed
 * order.
 */
#include "drivers/fpga/testing/kernel_fpga_nodes.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>

#include "uapi/fpga/fpga_if.h"

extern "C" {
#include "kernel/fpga/fpga.h"
extern const struct kapi_module kapi_module_fpga;
}

namespace Morvane::FpgaTesting {

namespace {

// The module's answer as libc gives it.
long Libc(long result) {
    // Zero and positive results pass unchanged, so a byte count survives; -16 becomes errno 16 and
    // a return of -1.
    if (result >= 0) return result;
    errno = int(-result);
    return -1;
}

// The result holds at most 63 characters, since snprintf cuts a longer path to fit the buffer.
std::string Formatted(const char* mode, const char* name) {
    char path[64];
    std::snprintf(path, sizeof path, FPGA_NODE_FORMAT, "/dev", mode, name);
    return path;
}

// The board's node of the second fast-path receiver: no minor of the module
// serves it, so its open fails as a node without a device does.
constexpr unsigned kNoMinor = 0;
// The MCD path's shared interrupt line.
constexpr unsigned kMcdLine = 26;

// Decides both the direction of a node's pipe and which poll bit counts as ready, so a minor the
// program writes to has to be listed here.
bool FromProgram(unsigned minor) {
    return minor == FPGA_MINOR_SCPC_TX || minor == FPGA_MINOR_SCPC_BTP ||
           minor == FPGA_MINOR_TDMA_TX || minor == FPGA_MINOR_TX_HPQ;
}

}  // namespace

// One node path: a file of the character device while the program has it open.
class KernelFpgaNodes::Node : public Sim::FpgaNode {
  public:
    Node(KernelFpgaNodes* owner, unsigned major, unsigned minor)
        : FpgaNode(FromProgram(minor) ? kFromProgram : kToProgram),
          m_owner(owner),
          m_major(major),
          m_minor(minor) {}

    bool OnOpen(int flags, int* error) override {
        if (m_minor == kNoMinor) {
            *error = ENODEV;
            return false;
        }
        // The module reports errors as negative numbers, while the caller's error slot takes the
        // positive errno value.
        const int r = Kapi::File::Open(m_major, m_minor, (flags & O_NONBLOCK) != 0, &m_file);
        if (r < 0) *error = -r;
        return r >= 0;
    }
    // A second open of the node's minor: the module's error, or EBUSY when
    // it admits more openers than the pipe can stand for.
    int OpenAgain() {
        // Opens without blocking, so that the module refuses at once instead of waiting for the
        // first opener. The result is negative on every path; a file that does open is closed
        // again here.
        std::unique_ptr<Kapi::File> file;
        const int r = Kapi::File::Open(m_major, m_minor, true, &file);
        if (r < 0) return r;
        file->Close();
        return -EBUSY;
    }
    void OnClose() override {
        if (m_file) m_file->Close();
        // An empty m_file is what tells Refresh that there is nothing to poll.
        m_file.reset();
    }
    ssize_t Read(void* buffer, size_t length) override {
        return Libc(m_file->Read(buffer, length));
    }
    ssize_t Write(const void* buffer, size_t length) override {
        return Libc(m_file->Write(buffer, length));
    }
    ssize_t Writev(const struct iovec* vector, int count) override {
        // Only the addresses and lengths are copied into the module's vector type; the data stays
        // in the caller's buffers.
        std::vector<kapi_iovec> pieces;
        for (int i = 0; i < count; ++i) pieces.push_back({vector[i].iov_base, vector[i].iov_len});
        return Libc(m_file->Writev(pieces));
    }
    int Ioctl(unsigned long request, unsigned long argument) override {
        return int(Libc(m_file->Ioctl(unsigned(request), argument)));
    }
    void* Mmap(size_t length, int, int, off_t offset) override {
        std::unique_ptr<Kapi::UserMapping> mapping;
        const int r = m_file->Mmap(uint32_t(offset), length, &mapping);
        if (r < 0) {
            errno = -r;
            return MAP_FAILED;
        }
        void* at = mapping->At(0);
        // The owner keeps the mapping under its start address, so it outlives the closing of this
        // file and lasts until Munmap or Unload.
        m_owner->m_mappings[at] = std::move(mapping);
        return at;
    }
    void Refresh() override {
        if (!m_file) return;
        const unsigned mask = m_file->Poll();
        // The flag follows the poll mask both ways: it is cleared again once the wanted bit is
        // gone.
        SetReady((mask & (FromProgram(m_minor) ? KAPI_POLLOUT : KAPI_POLLIN)) != 0);
    }

  private:
    KernelFpgaNodes* m_owner;
    unsigned m_major;
    unsigned m_minor;
    std::unique_ptr<Kapi::File> m_file;
};

KernelFpgaNodes::KernelFpgaNodes(const Params& params, Paths paths) {
    Kapi::Reset();
    m_fpga = std::make_unique<Kapi::PciFpga>();
    // A failed load leaves m_loaded false and no nodes registered, and Unload then does nothing.
    m_loaded = Kapi::Load(kapi_module_fpga, params) == 0;
    if (!m_loaded) return;
    const unsigned major = unsigned(Kapi::ChrdevMajor(FPGA_CHRDEV_NAME));
    paths.insert({
        {FPGA_NODE_SCPC_TX, FPGA_MINOR_SCPC_TX},
        {FPGA_NODE_SCPC_BTP_RX, FPGA_MINOR_SCPC_BTP_RX},
        {FPGA_NODE_NIOS_PROG, FPGA_MINOR_NIOS_PROG},
        {FPGA_NODE_TX_HPQ, FPGA_MINOR_TX_HPQ},
        {FPGA_NODE_RCS_MAC, FPGA_MINOR_RCS_MAC},
        {FPGA_NODE_MS_TIMER, FPGA_MINOR_MS_TIMER},
        {Formatted(FPGA_NODE_TDMA_BTP_REQ_MODE, FPGA_NODE_TDMA_BTP_REQ_NAME),
         FPGA_MINOR_TDMA_BTP_REQ},
        {Formatted(FPGA_NODE_TDMA_TX_SOF_MODE, FPGA_NODE_TDMA_TX_SOF_NAME), FPGA_MINOR_TDMA_TX_SOF},
        {Formatted(FPGA_NODE_MCD_INT_MODE, FPGA_NODE_MCD_INT_NAME), FPGA_MINOR_MCD_INT},
        {"/dev/mcast-fp-rx", FPGA_MINOR_FP_RX},
        {"/dev/mcast-fp-rx2", kNoMinor},
    });
    // m_pipes takes ownership of each node; m_nodes keeps a bare pointer for lookups by path.
    for (const auto& [path, minor] : paths)
        m_nodes[path] =
            static_cast<Node*>(m_pipes.AddNode(path, std::make_unique<Node>(this, major, minor)));
}

KernelFpgaNodes::~KernelFpgaNodes() { Unload(); }

bool KernelFpgaNodes::Interrupt(uint32_t status) {
    // Softirqs run only after an interrupt that was raised, so the work it deferred is done before
    // this returns.
    if (!m_fpga->Raise(status)) return false;
    Kapi::RunSoftirqs();
    return true;
}

void KernelFpgaNodes::DeliverWindow(uint16_t sequence, uint16_t window) {
    // The sequence fills the upper 16 bits and the window the lower: sequence 3, window 2 gives
    // 0x00030002. Nothing happens while the module has no handler set.
    if (fpga_isr_tx_1ms) fpga_isr_tx_1ms((unsigned long)sequence << 16 | window);
}

void KernelFpgaNodes::SignalEvent(unsigned minor) {
    if (minor == FPGA_MINOR_TDMA_BTP_REQ) {
        // This request goes through the interrupt path and returns before the kernel lock below is
        // taken. The start-of-frame handler is called directly under that lock, and other minors
        // are ignored.
        Interrupt(kBtpRequest | kTick);
        return;
    }
    Kapi::KernelLock hold;
    if (minor == FPGA_MINOR_TDMA_TX_SOF && fpga_isr_tdma_tx_sof) fpga_isr_tdma_tx_sof(0);
}

bool KernelFpgaNodes::RaiseMcd(uint32_t status) {
    if (!fpga_platform_rec || !fpga_platform_rec->extra) return false;
    {
        // The status must be in the register before the line is raised. The inner block ends the
        // lock first, so RaiseIrq runs without it.
        Kapi::KernelLock hold;
        fpga_io_put32(fpga_platform_rec->extra->brd_ctrl, MCD_INT_STATUS_OFFSET, status);
    }
    if (!Kapi::RaiseIrq(kMcdLine)) return false;
    Kapi::RunSoftirqs();
    return true;
}

void KernelFpgaNodes::Refresh() {
    for (const auto& [path, node] : m_nodes) node->Refresh();
}

bool KernelFpgaNodes::Ready(const std::string& path) const {
    auto it = m_nodes.find(path);
    // An unknown path or a closed node counts as not ready. The module is not polled here, so call
    // Refresh first for a current answer.
    return it != m_nodes.end() && it->second->IsOpen() && it->second->Ready();
}

std::vector<std::string> KernelFpgaNodes::Unload() {
    if (!m_loaded) return {};
    // Files and mappings go before the module that serves them, and the leftovers are collected
    // last, when all should have been given back. A second call returns an empty list, so the
    // destructor may follow an explicit Unload.
    m_pipes.Reset();
    m_nodes.clear();
    m_mappings.clear();
    Kapi::Unload(kapi_module_fpga);
    m_loaded = false;
    return Kapi::Leftovers();
}

int KernelFpgaNodes::Open(const char* path, int flags) {
    // A non-blocking second opener gets the module's own answer; a blocking
    // one would sleep there until the first closes.
    auto it = path ? m_nodes.find(path) : m_nodes.end();
    // Only an open node with O_NONBLOCK takes this way, and it always ends in -1 with errno set.
    if (it != m_nodes.end() && it->second->IsOpen() && (flags & O_NONBLOCK))
        return int(Libc(it->second->OpenAgain()));
    return m_pipes.Open(path, flags);
}
int KernelFpgaNodes::Close(int fd) { return m_pipes.Close(fd); }
ssize_t KernelFpgaNodes::Read(int fd, void* buffer, size_t length) {
    return m_pipes.Read(fd, buffer, length);
}
ssize_t KernelFpgaNodes::Write(int fd, const void* buffer, size_t length) {
    return m_pipes.Write(fd, buffer, length);
}
ssize_t KernelFpgaNodes::Writev(int fd, const struct iovec* vector, int count) {
    return m_pipes.Writev(fd, vector, count);
}
int KernelFpgaNodes::Ioctl(int fd, unsigned long request, void* record) {
    // The record's address travels as a plain number, the same form in which IoctlValue passes its
    // value.
    return m_pipes.Ioctl(fd, request, reinterpret_cast<unsigned long>(record));
}
int KernelFpgaNodes::IoctlValue(int fd, unsigned long request, unsigned long value) {
    return m_pipes.Ioctl(fd, request, value);
}
void* KernelFpgaNodes::Mmap(size_t length, int prot, int flags, int fd, off_t offset) {
    return m_pipes.Mmap(length, prot, flags, fd, offset);
}
int KernelFpgaNodes::Munmap(void* address, size_t) {
    // Only the exact address that Mmap returned is accepted, and the whole mapping goes whatever
    // the length. Unmapping it twice gives EINVAL.
    if (m_mappings.erase(address) == 0) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

}  // namespace Morvane::FpgaTesting
