// The option keys whose values are secrets (static link keys, password
// hashes): a console that prints option text shows these keys with a mask
// in place of their values.
#pragma once

#include "foundation/core/string.h"

class Options;

namespace Morvane {

// What a secret value prints as.
inline constexpr const char kSecretMask[] = "********";

// Group and key compared without case.
bool IsSecretKey(const char* group, const char* key);

// The option-file text of the store with every secret value masked.
Morvane::string MaskedOptionsText(const Options& options);

}  // namespace Morvane
