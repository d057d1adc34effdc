/*
 * Finds the server for a frame by its VLAN word and hands the frame on, with a list of VLAN and
 * server pairs as the state that packets, reloads and console commands share. Reload empties that
 * list, refills it from the option groups through AddServer and then asks for the port. AddServer
 * and the two neighbour setters keep the listed servers' neighbours equal to the front's. PushDown
 * and HandleCommand look the server up afresh on each call, so neither holds a server pointer
 * across a reload.
 */
#include "net/dns/dns_mux.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/vlan_interface.h"
#include "net/dns/dns_server.h"

namespace Morvane {

namespace {

// Ids run from 0 to 4095. The bound is tested before an int is narrowed to uint16_t, since 65537
// would otherwise wrap round to VLAN 1.
constexpr uint32_t kVlanLimit = 4096;
// Drops the top four bits of the VLAN word, so 0xE001 still finds VLAN 1.
constexpr uint16_t kVlanMask = 0x0FFF;
// The stack's prefix, the smallest IPv4 header and a UDP header.
constexpr uint32_t kPrefix = 4;
constexpr uint32_t kIpHeader = 20;
constexpr uint32_t kUdpHeader = 8;

const char kUsage[] =
    "Usage: dns [vlan <id>] <cmd> [<args>]\n\tvalid cmd:\n\t\tlist\t- list all valid VLAN "
    "id\n\t\tstats\t- display stats\n\t\tparams\t- display params\n\t\tcache\t- show cache "
    "list\n\t\tflush\t - flush cache list\n\t\tdebug\t - set debug level\n\t\tenable\t - enable "
    "DNS\n\t\tdisable\t - disable DNS\n";

// The address key of a group: false when it is present and unusable (logged).
bool AddressUsable(Group* group, const char* key, IpAddr own, const char* bad, const char* same) {
    // An absent key counts as usable: a group need not name either upstream.
    if (group->FindKey(key) == nullptr) return true;
    const char* text = group->GetValue(key);
    IpAddr address;
    if (text == nullptr || !ParseIpv4(text, address)) {
        TracePrintf("%s", bad);
        return false;
    }
    // An upstream equal to the VLAN's own address would have the proxy forward its queries to
    // itself.
    if (address == own) {
        TracePrintf("%s", same);
        return false;
    }
    return true;
}

bool IsWord(const char* word, const char* text) { return std::strcmp(word, text) == 0; }

}  // namespace

int ParseDnsGroupName(const char* name) {
    // The comparison ends at the terminator, so a name as short as "DN" is refused without reading
    // past it.
    if (name == nullptr || std::strncmp(name, "DNS", 3) != 0) return -1;
    if (name[3] == '\0') return 1;
    // name[4] is read only once name[3] is known to be an underscore, which keeps the access
    // inside the string. The digit test turns away what strtol would accept or read as zero: a
    // sign, leading blanks or nothing at all, so "DNS_-1" and "DNS_" both give -1.
    if (name[3] != '_' || name[4] < '0' || name[4] > '9') return -1;
    // Base 10 makes "DNS_010" VLAN 10 and not octal 8. Parsing ends at the first character that is
    // not a digit, so "DNS_12ab" gives 12.
    const long vlan = std::strtol(name + 4, nullptr, 10);
    // Compared as a long, before narrowing; a number too big for a long comes back as the largest
    // one and fails the bound too.
    return vlan < static_cast<long>(kVlanLimit) ? static_cast<int>(vlan) : -1;
}

DNSMux::DNSMux(Timer::Manager* timers, VLAN::Interface* vlans, CommandRegistrar registrar)
    : Protocol("DNSMux"), m_timers(timers), m_vlans(vlans) {
    // The static Command casts this context back to a DNSMux, so the front must outlive the
    // registration.
    if (registrar != nullptr)
        registrar(this, kDnsCommandName, &DNSMux::Command, kDnsCommandHelp, kDnsCommandAccess,
                  false);
}

DNSMux::~DNSMux() { Clear(true); }

bool DNSMux::PushUp(MssgBuf* buffer) { return m_upper != nullptr && m_upper->PushUp(buffer); }

bool DNSMux::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr || buffer->m_length == 0) {
        TracePrintf("pvlh is NULL\n");
        return false;
    }
    // The VLAN word, the protocol and the ports are read only where they lie.
    const uint8_t* data = buffer->Data();
    // The first 24 bytes must be present before the header length at offset 4 is read.
    if (buffer->m_length < kPrefix + kIpHeader) return false;
    // The low nibble counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes, so the frame needs 4 + 20 +
    // 8 = 32. A nibble of 15 gives 60 and raises that to 72; one below 5 is no valid header.
    const uint32_t ip_header = (data[kPrefix] & 0x0Fu) * 4u;
    if (ip_header < kIpHeader || buffer->m_length < kPrefix + ip_header + kUdpHeader) return false;
    Dlist<entry>::Node* node = FindEntry(LoadBe16(data) & kVlanMask);
    if (node == nullptr || !node->m_value.m_server->IsEnabled()) return false;
    return node->m_value.m_server->PushDown(buffer);
}

