// Morvane::PackageDownloadService: collects a software package that the NMS
// sends in DownloadPackageMsg segments, and hands it to its owner's install.
//
// Segments are appended in the order they arrive. As soon as the header and
// the entry records are in, they are read and checked; the package is
// complete when every entry's stored bytes have arrived. Each entry is then
// checked (the sum of its bytes is its stored length, and its bytes folded
// into the checksum from its stored value give 0xFFFF). A complete, valid
// package goes to the install callback with every byte received so far (a
// signature trailer that came with the last data stays with them); the
// service then waits for the next package. Without an install callback the
// package is dropped with a trace.
//
// A bad header, an entry that fails its check, more than kMaxPackageBytes or
// kSegmentTimeoutMs without a segment discards what was collected, with a
// trace. Nothing here installs or runs anything.
//
// Everything runs on the event-loop thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/loop/time_keeper.h"

namespace Morvane {

class Package;
class Segment;
class SegmentList;

class PackageDownloadService {
  public:
    // The most a package (with its trailer) may hold: far above any software
    // package of the board, and low enough that a hostile stream cannot
    // exhaust its memory.
    static constexpr uint32_t kMaxPackageBytes = 64u * 1024u * 1024u;
    // A download that stays silent this long is given up.
    static constexpr uint32_t kSegmentTimeoutMs = 120000;

    // Takes the package (loaded with its data) and every byte received for it,
    // in order.
    using InstallFn =
        std::function<void(std::unique_ptr<Package> package, std::unique_ptr<SegmentList> bytes)>;

    // keeper null: the default keeper (the event loop).
    explicit PackageDownloadService(TimeKeeper* keeper = nullptr);
    PackageDownloadService(const PackageDownloadService&) = delete;
    PackageDownloadService& operator=(const PackageDownloadService&) = delete;
    ~PackageDownloadService();

    void SetInstallCallback(InstallFn install);

    // Appends the segment (null or empty: ignored) and acts on what it
    // completes.
    void TakeSegment(std::unique_ptr<Segment> segment);

    // True while a package is being collected.
    bool IsCollecting() const;
    // Bytes collected for the package in progress.
    uint32_t ReceivedBytes() const;
    // Stops collecting, dropping what was collected (no trace).
    void Reset();

  private:
    class SilenceTimer : public BaseTimer {
      public:
        SilenceTimer(PackageDownloadService* service, TimeKeeper* keeper)
            : BaseTimer("package download", keeper), m_service(service) {}
        void Expire(const timeval& now) override;

      private:
        PackageDownloadService* m_service;
    };

    void Discard(const char* why);
    bool ReadDirectory();
    void Complete();

    InstallFn m_install;
    std::unique_ptr<SegmentList> m_bytes;  // every byte of the package in progress
    uint32_t m_received = 0;               // bytes in m_bytes
    uint32_t m_expected = 0;  // header, records and entry data; 0 until the records are in
    SilenceTimer m_timer;
};

}  // namespace Morvane
