// The recovery entry, until the recovery stack is built: it only decides
// whether recovery is allowed.
#pragma once

class Options;

namespace Morvane {

// Traces its entry; in FIPS mode or with TRANSEC enc_flag above 0 recovery is
// not allowed and the error state is entered with reason.
void EnterRecoveryStack(const char* reason, Options* options, void* modem_control, bool initialized,
                        bool load_fpgas, int post_error_count);

}  // namespace Morvane
