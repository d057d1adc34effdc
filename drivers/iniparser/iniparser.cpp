/*
 * Reads INI text into a dictionary and looks up, edits, lists and writes out what it holds.
 * IniLoad reads a whole file and hands it to IniParse, which goes line by line and stores through
 * the same helper as IniSet. The dictionary has two parts: m_keys, a sorted table from
 * "section:key" to value, and m_sections, a list of section names in the order they were added.
 * Neither follows the other by itself, so each editing function decides which of them to update.
 * Dictionaries from IniNew, IniParse and IniLoad belong to the caller, who ends them with IniFree.
 */
#include "drivers/iniparser/iniparser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <tuple>

#include "drivers/json/json_parser.h"
#include "foundation/core/xassert.h"

namespace {

// Longest section name, key or value taken from a line.
constexpr size_t kMaxText = 1024;

// The case folding of strcasecmp in the C locale, whatever locale the
// program runs in.
int Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Compares with fixed characters instead of calling isspace, so the locale has no say and a
// negative char is no problem.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Narrows the range in place without touching the text. A range of blanks only ends up empty, with
// both pointers at the old end.
void Trim(const char** begin, const char** end) {
    while (*begin < *end && IsBlank(**begin)) ++*begin;
    while (*end > *begin && IsBlank((*end)[-1])) --*end;
}

// Bounded by end, so it works on pieces of a line that have no terminator. Returns null when c is
// absent; begin must not lie past end.
const char* Find(const char* begin, const char* end, char c) {
    return static_cast<const char*>(memchr(begin, c, static_cast<size_t>(end - begin)));
}

// The section part of a full key for the listing operations: the text before
// its last colon, or the whole key.
std::string_view SectionOf(std::string_view key) {
    // "a:b:c" belongs to "a:b" here, while IniUnset and IniToJson split at the first colon.
    const size_t colon = key.rfind(':');
    return colon == std::string_view::npos ? key : key.substr(0, colon);
}

// Returns the first entry that matches without regard to case, or the list's end. Later entries of
// the same name are not reached.
auto FindSection(IniDictionary* dictionary, const char* name) {
    auto& list = dictionary->m_sections;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (IniKeyCompare(it->c_str(), name) == 0) return it;
    }
    return list.end();
}

// One look-up for both the replace and the add.
void SetValue(IniDictionary* dictionary, const char* key, const char* value, size_t length) {
    auto& keys = dictionary->m_keys;
    // The first key not ordered before the wanted one is either the key itself or the place to
    // insert it. On a match only the value changes, so the key keeps the spelling it was first
    // stored with.
    auto it = keys.lower_bound(key);
    if (it != keys.end() && IniKeyCompare(key, it->first.c_str()) == 0) {
        it->second.assign(value, length);
    } else {
        keys.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(value, length));
    }
}

// One trimmed line that is not empty, a comment or a section line: stores its
// key under *full_key (which starts as the section name and a colon), or
// answers false for a syntax error.
bool ParseKeyLine(IniDictionary* dictionary, std::string* full_key, const char* begin,
                  const char* end) {
    // The first equals sign splits the line, so "a=b=c" gives the key "a" and the value "b=c".
    const char* equals = Find(begin, end, '=');
    if (equals == nullptr) return false;
    const char* key = begin;
    const char* key_end = equals;
    Trim(&key, &key_end);
    // An empty or overlong key is a syntax error, whereas an overlong value is only cut below.
    if (key == key_end || static_cast<size_t>(key_end - key) > kMaxText) return false;

    const char* value = equals + 1;
    while (value < end && IsBlank(*value)) ++value;
    const char* value_end = value;
    bool has_value = false;
    // A '#' inside the quotes belongs to the value and text after the closing quote is ignored: "a
    // # b" in quotes, followed by anything, gives a # b.
    if (value < end && (*value == '"' || *value == '\'')) {
        // Quoted: up to the same quote again, or the end of the line.
        const char* quoted = value + 1;
        const char* close = Find(quoted, end, *value);
        const char* quoted_end = close ? close : end;
        // An empty pair of quotes does not count as a value yet. It falls through to the unquoted
        // case and is turned into an empty value further down.
        if (quoted_end > quoted) {
            value = quoted;
            value_end = quoted_end;
            has_value = true;
        }
    }
    // Unquoted text runs to the first '#', so "5  # five" becomes "5" once trimmed. A value that
    // starts with '#' is empty.
    if (!has_value && value < end && *value != '#') {
        const char* hash = Find(value, end, '#');
        value_end = hash ? hash : end;
        has_value = true;
    }
    if (has_value) {
        if (static_cast<size_t>(value_end - value) > kMaxText) value_end = value + kMaxText;
        // Quoted text is trimmed as well, so blanks just inside the quotes are lost.
        Trim(&value, &value_end);
        if (value_end - value == 2 && value[0] == value[1] && (*value == '"' || *value == '\''))
            value_end = value;
    } else {
        value_end = value;
    }
    // The caller reuses this string for the whole section. The key is appended for the store and
    // cut off again, so the next line finds "section:" alone.
    const size_t prefix = full_key->size();
    full_key->append(key, key_end);
    SetValue(dictionary, full_key->c_str(), value, static_cast<size_t>(value_end - value));
    full_key->resize(prefix);
    return true;
}

}  // namespace

