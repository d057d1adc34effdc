/* Placeholder until the burst-event device is built: its init does nothing. */
#include "kernel/fpga/fpga.h"

int fpga_rcs_mac_init(void) { return 0; }
