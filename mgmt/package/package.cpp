/*
 * Converts between the package archive and a linked list of entries, and checks the entries'
 * bytes. Load verifies the header, builds one entry per record, and then walks the finished list
 * again to fetch the data; Save makes the same two walks, so the data follows in directory order.
 * A package owns its entries through raw links, and an entry's destructor calls back into Unlink,
 * which keeps links and count right whichever side is destroyed.
 */
#include "mgmt/package/package.h"

#include <new>
#include <utility>

#include "mgmt/package/stream.h"

namespace Morvane {

uint16_t PackageChecksum(const void* data, uint32_t length, uint16_t start) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t sum = start;
    uint32_t i = 0;
    for (; i + 1 < length; i += 2) {
        sum += (uint32_t(bytes[i]) << 8) | bytes[i + 1];
        // Folding at each word keeps the sum within 16 bits, so a single fold is enough: 0xFFFF +
        // 0xFFFF = 0x1FFFE gives 0xFFFF.
        sum = (sum & 0xFFFFu) + (sum >> 16);
    }
    // The padding of an odd byte means that chained calls are sure to match one call over the
    // joined bytes only if the parts before the last have even lengths; Load cuts at
    // kLoadSegmentSize, which is even.
    if (i < length) {
        sum += uint32_t(bytes[i]) << 8;
        sum = (sum & 0xFFFFu) + (sum >> 16);
    }
    return static_cast<uint16_t>(sum);
}

PackageEntry::PackageEntry(const char* name) : m_name(name != nullptr ? name : "") {}

PackageEntry::~PackageEntry() {
    if (m_package != nullptr) m_package->Unlink(this);
}

PackageEntry::Check PackageEntry::Validate() const {
    if (m_segments.TotalLength() != m_stored_length) return Check::kBadLength;
    uint16_t sum = m_checksum;
    for (const Segment* s = m_segments.First(); s != nullptr; s = m_segments.Next(s)) {
        sum = PackageChecksum(s->GetData(), s->GetLength(), sum);
    }
    return sum == 0xFFFF ? Check::kValid : Check::kBadChecksum;
}

Package::Package(const char* name) : m_name(name != nullptr ? name : "") {}

// Deleting the first entry runs its destructor, whose Unlink moves m_first on, so the loop ends at
// an empty list.
Package::~Package() {
    while (m_first != nullptr) delete m_first;
}

PackageEntry* Package::Append(std::unique_ptr<PackageEntry> entry) {
    if (entry == nullptr) return nullptr;
    PackageEntry* added = entry.release();
    // Must come before the links are overwritten, since Unlink needs the old neighbours; an entry
    // already in this package moves to the end with the count unchanged.
    if (added->m_package != nullptr) added->m_package->Unlink(added);
    added->m_package = this;
    added->m_prev = m_last;
    added->m_next = nullptr;
    if (m_last != nullptr) {
        m_last->m_next = added;
    } else {
        m_first = added;
    }
    m_last = added;
    ++m_count;
    return added;
}

PackageEntry* Package::Next(const PackageEntry* entry) const {
    // A null entry, or one that is not listed here, ends the walk.
    return entry != nullptr && entry->m_package == this ? entry->m_next : nullptr;
}

void Package::Unlink(PackageEntry* entry) {
    if (entry->m_prev != nullptr) {
        entry->m_prev->m_next = entry->m_next;
    } else {
        m_first = entry->m_next;
    }
    if (entry->m_next != nullptr) {
        entry->m_next->m_prev = entry->m_prev;
    } else {
        m_last = entry->m_prev;
    }
    // Cleared so that the entry can be appended again, or destroyed without a second Unlink.
    entry->m_prev = entry->m_next = nullptr;
    entry->m_package = nullptr;
    --m_count;
}

namespace {

// Reads exactly count bytes, however the stream cuts them.
bool ReadFull(Stream* stream, uint8_t* buffer, uint32_t count) {
    while (count > 0) {
        int got = stream->Read(buffer, count);
        // Zero or a negative result ends the read as a failure, and a result above the request
        // would wrap count.
        if (got <= 0 || static_cast<uint32_t>(got) > count) return false;
        buffer += got;
        count -= static_cast<uint32_t>(got);
    }
    return true;
}

bool WriteFull(Stream* stream, const uint8_t* buffer, uint32_t count) {
    // An empty name or segment counts as written without a call to the stream.
    if (count == 0) return true;
    return stream->Write(buffer, count) == static_cast<int>(count);
}

uint32_t Word32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t Word16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// The entry's bytes, in segments of at most Package::kLoadSegmentSize, each
// allocated only once the bytes before it have arrived.
bool ReadEntryData(Stream* stream, PackageEntry* entry) {
    // A stored length of 65539 gives segments of 65536 and 3 bytes; a length of 0 gives none.
    uint32_t left = entry->m_stored_length;
    while (left > 0) {
        uint32_t size = left < Package::kLoadSegmentSize ? left : Package::kLoadSegmentSize;
        auto segment = std::unique_ptr<Segment>(new (std::nothrow) Segment(size));
        if (segment == nullptr || segment->GetCapacity() != size) return false;
        Segment* held = segment.get();
        entry->m_segments.Append(std::move(segment));
        if (!ReadFull(stream, held->GetData(), size)) return false;
        held->SetLength(size);
        left -= size;
    }
    return true;
}

}  // namespace

