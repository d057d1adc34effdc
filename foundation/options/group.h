// Group: one named section of an option set, and the object modules read their
// settings through (the typed readers at the end of this header fall back to
// the caller's default).
//
// The keys of a group live in a key container behind GroupStoreBase, so the
// container can be chosen per process: an ordered map normally, a sorted array
// in compact-store mode. Both keep keys in case-insensitive name order and own
// them; a Key pointer handed out stays valid until that key is removed or
// renamed, or the group cleared or destroyed.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "foundation/core/dlist.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/string.h"
#include "foundation/loop/callback.h"
#include "foundation/options/key.h"

using KeyCallback = CallbackHandle<CallbackBuffer1<Key*>>;
// Called with the stop flag (false at the start) and each key; stops after
// the call that sets the flag.
using KeyUntilCallback = CallbackHandle<CallbackBuffer2<bool&, Key*>>;

// The abstract key container of a group. Names are compared ignoring case; the
// stored name keeps its first spelling.
class GroupStoreBase {
  public:
    GroupStoreBase() = default;
    GroupStoreBase(const GroupStoreBase&) = delete;
    GroupStoreBase& operator=(const GroupStoreBase&) = delete;

    // Deletes every key.
    virtual void Clear() = 0;
    virtual Key* FindKey(const char* name, uint32_t length) const = 0;
    // Creates the key or overwrites its value; false when memory ran out.
    virtual bool SetKey(const char* name, uint32_t name_length, const char* value,
                        uint32_t value_length) = 0;
    // Wipes the key with 0xFF, then deletes it.
    virtual void RemoveKey(const char* name) = 0;
    // False when either name is null, they are equal ignoring case, or old is
    // absent. Onto an existing name the containers differ: the map drops the
    // renamed key (the existing one keeps its value, result true); the array
    // gives the existing key the renamed key's value (result of that set).
    virtual bool RenameKey(const char* old_name, const char* new_name) = 0;
    virtual bool AllUsed() const = 0;
    // 0xFF over every key name and value.
    virtual void Wipe() = 0;
    virtual void ListKeys(Dlist<Key*>& out) const = 0;
    virtual void ListKeysLinked(std::list<Key*>& out) const = 0;
    virtual void ForEach(const KeyCallback& callback) const = 0;
    virtual void ForEachUntil(const KeyUntilCallback& callback) const = 0;
    // Appends one "\t%s = %s%s" line per key; unused_only skips keys marked
    // used; a non-empty filter keeps only keys whose names occur in it.
    virtual void ToText(Morvane::string& out, const char* filter, const char* line_end,
                        bool unused_only) const = 0;
    virtual uint32_t Count() const = 0;
    virtual void GetKeys(std::vector<Key*>& out) const = 0;
    virtual ~GroupStoreBase() = default;
};

// Ordered map from an own copy of the key name to the key.
class GroupStoreMap : public GroupStoreBase {
  public:
    GroupStoreMap() = default;
    ~GroupStoreMap() override;

    void Clear() override;
    Key* FindKey(const char* name, uint32_t length) const override;
    bool SetKey(const char* name, uint32_t name_length, const char* value,
                uint32_t value_length) override;
    void RemoveKey(const char* name) override;
    bool RenameKey(const char* old_name, const char* new_name) override;
    bool AllUsed() const override;
    void Wipe() override;
    void ListKeys(Dlist<Key*>& out) const override;
    void ListKeysLinked(std::list<Key*>& out) const override;
    void ForEach(const KeyCallback& callback) const override;
    void ForEachUntil(const KeyUntilCallback& callback) const override;
    void ToText(Morvane::string& out, const char* filter, const char* line_end,
                bool unused_only) const override;
    uint32_t Count() const override { return static_cast<uint32_t>(m_keys.size()); }
    void GetKeys(std::vector<Key*>& out) const override;

  private:
    // Keys are malloc'ed copies of the key names, freed with the entry.
    std::map<char*, Key*, OptionNameLess> m_keys;
};

// Array of keys kept sorted by name; lookups are binary searches.
class GroupStoreVector : public GroupStoreBase {
  public:
    GroupStoreVector() = default;
    ~GroupStoreVector() override;

    void Clear() override;
    Key* FindKey(const char* name, uint32_t length) const override;
    bool SetKey(const char* name, uint32_t name_length, const char* value,
                uint32_t value_length) override;
    void RemoveKey(const char* name) override;
    bool RenameKey(const char* old_name, const char* new_name) override;
    bool AllUsed() const override;
    void Wipe() override;
    void ListKeys(Dlist<Key*>& out) const override;
    void ListKeysLinked(std::list<Key*>& out) const override;
    void ForEach(const KeyCallback& callback) const override;
    void ForEachUntil(const KeyUntilCallback& callback) const override;
    void ToText(Morvane::string& out, const char* filter, const char* line_end,
                bool unused_only) const override;
    uint32_t Count() const override { return static_cast<uint32_t>(m_keys.size()); }
    void GetKeys(std::vector<Key*>& out) const override;

  private:
    std::vector<Key*>::const_iterator LowerBound(const char* name, uint32_t length) const;

    std::vector<Key*> m_keys;  // sorted by CompareOptionNames of the key names
};

class Group {
  public:
    Group();
    explicit Group(const char* name);
    explicit Group(const Morvane::string& name);
    Group(const char* name, uint32_t length);
    // A free-standing deep copy (name and keys).
    Group(const Group& other);
    virtual ~Group();

    const char* GetName() const { return m_name.c_str(); }
    uint32_t Count() const { return m_store ? m_store->Count() : 0; }

