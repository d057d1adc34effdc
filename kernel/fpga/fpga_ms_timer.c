/* Placeholder until the high-priority queue and millisecond timer devices are built. */
#include "kernel/fpga/fpga.h"

int fpga_ms_timer_init(void) { return 0; }

void fpga_ms_timer_exit(void) {}

/* The high-priority queue and millisecond timer records: no operations yet. */
struct fpga_ops fpga_tx_hpq_ops;
struct fpga_ops fpga_ms_timer_ops;

void fpga_tx_hpq_init(void) {}
