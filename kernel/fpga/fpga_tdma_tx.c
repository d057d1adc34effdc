/*
 * The TDMA burst transmitter: the transmit ring cut into sub-rings of
 * num_tx_bufs descriptors, one per burst destination, each a ring of its own
 * for the FPGA; a whole burst goes out in one gathered write, paced by the
 * 1 ms tick.
 */
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"

#define TDMA_SUB_RINGS FPGA_TDMA_SUB_RINGS
#define TDMA_MAX_ACTIVE 32
#define TDMA_TX_BD_IRQ (1u << 6)
#define TDMA_STATUS_DISCARDED 0x100u
#define TDMA_DISCARD_POLLS 999

struct tdma_sub_ring {
    u8 active;
    struct fpga_dma_ring ring;
};

static struct tdma_sub_ring active_bds[TDMA_SUB_RINGS];
static u8 num_active_bds;
static u32 last_bd_num;
static u32 max_tx_rings;
static u16 fpga_bd_ring_wr_count[TDMA_SUB_RINGS];
static u16 fpga_bd_ring_snt_count[TDMA_SUB_RINGS];
static u16 fpga_bd_ring_nxt_addr[TDMA_SUB_RINGS];
static u16 fpga_bd_ring_nxt_clean_addr[TDMA_SUB_RINGS];

static u32 max_iovec;
static u16 fpga_frame_seq[2];
static int oneMsIsrFired;
static int newSubFrame;
static unsigned long seq_num;
static int s_dump_tdma_tx_buf;

static struct common_open_state tdma_open;
static struct kapi_wait_queue tdma_write_queue;

static void set_last_bd_num(u32 n) {
    last_bd_num = n;
    port_put(&pci_f_tx_last_bd_num, n);
}

static void fpga_clear_dma_tx_ring(struct tdma_sub_ring *entry) {
    struct fpga_dma_ring *ring = &entry->ring;
    u32 i;

    for (i = 0; i < ring->size; i++) {
        fpga_bd_put(&ring->bds[i], FPGA_BDW_STATUS,
                    i == ring->size - 1 ? FPGA_BD_DONE | FPGA_BD_WRAP : FPGA_BD_DONE);
        fpga_bd_put(&ring->bds[i], FPGA_BDW_LENGTH, 0);
        fpga_bd_put(&ring->bds[i], FPGA_BDW_ADDR_A, 0);
        fpga_bd_put(&ring->bds[i], FPGA_BDW_ADDR_B, 0);
        ring->buffers[i].rx = 0;
    }
    ring->head = 0;
    ring->tail = 0;
    ring->added = 0;
    ring->cleaned = 0;
    ring->aggr_pos = 0;
    ring->aggr_fill = 0;
}

static u32 fpga_find_last_bd(void) {
    u32 n;

    for (n = last_bd_num; n-- > 0;)
        if (active_bds[n].active) return n;
    return 0;
}

struct fpga_dma_ring *fpga_dma_ring_add(struct fpga_dma_ring *tx, u32 n) {
    struct tdma_sub_ring *entry;
    struct fpga_dma_ring *ring;
    u32 bufs = (u32)g_num_tx_bufs;

    if (!tx || n >= max_tx_rings || num_active_bds >= TDMA_MAX_ACTIVE) return 0;
    /* Sub-ring 32 would read as 0 in the field and the FPGA would serve
     * sub-ring 0 alone. */
    if (n > FPGA_TDMA_LAST_SUB_RING) {
        kapi_printk("<4>%s: sub-ring %u refused: last_bd_num names sub-rings 0 to %d\n",
                    "fpga_dma_ring_add", (unsigned int)n, FPGA_TDMA_LAST_SUB_RING);
        return 0;
    }
    entry = &active_bds[n];
    if (entry->active) return &entry->ring;
    /* A ring made for fewer sub-rings (not a TDMA modem) has no slice here. */
    if (bufs == 0 || (n + 1) * bufs > tx->size) return 0;
    ring = &entry->ring;
    memset(ring, 0, sizeof *ring);
    ring->pdev = tx->pdev;
    ring->bds = tx->bds + n * bufs;
    ring->bds_bus = tx->bds_bus + n * bufs * 16;
    ring->buffers = tx->buffers + n * bufs;
    ring->size = bufs;
    ring->aggr = kapi_kmalloc(fpga_dma_tx_mtu);
    if (!ring->aggr) return 0;
    if (fpga_dma_ring_create_buf(ring, bufs)) {
        fpga_dma_ring_destroy_buf_tx(ring);
        kapi_kfree(ring->aggr);
        ring->aggr = 0;
        return 0;
    }
    fpga_clear_dma_tx_ring(entry);
    num_active_bds++;
    if (n > last_bd_num) set_last_bd_num(n);
    entry->active = 1;
    return ring;
}

