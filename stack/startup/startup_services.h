// The recovery entry: when the configured role's stack cannot be built, or
// the operator asks for it, the recovery stack runs instead.
#pragma once

class Options;

namespace Morvane {

class MdmCtrl;

// In FIPS mode or with TRANSEC enc_flag above 0 recovery is not allowed and
// the error state is entered with reason. Otherwise builds the recovery stack
// through role selection and runs the event loop on it until the loop stops;
// the error state when it cannot be built. *modem_control is the caller's, as
// role selection leaves it (it may be made here). initialized says whether
// MdmCtrl::Init already ran for it; load_fpgas goes to InitRecovery. Returns
// when everything it started is over; the caller then ends the process.
void EnterRecoveryStack(const char* reason, Options* options, MdmCtrl** modem_control,
                        bool initialized, bool load_fpgas, int post_error_count);

}  // namespace Morvane
