/*
 * Tests that a key's two halves belong together by a padded round trip of a fixed pattern through
 * the derived class's operations.
 */
#include "crypto/asym_if.h"

#include <cstring>
#include <vector>

namespace Morvane {

namespace {

// Any fixed pattern that no encryption leaves unchanged; repeated for keys
// longer than it.
void FillPattern(uint8_t* out, size_t length) {
    // The i >> 8 term makes each 256-byte block differ from the one before.
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(0xA5 ^ (i * 37 + (i >> 8)));
}

}  // namespace

bool AsymIf::PairwiseCheck() {
    const int32_t n = KeySize();
    // PKCS #1 v1.5 padding takes at least 11 bytes: a 256-byte key leaves 245.
    const int32_t m = n - 11;
    if (n <= 0 || m <= 0) return false;
    std::vector<uint8_t> pattern(static_cast<size_t>(n));
    std::vector<uint8_t> work(static_cast<size_t>(n));
    FillPattern(pattern.data(), pattern.size());

    const int32_t raw = GetRawMode();
    SetRawMode(0);
    int32_t result = PublicEncrypt(m, pattern.data(), work.data());
    // Restored before the result is tested, so a failed return keeps the caller's mode.
    SetRawMode(raw);
    if (result == -1 || result != n || std::memcmp(work.data(), pattern.data(), m) == 0)
        return false;

    SetRawMode(0);
    result = PrivateDecrypt(n, work.data(), work.data());
    SetRawMode(raw);
    return result != -1 && result == m && std::memcmp(work.data(), pattern.data(), m) == 0;
}

const char* AsymIf::GetError() { return "AsymIf::GetLastError()"; }

}  // namespace Morvane
