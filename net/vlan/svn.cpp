#include "net/vlan/svn.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/core/trace.h"

namespace {

// Pattern and rebuilt texts are kept to 49 characters.
constexpr size_t kTextRoom = 50;
constexpr size_t kGroupNameCut = 50;

// The numbers of a pattern "<prefix>%u_%u" cut to 49 characters still holds:
// two up to a 44-character prefix, one up to 47, none beyond.
int ConversionsFor(size_t prefix_length) {
    if (prefix_length + 5 < kTextRoom) return 2;
    if (prefix_length + 2 < kTextRoom) return 1;
    return 0;
}

// Decimal digits at *cursor, moving it past them; false without a digit or
// when the value passes 32 bits (no spelling of a 32-bit number has it).
bool ReadNumber(const char** cursor, uint32_t* value) {
    const char* at = *cursor;
    if (*at < '0' || *at > '9') return false;
    uint64_t total = 0;
    while (*at >= '0' && *at <= '9') {
        total = total * 10 + static_cast<uint64_t>(*at - '0');
        if (total > UINT32_MAX) return false;
        ++at;
    }
    *cursor = at;
    *value = static_cast<uint32_t>(total);
    return true;
}

}  // namespace

uint32_t ParseSvn(const char* prefix, const char* name) {
    if (prefix == nullptr) prefix = "";
    if (name == nullptr) name = "";
    const size_t prefix_length = strlen(prefix);
    const int allowed = ConversionsFor(prefix_length);

    int scanned = 0;
    uint32_t a = 0;
    uint32_t b = 0;
    if (allowed > 0 && strncmp(name, prefix, prefix_length) == 0) {
        const char* cursor = name + prefix_length;
        if (ReadNumber(&cursor, &a)) {
            scanned = 1;
            if (allowed > 1 && *cursor == '_') {
                ++cursor;
                if (ReadNumber(&cursor, &b)) scanned = 2;
            }
        }
    }

    char rebuilt[kTextRoom];
    if (scanned == 2) {
        snprintf(rebuilt, sizeof(rebuilt), "%s%u_%u", prefix, a & 0xFFFu, b & 0xFFFu);
        if (strcmp(rebuilt, name) == 0) return (a & 0xFFFu) << 16 | (b & 0xFFFu);
    } else if (scanned == 1) {
        snprintf(rebuilt, sizeof(rebuilt), "%s%u", prefix, a);
        if (strcmp(rebuilt, name) == 0) return a;
    }
    TraceLevelPrintf(0, "Error parsing SVN: %s %s\n", prefix, name);
    return 0;
}

uint32_t SvnFromGroupName(const char* group_name) {
    char upper[kGroupNameCut + 1];
    size_t n = 0;
    if (group_name != nullptr) {
        for (; n < kGroupNameCut && group_name[n] != '\0'; ++n)
            upper[n] = static_cast<char>(toupper(static_cast<unsigned char>(group_name[n])));
    }
    upper[n] = '\0';
    return ParseSvn("SVN_", upper);
}
