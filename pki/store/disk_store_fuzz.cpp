// Arbitrary bytes as a store file: a file that loads saves again and loads
// back to the same label, counter and objects; nothing crashes, leaks or
// allocates more than the file holds. The typed stores read the same file:
// each holds one object per entry, or none.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "crypto/key_record.h"
#include "foundation/core/sys_path.h"
#include "pki/store/disk_store.h"
#include "pki/store/x509_disk_store.h"
#include "pki/x509/certificate.h"
#include "pki/x509/revocation_list.h"
#include "pki/x509/rsa_key.h"

namespace {

constexpr const char kFileName[] = "store.txt";

const std::string& Directory() {
    static const std::string directory = [] {
        // The store's paths are board paths; here they are plain host paths.
        unsetenv(Morvane::kSysRootVariable);
        // Each input writes, renames and syncs the file: on a memory file system
        // that costs microseconds, on a disk milliseconds.
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        pattern += "/disk_store_fuzz.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) abort();
        return pattern;
    }();
    // Memory is not for leaving files in.
    static const bool removed_at_exit = [] {
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        });
        return true;
    }();
    (void)removed_at_exit;
    return directory;
}

template <typename T>
void CheckTyped() {
    Morvane::X509DiskStore<T> store(Directory().c_str(), kFileName, true);
    if (!store.IsEmpty() && store.Objects().Count() != store.Entries().Count()) abort();
    for (auto* entry = store.Entries().First(); entry; entry = store.Entries().Next(entry)) {
        if (entry->m_value->m_key == nullptr) abort();
    }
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
    const std::string path = Directory() + "/" + kFileName;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, file) != size) abort();
    fclose(file);

    CheckTyped<Morvane::Certificate>();
    CheckTyped<Morvane::RevocationList>();
    CheckTyped<Morvane::RSAkey>();
    CheckTyped<Morvane::KeyRecord>();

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
