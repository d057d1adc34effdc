// The FIPS gate's reading of the option file, on any text, held to a plain
// line-by-line reading of the same rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/diag/fips_gate.h"

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string TrimmedLeft(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && Blank(line[i])) ++i;
    return line.substr(i);
}

bool Expected(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t feed = text.find('\n', start);
        if (feed == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, feed - start));
        start = feed + 1;
    }
    // The last entry is what follows the last line feed: no line feed ends it.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (TrimmedLeft(lines[i]).rfind("[FIPS]", 0) != 0) continue;
        if (i + 1 == lines.size()) return false;
        for (size_t j = i + 1; j < lines.size(); ++j) {
            const std::string first = TrimmedLeft(lines[j]);
            if (!first.empty() && first[0] == '[') return false;
            const size_t equals = lines[j].find('=');
            if (equals == std::string::npos) continue;
            std::string key = TrimmedLeft(lines[j].substr(0, equals));
            while (!key.empty() && Blank(key.back())) key.pop_back();
            if (key == "on") {
                const std::string value = TrimmedLeft(lines[j].substr(equals + 1));
                return !value.empty() && value[0] == '1';
            }
        }
        return false;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A buffer of exactly the text's size, so a read past its end is caught.
    std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
    if (size > 0) memcpy(text.get(), data, size);
    const bool fips = Morvane::Diag::ParseOptions(text.get(), size);
    if (fips != Expected(std::string(text.get(), size))) abort();
    return 0;
}
