// General text and number helpers used by the option parsers, the DHCP server
// and the console code.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

// Every character of prefix equals the one at the same place of text, both
// lower-cased; the empty (or null) prefix matches everything.
bool PrefixMatchNoCase(const char* prefix, const char* text);

// A copy without leading and trailing tab, space, CR and LF; the argument is
// not changed.
Morvane::string TrimWhitespace(const Morvane::string& text);
// The same blanks cut from the ends of [*begin, *end) by moving the bounds,
// for a caller that would only copy the text to trim it.
void TrimBlanks(const char** begin, const char** end);

// Puts a carriage return before every line feed; the text stays as it was if
// the longer buffer cannot be had.
void ExpandNewlines(Morvane::string& text);

// The hexadecimal value (either case) of the character under the cursor, 0 for
// any other character; moves the cursor on by one, except at the terminator,
// which it never passes.
uint8_t HexDigitValue(const char** cursor);
// Two digits, the first the high nibble.
uint8_t HexByteValue(const char** cursor);

// Each pair of characters becomes one byte, a character that is no hexadecimal
// digit counting as 0; a single last character becomes a byte of its own
// value. out has room for (strlen(text) + 1) / 2 bytes.
void HexToBytes(uint8_t* out, const char* text);

// coefficients[count-1] x^(count-1) + ... + coefficients[0] by Horner's rule;
// 0 when there are no coefficients.
float EvalPolynomial(int count, const float coefficients[], int x);

// Calendar time in seconds; a negative time reads as 0.
uint32_t NowSeconds();
