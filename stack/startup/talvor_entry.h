// The entry of the program talvor: its command line, its stop signals and
// its start-up sequence, one function per phase so that the phases still to
// come slot in between.
#pragma once

#include <cstdint>

class Options;

namespace Morvane {

class TalvorStackMgr;
class TransecCtrlTx;
class TransecCtrlRx;
namespace Timer {
class FireAndForgetTimer;
}

struct CommandLine {
    bool m_debug = false;
    bool m_recovery = false;
    bool m_realtime = false;
    char m_config_path[128] = {};  // at most 127 characters, board path
};

enum class CommandLineAction { kRun, kUsage, kVersion };

// Reads the words after the program name, case-insensitively, in order. The
// first word that is not an option, "-cfg" without a path behind it or a path
// of more than 127 characters ends the reading with kUsage; "--version" with
// kVersion. Without "-cfg" the path is the main option file.
CommandLineAction ParseCommandLine(int argc, const char* const argv[], CommandLine* out);
void PrintUsage();
void PrintVersion();

// SIGTERM and SIGINT: the first stops the loop, the second aborts. Only
// async-signal-safe work: its line by write(2), the flag, the stop request.
void OnStopSignal(int signal_number);
void InstallSignalHandlers();
// Whether a stop signal came; after the loop returns the routing manager is
// killed outside the handler.
bool StopSignalReceived();
void ResetStopSignalForTest();

// What a refused role leads to: the level-0 trace and the recovery reason
// for CreateModemAndStack's results 0 to 3; null for any other result.
struct RoleFailure {
    const char* m_trace;
    const char* m_reason;
};
const RoleFailure* RoleFailureOf(int result);

// A board that may run a type it cannot take only for a while: the timer
// that asks the stack manager for a reboot when the while is over. Null when
// the board needs none (or has no stack manager).
inline constexpr const char kInvalidConfigTimerName[] = "InvalidOperatingModeTimer";
inline constexpr uint32_t kInvalidConfigTimerMs = 10800000;  // three hours
Timer::FireAndForgetTimer* ArmInvalidConfigTimer(const Options& options, int type_code,
                                                 TalvorStackMgr* stack);

// The TRANSEC controllers of a TRANSEC-capable board: transmit, receive 1
// and, with MODEM_PARAMETERS is_demod2_active, receive 2. Owned.
struct TransecControllers {
    TransecCtrlTx* m_tx = nullptr;
    TransecCtrlRx* m_rx1 = nullptr;
    TransecCtrlRx* m_rx2 = nullptr;
    // Receive 2, receive 1, then transmit.
    void Delete();
};
enum class TransecStart { kReady, kCreateFailed, kKatFailed };
// Creates the controllers (stopping at the first that cannot be made),
// initialises each and runs their firmware known-answer tests, all of them a
// second time after a pause when one fails. Each step traces its text; out
// keeps whatever was created.
TransecStart StartTransecControllers(Options& working, TransecControllers* out);
// The pause between the two runs (one second); null puts it back.
void SetFirmwareKatPauseForTest(void (*pause)());
// The running program's transmit TRANSEC controller once its known-answer
// test passed, for the stack's later TRANSEC set-up; null before that and
// once the controllers are deleted. Not owned.
TransecCtrlTx* MainTransecTxCtrl();

int TalvorMain(int argc, const char* const argv[]);

}  // namespace Morvane
