/*
 * The fpga character device: the minor of the node picks a sub-driver, whose
 * record then serves every call on the file; the one-opener discipline the
 * sub-drivers share; the mapping of a receive ring into user space.
 */
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"

static struct fpga_ops *const minor_ops[FPGA_MINOR_LAST - FPGA_MINOR_FIRST + 1] = {
    &fpga_scpc_tx_ops,        /* 16 */
    &fpga_scpc_rx1_ops,       /* 17 */
    &fpga_scpc_rx2_ops,       /* 18 */
    0,                        /* 19 */
    0,                        /* 20 */
    0,                        /* 21 */
    &fpga_scpc_sof_ops,       /* 22 */
    &fpga_scpc_btp_ops,       /* 23 */
    &fpga_tdma_tx_ops,        /* 24 */
    &fpga_tdma_rx1_ops,       /* 25 */
    &fpga_tdma_rx2_ops,       /* 26 */
    &fpga_tdma_btp_req_ops,   /* 27 */
    &fpga_tdma_tx_sof_ops,    /* 28 */
    &fpga_scpc_btp_rx_ops,    /* 29 */
    0,                        /* 30 */
    &fpga_tdma_btp_ops,       /* 31 */
    &nios_prog_ops,           /* 32 */
    &mcd_fpga_interrupts_ops, /* 33 */
    &fpga_fp_rx_ops,          /* 34 */
    &fpga_tx_hpq_ops,         /* 35 */
    &fpga_rcs_mac_ops,        /* 36 */
    &fpga_ms_timer_ops,       /* 37 */
};

/* Returns null both for a minor outside the table and for an unassigned slot inside it. Minor 16
   reads slot 0 and 37 reads slot 21, while 19 is in range but holds a null entry, so callers must
   test the result. */
struct fpga_ops *fpga_minor_ops(unsigned int minor) {
    if (minor < FPGA_MINOR_FIRST || minor > FPGA_MINOR_LAST) return 0;
    return minor_ops[minor - FPGA_MINOR_FIRST];
}

static struct fpga_ops *file_ops(struct kapi_file *file) { return kapi_file_private(file); }

static int fpga_open(unsigned int minor, struct kapi_file *file) {
    struct fpga_ops *ops;

    /* Masking comes before the lookup and before the log line, so both work on the low byte alone. */
    minor &= 0xff;
    ops = fpga_minor_ops(minor);
    if (!ops) {
        kapi_printk("<3>%s (%u): Invalid minor ID (%u)\n", "fpga_open", 329, minor);
        return -EINVAL;
    }
    /* The record is stored on the file before the sub-driver's open runs; the later entry points
       get it back through file_ops and never look at the minor table again. */
    kapi_file_set_private(file, ops);
    if (!ops->open) {
        kapi_printk("<3>%s (%u): fpga_ops for minor ID %u lacks open operation!\n", "fpga_open",
                    338, minor);
        return -EINVAL;
    }
    return ops->open(minor, file);
}

static int fpga_release(unsigned int minor, struct kapi_file *file) {
    struct fpga_ops *ops = file_ops(file);

    /* Release tests the record itself as well as its member; the other entry points rely on
       fpga_open having stored one. */
    if (!ops || !ops->release) return -EINVAL;
    return ops->release(minor, file);
}

static int fpga_ioctl(struct kapi_file *file, unsigned int request, unsigned long arg) {
    struct fpga_ops *ops = file_ops(file);

    /* A sub-driver without this member answers as a device that knows no such request. */
    if (!ops->ioctl) return -ENOTTY;
    return ops->ioctl(file, request, arg);
}

static long fpga_read(struct kapi_file *file, char __user *buffer, unsigned long count) {
    struct fpga_ops *ops = file_ops(file);

    if (!ops->read) return -EINVAL;
    return ops->read(file, buffer, count);
}

