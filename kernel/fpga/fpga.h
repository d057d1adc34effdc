/*
 * The fpga module's own declarations: its records, windows, register ports,
 * proc tables and the hooks of the parts that hang from its frame.
 */
#pragma once

#include "kernel/common/common_open.h"
#include "kernel/common/common_proc.h"
#include "platform/kernel/kapi.h"
#include "uapi/fpga/fpga_if.h"

#define FPGA_NAME FPGA_CHRDEV_NAME
#define FPGA_DEFAULT_MTU 1536

/* The board's windows. */
#define KELVRA_TX_BASE 0x52000000u
#define KELVRA_RX1_BASE 0x52001000u
#define KELVRA_RX2_BASE 0x52008000u
#define KELVRA_BRD_CTRL_BASE 0x5200c000u
#define KELVRA_PROG_BASE 0x52100000u
#define KELVRA_TX_SIZE 4096u
#define KELVRA_RX1_SIZE 16384u
#define KELVRA_RX2_SIZE 4096u
#define KELVRA_BRD_CTRL_SIZE 4096u
#define KELVRA_PROG_SIZE 409600u
/* Stand-ins for the MCD platform's interrupt registers, whose place is not
 * known: words of the board-control window past its fields. */
#define MCD_INT_ACK_OFFSET 0x100u
#define MCD_INT_MASK_OFFSET 0x104u
#define MCD_INT_STATUS_OFFSET 0x108u
#define KELVRA_REG_SETS 20

/* The processor's PCI memory window: addresses in it are bus addresses. */
#define FPGA_PCI_WINDOW_START 0x48000000u
#define FPGA_PCI_WINDOW_END 0x4bffffffu

#define FPGA_WINDOW_TX 0
#define FPGA_WINDOW_RX1 1
#define FPGA_WINDOW_RX2 3

struct fpga_window_def {
    u32 base;
    s16 share; /* non-zero: reuse the window of this record's type */
    u32 type;
};

struct fpga_system {
    int (*pci_scan)(void);
    int (*pci_probe)(struct kapi_pci_dev *dev);
    void (*pci_drop)(void);
    int (*map)(u32 physical, u32 size, struct kapi_iomem *window, const char *owner);
    void (*unmap)(u32 physical, struct kapi_iomem window, u32 size);
};

struct fpga_extra {
    u32 prog_base;
    u32 prog_size;
    struct kapi_iomem prog;
    u32 brd_ctrl_base;
    u32 brd_ctrl_size;
    struct kapi_iomem brd_ctrl;
};

struct fpga_platform {
    u32 tx_base;
    u32 rx1_base;
    u32 rx2_base;
    struct kapi_iomem tx;
    struct kapi_iomem rx1;
    struct kapi_iomem rx2;
    u32 tx_size;
    u32 rx1_size;
    u32 rx2_size;
    int (*io_init)(void);
    void (*io_clean)(void);
    int (*proc_create)(void);
    void (*proc_remove)(void);
    int (*pci_attach)(void);
    void (*board_hook)(int);
    struct fpga_extra *extra;
    struct fpga_window_def windows[3];
    u32 reg_sets[KELVRA_REG_SETS];
};

/* Set at load, cleared at unload. */
extern struct fpga_platform *fpga_platform_rec;
extern struct fpga_system *fpga_system_rec;
extern int mod_type;
extern int plat_type;
extern int g_upstream_mode;
/* Working copies of the ring mode and transmit mode parameters. */
extern int g_mmap_fpga;
extern int g_tx_mode;
extern int g_num_tx_iovec;
extern int g_num_tx_bufs;
extern int g_read_oob_first;
extern int g_num_tx_rings;

int fpga_init(void);
void fpga_exit(void);
int fpga_is_mcd_path(void);

