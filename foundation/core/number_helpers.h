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

// A non-empty word of decimal digits alone (no sign, no blank); false for null.
bool IsDecimalWord(const char* text);

// The value is at most 255.
bool FitsInByte(uint32_t value);

// The register-field and console-argument conversions, as the board's C library
// makes them with its 32-bit long: scanf skips leading blanks, takes an
// optional sign and as many digits as follow; a magnitude out of range is
// clamped (signed) or gives 0xFFFFFFFF (unsigned), and a negative number read
// unsigned wraps modulo 2^32. Each answers false, its output untouched, when no
// number was read or a pointer is null.

// "%lu" (base 10) or "%lx" (base 16, "0x" prefix allowed) of a 32-bit unsigned long.
bool ScanUnsigned32(const char* text, int base, uint32_t* out);

// With "0x" (any case) anywhere in the text, the text from its third character
// is read as "%x"; otherwise as a signed decimal ("%ld").
bool ParseLongValue(const char* text, int32_t& out);
// As ParseLongValue; the decimal case is "%d", the same on a 32-bit board.
bool ParseIntValue(const char* text, int32_t& out);
// "%lf" read one number.
bool ParseDoubleValue(const char* text, double& out);
// The two's-complement value of a field `width` bits wide (32: unchanged).
int32_t SignExtendField(uint32_t value, uint32_t width);

// The index of the highest set bit of the value; 28 (one past the highest
// MODCOD index) for 0.
uint32_t IndexOfTopBit(uint32_t value);
