// Package and PackageEntry: the container of the software download, and its
// archive form, which Package::Load reads and Package::Save writes:
//
//   header   u8 version (17), u8 entry count, u16 checksum
//   records  per entry, 20 bytes: u32 unpacked length, u32 stored length,
//            u32 start address, u32 entry address, u16 checksum,
//            u8 name length, u8 extra length; then the name and the extra
//            bytes
//   data     every entry's stored bytes, in directory order
//
// All words are big-endian. The header's PackageChecksum is 0xFFFF; an
// entry's stored bytes folded into the checksum from its stored value give
// 0xFFFF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mgmt/package/segment_list.h"

namespace Morvane {

class Stream;
class Package;

// The 16-bit ones' complement sum (end-around carry) of start and the data
// read as big-endian 16-bit words; an odd last byte is the high byte of a
// final word.
uint16_t PackageChecksum(const void* data, uint32_t length, uint16_t start);

class PackageEntry {
  public:
    enum class Check { kValid, kBadLength, kBadChecksum };

    explicit PackageEntry(const char* name);
    PackageEntry(const PackageEntry&) = delete;
    PackageEntry& operator=(const PackageEntry&) = delete;
    // Unlinks the entry from its package; its segments go with it.
    ~PackageEntry();

    // The sum of the segments' lengths must be the stored length, and the
    // segments' bytes folded into the checksum from m_checksum must give
    // 0xFFFF (the length is checked first).
    Check Validate() const;
    Package* GetPackage() const { return m_package; }

    std::string m_name;
    uint16_t m_checksum = 0;
    uint32_t m_unpacked_length = 0;
    uint32_t m_stored_length = 0;
    uint32_t m_start_address = 0;
    uint32_t m_entry_address = 0;
    SegmentList m_segments;  // the stored bytes

  private:
    friend class Package;
    Package* m_package = nullptr;  // the package that lists the entry, or null
    PackageEntry* m_prev = nullptr;
    PackageEntry* m_next = nullptr;
};

class Package {
  public:
    static constexpr uint8_t kVersion = 17;
    static constexpr uint32_t kHeaderSize = 4;
    static constexpr uint32_t kRecordSize = 20;
    static constexpr uint32_t kMaxEntries = 255;
    static constexpr uint32_t kMaxNameLength = 255;
    // Load reads an entry's bytes in segments of at most this many bytes, so
    // that a stored length the stream cannot back costs no more memory than
    // the bytes that did arrive.
    static constexpr uint32_t kLoadSegmentSize = 64 * 1024;

    explicit Package(const char* name);
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;
    // Frees every entry with its segments.
    ~Package();

    // Takes the entry (null is ignored; one listed elsewhere moves here) and
    // returns it.
    PackageEntry* Append(std::unique_ptr<PackageEntry> entry);
    PackageEntry* First() const { return m_first; }
    PackageEntry* Next(const PackageEntry* entry) const;
    uint32_t Count() const { return m_count; }
    const std::string& GetName() const { return m_name; }

    // Null on a short read, a bad header or missing memory. With headers_only
    // the entries hold no bytes and the stream is left after the last record;
    // otherwise it is left after the last entry's data.
    static std::unique_ptr<Package> Load(Stream* stream, const char* name, bool headers_only);
    // False when there are more than kMaxEntries entries or a name is longer
    // than kMaxNameLength bytes (nothing is written then), or a write comes up
    // short.
    static bool Save(Stream* stream, const Package& package);

  private:
    friend class PackageEntry;
    void Unlink(PackageEntry* entry);

    std::string m_name;
    PackageEntry* m_first = nullptr;  // owned, through the entries' m_next
    PackageEntry* m_last = nullptr;
    uint32_t m_count = 0;
};

}  // namespace Morvane
