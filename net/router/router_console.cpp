#include "net/router/router_console.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/core/ip_addr.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"
#include "net/router/fast_table.h"
#include "net/router/route.h"
#include "net/router/route_table.h"
#include "net/router/router_core.h"
#include "net/router/router_interface.h"
#include "net/router/router_layer.h"
#include "net/router/vlan_table.h"

namespace Morvane::Router {

namespace {

constexpr const char* kUsage =
    "USAGE: %s\r\n\tinterfaces\r\n\t[<vid>] table [size]\r\n\tlookup <ip>...\r\n\t[<vid>] add "
    "<addr> <mask> <gate> <if> [<metric>]\r\n\t[<vid>] del <addr> <mask> <gate> [<if>]\r\n\t<if> "
    "{stats|params}\r\n\t<vid> {log|mode|trie}\r\n";

constexpr uint32_t kMaxVid = 4095;

void PrintUsage(Writable* out, const char* command) { out->Printf(kUsage, command); }

// Digits only, at least one. Large values saturate, so they stay out of range.
bool ReadVid(const char* word, uint32_t* vid) {
    if (word == nullptr || *word == '\0') return false;
    uint32_t value = 0;
    for (const char* p = word; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        if (value <= kMaxVid) value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    *vid = value;
    return true;
}

const char* NameOf(const Interface* iface) {
    const char* name = iface->GetName();
    return name[0] ? name : "NULL";
}

bool IsUp(const Interface* iface) { return iface->IsActive() || iface->IsForced(); }

void PrintInterfaces(Writable* out) {
    out->Printf("%-9s %-4s %s\r\n", "Interface", "Cost", "State");
    Interface::ForEach(
        [](Interface* iface, void* context) {
            static_cast<Writable*>(context)->Printf(
                "%-9s %4d %s\r\n", NameOf(iface), iface->GetMetric(), IsUp(iface) ? "Up" : "Down");
        },
        out);
}

struct RouteLines {
    Writable* out;
    uint16_t vid;
};

void PrintRoute(Route* route, void* context) {
    const auto* lines = static_cast<const RouteLines*>(context);
    const Interface* iface = route->GetInterface();
    char ttl[16];
    if (route->IsDynamic() || !route->IsReachable())
        snprintf(ttl, sizeof ttl, "%d", static_cast<int>(route->GetAge()));
    else
        snprintf(ttl, sizeof ttl, "N/A");
    const char* source = route->GetSource();
    const bool usable = iface != nullptr && IsUp(iface) && route->GetAge() >= 0;
    lines->out->Printf("%4u %-15s %-15s %-15s %-9s %4d %-3s (%s%c)\r\n",
                       static_cast<unsigned>(lines->vid), route->GetNetwork().ToString().c_str(),
                       route->GetNetmask().ToString().c_str(),
                       route->GetGateway().ToString().c_str(), iface ? NameOf(iface) : "<NULL>",
                       route->GetCost(), ttl, source ? source : "", usable ? '+' : '-');
}

void PrintTable(Core* core, Writable* out, bool has_vid, uint16_t vid) {
    out->Printf("%-4s %-15s %-15s %-15s %-9s %-4s %-3s %s\r\n", "VLAN", "Network", "Netmask",
                "Nexthop", "Interface", "Cost", "TTL", "Flags");
    const uint32_t first = has_vid ? vid : 0;
    const uint32_t last = has_vid ? vid : kMaxVid;
    for (uint32_t id = first; id <= last; ++id) {
        RouteLines lines{out, static_cast<uint16_t>(id)};
        core->ForEachRoute(static_cast<uint16_t>(id), PrintRoute, &lines);
    }
}

void CountInto(Route* route, void* context) {
    Core::CountRoute(*route, static_cast<uint32_t*>(context));
}

void PrintTableSize(Core* core, Writable* out, bool has_vid, uint16_t vid) {
    out->Printf("VLAN   Dynamic Static   Reachable Unreachable   Total\r\n");
    const VLANTable* tables = core->GetVlanTable();
    uint32_t totals[Core::kRouteCounters] = {};
    const uint32_t first = has_vid ? vid : 0;
    const uint32_t last = has_vid ? vid : kMaxVid;
    for (uint32_t id = first; id <= last; ++id) {
        if (tables->GetTable(static_cast<uint16_t>(id)) == nullptr) continue;
        uint32_t counters[Core::kRouteCounters] = {};
        core->ForEachRoute(static_cast<uint16_t>(id), CountInto, counters);
        out->Printf("%4u   %7u %6u   %9u %11u   %5u\r\n", id, counters[1], counters[0], counters[3],
                    counters[2], counters[1] + counters[0]);
        for (int i = 0; i < Core::kRouteCounters; ++i) totals[i] += counters[i];
    }
    if (!has_vid)
        out->Printf("Total  %7u %6u   %9u %11u   %5u\r\n", totals[1], totals[0], totals[3],
                    totals[2], totals[1] + totals[0]);
}

void PrintLookups(Core* core, Writable* out, int count, const char* const words[]) {
    out->Printf("%-15s %-9s %-15s\r\n", "Destination", "Interface", "Next Hop");
    for (int i = 0; i < count; ++i) {
        const char* word = words[i];
        IpAddr address;
        if (!ParseIpv4(word, address)) {
            out->Printf("%s - Invalid Address!\r\n", word);
        } else if (address == IP_ADDR_BROADCAST) {
            out->Printf("%-15s %-9s %-15s\r\n", word, "Broadcast", "255.255.255.255");
        } else if ((address.ToU32() & 0xF0000000u) == IP_ADDR_MCAST_BASE.ToU32()) {
            out->Printf("%-15s %-9s %-15s\r\n", word, "Multicast", "224.0.0.0");
        } else {
            IpAddr next_hop;
            const Interface* iface = core->Lookup(1, address, &next_hop);
            if (iface == nullptr)
                out->Printf("%-15s %s\r\n", word, "No Route!");
            else
                out->Printf("%-15s %-9s %-15s\r\n", word, NameOf(iface),
                            next_hop.ToString().c_str());
        }
    }
}

// Address, mask and gateway in that order; the first that fails is reported.
bool ReadRouteKey(Writable* out, const char* const words[], IpAddr key[3]) {
    static const char* const kWhat[3] = {"Address", "Mask", "Gateway"};
    for (int i = 0; i < 3; ++i) {
        if (!ParseIpv4(words[i], key[i])) {
            out->Printf("Invalid %s '%s'\r\n", kWhat[i], words[i]);
            return false;
        }
    }
    return true;
}

Interface* FindInterface(Writable* out, const char* name) {
    Interface* iface = Interface::Find(name);
    if (iface == nullptr) out->Printf("Unknown Interface '%s'\r\n", name);
    return iface;
}

void AddStatic(Core* core, Writable* out, uint16_t vid, const char* const words[]) {
    IpAddr key[3];
    if (!ReadRouteKey(out, words, key)) return;
    Interface* iface = FindInterface(out, words[3]);
    if (iface == nullptr) return;
    // A metric word is accepted and not read: console routes have metric 1.
    if (!core->AddRoute(vid, key[0], key[1], key[2], iface, 1, 0, "S"))
        out->Printf("Error adding route\n");
}

void DeleteRoute(Core* core, Writable* out, uint16_t vid, int count, const char* const words[]) {
    IpAddr key[3];
    if (!ReadRouteKey(out, words, key)) return;
    Interface* iface = FindInterface(out, count > 3 ? words[3] : "eth0");
    if (iface == nullptr) return;
    core->DeleteRoute(vid, key[0], key[1], key[2], iface);
}

void LogCommand(Table* table, Writable* out, int count, const char* const words[]) {
    const char* word = count == 1 ? words[0] : "";
    if (strcmp(word, "dump") == 0) {
        table->PrintLog(out);
    } else if (strcmp(word, "on") == 0) {
        table->SetLogEnabled(true);
    } else if (strcmp(word, "off") == 0) {
        table->SetLogEnabled(false);
    } else if (strcmp(word, "status") == 0) {
        out->Printf("Route Log is %s\r\n", table->IsLogEnabled() ? "Enabled" : "Disabled");
    } else if (strcmp(word, "clear") == 0) {
        table->ClearLog();
    } else {
        out->Printf("ip <vid> log {dump|on|off|status|clear}\r\n");
    }
}

bool IsTrie(const Table* table) { return strcmp(table->GetTypeName(), "FastTable") == 0; }

}  // namespace

int IpCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    const char* command = argc > 0 && argv && argv[0] ? argv[0] : "ip";
    auto* core = static_cast<Core*>(context);
    if (argc < 2 || argv == nullptr || core == nullptr) {
        PrintUsage(session, command);
        return 0;
    }