// Gives the order and the equality used for keys and section names: negative, zero or positive, as
// strcmp does, but with A to Z folded to lower case. "Net" and "net" are equal, since 'N' (78)
// folds to 110, the code of 'n'.
int IniKeyCompare(const char* a, const char* b) {
    if (!(a && b)) {
        static const Velquor::XAssert::AssertInfo kCheck{"a && b", __FILE__, __LINE__, nullptr};
        Velquor::XAssert::Fail(kCheck);
        // Reached only if Fail returns. Null then equals null and sorts before any string.
        if (a == b) return 0;
        return a == nullptr ? -1 : 1;
    }
    // Read as unsigned so that bytes above 127 sort after ASCII whether or not plain char is
    // signed.
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        if (*x != *y) {
            const int difference = Fold(*x) - Fold(*y);
            if (difference != 0) return difference;
        }
        // Only one string needs the test: the bytes are equal after folding and nothing else folds
        // to 0, so both end here.
        if (*x == 0) return 0;
    }
}

// Returns null when the file cannot be opened or read in full, when memory runs out, or when the
// text has a syntax error. An empty file is no failure and gives an empty dictionary.
IniDictionary* IniLoad(const char* path) {
    FILE* file = fopen(path, "re");
    if (file == nullptr) {
        fprintf(stderr, "iniparser: cannot open %s\n", path);
        return nullptr;
    }
    // Stays -1 when the seek fails, and ftell also answers -1 on failure, so one test covers both.
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
    if (size < 0) {
        // A stream without an end to seek to cannot be read in one piece.
        fprintf(stderr, "iniparser: could not read %s %li %li\n", path, size, 0L);
        fclose(file);
        return nullptr;
    }
    char* buffer = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (buffer == nullptr) {
        fprintf(stderr, "iniparser: memory problem %li\n", size);
        fclose(file);
        return nullptr;
    }
    rewind(file);
    const size_t read = fread(buffer, 1, static_cast<size_t>(size), file);
    if (read < static_cast<size_t>(size)) {
        fprintf(stderr, "iniparser: could not read %s %li %li\n", path, size,
                static_cast<long>(read));
        free(buffer);
        fclose(file);
        return nullptr;
    }
    // IniParse finds the end with strlen, hence the extra byte in the allocation.
    buffer[size] = '\0';
    fclose(file);
    IniDictionary* dictionary = IniParse(buffer);
    // The dictionary outlives the buffer, so nothing in it may point into the text.
    free(buffer);
    return dictionary;
}

// Every bad line is reported with its number before the whole result is given up, so one run shows
// all the errors.
IniDictionary* IniParse(const char* text) {
    if (text == nullptr) return nullptr;
    const char* end = text + strlen(text);
    // The first line that begins with five dashes ends the file.
    if (const char* cut = strstr(text, "\n-----")) end = cut + 1;

    IniDictionary* dictionary = IniNew();
    // Starts with an empty section name, so a key before any section line is stored as ":key".
    std::string full_key = ":";  // the current section's name and a colon
    int line_number = 0;
    int errors = 0;
    const char* line = text;
    for (;;) {
        const char* newline = Find(line, end, '\n');
        const char* line_end = newline ? newline : end;
        ++line_number;
        const char* begin = line;
        const char* trimmed_end = line_end;
        Trim(&begin, &trimmed_end);
        if (begin == trimmed_end || *begin == '#') {
            // empty or a comment
        } else if (*begin == '[' && trimmed_end[-1] == ']' && trimmed_end - begin >= 2) {
            const char* name = begin + 1;
            // Cannot be null, because the line is known to end in ']'. The name stops at the first
            // one, so "[a]b]" names the section "a".
            const char* name_end = Find(name, trimmed_end, ']');
            if (static_cast<size_t>(name_end - name) > kMaxText) name_end = name + kMaxText;
            Trim(&name, &name_end);
            full_key.assign(name, name_end);
            // A null value makes IniSet add a section. A header that comes twice is listed twice,
            // while its keys share one prefix.
            IniSet(dictionary, full_key.c_str(), nullptr);
            full_key += ':';
        } else if (!ParseKeyLine(dictionary, &full_key, begin, trimmed_end)) {
            fprintf(stderr, "iniparser: syntax error (%d):\n", line_number);
            fprintf(stderr, "-> %.*s\n", static_cast<int>(trimmed_end - begin), begin);
            ++errors;
        }
        // Leaving here and not at the top lets a last line without a newline be parsed too. Text
        // that ends in a newline gives one more, empty line.
        if (newline == nullptr) break;
        line = newline + 1;
    }
    if (errors != 0) {
        IniFree(dictionary);
        return nullptr;
    }
    return dictionary;
}

