// The two text forms of a JsonValue. The indented form is a file format that
// another process reads: its layout is fixed byte for byte.
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>

#include "drivers/json/json_text.h"
#include "drivers/json/json_value.h"

namespace {

constexpr char kLineBreak = '\n';
constexpr char kIndentUnit = '\t';

// Appends a value that has no children. Arrays and objects would fall to the default and add
// nothing, so both callers handle those types first.
void AppendScalar(std::string& out, const JsonValue& value) {
    char text[32];
    switch (value.GetType()) {
        case JsonValue::TypeNull:
            out += "null";
            break;
        case JsonValue::TypeBool:
            out += value.BoolData() ? "true" : "false";
            break;
        // As "%llu" and "%lli" would write them.
        case JsonValue::TypeUInt:
            // The longest 64-bit integers, 18446744073709551615 and -9223372036854775808, take 20
            // characters, so 32 are enough and the error code is not looked at. to_chars writes no
            // terminating NUL, so the end pointer marks the length.
            out.append(text, std::to_chars(text, text + sizeof(text), value.UIntData()).ptr);
            break;
        case JsonValue::TypeInt:
            out.append(text, std::to_chars(text, text + sizeof(text), value.IntData()).ptr);
            break;
        case JsonValue::TypeReal:
            JsonAppendReal(out, value.RealData());
            break;
        case JsonValue::TypeString:
            JsonAppendQuoted(out, value.StringData().data(), value.StringData().size());
            break;
        default:
            break;
    }
}

// Writes without any white space and calls itself for each child, so stack use grows with the
// nesting. Members keep their stored order, and empty containers become [] and {}.
void AppendCompact(std::string& out, const JsonValue& value) {
    if (value.GetType() == JsonValue::TypeArray) {
        out.push_back('[');
        bool first = true;
        for (const JsonValue& element : value.ArrayData()->m_elements) {
            // The comma goes before every element but the first, so none is left before the
            // closing bracket.
            if (!first) out.push_back(',');
            first = false;
            AppendCompact(out, element);
        }
        out.push_back(']');
    } else if (value.GetType() == JsonValue::TypeObject) {
        out.push_back('{');
        bool first = true;
        for (const JsonValue::Object::Member& member : value.ObjectData()->m_members) {
            if (!first) out.push_back(',');
            first = false;
            JsonAppendQuoted(out, member.name.data(), member.name.size());
            out.push_back(':');
            AppendCompact(out, member.value);
        }
        out.push_back('}');
    } else {
        AppendScalar(out, value);
    }
}

void AppendNewLine(std::string& out, uint32_t depth) {
    out.push_back(kLineBreak);
    out.append(depth, kIndentUnit);
}

// The caller has already placed the cursor; depth is the indent of the line on which this value
// starts. Children go to depth + 1 and the closing bracket returns to depth. An array holding 1 at
// depth 0 gives a bracket, a line with one tab and the 1, then a bracket with no tab.
void AppendPretty(std::string& out, const JsonValue& value, uint32_t depth) {
    if (value.GetType() == JsonValue::TypeArray) {
        const auto& elements = value.ArrayData()->m_elements;
        out.push_back('[');
        for (size_t i = 0; i < elements.size(); ++i) {
            if (i != 0) out.push_back(',');
            AppendNewLine(out, depth + 1);
            AppendPretty(out, elements[i], depth + 1);
        }
        // An empty array stays on one line with a single space inside, as [ ]. Readers depend on
        // these bytes.
        if (elements.empty()) {
            out.push_back(' ');
        } else {
            AppendNewLine(out, depth);
        }
        out.push_back(']');
    } else if (value.GetType() == JsonValue::TypeObject) {
        const auto& members = value.ObjectData()->m_members;
        out.push_back('{');
        for (size_t i = 0; i < members.size(); ++i) {
            if (i != 0) out.push_back(',');
            AppendNewLine(out, depth + 1);
            JsonAppendQuoted(out, members[i].name.data(), members[i].name.size());
            out += ": ";
            AppendPretty(out, members[i].value, depth + 1);
        }
        // Empty objects follow the same rule and become { }.
        if (members.empty()) {
            out.push_back(' ');
        } else {
            AppendNewLine(out, depth);
        }
        out.push_back('}');
    } else {
        AppendScalar(out, value);
    }
}

}  // namespace

void JsonAppendReal(std::string& out, double value) {
    // JSON has no NaN or infinity, so each gets a fixed text that is still valid number syntax but
    // too large for a double. The sign is kept for infinity and dropped for NaN.
    if (std::isnan(value)) {
        out += "8e888";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-9e999" : "9e999";
        return;
    }
    // The text of "%.16lg": to_chars with a precision writes what printf's %g
    // does, without its cost.
    char text[64];
    // Sixteen significant digits are kept and trailing zeros dropped, so 1.0 is written as 1. The
    // longest result, such as a negative number with a three-digit exponent, is 23 characters,
    // well within the buffer.
    int length = static_cast<int>(
        std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 16).ptr - text);
    // The exponent is written without its plus sign: 1e20, not 1e+20.
    for (int i = std::max(2, length - 4); i <= length - 2; ++i) {
        // The exponent has two or three digits, so a plus can only stand three or four places from
        // the end. For 1e+20 the length is 5, i starts at 2 and finds it there, and the tail moves
        // left to give 1e20. A negative exponent keeps its minus, as in 1e-07.
        if (text[i] == '+') {
            memmove(text + i, text + i + 1, static_cast<size_t>(length - i));
            --length;
            break;
        }
    }
    out.append(text, static_cast<size_t>(length));
}

// Reads up to length bytes but stops at the first NUL, so the text needs no terminator and nothing
// after a NUL is written.
void JsonAppendQuoted(std::string& out, const char* text, size_t length) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const char* end = text + length;
    for (const char* p = text; p < end && *p != '\0';) {
        // The run of bytes written as they are, in one piece.
        const char* run = p;
        while (p < end) {
            // The cast to unsigned matters: where char is signed, UTF-8 bytes from 0x80 up would
            // be negative and be taken for control characters. As it is, they are copied
            // unchanged.
            const uint8_t c = static_cast<uint8_t>(*p);
            if (c < 0x20 || c == '"' || c == '\\') break;
            ++p;
        }
        out.append(run, p);
        // The inner loop also breaks on NUL, as it is below 0x20. Testing for it here ends the
        // text before the switch could write it as an escape.
        if (p == end || *p == '\0') break;
        const uint8_t c = static_cast<uint8_t>(*p++);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
                break;
        }
    }
    out.push_back('"');
}

std::string JsonQuoteText(const char* text) {
    std::string out;
    // A null pointer gives the same two quotes as an empty string, and strlen is never called on
    // it.
    if (text) {
        JsonAppendQuoted(out, text, strlen(text));
    } else {
        out = "\"\"";
    }
    return out;
}

std::string JsonValue::ToCompactText() const {
    std::string out;
    AppendCompact(out, *this);
    return out;
}

// The whole text is built in memory before the stream receives any of it.
void JsonValue::WriteCompact(std::ostream& out) const { out << ToCompactText(); }

std::string JsonValue::ToPrettyText() const {
    std::string out;
    // Depth 0 puts the root's closing bracket at the start of its line. No line break follows it.
    AppendPretty(out, *this, 0);
    return out;
}

void JsonValue::WritePretty(std::ostream& out) const { out << ToPrettyText(); }
