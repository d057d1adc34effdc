/*
 * The MCD path's interrupts: line 26, shared, three of its sources turned
 * into event flags that user space collects by poll and read on its minor,
 * and the counters and /proc files of the line.
 */
#include "kernel/fpga/fpga.h"

#define MCD_IRQ 26
#define MCD_SOURCES 7
#define MCD_COOKIE 0xABADCAFEu
#define MCD_FEC_OVERFLOW 0x1u
#define MCD_BUFFER_OVERRUN 0x2u
#define MCD_MISSED_EOP 0x10u

/*
 * The MCD platform's interrupt registers are not known: these stand-in words
 * of the board-control window (acknowledge, mask, status) take their place,
 * and nothing is touched while that window is not mapped.
 */
static u32 mcd_int_port_get(u32 offset) {
    struct kapi_iomem window = fpga_platform_rec->extra->brd_ctrl;

    if (!kapi_iomem_is_set(window)) return 0;
    return fpga_io_get32(window, offset);
}

static void mcd_int_port_put(u32 offset, u32 value) {
    struct kapi_iomem window = fpga_platform_rec->extra->brd_ctrl;

    if (kapi_iomem_is_set(window)) fpga_io_put32(window, offset, value);
}

static const struct common_port mcd_int_port = {mcd_int_port_get, mcd_int_port_put};
static struct common_reg mcd_int_regs[3] = {
    {&mcd_int_port, MCD_INT_ACK_OFFSET, 0, 0, 0xffffffff, 0},
    {&mcd_int_port, MCD_INT_MASK_OFFSET, 0, 0xffffffff, 0xffffffff, 0},
    {&mcd_int_port, MCD_INT_STATUS_OFFSET, 0, 0xffffffff, 0, 0},
};
struct common_field g_mcd_int_access_regs[3] = {
    {&mcd_int_regs[0], 0xffffffff, 0},
    {&mcd_int_regs[1], 0xffffffff, 0},
    {&mcd_int_regs[2], 0xffffffff, 0},
};
#define MCD_ACK (&g_mcd_int_access_regs[0])
#define MCD_MASK (&g_mcd_int_access_regs[1])
#define MCD_STATUS (&g_mcd_int_access_regs[2])

static u32 g_unique_interrupt_word = MCD_COOKIE;
u32 mcd_isr_count[MCD_SOURCES];
u32 mcd_tasklet_count[MCD_SOURCES];
u32 mcd_isr_calls;
u32 mcd_isr_empty_calls;
u32 mcd_isr_mask_mismatches;
static u32 mcd_isr_mask;
static u32 mcd_flag_fec_overflow;
static u32 mcd_flag_buffer_overrun;
static u32 mcd_flag_missed_eop;
static u32 s_mcd_fgpa_interrupt_status;
static struct common_open_state mcd_open_state;
static struct kapi_wait_queue mcd_read_queue;
static struct kapi_tasklet mcd_tasklet_fec;
static struct kapi_tasklet mcd_tasklet_overrun;
static struct kapi_tasklet mcd_tasklet_eop;

static const char *const mcd_isr_names[MCD_SOURCES] = {
    "fec-overflow", "buffer-overrun", "bd-overrun",  "fifo-underrun",
    "missed-eop",   "rx-dma-pkt-err", "max-len-err",
};

void mcd_fpga_tasklet_fec_overflow(unsigned long data) {
    (void)data;
    mcd_flag_fec_overflow = 1;
    mcd_tasklet_count[0]++;
}

void mcd_fpga_tasklet_buffer_overrun(unsigned long data) {
    (void)data;
    mcd_flag_buffer_overrun = 1;
    mcd_tasklet_count[1]++;
}

void mcd_fpga_tasklet_missed_eop(unsigned long data) {
    (void)data;
    mcd_flag_missed_eop = 1;
    mcd_tasklet_count[4]++;
}

void mcd_fpga_isr_handler(int irq, void *cookie) {
    u32 status;

    (void)irq;
    mcd_isr_calls++;
    status = port_get(MCD_STATUS);
    (void)port_get(MCD_MASK);
    if (!status || cookie != &g_unique_interrupt_word) {
        mcd_isr_empty_calls++;
        return;
    }
    port_put(MCD_MASK, mcd_isr_mask);
    if (port_get(MCD_MASK) != mcd_isr_mask) mcd_isr_mask_mismatches++;
    if (status & MCD_FEC_OVERFLOW) {
        mcd_isr_count[0]++;
        status &= ~MCD_FEC_OVERFLOW;
        kapi_tasklet_schedule(&mcd_tasklet_fec);
    }
    if (status & MCD_MISSED_EOP) {
        mcd_isr_count[4]++;
        status &= ~MCD_MISSED_EOP;
        kapi_tasklet_schedule(&mcd_tasklet_eop);
    }
    if (status & MCD_BUFFER_OVERRUN) {
        mcd_isr_count[1]++;
        status &= ~MCD_BUFFER_OVERRUN;
        kapi_tasklet_schedule(&mcd_tasklet_overrun);
    }
    port_put(MCD_ACK, status);
}

