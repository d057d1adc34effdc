// The fpga module itself behind the drivers' node seam, for tests: the module
// loaded in user space over its simulated PCI FPGA, each node path opened as
// a file of its character device. A node's program descriptor is one end of
// a pipe, as under the simulated module, whose readiness is what the
// module's poll of that file answered at the open or at the last Refresh:
// call it where the program's loop would select, since a poll may change the
// device's state (the TDMA transmitter's counters, the SCPC transmitter's
// flush). The second fast-path receiver's node, which no minor serves,
// fails to open with ENODEV.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drivers/fpga/fpga_node_seam.h"
#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"
#include "platform/sim/sim_fpga.h"

namespace Morvane::FpgaTesting {

class KernelFpgaNodes : public FpgaNodeSeam {
  public:
    using Params = std::vector<std::pair<std::string, int>>;
    // Paths the drivers build from their options ("/dev/fpga-rx1"), by the
    // minor each names in this test's role; the fixed names need none.
    using Paths = std::map<std::string, unsigned>;

    // Resets the kernel-API layer, puts the simulated FPGA on the bus and
    // loads the module with params; Loaded() says whether it loaded.
    explicit KernelFpgaNodes(const Params& params = {}, Paths paths = {});
    ~KernelFpgaNodes() override;
    KernelFpgaNodes(const KernelFpgaNodes&) = delete;
    KernelFpgaNodes& operator=(const KernelFpgaNodes&) = delete;

    bool Loaded() const { return m_loaded; }
    Kapi::PciFpga& Fpga() { return *m_fpga; }
    // The FPGA raises status bits and the tasklets run, as its interrupt does.
    bool Interrupt(uint32_t status);
    // The 1 ms tick's delivery of a window to the TDMA transmitter.
    void DeliverWindow(uint16_t sequence, uint16_t window);
    // An event of the TDMA start-of-frame or BTP-request minor: the FPGA's
    // BTP request and the tick that serves it (a TDMA load), or the
    // start-of-frame hook called as a tasklet would, which the handler never
    // schedules.
    void SignalEvent(unsigned minor);
    // The MCD path's sources raised on its line, and the tasklets run.
    bool RaiseMcd(uint32_t status);
    // Each open file's readiness from one poll of the module.
    void Refresh();
    // What the program's select sees of the node at path since the last Refresh.
    bool Ready(const std::string& path) const;
    // What the module left behind once unloaded (empty when all went back).
    std::vector<std::string> Unload();

    int Open(const char* path, int flags) override;
    int Close(int fd) override;
    ssize_t Read(int fd, void* buffer, size_t length) override;
    ssize_t Write(int fd, const void* buffer, size_t length) override;
    ssize_t Writev(int fd, const struct iovec* vector, int count) override;
    int Ioctl(int fd, unsigned long request, void* record) override;
    int IoctlValue(int fd, unsigned long request, unsigned long value) override;
    void* Mmap(size_t length, int prot, int flags, int fd, off_t offset) override;
    int Munmap(void* address, size_t length) override;

  private:
    static constexpr uint32_t kBtpRequest = 1u << 21;
    static constexpr uint32_t kTick = 1u << 23;

    class Node;
    Node* NodeOf(int fd) const;

    std::unique_ptr<Kapi::PciFpga> m_fpga;
    Sim::FpgaModule m_pipes;  // the program's descriptors and their readiness
    std::map<std::string, Node*> m_nodes;
    std::map<void*, std::unique_ptr<Kapi::UserMapping>> m_mappings;
    bool m_loaded = false;
};

}  // namespace Morvane::FpgaTesting
