/*
 * The PCI FPGA's one interrupt line: the handler acknowledges the status,
 * counts every bit and hands each event class to its tasklet, which calls
 * the hook an open device installed; in TDMA operation it also paces the
 * transmitter with the 1 ms tick. Counters are plain words, as the handler
 * is their only writer besides the /proc files.
 */
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"

#define PCI_ISR 0x10
#define PCI_IMR 0x14
#define PCI_IPR 0x18
#define PCI_BTP_INT 0x70

#define ENTRY_TX_SUBFRAME 32
#define ENTRY_TX_1MS 33
#define ENTRY_TX_FRAME 34

u32 fpga_isr_enabled;
u32 fpga_isr_count[FPGA_ISR_ENTRIES];
u32 fpga_tasklet_count[FPGA_ISR_ENTRIES];
u32 fpga_isr_calls;
u32 fpga_isr_empty_calls;
u32 fpga_isr_mask_mismatches;
int wake_up_time_in_ms;
static u32 fpga_accept_btp_flag;

fpga_isr_hook *fpga_isr_tx;
fpga_isr_hook *fpga_isr_rx1;
fpga_isr_hook *fpga_isr_rx2;
fpga_isr_hook *fpga_isr_btp;
fpga_isr_hook *fpga_isr_tx_sof;
fpga_isr_hook *fpga_isr_rx1_sof;
fpga_isr_hook *fpga_isr_rx2_sof;
fpga_isr_hook *fpga_isr_btp_req;
fpga_isr_hook *fpga_isr_freq_update_done;
fpga_isr_hook *fpga_isr_pointing;
fpga_isr_hook *fpga_isr_ms_timer;
fpga_isr_hook *fpga_isr_btp_rx;
fpga_isr_hook *fpga_isr_fp_rx;
fpga_isr_hook *fpga_isr_tx_1ms;
fpga_isr_hook *fpga_isr_frame;
fpga_isr_hook *fpga_isr_btp_done;
fpga_isr_hook *fpga_isr_tdma_tx_sof;

/* The 1 ms tick. */
static int tick_btp_request;
static int tick_frame_pending;
static u32 tick_window;
static u32 tick_sequence;
static int tick_ms;
static u32 tick_count;

static const char *const isr_names[FPGA_ISR_ENTRIES] = {
    "tx-dma-fifo-full",
    "tx-hdlc-err",
    "tx-dma-sync-err",
    "reserved-3",
    "tx-bd-err-irq",
    "tx-btp-bd-err-irq",
    "tx-bd-irq",
    "tx-sof",
    "rx1-bd-overrun",
    "rx1-buffer-rcvd",
    "rx1-fifo-overrun",
    "rx1-fifo-underrun",
    "rx2-bd-overrun",
    "rx2-buffer-rcvd",
    "rx2-fifo-overrun",
    "rx2-fifo-underrun",
    "tx-btp-bd-irq",
    "rx1-dma-hdlc-err",
    "rx1-sof",
    "rx2-sof",
    "subframe",
    "btp-req",
    "freq-update-complete",
    "pointing-ticks",
    "rx2-dma-tdma-err",
    "btp-update-err",
    "max-frame-err",
    "btp-rx-buf-rcvd",
    "btp-rx-bd-overrun",
    "fp-rx-buf-rcvd",
    "fp-rx-bd-overrun",
    "pci-irq",
    "tx-subframe",
    "tx-1ms-intr",
    "tx-frame",
};

static void run_hook(int entry, fpga_isr_hook *hook, unsigned long data) {
    fpga_tasklet_count[entry]++;
    if (hook) hook(data);
}

