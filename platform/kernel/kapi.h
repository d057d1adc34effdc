/*
 * The kernel-API layer of the modules: every kernel service a module calls,
 * shaped as operations rather than as structures to walk, so that the
 * user-space backend of the tests (kapi_user.cpp) and the mapping onto a real
 * kernel's headers (linux/kapi_linux.h) can both serve it.
 *
 * Module sources include this header and kernel/common alone; they are C in
 * the kernel's style (declarations first, no floating point, no libc beyond
 * the string functions every kernel provides).
 *
 * Addresses on the board are 32 bits wide. The layer never asks a module to
 * keep a pointer in a u32, nor to compute a bus address from a pointer: a
 * register window is a struct kapi_iomem, which says itself whether it is
 * mapped into kernel memory or a PCI bus address.
 */
#pragma once

#ifdef __KERNEL__
#include "platform/kernel/linux/kapi_linux.h"
#else
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int16_t s16;
typedef int32_t s32;

#define KAPI_PAGE_SIZE 4096u
/* A sleep a signal ended; the kernel's own, not user space's. */
#define ERESTARTSYS 512
/* A user-space pointer: only the copy functions below may dereference it. */
#define __user
#define KAPI_BUILD_DATE __DATE__
#define KAPI_BUILD_TIME __TIME__

#ifdef __cplusplus
extern "C" {
#endif

/* Module parameters and the module record, as the user backend loads it. */
struct kapi_param {
    const char *name;
    int *value;
    int initial;
};
struct kapi_str_param {
    const char *name;
    char **value;
    const char *initial;
};
struct kapi_module {
    const char *name;
    int (*init)(void);
    void (*exit)(void);
    struct kapi_param *params; /* ended by a null name */
    const char *license;
    const char *description;
    const char *device;
    const char *kernel_version;
    struct kapi_str_param *str_params; /* ended by a null name; null when none */
};
#define KAPI_PARAM_DEFINE_(name, initial) static int name = initial;
#define KAPI_PARAM_ENTRY_(name, initial) {#name, &name, initial},
/* LIST(P) expands P(name, default) once for every int parameter. */
#define KAPI_INT_PARAMS(module, LIST) \
    LIST(KAPI_PARAM_DEFINE_)          \
    static struct kapi_param module##_kapi_params[] = {LIST(KAPI_PARAM_ENTRY_){0, 0, 0}};
#define KAPI_STR_PARAM_DEFINE_(name, initial) static char *name = initial;
#define KAPI_STR_PARAM_ENTRY_(name, initial) {#name, &name, initial},
/* The same for text parameters, of a module made with KAPI_MODULE_WITH_STRINGS. */
#define KAPI_STRING_PARAMS(module, LIST)                        \
    LIST(KAPI_STR_PARAM_DEFINE_)                                \
    static struct kapi_str_param module##_kapi_str_params[] = { \
        LIST(KAPI_STR_PARAM_ENTRY_){0, 0, 0}};
#define KAPI_MODULE_RECORD_(module, strings, init_fn, exit_fn, license_text, description_text,    \
                            device_text, version_text)                                            \
    const struct kapi_module kapi_module_##module = {                                             \
        #module,     init_fn,      exit_fn, module##_kapi_params, license_text, description_text, \
        device_text, version_text, strings};
