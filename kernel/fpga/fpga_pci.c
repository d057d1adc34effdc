/*
 * The PCI FPGA: discovery on the bus (also after it was reprogrammed and
 * reappears), the attach with its rings and register writes, the detach, and
 * the drop and reload through /proc/fpga/pci/active.
 */
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"

#define PCI_VENDOR_FPGA_A 0x1172
#define PCI_VENDOR_FPGA_B 0x10EE
#define PCI_DEVICE_FPGA 0x0001
#define PCI_COMMAND_FPGA 0x146 /* memory space, bus master, parity, SERR */
#define FPGA_TDMA_RINGS_MAX 33
#define FPGA_ISR_ATTACH_BITS 0xDFF3FFF3u
#define FPGA_PCI_SETTLE_US 7 /* long enough for the bus to see the slot change */
#define FPGA_PCI_DMA_MASK 0x3FFFFFFu
#define FPGA_PCI_IRQ_LINE 26

struct kapi_iomem base_pci_pointer;
struct kapi_pci_dev *fpga_pci_dev;
struct fpga_dma_ring *fpga_tx_ring;
struct fpga_dma_ring *fpga_rx1_ring;
struct fpga_dma_ring *fpga_rx2_ring;
struct fpga_dma_ring *fpga_btp_ring;
struct fpga_dma_ring *fpga_btp_rx_ring;
struct fpga_dma_ring *fpga_fp_rx_ring;
struct fpga_dma_ring *fpga_hpq_ring;
struct fpga_bep *fpga_bep_ptr;

static u32 pci_tx_count;
static u32 pci_rx1_count;
static u32 pci_rx2_count;
static u32 pci_btp_rx_count;
static u32 pci_fp_rx_count;
static u32 pci_hpq_count;
static u32 pci_btp_count;
static u32 pci_tdma_rings;
static int pci_rx_mtu;
static int pci_tx_mtu;
static u32 pci_rx_size;
static u32 pci_tx_size;
/* What the probe of the device on the bus took, for its undo. */
static int pci_irq_held;
static unsigned int pci_irq;
static void *pci_bar_mapped;
/* Whether rx1, rx2 and BTP receive were made as mapped rings. */
static int pci_rings_mapped;

static const struct kapi_pci_id fpga_pci_id_table[] = {
    {PCI_VENDOR_FPGA_A, PCI_DEVICE_FPGA},
    {PCI_VENDOR_FPGA_B, PCI_DEVICE_FPGA},
    {0, 0},
};

static int fpga_pci_driver_probe(struct kapi_pci_dev *dev);

static struct kapi_pci_driver fpga_pci_driver = {
    "FPGA: PCI Driver",
    fpga_pci_id_table,
    fpga_pci_driver_probe,
    fpga_pci_remove,
};

static int proc_get_load(char *page, int size, void *context);
static int proc_put_load(const char *text, unsigned long count, void *context);

static struct common_entry pci_active_table[] = {
    {{proc_get_load, proc_put_load}, 0, "active", 0},
    {{0, 0}, 0, 0, 0},
};

static u32 mtu_size(int mtu) { return ((u32)mtu & ~7u) + 8; }

/* A field of the PCI register table by its path; the table names every
 * register the attach and remove write. */
static struct common_field *pci_field(const char *path) {
    struct common_entry *entry;

    for (entry = pci_table; entry->conv.get || entry->conv.put; entry++)
        if (strcmp(entry->path, path) == 0) return entry->context;
    return 0;
}

void fpga_pci_set(const char *path, u32 value) {
    struct common_field *field = pci_field(path);

    if (field) port_put(field, value);
}

static int is_fpga(u16 vendor, u16 device) {
    return (vendor == PCI_VENDOR_FPGA_B || vendor == PCI_VENDOR_FPGA_A) &&
           device == PCI_DEVICE_FPGA;
}

static int in_pci_window(u32 physical) {
    return physical >= FPGA_PCI_WINDOW_START && physical <= FPGA_PCI_WINDOW_END;
}

