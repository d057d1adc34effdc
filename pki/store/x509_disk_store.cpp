#include "pki/store/x509_disk_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "crypto/key_record.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "pki/x509/certificate.h"
#include "pki/x509/revocation_list.h"
#include "pki/x509/rsa_key.h"

namespace Morvane {

namespace {

// How the store formats, reads, compares and scrubs each kind of object.
template <typename T>
struct StoreTraits;

template <>
struct StoreTraits<Certificate> {
    static bool Format(Certificate& object, string* text) { return object.Format(*text); }
    static bool Read(Certificate* object, const char* text) { return object->Load(string(text)); }
    static bool Same(const Certificate& a, const Certificate& b) { return a == b; }
    static void Scrub(Certificate* object) { object->Scrub(); }
};

template <>
struct StoreTraits<RevocationList> {
    static bool Format(RevocationList& object, string* text) { return object.Format(*text); }
    static bool Read(RevocationList* object, const char* text) {
        return object->Load(string(text));
    }
    static bool Same(const RevocationList& a, const RevocationList& b) { return a == b; }
    static void Scrub(RevocationList* object) { object->Scrub(); }
};

template <>
struct StoreTraits<RSAkey> {
    static bool Format(RSAkey& object, string* text) { return object.Format(*text); }
    static bool Read(RSAkey* object, const char* text) { return object->Load(string(text)); }
    static bool Same(const RSAkey& a, const RSAkey& b) { return a == b; }
    static void Scrub(RSAkey* object) { object->Scrub(); }
};

template <>
struct StoreTraits<KeyRecord> {
    static bool Format(KeyRecord& object, string* text) { return object.Format(text); }
    static bool Read(KeyRecord* object, const char* text) { return object->Parse(text); }
    static bool Same(const KeyRecord& a, const KeyRecord& b) { return a == b; }
    static void Scrub(KeyRecord* object) { object->EraseKey(); }
};

// Overwrites the whole file with zeros where it lies and flushes it to disk,
// so that its blocks no longer hold the secret once it is removed.
void OverwriteWithZeros(const char* path) {
    int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        static const char zeros[4096] = {};
        off_t left = info.st_size;
        while (left > 0) {
            size_t chunk =
                left > static_cast<off_t>(sizeof zeros) ? sizeof zeros : static_cast<size_t>(left);
            ssize_t n = write(fd, zeros, chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            left -= n;
        }
        fsync(fd);
    }
    close(fd);
}

}  // namespace

template <typename T>
X509DiskStore<T>::X509DiskStore(const char* directory, const char* name, bool load)
    : DiskStore(directory, name) {
    if (load) Reload();
}

template <typename T>
X509DiskStore<T>::~X509DiskStore() {
    DeleteObjects();
}

template <typename T>
void X509DiskStore<T>::DeleteObjects() {
    while (typename Dlist<T*>::Node* node = m_objects.First()) {
        delete node->m_value;
        delete node;
    }
}

template <typename T>
typename Dlist<T*>::Node* X509DiskStore<T>::Find(const T* object) const {
    for (auto* node = m_objects.First(); node; node = m_objects.Next(node)) {
        if (node->m_value == object || StoreTraits<T>::Same(*node->m_value, *object)) return node;
    }
    return nullptr;
}

template <typename T>
int32_t X509DiskStore<T>::Add(const T* object, bool save) {
    if (object == nullptr) return 0;
    if (Find(object) != nullptr) {
        TraceLevelPrintf(4, "ERROR, X509DiskStore::Add()\n");
        return -1;
    }
    T* copy = new (std::nothrow) T(*object);
    auto* node = copy ? new (std::nothrow) typename Dlist<T*>::Node(copy) : nullptr;
    string text;
    if (node == nullptr || !StoreTraits<T>::Format(*copy, &text)) {
        TraceLevelPrintf(4, "ERROR, X509DiskStore::Add()\n");
        delete node;
        delete copy;
        return -1;
    }
    DiskObject* entry = add(text.Length(), text.c_str());
    // The text may be a private key: it leaves no copy behind in freed memory.
    if (char* bytes = text.GetBuffer(false)) OPENSSL_cleanse(bytes, text.Length());
    if (entry == nullptr) {
        TraceLevelPrintf(4, "ERROR, X509DiskStore::Add()\n");
        delete node;
        delete copy;
        return -1;
    }
    entry->m_key = copy;
    m_objects.PushBack(node);
    if (save) {
        ++m_change_counter;
        dump_to_disk();
    }
    return 0;
}

template <typename T>
int32_t X509DiskStore<T>::Del(const T* object, bool save) {
    if (object == nullptr) return 0;
    typename Dlist<T*>::Node* node = Find(object);
    if (node == nullptr) {
        TraceLevelPrintf(4, "ERROR, X509DiskStore::Del()\n");
        return -1;
    }
    T* stored = node->m_value;
    delete node;
    remove(stored);
    delete stored;
    if (save) {
        ++m_change_counter;
        dump_to_disk();
    }
    return 0;
}

template <typename T>
int32_t X509DiskStore<T>::LoadFromDisk() {
    for (auto* entry = m_entries.First(); entry; entry = m_entries.Next(entry)) {
        T* object = new (std::nothrow) T;
        auto* node = object ? new (std::nothrow) typename Dlist<T*>::Node(object) : nullptr;
        if (node == nullptr ||
            !StoreTraits<T>::Read(object, reinterpret_cast<const char*>(entry->m_value->m_data))) {
            delete node;
            delete object;
            TraceLevelPrintf(4, "ERROR: X509DiskStore::LoadFromDisk()\n");
            Clear(false);
            return -1;
        }
        m_objects.PushBack(node);
        entry->m_value->m_key = object;
    }
    return 0;
}

template <typename T>
int32_t X509DiskStore<T>::Reload() {
    Clear(false);
    // A missing file is an empty store.
    load_from_disk();
    return LoadFromDisk();
}

template <typename T>
void X509DiskStore<T>::Clear(bool save) {
    DeleteObjects();
    clear();
    if (save) dump_to_disk();
}

template <typename T>
void X509DiskStore<T>::Zeroize() {
    for (auto* node = m_objects.First(); node; node = m_objects.Next(node))
        StoreTraits<T>::Scrub(node->m_value);
    for (auto* entry = m_entries.First(); entry; entry = m_entries.Next(entry)) {
        DiskObject* object = entry->m_value;
        if (object->m_data != nullptr) OPENSSL_cleanse(object->m_data, object->m_length);
    }
    OverwriteWithZeros(SysPath(m_path.c_str()).c_str());
    remove_file();
}

template class X509DiskStore<Certificate>;
template class X509DiskStore<RevocationList>;
template class X509DiskStore<RSAkey>;
template class X509DiskStore<KeyRecord>;

}  // namespace Morvane
