// Datagrams from the outside routing manager into the manager link: whatever
// arrives, the tables keep terminated slots and the show text stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "drivers/vossel/vossel_mgr_interface.h"
#include "foundation/testing/test_support.h"

using Morvane::VosselMgrInterface;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool silenced = (Morvane::Testing::SilenceTraces(), true);
    (void)silenced;
    static VosselMgrInterface link;
    // One input may hold several datagrams, each after a length byte.
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        const size_t take = length < size - at ? length : size - at;
        link.HandleDatagram(data + at, static_cast<uint32_t>(take));
        at += take;
    }
    for (const auto* table : {link.UpTable(), link.DownTable()}) {
        for (int i = 0; i < VosselMgrInterface::kVlanRecords; ++i)
            for (const char* slot : table[i].m_peers)
                if (std::memchr(slot, 0, VosselMgrInterface::kSlotSize) == nullptr) std::abort();
    }
    Morvane::Testing::RecordingWritable out;
    link.ShowPeers(&out);
    if (out.m_text.size() > 12 * (40 + 4 * 16)) std::abort();
    return 0;
}
