#include <cstring>

#include "accel/spoof/spoof_mgr.h"
#include "foundation/core/byte_order.h"

namespace Morvane {

bool SpoofMgr::IsAllowedTcpOption(int kind) const {
    return RangeListContains(m_allowed_tcp_options, kind);
}

// The option area comes from a LAN host: nothing in it is trusted. Whatever
// cannot be walked safely (a length below 2, an option running past the
// area, an MSS without its four bytes) turns the rest of the area into NOPs,
// so the walk always ends and never reads or writes outside the header.
int SpoofMgr::FilterTcpOptions(uint8_t* tcp, uint16_t mss_limit, uint16_t* mss, uint8_t* shift) {
    const uint32_t end = (tcp[12] >> 4) * 4u;
    int seen = 0;
    uint32_t at = 20;
    while (at < end) {
        const uint8_t kind = tcp[at];
        const uint32_t left = end - at;
        if (kind == 0 || kind == 1) {
            ++at;
            continue;
        }
        if (kind == 2 && left >= 4) {
            tcp[at + 1] = 4;
            if (mss != nullptr) {
                uint16_t value = LoadBe16(tcp + at + 2);
                seen |= 1;
                if (value > mss_limit) {
                    value = mss_limit;
                    StoreBe16(tcp + at + 2, value);
                }
                *mss = value;
            }
            at += 4;
            continue;
        }
        if (kind == 3 && shift != nullptr && left >= 3) {
            seen |= 2;
            *shift = tcp[at + 2];
        }
        const uint32_t length = left >= 2 ? tcp[at + 1] : 0;
        const bool walkable = length >= 2 && length <= left;
        if (kind != 2 && walkable && IsAllowedTcpOption(kind)) {
            at += length;
            continue;
        }
        const uint32_t blank = walkable ? length : left;
        memset(tcp + at, 1, blank);
        at += blank;
    }
    return seen;
}

}  // namespace Morvane
