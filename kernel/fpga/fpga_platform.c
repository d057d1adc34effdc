/*
 * The board layout and its set-up: the records, the windows and the
 * directories of the register tree.
 */
#include "kernel/fpga/fpga.h"

/* Fills in the function tables and the board layout that the module works through, and maps and
   unmaps the register windows behind them. platform_common_io_init maps the tx, rx1 and rx2
   windows and platform_io_init the board control and programming ones, each into a handle that
   holds either a mapped address or a PCI bus address. The clean functions read the same handles to
   decide what to release. fpga_system_rec and fpga_platform_rec must point at filled records
   before the windows are mapped. */
static const struct fpga_window_def kelvra_base_addr[3] = {
    {KELVRA_TX_BASE, 0, FPGA_WINDOW_TX},
    {KELVRA_RX1_BASE, 0, FPGA_WINDOW_RX1},
    {KELVRA_RX2_BASE, 0, FPGA_WINDOW_RX2},
};

/* Offsets of the sub-blocks in the windows: 0 the modulator (tx), 1 the
 * SCPC demodulator (rx1), 9 the SCPC back end (rx1). */
static const u32 kelvra_reg_sets[KELVRA_REG_SETS] = {0, 0x3000};

/* The platform record holds just a pointer to this one static record, so two platform records
   would share its handles. */
static struct fpga_extra kelvra_io;

static int in_pci_window(u32 physical) {
    /* Both bounds are inclusive: FPGA_PCI_WINDOW_END itself still counts as a PCI address. */
    return physical >= FPGA_PCI_WINDOW_START && physical <= FPGA_PCI_WINDOW_END;
}

int common_ioremap(u32 physical, u32 size, struct kapi_iomem *window, const char *owner) {
    /* Cleared before anything can fail, so after an error the handle reads as unset and the clean
       functions skip it. */
    window->virt = 0;
    window->bus = 0;
    if (kapi_check_mem_region(physical, size)) {
        kapi_printk("<3>%s: check region failed for 0x%08lx\n", owner, (unsigned long)physical);
        return -1;
    }
    if (kapi_request_mem_region(physical, size, FPGA_NAME)) return -1;
    if (in_pci_window(physical)) {
        /* A PCI address is reserved but not remapped: the handle carries the bus address and the
           port functions reach it by indirect PCI access. */
        window->bus = physical;
        return 0;
    }
    window->virt = kapi_ioremap(physical, size);
    if (!window->virt) {
        /* The region was reserved above, so a failed remap has to give it back or a later attempt
           would find it taken. */
        kapi_release_mem_region(physical, size);
        return -1;
    }
    return 0;
}

void common_iounmap(u32 physical, struct kapi_iomem window, u32 size) {
    /* Repeats the choice made in common_ioremap: a PCI address has no mapping to undo, only its
       region to release. */
    if (!in_pci_window(physical) && kapi_iomem_is_mapped(window)) kapi_iounmap(window.virt);
    kapi_release_mem_region(physical, size);
}

void system_init(struct fpga_system *system) {
    memset(system, 0, sizeof(*system));
    /* On the mcd path the three PCI hooks stay null from the memset, so their users have to allow
       for that; map and unmap are set on both paths. */
    if (!fpga_is_mcd_path()) {
        system->pci_scan = fpga_pci_scan;
        system->pci_probe = fpga_pci_probe;
        system->pci_drop = fpga_pci_drop;
    }
    system->map = common_ioremap;
    system->unmap = common_iounmap;
}

void platform_extra_init(struct fpga_platform *platform) {
    /* This also wipes the window handles, so it must not run while the board control or
       programming window is mapped: platform_io_clean would then find nothing to release. */
    memset(&kelvra_io, 0, sizeof(kelvra_io));
    kelvra_io.prog_base = KELVRA_PROG_BASE;
    kelvra_io.prog_size = KELVRA_PROG_SIZE;
    kelvra_io.brd_ctrl_base = KELVRA_BRD_CTRL_BASE;
    kelvra_io.brd_ctrl_size = KELVRA_BRD_CTRL_SIZE;
    platform->extra = &kelvra_io;
    platform->pci_attach = platform_pci_attach;
    platform->io_init = platform_io_init;
    platform->io_clean = platform_io_clean;
    image_type_proc_create();
}

