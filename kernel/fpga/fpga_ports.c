/*
 * The register ports: every register access of the module goes through one.
 * The rx1 and demodulator ports keep an interrupt handler out from between
 * the two halves of a 32-bit value; the tx port does not.
 */
#include "kernel/fpga/fpga.h"

/* Turns register offsets into bus accesses for every block of the board. A port function picks a
   window handle, adds the offset of its sub-block where it has one, and passes it to the fpga_io
   functions, which use a plain memory access for a mapped window and an indirect PCI command
   otherwise. The const tables at the end pair each get with its put, so that register records can
   name a port. Apart from the PCI port, the ports expect their window to be mapped already. */
#define PCI_CMD_MEMORY_READ 6u
#define PCI_CMD_MEMORY_WRITE 7u

/* Byte enables, active low, in bits 7..4 of the command. */
static u32 pci_command(u32 command, u32 address, int width) {
    u32 lane = address % 4;

    /* All four enables are active at 0, so a 32-bit command needs no change. */
    if (width == 32) return command;
    /* Lane 2 uses bytes 2 and 3: the bits 0xc inverted give 0x3, so a read becomes 0x36. In lane 3
       the second bit falls outside the four enables, which leaves 0x7 and only the top byte
       active. */
    return command | ((0xfu & ~((1u << lane) | (1u << (lane + 1)))) << 4);
}

u32 fpga_io_get16(struct kapi_iomem window, u32 offset) {
    u32 address;
    u32 word;

    if (kapi_iomem_is_mapped(window)) return kapi_read16(kapi_iomem_at(window, offset));
    address = window.bus + offset;
    /* A failed read looks the same as a register that holds all ones; callers get no separate
       error. */
    if (ixp425_pci_read(address, pci_command(PCI_CMD_MEMORY_READ, address, 16), &word))
        return 0xffff;
    /* The data arrives in its own lanes of the word: 0x11223344 read at lane 2 is shifted by 16
       and gives 0x1122. */
    return (word >> (8 * (address % 4))) & 0xffff;
}

u32 fpga_io_get32(struct kapi_iomem window, u32 offset) {
    u32 word;

    if (kapi_iomem_is_mapped(window)) return kapi_read32(kapi_iomem_at(window, offset));
    /* No lane shift is applied, so the offset should be a multiple of 4. */
    if (ixp425_pci_read(window.bus + offset, PCI_CMD_MEMORY_READ, &word)) return 0xffffffff;
    return word;
}

void fpga_io_put16(struct kapi_iomem window, u32 offset, u32 value) {
    u32 address;

    if (kapi_iomem_is_mapped(window)) {
        kapi_write16(kapi_iomem_at(window, offset), (u16)value);
        return;
    }
    address = window.bus + offset;
    /* Masking before the shift keeps the upper bits of the value out of the neighbouring lanes:
       0xbeef at lane 1 goes out as 0x00beef00. */
    ixp425_pci_write(address, pci_command(PCI_CMD_MEMORY_WRITE, address, 16),
                     (value & 0xffff) << (8 * (address % 4)));
}

void fpga_io_put32(struct kapi_iomem window, u32 offset, u32 value) {
    if (kapi_iomem_is_mapped(window)) {
        kapi_write32(kapi_iomem_at(window, offset), value);
        return;
    }
    ixp425_pci_write(window.bus + offset, PCI_CMD_MEMORY_WRITE, value);
}

/* The handle is passed by value, so the one in the platform record keeps its start; whichever of
   the two addresses is in use gets moved. */
static struct kapi_iomem at_offset(struct kapi_iomem window, u32 offset) {
    if (kapi_iomem_is_mapped(window))
        window.virt = kapi_iomem_at(window, offset);
    else
        window.bus += offset;
    return window;
}

/* A 32-bit value as two 16-bit halves, the high one first. */
static u32 get_halves(struct kapi_iomem window, u32 offset) {
    /* Read in a statement of its own because C does not fix the order in which the operands of |
       are evaluated, and the high half must be read first. */
    u32 high = fpga_io_get16(window, offset);

    return (high << 16) | fpga_io_get16(window, offset + 2);
}

static void put_halves(struct kapi_iomem window, u32 offset, u32 value) {
    fpga_io_put16(window, offset, value >> 16);
    fpga_io_put16(window, offset + 2, value & 0xffff);
}

static u32 get_halves_alone(struct kapi_iomem window, u32 offset) {
    /* The saved flags are restored afterwards, not simply switched on, so this can be called with
       interrupts already off. */
    unsigned long flags = kapi_irq_save();
    u32 value = get_halves(window, offset);

    kapi_irq_restore(flags);
    return value;
}