    int at = 1;
    uint32_t vid = 1;
    const bool has_vid = ReadVid(argv[1], &vid);
    if (has_vid) {
        if (argc < 3) {
            PrintUsage(session, command);
            return 0;
        }
        if (vid < 1 || vid > kMaxVid) {
            session->Printf("VLan ID should be within 1 and 4095\n");
            return 0;
        }
        at = 2;
    }
    const char* word = argv[at];
    const int rest = argc - at - 1;  // words behind the command word
    const char* const* words = argv + at + 1;
    const uint16_t id = static_cast<uint16_t>(vid);

    if (strcmp(word, "interfaces") == 0) {
        PrintInterfaces(session);
    } else if (strcmp(word, "table") == 0) {
        if (rest == 0)
            PrintTable(core, session, has_vid, id);
        else if (rest == 1 && strcmp(words[0], "size") == 0)
            PrintTableSize(core, session, has_vid, id);
        else
            PrintUsage(session, command);
    } else if (strcmp(word, "lookup") == 0) {
        if (rest > 0)
            PrintLookups(core, session, rest, words);
        else
            PrintUsage(session, command);
    } else if (strcmp(word, "add") == 0) {
        if (rest >= 4)
            AddStatic(core, session, id, words);
        else
            PrintUsage(session, command);
    } else if (strcmp(word, "del") == 0) {
        if (rest >= 3)
            DeleteRoute(core, session, id, rest, words);
        else
            PrintUsage(session, command);
    } else if (strcmp(word, "log") == 0 || strcmp(word, "mode") == 0 || strcmp(word, "trie") == 0) {
        // These name their VLAN: there is no default one.
        if (!has_vid) {
            PrintUsage(session, command);
            return 0;
        }
        Table* table = core->GetVlanTable()->GetTable(id);
        if (table == nullptr) {
            session->Printf("No vlan with this id available\r\n");
        } else if (word[0] == 'l') {
            LogCommand(table, session, rest, words);
        } else if (word[0] == 'm') {
            session->Printf("VLAN table %d uses %s algorithm\n", static_cast<int>(id),
                            IsTrie(table) ? "fast (trie)" : "slow (list)");
        } else if (auto* trie = IsTrie(table) ? dynamic_cast<FastTable*>(table) : nullptr) {
            // The trie's own console reads its sub-command at argv[1].
            FastTable::ConsoleCommand(trie, session, argc - at, argv + at);
        } else {
            session->Printf("Routing algorithm is not trie!\r\n");
        }
    } else {
        Interface* iface = strcmp(word, "help") == 0 ? nullptr : Interface::Find(word);
        Layer* layer = iface ? iface->GetRouterLayer() : nullptr;
        const bool stats = rest > 0 && strcmp(words[0], "stats") == 0;
        const bool params = rest > 0 && strcmp(words[0], "params") == 0;
        if (layer != nullptr && (stats || params)) {
            ParamSet& set = stats ? layer->Stats() : layer->Params();
            set.HandleCommand(session, rest - 1, words + 1);
        } else {
            PrintUsage(session, command);
        }
    }
    return 0;
}

}  // namespace Morvane::Router