/* A flag the tasklet sets between the test and the clear is not lost. */
static u32 take_flag(u32 *flag, u32 bit) {
    unsigned long flags = kapi_irq_save();
    u32 set = *flag;

    *flag = 0;
    kapi_irq_restore(flags);
    return set ? bit : 0;
}

u32 mcd_fpga_get_interrupt_status(void) {
    return take_flag(&mcd_flag_fec_overflow, MCD_FEC_OVERFLOW) |
           take_flag(&mcd_flag_missed_eop, MCD_MISSED_EOP) |
           take_flag(&mcd_flag_buffer_overrun, MCD_BUFFER_OVERRUN);
}

u32 mcd_fpga_isr_mask_get(void) { return port_get(MCD_MASK); }

u32 mcd_fpga_isr_mask_set(u32 mask) {
    mcd_isr_mask = mask;
    port_put(MCD_MASK, mask);
    return port_get(MCD_MASK);
}

void mcd_fpga_isr_enable(u32 bits) { mcd_isr_mask |= bits; }
void mcd_fpga_isr_disable(u32 bits) { mcd_isr_mask &= ~bits; }

static int mcd_fpga_interrupts_open(unsigned int minor, struct kapi_file *file) {
    (void)minor;
    return fpga_open_exclusive(&mcd_fpga_interrupts_ops, &mcd_open_state, file);
}

static int mcd_fpga_interrupts_release(unsigned int minor, struct kapi_file *file) {
    (void)minor;
    (void)file;
    fpga_release_exclusive(&mcd_open_state);
    return 0;
}

static int mcd_fpga_interrupts_ioctl(struct kapi_file *file, unsigned int request,
                                     unsigned long arg) {
    (void)file;
    switch (request) {
        case FPGA_IOCTL_GET_INT_MASK:
            return (int)mcd_fpga_isr_mask_get();
        case FPGA_IOCTL_SET_INT_MASK:
            return (int)mcd_fpga_isr_mask_set((u32)arg);
        default:
            return -ENOTTY;
    }
}

/* What a poll collects is kept until a read takes it: events of two polls
 * without a read between are all reported. A buffer too short for the word
 * takes nothing: the word is never stored past what the caller gave. */
static long mcd_fpga_interrupts_read(struct kapi_file *file, char __user *buffer,
                                     unsigned long count) {
    u8 word[4];

    (void)file;
    if (count < sizeof(word)) return -EINVAL;
    kapi_put_be32(word, s_mcd_fgpa_interrupt_status);
    if (kapi_copy_to_user(buffer, word, sizeof(word))) return -EFAULT;
    s_mcd_fgpa_interrupt_status = 0;
    return 4;
}

static unsigned int mcd_fpga_interrupts_poll(struct kapi_file *file,
                                             struct kapi_poll_table *table) {
    s_mcd_fgpa_interrupt_status |= mcd_fpga_get_interrupt_status();
    kapi_poll_wait(file, &mcd_open_state.queue, table);
    kapi_poll_wait(file, &mcd_read_queue, table);
    return s_mcd_fgpa_interrupt_status ? KAPI_POLLIN | KAPI_POLLRDNORM : 0;
}

struct fpga_ops mcd_fpga_interrupts_ops = {.open = mcd_fpga_interrupts_open,
                                           .release = mcd_fpga_interrupts_release,
                                           .ioctl = mcd_fpga_interrupts_ioctl,
                                           .read = mcd_fpga_interrupts_read,
                                           .poll = mcd_fpga_interrupts_poll};

/* /proc/fpga/mcd/ */
static int mcd_fpga_isr_get(char *page, int size, void *context) {
    int length, i;

    (void)context;
    length = kapi_snprintf(page, (size_t)size,
                           "%-20s %9u %9u %9u\n"
                           "-------------------- --------- --------- ---------\n",
                           "mcd-interrupts", mcd_isr_calls, mcd_isr_empty_calls,
                           mcd_isr_mask_mismatches);
    for (i = 0; i < MCD_SOURCES && length < size; i++) {
        if (!mcd_isr_count[i] && !mcd_isr_names[i]) continue;
        length += kapi_snprintf(page + length, (size_t)(size - length), "%-20s %9u %9u\n",
                                mcd_isr_names[i] ? mcd_isr_names[i] : "<unknown>", mcd_isr_count[i],
                                mcd_tasklet_count[i]);
    }
    return length < size ? length : size - 1;
}

