#include "platform/kernel/pci_fpga_sim.h"

#include <cstring>

namespace Morvane::Kapi {
namespace {

uint32_t GetBe(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}
void PutBe(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}

}  // namespace

PciFunction PciFpga::Function() {
    PciFunction function;
    function.vendor = 0x1172;
    function.device = 0x0001;
    return function;
}

PciFpga::PciFpga(unsigned devfn, PciFunction function, bool known) : irq_(function.irq) {
    PlugPci(devfn, function, known);
    PciBar(function.bar0, function.bar0_size,
           {[this](uint32_t offset) { return Read(offset); },
            [this](uint32_t offset, uint32_t value) { WriteReg(offset, value); }});
}

void PciFpga::Restore(const Saved& saved) {
    regs_ = saved.regs;
    index_ = saved.index;
    isr_ = saved.isr;
    imr_differs_ = saved.imr_differs;
    imr_read_back_ = saved.imr_read_back;
    writes_.clear();
}

uint32_t PciFpga::Reg(uint32_t offset) const {
    auto it = regs_.find(offset);
    return it == regs_.end() ? 0 : it->second;
}

void PciFpga::SetImrReadBack(bool differs, uint32_t value) {
    imr_differs_ = differs;
    imr_read_back_ = value;
}

uint32_t PciFpga::Read(uint32_t offset) {
    if (offset == kIsr) return isr_;
    if (offset == kImr && imr_differs_) return imr_read_back_;
    return Reg(offset);
}

static bool IsBaseRegister(uint32_t offset) {
    for (uint32_t base : {PciFpga::kTxBase, PciFpga::kBtpBase, PciFpga::kRx1Base, PciFpga::kRx2Base,
                          PciFpga::kBtpRxBase, PciFpga::kFpRxBase})
        if (offset == base) return true;
    return false;
}

void PciFpga::WriteReg(uint32_t offset, uint32_t value) {
    writes_.push_back({offset, value});
    if (offset == kIpr) isr_ &= ~value;
    if (IsBaseRegister(offset)) index_[offset] = 0;
    regs_[offset] = value;
}

bool PciFpga::Raise(uint32_t bits) {
    SetStatus(bits);
    return RaiseIrq(irq_);
}

uint8_t* PciFpga::Descriptor(uint32_t base_reg, uint32_t index) {
    return Bus(Reg(base_reg) + 16 * index, 16);
}

bool PciFpga::FillRx(uint32_t base_reg, uint32_t index, const std::vector<uint8_t>& frame,
                     bool copy_mode, uint32_t length, uint32_t status_bits) {
    uint8_t* bd = Descriptor(base_reg, index);
    if (!bd) return false;
    const uint32_t bus = GetBe(bd + 12);
    uint8_t* buffer = Bus(bus, uint32_t(frame.size()));
    if (!buffer) return false;
    if (!frame.empty()) memcpy(buffer, frame.data(), frame.size());
    if (copy_mode) PutBe(bd + 8, bus);
    PutBe(bd + 4, length ? length : uint32_t(frame.size()));
    PutBe(bd, GetBe(bd) | status_bits);
    return true;
}

std::vector<uint8_t> PciFpga::TakeTx(uint32_t base_reg, uint32_t index, uint32_t write_back) {
    uint8_t* bd = Descriptor(base_reg, index);
    if (!bd) return {};
    const uint32_t length = GetBe(bd + 4);
    const uint32_t bus = GetBe(bd + 8);
    const uint32_t span = ((length + 3) & ~3u) + 4;
    const uint8_t* buffer = Bus(bus, span);
    if (!buffer) return {};
    PutBe(bd + 12, write_back ? write_back : bus);
    PutBe(bd, GetBe(bd) | 0x4);
    return std::vector<uint8_t>(buffer, buffer + span);
}

uint32_t PciFpga::Index(uint32_t base_reg) const {
    auto it = index_.find(base_reg);
    return it == index_.end() ? 0 : it->second;
}

void PciFpga::Advance(uint32_t base_reg) {
    const uint8_t* bd = Descriptor(base_reg, Index(base_reg));
    index_[base_reg] = bd && (GetBe(bd) & 0x2) ? 0 : Index(base_reg) + 1;
}

bool PciFpga::FillNextRx(uint32_t base_reg, const std::vector<uint8_t>& frame, bool copy_mode,
                         uint32_t length, uint32_t status_bits) {
    if (!FillRx(base_reg, Index(base_reg), frame, copy_mode, length, status_bits)) return false;
    Advance(base_reg);
    return true;
}

std::vector<uint8_t> PciFpga::TakeNextTx(uint32_t base_reg, uint32_t write_back) {
    std::vector<uint8_t> sent = TakeTx(base_reg, Index(base_reg), write_back);
    if (!sent.empty()) Advance(base_reg);
    return sent;
}

}  // namespace Morvane::Kapi
