/* Placeholder until the character device and its minor dispatch are built: no operations,
 * sub-driver inits that do nothing. */
#include "kernel/fpga/fpga.h"

const struct kapi_fops fpga_fops = {0, 0};

int fpga_scpc_init(void) { return 0; }

void fpga_scpc_exit(void) {}

int fpga_tdma_init(void) { return 0; }

void fpga_tdma_exit(void) {}
