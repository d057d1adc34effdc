// Sequences of AddOption calls building a reply message, and GetOption over
// what they built and over the input itself.
//
// Byte 0, bit 0: the option area starts as the next 308 input bytes (an
// arbitrary, perhaps marker-less area) instead of a lone end marker. The rest
// is records of code (1 byte), length (2 bytes, big-endian, so lengths past
// 255 are tried too) and as many data bytes as the length names, short at the
// input's end (zeros then).
//
// Checks that an accepted option stands at the old end marker's place with
// its length, data and a new end marker behind it, all within the 548
// bytes; that a refused one leaves the message as it was; that the fixed
// fields never change; and that GetOption finds, within the message, every
// option accepted on a clean start whose code was not added before.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/dhcp/dhcp_message.h"

namespace {

using namespace Morvane;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The end marker's offset, walked as AddOption documents; 548 when none.
uint32_t EndOf(const uint8_t* message) {
    uint32_t at = kDhcpOptions;
    while (at < kDhcpMessageSize && message[at] != kDhcpOptEnd) {
        if (message[at] == kDhcpOptPad)
            ++at;
        else if (at + 1 < kDhcpMessageSize)
            at += 2 + message[at + 1];
        else
            return kDhcpMessageSize;
    }
    return at < kDhcpMessageSize ? at : kDhcpMessageSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as a received message of its own length.
    std::vector<uint8_t> received(data, data + size);
    for (int code = 0; code <= 256; code += 1) {
        const uint8_t* found =
            GetOption(received.data(), code, static_cast<uint32_t>(received.size()));
        if (found != nullptr) {
            Check(found >= received.data() + kDhcpOptions + 2);
            Check(found + found[-1] <= received.data() + received.size());
            Check(found[-2] == code);
        }
    }
    if (size == 0) return 0;

    std::vector<uint8_t> message(kDhcpMessageSize, 0);
    for (uint32_t i = 0; i < kDhcpOptions; ++i) message[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> fixed(message.begin(), message.begin() + kDhcpOptions);
    size_t at = 1;
    const bool clean = (data[0] & 1) == 0;
    if (clean) {
        message[kDhcpOptions] = kDhcpOptEnd;
    } else {
        for (uint32_t i = kDhcpOptions; i < kDhcpMessageSize && at < size; ++i)
            message[i] = data[at++];
    }

    bool seen[256] = {};
    while (at + 3 <= size) {
        const int code = data[at];
        const int length = data[at + 1] << 8 | data[at + 2];
        at += 3;
        uint8_t payload[512] = {};
        const size_t take = length < 512 ? size_t(length) : 512;
        for (size_t i = 0; i < take && at < size; ++i) payload[i] = data[at++];

        const std::vector<uint8_t> before = message;
        const uint32_t end = EndOf(message.data());
        const bool added = AddOption(message.data(), code, length, payload);
        Check(std::memcmp(message.data(), fixed.data(), kDhcpOptions) == 0);
        if (!added) {
            Check(message == before);
            continue;
        }
        Check(end < kDhcpMessageSize && length <= 255);
        Check(message[end] == code);
        if (code == kDhcpOptEnd) {
            Check(message == before);
            continue;
        }
        uint32_t marker = end + 1;
        if (code != kDhcpOptPad) {
            Check(message[end + 1] == length);
            Check(std::memcmp(&message[end + 2], payload, size_t(length)) == 0);
            marker = end + 2 + uint32_t(length);
        }
        Check(marker < kDhcpMessageSize && message[marker] == kDhcpOptEnd);
        Check(EndOf(message.data()) == marker);
        Check(std::memcmp(message.data(), before.data(), end) == 0);
        if (clean && code != kDhcpOptPad && !seen[code]) {
            const uint8_t* found = GetOption(message.data(), code, kDhcpMessageSize);
            Check(found == message.data() + end + 2);
            seen[code] = true;
        }
    }
    return 0;
}
