/*
 * The one-wire bus, bit-banged on a GPIO line, and the DS2704's commands.
 * Each reset and each bit slot runs with local interrupts off, so its timing
 * holds; the gaps between slots may stretch, which the bus allows.
 */
#include "kernel/eeprom/eeprom.h"

/* Releasing lets the pull-up raise the line; driving sets the level before
 * and after turning the line to an output, so it never glitches high. */
static void bus_release(void) { gpio_line_config(ONEWIRE_GPIO_LINE, KAPI_GPIO_IN); }

static void bus_drive(int level) {
    gpio_line_set(ONEWIRE_GPIO_LINE, level);
    gpio_line_config(ONEWIRE_GPIO_LINE, KAPI_GPIO_OUT);
    gpio_line_set(ONEWIRE_GPIO_LINE, level);
}

static int bus_sample(void) {
    int level;

    gpio_line_get(ONEWIRE_GPIO_LINE, &level);
    return level ? 1 : 0;
}

int onewire_reset(void) {
    unsigned long flags = kapi_irq_save();
    int level;

    bus_release();
    bus_drive(0);
    kapi_udelay(550);
    bus_release();
    kapi_udelay(100);
    level = bus_sample();
    kapi_udelay(500);
    kapi_irq_restore(flags);
    return level;
}

int onewire_is_device_present(void) { return onewire_reset() == 0; }

static int read_bit(void) {
    unsigned long flags = kapi_irq_save();
    int bit;

    bus_drive(0);
    kapi_udelay(6);
    bus_release();
    kapi_udelay(9);
    bit = bus_sample();
    kapi_udelay(55);
    kapi_irq_restore(flags);
    return bit;
}

static void write_bit(int bit) {
    unsigned long flags = kapi_irq_save();

    bus_drive(0);
    kapi_udelay(bit ? 6 : 60);
    bus_release();
    kapi_udelay(bit ? 64 : 10);
    kapi_irq_restore(flags);
}

u8 onewire_read_byte(void) {
    u8 byte = 0;
    int i;

    for (i = 0; i < 8; i++)
        if (read_bit()) byte |= (u8)(1u << i);
    return byte;
}

void onewire_write_byte(u8 byte) {
    int i;

    for (i = 0; i < 8; i++) write_bit((byte >> i) & 1);
}

static void write_bytes(const u8 *bytes, unsigned int length) {
    unsigned int i;

    for (i = 0; i < length; i++) onewire_write_byte(bytes[i]);
}

static void read_bytes(u8 *bytes, unsigned int length) {
    unsigned int i;

    for (i = 0; i < length; i++) bytes[i] = onewire_read_byte();
}

int onewire_read_rom(u8 *rom) {
    if (onewire_reset()) return 0;
    onewire_write_byte(0x33);
    read_bytes(rom, DS2704_ROM_SIZE);
    return DS2704_ROM_SIZE;
}

/* x^8 + x^5 + x^4 + 1, reflected: the CRC of each byte value from 0. */
static const u8 crc_array[256] = {
    0,   94,  188, 226, 97,  63,  221, 131, 194, 156, 126, 32,  163, 253, 31,  65,  157, 195, 33,
    127, 252, 162, 64,  30,  95,  1,   227, 189, 62,  96,  130, 220, 35,  125, 159, 193, 66,  28,
    254, 160, 225, 191, 93,  3,   128, 222, 60,  98,  190, 224, 2,   92,  223, 129, 99,  61,  124,
    34,  192, 158, 29,  67,  161, 255, 70,  24,  250, 164, 39,  121, 155, 197, 132, 218, 56,  102,
    229, 187, 89,  7,   219, 133, 103, 57,  186, 228, 6,   88,  25,  71,  165, 251, 120, 38,  196,
    154, 101, 59,  217, 135, 4,   90,  184, 230, 167, 249, 27,  69,  198, 152, 122, 36,  248, 166,
    68,  26,  153, 199, 37,  123, 58,  100, 134, 216, 91,  5,   231, 185, 140, 210, 48,  110, 237,
    179, 81,  15,  78,  16,  242, 172, 47,  113, 147, 205, 17,  79,  173, 243, 112, 46,  204, 146,
    211, 141, 111, 49,  178, 236, 14,  80,  175, 241, 19,  77,  206, 144, 114, 44,  109, 51,  209,
    143, 12,  82,  176, 238, 50,  108, 142, 208, 83,  13,  239, 177, 240, 174, 76,  18,  145, 207,
    45,  115, 202, 148, 118, 40,  171, 245, 23,  73,  8,   86,  180, 234, 105, 55,  213, 139, 87,
    9,   235, 181, 54,  104, 138, 212, 149, 203, 41,  119, 244, 170, 72,  22,  233, 183, 85,  11,
    136, 214, 52,  106, 43,  117, 151, 201, 74,  20,  246, 168, 116, 42,  200, 150, 21,  75,  169,
    247, 182, 232, 10,  84,  215, 137, 107, 53,
};

