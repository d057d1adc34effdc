/*
 * The SCPC transmitter and the BTP ring device: length-prefixed records by
 * write() onto copy-mode transmit rings, what finds no free descriptor kept
 * for the next write, poll or flush.
 */
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"

/* Takes records by write() onto one of two transmit rings and puts blocking writers to sleep until
   descriptors come free. The two devices share the write, poll and release paths, each passing its
   own tx_dev with its ring, open state and writers' queue. An open installs the device's interrupt
   hook, which wakes the writers; release clears it. The rings are globals that can vanish under an
   open device, so they are looked up anew on each call and after each sleep. The init functions
   must run before the first open, as they set up the queues. */
struct tx_dev {
    struct fpga_ops *ops;
    /* Points at the global ring pointer, not at the ring, so a destroyed ring is seen as null. */
    struct fpga_dma_ring **ring;
    /* Nonzero if each accepted record must be followed by a write to tx/doorbell. */
    int doorbell;
    struct common_open_state open;
    struct kapi_wait_queue write_queue;
};

/* A writer's wait: each sleeper keeps its own snapshot. */
struct tx_wait {
    struct tx_dev *dev;
    u32 snapshot;
};

/* A missing ring also ends the wait, so that the writer wakes, looks again and returns -ENODEV.
   Testing for a difference instead of a greater value keeps working when the count wraps from
   0xffffffff to 0. */
static int cleaned_moved(void *data) {
    struct tx_wait *wait = data;
    struct fpga_dma_ring *ring = *wait->dev->ring;

    return !ring || ring->cleaned != wait->snapshot;
}

static void tx_init(struct tx_dev *dev) {
    common_open_init(&dev->open);
    kapi_wait_queue_init(&dev->write_queue);
}

/* Goes round until the ring takes the record (positive), fails (negative) or a signal comes; 0
   from the ring means no room yet. */
static long tx_write(struct tx_dev *dev, struct kapi_file *file, const char __user *buffer,
                     unsigned long length) {
    struct fpga_dma_ring *ring;
    struct tx_wait wait;
    int r;

    wait.dev = dev;
    for (;;) {
        ring = *dev->ring;
        if (!ring) return -ENODEV;
        /* Must be read before the attempt. If the count is 7 here and a descriptor is cleaned just
           after the ring was found full, 8 differs from 7 and the writer tries again; a snapshot
           taken later would hold 8 and the writer could sleep beside a free descriptor. */
        wait.snapshot = ring->cleaned;
        r = fpga_dma_ring_write(ring, buffer, (u32)length);
        if (r < 0) return r;
        if (r > 0) {
            if (dev->doorbell) fpga_pci_set("tx/doorbell", 1);
            return r;
        }
        if (kapi_file_nonblock(file)) return -EAGAIN;
        /* Cleaned since the snapshot: try again before sleeping. */
        if (ring->cleaned != wait.snapshot) continue;
        if (kapi_wait_event(&dev->write_queue, cleaned_moved, &wait)) return -ERESTARTSYS;
    }
}

static unsigned int tx_poll(struct tx_dev *dev, struct kapi_file *file,
                            struct kapi_poll_table *table) {
    struct fpga_dma_ring *ring = *dev->ring;

    /* Both queues are joined before the ring is looked at, so a wake-up that falls between the
       look and the sleep is not lost. */
    kapi_poll_wait(file, &dev->open.queue, table);
    kapi_poll_wait(file, &dev->write_queue, table);
    if (!ring) return 0;
    /* Records kept from earlier writes go out first and take their descriptors, so the count below
       is what a new record would meet. With 64 descriptors, 63 in use is writable and 64 is not. */
    while (fpga_dma_ring_flush(ring) > 0) {
    }
    return fpga_dma_ring_count(ring) < ring->size ? KAPI_POLLOUT | KAPI_POLLWRNORM : 0;
}

/* Word records are big-endian, byte by byte, whatever the host's order. */
static int put_word(unsigned long arg, u32 value) {
    u8 record[4];

    /* For example, 258 goes out as 0, 0, 1, 2. */
    kapi_put_be32(record, value);
    return kapi_copy_to_user((void __user *)arg, record, sizeof(record)) ? -EFAULT : 0;
}

