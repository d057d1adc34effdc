/*
 * The modules' proc-entry library: register and field descriptors read and
 * written through a shadow of their register, the number texts of a /proc
 * value file, and tables of entries made into (and removed from) the /proc
 * tree. Compiled into each module, so each carries its own copy.
 */
#pragma once

#include "platform/kernel/kapi.h"

/* The get/put pair that reaches one register block. */
struct common_port {
    u32 (*get)(u32 offset);
    void (*put)(u32 offset, u32 value);
};

/* One register. While an MCD channel entry is served, the top byte of addr
 * carries the channel. The shadow is shared by every field of the register. */
struct common_reg {
    const struct common_port *port;
    u32 addr;
    u32 shadow;
    u32 read_mask;  /* bits refreshed on a field read; 0: never read */
    u32 write_mask; /* bits a field write may change; 0: never written */
    u32 initial;    /* the shadow's starting value, put back at every load */
};

struct common_field {
    struct common_reg *reg;
    u32 mask; /* in register position */
    u32 shift;
};

/* get returns the length of the text it put into page; put returns count or
 * a negative errno. Either may be null. */
struct common_conv {
    int (*get)(char *page, int size, void *context);
    int (*put)(const char *text, unsigned long count, void *context);
};

/* A table is an array of these ended by an entry whose get and put are both
 * null. The channel is used by MCD channel entries only. */
struct common_entry {
    struct common_conv conv;
    void *context;
    const char *path; /* relative to the table's directory, may hold '/' */
    u32 channel;
};

#define COMMON_PROC_PATH_MAX 127
#define COMMON_PROC_MAX_SEPARATORS 16

u32 port_get(struct common_field *field);
void port_put(struct common_field *field, u32 value);

/* 0, or -EINVAL when text is no number followed by its end or a newline. */
int common_proc_ston(const char *text, void *unused, u32 *value);
int common_proc_ntos(char *page, int size, const char *format, u32 value);

int proc_get_long(char *page, int size, void *context);
int proc_put_long(const char *text, unsigned long count, void *context);
int proc_get_word(char *page, int size, void *context);
int proc_put_word(const char *text, unsigned long count, void *context);
int proc_get_ncr_disable(char *page, int size, void *context);
int proc_put_ncr_disable(const char *text, unsigned long count, void *context);

/* The handlers the layer calls. */
int proc_entry_read(char *page, char **start, long offset, int count, int *eof, void *data);
int proc_entry_write(void *file, const char __user *buffer, unsigned long count, void *data);
int mcd_proc_entry_read(char *page, char **start, long offset, int count, int *eof, void *data);
int mcd_proc_entry_write(void *file, const char __user *buffer, unsigned long count, void *data);

/* 0 or -ENODEV. */
int proc_entry_create(const char *dir, struct common_entry *entry);
int proc_entry_remove(const char *dir, struct common_entry *entry);

/* The first failure stops the walk and is returned, with the entry that
 * failed in *failed (when failed is not null). */
int common_proc_table_create(const char *dir, struct common_entry *table,
                             struct common_entry **failed);
void common_proc_table_remove(const char *dir, struct common_entry *table);

#define COMMON_FIELD(reg, bits, shift) \
    { &(reg), (bits), (shift) }