int platform_init(struct fpga_platform *platform, int type) {
    (void)type; /* one board layout serves every platform type */
    /* Has to come first, since everything below, including the extra pointer and the hooks from
       platform_extra_init, is written into the cleared record. */
    memset(platform, 0, sizeof(*platform));
    memcpy(platform->windows, kelvra_base_addr, sizeof(kelvra_base_addr));
    memcpy(platform->reg_sets, kelvra_reg_sets, sizeof(kelvra_reg_sets));
    platform->tx_base = kelvra_base_addr[0].base;
    platform->rx1_base = kelvra_base_addr[1].base;
    platform->rx2_base = kelvra_base_addr[2].base;
    platform->tx_size = KELVRA_TX_SIZE;
    platform->rx1_size = KELVRA_RX1_SIZE;
    platform->rx2_size = KELVRA_RX2_SIZE;
    platform->proc_create = platform_proc_create;
    platform->proc_remove = platform_proc_remove;
    platform_extra_init(platform);
    return 0;
}

/* Returns a copy of the handle, which goes stale once platform_common_io_clean has run. An unknown
   type gives an empty handle, which map_window turns into an error. */
struct kapi_iomem fpga_get_base_pointer(u32 type) {
    struct kapi_iomem none = {0, 0};

    switch (type) {
        case FPGA_WINDOW_TX:
            return fpga_platform_rec->tx;
        case FPGA_WINDOW_RX1:
            return fpga_platform_rec->rx1;
        case FPGA_WINDOW_RX2:
            return fpga_platform_rec->rx2;
        default:
            return none;
    }
}

static int map_window(const struct fpga_window_def *def, u32 size, struct kapi_iomem *window) {
    /* A shared window borrows the handle of the window its type names, so that one must be mapped
       earlier. With share at 0, as in the table above, each window gets a mapping of its own. */
    if (def->share) {
        *window = fpga_get_base_pointer(def->type);
        return kapi_iomem_is_set(*window) ? 0 : -1;
    }
    return fpga_system_rec->map(def->base, size, window, FPGA_NAME);
}

/* Stops at the first failure and leaves the windows mapped so far in place;
   platform_common_io_clean can be called then, as it skips handles that are unset. */
int platform_common_io_init(void) {
    struct fpga_platform *p = fpga_platform_rec;

    if (!fpga_system_rec || !fpga_system_rec->map) return -1;
    if (map_window(&p->windows[0], p->tx_size, &p->tx)) {
        kapi_printk("<3>%s (%u): Failed to remap TX BASE\n", __func__, __LINE__);
        return -1;
    }
    if (map_window(&p->windows[1], p->rx1_size, &p->rx1)) {
        kapi_printk("<3>%s (%u): Failed to remap RX1 BASE\n", __func__, __LINE__);
        return -1;
    }
    if (map_window(&p->windows[2], p->rx2_size, &p->rx2)) {
        kapi_printk("<3>%s (%u): Failed to remap RX2 BASE\n", __func__, __LINE__);
        return -1;
    }
    return 0;
}

static void unmap_window(const struct fpga_window_def *def, u32 size, struct kapi_iomem *window) {
    /* A borrowed handle is only forgotten here, because unmapping it would release the owner's
       region. Clearing the handle makes a second clean harmless. */
    if (kapi_iomem_is_set(*window) && !def->share) fpga_system_rec->unmap(def->base, *window, size);
    window->virt = 0;
    window->bus = 0;
}

void platform_common_io_clean(void) {
    struct fpga_platform *p = fpga_platform_rec;

    if (!p || !fpga_system_rec) return;
    /* Goes in the reverse order of the mapping, so a window that borrows an earlier one is dropped
       before its owner is unmapped. */
    unmap_window(&p->windows[2], p->rx2_size, &p->rx2);
    unmap_window(&p->windows[1], p->rx1_size, &p->rx1);
    unmap_window(&p->windows[0], p->tx_size, &p->tx);
}

