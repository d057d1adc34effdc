// Arbitrary bytes as a store file: a file that loads saves again and loads
// back to the same label, counter and objects; nothing crashes, leaks or
// allocates more than the file holds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/core/sys_path.h"
#include "pki/store/disk_store.h"

namespace {

const std::string& FilePath() {
    static const std::string path = [] {
        // The store's paths are board paths; here they are plain host paths.
        unsetenv(Morvane::kSysRootVariable);
        char pattern[] = "/tmp/disk_store_fuzz.XXXXXX";
        if (mkdtemp(pattern) == nullptr) abort();
        return std::string(pattern) + "/store.txt";
    }();
    return path;
}

bool SameEntries(const Morvane::DiskStore& a, const Morvane::DiskStore& b) {
    if (a.Entries().Count() != b.Entries().Count()) return false;
    auto* x = a.Entries().First();
    auto* y = b.Entries().First();
    for (; x && y; x = a.Entries().Next(x), y = b.Entries().Next(y)) {
        if (x->m_value->m_length != y->m_value->m_length ||
            memcmp(x->m_value->m_data, y->m_value->m_data, x->m_value->m_length + 1) != 0)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FilePath();
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, file) != size) abort();
    fclose(file);

    Morvane::DiskStore store(path.c_str());
    if (store.load_from_disk() != 0) {
        if (!store.Entries().IsEmpty() || store.GetObjectCount() != 0) abort();
        return 0;
    }
    if (store.GetObjectCount() != store.Entries().Count()) abort();
    bool has_empty = false;
    for (auto* node = store.Entries().First(); node; node = store.Entries().Next(node))
        has_empty = has_empty || node->m_value->m_length == 0;
    if (store.dump_to_disk() != 0) {
        if (!has_empty) abort();
        return 0;
    }
    Morvane::DiskStore again(path.c_str());
    if (again.load_from_disk() != 0 || !SameEntries(store, again) ||
        strcmp(again.GetLabel().c_str(), store.GetLabel().c_str()) != 0 ||
        again.GetChangeCounter() != store.GetChangeCounter())
        abort();
    return 0;
}
