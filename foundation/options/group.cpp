#include "foundation/options/group.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "foundation/options/options.h"

namespace {

uint32_t TextLength(const char* text) {
    if (!text) return 0;
    size_t length = strlen(text);
    return length >= UINT32_MAX ? UINT32_MAX - 1 : static_cast<uint32_t>(length);
}

// A malloc'ed copy of the span, or null.
char* CopyName(const char* name, uint32_t length) {
    char* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!copy) return nullptr;
    memcpy(copy, name, length);
    copy[length] = '\0';
    return copy;
}

bool KeyListed(const Key* key, const char* filter, bool unused_only) {
    if (unused_only && key->m_used) return false;
    if (filter && filter[0] && !strstr(filter, key->GetName())) return false;
    return true;
}

// ---- the integer conversions of the readers ----

bool IsScanBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal number as scanf reads it: blanks, an optional sign, at least one
// digit. The magnitude saturates just above the 32-bit range.
bool ScanDecimal(const char* text, bool* negative, uint64_t* magnitude) {
    const char* p = text;
    while (IsScanBlank(*p)) ++p;
    *negative = false;
    if (*p == '+' || *p == '-') {
        *negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9') return false;
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value <= UINT32_MAX) value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    *magnitude = value;
    return true;
}

// "%d" and "%ld" with a 32-bit long: out-of-range numbers saturate.
bool ScanSigned(const char* text, int32_t* out) {
    bool negative;
    uint64_t magnitude;
    if (!text || !ScanDecimal(text, &negative, &magnitude)) return false;
    if (negative) {
        *out = magnitude >= 0x80000000ull ? INT32_MIN : -static_cast<int32_t>(magnitude);
    } else {
        *out = magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
    }
    return true;
}

// "%u" and "%lu" with a 32-bit long: a negative number wraps, an out-of-range
// one saturates.
bool ScanUnsigned(const char* text, uint32_t* out) {
    bool negative;
    uint64_t magnitude;
    if (!text || !ScanDecimal(text, &negative, &magnitude)) return false;
    if (magnitude > UINT32_MAX) {
        *out = UINT32_MAX;
    } else {
        uint32_t value = static_cast<uint32_t>(magnitude);
        *out = negative ? 0u - value : value;
    }
    return true;
}

}  // namespace

// ---- GroupStoreMap ----

GroupStoreMap::~GroupStoreMap() { Clear(); }

void GroupStoreMap::Clear() {
    for (auto& entry : m_keys) {
        delete entry.second;
        free(entry.first);
    }
    m_keys.clear();
}

Key* GroupStoreMap::FindKey(const char* name, uint32_t length) const {
    if (!name) return nullptr;
    auto it = m_keys.find(OptionName{name, length});
    return it == m_keys.end() ? nullptr : it->second;
}

bool GroupStoreMap::SetKey(const char* name, uint32_t name_length, const char* value,
                           uint32_t value_length) {
    if (!name) return false;
    if (!value) value_length = 0;
    OptionName wanted{name, name_length};
    // Keys copied from another group come in order: a name past the last one
    // goes at the end without a search. Else one search serves both the
    // overwrite and the insertion.
    auto it = m_keys.end();
    if (!m_keys.empty() && !m_keys.key_comp()(std::prev(it)->first, wanted)) {
        it = m_keys.lower_bound(wanted);
        if (it != m_keys.end() && !m_keys.key_comp()(wanted, it->first)) {
            return it->second->SetValue(value, value_length);
        }
    }
    Key* key = new (std::nothrow) Key(name, name_length, value, value_length);
    if (!key) return false;
    char* copy = CopyName(key->GetName(), key->GetNameLength());
    if (!copy) {
        delete key;
        return false;
    }
    m_keys.emplace_hint(it, copy, key);
    return true;
}

void GroupStoreMap::RemoveKey(const char* name) {
    if (!name) return;
    auto it = m_keys.find(name);
    if (it == m_keys.end()) return;
    char* copy = it->first;
    Key* key = it->second;
    m_keys.erase(it);
    key->Wipe();
    delete key;
    WipeAndFree(copy);
}

