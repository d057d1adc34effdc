/*
 * The fpga module's frame: its parameters, the load in order with the undo
 * of each step that failed, and the unload.
 */
#include "kernel/fpga/fpga.h"

#define FPGA_PARAMS(P)     \
    P(major, FPGA_MAJOR)   \
    P(rx_mtu, 0)           \
    P(tx_mtu, 0)           \
    P(num_tx_bufs, 128)    \
    P(num_rx1_bufs, 64)    \
    P(num_rx2_bufs, 64)    \
    P(num_btp_rx_bufs, 64) \
    P(num_fp_rx_bufs, 256) \
    P(num_tx_hpq_bufs, 1)  \
    P(num_tx_iovec, 31)    \
    P(num_tx_rings, 1)     \
    P(modem_type, 0)       \
    P(platform_type, 0)    \
    P(read_oob_first, 0)   \
    P(mmap_fpga, 1)        \
    P(tx_mode, 0)          \
    P(rx1_mode, 0)         \
    P(rx2_mode, 0)         \
    P(upstream_mode, 0)

KAPI_INT_PARAMS(fpga, FPGA_PARAMS)

struct fpga_platform *fpga_platform_rec;
struct fpga_system *fpga_system_rec;
int mod_type;
int plat_type;
int g_upstream_mode;
int g_mmap_fpga;
int g_tx_mode;
int g_num_tx_iovec;
int g_num_tx_bufs;
int g_read_oob_first;
int g_num_tx_rings;

int fpga_is_mcd_path(void) { return g_upstream_mode >= 1 && g_upstream_mode <= 3; }

static void free_records(void) {
    kapi_kfree(fpga_system_rec);
    kapi_kfree(fpga_platform_rec);
    fpga_system_rec = 0;
    fpga_platform_rec = 0;
}

static void path_exit(void) {
    if (fpga_is_mcd_path())
        mcd_fpga_interrupts_exit();
    else
        fpga_pci_exit();
}

int fpga_init(void) {
    int result;

    fpga_platform_rec = 0;
    fpga_system_rec = 0;
    base_pci_pointer.virt = 0;
    base_pci_pointer.bus = 0;
    fpga_tables_reset();
    fpga_btp_reset();
    fpga_rcs_mac_reset();

    fpga_platform_rec = kapi_kmalloc(sizeof(*fpga_platform_rec));
    if (!fpga_platform_rec) {
        kapi_printk("<3>%s (%u): failed to allocate platform memory\n", __func__, __LINE__);
        return -1;
    }
    fpga_system_rec = kapi_kmalloc(sizeof(*fpga_system_rec));
    if (!fpga_system_rec) {
        kapi_printk("<3>%s (%u): failed to allocate system memory\n", __func__, __LINE__);
        free_records();
        return -1;
    }

    mod_type = modem_type;
    plat_type = platform_type;
    g_upstream_mode = upstream_mode;
    g_mmap_fpga = mmap_fpga;
    g_tx_mode = tx_mode;
    g_num_tx_iovec = num_tx_iovec;
    g_num_tx_bufs = num_tx_bufs;
    g_read_oob_first = read_oob_first;
    g_num_tx_rings = num_tx_rings;
    system_init(fpga_system_rec);
    result = platform_init(fpga_platform_rec, plat_type);
    if (result < 0) {
        kapi_printk("<3>%s: can't init platform\n", FPGA_NAME);
        goto undo_platform;
    }

    if (rx_mtu == 0) rx_mtu = FPGA_DEFAULT_MTU;
    if (tx_mtu == 0) tx_mtu = FPGA_DEFAULT_MTU;

    result = fpga_scpc_init();
    if (result) {
        kapi_printk("<3>%s: can't init sub-driver(scpc)\n", FPGA_NAME);
        goto undo_platform;
    }
    result = fpga_tdma_init();
    if (result) {
        kapi_printk("<3>%s: can't init sub-driver(tdma)\n", FPGA_NAME);
        goto undo_scpc;
    }

    if (fpga_is_mcd_path()) {
        result = mcd_fpga_interrupts_init();
        if (result) {
            kapi_printk("<3>%s: can't init driver(mcd_fpga_interrupts)\n", FPGA_NAME);
            goto undo_tdma;
        }
    } else {
        result = fpga_pci_init(rx_mtu, tx_mtu, num_tx_bufs, num_rx1_bufs, num_rx2_bufs,
                               num_tx_rings, num_btp_rx_bufs, num_fp_rx_bufs, num_tx_hpq_bufs);
        if (result) {
            kapi_printk("<3>%s: can't init driver(fpga_pci)\n", FPGA_NAME);
            goto undo_tdma;
        }
    }

    result = platform_common_io_init();
    if (result) {
        kapi_printk("<3>%s: common_io_init failed\n", FPGA_NAME);
        goto undo_common_io;
    }
    result = fpga_platform_rec->io_init();
    if (result) {
        kapi_printk("<3>%s: platform_io_init_func failed\n", FPGA_NAME);
        goto undo_common_io;
    }

    result = kapi_register_chrdev((unsigned int)major, FPGA_NAME, &fpga_fops);
    if (result < 0) {
        kapi_printk("<3>%s: can't get major %d\n", FPGA_NAME, major);
        goto undo_board_io;
    }

    fpga_rcs_mac_init();
    fpga_ms_timer_init();
    if (major == 0) major = result;
    fpga_platform_rec->proc_create();
    bert_proc_create();
    misc_proc_create();

    kapi_printk("<6>%s: %s %s\n", FPGA_NAME, KAPI_BUILD_DATE, KAPI_BUILD_TIME);
    return 0;

undo_board_io:
    fpga_platform_rec->io_clean();
undo_common_io:
    platform_common_io_clean();
    path_exit();
undo_tdma:
    fpga_tdma_exit();
undo_scpc:
    fpga_scpc_exit();
undo_platform:
    image_type_proc_remove();
    free_records();
    return result;
}

void fpga_exit(void) {
    misc_proc_remove();
    bert_proc_remove();
    fpga_platform_rec->proc_remove();
    image_type_proc_remove();
    fpga_tdma_rings_destroy();
    path_exit();
    platform_common_io_clean();
    fpga_platform_rec->io_clean();
    kapi_unregister_chrdev((unsigned int)major, FPGA_NAME);
    fpga_tdma_exit();
    fpga_scpc_exit();
    fpga_ms_timer_exit();
    free_records();
    kapi_printk("<6>%s: Exit\n", FPGA_NAME);
}

KAPI_MODULE(fpga, fpga_init, fpga_exit, "GPL", "Quendal FPGA Driver", "Quendal FPGA(s)",
            "2.4.24-uc0-Morvane0")
