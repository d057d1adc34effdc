// The texts of the LAN packet-socket driver: its log lines and its console's answers.
#pragma once

namespace Morvane::PacketTexts {

inline constexpr char kHelp[] = "command for the packet socket layer";
inline constexpr char kUsingReads[] = "Using %s reads\n";
inline constexpr char kRingSetupFailed[] = "Fatal Error - Could not setsockopt for PS!\n";
inline constexpr char kMmapFailed[] = "Fatal Error - Could not create mmap area for PS!\n";
inline constexpr char kFcntlFailed[] = "Fatal Error - Could not fnctl PS!\n";
inline constexpr char kIoctlFailed[] = "Fatal Error - Could not ioctl net device %s!\n";
inline constexpr char kBindFailed[] = "PacketSocket: failed to bind to ethernet interface!\n";
inline constexpr char kMembershipFailed[] = "Fatal Error - setup multicast membership for PS\n";
inline constexpr char kHwAddrFailed[] =
    "Socket Error - ioctl interface hw address failed for fastpath\n";
inline constexpr char kInterfaceLine[] =
    "Ifname: %s Ifindex: %u MAC: %02x:%02x:%02x:%02x:%02x:%02x\n";
inline constexpr char kFilterFailed[] =
    "Socket Error - setsockopt filter option failed for fastpath [%d][%s]\n";
inline constexpr char kGetFlagsFailed[] = "Fatal Error - Could not Get Flags for Interface %s!\n";
inline constexpr char kSetFlagsFailed[] = "Fatal Error - Could not Set Flags for Interface %s!\n";
inline constexpr char kRmemMaxFailed[] =
    "Packet Socket- FAILED TO SET /proc/sys/net/core/rmem_max to %u\n";
inline constexpr char kRcvBufFailed[] = "Packet Socket- FAILED TO SET RCVBUF to 128k\n";
inline constexpr char kAddToLoopFailed[] = "PS failed to add self to event loop\n";
inline constexpr char kVrrpHeading[] = "ALLOWED VRRP ADDRESSES\n";
inline constexpr char kVrrpCount[] = "VRRP MAC RX Packets: %d\n";
inline constexpr char kUsage[] = "Usage: stats|params";

}  // namespace Morvane::PacketTexts
