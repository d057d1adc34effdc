#include "foundation/options/version.h"

#include <cstdio>

namespace Morvane {

namespace {

constexpr int32_t kVersionNumbers[] = {21, 0, 1, 3};
constexpr int32_t kVersionNumberCount = sizeof(kVersionNumbers) / sizeof(kVersionNumbers[0]);

// A function-local static, so the text is usable from any start-up code and is
// released when the program exits.
string& VersionText() {
    static string text;
    return text;
}

}  // namespace

bool BuildSoftwareVersion() {
    string text;
    if (!text.SetCapacity(17)) return false;
    for (int32_t i = 0; i < kVersionNumberCount; ++i) {
        if (i > 0 && !text.AppendChar('.')) return false;
        if (!text.AppendFormat("%d", kVersionNumbers[i])) return false;
    }
    VersionText() = text;
    return true;
}

int32_t GetVersionNumber(int32_t i) {
    if (i < 0 || i >= kVersionNumberCount) return -1;
    return kVersionNumbers[i];
}

int32_t GetVersionNumberCount() { return kVersionNumberCount; }

void GetSoftwareVersion(string& out) { out = VersionText(); }

bool IsSameVersion(const char* text) {
    if (!text || !text[0]) return false;
    int major = 0, minor = 0, patch = 0, build = 0;
    if (sscanf(text, "%i.%i.%i.%i", &major, &minor, &patch, &build) != 4) return false;
    return major == kVersionNumbers[0] && minor == kVersionNumbers[1] &&
           patch == kVersionNumbers[2];
}

void ReleaseSoftwareVersion() { VersionText().Release(); }

}  // namespace Morvane

namespace Morvane {

namespace {

// Literal texts, so that they exist before any start-up code runs; the test
// holds them to kVersionNumbers.
#define MRV_VERSION_TEXT "21.0.1.3"
#define MRV_BUILD_TYPE "Final_Build"

}  // namespace

const char* GetBuildLabel() { return "21_0_1_3"; }
const char* GetBuildType() { return MRV_BUILD_TYPE; }
const char* GetBuildBanner() { return "talvor " MRV_VERSION_TEXT " " MRV_BUILD_TYPE; }
const char* GetBuildComment() { return "Morvane remote modem software, " MRV_BUILD_TYPE; }

}  // namespace Morvane
