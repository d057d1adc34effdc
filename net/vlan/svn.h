// SVN numbers: the service VLAN numbers under which the layer-2 service carries
// a customer VLAN over the satellite, and the option-group names that give them.
//
// An SVN value is one-part (the number itself, upper 16 bits 0) or two-part
// ((outer & 0xFFF) << 16 | (inner & 0xFFF)); 0 stands for no SVN.
#pragma once

#include <cstdint>

// The SVN that name spells after prefix: prefix and one decimal number, or
// prefix, number, "_", number. The spelling must be the one the number prints
// as (no leading zero, sign, blank or trailing text), both numbers of the
// two-part form below 4096, and the whole name at most 49 characters; the
// comparison is case-sensitive. Anything else is logged at trace level 0 and
// answers 0. The prefix is matched as plain text, never read as a pattern.
uint32_t ParseSvn(const char* prefix, const char* name);

// ParseSvn("SVN_", ...) of the group name upper-cased and cut to 50 characters,
// as option group names compare without regard to case.
uint32_t SvnFromGroupName(const char* group_name);
