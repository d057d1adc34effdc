/*
 * Turns one DNS record into a name text and its fields, reading the message in place and returning
 * the bytes used or -1. ExtractRR first walks the name with a cursor and a count of bytes left,
 * both of which move when a compression pointer is followed. It then goes back to the record's own
 * position for type, class, TTL and data, checking each part against the bytes remaining before
 * reading it. Refusals print one trace line, most of them through Refuse.
 */
#include "net/dns/dns_rr.h"

#include <cstring>

#include "foundation/core/trace.h"
#include "net/dns/dns_cache_texts.h"

namespace Morvane {

namespace {

constexpr const char* kWhere = "DNSServer::ExtractRR --";

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The casts come before the shifts because a byte promotes to signed int, where 0xC0 << 24 would
// not fit.
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool IsLetterOrDigit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Supplies kWhere as the sole argument, so a format passed here takes one %s; messages that also
// print numbers call ChannelLevelPrintf themselves.
int Refuse(MemberSet* trace, const char* format) {
    ChannelLevelPrintf(trace, 3, format, kWhere);
    return -1;
}

}  // namespace

int ExtractRR(MemberSet* trace, const uint8_t* record, int remaining, const uint8_t* message,
              string& name, uint16_t* rrClass, uint16_t* rrType, uint32_t* ttl, uint32_t* address,
              bool questionOnly, char* ptrText) {
    const bool wantsData = address && ptrText;
    // Cleared ahead of the first check, so a refused record leaves both outputs reading empty.
    if (wantsData) {
        *address = 0;
        ptrText[0] = '\0';
    }
    if (!name.SetCapacity(kDnsTextMax + 1)) return Refuse(trace, "%s Fail to set name size\n");
    if (!record || !message || record < message || remaining < 1)
        return Refuse(trace, DnsTexts::kBadRange);

    // The text, built here and stored once; a label may add 64 characters
    // before the length test refuses it.
    char text[kDnsTextMax + 1];
    uint32_t length = 0;
    // Bytes of the record that the name occupies, known at its first pointer
    // or its terminating zero.
    int nameBytes = -1;

    const uint8_t* at = record;
    int left = remaining;  // bytes from `at` to the message's end
    if (*at == 0) {
        text[length++] = '.';
        nameBytes = 1;
    } else {
        int pointers = 0;
        for (;;) {
            if (left < 1) return Refuse(trace, "%s Format error\n");
            const uint8_t c = *at;
            if (c == 0) {
                if (nameBytes < 0) nameBytes = static_cast<int>(at + 1 - record);
                // A pointer straight to a zero byte names the root as well.
                if (length == 0) text[length++] = '.';
                break;
            }
            if ((c & 0xC0) == 0xC0) {
                // Pointers may lead forwards, backwards or to themselves, so this count is what
                // ends a loop.
                if (++pointers > kDnsMaxPointers)
                    return Refuse(trace, "%s Max nested level reached\n");
                if (left < 2) return Refuse(trace, "%s Label too short\n");
                const int target = (c & 0x3F) << 8 | at[1];
                if (target < static_cast<int>(kDnsHeaderBytes))
                    return Refuse(trace, "%s Pointer inside header\n");
                if (nameBytes < 0) nameBytes = static_cast<int>(at + 2 - record);
                // Keeps `left` measured to the same end after the jump: from offset 51 with 16
                // bytes left, a pointer to 45 gives 16 + 51 - 45 = 22. A target exactly at the end
                // gives 0, which the check at the loop's top refuses.
                left += static_cast<int>(at - message) - target;
                if (left < 0) return Refuse(trace, "%s Format error\n");
                at = message + target;
                continue;
            }
            if (c & 0xC0) return Refuse(trace, "%s Reserved format error\n");
            // Needs the length byte, the label and at least one byte after it, so a label of 3
            // takes 5.
            if (left < c + 2) return Refuse(trace, "%s Len too small\n");
            // Counts the dot too: at length 252 a label of 2 reaches 255 and passes, while one of
            // 3 is refused.
            if (length + c + 1 > kDnsTextMax) return Refuse(trace, DnsTexts::kNameTooLong);
            if (memchr(at + 1, 0, c)) return Refuse(trace, DnsTexts::kLabelHoldsZero);
            memcpy(text + length, at + 1, c);
            length += c;
            text[length++] = '.';
            at += c + 1;
            left -= c + 1;
        }
    }

    int size = nameBytes + 4;
    // Compares with `remaining`, not `left`, which describes wherever the last pointer led.
    if (size > remaining) return Refuse(trace, DnsTexts::kRecordTooShort);
    const uint16_t type = Be16(record + nameBytes);
    const uint16_t rrclass = Be16(record + nameBytes + 2);
    if (!name.Assign(text, length)) return Refuse(trace, "%s Fail to set name size\n");
    if (rrType) *rrType = type;
    if (rrClass) *rrClass = rrclass;
    // The outputs above are already filled when this refuses, so callers must go by the return
    // value.
    if (type == kDnsTypeAxfr || rrclass != kDnsClassIn) {
        ChannelLevelPrintf(trace, 3, "%s bad class(%d) or type(%d)\n", kWhere, rrclass, type);
        return -1;
    }
    if (questionOnly) return size;

    if (size + 6 > remaining) return Refuse(trace, DnsTexts::kRecordTooShort);
    const uint8_t* fields = record + size;
    if (ttl) *ttl = Be32(fields);
    const int dataLength = Be16(fields + 4);
    const uint8_t* data = fields + 6;
    size += 6 + dataLength;
    if (size > remaining) return Refuse(trace, DnsTexts::kRecordTooShort);

    if (wantsData) {
        // An A record with any other data length still succeeds, leaving the address 0.
        if (type == kDnsTypeA && dataLength == 4) {
            *address = Be32(data);
        } else if (type == kDnsTypePtr && dataLength > 0) {
            if (dataLength > static_cast<int>(kDnsTextMax)) {
                ChannelLevelPrintf(trace, 3, DnsTexts::kPtrTooLong, kWhere, dataLength);
                return -1;
            }
            ChannelLevelPrintf(trace, 5, "Answer on DNS PTR has size of %d\n", dataLength);
            // Zero filling supplies the terminator, since at most 255 of the 256 bytes are then
            // copied over.
            memset(ptrText, 0, kDnsPtrTextSize);
            memcpy(ptrText, data, dataLength);
            for (int i = 0; i < dataLength && ptrText[i] != '\0'; ++i) {
                if (!IsLetterOrDigit(static_cast<uint8_t>(ptrText[i]))) ptrText[i] = '.';
            }
        }
    }
    return size;
}

}  // namespace Morvane
