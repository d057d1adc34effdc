// The words of "evtmgr" and "dumpreg", as an operator may type anything.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/event_codes.h"
#include "board/event_mgr.h"
#include "foundation/core/trace.h"
#include "foundation/options/options.h"

namespace {

// Reports the full length as written, so a command never sees a short or failed write and runs
// through all its output.
class NullWritable : public Writable {
  public:
    int Write(const char*, uint32_t len) override { return static_cast<int>(len); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Words split at blanks; a first byte 'D' chooses dumpreg, any other evtmgr.
    if (size == 0) return 0;
    // The first byte is used up by the choice and is not part of the words: "D 12" becomes
    // "dumpreg" and "12".
    bool dumpreg = data[0] == 'D';
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> words{dumpreg ? "dumpreg" : "evtmgr"};
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        // A run of blanks yields empty pieces, which are dropped here.
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<const char*> argv;
    // The pointers refer into the strings of words, so they are taken only once that vector has
    // stopped growing.
    for (const std::string& word : words) argv.push_back(word.c_str());
    NullWritable out;
    if (dumpreg) {
        // Static objects are made at the first input and kept, so state left by one input is seen
        // by the next.
        static Options options;
        static BoardCtrl* ctrl = [] {
            BoardCtrl* made = BoardCtrl::GetInstance(nullptr);
            made->Init(&options);
            return made;
        }();
        ctrl->DumpRegCommand(out, static_cast<int>(argv.size()), argv.data());
    } else {
        static EventMgr* mgr = [] {
            auto* made = new EventMgr;
            made->Register(E_Event_SetMgr, DEV_COMMON_FAN);
            made->Register(E_Event_SetMgr, DEV_TX_TXCTRL);
            made->Subscribe(E_Event_SetMgr, DEV_COMMON_EXT);
            return made;
        }();
        mgr->Command(out, static_cast<int>(argv.size()), argv.data());
    }
    return 0;
}
