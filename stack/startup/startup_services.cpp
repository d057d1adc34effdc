#include "stack/startup/startup_services.h"

#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "pki/fips/fips_mode.h"
#include "stack/error/error_state.h"
#include "stack/error/startup_state.h"

namespace Morvane {

void EnterRecoveryStack(const char* reason, Options* options, void* modem_control, bool initialized,
                        bool load_fpgas, int post_error_count) {
    TraceLevelPrintf(0, "Recovery Mode Enterred\n");
    TraceLevelPrintf(0, "\tmodem_ctrl: %p initialized: %d loadfpga: %d post_error_count: %d\n",
                     modem_control, initialized ? 1 : 0, load_fpgas ? 1 : 0, post_error_count);
    bool detach = !GetStartupState().m_debug;
    if (IsFipsMode()) {
        EnterErrorState(reason, options, detach);
        return;
    }
    int32_t enc_flag = 0;
    GroupGetInt(options ? options->FindGroup("TRANSEC") : nullptr, "enc_flag", &enc_flag, 0);
    TracePrintf("InTransecMode = %s\n", enc_flag > 0 ? "Yes" : "No");
    if (enc_flag > 0) EnterErrorState(reason, options, detach);
}

}  // namespace Morvane
