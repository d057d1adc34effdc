#include "foundation/core/hex_dump.h"

#include <cstdio>

#include "foundation/core/trace.h"

namespace {

constexpr uint32_t kRowBytes = 16;
// "%04X: " (more for offsets past 0xFFFF), 16 x 3, 3 group fillers, brackets
// with 16 characters, "]\n" and the NUL.
constexpr uint32_t kLineMax = 16 + kRowBytes * 3 + 3 * 2 + 1 + kRowBytes + 2 + 1;

void Put(char* line, int& pos, const char* text) {
    while (*text) line[pos++] = *text++;
}

// One dump line of the row starting at offset, NUL-terminated.
void FormatRow(char* line, const uint8_t* data, uint32_t length, uint32_t offset) {
    static const char kDigits[] = "0123456789ABCDEF";
    int pos = std::snprintf(line, kLineMax, "%04X: ", offset);
    for (uint32_t i = 0; i < kRowBytes; ++i) {
        uint32_t at = offset + i;
        bool exists = at < length;
        if (exists) {
            line[pos++] = kDigits[data[at] >> 4];
            line[pos++] = kDigits[data[at] & 0xF];
            line[pos++] = ' ';
        } else {
            Put(line, pos, "   ");
        }
        if (i == 3 || i == 7 || i == 11) Put(line, pos, exists && at + 1 < length ? "- " : "  ");
    }
    line[pos++] = '[';
    for (uint32_t i = 0; i < kRowBytes && offset + i < length; ++i) {
        uint8_t c = data[offset + i];
        line[pos++] = (c >= 0x20 && c <= 0x7F) ? static_cast<char>(c) : '.';
    }
    Put(line, pos, "]\n");
    line[pos] = '\0';
}

template <typename Emit>
void ForEachRow(const void* data, uint32_t length, Emit emit) {
    if (!data) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    char line[kLineMax];
    for (uint32_t offset = 0; offset < length; offset += kRowBytes) {
        FormatRow(line, bytes, length, offset);
        emit(line);
        if (length - offset <= kRowBytes) break;  // the offset would wrap
    }
}

}  // namespace

void HexDump(Writable& sink, const void* data, uint32_t length) {
    HexDumpLevel(0, sink, data, length);
}

void HexDumpLevel(int level, Writable& sink, const void* data, uint32_t length) {
    ForEachRow(data, length, [&](const char* line) { sink.PutsLevel(level, line); });
}

void HexDumpLevel(int level, MemberSet& channel, const void* data, uint32_t length) {
    if (channel.IsEmpty()) return;
    HexDumpLevel(level, static_cast<Writable&>(channel), data, length);
}

void TraceHexDump(const void* data, uint32_t length) {
    Morvane::TraceWritable trace;
    HexDump(trace, data, length);
}

Morvane::string HexDumpString(const void* data, uint32_t length) {
    uint64_t reserve = 5ull * length + 1;
    Morvane::string text = Morvane::string::Reserve(
        reserve > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(reserve));
    ForEachRow(data, length, [&](const char* line) { text.Append(line); });
    return text;
}