/* Platform set-up. */
void system_init(struct fpga_system *system);
int platform_init(struct fpga_platform *platform, int type);
void platform_extra_init(struct fpga_platform *platform);
int platform_common_io_init(void);
void platform_common_io_clean(void);
int platform_io_init(void);
void platform_io_clean(void);
int platform_proc_create(void);
void platform_proc_remove(void);
int platform_pci_attach(void);
struct kapi_iomem fpga_get_base_pointer(u32 type);
int common_ioremap(u32 physical, u32 size, struct kapi_iomem *window, const char *owner);
void common_iounmap(u32 physical, struct kapi_iomem window, u32 size);

/* Register access by the board's rule: a mapped window directly, a bus
 * address through the indirect PCI access. */
u32 fpga_io_get16(struct kapi_iomem window, u32 offset);
u32 fpga_io_get32(struct kapi_iomem window, u32 offset);
void fpga_io_put16(struct kapi_iomem window, u32 offset, u32 value);
void fpga_io_put32(struct kapi_iomem window, u32 offset, u32 value);

u32 fpga_tx_port_get(u32 offset);
void fpga_tx_port_put(u32 offset, u32 value);
u32 fpga_rx1_port_get(u32 offset);
void fpga_rx1_port_put(u32 offset, u32 value);
u32 fpga_rx2_port_get(u32 offset);
void fpga_rx2_port_put(u32 offset, u32 value);
u32 fpga_rx1_scpc_demod_port_get(u32 offset);
void fpga_rx1_scpc_demod_port_put(u32 offset, u32 value);
u32 fpga_rx1_scpc_be_port_get(u32 offset);
void fpga_rx1_scpc_be_port_put(u32 offset, u32 value);
u32 fpga_board_ctrl_port_get(u32 offset);
void fpga_board_ctrl_port_put(u32 offset, u32 value);
u32 fpga_tx_mod_port_get(u32 offset);
void fpga_tx_mod_port_put(u32 offset, u32 value);
u32 pci_port_get(u32 offset);
void pci_port_put(u32 offset, u32 value);

extern const struct common_port fpga_tx_port;
extern const struct common_port fpga_rx1_port;
extern const struct common_port fpga_rx2_port;
extern const struct common_port fpga_demod_port;
extern const struct common_port fpga_be_port;
extern const struct common_port fpga_brd_ctrl_port;
extern const struct common_port fpga_tx_mod_port;
extern const struct common_port fpga_pci_port;

/* The register tables and their directories. */
int bert_proc_create(void);
void bert_proc_remove(void);
int misc_proc_create(void);
void misc_proc_remove(void);
int dvbs2_proc_rx1_create(void);
void dvbs2_proc_rx1_remove(void);
int atdma_proc_tx_create(void);
void atdma_proc_tx_remove(void);
int scpc_proc_tx_create(void);
void scpc_proc_tx_remove(void);
int scpc_proc_rx1_create(void);
void scpc_proc_rx1_remove(void);
int scpc_proc_be_create(void);
void scpc_proc_be_remove(void);
int hdlc_proc_create(void);
void hdlc_proc_remove(void);
int brd_ctrl_proc_create(void);
void brd_ctrl_proc_remove(void);
/* Made by the PCI attach. */
int pci_proc_create(void);
void pci_proc_remove(void);
int proc_ram_clear(const char *text, unsigned long count, void *context);
/* Every shadow back to its starting value. */
void fpga_tables_reset(void);
/* The tables themselves, for those who walk them. */
extern struct common_entry bert_table[];
extern struct common_entry misc_table[];
extern struct common_entry pci_table[];
extern struct common_entry atdma_tx_table[];
extern struct common_entry pci_brd_ctrl_table[];
extern struct common_entry dvbs2_rx1_table[];
extern struct common_entry scpc_rx1_table[];
extern struct common_entry scpc_be_table[];
extern struct common_entry scpc_tx_table[];
extern struct common_entry hdlc_table[];
/* Fields of the PCI transmit and BTP control registers that only the TDMA
 * transmitter writes. */
