/*
 * Prints interval bounds as decimal, hexadecimal, dotted-quad, boolean or MAC text, and defines
 * the object whose address 128-bit intervals carry.
 */
#include "qos/classify/interval.h"

#include "foundation/core/ip_addr.h"
#include "net/ipv4/mac_text.h"

namespace Morvane {

const UInt128 kUInt128Type;

string UInt32::ToString(uint32_t value) const { return string::Format("%u", value); }

string UInt32::ToHexString(uint32_t value) const { return string::Format("0X%X", value); }

string IPv4UtilOp::ToString(uint32_t value) const { return FormatIpv4(value); }

string BoolUtilOp::ToString(uint32_t value) const { return value != 0 ? "true" : "false"; }

string UInt64::ToString(uint64_t value) const {
    uint8_t mac[6];
    // Highest byte first: 0x001122334455 yields 00, 11, 22, 33, 44, 55; bits 48 to 63 are dropped.
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(value >> (40 - 8 * i));
    char text[24];
    return FormatMacAddress(text, sizeof text, mac, 0);
}

string UInt64::ToHexString(uint64_t value) const { return ToString(value); }

}  // namespace Morvane
