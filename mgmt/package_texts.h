// The package side's own texts and limits: the traces of the download
// service, the package-job gate and the multicast package receiver that no
// interface of the program fixes, kept together so that each can be replaced
// in one place.
#pragma once

namespace Morvane::PackageTexts {

// The download service.
inline constexpr char kBadHeader[] =
    "PackageDownloadService: bad package header, %u bytes dropped\n";
inline constexpr char kTooBig[] =
    "PackageDownloadService: package above %u bytes, %u bytes dropped\n";
inline constexpr char kSilent[] = "PackageDownloadService: no segment for %u s, %u bytes dropped\n";
inline constexpr char kBadEntry[] = "PackageDownloadService: [%04X] %s (%u)%s\n";
inline constexpr char kBadLength[] = " - Bad length!";
inline constexpr char kBadChecksum[] = " - Bad checksum!";
inline constexpr char kInvalid[] = "PackageDownloadService: package invalid, %u bytes dropped\n";
inline constexpr char kNoMemory[] = "PackageDownloadService: out of memory, %u bytes dropped\n";
inline constexpr char kComplete[] =
    "PackageDownloadService: package of %u entries complete, %u bytes\n";
inline constexpr char kNoInstall[] =
    "PackageDownloadService: no install for the package, %u bytes dropped\n";

}  // namespace Morvane::PackageTexts
