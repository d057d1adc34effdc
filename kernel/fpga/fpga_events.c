/*
 * The timing and BTP event devices: start-of-frame and BTP-request events
 * counted by the tasklets' hooks and reported through poll and one-byte
 * reads, and the TDMA BTP table device that reads and writes time plans.
 */
#include "kernel/fpga/fpga.h"

/* State of one event device. The hooks only ever raise count, and readiness is judged by comparing
   it for inequality with a remembered value, so the u32 wrapping from 0xFFFFFFFF to 0 still reads
   as a new event. */
struct event_dev {
    struct common_open_state open;
    struct kapi_wait_queue read_queue;
    u32 count;
    /* Used by event_poll alone. The SCPC device remembers its position in last_seen of its
       fpga_ops instead. */
    u32 polled; /* the count the last readable poll reported */
};

static struct event_dev scpc_sof;
static struct event_dev tdma_tx_sof;
static struct event_dev btp_req;
/* The table device counts no events, so it needs the open state without a queue or counters. */
static struct common_open_state tdma_btp_open_state;

/* Called once a load: the counts start again from 0. */
static void event_init(struct event_dev *dev) {
    /* Equal counters mean that a poll before the first event reports nothing. */
    dev->count = 0;
    dev->polled = 0;
    common_open_init(&dev->open);
    kapi_wait_queue_init(&dev->read_queue);
}

/* The count moves before the wake-up, because a woken sleeper tests the count again and would go
   back to sleep on the old value. */
static void event_raise(struct event_dev *dev) {
    dev->count++;
    kapi_wake_up(&dev->read_queue);
}

/* Reports each change of the count once, and the poll itself uses it up, not a read. With count 3
   and polled 0 the first poll is readable and sets polled to 3; the next returns 0 until count
   reaches 4. The three events are reported as one. */
static unsigned int event_poll(struct event_dev *dev, struct kapi_file *file,
                               struct kapi_poll_table *table) {
    /* Both queues are registered before the count is compared, so an event arriving after the
       comparison still finds the poller on the queue. */
    kapi_poll_wait(file, &dev->open.queue, table);
    kapi_poll_wait(file, &dev->read_queue, table);
    if (dev->count == dev->polled) return 0;
    dev->polled = dev->count;
    return KAPI_POLLIN | KAPI_POLLRDNORM;
}

/* Returns what a read handler must: 1 for the one byte delivered, or -EFAULT when the copy leaves
   something uncopied. */
static long put_byte(char __user *buffer, u8 byte) {
    return kapi_copy_to_user(buffer, &byte, 1) ? -EFAULT : 1;
}

/* A read of no bytes is given none. */
static long accept_read(char __user *buffer, unsigned long count) {
    /* put_byte stores a byte without looking at count, so a zero-length buffer has to be turned
       away here. A larger count still gets one byte. */
    if (!count) return -EINVAL;
    return put_byte(buffer, fpga_get_accept_btp_status() ? 1 : 0);
}

/* Answers the single request a device knows, and -ENOTTY for others. The status goes out unreduced
   as four big-endian bytes, so 1 arrives as 00 00 00 01, whereas accept_read narrows it to 0 or 1. */
static int accept_ioctl(unsigned int request, unsigned int expected, unsigned long arg) {
    u8 record[4];

    if (request != expected) return -ENOTTY;
    kapi_put_be32(record, fpga_get_accept_btp_status());
    return kapi_copy_to_user((void __user *)arg, record, sizeof(record)) ? -EFAULT : 0;
}

/* SCPC start of frame. */

static void fpga_scpc_tx_sof_isr(unsigned long data) {
    (void)data;
    event_raise(&scpc_sof);
}

static int fpga_scpc_sof_open(unsigned int minor, struct kapi_file *file) {
    int result;

    (void)minor;
    fpga_open_pci_path();
    result = fpga_open_exclusive(&fpga_scpc_sof_ops, &scpc_sof.open, file);
    if (result) return result;
    /* Installed only once the exclusive open has succeeded, so a refused opener leaves the current
       holder's hook alone. */
    fpga_isr_tx_sof = fpga_scpc_tx_sof_isr;
    return 0;
}

static int fpga_scpc_sof_release(unsigned int minor, struct kapi_file *file) {
    (void)minor;
    (void)file;
    /* The hook is removed while the device is still held. After the release a new opener could
       install its own hook, and this line would then clear it. */
    fpga_isr_tx_sof = 0;
    fpga_release_exclusive(&scpc_sof.open);
    return 0;
}

/* Has the signature kapi_wait_event expects of a condition, and is also called directly by read
   and poll. */
