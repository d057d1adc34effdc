/*
 * The eeprom module: the board's identity memory, a DS2704 on a one-wire
 * line, read whole into a cache at load; its three areas as the minors of
 * "ds2704"; the board identity decoded from it under /proc/board_info; the
 * board's MAC addresses for the Ethernet driver.
 */
#pragma once

#include "platform/kernel/kapi.h"

#define EEPROM_NAME "ds2704"

/* The device's memory and areas. */
#define DS2704_SIZE 160
#define DS2704_MAIN_SIZE 128
#define DS2704_OTP_START 128
#define DS2704_OTP_SIZE 32
#define DS2704_RFLOCK_START 64
#define DS2704_RFLOCK_SIZE 32
#define DS2704_ROM_SIZE 8
/* Status bits: the area is writable while its bit is set. */
#define DS2704_MAIN_WRITABLE 0x02
#define DS2704_RFLOCK_WRITABLE 0x04
#define DS2704_OTP_WRITABLE 0x10

/* The one-wire bus on GPIO line 13. */
#define ONEWIRE_GPIO_LINE 13
int onewire_reset(void);
int onewire_is_device_present(void);
u8 onewire_read_byte(void);
void onewire_write_byte(u8 byte);
int onewire_read_rom(u8 *rom);
u8 onewire_crc8(const u8 *bytes, unsigned int length);

/* Device commands: the byte count or 0 (read memory), the length or
 * -EINVAL (scratchpad), 0 or -EINVAL (copy), the status or 0 on a CRC
 * error (read status), 0 or -1 (write status). */
int ds2704_read_memory(u8 *destination, unsigned int length, unsigned int position);
int ds2704_write_scratchpad(const u8 *data, unsigned int length, unsigned int offset);
int ds2704_read_scratchpad(u8 *buffer, unsigned int length, unsigned int offset);
int ds2704_copy_scratchpad(unsigned int address);
u8 ds2704_read_status(void);
int ds2704_write_status(u8 value);

/* Area operations: the bytes written (0 when a read-back failed), and the
 * locks (0, or -1 when the status write failed or no device answered). */
int ds2704_read_main(u8 *main);
int ds2704_read_otp(u8 *otp);
int ds2704_read_rflock(u8 *rflock);
int ds2704_write_memory(const u8 *main);
int ds2704_write_memory_eeprom1(const u8 *rflock);
int ds2704_write_memory_lock(const u8 *otp);
int ds2704_eeprom_memory_lock(void);
int ds2704_rflock_memory_lock(void);
int ds2704_main_writable(void);
int ds2704_rflock_writable(void);
int ds2704_otp_writable(void);

/* The cache the module reads at load. */
struct eeprom_cache {
    u8 main[DS2704_MAIN_SIZE];
    u8 otp[DS2704_OTP_SIZE];
    u8 rflock[DS2704_RFLOCK_SIZE];
    u8 rom[DS2704_ROM_SIZE];
};
extern struct eeprom_cache eeprom_cache;

u8 eeprom_calculate_raw_checksum(const u8 *bytes, unsigned int length);
u8 eeprom_calculate_raw_checksum_broken(const u8 *bytes, unsigned int length);
void eeprom_set_checksum(u8 *bytes, unsigned int length);
int verify_checksum(const u8 *bytes, unsigned int length);

/* The lock files call these; 0 or -1. */
int eeprom_lock_main(void);
int eeprom_lock_rflock(void);
/* The confirmation word that eeprom/lock must carry. */
const char *eeprom_lock_word(void);

/* Board identity (board_info.c). */
void kelvra_update_eeprom_fields(const u8 *main, int valid);
void kelvra_update_otprom_fields(const u8 *otp, int valid);
void kelvra_set_uid(const u8 *rom);
int kelvra_eeprom_init(void);
void kelvra_eeprom_cleanup(void);
/* Sets a lock's status text once its lock succeeded. */
void kelvra_set_locked(int rflock);
const u8 *quendal_get_mac_addr(int index);
