// Morvane::Config::Parser: the walk over the option groups of one prefix that
// every settings table of the network layers reads itself with, and the value
// readers the tables share.
//
// A group belongs to the prefix when its name begins with it (ignoring case);
// what follows gives the id: nothing (id 1), or '_' or ':' and a decimal id
// below 4096, itself followed by the end of the name or by '_' or ':' and any
// text (ETH0, eth0_20, ETH0:7_x give 1, 20, 7). The walk hands each group to
// ParseEntry of the subclass.
#pragma once

#include <cstdint>

#include "foundation/core/ip_addr.h"

class Group;
class Options;

namespace Morvane::Config {

class Parser {
  public:
    Parser() = default;
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    virtual ~Parser();

    // Clear, then every group of the prefix in the options' order. A group
    // that only shares the prefix (ETH0X, ETH0_) makes the running answer
    // false and is skipped; a malformed or too large id (ETH0_12a,
    // ETH0_4096) ends the walk with false; otherwise the answer of the last
    // ParseEntry counts, and a false one ends the walk. False for a null
    // prefix or options.
    virtual bool Parse(const char* prefix, Options* options);
    // Nothing in the base: a list is rebuilt only when its owner resets it.
    virtual void Clear();
    virtual bool ParseEntry(uint16_t id, Group* group) = 0;
};

// The value readers; each answers false for a null text (a missing key).

// Exactly "0" or "1".
bool ReadBool(const char* text, bool& out);
// The C library's unsigned decimal conversion as the board's 32-bit long
// makes it (leading blanks and a sign accepted, "-1" is 4294967295, a
// magnitude beyond 32 bits is 4294967295, the empty text is 0); true when the
// whole text was used. The number is stored even when the answer is false.
bool ReadUnsigned(const char* text, uint32_t& out);
// The dotted quad, each part modulo 256, text after the fourth part ignored;
// the output is unchanged on failure.
bool ReadIpAddr(const char* text, IpAddr& out);
// "N" (last := first) or "N-M", decimal digits only, nothing after the last
// number; numbers beyond 32 bits read as 4294967295.
bool ReadRange(const char* text, uint32_t& first, uint32_t& last);

}  // namespace Morvane::Config
