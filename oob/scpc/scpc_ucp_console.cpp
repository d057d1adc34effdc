#include "oob/scpc/scpc_ucp_console.h"

#include <cstring>

#include "board/ext_intf.h"
#include "foundation/core/trace.h"
#include "mgmt/console_command.h"
#include "oob/scpc/scpc_rtn_remote.h"

namespace Morvane::OOB {

namespace {

constexpr const char* kHelp =
    "SCPC UCP control - printing on, off or toggle; \n\t\t\t\tUCP adjustment enable, disable; "
    "\n\t\t\t\tPrints cumulative FO correction";
constexpr const char* kUsage = "Usage: %s {on|off|toggle|enable|disable|phaseinc}\n";
constexpr const char* kPrintUcp = "Print UCP is: %s\r\n";
constexpr const char* kEnabled = "UCP Correction is enabled on remote\r\n";
constexpr const char* kDisabled = "UCP Correction is disabled on remote\r\n";
constexpr const char* kFirstLfo = "First LFO applied to the tuner          : %ld Hz\n";
constexpr const char* kCumulative = "Cumulative FO correction (LFO_FO+UCP_FO): %lf Hz\n";
constexpr uint32_t kAccess = Console::kAccessDefault;

}  // namespace

int ScpcUcpCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    auto* layer = static_cast<ScpcRtnRemote*>(context);
    const char* name = argc > 0 && argv && argv[0] ? argv[0] : "scpc_ucp";
    const char* word = argc > 1 && argv && argv[1] ? argv[1] : "help";
    if (strcmp(word, "toggle") == 0) {
        ScpcRtnRemote::SetUcpPrint(!ScpcRtnRemote::GetUcpPrint());
    } else if (strcmp(word, "on") == 0 || strcmp(word, "off") == 0) {
        const bool on = word[1] == 'n';
        ScpcRtnRemote::SetUcpPrint(on);
        session->Printf(kPrintUcp, on ? "ON" : "OFF");
    } else if (layer && (strcmp(word, "enable") == 0 || strcmp(word, "disable") == 0)) {
        const bool on = word[0] == 'e';
        layer->SetUcpEnable(on);
        session->Printf("%s", on ? kEnabled : kDisabled);
    } else if (layer && strcmp(word, "phaseinc") == 0) {
        // Nothing answers without a modem controller: both read as 0.
        ExtIntf* facade = layer->GetFacade();
        session->Printf(kFirstLfo, static_cast<long>(facade ? facade->ScpcRefLO() : 0));
        session->Printf(kCumulative, facade ? facade->GetUCPPhaseInc() : 0.0);
    } else {
        session->Printf(kUsage, name);
    }
    return 0;
}

bool RegisterScpcUcpCommand(ScpcRtnRemote* oob) {
    return ConsoleRegisterCommand(kAccess, &ScpcUcpCommand, oob, "scpc_ucp", kHelp, false);
}

}  // namespace Morvane::OOB
