/* Placeholder until the MCD interrupt device is built: its init and exit do nothing. */
#include "kernel/fpga/fpga.h"

int mcd_fpga_interrupts_init(void) { return 0; }

void mcd_fpga_interrupts_exit(void) {}