static long fpga_write(struct kapi_file *file, const char __user *buffer, unsigned long count) {
    struct fpga_ops *ops = file_ops(file);

    if (!ops->write) return -EINVAL;
    return ops->write(file, buffer, count);
}

static long fpga_llseek(struct kapi_file *file, long offset, int whence) {
    struct fpga_ops *ops = file_ops(file);

    /* A missing seek is reported as on a pipe: the file has no position to move. */
    if (!ops->llseek) return -ESPIPE;
    return ops->llseek(file, offset, whence);
}

static unsigned int fpga_poll(struct kapi_file *file, struct kapi_poll_table *table) {
    struct fpga_ops *ops = file_ops(file);

    /* No poll member means no event is ever reported ready, rather than an error, since the result
       is a bit mask. */
    if (!ops->poll) return 0;
    return ops->poll(file, table);
}

/* A writev answered 0 would be retried for ever. */
static long fpga_writev(struct kapi_file *file, const struct kapi_iovec *vector,
                        unsigned long count) {
    struct fpga_ops *ops = file_ops(file);

    if (!ops->writev) return -EINVAL;
    return ops->writev(file, vector, count);
}

/* A mapping answered 0 would leave user space a mapping of nothing. */
static int fpga_mmap(struct kapi_file *file, struct kapi_vma *vma) {
    struct fpga_ops *ops = file_ops(file);

    if (!ops->mmap) return -ENODEV;
    return ops->mmap(file, vma);
}

/* The initialisers are positional, so their order must match the members of struct kapi_fops;
   moving one would bind a handler to the wrong call. */
const struct kapi_fops fpga_fops = {
    fpga_open, fpga_release, fpga_read, fpga_write,  fpga_writev,
    fpga_poll, fpga_ioctl,   fpga_mmap, fpga_llseek,
};

/* The exclusive open. */

/* The MCD platform has no PCI path to bring back: a reload there would set up
 * memory that no unload of that path takes down again. */
void fpga_open_pci_path(void) {
    if (fpga_is_mcd_path()) return;
    if (!fpga_pci_active()) fpga_pci_reload();
}

/* The result of common_open_once is the result of the open. An opener that got in must be paired
   with one fpga_release_exclusive on the same state, or the device stays held. */
int fpga_open_exclusive(struct fpga_ops *ops, struct common_open_state *state,
                        struct kapi_file *file) {
    ops->last_seen = 0;
    return common_open_once(state, file);
}

void fpga_release_exclusive(struct common_open_state *state) { common_release_once(state); }

/* Ring mapping. */

static u32 page_round(u32 size) { return (size + KAPI_PAGE_SIZE - 1) & ~(u32)(KAPI_PAGE_SIZE - 1); }

/* The area the record names in the ring: its bus address, kernel address and
 * size in whole pages; 0 when the record names none. */
static int mmap_area(const struct fpga_mmap_args *args, const struct fpga_dma_ring *ring, u32 *bus,
                     u8 **host, u32 *size) {
    /* The outputs are written only when 1 is returned. The size is rounded up to whole pages: four
       descriptors of 16 bytes are 64 bytes and become 4096, and four buffers of 1552 bytes are
       6208 and become 8192. */
    if (!ring) return 0;
    if (args->flags == FPGA_AREA_DESCRIPTORS && ring->bds) {
        *bus = ring->bds_bus;
        *host = (u8 *)ring->bds;
        *size = page_round(ring->size * 16);
        return 1;
    }
    if (args->flags == FPGA_AREA_BUFFERS && ring->buffer_area) {
        *bus = ring->buffer_bus;
        *host = ring->buffer_area;
        *size = page_round(ring->buffer_count * ring->stride);
        return 1;
    }
    return 0;
}

/* One mapping's area, shared by the holders of the mapping; the ring's or
 * the burst-event pages' memory stays while any holds it. */
