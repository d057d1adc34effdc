/*
 * Reads JSON by recursive descent over a byte pointer and a count that move together. ParseValue
 * picks a reader by the first byte, and ParseArray and ParseObject call it again for what they
 * hold, with m_depth bounding the recursion. ParseString and the container readers start after
 * their opening byte, while ParseNumber needs the position on the sign or first digit. Errors are
 * thrown from wherever they are met and nothing is undone, so each Parse call uses a parser of its
 * own and accepts the value only if the text is used up.
 */
#include "drivers/json/json_parser.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// 10^0 to 10^19, and (2^64 - 1) / 10^k rounded down.
constexpr uint64_t kPow10[20] = {1ULL,
                                 10ULL,
                                 100ULL,
                                 1000ULL,
                                 10000ULL,
                                 100000ULL,
                                 1000000ULL,
                                 10000000ULL,
                                 100000000ULL,
                                 1000000000ULL,
                                 10000000000ULL,
                                 100000000000ULL,
                                 1000000000000ULL,
                                 10000000000000ULL,
                                 100000000000000ULL,
                                 1000000000000000ULL,
                                 10000000000000000ULL,
                                 100000000000000000ULL,
                                 1000000000000000000ULL,
                                 10000000000000000000ULL};
// Entry k is the largest mantissa that can be multiplied by 10^k within 64 bits: at k = 19 it is
// 1, since 10^19 fits and 2 * 10^19 does not.
constexpr uint64_t kLimit[20] = {18446744073709551615ULL,
                                 1844674407370955161ULL,
                                 184467440737095516ULL,
                                 18446744073709551ULL,
                                 1844674407370955ULL,
                                 184467440737095ULL,
                                 18446744073709ULL,
                                 1844674407370ULL,
                                 184467440737ULL,
                                 18446744073ULL,
                                 1844674407ULL,
                                 184467440ULL,
                                 18446744ULL,
                                 1844674ULL,
                                 184467ULL,
                                 18446ULL,
                                 1844ULL,
                                 184ULL,
                                 18ULL,
                                 1ULL};
constexpr uint64_t kTwoTo63 = 9223372036854775808ULL;
// The exponent digits saturate here: enough for every double, and no digit
// string can overflow the count.
constexpr int64_t kMaxExponentDigits = 999;

bool IsBlank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A magnitude up to 2^63 with the sign applied by the kind rule.
JsonValue Negated(uint64_t magnitude) {
    if (magnitude == 0) return JsonValue(uint64_t{0});
    // Taking 1 off before the cast lets 2^63 through: it becomes -(2^63 - 1) - 1, the smallest
    // int64_t, with no signed overflow.
    return JsonValue(-static_cast<int64_t>(magnitude - 1) - 1);
}

// Four hex digits give at most 0xFFFF, so three bytes suffice. 0x20AC becomes 0xE0 | 2, 0x80 |
// 0x02, 0x80 | 0x2C, that is E2 82 AC.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

JsonParser::JsonParser(const char* text, int32_t remaining)
    : m_position(text ? text : ""), m_remaining(text ? remaining : 0) {}

JsonParser::~JsonParser() = default;

uint8_t JsonParser::ReadByte() {
    if (AtEnd()) throw JsonParseException();
    --m_remaining;
    return static_cast<uint8_t>(*m_position++);
}

void JsonParser::SkipBlanksAndComments() {
    for (;;) {
        while (!AtEnd() && IsBlank(static_cast<uint8_t>(*m_position))) {
            ++m_position;
            --m_remaining;
        }
        // A comment needs two bytes to open. A lone slash stays unread, and the caller then
        // refuses it.
        if (m_remaining < 2 || *m_position != '/') return;
        if (m_position[1] == '/') {
            m_position += 2;
            m_remaining -= 2;
            // The end of the text closes a line comment too. Of a CR LF pair the LF is left, and
            // the next pass skips it as a blank.
            while (!AtEnd()) {
                const uint8_t c = ReadByte();
                if (c == '\n' || c == '\r') break;
            }
        } else if (m_position[1] == '*') {
            m_position += 2;
            m_remaining -= 2;
            for (;;) {
                if (ReadByte() != '*') continue;
                if (AtEnd()) throw JsonParseException();
                if (*m_position == '/') {
                    ReadByte();
                    break;
                }
            }
        } else {
            return;
        }
    }
}

// The caller has read the first letter. What follows the word is not checked: in truex the x is
// left for the caller to refuse.
void JsonParser::ExpectLetters(const char* letters) {
    for (; *letters; ++letters) {
        if (ReadByte() != static_cast<uint8_t>(*letters)) throw JsonParseException();
    }
}