static void fpga_pci_tasklet_tx(unsigned long data) { run_hook(6, fpga_isr_tx, data); }
static void fpga_pci_tasklet_rx1(unsigned long data) { run_hook(9, fpga_isr_rx1, data); }
static void fpga_pci_tasklet_rx2(unsigned long data) { run_hook(13, fpga_isr_rx2, data); }
static void fpga_pci_tasklet_btp(unsigned long data) {
    fpga_isr_hook *next;

    run_hook(16, fpga_isr_btp, data);
    next = fpga_isr_tx_sof;
    if (next) next(data);
}
static void fpga_pci_tasklet_tdma_tx_sof(unsigned long data) { run_hook(7, 0, data); }
static void fpga_pci_tasklet_rx1_sof(unsigned long data) { run_hook(18, fpga_isr_rx1_sof, data); }
static void fpga_pci_tasklet_rx2_sof(unsigned long data) { run_hook(19, fpga_isr_rx2_sof, data); }
/* The FPGA asks for the next plan once it holds the one it was given, and
 * raises no completion of its own for a plan: the request completes the
 * plan before it, then applies the next. */
static void fpga_pci_tasklet_btp_req(unsigned long data) {
    fpga_isr_hook *next;

    run_hook(21, fpga_isr_btp_done, data);
    next = fpga_isr_btp_req;
    if (next) next(data);
}
static void fpga_pci_tasklet_freq_update_done(unsigned long data) {
    run_hook(22, fpga_isr_freq_update_done, data);
}
static void fpga_pci_tasklet_pointing(unsigned long data) {
    fpga_isr_hook *next;

    run_hook(23, fpga_isr_pointing, data);
    next = fpga_isr_ms_timer;
    if (next) next(data);
}
static void fpga_pci_tasklet_btp_rx(unsigned long data) { run_hook(27, fpga_isr_btp_rx, data); }
static void fpga_pci_tasklet_fp_rx(unsigned long data) { run_hook(29, fpga_isr_fp_rx, data); }
static void fpga_pci_tasklet_tx_1ms(unsigned long data) { run_hook(33, fpga_isr_tx_1ms, data); }
static void fpga_pci_tasklet_frame(unsigned long data) { run_hook(34, fpga_isr_frame, data); }

struct kapi_tasklet fpga_pci_interrupt_tx;
struct kapi_tasklet fpga_pci_interrupt_rx1;
struct kapi_tasklet fpga_pci_interrupt_rx2;
struct kapi_tasklet fpga_pci_interrupt_btp;
struct kapi_tasklet fpga_pci_interrupt_tdma_tx_sof;
struct kapi_tasklet fpga_pci_interrupt_rx1_sof;
struct kapi_tasklet fpga_pci_interrupt_rx2_sof;
struct kapi_tasklet fpga_pci_interrupt_btp_req;
struct kapi_tasklet fpga_pci_interrupt_freq_update_done;
struct kapi_tasklet fpga_pci_interrupt_pointing;
struct kapi_tasklet fpga_pci_interrupt_btp_rx;
struct kapi_tasklet fpga_pci_interrupt_fp_rx;
struct kapi_tasklet fpga_pci_interrupt_tx_1ms;
struct kapi_tasklet fpga_pci_interrupt_frame;

static const struct {
    struct kapi_tasklet *tasklet;
    kapi_tasklet_fn *func;
} fpga_tasklets[] = {
    {&fpga_pci_interrupt_tx, fpga_pci_tasklet_tx},
    {&fpga_pci_interrupt_rx1, fpga_pci_tasklet_rx1},
    {&fpga_pci_interrupt_rx2, fpga_pci_tasklet_rx2},
    {&fpga_pci_interrupt_btp, fpga_pci_tasklet_btp},
    {&fpga_pci_interrupt_tdma_tx_sof, fpga_pci_tasklet_tdma_tx_sof},
    {&fpga_pci_interrupt_rx1_sof, fpga_pci_tasklet_rx1_sof},
    {&fpga_pci_interrupt_rx2_sof, fpga_pci_tasklet_rx2_sof},
    {&fpga_pci_interrupt_btp_req, fpga_pci_tasklet_btp_req},
    {&fpga_pci_interrupt_freq_update_done, fpga_pci_tasklet_freq_update_done},
    {&fpga_pci_interrupt_pointing, fpga_pci_tasklet_pointing},
    {&fpga_pci_interrupt_btp_rx, fpga_pci_tasklet_btp_rx},
    {&fpga_pci_interrupt_fp_rx, fpga_pci_tasklet_fp_rx},
    {&fpga_pci_interrupt_tx_1ms, fpga_pci_tasklet_tx_1ms},
    {&fpga_pci_interrupt_frame, fpga_pci_tasklet_frame},
};
#define FPGA_TASKLETS (sizeof(fpga_tasklets) / sizeof(fpga_tasklets[0]))

