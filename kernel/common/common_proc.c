/*
 * The proc-entry library: field reads and writes through the register
 * shadows, the number texts, and the /proc tree of an entry table.
 */
#include "kernel/common/common_proc.h"

u32 port_get(struct common_field *field) {
    struct common_reg *reg = field->reg;
    u32 shift = field->shift & 0xff;
    u32 bits;

    if (reg->read_mask) {
        bits = reg->read_mask & field->mask;
        reg->shadow = (reg->shadow & ~bits) | (reg->port->get(reg->addr) & bits);
    }
    if (shift >= 32) return 0;
    return (reg->shadow & field->mask) >> shift;
}

/* No lock: two writers of fields of one register race on its shadow, each
 * writing the whole register back; the registers written from interrupt
 * time are ones no /proc file writes. */
void port_put(struct common_field *field, u32 value) {
    struct common_reg *reg = field->reg;
    u32 shift = field->shift & 0xff;
    u32 bits = field->mask & reg->write_mask;
    u32 placed = shift >= 32 ? 0 : value << shift;

    reg->shadow = (reg->shadow & ~bits) | (placed & bits);
    if (reg->write_mask) reg->port->put(reg->addr, reg->shadow);
}

static int digit_value(char c, u32 base) {
    int value;

    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    else
        return -1;
    return (u32)value < base ? value : -1;
}

int common_proc_ston(const char *text, void *unused, u32 *value) {
    const char *p = text;
    u32 base = 10;
    u32 number = 0;
    int digits = 0;
    int d;

    (void)unused;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    for (; (d = digit_value(*p, base)) >= 0; p++, digits++) number = number * base + (u32)d;
    /* A text without a digit is no number, though it ends well. */
    if (!digits || (*p != '\0' && *p != '\n')) return -EINVAL;
    *value = number;
    return 0;
}

int common_proc_ntos(char *page, int size, const char *format, u32 value) {
    int length;

    if (size <= 0) return 0;
    length = kapi_snprintf(page, (size_t)size, format, value);
    if (length < 0) return 0;
    return length < size ? length : size - 1;
}

int proc_get_long(char *page, int size, void *context) {
    return common_proc_ntos(page, size, "%u\n", port_get(context));
}

int proc_get_word(char *page, int size, void *context) {
    return common_proc_ntos(page, size, "%u\n", port_get(context) & 0xffff);
}

/* A field of a register that is never written refuses the write. */
static int field_put(const char *text, unsigned long count, struct common_field *field, int ncr) {
    u32 value;

    if (!field->reg->write_mask) return -EACCES;
    if (common_proc_ston(text, 0, &value)) return -EINVAL;
    if (ncr) value = value ? 0xffffffff : 0;
    port_put(field, value);
    return (int)count;
}

int proc_put_long(const char *text, unsigned long count, void *context) {
    return field_put(text, count, context, 0);
}

int proc_put_word(const char *text, unsigned long count, void *context) {
    return field_put(text, count, context, 0);
}

int proc_get_ncr_disable(char *page, int size, void *context) {
    return common_proc_ntos(page, size, "%u\n", port_get(context) ? 1 : 0);
}

int proc_put_ncr_disable(const char *text, unsigned long count, void *context) {
    return field_put(text, count, context, 1);
}

int proc_entry_read(char *page, char **start, long offset, int count, int *eof, void *data) {
    struct common_entry *entry = data;

    (void)start;
    *eof = 1;
    if (offset != 0 || !entry->conv.get) return 0;
    return entry->conv.get(page, count, entry->context);
}

int proc_entry_write(void *file, const char __user *buffer, unsigned long count, void *data) {
    struct common_entry *entry = data;
    char *text;
    int result;

    (void)file;
    if (!entry->conv.put) return (int)count;
    if (count > KAPI_PAGE_SIZE) count = KAPI_PAGE_SIZE;
    text = kapi_kmalloc(count + 1);
    if (!text) return -ENOMEM;
    if (kapi_copy_from_user(text, buffer, count)) {
        kapi_kfree(text);
        return -EFAULT;
    }
    text[count] = '\0';
    result = entry->conv.put(text, count, entry->context);
    kapi_kfree(text);
    return result;
}

static struct common_reg *channel_reg(struct common_entry *entry) {
    return ((struct common_field *)entry->context)->reg;
}

int mcd_proc_entry_read(char *page, char **start, long offset, int count, int *eof, void *data) {
    struct common_entry *entry = data;
    struct common_reg *reg = channel_reg(entry);
    int result;

    reg->addr |= (entry->channel & 0xff) << 24;
    result = proc_entry_read(page, start, offset, count, eof, data);
    reg->addr &= 0x00ffffff;
    return result;
}

int mcd_proc_entry_write(void *file, const char __user *buffer, unsigned long count, void *data) {
    struct common_entry *entry = data;
    struct common_reg *reg = channel_reg(entry);
    int result;

    reg->addr |= (entry->channel & 0xff) << 24;
    /* The shadow holds whichever channel was served last: take this one's. */
    if (entry->conv.put) reg->shadow = reg->port->get(reg->addr);
    result = proc_entry_write(file, buffer, count, data);
    reg->addr &= 0x00ffffff;
    return result;
}

static const char *const mcd_paths[] = {
    "mcd/scpc/demod",      "mcd/tdma/demod",      "mcd/tdma/channel",
    "mcd/scpc/be/channel", "mcd/tdma/be/channel",
};