void DNSMux::SetUpper(Protocol* upper) {
    Protocol::SetUpper(upper);
    // Servers are given the neighbour one by one, so changing the front's alone would leave those
    // already listed with the former one.
    for (auto* n = m_entries.First(); n != nullptr; n = m_entries.Next(n))
        n->m_value.m_server->SetUpper(upper);
}

void DNSMux::SetLower(Protocol* lower) {
    Protocol::SetLower(lower);
    for (auto* n = m_entries.First(); n != nullptr; n = m_entries.Next(n))
        n->m_value.m_server->SetLower(lower);
}

Dlist<DNSMux::entry>::Node* DNSMux::FindEntry(uint16_t vlan) const {
    for (auto* n = m_entries.First(); n != nullptr; n = m_entries.Next(n)) {
        if (n->m_value.m_vlan == vlan) return n;
    }
    return nullptr;
}

DNSServer* DNSMux::FindServer(uint16_t vlan) const {
    Dlist<entry>::Node* node = FindEntry(vlan);
    return node != nullptr ? node->m_value.m_server : nullptr;
}

bool DNSMux::AddServer(DNSServer* server, uint16_t vlan) {
    // A refused server stays with the caller, who must delete it; an accepted one is deleted by
    // Clear(true) unless RemoveServer takes it out first.
    if (server == nullptr || vlan >= kVlanLimit || FindEntry(vlan) != nullptr) return false;
    server->SetUpper(m_upper);
    server->SetLower(m_lower);
    auto* node = new (std::nothrow) Dlist<entry>::Node(entry{vlan, server});
    if (node == nullptr) return false;
    m_entries.PushBack(node);
    return true;
}

bool DNSMux::RemoveServer(uint16_t vlan) {
    Dlist<entry>::Node* node = FindEntry(vlan);
    if (node == nullptr) return false;
    // Destroying the node also unlinks it from the list; Clear depends on this to reach its end.
    delete node;
    return true;
}

void DNSMux::Clear(bool deleteServers) {
    // Takes the first node anew each round, because the previous one no longer exists. Without
    // deleteServers the servers live on and belong to whoever still holds them.
    while (Dlist<entry>::Node* node = m_entries.First()) {
        if (deleteServers) delete node->m_value.m_server;
        delete node;
    }
}

void DNSMux::ListVlans(Writable& out) const {
    if (m_entries.IsEmpty()) {
        out.Printf("No valid VLAN id\n");
        return;
    }
    out.Printf("Valid VLAN IDs are: ");
    for (auto* n = m_entries.First(); n != nullptr; n = m_entries.Next(n))
        out.Printf("%d ", n->m_value.m_vlan);
    out.Printf("\n");
}

bool DNSMux::ReservePort(uint32_t port, Morvane::string* error) {
    if (m_reservation.ReservePort(port)) return true;
    *error = m_reservation.GetError();
    return false;
}

bool DNSMux::Reload(Options& options) {
    // The old servers and their caches go before the new groups are looked at, so a pointer got
    // from FindServer is dead after this line, even when the reload fails.
    Clear(true);
    bool result = true;
    bool any_enabled = false;
    Dlist<Group*> groups;
    options.GetGroupList(groups);
    // A false result ends the walk. Groups with a foreign name or an unusable address are skipped
    // by continue and leave the result true.
    for (auto* n = groups.First(); n != nullptr && result; n = groups.Next(n)) {
        Group* group = n->m_value;
        const int vlan = ParseDnsGroupName(group->GetName());
        if (vlan < 0) continue;
        const IpAddr own = m_vlans != nullptr ? m_vlans->GetAddress(vlan) : IpAddr();
        if (!AddressUsable(group, "dns_primary_server_addr", own, "Bad Primary DNS address \n",
                           "Found Primary DNS address to be the same as that of Vlan address \n"))
            continue;
        if (!AddressUsable(group, "dns_secondary_server_addr", own, "BAD Secondary DNS address \n",
                           "Found Secondary DNS address to be the same as that of Vlan address \n"))
            continue;
        // "DNS" and "DNS_1" both mean VLAN 1. AddServer would refuse the second as well, but
        // testing here gives the duplicate its own message and builds no server for it.
        if (FindEntry(static_cast<uint16_t>(vlan)) != nullptr) {
            TracePrintf("%s Found Redundant configuration for DNS %d\n", "DNSMux::Reload --", vlan);
            result = false;
            continue;
        }
        auto* server = new (std::nothrow) DNSServer(static_cast<uint16_t>(vlan), m_timers, m_vlans);
        if (server == nullptr) {
            TracePrintf("%s out of memory\n", "DNSMux::Reload --");
            result = false;
            continue;
        }
        // The options are applied before the server is listed and before IsEnabled is asked below.
        server->Reload(*group);
        if (!AddServer(server, static_cast<uint16_t>(vlan))) {
            delete server;
            TracePrintf("%s out of memory\n", "DNSMux::Reload --");
            result = false;
            continue;
        }
        if (server->IsEnabled()) any_enabled = true;
    }
    // After a failed walk the port is not asked for, but a reservation from an earlier reload is
    // not dropped either.
    if (result && any_enabled) {
        Morvane::string error;
        if (!ReservePort(kPort, &error)) {
            TracePrintf("%s -- Fail to reserve port %d: %s\n", "DNSMux::Reload --",
                        static_cast<int>(kPort), error.c_str());
            result = false;
        }
    }
    return result;
}