struct fpga_vma_area {
    /* A non-null ring decides which owner is held and released; pages is used only when ring is
       null. */
    struct fpga_dma_ring *ring;
    struct fpga_bep *pages;
    u32 bus;
    u8 *host;
    u32 size;
    /* Counts the mappings that share this record, apart from the map count the ring or the pages
       keep for themselves. The record is freed when it reaches zero. */
    u32 holders;
};

/* Runs for the first mapping, called directly by fpga_mmap_region, and again when a mapping is
   duplicated. Each run raises both counts, and vm_close lowers both. */
static void vm_open(struct kapi_vma *vma) {
    struct fpga_vma_area *area = kapi_vma_data(vma);

    area->holders++;
    if (area->ring)
        fpga_dma_ring_map_hold(area->ring);
    else
        fpga_rcs_mac_map_hold(area->pages);
}

static void vm_close(struct kapi_vma *vma) {
    struct fpga_vma_area *area = kapi_vma_data(vma);
    /* Both owners are read out first, because the area may be freed before the owner's hold is
       released. */
    struct fpga_dma_ring *ring = area->ring;
    struct fpga_bep *pages = area->pages;

    if (--area->holders == 0) kapi_kfree(area);
    if (ring)
        fpga_dma_ring_map_release(ring);
    else
        fpga_rcs_mac_map_release(pages);
}

static const struct kapi_vm_ops vm_ops = {vm_nopage, vm_open, vm_close};

int fpga_mmap_region(struct kapi_vma *vma, const struct fpga_map_region *region,
                     const char *function, unsigned int line) {
    struct fpga_vma_area *area;
    u32 offset = kapi_vma_offset(vma);
    unsigned long length = kapi_vma_length(vma);
    /* Rounding again leaves a size that mmap_area already rounded unchanged, and covers callers
       that pass an exact size. */
    u32 size = page_round(region->size);

    /* Only whole pages of the area: the offset comes from the caller. */
    if (offset < region->bus || offset - region->bus >= size ||
        length > size - (offset - region->bus) || length % KAPI_PAGE_SIZE)
        return -EINVAL;
    /* One area is allocated per mmap call, and duplicates of that mapping share it through the
       mapping's private data. */
    area = kapi_kmalloc(sizeof(*area));
    if (!area) return -ENOMEM;
    area->ring = region->ring;
    area->pages = region->pages;
    area->bus = region->bus;
    area->host = region->host;
    area->size = size;
    /* Starts at zero because the vm_open call below counts the first holder. */
    area->holders = 0;

    /* The operations and the area are attached before the remap, so a page the remap leaves out
       can be resolved by vm_nopage. */
    kapi_vma_setup(vma, &vm_ops, area);
    if (kapi_remap_bus(vma, offset)) {
        kapi_printk("<3>%s (%u): remap_page_range failed in driver\n", function, line);
        kapi_kfree(area);
        return -EAGAIN;
    }
    /* The hold is taken only once the remap has succeeded, so the failure path has no owner count
       to undo. */
    vm_open(vma);
    return 0;
}