void fpga_isr_reset(void) {
    unsigned int i;

    fpga_isr_enabled = 0;
    memset(fpga_isr_count, 0, sizeof(fpga_isr_count));
    memset(fpga_tasklet_count, 0, sizeof(fpga_tasklet_count));
    fpga_isr_calls = 0;
    fpga_isr_empty_calls = 0;
    fpga_isr_mask_mismatches = 0;
    wake_up_time_in_ms = 5;
    fpga_accept_btp_flag = 1;
    tick_btp_request = 0;
    tick_frame_pending = 0;
    tick_window = 0;
    tick_sequence = 0;
    tick_ms = 1;
    tick_count = 0;
    fpga_isr_tx = fpga_isr_rx1 = fpga_isr_rx2 = fpga_isr_btp = fpga_isr_tx_sof = 0;
    fpga_isr_rx1_sof = fpga_isr_rx2_sof = fpga_isr_btp_req = fpga_isr_freq_update_done = 0;
    fpga_isr_pointing = fpga_isr_ms_timer = fpga_isr_btp_rx = fpga_isr_fp_rx = 0;
    fpga_isr_tx_1ms = fpga_isr_frame = fpga_isr_btp_done = fpga_isr_tdma_tx_sof = 0;
    for (i = 0; i < FPGA_TASKLETS; i++)
        kapi_tasklet_init(fpga_tasklets[i].tasklet, fpga_tasklets[i].func, 0);
}

void fpga_isr_tasklets_kill(void) {
    unsigned int i;

    for (i = 0; i < FPGA_TASKLETS; i++) kapi_tasklet_kill(fpga_tasklets[i].tasklet);
}

void fpga_isr_enable(u32 bits) { fpga_isr_enabled |= bits; }
void fpga_isr_disable(u32 bits) { fpga_isr_enabled &= ~bits; }
u32 fpga_get_accept_btp_status(void) { return fpga_accept_btp_flag; }

/* The 1 ms transmit path runs in the interrupt itself. */
static void deliver(u32 window) { fpga_pci_tasklet_tx_1ms((unsigned long)window); }

static void tdma_tick(u32 btp_int) {
    kapi_tasklet_schedule(&fpga_pci_interrupt_pointing);
    kapi_tasklet_schedule(&fpga_pci_interrupt_btp_rx);
    kapi_tasklet_schedule(&fpga_pci_interrupt_fp_rx);
    if (tick_count & 1) kapi_tasklet_schedule(&fpga_pci_interrupt_rx1);
    if (tick_btp_request) {
        kapi_tasklet_schedule(&fpga_pci_interrupt_btp_req);
        tick_window++;
        tick_sequence = ((btp_int >> 16) + 1) & 15;
        tick_ms = 1;
        tick_btp_request = 0;
        deliver(btp_int | tick_window);
        tick_window = 0;
        tick_frame_pending = 1;
    } else {
        if (tick_frame_pending) {
            deliver(tick_window | (tick_sequence << 16));
            tick_frame_pending = 0;
        }
        if (tick_ms >= wake_up_time_in_ms) {
            tick_ms = 1;
            tick_window++;
            deliver(tick_window | (tick_sequence << 16));
        } else {
            tick_ms++;
        }
    }
    tick_count++;
}

static void tick(u32 btp_int) {
    if (mod_type == 1) {
        tdma_tick(btp_int);
    } else if (g_tx_mode == 1) {
        kapi_tasklet_schedule(&fpga_pci_interrupt_pointing);
        kapi_tasklet_schedule(&fpga_pci_interrupt_rx1);
        kapi_tasklet_schedule(&fpga_pci_interrupt_tx_1ms);
    } else {
        kapi_tasklet_schedule(&fpga_pci_interrupt_rx1);
        kapi_tasklet_schedule(&fpga_pci_interrupt_pointing);
    }
}

