// The simulated burst-event node "/dev/rcs-mac" of the fpga module.
//
// 0xAA fills the program's 20-byte record with a page-aligned bus address of
// ours (twice), the area's size and two zeros; an mmap at that address maps
// the page area, which the node shares with every mapping of it; 0x55 is
// taken and counted. The node also stands in for the firmware: it consumes
// the handed pages (a header without its free bit) when the test says, so a
// test holds pages busy by not saying, and keeps the words of the last one.
//
// Every word of the record and of the pages is big-endian (uapi/fpga/fpga_if.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sim/sim_fpga.h"

namespace Morvane::Sim {

class FpgaRcsMacNode : public FpgaNode {
  public:
    static constexpr uint32_t kBusAddress = 0x5A000000;

    FpgaRcsMacNode();
    ~FpgaRcsMacNode() override;

    int Ioctl(unsigned long request, unsigned long argument) override;
    void* Mmap(size_t length, int prot, int flags, off_t offset) override;

    // The firmware's side: takes every handed page, false when none was.
    bool Consume();
    uint32_t Header(size_t page) const;
    uint8_t* Page(size_t page) const;
    // Pages taken so far, and the event words (header first) of the last.
    uint32_t Consumed() const { return m_consumed; }
    const std::vector<uint32_t>& LastPage() const { return m_last_page; }
    uint32_t ControlWrites() const { return m_control_writes; }

  private:
    int m_memory = -1;  // the area's file, mapped once here and once per program mmap
    uint8_t* m_area = nullptr;
    uint32_t m_consumed = 0;
    uint32_t m_control_writes = 0;
    std::vector<uint32_t> m_last_page;
};

}  // namespace Morvane::Sim
