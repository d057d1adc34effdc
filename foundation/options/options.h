// Options: the program's configuration in memory, named groups of named keys
// whose values are texts, and the one option-file text format it is read from
// and written back in.
//
// Group and key names compare ignoring case everywhere; values compare
// exactly. The set remembers which keys were read (the unused-key report) and
// keeps the text it last rendered or parsed, so an unchanged set renders for
// free. A set owns its groups, a group its store, a store its keys; pointers
// handed out by lookups stay valid until the owner deletes them.
//
// Text format, one line each (LF ends a line, a CR before it is a blank):
//   # comment          a '#' in the very first column
//   [NAME]             a group; text after the ']' is ignored
//   key = value        both sides trimmed; the last value of a key wins
// Lines of at most one character after trimming are ignored. Written back as
// "[%s]" and "\t%s = %s" lines, groups and keys in case-insensitive name
// order, an empty line after each group.
//
// Naming conventions the lookups below understand: NAME:1:3 holds settings for
// instances 1 and 3 (SelectIdGroups, FindGroupForId); NAME_SUFFIX is a
// sub-group of NAME (ListSubGroups).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/core/dlist.h"
#include "foundation/core/string.h"
#include "foundation/loop/callback.h"
#include "foundation/options/group.h"
#include "foundation/options/name_index.h"

using GroupCallback = CallbackHandle<CallbackBuffer1<Group*>>;
// Called with the stop flag (false at the start) and each group; stops after
// the call that sets the flag.
using GroupUntilCallback = CallbackHandle<CallbackBuffer2<bool&, Group*>>;

class Options {
  public:
    Options();
    // Copying clears this set and its error and merges the source; on success
    // it takes over the source's text cache and clears modified. A failed
    // merge leaves this set empty with the merge error.
    Options(const Options& source);
    Options& operator=(const Options& source);
    bool Assign(const Options& source);
    virtual ~Options();

    // Process-wide; off unless a test turns it on.
    static bool IsCompactStore();
    static void SetCompactStore(bool on);

    // Lookup and groups.
    Group* FindGroup(const char* name) const;
    // Creates an empty group when absent and create is true (modified set).
    Group* GetGroup(const char* name, bool create);
    Group* GetGroupN(const char* name, uint32_t length, bool create);
    // Marks the group used and, when found, the key; a null key only marks the
    // group and returns null.
    const char* GetValue(const char* group, const char* key);
    bool SetValue(const char* group, const char* key, const char* value);
    // Gets or creates the group `name` (default: the source's name), deletes its
    // keys and copies the source's keys into it. False for a null source.
    bool SetGroup(const Group* source, const char* name = nullptr);
    // Wipes the group with 0xFF, then deletes it.
    void RemoveGroup(const char* name);
    void RemoveKey(const char* group, const char* key);
    // SetGroup into destination, then RemoveGroup here (nothing when the
    // destination is this set or the group is absent).
    void MoveGroup(const char* name, Options& destination);
    // Onto an existing name the renamed group is deleted and the existing one
    // stays.
    void RenameGroup(const char* old_name, const char* new_name);
    void RenameKey(const char* group, const char* old_key, const char* new_key);
    // Deletes all groups and the text cache, sets modified; keeps the error.
    void Clear();
    // 0xFF over every group name and key name and value, then Clear.
    void Wipe();
    uint32_t GroupCount() const { return static_cast<uint32_t>(m_groups.size()); }

    // The last parse, merge or file error, or null when there is none.
    const char* GetError() const;
    void SetError(const char* text);

    // Typed setters: snprintf, then SetValue.
    bool SetInt(const char* group, const char* key, int32_t value);      // "%d"
    bool SetLong(const char* group, const char* key, int32_t value);     // "%ld"
    bool SetULong(const char* group, const char* key, uint32_t value);   // "%lu"
    bool SetUInt(const char* group, const char* key, uint32_t value);    // "%u"
    bool SetFloat(const char* group, const char* key, float value);      // "%f"
    bool SetUShort(const char* group, const char* key, uint16_t value);  // "%hu"
    bool SetBool(const char* group, const char* key, bool value);        // "%u" of 1 or 0

