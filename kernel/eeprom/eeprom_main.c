/*
 * The eeprom module's frame: load and unload, the cache and its checksums,
 * the "ds2704" character device whose minors are the device's three areas,
 * saving a written area at release, and the two lock operations.
 */
#include "kernel/common/common_open.h"
#include "kernel/eeprom/eeprom.h"

#define EEPROM_INT_PARAMS(P) P(major, 254) P(writable, 1)
KAPI_INT_PARAMS(eeprom, EEPROM_INT_PARAMS)
/* The word eeprom/lock must carry before the main area is locked for good:
 * an interlock against a stray write, not a secret. */
#define EEPROM_TEXT_PARAMS(P) P(lock_word, "TallowMint")
KAPI_STRING_PARAMS(eeprom, EEPROM_TEXT_PARAMS)

struct eeprom_cache eeprom_cache;

static struct common_open_state eeprom_open_state;

enum eeprom_area { AREA_MAIN = 0, AREA_OTP = 1, AREA_RFLOCK = 2 };

struct eeprom_record {
    unsigned int area;
    unsigned int size;
    int dirty;
    int writable;
    u8 *data;
};

/* Checksums: a 16-bit byte sum folded once with its end-around carry; the
 * stored byte is its complement. Older boards carry the plain sum's. */
static u32 byte_sum(const u8 *bytes, unsigned int length) {
    u32 sum = 0;
    unsigned int i;

    for (i = 0; i < length; i++) sum = (sum + bytes[i]) & 0xffff;
    return sum;
}

u8 eeprom_calculate_raw_checksum(const u8 *bytes, unsigned int length) {
    u32 sum = byte_sum(bytes, length);

    sum = (sum & 0xff) + (sum >> 8);
    if (sum > 255) sum -= 255;
    return (u8)sum;
}

u8 eeprom_calculate_raw_checksum_broken(const u8 *bytes, unsigned int length) {
    return (u8)(byte_sum(bytes, length) & 0xff);
}

/* The last byte of the area is its checksum. */
void eeprom_set_checksum(u8 *bytes, unsigned int length) {
    bytes[length - 1] = (u8)~eeprom_calculate_raw_checksum(bytes, length - 1);
}

int verify_checksum(const u8 *bytes, unsigned int length) {
    u8 stored = bytes[length - 1];
    u8 folded = (u8)~eeprom_calculate_raw_checksum(bytes, length - 1);
    u8 plain = (u8)~eeprom_calculate_raw_checksum_broken(bytes, length - 1);

    return stored == folded || stored == plain;
}

const char *eeprom_lock_word(void) { return lock_word; }

static int eeprom_load(void) {
    int result = 0;

    memset(&eeprom_cache, 0, sizeof(eeprom_cache));
    kelvra_set_uid(0);
    if (!onewire_is_device_present()) {
        kapi_printk("<3>EEPROM device not found\n");
        return 0;
    }
    if (onewire_read_rom(eeprom_cache.rom) != DS2704_ROM_SIZE) {
        kapi_printk("<3>%s: ROM Data Read Error\n", EEPROM_NAME);
        result = -EIO;
    }
    if (ds2704_read_otp(eeprom_cache.otp) != DS2704_OTP_SIZE) {
        kapi_printk("<3>%s: OTP Data Read Error\n", EEPROM_NAME);
        result = -EIO;
    }
    if (ds2704_read_rflock(eeprom_cache.rflock) != DS2704_RFLOCK_SIZE) {
        kapi_printk("<3>%s: OTP Data Read Error\n", EEPROM_NAME);
        result = -EIO;
    }
    if (ds2704_read_main(eeprom_cache.main) != DS2704_MAIN_SIZE) {
        kapi_printk("<3>%s: MEM Data Read Error\n", EEPROM_NAME);
        result = -EIO;
    }
    kelvra_set_uid(eeprom_cache.rom);
    return result;
}

/* The area's writable bit, as the device reports it now. */
static int area_writable(unsigned int area) {
    if (area == AREA_MAIN) return ds2704_main_writable();
    if (area == AREA_OTP) return ds2704_otp_writable();
    return ds2704_rflock_writable();
}

