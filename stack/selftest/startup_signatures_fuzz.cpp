// Arbitrary bytes as a start-up signature file over a state whose manifest
// lists two paths: parsing stops at the buffer's end, a listed path that is
// named by a block is signed with that block, and nothing else is added.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stack/selftest/startup_self_tests.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    // An exact-size copy, so a read past the end is caught.
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(text, data, size);
    Morvane::StartupSelfTestState state;
    for (const char* path : {"/usr/bin/talvor", "/pkg/base/startup_manifest.xml"}) {
        Morvane::ManifestEntry entry;
        entry.m_path = path;
        state.m_entries.emplace(path, entry);
    }
    const bool ok = Morvane::ParseStartupSignatures(&state, text, size);
    Check(ok == state.m_error.IsEmpty());
    Check(state.m_entries.size() == 2);
    for (const auto& [path, entry] : state.m_entries) {
        if (entry.m_signed) Check(path == entry.m_signature.m_name.c_str());
    }
    std::free(text);
    return 0;
}