    // Enumerations, all in case-insensitive name order.
    void GetGroupList(Dlist<Group*>& out) const;
    void GetGroupVector(std::vector<Group*>& out) const;
    void ForEachGroup(const GroupCallback& callback) const;
    void ForEachGroupUntil(const GroupUntilCallback& callback) const;

    // Appends the groups named prefix + '_' + anything (and the prefix group
    // itself when include_self is set). With one_level set only direct
    // sub-groups: the last run of '_' in the name begins right after the prefix
    // (SAT0_1 is listed under SAT0, SAT0_1_2 and SAT01 are not).
    void ListSubGroups(const char* prefix, Dlist<Group*>& out, bool one_level = false,
                       bool include_self = true) const;
    // The first listed sub-group whose key reads ("%d") as value; marks it used.
    Group* FindSubGroupByKey(const char* prefix, const char* key, int32_t value, bool one_level,
                             bool include_self);
    // The first group named name:ids... whose ids hold id; otherwise the last
    // group without ':' whose name begins with name; otherwise null.
    Group* FindGroupForId(const char* name, int32_t id) const;
    // Every NAME:ids... group leaves the set; one whose ids hold id replaces
    // the keys of group NAME (the last in name order wins), the others are
    // deleted.
    void SelectIdGroups(int32_t id);

    // Text. GetText returns the cached text while it is current, else renders
    // anew ("\r\n" line ends with crlf) and caches that. ToText is a malloc'ed
    // copy the caller frees, or null for a set that was never changed.
    bool Parse(const char* text, bool strip_inline_comments);
    bool ParseText(const char* text, bool strip_inline_comments);
    Morvane::string GetText(bool crlf = false);
    char* ToText(bool crlf = false);
    // Only the keys nothing has read; never cached.
    Morvane::string GetTextUnused(bool crlf = false) const;
    char* ToTextUnused(bool crlf = false) const;
    Morvane::string BuildText(bool crlf, bool unused_only) const;

    // Same number of groups and every group here has an equal group of the same
    // name there.
    bool operator==(const Options& other) const;
    bool operator!=(const Options& other) const { return !(*this == other); }

    // Gets or creates each group of source here and copies its keys (keys of
    // the same name are overwritten, others stay). "Fail merge group [%s]" on
    // the first failure.
    bool Merge(const Options& source);

  private:
    using GroupMap = std::map<char*, Group*, OptionNameLess>;

    void MarkModified() {
        m_modified = 1;
        ++m_change_count;
    }
    // Adds a group under its own name; false (group not taken) when that fails.
    // The hint is where the name belongs, when the caller has just searched.
    bool Insert(Group* group);
    bool Insert(Group* group, GroupMap::iterator hint);
    // Takes the group out of the map without deleting it.
    Group* Detach(GroupMap::iterator it);
    bool CacheIsCurrent() const;
    bool SetFormatted(const char* group, const char* key, uint32_t size, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    GroupMap m_groups;  // keys are malloc'ed copies of the names
    // Every key text of m_groups to its group, for FindGroup; the map stays the
    // order and the owner.
    Morvane::NameIndex<Group> m_index;
    Morvane::string m_text_cache;  // what GetText returns while current
    uint8_t m_modified;            // set by every change through the set
    Morvane::string m_last_error;  // empty when none

    // The cache is current when it was filled (or taken over as current) and no
    // change has been made since, through the set or through one of its groups.
    bool m_cache_filled;
    bool m_cache_valid;
    uint32_t m_cache_stamp;   // m_change_count when the cache was filled
    uint32_t m_change_count;  // bumped by every change, shared with the groups
};
