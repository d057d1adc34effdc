// The hexadecimal packet dump of every layer's traces.
//
// Data is shown 16 bytes a line, as offset, bytes in groups of four and the
// printable characters between brackets:
//   "0000: 41 42 43 44 - 45 46 47 48 - 49 4A 4B 4C - 4D 4E 4F 50 [ABCDEFGHIJKLMNOP]\n"
// A partial last row is padded so its bracket column lines up. Bytes 0x20 to
// 0x7F show as themselves, all others as '.'. No data, no line.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

class MemberSet;
class Writable;

// HexDumpLevel at level 0.
void HexDump(Writable& sink, const void* data, uint32_t length);
// Each line goes to the sink with PutsLevel(level, line).
void HexDumpLevel(int level, Writable& sink, const void* data, uint32_t length);
// The same to a trace channel; one without members formats nothing, as the
// lines would go nowhere.
void HexDumpLevel(int level, MemberSet& channel, const void* data, uint32_t length);
// HexDump to the process-wide trace.
void TraceHexDump(const void* data, uint32_t length);
// All lines in one text.
Morvane::string HexDumpString(const void* data, uint32_t length);
