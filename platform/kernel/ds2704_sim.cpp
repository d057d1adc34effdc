#include "platform/kernel/ds2704_sim.h"

namespace Morvane::Kapi {

namespace {

// The device's windows, in microseconds of the processor's low time.
constexpr uint64_t kResetMin = 480;
constexpr uint64_t kResetMax = 960;
constexpr uint64_t kShortSlotMax = 15;  // a 1 written, or a read slot
constexpr uint64_t kZeroMin = 60;
constexpr uint64_t kZeroMax = 120;
// The presence pulse after a reset, and how long a 0 sent is held.
constexpr uint64_t kPresenceWait = 15;
constexpr uint64_t kPresenceLength = 120;
constexpr uint64_t kZeroHold = 30;

}  // namespace

uint8_t OneWireCrc8(const uint8_t* bytes, size_t length) {
    uint8_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        uint8_t byte = bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ byte) & 1) != 0;
            crc >>= 1;
            if (mix) crc ^= 0x8c;
            byte >>= 1;
        }
    }
    return crc;
}

Ds2704::Ds2704(unsigned line) : line_(line) { WireGpio(line_, this); }

Ds2704::~Ds2704() { UnwireGpio(line_, this); }

void Ds2704::ClearRecords() {
    transactions_.clear();
    copies_.clear();
    not_understood_ = 0;
    interrupts_on_ = 0;
}

bool Ds2704::PullsLow(uint64_t now_us) {
    if (IrqDepth() == 0) ++interrupts_on_;
    return !absent_ && now_us >= pull_from_ && now_us < pull_until_;
}

void Ds2704::Driven(bool low, uint64_t now_us) {
    if (IrqDepth() == 0) ++interrupts_on_;
    if (absent_) return;
    if (low) {
        fell_at_ = now_us;
        // A 0 the device sends holds the line low through the master's sample.
        if (state_ == State::kSend && !send_.empty() && !((send_.front() >> send_bit_) & 1)) {
            pull_from_ = now_us;
            pull_until_ = now_us + kZeroHold;
        }
        return;
    }
    const uint64_t low_time = now_us - fell_at_;
    const bool short_slot = low_time >= 1 && low_time < kShortSlotMax;
    const bool zero_slot = low_time >= kZeroMin && low_time <= kZeroMax;
    if (low_time >= kResetMin && low_time <= kResetMax) {
        OnReset(now_us);
    } else if (!short_slot && !zero_slot) {
        ++not_understood_;
        if (state_ != State::kIdle) state_ = State::kLost;
    } else if (state_ != State::kIdle && state_ != State::kLost) {
        OnSlot(short_slot);
    }
}

void Ds2704::OnReset(uint64_t released_at) {
    pull_from_ = released_at + kPresenceWait;
    pull_until_ = pull_from_ + kPresenceLength;
    state_ = State::kRomCommand;
    bits_ = 0;
    bit_count_ = 0;
    send_.clear();
    send_bit_ = 0;
    arguments_.clear();
    transactions_.emplace_back();
}

void Ds2704::OnSlot(bool bit) {
    if (state_ == State::kSend) {
        if (!bit) {  // the master wrote while the device was to send
            ++not_understood_;
            state_ = State::kLost;
            return;
        }
        if (send_.empty()) return;  // past the answer: the released line reads ones
        if (++send_bit_ == 8) {
            send_.pop_front();
            send_bit_ = 0;
        }
        return;
    }
    bits_ |= static_cast<uint8_t>(bit ? 1 : 0) << bit_count_;
    if (++bit_count_ < 8) return;
    const uint8_t byte = bits_;
    bits_ = 0;
    bit_count_ = 0;
    transactions_.back().push_back(byte);
    OnByte(byte);
}

void Ds2704::OnByte(uint8_t byte) {
    switch (state_) {
        case State::kRomCommand:
            if (byte == 0x33) {
                for (uint8_t b : rom_) Send(b);
                state_ = State::kSend;
            } else if (byte == 0xcc) {
                state_ = State::kFunction;
            } else {
                state_ = State::kLost;
            }
            return;
        case State::kFunction:
            StartCommand(byte);
            return;
        case State::kArguments:
            arguments_.push_back(byte);
            if (arguments_.size() == arguments_wanted_) ArgumentsDone();
            return;
        case State::kData:
            // Write Scratchpad: data at the offset; past the pad it is lost.
            if (data_offset_ < scratchpad_.size()) scratchpad_[data_offset_] = byte;
            ++data_offset_;
            return;
        default:
            return;
    }
}

void Ds2704::StartCommand(uint8_t command) {
    command_ = command;
    arguments_.clear();
    switch (command) {
        case 0x65:  // Read Memory: address low, high
        case 0xaa:  // Read Status: two zeros
        case 0x48:  // Copy Scratchpad: address low, high
            arguments_wanted_ = 2;
            break;
        case 0x6c:  // Write Scratchpad: offset, then data
        case 0x69:  // Read Scratchpad: offset
        case 0x55:  // Write Status: value
            arguments_wanted_ = 1;
            break;
        default:
            state_ = State::kLost;
            return;
    }
    state_ = State::kArguments;
}

void Ds2704::SendCrc(const std::vector<uint8_t>& covered) {
    uint8_t crc = OneWireCrc8(covered.data(), covered.size());
    if (corrupt_crc_in_ && --corrupt_crc_in_ == 0) crc ^= 0x5a;
    Send(crc);
}

bool Ds2704::Writable(uint16_t address) const {
    if (address >= 128) return (status_ & kOtpWritable) != 0;
    if (address >= 64 && address < 96) return (status_ & kRfLockWritable) != 0;
    return (status_ & kMainWritable) != 0;
}

void Ds2704::ArgumentsDone() {
    const uint16_t address =
        static_cast<uint16_t>(arguments_[0] | (arguments_.size() > 1 ? arguments_[1] << 8 : 0));
    switch (command_) {
        case 0x65: {
            SendCrc({command_, arguments_[0], arguments_[1]});
            std::vector<uint8_t> data;
            for (unsigned a = address; a < memory_.size(); ++a) data.push_back(memory_[a]);
            for (uint8_t b : data) Send(b);
            SendCrc(data);
            state_ = State::kSend;
            return;
        }
        case 0xaa:
            SendCrc({command_, arguments_[0], arguments_[1]});
            Send(status_);
            state_ = State::kSend;
            return;
        case 0x6c:
            data_offset_ = arguments_[0];
            state_ = State::kData;
            return;
        case 0x69: {
            bool first = true;
            for (unsigned i = arguments_[0]; i < scratchpad_.size(); ++i, first = false) {
                uint8_t b = scratchpad_[i];
                if (first && fail_read_back_) {
                    b ^= 0xff;
                    fail_read_back_ = false;
                }
                Send(b);
            }
            state_ = State::kSend;
            return;
        }
        case 0x48: {
            const uint16_t block = address & ~uint16_t{7};
            if (drop_copy_) {
                drop_copy_ = false;
            } else if (block < memory_.size() && Writable(block)) {
                for (unsigned i = 0; i < scratchpad_.size(); ++i)
                    memory_[block + i] = scratchpad_[i];
                copies_.push_back(block);
            }
            state_ = State::kIdle;
            return;
        }
        case 0x55:
            if (ignore_status_write_)
                ignore_status_write_ = false;
            else
                status_ &= arguments_[0];  // bits only ever clear
            state_ = State::kIdle;
            return;
        default:
            state_ = State::kLost;
    }
}

}  // namespace Morvane::Kapi
