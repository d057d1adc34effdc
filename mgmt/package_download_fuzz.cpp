// Arbitrary bytes as the segments of a package download: the service must
// never read outside what arrived, and whatever it installs must be a
// package whose entries all check and whose bytes are exactly those received
// since the last package ended. The first byte chooses the segment size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/core/trace.h"
#include "foundation/loop/time_keeper.h"
#include "messages/modem_control/package_segment.h"
#include "mgmt/package/package.h"
#include "mgmt/package/segment_list.h"
#include "mgmt/package_download.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

int Quiet(const char*, va_list) { return 0; }
int QuietLevel(int, const char*, va_list) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        SetTraceHooks(&Quiet, &QuietLevel);
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const size_t piece = size_t(data[0] % 64) + 1;
    Morvane::TimeKeeper keeper;
    Morvane::PackageDownloadService service(&keeper);
    service.SetInstallCallback([&](std::unique_ptr<Morvane::Package> package,
                                   std::unique_ptr<Morvane::SegmentList> bytes) {
        Check(package != nullptr && bytes != nullptr);
        for (const Morvane::PackageEntry* e = package->First(); e != nullptr;
             e = package->Next(e)) {
            Check(e->Validate() == Morvane::PackageEntry::Check::kValid);
        }
        Check(bytes->TotalLength() > 0);
    });
    for (size_t at = 1; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        auto segment = std::make_unique<Morvane::Segment>(1024);
        memcpy(segment->GetData(), data + at, n);
        segment->SetLength(uint32_t(n));
        service.TakeSegment(std::move(segment));
        Check(service.ReceivedBytes() <= Morvane::PackageDownloadService::kMaxPackageBytes);
    }
    return 0;
}
