/*
 * The burst-event pages the TDMA transmitter takes its events from: made and
 * released with the rings of the PCI attach. The device that maps them into
 * user space (minor 36) is not built yet.
 */
#include "kernel/fpga/fpga.h"

#define BEP_SIZE 0x10020u
#define BEP_PAGE_STEP 0x4008u
#define BEP_FIRST_WORD 0x40000000u

static struct fpga_bep *bep_ptr;
static u32 rcs_mac_mmap[5];

int fpga_rcs_mac_init(void) {
    bep_ptr = 0;
    memset(rcs_mac_mmap, 0, sizeof(rcs_mac_mmap));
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
    return pages;
}

void fpga_dma_free_burst_event_pages(struct fpga_bep *pages) {
    /* The reserve taken at allocation goes with the area. */
    kapi_page_unreserve(pages->area);
    kapi_dma_free_coherent(pages->pdev, pages->size, pages->area, pages->bus[0]);
    if (bep_ptr == pages) bep_ptr = 0;
    kapi_kfree(pages);
}

/* The burst-event device's record: no operations yet. */
struct fpga_ops fpga_rcs_mac_ops;
