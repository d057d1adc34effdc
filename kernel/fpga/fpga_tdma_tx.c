/* Placeholder until the TDMA burst transmit device is built: no rings to destroy, and its files
 * read empty and refuse writes. */
#include "kernel/fpga/fpga.h"

void fpga_tdma_rings_destroy(void) {}

int pci_proc_get_tdma_tx_bd_ring_count(char *page, int size, void *context) {
    (void)page;
    (void)size;
    (void)context;
    return 0;
}

int pci_proc_put_tdma_tx_bd_ring_count(const char *text, unsigned long count, void *context) {
    (void)text;
    (void)count;
    (void)context;
    return -EINVAL;
}

int proc_get_tdma_buf_dbg(char *page, int size, void *context) {
    (void)page;
    (void)size;
    (void)context;
    return 0;
}

int proc_put_tdma_buf_dbg(const char *text, unsigned long count, void *context) {
    (void)text;
    (void)count;
    (void)context;
    return -EINVAL;
}

struct fpga_ops fpga_tdma_tx_ops;

void fpga_tdma_tx_init(int iovecs, int rings) {
    (void)iovecs;
    (void)rings;
}

void fpga_tdma_tx_exit(void) {}
