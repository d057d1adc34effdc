/*
 * Translates EtherTypes to one-octet codes and back through a single table, so that both
 * directions agree, and counts the VLAN tags of a header without reading past the frame.
 */
#include "pwe/rohc/ethernet_profile.h"

namespace rohc::ethernet {

namespace {
struct CodeEntry {
    uint8_t code;
    uint16_t type;
};
constexpr CodeEntry kCodes[] = {
    {13, 0x0800}, {14, 0x0806}, {15, 0x8100}, {17, 0x86DD}, {19, 0x8847},
    {20, 0x8848}, {23, 0x888E}, {25, 0x88A8}, {27, 0x9100},
};
}  // namespace

uint8_t ethertype_code(uint16_t type) {
    for (const CodeEntry& entry : kCodes) {
        if (entry.type == type) return entry.code;
    }
    return 0;
}

uint16_t code_ethertype(uint8_t code) {
    for (const CodeEntry& entry : kCodes) {
        if (entry.code == code) return entry.type;
    }
    return 0;
}

int count_tags(const uint8_t* header, const uint8_t* end) {
    if (end - header < static_cast<ptrdiff_t>(kBaseHeaderLength)) return -1;
    int tags = 0;
    while (tags < static_cast<int>(kMaxTags) && is_vlan_tpid(get16(header + 12 + 4 * tags))) {
        ++tags;
        // Checked after each tag so that the next type read stays in bounds: one tag requires 18
        // octets, covering the type at 16 and 17.
        if (end - header < static_cast<ptrdiff_t>(kBaseHeaderLength + 4 * tags)) return -1;
    }
    return tags;
}

}  // namespace rohc::ethernet