IniDictionary* IniNew() { return new IniDictionary; }

void IniFree(IniDictionary* dictionary) { delete dictionary; }

// A null value adds a section name without looking for an existing one, which IniAddSection does.
// Setting a key does not list its section, and IniToText leaves out the keys of sections that are
// not listed.
void IniSet(IniDictionary* dictionary, const char* key, const char* value) {
    if (dictionary == nullptr || key == nullptr) return;
    if (value == nullptr) {
        dictionary->m_sections.emplace_back(key);
        return;
    }
    SetValue(dictionary, key, value, strlen(value));
}

// Also drops the section name once the last key under it is gone. With "net:mask" still present,
// removing "net:ip" leaves "net" listed. A key without a colon has no section to drop.
void IniUnset(IniDictionary* dictionary, const char* key) {
    if (dictionary == nullptr || key == nullptr) return;
    auto& keys = dictionary->m_keys;
    auto it = keys.find(key);
    if (it != keys.end()) keys.erase(it);
    const char* colon = strchr(key, ':');
    if (colon == nullptr) return;
    // Keys that begin with "<section>:" in any case sit together in the table.
    const std::string prefix(key, static_cast<size_t>(colon - key) + 1);
    // The prefix sorts before every longer key that starts with it, so looking at this one entry
    // tells whether the section has keys left.
    auto next = keys.lower_bound(prefix);
    if (next != keys.end() && next->first.size() >= prefix.size() &&
        IniKeyCompare(next->first.substr(0, prefix.size()).c_str(), prefix.c_str()) == 0)
        return;
    const std::string name(key, static_cast<size_t>(colon - key));
    auto section = FindSection(dictionary, name.c_str());
    if (section != dictionary->m_sections.end()) dictionary->m_sections.erase(section);
}

void IniRenameKey(IniDictionary* dictionary, const char* old_key, const char* new_key) {
    if (dictionary == nullptr || old_key == nullptr || new_key == nullptr) return;
    auto& keys = dictionary->m_keys;
    auto it = keys.find(old_key);
    if (it == keys.end()) return;
    // Copied first because erasing the entry destroys its text. Erasing before the store lets a
    // rename that changes only the case take effect, since a store over a matching key keeps the
    // old spelling. An existing new_key is overwritten.
    const std::string value(it->second);
    keys.erase(it);
    IniSet(dictionary, new_key, value.c_str());
}

// A key with an empty value returns "" and not the default. The pointer is into the dictionary, so
// it must not be used after the entry is changed or removed.
const char* IniGetString(const IniDictionary* dictionary, const char* key,
                         const char* default_value) {
    if (dictionary == nullptr || key == nullptr) return default_value;
    auto it = dictionary->m_keys.find(key);
    return it == dictionary->m_keys.end() ? default_value : it->second.c_str();
}

const char* IniGetString(const IniDictionary* dictionary, const std::string& key,
                         const char* default_value) {
    return IniGetString(dictionary, key.c_str(), default_value);
}

bool IniHasKey(const IniDictionary* dictionary, const char* key) {
    if (dictionary == nullptr || key == nullptr) return false;
    return dictionary->m_keys.find(key) != dictionary->m_keys.end();
}

// The index follows the sorted order, not the order of the file, and adding or removing a key can
// shift it. IniValueAt with the same index gives the matching value.
const char* IniKeyAt(const IniDictionary* dictionary, int index) {
    if (dictionary == nullptr || index < 0 ||
        static_cast<size_t>(index) >= dictionary->m_keys.size())
        return nullptr;
    return std::next(dictionary->m_keys.begin(), index)->first.c_str();
}