static int get_word(unsigned long arg, u32 *value) {
    u8 record[4];

    /* On a fault *value is left untouched, so callers must not use it. */
    if (kapi_copy_from_user(record, (const void __user *)arg, sizeof(record))) return -EFAULT;
    *value = kapi_get_be32(record);
    return 0;
}

static void clean_all(struct fpga_dma_ring *ring) {
    /* A result of 0 goes on as well; only a negative one ends the loop, unlike the flush loop in
       tx_poll, which stops at 0. */
    while (fpga_dma_ring_clean(ring) >= 0) {
    }
}

static int tx_release(struct tx_dev *dev, fpga_isr_hook **slot) {
    *slot = 0;
    /* Comes after the slot is cleared: the other way round, a new opener could install its hook
       and have it wiped here. */
    fpga_release_exclusive(&dev->open);
    return 0;
}

/* The SCPC transmitter. */

static struct tx_dev scpc_tx;

static int proc_get_byte_count(char *page, int size, void *context) {
    struct fpga_dma_ring *ring = fpga_tx_ring;
    int n;

    (void)context;
    /* Without a ring the entry reads as empty, not as an error. */
    if (!ring) return 0;
    n = kapi_snprintf(page, (size_t)size, "Count:%d, Added:%u, Cleaned:%u, Err:%u\n",
                      (int)fpga_dma_ring_byte_count(ring), fpga_dma_ring_bytes_added(ring),
                      fpga_dma_ring_bytes_cleaned(ring), fpga_dma_ring_byte_count_err(ring));
    /* Capped, so a text longer than the page never reports more than size. */
    return n < size ? n : size;
}

static int proc_put_byte_count(const char *text, unsigned long count, void *context) {
    (void)text;
    (void)count;
    (void)context;
    return 0;
}

#define SCPC_TX_DIR "/proc/fpga/scpc/tx/"
static struct common_entry byte_count_entry = {
    {proc_get_byte_count, proc_put_byte_count}, 0, "byte_count", 0};

/* Only wakes the writers and cleans nothing; cleaned_moved then decides whether a sleeper goes on. */
static void fpga_scpc_tx_isr(unsigned long data) {
    (void)data;
    kapi_wake_up(&scpc_tx.write_queue);
}

static int fpga_scpc_tx_open(unsigned int minor, struct kapi_file *file) {
    int result;

    (void)minor;
    fpga_open_pci_path();
    if (!fpga_tx_ring) return -ENODEV;
    /* Only descriptors without a buffer get one: a repeated open leaves
     * those of the open device, some maybe in flight, alone. */
    if (fpga_dma_ring_create_buf(fpga_tx_ring, (u32)g_num_tx_bufs)) return -ENOMEM;
    /* All that can fail comes before the hook and the proc entry, so a refused open leaves those
       of the present holder alone. */
    result = fpga_open_exclusive(&fpga_scpc_tx_ops, &scpc_tx.open, file);
    if (result) return result;
    fpga_isr_tx = fpga_scpc_tx_isr;
    proc_entry_create(SCPC_TX_DIR, &byte_count_entry);
    return 0;
}

static int fpga_scpc_tx_release(unsigned int minor, struct kapi_file *file) {
    (void)minor;
    (void)file;
    /* Removed while the device is still held, so the next open can't add the same static entry
       before it is gone. */
    proc_entry_remove(SCPC_TX_DIR, &byte_count_entry);
    return tx_release(&scpc_tx, &fpga_isr_tx);
}

static int fpga_scpc_tx_ioctl(struct kapi_file *file, unsigned int request, unsigned long arg) {
    struct fpga_dma_ring *ring = fpga_tx_ring;
    u32 word;

    (void)file;
    if (!ring) return -ENODEV;
    switch (request) {
        case FPGA_IOCTL_TX_QUEUED_FRAMES:
            return put_word(arg, fpga_dma_ring_count(ring));
        case FPGA_IOCTL_SCPC_LOOPBACK:
            /* Read into a local first, so a bad pointer leaves loopback as it was. */
            if (get_word(arg, &word)) return -EFAULT;
            loopback = (int)word;
            return 0;
        case FPGA_IOCTL_SCPC_QUEUE_DEPTH:
            /* Finished descriptors are cleaned first, so their bytes no longer count as queued. */
            clean_all(ring);
            return put_word(arg, fpga_dma_ring_byte_count(ring));
        case FPGA_IOCTL_SCPC_BYTE_COUNT_ERRORS:
            return put_word(arg, fpga_dma_ring_byte_count_err(ring));
        default:
            return -ENOTTY;
    }
}