#define KAPI_MODULE(module, ...) KAPI_MODULE_RECORD_(module, 0, __VA_ARGS__)
#define KAPI_MODULE_WITH_STRINGS(module, ...) \
    KAPI_MODULE_RECORD_(module, module##_kapi_str_params, __VA_ARGS__)
/* A symbol other modules may call; in user space every symbol is reachable. */
#define KAPI_EXPORT_SYMBOL(symbol) extern int kapi_exported_##symbol##_

/* The log: each line starts with its "<n>" level. */
int kapi_printk(const char *format, ...) __attribute__((format(printf, 1, 2)));
int kapi_snprintf(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/* Kernel memory. */
void *kapi_kmalloc(size_t size);
void kapi_kfree(const void *block);

/* User copies: the number of bytes that could not be copied. */
unsigned long kapi_copy_from_user(void *to, const void __user *from, unsigned long count);
unsigned long kapi_copy_to_user(void __user *to, const void *from, unsigned long count);

/* Character devices. */
struct kapi_fops;
/* major 0 asks for a free major; the result is the major or a negative errno. */
int kapi_register_chrdev(unsigned int major, const char *name, const struct kapi_fops *fops);
int kapi_unregister_chrdev(unsigned int major, const char *name);

/* I/O memory regions: 0 when free (check) or claimed (request), else -EBUSY. */
int kapi_check_mem_region(u32 start, u32 length);
int kapi_request_mem_region(u32 start, u32 length, const char *owner);
void kapi_release_mem_region(u32 start, u32 length);

/* A mapping of physical memory, or null. */
void *kapi_ioremap(u32 physical, u32 size);
void kapi_iounmap(void *mapped);

/* Device registers in a mapped window, big-endian on the bus (host order on
 * the board). */
u16 kapi_read16(const void *address);
u32 kapi_read32(const void *address);
void kapi_write16(void *address, u16 value);
void kapi_write32(void *address, u32 value);

/* The board's indirect PCI memory access: 0 on success. */
int ixp425_pci_read(u32 address, u32 command, u32 *data);
int ixp425_pci_write(u32 address, u32 command, u32 data);

/* Interrupt lines: the handler runs in hard-interrupt context with the
 * cookie given at the request. 0, or -EBUSY when the line is taken. */
typedef void kapi_irq_handler_fn(int irq, void *cookie);
int kapi_request_irq(unsigned int irq, kapi_irq_handler_fn *handler, const char *name,
                     void *cookie);
/* A line other devices may hold too: every holder's handler runs at each
 * interrupt with its own cookie. 0, or -EBUSY when the line is held alone. */
int kapi_request_shared_irq(unsigned int irq, kapi_irq_handler_fn *handler, const char *name,
                            void *cookie);
void kapi_free_irq(unsigned int irq, void *cookie);

/* Local interrupts: save disables and returns the state that restore puts back. */
unsigned long kapi_irq_save(void);
void kapi_irq_restore(unsigned long flags);

void kapi_udelay(unsigned long microseconds);
/* Waits too long for a busy-wait of microseconds. */
void kapi_mdelay(unsigned long milliseconds);

/* The board's GPIO lines, with the board's style numbers. */
#define KAPI_GPIO_OUT 1
#define KAPI_GPIO_IN 6
void gpio_line_config(u8 line, u32 style);
void gpio_line_set(u8 line, int value);
void gpio_line_get(u8 line, int *value);

/* Memory the FPGA reaches over PCI. Bus addresses are 32 bits; the layer
 * gives them, a module never computes one from a pointer. */
struct kapi_pci_dev;
struct kapi_cache;
/* A slab cache of objects of that size, hardware-cache aligned, from
 * DMA-capable memory; null on failure. */
struct kapi_cache *kapi_cache_create(const char *name, size_t size);
void kapi_cache_destroy(struct kapi_cache *cache);
void *kapi_cache_alloc(struct kapi_cache *cache);
void kapi_cache_free(struct kapi_cache *cache, void *object);
/* 2^order whole DMA-capable pages, or null; pages are marked reserved one at
 * a time before they may be mapped into user space. */
void *kapi_get_dma_pages(unsigned int order);
void kapi_free_pages(void *address, unsigned int order);
void kapi_page_reserve(const void *address);
void kapi_page_unreserve(const void *address);
u32 kapi_virt_to_bus(const void *address);
/* Coherent memory of the device, its bus address in *bus; null on failure. */
void *kapi_dma_alloc_coherent(struct kapi_pci_dev *pdev, size_t size, u32 *bus);
void kapi_dma_free_coherent(struct kapi_pci_dev *pdev, size_t size, void *address, u32 bus);
/* The board's streaming map of one buffer: the bus address, 0 on failure. */
#define KAPI_DMA_TO_DEVICE 1
#define KAPI_DMA_FROM_DEVICE 2
u32 ixp425_map_single(void *address, size_t size, int direction);
void ixp425_unmap_single(u32 bus, size_t size, int direction);
/* 0 when user space may write the range. */
int kapi_user_writable(void __user *address, unsigned long count);

/* The PCI layer. A device record is on the bus ("known") once the kernel
 * enumerated it or a module inserted it; a driver whose table matches it is
 * probed then, and its remove runs when the device leaves the bus. */
struct kapi_pci_bus;
struct kapi_pci_id {
    u16 vendor;
    u16 device; /* any subsystem; a zero vendor ends a table */
};
struct kapi_pci_driver {
    const char *name;
    const struct kapi_pci_id *id_table;
    int (*probe)(struct kapi_pci_dev *dev);
    void (*remove)(struct kapi_pci_dev *dev);
};
/* 0 or a negative errno; devices already on the bus are probed at once. */
int kapi_pci_register_driver(struct kapi_pci_driver *driver);
void kapi_pci_unregister_driver(struct kapi_pci_driver *driver);
int kapi_pci_enable_device(struct kapi_pci_dev *dev);
void kapi_pci_disable_device(struct kapi_pci_dev *dev);
u32 kapi_pci_resource_start(struct kapi_pci_dev *dev, int bar);
u32 kapi_pci_resource_end(struct kapi_pci_dev *dev, int bar);
unsigned int kapi_pci_irq(struct kapi_pci_dev *dev);
u16 kapi_pci_vendor(struct kapi_pci_dev *dev);
u16 kapi_pci_device(struct kapi_pci_dev *dev);
/* Config space of a device record: 0 on success. */
int kapi_pci_read_config_byte(struct kapi_pci_dev *dev, int where, u8 *value);
int kapi_pci_write_config_byte(struct kapi_pci_dev *dev, int where, u8 value);
int kapi_pci_write_config_word(struct kapi_pci_dev *dev, int where, u16 value);
/* The slot scan: root buses by index (null past the last), the device the
 * bus knows at devfn (or null), and config reads of a slot it does not. */
struct kapi_pci_bus *kapi_pci_root_bus(int index);
struct kapi_pci_dev *kapi_pci_find_slot(struct kapi_pci_bus *bus, unsigned int devfn);
int kapi_pci_bus_read_config_byte(struct kapi_pci_bus *bus, unsigned int devfn, int where,
                                  u8 *value);
int kapi_pci_bus_read_config_dword(struct kapi_pci_bus *bus, unsigned int devfn, int where,
                                   u32 *value);
/* A record for the slot, not yet on the bus; null on no memory. */
struct kapi_pci_dev *kapi_pci_alloc_dev(struct kapi_pci_bus *bus, unsigned int devfn);
/* Frees a record that was never inserted. */
void kapi_pci_free_dev(struct kapi_pci_dev *dev);
int kapi_pci_set_dma_mask(struct kapi_pci_dev *dev, u32 mask);
/* Reads the header and the base registers into the record: 0 on success. */
int kapi_pci_setup_device(struct kapi_pci_dev *dev);
int kapi_pci_assign_resource(struct kapi_pci_dev *dev, int bar);
/* Onto its bus, where drivers are probed; off it again (a bound driver's
 * remove runs first) and freed. */
void kapi_pci_insert_device(struct kapi_pci_dev *dev);
void kapi_pci_remove_device(struct kapi_pci_dev *dev);

/* Tasklets: scheduling one already scheduled does nothing more; each runs
 * in softirq context, never beside itself. */
typedef void kapi_tasklet_fn(unsigned long data);
struct kapi_tasklet;
void kapi_tasklet_init(struct kapi_tasklet *tasklet, kapi_tasklet_fn *func, unsigned long data);
void kapi_tasklet_schedule(struct kapi_tasklet *tasklet);
/* Waits until it is neither scheduled nor running. */
void kapi_tasklet_kill(struct kapi_tasklet *tasklet);

/* /proc entries. A read handler follows the page, offset and end-of-file
 * rules of the board's kernel: it fills page (one page at most) and sets
 * *eof; a write handler gets the user's buffer and copies it in itself. */
struct kapi_proc;
typedef int kapi_proc_read_fn(char *page, char **start, long offset, int count, int *eof,
                              void *data);
typedef int kapi_proc_write_fn(void *file, const char __user *buffer, unsigned long count,
                               void *data);
struct kapi_proc *kapi_proc_root(void);
/* The child of that name, or null. */
struct kapi_proc *kapi_proc_lookup(struct kapi_proc *dir, const char *name);
struct kapi_proc *kapi_proc_mkdir(struct kapi_proc *dir, const char *name);
struct kapi_proc *kapi_proc_create(struct kapi_proc *dir, const char *name, unsigned int mode);
int kapi_proc_is_dir(const struct kapi_proc *entry);
int kapi_proc_has_children(const struct kapi_proc *entry);
void kapi_proc_add_mode(struct kapi_proc *entry, unsigned int bits);
void kapi_proc_set_handlers(struct kapi_proc *entry, kapi_proc_read_fn *read,
                            kapi_proc_write_fn *write, void *data);
void kapi_proc_remove(struct kapi_proc *dir, const char *name);

/* A tasklet record, as a module holds it. */
struct kapi_tasklet {
    kapi_tasklet_fn *func;
    unsigned long data;
    int scheduled;
};

#ifdef __cplusplus
}
#endif
#endif /* __KERNEL__ */

/* Wait queues: a module embeds one and initialises it before first use. */
#ifndef __KERNEL__
struct kapi_wait_queue {
    void *impl;
};
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An open file of a character device, a process's mapping of one, and the
 * table a poll registers its queues in. */
struct kapi_file;
struct kapi_vma;
struct kapi_poll_table;
/* One piece of a gathered write, as user space passed it. */
struct kapi_iovec {
    const void __user *base;
    unsigned long length;
};

#define KAPI_POLLIN 0x0001u
#define KAPI_POLLOUT 0x0004u
#define KAPI_POLLERR 0x0008u
#define KAPI_POLLRDNORM 0x0040u
#define KAPI_POLLWRNORM 0x0100u

/* What a module's character device offers; the layer calls it by minor for
 * open and release and by file for the rest. */
struct kapi_fops {
    int (*open)(unsigned int minor, struct kapi_file *file);
    int (*release)(unsigned int minor, struct kapi_file *file);
    long (*read)(struct kapi_file *file, char __user *buffer, unsigned long count);
    long (*write)(struct kapi_file *file, const char __user *buffer, unsigned long count);
    long (*writev)(struct kapi_file *file, const struct kapi_iovec *vector, unsigned long count);
    unsigned int (*poll)(struct kapi_file *file, struct kapi_poll_table *table);
    int (*ioctl)(struct kapi_file *file, unsigned int request, unsigned long arg);
    int (*mmap)(struct kapi_file *file, struct kapi_vma *vma);
    long (*llseek)(struct kapi_file *file, long offset, int whence);
};

int kapi_file_nonblock(const struct kapi_file *file);
void *kapi_file_private(const struct kapi_file *file);
void kapi_file_set_private(struct kapi_file *file, void *data);
/* The file position that read, write and llseek move. */
long kapi_file_pos(const struct kapi_file *file);
void kapi_file_set_pos(struct kapi_file *file, long position);

/* A page fault of a mapping: the kernel address of the page that backs the
 * user address, or null for a bus error. The layer takes the page's
 * reference itself. */
typedef void *kapi_nopage_fn(struct kapi_vma *vma, unsigned long address);
/* What the layer calls on a mapping: its faults, and each further holder of
 * it (open) and each holder gone (close). The mmap that made the mapping is
 * its first holder; either hook may be null. */
struct kapi_vm_ops {
    kapi_nopage_fn *nopage;
    void (*open)(struct kapi_vma *vma);
    void (*close)(struct kapi_vma *vma);
};
unsigned long kapi_vma_start(const struct kapi_vma *vma);
unsigned long kapi_vma_length(const struct kapi_vma *vma);
/* The mmap offset, in bytes. */
u32 kapi_vma_offset(const struct kapi_vma *vma);
/* Uncached, unbuffered, shared and kept out of swap; the operations serve it
 * with data at hand. */
void kapi_vma_setup(struct kapi_vma *vma, const struct kapi_vm_ops *ops, void *data);
void *kapi_vma_data(const struct kapi_vma *vma);
/* Maps the memory at that bus address over the whole mapping: 0 or -EAGAIN. */
int kapi_remap_bus(struct kapi_vma *vma, u32 bus);

void kapi_wait_queue_init(struct kapi_wait_queue *queue);
/* Sleeps interruptibly until ready(data) holds, tested before each sleep:
 * 0, or -ERESTARTSYS when a signal is pending. */
int kapi_wait_event(struct kapi_wait_queue *queue, int (*ready)(void *data), void *data);
/* Wakes every sleeper of the queue to test its condition again. */
void kapi_wake_up(struct kapi_wait_queue *queue);
void kapi_poll_wait(struct kapi_file *file, struct kapi_wait_queue *queue,
                    struct kapi_poll_table *table);
int kapi_signal_pending(void);

/* The module's use count. */
void kapi_module_get(void);
void kapi_module_put(void);

/* Kernel packet sockets, with the board's numbers for what they take. A
 * protocol is given in host order; the layer puts it in network order. */
#define KAPI_AF_PACKET 17
#define KAPI_SOCK_RAW 3
#define KAPI_ETH_P_ALL 3
struct kapi_socket;
/* A link-layer address, as a bind takes it. */
struct kapi_sockaddr_ll {
    u16 family;
    u16 protocol;
    int ifindex;
    u16 hatype;
    u8 pkttype;
    u8 halen;
    u8 addr[8];
};
/* 0 and the socket in *out, or a negative errno. */
int kapi_sock_create(int family, int type, int protocol, struct kapi_socket **out);
/* The socket's allocations never sleep: it is used from interrupt context. */
void kapi_sock_set_atomic(struct kapi_socket *sock);
void kapi_sock_release(struct kapi_socket *sock);
int kapi_sock_bind_ll(struct kapi_socket *sock, const struct kapi_sockaddr_ll *address);
/* One message of two pieces, sent without blocking and without a copy of
 * either piece first: the bytes sent or a negative errno; -ECONNRESET when
 * the socket has lost its network half. */
int kapi_sock_send2(struct kapi_socket *sock, const void *head, size_t head_length,
                    const void *body, size_t body_length);
/* The send buffer option; the socket layer doubles what it is given. */
int kapi_sock_set_sndbuf(struct kapi_socket *sock, int size);
void kapi_sock_buffer_sizes(struct kapi_socket *sock, int *receive, int *send);
/* The packet statistics: what the socket received and dropped; 0 or a
 * negative errno. */
int kapi_sock_packet_stats(struct kapi_socket *sock, u32 *packets, u32 *drops);

#ifdef __cplusplus
}
#endif

