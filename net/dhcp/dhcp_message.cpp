#include "net/dhcp/dhcp_message.h"

#include <cstdarg>

#include "foundation/core/console_output.h"

namespace Morvane {

int32_t DhcpDebugLevel = -1;

void DhcpTrace(int32_t level, const char* fmt, ...) {
    if (DhcpDebugLevel < level) return;
    va_list args;
    va_start(args, fmt);
    ConsoleVPrintf(fmt, args);
    va_end(args);
}

const char* DhcpMessageTypeName(int type) {
    static const char* const kNames[] = {"DISCOVER", "OFFER", "REQUEST", "DECLINE",
                                         "ACK",      "NAK",   "RELEASE"};
    if (type < kDhcpDiscover || type > kDhcpRelease) return "UNKNOWN";
    return kNames[type - 1];
}

const uint8_t* GetOption(const uint8_t* message, int code, uint32_t length) {
    if (code < 0 || code > 255) {
        DhcpTrace(4, "Invalid option code %d passed to GetOption\n", code);
        return nullptr;
    }
    uint32_t offset = kDhcpOptions;
    // The offset is tested before each byte is read: a message that ends
    // inside an option (or without an end marker) is never read past.
    while (offset < length) {
        const uint8_t byte = message[offset];
        if (byte == kDhcpOptEnd) return nullptr;
        if (byte == kDhcpOptPad) {
            ++offset;
            continue;
        }
        if (offset + 1 >= length) break;
        const uint32_t size = message[offset + 1];
        if (byte == code) {
            if (offset + 2 + size <= length) return message + offset + 2;
            break;
        }
        offset += 2 + size;
    }
    DhcpTrace(4, "GetOption(%d,%u): Failed to retrieve option\n", code, length);
    return nullptr;
}

bool AddOption(uint8_t* message, int code, int length, const void* data) {
    if (code < 0 || code > 255 || length < 0 || length > 255) return false;
    uint32_t end = kDhcpOptions;
    while (end < kDhcpMessageSize && message[end] != kDhcpOptEnd) {
        if (message[end] == kDhcpOptPad) {
            ++end;
        } else if (end + 1 < kDhcpMessageSize) {
            end += 2 + message[end + 1];
        } else {
            end = kDhcpMessageSize;
        }
    }
    uint32_t needed = 1;  // the end marker
    if (code == kDhcpOptPad) {
        needed = 2;
    } else if (code != kDhcpOptEnd) {
        needed = 2 + static_cast<uint32_t>(length) + 1;
    }
    if (end >= kDhcpMessageSize || needed > kDhcpMessageSize - end) return false;
    message[end] = static_cast<uint8_t>(code);
    if (code == kDhcpOptEnd) return true;
    if (code != kDhcpOptPad) {
        message[end + 1] = static_cast<uint8_t>(length);
        if (length > 0) std::memcpy(message + end + 2, data, static_cast<size_t>(length));
        end += 2 + static_cast<uint32_t>(length);
    } else {
        end += 1;
    }
    message[end] = kDhcpOptEnd;
    return true;
}

DhcpHwAddr DhcpHwAddrOfMac(const uint8_t mac[6]) {
    DhcpHwAddr hw;
    std::memcpy(hw.m_bytes, mac, 6);
    return hw;
}

}  // namespace Morvane
