#include "kernel/common/common_open.h"

void common_open_init(struct common_open_state *state) {
    state->count = 0;
    kapi_wait_queue_init(&state->queue);
}

static int device_free(void *data) { return ((struct common_open_state *)data)->count == 0; }

static void release_module(void) {
    unsigned long flags = kapi_irq_save();

    kapi_module_put();
    kapi_irq_restore(flags);
}

int common_open_once(struct common_open_state *state, struct kapi_file *file) {
    unsigned long flags;

    flags = kapi_irq_save();
    kapi_module_get();
    kapi_irq_restore(flags);

    /* Every sleeper is woken by a release, and by anything else that wakes
     * the queue: the count is tested again each time, and taken with
     * interrupts off so that no one else takes it between. */
    flags = kapi_irq_save();
    while (state->count != 0) {
        kapi_irq_restore(flags);
        if (kapi_file_nonblock(file)) {
            release_module();
            return -EAGAIN;
        }
        if (kapi_wait_event(&state->queue, device_free, state)) {
            release_module();
            return -ERESTARTSYS;
        }
        flags = kapi_irq_save();
    }
    state->count++;
    kapi_irq_restore(flags);
    return 0;
}

void common_release_once(struct common_open_state *state) {
    unsigned long flags;

    flags = kapi_irq_save();
    if (state->count > 0) state->count--;
    kapi_irq_restore(flags);
    if (state->count == 0) kapi_wake_up(&state->queue);
    release_module();
}
