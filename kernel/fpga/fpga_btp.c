/*
 * The BTP and frequency tables' double buffers in coherent memory of the PCI
 * FPGA, made and released with the rings. The main program fills one buffer
 * of each ahead of time; the FPGA's request picks the buffers to apply and
 * its completions free them again.
 */
#include "kernel/fpga/fpga.h"

#define BTP_AREA 4096u
#define BTP_SLOT 2048u
#define FREQ_AREA 512u
#define FREQ_SLOT 256u

struct fpga_btp_table *fpga_btp_table;
struct fpga_freq_table *fpga_freq_table;
int fpga_btp_freq_init;
int fpga_btp_slot_init;

#define FREQ_NO_SEQ 0x80000000u

/* Module-wide: the flags and counters outlive a detach. */
u32 btp_curr_inx;
u32 freq_curr_inx;
u32 gBtpSlotInx;
u32 gFreqInx;
u32 btp_available;
u32 freq_available;
u32 btp_put_to_port;
u32 freq_put_to_port;
u32 btp_purge_needed;
u32 freq_purge_needed;
u16 debug_last_seq_num_from_fw;
u16 debug_last_seq_num_from_talvor;
u16 debug_last_seq_num_applied;
u32 debug_btp_unavailable_count;
u32 debug_btp_count_to_fw;
u32 debug_btp_applied_from_talvor_count;
u32 debug_btp_update_complete_count;
u16 debug_freq_last_seq_num_from_fw;
u32 debug_freq_last_seq_num_from_talvor;
u16 debug_freq_last_seq_num_applied;
u32 debug_freq_unavailable_count;
u32 debug_freq_count_to_fw;
u32 debug_freq_applied_from_talvor_count;
u32 debug_freq_update_complete_count;
u32 debug_freq_no_seq_num_count;

void fpga_btp_reset(void) {
    btp_curr_inx = freq_curr_inx = 0;
    gBtpSlotInx = gFreqInx = 0;
    btp_available = freq_available = 0;
    btp_put_to_port = freq_put_to_port = 0;
    btp_purge_needed = freq_purge_needed = 0;
    debug_last_seq_num_from_fw = debug_last_seq_num_from_talvor = 0;
    debug_last_seq_num_applied = 0;
    debug_btp_unavailable_count = debug_btp_count_to_fw = 0;
    debug_btp_applied_from_talvor_count = debug_btp_update_complete_count = 0;
    debug_freq_last_seq_num_from_fw = 0;
    debug_freq_last_seq_num_from_talvor = 0;
    debug_freq_last_seq_num_applied = 0;
    debug_freq_unavailable_count = debug_freq_count_to_fw = 0;
    debug_freq_applied_from_talvor_count = debug_freq_update_complete_count = 0;
    debug_freq_no_seq_num_count = 0;
    fpga_btp_freq_init = 0;
}

struct fpga_btp_table *fpga_btp_table_create(struct kapi_pci_dev *pdev) {
    struct fpga_btp_table *table = kapi_kmalloc(sizeof(*table));
    int i;

    if (!table) return 0;
    memset(table, 0, sizeof(*table));
    table->pdev = pdev;
    table->area = kapi_dma_alloc_coherent(pdev, BTP_AREA, &table->area_bus);
    if (!table->area) {
        kapi_kfree(table);
        return 0;
    }
    memset(table->area, 0, BTP_AREA);
    for (i = 0; i < 2; i++) {
        table->slot[i].data = table->area + BTP_SLOT * (u32)i;
        table->slot[i].bus = table->area_bus + BTP_SLOT * (u32)i;
        table->slot[i].length = 0;
        table->slot[i].free = 1;
    }
    return table;
}

void fpga_btp_table_destroy(struct fpga_btp_table *table) {
    kapi_dma_free_coherent(table->pdev, BTP_AREA, table->area, table->area_bus);
    kapi_kfree(table);
}

struct fpga_freq_table *fpga_freq_table_create(struct kapi_pci_dev *pdev) {
    struct fpga_freq_table *table = kapi_kmalloc(sizeof(*table));
    int i;

    if (!table) return 0;
    memset(table, 0, sizeof(*table));
    table->pdev = pdev;
    table->area = kapi_dma_alloc_coherent(pdev, FREQ_AREA, &table->area_bus);
    if (!table->area) {
        kapi_kfree(table);
        return 0;
    }
    memset(table->area, 0, FREQ_AREA);
    for (i = 0; i < 2; i++) {
        table->slot[i].data = table->area + FREQ_SLOT * (u32)i;
        table->slot[i].bus = table->area_bus + FREQ_SLOT * (u32)i;
        table->slot[i].seq = 0;
        table->slot[i].free = 1;
    }
    return table;
}

