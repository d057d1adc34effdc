/* Placeholder until the MCD interrupt device is built: a record without operations, an init
 * and exit that do nothing. */
#include "kernel/fpga/fpga.h"

int mcd_fpga_interrupts_init(void) { return 0; }

void mcd_fpga_interrupts_exit(void) {}

struct fpga_ops mcd_fpga_interrupts_ops;