int fpga_dma_ring_del(struct fpga_dma_ring *tx, u32 n) {
    struct tdma_sub_ring *entry;

    (void)tx;
    if (n >= TDMA_SUB_RINGS || !active_bds[n].active) return 0;
    entry = &active_bds[n];
    fpga_dma_ring_destroy_buf_tx(&entry->ring);
    kapi_kfree(entry->ring.aggr);
    entry->ring.aggr = 0;
    fpga_clear_dma_tx_ring(entry);
    entry->active = 0;
    num_active_bds--;
    entry->ring.size = 0;
    entry->ring.pdev = 0;
    if (n == last_bd_num) set_last_bd_num(fpga_find_last_bd());
    return 0;
}

static void fpga_dma_tx_ring_clean(void) {
    u32 n, handled = 0;
    int head;

    for (n = 0; n < TDMA_SUB_RINGS && handled < num_active_bds; n++) {
        if (!active_bds[n].active) continue;
        handled++;
        while ((head = fpga_dma_ring_clean(&active_bds[n].ring)) >= 0)
            fpga_bd_ring_nxt_clean_addr[n] = (u16)head;
    }
}

void fpga_tdma_rings_destroy(void) {
    u32 n;

    for (n = 0; n <= last_bd_num && n < TDMA_SUB_RINGS; n++) fpga_dma_ring_del(fpga_tx_ring, n);
}

/* The hooks. */

static void fpga_1ms_isr(unsigned long v) {
    fpga_frame_seq[0] = (u16)((v >> 16) & 15);
    fpga_frame_seq[1] = (u16)(v & 15);
    oneMsIsrFired = 1;
}

static void fpga_tdma_frame_isr(unsigned long data) { seq_num = data; }

/* The file operations. */

static int fpga_tdma_tx_open(unsigned int minor, struct kapi_file *file) {
    int result;

    (void)minor;
    fpga_open_pci_path();
    if (!fpga_tx_ring) return -ENODEV;
    fpga_dma_ring_add(fpga_tx_ring, 0);
    result = fpga_open_exclusive(&fpga_tdma_tx_ops, &tdma_open, file);
    if (result) return result;
    fpga_isr_disable(TDMA_TX_BD_IRQ);
    fpga_isr_frame = fpga_tdma_frame_isr;
    fpga_isr_tx_1ms = fpga_1ms_isr;
    newSubFrame = 1;
    oneMsIsrFired = 1;
    return 0;
}

static int fpga_tdma_tx_release(unsigned int minor, struct kapi_file *file) {
    (void)minor;
    (void)file;
    fpga_isr_frame = 0;
    fpga_isr_tx_1ms = 0;
    fpga_release_exclusive(&tdma_open);
    return 0;
}

static long fpga_tdma_tx_write(struct kapi_file *file, const char __user *buffer,
                               unsigned long count) {
    (void)file;
    (void)buffer;
    (void)count;
    return -EAGAIN;
}

static void dump_frame(const u8 __user *frame, unsigned long length) {
    unsigned long at;
    u8 word[2];

    kapi_printk("\n");
    for (at = 0; at + 1 < length; at += 2) {
        if (kapi_copy_from_user(word, frame + at, 2)) break;
        if (at % 16 == 0) kapi_printk("\n%04x: ", (unsigned int)at);
        kapi_printk("%04X ", (unsigned int)(word[0] << 8 | word[1]));
    }
    kapi_printk("\n");
}

static long frame_failed(unsigned long handed) {
    kapi_printk("<4>%s:%d Exit\n", "fpga_tdma_tx_writev", 490);
    return (long)handed;
}

