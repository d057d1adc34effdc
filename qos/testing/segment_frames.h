#pragma once

// What tests read out of distributor frames: a frame's segments written as
// text, header bytes in hex and the data length ("03 40 00 60 +96 | 03 C1 00
// 01 +1"), and the data of every segment in order. Header only; no
// GoogleTest, so that fuzz targets and benchmarks may use it too.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Morvane::Testing {

// The frame's segments up to its end marker, or "!" where a length runs past
// the frame.
inline std::string SegmentLayout(const std::vector<uint8_t>& frame) {
    std::string text;
    size_t at = 0;
    char hex[8];
    while (frame.size() - at > 2) {
        if (frame[at] == 0 && frame[at + 1] == 0) {
            text += " | end";
            break;
        }
        if (!text.empty()) text += " | ";
        const bool with_length = (frame[at + 1] & 0x40) != 0;
        const size_t header = with_length ? 4 : 2;
        if (frame.size() - at < header) return text + "!";
        for (size_t i = 0; i < header; ++i) {
            std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", frame[at + i]);
            text += hex;
        }
        size_t length = frame.size() - at - header;
        if (with_length) {
            const size_t field = size_t{frame[at + 2]} << 8 | frame[at + 3];
            if (field > length) return text + " !";
            length = field;
        }
        text += " +" + std::to_string(length);
        at += header + length;
    }
    return text;
}

// The data bytes of every segment of the frame, one after another.
inline std::vector<uint8_t> SegmentData(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> data;
    size_t at = 0;
    while (frame.size() - at > 2 && !(frame[at] == 0 && frame[at + 1] == 0)) {
        const bool with_length = (frame[at + 1] & 0x40) != 0;
        const size_t header = with_length ? 4 : 2;
        if (frame.size() - at < header) break;
        size_t length = frame.size() - at - header;
        if (with_length) length = std::min(length, size_t{frame[at + 2]} << 8 | frame[at + 3]);
        data.insert(data.end(), frame.begin() + long(at + header),
                    frame.begin() + long(at + header + length));
        at += header + length;
    }
    return data;
}

}  // namespace Morvane::Testing
