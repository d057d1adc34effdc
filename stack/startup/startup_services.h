// What the program's entry needs of the software self-test and the recovery
// stack until they are built: the self-test passes, and the recovery entry
// only decides whether recovery is allowed.
#pragma once

#include "foundation/core/string.h"

class Options;
class Writable;

namespace Morvane {

// The start-up software integrity self-test; error receives its text.
bool StartupRunSelfTests(Writable* progress, string* error);

// Traces its entry; in FIPS mode or with TRANSEC enc_flag above 0 recovery is
// not allowed and the error state is entered with reason.
void EnterRecoveryStack(const char* reason, Options* options, void* modem_control, bool initialized,
                        bool load_fpgas, int post_error_count);

}  // namespace Morvane
