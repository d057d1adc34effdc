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

    // The text form has no quoting, so a key that begins with "[" and a value
    // that ends with "]" are written as "[k = v]", a section line. The keys after
    // it in its section then read back into the section that line names, where
    // they replace keys of the same name: neither section reads back as it was.
    std::vector<std::string> unsure;
    for (const IniText& listed : dictionary->m_sections) {
        bool moved = false;
        for (const std::string& key : IniSectionKeys(dictionary, listed.c_str())) {
            const std::string value = IniGetString(dictionary, key, "");
            const size_t colon = key.rfind(':');
            const std::string name = key.substr(colon == std::string::npos ? 0 : colon + 1);
            if (name.empty() || name.front() != '[' || value.empty() || value.back() != ']')
                continue;
            IniDictionary* line = IniParse(("\t" + name + " = " + value).c_str());
            if (line != nullptr && !line->m_sections.empty()) {
                unsure.emplace_back(line->m_sections.front());
                moved = true;
            }
            IniFree(line);
        }
        if (moved) unsure.emplace_back(listed);
    }

    // A section name with a colon makes full keys ambiguous: "[a:]" and a key
    // "a::" of section "a" are one key, which the text form writes under the
    // first section its prefix names, possibly as a line without a key name
    // that does not read back.
    bool colon = false;
    for (const IniText& listed : dictionary->m_sections)
        colon |= std::string(listed).find(':') != std::string::npos;

    const std::string written = IniToText(dictionary);
    IniDictionary* again = IniParse(written.c_str());
    Check(again != nullptr || colon);
    for (const IniText& listed : dictionary->m_sections) {
        if (again == nullptr) break;
        const std::string section(listed);
        if (section.find(':') != std::string::npos || section.rfind('[', 0) == 0) continue;
        bool skip = false;
        for (const std::string& name : unsure)
            skip |= IniKeyCompare(name.c_str(), section.c_str()) == 0;
        if (skip) continue;
        for (const std::string& key : IniSectionKeys(dictionary, section.c_str())) {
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
