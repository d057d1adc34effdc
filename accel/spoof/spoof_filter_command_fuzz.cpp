// The console's "spoof filter" and "spoof" commands on random words: the
// input is split into words at every byte below 0x21 (runs of words drawn
// from the commands' own vocabulary are likely, since the seeds hold them).
// Byte 0's bit 0 picks "spoof filter ..." or "spoof ...". A session exists,
// so the filter built is also evaluated on it. Nothing leaks; a filter
// that exists has a text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "foundation/core/filter.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SilenceTraces(), WatchPoolComplaints(), true);
    (void)quiet;
    if (size < 1 || size > 512) return 0;
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] < 0x21) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    if (!word.empty()) words.push_back(word);
    const uint32_t before = Outstanding();
    {
        SpoofPair pair;
        Segment syn;
        SpoofSession* session = SessionOf(pair.Remote(), syn);
        Check(session != nullptr);
        std::vector<const char*> argv;
        argv.push_back("spoof");
        // "clear" and "dump" are harmless; the whole command is reached.
        if (data[0] & 1) argv.push_back("filter");
        for (const std::string& w : words) argv.push_back(w.c_str());
        RecordingWritable out;
        pair.Remote().ConsoleCommand(&out, static_cast<int>(argv.size()), argv.data());
        if (Filter* filter = pair.Remote().GetFilter()) {
            Check(!filter->ToString().IsEmpty());
            Filter::Evaluate(filter, session);
        }
        // A second round combines with what the first left.
        pair.Remote().ConsoleCommand(&out, static_cast<int>(argv.size()), argv.data());
        pair.Remote().ConsoleCommand(&out, 3,
                                     std::vector<const char*>{"spoof", "debug", "off"}.data());
        pair.Remote().Trace().RemoveMember(&out);
    }
    Check(!PoolComplained());
    Check(Outstanding() == before);
    return 0;
}