int DNSMux::Command(void* context, Writable* out, int argc, const char* const argv[]) {
    return static_cast<DNSMux*>(context)->HandleCommand(out, argc, argv);
}

int DNSMux::HandleCommand(Writable* out, int argc, const char* const argv[]) {
    if (out == nullptr) return 0;
    // Index of the command word. For "dns vlan 5 stats" it moves from 1 to 3, leaving no words for
    // the command; a count of 1 or less gives the usage without touching argv.
    int at = 1;
    int vlan = 1;
    if (argc > at && IsWord(argv[at], "vlan")) {
        if (argc < at + 3) {
            out->Printf("%s", kUsage);
            return 0;
        }
        vlan = static_cast<int>(std::strtol(argv[at + 1], nullptr, 10));
        at += 2;
    }
    if (argc <= at) {
        out->Printf("%s", kUsage);
        return 0;
    }
    const char* command = argv[at];
    const int rest = argc - at - 1;
    const char* const* rest_words = argv + at + 1;
    static const char* const kCommands[] = {"stats", "params",  "debug", "cache",
                                            "flush", "disable", "enable"};
    // Answered before the server lookup, so it works for a VLAN without a server and when there
    // are none at all.
    if (IsWord(command, "list")) {
        ListVlans(*out);
        return 0;
    }
    bool known = false;
    for (const char* word : kCommands) known = known || IsWord(command, word);
    // Words are checked before the VLAN, so a mistyped command shows the usage even where no
    // server exists. The count for "debug" is checked because rest_words[0] is read below.
    if (!known || (IsWord(command, "debug") && rest < 1)) {
        out->Printf("%s", kUsage);
        return 0;
    }
    // The range is checked before the cast, or 65537 would address VLAN 1.
    DNSServer* server = vlan >= 0 && vlan < static_cast<int>(kVlanLimit)
                            ? FindServer(static_cast<uint16_t>(vlan))
                            : nullptr;
    if (server == nullptr) {
        out->Printf("vlan %d not found\n", vlan);
        return 0;
    }
    if (IsWord(command, "stats")) {
        server->Stats().HandleCommand(out, rest, rest_words);
    } else if (IsWord(command, "params")) {
        server->Params().HandleCommand(out, rest, rest_words);
    } else if (IsWord(command, "debug")) {
        if (IsWord(rest_words[0], "off")) {
            server->Trace().RemoveMember(out);
            out->Printf("DNS Diabling Output for VLAN %d\n", vlan);
        } else {
            // Text that does not start with a number becomes level 0.
            const int level = IsWord(rest_words[0], "on")
                                  ? 3
                                  : static_cast<int>(std::strtol(rest_words[0], nullptr, 10));
            out->Printf("DNS Enabling Output (DebugLevel:%d) for VLAN %d\n", level, vlan);
            server->Trace().AddMember(level, out);
        }
    } else if (IsWord(command, "cache")) {
        server->ShowCache(*out);
    } else if (IsWord(command, "flush")) {
        server->FlushCache();
    } else if (IsWord(command, "disable")) {
        server->Params().SetInt(DNSServer::kEnable, 0);
        // Emptied so that enabling the server later does not bring back answers cached before.
        server->FlushCache();
        out->Printf("DNS disabled for VLAN %d", vlan);
    } else {
        server->Params().SetInt(DNSServer::kEnable, 1);
        out->Printf("DNS enabled for VLAN %d", vlan);
    }
    return 0;
}

}  // namespace Morvane
