// The eeprom module's tests: the module on the user-space backend with a
// DS2704 model on its line, and a board image written out field by field.
#pragma once

extern "C" {
#include "kernel/eeprom/eeprom.h"
extern const struct kapi_module kapi_module_eeprom;
}

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/kernel/ds2704_sim.h"
#include "platform/kernel/kapi_user.h"

namespace Morvane::Testing {

namespace Kapi = Morvane::Kapi;

// The checksum byte of an area, worked as the boards store it: the byte sum
// in 16 bits, folded once with its carry added back, complemented.
inline uint8_t FoldedChecksum(const uint8_t* area, size_t length) {
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < length; ++i) sum += area[i];
    sum &= 0xffff;
    sum = (sum & 0xff) + (sum >> 8);
    if (sum > 255) sum -= 255;
    return static_cast<uint8_t>(~sum);
}

// A board: revision "01", part "1234-ABCD-5678", model 133 at bytes 32..33,
// ixp425 with USB 2.0 and a 3C40-I7 receive FPGA, a 3S1600E-I4 PCI FPGA, the
// DVB-S2 capable legacy option with BUC support 3, PCB revision 'A', MAC low
// bytes 12:34:56; made in week 18 of 2020 by "MV", serial 99.
inline std::array<uint8_t, 160> BoardImage() {
    std::array<uint8_t, 160> m{};
    const char part[] = "011234ABCD5678";
    for (int i = 0; i < 14; ++i) m[i] = static_cast<uint8_t>(part[i]);
    m[16] = 0xa4;  // 10 1 001 00: ixp425, USB 2.0, 3C40-I7, PCI FPGA bit 9 clear
    m[17] = 0x8b;  // bits 8..7 of the word: 01 (3S1600E-I4); 0001: DVB-S2 capable; BUC 3
    m[20] = 'A';
    m[21] = 0x12;
    m[22] = 0x34;
    m[23] = 0x56;
    m[32] = 0x00;
    m[33] = 0x85;  // 133
    m[127] = FoldedChecksum(m.data(), 128);
    uint8_t* otp = m.data() + 128;
    otp[0] = 0x05;  // (20 << 6) | 18
    otp[1] = 0x12;
    otp[2] = 'M';
    otp[3] = 'V';
    otp[6] = 99;
    otp[31] = FoldedChecksum(otp, 32);
    return m;
}

class EepromModule : public ::testing::Test {
  protected:
    void SetUp() override {
        Kapi::Reset();
        device_ = std::make_unique<Kapi::Ds2704>();
        device_->Memory() = BoardImage();
        device_->Rom() = {0x2c, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd};
    }
    void TearDown() override {
        if (loaded_) Kapi::Unload(kapi_module_eeprom);
        EXPECT_TRUE(Kapi::Leftovers().empty()) << ::testing::PrintToString(Kapi::Leftovers());
        EXPECT_EQ(Kapi::UseCount(), 0);
    }

    int Load(const std::vector<std::pair<std::string, std::string>>& texts = {}) {
        const int result = Kapi::Load(kapi_module_eeprom, {}, texts);
        loaded_ = result == 0;
        return result;
    }
    void Unload() {
        Kapi::Unload(kapi_module_eeprom);
        loaded_ = false;
    }
    static std::string Proc(const std::string& name) {
        std::string text;
        Kapi::ProcRead("board_info/" + name, &text);
        return text;
    }
    static long ProcWrite(const std::string& name, const std::string& bytes) {
        return Kapi::ProcWrite("board_info/" + name, bytes);
    }
    unsigned Major() const { return static_cast<unsigned>(Kapi::ChrdevMajor("ds2704")); }
    int Open(unsigned minor, std::unique_ptr<Kapi::File>* file, bool nonblock = false) {
        return Kapi::File::Open(Major(), minor, nonblock, file);
    }

    std::unique_ptr<Kapi::Ds2704> device_;
    bool loaded_ = false;
};

}  // namespace Morvane::Testing