std::unique_ptr<Package> Package::Load(Stream* stream, const char* name, bool headers_only) {
    if (stream == nullptr) return nullptr;
    uint8_t header[kHeaderSize];
    if (!ReadFull(stream, header, sizeof header)) return nullptr;
    if (header[0] != kVersion || PackageChecksum(header, sizeof header, 0) != 0xFFFF) {
        return nullptr;
    }
    auto package = std::unique_ptr<Package>(new (std::nothrow) Package(name));
    if (package == nullptr) return nullptr;
    for (uint32_t i = 0; i < header[1]; ++i) {
        uint8_t record[kRecordSize];
        if (!ReadFull(stream, record, sizeof record)) return nullptr;
        // Name and extra bytes fit in 255 each.
        uint8_t text[255];
        const uint32_t name_length = record[18];
        const uint32_t extra_length = record[19];
        if (!ReadFull(stream, text, name_length)) return nullptr;
        auto entry = std::unique_ptr<PackageEntry>(new (std::nothrow) PackageEntry(""));
        if (entry == nullptr) return nullptr;
        // Assigned with its length, so a zero byte inside the name does not cut it.
        entry->m_name.assign(reinterpret_cast<const char*>(text), name_length);
        entry->m_unpacked_length = Word32(record);
        entry->m_stored_length = Word32(record + 4);
        entry->m_start_address = Word32(record + 8);
        entry->m_entry_address = Word32(record + 12);
        entry->m_checksum = Word16(record + 16);
        // The extra bytes overwrite the name buffer and are dropped, which is why the name is
        // copied first; they still have to be read to reach the next record.
        if (!ReadFull(stream, text, extra_length)) return nullptr;
        package->Append(std::move(entry));
    }
    if (headers_only) return package;
    for (PackageEntry* entry = package->First(); entry != nullptr; entry = package->Next(entry)) {
        if (!ReadEntryData(stream, entry)) return nullptr;
    }
    return package;
}

bool Package::Save(Stream* stream, const Package& package) {
    if (stream == nullptr || package.Count() > kMaxEntries) return false;
    for (const PackageEntry* e = package.First(); e != nullptr; e = package.Next(e)) {
        if (e->m_name.size() > kMaxNameLength) return false;
    }
    uint8_t header[kHeaderSize] = {kVersion, static_cast<uint8_t>(package.Count()), 0, 0};
    // The checksum field is still zero here; with no entries 0x1100 is complemented to 0xEEFF, and
    // the two add up to 0xFFFF.
    uint16_t checksum = static_cast<uint16_t>(~PackageChecksum(header, sizeof header, 0));
    Put16(header + 2, checksum == 0 ? 0xFFFF : checksum);
    if (!WriteFull(stream, header, sizeof header)) return false;
    for (const PackageEntry* e = package.First(); e != nullptr; e = package.Next(e)) {
        uint8_t record[kRecordSize];
        Put32(record, e->m_unpacked_length);
        // Lengths and checksum go out as they stand; the caller must have set them to match the
        // segments.
        Put32(record + 4, e->m_stored_length);
        Put32(record + 8, e->m_start_address);
        Put32(record + 12, e->m_entry_address);
        Put16(record + 16, e->m_checksum);
        record[18] = static_cast<uint8_t>(e->m_name.size());
        record[19] = 0;
        if (!WriteFull(stream, record, sizeof record) ||
            !WriteFull(stream, reinterpret_cast<const uint8_t*>(e->m_name.data()),
                       static_cast<uint32_t>(e->m_name.size()))) {
            return false;
        }
    }
    for (const PackageEntry* e = package.First(); e != nullptr; e = package.Next(e)) {
        for (const Segment* s = e->m_segments.First(); s != nullptr; s = e->m_segments.Next(s)) {
            if (!WriteFull(stream, s->GetData(), s->GetLength())) return false;
        }
    }
    return true;
}

}  // namespace Morvane
