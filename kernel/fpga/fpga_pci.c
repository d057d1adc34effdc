/* Placeholder until PCI discovery and attach are built: no FPGA is found, nothing is attached. */
#include "kernel/fpga/fpga.h"

struct kapi_iomem base_pci_pointer;

int fpga_pci_init(int rx_mtu, int tx_mtu, int tx_bufs, int rx1_bufs, int rx2_bufs, int tx_rings,
                  int btp_rx_bufs, int fp_rx_bufs, int tx_hpq_bufs) {
    (void)rx_mtu;
    (void)tx_mtu;
    (void)tx_bufs;
    (void)rx1_bufs;
    (void)rx2_bufs;
    (void)tx_rings;
    (void)btp_rx_bufs;
    (void)fp_rx_bufs;
    (void)tx_hpq_bufs;
    return 0;
}

void fpga_pci_exit(void) {}

int fpga_pci_scan(void) { return 0; }

int fpga_pci_probe(void) { return 0; }

void fpga_pci_drop(void) {}
