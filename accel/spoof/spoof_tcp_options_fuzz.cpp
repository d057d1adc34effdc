// The option cleaning of a SYN on option areas as they come: byte 0 picks
// the allowed kinds, byte 1 the MSS limit, the rest (up to 40 bytes) is the
// option area. The walk stays inside the header and ends; every byte is
// kept, made a NOP, or is an MSS's length or lowered value; an MSS seen is
// within the limit; and cleaning a cleaned area changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "accel/spoof/spoof_mgr.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"

namespace {

using namespace Morvane;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

const char* const kAllowed[] = {"1", "1,3", "1-8", "1,4,8", "0-255", "3", "2", "1,5,30"};
const uint16_t kLimits[] = {1460, 536, 0, 65535};

SpoofMgr* Manager(int which) {
    static SpoofMgr* managers[8] = {};
    if (managers[which] == nullptr) {
        managers[which] = new SpoofMgr(1);
        Options options;
        const std::string text =
            std::string("[SPOOF]\nspoof_allowed_tcp_options=") + kAllowed[which] + "\n";
        Check(options.Parse(text.c_str(), false));
        Check(managers[which]->Reload(options.FindGroup("SPOOF")));
    }
    return managers[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (Testing::SilenceTraces(), true);
    (void)quiet;
    if (size < 2) return 0;
    SpoofMgr* spoof = Manager(data[0] & 7);
    const uint16_t limit = kLimits[data[1] & 3];
    size_t length = size - 2;
    if (length > 40) length = 40;
    const size_t area = length & ~size_t{3};
    // The header exactly as long as its data offset says, so any read or
    // write beyond it is out of bounds.
    std::vector<uint8_t> tcp(20 + area, 0);
    tcp[12] = static_cast<uint8_t>(((20 + area) / 4) << 4);
    memcpy(tcp.data() + 20, data + 2, area);
    const std::vector<uint8_t> before = tcp;
    uint16_t mss = 0xFFFF;
    uint8_t shift = 0;
    const int seen = spoof->FilterTcpOptions(tcp.data(), limit, &mss, &shift);
    Check((seen & ~3) == 0);
    if (seen & 1) Check(mss <= limit);
    Check(memcmp(tcp.data(), before.data(), 20) == 0);
    for (size_t i = 20; i < tcp.size(); ++i) {
        if (tcp[i] == before[i] || tcp[i] == 1) continue;
        // Otherwise it belongs to an MSS: its length byte or its value.
        Check(i >= 21 && (before[i - 1] == 2 || (i >= 22 && before[i - 2] == 2) ||
                          (i >= 23 && before[i - 3] == 2)));
    }
    std::vector<uint8_t> again = tcp;
    uint16_t mss2 = 0;
    uint8_t shift2 = 0;
    const int seen2 = spoof->FilterTcpOptions(again.data(), limit, &mss2, &shift2);
    Check(again == tcp);
    Check((seen2 & 1) == (seen & 1));
    if (seen & 1) Check(mss2 == mss);
    // Without out-parameters the area is cleaned the same way.
    std::vector<uint8_t> bare = before;
    spoof->FilterTcpOptions(bare.data(), limit, nullptr, nullptr);
    for (size_t i = 20; i < bare.size(); ++i)
        Check(bare[i] == tcp[i] || (i >= 22 && (before[i - 2] == 2 || before[i - 3] == 2)));
    return 0;
}
