// The texts of the mesh UDP path: the socket shim's traces and console, the
// mesh IP layer's console. Those marked (ours) are this code base's own.
#pragma once

namespace Morvane::MeshUdpTexts {

inline constexpr const char kShimHelp[] = "UdpSockShim Mesh IP packets Rx";
inline constexpr const char kShimUsage[] = "Usage:\tparams|stats|debug [on|off|level]";
inline constexpr const char kShimMode[] = "Mode = %s\n";
inline constexpr const char kShimDebugOn[] = "Enabling UdpSockShim Output (DebugLevel:%d)\n";
inline constexpr const char kShimDebugOff[] = "Disabling member trace\n";

inline constexpr const char kRxSize[] = "UdpSockShim::OnRxDatafromSbc Message size=0x%x\n";
inline constexpr const char kNoBuffer[] = "Unable to allocate message\n";
inline constexpr const char kTxResult[] = "UdpSockShim::PushUp length = %d return value = %d\n";
inline constexpr const char kRcvBufRead[] = "UdpSockShim - Unable to retrieve the Socket RCVBUF\n";
inline constexpr const char kRcvBufSet[] = "UdpSockShim - FAILED TO SET RCVBUF to 512k\n";
// (ours) a port the option group gives that no socket can take: nothing opens.
inline constexpr const char kBadPort[] = "UdpSockShim - data_rmt_port %u is not a UDP port\n";

inline constexpr const char kMeshHelp[] = "Mesh IP Layer";
inline constexpr const char kMeshUsage[] = "Usage:\tstats";

}  // namespace Morvane::MeshUdpTexts
