#include "foundation/core/number_helpers.h"

#include <climits>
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

bool FitsInByte(uint32_t value) { return value <= 255; }
