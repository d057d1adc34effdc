// The distributor core's console and its service-level table.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/core/trace.h"
#include "qos/distributor/core.h"
#include "qos/distributor/packet_id_mgr.h"

namespace Morvane::QoS::Distributor {

namespace {

bool StartsWithDigit(const char* word) {
    return word && std::isdigit(static_cast<unsigned char>(word[0]));
}

}  // namespace

const char* Core::ConsoleUsage() const {
    static const std::string usage =
        std::string(
            "active|reset|demand|chop|assembler|pkt_id_mgr|sl {ID|*|dumpb {up|down} "
            "<count> <size>}|") +
        Unit::ConsoleUsage();
    return usage.c_str();
}

void Core::PrintActiveServiceLevels(Writable* out) { PrintServiceLevels(out, true); }

void Core::PrintServiceLevels(Writable* out) { PrintServiceLevels(out, false); }

void Core::PrintServiceLevels(Writable* out, bool active_only) {
    if (out == nullptr) return;
    bool header = false;
    auto print_group = [&](const GroupQoS::PriorityGroup& group) {
        bool caption = false;
        const Dlist<GroupQoS::Requester*>& members = group.GetRequesters();
        for (auto* node = members.First(); node; node = members.Next(node)) {
            auto* level = dynamic_cast<ServiceLevel*>(node->m_value);
            if (level == nullptr) continue;
            if (active_only && level->GetLevelStats().GetUInt(ServiceLevel::kTxBytes) == 0) {
                continue;
            }
            if (!header) {
                out->Printf("%-15s %-6s %-10s %-9s %-10s %-8s %-8s %-7s %-8s %-4s\r\n",
                            "Serv Lvl Name", "SL-Id", "DepthBytes", "DepthPkts", "TxBytes",
                            "TxPkts", "DropPkts", "RjtPkts", "Bps", "Pps");
                header = true;
            }
            if (!caption) {
                out->Printf("\n[%-12s]\n", group.GetName());
                caption = true;
            }
            level->PrintLocalStatus(out);
        }
    };
    const Dlist<GroupQoS::PriorityGroup*>& groups = GetPriorityGroups();
    for (auto* node = groups.First(); node; node = groups.Next(node)) print_group(*node->m_value);
    print_group(*m_cbwfq);
    print_group(*m_bestEffort);
}

int Core::Console(Writable* out, int argc, const char* const argv[]) {
    if (out == nullptr) return 0;
    if (argc < 1 || argv == nullptr) {
        out->Printf("Usage:\t%s", ConsoleUsage());
        return 0;
    }
    const char* word = argv[0];
    const char* second = argc >= 2 ? argv[1] : nullptr;
    if (std::strcmp(word, "active") == 0) {
        PrintActiveServiceLevels(out);
    } else if (std::strcmp(word, "reset") == 0) {
        ResetServiceLevelStats();
    } else if (std::strcmp(word, "demand") == 0) {
        const long level = StartsWithDigit(second) ? std::strtol(second, nullptr, 10) : 4;
        m_demandTrace.AddMember(static_cast<int>(level > INT32_MAX ? INT32_MAX : level), out);
    } else if (std::strcmp(word, "chop") == 0) {
        if (second && std::strcmp(second, "params") == 0) {
            m_chopParams.HandleCommand(out, argc - 2, argv + 2);
        } else if (second && std::strcmp(second, "stats") == 0) {
            m_chopStats.HandleCommand(out, argc - 2, argv + 2);
        } else {
            out->Printf("Usage:\tparams|stats");
        }
    } else if (std::strcmp(word, "assembler") == 0) {
        if (second && std::strcmp(second, "list") == 0) {
            out->Printf("Total %u assemblers based on SRC HDLC: ",
                        static_cast<unsigned>(m_assemblers.size()));
            for (const auto& entry : m_assemblers) out->Printf("[%u] ", entry.first);
            out->Printf("\n");
        } else if (StartsWithDigit(second)) {
            const unsigned long key = std::strtoul(second, nullptr, 10);
            const auto found =
                key <= 0xFFFF ? m_assemblers.find(static_cast<uint16_t>(key)) : m_assemblers.end();
            if (found != m_assemblers.end() && found->second) {
                found->second->Console(out, argc - 2, argv + 2);
            } else {
                out->Printf("Invalid assembler ID %lu\n", key);
            }
        } else {
            out->Printf("Usage:\tlist|{ID <Command>}");
        }
    } else if (std::strcmp(word, "pkt_id_mgr") == 0) {
        if (m_idMgr) m_idMgr->Console(out, argc - 1, argv + 1);
    } else if (std::strcmp(word, "sl") == 0) {
        if (second && std::strcmp(second, "*") == 0) {
            for (auto* node = m_levelList.First(); node; node = m_levelList.Next(node)) {
                node->m_value->Console(out, argc - 2, argv + 2);
            }
        } else if (StartsWithDigit(second)) {
            const unsigned long id = std::strtoul(second, nullptr, 10);
            if (ServiceLevel* level = id < kMaxServiceLevels ? GetServiceLevel(id) : nullptr) {
                level->Console(out, argc - 2, argv + 2);
            } else {
                out->Printf("Invalid Service Level ID\n");
            }
        }
    } else if (std::strcmp(word, "dumpb") == 0) {
        if (argc != 4) {
            out->Printf("Usage:\t%s", ConsoleUsage());
            return 0;
        }
        const long count = std::strtol(argv[2], nullptr, 10);
        const unsigned long size = std::strtoul(argv[3], nullptr, 10);
        const auto count32 = static_cast<int32_t>(count < -1          ? -1
                                                  : count > INT32_MAX ? INT32_MAX
                                                                      : count);
        const auto size32 = static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size);
        if (std::strcmp(second, "up") == 0) {
            SetUpDump(count32, size32);
        } else if (std::strcmp(second, "down") == 0) {
            SetDownDump(count32, size32);
        }
    } else {
        return Unit::Console(out, argc, argv);
    }
    return 0;
}

int DistributorCommand(void* core, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    if (core == nullptr) {
        session->Printf("Invalid distributor\r\n");
        return 0;
    }
    return static_cast<Core*>(core)->Console(session, argc - 1, argv + 1);
}

}  // namespace Morvane::QoS::Distributor