JsonValue JsonParser::ParseValue() {
    SkipBlanksAndComments();
    const uint8_t c = ReadByte();
    switch (c) {
        case '"':
        case '\'':
            return JsonValue(ParseString(c));
        case '[':
            return ParseArray();
        case '{':
            return ParseObject();
        case 't':
            ExpectLetters("rue");
            return JsonValue(true);
        case 'f':
            ExpectLetters("alse");
            return JsonValue(false);
        case 'n':
            ExpectLetters("ull");
            return JsonValue();
        case '+':
        case '-':
            StepBack();
            return ParseNumber();
        default:
            if (IsDigit(c)) {
                StepBack();
                return ParseNumber();
            }
            throw JsonParseException();
    }
}

JsonValue JsonParser::ParseArray() {
    if (++m_depth > kMaxDepth) throw JsonParseException();
    JsonValue array(JsonValue::TypeArray);
    std::vector<JsonValue>& elements = array.OwnElements();
    for (;;) {
        SkipBlanksAndComments();
        // Looking for the bracket before each element accepts both [] and [1,], while the comma in
        // [,] goes to ParseValue and is refused there.
        if (ReadByte() == ']') break;
        StepBack();
        elements.push_back(ParseValue());
        SkipBlanksAndComments();
        const uint8_t c = ReadByte();
        if (c == ']') break;
        if (c != ',') throw JsonParseException();
    }
    --m_depth;
    return array;
}

JsonValue JsonParser::ParseObject() {
    if (++m_depth > kMaxDepth) throw JsonParseException();
    JsonValue object(JsonValue::TypeObject);
    // Members are appended as read and the name order is sorted once at the
    // end, which also gives a repeated name its first place and last value.
    JsonValue::Object& members = object.OwnObject();
    for (;;) {
        SkipBlanksAndComments();
        uint8_t c = ReadByte();
        if (c == '}') break;
        if (c != '"' && c != '\'') throw JsonParseException();
        // String values set this flag as well, so it is cleared just before each name.
        m_zero_escaped = false;
        std::string name = ParseString(c);
        // A name ends at its first zero byte, which only a \u escape can give.
        if (m_zero_escaped) name.resize(strlen(name.c_str()));
        SkipBlanksAndComments();
        if (ReadByte() != ':') throw JsonParseException();
        // The name is already cut to length here, as ParseValue may set the flag again. If it
        // throws, no member is added.
        members.m_members.push_back(JsonValue::Object::Member{std::move(name), ParseValue()});
        SkipBlanksAndComments();
        c = ReadByte();
        if (c == '}') break;
        if (c != ',') throw JsonParseException();
    }
    members.SortNames();
    --m_depth;
    return object;
}

std::string JsonParser::ParseString(uint8_t quote) {
    std::string text;
    for (;;) {
        // The plain run up to the next quote, backslash or end, in one piece.
        const char* start = m_position;
        // Bytes are copied as they stand, control bytes and the other kind of quote included. A
        // stop at a zero byte or the end makes the ReadByte below throw, so an unclosed string is
        // an error.
        while (m_remaining > 0) {
            const uint8_t c = static_cast<uint8_t>(*m_position);
            if (c == quote || c == '\\' || c == '\0') break;
            ++m_position;
            --m_remaining;
        }
        text.append(start, m_position);
        const uint8_t c = ReadByte();
        if (c == quote) return text;
        // A backslash: the only other byte the run stops at that can be read.
        const uint8_t escape = ReadByte();
        switch (escape) {
            case '"':
            case '\'':
            case '/':
            case '\\':
                text.push_back(static_cast<char>(escape));
                break;
            case 'b':
                text.push_back('\b');
                break;
            case 'f':
                text.push_back('\f');
                break;
            case 'n':
                text.push_back('\n');
                break;
            case 'r':
                text.push_back('\r');
                break;
            case 't':
                text.push_back('\t');
                break;
            case 'u': {
                uint32_t code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = HexDigit(ReadByte());
                    if (digit < 0) throw JsonParseException();
                    code = (code << 4) | static_cast<uint32_t>(digit);
                }
                if (code == 0) m_zero_escaped = true;
                AppendUtf8(text, code);
                break;
            }
            default:
                throw JsonParseException();
        }
    }
}