void fpga_isr_handler(int irq, void *cookie) {
    u32 btp_int, status, mask;
    int n;

    (void)irq;
    (void)cookie;
    btp_int = pci_port_get(PCI_BTP_INT);
    fpga_isr_calls++;
    status = pci_port_get(PCI_ISR);
    if (!status) {
        fpga_isr_empty_calls++;
        return;
    }
    mask = fpga_isr_enabled;
    pci_port_put(PCI_IMR, mask);
    pci_port_put(PCI_IPR, status);
    if (pci_port_get(PCI_IMR) != mask) fpga_isr_mask_mismatches++;

    if (status & (1u << 6)) kapi_tasklet_schedule(&fpga_pci_interrupt_tx);
    if (status & (1u << 7)) fpga_isr_count[ENTRY_TX_FRAME]++;
    if (status & ((1u << 8) | (1u << 9))) kapi_tasklet_schedule(&fpga_pci_interrupt_rx1);
    if (status & ((1u << 12) | (1u << 13))) kapi_tasklet_schedule(&fpga_pci_interrupt_rx2);
    if (status & (1u << 16)) kapi_tasklet_schedule(&fpga_pci_interrupt_btp);
    if (status & (1u << 18)) kapi_tasklet_schedule(&fpga_pci_interrupt_rx1_sof);
    if (status & (1u << 19)) kapi_tasklet_schedule(&fpga_pci_interrupt_rx2_sof);
    if (status & (1u << 21)) {
        tick_btp_request = 1;
        fpga_isr_count[21]++;
    }
    if (status & (1u << 23)) {
        fpga_isr_count[ENTRY_TX_1MS]++;
        tick(btp_int);
    }
    if (status & ((1u << 27) | (1u << 28))) kapi_tasklet_schedule(&fpga_pci_interrupt_btp_rx);
    if (status & (1u << 30)) kapi_tasklet_schedule(&fpga_pci_interrupt_fp_rx);
    if (status & (1u << 22)) kapi_tasklet_schedule(&fpga_pci_interrupt_freq_update_done);

    for (n = 0; n < 32; n++)
        if (status & (1u << n)) fpga_isr_count[n]++;
}

/* /proc/fpga/pci/interrupts */
static int fpga_isr_get(char *page, int size, void *context) {
    int length, i;

    (void)context;
    length = kapi_snprintf(page, (size_t)size,
                           "%-20s %9u %9u %9u\n"
                           "-------------------- --------- --------- ---------\n",
                           "pci-interrupts", fpga_isr_calls, fpga_isr_empty_calls,
                           fpga_isr_mask_mismatches);
    for (i = 0; i < FPGA_ISR_ENTRIES && length < size; i++) {
        if (!fpga_isr_count[i] && !isr_names[i]) continue;
        length += kapi_snprintf(page + length, (size_t)(size - length), "%-20s %9u %9u\n",
                                isr_names[i] ? isr_names[i] : "<unknown>", fpga_isr_count[i],
                                fpga_tasklet_count[i]);
    }
    if (length < size)
        length += kapi_snprintf(page + length, (size_t)(size - length),
                                "\nRX: Aggregation Count: %9u, DMA-Sync Error: %9u\n"
                                "TX: Aggregation Count: %9u, DMA-Sync Error: %9u\n",
                                fpga_rx_aggr, fpga_rx_sync, fpga_tx_aggr, fpga_tx_sync);
    return length < size ? length : size - 1;
}

static int fpga_isr_put(const char *text, unsigned long count, void *context) {
    u32 value;
    int i;

    (void)context;
    if (common_proc_ston(text, 0, &value)) return -EINVAL;
    for (i = 0; i < FPGA_ISR_ENTRIES; i++) {
        fpga_isr_count[i] = value;
        fpga_tasklet_count[i] = value;
    }
    return (int)count;
}

static struct common_entry fpga_isr_table[] = {
    {{fpga_isr_get, fpga_isr_put}, 0, "interrupts", 0},
    {{0, 0}, 0, 0, 0},
};

int fpga_isr_proc_create(void) {
    return common_proc_table_create("/proc/fpga/pci/", fpga_isr_table, 0);
}

