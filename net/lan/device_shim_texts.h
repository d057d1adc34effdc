// The device shim's console and report texts.
#pragma once

namespace Morvane::DeviceShimTexts {

inline constexpr const char kHelp[] = "Device Shim";
// (ours) the line end after the usage.
inline constexpr const char kUsage[] = "Usage:\tstats|queue\n";
inline constexpr const char kQueue[] = "queue limit %u current len %d\n";
inline constexpr const char kSaturated[] = "%s: TxQueue Saturated! [%u/%u packets dropped]\r\n";
// (ours) a data pointer from the driver that leads to no buffer of ours.
inline constexpr const char kUnknownFrame[] = "%s: frame from the driver names no buffer\n";

}  // namespace Morvane::DeviceShimTexts
