/*
 * Keeps named groups in an ordered map that owns both the malloc'ed name texts and the groups,
 * with a name index beside it that refers to the same texts. A group enters through Insert, which
 * also lends it the set's change counter; that link is cut when the group leaves or is deleted. A
 * change bumps the counter, so the rendered text is current only while its stamp still matches.
 * Names must leave the index before their text is freed, and the removing methods keep that order.
 */
#include "foundation/options/options.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace {

bool g_compact_store = false;

uint32_t TextLength(const char* text) {
    if (!text) return 0;
    size_t length = strlen(text);
    // The cap is one below the maximum so that length + 1, the size Insert copies, cannot wrap to
    // 0 in 32 bits.
    return length >= UINT32_MAX ? UINT32_MAX - 1 : static_cast<uint32_t>(length);
}

// True when name begins with prefix, ignoring case.
bool HasPrefix(const char* name, const char* prefix, uint32_t prefix_length) {
    uint32_t name_length = TextLength(name);
    if (name_length < prefix_length) return false;
    return OptionNamesEqual(name, prefix_length, prefix, prefix_length);
}

// A number after ':' as strtol reads it, kept in the 32-bit range the board's
// long has.
int32_t ReadInstanceId(const char* text) {
    // strtol stops at the first character that is no digit, so "1:3" gives 1, and text without a
    // number gives 0. Where long has 64 bits, 3000000000 is held at 2147483647 rather than changed
    // by the cast.
    long value = strtol(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// True when one of the numbers after the ':' characters of name is id.
bool IdListHolds(const char* name, int32_t id) {
    // For NAME:1:3 the walk reads 1, then 3. An empty entry reads as 0, so "NAME:" holds id 0.
    for (const char* colon = strchr(name, ':'); colon; colon = strchr(colon + 1, ':')) {
        if (ReadInstanceId(colon + 1) == id) return true;
    }
    return false;
}

// Only the direct sub-groups: the last run of '_' begins right after the prefix.
bool IsDirectSubGroup(const char* name, uint32_t name_length, uint32_t prefix_length) {
    // The caller has checked that a '_' follows the prefix. With prefix SAT0 (length 4), SAT0__1
    // stops at i = 6, walks back to 5 and is direct; SAT0_1_2 stops at 7 and is not.
    uint32_t i = name_length;
    while (i > prefix_length && name[i - 1] != '_') --i;
    // name[i - 1] is the last '_'; walk back to the start of its run.
    while (i > prefix_length + 1 && name[i - 2] == '_') --i;
    return i == prefix_length + 1;
}

}  // namespace

Options::Options()
    : m_modified(0),
      m_cache_filled(false),
      m_cache_valid(true),
      m_cache_stamp(0),
      m_change_count(0) {}

// The members are set up first because Assign begins by clearing them. A failed merge shows only
// as an empty set whose GetError has a text.
Options::Options(const Options& source) : Options() { Assign(source); }

Options& Options::operator=(const Options& source) {
    Assign(source);
    return *this;
}

bool Options::Assign(const Options& source) {
    // Without this test Clear would delete the very groups that are to be copied.
    if (this == &source) return true;
    Clear();
    m_last_error.Release();
    if (!Merge(source)) {
        Clear();
        return false;
    }
    if (!IsCompactStore()) {
        // The cache comes with its validity: a source changed since its text
        // was rendered hands over a stale text that must not be returned.
        m_text_cache = source.m_text_cache;
        m_cache_filled = source.m_cache_filled;
        m_cache_valid = source.CacheIsCurrent();
        // The stamp is this set's own count, taken after the merge has bumped it; the source
        // counts its changes separately.
        m_cache_stamp = m_change_count;
    }
    // Has to come last, since Clear and Merge both mark the set modified.
    m_modified = 0;
    return true;
}

Options::~Options() {
    // The index refers to the name texts freed below, so it is emptied before them.
    m_index.Clear();
    for (auto& entry : m_groups) {
        entry.second->m_change_count = nullptr;
        delete entry.second;
        free(entry.first);
    }
    m_groups.clear();
}

bool Options::IsCompactStore() { return g_compact_store; }

void Options::SetCompactStore(bool on) { g_compact_store = on; }

// Changes made directly on a group bump the same counter: filled at count 7 and now at 8, the text
// is stale.
bool Options::CacheIsCurrent() const { return m_cache_valid && m_cache_stamp == m_change_count; }

// Without a hint the map searches for the place itself.
bool Options::Insert(Group* group) { return Insert(group, m_groups.end()); }

// On false the caller still owns the group and has to delete it.
bool Options::Insert(Group* group, GroupMap::iterator hint) {
    uint32_t length = TextLength(group->GetName());
    char* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!copy) return false;
    memcpy(copy, group->GetName(), length + 1);
    // A name already present keeps its group: the new one is not taken.
    auto it = m_groups.emplace_hint(hint, copy, group);
    // For a name already present, emplace_hint returns the existing entry, which shows as a
    // different group pointer.
    if (it->second != group) {
        free(copy);
        return false;
    }
    group->m_change_count = &m_change_count;
    // An index that could not grow leaves FindGroup to the map.
    m_index.Add(copy, group);
    return true;
}

