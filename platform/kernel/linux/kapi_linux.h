/*
 * The kernel-API layer mapped onto a real kernel's headers (Debian's 6.1),
 * so that the modules build with kbuild. Only included by kapi.h under
 * __KERNEL__; what the board provides itself (the indirect PCI access) is a
 * stub here, since no such hardware exists on these machines.
 */
#pragma once

#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/interrupt.h>
#include <linux/irqflags.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/stddef.h>
#include <linux/string.h>
#include <linux/types.h>
#include <linux/wait.h>

#define KAPI_PAGE_SIZE ((unsigned int)PAGE_SIZE)
/* The build stamp comes from kbuild's command line: the kernel forbids
 * __DATE__ and __TIME__ for builds that must repeat. */
#define KAPI_BUILD_DATE KAPI_STAMP_DATE
#define KAPI_BUILD_TIME KAPI_STAMP_TIME

#define KAPI_PARAM_DEFINE_(name, initial) \
    static int name = initial;            \
    module_param(name, int, 0444);
#define KAPI_INT_PARAMS(module, LIST) LIST(KAPI_PARAM_DEFINE_)
#define KAPI_STR_PARAM_DEFINE_(name, initial) \
    static char *name = initial;              \
    module_param(name, charp, 0444);
#define KAPI_STRING_PARAMS(module, LIST) LIST(KAPI_STR_PARAM_DEFINE_)
#define KAPI_EXPORT_SYMBOL(symbol) EXPORT_SYMBOL(symbol)
#define KAPI_MODULE(module, init_fn, exit_fn, license_text, description_text, device_text, \
                    version_text)                                                          \
    module_init(init_fn);                                                                  \
    module_exit(exit_fn);                                                                  \
    MODULE_LICENSE(license_text);                                                          \
    MODULE_DESCRIPTION(description_text);                                                  \
    MODULE_INFO(supported_device, device_text);                                            \
    MODULE_INFO(board_kernel, version_text);
#define KAPI_MODULE_WITH_STRINGS KAPI_MODULE