static long fpga_tdma_tx_writev(struct kapi_file *file, const struct kapi_iovec *vector,
                                unsigned long count) {
    u8 control[FPGA_BURST_HEADER_SIZE];
    u8 number[FPGA_CARRIER_WORD_SIZE];
    u32 frames, i, r;
    int tail;

    (void)file;
    if (count < 1 || count > (unsigned long)max_iovec + 1) {
        kapi_printk("<4>%s (%d) Exit because count = %lu\n", "fpga_tdma_tx_writev", 453, count);
        return -EINVAL;
    }
    if (vector[0].length != FPGA_BURST_HEADER_SIZE) {
        kapi_printk("<4>%s:%d Exit because iov_len = %d\n", "fpga_tdma_tx_writev", 460,
                    (int)vector[0].length);
        return -EINVAL;
    }
    if (kapi_copy_from_user(control, vector[0].base, sizeof control)) {
        kapi_printk("<4>%s:%d Exit\n", "fpga_tdma_tx_writev", 465);
        return -EFAULT;
    }
    frames = kapi_get_be32(control + FPGA_BURST_FRAMES);
    /* Only the vectors given may be read. */
    if (frames > count - 1) {
        kapi_printk("<4>%s (%d) Exit because count = %lu\n", "fpga_tdma_tx_writev", 453, count);
        return -EINVAL;
    }
    for (i = 1; i <= frames; i++) {
        const u8 __user *frame = vector[i].base;

        if (vector[i].length < sizeof number || kapi_copy_from_user(number, frame, sizeof number))
            return frame_failed(i - 1);
        r = kapi_get_be32(number);
        if (s_dump_tdma_tx_buf) dump_frame(frame, vector[i].length);
        /* A sub-ring not in use has no descriptors of its own to take it. */
        if (r >= max_tx_rings || r >= TDMA_SUB_RINGS || !active_bds[r].active)
            return frame_failed(i - 1);
        tail = fpga_dma_direct_write(&active_bds[r].ring, (const char __user *)frame,
                                     (u32)vector[i].length, 0);
        if (tail < 0) return frame_failed(i - 1);
        fpga_bd_ring_nxt_addr[r] = (u16)tail;
        fpga_bd_ring_wr_count[r]++;
    }
    return (long)frames;
}

/* A poll counter's step down: true when it reaches 0. Below 0 it stays at
 * -1, which no later step brings back to 0 either, and a count of polls
 * never wraps round to a false writable. */
static int count_down(int *counter) {
    if (*counter < 0) return 0;
    return --*counter == 0;
}

/* Writable once after open and once after each 1 ms delivery; the hook's
 * store of 1 must not fall between a read and its write. */
static unsigned int fpga_tdma_tx_poll(struct kapi_file *file, struct kapi_poll_table *table) {
    unsigned long flags;
    int writable;

    kapi_poll_wait(file, &tdma_open.queue, table);
    kapi_poll_wait(file, &tdma_write_queue, table);
    flags = kapi_irq_save();
    writable = count_down(&newSubFrame);
    if (count_down(&oneMsIsrFired)) writable = 1;
    kapi_irq_restore(flags);
    return writable ? KAPI_POLLOUT | KAPI_POLLWRNORM : 0;
}

/* Word records are big-endian, byte by byte, whatever the host's order. */
static int put_word(unsigned long arg, u32 value) {
    u8 record[4];

    kapi_put_be32(record, value);
    return kapi_copy_to_user((void __user *)arg, record, sizeof(record)) ? -EFAULT : 0;
}

static int get_word(unsigned long arg, u32 *value) {
    u8 record[4];

    if (kapi_copy_from_user(record, (const void __user *)arg, sizeof(record))) return -EFAULT;
    *value = kapi_get_be32(record);
    return 0;
}

static int status_record(unsigned long arg) {
    u8 record[FPGA_TDMA_INFO_SIZE];
    u32 n;

    fpga_dma_tx_ring_clean();
    memset(record, 0, sizeof record);
    kapi_put_be16(record + FPGA_TDMA_INFO_SEQUENCE, fpga_frame_seq[0]);
    kapi_put_be16(record + FPGA_TDMA_INFO_WINDOW, fpga_frame_seq[1]);
    for (n = 0; n <= last_bd_num && n < TDMA_SUB_RINGS; n++)
        kapi_put_be16(record + FPGA_TDMA_INFO_QUEUE_DEPTH + 2 * n, active_bds[n].ring.depth);
    return kapi_copy_to_user((void __user *)arg, record, sizeof record) ? -EFAULT : 0;
}

