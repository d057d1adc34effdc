// The global random generator: salts, IVs, session ids and key bytes.
//
// One CTR-DRBG (AES-256) fetched through EVP_RAND, seeded by the library's
// primary DRBG. Every 16-byte block it gives is compared with the block before
// it, across calls (our continuous test): a repeat calls the failure handler
// once and makes RandomBytes fail until CreateGlobalRng makes a new generator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/core/string.h"

// Makes (or makes again) the generator; false with a reason in error.
bool CreateGlobalRng(Morvane::string* error);

// Fills buffer with length random bytes, creating the generator on first use;
// false when it cannot be created, the draw fails or the continuous test has
// failed.
bool RandomBytes(void* buffer, size_t length);

// The handler called once when the continuous test fails (null: none).
using RngFailureHandler = void (*)();
void SetRngFailureHandler(RngFailureHandler handler);

// Test seam: a source drawn in place of the DRBG (null: the DRBG again). It
// fills exactly length bytes or answers false.
using RngSourceForTest = bool (*)(uint8_t* buffer, size_t length);
void SetRngSourceForTest(RngSourceForTest source);
