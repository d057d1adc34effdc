#include "foundation/core/text_helpers.h"

#include <cctype>
#include <cstring>
#include <ctime>

namespace {

bool IsBlank(char c) { return c == '\t' || c == ' ' || c == '\r' || c == '\n'; }

struct HexTable {
    uint8_t value[256];
    constexpr HexTable() : value{} {
        for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<uint8_t>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<uint8_t>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<uint8_t>(c - 'A' + 10);
    }
};

constexpr HexTable kHex;

uint8_t Hex(char c) { return kHex.value[static_cast<unsigned char>(c)]; }

}  // namespace

bool PrefixMatchNoCase(const char* prefix, const char* text) {
    if (!prefix) return true;
    if (!text) text = "";
    for (; *prefix; ++prefix, ++text) {
        if (tolower(static_cast<unsigned char>(*prefix)) !=
            tolower(static_cast<unsigned char>(*text)))
            return false;
    }
    return true;
}

Morvane::string TrimWhitespace(const Morvane::string& text) {
    const char* begin = text.c_str();
    const char* end = begin + strlen(begin);
    TrimBlanks(&begin, &end);
    return Morvane::string(begin, static_cast<uint32_t>(end - begin));
}

void TrimBlanks(const char** begin, const char** end) {
    while (*begin < *end && IsBlank(**begin)) ++*begin;
    while (*end > *begin && IsBlank((*end)[-1])) --*end;
}

void ExpandNewlines(Morvane::string& text) {
    const char* source = text.c_str();
    size_t length = strlen(source);
    size_t feeds = 0;
    for (size_t i = 0; i < length; ++i) feeds += source[i] == '\n';
    if (feeds == 0) return;
    size_t expanded = length + feeds;
    if (expanded >= UINT32_MAX) return;
    Morvane::string result;
    if (!result.SetCapacity(static_cast<uint32_t>(expanded))) return;
    char* out = result.GetBuffer(false);
    if (!out) return;
    for (size_t i = 0; i < length; ++i) {
        if (source[i] == '\n') *out++ = '\r';
        *out++ = source[i];
    }
    *out = '\0';
    text = result;
}

uint8_t HexDigitValue(const char** cursor) {
    if (!cursor || !*cursor) return 0;
    char c = **cursor;
    if (c == '\0') return 0;
    ++*cursor;
    return Hex(c);
}

uint8_t HexByteValue(const char** cursor) {
    uint8_t high = HexDigitValue(cursor);
    uint8_t low = HexDigitValue(cursor);
    return static_cast<uint8_t>(high << 4 | low);
}

void HexToBytes(uint8_t* out, const char* text) {
    if (!out || !text) return;
    while (text[0] != '\0') {
        if (text[1] == '\0') {
            *out = Hex(text[0]);
            return;
        }
        *out++ = static_cast<uint8_t>(Hex(text[0]) << 4 | Hex(text[1]));
        text += 2;
    }
}

float EvalPolynomial(int count, const float coefficients[], int x) {
    if (count < 1 || !coefficients) return 0.0f;
    float result = coefficients[count - 1];
    for (int i = count - 2; i >= 0; --i) result = result * static_cast<float>(x) + coefficients[i];
    return result;
}

uint32_t NowSeconds() {
    time_t now = time(nullptr);
    return now < 0 ? 0 : static_cast<uint32_t>(now);
}