static int ring_update(unsigned long arg) {
    u8 record[FPGA_RING_UPDATE_SIZE];
    u32 del, add, i;

    if (kapi_copy_from_user(record, (const void __user *)arg, sizeof record)) return -EFAULT;
    del = kapi_get_be16(record + FPGA_RING_UPDATE_DEL_COUNT);
    add = kapi_get_be16(record + FPGA_RING_UPDATE_ADD_COUNT);
    /* The lists hold 32 numbers, and the table 33 sub-rings. */
    if (del > FPGA_RING_UPDATE_MAX || add > FPGA_RING_UPDATE_MAX) return -EINVAL;
    for (i = 0; i < del; i++)
        if (record[FPGA_RING_UPDATE_DEL_LIST + i] >= TDMA_SUB_RINGS - 1) return -EINVAL;
    for (i = 0; i < del; i++)
        fpga_dma_ring_del(fpga_tx_ring, (u32)record[FPGA_RING_UPDATE_DEL_LIST + i] + 1);
    for (i = 0; i < add; i++)
        if (!fpga_dma_ring_add(fpga_tx_ring, (u32)record[FPGA_RING_UPDATE_ADD_LIST + i] + 1))
            return -ENOMEM;
    return 0;
}

static int mismatch_discard(u32 value) {
    int i;

    if (value == 0) {
        port_put(&pci_f_tx_mismatch_discard, 0);
        return 0;
    }
    port_put(&pci_f_tx_mismatch_discard, 1);
    for (i = 0; i < TDMA_DISCARD_POLLS; i++)
        if (pci_port_get(0x00) & TDMA_STATUS_DISCARDED) break;
    port_put(&pci_f_tx_mismatch_discard, 0);
    return 0;
}

static int fpga_tdma_tx_ioctl(struct kapi_file *file, unsigned int request, unsigned long arg) {
    u32 word;
    u8 seq[4];

    (void)file;
    switch (request) {
        case FPGA_IOCTL_TX_QUEUED_FRAMES:
            return put_word(arg, fpga_dma_ring_count(&active_bds[0].ring));
        case FPGA_IOCTL_TX_FRAME_SEQ:
            kapi_put_be16(seq, fpga_frame_seq[0]);
            kapi_put_be16(seq + 2, fpga_frame_seq[1]);
            return kapi_copy_to_user((void __user *)arg, seq, sizeof seq) ? -EFAULT : 0;
        case FPGA_IOCTL_TX_TDMA_INFO:
            return status_record(arg);
        case FPGA_IOCTL_TX_RING_UPDATE:
            return ring_update(arg);
        case FPGA_IOCTL_TX_IOV_LENGTH:
            if (get_word(arg, &word)) return -EFAULT;
            max_iovec = word + 1;
            return 0;
        case FPGA_IOCTL_MISMATCH_DISCARD:
            if (get_word(arg, &word)) return -EFAULT;
            return mismatch_discard(word);
        case FPGA_IOCTL_TX_WINDOW_PERIOD:
            if (get_word(arg, &word)) return -EFAULT;
            wake_up_time_in_ms = (int)word;
            return 0;
        case FPGA_IOCTL_SCPC_QUEUE_DEPTH:
            if (!fpga_tx_ring) return -ENODEV;
            return put_word(arg, fpga_dma_ring_byte_count(fpga_tx_ring));
        case FPGA_IOCTL_SCPC_BYTE_COUNT_ERRORS:
            if (!fpga_tx_ring) return -ENODEV;
            return put_word(arg, fpga_dma_ring_byte_count_err(fpga_tx_ring));
        default:
            return -ENOTTY;
    }
}

struct fpga_ops fpga_tdma_tx_ops = {.open = fpga_tdma_tx_open,
                                    .release = fpga_tdma_tx_release,
                                    .ioctl = fpga_tdma_tx_ioctl,
                                    .write = fpga_tdma_tx_write,
                                    .poll = fpga_tdma_tx_poll,
                                    .writev = fpga_tdma_tx_writev};