int fpga_pci_init(int rx_mtu, int tx_mtu, int tx_bufs, int rx1_bufs, int rx2_bufs, int tx_rings,
                  int btp_rx_bufs, int fp_rx_bufs, int tx_hpq_bufs) {
    int result;

    fpga_pci_dev = 0;
    base_pci_pointer.virt = 0;
    base_pci_pointer.bus = 0;
    fpga_tx_ring = fpga_rx1_ring = fpga_rx2_ring = fpga_btp_ring = 0;
    fpga_btp_rx_ring = fpga_fp_rx_ring = fpga_hpq_ring = 0;
    fpga_btp_table = 0;
    fpga_freq_table = 0;
    fpga_bep_ptr = 0;
    pci_irq_held = 0;
    pci_bar_mapped = 0;
    pci_rings_mapped = 0;
    fpga_isr_reset();
    fpga_dma_reset();

    pci_tx_count = (u32)tx_bufs;
    pci_rx1_count = (u32)rx1_bufs;
    pci_rx2_count = (u32)rx2_bufs;
    pci_btp_rx_count = (u32)btp_rx_bufs;
    pci_fp_rx_count = (u32)fp_rx_bufs;
    pci_hpq_count = (u32)tx_hpq_bufs;
    pci_btp_count = pci_tx_count;
    pci_tdma_rings = tx_rings > FPGA_TDMA_RINGS_MAX ? FPGA_TDMA_RINGS_MAX : (u32)tx_rings;
    pci_rx_mtu = rx_mtu;
    pci_tx_mtu = tx_mtu;
    pci_rx_size = mtu_size(rx_mtu);
    pci_tx_size = mtu_size(tx_mtu);

    result = fpga_dma_init(rx_mtu, tx_mtu);
    if (result < 0) return result;
    result = kapi_pci_register_driver(&fpga_pci_driver);
    if (result < 0) {
        kapi_printk("<3>unable to register pci driver: %d\n", result);
        fpga_dma_exit();
        return -1;
    }
    common_proc_table_create("/proc/fpga/pci/", pci_active_table, 0);
    return result;
}

void fpga_pci_exit(void) {
    common_proc_table_remove("/proc/fpga/pci/", pci_active_table);
    fpga_pci_unload();
    kapi_pci_unregister_driver(&fpga_pci_driver);
    fpga_isr_tasklets_kill();
}

int fpga_pci_active(void) { return fpga_pci_dev ? 1 : 0; }

static int fpga_pci_driver_probe(struct kapi_pci_dev *dev) {
    if (!fpga_system_rec || !fpga_system_rec->pci_probe) return -ENODEV;
    return fpga_system_rec->pci_probe(dev);
}

static void pci_rings_destroy(void) {
    /* The TDMA sub-rings are slices of the transmit ring. */
    if (fpga_tx_ring) fpga_tdma_rings_destroy();
    if (fpga_tx_ring) fpga_dma_ring_destroy_tx(fpga_tx_ring);
    fpga_tx_ring = 0;
    if (fpga_rx1_ring) {
        if (pci_rings_mapped)
            fpga_dma_ring_destroy_mmap_rx(fpga_rx1_ring);
        else
            fpga_dma_ring_destroy_rx(fpga_rx1_ring);
    }
    fpga_rx1_ring = 0;
    if (fpga_rx2_ring) {
        if (pci_rings_mapped)
            fpga_dma_ring_destroy_mmap_rx(fpga_rx2_ring);
        else
            fpga_dma_ring_destroy_rx(fpga_rx2_ring);
    }
    fpga_rx2_ring = 0;
    if (fpga_btp_ring) fpga_dma_ring_destroy_tx(fpga_btp_ring);
    fpga_btp_ring = 0;
    if (fpga_hpq_ring) fpga_dma_ring_destroy_tx(fpga_hpq_ring);
    fpga_hpq_ring = 0;
    if (fpga_btp_table) fpga_btp_table_destroy(fpga_btp_table);
    fpga_btp_table = 0;
    if (fpga_freq_table) fpga_freq_table_destroy(fpga_freq_table);
    fpga_freq_table = 0;
    if (fpga_btp_rx_ring) {
        if (pci_rings_mapped)
            fpga_dma_ring_destroy_mmap_rx(fpga_btp_rx_ring);
        else
            fpga_dma_ring_destroy_rx(fpga_btp_rx_ring);
    }
    fpga_btp_rx_ring = 0;
    if (fpga_fp_rx_ring) fpga_dma_ring_destroy_rx(fpga_fp_rx_ring);
    fpga_fp_rx_ring = 0;
    if (fpga_bep_ptr) fpga_dma_free_burst_event_pages(fpga_bep_ptr);
    fpga_bep_ptr = 0;
    fpga_btp_freq_init = 0;
    fpga_btp_slot_init = 0;
}