/* The directory path followed by the entry's; -1 when too long. */
static int build_entry_path(char *path, const char *dir, const char *relative) {
    size_t dir_length = strlen(dir);
    size_t relative_length = strlen(relative);

    if (dir_length + relative_length > COMMON_PROC_PATH_MAX) return -1;
    memcpy(path, dir, dir_length);
    memcpy(path + dir_length, relative, relative_length + 1);
    return 0;
}

/* The path cut in place at every '/'; the count of components, or -1. */
static int split_path(char *path, char **parts) {
    int separators = 0;
    int count = 0;
    char *p;

    for (p = path; *p; p++)
        if (*p == '/') separators++;
    if (separators > COMMON_PROC_MAX_SEPARATORS) return -1;
    for (p = path; *p;) {
        if (*p == '/') {
            *p++ = '\0';
            continue;
        }
        parts[count++] = p;
        while (*p && *p != '/') p++;
    }
    return count;
}

static int is_mcd_path(const char *path) {
    unsigned int i;

    for (i = 0; i < sizeof(mcd_paths) / sizeof(mcd_paths[0]); i++)
        if (strstr(path, mcd_paths[i])) return 1;
    return 0;
}

static int is_field_put(const struct common_conv *conv) {
    return conv->put == proc_put_long || conv->put == proc_put_word ||
           conv->put == proc_put_ncr_disable;
}

/* Takes back the directories a failed create made, deepest first. */
static int undo_create(struct kapi_proc **nodes, char **parts, int made, int reached) {
    int i;

    for (i = reached; i > made; i--) {
        if (kapi_proc_has_children(nodes[i])) break;
        kapi_proc_remove(nodes[i - 1], parts[i - 1]);
    }
    return -ENODEV;
}

int proc_entry_create(const char *dir, struct common_entry *entry) {
    char path[COMMON_PROC_PATH_MAX + 1];
    char *parts[COMMON_PROC_MAX_SEPARATORS + 1];
    struct kapi_proc *nodes[COMMON_PROC_MAX_SEPARATORS + 2];
    struct kapi_proc *next;
    int has_get = entry->conv.get != 0;
    int has_put = entry->conv.put != 0;
    unsigned int mode;
    int made = -1;
    int mcd;
    int count;
    int first;
    int i;

    /* A field whose register is never written has no write bits. */
    if (has_put && is_field_put(&entry->conv) &&
        !((struct common_field *)entry->context)->reg->write_mask)
        mode = 0444;
    else if (has_get && has_put)
        mode = 0664;
    else if (has_get)
        mode = 0444;
    else
        mode = 0220;
    if (build_entry_path(path, dir, entry->path)) return -ENODEV;
    mcd = is_mcd_path(path);
    count = split_path(path, parts);
    if (count < 0) return -ENODEV;
    first = count > 0 && strcmp(parts[0], "proc") == 0 ? 1 : 0;
    if (first >= count) return -ENODEV;
    nodes[first] = kapi_proc_root();
    for (i = first; i < count; i++) {
        next = kapi_proc_lookup(nodes[i], parts[i]);
        if (next && kapi_proc_is_dir(next) != (i < count - 1))
            next = 0;
        else if (!next && i < count - 1)
            next = kapi_proc_mkdir(nodes[i], parts[i]);
        else if (!next)
            next = kapi_proc_create(nodes[i], parts[i], mode);
        else {
            /* An existing file takes this entry and adds its bits. */
            if (i == count - 1) kapi_proc_add_mode(next, mode);
            nodes[i + 1] = next;
            continue;
        }
        if (!next) return made < 0 ? -ENODEV : undo_create(nodes, parts, made, i);
        if (made < 0) made = i;
        nodes[i + 1] = next;
    }
    next = nodes[count];
    if (mcd)
        kapi_proc_set_handlers(next, has_get ? mcd_proc_entry_read : 0,
                               has_put ? mcd_proc_entry_write : 0, entry);
    else
        kapi_proc_set_handlers(next, has_get ? proc_entry_read : 0, has_put ? proc_entry_write : 0,
                               entry);
    return 0;
}

int proc_entry_remove(const char *dir, struct common_entry *entry) {
    char path[COMMON_PROC_PATH_MAX + 1];
    char *parts[COMMON_PROC_MAX_SEPARATORS + 1];
    struct kapi_proc *nodes[COMMON_PROC_MAX_SEPARATORS + 2];
    int count;
    int first;
    int i;

    if (build_entry_path(path, dir, entry->path)) return 0;
    count = split_path(path, parts);
    if (count < 0) return 0;
    first = count > 0 && strcmp(parts[0], "proc") == 0 ? 1 : 0;
    nodes[first] = kapi_proc_root();
    for (i = first; i < count; i++) {
        nodes[i + 1] = kapi_proc_lookup(nodes[i], parts[i]);
        if (!nodes[i + 1]) return 0;
    }
    if (count <= first || kapi_proc_is_dir(nodes[count])) return 0;
    kapi_proc_remove(nodes[count - 1], parts[count - 1]);
    for (i = count - 1; i > first; i--) {
        if (kapi_proc_has_children(nodes[i])) break;
        kapi_proc_remove(nodes[i - 1], parts[i - 1]);
    }
    return 0;
}

static int is_terminator(const struct common_entry *entry) {
    return !entry->conv.get && !entry->conv.put;
}

int common_proc_table_create(const char *dir, struct common_entry *table,
                             struct common_entry **failed) {
    int result;

    if (failed) *failed = 0;
    for (; !is_terminator(table); table++) {
        result = proc_entry_create(dir, table);
        if (result) {
            if (failed) *failed = table;
            return result;
        }
    }
    return 0;
}

void common_proc_table_remove(const char *dir, struct common_entry *table) {
    for (; !is_terminator(table); table++) proc_entry_remove(dir, table);
}