bool GroupStoreMap::RenameKey(const char* old_name, const char* new_name) {
    if (!old_name || !new_name) return false;
    if (OptionNamesEqual(old_name, TextLength(old_name), new_name, TextLength(new_name)))
        return false;
    auto it = m_keys.find(old_name);
    if (it == m_keys.end()) return false;
    char* old_copy = it->first;
    Key* key = it->second;
    m_keys.erase(it);
    free(old_copy);
    if (m_keys.find(new_name) != m_keys.end()) {
        // The existing key wins; the renamed one goes.
        delete key;
        return true;
    }
    char* copy = CopyName(new_name, TextLength(new_name));
    if (!copy || !key->SetName(new_name, TextLength(new_name))) {
        free(copy);
        delete key;
        return false;
    }
    m_keys.emplace(copy, key);
    return true;
}

bool GroupStoreMap::AllUsed() const {
    for (const auto& entry : m_keys) {
        if (!entry.second->m_used) return false;
    }
    return true;
}

void GroupStoreMap::Wipe() {
    for (auto& entry : m_keys) entry.second->Wipe();
}

void GroupStoreMap::ListKeys(Dlist<Key*>& out) const {
    for (const auto& entry : m_keys) out.PushBack(new Dlist<Key*>::Node(entry.second));
}

void GroupStoreMap::ListKeysLinked(std::list<Key*>& out) const {
    for (const auto& entry : m_keys) out.push_back(entry.second);
}

void GroupStoreMap::ForEach(const KeyCallback& callback) const {
    for (const auto& entry : m_keys) callback.invoke(entry.second);
}

void GroupStoreMap::ForEachUntil(const KeyUntilCallback& callback) const {
    bool stop = false;
    for (const auto& entry : m_keys) {
        callback.invoke(stop, entry.second);
        if (stop) break;
    }
}

void GroupStoreMap::ToText(Morvane::string& out, const char* filter, const char* line_end,
                           bool unused_only) const {
    for (const auto& entry : m_keys) {
        if (KeyListed(entry.second, filter, unused_only)) entry.second->ToText(out, line_end);
    }
}

void GroupStoreMap::GetKeys(std::vector<Key*>& out) const {
    out.reserve(out.size() + m_keys.size());
    for (const auto& entry : m_keys) out.push_back(entry.second);
}

// ---- GroupStoreVector ----

GroupStoreVector::~GroupStoreVector() { Clear(); }

void GroupStoreVector::Clear() {
    for (Key* key : m_keys) delete key;
    m_keys.clear();
}

std::vector<Key*>::const_iterator GroupStoreVector::LowerBound(const char* name,
                                                               uint32_t length) const {
    return std::lower_bound(m_keys.begin(), m_keys.end(), OptionName{name, length},
                            [](const Key* key, const OptionName& wanted) {
                                return CompareOptionNames(key->GetName(), key->GetNameLength(),
                                                          wanted.text, wanted.length) < 0;
                            });
}

Key* GroupStoreVector::FindKey(const char* name, uint32_t length) const {
    if (!name) return nullptr;
    auto it = LowerBound(name, length);
    if (it == m_keys.end()) return nullptr;
    if (!OptionNamesEqual((*it)->GetName(), (*it)->GetNameLength(), name, length)) return nullptr;
    return *it;
}

bool GroupStoreVector::SetKey(const char* name, uint32_t name_length, const char* value,
                              uint32_t value_length) {
    if (!name) return false;
    if (!value) value_length = 0;
    // As in the map: a name past the last one needs no search.
    auto it = m_keys.cend();
    if (!m_keys.empty() &&
        CompareOptionNames(m_keys.back()->GetName(), m_keys.back()->GetNameLength(), name,
                           name_length) >= 0) {
        it = LowerBound(name, name_length);
        if (it != m_keys.end() &&
            OptionNamesEqual((*it)->GetName(), (*it)->GetNameLength(), name, name_length)) {
            return (*it)->SetValue(value, value_length);
        }
    }
    Key* key = new (std::nothrow) Key(name, name_length, value, value_length);
    if (!key) return false;
    m_keys.insert(it, key);
    return true;
}

void GroupStoreVector::RemoveKey(const char* name) {
    Key* key = FindKey(name, TextLength(name));
    if (!key) return;
    m_keys.erase(LowerBound(key->GetName(), key->GetNameLength()));
    key->Wipe();
    delete key;
}

bool GroupStoreVector::RenameKey(const char* old_name, const char* new_name) {
    if (!old_name || !new_name) return false;
    if (OptionNamesEqual(old_name, TextLength(old_name), new_name, TextLength(new_name)))
        return false;
    Key* key = FindKey(old_name, TextLength(old_name));
    if (!key) return false;
    m_keys.erase(LowerBound(key->GetName(), key->GetNameLength()));
    bool result = SetKey(new_name, TextLength(new_name), key->GetValue(), key->GetValueLength());
    delete key;
    return result;
}

