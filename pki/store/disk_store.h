// DiskStore: an ordered list of opaque byte objects saved and loaded as one
// file; DiskObject: one of those objects.
//
// The file is a text header of four lines (the mark "==0010==", a label, a
// change counter, the object count), then per object a decimal length line and
// that many raw bytes, nothing after them:
//   ==0010==\n<label>\n<counter>\n<count>\n<n>\n<n bytes><n>\n<n bytes>...
//
// The store never rewrites its file in place, since the certificate directory
// holds the remote's own key and trust anchors: a save writes a 0600 temporary
// file beside the target, flushes it to disk and renames it over the old one,
// then flushes the directory, so a failed save leaves the old file whole. On
// the partition-switch model (tested afresh on every load and save) the file
// goes to /tmp and the board's partition-switch script installs it; that
// temporary file is removed again when the script fails, as it may hold the key.
//
// Paths are board paths: every open, rename and removal goes through
// Morvane::SysPath. Event-loop thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/core/dlist.h"
#include "foundation/core/string.h"

namespace Morvane {

inline constexpr const char kDiskStoreMark[] = "==0010==";
// Header lines hold at most this many characters before their line feed.
inline constexpr uint32_t kDiskStoreHeaderLineMax = 98;
// A length line holds at most this many digits before its line feed.
inline constexpr uint32_t kDiskStoreLengthDigitsMax = 8;

class DiskObject {
  public:
    DiskObject() = default;
    DiskObject(const DiskObject&) = delete;
    DiskObject& operator=(const DiskObject&) = delete;
    virtual ~DiskObject();

    // Replaces the data by a copy of length bytes and a 0 after them. 0, or -1
    // when the allocation fails (the object then holds no data).
    int set(uint32_t length, const void* bytes);
    // One object of the file format at the file's position. An object longer
    // than the bytes_left that follow its length line is refused before
    // anything is allocated. 0 or -1.
    int read(FILE* file, uint64_t bytes_left);
    // The length line and the data; -1 for an object of length 0 or a short write.
    int write(FILE* file) const;

    uint32_t m_length = 0;
    // m_length + 1 bytes, the last one 0, so that text objects read as C text.
    uint8_t* m_data = nullptr;
    // The in-memory object this entry stands for; set by the owner, never written.
    const void* m_key = nullptr;
};

class DiskStore {
  public:
    // The path is directory and name joined by "/".
    DiskStore(const char* directory, const char* name);
    explicit DiskStore(const char* path);
    DiskStore(const DiskStore&) = delete;
    DiskStore& operator=(const DiskStore&) = delete;
    // Clears the store; never writes the file.
    virtual ~DiskStore();

    // Clears the store and reads the file. 0, or -1 with the store empty.
    int load_from_disk();
    int load_from_disk(const char* directory, const char* name);
    // Replaces the file with the whole store. 0 or -1.
    int dump_to_disk();
    // Appends a new object holding a copy of the bytes and returns it; null,
    // with a trace, when memory runs out. Writes nothing to disk.
    DiskObject* add(uint32_t length, const void* bytes);
    // Deletes the first entry whose key is key. Writes nothing to disk.
    void remove(const void* key);
    // Counter and count 0, label empty, every entry deleted. Writes nothing.
    void clear();
    // Removes the file (and anything below its path).
    void remove_file();

    const string& GetPath() const { return m_path; }
    const string& GetLabel() const { return m_label; }
    void SetLabel(const string& label) { m_label = label; }
    int32_t GetChangeCounter() const { return m_change_counter; }
    void SetChangeCounter(int32_t counter) { m_change_counter = counter; }
    uint32_t GetObjectCount() const { return m_object_count; }
    const Dlist<DiskObject*>& Entries() const { return m_entries; }

  protected:
    Dlist<DiskObject*> m_entries;
    string m_path;
    string m_label;
    int32_t m_change_counter = 0;
    uint32_t m_object_count = 0;

  private:
    // The file's whole text is written to file; false on a short write.
    bool WriteTo(FILE* file) const;
    int SaveReplacing(const string& target);
    int SaveThroughPartitionSwitch(const string& target);
};

}  // namespace Morvane