int platform_io_init(void) {
    struct fpga_extra *x = fpga_platform_rec->extra;

    if (fpga_system_rec->map(x->brd_ctrl_base, x->brd_ctrl_size, &x->brd_ctrl, FPGA_NAME))
        return -1;
    if (fpga_system_rec->map(x->prog_base, x->prog_size, &x->prog, FPGA_NAME)) {
        /* Undoes the board control mapping. The failed programming handle was cleared by the map
           function, so the clean passes over it. */
        platform_io_clean();
        return -1;
    }
    return 0;
}

void platform_io_clean(void) {
    /* Both records are used without a check here, unlike in platform_common_io_clean, so they must
       still be set when this is called. */
    struct fpga_extra *x = fpga_platform_rec->extra;

    if (kapi_iomem_is_set(x->prog)) fpga_system_rec->unmap(x->prog_base, x->prog, x->prog_size);
    if (kapi_iomem_is_set(x->brd_ctrl))
        fpga_system_rec->unmap(x->brd_ctrl_base, x->brd_ctrl, x->brd_ctrl_size);
    x->prog.virt = 0;
    x->prog.bus = 0;
    x->brd_ctrl.virt = 0;
    x->brd_ctrl.bus = 0;
}

/* The DMA burst length of each channel of the PCI FPGA, in two registers
 * of two halves and one of one. */
static struct common_reg burst_len_78 = {&fpga_pci_port, 0x78, 0, 0xffffffff, 0xffffffff, 0};
static struct common_reg burst_len_7c = {&fpga_pci_port, 0x7c, 0, 0xffffffff, 0xffffffff, 0};
static struct common_reg burst_len_c4 = {&fpga_pci_port, 0xc4, 0, 0xffffffff, 0xffffffff, 0};
/* A field is a mask and a shift within its register: 32 goes into the low half as 0x00000020, and
   into the high half of the next field as 0x00200000. */
static struct common_field burst_len_tx = {&burst_len_78, 0x0000ffff, 0};
static struct common_field burst_len_tx_btp = {&burst_len_78, 0xffff0000, 16};
static struct common_field burst_len_rx1 = {&burst_len_7c, 0x0000ffff, 0};
static struct common_field burst_len_rx2 = {&burst_len_7c, 0xffff0000, 16};
static struct common_field burst_len_btp_rx = {&burst_len_c4, 0x0000ffff, 0};

int platform_pci_attach(void) {
    /* The registers are static and outlast a device, so their shadows go back to zero at each
       attach before the fields are put in. */
    burst_len_78.shadow = 0;
    burst_len_7c.shadow = 0;
    burst_len_c4.shadow = 0;
    /* These go out through pci_port_put, which drops a write while no BAR is known, so
       base_pci_pointer must be set before this runs. */
    port_put(&burst_len_tx, 32);
    port_put(&burst_len_tx_btp, 32);
    port_put(&burst_len_rx1, 32);
    port_put(&burst_len_rx2, 32);
    port_put(&burst_len_btp_rx, 32);
    return 0;
}

int platform_proc_create(void) {
    int (*const creators[])(void) = {
        dvbs2_proc_rx1_create, atdma_proc_tx_create, scpc_proc_tx_create,  scpc_proc_rx1_create,
        scpc_proc_be_create,   hdlc_proc_create,     brd_ctrl_proc_create, ap_proc_create,
    };
    unsigned int i;
    int result = 0;
    int one;

    for (i = 0; i < sizeof(creators) / sizeof(creators[0]); i++) {
        one = creators[i]();
        /* One failed creator does not stop the others; the first nonzero result is kept and
           returned after all have run. If the second and fifth fail, the second's code comes back. */
        if (one && !result) result = one;
    }
    return result;
}

void platform_proc_remove(void) {
    dvbs2_proc_rx1_remove();
    atdma_proc_tx_remove();
    scpc_proc_tx_remove();
    scpc_proc_rx1_remove();
    scpc_proc_be_remove();
    hdlc_proc_remove();
    brd_ctrl_proc_remove();
    ap_proc_remove();
}