static int eeprom_open(unsigned int minor, struct kapi_file *file) {
    static const unsigned int sizes[3] = {DS2704_MAIN_SIZE, DS2704_OTP_SIZE, DS2704_RFLOCK_SIZE};
    struct eeprom_record *record;
    int result;

    result = common_open_once(&eeprom_open_state, file);
    if (result) return result;
    if (minor > AREA_RFLOCK) {
        common_release_once(&eeprom_open_state);
        return -ENODEV;
    }
    record = kapi_kmalloc(sizeof(*record));
    if (!record) {
        common_release_once(&eeprom_open_state);
        return -ENOMEM;
    }
    record->area = minor;
    record->size = sizes[minor];
    record->dirty = 0;
    record->writable = area_writable(minor);
    record->data = minor == AREA_MAIN  ? eeprom_cache.main
                   : minor == AREA_OTP ? eeprom_cache.otp
                                       : eeprom_cache.rflock;
    kapi_file_set_private(file, record);
    kapi_file_set_pos(file, 0);
    return 0;
}

/* The bytes left from the position to the area's end. */
static unsigned long left_at(const struct eeprom_record *record, long position,
                             unsigned long count) {
    unsigned long left;

    if (position < 0 || (unsigned long)position >= record->size) return 0;
    left = record->size - (unsigned long)position;
    return count < left ? count : left;
}

static long eeprom_read(struct kapi_file *file, char __user *buffer, unsigned long count) {
    struct eeprom_record *record = kapi_file_private(file);
    long position = kapi_file_pos(file);
    unsigned long n = left_at(record, position, count);

    if (n && kapi_copy_to_user(buffer, record->data + position, n)) return -EFAULT;
    kapi_file_set_pos(file, position + (long)n);
    return (long)n;
}

static long eeprom_write(struct kapi_file *file, const char __user *buffer, unsigned long count) {
    struct eeprom_record *record = kapi_file_private(file);
    long position = kapi_file_pos(file);
    unsigned long n = left_at(record, position, count);

    if (!record->writable) return -EACCES;
    if (n == 0) return -ENOSPC;
    if (kapi_copy_from_user(record->data + position, buffer, n)) return -EFAULT;
    record->dirty = 1;
    kapi_file_set_pos(file, position + (long)n);
    return (long)n;
}

static long eeprom_llseek(struct kapi_file *file, long offset, int whence) {
    struct eeprom_record *record = kapi_file_private(file);
    long position;

    if (whence == 0)
        position = offset;
    else if (whence == 1)
        position = kapi_file_pos(file) + offset;
    else if (whence == 2)
        position = (long)record->size + offset;
    else
        return -EINVAL;
    if (position < 0 || position > (long)record->size) return -EINVAL;
    kapi_file_set_pos(file, position);
    return position;
}

/* The RF-lock block lives inside the main area too: both copies agree
 * before the main area's checksum is set. */
static void merge_rflock(void) {
    memcpy(eeprom_cache.main + DS2704_RFLOCK_START, eeprom_cache.rflock, DS2704_RFLOCK_SIZE);
    eeprom_set_checksum(eeprom_cache.main, DS2704_MAIN_SIZE);
}

/* Whether the main area, with the cached RF-lock block in it, still matches
 * the checksum the device holds. */
static int rflock_keeps_main_checksum(void) {
    u8 main[DS2704_MAIN_SIZE];

    memcpy(main, eeprom_cache.main, DS2704_MAIN_SIZE);
    memcpy(main + DS2704_RFLOCK_START, eeprom_cache.rflock, DS2704_RFLOCK_SIZE);
    return verify_checksum(main, DS2704_MAIN_SIZE);
}

/*
 * A save that failed or was refused left bytes in the cache that the device
 * does not hold; they are read again from the device. Otherwise a later save
 * of the main area would set its checksum over an RF-lock block the device
 * never took.
 */
static void reload_area(unsigned int area) {
    if (area == AREA_OTP) {
        ds2704_read_otp(eeprom_cache.otp);
        return;
    }
    if (area == AREA_RFLOCK) ds2704_read_rflock(eeprom_cache.rflock);
    ds2704_read_main(eeprom_cache.main);
}

/*
 * The RF-lock block: the main area's checksum covers it, so with the main
 * area writable the checksum is written after it; with the main area locked
 * the checksum can never change again, and a block that would no longer
 * match it is refused rather than turning the board's identity invalid.
 */