extern struct common_field pci_f_tx_last_bd_num;
extern struct common_field pci_f_tx_mismatch_discard;
extern struct common_field pci_f_btp_int_sel;
extern struct common_field pci_f_btp_expected_seq_num;
extern struct common_field pci_f_btp_int_stat_sel;

/* The hooks of the parts that hang from the frame. */
extern const struct kapi_fops fpga_fops;
int fpga_scpc_init(void);
void fpga_scpc_exit(void);
int fpga_tdma_init(void);
void fpga_tdma_exit(void);

/* A sub-driver of the character device: what its minor's files do, and one
 * word of device state (each minor has one opener at a time). */
struct fpga_ops {
    int (*open)(unsigned int minor, struct kapi_file *file);
    int (*release)(unsigned int minor, struct kapi_file *file);
    int (*ioctl)(struct kapi_file *file, unsigned int request, unsigned long arg);
    long (*read)(struct kapi_file *file, char __user *buffer, unsigned long count);
    long (*write)(struct kapi_file *file, const char __user *buffer, unsigned long count);
    long (*llseek)(struct kapi_file *file, long offset, int whence);
    unsigned int (*poll)(struct kapi_file *file, struct kapi_poll_table *table);
    long (*writev)(struct kapi_file *file, const struct kapi_iovec *vector, unsigned long count);
    int (*mmap)(struct kapi_file *file, struct kapi_vma *vma);
    u32 last_seen;
};

#define FPGA_MINOR_FIRST 16
#define FPGA_MINOR_LAST 37
/* The record of an assigned minor, or null. */
struct fpga_ops *fpga_minor_ops(unsigned int minor);

/* A device of the PCI path brings the FPGA back first when it is gone. */
void fpga_open_pci_path(void);
/* Takes the device for this file, waiting for its opener to close unless the
 * file is non-blocking: 0, -EAGAIN or -ERESTARTSYS. The module stays in use
 * while the device is held. */
int fpga_open_exclusive(struct fpga_ops *ops, struct common_open_state *state,
                        struct kapi_file *file);
void fpga_release_exclusive(struct common_open_state *state);

/* The ring-map record of a receive device: the five words user space sends
 * (FPGA_MAP_SIZE bytes). */
struct fpga_mmap_args {
    u32 flags;
    u32 kind;
    u32 ring;
    u32 reserved;
    u32 bus_address;
};
struct fpga_dma_ring;
/* The mmap of a receive device: its ring's area that the last ring-map
 * request named. 0 or a negative errno. */
int fpga_mmap_all(struct kapi_file *file, struct kapi_vma *vma, struct fpga_mmap_args *args,
                  struct fpga_dma_ring *ring);
void *vm_nopage(struct kapi_vma *vma, unsigned long address);
/* An area a device maps into user space, and whose memory it is: a ring, or
 * the burst-event pages. */
struct fpga_bep;
struct fpga_map_region {
    u32 bus;
    u8 *host;
    u32 size; /* mapped in whole pages */
    struct fpga_dma_ring *ring;
    struct fpga_bep *pages;
};
/* Maps whole pages of the region at the mmap offset, uncached and shared,
 * the owner told of every holder: 0, -EINVAL outside the region, -ENOMEM,
 * or -EAGAIN (logged with that function and line) when the remap fails. */
int fpga_mmap_region(struct kapi_vma *vma, const struct fpga_map_region *region,
                     const char *function, unsigned int line);

extern struct fpga_ops fpga_scpc_tx_ops;
extern struct fpga_ops fpga_scpc_rx1_ops;
extern struct fpga_ops fpga_scpc_rx2_ops;
extern struct fpga_ops fpga_scpc_sof_ops;
extern struct fpga_ops fpga_scpc_btp_ops;
extern struct fpga_ops fpga_tdma_tx_ops;
extern struct fpga_ops fpga_tdma_rx1_ops;
extern struct fpga_ops fpga_tdma_rx2_ops;
extern struct fpga_ops fpga_tdma_btp_req_ops;
extern struct fpga_ops fpga_tdma_tx_sof_ops;
extern struct fpga_ops fpga_scpc_btp_rx_ops;
extern struct fpga_ops fpga_tdma_btp_ops;
extern struct fpga_ops nios_prog_ops;
extern struct fpga_ops mcd_fpga_interrupts_ops;
extern struct fpga_ops fpga_fp_rx_ops;
extern struct fpga_ops fpga_tx_hpq_ops;
extern struct fpga_ops fpga_rcs_mac_ops;
extern struct fpga_ops fpga_ms_timer_ops;

