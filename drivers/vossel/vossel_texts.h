// The tap bridge's log and console texts, in one place.
#pragma once

namespace Morvane::VosselTexts {

// The manager link.
inline constexpr const char kRecvError[] = "VosselMgrInterface read... recv error \n";
inline constexpr const char kUnknownMessage[] = "Unknown  message received \n";
inline constexpr const char kDecodeFailed[] = "Failed to decode\n";
inline constexpr const char kUpdatePeer[] = "inside UpdatePeerStatus vlan = %d state =%d \n";
inline constexpr const char kShowUp[] = "BGP Peer Up on VLAN %d: %s \n";
inline constexpr const char kShowDown[] = "BGP Peer Down on VLAN %d: %s \n";
inline constexpr const char kLogUp[] = "BGP Peers Up on VLAN %d: %s ";
inline constexpr const char kLogDown[] = "BGP Peers Down on VLAN %d: %s ";
// (ours) A peer address longer than a slot holds is refused whole rather than cut.
inline constexpr const char kPeerTooLong[] =
    "BGP peer address too long (%u characters), not recorded\n";

// The console.
inline constexpr const char kBgpEventHelp[] = "Show the output of the bgpevent command";
inline constexpr const char kBgpEventUsage[] =
    "Usage: show|set <vlan id> <peer ip address> <state-up|down>";

}  // namespace Morvane::VosselTexts
