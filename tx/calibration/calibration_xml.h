// The calibration files' common ground: the parse into a tree whose element
// values keep all their character data (white space included, which the
// number readers give meaning to), the number readers of the three grammars,
// and the two frequency brackets over records ordered by their key.
#pragma once

#include <cstdint>
#include <iterator>
#include <set>
#include <utility>

#include "foundation/core/string.h"
#include "foundation/options/tree_options.h"

namespace Morvane {

// Parses a board file (through SysPath) or a text into root; the document
// element becomes the root whatever its name. False with the parser's text.
bool ParseCalibrationFile(const char* board_path, TreeOptions& root, string& error);
bool ParseCalibrationText(const char* text, TreeOptions& root, string& error);
// As ParseCalibrationFile over an open descriptor, which stays open.
bool ParseCalibrationDescriptor(int fd, TreeOptions& root, string& error);

namespace CalXml {

// The n-th child of that name (0 the first), null when missing.
const TreeOptions* Child(const TreeOptions& node, const char* name, uint32_t n = 0);
const char* Text(const TreeOptions& node);

// A text that does not parse reads as 0 in every reader.
int64_t AnyBase(const char* text);    // strtol, base 0
uint64_t AnyBaseU(const char* text);  // strtoul, base 0
int64_t Decimal(const char* text);    // strtol, base 10
int64_t ScanLong(const char* text);   // "%d", "%ld"
double ScanDouble(const char* text);  // "%lf"
float ScanFloat(const char* text);    // "%f"
// A double narrowed to float; beyond its range the nearer infinity.
float ToFloat(double value);
// "%ld" times a unit factor, kept within 32 bits.
int32_t ScanLongTimes(const char* text, int32_t factor);
// "0x"/"0X" first: the rest as "%x"; otherwise "%d".
uint32_t HexOrDecimal(const char* text);
// A leading "0x"/"0X" skipped, the rest as "%x".
uint32_t HexPrefixOptional(const char* text);
// A double truncated toward zero into 32 bits; out of range saturates and
// NaN gives 0, so no file value can fault the conversion.
int32_t Trunc32(double value);

}  // namespace CalXml

// Nearest-record bracket: K at or beyond the last record gives the last, K
// below the first the first, otherwise the records around K (prev key <= K <
// next key). Both iterators are end() for an empty set.
template <typename Set, typename Key>
std::pair<typename Set::const_iterator, typename Set::const_iterator> NearestBracket(
    const Set& set, const Key& probe) {
    auto next = set.upper_bound(probe);
    if (set.empty()) return {set.end(), set.end()};
    if (next == set.end()) return {std::prev(next), std::prev(next)};
    if (next == set.begin()) return {next, next};
    return {std::prev(next), next};
}

// Extrapolating bracket: the first record above K, the last when none, the
// second when it is the first; paired with the one before it. A single
// record pairs with itself.
template <typename Set, typename Key>
std::pair<typename Set::const_iterator, typename Set::const_iterator> ExtrapolatingBracket(
    const Set& set, const Key& probe) {
    if (set.empty()) return {set.end(), set.end()};
    if (set.size() == 1) return {set.begin(), set.begin()};
    auto next = set.upper_bound(probe);
    if (next == set.end()) --next;
    if (next == set.begin()) ++next;
    return {std::prev(next), next};
}

}  // namespace Morvane
