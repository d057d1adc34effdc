/*
 * The antenna pointing aid: on every 1 ms tick while it is on, a countdown
 * switches the board's pointing-aid power off at the start of each period
 * and on for its last ticks.
 */
#include "kernel/fpga/fpga.h"

#define POINTING_TICK_BIT 0x800000u

static u32 pointing_period;
static u32 pointing_width;
static u32 pointing_active;
static u32 pointing_value;

static void fpga_pointing_power(u32 on) {
    port_put(&pci_brd_ctrl_f_common_control_ap_pwr_en, on ? 1 : 0);
}

static void fpga_pointing_isr(unsigned long data) {
    u32 before;

    (void)data;
    if (!pointing_active) return;
    if (pointing_value == 0) {
        pointing_value = pointing_period;
        fpga_pointing_power(0);
        return;
    }
    before = pointing_value--;
    if (before == pointing_width) fpga_pointing_power(1);
}

static int proc_get_u32(char *page, int size, void *context) {
    return common_proc_ntos(page, size, "%u\n", *(u32 *)context);
}

static int proc_put_u32(const char *text, unsigned long count, void *context) {
    u32 value;

    if (common_proc_ston(text, 0, &value)) return -EINVAL;
    *(u32 *)context = value;
    return (int)count;
}

/* The interrupt bit goes off before the hook, so no tick runs half-removed. */
static int proc_put_active(const char *text, unsigned long count, void *context) {
    u32 value;

    (void)context;
    if (common_proc_ston(text, 0, &value)) return -EINVAL;
    value = value ? 1 : 0;
    if (value == pointing_active) return (int)count;
    if (value) {
        fpga_isr_pointing = fpga_pointing_isr;
        fpga_isr_enable(POINTING_TICK_BIT);
    } else {
        fpga_isr_disable(POINTING_TICK_BIT);
        fpga_isr_pointing = 0;
        fpga_pointing_power(0);
    }
    pointing_active = value;
    return (int)count;
}

static struct common_entry ap_table[] = {
    {{proc_get_u32, proc_put_u32}, &pointing_period, "period", 0},
    {{proc_get_u32, proc_put_u32}, &pointing_width, "width", 0},
    {{proc_get_u32, proc_put_active}, &pointing_active, "active", 0},
    {{0, 0}, 0, 0, 0},
};

int ap_proc_create(void) {
    pointing_period = pointing_width = pointing_active = pointing_value = 0;
    return common_proc_table_create("/proc/fpga/ap/", ap_table, 0);
}

void ap_proc_remove(void) { common_proc_table_remove("/proc/fpga/ap/", ap_table); }
