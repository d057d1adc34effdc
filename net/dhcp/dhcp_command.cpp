#include "net/dhcp/dhcp_command.h"

#include <cstdlib>
#include <cstring>

#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "net/dhcp/dhcp_mux.h"
#include "net/dhcp/dhcp_server.h"
#include "net/dhcp/dhcp_server_texts.h"

namespace Morvane {

namespace {

namespace T = DhcpTexts;

// Decimal digits as far as they go; text that is no number reads as 0.
int ReadDecimal(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

void PrintVlanList(Writable* out, const Dhcpmux* mux) {
    out->Printf("%s", T::kVlanListHead);
    if (mux != nullptr) {
        for (auto* node = mux->Entries().First(); node != nullptr;
             node = mux->Entries().Next(node)) {
            // The console shows the object's address as the operator's handle,
            // cut to 32 bits as on the board.
            out->Printf(T::kVlanListEntry, node->m_value.m_vlan_id,
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(node->m_value.m_server)));
        }
    }
    out->Printf("\n");
}

void PrintAddresses(Writable* out, const Dlist<IpAddr>& list) {
    for (auto* node = list.First(); node != nullptr; node = list.Next(node))
        out->Printf(T::kAddressLine, node->m_value.ToString().c_str());
}

bool IsKnownType(const char* type) {
    return std::strcmp(type, "ipv4_address") == 0 || std::strcmp(type, "string") == 0 ||
           std::strcmp(type, "hex_binary") == 0;
}

void PrintExtensions(Writable* out, DHCPServer& server) {
    out->Printf("%s", T::kExtValidCodes);
    out->Printf("%s", T::kExtValidTypes);
    out->Printf("%s", T::kExtAdded);
    const Dlist<dhcp_extensions>& list = server.Extensions();
    for (auto* node = list.First(); node != nullptr; node = list.Next(node)) {
        const dhcp_extensions& ext = node->m_value;
        if (ext.m_code >= 1 && ext.m_code <= 255) {
            out->Printf(T::kExtCode, ext.m_code);
        } else {
            out->Printf("%s", T::kExtWrongCode);
        }
        const char* type = ext.m_type.c_str();
        if (IsKnownType(type)) {
            out->Printf(T::kExtType, type);
        } else {
            out->Printf("%s", T::kExtWrongType);
        }
        if (std::strcmp(type, "ipv4_address") == 0) {
            out->Printf(T::kExtDataAddress, ext.m_data.c_str());
        } else if (IsKnownType(type)) {
            out->Printf(T::kExtData, ext.m_data.c_str());
        }
    }
}

void PrintLeases(Writable* out, DHCPServer& server) {
    out->Printf("%s", T::kLeasesTable);
    for (const auto& [key, lease] : server.Leases()) {
        const uint8_t* hw = lease.m_hw_address.m_bytes;
        out->Printf(T::kLeaseLine, lease.m_address.ToString().c_str(), hw[0], hw[1], hw[2], hw[3],
                    hw[4], hw[5], LeaseStateText(lease.m_state));
    }
}

void Operating(Writable* out, DHCPServer& server, int argc, const char* const argv[]) {
    const char* word = argc > 2 ? argv[2] : nullptr;
    if (word == nullptr) {
        out->Printf("%s", T::kUsage);
    } else if (std::strcmp(word, "disable") == 0) {
        out->Printf("%s", T::kDisabling);
        server.Disable();
    } else if (std::strcmp(word, "debug") == 0 && argc > 3) {
        if (std::strcmp(argv[3], "off") == 0) {
            DhcpDebugLevel = -1;
            out->Printf("%s", T::kQuenching);
        } else {
            DhcpDebugLevel = std::strcmp(argv[3], "on") == 0 ? 3 : ReadDecimal(argv[3]);
            out->Printf(T::kSettingLevel, DhcpDebugLevel);
        }
    } else if (std::strcmp(word, "stats") == 0) {
        // The server keeps no statistics: the listing of its empty set is
        // empty, where the set's own "map is empty" would read as though the
        // server held nothing, leases included.
        const bool listing = argc == 3 || (argc == 4 && std::strcmp(argv[3], "show") == 0);
        if (!(listing && server.GetStats().Count() == 0))
            server.GetStats().HandleCommand(out, argc - 3, argv + 3);
    } else if (std::strcmp(word, "params") == 0) {
        out->Printf("%s", T::kFlashToChange);
        out->Printf(T::kManagedRangesParams, RangeSetText(server.LeaseRanges()).c_str());
        server.GetParams().HandleShow(out, argc - 3, argv + 3);
    } else if (std::strcmp(word, "leases") == 0) {
        PrintLeases(out, server);
    } else if (std::strcmp(word, "scans") == 0) {
        out->Printf(T::kManagedRangesScans, RangeSetText(server.LeaseRanges()).c_str());
        out->Printf("%s", T::kScanning);
        PrintAddresses(out, server.Scanning());
        out->Printf("%s", T::kFree);
        PrintAddresses(out, server.CurrentFree());
        out->Printf("%s", T::kOccupied);
        PrintAddresses(out, server.CurrentOccupied());
    } else if (std::strcmp(word, "extensions") == 0) {
        PrintExtensions(out, server);
    } else {
        out->Printf("%s", T::kUsage);
    }
}

void NotOperating(Writable* out, DhcpConsoleHost* host, DHCPServer& server, uint16_t vlan_id,
                  int argc, const char* const argv[]) {
    if (argc <= 2 || std::strcmp(argv[2], "enable") != 0) {
        out->Printf("%s", T::kHowToEnable);
        return;
    }
    const Morvane::string name = DhcpGroupName(vlan_id);
    Options* options = host->GetCurrentOptions();
    Group* group = options != nullptr ? options->FindGroup(name.c_str()) : nullptr;
    if (group == nullptr) {
        out->Printf(T::kNoGroup, name.c_str());
        return;
    }
    if (server.Initialize(group)) {
        out->Printf("%s", T::kEnabled);
    } else {
        out->Printf(T::kEnableFailed, server.GetStatus().c_str());
    }
}

}  // namespace

int DhcpCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    auto* host = static_cast<DhcpConsoleHost*>(context);
    Dhcpmux* mux = host != nullptr ? host->GetDhcpmux() : nullptr;
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
        session->Printf("%s", T::kUsage);
        PrintVlanList(session, mux);
        return 0;
    }
    const int number = ReadDecimal(argv[1]);
    const auto vlan_id = static_cast<uint16_t>(number);
    DHCPServer* server = mux != nullptr ? mux->FindServer(vlan_id) : nullptr;
    if (server == nullptr) {
        session->Printf(T::kVlanNotFound, number);
        session->Printf("%s", T::kUsage);
        PrintVlanList(session, mux);
        return 0;
    }
    server->GetLock().Lock(-1);
    session->Printf("%s\n", server->GetStatus().c_str());
    if (server->GetState() == DHCPServer::kOperating) {
        Operating(session, *server, argc, argv);
    } else {
        NotOperating(session, host, *server, vlan_id, argc, argv);
    }
    server->GetLock().Unlock();
    return 0;
}

bool RegisterDhcpCommand(CommandRegistrar registrar, DhcpConsoleHost* host) {
    if (registrar == nullptr) return false;
    return registrar(host, kDhcpCommandName, &DhcpCommand, T::kHelp, kDhcpCommandAccess, false);
}

Morvane::string RangeSetText(const RangeSet<IpAddr>& set) {
    Morvane::string text;
    for (auto* node = set.First(); node != nullptr; node = set.Next(node)) {
        if (node != set.First()) text.Append(",");
        text.Append(node->m_value.m_low.ToString());
        if (!(node->m_value.m_low == node->m_value.m_high)) {
            text.Append("-");
            text.Append(node->m_value.m_high.ToString());
        }
    }
    return text;
}

}  // namespace Morvane
