/*
 * Descriptor rings the FPGA walks on its own: 16-byte descriptors in coherent
 * memory, the buffers behind them, and the operations the devices run on them.
 */
#pragma once

#include "platform/kernel/kapi.h"

/* Descriptor status bits. */
#define FPGA_BD_LOADED 0x1u
#define FPGA_BD_WRAP 0x2u
#define FPGA_BD_DONE 0x4u
#define FPGA_BD_GO 0x8u

/* Four words, most significant byte first: the FPGA's order. */
struct fpga_dma_bd {
    u8 word[4][4];
};

#define FPGA_BDW_STATUS 0
#define FPGA_BDW_LENGTH 1
#define FPGA_BDW_ADDR_A 2
#define FPGA_BDW_ADDR_B 3

static inline u32 fpga_bd_get(const struct fpga_dma_bd *bd, int word) {
    return kapi_get_be32(bd->word[word]);
}
static inline void fpga_bd_put(struct fpga_dma_bd *bd, int word, u32 value) {
    kapi_put_be32(bd->word[word], value);
}

/* A copy-mode ring's buffers of one descriptor. */
struct fpga_dma_buf {
    void *tx;
    void *rx;
};

struct fpga_dma_ring {
    struct kapi_pci_dev *pdev;
    struct fpga_dma_bd *bds;
    struct fpga_dma_buf *buffers;
    u32 stride;
    u32 buffer_count;
    u32 user_buffers;
    u8 *buffer_area;
    u32 buffer_bus;
    u32 size;
    u32 head;
    u32 tail;
    u32 added;
    u32 cleaned;
    u16 depth;
    u8 *aggr;
    u32 aggr_pos;
    u32 aggr_fill;
    u32 bds_bus;
    u32 user_bds;
    struct fpga_dma_bd *bds_copy;
    u32 bds_bus_copy;
    u32 byte_count;
    u32 byte_count_err;
    u32 bytes_added;
    u32 bytes_cleaned;
    /* Holders of user mappings of the ring's memory; a ring destroyed while
     * held keeps its memory until the last holder is gone. */
    u32 maps;
    int orphaned;
};

extern u32 fpga_dma_rx_mtu;
extern u32 fpga_dma_tx_mtu;
extern u32 fpga_rx_aggr;
extern u32 fpga_rx_sync;
extern u32 fpga_tx_sync;
extern u32 fpga_tx_aggr;
extern int loopback;
/* Where the out-of-band reader of the SCPC receive-1 ring stopped last. */
extern u32 fpga_scpc_rx_head;
extern u32 fpga_scpc_rx_oob_index;
/* The fast-path socket send; filled by the fast-path device, null otherwise. */
extern int (*fpga_fp_send)(void *frame, u32 length);

/* The first word of an out-of-band frame. */
#define FPGA_DMA_OOB_MARKER 0xFFFF7FFCu

int fpga_dma_init(int rx_mtu, int tx_mtu);
void fpga_dma_exit(void);
/* Counters, switches and hooks as a fresh load has them. */
void fpga_dma_reset(void);

struct fpga_dma_ring *fpga_dma_ring_create(struct kapi_pci_dev *pdev, u32 count, u32 aggr_size);
struct fpga_dma_ring *fpga_dma_ring_create_rx(struct kapi_pci_dev *pdev, u32 count);
struct fpga_dma_ring *fpga_dma_ring_create_tx(struct kapi_pci_dev *pdev, u32 count);
struct fpga_dma_ring *fpga_dma_ring_create_btp(struct kapi_pci_dev *pdev, u32 count);
struct fpga_dma_ring *fpga_dma_ring_create_mmap_rx(struct kapi_pci_dev *pdev, u32 count, u32 mtu);
int fpga_dma_ring_create_buf(struct fpga_dma_ring *ring, u32 n);

void fpga_dma_ring_destroy(struct fpga_dma_ring *ring, u32 mtu, struct kapi_cache *cache);
void fpga_dma_ring_destroy_rx(struct fpga_dma_ring *ring);
void fpga_dma_ring_destroy_tx(struct fpga_dma_ring *ring);
void fpga_dma_ring_destroy_buf(struct fpga_dma_ring *ring, u32 mtu, struct kapi_cache *cache);
void fpga_dma_ring_destroy_buf_tx(struct fpga_dma_ring *ring);
void fpga_dma_ring_destroy_bds(struct fpga_dma_ring *ring);
void fpga_dma_ring_destroy_mmap_rx(struct fpga_dma_ring *ring);
/* A user mapping of a mapped receive ring's memory, held and let go. */
void fpga_dma_ring_map_hold(struct fpga_dma_ring *ring);
void fpga_dma_ring_map_release(struct fpga_dma_ring *ring);

void *fpga_dma_alloc(u32 size);
void fpga_dma_free(void *address, u32 size);

int fpga_dma_ring_read(struct fpga_dma_ring *ring, char __user *buffer, u32 length);
int fpga_scpc_dma_ring_read(struct fpga_dma_ring *ring, char __user *buffer, u32 length, u32 *head,
                            u32 *oob_index);
int fpga_dma_ring_write(struct fpga_dma_ring *ring, const char __user *buffer, u32 length);
int fpga_dma_ring_flush(struct fpga_dma_ring *ring);
int fpga_dma_direct_write(struct fpga_dma_ring *ring, const char __user *frame, u32 length,
                          u32 flags);
int fpga_dma_ring_clean(struct fpga_dma_ring *ring);
int fpga_fp_dma_ring_read(struct fpga_dma_ring *ring, u32 limit);

u32 fpga_dma_ring_count(const struct fpga_dma_ring *ring);
int fpga_dma_ring_full(const struct fpga_dma_ring *ring);
int fpga_dma_ring_empty(const struct fpga_dma_ring *ring);
int fpga_scpc_dma_ring_empty(const struct fpga_dma_ring *ring);
/* A mapped ring's reader walks from an index of its own, so the module cannot
 * tell its head: true while any descriptor holds a frame not handed back. */
int fpga_dma_ring_any_filled(const struct fpga_dma_ring *ring);
u32 fpga_dma_ring_queue_depth(const struct fpga_dma_ring *ring);
u32 fpga_dma_ring_byte_count(const struct fpga_dma_ring *ring);
u32 fpga_dma_ring_byte_count_err(const struct fpga_dma_ring *ring);
u32 fpga_dma_ring_bytes_added(const struct fpga_dma_ring *ring);
u32 fpga_dma_ring_bytes_cleaned(const struct fpga_dma_ring *ring);
