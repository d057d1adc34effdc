/* Placeholder until the receive devices are built: the ring debug file reads empty and refuses
 * writes. */
#include "kernel/fpga/fpga.h"

int pci_proc_get_scpc_rx1_ring_debug(char *page, int size, void *context) {
    (void)page;
    (void)size;
    (void)context;
    return 0;
}

int pci_proc_put_scpc_rx1_ring_debug(const char *text, unsigned long count, void *context) {
    (void)text;
    (void)count;
    (void)context;
    return -EINVAL;
}

/* The receive devices' records: no operations yet, so an open is refused. */
struct fpga_ops fpga_scpc_rx1_ops;
struct fpga_ops fpga_scpc_rx2_ops;
struct fpga_ops fpga_tdma_rx1_ops;
struct fpga_ops fpga_tdma_rx2_ops;
struct fpga_ops fpga_scpc_btp_rx_ops;

void fpga_scpc_rx1_init(void) {}
void fpga_scpc_rx1_exit(void) {}
void fpga_scpc_rx2_init(void) {}
void fpga_scpc_rx2_exit(void) {}
void fpga_tdma_rx1_init(void) {}
void fpga_tdma_rx1_exit(void) {}
void fpga_tdma_rx2_init(void) {}
void fpga_tdma_rx2_exit(void) {}
void fpga_scpc_btp_rx_init(void) {}
void fpga_scpc_btp_rx_exit(void) {}