/* The /proc files. */

static int appendf_room(int used, int size) { return used < size ? size - used : 0; }

int pci_proc_get_tdma_tx_bd_ring_count(char *page, int size, void *context) {
    int n = 0;
    u32 i;

    (void)context;
    n += kapi_snprintf(page, (size_t)size,
                       "%9s %9s %9s %9s  %9s %9s\n ---------  ---------  -------  ----------  "
                       "---------- ---------\n",
                       "  BD RING ", " NUM WR", " NUM SNT", " NXT ADDR", " CLR ADDR", "RNG_DEPTH");
    for (i = 0; i <= last_bd_num && i < TDMA_SUB_RINGS && n < size; i++) {
        if (active_bds[i].active)
            n += kapi_snprintf(
                page + n, (size_t)appendf_room(n, size), " %9u %9u %9u   0x%08x  0x%08x %9u\n", i,
                (unsigned int)fpga_bd_ring_wr_count[i], (unsigned int)fpga_bd_ring_snt_count[i],
                (unsigned int)fpga_bd_ring_nxt_addr[i],
                (unsigned int)fpga_bd_ring_nxt_clean_addr[i],
                (unsigned int)active_bds[i].ring.depth);
        else
            n +=
                kapi_snprintf(page + n, (size_t)appendf_room(n, size), " %9d %9s %9s %9s %9s %9s\n",
                              (int)i, "    N.A. ", "   N.A.", "   N.A.", "   N.A.", "   N.A.");
    }
    return n < size ? n : size;
}

int pci_proc_put_tdma_tx_bd_ring_count(const char *text, unsigned long count, void *context) {
    u32 value, i;

    (void)context;
    if (common_proc_ston(text, 0, &value)) return -EINVAL;
    for (i = 0; i < TDMA_SUB_RINGS; i++) {
        fpga_bd_ring_wr_count[i] = (u16)value;
        fpga_bd_ring_snt_count[i] = (u16)value;
        fpga_bd_ring_nxt_addr[i] = (u16)value;
        fpga_bd_ring_nxt_clean_addr[i] = (u16)value;
    }
    return (int)count;
}

int proc_get_tdma_buf_dbg(char *page, int size, void *context) {
    int n;

    (void)context;
    n = kapi_snprintf(page, (size_t)size, "%d\n", s_dump_tdma_tx_buf);
    return n < size ? n : size;
}

int proc_put_tdma_buf_dbg(const char *text, unsigned long count, void *context) {
    u32 value;

    (void)context;
    if (common_proc_ston(text, 0, &value)) return -EINVAL;
    s_dump_tdma_tx_buf = value ? 1 : 0;
    return (int)count;
}

/* Load and unload. */

void fpga_tdma_tx_init(int iovecs, int rings) {
    max_iovec = (u32)iovecs;
    common_open_init(&tdma_open);
    kapi_wait_queue_init(&tdma_write_queue);
    max_tx_rings = rings < 0 ? 0 : rings > TDMA_SUB_RINGS ? TDMA_SUB_RINGS : (u32)rings;
    memset(active_bds, 0, sizeof active_bds);
    num_active_bds = 0;
    last_bd_num = 0;
    memset(fpga_bd_ring_wr_count, 0, sizeof fpga_bd_ring_wr_count);
    memset(fpga_bd_ring_snt_count, 0, sizeof fpga_bd_ring_snt_count);
    memset(fpga_bd_ring_nxt_addr, 0, sizeof fpga_bd_ring_nxt_addr);
    memset(fpga_bd_ring_nxt_clean_addr, 0, sizeof fpga_bd_ring_nxt_clean_addr);
    fpga_frame_seq[0] = fpga_frame_seq[1] = 0;
    oneMsIsrFired = 0;
    newSubFrame = 0;
    seq_num = 0;
    s_dump_tdma_tx_buf = 0;
    /* No FPGA is attached yet: these stay in the shadows until the attach
     * writes the two registers whole. */
    port_put(&pci_f_tx_last_bd_num, 0);
    port_put(&pci_f_btp_int_sel, 1);
    port_put(&pci_f_btp_int_stat_sel, 1);
}

void fpga_tdma_tx_exit(void) {}
