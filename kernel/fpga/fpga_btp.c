/* Placeholder until the BTP and frequency tables are built: their reports read empty. */
#include "kernel/fpga/fpga.h"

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
