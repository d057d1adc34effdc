// The modem role: OPTIONS_FILE modem_type names it, the board model says
// which roles the board may take, and CreateModemAndStack makes the modem
// control of the board family and the one stack manager of the role.
//
// Type codes are bits: 1 hub, 2 remote, 4 point-to-point, 8 boot,
// 16 loopback, 0 error (also any name that is not a modem type).
#pragma once

#include <cstdint>

class Options;

namespace Morvane {

class MdmCtrl;
class TalvorStackMgr;

// What CreateModemAndStack answers.
enum ModemRoleResult : int {
    kRoleBoardRefused = 0,    // the board cannot take the type, invalid configs not allowed
    kRoleInvalidType = 1,     // type code 0, 4 or 16
    kRoleNoStack = 2,         // the stack manager could not be created
    kRoleNoModemControl = 3,  // a hub or remote type without modem control
    kRoleStackCreated = 4,
};

// The type code of a modem_type text, matched without regard to case; 0 for
// null or a name that is not in the table.
int ModemTypeCode(const char* name);
// The mask of the type codes a board model may run; false for a model that
// is not in the board-model table.
bool BoardModelMask(uint32_t model, uint32_t* mask);

// Stores the type code in *type_code, and "RMT", "DEV" or "ERR" in *type_name
// once the type is handled (left as it was on result 0). *modem is the
// caller's: a modem control made here stays with the caller whatever the
// result; in recovery an existing one is kept and no second is made.
int CreateModemAndStack(const Options& options, TalvorStackMgr** stack, MdmCtrl** modem,
                        const char** type_name, int* type_code, bool recovery);

// True, with its warning line, when the board may not run the type and
// cause_problems allow_invalid_config is present (any value).
bool AllowInvalidConfigTimer(const Options& options, int type_code);

// The action of the three-hour invalid-configuration timer: an operating
// system reboot through the stack manager.
void OnInvalidConfigTimer(TalvorStackMgr* stack);

// The makers of the remote roles' stack managers; a null entry makes that
// role's creation fail (result 2).
struct RoleFactories {
    TalvorStackMgr* (*tdma_remote)();
    TalvorStackMgr* (*scpc_remote)();
    TalvorStackMgr* (*remote_recovery)();
};
void SetRoleFactories(const RoleFactories& factories);
RoleFactories GetRoleFactories();

}  // namespace Morvane
