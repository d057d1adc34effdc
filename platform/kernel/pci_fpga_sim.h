// The simulated PCI FPGA of the user-space backend: vendor and device ids in a
// slot the test picks, BAR 0 as a register file with the interrupt registers'
// behaviour, and a DMA engine the test drives through the rings' base
// registers, reaching descriptors and buffers over the bus as the FPGA does.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/kernel/kapi_user.h"

namespace Morvane::Kapi {

class PciFpga {
  public:
    // Register offsets the model gives behaviour to.
    static constexpr uint32_t kIsr = 0x10;
    static constexpr uint32_t kImr = 0x14;
    static constexpr uint32_t kIpr = 0x18;
    static constexpr uint32_t kBtpInt = 0x70;
    // Base registers of the rings.
    static constexpr uint32_t kTxBase = 0x24;
    static constexpr uint32_t kBtpBase = 0x34;
    static constexpr uint32_t kRx1Base = 0x44;
    static constexpr uint32_t kRx2Base = 0x54;
    static constexpr uint32_t kBtpRxBase = 0x80;
    static constexpr uint32_t kFpRxBase = 0x88;

    // Puts the FPGA into the slot (devfn 0x78 is slot 15), its BAR 0 at the
    // function's bar0; known: already on the bus, as at boot.
    explicit PciFpga(unsigned devfn = 0x78, PciFunction function = Function(), bool known = true);
    // The FPGA's function: vendor 0x1172, device 1, BAR 0 in the PCI window.
    static PciFunction Function();

    // The register file: every write in order, and the words as they stand.
    struct Write {
        uint32_t offset;
        uint32_t value;
        bool operator==(const Write&) const = default;
    };
    const std::vector<Write>& Writes() const { return writes_; }
    void ClearWrites() { writes_.clear(); }
    uint32_t Reg(uint32_t offset) const;
    void SetReg(uint32_t offset, uint32_t value) { regs_[offset] = value; }

    // Interrupts: status bits set here read from isr until ipr acknowledges
    // them; imr reads back as written unless the test says otherwise.
    void SetStatus(uint32_t bits) { isr_ |= bits; }
    uint32_t Status() const { return isr_; }
    void SetImrReadBack(bool differs, uint32_t value = 0);
    void SetBtpInt(uint32_t value) { regs_[kBtpInt] = value; }
    // Sets the status bits and raises the line; false when no handler holds it.
    bool Raise(uint32_t bits);

    // The DMA engine. Fills receive descriptor index of the ring whose base
    // register is given: the frame at word 3's bus address, word 1 the length
    // (the frame's unless given), word 2 word 3's address on copy-mode rings
    // only, and the done bit. False when the descriptor or buffer is out of reach.
    bool FillRx(uint32_t base_reg, uint32_t index, const std::vector<uint8_t>& frame,
                bool copy_mode, uint32_t length = 0, uint32_t status_bits = 0x4);
    // Takes transmit descriptor index: the frame at word 2 with its trailer
    // behind it, word 3 written back (the frame's address unless given), done.
    std::vector<uint8_t> TakeTx(uint32_t base_reg, uint32_t index, uint32_t write_back = 0);
    // The same at the engine's own index of that ring, which starts at 0 when
    // the base register is written and moves on past each descriptor it
    // fills or takes, back to 0 after the one with the wrap bit.
    bool FillNextRx(uint32_t base_reg, const std::vector<uint8_t>& frame, bool copy_mode,
                    uint32_t length = 0, uint32_t status_bits = 0x4);
    std::vector<uint8_t> TakeNextTx(uint32_t base_reg, uint32_t write_back = 0);
    uint32_t Index(uint32_t base_reg) const;
    // The descriptor's 16 bytes over the bus, or null.
    uint8_t* Descriptor(uint32_t base_reg, uint32_t index);

    // The registers, the engine's indices and the interrupt state, kept by
    // a fuzz target that loads the module once and put back before each
    // input; putting back forgets the writes.
    struct Saved {
        std::map<uint32_t, uint32_t> regs;
        std::map<uint32_t, uint32_t> index;
        uint32_t isr;
        bool imr_differs;
        uint32_t imr_read_back;
    };
    Saved Save() const { return {regs_, index_, isr_, imr_differs_, imr_read_back_}; }
    void Restore(const Saved& saved);

  private:
    uint32_t Read(uint32_t offset);
    void WriteReg(uint32_t offset, uint32_t value);

    void Advance(uint32_t base_reg);

    std::map<uint32_t, uint32_t> regs_;
    std::map<uint32_t, uint32_t> index_;  // by base register
    std::vector<Write> writes_;
    uint32_t isr_ = 0;
    bool imr_differs_ = false;
    uint32_t imr_read_back_ = 0;
    unsigned irq_;
};

}  // namespace Morvane::Kapi