u8 onewire_crc8(const u8 *bytes, unsigned int length) {
    u8 crc = 0;
    unsigned int i;

    for (i = 0; i < length; i++) crc = crc_array[crc ^ bytes[i]];
    return crc;
}

/* Every function command addresses the one device on the bus. */
static void skip_rom(void) {
    onewire_reset();
    onewire_write_byte(0xcc);
}

int ds2704_read_memory(u8 *destination, unsigned int length, unsigned int position) {
    static const u8 command[3] = {0x65, 0x00, 0x00};
    u8 crc;
    u8 expected;
    u8 *data;

    onewire_reset();
    if (position >= DS2704_SIZE || length > DS2704_SIZE - position) return 0;
    onewire_write_byte(0xcc);
    write_bytes(command, sizeof(command));
    crc = onewire_read_byte();
    expected = onewire_crc8(command, sizeof(command));
    if (crc != expected) {
        kapi_printk("<3>crc error, try again computed crc=0x%x readback=0x%x!\n", expected, crc);
        return 0;
    }
    data = kapi_kmalloc(DS2704_SIZE);
    if (!data) {
        kapi_printk("<3>%s: Failed to allocate memory\n", "ds2704_read_memory");
        return 0;
    }
    read_bytes(data, DS2704_SIZE);
    crc = onewire_read_byte();
    expected = onewire_crc8(data, DS2704_SIZE);
    if (crc != expected) {
        kapi_printk("<3>read data failed, crc error, computed crc=0x%x readback=0x%x\n", expected,
                    crc);
        kapi_kfree(data);
        return 0;
    }
    memcpy(destination, data + position, length);
    kapi_kfree(data);
    return (int)length;
}

static int scratchpad_range_ok(unsigned int length, unsigned int offset) {
    return offset <= 7 && length <= 8 - offset;
}

int ds2704_write_scratchpad(const u8 *data, unsigned int length, unsigned int offset) {
    if (!scratchpad_range_ok(length, offset)) return -EINVAL;
    skip_rom();
    onewire_write_byte(0x6c);
    onewire_write_byte((u8)offset);
    write_bytes(data, length);
    return (int)length;
}

int ds2704_read_scratchpad(u8 *buffer, unsigned int length, unsigned int offset) {
    if (!scratchpad_range_ok(length, offset)) return -EINVAL;
    skip_rom();
    onewire_write_byte(0x69);
    onewire_write_byte((u8)offset);
    read_bytes(buffer, length);
    return (int)length;
}

int ds2704_copy_scratchpad(unsigned int address) {
    if (address >= DS2704_SIZE) return -EINVAL;
    skip_rom();
    onewire_write_byte(0x48);
    onewire_write_byte((u8)(address & 0xff));
    onewire_write_byte((u8)(address >> 8));
    kapi_mdelay(10);
    return 0;
}

u8 ds2704_read_status(void) {
    static const u8 command[3] = {0xaa, 0x00, 0x00};
    u8 crc;
    u8 expected;

    skip_rom();
    write_bytes(command, sizeof(command));
    crc = onewire_read_byte();
    expected = onewire_crc8(command, sizeof(command));
    if (crc != expected) {
        kapi_printk("<3>%s:crc error, computed crc=0x%x read crc=0x%x try again !\n",
                    "ds2704_read_status", expected, crc);
        return 0;
    }
    return onewire_read_byte();
}