static void put_halves_alone(struct kapi_iomem window, u32 offset, u32 value) {
    unsigned long flags = kapi_irq_save();

    put_halves(window, offset, value);
    kapi_irq_restore(flags);
}

static struct kapi_iomem demod_window(void) {
    /* Worked out afresh at each access, so it follows the current rx1 handle. With the offset
       0x3000, register 0x10 lies at 0x3010 of the window. */
    return at_offset(fpga_platform_rec->rx1, fpga_platform_rec->reg_sets[1]);
}

static struct kapi_iomem be_window(void) {
    /* Entry 9 is not given in the layout table and so is zero: this block begins where the rx1
       window does. */
    return at_offset(fpga_platform_rec->rx1, fpga_platform_rec->reg_sets[9]);
}

static struct kapi_iomem tx_mod_window(void) {
    return at_offset(fpga_platform_rec->tx, fpga_platform_rec->reg_sets[0]);
}

/* A handler may run between the halves, so code that shares a tx register with one has to guard
   the pair itself. */
u32 fpga_tx_port_get(u32 offset) { return get_halves(fpga_platform_rec->tx, offset); }

void fpga_tx_port_put(u32 offset, u32 value) { put_halves(fpga_platform_rec->tx, offset, value); }

u32 fpga_rx1_port_get(u32 offset) { return get_halves_alone(fpga_platform_rec->rx1, offset); }

void fpga_rx1_port_put(u32 offset, u32 value) {
    put_halves_alone(fpga_platform_rec->rx1, offset, value);
}

u32 fpga_rx2_port_get(u32 offset) { return fpga_io_get16(fpga_platform_rec->rx2, offset); }

void fpga_rx2_port_put(u32 offset, u32 value) {
    /* A 16-bit register: the upper half of the value is dropped, and a get returns at most 0xffff. */
    fpga_io_put16(fpga_platform_rec->rx2, offset, value);
}

u32 fpga_rx1_scpc_demod_port_get(u32 offset) { return get_halves_alone(demod_window(), offset); }

void fpga_rx1_scpc_demod_port_put(u32 offset, u32 value) {
    put_halves_alone(demod_window(), offset, value);
}

u32 fpga_rx1_scpc_be_port_get(u32 offset) { return fpga_io_get16(be_window(), offset); }

void fpga_rx1_scpc_be_port_put(u32 offset, u32 value) { fpga_io_put16(be_window(), offset, value); }

u32 fpga_board_ctrl_port_get(u32 offset) {
    /* This window lives in the extra record and is mapped by platform_io_init, not with tx, rx1
       and rx2. */
    return fpga_io_get16(fpga_platform_rec->extra->brd_ctrl, offset);
}

void fpga_board_ctrl_port_put(u32 offset, u32 value) {
    fpga_io_put16(fpga_platform_rec->extra->brd_ctrl, offset, value);
}

/* One 32-bit access in place of two halves, though it goes to the same window as the tx port. */
u32 fpga_tx_mod_port_get(u32 offset) { return fpga_io_get32(tx_mod_window(), offset); }

void fpga_tx_mod_port_put(u32 offset, u32 value) { fpga_io_put32(tx_mod_window(), offset, value); }

/* Before the attach there is no BAR: offset 0 would be a bus address of
 * whatever answers there, so nothing is touched and a read floats high. */
static int pci_bar_known(void) {
    /* A bus address of 0 stands for "not attached", so a BAR cannot usefully be placed there. */
    return kapi_iomem_is_mapped(base_pci_pointer) || base_pci_pointer.bus != 0;
}

u32 pci_port_get(u32 offset) {
    if (!pci_bar_known()) return 0xffffffff;
    return fpga_io_get32(base_pci_pointer, offset);
}

void pci_port_put(u32 offset, u32 value) {
    if (pci_bar_known()) fpga_io_put32(base_pci_pointer, offset, value);
}

const struct common_port fpga_tx_port = {fpga_tx_port_get, fpga_tx_port_put};
const struct common_port fpga_rx1_port = {fpga_rx1_port_get, fpga_rx1_port_put};
const struct common_port fpga_rx2_port = {fpga_rx2_port_get, fpga_rx2_port_put};
const struct common_port fpga_demod_port = {fpga_rx1_scpc_demod_port_get,
                                            fpga_rx1_scpc_demod_port_put};
const struct common_port fpga_be_port = {fpga_rx1_scpc_be_port_get, fpga_rx1_scpc_be_port_put};
const struct common_port fpga_brd_ctrl_port = {fpga_board_ctrl_port_get, fpga_board_ctrl_port_put};
const struct common_port fpga_tx_mod_port = {fpga_tx_mod_port_get, fpga_tx_mod_port_put};
const struct common_port fpga_pci_port = {pci_port_get, pci_port_put};