static int scpc_sof_moved(void *data) {
    (void)data;
    return scpc_sof.count != fpga_scpc_sof_ops.last_seen;
}

/* Waits for a start of frame not yet read, then takes all pending ones at once. With last_seen 5
   and count 8 it returns the byte 8, and the next read waits for count 9. */
static long fpga_scpc_sof_read(struct kapi_file *file, char __user *buffer, unsigned long count) {
    if (!count) return -EINVAL;
    while (!scpc_sof_moved(0)) {
        if (kapi_file_nonblock(file)) return -EAGAIN;
        /* A nonzero result means the wait ended without the condition holding, so the read is
           handed back for restart and last_seen stays as it was. */
        if (kapi_wait_event(&scpc_sof.read_queue, scpc_sof_moved, 0)) return -ERESTARTSYS;
    }
    fpga_scpc_sof_ops.last_seen = scpc_sof.count;
    /* Only the low eight bits are delivered: a count of 258 reads as 2. Callers can compare
       successive bytes modulo 256. */
    return put_byte(buffer, (u8)scpc_sof.count);
}

/* Unlike event_poll this changes nothing, so the device stays readable until a read moves
   last_seen. */
static unsigned int fpga_scpc_sof_poll(struct kapi_file *file, struct kapi_poll_table *table) {
    kapi_poll_wait(file, &scpc_sof.open.queue, table);
    kapi_poll_wait(file, &scpc_sof.read_queue, table);
    return scpc_sof_moved(0) ? KAPI_POLLIN | KAPI_POLLRDNORM : 0;
}

/* last_seen is not named here and so starts at 0, matching the count set by event_init; the first
   read therefore waits for a real event. */
struct fpga_ops fpga_scpc_sof_ops = {.open = fpga_scpc_sof_open,
                                     .release = fpga_scpc_sof_release,
                                     .read = fpga_scpc_sof_read,
                                     .poll = fpga_scpc_sof_poll};

void fpga_scpc_sof_init(void) { event_init(&scpc_sof); }
void fpga_scpc_sof_exit(void) {}

/* TDMA start of frame. */

static void fpga_tdma_tx_sof_isr(unsigned long data) {
    (void)data;
    event_raise(&tdma_tx_sof);
}

static int fpga_tdma_tx_sof_open(unsigned int minor, struct kapi_file *file) {
    int result;

    (void)minor;
    fpga_open_pci_path();
    result = fpga_open_exclusive(&fpga_tdma_tx_sof_ops, &tdma_tx_sof.open, file);
    if (result) return result;
    fpga_isr_tdma_tx_sof = fpga_tdma_tx_sof_isr;
    return 0;
}

static int fpga_tdma_tx_sof_release(unsigned int minor, struct kapi_file *file) {
    (void)minor;
    (void)file;
    fpga_isr_tdma_tx_sof = 0;
    fpga_release_exclusive(&tdma_tx_sof.open);
    return 0;
}

static int fpga_tdma_tx_sof_ioctl(struct kapi_file *file, unsigned int request, unsigned long arg) {
    (void)file;
    return accept_ioctl(request, FPGA_IOCTL_TDMA_TX_SOF_ACCEPT, arg);
}

/* Never waits and leaves the event count alone: poll tells that a frame started, and this gives
   the accept status at the moment of the call. */
static long fpga_tdma_tx_sof_read(struct kapi_file *file, char __user *buffer,
                                  unsigned long count) {
    (void)file;
    return accept_read(buffer, count);
}

static unsigned int fpga_tdma_tx_sof_poll(struct kapi_file *file, struct kapi_poll_table *table) {
    return event_poll(&tdma_tx_sof, file, table);
}

struct fpga_ops fpga_tdma_tx_sof_ops = {.open = fpga_tdma_tx_sof_open,
                                        .release = fpga_tdma_tx_sof_release,
                                        .ioctl = fpga_tdma_tx_sof_ioctl,
                                        .read = fpga_tdma_tx_sof_read,
                                        .poll = fpga_tdma_tx_sof_poll};

void fpga_tdma_tx_sof_init(void) { event_init(&tdma_tx_sof); }
void fpga_tdma_tx_sof_exit(void) {}

/* TDMA BTP request. */

static void fpga_btp_req_isr(unsigned long data) {
    (void)data;
    /* Done by hand instead of through event_raise, so that the next BTP is activated before
       sleepers are woken. */
    btp_req.count++;
    fpga_activate_next_btp();
    kapi_wake_up(&btp_req.read_queue);
}

