/*
 * One opener at a time for a character device: a second opener waits until
 * the first releases, or gets -EAGAIN when it may not block; a signal ends
 * the wait with -ERESTARTSYS. The module stays in use while the device is
 * held. Compiled into each module, as the proc-entry library is.
 */
#pragma once

#include "platform/kernel/kapi.h"

struct common_open_state {
    int count;
    struct kapi_wait_queue queue;
};

void common_open_init(struct common_open_state *state);
/* 0, -EAGAIN or -ERESTARTSYS. */
int common_open_once(struct common_open_state *state, struct kapi_file *file);
void common_release_once(struct common_open_state *state);
