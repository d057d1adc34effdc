// Parses arbitrary text as an option file, writes the dictionary back as text
// and checks that the text parses again with every key that the text form can
// carry unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "drivers/iniparser/iniparser.h"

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
    for (const std::string& section : dictionary->m_sections) {
        if (section.find(':') != std::string::npos || section.rfind('[', 0) == 0) continue;
        for (const std::string& key : IniSectionKeys(dictionary, section.c_str())) {
            const std::string value = IniGetString(dictionary, key, "");
            // A key line that looks like a section line comes back as one.
            if (!Survives(value) || (key.size() > section.size() + 1 &&
                                     key[section.size() + 1] == '[' && value.back() == ']'))
                continue;
            const char* read = IniGetString(again, key, nullptr);
            Check(read != nullptr && value == read);
        }
    }
    IniFree(again);
    IniFree(dictionary);
    return 0;
}
