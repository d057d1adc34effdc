// The identifiers of the symmetric link-encryption algorithms that travel
// with the key exchange, and their cipher and mode names.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

class VeskoInterface;

namespace Morvane {

inline constexpr int32_t kSym3DesCbc = 500;
inline constexpr int32_t kSymAesCbc = 507;
inline constexpr int32_t kSymAesCfb = 508;
inline constexpr int32_t kSymAesCtr = 509;

// "3DES" or "AES"; "error" for an unknown id.
string SymCipherName(int32_t id);
// "CBC", "CFB" or "CTR"; "error" for an unknown id.
string SymModeName(int32_t id);
// The id of the engine's cipher and block mode, or -1 (also for null).
int32_t SymAlgorithmOfEngine(const VeskoInterface* engine);

}  // namespace Morvane
