/*
 * The register tables of the /proc/fpga tree: for every directory, each
 * file with the register it reaches and the bits it covers, in the order the
 * files are made. Fields on one line of a register share its descriptor and
 * so its shadow; two descriptors of one offset keep a shadow each.
 */
#include "kernel/fpga/fpga.h"

/* /proc/fpga/bert/ */
static struct common_reg bert_r_208 = {&fpga_tx_port, 0x208, 0x0, 0x3fff, 0x3fff, 0x0};
static struct common_reg bert_r_20c = {&fpga_tx_port, 0x20c, 0x0, 0x7, 0x0, 0x0};
static struct common_reg bert_r_20e = {&fpga_tx_port, 0x20e, 0x0, 0xff, 0x0, 0x0};
static struct common_reg bert_r_210 = {&fpga_tx_port, 0x210, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg bert_r_212 = {&fpga_tx_port, 0x212, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg bert_r_214 = {&fpga_tx_port, 0x214, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_field bert_f_config_en = {&bert_r_208, 0x2000, 13};
static struct common_field bert_f_config_sel_good = {&bert_r_208, 0x1000, 12};
static struct common_field bert_f_config_interval = {&bert_r_208, 0xf00, 8};
static struct common_field bert_f_config_thresh = {&bert_r_208, 0xff, 0};
static struct common_field bert_f_stat_ready = {&bert_r_20c, 0x4, 2};
static struct common_field bert_f_stat_sync_lost = {&bert_r_20c, 0x2, 1};
static struct common_field bert_f_stat_sync = {&bert_r_20c, 0x1, 0};
static struct common_field bert_f_stat_sync_losses = {&bert_r_20e, 0xff, 0};
static struct common_field bert_f_errors = {&bert_r_210, 0xffffffff, 0};
static struct common_field bert_f_cum_errors = {&bert_r_212, 0xffffffff, 0};
static struct common_field bert_f_intervals = {&bert_r_214, 0xffffffff, 0};
struct common_entry bert_table[] = {
    {{proc_get_word, proc_put_word}, &bert_f_config_en, "config/en", 0},
    {{proc_get_word, proc_put_word}, &bert_f_config_sel_good, "config/sel-good", 0},
    {{proc_get_word, proc_put_word}, &bert_f_config_interval, "config/interval", 0},
    {{proc_get_word, proc_put_word}, &bert_f_config_thresh, "config/thresh", 0},
    {{proc_get_word, proc_put_word}, &bert_f_stat_ready, "stat/ready", 0},
    {{proc_get_word, proc_put_word}, &bert_f_stat_sync_lost, "stat/sync-lost", 0},
    {{proc_get_word, proc_put_word}, &bert_f_stat_sync, "stat/sync", 0},
    {{proc_get_word, proc_put_word}, &bert_f_stat_sync_losses, "stat/sync-losses", 0},
    {{proc_get_word, proc_put_word}, &bert_f_errors, "errors", 0},
    {{proc_get_word, proc_put_word}, &bert_f_cum_errors, "cum-errors", 0},
    {{proc_get_word, proc_put_word}, &bert_f_intervals, "intervals", 0},
    {{0, 0}, 0, 0, 0},
};

/* /proc/fpga/misc/ */
static struct common_reg misc_r_224 = {&fpga_tx_port, 0x224, 0x0, 0x3fff, 0x0, 0x0};
static struct common_reg misc_r_226 = {&fpga_tx_port, 0x226, 0x0, 0x3fff, 0x0, 0x0};
static struct common_reg misc_r_228 = {&fpga_tx_port, 0x228, 0x0, 0x3fff, 0x0, 0x0};
static struct common_field misc_f_fan1_rpm = {&misc_r_224, 0x3fff, 0};
static struct common_field misc_f_fan2_rpm = {&misc_r_226, 0x3fff, 0};
static struct common_field misc_f_fan3_rpm = {&misc_r_228, 0x3fff, 0};
struct common_entry misc_table[] = {
    {{proc_get_word, proc_put_word}, &misc_f_fan1_rpm, "fan1/rpm", 0},
    {{proc_get_word, proc_put_word}, &misc_f_fan2_rpm, "fan2/rpm", 0},
    {{proc_get_word, proc_put_word}, &misc_f_fan3_rpm, "fan3/rpm", 0},
    {{0, 0}, 0, 0, 0},
};

/* /proc/fpga/pci/ */
static struct common_reg pci_r_0 = {&fpga_pci_port, 0x0, 0x30, 0xffffffff, 0x0, 0x30};
static struct common_reg pci_r_control = {&fpga_pci_port, 0x4, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg pci_r_dma_sync = {&fpga_pci_port, 0x8, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg pci_r_10 = {&fpga_pci_port, 0x10, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg pci_r_14 = {&fpga_pci_port, 0x14, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg pci_r_ipr = {&fpga_pci_port, 0x18, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg pci_r_20 = {&fpga_pci_port, 0x20, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg pci_r_tx_address = {&fpga_pci_port, 0x24,       0x0,
                                             0xffffffff,     0xffffffff, 0x0};
static struct common_reg pci_r_28 = {&fpga_pci_port, 0x28, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg pci_r_2c = {&fpga_pci_port, 0x2c, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg pci_r_30 = {&fpga_pci_port, 0x30, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg pci_r_btp_address = {&fpga_pci_port, 0x34,       0x0,
                                              0xffffffff,     0xffffffff, 0x0};
static struct common_reg pci_r_3c = {&fpga_pci_port, 0x3c, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg pci_r_btp_addr_dma_0 = {&fpga_pci_port, 0x60,       0x0,
                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg pci_r_btp_addr_dma_1 = {&fpga_pci_port, 0x64,       0x0,
                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg pci_r_btp_missed_cnt = {&fpga_pci_port, 0x38,       0x0,
                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg pci_r_90 = {&fpga_pci_port, 0x90, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_r_94 = {&fpga_pci_port, 0x94, 0x5, 0xff, 0xff, 0x5};
static struct common_reg pci_r_40 = {&fpga_pci_port, 0x40, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg pci_r_rx1_address = {&fpga_pci_port, 0x44,       0x0,
                                              0xffffffff,     0xffffffff, 0x0};
static struct common_reg pci_r_48 = {&fpga_pci_port, 0x48, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg pci_r_4c = {&fpga_pci_port, 0x4c, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg pci_r_50 = {&fpga_pci_port, 0x50, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg pci_r_rx2_address = {&fpga_pci_port, 0x54,       0x0,
                                              0xffffffff,     0xffffffff, 0x0};
static struct common_reg pci_r_58 = {&fpga_pci_port, 0x58, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg pci_r_5c = {&fpga_pci_port, 0x5c, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg pci_r_c0 = {&fpga_pci_port, 0xc0, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg pci_r_btp_rx_address = {&fpga_pci_port, 0x80,       0x0,
                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg pci_r_84 = {&fpga_pci_port, 0x84, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg pci_r_mcast_rx_address = {&fpga_pci_port, 0x88,       0x0,
                                                   0xffffffff,     0xffffffff, 0x0};
static struct common_reg pci_r_8c = {&fpga_pci_port, 0x8c, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg pci_r_btp_addr_dma_2 = {&fpga_pci_port, 0xa0,       0x0,
                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg pci_r_btp_addr_dma_3 = {&fpga_pci_port, 0xa4,       0x0,
                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_field pci_f_status = {&pci_r_0, 0xffffffff, 0};
static struct common_field pci_f_control = {&pci_r_control, 0xffffffff, 0};
static struct common_field pci_f_dma_sync = {&pci_r_dma_sync, 0xffffffff, 0};
static struct common_field pci_f_isr = {&pci_r_10, 0xffffffff, 0};
static struct common_field pci_f_imr = {&pci_r_14, 0xffffffff, 0};
static struct common_field pci_f_ipr = {&pci_r_ipr, 0xffffffff, 0};
static struct common_field pci_f_tx_control = {&pci_r_20, 0xffffffff, 0};
static struct common_field pci_f_tx_reset = {&pci_r_20, 0x1, 0};
static struct common_field pci_f_tx_enable = {&pci_r_20, 0x2, 1};
static struct common_field pci_f_tx_doorbell = {&pci_r_20, 0x4, 2};
static struct common_field pci_f_rx_mtu = {&pci_r_20, 0xffff0000, 16};
static struct common_field pci_f_tx_address = {&pci_r_tx_address, 0xffffffff, 0};
static struct common_field pci_f_tx_status = {&pci_r_28, 0xffffffff, 0};
static struct common_field pci_f_tx_pointer = {&pci_r_2c, 0xffffffff, 0};
static struct common_field pci_f_btp_control = {&pci_r_30, 0xffffffff, 0};
static struct common_field pci_f_btp_reset = {&pci_r_30, 0x1, 0};
static struct common_field pci_f_btp_enable = {&pci_r_30, 0x2, 1};
static struct common_field pci_f_btp_doorbell = {&pci_r_30, 0x4, 2};
static struct common_field pci_f_btp_interrupt_slot = {&pci_r_30, 0xff000000, 24};
static struct common_field pci_f_btp_address = {&pci_r_btp_address, 0xffffffff, 0};
static struct common_field pci_f_btp_pointer = {&pci_r_3c, 0xffffffff, 0};
static struct common_field pci_f_btp_addr_dma_0 = {&pci_r_btp_addr_dma_0, 0xffffffff, 0};
static struct common_field pci_f_btp_addr_dma_1 = {&pci_r_btp_addr_dma_1, 0xffffffff, 0};
static struct common_field pci_f_btp_missed_cnt = {&pci_r_btp_missed_cnt, 0xffffffff, 0};
struct common_field pci_f_btp_expected_seq_num = {&pci_r_90, 0xffff, 0};
static struct common_field pci_f_btp_sync_msg_word_offset = {&pci_r_94, 0xff, 0};
static struct common_field pci_f_rx1_control = {&pci_r_40, 0xffffffff, 0};
static struct common_field pci_f_rx1_reset = {&pci_r_40, 0x1, 0};
static struct common_field pci_f_rx1_enable = {&pci_r_40, 0x2, 1};
static struct common_field pci_f_rx1_address = {&pci_r_rx1_address, 0xffffffff, 0};
static struct common_field pci_f_rx1_status = {&pci_r_48, 0xffffffff, 0};
static struct common_field pci_f_rx1_pointer = {&pci_r_4c, 0xffffffff, 0};
static struct common_field pci_f_rx2_control = {&pci_r_50, 0xffffffff, 0};
static struct common_field pci_f_rx2_reset = {&pci_r_50, 0x1, 0};
static struct common_field pci_f_rx2_enable = {&pci_r_50, 0x2, 1};
static struct common_field pci_f_rx2_address = {&pci_r_rx2_address, 0xffffffff, 0};
static struct common_field pci_f_rx2_status = {&pci_r_58, 0xffffffff, 0};
static struct common_field pci_f_rx2_pointer = {&pci_r_5c, 0xffffffff, 0};
static struct common_field pci_f_btp_rx_control = {&pci_r_c0, 0xffffffff, 0};
static struct common_field pci_f_btp_rx_reset = {&pci_r_c0, 0x1, 0};
static struct common_field pci_f_btp_rx_enable = {&pci_r_c0, 0x2, 1};
static struct common_field pci_f_btp_rx_address = {&pci_r_btp_rx_address, 0xffffffff, 0};
static struct common_field pci_f_btp_rx_pointer = {&pci_r_84, 0xffffffff, 0};
static struct common_field pci_f_mcast_rx_address = {&pci_r_mcast_rx_address, 0xffffffff, 0};
static struct common_field pci_f_mcast_rx_pointer = {&pci_r_8c, 0xffffffff, 0};
static struct common_field pci_f_btp_addr_dma_2 = {&pci_r_btp_addr_dma_2, 0xffffffff, 0};
static struct common_field pci_f_btp_addr_dma_3 = {&pci_r_btp_addr_dma_3, 0xffffffff, 0};
/* Fields no /proc file names, written by the TDMA transmitter. */
struct common_field pci_f_tx_last_bd_num = {&pci_r_20, 0x1f00, 8};
struct common_field pci_f_tx_mismatch_discard = {&pci_r_20, 0x40, 6};
struct common_field pci_f_btp_int_sel = {&pci_r_30, 0x1, 0};
struct common_field pci_f_btp_int_stat_sel = {&pci_r_30, 0x8, 3};
struct common_entry pci_table[] = {
    {{proc_get_long, proc_put_long}, &pci_f_status, "status", 0},
    {{proc_get_long, proc_put_long}, &pci_f_control, "control", 0},
    {{proc_get_long, proc_put_long}, &pci_f_dma_sync, "dma-sync", 0},
    {{proc_get_long, proc_put_long}, &pci_f_isr, "isr", 0},
    {{proc_get_long, pci_proc_put_imr}, &pci_f_imr, "imr", 0},
    {{proc_get_long, proc_put_long}, &pci_f_ipr, "ipr", 0},
    {{proc_get_long, proc_put_long}, &pci_f_tx_control, "tx/control", 0},
    {{proc_get_long, proc_put_long}, &pci_f_tx_reset, "tx/reset", 0},
    {{proc_get_long, proc_put_long}, &pci_f_tx_enable, "tx/enable", 0},
    {{proc_get_long, proc_put_long}, &pci_f_tx_doorbell, "tx/doorbell", 0},
    {{proc_get_long, proc_put_long}, &pci_f_rx_mtu, "rx/mtu", 0},
    {{pci_proc_get_scpc_rx1_ring_debug, pci_proc_put_scpc_rx1_ring_debug},
     &pci_f_rx_mtu,
     "rx/debug",
     0},
    {{proc_get_long, proc_put_long}, &pci_f_tx_address, "tx/address", 0},
    {{proc_get_long, proc_put_long}, &pci_f_tx_status, "tx/status", 0},
    {{proc_get_long, proc_put_long}, &pci_f_tx_pointer, "tx/pointer", 0},
    {{pci_proc_get_tdma_tx_bd_ring_count, pci_proc_put_tdma_tx_bd_ring_count},
     0,
     "tx/bd_ring_count",
     0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_control, "btp/control", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_reset, "btp/reset", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_enable, "btp/enable", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_doorbell, "btp/doorbell", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_interrupt_slot, "btp/interrupt-slot", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_address, "btp/address", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_pointer, "btp/pointer", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_addr_dma_0, "btp/addr_dma_0", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_addr_dma_1, "btp/addr_dma_1", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_missed_cnt, "btp/missed-cnt", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_expected_seq_num, "btp/expected-seq-num", 0},
    {{proc_get_int, proc_put_int}, &pci_f_btp_sync_msg_word_offset, "btp/sync-msg-word-offset", 0},
    {{pci_proc_get_btp_buf_info, pci_proc_put_buf_info}, 0, "btp/btp-buf-info", 0},
    {{pci_proc_get_freq_buf_info, pci_proc_put_buf_info}, 0, "btp/freq-buf-info", 0},
    {{proc_get_long, proc_put_long}, &pci_f_rx1_control, "rx1/control", 0},
    {{proc_get_long, proc_put_long}, &pci_f_rx1_reset, "rx1/reset", 0},
    {{proc_get_long, proc_put_long}, &pci_f_rx1_enable, "rx1/enable", 0},
    {{proc_get_long, proc_put_long}, &pci_f_rx1_address, "rx1/address", 0},
    {{proc_get_long, proc_put_long}, &pci_f_rx1_status, "rx1/status", 0},
    {{proc_get_long, proc_put_long}, &pci_f_rx1_pointer, "rx1/pointer", 0},
    {{proc_get_long, proc_put_long}, &pci_f_rx2_control, "rx2/control", 0},
    {{proc_get_long, proc_put_long}, &pci_f_rx2_reset, "rx2/reset", 0},
    {{proc_get_long, proc_put_long}, &pci_f_rx2_enable, "rx2/enable", 0},
    {{proc_get_long, proc_put_long}, &pci_f_rx2_address, "rx2/address", 0},
    {{proc_get_long, proc_put_long}, &pci_f_rx2_status, "rx2/status", 0},
    {{proc_get_long, proc_put_long}, &pci_f_rx2_pointer, "rx2/pointer", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_rx_control, "btp-rx/control", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_rx_reset, "btp-rx/reset", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_rx_enable, "btp-rx/enable", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_rx_address, "btp-rx/address", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_rx_pointer, "btp-rx/pointer", 0},
    {{proc_get_long, proc_put_long}, &pci_f_mcast_rx_address, "mcast-rx/address", 0},
    {{proc_get_long, proc_put_long}, &pci_f_mcast_rx_pointer, "mcast-rx/pointer", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_addr_dma_2, "btp/addr_dma_2", 0},
    {{proc_get_long, proc_put_long}, &pci_f_btp_addr_dma_3, "btp/addr_dma_3", 0},
    {{proc_get_tdma_buf_dbg, proc_put_tdma_buf_dbg}, 0, "debug-tx-buf", 0},
    {{0, 0}, 0, 0, 0},
};

/* /proc/fpga/atdma/tx/ */
static struct common_reg atdma_tx_r_0 = {&fpga_tx_port, 0x0, 0x0, 0xff00ffff, 0xff00ffff, 0x0};
static struct common_reg atdma_tx_r_4 = {&fpga_tx_port, 0x4, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg atdma_tx_r_104 = {&fpga_tx_port, 0x104, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg atdma_tx_r_108 = {&fpga_tx_port, 0x108, 0x0, 0xfffffff, 0xfffffff, 0x0};
static struct common_reg atdma_tx_r_KA1_data = {&fpga_tx_port, 0x8,        0x0,
                                                0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_KA2_data = {&fpga_tx_port, 0xc,        0x0,
                                                0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_10 = {&fpga_tx_port, 0x10, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg atdma_tx_r_reg_0x14_Reserved = {&fpga_tx_port, 0x14,       0x0,
                                                         0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_18 = {&fpga_tx_port, 0x18, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg atdma_tx_r_20 = {&fpga_tx_port, 0x20, 0x320, 0xffff, 0xffff, 0x320};
static struct common_reg atdma_tx_r_24 = {&fpga_tx_port, 0x24, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg atdma_tx_r_30 = {&fpga_tx_port, 0x30, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg atdma_tx_r_34 = {&fpga_tx_port, 0x34, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg atdma_tx_r_dbg_sym_word = {&fpga_tx_port, 0x38,       0x0,
                                                    0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_3c = {&fpga_tx_port, 0x3c, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg atdma_tx_r_40 = {&fpga_tx_port, 0x40, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg atdma_tx_r_dbg_interleaver_1 = {&fpga_tx_port, 0x44,       0x0,
                                                         0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_dbg_curr_ncr_msb = {&fpga_tx_port, 0x48,       0x0,
                                                        0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_dbg_curr_ncr_lsb = {&fpga_tx_port, 0x4c,       0x0,
                                                        0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_dbg_start_ncr_msb = {&fpga_tx_port, 0x50,       0x0,
                                                         0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_dbg_start_ncr_lsb = {&fpga_tx_port, 0x54,       0x0,
                                                         0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_58 = {&fpga_tx_port, 0x58, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg atdma_tx_r_encryption_IV_seed_0 = {&fpga_tx_port, 0x5c,       0x0,
                                                            0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_encryption_IV_seed_1 = {&fpga_tx_port, 0x60,       0x0,
                                                            0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_encryption_IV_seed_2 = {&fpga_tx_port, 0x64,       0x0,
                                                            0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_encryption_IV_seed_3 = {&fpga_tx_port, 0x68,       0x0,
                                                            0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_6c = {&fpga_tx_port, 0x6c, 0x0, 0xfff, 0xfff, 0x0};
static struct common_reg atdma_tx_r_encryption_device_id = {&fpga_tx_port, 0x70,       0x0,
                                                            0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_encryption_packet_cnt_key_1 = {&fpga_tx_port, 0x74,       0x0,
                                                                   0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_encryption_packet_cnt_key_2 = {&fpga_tx_port, 0x78,       0x0,
                                                                   0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_encryption_packet_cnt_key_3 = {&fpga_tx_port, 0x7c,       0x0,
                                                                   0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_encryption_packet_cnt_key_4 = {&fpga_tx_port, 0x80,       0x0,
                                                                   0xffffffff,    0xffffffff, 0x0};
static struct common_reg atdma_tx_r_94 = {&fpga_tx_port, 0x94, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_field atdma_tx_f_general_status_fs_count = {&atdma_tx_r_0, 0xffff, 0};
static struct common_field atdma_tx_f_general_status_superburst_count = {&atdma_tx_r_0, 0xff000000,
                                                                         24};
static struct common_field atdma_tx_f_general_control_burst_enable = {&atdma_tx_r_4, 0x1, 0};
static struct common_field atdma_tx_f_general_control_scram_enable = {&atdma_tx_r_4, 0x2, 1};
static struct common_field atdma_tx_f_general_control_TBD_bits_2_31 = {&atdma_tx_r_4, 0xffffff7c,
                                                                       2};
static struct common_field atdma_tx_f_genctrl_tx_mute = {&atdma_tx_r_104, 0x80, 7};
static struct common_field atdma_tx_f_genctrl_spec_inv = {&atdma_tx_r_104, 0x4, 2};
static struct common_field atdma_tx_f_genctrl_pn_modulation = {&atdma_tx_r_104, 0x300, 8};
static struct common_field atdma_tx_f_genctrl_ins_uncoded_en = {&atdma_tx_r_104, 0x8, 3};
static struct common_field atdma_tx_f_genctrl_sym_mod = {&atdma_tx_r_108, 0xfffffff, 0};
static struct common_field atdma_tx_f_KA1_data = {&atdma_tx_r_KA1_data, 0xffffffff, 0};
static struct common_field atdma_tx_f_KA2_data = {&atdma_tx_r_KA2_data, 0xffffffff, 0};
static struct common_field atdma_tx_f_encryption_enable = {&atdma_tx_r_10, 0x1, 0};
static struct common_field atdma_tx_f_encryption_key_id = {&atdma_tx_r_10, 0x6, 1};
static struct common_field atdma_tx_f_encryption_key_valid = {&atdma_tx_r_10, 0x8, 3};
static struct common_field atdma_tx_f_encryption_kat_pass = {&atdma_tx_r_10, 0x20, 5};
static struct common_field atdma_tx_f_encryption_kat_ready = {&atdma_tx_r_10, 0x40, 6};
static struct common_field atdma_tx_f_encryption_reserved_bits_7_13 = {&atdma_tx_r_10, 0x3f80, 7};
static struct common_field atdma_tx_f_encryption_kat_force_zero = {&atdma_tx_r_10, 0x4000, 14};
static struct common_field atdma_tx_f_encryption_kat_force_off = {&atdma_tx_r_10, 0x8000, 15};
static struct common_field atdma_tx_f_reg_0x14_Reserved = {&atdma_tx_r_reg_0x14_Reserved,
                                                           0xffffffff, 0};
static struct common_field atdma_tx_f_invalid_ncr = {&atdma_tx_r_18, 0xffff, 0};
static struct common_field atdma_tx_f_data_pre_fetch = {&atdma_tx_r_20, 0xffff, 0};
static struct common_field atdma_tx_f_hdlc_address = {&atdma_tx_r_24, 0xffffff, 0};
static struct common_field atdma_tx_f_hdlc_reserved_bits_24_30 = {&atdma_tx_r_24, 0x7f000000, 24};
static struct common_field atdma_tx_f_hdlc_type = {&atdma_tx_r_24, 0x80000000, 31};
static struct common_field atdma_tx_f_dbg_ctrl_burst_mode = {&atdma_tx_r_30, 0x1, 0};
static struct common_field atdma_tx_f_dbg_ctrl_load_sym_rate = {&atdma_tx_r_30, 0x2, 1};
static struct common_field atdma_tx_f_dbg_ctrl_load_freq_upd = {&atdma_tx_r_30, 0x4, 2};
static struct common_field atdma_tx_f_dbg_ctrl_override_interleaver = {&atdma_tx_r_30, 0x8, 3};
static struct common_field atdma_tx_f_dbg_ctrl_insert_coded_pn23 = {&atdma_tx_r_30, 0x10, 4};
static struct common_field atdma_tx_f_dbg_ctrl_insert_error = {&atdma_tx_r_30, 0x40, 6};
static struct common_field atdma_tx_f_dbg_config_fec_rate = {&atdma_tx_r_34, 0xf, 0};
static struct common_field atdma_tx_f_dbg_config_mod = {&atdma_tx_r_34, 0x70, 4};
static struct common_field atdma_tx_f_dbg_config_reserved_bit_7 = {&atdma_tx_r_34, 0x80, 7};
static struct common_field atdma_tx_f_dbg_config_block_size = {&atdma_tx_r_34, 0x300, 8};
static struct common_field atdma_tx_f_dbg_config_reserved_bits_10_13 = {&atdma_tx_r_34, 0x3c00, 10};
static struct common_field atdma_tx_f_dbg_config_superburst_en = {&atdma_tx_r_34, 0x4000, 14};
static struct common_field atdma_tx_f_dbg_config_start_burst = {&atdma_tx_r_34, 0x8000, 15};
static struct common_field atdma_tx_f_dbg_sym_word = {&atdma_tx_r_dbg_sym_word, 0xffffffff, 0};
static struct common_field atdma_tx_f_dbg_freq_word_msb_int_divider = {&atdma_tx_r_3c, 0xff, 0};
static struct common_field atdma_tx_f_dbg_freq_word_msb_ctrl = {&atdma_tx_r_3c, 0xff00, 8};
static struct common_field atdma_tx_f_dbg_freq_word_msb_atten_A = {&atdma_tx_r_3c, 0x1f0000, 16};
static struct common_field atdma_tx_f_dbg_freq_word_msb_atten_B = {&atdma_tx_r_3c, 0x1f000000, 24};
static struct common_field atdma_tx_f_dbg_freq_word_msb_tx_band_select = {&atdma_tx_r_3c,
                                                                          0x20000000, 29};
static struct common_field atdma_tx_f_dbg_freq_word_lsb_frac_div_word = {&atdma_tx_r_40, 0xfffffff,
                                                                         0};
static struct common_field atdma_tx_f_dbg_freq_word_lsb_hop_select = {&atdma_tx_r_40, 0x80000000,
                                                                      31};
static struct common_field atdma_tx_f_dbg_interleaver_1 = {&atdma_tx_r_dbg_interleaver_1,
                                                           0xffffffff, 0};
static struct common_field atdma_tx_f_dbg_curr_ncr_msb = {&atdma_tx_r_dbg_curr_ncr_msb, 0xffffffff,
                                                          0};
static struct common_field atdma_tx_f_dbg_curr_ncr_lsb = {&atdma_tx_r_dbg_curr_ncr_lsb, 0xffffffff,
                                                          0};
static struct common_field atdma_tx_f_dbg_start_ncr_msb = {&atdma_tx_r_dbg_start_ncr_msb,
                                                           0xffffffff, 0};
static struct common_field atdma_tx_f_dbg_start_ncr_lsb = {&atdma_tx_r_dbg_start_ncr_lsb,
                                                           0xffffffff, 0};
static struct common_field atdma_tx_f_dbg_burst_freq_error_cnt = {&atdma_tx_r_58, 0xff, 0};
static struct common_field atdma_tx_f_dbg_burst_freq_carrier_index_burst = {&atdma_tx_r_58, 0x3f00,
                                                                            8};
static struct common_field atdma_tx_f_dbg_burst_freq_current_carrier = {&atdma_tx_r_58, 0x3f0000,
                                                                        16};
static struct common_field atdma_tx_f_dbg_burst_freq_btp_seq_num = {&atdma_tx_r_58, 0xf000000, 24};
static struct common_field atdma_tx_f_encryption_IV_seed_0 = {&atdma_tx_r_encryption_IV_seed_0,
                                                              0xffffffff, 0};
static struct common_field atdma_tx_f_encryption_IV_seed_1 = {&atdma_tx_r_encryption_IV_seed_1,
                                                              0xffffffff, 0};
static struct common_field atdma_tx_f_encryption_IV_seed_2 = {&atdma_tx_r_encryption_IV_seed_2,
                                                              0xffffffff, 0};
static struct common_field atdma_tx_f_encryption_IV_seed_3 = {&atdma_tx_r_encryption_IV_seed_3,
                                                              0xffffffff, 0};
static struct common_field atdma_tx_f_encryption_btp_slot_num = {&atdma_tx_r_6c, 0xfff, 0};
static struct common_field atdma_tx_f_encryption_device_id = {&atdma_tx_r_encryption_device_id,
                                                              0xffffffff, 0};
static struct common_field atdma_tx_f_encryption_packet_cnt_key_1 = {
    &atdma_tx_r_encryption_packet_cnt_key_1, 0xffffffff, 0};
static struct common_field atdma_tx_f_encryption_packet_cnt_key_2 = {
    &atdma_tx_r_encryption_packet_cnt_key_2, 0xffffffff, 0};
static struct common_field atdma_tx_f_encryption_packet_cnt_key_3 = {
    &atdma_tx_r_encryption_packet_cnt_key_3, 0xffffffff, 0};
static struct common_field atdma_tx_f_encryption_packet_cnt_key_4 = {
    &atdma_tx_r_encryption_packet_cnt_key_4, 0xffffffff, 0};
static struct common_field atdma_tx_f_count_keepalive_count = {&atdma_tx_r_94, 0xffff0000, 16};
static struct common_field atdma_tx_f_count_data_count = {&atdma_tx_r_94, 0xffff, 0};
struct common_entry atdma_tx_table[] = {
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_general_status_fs_count,
     "general-status/fs-count",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_general_status_superburst_count,
     "general-status/superburst-count",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_general_control_burst_enable,
     "general-control/burst-enable",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_general_control_scram_enable,
     "general-control/scram-enable",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_general_control_TBD_bits_2_31,
     "general-control/TBD_bits_2-31",
     0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_genctrl_tx_mute, "genctrl/tx-mute", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_genctrl_spec_inv, "genctrl/spec-inv", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_genctrl_pn_modulation, "genctrl/pn-modulation", 0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_genctrl_ins_uncoded_en,
     "genctrl/ins-uncoded-en",
     0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_genctrl_sym_mod, "genctrl/sym-mod", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_KA1_data, "KA1-data", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_KA2_data, "KA2-data", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_encryption_enable, "encryption/enable", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_encryption_key_id, "encryption/key-id", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_encryption_key_valid, "encryption/key-valid", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_encryption_kat_pass, "encryption/kat-pass", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_encryption_kat_ready, "encryption/kat-ready", 0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_encryption_reserved_bits_7_13,
     "encryption/reserved_bits_7-13",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_encryption_kat_force_zero,
     "encryption/kat-force-zero",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_encryption_kat_force_off,
     "encryption/kat-force-off",
     0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_reg_0x14_Reserved, "reg_0x14_Reserved", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_invalid_ncr, "invalid-ncr", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_data_pre_fetch, "data-pre-fetch", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_hdlc_address, "hdlc/address", 0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_hdlc_reserved_bits_24_30,
     "hdlc/reserved_bits_24-30",
     0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_hdlc_type, "hdlc/type", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_dbg_ctrl_burst_mode, "dbg-ctrl/burst-mode", 0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_ctrl_load_sym_rate,
     "dbg-ctrl/load-sym-rate",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_ctrl_load_freq_upd,
     "dbg-ctrl/load-freq-upd",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_ctrl_override_interleaver,
     "dbg-ctrl/override-interleaver",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_ctrl_insert_coded_pn23,
     "dbg-ctrl/insert-coded-pn23",
     0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_dbg_ctrl_insert_error, "dbg-ctrl/insert-error", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_dbg_config_fec_rate, "dbg-config/fec-rate", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_dbg_config_mod, "dbg-config/mod", 0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_config_reserved_bit_7,
     "dbg-config/reserved_bit_7",
     0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_dbg_config_block_size, "dbg-config/block-size", 0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_config_reserved_bits_10_13,
     "dbg-config/reserved_bits_10-13",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_config_superburst_en,
     "dbg-config/superburst-en",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_config_start_burst,
     "dbg-config/start-burst",
     0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_dbg_sym_word, "dbg-sym-word", 0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_freq_word_msb_int_divider,
     "dbg-freq-word-msb/int-divider",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_freq_word_msb_ctrl,
     "dbg-freq-word-msb/ctrl",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_freq_word_msb_atten_A,
     "dbg-freq-word-msb/atten_A",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_freq_word_msb_atten_B,
     "dbg-freq-word-msb/atten_B",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_freq_word_msb_tx_band_select,
     "dbg-freq-word-msb/tx-band-select",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_freq_word_lsb_frac_div_word,
     "dbg-freq-word-lsb/frac-div-word",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_freq_word_lsb_hop_select,
     "dbg-freq-word-lsb/hop-select",
     0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_dbg_interleaver_1, "dbg-interleaver-1", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_dbg_curr_ncr_msb, "dbg-curr-ncr-msb", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_dbg_curr_ncr_lsb, "dbg-curr-ncr-lsb", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_dbg_start_ncr_msb, "dbg-start-ncr-msb", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_dbg_start_ncr_lsb, "dbg-start-ncr-lsb", 0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_burst_freq_error_cnt,
     "dbg-burst-freq/error-cnt",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_burst_freq_carrier_index_burst,
     "dbg-burst-freq/carrier-index-burst",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_burst_freq_current_carrier,
     "dbg-burst-freq/current-carrier",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_dbg_burst_freq_btp_seq_num,
     "dbg-burst-freq/btp-seq-num",
     0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_encryption_IV_seed_0, "encryption-IV-seed-0", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_encryption_IV_seed_1, "encryption-IV-seed-1", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_encryption_IV_seed_2, "encryption-IV-seed-2", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_encryption_IV_seed_3, "encryption-IV-seed-3", 0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_encryption_btp_slot_num,
     "encryption-btp-slot-num",
     0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_encryption_device_id, "encryption-device-id", 0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_encryption_packet_cnt_key_1,
     "encryption-packet-cnt-key-1",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_encryption_packet_cnt_key_2,
     "encryption-packet-cnt-key-2",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_encryption_packet_cnt_key_3,
     "encryption-packet-cnt-key-3",
     0},
    {{proc_get_long, proc_put_long},
     &atdma_tx_f_encryption_packet_cnt_key_4,
     "encryption-packet-cnt-key-4",
     0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_count_keepalive_count, "count/keepalive-count", 0},
    {{proc_get_long, proc_put_long}, &atdma_tx_f_count_data_count, "count/data-count", 0},
    {{0, 0}, 0, 0, 0},
};

/* /proc/fpga/pci/brd-ctrl/ */
static struct common_reg pci_brd_ctrl_r_0 = {&fpga_brd_ctrl_port, 0x0, 0x0, 0x8107, 0x0, 0x0};
static struct common_reg pci_brd_ctrl_r_2 = {&fpga_brd_ctrl_port, 0x2, 0x0, 0x7fff, 0x7fff, 0x0};
static struct common_reg pci_brd_ctrl_r_4 = {&fpga_brd_ctrl_port, 0x4, 0x0, 0x1, 0x1, 0x0};
static struct common_reg pci_brd_ctrl_r_6 = {&fpga_brd_ctrl_port, 0x6, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_8 = {&fpga_brd_ctrl_port, 0x8, 0x0, 0x3ff, 0x0, 0x0};
static struct common_reg pci_brd_ctrl_r_a = {&fpga_brd_ctrl_port, 0xa, 0x0, 0x400, 0x400, 0x0};
static struct common_reg pci_brd_ctrl_r_c = {&fpga_brd_ctrl_port, 0xc, 0x0, 0x8000, 0x0, 0x0};
static struct common_reg pci_brd_ctrl_r_e = {&fpga_brd_ctrl_port, 0xe, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_10 = {&fpga_brd_ctrl_port, 0x10, 0x0, 0xff3f, 0xff3f, 0x0};
static struct common_reg pci_brd_ctrl_r_12 = {&fpga_brd_ctrl_port, 0x12, 0x0, 0xfff, 0xfff, 0x0};
static struct common_reg pci_brd_ctrl_r_14 = {&fpga_brd_ctrl_port, 0x14, 0x0, 0xff, 0xff, 0x0};
static struct common_reg pci_brd_ctrl_r_tx_vco_phase_inc_lsb = {
    &fpga_brd_ctrl_port, 0x16, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_1e = {&fpga_brd_ctrl_port, 0x1e, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_100 = {&fpga_brd_ctrl_port, 0x100, 0x0, 0x3ff, 0x3ff, 0x0};
static struct common_reg pci_brd_ctrl_r_102 = {&fpga_brd_ctrl_port, 0x102, 0x0, 0x3ff, 0x3ff, 0x0};
static struct common_reg pci_brd_ctrl_r_104 = {
    &fpga_brd_ctrl_port, 0x104, 0xf911, 0x3fff, 0x3fff, 0xf911};
static struct common_reg pci_brd_ctrl_r_106 = {
    &fpga_brd_ctrl_port, 0x106, 0x6ef, 0x3fff, 0x3fff, 0x6ef};
static struct common_reg pci_brd_ctrl_r_108 = {&fpga_brd_ctrl_port, 0x108, 0x0, 0xff, 0xff, 0x0};
static struct common_reg pci_brd_ctrl_r_init_phase_inc_lsb = {
    &fpga_brd_ctrl_port, 0x10a, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_10c = {&fpga_brd_ctrl_port, 0x10c, 0x0, 0x33, 0x33, 0x0};
static struct common_reg pci_brd_ctrl_r_110 = {
    &fpga_brd_ctrl_port, 0x110, 0x0, 0x3f3f, 0x3f3f, 0x0};
static struct common_reg pci_brd_ctrl_r_max2150_config = {
    &fpga_brd_ctrl_port, 0x112, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_114 = {&fpga_brd_ctrl_port, 0x114, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg pci_brd_ctrl_r_116 = {&fpga_brd_ctrl_port, 0x116, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg pci_brd_ctrl_r_118 = {&fpga_brd_ctrl_port, 0x118, 0x0, 0xff, 0x0, 0x0};
static struct common_reg pci_brd_ctrl_r_iq_phase_imbalance = {
    &fpga_brd_ctrl_port, 0x11a, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_iq_gain_imbalance = {
    &fpga_brd_ctrl_port, 0x11c, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_ucp_freq_adj_timer = {
    &fpga_brd_ctrl_port, 0x128, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_12a = {&fpga_brd_ctrl_port, 0x12a, 0x0, 0x7, 0x7, 0x0};
static struct common_reg pci_brd_ctrl_r_ucp_freq_adj_step_amt = {
    &fpga_brd_ctrl_port, 0x12c, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_ucp_freq_adj_steps = {
    &fpga_brd_ctrl_port, 0x12e, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_ucp_pwr_attn_adj_timer = {
    &fpga_brd_ctrl_port, 0x130, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_132 = {
    &fpga_brd_ctrl_port, 0x132, 0x0, 0x7fff, 0x7fff, 0x0};
static struct common_reg pci_brd_ctrl_r_136 = {&fpga_brd_ctrl_port, 0x136, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg pci_brd_ctrl_r_134 = {&fpga_brd_ctrl_port, 0x134, 0x0, 0xfff, 0x0, 0x0};
static struct common_reg pci_brd_ctrl_r_200 = {&fpga_brd_ctrl_port, 0x200, 0x0, 0xff, 0xff, 0x0};
static struct common_reg pci_brd_ctrl_r_ncr_ref_clk_phase_inc_lsb = {
    &fpga_brd_ctrl_port, 0x202, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_ncr_ref_clk_init_rt_n = {
    &fpga_brd_ctrl_port, 0x204, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_ncr_ref_clk_init_din = {
    &fpga_brd_ctrl_port, 0x206, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_208 = {&fpga_brd_ctrl_port, 0x208, 0x0, 0x3, 0x3, 0x0};
static struct common_reg pci_brd_ctrl_r_ref_dac_data_lsb = {
    &fpga_brd_ctrl_port, 0x20a, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_20c = {
    &fpga_brd_ctrl_port, 0x20c, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_skip_hold_stat_lsb = {
    &fpga_brd_ctrl_port, 0x20e, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_210 = {&fpga_brd_ctrl_port, 0x210, 0x0, 0xff, 0xff, 0x0};
static struct common_reg pci_brd_ctrl_r_212 = {&fpga_brd_ctrl_port, 0x212, 0x0, 0xff, 0xff, 0x0};
static struct common_reg pci_brd_ctrl_r_214 = {&fpga_brd_ctrl_port, 0x214, 0x0, 0xc0, 0xc0, 0x0};
static struct common_reg pci_brd_ctrl_r_216 = {&fpga_brd_ctrl_port, 0x216, 0x0, 0xff, 0xff, 0x0};
static struct common_reg pci_brd_ctrl_r_218 = {&fpga_brd_ctrl_port, 0x218, 0x0, 0xff, 0xff, 0x0};
static struct common_reg pci_brd_ctrl_r_234 = {&fpga_brd_ctrl_port, 0x234, 0x0, 0xff, 0x0, 0x0};
static struct common_reg pci_brd_ctrl_r_222 = {
    &fpga_brd_ctrl_port, 0x222, 0x0, 0x5fff, 0x5fff, 0x0};
static struct common_reg pci_brd_ctrl_r_220 = {&fpga_brd_ctrl_port, 0x220, 0x0, 0x3f, 0x3f, 0x0};
static struct common_reg pci_brd_ctrl_r_224 = {&fpga_brd_ctrl_port, 0x224, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg pci_brd_ctrl_r_226 = {&fpga_brd_ctrl_port, 0x226, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg pci_brd_ctrl_r_cum_err_cnt = {
    &fpga_brd_ctrl_port, 0x228, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_22a = {&fpga_brd_ctrl_port, 0x22a, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg pci_brd_ctrl_r_rst_scatter_logic = {
    &fpga_brd_ctrl_port, 0x22c, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_12_2 = {&fpga_brd_ctrl_port, 0x12, 0x0, 0xfff, 0xfff, 0x0};
static struct common_reg pci_brd_ctrl_r_11e = {
    &fpga_brd_ctrl_port, 0x11e, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_fast_fll_fast_fll_ref_msw = {
    &fpga_brd_ctrl_port, 0x120, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_fast_fll_fast_fll_ref_lsw = {
    &fpga_brd_ctrl_port, 0x122, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_fast_fll_fast_fll_fro_msw = {
    &fpga_brd_ctrl_port, 0x124, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg pci_brd_ctrl_r_fast_fll_fast_fll_fro_lsw = {
    &fpga_brd_ctrl_port, 0x126, 0x0, 0xffff, 0xffff, 0x0};
static struct common_field pci_brd_ctrl_f_common_status_nios_dll_en = {&pci_brd_ctrl_r_0, 0x1, 0};
static struct common_field pci_brd_ctrl_f_common_status_ncr_dll_lock = {&pci_brd_ctrl_r_0, 0x2, 1};
static struct common_field pci_brd_ctrl_f_common_status_tx_pll_lock = {&pci_brd_ctrl_r_0, 0x1, 0};
static struct common_field pci_brd_ctrl_f_common_status_sopc_pll_lock = {&pci_brd_ctrl_r_0, 0x2, 1};
static struct common_field pci_brd_ctrl_f_common_status_rx_pll_lock = {&pci_brd_ctrl_r_0, 0x4, 2};
static struct common_field pci_brd_ctrl_f_common_status_max2150_lock = {&pci_brd_ctrl_r_0, 0x100,
                                                                        8};
static struct common_field pci_brd_ctrl_f_common_status_fll_lock = {&pci_brd_ctrl_r_0, 0x8000, 15};
static struct common_field pci_brd_ctrl_f_common_control_stv_dir_clk = {&pci_brd_ctrl_r_2, 0x1, 0};
static struct common_field pci_brd_ctrl_f_common_control_stv_standby = {&pci_brd_ctrl_r_2, 0x2, 1};
static struct common_field pci_brd_ctrl_f_common_control_stv_resetb = {&pci_brd_ctrl_r_2, 0x4, 2};
static struct common_field pci_brd_ctrl_f_common_control_diag_adc_en = {&pci_brd_ctrl_r_2, 0x8, 3};
static struct common_field pci_brd_ctrl_f_common_control_fll_mon = {&pci_brd_ctrl_r_2, 0x10, 4};
struct common_field pci_brd_ctrl_f_common_control_ap_pwr_en = {&pci_brd_ctrl_r_2, 0x20, 5};
static struct common_field pci_brd_ctrl_f_common_control_force_txen = {&pci_brd_ctrl_r_2, 0x40, 6};
static struct common_field pci_brd_ctrl_f_common_control_ts_select = {&pci_brd_ctrl_r_2, 0x80, 7};
static struct common_field pci_brd_ctrl_f_common_control_vco_sweep = {&pci_brd_ctrl_r_2, 0x100, 8};
static struct common_field pci_brd_ctrl_f_common_control_ext_pwr_det_en = {&pci_brd_ctrl_r_2, 0x200,
                                                                           9};
static struct common_field pci_brd_ctrl_f_common_control_fll_en = {&pci_brd_ctrl_r_2, 0x400, 10};
static struct common_field pci_brd_ctrl_f_common_control_fll_dac_mode = {&pci_brd_ctrl_r_2, 0x800,
                                                                         11};
static struct common_field pci_brd_ctrl_f_common_control_scatter_en = {&pci_brd_ctrl_r_2, 0x1000,
                                                                       12};
static struct common_field pci_brd_ctrl_f_common_control_fast_fll_algo_en = {&pci_brd_ctrl_r_2,
                                                                             0x2000, 13};
static struct common_field pci_brd_ctrl_f_common_control_atten_mode = {&pci_brd_ctrl_r_2, 0x4000,
                                                                       14};
static struct common_field pci_brd_ctrl_f_diag_adc_ctrl1_write = {&pci_brd_ctrl_r_4, 0x1, 0};
static struct common_field pci_brd_ctrl_f_diag_adc_ctrl1_ctrl1_lsb = {&pci_brd_ctrl_r_6, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_diag_adc_ctrl1_data = {&pci_brd_ctrl_r_6, 0xff, 0};
static struct common_field pci_brd_ctrl_f_diag_adc_ctrl1_address = {&pci_brd_ctrl_r_6, 0xff00, 8};
static struct common_field pci_brd_ctrl_f_diag_adc_ctrl2_pd_voltage = {&pci_brd_ctrl_r_8, 0x3ff, 0};
static struct common_field pci_brd_ctrl_f_diag_adc_ctrl2_dis_pd_conv = {&pci_brd_ctrl_r_a, 0x400,
                                                                        10};
static struct common_field pci_brd_ctrl_f_diag_adc_conv_adc_data_valid = {&pci_brd_ctrl_r_c, 0x8000,
                                                                          15};
static struct common_field pci_brd_ctrl_f_diag_adc_conv_adt7411_rd_data = {&pci_brd_ctrl_r_e, 0xff,
                                                                           0};
static struct common_field pci_brd_ctrl_f_diag_adc_conv_sw_conv_addr = {&pci_brd_ctrl_r_e, 0xff00,
                                                                        8};
static struct common_field pci_brd_ctrl_f_ssram_memtest_start = {&pci_brd_ctrl_r_10, 0x1, 0};
static struct common_field pci_brd_ctrl_f_ssram_memtest_wo_done = {&pci_brd_ctrl_r_10, 0x2, 1};
static struct common_field pci_brd_ctrl_f_ssram_memtest_wo_result = {&pci_brd_ctrl_r_10, 0x4, 2};
static struct common_field pci_brd_ctrl_f_ssram_memtest_a2d_done = {&pci_brd_ctrl_r_10, 0x8, 3};
static struct common_field pci_brd_ctrl_f_ssram_memtest_a2d_result = {&pci_brd_ctrl_r_10, 0x10, 4};
static struct common_field pci_brd_ctrl_f_ssram_memtest_finished = {&pci_brd_ctrl_r_10, 0x20, 5};
static struct common_field pci_brd_ctrl_f_ssram_memtest_dbg_mux_ctrl = {&pci_brd_ctrl_r_10, 0xff00,
                                                                        8};
static struct common_field pci_brd_ctrl_f_ext_pwr_det = {&pci_brd_ctrl_r_12, 0xfff, 0};
static struct common_field pci_brd_ctrl_f_tx_vco_phase_inc_msb = {&pci_brd_ctrl_r_14, 0xff, 0};
static struct common_field pci_brd_ctrl_f_tx_vco_phase_inc_lsb = {
    &pci_brd_ctrl_r_tx_vco_phase_inc_lsb, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_fll_param_skip_hold_check_timer_t2 = {&pci_brd_ctrl_r_1e,
                                                                                0x7f, 0};
static struct common_field pci_brd_ctrl_f_fll_param_delay_timer_t1 = {&pci_brd_ctrl_r_1e, 0xff80,
                                                                      7};
static struct common_field pci_brd_ctrl_f_dc_offset_q = {&pci_brd_ctrl_r_100, 0x3ff, 0};
static struct common_field pci_brd_ctrl_f_dc_offset_i = {&pci_brd_ctrl_r_102, 0x3ff, 0};
static struct common_field pci_brd_ctrl_f_dc_pattern_q = {&pci_brd_ctrl_r_104, 0x3fff, 0};
static struct common_field pci_brd_ctrl_f_dc_pattern_i = {&pci_brd_ctrl_r_106, 0x3fff, 0};
static struct common_field pci_brd_ctrl_f_init_phase_inc_msb = {&pci_brd_ctrl_r_108, 0xff, 0};
static struct common_field pci_brd_ctrl_f_init_phase_inc_lsb = {&pci_brd_ctrl_r_init_phase_inc_lsb,
                                                                0xffff, 0};
static struct common_field pci_brd_ctrl_f_iq_pattern_sel_i = {&pci_brd_ctrl_r_10c, 0x3, 0};
static struct common_field pci_brd_ctrl_f_iq_pattern_sel_q = {&pci_brd_ctrl_r_10c, 0x30, 4};
static struct common_field pci_brd_ctrl_f_tx_atten_a = {&pci_brd_ctrl_r_110, 0x3f, 0};
static struct common_field pci_brd_ctrl_f_tx_atten_b = {&pci_brd_ctrl_r_110, 0x3f00, 8};
static struct common_field pci_brd_ctrl_f_max2150_config = {&pci_brd_ctrl_r_max2150_config, 0xffff,
                                                            0};
static struct common_field pci_brd_ctrl_f_fll_status = {&pci_brd_ctrl_r_114, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_fll_valid = {&pci_brd_ctrl_r_116, 0x1, 0};
static struct common_field pci_brd_ctrl_f_tx_mdm_clk_speed = {&pci_brd_ctrl_r_118, 0xff, 0};
static struct common_field pci_brd_ctrl_f_iq_phase_imbalance = {&pci_brd_ctrl_r_iq_phase_imbalance,
                                                                0xffff, 0};
static struct common_field pci_brd_ctrl_f_iq_gain_imbalance = {&pci_brd_ctrl_r_iq_gain_imbalance,
                                                               0xffff, 0};
static struct common_field pci_brd_ctrl_f_ucp_freq_adj_timer = {&pci_brd_ctrl_r_ucp_freq_adj_timer,
                                                                0xffff, 0};
static struct common_field pci_brd_ctrl_f_ucp_freq_adj_ctrl_status = {&pci_brd_ctrl_r_12a, 0x1, 0};
static struct common_field pci_brd_ctrl_f_ucp_freq_adj_ctrl_reset = {&pci_brd_ctrl_r_12a, 0x2, 1};
static struct common_field pci_brd_ctrl_f_ucp_freq_adj_ctrl_bypass = {&pci_brd_ctrl_r_12a, 0x4, 2};
static struct common_field pci_brd_ctrl_f_ucp_freq_adj_step_amt = {
    &pci_brd_ctrl_r_ucp_freq_adj_step_amt, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_ucp_freq_adj_steps = {&pci_brd_ctrl_r_ucp_freq_adj_steps,
                                                                0xffff, 0};
static struct common_field pci_brd_ctrl_f_ucp_pwr_attn_adj_timer = {
    &pci_brd_ctrl_r_ucp_pwr_attn_adj_timer, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_ucp_pwr_attn_adj_ctrl_status = {&pci_brd_ctrl_r_132, 0x1,
                                                                          0};
static struct common_field pci_brd_ctrl_f_ucp_pwr_attn_adj_ctrl_reset = {&pci_brd_ctrl_r_132, 0x2,
                                                                         1};
static struct common_field pci_brd_ctrl_f_ucp_pwr_attn_adj_ctrl_curr_atten_amount = {
    &pci_brd_ctrl_r_132, 0xfc, 2};
static struct common_field pci_brd_ctrl_f_ucp_pwr_attn_adj_ctrl_steps = {&pci_brd_ctrl_r_132,
                                                                         0x7f00, 8};
static struct common_field pci_brd_ctrl_f_ucp_phase_inc_lsb = {&pci_brd_ctrl_r_136, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_ucp_phase_inc_msb = {&pci_brd_ctrl_r_134, 0xfff, 0};
static struct common_field pci_brd_ctrl_f_ncr_ref_clk_phase_inc_msb = {&pci_brd_ctrl_r_200, 0xff,
                                                                       0};
static struct common_field pci_brd_ctrl_f_clk_tcc_decoder_speed = {&pci_brd_ctrl_r_200, 0xff, 0};
static struct common_field pci_brd_ctrl_f_ncr_ref_clk_phase_inc_lsb = {
    &pci_brd_ctrl_r_ncr_ref_clk_phase_inc_lsb, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_ncr_ref_clk_init_rt_n = {
    &pci_brd_ctrl_r_ncr_ref_clk_init_rt_n, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_ncr_ref_clk_init_din = {
    &pci_brd_ctrl_r_ncr_ref_clk_init_din, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_ref_dac_data_msb = {&pci_brd_ctrl_r_208, 0x3, 0};
static struct common_field pci_brd_ctrl_f_ref_dac_data_lsb = {&pci_brd_ctrl_r_ref_dac_data_lsb,
                                                              0xffff, 0};
static struct common_field pci_brd_ctrl_f_skip_hold_stat_status = {&pci_brd_ctrl_r_20c, 0xc000, 14};
static struct common_field pci_brd_ctrl_f_skip_hold_stat_msb = {&pci_brd_ctrl_r_20c, 0x3fff, 0};
static struct common_field pci_brd_ctrl_f_skip_hold_stat_lsb = {&pci_brd_ctrl_r_skip_hold_stat_lsb,
                                                                0xffff, 0};
static struct common_field pci_brd_ctrl_f_prog_i2c_core_prelo = {&pci_brd_ctrl_r_210, 0xff, 0};
static struct common_field pci_brd_ctrl_f_prog_i2c_core_prehi = {&pci_brd_ctrl_r_212, 0xff, 0};
static struct common_field pci_brd_ctrl_f_i2c_core_ctr = {&pci_brd_ctrl_r_214, 0x80, 7};
static struct common_field pci_brd_ctrl_f_i2c_core_ctr_int_en = {&pci_brd_ctrl_r_214, 0x40, 6};
static struct common_field pci_brd_ctrl_f_i2c_core_tx_rx = {&pci_brd_ctrl_r_216, 0xff, 0};
static struct common_field pci_brd_ctrl_f_i2c_core_core_sr = {&pci_brd_ctrl_r_218, 0xff, 0};
static struct common_field pci_brd_ctrl_f_demod_unlock_count = {&pci_brd_ctrl_r_234, 0xff, 0};
static struct common_field pci_brd_ctrl_f_ber_cfg_threshold = {&pci_brd_ctrl_r_222, 0xff, 0};
static struct common_field pci_brd_ctrl_f_ber_cfg_interval_sel = {&pci_brd_ctrl_r_222, 0xf00, 8};
static struct common_field pci_brd_ctrl_f_ber_cfg_bert_ce = {&pci_brd_ctrl_r_222, 0x1000, 12};
static struct common_field pci_brd_ctrl_f_ber_cfg_bert_en = {&pci_brd_ctrl_r_222, 0x4000, 14};
static struct common_field pci_brd_ctrl_f_ber_cfg_modcod = {&pci_brd_ctrl_r_220, 0x1f, 0};
static struct common_field pci_brd_ctrl_f_ber_cfg_acm_mode = {&pci_brd_ctrl_r_220, 0x20, 5};
static struct common_field pci_brd_ctrl_f_ber_status_sync = {&pci_brd_ctrl_r_224, 0x1, 0};
static struct common_field pci_brd_ctrl_f_ber_status_lost = {&pci_brd_ctrl_r_224, 0x2, 1};
static struct common_field pci_brd_ctrl_f_ber_status_ready = {&pci_brd_ctrl_r_224, 0x4, 2};
static struct common_field pci_brd_ctrl_f_ber_status_fifo_ov = {&pci_brd_ctrl_r_224, 0x8, 3};
static struct common_field pci_brd_ctrl_f_ber_status_sync_losses = {&pci_brd_ctrl_r_224, 0xfff0, 4};
static struct common_field pci_brd_ctrl_f_ber_err_cnt = {&pci_brd_ctrl_r_226, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_cum_err_cnt = {&pci_brd_ctrl_r_cum_err_cnt, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_interval_cnt = {&pci_brd_ctrl_r_22a, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_rst_scatter_logic = {&pci_brd_ctrl_r_rst_scatter_logic,
                                                               0xffff, 0};
static struct common_field pci_brd_ctrl_f_ext_pwr_det_2 = {&pci_brd_ctrl_r_12_2, 0xfff, 0};
static struct common_field pci_brd_ctrl_f_fast_fll_fast_fll_measure_en = {&pci_brd_ctrl_r_11e, 0x3,
                                                                          0};
static struct common_field pci_brd_ctrl_f_fast_fll_fast_fll_ref_msw = {
    &pci_brd_ctrl_r_fast_fll_fast_fll_ref_msw, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_fast_fll_fast_fll_ref_lsw = {
    &pci_brd_ctrl_r_fast_fll_fast_fll_ref_lsw, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_fast_fll_fast_fll_fro_msw = {
    &pci_brd_ctrl_r_fast_fll_fast_fll_fro_msw, 0xffff, 0};
static struct common_field pci_brd_ctrl_f_fast_fll_fast_fll_fro_lsw = {
    &pci_brd_ctrl_r_fast_fll_fast_fll_fro_lsw, 0xffff, 0};
struct common_entry pci_brd_ctrl_table[] = {
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_status_nios_dll_en,
     "common-status/nios-dll-en",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_status_ncr_dll_lock,
     "common-status/ncr-dll-lock",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_status_tx_pll_lock,
     "common-status/tx-pll-lock",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_status_sopc_pll_lock,
     "common-status/sopc-pll-lock",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_status_rx_pll_lock,
     "common-status/rx-pll-lock",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_status_max2150_lock,
     "common-status/max2150-lock",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_status_fll_lock,
     "common-status/fll-lock",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_stv_dir_clk,
     "common-control/stv-dir-clk",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_stv_standby,
     "common-control/stv-standby",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_stv_resetb,
     "common-control/stv-resetb",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_diag_adc_en,
     "common-control/diag-adc-en",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_fll_mon,
     "common-control/fll-mon",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_ap_pwr_en,
     "common-control/ap-pwr-en",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_force_txen,
     "common-control/force-txen",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_ts_select,
     "common-control/ts-select",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_vco_sweep,
     "common-control/vco-sweep",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_ext_pwr_det_en,
     "common-control/ext-pwr-det-en",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_fll_en,
     "common-control/fll-en",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_fll_dac_mode,
     "common-control/fll-dac-mode",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_scatter_en,
     "common-control/scatter-en",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_fast_fll_algo_en,
     "common-control/fast-fll-algo-en",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_common_control_atten_mode,
     "common-control/atten-mode",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_diag_adc_ctrl1_write,
     "diag-adc-ctrl1/write",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_diag_adc_ctrl1_ctrl1_lsb,
     "diag-adc-ctrl1/ctrl1-lsb",
     0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_diag_adc_ctrl1_data, "diag-adc-ctrl1/data", 0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_diag_adc_ctrl1_address,
     "diag-adc-ctrl1/address",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_diag_adc_ctrl2_pd_voltage,
     "diag-adc-ctrl2/pd-voltage",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_diag_adc_ctrl2_dis_pd_conv,
     "diag-adc-ctrl2/dis-pd-conv",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_diag_adc_conv_adc_data_valid,
     "diag-adc-conv/adc-data-valid",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_diag_adc_conv_adt7411_rd_data,
     "diag-adc-conv/adt7411-rd-data",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_diag_adc_conv_sw_conv_addr,
     "diag-adc-conv/sw-conv-addr",
     0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ssram_memtest_start, "ssram-memtest/start", 0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ssram_memtest_wo_done,
     "ssram-memtest/wo-done",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ssram_memtest_wo_result,
     "ssram-memtest/wo-result",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ssram_memtest_a2d_done,
     "ssram-memtest/a2d-done",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ssram_memtest_a2d_result,
     "ssram-memtest/a2d-result",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ssram_memtest_finished,
     "ssram-memtest/finished",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ssram_memtest_dbg_mux_ctrl,
     "ssram-memtest/dbg-mux-ctrl",
     0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ext_pwr_det, "ext-pwr-det", 0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_tx_vco_phase_inc_msb,
     "tx-vco-phase-inc/msb",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_tx_vco_phase_inc_lsb,
     "tx-vco-phase-inc/lsb",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_fll_param_skip_hold_check_timer_t2,
     "fll-param/skip-hold-check-timer-t2",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_fll_param_delay_timer_t1,
     "fll-param/delay-timer-t1",
     0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_dc_offset_q, "dc-offset/q", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_dc_offset_i, "dc-offset/i", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_dc_pattern_q, "dc-pattern/q", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_dc_pattern_i, "dc-pattern/i", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_init_phase_inc_msb, "init-phase-inc/msb", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_init_phase_inc_lsb, "init-phase-inc/lsb", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_iq_pattern_sel_i, "iq-pattern-sel/i", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_iq_pattern_sel_q, "iq-pattern-sel/q", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_tx_atten_a, "tx-atten/a", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_tx_atten_b, "tx-atten/b", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_max2150_config, "max2150-config", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_fll_status, "fll-status", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_fll_valid, "fll-valid", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_tx_mdm_clk_speed, "tx-mdm-clk-speed", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_iq_phase_imbalance, "iq-phase-imbalance", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_iq_gain_imbalance, "iq-gain-imbalance", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ucp_freq_adj_timer, "ucp-freq-adj-timer", 0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ucp_freq_adj_ctrl_status,
     "ucp-freq-adj-ctrl/status",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ucp_freq_adj_ctrl_reset,
     "ucp-freq-adj-ctrl/reset",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ucp_freq_adj_ctrl_bypass,
     "ucp-freq-adj-ctrl/bypass",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ucp_freq_adj_step_amt,
     "ucp-freq-adj-step-amt",
     0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ucp_freq_adj_steps, "ucp-freq-adj-steps", 0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ucp_pwr_attn_adj_timer,
     "ucp-pwr-attn-adj-timer",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ucp_pwr_attn_adj_ctrl_status,
     "ucp-pwr-attn-adj-ctrl/status",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ucp_pwr_attn_adj_ctrl_reset,
     "ucp-pwr-attn-adj-ctrl/reset",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ucp_pwr_attn_adj_ctrl_curr_atten_amount,
     "ucp-pwr-attn-adj-ctrl/curr-atten-amount",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ucp_pwr_attn_adj_ctrl_steps,
     "ucp-pwr-attn-adj-ctrl/steps",
     0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ucp_phase_inc_lsb, "ucp-phase-inc/lsb", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ucp_phase_inc_msb, "ucp-phase-inc/msb", 0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ncr_ref_clk_phase_inc_msb,
     "ncr-ref-clk-phase-inc/msb",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_clk_tcc_decoder_speed,
     "clk-tcc-decoder-speed",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ncr_ref_clk_phase_inc_lsb,
     "ncr-ref-clk-phase-inc/lsb",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ncr_ref_clk_init_rt_n,
     "ncr-ref-clk-init/rt-n",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ncr_ref_clk_init_din,
     "ncr-ref-clk-init/din",
     0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ref_dac_data_msb, "ref-dac-data/msb", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ref_dac_data_lsb, "ref-dac-data/lsb", 0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_skip_hold_stat_status,
     "skip-hold-stat/status",
     0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_skip_hold_stat_msb, "skip-hold-stat/msb", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_skip_hold_stat_lsb, "skip-hold-stat/lsb", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_prog_i2c_core_prelo, "prog_i2c-core-prelo", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_prog_i2c_core_prehi, "prog_i2c-core-prehi", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_i2c_core_ctr, "i2c-core-ctr", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_i2c_core_ctr_int_en, "i2c-core-ctr-int-en", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_i2c_core_tx_rx, "i2c-core-tx-rx", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_i2c_core_core_sr, "i2c-core-core-sr", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_demod_unlock_count, "demod-unlock-count", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ber_cfg_threshold, "ber-cfg/threshold", 0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ber_cfg_interval_sel,
     "ber-cfg/interval-sel",
     0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ber_cfg_bert_ce, "ber-cfg/bert-ce", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ber_cfg_bert_en, "ber-cfg/bert-en", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ber_cfg_modcod, "ber-cfg/modcod", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ber_cfg_acm_mode, "ber-cfg/acm-mode", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ber_status_sync, "ber-status/sync", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ber_status_lost, "ber-status/lost", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ber_status_ready, "ber-status/ready", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ber_status_fifo_ov, "ber-status/fifo-ov", 0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_ber_status_sync_losses,
     "ber-status/sync-losses",
     0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ber_err_cnt, "ber-err-cnt", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_cum_err_cnt, "cum-err-cnt", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_interval_cnt, "interval-cnt", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_rst_scatter_logic, "rst-scatter-logic", 0},
    {{proc_get_word, proc_put_word}, &pci_brd_ctrl_f_ext_pwr_det_2, "ext-pwr-det", 0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_fast_fll_fast_fll_measure_en,
     "fast-fll/fast-fll-measure-en",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_fast_fll_fast_fll_ref_msw,
     "fast-fll/fast-fll-ref-msw",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_fast_fll_fast_fll_ref_lsw,
     "fast-fll/fast-fll-ref-lsw",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_fast_fll_fast_fll_fro_msw,
     "fast-fll/fast-fll-fro-msw",
     0},
    {{proc_get_word, proc_put_word},
     &pci_brd_ctrl_f_fast_fll_fast_fll_fro_lsw,
     "fast-fll/fast-fll-fro-lsw",
     0},
    {{0, 0}, 0, 0, 0},
};

/* /proc/fpga/dvbs2/rx1/ */
static struct common_reg dvbs2_rx1_r_hestral_swReset = {&fpga_rx1_port, 0xe4,       0x0,
                                                        0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_ncr_dac = {&fpga_rx1_port, 0x10c,      0x0,
                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_btp_sofmsb = {&fpga_rx1_port, 0x110,      0x0,
                                                   0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_btp_soflsb = {&fpga_rx1_port, 0x114,      0x0,
                                                   0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_sofErrCnt = {&fpga_rx1_port, 0x118,      0x0,
                                                  0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_ncrCntMsb = {&fpga_rx1_port, 0x11c,      0x0,
                                                  0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_ncrCntLsb = {&fpga_rx1_port, 0x120,      0x0,
                                                  0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_300 = {&fpga_rx1_port, 0x300,      0x0,
                                            0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_known_word = {&fpga_rx1_port, 0x1000,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_scratch = {&fpga_rx1_port, 0x1004,     0x0,
                                                              0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_map_major = {&fpga_rx1_port, 0x1008,     0x0,
                                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_map_minor = {&fpga_rx1_port, 0x100c,     0x0,
                                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_bb_statcmd = {&fpga_rx1_port, 0x1050,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_bb_statarg = {&fpga_rx1_port, 0x1054,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_bb_bytesrx = {&fpga_rx1_port, 0x1058,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_bb_pktsrx = {&fpga_rx1_port, 0x105c,     0x0,
                                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_bb_outrange = {&fpga_rx1_port, 0x1060,     0x0,
                                                                  0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_bb_exceed = {&fpga_rx1_port, 0x1064,     0x0,
                                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_bb_dropto = {&fpga_rx1_port, 0x1068,     0x0,
                                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_bb_totime = {&fpga_rx1_port, 0x106c,     0x0,
                                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_bb_misframe = {&fpga_rx1_port, 0x1508,     0x0,
                                                                  0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_bb_framefooter_errors = {
    &fpga_rx1_port, 0x15b8, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_term_head = {&fpga_rx1_port, 0x12b4,     0x0,
                                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_term_tail = {&fpga_rx1_port, 0x12b8,     0x0,
                                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_term_queue = {&fpga_rx1_port, 0x12bc,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_mode = {&fpga_rx1_port, 0x13bc,     0x0,
                                                           0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_cmd = {&fpga_rx1_port, 0x13c0,     0x0,
                                                          0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_cmdparam = {&fpga_rx1_port, 0x13c4,     0x0,
                                                               0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_cmdres = {&fpga_rx1_port, 0x13c8,     0x0,
                                                             0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_ncr_stat = {&fpga_rx1_port, 0x13cc,     0x0,
                                                               0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_ncr_dbg = {&fpga_rx1_port, 0x13d0,     0x0,
                                                              0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_ncr_dacval = {&fpga_rx1_port, 0x13d8,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_ncr_numrx = {&fpga_rx1_port, 0x13e0,     0x0,
                                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_ncr_state = {&fpga_rx1_port, 0x13d4,     0x0,
                                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_ncr_adjust = {&fpga_rx1_port, 0x13dc,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_13e4 = {&fpga_rx1_port, 0x13e4, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_tpm_avail_1 = {&fpga_rx1_port, 0x13ec,     0x0,
                                                            0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_tpm_avail_2 = {&fpga_rx1_port, 0x13fc,     0x0,
                                                            0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_tpm_avail_3 = {&fpga_rx1_port, 0x140c,     0x0,
                                                            0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_tpm_avail_4 = {&fpga_rx1_port, 0x141c,     0x0,
                                                            0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_tpm_avail_5 = {&fpga_rx1_port, 0x142c,     0x0,
                                                            0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_numbytes = {
    &fpga_rx1_port, 0x1438, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_pkrxt = {&fpga_rx1_port, 0x143c,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_unfrag = {&fpga_rx1_port, 0x1440,     0x0,
                                                                  0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_start = {&fpga_rx1_port, 0x1444,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_mid = {&fpga_rx1_port, 0x1448,     0x0,
                                                               0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_end = {&fpga_rx1_port, 0x144c,     0x0,
                                                               0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_myunfrag = {
    &fpga_rx1_port, 0x1450, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_mystart = {&fpga_rx1_port, 0x1454,     0x0,
                                                                   0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_myid = {&fpga_rx1_port, 0x1458,     0x0,
                                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_myend = {&fpga_rx1_port, 0x145c,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_freed = {&fpga_rx1_port, 0x1460,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_crc32err = {
    &fpga_rx1_port, 0x1464, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_ccerr = {&fpga_rx1_port, 0x1468,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_pduov = {&fpga_rx1_port, 0x146c,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_pdutlarge = {
    &fpga_rx1_port, 0x1470, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_wl = {&fpga_rx1_port, 0x1474,     0x0,
                                                              0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_noslot = {&fpga_rx1_port, 0x1478,     0x0,
                                                                  0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_dupid = {&fpga_rx1_port, 0x147c,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_stoleid = {&fpga_rx1_port, 0x1480,     0x0,
                                                                   0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_slotnotf = {
    &fpga_rx1_port, 0x1484, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_overr = {&fpga_rx1_port, 0x1488,     0x0,
                                                                 0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_invsel = {&fpga_rx1_port, 0x148c,     0x0,
                                                                  0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_apperr = {&fpga_rx1_port, 0x1490,     0x0,
                                                                  0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_macropacket_count = {
    &fpga_rx1_port, 0x1494, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_acc_packet_count = {
    &fpga_rx1_port, 0x1498, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_dcc_packet_count = {
    &fpga_rx1_port, 0x149c, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_chaff_packet_count = {
    &fpga_rx1_port, 0x14a0, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_config_dovk_filteron = {
    &fpga_rx1_port, 0x14dc, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_config_dovk_termaddr = {
    &fpga_rx1_port, 0x14e0, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_zerolenerr = {
    &fpga_rx1_port, 0x1520, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_dovk_toofewforbb = {
    &fpga_rx1_port, 0x1524, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_td_bytes = {&fpga_rx1_port, 0x14d4,     0x0,
                                                               0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_stats_td_numberrs = {&fpga_rx1_port, 0x14d8,     0x0,
                                                                  0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_1570 = {&fpga_rx1_port, 0x1570,     0x0,
                                             0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_ncr_dac = {&fpga_rx1_port, 0x15a0,     0x0,
                                                        0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_ncr_n_frames = {&fpga_rx1_port, 0x1598,     0x0,
                                                             0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_ncr_m_ticks = {&fpga_rx1_port, 0x159c,     0x0,
                                                            0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_ncr_m_ticks_maintain = {
    &fpga_rx1_port, 0x16a4, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_ncr_lock_loss_dec_timeout = {
    &fpga_rx1_port, 0x16ac, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_num_consecutive_sof_for_frame_lock = {
    &fpga_rx1_port, 0x16e8, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_num_missed_sof_for_frame_loss = {
    &fpga_rx1_port, 0x16ec, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_btp_mask_unmask = {&fpga_rx1_port, 0x170c,     0x0,
                                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_ncr_loss_lock_count = {
    &fpga_rx1_port, 0x1574, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_ncr_init_reenter_cnt = {
    &fpga_rx1_port, 0x1578, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_ncr_local_small = {&fpga_rx1_port, 0x157c,     0x0,
                                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_ncr_hlc_small = {&fpga_rx1_port, 0x1580,     0x0,
                                                              0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_ncr_large_diff = {&fpga_rx1_port, 0x1584,     0x0,
                                                               0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_ncr_diff_more = {&fpga_rx1_port, 0x1588,     0x0,
                                                              0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_ncr_diff_less = {&fpga_rx1_port, 0x158c,     0x0,
                                                              0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_ncr_dac_outof_range = {
    &fpga_rx1_port, 0x1590, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_ncr_bad_fid = {&fpga_rx1_port, 0x1594,     0x0,
                                                            0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_tpm_fsd = {&fpga_rx1_port, 0x1638,     0x0,
                                                        0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_tpm_tpm_msb = {&fpga_rx1_port, 0x163c,     0x0,
                                                            0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_tpm_tpm_lsb = {&fpga_rx1_port, 0x1640,     0x0,
                                                            0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_1644 = {&fpga_rx1_port, 0x1644, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_sof_reg_update_cnt = {&fpga_rx1_port, 0x1648,     0x0,
                                                                   0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_sof_auto_update_cnt = {
    &fpga_rx1_port, 0x164c, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_sof_auto_update_call_cnt = {
    &fpga_rx1_port, 0x1650, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_sof_auto_update_nr_cnt = {
    &fpga_rx1_port, 0x1654, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_did = {&fpga_rx1_port, 0x1664,     0x0,
                                                    0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_fpga_hw_sysid = {&fpga_rx1_port, 0x1518,     0x0,
                                                              0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_syslib_sysid = {&fpga_rx1_port, 0x151c,     0x0,
                                                             0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_mcast_wd = {&fpga_rx1_port, 0x1704,     0x0,
                                                         0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_mcast_enable = {&fpga_rx1_port, 0x16f8,     0x0,
                                                             0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_mcast_total_count = {&fpga_rx1_port, 0x16fc,     0x0,
                                                                  0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_mcast_rmt_count = {&fpga_rx1_port, 0x1700,     0x0,
                                                                0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_1708 = {&fpga_rx1_port, 0x1708,     0x0,
                                             0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_0 = {&fpga_rx1_port, 0x0, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg dvbs2_rx1_r_4 = {&fpga_rx1_port, 0x4, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_mcfp_enc_fallow_err_count = {&fpga_rx1_port, 0x8,        0x0,
                                                                  0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_mcfp_enc_ic_err_count = {&fpga_rx1_port, 0xc,        0x0,
                                                              0xffffffff,     0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_10 = {&fpga_rx1_port, 0x10, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_dec = {
    &fpga_rx1_port, 0x1710, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_dec_ok = {
    &fpga_rx1_port, 0x1714, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_dec_err = {
    &fpga_rx1_port, 0x1718, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_invalid_key = {
    &fpga_rx1_port, 0x171c, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_mcfp_enc_decryption_status = {
    &fpga_rx1_port, 0x1720, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_mcfp_enc_decryption_ready = {
    &fpga_rx1_port, 0x1724, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_dropped = {
    &fpga_rx1_port, 0x1728, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_field dvbs2_rx1_f_hestral_swReset = {&dvbs2_rx1_r_hestral_swReset, 0xffffffff,
                                                          0};
static struct common_field dvbs2_rx1_f_ncr_dac = {&dvbs2_rx1_r_ncr_dac, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_btp_sofmsb = {&dvbs2_rx1_r_btp_sofmsb, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_btp_soflsb = {&dvbs2_rx1_r_btp_soflsb, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_sofErrCnt = {&dvbs2_rx1_r_sofErrCnt, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_ncrCntMsb = {&dvbs2_rx1_r_ncrCntMsb, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_ncrCntLsb = {&dvbs2_rx1_r_ncrCntLsb, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_ncrLock = {&dvbs2_rx1_r_300, 0x80000000, 31};
static struct common_field dvbs2_rx1_f_frame_lock = {&dvbs2_rx1_r_300, 0x10000000, 28};
static struct common_field dvbs2_rx1_f_ncr_lock = {&dvbs2_rx1_r_300, 0x20000000, 29};
static struct common_field dvbs2_rx1_f_hestral_stats_known_word = {
    &dvbs2_rx1_r_hestral_stats_known_word, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_scratch = {&dvbs2_rx1_r_hestral_stats_scratch,
                                                                0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_map_major = {
    &dvbs2_rx1_r_hestral_stats_map_major, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_map_minor = {
    &dvbs2_rx1_r_hestral_stats_map_minor, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_bb_statcmd = {
    &dvbs2_rx1_r_hestral_stats_bb_statcmd, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_bb_statarg = {
    &dvbs2_rx1_r_hestral_stats_bb_statarg, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_bb_bytesrx = {
    &dvbs2_rx1_r_hestral_stats_bb_bytesrx, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_bb_pktsrx = {
    &dvbs2_rx1_r_hestral_stats_bb_pktsrx, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_bb_outrange = {
    &dvbs2_rx1_r_hestral_stats_bb_outrange, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_bb_exceed = {
    &dvbs2_rx1_r_hestral_stats_bb_exceed, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_bb_dropto = {
    &dvbs2_rx1_r_hestral_stats_bb_dropto, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_bb_totime = {
    &dvbs2_rx1_r_hestral_stats_bb_totime, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_bb_misframe = {
    &dvbs2_rx1_r_hestral_stats_bb_misframe, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_bb_framefooter_errors = {
    &dvbs2_rx1_r_hestral_stats_bb_framefooter_errors, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_term_head = {
    &dvbs2_rx1_r_hestral_stats_term_head, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_term_tail = {
    &dvbs2_rx1_r_hestral_stats_term_tail, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_term_queue = {
    &dvbs2_rx1_r_hestral_stats_term_queue, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_mode = {&dvbs2_rx1_r_hestral_stats_mode,
                                                             0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_cmd = {&dvbs2_rx1_r_hestral_stats_cmd,
                                                            0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_cmdparam = {
    &dvbs2_rx1_r_hestral_stats_cmdparam, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_cmdres = {&dvbs2_rx1_r_hestral_stats_cmdres,
                                                               0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_ncr_stat = {
    &dvbs2_rx1_r_hestral_stats_ncr_stat, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_ncr_dbg = {&dvbs2_rx1_r_hestral_stats_ncr_dbg,
                                                                0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_ncr_dacval = {
    &dvbs2_rx1_r_hestral_stats_ncr_dacval, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_ncr_numrx = {
    &dvbs2_rx1_r_hestral_stats_ncr_numrx, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_ncr_state = {
    &dvbs2_rx1_r_hestral_stats_ncr_state, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_ncr_adjust = {
    &dvbs2_rx1_r_hestral_stats_ncr_adjust, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_tpm_missed = {&dvbs2_rx1_r_13e4, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_tpm_avail_1 = {&dvbs2_rx1_r_hestral_tpm_avail_1,
                                                              0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_tpm_avail_2 = {&dvbs2_rx1_r_hestral_tpm_avail_2,
                                                              0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_tpm_avail_3 = {&dvbs2_rx1_r_hestral_tpm_avail_3,
                                                              0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_tpm_avail_4 = {&dvbs2_rx1_r_hestral_tpm_avail_4,
                                                              0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_tpm_avail_5 = {&dvbs2_rx1_r_hestral_tpm_avail_5,
                                                              0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_numbytes = {
    &dvbs2_rx1_r_hestral_stats_dovk_numbytes, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_pkrxt = {
    &dvbs2_rx1_r_hestral_stats_dovk_pkrxt, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_unfrag = {
    &dvbs2_rx1_r_hestral_stats_dovk_unfrag, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_start = {
    &dvbs2_rx1_r_hestral_stats_dovk_start, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_mid = {
    &dvbs2_rx1_r_hestral_stats_dovk_mid, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_end = {
    &dvbs2_rx1_r_hestral_stats_dovk_end, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_myunfrag = {
    &dvbs2_rx1_r_hestral_stats_dovk_myunfrag, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_mystart = {
    &dvbs2_rx1_r_hestral_stats_dovk_mystart, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_myid = {
    &dvbs2_rx1_r_hestral_stats_dovk_myid, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_myend = {
    &dvbs2_rx1_r_hestral_stats_dovk_myend, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_freed = {
    &dvbs2_rx1_r_hestral_stats_dovk_freed, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_crc32err = {
    &dvbs2_rx1_r_hestral_stats_dovk_crc32err, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_ccerr = {
    &dvbs2_rx1_r_hestral_stats_dovk_ccerr, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_pduov = {
    &dvbs2_rx1_r_hestral_stats_dovk_pduov, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_pdutlarge = {
    &dvbs2_rx1_r_hestral_stats_dovk_pdutlarge, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_wl = {&dvbs2_rx1_r_hestral_stats_dovk_wl,
                                                                0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_noslot = {
    &dvbs2_rx1_r_hestral_stats_dovk_noslot, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_dupid = {
    &dvbs2_rx1_r_hestral_stats_dovk_dupid, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_stoleid = {
    &dvbs2_rx1_r_hestral_stats_dovk_stoleid, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_slotnotf = {
    &dvbs2_rx1_r_hestral_stats_dovk_slotnotf, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_overr = {
    &dvbs2_rx1_r_hestral_stats_dovk_overr, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_invsel = {
    &dvbs2_rx1_r_hestral_stats_dovk_invsel, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_apperr = {
    &dvbs2_rx1_r_hestral_stats_dovk_apperr, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_macropacket_count = {
    &dvbs2_rx1_r_hestral_stats_dovk_macropacket_count, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_acc_packet_count = {
    &dvbs2_rx1_r_hestral_stats_dovk_acc_packet_count, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_dcc_packet_count = {
    &dvbs2_rx1_r_hestral_stats_dovk_dcc_packet_count, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_chaff_packet_count = {
    &dvbs2_rx1_r_hestral_stats_dovk_chaff_packet_count, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_config_dovk_filteron = {
    &dvbs2_rx1_r_hestral_config_dovk_filteron, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_config_dovk_termaddr = {
    &dvbs2_rx1_r_hestral_config_dovk_termaddr, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_zerolenerr = {
    &dvbs2_rx1_r_hestral_stats_dovk_zerolenerr, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_dovk_toofewforbb = {
    &dvbs2_rx1_r_hestral_stats_dovk_toofewforbb, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_td_bytes = {
    &dvbs2_rx1_r_hestral_stats_td_bytes, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_stats_td_numberrs = {
    &dvbs2_rx1_r_hestral_stats_td_numberrs, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_disable_ncr = {&dvbs2_rx1_r_1570, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_ncr_dac = {&dvbs2_rx1_r_hestral_ncr_dac, 0xffffffff,
                                                          0};
static struct common_field dvbs2_rx1_f_hestral_ncr_n_frames = {&dvbs2_rx1_r_hestral_ncr_n_frames,
                                                               0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_ncr_m_ticks = {&dvbs2_rx1_r_hestral_ncr_m_ticks,
                                                              0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_ncr_m_ticks_maintain = {
    &dvbs2_rx1_r_hestral_ncr_m_ticks_maintain, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_ncr_lock_loss_dec_timeout = {
    &dvbs2_rx1_r_hestral_ncr_lock_loss_dec_timeout, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_num_consecutive_sof_for_frame_lock = {
    &dvbs2_rx1_r_hestral_num_consecutive_sof_for_frame_lock, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_num_missed_sof_for_frame_loss = {
    &dvbs2_rx1_r_hestral_num_missed_sof_for_frame_loss, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_btp_mask_unmask = {
    &dvbs2_rx1_r_hestral_btp_mask_unmask, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_ncr_loss_lock_count = {
    &dvbs2_rx1_r_hestral_ncr_loss_lock_count, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_ncr_init_reenter_cnt = {
    &dvbs2_rx1_r_hestral_ncr_init_reenter_cnt, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_ncr_local_small = {
    &dvbs2_rx1_r_hestral_ncr_local_small, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_ncr_hlc_small = {&dvbs2_rx1_r_hestral_ncr_hlc_small,
                                                                0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_ncr_large_diff = {
    &dvbs2_rx1_r_hestral_ncr_large_diff, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_ncr_diff_more = {&dvbs2_rx1_r_hestral_ncr_diff_more,
                                                                0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_ncr_diff_less = {&dvbs2_rx1_r_hestral_ncr_diff_less,
                                                                0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_ncr_dac_outof_range = {
    &dvbs2_rx1_r_hestral_ncr_dac_outof_range, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_ncr_bad_fid = {&dvbs2_rx1_r_hestral_ncr_bad_fid,
                                                              0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_tpm_fsd = {&dvbs2_rx1_r_hestral_tpm_fsd, 0xffffffff,
                                                          0};
static struct common_field dvbs2_rx1_f_hestral_tpm_tpm_msb = {&dvbs2_rx1_r_hestral_tpm_tpm_msb,
                                                              0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_tpm_tpm_lsb = {&dvbs2_rx1_r_hestral_tpm_tpm_lsb,
                                                              0xffffffff, 0};
static struct common_field dvbs2_rx1_f_btp_rx_prio = {&dvbs2_rx1_r_1644, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_sof_reg_update_cnt = {
    &dvbs2_rx1_r_hestral_sof_reg_update_cnt, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_sof_auto_update_cnt = {
    &dvbs2_rx1_r_hestral_sof_auto_update_cnt, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_sof_auto_update_call_cnt = {
    &dvbs2_rx1_r_hestral_sof_auto_update_call_cnt, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_sof_auto_update_nr_cnt = {
    &dvbs2_rx1_r_hestral_sof_auto_update_nr_cnt, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_did = {&dvbs2_rx1_r_hestral_did, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_fpga_hw_sysid = {&dvbs2_rx1_r_hestral_fpga_hw_sysid,
                                                                0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_syslib_sysid = {&dvbs2_rx1_r_hestral_syslib_sysid,
                                                               0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_mcast_wd = {&dvbs2_rx1_r_hestral_mcast_wd,
                                                           0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_mcast_enable = {&dvbs2_rx1_r_hestral_mcast_enable,
                                                               0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_mcast_total_count = {
    &dvbs2_rx1_r_hestral_mcast_total_count, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_mcast_rmt_count = {
    &dvbs2_rx1_r_hestral_mcast_rmt_count, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_btp_sel = {&dvbs2_rx1_r_1708, 0x1, 0};
static struct common_field dvbs2_rx1_f_hestral_mcast_sel = {&dvbs2_rx1_r_1708, 0x2, 1};
static struct common_field dvbs2_rx1_f_hestral_debug_reg = {&dvbs2_rx1_r_1708, 0xfffffffc, 2};
static struct common_field dvbs2_rx1_f_mcfp_enc_version = {&dvbs2_rx1_r_0, 0xff, 0};
static struct common_field dvbs2_rx1_f_mcfp_enc_id = {&dvbs2_rx1_r_0, 0xffffff00, 8};
static struct common_field dvbs2_rx1_f_mcfp_enc_kat_status = {&dvbs2_rx1_r_4, 0x1, 0};
static struct common_field dvbs2_rx1_f_mcfp_enc_enable = {&dvbs2_rx1_r_4, 0x2, 1};
static struct common_field dvbs2_rx1_f_mcfp_enc_last_dec_key_id = {&dvbs2_rx1_r_4, 0xc, 2};
static struct common_field dvbs2_rx1_f_mcfp_enc_last_enc_key_id = {&dvbs2_rx1_r_4, 0x30, 4};
static struct common_field dvbs2_rx1_f_mcfp_enc_dec_iv_zero = {&dvbs2_rx1_r_4, 0x40, 6};
static struct common_field dvbs2_rx1_f_mcfp_enc_enc_iv_zero = {&dvbs2_rx1_r_4, 0x80, 7};
static struct common_field dvbs2_rx1_f_mcfp_enc_dec_key0_valid = {&dvbs2_rx1_r_4, 0x100, 8};
static struct common_field dvbs2_rx1_f_mcfp_enc_dec_key1_valid = {&dvbs2_rx1_r_4, 0x200, 9};
static struct common_field dvbs2_rx1_f_mcfp_enc_dec_key2_valid = {&dvbs2_rx1_r_4, 0x400, 10};
static struct common_field dvbs2_rx1_f_mcfp_enc_dec_key3_valid = {&dvbs2_rx1_r_4, 0x800, 11};
static struct common_field dvbs2_rx1_f_mcfp_enc_enc_key0_valid = {&dvbs2_rx1_r_4, 0x1000, 12};
static struct common_field dvbs2_rx1_f_mcfp_enc_enc_key1_valid = {&dvbs2_rx1_r_4, 0x2000, 13};
static struct common_field dvbs2_rx1_f_mcfp_enc_enc_key2_valid = {&dvbs2_rx1_r_4, 0x4000, 14};
static struct common_field dvbs2_rx1_f_mcfp_enc_enc_key3_valid = {&dvbs2_rx1_r_4, 0x8000, 15};
static struct common_field dvbs2_rx1_f_mcfp_enc_dec_key_zero = {&dvbs2_rx1_r_4, 0x10000, 16};
static struct common_field dvbs2_rx1_f_mcfp_enc_enc_key_zero = {&dvbs2_rx1_r_4, 0x20000, 17};
static struct common_field dvbs2_rx1_f_mcfp_enc_reserved = {&dvbs2_rx1_r_4, 0xfffc0000, 18};
static struct common_field dvbs2_rx1_f_mcfp_enc_fallow_err_count = {
    &dvbs2_rx1_r_mcfp_enc_fallow_err_count, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_mcfp_enc_ic_err_count = {&dvbs2_rx1_r_mcfp_enc_ic_err_count,
                                                                0xffffffff, 0};
static struct common_field dvbs2_rx1_f_mcfp_enc_ic_data = {&dvbs2_rx1_r_10, 0xffff, 0};
static struct common_field dvbs2_rx1_f_hestral_mcfp_enc_num_pkt_dec = {
    &dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_dec, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_mcfp_enc_num_pkt_dec_ok = {
    &dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_dec_ok, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_mcfp_enc_num_pkt_dec_err = {
    &dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_dec_err, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_mcfp_enc_num_pkt_invalid_key = {
    &dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_invalid_key, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_mcfp_enc_decryption_status = {
    &dvbs2_rx1_r_hestral_mcfp_enc_decryption_status, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_mcfp_enc_decryption_ready = {
    &dvbs2_rx1_r_hestral_mcfp_enc_decryption_ready, 0xffffffff, 0};
static struct common_field dvbs2_rx1_f_hestral_mcfp_enc_num_pkt_dropped = {
    &dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_dropped, 0xffffffff, 0};
/* The block entries' regions. */
static struct fpga_region blk_tpm_1 = {0x13e8, 16, 0};
static struct fpga_region blk_tpm_2 = {0x13f8, 16, 0};
static struct fpga_region blk_tpm_3 = {0x1408, 16, 0};
static struct fpga_region blk_tpm_4 = {0x1418, 16, 0};
static struct fpga_region blk_tpm_5 = {0x1428, 16, 0};
static struct fpga_region blk_mc_0 = {0x1084, 20, 0};
static struct fpga_region blk_mc_1 = {0x1098, 20, 0};
static struct fpga_region blk_mc_2 = {0x10ac, 20, 0};
static struct fpga_region blk_mc_3 = {0x10c0, 20, 0};
static struct fpga_region blk_mc_4 = {0x10d4, 20, 0};
static struct fpga_region blk_mc_5 = {0x10e8, 20, 0};
static struct fpga_region blk_mc_6 = {0x10fc, 20, 0};
static struct fpga_region blk_mc_7 = {0x1110, 20, 0};
static struct fpga_region blk_mc_8 = {0x1124, 20, 0};
static struct fpga_region blk_mc_9 = {0x1138, 20, 0};
static struct fpga_region blk_mc_10 = {0x114c, 20, 0};
static struct fpga_region blk_mc_11 = {0x1160, 20, 0};
static struct fpga_region blk_mc_12 = {0x1174, 20, 0};
static struct fpga_region blk_mc_13 = {0x1188, 20, 0};
static struct fpga_region blk_mc_14 = {0x119c, 20, 0};
static struct fpga_region blk_mc_15 = {0x11b0, 20, 0};
static struct fpga_region blk_mc_16 = {0x11c4, 20, 0};
static struct fpga_region blk_mc_17 = {0x11d8, 20, 0};
static struct fpga_region blk_mc_18 = {0x11ec, 20, 0};
static struct fpga_region blk_mc_19 = {0x1200, 20, 0};
static struct fpga_region blk_mc_20 = {0x1214, 20, 0};
static struct fpga_region blk_mc_21 = {0x1228, 20, 0};
static struct fpga_region blk_mc_22 = {0x123c, 20, 0};
static struct fpga_region blk_mc_23 = {0x1250, 20, 0};
static struct fpga_region blk_mc_24 = {0x1264, 20, 0};
static struct fpga_region blk_mc_25 = {0x1278, 20, 0};
static struct fpga_region blk_mc_26 = {0x128c, 20, 0};
static struct fpga_region blk_mc_27 = {0x12a0, 20, 0};
static struct fpga_region blk_rmt = {0x15c4, 116, 0};
static struct fpga_region blk_enc_key0 = {0x2000, 240, 0};
static struct fpga_region blk_enc_key1 = {0x2100, 240, 0};
static struct fpga_region blk_enc_key2 = {0x2200, 240, 0};
static struct fpga_region blk_enc_key3 = {0x2300, 240, 0};
static struct fpga_region blk_dec_key0 = {0x2400, 240, 0};
static struct fpga_region blk_dec_key1 = {0x2500, 240, 0};
static struct fpga_region blk_dec_key2 = {0x2600, 240, 0};
static struct fpga_region blk_dec_key3 = {0x2700, 240, 0};
static struct fpga_region blk_enc_kat = {0x2800, 16, 0};
static struct fpga_region blk_dec_kat = {0x2810, 16, 0};
static struct fpga_region blk_prog = {0x0, 64000, 1};

struct common_entry dvbs2_rx1_table[] = {
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_swReset, "hestral/swReset", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_ncr_dac, "ncr-dac", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_btp_sofmsb, "btp-sofmsb", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_btp_soflsb, "btp-soflsb", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_sofErrCnt, "sofErrCnt", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_ncrCntMsb, "ncrCntMsb", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_ncrCntLsb, "ncrCntLsb", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_ncrLock, "ncrLock", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_frame_lock, "frame-lock", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_ncr_lock, "ncr-lock", 0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_known_word,
     "hestral/stats/known_word",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_scratch,
     "hestral/stats/scratch",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_map_major,
     "hestral/stats/map/major",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_map_minor,
     "hestral/stats/map/minor",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_bb_statcmd,
     "hestral/stats/bb/statcmd",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_bb_statarg,
     "hestral/stats/bb/statarg",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_bb_bytesrx,
     "hestral/stats/bb/bytesrx",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_bb_pktsrx,
     "hestral/stats/bb/pktsrx",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_bb_outrange,
     "hestral/stats/bb/outrange",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_bb_exceed,
     "hestral/stats/bb/exceed",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_bb_dropto,
     "hestral/stats/bb/dropto",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_bb_totime,
     "hestral/stats/bb/totime",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_bb_misframe,
     "hestral/stats/bb/misframe",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_bb_framefooter_errors,
     "hestral/stats/bb/framefooter-errors",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_term_head,
     "hestral/stats/term/head",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_term_tail,
     "hestral/stats/term/tail",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_term_queue,
     "hestral/stats/term/queue",
     0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_stats_mode, "hestral/stats/mode", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_stats_cmd, "hestral/stats/cmd", 0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_cmdparam,
     "hestral/stats/cmdparam",
     0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_stats_cmdres, "hestral/stats/cmdres", 0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_ncr_stat,
     "hestral/stats/ncr/stat",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_ncr_dbg,
     "hestral/stats/ncr/dbg",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_ncr_dacval,
     "hestral/stats/ncr/dacval",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_ncr_numrx,
     "hestral/stats/ncr/numrx",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_ncr_state,
     "hestral/stats/ncr/state",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_ncr_adjust,
     "hestral/stats/ncr/adjust",
     0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_tpm_missed, "hestral/tpm/missed", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_tpm_avail_1, "hestral/tpm/avail_1", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_tpm_avail_2, "hestral/tpm/avail_2", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_tpm_avail_3, "hestral/tpm/avail_3", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_tpm_avail_4, "hestral/tpm/avail_4", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_tpm_avail_5, "hestral/tpm/avail_5", 0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_numbytes,
     "hestral/stats/dovk/numbytes",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_pkrxt,
     "hestral/stats/dovk/pkrxt",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_unfrag,
     "hestral/stats/dovk/unfrag",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_start,
     "hestral/stats/dovk/start",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_mid,
     "hestral/stats/dovk/mid",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_end,
     "hestral/stats/dovk/end",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_myunfrag,
     "hestral/stats/dovk/myunfrag",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_mystart,
     "hestral/stats/dovk/mystart",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_myid,
     "hestral/stats/dovk/myid",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_myend,
     "hestral/stats/dovk/myend",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_freed,
     "hestral/stats/dovk/freed",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_crc32err,
     "hestral/stats/dovk/crc32err",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_ccerr,
     "hestral/stats/dovk/ccerr",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_pduov,
     "hestral/stats/dovk/pduov",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_pdutlarge,
     "hestral/stats/dovk/pdutlarge",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_wl,
     "hestral/stats/dovk/wl",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_noslot,
     "hestral/stats/dovk/noslot",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_dupid,
     "hestral/stats/dovk/dupid",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_stoleid,
     "hestral/stats/dovk/stoleid",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_slotnotf,
     "hestral/stats/dovk/slotnotf",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_overr,
     "hestral/stats/dovk/overr",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_invsel,
     "hestral/stats/dovk/invsel",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_apperr,
     "hestral/stats/dovk/apperr",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_macropacket_count,
     "hestral/stats/dovk/macropacket_count",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_acc_packet_count,
     "hestral/stats/dovk/acc_packet_count",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_dcc_packet_count,
     "hestral/stats/dovk/dcc_packet_count",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_chaff_packet_count,
     "hestral/stats/dovk/chaff_packet_count",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_config_dovk_filteron,
     "hestral/config/dovk/filteron",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_config_dovk_termaddr,
     "hestral/config/dovk/termaddr",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_zerolenerr,
     "hestral/stats/dovk/zerolenerr",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_dovk_toofewforbb,
     "hestral/stats/dovk/toofewforbb",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_td_bytes,
     "hestral/stats/td/bytes",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_stats_td_numberrs,
     "hestral/stats/td/numberrs",
     0},
    {{proc_get_ncr_disable, proc_put_ncr_disable},
     &dvbs2_rx1_f_hestral_disable_ncr,
     "hestral/disable-ncr",
     0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_ncr_dac, "hestral/ncr-dac", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_ncr_n_frames, "hestral/ncr-n-frames", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_ncr_m_ticks, "hestral/ncr-m-ticks", 0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_ncr_m_ticks_maintain,
     "hestral/ncr-m-ticks-maintain",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_ncr_lock_loss_dec_timeout,
     "hestral/ncr-lock-loss-dec-timeout",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_num_consecutive_sof_for_frame_lock,
     "hestral/num-consecutive-sof-for-frame-lock",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_num_missed_sof_for_frame_loss,
     "hestral/num-missed-sof-for-frame-loss",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_btp_mask_unmask,
     "hestral/btp-mask-unmask",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_ncr_loss_lock_count,
     "hestral/ncr/loss-lock_count",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_ncr_init_reenter_cnt,
     "hestral/ncr/init-reenter-cnt",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_ncr_local_small,
     "hestral/ncr/local-small",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_ncr_hlc_small,
     "hestral/ncr/hlc-small",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_ncr_large_diff,
     "hestral/ncr/large_diff",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_ncr_diff_more,
     "hestral/ncr/diff-more",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_ncr_diff_less,
     "hestral/ncr/diff-less",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_ncr_dac_outof_range,
     "hestral/ncr/dac-outof-range",
     0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_ncr_bad_fid, "hestral/ncr/bad-fid", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_tpm_fsd, "hestral/tpm/fsd", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_tpm_tpm_msb, "hestral/tpm/tpm-msb", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_tpm_tpm_lsb, "hestral/tpm/tpm-lsb", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_btp_rx_prio, "btp-rx-prio", 0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_sof_reg_update_cnt,
     "hestral/sof/reg-update-cnt",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_sof_auto_update_cnt,
     "hestral/sof/auto-update-cnt",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_sof_auto_update_call_cnt,
     "hestral/sof/auto-update-call-cnt",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_sof_auto_update_nr_cnt,
     "hestral/sof/auto-update-nr-cnt",
     0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_did, "hestral/did", 0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_fpga_hw_sysid,
     "hestral/fpga-hw-sysid",
     0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_syslib_sysid, "hestral/syslib-sysid", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_tpm_1, "hestral/tpm/blk_1", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_tpm_2, "hestral/tpm/blk_2", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_tpm_3, "hestral/tpm/blk_3", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_tpm_4, "hestral/tpm/blk_4", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_tpm_5, "hestral/tpm/blk_5", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_0, "hestral/mc/mc_0", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_1, "hestral/mc/mc_1", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_2, "hestral/mc/mc_2", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_3, "hestral/mc/mc_3", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_4, "hestral/mc/mc_4", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_5, "hestral/mc/mc_5", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_6, "hestral/mc/mc_6", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_7, "hestral/mc/mc_7", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_8, "hestral/mc/mc_8", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_9, "hestral/mc/mc_9", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_10, "hestral/mc/mc_10", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_11, "hestral/mc/mc_11", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_12, "hestral/mc/mc_12", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_13, "hestral/mc/mc_13", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_14, "hestral/mc/mc_14", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_15, "hestral/mc/mc_15", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_16, "hestral/mc/mc_16", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_17, "hestral/mc/mc_17", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_18, "hestral/mc/mc_18", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_19, "hestral/mc/mc_19", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_20, "hestral/mc/mc_20", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_21, "hestral/mc/mc_21", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_22, "hestral/mc/mc_22", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_23, "hestral/mc/mc_23", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_24, "hestral/mc/mc_24", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_25, "hestral/mc/mc_25", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_26, "hestral/mc/mc_26", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_mc_27, "hestral/mc/mc_27", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_rmt, "hestral/mc/rmt", 0},
    {{proc_get_bulk, proc_put_bulk_hestral_prog}, &blk_prog, "hestral/prog", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_enc_key0, "mcfp-enc/enc-key0", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_enc_key1, "mcfp-enc/enc-key1", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_enc_key2, "mcfp-enc/enc-key2", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_enc_key3, "mcfp-enc/enc-key3", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_dec_key0, "mcfp-enc/dec-key0", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_dec_key1, "mcfp-enc/dec-key1", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_dec_key2, "mcfp-enc/dec-key2", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_dec_key3, "mcfp-enc/dec-key3", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_enc_kat, "mcfp-enc/enc-kat-results", 0},
    {{proc_get_bulk, proc_put_bulk}, &blk_dec_kat, "mcfp-enc/dec-kat-results", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_mcast_wd, "hestral/mcast-wd", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_mcast_enable, "hestral/mcast-enable", 0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_mcast_total_count,
     "hestral/mcast-total-count",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_mcast_rmt_count,
     "hestral/mcast-rmt-count",
     0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_btp_sel, "hestral/btp-sel", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_mcast_sel, "hestral/mcast-sel", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_hestral_debug_reg, "hestral/debug-reg", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_mcfp_enc_version, "mcfp-enc/version", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_mcfp_enc_id, "mcfp-enc/id", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_mcfp_enc_kat_status, "mcfp-enc/kat-status", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_mcfp_enc_enable, "mcfp-enc/enable", 0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_mcfp_enc_last_dec_key_id,
     "mcfp-enc/last-dec-key-id",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_mcfp_enc_last_enc_key_id,
     "mcfp-enc/last-enc-key-id",
     0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_mcfp_enc_dec_iv_zero, "mcfp-enc/dec-iv-zero", 0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_mcfp_enc_enc_iv_zero, "mcfp-enc/enc-iv-zero", 0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_mcfp_enc_dec_key0_valid,
     "mcfp-enc/dec-key0-valid",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_mcfp_enc_dec_key1_valid,
     "mcfp-enc/dec-key1-valid",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_mcfp_enc_dec_key2_valid,
     "mcfp-enc/dec-key2-valid",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_mcfp_enc_dec_key3_valid,
     "mcfp-enc/dec-key3-valid",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_mcfp_enc_enc_key0_valid,
     "mcfp-enc/enc-key0-valid",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_mcfp_enc_enc_key1_valid,
     "mcfp-enc/enc-key1-valid",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_mcfp_enc_enc_key2_valid,
     "mcfp-enc/enc-key2-valid",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_mcfp_enc_enc_key3_valid,
     "mcfp-enc/enc-key3-valid",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_mcfp_enc_dec_key_zero,
     "mcfp-enc/dec-key-zero",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_mcfp_enc_enc_key_zero,
     "mcfp-enc/enc-key-zero",
     0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_mcfp_enc_reserved, "mcfp-enc/reserved", 0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_mcfp_enc_fallow_err_count,
     "mcfp-enc/fallow-err-count",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_mcfp_enc_ic_err_count,
     "mcfp-enc/ic-err-count",
     0},
    {{proc_get_long, proc_put_long}, &dvbs2_rx1_f_mcfp_enc_ic_data, "mcfp-enc/ic-data", 0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_mcfp_enc_num_pkt_dec,
     "hestral/mcfp-enc/num-pkt-dec",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_mcfp_enc_num_pkt_dec_ok,
     "hestral/mcfp-enc/num-pkt-dec-ok",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_mcfp_enc_num_pkt_dec_err,
     "hestral/mcfp-enc/num-pkt-dec-err",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_mcfp_enc_num_pkt_invalid_key,
     "hestral/mcfp-enc/num-pkt-invalid-key",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_mcfp_enc_decryption_status,
     "hestral/mcfp-enc/decryption-status",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_mcfp_enc_decryption_ready,
     "hestral/mcfp-enc/decryption-ready",
     0},
    {{proc_get_long, proc_put_long},
     &dvbs2_rx1_f_hestral_mcfp_enc_num_pkt_dropped,
     "hestral/mcfp-enc/num-pkt-dropped",
     0},
    {{0, 0}, 0, 0, 0},
};

/* /proc/fpga/scpc/rx1/ */
static struct common_reg scpc_rx1_r_0 = {&fpga_demod_port, 0x0, 0x2000, 0x0, 0x8000, 0x2000};
static struct common_reg scpc_rx1_r_0_2 = {&fpga_demod_port, 0x0, 0x0, 0xff0017ff, 0x0, 0x0};
static struct common_reg scpc_rx1_r_4 = {&fpga_demod_port, 0x4, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg scpc_rx1_r_8 = {&fpga_demod_port, 0x8, 0x0, 0xe3ff, 0xe3ff, 0x0};
static struct common_reg scpc_rx1_r_c = {&fpga_demod_port, 0xc, 0x0, 0xffffff, 0xffffff, 0x0};
static struct common_reg scpc_rx1_r_10 = {&fpga_demod_port, 0x10, 0x0, 0xffffff, 0x0, 0x0};
static struct common_reg scpc_rx1_r_14 = {&fpga_demod_port, 0x14, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg scpc_rx1_r_18 = {&fpga_demod_port, 0x18, 0x0, 0xff, 0xff, 0x0};
static struct common_reg scpc_rx1_r_1c = {&fpga_demod_port, 0x1c, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg scpc_rx1_r_20 = {&fpga_demod_port, 0x20, 0x0, 0xffffff, 0xffffff, 0x0};
static struct common_reg scpc_rx1_r_24 = {&fpga_demod_port, 0x24, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg scpc_rx1_r_28 = {&fpga_demod_port, 0x28, 0x0, 0xffffff, 0xffffff, 0x0};
static struct common_reg scpc_rx1_r_2c = {&fpga_demod_port, 0x2c, 0x0, 0xf, 0xf, 0x0};
static struct common_reg scpc_rx1_r_30 = {&fpga_demod_port, 0x30, 0x0, 0xff, 0x0, 0x0};
static struct common_reg scpc_rx1_r_34 = {&fpga_demod_port, 0x34, 0x0, 0x7cfff, 0x7cfff, 0x0};
static struct common_reg scpc_rx1_r_38 = {&fpga_demod_port, 0x38, 0x0, 0xff07, 0x0, 0x0};
static struct common_reg scpc_rx1_r_3c = {&fpga_demod_port, 0x3c, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg scpc_rx1_r_40 = {&fpga_demod_port, 0x40, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg scpc_rx1_r_44 = {&fpga_demod_port, 0x44, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg scpc_rx1_r_48 = {&fpga_demod_port, 0x48, 0x0, 0xfc7f, 0xfc7f, 0x0};
static struct common_reg scpc_rx1_r_4c = {&fpga_demod_port, 0x4c, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg scpc_rx1_r_50 = {&fpga_demod_port, 0x50, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg scpc_rx1_r_54 = {&fpga_demod_port, 0x54, 0x0, 0xfffffff, 0xfffffff, 0x0};
static struct common_reg scpc_rx1_r_8sym_phase_increment = {&fpga_demod_port, 0x58,       0x0,
                                                            0xffffffff,       0xffffffff, 0x0};
static struct common_reg scpc_rx1_r_60 = {&fpga_demod_port, 0x60, 0x0, 0xffff7f3f, 0xffff7f3f, 0x0};
static struct common_reg scpc_rx1_r_64 = {&fpga_demod_port, 0x64, 0x0, 0xff00ff00, 0xff00ff00, 0x0};
static struct common_reg scpc_rx1_r_68 = {&fpga_demod_port, 0x68, 0x0, 0xffffff, 0xffffff, 0x0};
static struct common_reg scpc_rx1_r_6c = {&fpga_demod_port, 0x6c, 0x0, 0xffffffff, 0x0, 0x0};
static struct common_reg scpc_rx1_r_70 = {&fpga_demod_port, 0x70, 0x0, 0xffffff, 0x0, 0x0};
static struct common_reg scpc_rx1_r_74 = {&fpga_demod_port, 0x74, 0x0, 0xffffff, 0x0, 0x0};
static struct common_field scpc_rx1_f_doorbell = {&scpc_rx1_r_0, 0x8000, 15};
static struct common_field scpc_rx1_f_demod_status_loop_gain = {&scpc_rx1_r_0_2, 0xff, 0};
static struct common_field scpc_rx1_f_demod_status_acq = {&scpc_rx1_r_0_2, 0x100, 8};
static struct common_field scpc_rx1_f_demod_status_tdm = {&scpc_rx1_r_0_2, 0x200, 9};
static struct common_field scpc_rx1_f_demod_status_corr = {&scpc_rx1_r_0_2, 0x400, 10};
static struct common_field scpc_rx1_f_demod_status_wide_loop_bw = {&scpc_rx1_r_0_2, 0x1000, 12};
static struct common_field scpc_rx1_f_demod_status_fpga_version = {&scpc_rx1_r_0_2, 0xff000000, 24};
static struct common_field scpc_rx1_f_demod_control_octave = {&scpc_rx1_r_4, 0xf, 0};
static struct common_field scpc_rx1_f_demod_control_mod = {&scpc_rx1_r_4, 0x30, 4};
static struct common_field scpc_rx1_f_demod_control_cof = {&scpc_rx1_r_4, 0x40, 6};
static struct common_field scpc_rx1_f_demod_control_acq = {&scpc_rx1_r_4, 0x80, 7};
static struct common_field scpc_rx1_f_demod_control_hop = {&scpc_rx1_r_4, 0x100, 8};
static struct common_field scpc_rx1_f_demod_control_agc = {&scpc_rx1_r_4, 0x200, 9};
static struct common_field scpc_rx1_f_demod_control_crl = {&scpc_rx1_r_4, 0x400, 10};
static struct common_field scpc_rx1_f_demod_control_btr = {&scpc_rx1_r_4, 0x800, 11};
static struct common_field scpc_rx1_f_demod_control_dbg_sel = {&scpc_rx1_r_4, 0xf0000000, 28};
static struct common_field scpc_rx1_f_demod_control_force_tdm = {&scpc_rx1_r_4, 0x8000, 15};
static struct common_field scpc_rx1_f_demod_control_inv = {&scpc_rx1_r_4, 0x10000, 16};
static struct common_field scpc_rx1_f_demod_control_code_uncode = {&scpc_rx1_r_4, 0x20000, 17};
static struct common_field scpc_rx1_f_demod_control_tdm_uw_acq = {&scpc_rx1_r_4, 0x40000, 18};
static struct common_field scpc_rx1_f_demod_control_tpc_rst = {&scpc_rx1_r_4, 0x80000, 19};
static struct common_field scpc_rx1_f_demod_control_lock_sens = {&scpc_rx1_r_4, 0x300000, 20};
static struct common_field scpc_rx1_f_demod_control_cic_dec = {&scpc_rx1_r_4, 0xf000000, 24};
static struct common_field scpc_rx1_f_tpc_decoder_config_iter = {&scpc_rx1_r_8, 0xf, 0};
static struct common_field scpc_rx1_f_tpc_decoder_config_csel = {&scpc_rx1_r_8, 0xf0, 4};
static struct common_field scpc_rx1_f_tpc_decoder_config_itstop = {&scpc_rx1_r_8, 0x100, 8};
static struct common_field scpc_rx1_f_tpc_decoder_config_force_alpha = {&scpc_rx1_r_8, 0x200, 9};
static struct common_field scpc_rx1_f_tpc_decoder_config_uw_phase = {&scpc_rx1_r_8, 0xe000, 13};
static struct common_field scpc_rx1_f_nco_center_freq = {&scpc_rx1_r_c, 0xffffff, 0};
static struct common_field scpc_rx1_f_freq_offset = {&scpc_rx1_r_10, 0xffffff, 0};
static struct common_field scpc_rx1_f_digital_gain_control_agc = {&scpc_rx1_r_14, 0xff, 0};
static struct common_field scpc_rx1_f_digital_gain_control_cic = {&scpc_rx1_r_14, 0x1f00, 8};
static struct common_field scpc_rx1_f_digital_gain_control_8psk_zero_energy_thresh = {
    &scpc_rx1_r_14, 0xe000, 13};
static struct common_field scpc_rx1_f_agc_thres = {&scpc_rx1_r_18, 0xff, 0};
static struct common_field scpc_rx1_f_snr = {&scpc_rx1_r_1c, 0xffffffff, 0};
static struct common_field scpc_rx1_f_tdm_frame_control = {&scpc_rx1_r_20, 0xffffff, 0};
static struct common_field scpc_rx1_f_acq_step_num = {&scpc_rx1_r_24, 0xffff, 0};
static struct common_field scpc_rx1_f_acq_step_size = {&scpc_rx1_r_28, 0xffffff, 0};
static struct common_field scpc_rx1_f_debug_cnt_control = {&scpc_rx1_r_2c, 0x7, 0};
static struct common_field scpc_rx1_f_debug_cnt_reset = {&scpc_rx1_r_2c, 0x8, 3};
static struct common_field scpc_rx1_f_debug_cnt_status = {&scpc_rx1_r_30, 0xff, 0};
static struct common_field scpc_rx1_f_ber_test_control_thres = {&scpc_rx1_r_34, 0xff, 0};
static struct common_field scpc_rx1_f_ber_test_control_inter = {&scpc_rx1_r_34, 0xf00, 8};
static struct common_field scpc_rx1_f_ber_test_control_phase = {&scpc_rx1_r_34, 0x70000, 16};
static struct common_field scpc_rx1_f_ber_test_control_en = {&scpc_rx1_r_34, 0x4000, 14};
static struct common_field scpc_rx1_f_ber_test_control_force = {&scpc_rx1_r_34, 0x8000, 15};
static struct common_field scpc_rx1_f_ber_status_sync = {&scpc_rx1_r_38, 0x1, 0};
static struct common_field scpc_rx1_f_ber_status_lost = {&scpc_rx1_r_38, 0x2, 1};
static struct common_field scpc_rx1_f_ber_status_rdy = {&scpc_rx1_r_38, 0x4, 2};
static struct common_field scpc_rx1_f_ber_status_losses = {&scpc_rx1_r_38, 0xff00, 8};
static struct common_field scpc_rx1_f_ber_errors = {&scpc_rx1_r_3c, 0xffffffff, 0};
static struct common_field scpc_rx1_f_ber_cumulative_errors = {&scpc_rx1_r_40, 0xffff, 0};
static struct common_field scpc_rx1_f_ber_intervals = {&scpc_rx1_r_44, 0xffff, 0};
static struct common_field scpc_rx1_f_loop_force_btr_forced_phase = {&scpc_rx1_r_48, 0x1f, 0};
static struct common_field scpc_rx1_f_loop_force_tpc_core_reset = {&scpc_rx1_r_48, 0x20, 5};
static struct common_field scpc_rx1_f_loop_force_bb_loop = {&scpc_rx1_r_48, 0x40, 6};
static struct common_field scpc_rx1_f_loop_force_force_wbw = {&scpc_rx1_r_48, 0x400, 10};
static struct common_field scpc_rx1_f_loop_force_cycle_slips_not_allowed = {&scpc_rx1_r_48, 0x800,
                                                                            11};
static struct common_field scpc_rx1_f_loop_force_force_agc_loop = {&scpc_rx1_r_48, 0x1000, 12};
static struct common_field scpc_rx1_f_loop_force_force_crl_loop = {&scpc_rx1_r_48, 0x2000, 13};
static struct common_field scpc_rx1_f_loop_force_force_btr_loop = {&scpc_rx1_r_48, 0x4000, 14};
static struct common_field scpc_rx1_f_loop_force_force_btr_phase = {&scpc_rx1_r_48, 0x8000, 15};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ms_7 = {&scpc_rx1_r_4c, 0xf, 0};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ms_6 = {&scpc_rx1_r_4c, 0xf0, 4};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ms_5 = {&scpc_rx1_r_4c, 0xf00, 8};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ms_4 = {&scpc_rx1_r_4c, 0xf000, 12};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ms_3 = {&scpc_rx1_r_4c, 0xf0000, 16};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ms_2 = {&scpc_rx1_r_4c, 0xf00000, 20};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ms_1 = {&scpc_rx1_r_4c, 0xf000000, 24};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ms_0 = {&scpc_rx1_r_4c, 0xf0000000, 28};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ls_15 = {&scpc_rx1_r_50, 0xf, 0};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ls_14 = {&scpc_rx1_r_50, 0xf0, 4};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ls_13 = {&scpc_rx1_r_50, 0xf00, 8};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ls_12 = {&scpc_rx1_r_50, 0xf000, 12};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ls_11 = {&scpc_rx1_r_50, 0xf0000, 16};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ls_10 = {&scpc_rx1_r_50, 0xf00000, 20};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ls_9 = {&scpc_rx1_r_50, 0xf000000, 24};
static struct common_field scpc_rx1_f_tpc_alpha_alpha_ls_8 = {&scpc_rx1_r_50, 0xf0000000, 28};
static struct common_field scpc_rx1_f_resampler_mu_phase_increment = {&scpc_rx1_r_54, 0xfffffff, 0};
static struct common_field scpc_rx1_f_8sym_phase_increment = {&scpc_rx1_r_8sym_phase_increment,
                                                              0xffffffff, 0};
static struct common_field scpc_rx1_f_ss_control_spread_factor = {&scpc_rx1_r_60, 0xf, 0};
static struct common_field scpc_rx1_f_ss_control_state_monitor_enable = {&scpc_rx1_r_60, 0x10, 4};
static struct common_field scpc_rx1_f_ss_control_use_corr_lock_as_agc_lck = {&scpc_rx1_r_60, 0x20,
                                                                             5};
static struct common_field scpc_rx1_f_ss_control_correlator_scale = {&scpc_rx1_r_60, 0x300, 8};
static struct common_field scpc_rx1_f_ss_control_despreader_gain = {&scpc_rx1_r_60, 0xc00, 10};
static struct common_field scpc_rx1_f_ss_control_reset_correlator = {&scpc_rx1_r_60, 0x1000, 12};
static struct common_field scpc_rx1_f_ss_control_reset_dll = {&scpc_rx1_r_60, 0x2000, 13};
static struct common_field scpc_rx1_f_ss_control_reset_state_monitor = {&scpc_rx1_r_60, 0x4000, 14};
static struct common_field scpc_rx1_f_ss_control_state_monitor_maxframe = {&scpc_rx1_r_60, 0xff0000,
                                                                           16};
static struct common_field scpc_rx1_f_ss_control_corr_aperture_win_size = {&scpc_rx1_r_60,
                                                                           0xff000000, 24};
static struct common_field scpc_rx1_f_ss_dll_control_corr_unlock_threshold = {&scpc_rx1_r_64, 0xf00,
                                                                              8};
static struct common_field scpc_rx1_f_ss_dll_control_corr_lock_threshold = {&scpc_rx1_r_64, 0xf000,
                                                                            12};
static struct common_field scpc_rx1_f_ss_dll_control_dll_total_gain = {&scpc_rx1_r_64, 0xf000000,
                                                                       24};
static struct common_field scpc_rx1_f_ss_dll_control_dll_prop_gain = {&scpc_rx1_r_64, 0xf0000000,
                                                                      28};
static struct common_field scpc_rx1_f_ss_uw_period_control_ss_uw_length = {&scpc_rx1_r_68, 0xffffff,
                                                                           0};
static struct common_field scpc_rx1_f_skip_holg_agc_demod_state_skip_count = {&scpc_rx1_r_6c, 0xff,
                                                                              0};
static struct common_field scpc_rx1_f_skip_holg_agc_demod_state_hold_count = {&scpc_rx1_r_6c,
                                                                              0xff00, 8};
static struct common_field scpc_rx1_f_skip_holg_agc_demod_state_curr_agc_level = {&scpc_rx1_r_6c,
                                                                                  0xff0000, 16};
static struct common_field scpc_rx1_f_skip_holg_agc_demod_state_ss_demod_state = {&scpc_rx1_r_6c,
                                                                                  0xff000000, 24};
static struct common_field scpc_rx1_f_correlation_values_min_corr_value = {&scpc_rx1_r_70, 0xff, 0};
static struct common_field scpc_rx1_f_correlation_values_max_corr_value = {&scpc_rx1_r_70, 0xff00,
                                                                           8};
static struct common_field scpc_rx1_f_correlation_values_current_corr_thresh = {&scpc_rx1_r_70,
                                                                                0xff0000, 16};
static struct common_field scpc_rx1_f_acq_time_stats_tdm_lock_time = {&scpc_rx1_r_74, 0xff, 0};
static struct common_field scpc_rx1_f_acq_time_stats_rst_count = {&scpc_rx1_r_74, 0xff00, 8};
static struct common_field scpc_rx1_f_acq_time_stats_tdm_loss_count = {&scpc_rx1_r_74, 0xff0000,
                                                                       16};
struct common_entry scpc_rx1_table[] = {
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_doorbell, "doorbell", 0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_demod_status_loop_gain,
     "demod-status/loop-gain",
     0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_status_acq, "demod-status/acq", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_status_tdm, "demod-status/tdm", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_status_corr, "demod-status/corr", 0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_demod_status_wide_loop_bw,
     "demod-status/wide-loop-bw",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_demod_status_fpga_version,
     "demod-status/fpga-version",
     0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_control_octave, "demod-control/octave", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_control_mod, "demod-control/mod", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_control_cof, "demod-control/cof", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_control_acq, "demod-control/acq", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_control_hop, "demod-control/hop", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_control_agc, "demod-control/agc", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_control_crl, "demod-control/crl", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_control_btr, "demod-control/btr", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_control_dbg_sel, "demod-control/dbg-sel", 0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_demod_control_force_tdm,
     "demod-control/force-tdm",
     0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_control_inv, "demod-control/inv", 0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_demod_control_code_uncode,
     "demod-control/code-uncode",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_demod_control_tdm_uw_acq,
     "demod-control/tdm-uw-acq",
     0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_control_tpc_rst, "demod-control/tpc-rst", 0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_demod_control_lock_sens,
     "demod-control/lock-sens",
     0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_demod_control_cic_dec, "demod-control/cic-dec", 0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_tpc_decoder_config_iter,
     "tpc-decoder-config/iter",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_tpc_decoder_config_csel,
     "tpc-decoder-config/csel",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_tpc_decoder_config_itstop,
     "tpc-decoder-config/itstop",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_tpc_decoder_config_force_alpha,
     "tpc-decoder-config/force-alpha",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_tpc_decoder_config_uw_phase,
     "tpc-decoder-config/uw-phase",
     0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_nco_center_freq, "nco-center-freq", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_freq_offset, "freq-offset", 0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_digital_gain_control_agc,
     "digital-gain-control/agc",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_digital_gain_control_cic,
     "digital-gain-control/cic",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_digital_gain_control_8psk_zero_energy_thresh,
     "digital-gain-control/8psk-zero-energy-thresh",
     0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_agc_thres, "agc-thres", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_snr, "snr", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tdm_frame_control, "tdm-frame-control", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_acq_step_num, "acq-step-num", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_acq_step_size, "acq-step-size", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_debug_cnt_control, "debug-cnt-control", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_debug_cnt_reset, "debug-cnt-reset", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_debug_cnt_status, "debug-cnt-status", 0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ber_test_control_thres,
     "ber-test-control/thres",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ber_test_control_inter,
     "ber-test-control/inter",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ber_test_control_phase,
     "ber-test-control/phase",
     0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_ber_test_control_en, "ber-test-control/en", 0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ber_test_control_force,
     "ber-test-control/force",
     0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_ber_status_sync, "ber-status/sync", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_ber_status_lost, "ber-status/lost", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_ber_status_rdy, "ber-status/rdy", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_ber_status_losses, "ber-status/losses", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_ber_errors, "ber-errors", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_ber_cumulative_errors, "ber-cumulative-errors", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_ber_intervals, "ber-intervals", 0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_loop_force_btr_forced_phase,
     "loop-force/btr-forced-phase",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_loop_force_tpc_core_reset,
     "loop-force/tpc-core-reset",
     0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_loop_force_bb_loop, "loop-force/bb-loop", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_loop_force_force_wbw, "loop-force/force-wbw", 0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_loop_force_cycle_slips_not_allowed,
     "loop-force/cycle-slips-not-allowed",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_loop_force_force_agc_loop,
     "loop-force/force-agc-loop",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_loop_force_force_crl_loop,
     "loop-force/force-crl-loop",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_loop_force_force_btr_loop,
     "loop-force/force-btr-loop",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_loop_force_force_btr_phase,
     "loop-force/force-btr-phase",
     0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ms_7, "tpc-alpha/alpha-ms/7", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ms_6, "tpc-alpha/alpha-ms/6", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ms_5, "tpc-alpha/alpha-ms/5", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ms_4, "tpc-alpha/alpha-ms/4", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ms_3, "tpc-alpha/alpha-ms/3", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ms_2, "tpc-alpha/alpha-ms/2", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ms_1, "tpc-alpha/alpha-ms/1", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ms_0, "tpc-alpha/alpha-ms/0", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ls_15, "tpc-alpha/alpha-ls/15", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ls_14, "tpc-alpha/alpha-ls/14", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ls_13, "tpc-alpha/alpha-ls/13", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ls_12, "tpc-alpha/alpha-ls/12", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ls_11, "tpc-alpha/alpha-ls/11", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ls_10, "tpc-alpha/alpha-ls/10", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ls_9, "tpc-alpha/alpha-ls/9", 0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_tpc_alpha_alpha_ls_8, "tpc-alpha/alpha-ls/8", 0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_resampler_mu_phase_increment,
     "resampler-mu-phase-increment",
     0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_8sym_phase_increment, "8sym-phase-increment", 0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ss_control_spread_factor,
     "ss-control/spread-factor",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ss_control_state_monitor_enable,
     "ss-control/state-monitor-enable",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ss_control_use_corr_lock_as_agc_lck,
     "ss-control/use-corr-lock-as-agc-lck",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ss_control_correlator_scale,
     "ss-control/correlator-scale",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ss_control_despreader_gain,
     "ss-control/despreader-gain",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ss_control_reset_correlator,
     "ss-control/reset-correlator",
     0},
    {{proc_get_long, proc_put_long}, &scpc_rx1_f_ss_control_reset_dll, "ss-control/reset-dll", 0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ss_control_reset_state_monitor,
     "ss-control/reset-state-monitor",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ss_control_state_monitor_maxframe,
     "ss-control/state-monitor-maxframe",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ss_control_corr_aperture_win_size,
     "ss-control/corr-aperture-win-size",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ss_dll_control_corr_unlock_threshold,
     "ss-dll-control/corr-unlock-threshold",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ss_dll_control_corr_lock_threshold,
     "ss-dll-control/corr-lock-threshold",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ss_dll_control_dll_total_gain,
     "ss-dll-control/dll-total-gain",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ss_dll_control_dll_prop_gain,
     "ss-dll-control/dll-prop-gain",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_ss_uw_period_control_ss_uw_length,
     "ss-uw-period-control/ss-uw-length",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_skip_holg_agc_demod_state_skip_count,
     "skip-holg-agc-demod-state/skip-count",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_skip_holg_agc_demod_state_hold_count,
     "skip-holg-agc-demod-state/hold-count",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_skip_holg_agc_demod_state_curr_agc_level,
     "skip-holg-agc-demod-state/curr-agc-level",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_skip_holg_agc_demod_state_ss_demod_state,
     "skip-holg-agc-demod-state/ss-demod-state",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_correlation_values_min_corr_value,
     "correlation-values/min-corr-value",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_correlation_values_max_corr_value,
     "correlation-values/max-corr-value",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_correlation_values_current_corr_thresh,
     "correlation-values/current-corr-thresh",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_acq_time_stats_tdm_lock_time,
     "acq-time-stats/tdm-lock-time",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_acq_time_stats_rst_count,
     "acq-time-stats/rst-count",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_rx1_f_acq_time_stats_tdm_loss_count,
     "acq-time-stats/tdm-loss-count",
     0},
    {{0, 0}, 0, 0, 0},
};

/* /proc/fpga/scpc/be/ */
static struct common_reg scpc_be_r_2 = {&fpga_be_port, 0x2, 0x0, 0x1e0, 0x1e0, 0x0};
static struct common_reg scpc_be_r_32 = {&fpga_be_port, 0x32, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg scpc_be_r_err_count_crc = {&fpga_be_port, 0x34, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg scpc_be_r_36 = {&fpga_be_port, 0x36, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg scpc_be_r_38 = {&fpga_be_port, 0x38, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg scpc_be_r_3a = {&fpga_be_port, 0x3a, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg scpc_be_r_3e = {&fpga_be_port, 0x3e, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg scpc_be_r_hdlc_device_id_msw = {&fpga_be_port, 0x40,   0x0,
                                                         0xffff,        0xffff, 0x0};
static struct common_reg scpc_be_r_hdlc_device_id_lsw = {&fpga_be_port, 0x42,   0x0,
                                                         0xffff,        0xffff, 0x0};
static struct common_reg scpc_be_r_mcast_wd = {&fpga_be_port, 0x44, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg scpc_be_r_mcast_enable = {&fpga_be_port, 0x46, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg scpc_be_r_mcast_total_count = {&fpga_be_port, 0x48,   0x0,
                                                        0xffff,        0xffff, 0x0};
static struct common_reg scpc_be_r_mcast_rmt_count = {&fpga_be_port, 0x4c,   0x0,
                                                      0xffff,        0xffff, 0x0};
static struct common_reg scpc_be_r_8e = {&fpga_be_port, 0x8e, 0x0, 0xffff, 0xffff, 0x0};
static struct common_field scpc_be_f_rx_config_board_reset = {&scpc_be_r_2, 0x20, 5};
static struct common_field scpc_be_f_rx_config_en_descram = {&scpc_be_r_2, 0x40, 6};
static struct common_field scpc_be_f_rx_config_force_match = {&scpc_be_r_2, 0x80, 7};
static struct common_field scpc_be_f_rx_config_force_pkt_error = {&scpc_be_r_2, 0x100, 8};
static struct common_field scpc_be_f_good_pkt_cnt = {&scpc_be_r_32, 0xffff, 0};
static struct common_field scpc_be_f_err_count_crc = {&scpc_be_r_err_count_crc, 0xffff, 0};
static struct common_field scpc_be_f_err_count_oct = {&scpc_be_r_36, 0xffff, 0};
static struct common_field scpc_be_f_pkt_cnt_match = {&scpc_be_r_38, 0xffff, 0};
static struct common_field scpc_be_f_pkt_cnt_mismatch = {&scpc_be_r_3a, 0xffff, 0};
static struct common_field scpc_be_f_err_count_max_length = {&scpc_be_r_3e, 0xffff, 0};
static struct common_field scpc_be_f_hdlc_device_id_msw = {&scpc_be_r_hdlc_device_id_msw, 0xffff,
                                                           0};
static struct common_field scpc_be_f_hdlc_device_id_lsw = {&scpc_be_r_hdlc_device_id_lsw, 0xffff,
                                                           0};
static struct common_field scpc_be_f_mcast_wd = {&scpc_be_r_mcast_wd, 0xffff, 0};
static struct common_field scpc_be_f_mcast_enable = {&scpc_be_r_mcast_enable, 0xffff, 0};
static struct common_field scpc_be_f_mcast_total_count = {&scpc_be_r_mcast_total_count, 0xffff, 0};
static struct common_field scpc_be_f_mcast_rmt_count = {&scpc_be_r_mcast_rmt_count, 0xffff, 0};
static struct common_field scpc_be_f_debug_reg_btp_sel = {&scpc_be_r_8e, 0x1, 0};
static struct common_field scpc_be_f_debug_reg_mcast_sel = {&scpc_be_r_8e, 0x2, 1};
static struct common_field scpc_be_f_debug_reg_debug_reg = {&scpc_be_r_8e, 0xfffc, 2};
struct common_entry scpc_be_table[] = {
    {{proc_get_long, proc_put_long}, &scpc_be_f_rx_config_board_reset, "rx-config/board-reset", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_rx_config_en_descram, "rx-config/en-descram", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_rx_config_force_match, "rx-config/force-match", 0},
    {{proc_get_long, proc_put_long},
     &scpc_be_f_rx_config_force_pkt_error,
     "rx-config/force-pkt-error",
     0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_good_pkt_cnt, "good-pkt-cnt", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_err_count_crc, "err-count/crc", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_err_count_oct, "err-count/oct", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_pkt_cnt_match, "pkt-cnt/match", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_pkt_cnt_mismatch, "pkt-cnt/mismatch", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_err_count_max_length, "err-count-max-length", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_hdlc_device_id_msw, "hdlc-device-id-msw", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_hdlc_device_id_lsw, "hdlc-device-id-lsw", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_mcast_wd, "mcast-wd", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_mcast_enable, "mcast-enable", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_mcast_total_count, "mcast_total_count", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_mcast_rmt_count, "mcast_rmt_count", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_debug_reg_btp_sel, "debug-reg/btp-sel", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_debug_reg_mcast_sel, "debug-reg/mcast-sel", 0},
    {{proc_get_long, proc_put_long}, &scpc_be_f_debug_reg_debug_reg, "debug-reg/debug-reg", 0},
    {{0, 0}, 0, 0, 0},
};

/* /proc/fpga/scpc/tx/ */
static struct common_reg scpc_tx_r_0 = {&fpga_tx_port, 0x0, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg scpc_tx_r_4 = {&fpga_tx_port, 0x4, 0x0, 0xfffffff, 0xfffffff, 0x0};
static struct common_reg scpc_tx_r_8 = {&fpga_tx_port, 0x8, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_reg scpc_tx_r_c = {&fpga_tx_port, 0xc, 0x0, 0xffffffff, 0xffffff, 0x0};
static struct common_reg scpc_tx_r_10 = {&fpga_tx_port, 0x10, 0x0, 0xfff, 0xfff, 0x0};
static struct common_reg scpc_tx_r_14 = {&fpga_tx_port, 0x14, 0x0, 0xffffff, 0xffffff, 0x0};
static struct common_reg scpc_tx_r_18 = {&fpga_tx_port, 0x18, 0x0, 0x1ff, 0x1ff, 0x0};
static struct common_reg scpc_tx_r_1c = {&fpga_tx_port, 0x1c, 0xd200, 0xffff, 0xffff, 0xd200};
static struct common_reg scpc_tx_r_60 = {&fpga_tx_port, 0x60, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg scpc_tx_r_64 = {&fpga_tx_port, 0x64, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg scpc_tx_r_68 = {&fpga_tx_port, 0x68, 0x0, 0xff, 0xff, 0x0};
static struct common_reg scpc_tx_r_6c = {&fpga_tx_port, 0x6c, 0x0, 0xff, 0xff, 0x0};
static struct common_reg scpc_tx_r_70 = {&fpga_tx_port, 0x70, 0x0, 0xff, 0xff, 0x0};
static struct common_reg scpc_tx_r_74 = {&fpga_tx_port, 0x74, 0x0, 0xff, 0xff, 0x0};
static struct common_reg scpc_tx_r_78 = {&fpga_tx_port, 0x78, 0x0, 0xffffffff, 0xffffffff, 0x0};
static struct common_field scpc_tx_f_mod_status_max2150_lck = {&scpc_tx_r_0, 0x8, 3};
static struct common_field scpc_tx_f_mod_status_wdtout = {&scpc_tx_r_0, 0x20, 5};
static struct common_field scpc_tx_f_mod_status_tx_fifo_blk_rdy = {&scpc_tx_r_0, 0x40, 6};
static struct common_field scpc_tx_f_mode_change = {&scpc_tx_r_0, 0xffff, 0};
static struct common_field scpc_tx_f_fpga_ver = {&scpc_tx_r_0, 0xff00, 8};
static struct common_field scpc_tx_f_sym_dds_phase = {&scpc_tx_r_4, 0xfffffff, 0};
static struct common_field scpc_tx_f_mod_control_octave = {&scpc_tx_r_8, 0xf, 0};
static struct common_field scpc_tx_f_mod_control_modulation = {&scpc_tx_r_8, 0x30, 4};
static struct common_field scpc_tx_f_mod_control_tpc = {&scpc_tx_r_8, 0x40, 6};
static struct common_field scpc_tx_f_mod_control_scrm = {&scpc_tx_r_8, 0x80, 7};
static struct common_field scpc_tx_f_mod_control_inv = {&scpc_tx_r_8, 0x100, 8};
static struct common_field scpc_tx_f_mod_control_swap = {&scpc_tx_r_8, 0x200, 9};
static struct common_field scpc_tx_f_mod_control_data_sel = {&scpc_tx_r_8, 0x7000, 12};
static struct common_field scpc_tx_f_mod_control_err = {&scpc_tx_r_8, 0x10000, 16};
static struct common_field scpc_tx_f_mod_control_force_txen = {&scpc_tx_r_8, 0x20000, 17};
static struct common_field scpc_tx_f_mod_control_tx_ena = {&scpc_tx_r_8, 0x40000, 18};
static struct common_field scpc_tx_f_mod_control_code_sel = {&scpc_tx_r_8, 0xf0000000, 28};
static struct common_field scpc_tx_f_mod_control_block_size = {&scpc_tx_r_8, 0xc000000, 26};
static struct common_field scpc_tx_f_tpc_blk_out_count = {&scpc_tx_r_c, 0xfff, 0};
static struct common_field scpc_tx_f_tpc_blk_in_count = {&scpc_tx_r_c, 0xfff0000, 16};
static struct common_field scpc_tx_f_tpc_blocks = {&scpc_tx_r_10, 0xfff, 0};
static struct common_field scpc_tx_f_hub_sat_delay = {&scpc_tx_r_14, 0xffffff, 0};
static struct common_field scpc_tx_f_watchdog_status_timer_cnt = {&scpc_tx_r_18, 0xff, 0};
static struct common_field scpc_tx_f_watchdog_status_time_out = {&scpc_tx_r_18, 0x100, 8};
static struct common_field scpc_tx_f_watchdog_control_cnt = {&scpc_tx_r_1c, 0xff, 0};
static struct common_field scpc_tx_f_watchdog_control_disable = {&scpc_tx_r_1c, 0xff00, 8};
static struct common_field scpc_tx_f_enc_enc_enable = {&scpc_tx_r_60, 0x1, 0};
static struct common_field scpc_tx_f_enc_config_key_id = {&scpc_tx_r_60, 0x6, 1};
static struct common_field scpc_tx_f_enc_config_key_valid = {&scpc_tx_r_60, 0x8, 3};
static struct common_field scpc_tx_f_enc_config_kat_enc_ready = {&scpc_tx_r_60, 0x20, 5};
static struct common_field scpc_tx_f_enc_config_segment_size = {&scpc_tx_r_60, 0x7f00, 8};
static struct common_field scpc_tx_f_enc_config_force_enc_off = {&scpc_tx_r_60, 0x8000, 15};
static struct common_field scpc_tx_f_tx_pkt_cnt = {&scpc_tx_r_64, 0xffff, 0};
static struct common_field scpc_tx_f_clear_pkt_cnt = {&scpc_tx_r_68, 0xff, 0};
static struct common_field scpc_tx_f_encrypt_pkt_cnt = {&scpc_tx_r_6c, 0xff, 0};
static struct common_field scpc_tx_f_encrypt_seg_cnt = {&scpc_tx_r_70, 0xff, 0};
static struct common_field scpc_tx_f_hdlc_fifo_err_cnt = {&scpc_tx_r_74, 0xff, 0};
static struct common_field scpc_tx_f_spread_spectrum_enable = {&scpc_tx_r_78, 0x2, 1};
static struct common_field scpc_tx_f_spread_spectrum_spread_factor = {&scpc_tx_r_78, 0xf0, 4};
static struct common_field scpc_tx_f_spread_spectrum_spread_uw_period = {&scpc_tx_r_78, 0xffffff00,
                                                                         8};
struct common_entry scpc_tx_table[] = {
    {{proc_get_long, proc_put_long},
     &scpc_tx_f_mod_status_max2150_lck,
     "mod-status/max2150-lck",
     0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_mod_status_wdtout, "mod-status/wdtout", 0},
    {{proc_get_long, proc_put_long},
     &scpc_tx_f_mod_status_tx_fifo_blk_rdy,
     "mod-status/tx-fifo-blk-rdy",
     0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_mode_change, "mode-change", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_fpga_ver, "fpga-ver", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_sym_dds_phase, "sym-dds-phase", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_mod_control_octave, "mod-control/octave", 0},
    {{proc_get_long, proc_put_long},
     &scpc_tx_f_mod_control_modulation,
     "mod-control/modulation",
     0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_mod_control_tpc, "mod-control/tpc", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_mod_control_scrm, "mod-control/scrm", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_mod_control_inv, "mod-control/inv", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_mod_control_swap, "mod-control/swap", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_mod_control_data_sel, "mod-control/data-sel", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_mod_control_err, "mod-control/err", 0},
    {{proc_get_long, proc_put_long},
     &scpc_tx_f_mod_control_force_txen,
     "mod-control/force-txen",
     0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_mod_control_tx_ena, "mod-control/tx-ena", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_mod_control_code_sel, "mod-control/code-sel", 0},
    {{proc_get_long, proc_put_long},
     &scpc_tx_f_mod_control_block_size,
     "mod-control/block-size",
     0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_tpc_blk_out_count, "tpc-blk/out-count", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_tpc_blk_in_count, "tpc-blk/in-count", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_tpc_blocks, "tpc-blocks", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_hub_sat_delay, "hub-sat-delay", 0},
    {{proc_get_long, proc_put_long},
     &scpc_tx_f_watchdog_status_timer_cnt,
     "watchdog-status/timer-cnt",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_tx_f_watchdog_status_time_out,
     "watchdog-status/time-out",
     0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_watchdog_control_cnt, "watchdog-control/cnt", 0},
    {{proc_get_long, proc_put_long},
     &scpc_tx_f_watchdog_control_disable,
     "watchdog-control/disable",
     0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_enc_enc_enable, "enc/enc-enable", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_enc_config_key_id, "enc-config/key-id", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_enc_config_key_valid, "enc-config/key-valid", 0},
    {{proc_get_long, proc_put_long},
     &scpc_tx_f_enc_config_kat_enc_ready,
     "enc-config/kat-enc-ready",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_tx_f_enc_config_segment_size,
     "enc-config/segment-size",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_tx_f_enc_config_force_enc_off,
     "enc-config/force-enc-off",
     0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_tx_pkt_cnt, "tx-pkt-cnt", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_clear_pkt_cnt, "clear-pkt-cnt", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_encrypt_pkt_cnt, "encrypt-pkt-cnt", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_encrypt_seg_cnt, "encrypt-seg-cnt", 0},
    {{proc_get_long, proc_put_long}, &scpc_tx_f_hdlc_fifo_err_cnt, "hdlc-fifo-err-cnt", 0},
    {{proc_get_long, proc_put_long},
     &scpc_tx_f_spread_spectrum_enable,
     "spread-spectrum/enable",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_tx_f_spread_spectrum_spread_factor,
     "spread-spectrum/spread-factor",
     0},
    {{proc_get_long, proc_put_long},
     &scpc_tx_f_spread_spectrum_spread_uw_period,
     "spread-spectrum/spread-uw-period",
     0},
    {{0, 0}, 0, 0, 0},
};

/* /proc/fpga/hdlc/ */
static struct common_reg hdlc_r_ram_addr0 = {&fpga_be_port, 0x402, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg hdlc_r_ram_addr1 = {&fpga_be_port, 0x406, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg hdlc_r_ram_addr2 = {&fpga_be_port, 0x40a, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg hdlc_r_ram_addr3 = {&fpga_be_port, 0x40e, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg hdlc_r_ram_addr4 = {&fpga_be_port, 0x412, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg hdlc_r_ram_addr5 = {&fpga_be_port, 0x416, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg hdlc_r_ram_addr6 = {&fpga_be_port, 0x41a, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg hdlc_r_ram_addr7 = {&fpga_be_port, 0x41e, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg hdlc_r_count_crc_error = {&fpga_be_port, 0x34, 0x0, 0xffff, 0xffff, 0x0};
static struct common_reg hdlc_r_36 = {&fpga_be_port, 0x36, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg hdlc_r_38 = {&fpga_be_port, 0x38, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg hdlc_r_3a = {&fpga_be_port, 0x3a, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg hdlc_r_3e = {&fpga_be_port, 0x3e, 0x0, 0xffff, 0x0, 0x0};
static struct common_reg hdlc_r_32 = {&fpga_be_port, 0x32, 0x0, 0xffff, 0x0, 0x0};
static struct common_field hdlc_f_ram_addr0 = {&hdlc_r_ram_addr0, 0xffff, 0};
static struct common_field hdlc_f_ram_addr1 = {&hdlc_r_ram_addr1, 0xffff, 0};
static struct common_field hdlc_f_ram_addr2 = {&hdlc_r_ram_addr2, 0xffff, 0};
static struct common_field hdlc_f_ram_addr3 = {&hdlc_r_ram_addr3, 0xffff, 0};
static struct common_field hdlc_f_ram_addr4 = {&hdlc_r_ram_addr4, 0xffff, 0};
static struct common_field hdlc_f_ram_addr5 = {&hdlc_r_ram_addr5, 0xffff, 0};
static struct common_field hdlc_f_ram_addr6 = {&hdlc_r_ram_addr6, 0xffff, 0};
static struct common_field hdlc_f_ram_addr7 = {&hdlc_r_ram_addr7, 0xffff, 0};
static struct common_field hdlc_f_count_crc_error = {&hdlc_r_count_crc_error, 0xffff, 0};
static struct common_field hdlc_f_count_octet_error = {&hdlc_r_36, 0xffff, 0};
static struct common_field hdlc_f_count_match = {&hdlc_r_38, 0xffff, 0};
static struct common_field hdlc_f_count_mismatch = {&hdlc_r_3a, 0xffff, 0};
static struct common_field hdlc_f_count_max_length_error = {&hdlc_r_3e, 0xffff, 0};
static struct common_field hdlc_f_count_packet_count = {&hdlc_r_32, 0xffff, 0};
struct common_entry hdlc_table[] = {
    {{proc_get_long, proc_put_long}, &hdlc_f_ram_addr0, "ram/addr0", 0},
    {{proc_get_long, proc_put_long}, &hdlc_f_ram_addr1, "ram/addr1", 0},
    {{proc_get_long, proc_put_long}, &hdlc_f_ram_addr2, "ram/addr2", 0},
    {{proc_get_long, proc_put_long}, &hdlc_f_ram_addr3, "ram/addr3", 0},
    {{proc_get_long, proc_put_long}, &hdlc_f_ram_addr4, "ram/addr4", 0},
    {{proc_get_long, proc_put_long}, &hdlc_f_ram_addr5, "ram/addr5", 0},
    {{proc_get_long, proc_put_long}, &hdlc_f_ram_addr6, "ram/addr6", 0},
    {{proc_get_long, proc_put_long}, &hdlc_f_ram_addr7, "ram/addr7", 0},
    {{0, proc_ram_clear}, 0, "ram/clear", 0},
    {{proc_get_long, proc_put_long}, &hdlc_f_count_crc_error, "count/crc-error", 0},
    {{proc_get_long, proc_put_long}, &hdlc_f_count_octet_error, "count/octet-error", 0},
    {{proc_get_long, proc_put_long}, &hdlc_f_count_match, "count/match", 0},
    {{proc_get_long, proc_put_long}, &hdlc_f_count_mismatch, "count/mismatch", 0},
    {{proc_get_long, proc_put_long}, &hdlc_f_count_max_length_error, "count/max-length-error", 0},
    {{proc_get_long, proc_put_long}, &hdlc_f_count_packet_count, "count/packet-count", 0},
    {{0, 0}, 0, 0, 0},
};

/* Every register of the tables, for the shadows put back at load. */
static struct common_reg *const fpga_table_regs[] = {
    &bert_r_208,
    &bert_r_20c,
    &bert_r_20e,
    &bert_r_210,
    &bert_r_212,
    &bert_r_214,
    &misc_r_224,
    &misc_r_226,
    &misc_r_228,
    &pci_r_0,
    &pci_r_control,
    &pci_r_dma_sync,
    &pci_r_10,
    &pci_r_14,
    &pci_r_ipr,
    &pci_r_20,
    &pci_r_tx_address,
    &pci_r_28,
    &pci_r_2c,
    &pci_r_30,
    &pci_r_btp_address,
    &pci_r_3c,
    &pci_r_btp_addr_dma_0,
    &pci_r_btp_addr_dma_1,
    &pci_r_btp_missed_cnt,
    &pci_r_90,
    &pci_r_94,
    &pci_r_40,
    &pci_r_rx1_address,
    &pci_r_48,
    &pci_r_4c,
    &pci_r_50,
    &pci_r_rx2_address,
    &pci_r_58,
    &pci_r_5c,
    &pci_r_c0,
    &pci_r_btp_rx_address,
    &pci_r_84,
    &pci_r_mcast_rx_address,
    &pci_r_8c,
    &pci_r_btp_addr_dma_2,
    &pci_r_btp_addr_dma_3,
    &atdma_tx_r_0,
    &atdma_tx_r_4,
    &atdma_tx_r_104,
    &atdma_tx_r_108,
    &atdma_tx_r_KA1_data,
    &atdma_tx_r_KA2_data,
    &atdma_tx_r_10,
    &atdma_tx_r_reg_0x14_Reserved,
    &atdma_tx_r_18,
    &atdma_tx_r_20,
    &atdma_tx_r_24,
    &atdma_tx_r_30,
    &atdma_tx_r_34,
    &atdma_tx_r_dbg_sym_word,
    &atdma_tx_r_3c,
    &atdma_tx_r_40,
    &atdma_tx_r_dbg_interleaver_1,
    &atdma_tx_r_dbg_curr_ncr_msb,
    &atdma_tx_r_dbg_curr_ncr_lsb,
    &atdma_tx_r_dbg_start_ncr_msb,
    &atdma_tx_r_dbg_start_ncr_lsb,
    &atdma_tx_r_58,
    &atdma_tx_r_encryption_IV_seed_0,
    &atdma_tx_r_encryption_IV_seed_1,
    &atdma_tx_r_encryption_IV_seed_2,
    &atdma_tx_r_encryption_IV_seed_3,
    &atdma_tx_r_6c,
    &atdma_tx_r_encryption_device_id,
    &atdma_tx_r_encryption_packet_cnt_key_1,
    &atdma_tx_r_encryption_packet_cnt_key_2,
    &atdma_tx_r_encryption_packet_cnt_key_3,
    &atdma_tx_r_encryption_packet_cnt_key_4,
    &atdma_tx_r_94,
    &pci_brd_ctrl_r_0,
    &pci_brd_ctrl_r_2,
    &pci_brd_ctrl_r_4,
    &pci_brd_ctrl_r_6,
    &pci_brd_ctrl_r_8,
    &pci_brd_ctrl_r_a,
    &pci_brd_ctrl_r_c,
    &pci_brd_ctrl_r_e,
    &pci_brd_ctrl_r_10,
    &pci_brd_ctrl_r_12,
    &pci_brd_ctrl_r_14,
    &pci_brd_ctrl_r_tx_vco_phase_inc_lsb,
    &pci_brd_ctrl_r_1e,
    &pci_brd_ctrl_r_100,
    &pci_brd_ctrl_r_102,
    &pci_brd_ctrl_r_104,
    &pci_brd_ctrl_r_106,
    &pci_brd_ctrl_r_108,
    &pci_brd_ctrl_r_init_phase_inc_lsb,
    &pci_brd_ctrl_r_10c,
    &pci_brd_ctrl_r_110,
    &pci_brd_ctrl_r_max2150_config,
    &pci_brd_ctrl_r_114,
    &pci_brd_ctrl_r_116,
    &pci_brd_ctrl_r_118,
    &pci_brd_ctrl_r_iq_phase_imbalance,
    &pci_brd_ctrl_r_iq_gain_imbalance,
    &pci_brd_ctrl_r_ucp_freq_adj_timer,
    &pci_brd_ctrl_r_12a,
    &pci_brd_ctrl_r_ucp_freq_adj_step_amt,
    &pci_brd_ctrl_r_ucp_freq_adj_steps,
    &pci_brd_ctrl_r_ucp_pwr_attn_adj_timer,
    &pci_brd_ctrl_r_132,
    &pci_brd_ctrl_r_136,
    &pci_brd_ctrl_r_134,
    &pci_brd_ctrl_r_200,
    &pci_brd_ctrl_r_ncr_ref_clk_phase_inc_lsb,
    &pci_brd_ctrl_r_ncr_ref_clk_init_rt_n,
    &pci_brd_ctrl_r_ncr_ref_clk_init_din,
    &pci_brd_ctrl_r_208,
    &pci_brd_ctrl_r_ref_dac_data_lsb,
    &pci_brd_ctrl_r_20c,
    &pci_brd_ctrl_r_skip_hold_stat_lsb,
    &pci_brd_ctrl_r_210,
    &pci_brd_ctrl_r_212,
    &pci_brd_ctrl_r_214,
    &pci_brd_ctrl_r_216,
    &pci_brd_ctrl_r_218,
    &pci_brd_ctrl_r_234,
    &pci_brd_ctrl_r_222,
    &pci_brd_ctrl_r_220,
    &pci_brd_ctrl_r_224,
    &pci_brd_ctrl_r_226,
    &pci_brd_ctrl_r_cum_err_cnt,
    &pci_brd_ctrl_r_22a,
    &pci_brd_ctrl_r_rst_scatter_logic,
    &pci_brd_ctrl_r_12_2,
    &pci_brd_ctrl_r_11e,
    &pci_brd_ctrl_r_fast_fll_fast_fll_ref_msw,
    &pci_brd_ctrl_r_fast_fll_fast_fll_ref_lsw,
    &pci_brd_ctrl_r_fast_fll_fast_fll_fro_msw,
    &pci_brd_ctrl_r_fast_fll_fast_fll_fro_lsw,
    &dvbs2_rx1_r_hestral_swReset,
    &dvbs2_rx1_r_ncr_dac,
    &dvbs2_rx1_r_btp_sofmsb,
    &dvbs2_rx1_r_btp_soflsb,
    &dvbs2_rx1_r_sofErrCnt,
    &dvbs2_rx1_r_ncrCntMsb,
    &dvbs2_rx1_r_ncrCntLsb,
    &dvbs2_rx1_r_300,
    &dvbs2_rx1_r_hestral_stats_known_word,
    &dvbs2_rx1_r_hestral_stats_scratch,
    &dvbs2_rx1_r_hestral_stats_map_major,
    &dvbs2_rx1_r_hestral_stats_map_minor,
    &dvbs2_rx1_r_hestral_stats_bb_statcmd,
    &dvbs2_rx1_r_hestral_stats_bb_statarg,
    &dvbs2_rx1_r_hestral_stats_bb_bytesrx,
    &dvbs2_rx1_r_hestral_stats_bb_pktsrx,
    &dvbs2_rx1_r_hestral_stats_bb_outrange,
    &dvbs2_rx1_r_hestral_stats_bb_exceed,
    &dvbs2_rx1_r_hestral_stats_bb_dropto,
    &dvbs2_rx1_r_hestral_stats_bb_totime,
    &dvbs2_rx1_r_hestral_stats_bb_misframe,
    &dvbs2_rx1_r_hestral_stats_bb_framefooter_errors,
    &dvbs2_rx1_r_hestral_stats_term_head,
    &dvbs2_rx1_r_hestral_stats_term_tail,
    &dvbs2_rx1_r_hestral_stats_term_queue,
    &dvbs2_rx1_r_hestral_stats_mode,
    &dvbs2_rx1_r_hestral_stats_cmd,
    &dvbs2_rx1_r_hestral_stats_cmdparam,
    &dvbs2_rx1_r_hestral_stats_cmdres,
    &dvbs2_rx1_r_hestral_stats_ncr_stat,
    &dvbs2_rx1_r_hestral_stats_ncr_dbg,
    &dvbs2_rx1_r_hestral_stats_ncr_dacval,
    &dvbs2_rx1_r_hestral_stats_ncr_numrx,
    &dvbs2_rx1_r_hestral_stats_ncr_state,
    &dvbs2_rx1_r_hestral_stats_ncr_adjust,
    &dvbs2_rx1_r_13e4,
    &dvbs2_rx1_r_hestral_tpm_avail_1,
    &dvbs2_rx1_r_hestral_tpm_avail_2,
    &dvbs2_rx1_r_hestral_tpm_avail_3,
    &dvbs2_rx1_r_hestral_tpm_avail_4,
    &dvbs2_rx1_r_hestral_tpm_avail_5,
    &dvbs2_rx1_r_hestral_stats_dovk_numbytes,
    &dvbs2_rx1_r_hestral_stats_dovk_pkrxt,
    &dvbs2_rx1_r_hestral_stats_dovk_unfrag,
    &dvbs2_rx1_r_hestral_stats_dovk_start,
    &dvbs2_rx1_r_hestral_stats_dovk_mid,
    &dvbs2_rx1_r_hestral_stats_dovk_end,
    &dvbs2_rx1_r_hestral_stats_dovk_myunfrag,
    &dvbs2_rx1_r_hestral_stats_dovk_mystart,
    &dvbs2_rx1_r_hestral_stats_dovk_myid,
    &dvbs2_rx1_r_hestral_stats_dovk_myend,
    &dvbs2_rx1_r_hestral_stats_dovk_freed,
    &dvbs2_rx1_r_hestral_stats_dovk_crc32err,
    &dvbs2_rx1_r_hestral_stats_dovk_ccerr,
    &dvbs2_rx1_r_hestral_stats_dovk_pduov,
    &dvbs2_rx1_r_hestral_stats_dovk_pdutlarge,
    &dvbs2_rx1_r_hestral_stats_dovk_wl,
    &dvbs2_rx1_r_hestral_stats_dovk_noslot,
    &dvbs2_rx1_r_hestral_stats_dovk_dupid,
    &dvbs2_rx1_r_hestral_stats_dovk_stoleid,
    &dvbs2_rx1_r_hestral_stats_dovk_slotnotf,
    &dvbs2_rx1_r_hestral_stats_dovk_overr,
    &dvbs2_rx1_r_hestral_stats_dovk_invsel,
    &dvbs2_rx1_r_hestral_stats_dovk_apperr,
    &dvbs2_rx1_r_hestral_stats_dovk_macropacket_count,
    &dvbs2_rx1_r_hestral_stats_dovk_acc_packet_count,
    &dvbs2_rx1_r_hestral_stats_dovk_dcc_packet_count,
    &dvbs2_rx1_r_hestral_stats_dovk_chaff_packet_count,
    &dvbs2_rx1_r_hestral_config_dovk_filteron,
    &dvbs2_rx1_r_hestral_config_dovk_termaddr,
    &dvbs2_rx1_r_hestral_stats_dovk_zerolenerr,
    &dvbs2_rx1_r_hestral_stats_dovk_toofewforbb,
    &dvbs2_rx1_r_hestral_stats_td_bytes,
    &dvbs2_rx1_r_hestral_stats_td_numberrs,
    &dvbs2_rx1_r_1570,
    &dvbs2_rx1_r_hestral_ncr_dac,
    &dvbs2_rx1_r_hestral_ncr_n_frames,
    &dvbs2_rx1_r_hestral_ncr_m_ticks,
    &dvbs2_rx1_r_hestral_ncr_m_ticks_maintain,
    &dvbs2_rx1_r_hestral_ncr_lock_loss_dec_timeout,
    &dvbs2_rx1_r_hestral_num_consecutive_sof_for_frame_lock,
    &dvbs2_rx1_r_hestral_num_missed_sof_for_frame_loss,
    &dvbs2_rx1_r_hestral_btp_mask_unmask,
    &dvbs2_rx1_r_hestral_ncr_loss_lock_count,
    &dvbs2_rx1_r_hestral_ncr_init_reenter_cnt,
    &dvbs2_rx1_r_hestral_ncr_local_small,
    &dvbs2_rx1_r_hestral_ncr_hlc_small,
    &dvbs2_rx1_r_hestral_ncr_large_diff,
    &dvbs2_rx1_r_hestral_ncr_diff_more,
    &dvbs2_rx1_r_hestral_ncr_diff_less,
    &dvbs2_rx1_r_hestral_ncr_dac_outof_range,
    &dvbs2_rx1_r_hestral_ncr_bad_fid,
    &dvbs2_rx1_r_hestral_tpm_fsd,
    &dvbs2_rx1_r_hestral_tpm_tpm_msb,
    &dvbs2_rx1_r_hestral_tpm_tpm_lsb,
    &dvbs2_rx1_r_1644,
    &dvbs2_rx1_r_hestral_sof_reg_update_cnt,
    &dvbs2_rx1_r_hestral_sof_auto_update_cnt,
    &dvbs2_rx1_r_hestral_sof_auto_update_call_cnt,
    &dvbs2_rx1_r_hestral_sof_auto_update_nr_cnt,
    &dvbs2_rx1_r_hestral_did,
    &dvbs2_rx1_r_hestral_fpga_hw_sysid,
    &dvbs2_rx1_r_hestral_syslib_sysid,
    &dvbs2_rx1_r_hestral_mcast_wd,
    &dvbs2_rx1_r_hestral_mcast_enable,
    &dvbs2_rx1_r_hestral_mcast_total_count,
    &dvbs2_rx1_r_hestral_mcast_rmt_count,
    &dvbs2_rx1_r_1708,
    &dvbs2_rx1_r_0,
    &dvbs2_rx1_r_4,
    &dvbs2_rx1_r_mcfp_enc_fallow_err_count,
    &dvbs2_rx1_r_mcfp_enc_ic_err_count,
    &dvbs2_rx1_r_10,
    &dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_dec,
    &dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_dec_ok,
    &dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_dec_err,
    &dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_invalid_key,
    &dvbs2_rx1_r_hestral_mcfp_enc_decryption_status,
    &dvbs2_rx1_r_hestral_mcfp_enc_decryption_ready,
    &dvbs2_rx1_r_hestral_mcfp_enc_num_pkt_dropped,
    &scpc_rx1_r_0,
    &scpc_rx1_r_0_2,
    &scpc_rx1_r_4,
    &scpc_rx1_r_8,
    &scpc_rx1_r_c,
    &scpc_rx1_r_10,
    &scpc_rx1_r_14,
    &scpc_rx1_r_18,
    &scpc_rx1_r_1c,
    &scpc_rx1_r_20,
    &scpc_rx1_r_24,
    &scpc_rx1_r_28,
    &scpc_rx1_r_2c,
    &scpc_rx1_r_30,
    &scpc_rx1_r_34,
    &scpc_rx1_r_38,
    &scpc_rx1_r_3c,
    &scpc_rx1_r_40,
    &scpc_rx1_r_44,
    &scpc_rx1_r_48,
    &scpc_rx1_r_4c,
    &scpc_rx1_r_50,
    &scpc_rx1_r_54,
    &scpc_rx1_r_8sym_phase_increment,
    &scpc_rx1_r_60,
    &scpc_rx1_r_64,
    &scpc_rx1_r_68,
    &scpc_rx1_r_6c,
    &scpc_rx1_r_70,
    &scpc_rx1_r_74,
    &scpc_be_r_2,
    &scpc_be_r_32,
    &scpc_be_r_err_count_crc,
    &scpc_be_r_36,
    &scpc_be_r_38,
    &scpc_be_r_3a,
    &scpc_be_r_3e,
    &scpc_be_r_hdlc_device_id_msw,
    &scpc_be_r_hdlc_device_id_lsw,
    &scpc_be_r_mcast_wd,
    &scpc_be_r_mcast_enable,
    &scpc_be_r_mcast_total_count,
    &scpc_be_r_mcast_rmt_count,
    &scpc_be_r_8e,
    &scpc_tx_r_0,
    &scpc_tx_r_4,
    &scpc_tx_r_8,
    &scpc_tx_r_c,
    &scpc_tx_r_10,
    &scpc_tx_r_14,
    &scpc_tx_r_18,
    &scpc_tx_r_1c,
    &scpc_tx_r_60,
    &scpc_tx_r_64,
    &scpc_tx_r_68,
    &scpc_tx_r_6c,
    &scpc_tx_r_70,
    &scpc_tx_r_74,
    &scpc_tx_r_78,
    &hdlc_r_ram_addr0,
    &hdlc_r_ram_addr1,
    &hdlc_r_ram_addr2,
    &hdlc_r_ram_addr3,
    &hdlc_r_ram_addr4,
    &hdlc_r_ram_addr5,
    &hdlc_r_ram_addr6,
    &hdlc_r_ram_addr7,
    &hdlc_r_count_crc_error,
    &hdlc_r_36,
    &hdlc_r_38,
    &hdlc_r_3a,
    &hdlc_r_3e,
    &hdlc_r_32,
};

void fpga_tables_reset(void) {
    unsigned int i;

    for (i = 0; i < sizeof(fpga_table_regs) / sizeof(fpga_table_regs[0]); i++)
        fpga_table_regs[i]->shadow = fpga_table_regs[i]->initial;
}

/* hdlc/ram/clear: one value into all eight address filters. */
int proc_ram_clear(const char *text, unsigned long count, void *context) {
    struct common_field *const slots[] = {
        &hdlc_f_ram_addr0, &hdlc_f_ram_addr1, &hdlc_f_ram_addr2, &hdlc_f_ram_addr3,
        &hdlc_f_ram_addr4, &hdlc_f_ram_addr5, &hdlc_f_ram_addr6, &hdlc_f_ram_addr7,
    };
    unsigned int i;
    u32 value;

    (void)context;
    if (common_proc_ston(text, 0, &value)) return -EINVAL;
    for (i = 0; i < sizeof(slots) / sizeof(slots[0]); i++) port_put(slots[i], value);
    return (int)count;
}

#define FPGA_TABLE_DIR(name, path, table)                                        \
    int name##_create(void) { return common_proc_table_create(path, table, 0); } \
    void name##_remove(void) { common_proc_table_remove(path, table); }

FPGA_TABLE_DIR(bert_proc, "/proc/fpga/bert/", bert_table)
FPGA_TABLE_DIR(misc_proc, "/proc/fpga/misc/", misc_table)
FPGA_TABLE_DIR(dvbs2_proc_rx1, "/proc/fpga/dvbs2/rx1/", dvbs2_rx1_table)
FPGA_TABLE_DIR(scpc_proc_tx, "/proc/fpga/scpc/tx/", scpc_tx_table)
FPGA_TABLE_DIR(scpc_proc_rx1, "/proc/fpga/scpc/rx1/", scpc_rx1_table)
FPGA_TABLE_DIR(scpc_proc_be, "/proc/fpga/scpc/be/", scpc_be_table)
FPGA_TABLE_DIR(hdlc_proc, "/proc/fpga/hdlc/", hdlc_table)
FPGA_TABLE_DIR(brd_ctrl_proc, "/proc/fpga/pci/brd-ctrl/", pci_brd_ctrl_table)
FPGA_TABLE_DIR(pci_proc, "/proc/fpga/pci/", pci_table)

int atdma_proc_tx_create(void) {
    struct common_entry *failed;
    int result = common_proc_table_create("/proc/fpga/atdma/tx/", atdma_tx_table, &failed);

    if (result) kapi_printk("<3>\natdma_proc_tx_create failed: %s\n", failed->path);
    return result;
}

void atdma_proc_tx_remove(void) {
    common_proc_table_remove("/proc/fpga/atdma/tx/", atdma_tx_table);
}
