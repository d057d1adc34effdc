/*
 * The BTP and frequency tables' double buffers in coherent memory of the PCI
 * FPGA, made and released with the rings. Their writers, the activation on
 * the FPGA's request and the reports are not built yet: the reports read
 * empty, freq-data reads empty and refuses writes, and slot-data ignores them.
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

static int proc_get_empty(char *page, int size, void *context) {
    (void)page;
    (void)size;
    (void)context;
    return 0;
}

static int proc_put_refused(const char *text, unsigned long count, void *context) {
    (void)text;
    (void)count;
    (void)context;
    return -EINVAL;
}

static int proc_put_ignored(const char *text, unsigned long count, void *context) {
    (void)text;
    (void)count;
    (void)context;
    return 0;
}

static struct common_entry btp_data_table[] = {
    {{proc_get_empty, proc_put_refused}, 0, "freq-data", 0},
    {{proc_get_empty, proc_put_ignored}, 0, "slot-data", 0},
    {{0, 0}, 0, 0, 0},
};

int fpga_btp_proc_create(void) {
    return common_proc_table_create("/proc/fpga/pci/", btp_data_table, 0);
}

void fpga_btp_proc_remove(void) { common_proc_table_remove("/proc/fpga/pci/", btp_data_table); }

int pci_proc_get_btp_buf_info(char *page, int size, void *context) {
    (void)page;
    (void)size;
    (void)context;
    return 0;
}

int pci_proc_get_freq_buf_info(char *page, int size, void *context) {
    (void)page;
    (void)size;
    (void)context;
    return 0;
}