bool GroupStoreVector::AllUsed() const {
    return std::all_of(m_keys.begin(), m_keys.end(), [](const Key* key) { return key->m_used; });
}

void GroupStoreVector::Wipe() {
    for (Key* key : m_keys) key->Wipe();
}

void GroupStoreVector::ListKeys(Dlist<Key*>& out) const {
    for (Key* key : m_keys) out.PushBack(new Dlist<Key*>::Node(key));
}

void GroupStoreVector::ListKeysLinked(std::list<Key*>& out) const {
    for (Key* key : m_keys) out.push_back(key);
}

void GroupStoreVector::ForEach(const KeyCallback& callback) const {
    // A copy: the callback may change the group.
    std::vector<Key*> keys(m_keys);
    for (Key* key : keys) callback.invoke(key);
}

void GroupStoreVector::ForEachUntil(const KeyUntilCallback& callback) const {
    std::vector<Key*> keys(m_keys);
    bool stop = false;
    for (Key* key : keys) {
        callback.invoke(stop, key);
        if (stop) break;
    }
}

void GroupStoreVector::ToText(Morvane::string& out, const char* filter, const char* line_end,
                              bool unused_only) const {
    for (Key* key : m_keys) {
        if (KeyListed(key, filter, unused_only)) key->ToText(out, line_end);
    }
}

void GroupStoreVector::GetKeys(std::vector<Key*>& out) const {
    out.insert(out.end(), m_keys.begin(), m_keys.end());
}

// ---- Group ----

Group::Group() : m_compare_loosely(0), m_used(0), m_store(nullptr), m_change_count(nullptr) {
    CreateStore();
}

Group::Group(const char* name) : Group() { m_name = Morvane::string(name); }

Group::Group(const Morvane::string& name) : Group() { m_name = Morvane::string(name.c_str()); }

Group::Group(const char* name, uint32_t length) : Group() {
    if (name) m_name = Morvane::string(name, length);
}

Group::Group(const Group& other) : Group() { Assign(other); }

Group::~Group() {
    Clear();
    delete m_store;
}

void Group::CreateStore() {
    if (Options::IsCompactStore()) {
        m_store = new (std::nothrow) GroupStoreVector();
    } else {
        m_store = new (std::nothrow) GroupStoreMap();
    }
}

Key* Group::FindKey(const char* name) const { return FindKey(name, TextLength(name)); }

Key* Group::FindKey(const char* name, uint32_t length) const {
    if (!m_store || !name) return nullptr;
    return m_store->FindKey(name, length);
}

const char* Group::GetValue(const char* name) {
    Key* key = FindKey(name);
    if (!key) return nullptr;
    key->m_used = 1;
    return key->GetValue();
}

bool Group::SetValue(const char* name, const char* value) {
    return SetValueN(name, TextLength(name), value, TextLength(value));
}

bool Group::SetValueN(const char* name, uint32_t name_length, const char* value,
                      uint32_t value_length) {
    if (!m_store || !name) return false;
    NoteChange();
    return m_store->SetKey(name, name_length, value, value_length);
}

void Group::RemoveKey(const char* name) {
    if (!FindKey(name)) return;
    NoteChange();
    m_store->RemoveKey(name);
}

bool Group::RenameKey(const char* old_name, const char* new_name) {
    if (!m_store) return false;
    bool renamed = m_store->RenameKey(old_name, new_name);
    // A refused rename may still have dropped keys on the way.
    NoteChange();
    return renamed;
}

void Group::Clear() {
    if (!m_store || m_store->Count() == 0) return;
    NoteChange();
    m_store->Clear();
}

void Group::SetName(const char* name) {
    NoteChange();
    m_name = Morvane::string(name);
}

bool Group::Assign(const Group& other) {
    if (this == &other) return true;
    // A private copy, so that wiping this group's name never reaches the other's.
    SetName(other.m_name.c_str());
    Clear();
    if (!CopyKeys(other)) {
        Clear();
        return false;
    }
    return true;
}

Group& Group::operator=(const Group& other) {
    Assign(other);
    return *this;
}

bool Group::CopyKeys(const Group& other) {
    if (!other.m_store) return true;
    if (this == &other) return true;
    std::vector<Key*> keys;
    other.m_store->GetKeys(keys);
    for (const Key* key : keys) {
        if (!SetValueN(key->GetName(), key->GetNameLength(), key->GetValue(),
                       key->GetValueLength()))
            return false;
    }
    return true;
}

