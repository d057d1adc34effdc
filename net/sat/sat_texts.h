// The texts of the satellite-side layers that are our own choice rather than
// fixed by the interfaces they serve, kept together so they can be reviewed
// (and changed) in one place.
#pragma once

namespace Morvane::SatTexts {

// A "mode" of the group "VLAN" outside 0-3, loaded as 2 (process trace, level 0).
inline constexpr const char kVlanModeOutOfRange[] = "VLAN-Layer: mode %d is not 0-3, using 2\n";
// "l2tp_compress debug" with a word that is neither "on", "off" nor a number.
inline constexpr const char kCompressDebugUsage[] = "Usage: debug [on|off|<level>]\n";
// A failed compression or decompression, on the layer's trace channel at level 3.
inline constexpr const char kCompressFailed[] = "L2TPCompressionLayer::Compress -- result %d: %s\n";
inline constexpr const char kDecompressFailed[] =
    "L2TPCompressionLayer::Decompress -- result %d: %s\n";
// A tunnel's inner IPv4 total length beyond the bytes that arrived.
inline constexpr const char kGreInnerTooLong[] =
    "%s Vlan %d: payload total length %u above the %u bytes present\n";
// "gre debug" with a word that is neither "on", "off" nor a number.
inline constexpr const char kGreBadWord[] = "%s: not a number\n";

}  // namespace Morvane::SatTexts
