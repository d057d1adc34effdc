#pragma once

// The 1 MB JSON document that the JSON comparison benchmarks all read, so that
// each peer times the very same text: strict JSON (no comments, no single
// quotes), an object holding an array of records shaped like the routing
// manager's settings (names, addresses, numbers of every kind, flags, nested
// objects and lists, strings with escapes), written compact with a few blanks.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace Morvane::Testing {

constexpr size_t kJsonDocumentBytes = 1 << 20;
constexpr uint32_t kJsonDocumentSeed = 36;

// Two numbers agree as the peers' exact conversions and ours may differ: to
// 15 significant digits.
inline bool JsonNumbersAgree(double a, double b) {
    if (a == b) return true;
    return std::fabs(a - b) <= 1e-15 * std::max(std::fabs(a), std::fabs(b));
}

inline std::string JsonDocumentText() {
    std::mt19937 random(kJsonDocumentSeed);
    auto pick = [&](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    static const char* const kWords[] = {"alpha",   "bravo", "charlie", "delta", "echo",
                                         "foxtrot", "golf",  "hotel",   "india", "juliet"};
    std::string text = "{\"version\": 3, \"generator\": \"bench\", \"records\": [";
    char item[512];
    for (uint32_t n = 0; text.size() < kJsonDocumentBytes - 1024; ++n) {
        if (n != 0) text += ", ";
        const double ratio = pick(0, 999999999) / 1e9;
        const double lat = (pick(0, 180000000) / 1e6) - 90.0;
        const double lon = (pick(0, 360000000) / 1e6) - 180.0;
        snprintf(item, sizeof item,
                 "{\"id\": %u, \"name\": \"node-%u-%s\", \"asn\": %u, \"offset\": -%u, "
                 "\"big\": %llu, \"ratio\": %.9f, \"power\": %.3e, "
                 "\"position\": {\"lat\": %.6f, \"lon\": %.6f}, \"active\": %s, "
                 "\"parent\": null, \"address\": \"10.%u.%u.%u\", ",
                 n, n, kWords[pick(0, 9)], 64512 + pick(0, 1023), pick(1, 100000),
                 static_cast<unsigned long long>(pick(0, UINT32_MAX)) << 31, ratio,
                 pick(1, 99999) * 1e-7, lat, lon, pick(0, 1) ? "true" : "false", pick(0, 255),
                 pick(0, 255), pick(1, 254));
        text += item;
        text += "\"tags\": [";
        for (uint32_t t = 0, count = pick(0, 4); t < count; ++t) {
            if (t != 0) text += ", ";
            text += "\"";
            text += kWords[pick(0, 9)];
            text += "\"";
        }
        text += "], \"note\": \"";
        static const char* const kNotes[] = {"plain text",
                                             "a \\\"quoted\\\" word",
                                             "tab\\there",
                                             "line\\nbreak",
                                             "caf\\u00e9 \\u20ac",
                                             "back\\\\slash",
                                             "utf-8 caf\xc3\xa9 as is"};
        text += kNotes[pick(0, 6)];
        text += "\", \"matrix\": [[1, 2], [3.5, -4], []], \"limits\": {}}";
    }
    text += "]}";
    return text;
}

}  // namespace Morvane::Testing