bool Group::AllKeysUsed() const { return !m_store || m_store->AllUsed(); }

void Group::Wipe() {
    NoteChange();
    WipeString(m_name);
    if (m_store) m_store->Wipe();
}

void Group::ListKeys(Dlist<Key*>& out) const {
    if (m_store) m_store->ListKeys(out);
}

void Group::ForEachKey(const KeyCallback& callback) const {
    if (m_store) m_store->ForEach(callback);
}

void Group::ForEachKeyUntil(const KeyUntilCallback& callback) const {
    if (m_store) m_store->ForEachUntil(callback);
}

void Group::ToText(Morvane::string& out, const char* filter, const char* line_end, const char* name,
                   bool unused_only) const {
    if (!line_end) line_end = "";
    out.AppendChar('[');
    out.Append(name ? name : m_name.c_str());
    out.AppendChar(']');
    out.Append(line_end);
    if (m_store) m_store->ToText(out, filter, line_end, unused_only);
}

bool Group::operator==(const Group& other) const {
    if (Count() != other.Count()) return false;
    if (!m_store) return true;
    std::vector<Key*> keys;
    m_store->GetKeys(keys);
    for (Key* key : keys) {
        Key* there = other.FindKey(key->GetName(), key->GetNameLength());
        if (!there) return false;
        key->m_compare_loosely = m_compare_loosely;
        there->m_compare_loosely = m_compare_loosely;
        if (!(*key == *there)) return false;
    }
    return true;
}

// ---- typed readers ----

const char* GroupGetValue(Group* group, const char* key) {
    if (!group || !key) return nullptr;
    return group->GetValue(key);
}

const char* GroupGetText(Group* group, const char* key, const char* default_text) {
    const char* value = GroupGetValue(group, key);
    return value ? value : default_text;
}

bool GroupGetInt(Group* group, const char* key, int32_t* out, int32_t default_value) {
    if (!out) return false;
    if (ScanSigned(GroupGetValue(group, key), out)) return true;
    *out = default_value;
    return false;
}

bool GroupGetUInt(Group* group, const char* key, uint32_t* out, uint32_t default_value) {
    if (!out) return false;
    if (ScanUnsigned(GroupGetValue(group, key), out)) return true;
    *out = default_value;
    return false;
}

bool GroupGetLong(Group* group, const char* key, int32_t* out, int32_t default_value) {
    return GroupGetInt(group, key, out, default_value);
}

bool GroupGetULong(Group* group, const char* key, uint32_t* out, uint32_t default_value) {
    return GroupGetUInt(group, key, out, default_value);
}

bool GroupGetUShort(Group* group, const char* key, uint16_t* out, uint16_t default_value) {
    if (!out) return false;
    uint32_t value;
    if (ScanUnsigned(GroupGetValue(group, key), &value)) {
        *out = static_cast<uint16_t>(value);
        return true;
    }
    *out = default_value;
    return false;
}

bool GroupGetUInt8(Group* group, const char* key, uint8_t* out, uint8_t default_value) {
    if (!out) return false;
    uint16_t value;
    if (GroupGetUShort(group, key, &value, 0)) {
        *out = static_cast<uint8_t>(value);
        return true;
    }
    *out = default_value;
    return false;
}

bool GroupGetFloat(Group* group, const char* key, float* out, float default_value) {
    if (!out) return false;
    const char* text = GroupGetValue(group, key);
    float value;
    if (text && sscanf(text, "%f", &value) == 1) {
        *out = value;
        return true;
    }
    *out = default_value;
    return false;
}

bool GroupGetDouble(Group* group, const char* key, double* out, double default_value) {
    if (!out) return false;
    const char* text = GroupGetValue(group, key);
    double value;
    if (text && sscanf(text, "%lf", &value) == 1) {
        *out = value;
        return true;
    }
    *out = default_value;
    return false;
}

bool GroupGetBool(Group* group, const char* key, bool* out, bool default_value) {
    if (!out) return false;
    uint32_t value;
    if (ScanUnsigned(GroupGetValue(group, key), &value)) {
        *out = value != 0;
        return true;
    }
    *out = default_value;
    return false;
}

bool GroupGetIpv4(Group* group, const char* key, IpAddr* out, IpAddr default_value) {
    if (!out) return false;
    const char* text = GroupGetValue(group, key);
    if (text && ParseIpv4(text, *out)) return true;
    *out = default_value;
    return false;
}
