/*
 * The board identity decoded from the EEPROM's main and OTP areas, published
 * under /proc/board_info, and the board's MAC addresses for the Ethernet
 * driver.
 */
#include "kernel/common/common_proc.h"
#include "kernel/eeprom/eeprom.h"

#define BOARD_INFO_DIR "/proc/board_info/"
#define BOARD_TEXT_SIZE 40

/* Locally administered, so no maker's identifier is claimed. */
static const u8 mac_prefix[3] = {0x02, 0x51, 0x4c};

static u32 model_number;
static u32 serial_number;
static char assembly_part_number[BOARD_TEXT_SIZE];
static char cpu_type[BOARD_TEXT_SIZE];
static char board_revision[BOARD_TEXT_SIZE];
static char manufacturer_code[BOARD_TEXT_SIZE];
static u32 manufacturer_year;
static u32 manufacturer_week;
static u32 usb2;
static char mom_type[BOARD_TEXT_SIZE];
static u32 buc_support;
static char rx_fpga[BOARD_TEXT_SIZE];
static char pci_fpga[BOARD_TEXT_SIZE];
static char uid[2 * DS2704_ROM_SIZE + 1];
static char pcb_rev[BOARD_TEXT_SIZE];
static u32 sw_compat;
static u32 num_mac_addrs;
static u8 mac_low[3];
static u8 mac_addrs[2][6];

/* The lock and status files: the text a read gives, and what a write does. */
enum lock_file_kind { LOCK_MAIN, STATUS_MAIN, LOCK_RFLOCK, STATUS_RFLOCK };
struct lock_file {
    enum lock_file_kind kind;
    char text[12];
};
static struct lock_file lock_files[4] = {
    {LOCK_MAIN, ""}, {STATUS_MAIN, ""}, {LOCK_RFLOCK, ""}, {STATUS_RFLOCK, ""}};

static void set_text(char *field, const char *text) {
    kapi_snprintf(field, BOARD_TEXT_SIZE, "%s", text);
}

static u16 get_u16(const u8 *bytes) { return kapi_get_be16(bytes); }

static void assign_mac_addr(int index) {
    u32 low;

    if (model_number == 0 || (u32)index >= num_mac_addrs) return;
    low = (((u32)mac_low[0] << 16) | ((u32)mac_low[1] << 8) | mac_low[2]) + (u32)index;
    mac_addrs[index][3] = (u8)(low >> 16);
    mac_addrs[index][4] = (u8)(low >> 8);
    mac_addrs[index][5] = (u8)low;
}

static void assign_mac_addrs(void) {
    assign_mac_addr(0);
    assign_mac_addr(1);
}

static const char *cpu_name(u8 code) {
    static const char *const names[4] = {"ixp420", "ixp422", "ixp425", "ixp425"};
    return names[code & 3];
}

static const char *rx_fpga_name(u8 code) {
    static const char *const names[8] = {"None",     "3C40-I7", "3C55-C6", "3C55-I7",
                                         "3C120-I7", "unknown", "unknown", "unknown"};
    return names[code & 7];
}

static const char *pci_fpga_name(u8 code) {
    static const char *const names[8] = {"None",    "3S1600E-I4", "3C40-C8", "unknown",
                                         "unknown", "unknown",    "unknown", "unknown"};
    return names[code & 7];
}

static const char *board_option_name(u8 code) {
    switch (code) {
        case 0:
            return "Ulko.Legacy only";
        case 1:
            return "Ulko.Legacy/DVB-S2(STV0900)capable";
        case 8:
            return "POE.Legacy only";
        case 9:
            return "POE.Legacy/DVB-S2(STV0900)capable";
        case 15:
            return "N/A";
        default:
            return "unknown";
    }
}