JsonValue JsonParser::ParseNumber() {
    bool minus = false;
    if (!AtEnd() && (*m_position == '+' || *m_position == '-')) minus = ReadByte() == '-';

    if (m_remaining >= 2 && m_position[0] == '0' &&
        (m_position[1] == 'x' || m_position[1] == 'X')) {
        m_position += 2;
        m_remaining -= 2;
        uint64_t value = 0;
        while (!AtEnd()) {
            const int digit = HexDigit(static_cast<uint8_t>(*m_position));
            if (digit < 0) break;
            // Bits above 64 fall out at the top, so 0x10000000000000001 reads as 1.
            value = (value << 4) | static_cast<uint64_t>(digit);
            ReadByte();
        }
        if (!minus) return JsonValue(value);
        // Unsigned subtraction wraps instead of overflowing: for -0x10 it gives 2^64 - 16, which
        // as int64_t is -16.
        return JsonValue(static_cast<int64_t>(0 - value));
    }

    // Below this bound one more digit always fits: at most (kBound - 1) * 10 + 9, which is under
    // 2^64.
    constexpr uint64_t kBound = UINT64_MAX / 10;
    uint64_t mantissa = 0;
    int64_t scale = 0;
    bool point = false;
    bool lost = false;
    while (!AtEnd()) {
        const uint8_t c = static_cast<uint8_t>(*m_position);
        if (IsDigit(c)) {
            if (mantissa < kBound) {
                mantissa = mantissa * 10 + (c - '0');
                if (point) --scale;
            } else {
                // A digit that no longer fits before the point still counts as a power of ten;
                // after the point it can be dropped without touching the scale. Dropped zeros keep
                // the number exact, any other digit sets lost.
                if (!point) ++scale;
                if (c != '0') lost = true;
            }
        } else if (c == '.') {
            if (point) throw JsonParseException();
            point = true;
        } else {
            break;
        }
        ReadByte();
    }

    int64_t digits = 0;
    bool exponent_minus = false;
    if (!AtEnd()) {
        uint8_t c = ReadByte();
        if (c == 'e' || c == 'E') {
            c = ReadByte();
            if (c == '+' || c == '-') {
                exponent_minus = c == '-';
                ReadByte();
            }
            // One byte must follow the e and its sign, but it need not be a digit: [1e] reads as
            // [1], while 1e at the end throws.
            StepBack();
            while (!AtEnd() && IsDigit(static_cast<uint8_t>(*m_position))) {
                digits = std::min(kMaxExponentDigits, digits * 10 + (ReadByte() - '0'));
            }
        } else {
            StepBack();
        }
    }
    // For 1.5e1 the mantissa is 15, the scale -1 and the digits 1, so e is 0 and the value the
    // integer 15.
    const int64_t e = exponent_minus ? scale - digits : scale + digits;

    if (!lost) {
        if (e < 0 && e >= -19) {
            const uint64_t divisor = kPow10[-e];
            // 100e-2 divides evenly and gives the integer 1; 2.50 is 250 / 100 with 50 over and
            // goes on to the real path.
            if (mantissa % divisor == 0) {
                const uint64_t value = mantissa / divisor;
                return minus ? Negated(value) : JsonValue(value);
            }
        } else if (e >= 0 && e <= 19) {
            if (!minus && mantissa <= kLimit[e]) return JsonValue(mantissa * kPow10[e]);
            // 2^63 is the largest magnitude a negative integer has, and 10^19 already exceeds it,
            // hence 18.
            if (minus && e <= 18 && mantissa <= kTwoTo63 / kPow10[e])
                return Negated(mantissa * kPow10[e]);
        } else if (mantissa == 0) {
            return JsonValue(uint64_t{0});
        }
    }

    double magnitude;
    if (e >= 309) {
        magnitude = std::numeric_limits<double>::infinity();
    } else {
        int64_t f = e;
        // Beyond 290 either way the power is taken 20 nearer to zero and the rest applied last.
        // For 2.2250738585072014e-308 e is -324, where 10^e itself would underflow to 0, but
        // 10^-304 is a normal double.
        if (e < -290) f += 20;
        if (e > 290) f -= 20;
        const double p = std::pow(10.0, static_cast<double>(f));
        if (mantissa < 100000) {
            magnitude = static_cast<double>(mantissa) * p;
        } else {
            // A 64-bit mantissa can exceed the 53 bits of a double, so it is converted in two
            // parts that each fit. 123456.789 is 1234 * 100 + 56789 * 0.001.
            magnitude = static_cast<double>(mantissa / 100000) * (p * 100000.0) +
                        static_cast<double>(mantissa % 100000) * p;
        }
        if (e < -290) magnitude *= 1e-20;
        if (e > 290) magnitude *= 1e20;
    }
    return JsonValue(minus ? -magnitude : magnitude);
}

JsonValue JsonParser::Parse(const char* text) {
    JsonParser parser(text, INT32_MAX);
    JsonValue value = parser.ParseValue();
    parser.SkipBlanksAndComments();
    if (!parser.AtEnd()) throw JsonParseException();
    return value;
}

JsonValue JsonParser::Parse(const char* text, size_t length) {
    // The count is 32 bits wide; a longer text could not be read to its end.
    if (length > static_cast<size_t>(INT32_MAX)) throw JsonParseException();
    JsonParser parser(text, static_cast<int32_t>(length));
    JsonValue value = parser.ParseValue();
    parser.SkipBlanksAndComments();
    // AtEnd would also accept a zero byte inside the length; comparing the count refuses it, since
    // a 1 and a zero byte with length 2 leave one byte unread.
    if (parser.m_remaining != 0) throw JsonParseException();
    return value;
}
