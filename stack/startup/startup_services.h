// What the program's entry needs of the board record, the capability
// queries, the error stack, the software self-test and the recovery stack,
// gathered in one place so the entry reads as its sequence.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

class Options;
class Writable;

namespace Morvane {

struct BoardRecord {
    int m_model = 0;
    uint32_t m_serial = 0;
};

// Reads the board record; false when it cannot be read.
bool StartupLoadBoardRecord(BoardRecord* out);
// Gives the working options to the capability queries and installs the
// board's answers for board control.
void StartupBindCapabilities(Options* working);
bool StartupIsTransecCapable();
// The start-up software integrity self-test; error receives its text.
bool StartupRunSelfTests(Writable* progress, string* error);
// Runs the error stack until it stops.
void StartupEnterErrorState(const char* reason, Options* options, bool detach);

// The recovery entry; until the recovery stack exists it only decides
// whether recovery is allowed (the error state with reason when not).
void EnterRecoveryStack(const char* reason, Options* options, void* modem_control, bool initialized,
                        bool load_fpgas, int post_error_count, bool debug);

}  // namespace Morvane
