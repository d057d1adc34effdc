#include <gtest/gtest.h>

#include <vector>

#include "kernel/eeprom/eeprom_fixture.h"

namespace Morvane::Testing {
namespace {

using Bytes = std::vector<uint8_t>;

class OneWireBus : public EepromModule {};

TEST_F(OneWireBus, Crc8MatchesValuesWorkedByHand) {
    // A ROM code worked through the polynomial bit by bit: family 02, serial
    // 00 00 00 01 B8 1C, whose CRC byte is A2.
    const uint8_t rom[] = {0x02, 0x1c, 0xb8, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(onewire_crc8(rom, sizeof(rom)), 0xa2);
    // One byte 0x01: the low bit set mixes in 0x8C, then seven shifts of the
    // reflected polynomial give 0x5E.
    const uint8_t one = 0x01;
    EXPECT_EQ(onewire_crc8(&one, 1), 0x5e);
    EXPECT_EQ(onewire_crc8(nullptr, 0), 0x00);
    // The table against the model's bit-by-bit form over every pair of bytes.
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; b += 37) {
            const uint8_t pair[] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
            ASSERT_EQ(onewire_crc8(pair, 2), Kapi::OneWireCrc8(pair, 2)) << a << " " << b;
        }
}

TEST_F(OneWireBus, CommandsReachTheDeviceAsTheirBytes) {
    uint8_t rom[8];
    ASSERT_EQ(onewire_read_rom(rom), 8);
    EXPECT_EQ(Bytes(rom, rom + 8), Bytes(device_->Rom().begin(), device_->Rom().end()));

    const uint8_t data[] = {0xde, 0xad};
    EXPECT_EQ(ds2704_write_scratchpad(data, 2, 3), 2);
    uint8_t back[2];
    EXPECT_EQ(ds2704_read_scratchpad(back, 2, 3), 2);
    EXPECT_EQ(Bytes(back, back + 2), Bytes(data, data + 2));
    EXPECT_EQ(ds2704_copy_scratchpad(0x48), 0);
    EXPECT_EQ(ds2704_read_status(), 0xff);
    EXPECT_EQ(ds2704_write_status(0xfb), 0);

    const std::vector<Bytes> expected = {
        {0x33},
        {0xcc, 0x6c, 0x03, 0xde, 0xad},
        {0xcc, 0x69, 0x03},
        {0xcc, 0x48, 0x48, 0x00},
        {0xcc, 0xaa, 0x00, 0x00},
        {0xcc, 0x55, 0xfb},
        {0xcc, 0xaa, 0x00, 0x00},  // the status read back
    };
    EXPECT_EQ(device_->Transactions(), expected);
    EXPECT_EQ(device_->Copies(), std::vector<uint16_t>{0x48});
    EXPECT_EQ(device_->Status(), 0xfb);
    EXPECT_EQ(device_->Memory()[0x4b], 0xde);
    EXPECT_EQ(device_->NotUnderstood(), 0u);
    // Every reset and slot was timed with interrupts off.
    EXPECT_EQ(device_->TimedWithInterruptsOn(), 0u);
    EXPECT_EQ(Kapi::IrqDepth(), 0);
}

TEST_F(OneWireBus, ReadMemoryChecksBothCrcs) {
    uint8_t otp[32];
    ASSERT_EQ(ds2704_read_memory(otp, 32, 128), 32);
    EXPECT_EQ(Bytes(otp, otp + 32),
              Bytes(device_->Memory().begin() + 128, device_->Memory().end()));
    EXPECT_EQ(device_->Transactions().back(), (Bytes{0xcc, 0x65, 0x00, 0x00}));

    device_->CorruptCrc(1);
    EXPECT_EQ(ds2704_read_memory(otp, 32, 128), 0);
    EXPECT_NE(Kapi::Log().find("<3>crc error, try again computed crc=0x"), std::string::npos);
    device_->CorruptCrc(2);
    EXPECT_EQ(ds2704_read_memory(otp, 32, 128), 0);
    EXPECT_NE(Kapi::Log().find("<3>read data failed, crc error, computed crc=0x"),
              std::string::npos);

    Kapi::FailCall(1);  // the 160-byte buffer
    EXPECT_EQ(ds2704_read_memory(otp, 32, 128), 0);
    EXPECT_NE(Kapi::Log().find("<3>ds2704_read_memory: Failed to allocate memory\n"),
              std::string::npos);
}

TEST_F(OneWireBus, LimitsAreRefusedBeforeAnythingIsSent) {
    uint8_t buffer[160];
    device_->ClearRecords();
    EXPECT_EQ(ds2704_write_scratchpad(buffer, 4, 6), -EINVAL);
    EXPECT_EQ(ds2704_write_scratchpad(buffer, 1, 8), -EINVAL);
    EXPECT_EQ(ds2704_read_scratchpad(buffer, 9, 0), -EINVAL);
    EXPECT_EQ(ds2704_copy_scratchpad(160), -EINVAL);
    EXPECT_TRUE(device_->Transactions().empty());
    // Read Memory refuses after its reset.
    EXPECT_EQ(ds2704_read_memory(buffer, 1, 160), 0);
    EXPECT_EQ(ds2704_read_memory(buffer, 33, 128), 0);
    EXPECT_EQ(device_->Transactions(), (std::vector<Bytes>{{}, {}}));
    EXPECT_EQ(ds2704_read_memory(buffer, 160, 0), 160);
}

TEST_F(OneWireBus, WithoutADeviceEverythingReadsOnes) {
    device_->SetAbsent(true);
    EXPECT_EQ(onewire_is_device_present(), 0);
    EXPECT_EQ(onewire_read_byte(), 0xff);
    uint8_t buffer[8];
    EXPECT_EQ(onewire_read_rom(buffer), 0);
    EXPECT_EQ(ds2704_read_memory(buffer, 8, 0), 0);
    EXPECT_EQ(ds2704_read_status(), 0);
    EXPECT_NE(Kapi::Log().find("<3>ds2704_read_status:crc error, computed crc=0x"),
              std::string::npos);
    EXPECT_EQ(ds2704_read_scratchpad(buffer, 8, 0), 8);
    EXPECT_EQ(Bytes(buffer, buffer + 8), Bytes(8, 0xff));
    EXPECT_EQ(ds2704_eeprom_memory_lock(), -1);
}

TEST_F(OneWireBus, AStatusWriteThatKeepsTheClearedBitFails) {
    device_->IgnoreNextStatusWrite();
    EXPECT_EQ(ds2704_rflock_memory_lock(), -1);
    EXPECT_NE(Kapi::Log().find("<3>ds2704_write_status: failed, readback=0xff expect=0xfb\n"),
              std::string::npos);
    EXPECT_EQ(device_->Status(), 0xff);
    EXPECT_EQ(ds2704_rflock_memory_lock(), 0);
    EXPECT_EQ(device_->Status(), 0xfb);
    EXPECT_EQ(ds2704_rflock_writable(), 0);
    EXPECT_EQ(ds2704_main_writable(), 1);
}

// The line driven by hand: a reset or slot outside the device's windows.
void DriveLow(unsigned microseconds) {
    gpio_line_set(ONEWIRE_GPIO_LINE, 0);
    gpio_line_config(ONEWIRE_GPIO_LINE, KAPI_GPIO_OUT);
    kapi_udelay(microseconds);
    gpio_line_config(ONEWIRE_GPIO_LINE, KAPI_GPIO_IN);
}

int SampleAfter(unsigned microseconds) {
    int level;
    kapi_udelay(microseconds);
    gpio_line_get(ONEWIRE_GPIO_LINE, &level);
    return level;
}

TEST_F(OneWireBus, TimingOutsideTheWindowsIsNotUnderstood) {
    DriveLow(300);  // too short for a reset: no presence
    EXPECT_EQ(SampleAfter(100), 1);
    DriveLow(2000);  // too long
    EXPECT_EQ(SampleAfter(100), 1);
    EXPECT_EQ(device_->NotUnderstood(), 2u);
    EXPECT_TRUE(device_->Transactions().empty());

    DriveLow(550);  // a reset the device answers
    EXPECT_EQ(SampleAfter(100), 0);
    kapi_udelay(500);
    DriveLow(30);  // neither a 1 nor a 0: the device waits for the next reset
    kapi_udelay(40);
    EXPECT_EQ(device_->NotUnderstood(), 3u);
    onewire_write_byte(0x33);  // ignored now
    EXPECT_EQ(device_->Transactions(), std::vector<Bytes>{{}});
    uint8_t rom[8];
    EXPECT_EQ(onewire_read_rom(rom), 8);
    EXPECT_EQ(rom[0], 0x2c);
}

}  // namespace
}  // namespace Morvane::Testing