// Hands ownership to the caller and does not mark the set modified; the callers do that. The index
// entry goes while the name text can still be read, and the text is freed last.
Group* Options::Detach(GroupMap::iterator it) {
    Group* group = it->second;
    char* copy = it->first;
    m_index.Remove(copy);
    m_groups.erase(it);
    free(copy);
    group->m_change_count = nullptr;
    return group;
}

// ---- lookup and groups ----

Group* Options::FindGroup(const char* name) const {
    if (!name) return nullptr;
    // A usable index has the final word, its null included; the map is searched only when the
    // index cannot serve.
    if (m_index.Usable()) return m_index.Find(name);
    auto it = m_groups.find(name);
    return it == m_groups.end() ? nullptr : it->second;
}

Group* Options::GetGroup(const char* name, bool create) {
    return GetGroupN(name, TextLength(name), create);
}

Group* Options::GetGroupN(const char* name, uint32_t length, bool create) {
    if (!name) return nullptr;
    // One search serves both the lookup and the insertion.
    const OptionName wanted{name, length};
    auto it = m_groups.lower_bound(wanted);
    // lower_bound gives the first name not less than the wanted one, so the two are equal unless
    // the wanted one is less. When they differ, the same place serves as the insertion hint.
    if (it != m_groups.end() && !m_groups.key_comp()(wanted, it->first)) return it->second;
    if (!create) return nullptr;
    Group* group = new (std::nothrow) Group(name, length);
    // A group without a store counts as a failed allocation. Nothing has been marked modified at
    // this point, so a failure leaves the set as it was.
    if (!group || !group->m_store || !Insert(group, it)) {
        delete group;
        return nullptr;
    }
    MarkModified();
    return group;
}

const char* Options::GetValue(const char* group, const char* key) {
    Group* found = FindGroup(group);
    if (!found) return nullptr;
    found->m_used = 1;
    if (!key) return nullptr;
    return found->GetValue(key);
}

bool Options::SetValue(const char* group, const char* key, const char* value) {
    Group* target = GetGroup(group, true);
    if (!target) return false;
    // Marked before the write, so setting the same text again also makes the cached text stale.
    MarkModified();
    return target->SetValue(key, value);
}

bool Options::SetGroup(const Group* source, const char* name) {
    if (!source) return false;
    Group* target = GetGroup(name ? name : source->GetName(), true);
    if (!target) return false;
    // The source is this set's own group here, and clearing it would destroy the keys to be
    // copied.
    if (target == source) return true;
    MarkModified();
    target->Clear();
    return target->CopyKeys(*source);
}

void Options::RemoveGroup(const char* name) {
    if (!name) return;
    // The name is read only up to this search, so a caller may pass the group's own GetName().
    auto it = m_groups.find(name);
    if (it == m_groups.end()) return;
    Group* group = it->second;
    char* copy = it->first;
    m_index.Remove(copy);
    m_groups.erase(it);
    WipeAndFree(copy);
    // Cut before the wipe, so that the group no longer reaches the set's counter; the MarkModified
    // below stands for the whole removal.
    group->m_change_count = nullptr;
    group->Wipe();
    delete group;
    MarkModified();
}

void Options::RemoveKey(const char* group, const char* key) {
    Group* found = FindGroup(group);
    if (!found) return;
    MarkModified();
    found->RemoveKey(key);
}

void Options::MoveGroup(const char* name, Options& destination) {
    // Within one set SetGroup would change nothing, and RemoveGroup would then delete the group.
    if (&destination == this) return;
    Group* group = FindGroup(name);
    if (!group) return;
    destination.SetGroup(group);
    RemoveGroup(name);
}