void fpga_isr_proc_remove(void) { common_proc_table_remove("/proc/fpga/pci/", fpga_isr_table); }

/* /proc/fpga/pci/interrupt/NAME */
static int isr_get_word(char *page, int size, void *context) {
    return common_proc_ntos(page, size, "%u\n", *(u32 *)context);
}

static int isr_put_word(const char *text, unsigned long count, void *context) {
    u32 value;

    if (common_proc_ston(text, 0, &value)) return -EINVAL;
    *(u32 *)context = value;
    return (int)count;
}

#define ISR_ENTRY(n, name) \
    { {isr_get_word, isr_put_word}, &fpga_isr_count[n], name, 0 }
static struct common_entry isr_table[] = {
    ISR_ENTRY(0, "tx-dma-fifo-full"),
    ISR_ENTRY(1, "tx-hdlc-err"),
    ISR_ENTRY(2, "tx-dma-sync-err"),
    ISR_ENTRY(3, "reserved-3"),
    ISR_ENTRY(4, "tx-bd-err-irq"),
    ISR_ENTRY(5, "tx-btp-bd-err-irq"),
    ISR_ENTRY(6, "tx-bd-irq"),
    ISR_ENTRY(7, "tx-sof"),
    ISR_ENTRY(8, "rx1-bd-overrun"),
    ISR_ENTRY(9, "rx1-buffer-rcvd"),
    ISR_ENTRY(10, "rx1-fifo-overrun"),
    ISR_ENTRY(11, "rx1-fifo-underrun"),
    ISR_ENTRY(12, "rx2-bd-overrun"),
    ISR_ENTRY(13, "rx2-buffer-rcvd"),
    ISR_ENTRY(14, "rx2-fifo-overrun"),
    ISR_ENTRY(15, "rx2-fifo-underrun"),
    ISR_ENTRY(16, "tx-btp-bd-irq"),
    ISR_ENTRY(17, "rx1-dma-hdlc-err"),
    ISR_ENTRY(18, "rx1-sof"),
    ISR_ENTRY(19, "rx2-sof"),
    ISR_ENTRY(20, "subframe"),
    ISR_ENTRY(21, "btp-req"),
    ISR_ENTRY(22, "freq-update-complete"),
    ISR_ENTRY(23, "pointing-ticks"),
    ISR_ENTRY(24, "rx2-dma-tdma-err"),
    ISR_ENTRY(25, "btp-update-err"),
    ISR_ENTRY(26, "max-frame-err"),
    ISR_ENTRY(27, "btp-rx-buf-rcvd"),
    ISR_ENTRY(28, "btp-rx-bd-overrun"),
    ISR_ENTRY(29, "fp-rx-buf-rcvd"),
    ISR_ENTRY(30, "fp-rx-bd-overrun"),
    ISR_ENTRY(31, "pci-irq"),
    ISR_ENTRY(32, "tx-subframe"),
    ISR_ENTRY(33, "tx-1ms-intr"),
    ISR_ENTRY(34, "tx-frame"),
    {{0, 0}, 0, 0, 0},
};

int isr_proc_create(void) {
    return common_proc_table_create("/proc/fpga/pci/interrupt/", isr_table, 0);
}

void isr_proc_remove(void) { common_proc_table_remove("/proc/fpga/pci/interrupt/", isr_table); }

/* /proc/fpga/pci/imr: the number joins the enabled sources; the handler
 * writes them at the next interrupt. */
int pci_proc_put_imr(const char *text, unsigned long count, void *context) {
    u32 value;

    (void)context;
    if (common_proc_ston(text, 0, &value)) return -EINVAL;
    fpga_isr_enable(value);
    kapi_printk("<4>\nIMR set to 0x%x\n", value);
    return (int)count;
}

/* btp/sync-msg-word-offset: talvor writes the value as one byte. */
int proc_get_int(char *page, int size, void *context) {
    return common_proc_ntos(page, size, "%u\n", port_get(context));
}

int proc_put_int(const char *text, unsigned long count, void *context) {
    if (count) port_put(context, (u8)text[0]);
    return (int)count;
}
