/*
 * The kernel-API layer over Debian's 6.1 kernel: each call of the layer on
 * the kernel's own. The /proc tree keeps a node of its own per entry, since
 * this kernel offers no look-up of a proc directory's children.
 */
#include <linux/fs.h>
#include <linux/gfp.h>
#include <linux/if_packet.h>
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/kernel.h>
#include <linux/mm.h>
#include <linux/net.h>
#include <linux/pci.h>
#include <linux/poll.h>
#include <linux/proc_fs.h>
#include <linux/sched/signal.h>
#include <linux/slab.h>
#include <linux/uaccess.h>
#include <linux/uio.h>
#include <net/net_namespace.h>
#include <net/sock.h>

#include "platform/kernel/kapi.h"

int kapi_printk(const char *format, ...) {
    struct va_format vaf;
    va_list args;
    const char *text = format;
    char level = '4';
    int result;

    /* "<n>" is this kernel's KERN_SOH n. */
    if (text[0] == '<' && text[1] >= '0' && text[1] <= '7' && text[2] == '>') {
        level = text[1];
        text += 3;
    }
    va_start(args, format);
    vaf.fmt = text;
    vaf.va = &args;
    result = printk("\001%c%pV", level, &vaf);
    va_end(args);
    return result;
}

int kapi_snprintf(char *buffer, size_t size, const char *format, ...) {
    va_list args;
    int result;

    va_start(args, format);
    result = vsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

void *kapi_kmalloc(size_t size) { return kmalloc(size, GFP_KERNEL); }
void kapi_kfree(const void *block) { kfree(block); }

unsigned long kapi_copy_from_user(void *to, const void __user *from, unsigned long count) {
    return copy_from_user(to, from, count);
}

unsigned long kapi_copy_to_user(void __user *to, const void *from, unsigned long count) {
    return copy_to_user(to, from, count);
}

static const struct kapi_fops *kapi_chrdev_fops;

static int kapi_chrdev_open(struct inode *inode, struct file *file) {
    if (!kapi_chrdev_fops || !kapi_chrdev_fops->open) return -ENODEV;
    return kapi_chrdev_fops->open(iminor(inode), (struct kapi_file *)file);
}

static int kapi_chrdev_release(struct inode *inode, struct file *file) {
    if (!kapi_chrdev_fops || !kapi_chrdev_fops->release) return 0;
    return kapi_chrdev_fops->release(iminor(inode), (struct kapi_file *)file);
}

/* The layer's file position is f_pos; read and write are handed a copy of
 * it, which they take back. */
static ssize_t kapi_chrdev_read(struct file *file, char __user *buffer, size_t count,
                                loff_t *position) {
    ssize_t result;

    if (!kapi_chrdev_fops->read) return -EINVAL;
    file->f_pos = *position;
    result = kapi_chrdev_fops->read((struct kapi_file *)file, buffer, count);
    *position = file->f_pos;
    return result;
}

static ssize_t kapi_chrdev_write(struct file *file, const char __user *buffer, size_t count,
                                 loff_t *position) {
    ssize_t result;

    if (!kapi_chrdev_fops->write) return -EINVAL;
    file->f_pos = *position;
    result = kapi_chrdev_fops->write((struct kapi_file *)file, buffer, count);
    *position = file->f_pos;
    return result;
}

#define KAPI_MAX_IOVEC 64

static ssize_t kapi_chrdev_write_iter(struct kiocb *iocb, struct iov_iter *from) {
    struct kapi_iovec vector[KAPI_MAX_IOVEC];
    unsigned long i;

    if (!kapi_chrdev_fops->writev) return -EINVAL;
    if (!iter_is_iovec(from) || from->nr_segs > KAPI_MAX_IOVEC || from->iov_offset) return -EINVAL;
    for (i = 0; i < from->nr_segs; i++) {
        vector[i].base = from->iov[i].iov_base;
        vector[i].length = from->iov[i].iov_len;
    }
    return kapi_chrdev_fops->writev((struct kapi_file *)iocb->ki_filp, vector, from->nr_segs);
}

static __poll_t kapi_chrdev_poll(struct file *file, poll_table *table) {
    if (!kapi_chrdev_fops->poll) return 0;
    return kapi_chrdev_fops->poll((struct kapi_file *)file, (struct kapi_poll_table *)table);
}

static long kapi_chrdev_ioctl(struct file *file, unsigned int request, unsigned long arg) {
    if (!kapi_chrdev_fops->ioctl) return -ENOTTY;
    return kapi_chrdev_fops->ioctl((struct kapi_file *)file, request, arg);
}

static int kapi_chrdev_mmap(struct file *file, struct vm_area_struct *vma) {
    if (!kapi_chrdev_fops->mmap) return -ENODEV;
    return kapi_chrdev_fops->mmap((struct kapi_file *)file, (struct kapi_vma *)vma);
}

static loff_t kapi_chrdev_llseek(struct file *file, loff_t offset, int whence) {
    if (!kapi_chrdev_fops->llseek) return -ESPIPE;
    return kapi_chrdev_fops->llseek((struct kapi_file *)file, (long)offset, whence);
}

static const struct file_operations kapi_chrdev_file_operations = {
    .owner = THIS_MODULE,
    .open = kapi_chrdev_open,
    .release = kapi_chrdev_release,
    .read = kapi_chrdev_read,
    .write = kapi_chrdev_write,
    .write_iter = kapi_chrdev_write_iter,
    .poll = kapi_chrdev_poll,
    .unlocked_ioctl = kapi_chrdev_ioctl,
    .mmap = kapi_chrdev_mmap,
    .llseek = kapi_chrdev_llseek,
};

long kapi_file_pos(const struct kapi_file *file) {
    return (long)((const struct file *)file)->f_pos;
}
void kapi_file_set_pos(struct kapi_file *file, long position) {
    ((struct file *)file)->f_pos = position;
}
int kapi_file_nonblock(const struct kapi_file *file) {
    return (((const struct file *)file)->f_flags & O_NONBLOCK) != 0;
}
void *kapi_file_private(const struct kapi_file *file) {
    return ((const struct file *)file)->private_data;
}
void kapi_file_set_private(struct kapi_file *file, void *data) {
    ((struct file *)file)->private_data = data;
}

/* The module has one set of mapping operations. */
static const struct kapi_vm_ops *kapi_vm;

static vm_fault_t kapi_vm_fault(struct vm_fault *vmf) {
    void *address;
    struct page *page;

    if (!kapi_vm || !kapi_vm->nopage) return VM_FAULT_SIGBUS;
    address = kapi_vm->nopage((struct kapi_vma *)vmf->vma, vmf->address);
    if (!address) return VM_FAULT_SIGBUS;
    page = virt_to_page(address);
    get_page(page);
    vmf->page = page;
    return 0;
}

static void kapi_vm_open(struct vm_area_struct *vma) {
    if (kapi_vm && kapi_vm->open) kapi_vm->open((struct kapi_vma *)vma);
}

static void kapi_vm_close(struct vm_area_struct *vma) {
    if (kapi_vm && kapi_vm->close) kapi_vm->close((struct kapi_vma *)vma);
}

static const struct vm_operations_struct kapi_vm_operations = {
    .open = kapi_vm_open,
    .close = kapi_vm_close,
    .fault = kapi_vm_fault,
};

unsigned long kapi_vma_start(const struct kapi_vma *vma) {
    return ((const struct vm_area_struct *)vma)->vm_start;
}
unsigned long kapi_vma_length(const struct kapi_vma *vma) {
    const struct vm_area_struct *area = (const struct vm_area_struct *)vma;
    return area->vm_end - area->vm_start;
}
u32 kapi_vma_offset(const struct kapi_vma *vma) {
    return (u32)(((const struct vm_area_struct *)vma)->vm_pgoff << PAGE_SHIFT);
}
void kapi_vma_setup(struct kapi_vma *vma, const struct kapi_vm_ops *ops, void *data) {
    struct vm_area_struct *area = (struct vm_area_struct *)vma;

    kapi_vm = ops;
    area->vm_page_prot = pgprot_noncached(area->vm_page_prot);
    area->vm_ops = &kapi_vm_operations;
    area->vm_private_data = data;
    area->vm_flags |= VM_SHARED | VM_IO | VM_DONTEXPAND | VM_DONTDUMP;
}
void *kapi_vma_data(const struct kapi_vma *vma) {
    return ((const struct vm_area_struct *)vma)->vm_private_data;
}
int kapi_remap_bus(struct kapi_vma *vma, u32 bus) {
    struct vm_area_struct *area = (struct vm_area_struct *)vma;

    if (remap_pfn_range(area, area->vm_start, bus >> PAGE_SHIFT, area->vm_end - area->vm_start,
                        area->vm_page_prot))
        return -EAGAIN;
    return 0;
}

void kapi_wait_queue_init(struct kapi_wait_queue *queue) { init_waitqueue_head(&queue->head); }
int kapi_wait_event(struct kapi_wait_queue *queue, int (*ready)(void *data), void *data) {
    return wait_event_interruptible(queue->head, ready(data));
}
void kapi_wake_up(struct kapi_wait_queue *queue) { wake_up_interruptible(&queue->head); }
void kapi_poll_wait(struct kapi_file *file, struct kapi_wait_queue *queue,
                    struct kapi_poll_table *table) {
    poll_wait((struct file *)file, &queue->head, (poll_table *)table);
}
int kapi_signal_pending(void) { return signal_pending(current); }

void kapi_module_get(void) { __module_get(THIS_MODULE); }
void kapi_module_put(void) { module_put(THIS_MODULE); }

int kapi_register_chrdev(unsigned int major, const char *name, const struct kapi_fops *fops) {
    kapi_chrdev_fops = fops;
    return register_chrdev(major, name, &kapi_chrdev_file_operations);
}

int kapi_unregister_chrdev(unsigned int major, const char *name) {
    unregister_chrdev(major, name);
    kapi_chrdev_fops = NULL;
    return 0;
}

int kapi_check_mem_region(u32 start, u32 length) {
    if (!request_mem_region(start, length, "check")) return -EBUSY;
    release_mem_region(start, length);
    return 0;
}

int kapi_request_mem_region(u32 start, u32 length, const char *owner) {
    return request_mem_region(start, length, owner) ? 0 : -EBUSY;
}

void kapi_release_mem_region(u32 start, u32 length) { release_mem_region(start, length); }

void *kapi_ioremap(u32 physical, u32 size) { return (void __force *)ioremap(physical, size); }
void kapi_iounmap(void *mapped) { iounmap((void __iomem __force *)mapped); }

u16 kapi_read16(const void *address) { return ioread16be((const void __iomem __force *)address); }

u32 kapi_read32(const void *address) { return ioread32be((const void __iomem __force *)address); }

void kapi_write16(void *address, u16 value) { iowrite16be(value, (void __iomem __force *)address); }

void kapi_write32(void *address, u32 value) { iowrite32be(value, (void __iomem __force *)address); }

/* No board's PCI bridge here: every indirect read fails as one would. */
int ixp425_pci_read(u32 address, u32 command, u32 *data) {
    (void)address;
    (void)command;
    *data = 0xffffffff;
    return 1;
}

int ixp425_pci_write(u32 address, u32 command, u32 data) {
    (void)address;
    (void)command;
    (void)data;
    return 0;
}

struct kapi_cache *kapi_cache_create(const char *name, size_t size) {
    return (struct kapi_cache *)kmem_cache_create(name, size, 0,
                                                  SLAB_HWCACHE_ALIGN | SLAB_CACHE_DMA, NULL);
}
void kapi_cache_destroy(struct kapi_cache *cache) {
    kmem_cache_destroy((struct kmem_cache *)cache);
}
void *kapi_cache_alloc(struct kapi_cache *cache) {
    return kmem_cache_alloc((struct kmem_cache *)cache, GFP_KERNEL | GFP_DMA);
}
void kapi_cache_free(struct kapi_cache *cache, void *object) {
    kmem_cache_free((struct kmem_cache *)cache, object);
}

void *kapi_get_dma_pages(unsigned int order) { return (void *)__get_dma_pages(GFP_KERNEL, order); }
void kapi_free_pages(void *address, unsigned int order) {
    free_pages((unsigned long)address, order);
}
void kapi_page_reserve(const void *address) { SetPageReserved(virt_to_page(address)); }
void kapi_page_unreserve(const void *address) { ClearPageReserved(virt_to_page(address)); }
/* The bus sees memory from 0, as the board's does. */
u32 kapi_virt_to_bus(const void *address) { return (u32)virt_to_phys((void *)address); }

/* No device of ours exists here: coherent memory is plain DMA pages. */
void *kapi_dma_alloc_coherent(struct kapi_pci_dev *pdev, size_t size, u32 *bus) {
    void *address = (void *)__get_dma_pages(GFP_KERNEL, get_order(size));
    (void)pdev;
    if (address) *bus = kapi_virt_to_bus(address);
    return address;
}
void kapi_dma_free_coherent(struct kapi_pci_dev *pdev, size_t size, void *address, u32 bus) {
    (void)pdev;
    (void)bus;
    free_pages((unsigned long)address, get_order(size));
}

/* The board's streaming map; on these machines memory is coherent already. */
u32 ixp425_map_single(void *address, size_t size, int direction) {
    (void)size;
    (void)direction;
    return kapi_virt_to_bus(address);
}
void ixp425_unmap_single(u32 bus, size_t size, int direction) {
    (void)bus;
    (void)size;
    (void)direction;
}

int kapi_user_writable(void __user *address, unsigned long count) {
    return access_ok(address, count) ? 0 : -EFAULT;
}

/* The lines a module holds, each with the handler the kernel calls through
 * the trampoline below. */
#define KAPI_IRQ_SLOTS 8
static struct kapi_irq_slot {
    unsigned int irq;
    kapi_irq_handler_fn *handler;
    void *cookie;
} kapi_irq_slots[KAPI_IRQ_SLOTS];

static irqreturn_t kapi_irq_trampoline(int irq, void *data) {
    struct kapi_irq_slot *slot = data;

    slot->handler(irq, slot->cookie);
    return IRQ_HANDLED;
}

static int request_slot(unsigned int irq, kapi_irq_handler_fn *handler, const char *name,
                        void *cookie, unsigned long flags) {
    int i;

    for (i = 0; i < KAPI_IRQ_SLOTS; i++) {
        struct kapi_irq_slot *slot = &kapi_irq_slots[i];

        if (slot->handler) continue;
        slot->irq = irq;
        slot->handler = handler;
        slot->cookie = cookie;
        if (request_irq(irq, kapi_irq_trampoline, flags, name, slot)) {
            slot->handler = NULL;
            return -EBUSY;
        }
        return 0;
    }
    return -EBUSY;
}

int kapi_request_irq(unsigned int irq, kapi_irq_handler_fn *handler, const char *name,
                     void *cookie) {
    return request_slot(irq, handler, name, cookie, 0);
}

int kapi_request_shared_irq(unsigned int irq, kapi_irq_handler_fn *handler, const char *name,
                            void *cookie) {
    return request_slot(irq, handler, name, cookie, IRQF_SHARED);
}

void kapi_free_irq(unsigned int irq, void *cookie) {
    int i;

    for (i = 0; i < KAPI_IRQ_SLOTS; i++) {
        struct kapi_irq_slot *slot = &kapi_irq_slots[i];

        if (slot->handler && slot->irq == irq && slot->cookie == cookie) {
            free_irq(irq, slot);
            slot->handler = NULL;
            return;
        }
    }
}

unsigned long kapi_irq_save(void) {
    unsigned long flags;

    local_irq_save(flags);
    return flags;
}

void kapi_irq_restore(unsigned long flags) { local_irq_restore(flags); }

void kapi_udelay(unsigned long microseconds) { udelay(microseconds); }
void kapi_mdelay(unsigned long milliseconds) { mdelay(milliseconds); }

/* The board's GPIO lines exist only on the board: nothing answers here, and
 * a released line reads as its pull-up holds it. */
void gpio_line_config(u8 line, u32 style) {
    (void)line;
    (void)style;
}
void gpio_line_set(u8 line, int value) {
    (void)line;
    (void)value;
}
void gpio_line_get(u8 line, int *value) {
    (void)line;
    *value = 1;
}

/* A layer device record is the kernel's own; a layer bus is the kernel's bus. */
#define KAPI_PDEV(dev) ((struct pci_dev *)(dev))
#define KAPI_BUS(bus) ((struct pci_bus *)(bus))

#define KAPI_PCI_DRIVERS 2
#define KAPI_PCI_IDS 8
static struct kapi_pci_driver_slot {
    struct pci_driver driver;
    struct pci_device_id ids[KAPI_PCI_IDS + 1];
    struct kapi_pci_driver *layer;
} kapi_pci_drivers[KAPI_PCI_DRIVERS];

static struct kapi_pci_driver_slot *kapi_pci_slot_of(struct pci_dev *dev) {
    struct pci_driver *driver = to_pci_driver(dev->dev.driver);

    return container_of(driver, struct kapi_pci_driver_slot, driver);
}

static int kapi_pci_probe(struct pci_dev *dev, const struct pci_device_id *id) {
    (void)id;
    return kapi_pci_slot_of(dev)->layer->probe((struct kapi_pci_dev *)dev);
}

static void kapi_pci_remove(struct pci_dev *dev) {
    struct kapi_pci_driver *layer = kapi_pci_slot_of(dev)->layer;

    if (layer->remove) layer->remove((struct kapi_pci_dev *)dev);
}

int kapi_pci_register_driver(struct kapi_pci_driver *driver) {
    int i, n;

    for (i = 0; i < KAPI_PCI_DRIVERS; i++) {
        struct kapi_pci_driver_slot *slot = &kapi_pci_drivers[i];

        if (slot->layer) continue;
        memset(slot, 0, sizeof(*slot));
        for (n = 0; n < KAPI_PCI_IDS && driver->id_table[n].vendor; n++) {
            slot->ids[n].vendor = driver->id_table[n].vendor;
            slot->ids[n].device = driver->id_table[n].device;
            slot->ids[n].subvendor = PCI_ANY_ID;
            slot->ids[n].subdevice = PCI_ANY_ID;
        }
        slot->layer = driver;
        slot->driver.name = driver->name;
        slot->driver.id_table = slot->ids;
        slot->driver.probe = kapi_pci_probe;
        slot->driver.remove = kapi_pci_remove;
        n = pci_register_driver(&slot->driver);
        if (n) slot->layer = NULL;
        return n;
    }
    return -EBUSY;
}

void kapi_pci_unregister_driver(struct kapi_pci_driver *driver) {
    int i;

    for (i = 0; i < KAPI_PCI_DRIVERS; i++) {
        if (kapi_pci_drivers[i].layer != driver) continue;
        pci_unregister_driver(&kapi_pci_drivers[i].driver);
        kapi_pci_drivers[i].layer = NULL;
    }
}

int kapi_pci_enable_device(struct kapi_pci_dev *dev) { return pci_enable_device(KAPI_PDEV(dev)); }
void kapi_pci_disable_device(struct kapi_pci_dev *dev) { pci_disable_device(KAPI_PDEV(dev)); }
u32 kapi_pci_resource_start(struct kapi_pci_dev *dev, int bar) {
    return (u32)pci_resource_start(KAPI_PDEV(dev), bar);
}
u32 kapi_pci_resource_end(struct kapi_pci_dev *dev, int bar) {
    return (u32)pci_resource_end(KAPI_PDEV(dev), bar);
}
unsigned int kapi_pci_irq(struct kapi_pci_dev *dev) { return KAPI_PDEV(dev)->irq; }
u16 kapi_pci_vendor(struct kapi_pci_dev *dev) { return KAPI_PDEV(dev)->vendor; }
u16 kapi_pci_device(struct kapi_pci_dev *dev) { return KAPI_PDEV(dev)->device; }

int kapi_pci_read_config_byte(struct kapi_pci_dev *dev, int where, u8 *value) {
    return pci_read_config_byte(KAPI_PDEV(dev), where, value);
}
int kapi_pci_write_config_byte(struct kapi_pci_dev *dev, int where, u8 value) {
    return pci_write_config_byte(KAPI_PDEV(dev), where, value);
}
int kapi_pci_write_config_word(struct kapi_pci_dev *dev, int where, u16 value) {
    return pci_write_config_word(KAPI_PDEV(dev), where, value);
}

struct kapi_pci_bus *kapi_pci_root_bus(int index) {
    struct pci_bus *bus = NULL;

    while ((bus = pci_find_next_bus(bus)) != NULL)
        if (index-- == 0) return (struct kapi_pci_bus *)bus;
    return NULL;
}

struct kapi_pci_dev *kapi_pci_find_slot(struct kapi_pci_bus *bus, unsigned int devfn) {
    struct pci_dev *dev = pci_get_slot(KAPI_BUS(bus), devfn);

    /* The bus keeps its own reference while the device is on it. */
    pci_dev_put(dev);
    return (struct kapi_pci_dev *)dev;
}

int kapi_pci_bus_read_config_byte(struct kapi_pci_bus *bus, unsigned int devfn, int where,
                                  u8 *value) {
    return pci_bus_read_config_byte(KAPI_BUS(bus), devfn, where, value);
}
int kapi_pci_bus_read_config_dword(struct kapi_pci_bus *bus, unsigned int devfn, int where,
                                   u32 *value) {
    return pci_bus_read_config_dword(KAPI_BUS(bus), devfn, where, value);
}

/* This kernel reads the header and sizes the base registers as it makes the
 * record, and lists it on the bus at once; it is started by the insert. */
struct kapi_pci_dev *kapi_pci_alloc_dev(struct kapi_pci_bus *bus, unsigned int devfn) {
    return (struct kapi_pci_dev *)pci_scan_single_device(KAPI_BUS(bus), devfn);
}
void kapi_pci_free_dev(struct kapi_pci_dev *dev) {
    pci_stop_and_remove_bus_device_locked(KAPI_PDEV(dev));
}
int kapi_pci_set_dma_mask(struct kapi_pci_dev *dev, u32 mask) {
    return dma_set_mask(&KAPI_PDEV(dev)->dev, mask);
}
int kapi_pci_setup_device(struct kapi_pci_dev *dev) {
    (void)dev;
    return 0;
}
int kapi_pci_assign_resource(struct kapi_pci_dev *dev, int bar) {
    return pci_assign_resource(KAPI_PDEV(dev), bar);
}
void kapi_pci_insert_device(struct kapi_pci_dev *dev) { pci_bus_add_device(KAPI_PDEV(dev)); }
void kapi_pci_remove_device(struct kapi_pci_dev *dev) {
    pci_stop_and_remove_bus_device_locked(KAPI_PDEV(dev));
}

void kapi_tasklet_init(struct kapi_tasklet *tasklet, kapi_tasklet_fn *func, unsigned long data) {
    tasklet_init(&tasklet->tasklet, func, data);
}
void kapi_tasklet_schedule(struct kapi_tasklet *tasklet) { tasklet_schedule(&tasklet->tasklet); }
void kapi_tasklet_kill(struct kapi_tasklet *tasklet) { tasklet_kill(&tasklet->tasklet); }

struct kapi_proc {
    struct proc_dir_entry *pde; /* null for /proc itself */
    struct kapi_proc *parent;
    struct kapi_proc *children; /* the first child; the others follow by next */
    struct kapi_proc *next;
    int is_dir;
    kapi_proc_read_fn *read;
    kapi_proc_write_fn *write;
    void *data;
    char name[];
};

static struct kapi_proc kapi_proc_top = {.is_dir = 1};

struct kapi_proc *kapi_proc_root(void) {
    return &kapi_proc_top;
}

struct kapi_proc *kapi_proc_lookup(struct kapi_proc *dir, const char *name) {
    struct kapi_proc *child;

    for (child = dir->children; child; child = child->next)
        if (strcmp(child->name, name) == 0) return child;
    return NULL;
}

static struct kapi_proc *kapi_proc_node(struct kapi_proc *dir, const char *name, int is_dir) {
    size_t length = strlen(name);
    struct kapi_proc *node = kzalloc(sizeof(*node) + length + 1, GFP_KERNEL);
    struct kapi_proc **last;

    if (!node) return NULL;
    memcpy(node->name, name, length + 1);
    node->parent = dir;
    node->is_dir = is_dir;
    for (last = &dir->children; *last; last = &(*last)->next) {
    }
    *last = node;
    return node;
}

static void kapi_proc_unlink(struct kapi_proc *node) {
    struct kapi_proc **link;

    for (link = &node->parent->children; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            break;
        }
    }
}