int kapi_printk(const char *format, ...) __attribute__((format(printf, 1, 2)));
int kapi_snprintf(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void *kapi_kmalloc(size_t size);
void kapi_kfree(const void *block);
unsigned long kapi_copy_from_user(void *to, const void __user *from, unsigned long count);
unsigned long kapi_copy_to_user(void __user *to, const void *from, unsigned long count);
struct kapi_wait_queue {
    wait_queue_head_t head;
};
struct kapi_fops;
int kapi_register_chrdev(unsigned int major, const char *name, const struct kapi_fops *fops);
int kapi_unregister_chrdev(unsigned int major, const char *name);
int kapi_check_mem_region(u32 start, u32 length);
int kapi_request_mem_region(u32 start, u32 length, const char *owner);
void kapi_release_mem_region(u32 start, u32 length);
void *kapi_ioremap(u32 physical, u32 size);
void kapi_iounmap(void *mapped);
u16 kapi_read16(const void *address);
u32 kapi_read32(const void *address);
void kapi_write16(void *address, u16 value);
void kapi_write32(void *address, u32 value);
int ixp425_pci_read(u32 address, u32 command, u32 *data);
int ixp425_pci_write(u32 address, u32 command, u32 data);
typedef void kapi_irq_handler_fn(int irq, void *cookie);
int kapi_request_irq(unsigned int irq, kapi_irq_handler_fn *handler, const char *name,
                     void *cookie);
int kapi_request_shared_irq(unsigned int irq, kapi_irq_handler_fn *handler, const char *name,
                            void *cookie);
void kapi_free_irq(unsigned int irq, void *cookie);
unsigned long kapi_irq_save(void);
void kapi_irq_restore(unsigned long flags);
void kapi_udelay(unsigned long microseconds);
void kapi_mdelay(unsigned long milliseconds);
#define KAPI_GPIO_OUT 1
#define KAPI_GPIO_IN 6
void gpio_line_config(u8 line, u32 style);
void gpio_line_set(u8 line, int value);
void gpio_line_get(u8 line, int *value);

struct kapi_pci_dev;
struct kapi_cache;
struct kapi_cache *kapi_cache_create(const char *name, size_t size);
void kapi_cache_destroy(struct kapi_cache *cache);
void *kapi_cache_alloc(struct kapi_cache *cache);
void kapi_cache_free(struct kapi_cache *cache, void *object);
void *kapi_get_dma_pages(unsigned int order);
void kapi_free_pages(void *address, unsigned int order);
void kapi_page_reserve(const void *address);
void kapi_page_unreserve(const void *address);
u32 kapi_virt_to_bus(const void *address);
void *kapi_dma_alloc_coherent(struct kapi_pci_dev *pdev, size_t size, u32 *bus);
void kapi_dma_free_coherent(struct kapi_pci_dev *pdev, size_t size, void *address, u32 bus);
#define KAPI_DMA_TO_DEVICE 1
#define KAPI_DMA_FROM_DEVICE 2
u32 ixp425_map_single(void *address, size_t size, int direction);
void ixp425_unmap_single(u32 bus, size_t size, int direction);
int kapi_user_writable(void __user *address, unsigned long count);

struct kapi_pci_bus;
struct kapi_pci_id {
    u16 vendor;
    u16 device;
};
struct kapi_pci_driver {
    const char *name;
    const struct kapi_pci_id *id_table;
    int (*probe)(struct kapi_pci_dev *dev);
    void (*remove)(struct kapi_pci_dev *dev);
};
int kapi_pci_register_driver(struct kapi_pci_driver *driver);
void kapi_pci_unregister_driver(struct kapi_pci_driver *driver);
int kapi_pci_enable_device(struct kapi_pci_dev *dev);
void kapi_pci_disable_device(struct kapi_pci_dev *dev);
u32 kapi_pci_resource_start(struct kapi_pci_dev *dev, int bar);
u32 kapi_pci_resource_end(struct kapi_pci_dev *dev, int bar);
unsigned int kapi_pci_irq(struct kapi_pci_dev *dev);
u16 kapi_pci_vendor(struct kapi_pci_dev *dev);
u16 kapi_pci_device(struct kapi_pci_dev *dev);
int kapi_pci_read_config_byte(struct kapi_pci_dev *dev, int where, u8 *value);
int kapi_pci_write_config_byte(struct kapi_pci_dev *dev, int where, u8 value);
int kapi_pci_write_config_word(struct kapi_pci_dev *dev, int where, u16 value);
struct kapi_pci_bus *kapi_pci_root_bus(int index);
struct kapi_pci_dev *kapi_pci_find_slot(struct kapi_pci_bus *bus, unsigned int devfn);
int kapi_pci_bus_read_config_byte(struct kapi_pci_bus *bus, unsigned int devfn, int where,
                                  u8 *value);
int kapi_pci_bus_read_config_dword(struct kapi_pci_bus *bus, unsigned int devfn, int where,
                                   u32 *value);
struct kapi_pci_dev *kapi_pci_alloc_dev(struct kapi_pci_bus *bus, unsigned int devfn);
void kapi_pci_free_dev(struct kapi_pci_dev *dev);
int kapi_pci_set_dma_mask(struct kapi_pci_dev *dev, u32 mask);
int kapi_pci_setup_device(struct kapi_pci_dev *dev);
int kapi_pci_assign_resource(struct kapi_pci_dev *dev, int bar);
void kapi_pci_insert_device(struct kapi_pci_dev *dev);
void kapi_pci_remove_device(struct kapi_pci_dev *dev);

typedef void kapi_tasklet_fn(unsigned long data);
struct kapi_tasklet {
    struct tasklet_struct tasklet;
};
void kapi_tasklet_init(struct kapi_tasklet *tasklet, kapi_tasklet_fn *func, unsigned long data);
void kapi_tasklet_schedule(struct kapi_tasklet *tasklet);
void kapi_tasklet_kill(struct kapi_tasklet *tasklet);

struct kapi_proc;
typedef int kapi_proc_read_fn(char *page, char **start, long offset, int count, int *eof,
                              void *data);
typedef int kapi_proc_write_fn(void *file, const char __user *buffer, unsigned long count,
                               void *data);
struct kapi_proc *kapi_proc_root(void);
struct kapi_proc *kapi_proc_lookup(struct kapi_proc *dir, const char *name);
struct kapi_proc *kapi_proc_mkdir(struct kapi_proc *dir, const char *name);
struct kapi_proc *kapi_proc_create(struct kapi_proc *dir, const char *name, unsigned int mode);
int kapi_proc_is_dir(const struct kapi_proc *entry);
int kapi_proc_has_children(const struct kapi_proc *entry);
void kapi_proc_add_mode(struct kapi_proc *entry, unsigned int bits);
void kapi_proc_set_handlers(struct kapi_proc *entry, kapi_proc_read_fn *read,
                            kapi_proc_write_fn *write, void *data);
void kapi_proc_remove(struct kapi_proc *dir, const char *name);
