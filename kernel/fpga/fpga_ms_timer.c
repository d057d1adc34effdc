/* Placeholder until the millisecond timer device is built: its init and exit do nothing. */
#include "kernel/fpga/fpga.h"

int fpga_ms_timer_init(void) { return 0; }

void fpga_ms_timer_exit(void) {}