static void kapi_proc_free(struct kapi_proc *node) {
    while (node->children) {
        struct kapi_proc *child = node->children;

        node->children = child->next;
        kapi_proc_free(child);
    }
    kfree(node);
}

/* The board kernel's read rules, one call of the handler per read. */
static ssize_t kapi_proc_read(struct file *file, char __user *buffer, size_t count,
                              loff_t *position) {
    struct kapi_proc *node = pde_data(file_inode(file));
    char *page;
    char *start = NULL;
    int eof = 0;
    int length;
    ssize_t result = 0;

    if (!node->read) return -EIO;
    page = (char *)__get_free_page(GFP_KERNEL);
    if (!page) return -ENOMEM;
    if (count > PAGE_SIZE - 1024) count = PAGE_SIZE - 1024;
    length = node->read(page, &start, (long)*position, (int)count, &eof, node->data);
    if (length < 0) {
        result = length;
    } else if (length > 0) {
        if (!start) {
            if (length > (int)PAGE_SIZE) length = PAGE_SIZE;
            length -= (int)*position;
            start = page + *position;
        }
        if (length > (int)count) length = count;
        if (length > 0) {
            if (copy_to_user(buffer, start, length))
                result = -EFAULT;
            else {
                *position += length;
                result = length;
            }
        }
    }
    free_page((unsigned long)page);
    return result;
}