void kelvra_update_eeprom_fields(const u8 *main, int valid) {
    u16 product = get_u16(main + 32);

    if (product == 0 || product == 0xffff) product = get_u16(main + 14);
    model_number = valid ? product : 0;
    num_mac_addrs = 1;
    if (valid) {
        set_text(cpu_type, cpu_name((u8)(main[16] >> 6)));
        usb2 = (main[16] >> 5) & 1;
        set_text(rx_fpga, rx_fpga_name((u8)(main[16] >> 2)));
        set_text(pci_fpga, pci_fpga_name((u8)(get_u16(main + 16) >> 7)));
        set_text(mom_type, board_option_name((u8)((main[17] >> 3) & 0xf)));
        buc_support = main[17] & 7;
        kapi_snprintf(pcb_rev, sizeof(pcb_rev), "%c", main[20]);
        kapi_snprintf(assembly_part_number, sizeof(assembly_part_number), "%.4s-%.4s-%.4s",
                      (const char *)main + 2, (const char *)main + 6, (const char *)main + 10);
        kapi_snprintf(board_revision, sizeof(board_revision), "%c%c", main[0], main[1]);
    } else {
        set_text(cpu_type, "unknown");
        set_text(rx_fpga, "unknown");
        set_text(pci_fpga, "unknown");
        set_text(assembly_part_number, "unknown");
        set_text(board_revision, "00");
    }
    memcpy(mac_low, main + 21, sizeof(mac_low));
    assign_mac_addrs();
    sw_compat = 0;
}

void kelvra_update_otprom_fields(const u8 *otp, int valid) {
    u16 made = get_u16(otp);

    if (valid) {
        manufacturer_year = 2000 + (made >> 6);
        manufacturer_week = made & 0x3f;
        kapi_snprintf(manufacturer_code, sizeof(manufacturer_code), "%c%c", otp[2], otp[3]);
        serial_number = ((u32)otp[4] << 16) | ((u32)otp[5] << 8) | otp[6];
    } else {
        manufacturer_year = 0;
        manufacturer_week = 0;
        serial_number = 0;
        set_text(manufacturer_code, "20");
    }
    assign_mac_addrs();
}

/* Null clears it: a load that finds no device forms none. */
void kelvra_set_uid(const u8 *rom) {
    int i;

    uid[0] = '\0';
    if (!rom) return;
    for (i = 0; i < DS2704_ROM_SIZE; i++) kapi_snprintf(uid + 2 * i, 3, "%02X", rom[i]);
}

const u8 *quendal_get_mac_addr(int index) {
    if (index == 0 || index == 1) return mac_addrs[index];
    return 0;
}
KAPI_EXPORT_SYMBOL(quendal_get_mac_addr);

/* The getters and the lock files' conversion. */
static int proc_get_context_word(char *page, int size, void *context) {
    return common_proc_ntos(page, size, "%u\n", *(u32 *)context);
}

static int proc_get_string(char *page, int size, void *context) {
    int length = kapi_snprintf(page, (size_t)size, "%s\n", (const char *)context);

    if (length < 0) return 0;
    return length < size ? length : size - 1;
}

static int proc_get_context_string(char *page, int size, void *context) {
    int length = kapi_snprintf(page, (size_t)size, "%s", ((struct lock_file *)context)->text);

    if (length < 0) return 0;
    return length < size ? length : size - 1;
}

/* A lock write must carry its word and the zero byte after it. */
static int carries_word(const char *text, unsigned long count, const char *word) {
    unsigned long length = strlen(word);

    return count >= length + 1 && memcmp(text, word, length) == 0 && text[length] == '\0';
}

static int proc_put_context_long(const char *text, unsigned long count, void *context) {
    struct lock_file *file = context;

    if (file->kind == LOCK_RFLOCK) {
        if (!carries_word(text, count, "lock")) return -EINVAL;
        if (eeprom_lock_rflock())
            kapi_printk("failed to lock eeprom1 \n");
        else
            kelvra_set_locked(1);
        return (int)count;
    }
    if (file->kind == LOCK_MAIN) {
        if (!carries_word(text, count, eeprom_lock_word())) return -EINVAL;
        if (eeprom_lock_main())
            kapi_printk("failed to lock eeprom \n");
        else
            kelvra_set_locked(0);
        return (int)count;
    }
    return -EINVAL;
}

