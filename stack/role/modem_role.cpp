#include "stack/role/modem_role.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "board/mdm_ctrl.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "stack/board/board_info.h"
#include "stack/manager/boot_stack_mgr.h"
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {

namespace {

enum : int {
    kTypeError = 0,
    kTypeHub = 1,
    kTypeRemote = 2,
    kTypePointToPoint = 4,
    kTypeBoot = 8,
    kTypeLoopback = 16,
};

struct ModemType {
    const char* name;
    int code;
};

const ModemType kModemTypes[] = {
    {"Boot", kTypeBoot},
    {"Hub_RxTx_Solo", kTypeHub},
    {"Hub_RxTx_Master", kTypeHub},
    {"Hub_Rx_Slave", kTypeHub},
    {"Hub_Rx_Slave_With_TxNoise", kTypeHub},
    {"Hub_Tx_Master", kTypeHub},
    {"Hub_Rx_Slave_FS_Repeater", kTypeHub},
    {"Hub_Standby", kTypeHub},
    {"Remote", kTypeRemote},
    {"Remote_Rx", kTypeRemote},
    {"Pnt_To_Pnt", kTypePointToPoint},
    {"Loopback", kTypeLoopback},
    {"Error", kTypeError},
    {nullptr, kTypeError},
};

struct BoardModel {
    uint32_t model;
    uint32_t mask;
};

constexpr uint32_t kLastModel = 99;

// No mask holds boot or loopback: those run only as an allowed invalid config.
// clang-format off
const BoardModel kBoardModels[] = {
    {1, 0x7},
    {0, 0x6}, {20, 0x6}, {21, 0x6}, {23, 0x6}, {24, 0x6}, {25, 0x6}, {26, 0x6}, {29, 0x6},
    {40, 0x6}, {49, 0x6}, {104, 0x6}, {105, 0x6}, {129, 0x6}, {132, 0x6}, {133, 0x6},
    {146, 0x6}, {147, 0x6}, {156, 0x6}, {157, 0x6}, {160, 0x6},
    {22, 0x5}, {32, 0x5}, {33, 0x5}, {34, 0x5}, {35, 0x5}, {36, 0x5}, {42, 0x5}, {47, 0x5},
    {50, 0x5}, {100, 0x5}, {101, 0x5}, {102, 0x5}, {134, 0x5}, {135, 0x5},
    {37, 0x4},
    {19, 0x2}, {31, 0x2}, {44, 0x2}, {45, 0x2}, {128, 0x2},
    {18, 0x0},
    {kLastModel, 0x0},
};
// clang-format on

RoleFactories g_role_factories = {nullptr, nullptr, nullptr};

const char* ReadText(const Options& options, const char* group, const char* key) {
    return GroupGetValue(options.FindGroup(group), key);
}

bool InvalidConfigAllowed(const Options& options) {
    Group* group = options.FindGroup("cause_problems");
    return group && group->FindKey("allow_invalid_config");
}

bool BoardTakesType(int type_code) {
    uint32_t mask = 0;
    if (!BoardModelMask(BoardInfo::GetModelNumber(), &mask)) return false;
    return (mask & static_cast<uint32_t>(type_code)) != 0;
}

bool ValueIs(const char* value, const char* expected) {
    return value && std::strcmp(value, expected) == 0;
}

bool SpreadSpectrumConfigured(const Options& options) {
    Group* group = options.FindGroup("MODEM_PARAMETERS");
    int32_t factor = 1;
    GroupGetInt(group, "rx_spreading_factor", &factor, 1);
    if (factor >= 2) return true;
    int32_t enable = 0;
    GroupGetInt(group, "rx_spread_enable", &enable, 0);
    return enable > 0;
}

// The modem control of the board family; *modem is left alone when no
// factory applies.
void CreateModemControl(const Options& options, bool spread, bool dvbs2, MdmCtrl** modem) {
    const uint32_t family = BoardInfo::GetBoardFamily();
    const MdmCtrlFactories factories = GetMdmCtrlFactories();
    MdmCtrlFactory factory = nullptr;
    if (spread && !dvbs2) {
        TraceLevelPrintf(0, family == 1 ? "SCPC SS (Yltra Remote) - TDMA Mode\n"
                                        : "SCPC SS (pellorin Remote) - TDMA Mode\n");
    } else if (dvbs2 && family == 1) {
        factory = factories.m_yltra;
    } else if (dvbs2 && !spread && family == 4) {
        factory = factories.m_kelvra;
    } else if (dvbs2 && !spread && family == 6) {
        factory = factories.m_vorna;
    }
    // The board's factories read the options without changing them.
    if (factory) *modem = factory(const_cast<Options*>(&options));
}

}  // namespace

int ModemTypeCode(const char* name) {
    if (!name) return kTypeError;
    for (const ModemType* row = kModemTypes; row->name; ++row)
        if (strcasecmp(row->name, name) == 0) return row->code;
    return kTypeError;
}

bool BoardModelMask(uint32_t model, uint32_t* mask) {
    for (const BoardModel* row = kBoardModels; row->model != kLastModel; ++row) {
        if (row->model == model) {
            *mask = row->mask;
            return true;
        }
    }
    *mask = 0;
    return false;
}

int CreateModemAndStack(const Options& options, TalvorStackMgr** stack, MdmCtrl** modem,
                        const char** type_name, int* type_code, bool recovery) {
    *stack = nullptr;
    const char* modem_type = ReadText(options, "OPTIONS_FILE", "modem_type");
    const int code = ModemTypeCode(modem_type);
    *type_code = code;

    if (!BoardTakesType(code)) {
        TracePrintf("talvor Warning: This board is incapable of being a '%s'!\n",
                    modem_type ? modem_type : "<UNKNOWN_TYPE>");
        if (!InvalidConfigAllowed(options)) return kRoleBoardRefused;
        TracePrintf("talvor Warning: Allowing three hour run with invalid config!\n");
    }

    const bool spread = !recovery && SpreadSpectrumConfigured(options);

    switch (code) {
        case kTypeBoot:
            *type_name = "DEV";
            *stack = new (std::nothrow) BootTalvorStackMgr();
            break;
        case kTypeHub:
        case kTypeRemote: {
            *type_name = "RMT";
            const bool scpc =
                ValueIs(ReadText(options, "OPTIONS_FILE", "upstream_product_mode"), "morvane_scpc");
            const bool dvbs2 = ValueIs(ReadText(options, "OPTIONS_FILE", "product_mode"), "dvbs2");
            if (!recovery || !*modem) {
                CreateModemControl(options, spread, dvbs2, modem);
                if (!*modem) {
                    TraceLevelPrintf(0, "Failed to create Remote modem control\n");
                    return kRoleNoModemControl;
                }
            }
            TalvorStackMgr* (*factory)() = recovery        ? g_role_factories.remote_recovery
                                           : dvbs2 && scpc ? g_role_factories.scpc_remote
                                                           : g_role_factories.tdma_remote;
            *stack = factory ? factory() : nullptr;
            break;
        }
        default:
            *type_name = "ERR";
            return kRoleInvalidType;
    }
    return *stack ? kRoleStackCreated : kRoleNoStack;
}

bool AllowInvalidConfigTimer(const Options& options, int type_code) {
    if (BoardTakesType(type_code) || !InvalidConfigAllowed(options)) return false;
    TracePrintf("talvor Warning: Allowing three hour run with invalid config!\n");
    return true;
}

void OnInvalidConfigTimer(TalvorStackMgr* stack) {
    TracePrintf("Talvor: Resetting modem because of invalid modem type for hardware\n");
    if (stack) stack->OSLevelReset(false);
}

void SetRoleFactories(const RoleFactories& factories) { g_role_factories = factories; }

RoleFactories GetRoleFactories() { return g_role_factories; }

}  // namespace Morvane
