// The unit's console sub-commands and reports.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "qos/groupqos/unit.h"

namespace Morvane::GroupQoS {

// The CIR and MIR columns hold credit, not the configured rate: a unit with cir_bps 16000 at 8000
// bps a unit shows CIR[2, 0] after its first tick. RT has no such figure, so N/A is fixed text.
string Unit::StatusLine() {
    return string::Format(
        "%s [%p] Root[%s] Leaf[%s] Children[%d] Bonus[%d] <Lmt, Key> CIR[%s, %u] RT[N/A, %u] "
        "MIR[%s, %u] ",
        GetName(), static_cast<void*>(this), IsRoot() ? "Y" : "N", IsLeaf() ? "Y" : "N",
        static_cast<int>(m_children.Count()), static_cast<int>(m_bonusList.Count()),
        GetCirRate().CreditText(), m_loops[kCirLoop].m_key, m_loops[kRtLoop].m_key,
        GetMirRate().CreditText(), m_loops[kBeLoop].m_key);
}

// Descends through the priority groups instead of m_children, so units come out in group order.
// One space is added here and the group adds its own, which puts a child unit two columns deeper
// than its parent.
void Unit::PrintStatusTree(const char* indent, Writable* out) {
    out->Printf("%s%s\n", indent, StatusLine().c_str());
    const string inner = string::Concat(indent, " ");
    for (auto* node = m_priorityGroups.First(); node; node = m_priorityGroups.Next(node)) {
        node->m_value->PrintStatus(inner.c_str(), out);
    }
}

string Unit::AllocLine() {
    return string::Format("%s: Demand[%u] RTDemand [%u] Allocation[%u] Bonus[%u] ", GetName(),
                          m_stats.GetUInt(kNumRequested), m_stats.GetUInt(kNumRequestedRt),
                          m_stats.GetUInt(kNumNoBonus), m_stats.GetUInt(kNumBonus));
}

// Unlike the status tree this skips the group level: one more space per generation, and priorities
// play no part in the layout.
void Unit::PrintAllocTree(const char* indent, Writable* out) {
    out->Printf("%s%s\n", indent, AllocLine().c_str());
    const string inner = string::Concat(indent, " ");
    ForEachChild([&](Unit* child) { child->PrintAllocTree(inner.c_str(), out); });
}

// The columns are demand, RT demand, allocation and bonus, then cir_bps, max_bps, priority and
// cost. The rates are read as unsigned, so a max_bps of -1 prints as 4294967295.
void Unit::PrintParamsTree(const char* indent, Writable* out) {
    const string counts = string::Format("%u/%u/%u/%u", m_stats.GetUInt(kNumRequested),
                                         m_stats.GetUInt(kNumRequestedRt),
                                         m_stats.GetUInt(kNumNoBonus), m_stats.GetUInt(kNumBonus));
    out->Printf("%s %s %s/%u/%u/%u/%f\n", indent, GetName(), counts.c_str(),
                m_params.GetUInt(kCirBps), m_params.GetUInt(kMaxBps), m_params.GetUInt(kPriority),
                GetCost());
    const string inner = string::Concat(indent, " ");
    ForEachChild([&](Unit* child) { child->PrintParamsTree(inner.c_str(), out); });
}

void Unit::PrintNmsStats(const char* indent, bool recursive, Writable* out) {
    out->Printf("%s%s========================\n", indent, GetName());
    if (NmsStats* stats = GetNmsStats()) {
        stats->Print(indent, out);
    } else {
        out->Printf("%sNo NMS GQoS stats\n", indent);
    }
    if (!recursive) return;
    const string inner = string::Concat(indent, "  ");
    ForEachChild([&](Unit* child) { child->PrintNmsStats(inner.c_str(), true, out); });
}

void Unit::PrintWarnings(Writable* out) {
    if (m_warnings.IsEmpty()) {
        out->Printf("No warnings, %s runs clean\n", GetName());
        return;
    }
    int n = 0;
    for (auto* node = m_warnings.First(); node; node = m_warnings.Next(node)) {
        out->Printf("[%d]\t%s\n", ++n, node->m_value.c_str());
    }
}

const char* Unit::ConsoleUsage() const {
    return "params|gparams|stats|gstats|status|gstatus|alloc|NMSGQoSstats|debug {level|off}";
}

void Unit::PrintUsage(Writable* out) const { out->Printf("Usage:\t%s", ConsoleUsage()); }

// Lets a name with spaces be typed as one console word: ps_1 finds "ps 1". This works one way
// only, and case counts. The equal lengths let the loop watch name alone for the end of both
// strings.
bool Unit::NameMatches(const char* name, const char* typed) {
    if (std::strlen(name) != std::strlen(typed)) return false;
    for (; *name; ++name, ++typed) {
        if (*name != *typed && !(*name == ' ' && *typed == '_')) return false;
    }
    return true;
}

// Runs one command line on this unit or, after an arrow, on a child; the result is 0 on all paths.
// Command words ignore case.
int Unit::Console(Writable* out, int argc, const char* const argv[]) {
    if (argc < 1) {
        PrintUsage(out);
        return 0;
    }
    const char* word = argv[0];
    const int rest_argc = argc - 1;
    const char* const* rest = argv + 1;
    auto is = [word](const char* name) { return strcasecmp(word, name) == 0; };
    if (std::strcmp(word, "->") == 0) {
        if (argc < 2) {
            out->Printf("Usage:\t-> Child_name <Console Command>");
            return 0;
        }
        for (auto* node = m_children.First(); node; node = m_children.Next(node)) {
            if (NameMatches(node->m_value->GetName(), argv[1])) {
                // The first child that matches takes the rest of the line without the arrow and
                // the name: five words become three, then one for a grandchild. With nothing left
                // the child gets argc 0 and prints its usage.
                return node->m_value->Console(out, argc - 2, argv + 2);
            }
        }
        out->Printf("No Child %s\n", argv[1]);
    } else if (is("gparams")) {
        GetParams().HandleCommand(out, rest_argc, rest);
    } else if (is("params")) {
        if (ParamSet* local = GetLocalParams()) local->HandleCommand(out, rest_argc, rest);
    } else if (is("gstats")) {
        GetStats().HandleCommand(out, rest_argc, rest);
    } else if (is("stats")) {
        if (ParamSet* local = GetLocalStats()) local->HandleCommand(out, rest_argc, rest);
    } else if (is("gstatus")) {
        PrintStatusTree("", out);
    } else if (is("status")) {
        PrintLocalStatus(out);
    } else if (is("warning")) {
        if (argc < 2) {
            PrintWarnings(out);
        } else if (strcasecmp(argv[1], "reset") == 0) {
            ClearWarnings();
        }
    } else if (is("alloc")) {
        PrintAllocTree("", out);
    } else if (is("NMSGQoSstats")) {
        PrintNmsStats("", false, out);
    } else if (is("debug")) {
        if (argc < 2) return 0;
        // isdigit needs a value in unsigned char range, hence the cast. Only the first character
        // is tested: 7x gives level 7, while -1 ends at the usage.
        if (std::isdigit(static_cast<unsigned char>(argv[1][0]))) {
            const long level = std::strtol(argv[1], nullptr, 10);
            // strtol can return more than an int holds, so the level is capped before the cast.
            // The channel keeps out for later trace lines, so out must outlive its membership,
            // which "debug off" ends for this writable alone.
            m_channel.AddMember(static_cast<int>(std::min(level, long{INT32_MAX})), out);
        } else if (strcasecmp(argv[1], "off") == 0) {
            m_channel.RemoveMember(out);
        } else {
            PrintUsage(out);
        }
    } else {
        PrintUsage(out);
    }
    return 0;
}

}  // namespace Morvane::GroupQoS