static ssize_t kapi_proc_write(struct file *file, const char __user *buffer, size_t count,
                               loff_t *position) {
    struct kapi_proc *node = pde_data(file_inode(file));

    (void)position;
    if (!node->write) return -EIO;
    return node->write(file, buffer, count, node->data);
}

static const struct proc_ops kapi_proc_operations = {
    .proc_read = kapi_proc_read,
    .proc_write = kapi_proc_write,
    .proc_lseek = default_llseek,
};

struct kapi_proc *kapi_proc_mkdir(struct kapi_proc *dir, const char *name) {
    struct kapi_proc *node = kapi_proc_node(dir, name, 1);

    if (!node) return NULL;
    node->pde = proc_mkdir(name, dir->pde);
    if (!node->pde) {
        kapi_proc_unlink(node);
        kfree(node);
        return NULL;
    }
    return node;
}

struct kapi_proc *kapi_proc_create(struct kapi_proc *dir, const char *name, unsigned int mode) {
    struct kapi_proc *node = kapi_proc_node(dir, name, 0);

    if (!node) return NULL;
    node->pde = proc_create_data(name, S_IFREG | mode, dir->pde, &kapi_proc_operations, node);
    if (!node->pde) {
        kapi_proc_unlink(node);
        kfree(node);
        return NULL;
    }
    return node;
}

