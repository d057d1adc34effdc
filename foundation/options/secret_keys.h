// The option keys whose values are secrets (static link keys, password
// hashes): a console that prints option text shows these keys with a mask
// in place of their values.
#pragma once

#include "foundation/core/string.h"

class Options;
struct ParamDef;

namespace Morvane {

// What a secret value prints as.
inline constexpr const char kSecretMask[] = "********";

// Group and key compared without case.
bool IsSecretKey(const char* group, const char* key);

// The option-file text of the store with every secret value masked.
Morvane::string MaskedOptionsText(const Options& options);

// Marks a parameter table as loaded from group: every show of a set over
// that table prints the group's secret keys as the mask ("set" still takes
// them). Idempotent; a handful of tables at most (false when full).
bool MarkSecretParamTable(const ParamDef* defs, const char* group);
// The group a table was marked with, or null.
const char* SecretParamGroup(const ParamDef* defs);

}  // namespace Morvane