#define WORD_ENTRY(path, value) \
    { {proc_get_context_word, 0}, &(value), path, 0 }
#define TEXT_ENTRY(path, value) \
    { {proc_get_string, 0}, (value), path, 0 }
#define LOCK_ENTRY(path, file) \
    { {proc_get_context_string, proc_put_context_long}, &(file), path, 0 }

static struct common_entry board_info_entries[] = {
    WORD_ENTRY("model_number", model_number),
    WORD_ENTRY("serial_number", serial_number),
    TEXT_ENTRY("assembly_part_number", assembly_part_number),
    TEXT_ENTRY("cpu_type", cpu_type),
    TEXT_ENTRY("board_revision", board_revision),
    TEXT_ENTRY("manufacturer_code", manufacturer_code),
    WORD_ENTRY("manufacturer_year", manufacturer_year),
    WORD_ENTRY("manufacturer_week", manufacturer_week),
    WORD_ENTRY("usb2.0", usb2),
    TEXT_ENTRY("mom_type", mom_type),
    WORD_ENTRY("buc_support", buc_support),
    TEXT_ENTRY("rx_fpga", rx_fpga),
    TEXT_ENTRY("pci_fpga", pci_fpga),
    TEXT_ENTRY("uid", uid),
    TEXT_ENTRY("pcb_rev", pcb_rev),
    LOCK_ENTRY("eeprom/lock", lock_files[LOCK_MAIN]),
    LOCK_ENTRY("eeprom/status", lock_files[STATUS_MAIN]),
    LOCK_ENTRY("eeprom1/lock", lock_files[LOCK_RFLOCK]),
    LOCK_ENTRY("eeprom1/status", lock_files[STATUS_RFLOCK]),
    WORD_ENTRY("sw_compat", sw_compat),
    {{0, 0}, 0, 0, 0},
};

void kelvra_set_locked(int rflock) {
    kapi_snprintf(lock_files[rflock ? STATUS_RFLOCK : STATUS_MAIN].text, sizeof(lock_files[0].text),
                  "%s", "locked");
}

static void set_status(enum lock_file_kind kind, int writable) {
    kapi_snprintf(lock_files[kind].text, sizeof(lock_files[0].text), "%s",
                  writable ? "unlocked" : "locked");
}

/* Every value as a fresh load has it: zero, empty, or the MAC defaults. */
static void reset_values(void) {
    int i;

    model_number = serial_number = manufacturer_year = manufacturer_week = 0;
    usb2 = buc_support = sw_compat = 0;
    num_mac_addrs = 1;
    assembly_part_number[0] = cpu_type[0] = board_revision[0] = manufacturer_code[0] = '\0';
    mom_type[0] = rx_fpga[0] = pci_fpga[0] = pcb_rev[0] = '\0';
    memset(mac_low, 0, sizeof(mac_low));
    for (i = 0; i < 4; i++) lock_files[i].text[0] = '\0';
    for (i = 0; i < 2; i++) {
        memcpy(mac_addrs[i], mac_prefix, sizeof(mac_prefix));
        mac_addrs[i][3] = 0;
        mac_addrs[i][4] = 0;
        mac_addrs[i][5] = (u8)i;
    }
}

int kelvra_eeprom_init(void) {
    int result;

    reset_values();
    result = common_proc_table_create(BOARD_INFO_DIR, board_info_entries, 0);
    if (result) {
        common_proc_table_remove(BOARD_INFO_DIR, board_info_entries);
        return result;
    }
    set_status(STATUS_MAIN, ds2704_main_writable());
    set_status(STATUS_RFLOCK, ds2704_rflock_writable());
    return 0;
}

void kelvra_eeprom_cleanup(void) { common_proc_table_remove(BOARD_INFO_DIR, board_info_entries); }