int fpga_mmap_all(struct kapi_file *file, struct kapi_vma *vma, struct fpga_mmap_args *args,
                  struct fpga_dma_ring *ring) {
    struct fpga_map_region region;
    int result;
    u32 i;

    (void)file;
    /* The whole word is compared, so a value with extra bits set is refused even if it contains a
       valid one. */
    if (args->flags != FPGA_AREA_DESCRIPTORS && args->flags != FPGA_AREA_BUFFERS) {
        kapi_printk("<3>%s: invalid mmap_args flags (0x%X)\n", "fpga_mmap_all", args->flags);
        return -EFAULT;
    }
    /* Only the area the last ring-map request named; and no transmit-style
     * marking of a receive ring. */
    if (args->flags == FPGA_AREA_BUFFERS && args->kind == FPGA_DIR_TRANSMIT) return -EINVAL;
    /* mmap_area must come first: region.bus is set only when it returns 1. The address comparison
       then ties the request to this ring, so a record filled for another area or ring is refused. */
    if (!mmap_area(args, ring, &region.bus, &region.host, &region.size) ||
        args->bus_address != region.bus)
        return -EINVAL;
    /* With the ring set and pages null, the mapping's holds are taken on the ring, which keeps its
       memory alive even if the ring is destroyed meanwhile. */
    region.ring = ring;
    region.pages = 0;
    result = fpga_mmap_region(vma, &region, "fpga_mmap_all",
                              args->flags == FPGA_AREA_DESCRIPTORS ? 157 : 180);
    if (result) return result;
    if (args->flags == FPGA_AREA_DESCRIPTORS) {
        /* The descriptor mapping needs nothing beyond its user address; the buffer mapping below
           also rewrites the descriptors. */
        ring->user_bds = (u32)kapi_vma_start(vma);
        return 0;
    }
    ring->user_buffers = (u32)kapi_vma_start(vma);
    /* Every buffer given to the FPGA, and found by user space at its offset
     * in the area. */
    for (i = 0; i < ring->buffer_count && i < ring->size; i++) {
        struct fpga_dma_bd *bd = &ring->bds[i];

        fpga_bd_put(bd, FPGA_BDW_STATUS,
                    fpga_bd_get(bd, FPGA_BDW_STATUS) | FPGA_BD_LOADED | FPGA_BD_GO);
        /* Word A carries the offset for user space, while word B keeps the bus address. With a
           stride of 1552, descriptor 2 gets 3104. */
        fpga_bd_put(bd, FPGA_BDW_ADDR_A, i * ring->stride);
    }
    return 0;
}

/* Supplies a page on a fault, for pages kapi_remap_bus did not enter. Null means the address lies
   outside the mapping's area. */
void *vm_nopage(struct kapi_vma *vma, unsigned long address) {
    const struct fpga_vma_area *area = kapi_vma_data(vma);
    unsigned long at;

    if (!area || address < kapi_vma_start(vma)) return 0;
    /* Turns the user address into a bus address. For a mapping of the area's second page, start +
       100 becomes bus + 4196. */
    at = kapi_vma_offset(vma) + (address - kapi_vma_start(vma));
    if (at < area->bus || at - area->bus >= area->size) return 0;
    /* The answer is the start of the page that holds the address, so 4196 is cut to 4096 before it
       is added to the kernel address. */
    return area->host + ((at - area->bus) & ~(unsigned long)(KAPI_PAGE_SIZE - 1));
}

/* The sub-drivers' order. */

int fpga_scpc_init(void) {
    fpga_scpc_tx_init();
    fpga_scpc_btp_rx_init();
    fpga_fp_rx_init();
    fpga_scpc_rx1_init();
    fpga_scpc_rx2_init();
    fpga_scpc_sof_init();
    fpga_scpc_btp_init();
    return 0;
}

/* The transmit side, set up first, is taken down last. The exits otherwise run roughly backwards,
   except that the btp receive and fp receive parts keep their init order. */
void fpga_scpc_exit(void) {
    fpga_scpc_btp_exit();
    fpga_scpc_sof_exit();
    fpga_scpc_rx2_exit();
    fpga_scpc_rx1_exit();
    fpga_scpc_btp_rx_exit();
    fpga_fp_rx_exit();
    fpga_scpc_tx_exit();
}

int fpga_tdma_init(void) {
    fpga_tdma_btp_req_init();
    fpga_tdma_tx_sof_init();
    fpga_tdma_tx_init(g_num_tx_iovec, g_num_tx_rings);
    fpga_tdma_rx1_init();
    fpga_tdma_rx2_init();
    fpga_tdma_btp_init();
    fpga_tx_hpq_init();
    return 0;
}

void fpga_tdma_exit(void) {
    fpga_tdma_btp_req_exit();
    fpga_tdma_tx_sof_exit();
    fpga_tdma_btp_exit();
    fpga_tdma_rx2_exit();
    fpga_tdma_rx1_exit();
    fpga_tdma_tx_exit();
}
