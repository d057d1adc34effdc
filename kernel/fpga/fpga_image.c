/* Placeholder until image programming and the block entries are built: no image_type file, and
 * block files that read empty and refuse writes. */
#include "kernel/fpga/fpga.h"

int image_type_proc_create(void) { return 0; }

void image_type_proc_remove(void) {}

int proc_get_bulk(char *page, int size, void *context) {
    (void)page;
    (void)size;
    (void)context;
    return 0;
}

int proc_put_bulk(const char *text, unsigned long count, void *context) {
    (void)text;
    (void)count;
    (void)context;
    return -EINVAL;
}

int proc_put_bulk_hestral_prog(const char *text, unsigned long count, void *context) {
    (void)text;
    (void)count;
    (void)context;
    return -EINVAL;
}

/* The image programming device: no operations yet. */
struct fpga_ops nios_prog_ops;
