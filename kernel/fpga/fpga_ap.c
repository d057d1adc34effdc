/* Placeholder until the antenna pointing aid is built: its directory is not made. */
#include "kernel/fpga/fpga.h"

int ap_proc_create(void) { return 0; }

void ap_proc_remove(void) {}