static struct fpga_dma_ring *rx_ring_create(struct kapi_pci_dev *dev, u32 count) {
    if (pci_rings_mapped) return fpga_dma_ring_create_mmap_rx(dev, count, pci_rx_size);
    return fpga_dma_ring_create_rx(dev, count);
}

static int pci_rings_create(struct kapi_pci_dev *dev) {
    static const u32 counts[4] = {128, 256, 512, 1024};
    struct common_field *control = pci_field("tx/control");
    int tdma = mod_type == 1;
    u32 i;

    fpga_btp_freq_init = 0;
    fpga_btp_slot_init = 0;
    pci_rings_mapped = g_mmap_fpga == 1;
    if (tdma) {
        fpga_tx_ring = fpga_dma_ring_create_tx(dev, pci_tx_count * pci_tdma_rings);
        fpga_hpq_ring = fpga_dma_ring_create_tx(dev, pci_hpq_count);
    } else {
        fpga_tx_ring = fpga_dma_ring_create_tx(dev, pci_tx_count);
        fpga_btp_ring = fpga_dma_ring_create_btp(dev, pci_btp_count);
    }
    for (i = 0; i < 4; i++)
        if (pci_tx_count == counts[i] && control)
            port_put(control, (control->reg->shadow & ~0x30u) | (i << 4));
    fpga_rx1_ring = rx_ring_create(dev, pci_rx1_count);
    fpga_rx2_ring = rx_ring_create(dev, pci_rx2_count);
    fpga_btp_rx_ring = rx_ring_create(dev, pci_btp_rx_count);
    fpga_btp_table = fpga_btp_table_create(dev);
    fpga_freq_table = fpga_freq_table_create(dev);
    fpga_fp_rx_ring = fpga_dma_ring_create_rx(dev, pci_fp_rx_count);
    fpga_bep_ptr = fpga_dma_alloc_burst_event_pages(dev);
    if (!fpga_tx_ring || !fpga_rx1_ring || !fpga_rx2_ring || !fpga_btp_table || !fpga_freq_table ||
        !fpga_btp_rx_ring || !fpga_fp_rx_ring || !fpga_bep_ptr ||
        (tdma ? !fpga_hpq_ring : !fpga_btp_ring)) {
        pci_rings_destroy();
        return -12;
    }
    return 0;
}

static u32 ring_bus(const struct fpga_dma_ring *ring) { return ring->bds_bus; }

static void pci_entries_remove(void) {
    fpga_btp_proc_remove();
    fpga_isr_proc_remove();
    pci_proc_remove();
}

static int fpga_pci_attach(struct kapi_pci_dev *dev) {
    int result;

    result = pci_proc_create();
    if (!result) result = fpga_isr_proc_create();
    if (!result) result = fpga_btp_proc_create();
    if (result) {
        pci_entries_remove();
        return result;
    }
    if (fpga_platform_rec && fpga_platform_rec->pci_attach) fpga_platform_rec->pci_attach();
    if (pci_rings_create(dev)) {
        pci_entries_remove();
        return -12;
    }

    fpga_pci_set("tx/address", ring_bus(fpga_tx_ring));
    fpga_pci_set("rx1/address", ring_bus(fpga_rx1_ring));
    fpga_pci_set("rx2/address", ring_bus(fpga_rx2_ring));
    fpga_pci_set("btp-rx/address", ring_bus(fpga_btp_rx_ring));
    if (mod_type == 1) {
        fpga_pci_set("btp/address", ring_bus(fpga_hpq_ring));
        fpga_pci_set("btp/addr_dma_0", fpga_bep_ptr->bus[0]);
        fpga_pci_set("btp/addr_dma_1", fpga_bep_ptr->bus[1]);
        fpga_pci_set("btp/addr_dma_2", fpga_bep_ptr->bus[2]);
        fpga_pci_set("btp/addr_dma_3", fpga_bep_ptr->bus[3]);
    } else {
        fpga_pci_set("btp/address", ring_bus(fpga_btp_ring));
    }
    fpga_pci_set("mcast-rx/address", ring_bus(fpga_fp_rx_ring));
    fpga_pci_set("rx/mtu", (u32)pci_rx_mtu);

    fpga_pci_set("tx/reset", 1);
    fpga_pci_set("rx1/reset", 1);
    fpga_pci_set("rx2/reset", 1);
    fpga_pci_set("btp-rx/reset", 1);
    fpga_pci_set("btp/reset", 1);
    fpga_pci_set("tx/enable", 1);
    fpga_pci_set("rx1/enable", 1);
    fpga_pci_set("rx2/enable", 1);
    fpga_pci_set("btp-rx/enable", 1);
    fpga_pci_set("btp/enable", 1);
    fpga_pci_set("control", 0xC0000000u);

    fpga_isr_enable(FPGA_ISR_ATTACH_BITS);
    if (g_mmap_fpga == 1) {
        fpga_isr_disable(0x200);
        fpga_isr_disable(0x8000000);
    } else {
        fpga_isr_disable(0x800000);
        fpga_isr_enable(0x200);
    }
    fpga_pci_set("imr", FPGA_ISR_ATTACH_BITS);
    return 0;
}

