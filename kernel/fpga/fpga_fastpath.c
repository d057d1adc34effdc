/* Placeholder until the fast-path forwarding device is built: a record without operations,
 * an init and exit that do nothing. */
#include "kernel/fpga/fpga.h"

struct fpga_ops fpga_fp_rx_ops;

void fpga_fp_rx_init(void) {}
void fpga_fp_rx_exit(void) {}