const char* IniValueAt(const IniDictionary* dictionary, int index) {
    if (dictionary == nullptr || index < 0 ||
        static_cast<size_t>(index) >= dictionary->m_keys.size())
        return nullptr;
    return std::next(dictionary->m_keys.begin(), index)->second.c_str();
}

bool IniHasSection(const IniDictionary* dictionary, const char* name) {
    if (dictionary == nullptr || name == nullptr) return false;
    // The cast only serves FindSection's parameter type; the search changes nothing.
    return FindSection(const_cast<IniDictionary*>(dictionary), name) !=
           dictionary->m_sections.end();
}

bool IniAddSection(IniDictionary* dictionary, const char* name) {
    if (dictionary == nullptr || name == nullptr || IniHasSection(dictionary, name)) return false;
    dictionary->m_sections.emplace_back(name);
    return true;
}

// Returns copies of the full keys, so callers may change the table while they walk the result.
// Letter case counts in this comparison, while FindSection ignores it.
std::vector<std::string> IniSectionKeys(const IniDictionary* dictionary, const char* name) {
    std::vector<std::string> keys;
    if (dictionary == nullptr || name == nullptr) return keys;
    for (const auto& [key, value] : dictionary->m_keys) {
        if (SectionOf(key) == name) keys.emplace_back(key);
    }
    return keys;
}

void IniRemoveSection(IniDictionary* dictionary, const char* name) {
    if (dictionary == nullptr || name == nullptr) return;
    for (const std::string& key : IniSectionKeys(dictionary, name)) {
        dictionary->m_keys.erase(dictionary->m_keys.find(key));
    }
    auto section = FindSection(dictionary, name);
    if (section != dictionary->m_sections.end()) dictionary->m_sections.erase(section);
}

void IniRenameSection(IniDictionary* dictionary, const char* old_name, const char* new_name) {
    if (dictionary == nullptr || old_name == nullptr || new_name == nullptr) return;
    for (const std::string& key : IniSectionKeys(dictionary, old_name)) {
        const size_t colon = key.rfind(':');
        std::string renamed = new_name;
        // Keeps the key from its last colon on: "old:ip" with the new name "net" becomes "net:ip".
        if (colon != std::string::npos) renamed.append(key, colon);
        IniRenameKey(dictionary, key.c_str(), renamed.c_str());
    }
    auto section = FindSection(dictionary, old_name);
    if (section != dictionary->m_sections.end()) {
        // The renamed section moves to the end of the list, and so to the end of IniToText's
        // output. A section that was not listed stays unlisted, though its keys are renamed.
        dictionary->m_sections.erase(section);
        dictionary->m_sections.emplace_back(new_name);
    }
}

// Sections come in list order and their keys in sorted order, each key on a tab-indented line
// without its section prefix.
std::string IniToText(const IniDictionary* dictionary) {
    std::string text;
    if (dictionary == nullptr) return text;
    for (const IniText& section : dictionary->m_sections) {
        text += '[';
        text += std::string_view(section);
        text += "]\n";
        for (const std::string& key : IniSectionKeys(dictionary, section.c_str())) {
            const IniText& value = dictionary->m_keys.find(key)->second;
            // Keys with an empty value are left out of the text.
            if (value.empty()) continue;
            const size_t colon = key.rfind(':');
            text += '\t';
            text.append(key, colon == std::string::npos ? 0 : colon + 1);
            text += " = ";
            text += std::string_view(value);
            text += '\n';
        }
        text += '\n';
    }
    return text;
}

// Builds one object per section with its keys as members. The first colon splits the key, so
// "a:b:c" becomes member "b:c" of "a", and a key without a colon is skipped.
JsonValue IniToJson(const IniDictionary* dictionary) {
    JsonValue result(JsonValue::TypeObject);
    if (dictionary == nullptr) return result;
    for (const auto& [key, value] : dictionary->m_keys) {
        const size_t colon = key.find(':');
        if (colon == IniText::npos) continue;
        JsonValue& section = result[std::string(key, 0, colon)];
        // Made an object on first use only, so the members added by earlier keys of the section
        // stay.
        if (section.GetType() != JsonValue::TypeObject) section.SetEmptyObject();
        // The value is parsed as JSON text, so the type of the member comes from what the value
        // looks like.
        section[key.c_str() + colon + 1] = JsonParser::Parse(value.c_str());
    }
    return result;
}