/* The sub-drivers' inits and exits, in the order fpga_scpc_init,
 * fpga_scpc_exit, fpga_tdma_init and fpga_tdma_exit call them. */
void fpga_scpc_tx_init(void);
void fpga_scpc_tx_exit(void);
void fpga_scpc_btp_rx_init(void);
void fpga_scpc_btp_rx_exit(void);
void fpga_fp_rx_init(void);
void fpga_fp_rx_exit(void);
/* The fast-path forwarder the ring reader hands each frame to: the send's
 * result, or 0 for a frame dropped. */
int fpga_fp_socket_send(void *frame, u32 length);
void fpga_scpc_rx1_init(void);
void fpga_scpc_rx1_exit(void);
void fpga_scpc_rx2_init(void);
void fpga_scpc_rx2_exit(void);
void fpga_scpc_sof_init(void);
void fpga_scpc_sof_exit(void);
void fpga_scpc_btp_init(void);
void fpga_scpc_btp_exit(void);
void fpga_tdma_btp_req_init(void);
void fpga_tdma_btp_req_exit(void);
void fpga_tdma_tx_sof_init(void);
void fpga_tdma_tx_sof_exit(void);
void fpga_tdma_tx_init(int iovecs, int rings);
void fpga_tdma_tx_exit(void);
void fpga_tdma_rx1_init(void);
void fpga_tdma_rx1_exit(void);
void fpga_tdma_rx2_init(void);
void fpga_tdma_rx2_exit(void);
void fpga_tdma_btp_init(void);
void fpga_tdma_btp_exit(void);
void fpga_tx_hpq_init(void);
void fpga_tdma_rings_destroy(void);
/* TDMA sub-ring n of the transmit ring: activated (its record, or null when
 * it cannot be) and deactivated (0). */
struct fpga_dma_ring *fpga_dma_ring_add(struct fpga_dma_ring *tx, u32 n);
int fpga_dma_ring_del(struct fpga_dma_ring *tx, u32 n);
int fpga_pci_init(int rx_mtu, int tx_mtu, int tx_bufs, int rx1_bufs, int rx2_bufs, int tx_rings,
                  int btp_rx_bufs, int fp_rx_bufs, int tx_hpq_bufs);
void fpga_pci_exit(void);
int fpga_pci_scan(void);
int fpga_pci_probe(struct kapi_pci_dev *dev);
void fpga_pci_drop(void);
int fpga_pci_active(void);
/* Writes a field of the PCI register table, by its path under /proc/fpga/pci/. */
void fpga_pci_set(const char *path, u32 value);
int fpga_pci_reload(void);
void fpga_pci_unload(void);
void fpga_pci_remove(struct kapi_pci_dev *dev);
struct kapi_pci_dev *fpga_pci_find(void);
/* The PCI FPGA's BAR 0, set by the attach, and the attached device. */
extern struct kapi_iomem base_pci_pointer;
extern struct kapi_pci_dev *fpga_pci_dev;
/* The rings of the PCI path, made at attach. */
extern struct fpga_dma_ring *fpga_tx_ring;
extern struct fpga_dma_ring *fpga_rx1_ring;
extern struct fpga_dma_ring *fpga_rx2_ring;
extern struct fpga_dma_ring *fpga_btp_ring;
extern struct fpga_dma_ring *fpga_btp_rx_ring;
extern struct fpga_dma_ring *fpga_fp_rx_ring;
extern struct fpga_dma_ring *fpga_hpq_ring;