int kapi_proc_is_dir(const struct kapi_proc *entry) { return entry->is_dir; }
int kapi_proc_has_children(const struct kapi_proc *entry) { return entry->children != NULL; }

/* This kernel fixes an entry's mode at creation; a reused file keeps it. */
void kapi_proc_add_mode(struct kapi_proc *entry, unsigned int bits) {
    (void)entry;
    (void)bits;
}

void kapi_proc_set_handlers(struct kapi_proc *entry, kapi_proc_read_fn *read,
                            kapi_proc_write_fn *write, void *data) {
    entry->read = read;
    entry->write = write;
    entry->data = data;
}

void kapi_proc_remove(struct kapi_proc *dir, const char *name) {
    struct kapi_proc *node = kapi_proc_lookup(dir, name);

    if (!node) return;
    proc_remove(node->pde);
    kapi_proc_unlink(node);
    kapi_proc_free(node);
}

/* A kapi_socket is the kernel's struct socket. */
#define KAPI_SOCK(sock) ((struct socket *)(sock))

int kapi_sock_create(int family, int type, int protocol, struct kapi_socket **out) {
    struct socket *sock;
    int result = sock_create_kern(&init_net, family, type, htons((u16)protocol), &sock);

    if (result) return result;
    *out = (struct kapi_socket *)sock;
    return 0;
}

