// The texts of the ICMP intercept: its console command, answers and the owner
// name buffers are released under.
#pragma once

namespace Morvane::IcmpInterceptTexts {

inline constexpr const char kName[] = "IcmpV4Intercept";
inline constexpr const char kCommand[] = "icmp";
inline constexpr const char kHelp[] = "ICMP protocol inpection layer console command";
inline constexpr const char kUsage[] = "Usage: stats|params\n";
inline constexpr const char kReleaser[] = "IcmpV4Intercept::PushDown";

}  // namespace Morvane::IcmpInterceptTexts