static long fpga_scpc_tx_write(struct kapi_file *file, const char __user *buffer,
                               unsigned long length) {
    return tx_write(&scpc_tx, file, buffer, length);
}

static unsigned int fpga_scpc_tx_poll(struct kapi_file *file, struct kapi_poll_table *table) {
    return tx_poll(&scpc_tx, file, table);
}

struct fpga_ops fpga_scpc_tx_ops = {.open = fpga_scpc_tx_open,
                                    .release = fpga_scpc_tx_release,
                                    .ioctl = fpga_scpc_tx_ioctl,
                                    .write = fpga_scpc_tx_write,
                                    .poll = fpga_scpc_tx_poll};
/* Completes the declaration further up, which the functions between needed; the open state and the
   queue wait for tx_init. */
static struct tx_dev scpc_tx = {.ops = &fpga_scpc_tx_ops, .ring = &fpga_tx_ring, .doorbell = 1};

void fpga_scpc_tx_init(void) { tx_init(&scpc_tx); }
void fpga_scpc_tx_exit(void) {}

/* The BTP ring device. */

static struct tx_dev scpc_btp;

static void fpga_scpc_btp_isr(unsigned long data) {
    (void)data;
    /* Cleaning comes before the wake-up because it is what moves the count: woken first, a writer
       could find its snapshot unchanged and go back to sleep. */
    if (fpga_btp_ring) clean_all(fpga_btp_ring);
    kapi_wake_up(&scpc_btp.write_queue);
}

static int fpga_scpc_btp_open(unsigned int minor, struct kapi_file *file) {
    int result;

    (void)minor;
    fpga_open_pci_path();
    /* Unlike the SCPC transmitter, this open creates no buffers and no proc entry. */
    if (!fpga_btp_ring) return -ENODEV;
    result = fpga_open_exclusive(&fpga_scpc_btp_ops, &scpc_btp.open, file);
    if (result) return result;
    fpga_isr_btp = fpga_scpc_btp_isr;
    return 0;
}

static int fpga_scpc_btp_release(unsigned int minor, struct kapi_file *file) {
    (void)minor;
    (void)file;
    return tx_release(&scpc_btp, &fpga_isr_btp);
}

static int fpga_scpc_btp_ioctl(struct kapi_file *file, unsigned int request, unsigned long arg) {
    (void)file;
    if (!fpga_btp_ring) return -ENODEV;
    if (request == FPGA_IOCTL_TX_QUEUED_FRAMES)
        return put_word(arg, fpga_dma_ring_count(fpga_btp_ring));
    return -ENOTTY;
}

static long fpga_scpc_btp_write(struct kapi_file *file, const char __user *buffer,
                                unsigned long length) {
    return tx_write(&scpc_btp, file, buffer, length);
}

static unsigned int fpga_scpc_btp_poll(struct kapi_file *file, struct kapi_poll_table *table) {
    return tx_poll(&scpc_btp, file, table);
}

struct fpga_ops fpga_scpc_btp_ops = {.open = fpga_scpc_btp_open,
                                     .release = fpga_scpc_btp_release,
                                     .ioctl = fpga_scpc_btp_ioctl,
                                     .write = fpga_scpc_btp_write,
                                     .poll = fpga_scpc_btp_poll};
/* The doorbell is left at 0, so records written here are not followed by a doorbell write. */
static struct tx_dev scpc_btp = {.ops = &fpga_scpc_btp_ops, .ring = &fpga_btp_ring};

void fpga_scpc_btp_init(void) { tx_init(&scpc_btp); }
void fpga_scpc_btp_exit(void) {}