static void pci_bar_release(void) {
    if (pci_bar_mapped) kapi_iounmap(pci_bar_mapped);
    pci_bar_mapped = 0;
    base_pci_pointer.virt = 0;
    base_pci_pointer.bus = 0;
}

int fpga_pci_probe(struct kapi_pci_dev *dev) {
    u32 start, end;
    int result;

    /* A second FPGA would take over the first one's rings and line. */
    if (fpga_pci_dev) return -EBUSY;
    if (kapi_pci_enable_device(dev)) {
        kapi_printk("<3>fpga: pci_enable_device failed (%s %u)\n", __func__, __LINE__);
        return -19;
    }
    start = kapi_pci_resource_start(dev, 0);
    end = kapi_pci_resource_end(dev, 0);
    if (in_pci_window(start)) {
        base_pci_pointer.virt = 0;
        base_pci_pointer.bus = start;
    } else {
        pci_bar_mapped = kapi_ioremap(start, end - start + 1);
        if (!pci_bar_mapped) {
            kapi_pci_disable_device(dev);
            return -19;
        }
        base_pci_pointer.virt = pci_bar_mapped;
        base_pci_pointer.bus = 0;
    }
    if (isr_proc_create()) {
        isr_proc_remove();
        pci_bar_release();
        kapi_pci_disable_device(dev);
        return -19;
    }
    pci_irq = kapi_pci_irq(dev);
    if (kapi_request_irq(pci_irq, fpga_isr_handler, "fpga", dev)) {
        kapi_printk("<3>fpga: request_irq #%u failed (%s %u)\n", pci_irq, __func__, __LINE__);
        isr_proc_remove();
        pci_bar_release();
        kapi_pci_disable_device(dev);
        return -19;
    }
    pci_irq_held = 1;
    kapi_pci_write_config_word(dev, 4, PCI_COMMAND_FPGA);
    result = fpga_pci_attach(dev);
    if (result < 0) {
        kapi_free_irq(pci_irq, dev);
        pci_irq_held = 0;
        isr_proc_remove();
        pci_bar_release();
        kapi_pci_disable_device(dev);
        return result;
    }
    fpga_pci_dev = dev;
    return result;
}

void fpga_pci_remove(struct kapi_pci_dev *dev) {
    if (!dev || dev != fpga_pci_dev) return;
    fpga_pci_set("control", 0);
    fpga_isr_disable(FPGA_ISR_ATTACH_BITS);
    fpga_pci_set("tx/enable", 0);
    fpga_pci_set("rx1/enable", 0);
    fpga_pci_set("rx2/enable", 0);
    fpga_pci_set("btp/enable", 0);
    fpga_pci_set("btp-rx/enable", 0);
    fpga_pci_set("tx/address", 0);
    fpga_pci_set("rx1/address", 0);
    fpga_pci_set("rx2/address", 0);
    fpga_pci_set("btp/address", 0);
    fpga_pci_set("btp-rx/address", 0);
    fpga_pci_set("mcast-rx/address", 0);
    fpga_pci_set("btp/addr_dma_0", 0);
    fpga_pci_set("btp/addr_dma_1", 0);
    fpga_pci_set("btp/addr_dma_2", 0);
    fpga_pci_set("btp/addr_dma_3", 0);
    pci_rings_destroy();
    fpga_pci_set("imr", 0);
    isr_proc_remove();
    pci_entries_remove();
    if (pci_irq_held) kapi_free_irq(pci_irq, dev);
    pci_irq_held = 0;
    /* An event taken before the line went quiet must not reach a device
     * whose ring is gone. */
    fpga_isr_tasklets_kill();
    pci_bar_release();
    kapi_pci_disable_device(dev);
    fpga_pci_dev = 0;
}

