#include "foundation/core/ip_addr.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/core/string.h"

namespace {

// The longest dotted quad and its terminator.
char s_format_buffer[sizeof("255.255.255.255")];

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Morvane::string IpAddr::ToString() const {
    return Morvane::string::Format("%u.%u.%u.%u", m_bytes[0], m_bytes[1], m_bytes[2], m_bytes[3]);
}

Morvane::string FormatIpv4(uint32_t address) { return IpAddr(address).ToString(); }

const char* FormatIpv4Static(uint32_t address) {
    IpAddr a(address);
    snprintf(s_format_buffer, sizeof(s_format_buffer), "%u.%u.%u.%u", a.m_bytes[0], a.m_bytes[1],
             a.m_bytes[2], a.m_bytes[3]);
    return s_format_buffer;
}

bool ParseIpv4Cursor(const char** cursor, uint32_t* out) {
    if (!cursor || !*cursor || !out) return false;
    const char* p = *cursor;
    uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.') return false;
            ++p;
        }
        if (!IsDigit(*p)) return false;
        // Reducing at every digit keeps exactly the low 8 bits of the whole
        // run, however long it is.
        uint32_t byte = 0;
        while (IsDigit(*p)) {
            byte = (byte * 10 + static_cast<uint32_t>(*p - '0')) & 0xFF;
            ++p;
        }
        value = value << 8 | byte;
    }
    *out = value;
    *cursor = p;
    return true;
}

bool ParseIpv4(const char* text, uint32_t* out) {
    const char* cursor = text;
    return ParseIpv4Cursor(&cursor, out);
}

bool ParseIpv4(const char* text, IpAddr& out) {
    uint32_t value;
    if (!ParseIpv4(text, &value)) return false;
    out = IpAddr(value);
    return true;
}

Morvane::string IpPortToString(IpAddr address, uint16_t port) {
    return Morvane::string::Format("%u.%u.%u.%u;%u", address.m_bytes[0], address.m_bytes[1],
                                   address.m_bytes[2], address.m_bytes[3],
                                   static_cast<unsigned>(port));
}

bool ParseIpPort(const Morvane::string& text, uint32_t* address, uint16_t* port) {
    if (!address || !port) return false;
    const char* cursor = text.c_str();
    if (*cursor == '\0') return false;
    uint32_t value;
    if (!ParseIpv4Cursor(&cursor, &value)) return false;
    *address = value;
    if (*cursor == '\0') {
        *port = 0;
        return true;
    }
    if (*cursor != ';') return false;
    ++cursor;
    // long long rather than long: the same value, and so the same stored low
    // bits, on the 32-bit board and on 64-bit hosts.
    char* end = nullptr;
    long long number = strtoll(cursor, &end, 0);
    if (end == cursor) return false;
    *port = static_cast<uint16_t>(static_cast<unsigned long long>(number) & 0xFFFF);
    return number >= 0 && number <= 65535;
}
