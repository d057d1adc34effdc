#include "mgmt/package_download.h"

#include <cstring>
#include <utility>

#include "foundation/core/trace.h"
#include "mgmt/package/package.h"
#include "mgmt/package/segment_list.h"
#include "mgmt/package/stream.h"
#include "mgmt/package_jobs.h"
#include "mgmt/package_texts.h"

namespace Morvane {

namespace {

// Reads the bytes of a segment list from the start; remembers whether a read
// ran out of bytes, which tells "not all here yet" from "wrong".
class SegmentListStream : public Stream {
  public:
    explicit SegmentListStream(const SegmentList& list) : m_list(list), m_segment(list.First()) {}

    int Flush() override { return 0; }
    int Read(void* buffer, uint32_t count) override {
        uint8_t* out = static_cast<uint8_t*>(buffer);
        uint32_t done = 0;
        while (done < count && m_segment != nullptr) {
            uint32_t left = m_segment->GetLength() - m_offset;
            if (left == 0) {
                m_segment = m_list.Next(m_segment);
                m_offset = 0;
                continue;
            }
            uint32_t n = count - done < left ? count - done : left;
            memcpy(out + done, m_segment->GetData(m_offset), n);
            done += n;
            m_offset += n;
        }
        m_position += done;
        if (done < count) m_ran_out = true;
        return static_cast<int>(done);
    }
    int Write(const void*, uint32_t) override { return -1; }

    bool RanOut() const { return m_ran_out; }
    uint64_t Position() const { return m_position; }

  private:
    const SegmentList& m_list;
    const Segment* m_segment;
    uint32_t m_offset = 0;
    uint64_t m_position = 0;
    bool m_ran_out = false;
};

}  // namespace

PackageDownloadService::PackageDownloadService(TimeKeeper* keeper)
    : m_bytes(new SegmentList), m_timer(this, keeper) {}

PackageDownloadService::~PackageDownloadService() = default;

void PackageDownloadService::SetInstallCallback(InstallFn install) {
    m_install = std::move(install);
}

void PackageDownloadService::TakeSegment(std::unique_ptr<Segment> segment) {
    if (segment == nullptr || segment->GetLength() == 0) return;
    const uint32_t length = segment->GetLength();
    if (length > kMaxPackageBytes - m_received) {
        TraceLevelPrintf(0, PackageTexts::kTooBig, kMaxPackageBytes, m_received + length);
        Reset();
        return;
    }
    m_bytes->Append(std::move(segment));
    m_received += length;
    ScheduleOnClockAfterMs(&m_timer, kSegmentTimeoutMs);
    if (m_expected == 0 && !ReadDirectory()) return;
    if (m_received >= m_expected) Complete();
}

bool PackageDownloadService::IsCollecting() const { return m_received > 0; }

uint32_t PackageDownloadService::ReceivedBytes() const { return m_received; }

void PackageDownloadService::Reset() {
    if (m_timer.m_scheduled) m_timer.Keeper()->RemoveTimer(&m_timer);
    m_bytes->DeleteAll();
    m_received = 0;
    m_expected = 0;
}

void PackageDownloadService::SilenceTimer::Expire(const timeval&) {
    TraceLevelPrintf(0, PackageTexts::kSilent, kSegmentTimeoutMs / 1000, m_service->m_received);
    m_service->Reset();
}

// why takes the bytes dropped.
void PackageDownloadService::Discard(const char* why) {
    TraceLevelPrintf(0, why, m_received);
    Reset();
}

// True once the records are in and m_expected is known; false while they are
// still coming (or when the package was discarded).
bool PackageDownloadService::ReadDirectory() {
    SegmentListStream stream(*m_bytes);
    std::unique_ptr<Package> directory = Package::Load(&stream, "", true);
    if (directory == nullptr) {
        if (!stream.RanOut()) Discard(PackageTexts::kBadHeader);
        return false;
    }
    uint64_t expected = stream.Position();
    for (const PackageEntry* e = directory->First(); e != nullptr; e = directory->Next(e)) {
        expected += e->m_stored_length;
    }
    if (expected > kMaxPackageBytes) {
        TraceLevelPrintf(0, PackageTexts::kTooBig, kMaxPackageBytes, m_received);
        Reset();
        return false;
    }
    m_expected = static_cast<uint32_t>(expected);
    return true;
}

void PackageDownloadService::Complete() {
    SegmentListStream stream(*m_bytes);
    std::unique_ptr<Package> package = Package::Load(&stream, "download", false);
    if (package == nullptr) {
        Discard(PackageTexts::kNoMemory);
        return;
    }
    bool valid = true;
    for (const PackageEntry* e = package->First(); e != nullptr; e = package->Next(e)) {
        PackageEntry::Check check = e->Validate();
        if (check == PackageEntry::Check::kValid) continue;
        valid = false;
        TraceLevelPrintf(0, PackageTexts::kBadEntry, e->m_checksum, e->m_name.c_str(),
                         e->m_unpacked_length,
                         check == PackageEntry::Check::kBadLength ? PackageTexts::kBadLength
                                                                  : PackageTexts::kBadChecksum);
    }
    if (!valid) {
        Discard(PackageTexts::kInvalid);
        return;
    }
    TraceLevelPrintf(1, PackageTexts::kComplete, package->Count(), m_received);
    std::unique_ptr<SegmentList> bytes = std::move(m_bytes);
    m_bytes.reset(new SegmentList);
    const uint32_t received = m_received;
    Reset();
    // A copy: the install may replace the callback or feed the next package.
    InstallFn install = m_install;
    if (!install) {
        TraceLevelPrintf(0, PackageTexts::kNoInstall, received);
        return;
    }
    install(std::move(package), std::move(bytes));
}

}  // namespace Morvane