/* The BTP and frequency tables, and the burst-event pages. */
struct fpga_btp_slot {
    u8 *data;
    u32 bus;
    u32 length;
    u16 free;
};
struct fpga_btp_table {
    u8 *area;
    u32 area_bus;
    struct fpga_btp_slot slot[2];
    struct kapi_pci_dev *pdev;
};
struct fpga_freq_slot {
    u8 *data;
    u32 bus;
    u32 seq;
    u16 free;
};
struct fpga_freq_table {
    u8 *area;
    u32 area_bus;
    struct fpga_freq_slot slot[2];
    struct kapi_pci_dev *pdev;
};
struct fpga_bep {
    void *area;
    u32 bus[4];
    u32 size;
    struct kapi_pci_dev *pdev;
    u32 maps;     /* user mappings of the area */
    int released; /* the detach let it go: freed with its last mapping */
};
extern struct fpga_btp_table *fpga_btp_table;
extern struct fpga_freq_table *fpga_freq_table;
extern struct fpga_bep *fpga_bep_ptr;
extern int fpga_btp_freq_init;
extern int fpga_btp_slot_init;
struct fpga_btp_table *fpga_btp_table_create(struct kapi_pci_dev *pdev);
void fpga_btp_table_destroy(struct fpga_btp_table *table);
struct fpga_freq_table *fpga_freq_table_create(struct kapi_pci_dev *pdev);
void fpga_freq_table_destroy(struct fpga_freq_table *table);
int fpga_btp_proc_create(void);
void fpga_btp_proc_remove(void);
void fpga_btp_reset(void);
u16 GetExpectedBtpSeqNum(void);
int fpga_btp_data_slot_write(struct fpga_btp_table *table, const void *source, unsigned long length,
                             int source_is_kernel);
int fpga_btp_data_slot_read(struct fpga_btp_table *table, void *destination, unsigned long count,
                            int destination_is_kernel);
int fpga_btp_data_freq_write(struct fpga_freq_table *table, const void *source, unsigned long count,
                             int source_is_kernel);
int fpga_btp_data_freq_read(struct fpga_freq_table *table, void *destination, unsigned long count,
                            int destination_is_kernel);
void fpga_activate_next_btp(void);
void fpga_btp_update_complete(void);
void fpga_freq_update_complete(void);
/* The tables' state, module-wide. */
extern u32 gBtpSlotInx;
extern u32 gFreqInx;
extern u32 btp_available;
extern u32 freq_available;
extern u32 btp_put_to_port;
extern u32 freq_put_to_port;
extern u32 btp_purge_needed;
extern u32 freq_purge_needed;
extern u16 debug_last_seq_num_applied;
extern u32 debug_btp_unavailable_count;
extern u32 debug_btp_applied_from_talvor_count;
extern u16 debug_freq_last_seq_num_applied;
extern u32 debug_freq_unavailable_count;
extern u32 debug_freq_applied_from_talvor_count;
struct fpga_bep *fpga_dma_alloc_burst_event_pages(struct kapi_pci_dev *pdev);
void fpga_dma_free_burst_event_pages(struct fpga_bep *pages);
void fpga_rcs_mac_map_hold(struct fpga_bep *pages);
void fpga_rcs_mac_map_release(struct fpga_bep *pages);

