// The texts of the MUX layers: console answers, help lines, log and trace
// lines, and the owner names buffers are released under.
#pragma once

namespace Morvane::MUX::Texts {

inline constexpr const char kUsage[] = "Usage: stats|params|dump\n";
inline constexpr const char kReleaseUp[] = "MUX::Base::SendUp";
inline constexpr const char kReleaseDown[] = "MUX::Base::SendDown";

inline constexpr const char kPwInvalidSdt[] = "Invalid SDT for the packet with ethertype = %x\n";
inline constexpr const char kPwArpOrIp[] = "Ethertype is ARP/IP, so Marking as L3 packet\n";
inline constexpr const char kPwUnknown[] = "Unknown Ethertype, so marking as Invalid SDT\n";

inline constexpr const char kPmHelp[] = "Pad upper Mux stats";
inline constexpr const char kPmUsage[] = "params | stats";
inline constexpr const char kPmNoUpper[] = "PMux layer has no upper layer attached!\n";
inline constexpr const char kPmReleaser[] = "MUX-PM";

inline constexpr const char kSatmacHelp[] = "satmac layer stats";
inline constexpr const char kSatmacUsage[] = "satmac stats| mux\n";
inline constexpr const char kSatmacNoUpper[] = "SATMAC layer has no upper layer attached!\n";
inline constexpr const char kSatmacReleaser[] = "MUX-SATMAC";

}  // namespace Morvane::MUX::Texts