struct kapi_pci_dev *fpga_pci_find(void) {
    struct kapi_pci_bus *bus;
    struct kapi_pci_dev *dev;
    unsigned int devfn;
    int i;

    for (i = 0; (bus = kapi_pci_root_bus(i)) != 0; i++) {
        for (devfn = 0; devfn < 256; devfn += 8) {
            dev = kapi_pci_find_slot(bus, devfn);
            if (dev && is_fpga(kapi_pci_vendor(dev), kapi_pci_device(dev))) return dev;
        }
    }
    return 0;
}

/* Returns 0 to go on with the next slot, -1 to stop the scan. */
static int scan_slot(struct kapi_pci_bus *bus, unsigned int devfn) {
    struct kapi_pci_dev *dev;
    u8 header, pin;
    u32 ids;

    if (kapi_pci_find_slot(bus, devfn)) return 0;
    kapi_pci_bus_read_config_byte(bus, devfn, 14, &header);
    header &= 0x7f;
    (void)header; /* a single-function device whatever its type */
    kapi_pci_bus_read_config_dword(bus, devfn, 0, &ids);
    if (!is_fpga((u16)(ids & 0xffff), (u16)(ids >> 16))) return 0;
    dev = kapi_pci_alloc_dev(bus, devfn);
    if (!dev) return -1;
    kapi_pci_set_dma_mask(dev, FPGA_PCI_DMA_MASK);
    kapi_pci_write_config_byte(dev, 0x3C, FPGA_PCI_IRQ_LINE);
    if (kapi_pci_setup_device(dev)) {
        kapi_pci_free_dev(dev);
        return -1;
    }
    kapi_pci_assign_resource(dev, 0);
    kapi_pci_read_config_byte(dev, 0x3D, &pin);
    if (pin) kapi_pci_write_config_byte(dev, 0x3C, (u8)kapi_pci_irq(dev));
    kapi_pci_insert_device(dev);
    /* One FPGA: slot 14 is only looked at when slot 15 held none. */
    return -1;
}

int fpga_pci_scan(void) {
    static const unsigned int slots[2] = {0x78, 0x70};
    struct kapi_pci_bus *bus;
    int i, s;

    if (fpga_pci_find()) return 0;
    for (i = 0; (bus = kapi_pci_root_bus(i)) != 0; i++)
        for (s = 0; s < 2; s++)
            if (scan_slot(bus, slots[s])) return 0;
    return 0;
}

void fpga_pci_drop(void) {
    struct kapi_pci_dev *dev = fpga_pci_find();

    if (!dev) return;
    if (pci_irq_held && dev == fpga_pci_dev) {
        kapi_free_irq(pci_irq, dev);
        pci_irq_held = 0;
    }
    if (fpga_pci_dev) fpga_pci_remove(fpga_pci_dev);
    kapi_pci_remove_device(dev);
}

void fpga_pci_unload(void) {
    if (fpga_system_rec && fpga_system_rec->pci_drop)
        fpga_system_rec->pci_drop();
    else
        kapi_printk("<3>Fatal: system_pci_drop is not initialized\n");
    fpga_dma_exit();
    if (fpga_platform_rec && fpga_platform_rec->board_hook) fpga_platform_rec->board_hook(0);
    kapi_udelay(FPGA_PCI_SETTLE_US);
}

int fpga_pci_reload(void) {
    int result;

    fpga_pci_unload();
    if (fpga_platform_rec && fpga_platform_rec->board_hook) fpga_platform_rec->board_hook(0);
    kapi_udelay(FPGA_PCI_SETTLE_US);
    result = fpga_dma_init(pci_rx_mtu, pci_tx_mtu);
    if (result < 0) return result;
    if (!fpga_system_rec || !fpga_system_rec->pci_scan) {
        kapi_printk("<3>Fatal: system_pci_scan is not initialized!\n");
        return -1;
    }
    fpga_system_rec->pci_scan();
    return 0;
}

static int proc_get_load(char *page, int size, void *context) {
    (void)context;
    return common_proc_ntos(page, size, "%u\n", (u32)fpga_pci_active());
}

static int proc_put_load(const char *text, unsigned long count, void *context) {
    u32 value;

    (void)context;
    if (common_proc_ston(text, 0, &value)) return -22;
    if (value)
        fpga_pci_reload();
    else
        fpga_pci_unload();
    return (int)count;
}
