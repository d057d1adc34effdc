/*
 * Two small devices: single frames onto the high-priority transmit ring of
 * the TDMA configuration, and a counter the FPGA's 1 ms tick advances
 * through a settable divider.
 */
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"

#define MS_TIMER_TICK_DEFAULT 4u
#define MS_TIMER_TICK_MAX 100u
#define HPQ_SYNC_MSG_WORD_OFFSET 9u

/* The high-priority queue. */

static struct common_open_state hpq_open_state;

static void hpq_clean(struct fpga_dma_ring *ring) {
    while (fpga_dma_ring_clean(ring) >= 0) {
    }
}

static int fpga_tx_hpq_open(unsigned int minor, struct kapi_file *file) {
    struct fpga_dma_ring *ring;
    int result;

    (void)minor;
    fpga_open_pci_path();
    ring = fpga_hpq_ring;
    if (!ring) return -ENODEV;
    result = fpga_open_exclusive(&fpga_tx_hpq_ops, &hpq_open_state, file);
    if (result) return result;
    if (fpga_dma_ring_create_buf(ring, ring->size)) {
        fpga_dma_ring_destroy_buf_tx(ring);
        fpga_release_exclusive(&hpq_open_state);
        return -ENOMEM;
    }
    fpga_pci_set("btp/sync-msg-word-offset", HPQ_SYNC_MSG_WORD_OFFSET);
    return 0;
}

static int fpga_tx_hpq_release(unsigned int minor, struct kapi_file *file) {
    (void)minor;
    (void)file;
    if (fpga_hpq_ring) hpq_clean(fpga_hpq_ring);
    fpga_release_exclusive(&hpq_open_state);
    return 0;
}

static long fpga_tx_hpq_write(struct kapi_file *file, const char __user *buffer,
                              unsigned long length) {
    struct fpga_dma_ring *ring = fpga_hpq_ring;
    int result;

    (void)file;
    if (!ring) return -ENODEV;
    hpq_clean(ring);
    result = fpga_dma_ring_write(ring, buffer, (u32)length);
    return result < -1 ? -1 : result;
}

struct fpga_ops fpga_tx_hpq_ops = {
    .open = fpga_tx_hpq_open, .release = fpga_tx_hpq_release, .write = fpga_tx_hpq_write};

void fpga_tx_hpq_init(void) { common_open_init(&hpq_open_state); }

/* The millisecond timer: module-wide, it keeps counting from where it was
 * at every open. */

u32 ms_timer_count;
static u32 ms_timer_divider;
u32 ms_timer_tick;
static struct common_open_state ms_timer_open_state;

void ms_timer_int(unsigned long data) {
    (void)data;
    if (++ms_timer_divider >= ms_timer_tick) {
        ms_timer_divider = 0;
        ms_timer_count++;
    }
}

static int fpga_ms_timer_open(unsigned int minor, struct kapi_file *file) {
    int result;

    (void)minor;
    result = fpga_open_exclusive(&fpga_ms_timer_ops, &ms_timer_open_state, file);
    if (result) return result;
    if (!fpga_isr_ms_timer) fpga_isr_ms_timer = ms_timer_int;
    return 0;
}

static int fpga_ms_timer_release(unsigned int minor, struct kapi_file *file) {
    (void)minor;
    (void)file;
    fpga_isr_ms_timer = 0;
    fpga_release_exclusive(&ms_timer_open_state);
    return 0;
}

static int fpga_ms_timer_ioctl(struct kapi_file *file, unsigned int request, unsigned long arg) {
    u8 word[4];

    (void)file;
    switch (request) {
        case FPGA_IOCTL_MS_TIMER_COUNT:
            kapi_put_be32(word, ms_timer_count);
            return kapi_copy_to_user((void __user *)arg, word, sizeof(word)) ? -EFAULT : 0;
        case FPGA_IOCTL_MS_TIMER_TICK:
            if (arg >= 1 && arg <= MS_TIMER_TICK_MAX) ms_timer_tick = (u32)arg;
            return 0;
        default:
            return -ENOTTY;
    }
}

struct fpga_ops fpga_ms_timer_ops = {
    .open = fpga_ms_timer_open, .release = fpga_ms_timer_release, .ioctl = fpga_ms_timer_ioctl};

int fpga_ms_timer_init(void) {
    ms_timer_count = 0;
    ms_timer_divider = 0;
    ms_timer_tick = MS_TIMER_TICK_DEFAULT;
    common_open_init(&ms_timer_open_state);
    return 0;
}

void fpga_ms_timer_exit(void) {}