/* A register window: mapped into kernel memory (virt set), or reached at a
 * PCI bus address through the indirect access (virt null, bus set). */
struct kapi_iomem {
    void *virt;
    u32 bus;
};

static inline int kapi_iomem_is_set(struct kapi_iomem window) {
    return window.virt != 0 || window.bus != 0;
}
static inline int kapi_iomem_is_mapped(struct kapi_iomem window) { return window.virt != 0; }
static inline void *kapi_iomem_at(struct kapi_iomem window, u32 offset) {
    return (char *)window.virt + offset;
}

/* Words crossing to user space or the FPGA as bytes, most significant first. */
static inline u32 kapi_get_be32(const u8 *bytes) {
    return ((u32)bytes[0] << 24) | ((u32)bytes[1] << 16) | ((u32)bytes[2] << 8) | bytes[3];
}
static inline void kapi_put_be32(u8 *bytes, u32 value) {
    bytes[0] = (u8)(value >> 24);
    bytes[1] = (u8)(value >> 16);
    bytes[2] = (u8)(value >> 8);
    bytes[3] = (u8)value;
}
static inline u16 kapi_get_be16(const u8 *bytes) { return (u16)((bytes[0] << 8) | bytes[1]); }
static inline void kapi_put_be16(u8 *bytes, u16 value) {
    bytes[0] = (u8)(value >> 8);
    bytes[1] = (u8)value;
}
