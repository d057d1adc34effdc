#pragma once

// The 1 MB option file that the option store's benchmark and its comparison
// with inih both read, so that the two programs time the very same text.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace Morvane::Testing {

constexpr size_t kOptionFileBytes = 1 << 20;
constexpr uint32_t kOptionFileSeed = 15;

struct OptionFileText {
    std::string text;
    std::vector<std::string> groups;  // every group name, in file order
    std::vector<std::string> keys;    // the numeric key of each group
};

// A few thousand groups of 4 to 20 keys, names and values of the lengths real
// option files have (half the values fit a key's inline buffer, half do not);
// the first key of each group holds a number. Draws from random, which the
// caller may go on drawing from.
inline void WriteOptionFile(std::mt19937& random, OptionFileText* f) {
    auto pick = [&](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    const char kValueChars[] = "abcdefghijklmnopqrstuvwxyz0123456789._-:";
    char line[128];
    for (uint32_t g = 0; f->text.size() < kOptionFileBytes; ++g) {
        snprintf(line, sizeof(line), "[%s_%u]\n", pick(0, 1) ? "SAT" : "MODEM_PARAMETERS", g);
        f->groups.emplace_back(line + 1, strlen(line) - 3);
        f->text += line;
        uint32_t count = pick(4, 20);
        for (uint32_t k = 0; k < count; ++k) {
            std::string value;
            uint32_t length = pick(1, 30);
            for (uint32_t i = 0; i < length; ++i) value += kValueChars[pick(0, 39)];
            if (k == 0) value = std::to_string(pick(0, 100000));  // the key the lookup reads
            snprintf(line, sizeof(line), "%s_%u = %s\n", k % 3 ? "rx_param" : "tx_level", k,
                     value.c_str());
            if (k == 0) f->keys.emplace_back(line, strcspn(line, " "));
            f->text += line;
        }
        f->text += '\n';
    }
}

}  // namespace Morvane::Testing
