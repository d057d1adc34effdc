// RemoteTalvorStackMgr: the remote's own console commands and the NMS mesh
// debug request. Each handler's context is the manager.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/rmt_lock.h"
#include "drivers/fpga/rx_fpga_driver.h"
#include "drivers/fpga/tx_fpga_driver.h"
#include "foundation/core/trace.h"
#include "messages/hub_control/hub_control_messages.h"
#include "mgmt/console_commands.h"
#include "oob/mesh/mesh_arp.h"
#include "stack/manager/remote_stack_mgr.h"

namespace Morvane {

namespace {

constexpr char kRmtLanStatUsage[] =
    "Usage: rmtlanstat tx [<vid> <VRRPId> <VRRPPriority> <VRRPStatus> <LinkStatus>]...\r\n"
    "                  eth0 <vid> up|down\r\n\r\n"
    "<VRRPStatus> = 0|1|2 (unspecified, master, backup)\r\n"
    "<LinkStatus> = 0|1|2 (unspecified, up, down)\r\n";
constexpr char kInvalidVlan[] = "Invalid VLAN ID";
constexpr int kLanStatGroup = 5;

bool Is(const char* word, const char* text) { return word && std::strcmp(word, text) == 0; }

RemoteTalvorStackMgr* Self(void* context) { return static_cast<RemoteTalvorStackMgr*>(context); }

// A whole word as a decimal number.
bool ParseDecimal(const char* word, unsigned long* value) {
    if (word == nullptr || *word == '\0') return false;
    char* end = nullptr;
    *value = std::strtoul(word, &end, 10);
    return *end == '\0';
}

// "phy read"'s register word: hexadecimal when it holds "0x", else decimal.
bool ParseRegister(const char* word, int* reg) {
    const char* hex = std::strstr(word, "0x");
    char tail = 0;
    unsigned value = 0;
    if (hex) {
        if (std::sscanf(hex + 2, "%x%c", &value, &tail) != 1) return false;
        *reg = static_cast<int>(value);
        return true;
    }
    return std::sscanf(word, "%d%c", reg, &tail) == 1;
}

}  // namespace

int RemoteTalvorStackMgr::RmtStatCommand(void* context, Writable* session, int argc,
                                         const char* const[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    RemoteTalvorStackMgr* manager = Self(context);
    if (manager == nullptr || session == nullptr) return -1;
    manager->m_print_status = manager->m_print_status ? 0 : 1;
    manager->m_stats_collector.SetPrintStatus(manager->m_print_status != 0);
    session->Printf("Printing Remote Status messages is %s\n",
                    manager->m_print_status ? "ON" : "OFF");
    return 0;
}

int RemoteTalvorStackMgr::RmtLockCommand(void* context, Writable* session, int argc,
                                         const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    RemoteTalvorStackMgr* manager = Self(context);
    if (manager == nullptr || session == nullptr) return -1;
    if (!CheckCspAccess(session)) return -1;
    RmtLock* lock = manager->m_oob ? manager->m_oob->GetRmtLock() : nullptr;
    if (lock == nullptr) return -1;
    return lock->HandleCommand(session, argc > 0 ? argc - 1 : 0, argv + 1);
}

int RemoteTalvorStackMgr::PhyCommand(void* context, Writable* session, int argc,
                                     const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    RemoteTalvorStackMgr* manager = Self(context);
    if (manager == nullptr || session == nullptr) return -1;
    Ethernet::Link& link = manager->m_eth_link;
    if (argc == 3) {
        // A register word that does not parse names no register: nothing is read.
        int reg = 0;
        if (!Is(argv[1], "read") || !ParseRegister(argv[2], &reg)) return 0;
        const unsigned value = link.GetRegister(reg);
        session->Printf("Reg %d\tValue %d 0x%x\n", reg, value, value);
        return 0;
    }
    session->Printf("%X\n", unsigned{link.GetRegister(1)});
    session->Printf("%X\n", unsigned{link.GetRegister(5)});
    return 0;
}

int RemoteTalvorStackMgr::L2MuxStatsCommand(void* context, Writable* session, int argc,
                                            const char* const argv[]) {
    RemoteTalvorStackMgr* manager = Self(context);
    if (manager == nullptr || session == nullptr || argc < 1) return -1;
    const char* which = argc > 1 ? argv[1] : "help";
    ParamSet* set = nullptr;
    if (Is(which, "eth0")) set = &manager->m_eth0.m_mux_pweth.PwStats();
    if (Is(which, "sat0")) set = &manager->m_sat_column.m_mux_pwsat.PwStats();
    if (set == nullptr) {
        session->Printf("USAGE: %s {eth0|sat0}\r\n", argv[0]);
        return -1;
    }
    return set->HandleCommand(session, argc - 2, argv + 2);
}

int RemoteTalvorStackMgr::RmtLanStatCommand(void* context, Writable* session, int argc,
                                            const char* const argv[]) {
    RemoteTalvorStackMgr* manager = Self(context);
    if (session == nullptr) return -1;
    if (argc < 2) {
        session->Printf("%s", kRmtLanStatUsage);
        return -1;
    }
    if (manager == nullptr || manager->m_oob == nullptr) {
        session->Printf("Missing context\r\n");
        return -1;
    }
    if (Is(argv[1], "tx")) {
        const int numbers = argc - 2;
        if (numbers < kLanStatGroup || numbers % kLanStatGroup != 0) {
            session->Printf("%s", kRmtLanStatUsage);
            return -1;
        }
        RmtLanStatusMsg message(manager->m_oob->GetDid());
        const int groups = numbers / kLanStatGroup;
        for (int g = 0; g < groups && g < RmtLanStatus::kMaxEntries; ++g) {
            unsigned long field[kLanStatGroup];
            for (int f = 0; f < kLanStatGroup; ++f) {
                if (!ParseDecimal(argv[2 + g * kLanStatGroup + f], &field[f])) {
                    session->Printf("%s", kRmtLanStatUsage);
                    return -1;
                }
            }
            const unsigned long vid = field[0];
            if (vid < 1 || vid > 4095) {
                session->Printf("%s", kInvalidVlan);
                return -1;
            }
            if (field[3] > 2 || field[2] > 255 || field[4] > 2) {
                session->Printf("%s", kRmtLanStatUsage);
                return -1;
            }
            if (vid == 1 && field[3] != 0) {
                session->Printf("VRRP status %u for default VLAN %u should be ignored be receiver",
                                static_cast<unsigned>(field[3]), 1u);
            }
            RmtLanStatus::Entry& entry = message.m_entries[message.m_count++];
            entry.m_vlanId = static_cast<uint16_t>(vid);
            entry.m_routerId = static_cast<uint8_t>(field[1]);
            entry.m_routerPriority = static_cast<uint8_t>(field[2]);
            entry.m_routerState = static_cast<uint32_t>(field[3]);
            entry.m_portState = static_cast<uint32_t>(field[4]);
        }
        if (groups > RmtLanStatus::kMaxEntries) {
            session->Printf("Max %u VLANS per msg, ignoring extra info.\r\n",
                            unsigned{RmtLanStatus::kMaxEntries});
        }
        manager->OnLanStatusMessage(&message);
        return 0;
    }
    if (Is(argv[1], "eth0") && argc == 4) {
        unsigned long vid = 0;
        const bool parsed = ParseDecimal(argv[2], &vid);
        const unsigned low = static_cast<unsigned>(vid & 0xFFFF);
        if (!parsed || low < 1 || low > 4095) {
            session->Printf("%s", kInvalidVlan);
            return -1;
        }
        if (Is(argv[3], "up") || Is(argv[3], "down")) {
            manager->UpdateVlanRoutes(static_cast<uint16_t>(low), Is(argv[3], "up"));
            return 0;
        }
    }
    session->Printf("%s", kRmtLanStatUsage);
    return -1;
}

int RemoteTalvorStackMgr::DriverDmaStatsCommand(void* context, Writable* session, int argc,
                                                const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    RemoteTalvorStackMgr* manager = Self(context);
    if (manager == nullptr || session == nullptr) return -1;
    const bool tdma = manager->m_tdma_upstream != 0;
    if (manager->m_tx_driver) manager->m_tx_driver->StatisticsCommand(session, argc, argv, tdma);
    if (manager->m_rx1_driver) manager->m_rx1_driver->StatisticsCommand(session, argc, argv, tdma);
    return 0;
}

int RemoteTalvorStackMgr::MeshDebugCommand(void* context, Writable* session, int argc,
                                           const char* const argv[]) {
    RemoteTalvorStackMgr* manager = Self(context);
    if (manager == nullptr || session == nullptr) return -1;
    if (manager->m_is_mesh == 0) {
        session->Printf(
            "This is a non-mesh remote - meshdebug command is only supported on mesh remotes!\n");
        return -1;
    }
    if (argc != 2 && argc != 3) {
        session->Printf("%s", kMeshDebugUsage);
        return -1;
    }
    const int result = manager->m_mesh_debug_stats.HandleCommand(session, argc - 1, argv + 1);
    manager->SetMeshDebugCounting(result);
    return result;
}

int RemoteTalvorStackMgr::SetMeshDebug(uint32_t requester, uint16_t vlan, uint32_t address,
                                       bool enable, uint32_t* error) {
    uint32_t ignored = 0;
    if (error == nullptr) error = &ignored;
    *error = 0;
    if (m_is_mesh == 0) {
        *error = 2;
        return -1;
    }
    RmtMeshArp* table = RmtMeshArp::Instance();
    if (table == nullptr) {
        *error = 6;
        return -1;
    }
    const uint16_t hdlc = table->LookupHdlc(vlan, IpAddr(address));
    if (hdlc == 0) {
        *error = 4;
        return -1;
    }
    int code = 0;
    const int result = enable ? m_mesh_debug_stats.Enable(hdlc, requester, code)
                              : m_mesh_debug_stats.Disable(hdlc, requester);
    *error = static_cast<uint32_t>(code);
    SetMeshDebugCounting(result);
    return result;
}

// A peer followed turns the per-burst counting on, none turns it off, and a
// failure leaves it as it was.
void RemoteTalvorStackMgr::SetMeshDebugCounting(int followed) {
    if (followed < 0) return;
    if (m_oob) m_oob->SetMeshDebugOn(followed > 0);
    m_oob_mesh.SetDebugOn(followed > 0);
}

}  // namespace Morvane
