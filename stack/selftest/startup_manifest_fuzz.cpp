// Arbitrary text as a start-up manifest: the XML is parsed into a tree and
// the tree read as a manifest. Whatever comes of it, an accepted manifest
// lists itself, every entry is kept under its own path, and a refusal
// always leaves an error text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/options/tree_options.h"
#include "stack/selftest/startup_self_tests.h"

namespace {

constexpr const char kManifest[] = "/pkg/fuzz/startup_manifest.xml";

void Check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Morvane::TreeOptions tree;
    Morvane::string error;
    if (!Morvane::SAXReaderIf::ParseString(&tree, text.c_str(), error)) return 0;
    Morvane::ResetStartupManifestCounterForTest();
    Morvane::StartupSelfTestState state;
    const bool ok = Morvane::ParseStartupManifestTree(&state, kManifest, tree);
    Check(ok == state.m_error.IsEmpty());
    if (ok) Check(state.m_entries.count(kManifest) == 1);
    for (const auto& [path, entry] : state.m_entries) {
        Check(path == entry.m_path.c_str());
        Check(!path.empty() && !entry.m_signed);
    }
    return 0;
}
