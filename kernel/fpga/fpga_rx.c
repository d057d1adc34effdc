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
