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

namespace Morvane::VosselTexts {

// The tap driver.
inline constexpr const char kReloadStart[] = "inside tap Reload";
inline constexpr const char kInitError[] = "Error in vossel driver Init";
inline constexpr const char kConvertFailed[] = "Failed to convert Talvor.opt file to talvor.json";
inline constexpr const char kSpawn[] = "Spawn vosel manager";
inline constexpr const char kSpawnFailed[] = "Fail to spawn Vossel Manager process";
inline constexpr const char kInitSocket[] = "in vosseldriver init socket \n";
inline constexpr const char kTapOpenFailed[] = "Tap interface open failed \n";
inline constexpr const char kTunSetIff[] =
    "[%s:] TUNSETIFF ioctl called failed for interface %s Reason(%s)\n";
inline constexpr const char kTapCreated[] = "Tap interface created with name = %s";
inline constexpr const char kUsingReads[] = "Using %s reads\n";
inline constexpr const char kMacNotSet[] = "Unable to Set sat0 Mac address";
inline constexpr const char kSetMtu[] = "SIOCSIFMTU: %s\n";
inline constexpr const char kFcntl[] = "Fatal Error - Could not fnctl PS!(%s)\n";
inline constexpr const char kAddToLoop[] = "PS failed to add self to event loop\n";
inline constexpr const char kTapInitFailed[] = "Failed to init tap interface ";
inline constexpr const char kLinkInitFailed[] = "Failed to init vosselmanager interface";
inline constexpr const char kProbeSat0[] = "Cannot Probe sat0 interface";
inline constexpr const char kProbeEth0[] = "Cannot Probe eth0 interface";
inline constexpr const char kMsbLength[] =
    "Invalid msb mac length. check value of tap_msb_mac_addr in options dfoe";
inline constexpr const char kMacUnchanged[] =
    "New sat0 mac address unchanged, no need to restart vosselmanager";
inline constexpr const char kSetDown[] = "cannot set sat0 interface down %s \n";
inline constexpr const char kSetHwAddr[] = "Unable to set MAC addr for sat0. Error: (%s)\n";
inline constexpr const char kMacSet[] =
    "Ifname: %s Ifindex: %u MAC: %02x:%02x:%02x:%02x:%02x:%02x\n";
inline constexpr const char kReadFlags[] = "error in reading sat0 parameters %s\n";
inline constexpr const char kSetUp[] = "cannot set sat0 interface up %s \n";
inline constexpr const char kCreateConfig[] = "Unable to create config file: %s\n";
inline constexpr const char kCannotParse[] = "cannot parse file: %s\n";
inline constexpr const char kConverting[] = "Converting talvor.opt to talvor.json\n";
// (ours) The finished file could not be put in place of the old one.
inline constexpr const char kRenameFailed[] = "Unable to replace config file %s: %s\n";
inline constexpr const char kLaunchFailed[] = "Unable to launch vosselmanager, status: %d\n";
inline constexpr const char kConventionalRead[] = "inside conventional read ";
inline constexpr const char kAllocFailed[] = "Buffer allocation failed size = %d\n";
inline constexpr const char kStateFormat[] = "vossel_all network_state %s";
inline constexpr const char kSendFailed[] = "Network message sent failed... is vosselmanager up?\n";
inline constexpr const char kTryInit[] = "Trying Initialising vosselmanager_Interface again\n";
inline constexpr const char kLinkInitFailedNl[] = "Failed to init vosselmanager interface\n";
inline constexpr const char kStateSent[] =
    "Network state message sent with status = %d size = %d \n";
inline constexpr const char kMacUpdated[] = "Sat0 mac updated... restarting vosselmanager";
inline constexpr const char kManagerKilled[] = "vosselmanager killed";
inline constexpr const char kDeleting[] = "deleting tun socket id = %d\n";

}  // namespace Morvane::VosselTexts
