/* Placeholder until the timing and BTP event devices are built: records without operations,
 * inits and exits that do nothing. */
#include "kernel/fpga/fpga.h"

struct fpga_ops fpga_scpc_sof_ops;
struct fpga_ops fpga_tdma_btp_req_ops;
struct fpga_ops fpga_tdma_tx_sof_ops;
struct fpga_ops fpga_tdma_btp_ops;

void fpga_scpc_sof_init(void) {}
void fpga_scpc_sof_exit(void) {}
void fpga_tdma_btp_req_init(void) {}
void fpga_tdma_btp_req_exit(void) {}
void fpga_tdma_tx_sof_init(void) {}
void fpga_tdma_tx_sof_exit(void) {}
void fpga_tdma_btp_init(void) {}
void fpga_tdma_btp_exit(void) {}