/* The interrupt path. */
#define FPGA_ISR_ENTRIES 35
void fpga_isr_handler(int irq, void *cookie);
void fpga_isr_enable(u32 bits);
void fpga_isr_disable(u32 bits);
void fpga_isr_reset(void);
void fpga_isr_tasklets_kill(void);
int isr_proc_create(void);
void isr_proc_remove(void);
int fpga_isr_proc_create(void);
void fpga_isr_proc_remove(void);
u32 fpga_get_accept_btp_status(void);
extern u32 fpga_isr_enabled;
/* Counters of the interrupt path, one pair per entry. */
extern u32 fpga_isr_count[FPGA_ISR_ENTRIES];
extern u32 fpga_tasklet_count[FPGA_ISR_ENTRIES];
extern u32 fpga_isr_calls;
extern u32 fpga_isr_empty_calls;
extern u32 fpga_isr_mask_mismatches;
extern int wake_up_time_in_ms;
/* The hook slots the devices fill at open and empty at close. */
typedef void fpga_isr_hook(unsigned long data);
extern fpga_isr_hook *fpga_isr_tx;
extern fpga_isr_hook *fpga_isr_rx1;
extern fpga_isr_hook *fpga_isr_rx2;
extern fpga_isr_hook *fpga_isr_btp;
extern fpga_isr_hook *fpga_isr_tx_sof;
extern fpga_isr_hook *fpga_isr_rx1_sof;
extern fpga_isr_hook *fpga_isr_rx2_sof;
extern fpga_isr_hook *fpga_isr_btp_req;
extern fpga_isr_hook *fpga_isr_freq_update_done;
extern fpga_isr_hook *fpga_isr_pointing;
extern fpga_isr_hook *fpga_isr_ms_timer;
extern fpga_isr_hook *fpga_isr_btp_rx;
extern fpga_isr_hook *fpga_isr_fp_rx;
extern struct kapi_tasklet fpga_pci_interrupt_fp_rx;
extern fpga_isr_hook *fpga_isr_tx_1ms;
extern fpga_isr_hook *fpga_isr_frame;
extern fpga_isr_hook *fpga_isr_btp_done;
extern fpga_isr_hook *fpga_isr_tdma_tx_sof;
int mcd_fpga_interrupts_init(void);
void mcd_fpga_interrupts_exit(void);
void mcd_fpga_isr_handler(int irq, void *cookie);
void mcd_fpga_isr_enable(u32 bits);
void mcd_fpga_isr_disable(u32 bits);
u32 mcd_fpga_get_interrupt_status(void);
/* Acknowledge, mask and status. */
extern struct common_field g_mcd_int_access_regs[3];
extern u32 mcd_isr_count[7];
extern u32 mcd_tasklet_count[7];
int fpga_rcs_mac_init(void);
/* Before the attach of a load: no pages known yet. */
void fpga_rcs_mac_reset(void);
int fpga_ms_timer_init(void);
void fpga_ms_timer_exit(void);
void ms_timer_int(unsigned long data);
extern u32 ms_timer_count;
extern u32 ms_timer_tick;
int image_type_proc_create(void);
void image_type_proc_remove(void);
int ap_proc_create(void);
void ap_proc_remove(void);
/* The board-control bit that powers the pointing aid. */
extern struct common_field pci_brd_ctrl_f_common_control_ap_pwr_en;

/* A block entry's region: an offset in the rx1 window, or in the program
 * window, and its length in bytes. */
struct fpga_region {
    u32 offset;
    u32 length;
    int program;
};

/* The special conversions of the tables. */
int proc_get_bulk(char *page, int size, void *context);
int proc_put_bulk(const char *text, unsigned long count, void *context);
int proc_put_bulk_hestral_prog(const char *text, unsigned long count, void *context);
int pci_proc_put_imr(const char *text, unsigned long count, void *context);
int proc_get_int(char *page, int size, void *context);
int proc_put_int(const char *text, unsigned long count, void *context);
int pci_proc_get_scpc_rx1_ring_debug(char *page, int size, void *context);
int pci_proc_put_scpc_rx1_ring_debug(const char *text, unsigned long count, void *context);
int pci_proc_get_tdma_tx_bd_ring_count(char *page, int size, void *context);
int pci_proc_put_tdma_tx_bd_ring_count(const char *text, unsigned long count, void *context);
int proc_get_tdma_buf_dbg(char *page, int size, void *context);
int proc_put_tdma_buf_dbg(const char *text, unsigned long count, void *context);
int pci_proc_get_btp_buf_info(char *page, int size, void *context);
int pci_proc_get_freq_buf_info(char *page, int size, void *context);
int pci_proc_put_buf_info(const char *text, unsigned long count, void *context);
