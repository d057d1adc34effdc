#include "stack/startup/startup_services.h"

#include <cstdlib>

#include "board/led_api.h"
#include "foundation/core/trace.h"
#include "foundation/net/os_utils.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "pki/fips/fips_mode.h"

namespace Morvane {

bool StartupLoadBoardRecord(BoardRecord* out) {
    char model[32];
    char serial[32];
    if (!ReadBoardInfo(model, sizeof(model), "model_number") ||
        !ReadBoardInfo(serial, sizeof(serial), "serial_number"))
        return false;
    char* end = nullptr;
    long model_number = strtol(model, &end, 10);
    if (end == model) return false;
    unsigned long serial_number = strtoul(serial, &end, 10);
    if (end == serial) return false;
    out->m_model = static_cast<int>(model_number);
    out->m_serial = static_cast<uint32_t>(serial_number);
    return true;
}

void StartupBindCapabilities(Options*) {}

bool StartupIsTransecCapable() { return false; }

bool StartupRunSelfTests(Writable*, string*) { return true; }

void StartupEnterErrorState(const char* reason, Options*, bool) {
    TraceLevelPrintf(0, "Reason to enter Error State:   %s\n", reason ? reason : "");
    SetFipsErrorState(reason);
    BoardRecord board;
    if (StartupLoadBoardRecord(&board)) {
        LED_API_LIB::CreateLedObject();
        LED_API_LIB::SetLedState(LED_API_LIB::kStatusLed, 2);
    }
}

void EnterRecoveryStack(const char* reason, Options* options, void* modem_control, bool initialized,
                        bool load_fpgas, int post_error_count, bool debug) {
    TraceLevelPrintf(0, "Recovery Mode Enterred\n");
    TraceLevelPrintf(0, "\tmodem_ctrl: %p initialized: %d loadfpga: %d post_error_count: %d\n",
                     modem_control, initialized ? 1 : 0, load_fpgas ? 1 : 0, post_error_count);
    if (IsFipsMode()) {
        StartupEnterErrorState(reason, options, !debug);
        return;
    }
    int32_t enc_flag = 0;
    GroupGetInt(options ? options->FindGroup("TRANSEC") : nullptr, "enc_flag", &enc_flag, 0);
    TracePrintf("InTransecMode = %s\n", enc_flag > 0 ? "Yes" : "No");
    if (enc_flag > 0) StartupEnterErrorState(reason, options, !debug);
}

}  // namespace Morvane
