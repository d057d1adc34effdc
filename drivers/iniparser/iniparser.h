// The INI option-file reader: a dictionary of texts read from an option file,
// its queries and edits, its text form and its conversion to a JSON object.
//
// The grammar is this reader's own, not the option store's: "#" comments at
// the start of a line only (a line beginning with ";" is an error unless it
// holds a key), "[section]" lines, keys with a double-quoted, single-quoted or
// bare value, names and values of at most 1024 characters, and everything
// from the first line that begins with five dashes on ignored.
//
// A full key is the section name, a colon and the key name; keys before any
// section line belong to the empty section (":key"). The key table is ordered
// by a comparison that ignores the case of ASCII letters, so keys differing
// only in case are one key, which keeps the spelling of its first insertion.
// The section list is independent of the keys and may list a name twice.
//
// Queries on a null dictionary answer their default. Every operation runs on
// the calling thread; dictionaries are not shared.
#pragma once

#include <map>
#include <memory_resource>
#include <string>
#include <vector>

#include "drivers/json/json_value.h"

// strcasecmp order of two texts, both of which must be present: a missing
// text fails the check "a && b" with the assertion handler; when a
// replacement handler returns, a missing text orders before every other and
// is never read.
int IniKeyCompare(const char* a, const char* b);

struct IniKeyLess {
    using is_transparent = void;
    static const char* Text(const char* text) { return text; }
    template <typename String>
    static const char* Text(const String& text) {
        return text.c_str();
    }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        return IniKeyCompare(Text(a), Text(b)) < 0;
    }
};

using IniText = std::pmr::string;

struct IniDictionary {
    // Nodes and texts come from one arena that IniFree releases whole, since a
    // parse makes a few small allocations per key; a replaced or removed entry
    // keeps its space until then.
    std::pmr::monotonic_buffer_resource m_arena;
    std::pmr::vector<IniText> m_sections{&m_arena};  // in declaration order, duplicates kept
    std::pmr::map<IniText, IniText, IniKeyLess> m_keys{&m_arena};  // full key -> value
};

// Reads the whole file and parses it; null when it cannot be opened or read
// whole (said on stderr) or holds a syntax error.
IniDictionary* IniLoad(const char* path);
// Null when a line has a syntax error; every faulty line is printed to stderr
// with its number first.
IniDictionary* IniParse(const char* text);
IniDictionary* IniNew();
void IniFree(IniDictionary* dictionary);

// With a value: sets the key's value, adding the key when missing. With null:
// appends the key text to the section list as it is.
void IniSet(IniDictionary* dictionary, const char* key, const char* value);
// Removes the key; then, when no key of its section (the text before its first
// colon) is left, the section's first entry in the list.
void IniUnset(IniDictionary* dictionary, const char* key);
// Moves the value of old_key to new_key (added or replaced); nothing when
// old_key is missing. A new spelling of the same key renames it in place.
void IniRenameKey(IniDictionary* dictionary, const char* old_key, const char* new_key);

const char* IniGetString(const IniDictionary* dictionary, const char* key,
                         const char* default_value);
const char* IniGetString(const IniDictionary* dictionary, const std::string& key,
                         const char* default_value);
bool IniHasKey(const IniDictionary* dictionary, const char* key);
// Position index of key-table order; null when the index is negative or not
// below the number of keys.
const char* IniKeyAt(const IniDictionary* dictionary, int index);
const char* IniValueAt(const IniDictionary* dictionary, int index);

bool IniHasSection(const IniDictionary* dictionary, const char* name);
// False, and nothing added, when the list already holds the name.
bool IniAddSection(IniDictionary* dictionary, const char* name);
// The full keys whose text before the last colon (the whole key when it has
// none) is exactly name, in key-table order.
std::vector<std::string> IniSectionKeys(const IniDictionary* dictionary, const char* name);
void IniRemoveSection(IniDictionary* dictionary, const char* name);
void IniRenameSection(IniDictionary* dictionary, const char* old_name, const char* new_name);

// The option-file text: each listed section with its keys that have a value.
std::string IniToText(const IniDictionary* dictionary);
// A JSON object of one member object per section, in the order key-table
// order first reaches it, holding the section's keys split at the first
// colon, each with its value read by JsonParser::Parse. Throws the
// JsonParseException of the first value that is no JSON value (a bare word,
// an empty value).
JsonValue IniToJson(const IniDictionary* dictionary);
