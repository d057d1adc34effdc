/* Placeholder until the SCPC transmit and BTP ring devices are built: records without
 * operations, inits and exits that do nothing. */
#include "kernel/fpga/fpga.h"

struct fpga_ops fpga_scpc_tx_ops;
struct fpga_ops fpga_scpc_btp_ops;

void fpga_scpc_tx_init(void) {}
void fpga_scpc_tx_exit(void) {}
void fpga_scpc_btp_init(void) {}
void fpga_scpc_btp_exit(void) {}