    Key* FindKey(const char* name) const;
    Key* FindKey(const char* name, uint32_t length) const;
    // The value text, or null; marks the key used.
    const char* GetValue(const char* name);
    // Creates the key or overwrites its value; the stored name keeps its first
    // spelling. False only when memory ran out.
    bool SetValue(const char* name, const char* value);
    bool SetValueN(const char* name, uint32_t name_length, const char* value,
                   uint32_t value_length);
    // Overwrites the key's name and value with 0xFF, then deletes it.
    void RemoveKey(const char* name);
    bool RenameKey(const char* old_name, const char* new_name);
    void Clear();
    // Replaces the name only; a set holding this group is not re-keyed (use
    // Options::RenameGroup for that).
    void SetName(const char* name);

    // Takes the other's name, clears, copies its keys; clears again when the
    // copy fails. Assigning a group to itself changes nothing.
    bool Assign(const Group& other);
    Group& operator=(const Group& other);
    // SetValue of every key of other, in its order; false at the first failure.
    bool CopyKeys(const Group& other);

    // True when every key is marked used (and for a group without store).
    bool AllKeysUsed() const;
    // 0xFF over the name and every key name and value.
    void Wipe();

    // Enumerations in case-insensitive key-name order.
    void ListKeys(Dlist<Key*>& out) const;
    void ForEachKey(const KeyCallback& callback) const;
    void ForEachKeyUntil(const KeyUntilCallback& callback) const;

    // Appends "[%s]%s" (name, or this group's own name when name is null, then
    // the line end) and the key lines (see GroupStoreBase::ToText).
    void ToText(Morvane::string& out, const char* filter, const char* line_end,
                const char* name = nullptr, bool unused_only = false) const;

    // Same number of keys and every key here has an equal key of the same name
    // there; both keys' compare_loosely flags are set to this group's first.
    bool operator==(const Group& other) const;
    bool operator!=(const Group& other) const { return !(*this == other); }

    Morvane::string m_name;     // exactly as given
    uint8_t m_compare_loosely;  // handed to every key when two groups are compared
    uint8_t m_used;             // set when a value is read through Options::GetValue
    GroupStoreBase* m_store;    // owned; null only when it could not be created

    // The change counter of the set that holds this group (null when none):
    // every change made through the group bumps it, so the set's text cache
    // knows when it went stale. Set by Options only.
    uint32_t* m_change_count;

  private:
    void CreateStore();
    void NoteChange() {
        if (m_change_count) ++*m_change_count;
    }
};

// Typed readers. Each accepts a null group or key name; returns true when the
// key was found and its text converted to exactly one item (leading blanks are
// skipped, characters after the number ignored), else stores the default and
// returns false. Reading marks the key used. Integer conversions behave as on
// the board, where long is 32 bits wide: out-of-range numbers saturate, and an
// unsigned read of a negative number wraps.
const char* GroupGetValue(Group* group, const char* key);
const char* GroupGetText(Group* group, const char* key, const char* default_text);
bool GroupGetInt(Group* group, const char* key, int32_t* out, int32_t default_value);       // "%d"
bool GroupGetUInt(Group* group, const char* key, uint32_t* out, uint32_t default_value);    // "%u"
bool GroupGetLong(Group* group, const char* key, int32_t* out, int32_t default_value);      // "%ld"
bool GroupGetULong(Group* group, const char* key, uint32_t* out, uint32_t default_value);   // "%lu"
bool GroupGetUShort(Group* group, const char* key, uint16_t* out, uint16_t default_value);  // "%hu"
// "%hu", then the low 8 bits: 300 reads as 44.
bool GroupGetUInt8(Group* group, const char* key, uint8_t* out, uint8_t default_value);
bool GroupGetFloat(Group* group, const char* key, float* out, float default_value);     // "%f"
bool GroupGetDouble(Group* group, const char* key, double* out, double default_value);  // "%lf"
// "%u"; any non-zero number is true.
bool GroupGetBool(Group* group, const char* key, bool* out, bool default_value);
// A dotted IPv4 text; the default when the address parser refuses it.
bool GroupGetIpv4(Group* group, const char* key, IpAddr* out, IpAddr default_value);

// The same readers with a reference for the result.
inline bool GroupGetInt(Group* g, const char* k, int32_t& out, int32_t d) {
    return GroupGetInt(g, k, &out, d);
}
inline bool GroupGetUInt(Group* g, const char* k, uint32_t& out, uint32_t d) {
    return GroupGetUInt(g, k, &out, d);
}
inline bool GroupGetLong(Group* g, const char* k, int32_t& out, int32_t d) {
    return GroupGetLong(g, k, &out, d);
}
inline bool GroupGetULong(Group* g, const char* k, uint32_t& out, uint32_t d) {
    return GroupGetULong(g, k, &out, d);
}
inline bool GroupGetUShort(Group* g, const char* k, uint16_t& out, uint16_t d) {
    return GroupGetUShort(g, k, &out, d);
}
inline bool GroupGetUInt8(Group* g, const char* k, uint8_t& out, uint8_t d) {
    return GroupGetUInt8(g, k, &out, d);
}
inline bool GroupGetFloat(Group* g, const char* k, float& out, float d) {
    return GroupGetFloat(g, k, &out, d);
}
inline bool GroupGetDouble(Group* g, const char* k, double& out, double d) {
    return GroupGetDouble(g, k, &out, d);
}
inline bool GroupGetBool(Group* g, const char* k, bool& out, bool d) {
    return GroupGetBool(g, k, &out, d);
}
inline bool GroupGetIpv4(Group* g, const char* k, IpAddr& out, IpAddr d) {
    return GroupGetIpv4(g, k, &out, d);
}