void fpga_freq_table_destroy(struct fpga_freq_table *table) {
    kapi_dma_free_coherent(table->pdev, FREQ_AREA, table->area, table->area_bus);
    kapi_kfree(table);
}

static void take_one(u32 *available) {
    if (*available) *available -= 1;
}

static int copy_in(void *to, const void *from, unsigned long count, int from_kernel) {
    if (from_kernel) {
        memcpy(to, from, count);
        return 0;
    }
    return kapi_copy_from_user(to, (const void __user *)from, count) ? -EFAULT : 0;
}

static int copy_out(void *to, const void *from, unsigned long count, int to_kernel) {
    if (to_kernel) {
        memcpy(to, from, count);
        return 0;
    }
    return kapi_copy_to_user((void __user *)to, from, count) ? -EFAULT : 0;
}

/*
 * The buffer the next write fills. The one the FPGA was given is never
 * written before its completion, since it may still be reading it: the
 * other one is overwritten instead, filled or not.
 */
static u32 writer_slot(u32 *curr, u16 free0, u16 free1, u32 active, u32 pending) {
    u32 inx = *curr;

    if (!(inx ? free1 : free0)) inx = 1 - inx;
    if (pending && inx == active) inx = 1 - inx;
    *curr = inx;
    return inx;
}

u16 GetExpectedBtpSeqNum(void) { return (u16)port_get(&pci_f_btp_expected_seq_num); }

int fpga_btp_data_slot_write(struct fpga_btp_table *table, const void *source, unsigned long length,
                             int source_is_kernel) {
    struct fpga_btp_slot *slot;
    u32 inx;
    int was_free;

    if (length & 1) return -EINVAL;
    if (length > BTP_SLOT) return -ENOSPC;
    if (btp_purge_needed) {
        table->slot[0].free = 1;
        table->slot[1].free = 1;
        btp_purge_needed = 0;
        btp_curr_inx = 0;
    }
    inx = writer_slot(&btp_curr_inx, table->slot[0].free, table->slot[1].free, gBtpSlotInx,
                      btp_put_to_port);
    slot = &table->slot[inx];
    if (copy_in(slot->data, source, length, source_is_kernel)) return -EFAULT;
    debug_last_seq_num_from_talvor = (u16)(slot->data[0] | slot->data[1] << 8);
    debug_btp_applied_from_talvor_count++;
    slot->length = (u32)length;
    was_free = slot->free;
    slot->free = 0;
    /* A plan that replaces one not yet applied is not one more to apply. */
    if (was_free && btp_available < 2) btp_available++;
    return (int)length;
}

int fpga_btp_data_slot_read(struct fpga_btp_table *table, void *destination, unsigned long count,
                            int destination_is_kernel) {
    struct fpga_btp_slot *slot = &table->slot[gBtpSlotInx];

    if (count > slot->length) count = slot->length;
    if (count > BTP_SLOT) count = BTP_SLOT;
    if (copy_out(destination, slot->data, count, destination_is_kernel)) return -EFAULT;
    return (int)count;
}

int fpga_btp_data_freq_write(struct fpga_freq_table *table, const void *source, unsigned long count,
                             int source_is_kernel) {
    struct fpga_freq_slot *slot;
    u8 word[4];
    u32 inx;
    int was_free;

    if (count < 4 || (count - 4) % 8) return -EINVAL;
    if (count > 4 + FREQ_SLOT) return -ENOSPC;
    if (freq_purge_needed) {
        table->slot[0].free = 1;
        table->slot[1].free = 1;
        freq_purge_needed = 0;
        freq_curr_inx = 0;
    }
    inx = writer_slot(&freq_curr_inx, table->slot[0].free, table->slot[1].free, gFreqInx,
                      freq_put_to_port);
    slot = &table->slot[inx];
    if (copy_in(word, source, 4, source_is_kernel)) return -EFAULT;
    if (copy_in(slot->data, (const u8 *)source + 4, count - 4, source_is_kernel)) return -EFAULT;
    slot->seq = (u32)word[0] << 24 | (u32)word[1] << 16 | (u32)word[2] << 8 | word[3];
    debug_freq_last_seq_num_from_talvor = slot->seq;
    debug_freq_applied_from_talvor_count++;
    was_free = slot->free;
    slot->free = 0;
    if (was_free && freq_available < 2) freq_available++;
    return (int)count;
}