void Options::RenameGroup(const char* old_name, const char* new_name) {
    if (!old_name || !new_name) return;
    // Names are compared ignoring case, so renaming "sat" to "SAT" does nothing and keeps the old
    // spelling.
    if (OptionNamesEqual(old_name, TextLength(old_name), new_name, TextLength(new_name))) return;
    auto it = m_groups.find(old_name);
    if (it == m_groups.end()) return;
    // The group leaves the map before its name changes, because map and index are keyed by a copy
    // of the old name. From here on this method owns it until Insert takes it.
    Group* group = Detach(it);
    MarkModified();
    if (FindGroup(new_name)) {
        // The existing group stays as it is.
        delete group;
        return;
    }
    group->SetName(new_name);
    if (!Insert(group)) delete group;
}

void Options::RenameKey(const char* group, const char* old_key, const char* new_key) {
    if (!old_key || !new_key) return;
    if (OptionNamesEqual(old_key, TextLength(old_key), new_key, TextLength(new_key))) return;
    Group* found = FindGroup(group);
    if (!found) return;
    if (found->RenameKey(old_key, new_key)) MarkModified();
}

void Options::Clear() {
    m_index.Clear();
    for (auto& entry : m_groups) {
        entry.second->m_change_count = nullptr;
        delete entry.second;
        free(entry.first);
    }
    m_groups.clear();
    m_text_cache.Release();
    m_cache_filled = false;
    // Bumping the counter also makes the old stamp stale, even when the set was already empty.
    MarkModified();
}

void Options::Wipe() {
    for (auto& entry : m_groups) {
        // The map is cleared right after, so its keys may lose their order.
        memset(entry.first, 0xFF, strlen(entry.first));
        entry.second->Wipe();
    }
    // A cache shared with copies of this set stays theirs to release.
    WipeString(m_text_cache);
    // Must follow without any lookup in between: map and index still hold the overwritten names.
    Clear();
}

const char* Options::GetError() const {
    return m_last_error.IsEmpty() ? nullptr : m_last_error.c_str();
}

void Options::SetError(const char* text) { m_last_error = Morvane::string(text); }

// ---- typed setters ----

bool Options::SetFormatted(const char* group, const char* key, uint32_t size, const char* format,
                           ...) {
    char buffer[64];
    // The size includes the ending zero, so vsnprintf keeps at most size - 1 characters.
    if (size > sizeof(buffer)) size = sizeof(buffer);
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, size, format, args);
    va_end(args);
    return SetValue(group, key, buffer);
}

bool Options::SetInt(const char* group, const char* key, int32_t value) {
    return SetFormatted(group, key, 32, "%d", value);
}

bool Options::SetLong(const char* group, const char* key, int32_t value) {
    // "%ld" needs a long argument, whose width depends on the platform; the value itself stays
    // within 32 bits.
    return SetFormatted(group, key, 32, "%ld", static_cast<long>(value));
}

bool Options::SetULong(const char* group, const char* key, uint32_t value) {
    return SetFormatted(group, key, 32, "%lu", static_cast<unsigned long>(value));
}

bool Options::SetUInt(const char* group, const char* key, uint32_t value) {
    return SetFormatted(group, key, 20, "%u", value);
}

// "%f" writes six decimals, so 0.0000001 is stored as "0.000000".
bool Options::SetFloat(const char* group, const char* key, float value) {
    // Room for the longest "%f" of a float (FLT_MAX has 39 integer digits), so
    // a large value is never cut to a different number.
    return SetFormatted(group, key, 64, "%f", static_cast<double>(value));
}

bool Options::SetUShort(const char* group, const char* key, uint16_t value) {
    return SetFormatted(group, key, 10, "%hu", value);
}

bool Options::SetBool(const char* group, const char* key, bool value) {
    return SetFormatted(group, key, 20, "%u", value ? 1u : 0u);
}

// ---- enumeration ----

void Options::GetGroupList(Dlist<Group*>& out) const {
    for (const auto& entry : m_groups) out.PushBack(new Dlist<Group*>::Node(entry.second));
}

void Options::GetGroupVector(std::vector<Group*>& out) const {
    out.reserve(out.size() + m_groups.size());
    for (const auto& entry : m_groups) out.push_back(entry.second);
}

void Options::ForEachGroup(const GroupCallback& callback) const {
    // A snapshot: the callback may change the set.
    std::vector<Group*> groups;
    GetGroupVector(groups);
    // Groups added by the callback are not visited. The snapshot holds plain pointers, so a
    // callback must not delete a group whose turn is still to come.
    for (Group* group : groups) callback.invoke(group);
}

void Options::ForEachGroupUntil(const GroupUntilCallback& callback) const {
    std::vector<Group*> groups;
    GetGroupVector(groups);
    bool stop = false;
    for (Group* group : groups) {
        callback.invoke(stop, group);
        if (stop) break;
    }
}

