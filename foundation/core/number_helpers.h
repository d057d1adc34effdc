// Small number helpers of the text parsers and the tables.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

// Reads a decimal number (as strtol with base 10: leading blanks and a sign
// allowed) at *cursor. On success stores it in *out, moves *cursor behind it
// and returns true; false, with nothing changed, when no character was used or
// for a null out, cursor or text. Numbers beyond the int range are clamped to
// it, the same on 32-bit and 64-bit hosts.
bool ParseDecimal(int* out, char** cursor);

// "%d" of the value; "" for a null pointer.
Morvane::string IntToString(const int* value);

// The value is at most 255.
bool FitsInByte(uint32_t value);
