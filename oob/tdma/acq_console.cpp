#include "oob/tdma/acq_console.h"

#include <cstring>

#include "foundation/core/trace.h"
#include "mgmt/console_command.h"
#include "mgmt/console_commands.h"
#include "oob/tdma/tdma_remote.h"

namespace Morvane::OOB {

namespace {

constexpr const char* kAcqHelp = "ACQ/UCP control";
constexpr const char* kFakeAcqHelp = "Fake ACQ control";
constexpr const char* kHoldWord = "hold_acq_burst";
constexpr const char* kAcqUsage = "Usage: %s {on|off|toggle} {hold_acq_burst}\n";
constexpr const char* kFakeAcqUsage = "Usage: %s {on|off|toggle}\n";
constexpr const char* kPrintAcq = "Print ACQ is: %s\r\n";
constexpr const char* kPrintHold = "Print Hold ACQ Burst is: %s\r\n";
constexpr uint32_t kAcqAccess = Console::kAccessDefault;
constexpr uint32_t kFakeAcqAccess = Console::kLevelAdmin;

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

const char* Word(int argc, const char* const argv[], int i) {
    return argc > i && argv != nullptr && argv[i] != nullptr ? argv[i] : nullptr;
}

// The flag word 1 asks for, from its current value; false when word 1 is
// none of "toggle", "on" and "off".
bool NewState(const char* word, bool current, bool* state) {
    if (word == nullptr) return false;
    if (strcmp(word, "toggle") == 0) {
        *state = !current;
    } else if (strcmp(word, "on") == 0) {
        *state = true;
    } else if (strcmp(word, "off") == 0) {
        *state = false;
    } else {
        return false;
    }
    return true;
}

}  // namespace

int AcqCommand(void* /*context*/, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    const char* name = Word(argc, argv, 0);
    const char* second = Word(argc, argv, 2);
    const bool hold = second != nullptr && strcmp(second, kHoldWord) == 0;
    bool state = false;
    if (!NewState(Word(argc, argv, 1),
                  hold ? TdmaRemote::GetPrintHoldAcqBurst() : TdmaRemote::GetPrintAcq(), &state)) {
        session->Printf(kAcqUsage, name ? name : "acq");
        return 0;
    }
    if (hold) {
        TdmaRemote::SetPrintHoldAcqBurst(state);
        session->Printf(kPrintHold, OnOff(state));
    } else {
        TdmaRemote::SetPrintAcq(state);
        session->Printf(kPrintAcq, OnOff(state));
    }
    return 0;
}

int FakeAcqCommand(void* /*context*/, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    if (!CheckCspAccess(session)) return 0;
    const char* name = Word(argc, argv, 0);
    bool state = false;
    if (!NewState(Word(argc, argv, 1), TdmaRemote::GetFakeAcqTrace(), &state)) {
        session->Printf(kFakeAcqUsage, name ? name : "fake_acq");
        return 0;
    }
    TdmaRemote::SetFakeAcqTrace(state);
    session->Printf(kPrintAcq, OnOff(state));
    return 0;
}

bool RegisterAcqCommand(Remote* oob) {
    return ConsoleRegisterCommand(kAcqAccess, &AcqCommand, oob, "acq", kAcqHelp, false);
}

bool RegisterFakeAcqCommand(Remote* oob) {
    return ConsoleRegisterCommand(kFakeAcqAccess, &FakeAcqCommand, oob, "fake_acq", kFakeAcqHelp,
                                  true);
}

}  // namespace Morvane::OOB
