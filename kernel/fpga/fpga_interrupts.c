/* Placeholder until the FPGA interrupts are built: their files read empty and refuse writes. */
#include "kernel/fpga/fpga.h"

int pci_proc_put_imr(const char *text, unsigned long count, void *context) {
    (void)text;
    (void)count;
    (void)context;
    return -EINVAL;
}

int proc_get_int(char *page, int size, void *context) {
    (void)page;
    (void)size;
    (void)context;
    return 0;
}

int proc_put_int(const char *text, unsigned long count, void *context) {
    (void)text;
    (void)count;
    (void)context;
    return -EINVAL;
}
