// Parses arbitrary text as an option file, writes the dictionary back as text
// and checks that the text parses again with every key that the text form can
// carry unchanged; then converts the dictionary to JSON, where nothing but a
// JSON exception may escape.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/iniparser/iniparser.h"
#include "drivers/json/json_exception.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A value that a key line gives back as it stands.
bool Survives(const std::string& value) {
    if (value.empty() || value.find('#') != std::string::npos) return false;
    for (char end : {value.front(), value.back()}) {
        if (end == '"' || end == '\'' || IsBlank(end)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    IniDictionary* dictionary = IniParse(text.c_str());
    if (dictionary == nullptr) return 0;

    const std::string written = IniToText(dictionary);
    IniDictionary* again = IniParse(written.c_str());
    Check(again != nullptr);
    for (const IniText& listed : dictionary->m_sections) {
        const std::string section(listed);
        if (section.find(':') != std::string::npos || section.rfind('[', 0) == 0) continue;
        const std::vector<std::string> keys = IniSectionKeys(dictionary, section.c_str());
        // A key line that reads as a section line ("[k = v]") moves the keys
        // after it into another section.
        bool moved = false;
        for (const std::string& key : keys) {
            const std::string value = IniGetString(dictionary, key, "");
            moved |= key[section.size() + 1] == '[' && !value.empty() && value.back() == ']';
        }
        if (moved) continue;
        for (const std::string& key : keys) {
            const std::string value = IniGetString(dictionary, key, "");
            if (!Survives(value)) continue;
            const char* read = IniGetString(again, key, nullptr);
            Check(read != nullptr && value == read);
        }
    }
    IniFree(again);

    try {
        const JsonValue json = IniToJson(dictionary);
        Check(json.GetType() == JsonValue::TypeObject);
        // Each member holds one section's keys, so no more than there are keys.
        Check(json.Size() <= dictionary->m_keys.size());
    } catch (const JsonException&) {
    }
    IniFree(dictionary);
    return 0;
}
