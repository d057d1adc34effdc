// Random writes to the lock and status files of /proc/board_info, with a
// DS2704 model on the line. The input is a series of writes, each a byte
// that picks the file (modulo four), a length byte and that many bytes.
//
// Checks: a write reports its whole count or -EINVAL, and -EINVAL unless it
// was a lock file's word with its zero byte; a status text is "locked" or
// "unlocked" and says "locked" exactly when the device's bit is clear; no
// write but a lock with its word changes the device's status.
extern "C" {
#include "kernel/eeprom/eeprom.h"
extern const struct kapi_module kapi_module_eeprom;
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/ds2704_sim.h"
#include "platform/kernel/kapi_user.h"

namespace Kapi = Morvane::Kapi;

namespace {

void Fail(const char* what) {
    fprintf(stderr, "eeprom_lock_files_fuzz: %s\n", what);
    abort();
}

bool Carries(const std::string& text, const char* word) {
    const size_t length = strlen(word);
    return text.size() >= length + 1 && text.compare(0, length, word) == 0 && text[length] == '\0';
}

std::string Read(const std::string& path) {
    std::string text;
    Kapi::ProcRead(path, &text);
    return text;
}

// Loaded once: the load reads the device's 200 bytes bit by bit over the
// modelled line, which would cost every input milliseconds.
Kapi::Ds2704& Device() {
    static Kapi::Ds2704* const device = [] {
        Kapi::Reset();
        // The proc tree made again at every input would list a call each time.
        Kapi::ListCountedCalls(false);
        auto* made = new Kapi::Ds2704;
        if (Kapi::Load(kapi_module_eeprom)) Fail("the module did not load");
        return made;
    }();
    return *device;
}

// Set by an input that wrote a lock file's word, the only write that reaches
// the device or the texts.
bool& Touched() {
    static bool touched = true;
    return touched;
}

// What an input can change is the device's status and the texts the files
// keep of it; both start again as a load leaves them, the texts read anew
// from the device and the fields from the cached areas. After an input of
// refused writes only, both stand as they were made, and the records and log
// alone start again: reading the status over the modelled line would cost
// more than the input.
void StartAgain(Kapi::Ds2704& device) {
    static const uint8_t loaded_status = device.Status();
    // Now and then the module unloads after an input, which must leave
    // nothing behind, and loads again.
    static uint64_t starts = 0;
    if (++starts % 10000 == 0) {
        device.SetStatus(loaded_status);
        Kapi::Unload(kapi_module_eeprom);
        if (!Kapi::Leftovers().empty()) Fail("the module did not unload to nothing");
        if (Kapi::Load(kapi_module_eeprom)) Fail("the module did not load again");
        Touched() = true;
    }
    Kapi::KernelLock lock;
    if (!Touched()) {
        device.ClearRecords();
        Kapi::ClearLog();
        return;
    }
    Touched() = false;
    kelvra_eeprom_cleanup();
    device.SetStatus(loaded_status);
    device.ClearRecords();
    Kapi::ClearLog();
    if (kelvra_eeprom_init() != 0) Fail("the files were not made again");
    kelvra_update_eeprom_fields(eeprom_cache.main,
                                verify_checksum(eeprom_cache.main, DS2704_MAIN_SIZE));
    kelvra_update_otprom_fields(eeprom_cache.otp,
                                verify_checksum(eeprom_cache.otp, DS2704_OTP_SIZE));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const files[4] = {"board_info/eeprom/lock", "board_info/eeprom/status",
                                         "board_info/eeprom1/lock", "board_info/eeprom1/status"};
    Kapi::Ds2704& device = Device();
    StartAgain(device);
    size_t at = 0;
    while (at + 2 <= size) {
        const unsigned pick = data[at] % 4;
        const size_t length = data[at + 1];
        at += 2;
        const std::string text(reinterpret_cast<const char*>(data + at),
                               std::min(length, size - at));
        at += text.size();
        const uint8_t before = device.Status();
        const long result = Kapi::ProcWrite(files[pick], text);
        const bool word =
            (pick == 0 && Carries(text, "TallowMint")) || (pick == 2 && Carries(text, "lock"));
        Touched() = Touched() || word;
        if (word ? result != static_cast<long>(text.size()) : result != -EINVAL)
            Fail("a write gave another result");
        if (!word && device.Status() != before) Fail("a refused write changed the status");
        const bool main_locked = !(device.Status() & Kapi::Ds2704::kMainWritable);
        const bool rf_locked = !(device.Status() & Kapi::Ds2704::kRfLockWritable);
        if (Read("board_info/eeprom/status") != (main_locked ? "locked" : "unlocked") ||
            Read("board_info/eeprom1/status") != (rf_locked ? "locked" : "unlocked"))
            Fail("a status text differs from the device");
        if (!Read(files[0]).empty() || !Read(files[2]).empty()) Fail("a lock file read a text");
    }
    // What the input recorded goes within it, so that its allocations and
    // frees balance and the fuzzer does not look for a leak after every input.
    device.ClearRecords();
    Kapi::ClearLog();
    return 0;
}