// ---- instance and sub-group lookups ----

void Options::ListSubGroups(const char* prefix, Dlist<Group*>& out, bool one_level,
                            bool include_self) const {
    if (!prefix) return;
    // A prefix sorts before the longer names that begin with it, and those stand side by side, so
    // the walk starts at the prefix and ends at the first name without it.
    uint32_t prefix_length = TextLength(prefix);
    for (auto it = m_groups.lower_bound(OptionName{prefix, prefix_length});
         it != m_groups.end() && HasPrefix(it->first, prefix, prefix_length); ++it) {
        const char* name = it->first;
        uint32_t name_length = TextLength(name);
        bool listed;
        if (name_length == prefix_length) {
            listed = include_self;
        } else if (name[prefix_length] != '_') {
            // Skipped rather than ending the walk: SAT01 sorts before SAT0_1, which still has to
            // be found.
            listed = false;
        } else {
            listed = !one_level || IsDirectSubGroup(name, name_length, prefix_length);
        }
        if (listed) out.PushBack(new Dlist<Group*>::Node(it->second));
    }
}

Group* Options::FindSubGroupByKey(const char* prefix, const char* key, int32_t value,
                                  bool one_level, bool include_self) {
    Dlist<Group*> groups;
    ListSubGroups(prefix, groups, one_level, include_self);
    for (auto* node = groups.First(); node; node = groups.Next(node)) {
        int32_t read;
        // The result is tested first, as read has no value of its own until GroupGetInt succeeds.
        if (GroupGetInt(node->m_value, key, &read, 0) && read == value) return node->m_value;
    }
    return nullptr;
}

Group* Options::FindGroupForId(const char* name, int32_t id) const {
    if (!name) return nullptr;
    uint32_t prefix_length = TextLength(name);
    Group* fallback = nullptr;
    for (auto it = m_groups.lower_bound(OptionName{name, prefix_length});
         it != m_groups.end() && HasPrefix(it->first, name, prefix_length); ++it) {
        if (!strchr(it->first, ':')) {
            // Only remembered, as a group with the id may still follow. With SAT and SAT:1:3, id 3
            // gives SAT:1:3 and id 2 gives SAT.
            fallback = it->second;
        } else if (IdListHolds(it->first, id)) {
            return it->second;
        }
    }
    return fallback;
}

void Options::SelectIdGroups(int32_t id) {
    bool any = false;
    // Matching groups wait here until the walk is over, so that SetGroup does not insert into the
    // map while it is being walked.
    std::vector<Group*> kept;
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        if (!strchr(it->first, ':')) {
            ++it;
            continue;
        }
        any = true;
        // Read before Detach, which frees the name text and ends the iterator; the next place is
        // taken beforehand for the same reason.
        bool holds = IdListHolds(it->first, id);
        auto next = std::next(it);
        Group* group = Detach(it);
        it = next;
        if (!holds) {
            delete group;
            continue;
        }
        char base[256];
        const char* name = group->GetName();
        // "SAT:1:3" gives length 3 and the name "SAT". A base name is cut to 255 characters so
        // that its ending zero fits.
        size_t length = strcspn(name, ":");
        if (length > sizeof(base) - 1) length = sizeof(base) - 1;
        memcpy(base, name, length);
        base[length] = '\0';
        group->SetName(base);
        kept.push_back(group);
    }
    for (Group* group : kept) {
        SetGroup(group);
        delete group;
    }
    // Needed when no id matched: the groups were then only detached and deleted, and neither step
    // marks the set.
    if (any) MarkModified();
}

// ---- equality and merging ----

bool Options::operator==(const Options& other) const {
    if (m_groups.size() != other.m_groups.size()) return false;
    for (const auto& entry : m_groups) {
        // One direction is enough: names are unique in a set and the counts are equal, so no group
        // there can be left over.
        const Group* there = other.FindGroup(entry.first);
        if (!there || !(*entry.second == *there)) return false;
    }
    return true;
}

bool Options::Merge(const Options& source) {
    MarkModified();
    std::vector<Group*> groups;
    source.GetGroupVector(groups);
    for (const Group* group : groups) {
        Group* target = GetGroup(group->GetName(), true);
        // Groups merged before the failure stay in this set; Assign clears them itself.
        if (!target || !target->CopyKeys(*group)) {
            m_last_error = Morvane::string::Format("Fail merge group [%s]", group->GetName());
            return false;
        }
    }
    return true;
}
