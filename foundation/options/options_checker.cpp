/*
 * Holds four lists of removal rules and strips what they name from option sets, so that two sets
 * can be compared without it. Load fills the lists from the keys of a group, and ApplyTo runs them
 * in a fixed order on the set it is given. IsEqual and DiffText apply the rules to copies, so
 * their arguments stay unchanged.
 */
#include "foundation/options/options_checker.h"

#include <cstring>
#include <vector>

#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace Morvane {

namespace {

// A null value becomes an empty text, so walking the rules never meets a null.
void Append(Dlist<string>& list, const char* text) {
    list.PushBack(new Dlist<string>::Node(string(text ? text : "")));
}

// Relies on a node taking itself off the list when deleted; otherwise First would return it again.
void DeleteAll(Dlist<string>& list) {
    while (Dlist<string>::Node* node = list.First()) delete node;
}

// Splits "A:B" into the part before the first ':' and the part after the run
// of ':' that follows, up to the next ':'. False unless both parts are
// non-empty.
bool SplitRule(const char* text, string& first, string& second) {
    // "SAT::rx:9" gives "SAT" and "rx". ":rx" and "SAT:" are refused, and a refused text leaves
    // both results untouched.
    const char* colon = strchr(text, ':');
    if (!colon || colon == text) return false;
    const char* start = colon;
    while (*start == ':') ++start;
    const char* end = strchr(start, ':');
    uint32_t length = static_cast<uint32_t>(end ? end - start : strlen(start));
    if (length == 0) return false;
    first = string(text, static_cast<uint32_t>(colon - text));
    second = string(start, length);
    return true;
}

// Names first, removals after: a removal wipes and frees what the lists point to.
std::vector<string> SubGroupNames(const Options& options, const char* prefix, bool one_level) {
    Dlist<Group*> groups;
    // The group named exactly like the prefix is not listed, so prefix rules leave it alone.
    options.ListSubGroups(prefix, groups, one_level, false);
    std::vector<string> names;
    for (Dlist<Group*>::Node* node = groups.First(); node; node = groups.Next(node)) {
        names.emplace_back(node->m_value->GetName());
    }
    return names;
}

}  // namespace

OptionsChecker::~OptionsChecker() { Clear(); }

void OptionsChecker::Clear() {
    DeleteAll(m_group_rules);
    DeleteAll(m_key_rules);
    DeleteAll(m_prefix_group_rules);
    DeleteAll(m_prefix_key_rules);
}

void OptionsChecker::AddGroupRule(const char* text) { Append(m_group_rules, text); }
void OptionsChecker::AddKeyRule(const char* text) { Append(m_key_rules, text); }
void OptionsChecker::AddPrefixGroupRule(const char* text) { Append(m_prefix_group_rules, text); }
void OptionsChecker::AddPrefixKeyRule(const char* text) { Append(m_prefix_key_rules, text); }

void OptionsChecker::Load(const Group* group) {
    // Loading replaces the earlier rules; a null group leaves none.
    Clear();
    if (!group) return;
    Dlist<Key*> keys;
    group->ListKeys(keys);
    for (Dlist<Key*>::Node* node = keys.First(); node; node = keys.Next(node)) {
        const char* name = node->m_value->GetName();
        const char* value = node->m_value->GetValue();
        // Only the start of the key name counts, and its case matters, so group1 and group2 can
        // each carry a rule. Keys with other beginnings are ignored.
        if (strncmp(name, "group", 5) == 0) {
            AddGroupRule(value);
        } else if (strncmp(name, "key", 3) == 0) {
            AddKeyRule(value);
        } else if (strncmp(name, "pgroup", 6) == 0) {
            AddPrefixGroupRule(value);
        } else if (strncmp(name, "pkeypgroup", 10) == 0) {
            AddPrefixKeyRule(value);
        }
    }
}

// Changes the set in place. A rule whose group or key is absent has nothing to remove.
void OptionsChecker::ApplyTo(Options& options) const {
    for (auto* rule = m_group_rules.First(); rule; rule = m_group_rules.Next(rule)) {
        options.RemoveGroup(rule->m_value.c_str());
    }
    for (auto* rule = m_key_rules.First(); rule; rule = m_key_rules.Next(rule)) {
        string group, key;
        if (SplitRule(rule->m_value.c_str(), group, key)) {
            options.RemoveKey(group.c_str(), key.c_str());
        }
    }
    for (auto* rule = m_prefix_group_rules.First(); rule; rule = m_prefix_group_rules.Next(rule)) {
        // All levels are taken: the rule "SAT" removes SAT_1 and SAT_1_2 but keeps SAT.
        for (const string& name : SubGroupNames(options, rule->m_value.c_str(), false)) {
            options.RemoveGroup(name.c_str());
        }
    }
    for (auto* rule = m_prefix_key_rules.First(); rule; rule = m_prefix_key_rules.Next(rule)) {
        string prefix, key_prefix;
        if (!SplitRule(rule->m_value.c_str(), prefix, key_prefix)) continue;
        const uint32_t length = key_prefix.Length();
        // Only direct sub-groups here: "SAT:rx" reaches the keys of SAT_1, not those of SAT_1_2.
        for (const string& name : SubGroupNames(options, prefix.c_str(), true)) {
            Group* group = options.FindGroup(name.c_str());
            if (!group) continue;
            // The names are copied before any removal, since the list points at keys that
            // RemoveKey deletes.
            std::vector<string> doomed;
            Dlist<Key*> keys;
            group->ListKeys(keys);
            for (auto* node = keys.First(); node; node = keys.Next(node)) {
                const char* key_name = node->m_value->GetName();
                // Any key beginning with these characters matches, case included: "rx" takes
                // rx_param but not RX_param.
                if (strncmp(key_name, key_prefix.c_str(), length) == 0)
                    doomed.emplace_back(key_name);
            }
            for (const string& key_name : doomed) options.RemoveKey(name.c_str(), key_name.c_str());
        }
    }
}

// Either set may be null and is then skipped.
void OptionsChecker::Apply(Options* a, Options* b) const {
    if (a) ApplyTo(*a);
    if (b) ApplyTo(*b);
}

// Sets that differ only in what the rules remove compare as equal.
bool OptionsChecker::IsEqual(const Options& a, const Options& b) const {
    Options first(a);
    Options second(b);
    Apply(&first, &second);
    return first == second;
}

// Puts the two full texts one after the other, without comparing lines. A removal makes the cached
// text a copy took over stale, so GetText renders that copy anew.
void OptionsChecker::DiffText(string& out, const Options& a, const Options& b) const {
    Options first(a);
    Options second(b);
    Apply(&first, &second);
    out = first.GetText(false);
    out.Append(second.GetText(false));
}

}  // namespace Morvane
