/*
 * The burst-event pages the TDMA transmitter takes its events from: made and
 * released with the rings of the PCI attach, and published through minor 36,
 * which tells user space where they are, maps them and writes the FPGA's
 * control word. The module never touches the pages after allocation.
 */
#include "kernel/fpga/fpga.h"

#define BEP_SIZE RCS_MAC_AREA_SIZE
#define BEP_PAGE_STEP RCS_MAC_PAGE_STEP
#define BEP_FIRST_WORD RCS_MAC_PAGE_FREE
#define BEP_CONTROL_WORD 0x90010000u

/* The pages of the last allocation; null from their release on, so that no
 * open, request or mapping reaches pages that are gone. */
static struct fpga_bep *bep_ptr;
static u32 rcs_mac_mmap[5];
static struct common_open_state rcs_mac_open_state;

void fpga_rcs_mac_reset(void) {
    bep_ptr = 0;
    memset(rcs_mac_mmap, 0, sizeof(rcs_mac_mmap));
}

/* Runs after the attach: the pages may be there already. */
int fpga_rcs_mac_init(void) {
    common_open_init(&rcs_mac_open_state);
    return 0;
}

struct fpga_bep *fpga_dma_alloc_burst_event_pages(struct kapi_pci_dev *pdev) {
    struct fpga_bep *pages;
    u8 *area;
    int i;

    pages = kapi_kmalloc(sizeof(*pages));
    bep_ptr = pages;
    if (!pages) {
        kapi_printk("<3>%s (%u): Failed to allocate struct Burst Event Pages\n", __func__, 201);
        return 0;
    }
    memset(pages, 0, sizeof(*pages));
    pages->pdev = pdev;
    pages->size = BEP_SIZE;
    pages->area = kapi_dma_alloc_coherent(pdev, BEP_SIZE, &pages->bus[0]);
    if (!pages->area) {
        kapi_printk("<3>%s (%u): Failed to allocate pci memory for Burst Event Pages\n", __func__,
                    212);
        kapi_kfree(pages);
        bep_ptr = 0;
        return 0;
    }
    area = pages->area;
    kapi_put_be32(area, BEP_FIRST_WORD);
    kapi_put_be32(area + BEP_PAGE_STEP, BEP_FIRST_WORD);
    for (i = 1; i < 4; i++) pages->bus[i] = pages->bus[0] + BEP_PAGE_STEP * (u32)i;
    kapi_page_reserve(area);
    rcs_mac_mmap[0] = pages->bus[0];
    rcs_mac_mmap[1] = pages->bus[0];
    rcs_mac_mmap[2] = BEP_SIZE;
    rcs_mac_mmap[3] = 0;
    rcs_mac_mmap[4] = 0;
    return pages;
}

static void free_pages_now(struct fpga_bep *pages) {
    /* The reserve taken at allocation goes with the area. */
    kapi_page_unreserve(pages->area);
    kapi_dma_free_coherent(pages->pdev, pages->size, pages->area, pages->bus[0]);
    kapi_kfree(pages);
}

/* A detach does not wait for user space: pages still mapped go back to the
 * kernel with their last mapping, since the FPGA and the program may both
 * still be using them. */
void fpga_dma_free_burst_event_pages(struct fpga_bep *pages) {
    if (bep_ptr == pages) bep_ptr = 0;
    if (pages->maps) {
        pages->released = 1;
        return;
    }
    free_pages_now(pages);
}

void fpga_rcs_mac_map_hold(struct fpga_bep *pages) { pages->maps++; }

void fpga_rcs_mac_map_release(struct fpga_bep *pages) {
    if (pages->maps) pages->maps--;
    if (!pages->maps && pages->released) free_pages_now(pages);
}

static int fpga_rcs_mac_open(unsigned int minor, struct kapi_file *file) {
    (void)minor;
    fpga_open_pci_path();
    if (!bep_ptr) return -ENODEV;
    return fpga_open_exclusive(&fpga_rcs_mac_ops, &rcs_mac_open_state, file);
}

static int fpga_rcs_mac_release(unsigned int minor, struct kapi_file *file) {
    (void)minor;
    (void)file;
    fpga_release_exclusive(&rcs_mac_open_state);
    return 0;
}

static int fpga_rcs_mac_ioctl(struct kapi_file *file, unsigned int request, unsigned long arg) {
    u8 record[RCS_MAC_INFO_SIZE];
    int i;

    (void)file;
    if (request != RCS_MAC_IOCTL_CONTROL && request != RCS_MAC_IOCTL_INFO) return -ENOTTY;
    /* A file opened before a detach outlives the pages and their FPGA. */
    if (!bep_ptr) return -ENODEV;
    if (request == RCS_MAC_IOCTL_CONTROL) {
        fpga_pci_set("control", BEP_CONTROL_WORD);
        return 0;
    }
    for (i = 0; i < 5; i++) kapi_put_be32(record + 4 * i, rcs_mac_mmap[i]);
    return kapi_copy_to_user((void __user *)arg, record, sizeof(record)) ? -EFAULT : 0;
}

static int fpga_rcs_mac_mmap(struct kapi_file *file, struct kapi_vma *vma) {
    struct fpga_map_region region;

    (void)file;
    if (!bep_ptr) return -ENODEV;
    region.bus = bep_ptr->bus[0];
    region.host = bep_ptr->area;
    region.size = bep_ptr->size;
    region.ring = 0;
    region.pages = bep_ptr;
    return fpga_mmap_region(vma, &region, "fpga_rcs_mac_mmap", 148);
}

struct fpga_ops fpga_rcs_mac_ops = {.open = fpga_rcs_mac_open,
                                    .release = fpga_rcs_mac_release,
                                    .ioctl = fpga_rcs_mac_ioctl,
                                    .mmap = fpga_rcs_mac_mmap};
