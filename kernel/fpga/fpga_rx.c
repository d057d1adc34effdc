/*
 * The five receive devices: frames of a receive ring by read, or the ring
 * mapped into user space and its fills told by poll. One family, differing in
 * ring, hook slot, interrupt bit and how a wake-up is remembered.
 */
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"

struct rx_dev {
    struct fpga_ops *ops;
    struct fpga_dma_ring **ring;
    fpga_isr_hook **slot;
    fpga_isr_hook *wake_copy;
    fpga_isr_hook *wake_mapped;
    u32 enable_bit;
    int counts;   /* the ready indicator counts wake-ups, else it is a flag */
    int oob_read; /* out-of-band frames first when read_oob_first is set */
    int scpc_empty;
    struct common_open_state open;
    struct kapi_wait_queue read_queue;
    u32 events;
    u32 ready;
    struct fpga_mmap_args args;
};

/* A reader's wait: each sleeper keeps its own snapshot. */
struct rx_wait {
    struct rx_dev *dev;
    u32 snapshot;
};

static int events_moved(void *data) {
    struct rx_wait *wait = data;

    return wait->dev->events != wait->snapshot;
}

static void rx_wake(struct rx_dev *dev, int mapped) {
    if (mapped) {
        if (dev->counts)
            dev->ready++;
        else
            dev->ready = 1;
    }
    dev->events++;
    kapi_wake_up(&dev->read_queue);
}

static void rx_init(struct rx_dev *dev) {
    common_open_init(&dev->open);
    kapi_wait_queue_init(&dev->read_queue);
    dev->events = 0;
    dev->ready = 0;
    memset(&dev->args, 0, sizeof(dev->args));
}

static int rx_open(struct rx_dev *dev, struct kapi_file *file) {
    int result;

    fpga_open_pci_path();
    if (!*dev->ring) return -ENODEV;
    result = fpga_open_exclusive(dev->ops, &dev->open, file);
    if (result) return result;
    *dev->slot = g_mmap_fpga ? dev->wake_mapped : dev->wake_copy;
    return 0;
}

static int rx_release(struct rx_dev *dev) {
    *dev->slot = 0;
    fpga_release_exclusive(&dev->open);
    return 0;
}

static long rx_read(struct rx_dev *dev, struct kapi_file *file, char __user *buffer,
                    unsigned long length) {
    struct fpga_dma_ring *ring;
    struct rx_wait wait;
    int n;

    wait.dev = dev;
    for (;;) {
        ring = *dev->ring;
        if (!ring) return -ENODEV;
        wait.snapshot = dev->events;
        if (dev->oob_read && g_read_oob_first)
            n = fpga_scpc_dma_ring_read(ring, buffer, (u32)length, &fpga_scpc_rx_head,
                                        &fpga_scpc_rx_oob_index);
        else
            n = fpga_dma_ring_read(ring, buffer, (u32)length);
        if (n < 0) return n;
        if (n > 0) {
            fpga_isr_enable(1u << dev->enable_bit);
            return n;
        }
        if (kapi_file_nonblock(file)) return -EAGAIN;
        /* A wake-up since the snapshot: read again before sleeping. */
        if (dev->events != wait.snapshot) continue;
        if (kapi_wait_event(&dev->read_queue, events_moved, &wait)) return -ERESTARTSYS;
    }
}

static unsigned int rx_poll(struct rx_dev *dev, struct kapi_file *file,
                            struct kapi_poll_table *table) {
    struct fpga_dma_ring *ring = *dev->ring;
    unsigned long flags;
    int readable = 0;

    kapi_poll_wait(file, &dev->open.queue, table);
    kapi_poll_wait(file, &dev->read_queue, table);
    if (g_mmap_fpga) {
        flags = kapi_irq_save();
        if (dev->ready) {
            /* The tick wakes receive 1 every millisecond or two, frames or
             * none, and the reader takes every filled descriptor at one
             * report: wake-ups over a ring with nothing left to take are
             * spent here, or the reader would wake for each of them, and
             * without end once they pile up faster than it polls. */
            readable = ring && fpga_dma_ring_any_filled(ring);
            if (readable && dev->counts)
                dev->ready--;
            else
                dev->ready = 0;
        }
        kapi_irq_restore(flags);
    } else if (ring) {
        readable = dev->scpc_empty ? !fpga_scpc_dma_ring_empty(ring) : !fpga_dma_ring_empty(ring);
    }
    return readable ? KAPI_POLLIN | KAPI_POLLRDNORM : 0;
}

static int rx_ioctl(struct rx_dev *dev, unsigned int request, unsigned long arg) {
    struct fpga_dma_ring *ring = *dev->ring;
    void __user *user = (void __user *)arg;
    u8 record[FPGA_MAP_SIZE];
    u32 words[5];
    int i;
    u8 info[FPGA_RING_INFO_SIZE];

    if (request == FPGA_IOCTL_MAP_RING) {
        /* Big-endian words, byte by byte, whatever the host's order. */
        if (kapi_copy_from_user(record, user, FPGA_MAP_SIZE)) return -EFAULT;
        for (i = 0; i < 5; i++) words[i] = kapi_get_be32(record + 4 * i);
        dev->args.flags = words[0];
        dev->args.kind = words[1];
        dev->args.ring = words[2];
        dev->args.reserved = words[3];
        dev->args.bus_address = words[4];
        if (ring && dev->args.flags == FPGA_AREA_DESCRIPTORS)
            dev->args.bus_address = ring->bds_bus_copy;
        else if (ring && dev->args.flags == FPGA_AREA_BUFFERS)
            dev->args.bus_address = ring->buffer_bus;
        kapi_put_be32(record + FPGA_MAP_OFFSET, dev->args.bus_address);
        if (kapi_copy_to_user(user, record, FPGA_MAP_SIZE)) return -EFAULT;
        return 0;
    }
    if (request == FPGA_IOCTL_RING_INFO) {
        if (!ring) return -ENODEV;
        memset(info, 0, sizeof(info));
        kapi_put_be16(info + FPGA_RING_INFO_BUFFER_SIZE,
                      (u16)(ring->buffer_area ? ring->stride : 0));
        kapi_put_be16(info + FPGA_RING_INFO_COUNT, (u16)ring->size);
        kapi_put_be16(info + FPGA_RING_INFO_RINGS, 1);
        if (kapi_user_writable(user, sizeof(info)) || kapi_copy_to_user(user, info, sizeof(info)))
            return -EFAULT;
        return 0;
    }
    return -ENOTTY;
}