static void fpga_btp_done_isr(unsigned long data) {
    (void)data;
    fpga_btp_update_complete();
}

static void fpga_freq_update_done_isr(unsigned long data) {
    (void)data;
    fpga_freq_update_complete();
}

static int fpga_tdma_btp_req_open(unsigned int minor, struct kapi_file *file) {
    int result;

    (void)minor;
    fpga_open_pci_path();
    result = fpga_open_exclusive(&fpga_tdma_btp_req_ops, &btp_req.open, file);
    if (result) return result;
    fpga_isr_btp_req = fpga_btp_req_isr;
    fpga_isr_btp_done = fpga_btp_done_isr;
    fpga_isr_freq_update_done = fpga_freq_update_done_isr;
    return 0;
}

/* The completions stay served after the close: a plan already given to the
 * FPGA still has its buffer freed. */
static int fpga_tdma_btp_req_release(unsigned int minor, struct kapi_file *file) {
    (void)minor;
    (void)file;
    /* From here on requests are neither counted nor answered with fpga_activate_next_btp by this
       hook. */
    fpga_isr_btp_req = 0;
    fpga_release_exclusive(&btp_req.open);
    return 0;
}

static int fpga_tdma_btp_req_ioctl(struct kapi_file *file, unsigned int request,
                                   unsigned long arg) {
    (void)file;
    return accept_ioctl(request, FPGA_IOCTL_BTP_REQ_ACCEPT, arg);
}

static long fpga_tdma_btp_req_read(struct kapi_file *file, char __user *buffer,
                                   unsigned long count) {
    (void)file;
    return accept_read(buffer, count);
}

static unsigned int fpga_tdma_btp_req_poll(struct kapi_file *file, struct kapi_poll_table *table) {
    return event_poll(&btp_req, file, table);
}

struct fpga_ops fpga_tdma_btp_req_ops = {.open = fpga_tdma_btp_req_open,
                                         .release = fpga_tdma_btp_req_release,
                                         .ioctl = fpga_tdma_btp_req_ioctl,
                                         .read = fpga_tdma_btp_req_read,
                                         .poll = fpga_tdma_btp_req_poll};

void fpga_tdma_btp_req_init(void) { event_init(&btp_req); }
void fpga_tdma_btp_req_exit(void) {}

/* TDMA BTP table. */

static void fpga_tdma_btp_isr(unsigned long data) { (void)data; }

static int fpga_tdma_btp_open(unsigned int minor, struct kapi_file *file) {
    int result;

    (void)minor;
    fpga_open_pci_path();
    /* Tested before the exclusive open, so that failing with -ENODEV leaves nothing claimed that
       would need releasing. */
    if (!fpga_btp_table) return -ENODEV;
    result = fpga_open_exclusive(&fpga_tdma_btp_ops, &tdma_btp_open_state, file);
    if (result) return result;
    /* This hook does nothing; neither read, write nor poll on this device depends on it. */
    fpga_isr_btp = fpga_tdma_btp_isr;
    return 0;
}

static int fpga_tdma_btp_release(unsigned int minor, struct kapi_file *file) {
    (void)minor;
    (void)file;
    fpga_isr_btp = 0;
    fpga_release_exclusive(&tdma_btp_open_state);
    return 0;
}

static long fpga_tdma_btp_read(struct kapi_file *file, char __user *buffer, unsigned long count) {
    (void)file;
    if (!fpga_btp_table) return -ENODEV;
    return fpga_btp_data_slot_read(fpga_btp_table, buffer, count, 0);
}

static long fpga_tdma_btp_write(struct kapi_file *file, const char __user *buffer,
                                unsigned long count) {
    (void)file;
    if (!fpga_btp_table) return -ENODEV;
    return fpga_btp_data_slot_write(fpga_btp_table, buffer, count, 0);
}

/* Always writable and never readable, whatever the table holds, so a program must not wait here
   for POLLIN before reading. */
static unsigned int fpga_tdma_btp_poll(struct kapi_file *file, struct kapi_poll_table *table) {
    kapi_poll_wait(file, &tdma_btp_open_state.queue, table);
    return KAPI_POLLOUT | KAPI_POLLWRNORM;
}

struct fpga_ops fpga_tdma_btp_ops = {.open = fpga_tdma_btp_open,
                                     .release = fpga_tdma_btp_release,
                                     .read = fpga_tdma_btp_read,
                                     .write = fpga_tdma_btp_write,
                                     .poll = fpga_tdma_btp_poll};

void fpga_tdma_btp_init(void) { common_open_init(&tdma_btp_open_state); }
void fpga_tdma_btp_exit(void) {}