int ds2704_write_status(u8 value) {
    u8 readback;

    skip_rom();
    onewire_write_byte(0x55);
    onewire_write_byte(value);
    kapi_mdelay(10);
    readback = ds2704_read_status();
    /* Status bits only clear: one the value clears must read back clear. */
    if ((u8)(readback | value) == 0xff) {
        kapi_printk("<3>%s: failed, readback=0x%x expect=0x%x\n", "ds2704_write_status", readback,
                    value);
        return -1;
    }
    return 0;
}

int ds2704_read_main(u8 *main) { return ds2704_read_memory(main, DS2704_MAIN_SIZE, 0); }
int ds2704_read_otp(u8 *otp) { return ds2704_read_memory(otp, DS2704_OTP_SIZE, DS2704_OTP_START); }
int ds2704_read_rflock(u8 *rflock) {
    return ds2704_read_memory(rflock, DS2704_RFLOCK_SIZE, DS2704_RFLOCK_START);
}

/* The index of the first byte of an 8-byte block that differs, or 8. */
static int block_differs_at(const u8 *a, const u8 *b) {
    int i;

    for (i = 0; i < 8; i++)
        if (a[i] != b[i]) return i;
    return 8;
}

/* One 8-byte block through the scratchpad, checked before it is copied and
 * read back from the memory after: a copy the device did not make (an area
 * locked meanwhile, a command it missed) is a failed write, not a saved one.
 * 0, or -1 after the read-back message (who null for the main area's). */
static int write_block(const u8 *data, unsigned int address, const char *who) {
    u8 back[8];
    int at;

    ds2704_write_scratchpad(data, 8, 0);
    ds2704_read_scratchpad(back, 8, 0);
    at = block_differs_at(back, data);
    if (at == 8) {
        ds2704_copy_scratchpad(address);
        /* A read-back that fails its CRC proves nothing of the block. */
        at = ds2704_read_memory(back, 8, address) == 8 ? block_differs_at(back, data) : 0;
        if (at == 8) return 0;
    }
    if (who)
        kapi_printk("<3>%s: Readback failed at location 0x%x - 0x%x\n", who, address, at);
    else
        kapi_printk("<3>DS2704: Readback failed at location 0x%x - 0x%x\n", address, at);
    return -1;
}

static int in_rflock(unsigned int address) {
    return address >= DS2704_RFLOCK_START && address < DS2704_RFLOCK_START + DS2704_RFLOCK_SIZE;
}

int ds2704_write_memory(const u8 *main) {
    unsigned int address;

    for (address = 0; address < DS2704_MAIN_SIZE; address += 8) {
        if (in_rflock(address)) continue;
        if (write_block(main + address, address, 0)) return 0;
    }
    return DS2704_MAIN_SIZE;
}

int ds2704_write_memory_eeprom1(const u8 *rflock) {
    unsigned int i;

    for (i = 0; i < DS2704_RFLOCK_SIZE; i += 8)
        if (write_block(rflock + i, DS2704_RFLOCK_START + i, "ds2704_write_memory_eeprom1"))
            return 0;
    return DS2704_RFLOCK_SIZE;
}

int ds2704_write_memory_lock(const u8 *otp) {
    unsigned int i;

    for (i = 0; i < DS2704_OTP_SIZE; i += 8)
        if (write_block(otp + i, DS2704_OTP_START + i, "ds2704_write_memory_lock")) return 0;
    if (ds2704_write_status(0xef)) return 0;
    kapi_printk("<6>%s: status=0x%x\n", "ds2704_write_memory_lock", ds2704_read_status());
    return DS2704_OTP_SIZE;
}

static int lock_with(u8 value) {
    if (ds2704_write_status(value)) return -1;
    /* A status of 0 is what an absent device reads as. */
    return ds2704_read_status() ? 0 : -1;
}

int ds2704_eeprom_memory_lock(void) { return lock_with(0xfd); }
int ds2704_rflock_memory_lock(void) { return lock_with(0xfb); }

int ds2704_main_writable(void) { return (ds2704_read_status() & DS2704_MAIN_WRITABLE) != 0; }
int ds2704_rflock_writable(void) { return (ds2704_read_status() & DS2704_RFLOCK_WRITABLE) != 0; }
int ds2704_otp_writable(void) { return (ds2704_read_status() & DS2704_OTP_WRITABLE) != 0; }
