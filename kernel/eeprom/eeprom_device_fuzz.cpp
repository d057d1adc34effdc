// The eeprom module on a line whose device answers with random bits: the
// input's bits are what each sample of the line reads (low for a 0), after
// its first byte, which picks what the session does once the module loaded:
// bit 0 write the main area, bit 1 the RF-lock block, bit 2 the OTP area,
// bit 3 lock the RF-lock block, bit 4 lock the main area.
//
// Checks: a load that fails says so in the log and leaves nothing behind; a
// release that fails says so; every open is refused or taken cleanly; the
// module unloads to nothing, and the use count is back at 0. AddressSanitizer
// watches that nothing outside the cache and the records is touched.
extern "C" {
#include "kernel/eeprom/eeprom.h"
extern const struct kapi_module kapi_module_eeprom;
}

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/kernel/kapi_user.h"

namespace Kapi = Morvane::Kapi;

namespace {

void Fail(const char* what) {
    fprintf(stderr, "eeprom_device_fuzz: %s\n", what);
    abort();
}

// Pulls the line low at each sample whose bit is 0; past the input it lets
// the line be, as an absent device does.
class NoisyDevice : public Kapi::GpioDevice {
  public:
    NoisyDevice(const uint8_t* data, size_t size) : data_(data), size_(size) {
        Kapi::WireGpio(ONEWIRE_GPIO_LINE, this);
    }
    ~NoisyDevice() override { Kapi::UnwireGpio(ONEWIRE_GPIO_LINE, this); }
    void Driven(bool, uint64_t) override {}
    bool PullsLow(uint64_t) override {
        if (bit_ >= size_ * 8) return false;
        const bool low = !((data_[bit_ / 8] >> (bit_ % 8)) & 1);
        ++bit_;
        return low;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t bit_ = 0;
};

bool Logged(const char* text) { return Kapi::Log().find(text) != std::string::npos; }

void WriteArea(unsigned minor) {
    std::unique_ptr<Kapi::File> file;
    const int opened =
        Kapi::File::Open(static_cast<unsigned>(Kapi::ChrdevMajor("ds2704")), minor, true, &file);
    if (opened) Fail("an open with no other opener was refused");
    const long written = file->Write("ab", 2);
    if (written != 2 && written != -EACCES) Fail("a write at the start gave neither 2 nor -13");
    Kapi::ClearLog();
    const int closed = file->Close();
    if (closed < 0 && !Logged("<3>ds2704: can't save cache to device\n"))
        Fail("a failed save was not logged");
    if (written == -EACCES && closed != 0) Fail("an area never written was saved");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Kapi::Reset();
    const uint8_t plan = data[0];
    NoisyDevice device(data + 1, size - 1);
    const int loaded = Kapi::Load(kapi_module_eeprom);
    if (loaded) {
        if (!Logged("<3>ds2704: can't load cache from device\n"))
            Fail("a failed load was not logged");
        if (!Kapi::Leftovers().empty()) Fail("a failed load left something behind");
        return 0;
    }
    for (unsigned minor = 0; minor < 3; ++minor)
        if (plan & (1u << minor)) WriteArea(minor == 0 ? 0 : minor == 1 ? 2 : 1);
    const std::string lock("lock\0", 5);
    const std::string word("TallowMint\0", 11);
    if (plan & 8) {
        const long result = Kapi::ProcWrite("board_info/eeprom1/lock", lock);
        if (result != 5) Fail("a lock write with its word did not report its count");
    }
    if (plan & 16) {
        const long result = Kapi::ProcWrite("board_info/eeprom/lock", word);
        if (result != 11) Fail("a lock write with its word did not report its count");
    }
    for (const char* status : {"board_info/eeprom/status", "board_info/eeprom1/status"}) {
        std::string text;
        Kapi::ProcRead(status, &text);
        if (text != "locked" && text != "unlocked") Fail("a status file held another text");
    }
    Kapi::Unload(kapi_module_eeprom);
    if (!Kapi::Leftovers().empty()) Fail("the module did not unload to nothing");
    if (Kapi::UseCount() != 0) Fail("the use count is not back at 0");
    return 0;
}
