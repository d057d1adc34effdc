// X509DiskStore<T>: a DiskStore that keeps objects of one kind, each as the
// text it formats to: certificates, revocation lists and RSA keys as PEM, key
// records as their key text. Instantiated for Morvane::Certificate,
// Morvane::RevocationList, Morvane::RSAkey and Morvane::KeyRecord.
//
// The store owns copies of what is added. Every object has exactly one entry
// in the base whose key points to it and whose bytes are the object's text as
// it was added or loaded. Duplicates are never stored: two certificates are
// the same when the library compares them equal, two revocation lists when
// their issuers are (one list per issuer), two keys or key records when their
// texts are. A store never writes its file from its destructor.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "pki/store/disk_store.h"

namespace Morvane {

template <typename T>
class X509DiskStore : public DiskStore {
  public:
    // With load true, Reload follows.
    X509DiskStore(const char* directory, const char* name, bool load);
    ~X509DiskStore() override;

    // Stores a copy; with save, counts a change and writes the file (whose
    // result does not change Add's). 0, or -1 for an object already stored or
    // one that does not format. A null object is a success that changes nothing.
    int32_t Add(const T* object, bool save);
    // Removes the stored object that is this one or the same as it. 0, or -1
    // when none matches. A null object is a success that changes nothing.
    int32_t Del(const T* object, bool save);
    // Turns the entries read by load_from_disk into objects; when one does not
    // read, the store is emptied and the result is -1.
    int32_t LoadFromDisk();
    // Clear without saving, load_from_disk, LoadFromDisk.
    int32_t Reload();
    // Deletes every object and entry; with save, writes the empty store.
    void Clear(bool save);
    int32_t Save() { return dump_to_disk(); }
    // Scrubs every object and every entry's bytes in memory, overwrites the
    // file with zeros in place, flushes it to disk and removes it.
    void Zeroize();

    T* First() const { return m_objects.IsEmpty() ? nullptr : m_objects.First()->m_value; }
    bool IsEmpty() const { return m_objects.IsEmpty(); }
    const Dlist<T*>& Objects() const { return m_objects; }

  private:
    // The stored object that is object or the same as it, or null.
    typename Dlist<T*>::Node* Find(const T* object) const;
    void DeleteObjects();

    Dlist<T*> m_objects;
};

}  // namespace Morvane