static int rx_mmap(struct rx_dev *dev, struct kapi_file *file, struct kapi_vma *vma) {
    return fpga_mmap_all(file, vma, &dev->args, *dev->ring);
}

/* The members: each device's functions by its own names, over its record. */
#define RX_DEVICE(prefix, ring_, slot_, bit, counts_, oob, scpc_empty_)                            \
    static struct rx_dev prefix##_dev;                                                             \
    static void prefix##_isr(unsigned long data) {                                                 \
        (void)data;                                                                                \
        rx_wake(&prefix##_dev, 0);                                                                 \
    }                                                                                              \
    static void prefix##_isr1(unsigned long data) {                                                \
        (void)data;                                                                                \
        rx_wake(&prefix##_dev, 1);                                                                 \
    }                                                                                              \
    static int prefix##_open(unsigned int minor, struct kapi_file *file) {                         \
        (void)minor;                                                                               \
        return rx_open(&prefix##_dev, file);                                                       \
    }                                                                                              \
    static int prefix##_release(unsigned int minor, struct kapi_file *file) {                      \
        (void)minor;                                                                               \
        (void)file;                                                                                \
        return rx_release(&prefix##_dev);                                                          \
    }                                                                                              \
    static int prefix##_ioctl(struct kapi_file *file, unsigned int request, unsigned long arg) {   \
        (void)file;                                                                                \
        return rx_ioctl(&prefix##_dev, request, arg);                                              \
    }                                                                                              \
    static long prefix##_read(struct kapi_file *file, char __user *buffer, unsigned long length) { \
        return rx_read(&prefix##_dev, file, buffer, length);                                       \
    }                                                                                              \
    static unsigned int prefix##_poll(struct kapi_file *file, struct kapi_poll_table *table) {     \
        return rx_poll(&prefix##_dev, file, table);                                                \
    }                                                                                              \
    static int prefix##_mmap(struct kapi_file *file, struct kapi_vma *vma) {                       \
        return rx_mmap(&prefix##_dev, file, vma);                                                  \
    }                                                                                              \
    struct fpga_ops prefix##_ops = {prefix##_open,                                                 \
                                    prefix##_release,                                              \
                                    prefix##_ioctl,                                                \
                                    prefix##_read,                                                 \
                                    0,                                                             \
                                    0,                                                             \
                                    prefix##_poll,                                                 \
                                    0,                                                             \
                                    prefix##_mmap,                                                 \
                                    0};                                                            \
    static struct rx_dev prefix##_dev = {.ops = &prefix##_ops,                                     \
                                         .ring = &ring_,                                           \
                                         .slot = &slot_,                                           \
                                         .wake_copy = prefix##_isr,                                \
                                         .wake_mapped = prefix##_isr1,                             \
                                         .enable_bit = bit,                                        \
                                         .counts = counts_,                                        \
                                         .oob_read = oob,                                          \
                                         .scpc_empty = scpc_empty_};                               \
    void prefix##_init(void) { rx_init(&prefix##_dev); }                                           \
    void prefix##_exit(void) {}

RX_DEVICE(fpga_scpc_rx1, fpga_rx1_ring, fpga_isr_rx1, 8, 1, 1, 1)
RX_DEVICE(fpga_scpc_rx2, fpga_rx2_ring, fpga_isr_rx2, 12, 0, 0, 0)
RX_DEVICE(fpga_scpc_btp_rx, fpga_btp_rx_ring, fpga_isr_btp_rx, 28, 0, 0, 0)
RX_DEVICE(fpga_tdma_rx1, fpga_rx1_ring, fpga_isr_rx1, 8, 1, 0, 0)
/* Receive 2 throughout: its ring, its hook slot, its bit. */
RX_DEVICE(fpga_tdma_rx2, fpga_rx2_ring, fpga_isr_rx2, 12, 1, 0, 0)

int pci_proc_get_scpc_rx1_ring_debug(char *page, int size, void *context) {
    int n;

    (void)context;
    n = kapi_snprintf(page, (size_t)size, "%9s %9s\n ---------  ---------\n", "  NXT DATA ",
                      "  NEXT BTP");
    if (n < 0 || n >= size) return n < 0 ? 0 : size;
    n += kapi_snprintf(page + n, (size_t)(size - n), " %9d %9d\n", (int)fpga_scpc_rx_head,
                       (int)fpga_scpc_rx_oob_index);
    return n < size ? n : size;
}

int pci_proc_put_scpc_rx1_ring_debug(const char *text, unsigned long count, void *context) {
    (void)text;
    (void)context;
    return (int)count;
}
