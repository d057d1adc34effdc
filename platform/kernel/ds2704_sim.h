// The board's identity EEPROM on its one-wire line, for the user-space
// backend: it watches the line on the virtual microsecond clock, decodes
// resets, presence and slots from the low times the processor drives (a reset
// or slot outside the device's windows is not understood, and the device then
// waits for the next reset), and answers the commands the eeprom module
// sends with their CRC bytes. It keeps its 160 bytes, its status bits (which
// only ever clear: the locks are permanent) and its scratchpad.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/kernel/kapi_user.h"

namespace Morvane::Kapi {

class Ds2704 : public GpioDevice {
  public:
    static constexpr unsigned kLine = 13;
    // Status bits: the area is writable while its bit is set.
    static constexpr uint8_t kMainWritable = 0x02;
    static constexpr uint8_t kRfLockWritable = 0x04;
    static constexpr uint8_t kOtpWritable = 0x10;

    explicit Ds2704(unsigned line = kLine);
    ~Ds2704() override;
    Ds2704(const Ds2704&) = delete;
    Ds2704& operator=(const Ds2704&) = delete;

    std::array<uint8_t, 160>& Memory() { return memory_; }
    std::array<uint8_t, 8>& Rom() { return rom_; }
    uint8_t Status() const { return status_; }
    void SetStatus(uint8_t status) { status_ = status; }

    // No device on the line: no presence, no answer.
    void SetAbsent(bool absent) { absent_ = absent; }
    // The nth CRC byte the device sends from now (1 the next) is wrong.
    void CorruptCrc(unsigned nth = 1) { corrupt_crc_in_ = nth; }
    // The next Read Scratchpad answers with its first byte changed.
    void FailReadBackOnce() { fail_read_back_ = true; }
    // The next Write Status leaves the status as it was.
    void IgnoreNextStatusWrite() { ignore_status_write_ = true; }
    // The next Copy Scratchpad leaves the memory as it was, as a copy the
    // device missed.
    void DropNextCopy() { drop_copy_ = true; }

    // What the device decoded: the bytes it received after each reset, one
    // transaction each; the device address of each scratchpad copy it made
    // (into an area whose bit was set) in order; resets and slots it did not
    // understand; edges or samples the processor timed with interrupts on.
    const std::vector<std::vector<uint8_t>>& Transactions() const { return transactions_; }
    const std::vector<uint16_t>& Copies() const { return copies_; }
    unsigned NotUnderstood() const { return not_understood_; }
    unsigned TimedWithInterruptsOn() const { return interrupts_on_; }
    void ClearRecords();

    void Driven(bool low, uint64_t now_us) override;
    bool PullsLow(uint64_t now_us) override;

  private:
    enum class State { kIdle, kRomCommand, kFunction, kArguments, kData, kSend, kLost };

    void OnReset(uint64_t released_at);
    void OnSlot(bool bit);
    void OnByte(uint8_t byte);
    void StartCommand(uint8_t command);
    void ArgumentsDone();
    void Send(uint8_t byte) { send_.push_back(byte); }
    void SendCrc(const std::vector<uint8_t>& covered);
    bool Writable(uint16_t address) const;

    unsigned line_;
    std::array<uint8_t, 160> memory_{};
    std::array<uint8_t, 8> rom_{};
    std::array<uint8_t, 8> scratchpad_{};
    uint8_t status_ = 0xff;
    bool absent_ = false;
    unsigned corrupt_crc_in_ = 0;
    bool fail_read_back_ = false;
    bool ignore_status_write_ = false;
    bool drop_copy_ = false;

    State state_ = State::kIdle;
    uint64_t fell_at_ = 0;
    uint64_t pull_from_ = 0;
    uint64_t pull_until_ = 0;
    uint8_t bits_ = 0;
    unsigned bit_count_ = 0;
    uint8_t command_ = 0;
    std::vector<uint8_t> arguments_;
    unsigned arguments_wanted_ = 0;
    unsigned data_offset_ = 0;
    std::deque<uint8_t> send_;
    unsigned send_bit_ = 0;

    std::vector<std::vector<uint8_t>> transactions_;
    std::vector<uint16_t> copies_;
    unsigned not_understood_ = 0;
    unsigned interrupts_on_ = 0;
};

// The one-wire CRC-8 (x^8 + x^5 + x^4 + 1, reflected, initial 0), bit by bit.
uint8_t OneWireCrc8(const uint8_t* bytes, size_t length);

}  // namespace Morvane::Kapi