static int save_rflock(void) {
    int result;

    if (!ds2704_main_writable()) {
        if (!rflock_keeps_main_checksum()) {
            kapi_printk(
                "<3>%s: main EEPROM locked, RF-lock block refused: it would break the "
                "main checksum\n",
                EEPROM_NAME);
            return -EROFS;
        }
        result = ds2704_write_memory_eeprom1(eeprom_cache.rflock);
        if (result > 0)
            memcpy(eeprom_cache.main + DS2704_RFLOCK_START, eeprom_cache.rflock,
                   DS2704_RFLOCK_SIZE);
        return result;
    }
    result = ds2704_write_memory_eeprom1(eeprom_cache.rflock);
    if (result <= 0) return result;
    merge_rflock();
    return ds2704_write_memory(eeprom_cache.main);
}

/* The bytes written, 0 when the device did not take them, -1 when the area
 * is locked, -EROFS when the RF-lock block cannot keep the main checksum. */
static int eeprom_save(struct eeprom_record *record) {
    int result;

    kapi_printk("<7>%s: In eeprom_save...\n", EEPROM_NAME);
    if (record->area == AREA_OTP) {
        eeprom_set_checksum(eeprom_cache.otp, DS2704_OTP_SIZE);
        result = ds2704_write_memory_lock(eeprom_cache.otp);
        if (result > 0) kelvra_update_otprom_fields(eeprom_cache.otp, 1);
    } else if (!area_writable(record->area)) {
        record->writable = 0;
        result = -1;
    } else if (record->area == AREA_RFLOCK) {
        result = save_rflock();
    } else {
        merge_rflock();
        result = ds2704_write_memory(eeprom_cache.main);
        if (result > 0) kelvra_update_eeprom_fields(eeprom_cache.main, 1);
    }
    if (result <= 0) reload_area(record->area);
    return result;
}

static int eeprom_release(unsigned int minor, struct kapi_file *file) {
    struct eeprom_record *record = kapi_file_private(file);
    int result = 0;

    (void)minor;
    if (record->dirty) {
        result = eeprom_save(record);
        /* A save the device did not take is a failure too. */
        if (result == 0) result = -EIO;
        if (result < 0) kapi_printk("<3>%s: can't save cache to device\n", EEPROM_NAME);
    }
    kapi_kfree(record);
    common_release_once(&eeprom_open_state);
    return result;
}

static const struct kapi_fops eeprom_fops = {
    eeprom_open, eeprom_release, eeprom_read, eeprom_write, 0, 0, 0, 0, eeprom_llseek,
};

int eeprom_lock_main(void) { return ds2704_eeprom_memory_lock(); }
int eeprom_lock_rflock(void) { return ds2704_rflock_memory_lock(); }

static int eeprom_init(void) {
    int loaded;
    int result;

    common_open_init(&eeprom_open_state);
    loaded = eeprom_load();
    result = kelvra_eeprom_init();
    if (result) return result;
    if (loaded < 0) {
        kapi_printk("<3>%s: can't load cache from device\n", EEPROM_NAME);
        kelvra_eeprom_cleanup();
        return loaded;
    }
    kelvra_update_eeprom_fields(eeprom_cache.main,
                                verify_checksum(eeprom_cache.main, DS2704_MAIN_SIZE));
    kelvra_update_otprom_fields(eeprom_cache.otp,
                                verify_checksum(eeprom_cache.otp, DS2704_OTP_SIZE));
    result = kapi_register_chrdev((unsigned int)major, EEPROM_NAME, &eeprom_fops);
    if (result < 0) {
        kapi_printk("<4>%s: can't get major %d\n", EEPROM_NAME, major);
        kelvra_eeprom_cleanup();
        return result;
    }
    if (major == 0) major = result;
    return 0;
}

static void eeprom_exit(void) {
    kelvra_eeprom_cleanup();
    kapi_unregister_chrdev((unsigned int)major, EEPROM_NAME);
}

KAPI_MODULE_WITH_STRINGS(eeprom, eeprom_init, eeprom_exit, "GPL", "Morvane EEPROM Driver",
                         "ds2430a/ds2704", "2.4.24-uc0-Morvane0")
