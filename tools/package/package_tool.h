// The program flow of `package`: list, extract, HMAC-sign and create package
// archives. Every operation ends by validating and listing the archive's
// entries; the exit status is 0 on success, 1 otherwise.
#pragma once

#include <cstdint>

namespace Morvane {

class Package;

// The whole program: the arguments as main has them.
int PackageMain(int argc, char** argv);

// A key text decoded into key (128 bytes): 4 < decoded length <= 128, and the
// last 4 bytes the word sum of the rest, which is the key. False otherwise.
bool DecodeKey64(const char* text, uint8_t* key, uint32_t* key_length);

// True for a path that is stored as it is even with compression asked.
bool NeverCompressed(const char* path);

}  // namespace Morvane