static int mcd_fpga_isr_put(const char *text, unsigned long count, void *context) {
    u32 value;
    int i;

    (void)context;
    if (common_proc_ston(text, 0, &value)) return -EINVAL;
    for (i = 0; i < MCD_SOURCES; i++) {
        mcd_isr_count[i] = value;
        mcd_tasklet_count[i] = value;
    }
    return (int)count;
}

static int mcd_isr_get_word(char *page, int size, void *context) {
    return common_proc_ntos(page, size, "%u\n", *(u32 *)context);
}

static int mcd_isr_put_word(const char *text, unsigned long count, void *context) {
    u32 value;

    if (common_proc_ston(text, 0, &value)) return -EINVAL;
    *(u32 *)context = value;
    return (int)count;
}

static struct common_entry mcd_isr_table[] = {
    {{mcd_fpga_isr_get, mcd_fpga_isr_put}, 0, "mcd-interrupts", 0},
    {{0, 0}, 0, 0, 0},
};

#define MCD_ENTRY(n, name) \
    { {mcd_isr_get_word, mcd_isr_put_word}, &mcd_isr_count[n], name, 0 }
static struct common_entry mcd_isr_source_table[] = {
    MCD_ENTRY(0, "fec-overflow"), MCD_ENTRY(1, "buffer-overrun"),
    MCD_ENTRY(2, "bd-overrun"),   MCD_ENTRY(3, "fifo-underrun"),
    MCD_ENTRY(4, "missed-eop"),   MCD_ENTRY(5, "rx-dma-pkt-err"),
    MCD_ENTRY(6, "max-len-err"),  {{0, 0}, 0, 0, 0},
};

static int mcd_isr_proc_create(void) {
    int result = common_proc_table_create("/proc/fpga/mcd/", mcd_isr_table, 0);

    if (!result)
        result = common_proc_table_create("/proc/fpga/mcd/interrupt/", mcd_isr_source_table, 0);
    return result;
}

static void mcd_isr_proc_remove(void) {
    common_proc_table_remove("/proc/fpga/mcd/interrupt/", mcd_isr_source_table);
    common_proc_table_remove("/proc/fpga/mcd/", mcd_isr_table);
}

int mcd_fpga_interrupts_init(void) {
    int i;

    for (i = 0; i < MCD_SOURCES; i++) mcd_isr_count[i] = mcd_tasklet_count[i] = 0;
    mcd_isr_calls = mcd_isr_empty_calls = mcd_isr_mask_mismatches = 0;
    mcd_isr_mask = 0;
    mcd_flag_fec_overflow = mcd_flag_buffer_overrun = mcd_flag_missed_eop = 0;
    s_mcd_fgpa_interrupt_status = 0;
    common_open_init(&mcd_open_state);
    kapi_wait_queue_init(&mcd_read_queue);
    kapi_tasklet_init(&mcd_tasklet_fec, mcd_fpga_tasklet_fec_overflow, 0);
    kapi_tasklet_init(&mcd_tasklet_overrun, mcd_fpga_tasklet_buffer_overrun, 0);
    kapi_tasklet_init(&mcd_tasklet_eop, mcd_fpga_tasklet_missed_eop, 0);
    port_put(MCD_MASK, 0);
    if (kapi_request_shared_irq(MCD_IRQ, mcd_fpga_isr_handler, FPGA_NAME,
                                &g_unique_interrupt_word)) {
        kapi_printk("<4>fpga: IRQ #%u is unavailable.\n", MCD_IRQ);
        return -ENODEV;
    }
    if (mcd_isr_proc_create()) {
        mcd_isr_proc_remove();
        kapi_free_irq(MCD_IRQ, &g_unique_interrupt_word);
        return -ENOMEM;
    }
    return 0;
}

void mcd_fpga_interrupts_exit(void) {
    port_put(MCD_MASK, 0);
    kapi_free_irq(MCD_IRQ, &g_unique_interrupt_word);
    kapi_tasklet_kill(&mcd_tasklet_fec);
    kapi_tasklet_kill(&mcd_tasklet_overrun);
    kapi_tasklet_kill(&mcd_tasklet_eop);
    mcd_isr_proc_remove();
}