void kapi_sock_set_atomic(struct kapi_socket *sock) {
    if (KAPI_SOCK(sock)->sk) KAPI_SOCK(sock)->sk->sk_allocation = GFP_ATOMIC;
}

void kapi_sock_release(struct kapi_socket *sock) { sock_release(KAPI_SOCK(sock)); }

int kapi_sock_bind_ll(struct kapi_socket *sock, const struct kapi_sockaddr_ll *address) {
    struct sockaddr_ll ll;

    memset(&ll, 0, sizeof(ll));
    ll.sll_family = address->family;
    ll.sll_protocol = htons(address->protocol);
    ll.sll_ifindex = address->ifindex;
    ll.sll_hatype = address->hatype;
    ll.sll_pkttype = address->pkttype;
    ll.sll_halen = address->halen;
    memcpy(ll.sll_addr, address->addr, sizeof(ll.sll_addr));
    return kernel_bind(KAPI_SOCK(sock), (struct sockaddr *)&ll, sizeof(ll));
}

int kapi_sock_send2(struct kapi_socket *sock, const void *head, size_t head_length,
                    const void *body, size_t body_length) {
    struct msghdr msg;
    struct kvec vec[2];

    if (!KAPI_SOCK(sock)->sk) return -ECONNRESET;
    memset(&msg, 0, sizeof(msg));
    msg.msg_flags = MSG_DONTWAIT;
    vec[0].iov_base = (void *)head;
    vec[0].iov_len = head_length;
    vec[1].iov_base = (void *)body;
    vec[1].iov_len = body_length;
    return kernel_sendmsg(KAPI_SOCK(sock), &msg, vec, 2, head_length + body_length);
}

int kapi_sock_set_sndbuf(struct kapi_socket *sock, int size) {
    return sock_setsockopt(KAPI_SOCK(sock), SOL_SOCKET, SO_SNDBUF, KERNEL_SOCKPTR(&size),
                           sizeof(size));
}

void kapi_sock_buffer_sizes(struct kapi_socket *sock, int *receive, int *send) {
    struct sock *sk = KAPI_SOCK(sock)->sk;

    *receive = sk ? READ_ONCE(sk->sk_rcvbuf) : 0;
    *send = sk ? READ_ONCE(sk->sk_sndbuf) : 0;
}

/* This kernel reads a packet socket's statistics only into user memory, and
 * keeps them in a record of its own: a module cannot have them. */
int kapi_sock_packet_stats(struct kapi_socket *sock, u32 *packets, u32 *drops) {
    (void)sock;
    (void)packets;
    (void)drops;
    return -EOPNOTSUPP;
}
