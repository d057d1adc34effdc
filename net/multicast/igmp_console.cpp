/*
 * Answers one console command line for the multicast router, picking a path from the word after
 * the command. "table" walks the networks and their groups, while the other words look up one
 * network by name and pass the remaining words to its settings, counters or trace channel. Bad
 * input and unknown networks are answered with text on the session, so the return value says
 * nothing about success.
 */
#include "net/multicast/igmp_console.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/core/ip_addr.h"
#include "foundation/core/number_helpers.h"
#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"
#include "net/multicast/router_multicast.h"
#include "net/multicast/router_network.h"

namespace Morvane::Router {

namespace {

constexpr const char kUsage[] =
    "Usage: table|params network|stats network|debug network [level|on|off]\n";
constexpr const char kNotFound[] = "Network not found\n";
constexpr int kDefaultDebugLevel = 3;

// Walks networks outside and groups inside, so a network without groups adds no row. A null name
// becomes an empty string because "%s" must not be given a null pointer.
void PrintTable(const Multicast* multicast, Writable* out) {
    out->Printf("%-4s %-15s %-9s %s\r\n", "VLAN", "Group", "Interface", "TTL");
    const Multicast::NetworkList& networks = multicast->Networks();
    for (auto* node = networks.First(); node != nullptr; node = networks.Next(node)) {
        const char* name = node->m_value.m_name ? node->m_value.m_name : "";
        const Network::GroupList& groups = node->m_value.m_network->Groups();
        for (auto* g = groups.First(); g != nullptr; g = groups.Next(g)) {
            out->Printf("%4u %-15s %-9s %3d\r\n", static_cast<unsigned>(g->m_value.m_vlan_id),
                        g->m_value.m_group.ToString().c_str(), name,
                        static_cast<int>(g->m_value.m_counter));
        }
    }
}

// Digits only, at least one.
void Debug(Network* network, Writable* out, int words, const char* const* level) {
    if (words == 1 && strcmp(level[0], "off") == 0) {
        out->Printf("Quenching Network Debug output\n");
        network->m_trace.RemoveMember(out);
        return;
    }
    int value = kDefaultDebugLevel;
    // "on" keeps the default of 3, while a word such as "5" replaces it.
    if (words == 1 && strcmp(level[0], "on") != 0) {
        if (!IsDecimalWord(level[0])) {
            out->Printf("%s", kUsage);
            return;
        }
        // The digit check has to come first: strtol alone would read "5x" as 5 and "x" as 0.
        value = static_cast<int>(strtol(level[0], nullptr, 10));
    }
    out->Printf("Enabling Multicast Debug output (DebugLevel:%d)\n", value);
    network->m_trace.AddMember(value, out);
}

}  // namespace

int IgmpCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* multicast = static_cast<Multicast*>(context);
    // Has to precede the read of argv[1]; a negative argc, the request for help, also ends here.
    if (argc < 2 || argv == nullptr || multicast == nullptr) {
        session->Printf("%s", kUsage);
        return 0;
    }
    const char* word = argv[1];
    if (strcmp(word, "table") == 0) {
        PrintTable(multicast, session);
        return 0;
    }
    const bool params = strcmp(word, "params") == 0;
    const bool stats = strcmp(word, "stats") == 0;
    const bool debug = strcmp(word, "debug") == 0;
    // "debug" needs a level word behind its network.
    if (!(params || stats || debug) || argc < (debug ? 4 : 3)) {
        session->Printf("%s", kUsage);
        return 0;
    }
    Network* network = multicast->GetNetwork(argv[2]);
    if (network == nullptr) {
        session->Printf("%s", kNotFound);
        return 0;
    }
    if (debug) {
        // The check above guarantees at least one level word: argc 4 gives a count of 1, with
        // argv[3] as the level.
        Debug(network, session, argc - 3, argv + 3);
        return 0;
    }
    ParamSet& set = params ? network->Params() : network->Stats();
    set.HandleCommand(session, argc - 3, argv + 3);
    // Comes after the command so that it works from the values the words left behind; "stats" runs
    // it too.
    network->UpdateExpiryLimit();
    return 0;
}

}  // namespace Morvane::Router
