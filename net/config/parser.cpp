/*
 * Selects option groups by name prefix, works out an id for each, hands it to the subclass's
 * ParseEntry, and turns option texts into values. Parse clears first and then lets the latest
 * group of the prefix decide the answer. Group ids, unsigned numbers and ranges share one digit
 * reader that caps long runs, so each caller applies its own limit afterwards.
 */
#include "net/config/parser.h"

#include <cctype>
#include <cstring>

#include "foundation/core/dlist.h"
#include "foundation/core/text_helpers.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace Morvane::Config {

namespace {

constexpr uint32_t kIdLimit = 4096;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Past 32 bits a run of digits only says "too large".
constexpr uint64_t kTooLarge = uint64_t{UINT32_MAX} + 1;

// Digits at *cursor, held at kTooLarge so that a long run never wraps into a
// small number. False, cursor unchanged, when no digit stands there.
bool ReadDigits(const char** cursor, uint64_t& out) {
    const char* p = *cursor;
    if (!IsDigit(*p)) return false;
    uint64_t value = 0;
    while (IsDigit(*p)) {
        // The cap keeps this step within 64 bits, at most 4294967296 * 10 + 9. Once capped,
        // further digits leave the value at the cap.
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > kTooLarge) value = kTooLarge;
        ++p;
    }
    out = value;
    *cursor = p;
    return true;
}

uint32_t Saturate(uint64_t value) {
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

}  // namespace

Parser::~Parser() = default;

void Parser::Clear() {}

bool Parser::Parse(const char* prefix, Options* options) {
    // Clearing comes before the argument check, so a null argument still empties a table that
    // overrides Clear.
    Clear();
    if (!prefix || !options) return false;
    Dlist<Group*> groups;
    options->GetGroupList(groups);
    const size_t prefix_length = strlen(prefix);
    bool result = true;
    for (Dlist<Group*>::Node* node = groups.First(); node; node = groups.Next(node)) {
        Group* group = node->m_value;
        const char* name = group->GetName();
        if (!PrefixMatchNoCase(prefix, name)) continue;
        const char* rest = name + prefix_length;
        uint64_t id = 1;
        if (*rest != '\0') {
            // rest[1] is read only after a separator, so the test does not run past the
            // terminator.
            if ((*rest != '_' && *rest != ':') || !IsDigit(rest[1])) {
                result = false;
                continue;
            }
            const char* cursor = rest + 1;
            ReadDigits(&cursor, id);
            if ((*cursor != '_' && *cursor != ':' && *cursor != '\0') || id >= kIdLimit) {
                result = false;
                break;
            }
        }
        // The id is below 4096 here, so the cast loses nothing. The assignment also drops the
        // false left by an earlier stray.
        result = ParseEntry(static_cast<uint16_t>(id), group);
        if (!result) break;
    }
    return result;
}

bool ReadBool(const char* text, bool& out) {
    if (!text) return false;
    // The second character is read only once the first is known not to be the terminator.
    if (text[0] == '0' && text[1] == '\0') {
        out = false;
        return true;
    }
    if (text[0] == '1' && text[1] == '\0') {
        out = true;
        return true;
    }
    return false;
}

bool ReadUnsigned(const char* text, uint32_t& out) {
    if (!text) return false;
    // strtoul's rules with a 32-bit long, the same on every host.
    const char* p = text;
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint64_t magnitude = 0;
    const char* end = text;  // no digits: nothing was converted
    if (ReadDigits(&p, magnitude)) end = p;
    if (end == text) {
        out = 0;
    } else if (magnitude > UINT32_MAX) {
        out = UINT32_MAX;  // out of range, whatever the sign
    } else {
        uint32_t value = static_cast<uint32_t>(magnitude);
        // Unsigned subtraction wraps modulo 2^32, so "-4294967295" stores 1.
        out = negative ? 0u - value : value;
    }
    // Without digits this looks at the first character of the text: "" passes, " " and "-" fail,
    // and all three store 0.
    return *end == '\0';
}

bool ReadIpAddr(const char* text, IpAddr& out) {
    if (!text) return false;
    return ParseIpv4(text, out);
}

bool ReadRange(const char* text, uint32_t& first, uint32_t& last) {
    if (!text) return false;
    const char* p = text;
    uint64_t number = 0;
    if (!ReadDigits(&p, number)) return false;
    // Stored before the rest is checked: "80-" leaves 80 here and answers false, so the outputs
    // count only on true. The order of the ends is left to the caller; "90-80" passes.
    first = Saturate(number);
    if (*p == '\0') {
        last = first;
        return true;
    }
    if (*p != '-') return false;
    ++p;
    if (!ReadDigits(&p, number)) return false;
    last = Saturate(number);
    return *p == '\0';
}

}  // namespace Morvane::Config
