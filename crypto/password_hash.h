// The console and management password hashes.
//
// A stored hash is "$mrv2$<salt>$<hash>" or "$mrv3$<salt>$<hash>":
//  - V3: PBKDF2-HMAC-SHA-512 of the password over the salt text, 64 bytes in
//    the 6-bit text form; new hashes are made in this form with a salt of 16
//    random bytes, itself in the 6-bit text form.
//  - V2: the SHA-512 crypt of the password over the stored salt, the hash part
//    of crypt's result; accepted so that older stored hashes still verify.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

constexpr int kPasswordHashV3 = 1;  // the form argument of HashNewPassword
constexpr uint32_t kPasswordSaltMax = 512;
// Each check runs on the event-loop thread of a small board, so the count
// trades resistance to guessing against the time one login holds the loop.
constexpr uint32_t kPasswordHashV3Iterations = 25000;

// True when stored has one of the two forms and hashing password with its
// salt by its scheme reproduces it exactly. The comparison takes the same
// time wherever the texts differ. No side effects.
bool CheckPasswordHash(const char* password, const char* stored);

// A new stored hash of password in the given form (only kPasswordHashV3);
// empty when the form is unknown or no random salt could be drawn.
Morvane::string HashNewPassword(const char* password, int form);

// The operating system's password hash of password: the MD5-crypt text
// "$1$<salt>$<hash>" with a salt from RandomBytes; empty on failure.
Morvane::string MakeOsPasswordHash(const char* password);