int fpga_btp_data_freq_read(struct fpga_freq_table *table, void *destination, unsigned long count,
                            int destination_is_kernel) {
    if (count > FREQ_SLOT) count = FREQ_SLOT;
    if (copy_out(destination, table->slot[gFreqInx].data, count, destination_is_kernel))
        return -EFAULT;
    return (int)count;
}

/*
 * Picks the frequency table for the expected sequence number. Only filled
 * buffers take part: a free one holds a table already done with, or none.
 */
static void freq_choose(struct fpga_freq_table *table, u16 expected) {
    int chosen = -1;
    int i;

    debug_freq_last_seq_num_from_fw = expected;
    for (i = 0; i < 2 && chosen < 0; i++) {
        struct fpga_freq_slot *slot = &table->slot[i];
        u32 seq = slot->seq & 0xffff;

        if (slot->free) continue;
        if (slot->seq & FREQ_NO_SEQ) {
            debug_freq_no_seq_num_count++;
            chosen = i;
        } else if (seq == expected) {
            chosen = i;
        } else if ((u32)expected > seq + 2) {
            slot->free = 1;
            take_one(&freq_available);
        }
    }
    if (chosen < 0) {
        gFreqInx = 0;
        freq_purge_needed = 1;
        freq_available = 0;
        debug_freq_unavailable_count++;
        return;
    }
    take_one(&freq_available);
    debug_freq_last_seq_num_applied = (u16)table->slot[chosen].seq;
    debug_freq_count_to_fw++;
    freq_put_to_port = 1;
    gFreqInx = (u32)chosen;
}

void fpga_activate_next_btp(void) {
    struct fpga_btp_table *table = fpga_btp_table;
    u16 expected;
    int chosen = -1;
    int i;

    if (!table || !fpga_freq_table) return;
    expected = GetExpectedBtpSeqNum();
    if (freq_available > 0) freq_choose(fpga_freq_table, expected);
    debug_last_seq_num_from_fw = expected;
    for (i = 0; i < 2 && chosen < 0; i++) {
        if (!table->slot[i].free)
            chosen = i;
        else
            take_one(&btp_available);
    }
    if (chosen < 0) {
        gBtpSlotInx = 0;
        btp_purge_needed = 1;
        btp_available = 0;
        debug_btp_unavailable_count++;
        return;
    }
    take_one(&btp_available);
    debug_last_seq_num_applied =
        (u16)(table->slot[chosen].data[0] | table->slot[chosen].data[1] << 8);
    btp_put_to_port = 1;
    debug_btp_count_to_fw++;
    gBtpSlotInx = (u32)chosen;
}

void fpga_btp_update_complete(void) {
    if (!btp_put_to_port || !fpga_btp_table) return;
    btp_put_to_port = 0;
    debug_btp_update_complete_count++;
    fpga_btp_table->slot[gBtpSlotInx].free = 1;
}

void fpga_freq_update_complete(void) {
    if (!freq_put_to_port || !fpga_freq_table) return;
    freq_put_to_port = 0;
    debug_freq_update_complete_count++;
    fpga_freq_table->slot[gFreqInx].free = 1;
}

/* Each line is printed into what is left of the page and cut there. */
static size_t room(int length, int size) { return length < size ? (size_t)(size - length) : 0; }

static int grown(int length, int size, int written) {
    int left = (int)room(length, size);

    if (left == 0 || written < 0) return length;
    if (written > left - 1) written = left - 1;
    return length + written;
}

int pci_proc_get_btp_buf_info(char *page, int size, void *context) {
    struct fpga_btp_table *table = fpga_btp_table;
    int n = 0;
    int i;

    (void)context;
    if (!table) return 0;
    n = grown(n, size, kapi_snprintf(page + n, room(n, size), "TP Seq. List[%d]\n", 2));
    for (i = 0; i < 2; i++) {
        const struct fpga_btp_slot *slot = &table->slot[i];
        n = grown(n, size,
                  kapi_snprintf(page + n, room(n, size), "\tTP[%d] %5s: 0x%x\tDMA Addr - 0x%x\n", i,
                                slot->free ? "Free" : "!Free",
                                (unsigned)(slot->data[0] | slot->data[1] << 8), slot->bus));
    }
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "Last TP From FW: 0x%x\n",
                            debug_last_seq_num_from_fw));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "Last TP From Talvor: 0x%x\n",
                            debug_last_seq_num_from_talvor));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "Last BTP Applied: 0x%x\n",
                            debug_last_seq_num_applied));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "BTP Available: %d\n", (int)btp_available));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "BTP Unavailable @Req: %d\n",
                            (int)debug_btp_unavailable_count));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "BTP Count to FW: %d\n",
                            (int)debug_btp_count_to_fw));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "BTP From Talvor: %d\n",
                            (int)debug_btp_applied_from_talvor_count));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "BTP Update Complete (Buf Freed): %d\n",
                            (int)debug_btp_update_complete_count));
    return n;
}

