/*
 * The soft processor's image: its type in /proc/fpga/image_type and the
 * image itself streamed into minor 32, and the block entries that copy whole
 * register regions (or numbered blocks of the program) in one read or write.
 */
#include "kernel/fpga/fpga.h"

#define IMAGE_QUISK 1
#define IMAGE_HESTRAL 2
#define IMAGE_DRAVEL 3
#define HESTRAL_WRITE_MAX 64000u

static u8 image_name;
static u32 inx;
static int nios_prog_users;

static struct kapi_iomem region_window(const struct fpga_region *region) {
    return region->program ? fpga_platform_rec->extra->prog : fpga_platform_rec->rx1;
}

/* Each group of four bytes lands reversed, as two 16-bit stores; a short
 * last group is completed with zeros. Nothing is stored past the window. */
static int fpga_hestral_prog(const u8 *data, u32 length, u32 at) {
    struct kapi_iomem window = fpga_platform_rec->extra->prog;
    u32 groups = (length + 3) / 4;
    u32 i;

    if ((unsigned long long)at + 4ull * groups > KELVRA_PROG_SIZE) return -1;
    for (i = 0; i < groups; i++) {
        u8 b[4] = {0, 0, 0, 0};
        u32 n = length - 4 * i < 4 ? length - 4 * i : 4;

        memcpy(b, data + 4 * i, n);
        fpga_io_put16(window, at + 4 * i, (u32)(b[3] << 8 | b[2]));
        fpga_io_put16(window, at + 4 * i + 2, (u32)(b[1] << 8 | b[0]));
    }
    return 0;
}

int put_bulk_hestral_prog(const u8 *data, u32 length, const struct fpga_region *region) {
    if (length > HESTRAL_WRITE_MAX) return -1;
    if (fpga_hestral_prog(data, length, region->offset + inx)) return -1;
    inx += length;
    return (int)length;
}

int put_bulk_quisk_prog(const u8 *data, u32 length, const struct fpga_region *region) {
    (void)data;
    (void)length;
    (void)region;
    return 0;
}

int put_bulk_dravel_prog(const u8 *data, u32 length, const struct fpga_region *region) {
    (void)data;
    (void)length;
    (void)region;
    return 0;
}

static struct fpga_region prog_region = {0, HESTRAL_WRITE_MAX, 1};

static int nios_prog_open(unsigned int minor, struct kapi_file *file) {
    unsigned long flags;

    (void)minor;
    (void)file;
    flags = kapi_irq_save();
    kapi_module_get();
    kapi_irq_restore(flags);
    nios_prog_users++;
    return 0;
}

static int nios_prog_release(unsigned int minor, struct kapi_file *file) {
    unsigned long flags;

    (void)minor;
    (void)file;
    if (nios_prog_users > 0) nios_prog_users--;
    flags = kapi_irq_save();
    kapi_module_put();
    kapi_irq_restore(flags);
    return 0;
}

static long nios_prog_write(struct kapi_file *file, const char __user *buffer,
                            unsigned long length) {
    u8 *data;
    int result;

    (void)file;
    data = kapi_kmalloc(length ? length : 1);
    if (!data) return -1;
    memset(data, 0, length);
    if (kapi_copy_from_user(data, buffer, length)) {
        kapi_kfree(data);
        return -1;
    }
    switch (image_name) {
        case IMAGE_QUISK:
            result = put_bulk_quisk_prog(data, (u32)length, &prog_region);
            break;
        case IMAGE_HESTRAL:
            result = length > HESTRAL_WRITE_MAX
                         ? -1
                         : put_bulk_hestral_prog(data, (u32)length, &prog_region);
            break;
        case IMAGE_DRAVEL:
            result = put_bulk_dravel_prog(data, (u32)length, &prog_region);
            break;
        default:
            result = -1;
    }
    kapi_kfree(data);
    return result;
}

struct fpga_ops nios_prog_ops = {
    .open = nios_prog_open, .release = nios_prog_release, .write = nios_prog_write};

/* /proc/fpga/image_type */
static int proc_get_nios_image_prog(char *page, int size, void *context) {
    (void)context;
    if (size < 1) return 0;
    page[0] = (char)image_name;
    return 1;
}

static int proc_put_nios_image_prog(const char *text, unsigned long count, void *context) {
    (void)context;
    if (count > 0) image_name = (u8)text[0];
    inx = 0;
    return (int)count;
}

static struct common_entry image_type_table[] = {
    {{proc_get_nios_image_prog, proc_put_nios_image_prog}, 0, "image_type", 0},
    {{0, 0}, 0, 0, 0},
};

int image_type_proc_create(void) {
    image_name = 0;
    inx = 0;
    nios_prog_users = 0;
    return common_proc_table_create("/proc/fpga/", image_type_table, 0);
}

void image_type_proc_remove(void) { common_proc_table_remove("/proc/fpga/", image_type_table); }

/* The block entries. Values keep the board's order, high byte first. */
int proc_get_bulk(char *page, int size, void *context) {
    const struct fpga_region *region = context;
    struct kapi_iomem window;
    u32 n, i;

    if (!region || size < 0 || (size & 1)) return -1;
    window = region_window(region);
    n = (u32)size < region->length ? (u32)size : region->length;
    for (i = 0; i + 1 < n; i += 2)
        kapi_put_be16((u8 *)page + i, (u16)fpga_io_get16(window, region->offset + i));
    return (int)n;
}

int proc_put_bulk(const char *text, unsigned long count, void *context) {
    const struct fpga_region *region = context;
    struct kapi_iomem window;
    u32 i;

    if (!region || (count & 1) || count > region->length) return -1;
    window = region_window(region);
    for (i = 0; i + 1 < count; i += 2)
        fpga_io_put16(window, region->offset + i, kapi_get_be16((const u8 *)text + i));
    return (int)count;
}

/* hestral/prog: a block number, then the block, stored at number times the
 * length of this write. */
int proc_put_bulk_hestral_prog(const char *text, unsigned long count, void *context) {
    const struct fpga_region *region = context;
    unsigned long long at;
    u32 k;

    if (!region || count > HESTRAL_WRITE_MAX || count < 4) return -1;
    k = kapi_get_be32((const u8 *)text);
    at = (unsigned long long)k * count + region->offset;
    if (at > KELVRA_PROG_SIZE) return -1;
    if (fpga_hestral_prog((const u8 *)text + 4, (u32)count - 4, (u32)at)) return -1;
    return (int)count;
}
