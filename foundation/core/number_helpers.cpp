#include "foundation/core/number_helpers.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

bool ParseDecimal(int* out, char** cursor) {
    if (!out || !cursor || !*cursor) return false;
    char* end = *cursor;
    long value = std::strtol(*cursor, &end, 10);
    if (end == *cursor) return false;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    *out = static_cast<int>(value);
    *cursor = end;
    return true;
}

Morvane::string IntToString(const int* value) {
    if (!value) return Morvane::string();
    return Morvane::string::Format("%d", *value);
}

bool IsDecimalWord(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

bool FitsInByte(uint32_t value) { return value <= 255; }

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The sign and the magnitude, saturated just above 2^32 so that both 32-bit
// conversions can tell an overflow. False when no digit was read.
bool ScanMagnitude(const char* text, int base, bool* negative, uint64_t* magnitude) {
    if (!text) return false;
    while (IsBlank(*text)) ++text;
    *negative = false;
    if (*text == '+' || *text == '-') {
        *negative = *text == '-';
        ++text;
    }
    if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // "0x" with no hex digit after it is the number 0 followed by an 'x'.
        if (DigitValue(text[2]) >= 16) {
            *magnitude = 0;
            return true;
        }
        text += 2;
    }
    if (DigitValue(*text) >= base) return false;
    uint64_t value = 0;
    constexpr uint64_t kCap = uint64_t{1} << 33;
    for (; DigitValue(*text) < base; ++text) {
        value = value * base + DigitValue(*text);
        if (value > kCap) value = kCap;
    }
    *magnitude = value;
    return true;
}

bool ScanSigned32(const char* text, int base, int32_t* out) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!out || !ScanMagnitude(text, base, &negative, &magnitude)) return false;
    if (negative) {
        *out = magnitude > uint64_t{INT32_MAX} + 1
                   ? INT32_MIN
                   : static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    } else {
        *out = magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
    }
    return true;
}

}  // namespace

bool ScanUnsigned32(const char* text, int base, uint32_t* out) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!out || !ScanMagnitude(text, base, &negative, &magnitude)) return false;
    if (magnitude > UINT32_MAX) {
        *out = UINT32_MAX;
    } else {
        uint32_t value = static_cast<uint32_t>(magnitude);
        *out = negative ? 0u - value : value;
    }
    return true;
}

namespace {

bool HasHexPrefixInside(const char* text) {
    for (const char* p = text; p[0] && p[1]; ++p) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return true;
    }
    return false;
}

bool ParseValue(const char* text, int32_t& out) {
    if (!text) return false;
    if (HasHexPrefixInside(text)) {
        // From the third character whatever stands there: the board reads so.
        uint32_t value = 0;
        if (!ScanUnsigned32(text + 2, 16, &value)) return false;
        out = static_cast<int32_t>(value);
        return true;
    }
    return ScanSigned32(text, 10, &out);
}

}  // namespace

bool ParseLongValue(const char* text, int32_t& out) { return ParseValue(text, out); }

bool ParseIntValue(const char* text, int32_t& out) { return ParseValue(text, out); }

bool ParseDoubleValue(const char* text, double& out) {
    if (!text) return false;
    return std::sscanf(text, "%lf", &out) == 1;
}

int32_t SignExtendField(uint32_t value, uint32_t width) {
    if (width == 0 || width >= 32) return static_cast<int32_t>(value);
    int64_t top = int64_t{1} << (width - 1);
    int64_t signed_value = static_cast<int32_t>(value);
    if (signed_value >= top) return static_cast<int32_t>(signed_value - (top << 1));
    return static_cast<int32_t>(value);
}

uint32_t IndexOfTopBit(uint32_t value) {
    if (value == 0) return 28;
    return 31 - static_cast<uint32_t>(__builtin_clz(value));
}