int pci_proc_get_freq_buf_info(char *page, int size, void *context) {
    struct fpga_freq_table *table = fpga_freq_table;
    int n = 0;
    int i;

    (void)context;
    if (!table) return 0;
    n = grown(n, size, kapi_snprintf(page + n, room(n, size), "Freq. Seq. List[%d]\n", 2));
    for (i = 0; i < 2; i++) {
        const struct fpga_freq_slot *slot = &table->slot[i];
        n = grown(n, size,
                  kapi_snprintf(page + n, room(n, size), "\tFreq[%d] %5s: 0x%x\tDMA Addr - 0x%x\n",
                                i, slot->free ? "Free" : "!Free", slot->seq, slot->bus));
    }
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "Last Freq. From FW: 0x%x\n",
                            debug_freq_last_seq_num_from_fw));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "Last Freq. From Talvor: 0x%x\n",
                            debug_freq_last_seq_num_from_talvor));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "Last Freq. Applied: 0x%x\n",
                            debug_freq_last_seq_num_applied));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "Freq Available: %d\n", (int)freq_available));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "Freq Unavailable @Req: %d\n",
                            (int)debug_freq_unavailable_count));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "Freq Count to FW: %d\n",
                            (int)debug_freq_count_to_fw));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "Freq From Talvor: %d\n",
                            (int)debug_freq_applied_from_talvor_count));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "Freq Update Complete (Buf Freed): %d\n",
                            (int)debug_freq_update_complete_count));
    n = grown(n, size,
              kapi_snprintf(page + n, room(n, size), "Freq Appl. W/O Seq. Num: %d\n",
                            (int)debug_freq_no_seq_num_count));
    return n;
}

int pci_proc_put_buf_info(const char *text, unsigned long count, void *context) {
    (void)text;
    (void)context;
    return (int)count;
}

static int freq_data_get(char *page, int size, void *context) {
    (void)context;
    if (!fpga_freq_table || size <= 0) return 0;
    return fpga_btp_data_freq_read(fpga_freq_table, page, (unsigned long)size, 1);
}

/* The first table after the rings were made goes to the FPGA at once: it
 * asks for none before it has one. */
static int freq_data_put(const char *text, unsigned long count, void *context) {
    struct fpga_freq_table *table = fpga_freq_table;
    int result;
    int chosen = -1;
    int i;

    (void)context;
    if (!table) return -ENODEV;
    result = fpga_btp_data_freq_write(table, text, count, 1);
    if (result < 0 || fpga_btp_freq_init) return result;
    {
        u16 expected = GetExpectedBtpSeqNum();

        debug_freq_last_seq_num_from_fw = expected;
        for (i = 0; i < 2 && chosen < 0; i++) {
            struct fpga_freq_slot *slot = &table->slot[i];
            u32 seq = slot->seq & 0xffff;

            if (slot->free) continue;
            if (slot->seq & FREQ_NO_SEQ) {
                debug_freq_no_seq_num_count++;
                chosen = i;
            } else if (seq == expected) {
                chosen = i;
            } else if ((u32)expected > seq + 2) {
                slot->free = 1;
                take_one(&freq_available);
            }
        }
    }
    if (chosen < 0) {
        debug_freq_unavailable_count++;
        return result;
    }
    take_one(&freq_available);
    fpga_btp_freq_init = 1;
    gFreqInx = (u32)chosen;
    freq_put_to_port = 1;
    return result;
}

static int slot_data_get(char *page, int size, void *context) {
    (void)context;
    if (!fpga_btp_table || size <= 0) return 0;
    return fpga_btp_data_slot_read(fpga_btp_table, page, (unsigned long)size, 1);
}

static int slot_data_put(const char *text, unsigned long count, void *context) {
    (void)text;
    (void)count;
    (void)context;
    return 0;
}

static struct common_entry btp_data_table[] = {
    {{freq_data_get, freq_data_put}, 0, "freq-data", 0},
    {{slot_data_get, slot_data_put}, 0, "slot-data", 0},
    {{0, 0}, 0, 0, 0},
};

int fpga_btp_proc_create(void) {
    return common_proc_table_create("/proc/fpga/pci/", btp_data_table, 0);
}

void fpga_btp_proc_remove(void) { common_proc_table_remove("/proc/fpga/pci/", btp_data_table); }
