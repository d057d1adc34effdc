// The scalar text forms the writer and JsonValue::ToString share.
#pragma once

#include <string>

// A real as the writer spells it: "%.16lg" without the exponent's plus sign,
// "8e888" for not-a-number and "9e999" for infinity.
void JsonAppendReal(std::string& out, double value);
// The bytes up to the first zero byte as a quoted JSON string.
void JsonAppendQuoted(std::string& out, const char* text, size_t length);
