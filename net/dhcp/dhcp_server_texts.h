// The texts of the DHCP server, relay, front layer and console: status and
// failure texts, traces, console answers and the names buffers are released
// under. Those marked (ours) are this code base's own.
#pragma once

namespace Morvane::DhcpTexts {

// Status and failure texts.
inline constexpr const char kDisabled[] = "DHCPServer disabled";
inline constexpr const char kOperatingServer[] = "DHCPServer Operating as Server";
inline constexpr const char kOperatingRelay[] = "DHCPServer Operating as Relay";
inline constexpr const char kUnknownMode[] = "Unknown DHCP mode %d";
inline constexpr const char kInvalidLeaseRange[] = "DHCP INIT: Invalid Lease Range: \"%s\"";
inline constexpr const char kHostNetmask[] = "Lease range can not be made from host netmask\n";
// (ours) A VLAN without an address and netmask gives no lease range.
inline constexpr const char kNoSubnet[] = "Lease range can not be made without a VLAN netmask\n";
// (ours) A VLAN subnet with more addresses than a pool may hold.
inline constexpr const char kSubnetTooLarge[] =
    "Lease range can not be made from a subnet of more than %u addresses\n";
inline constexpr const char kBadServerParams[] =
    "DHCP: Failed to parse server parameters! (DNS/Gateway)";
inline constexpr const char kRelayParseFailed[] = "Parse to %s failed";
inline constexpr const char kShortFrame[] = "SIZE OF MSSGBUF NOT SUFFICIENT FOR DHCP MESSAGE\n";

// Server traces.
inline constexpr const char kExtAddressParse[] =
    "   DHCPServer::Initialize - parse_rangeset for m_ext_address. This may not work.\n";
inline constexpr const char kPushDown[] = "DHCP, PushDown\n";
inline constexpr const char kGotPacket[] = "DHCP, Got a Packet\n";
inline constexpr const char kBadCookie[] = "Corrupt DHCP Packet: bad magic cookie\n";
inline constexpr const char kNoMessageType[] = "DHCP failed to get message type.\n";
inline constexpr const char kRxDiscover[] = "received a DHCPDISCOVER\n";
inline constexpr const char kRxRequest[] = "received a DHCPREQUEST\n";
inline constexpr const char kNotForMe[] = "Rxed DHCP req, but its not really for me\n";
inline constexpr const char kServerRequested[] = "server requested: %s\n";
inline constexpr const char kNoOffer[] = "Received a DHCP Request, but no offer was made\n";
inline constexpr const char kOptionFound[] = "Option %d found: using address %s\n";
inline constexpr const char kOptionNotFound[] = "Option %d not found, using address %s\n";
inline constexpr const char kOtherAddress[] =
    "Received a DHCP Request, but offer was made for a different address\n";
inline constexpr const char kAskedFor[] = " asked for %s, ";
inline constexpr const char kWasOffered[] = " but was offered %s\n";
inline constexpr const char kRxRelease[] = "received a DHCPRELEASE\n";
inline constexpr const char kNoServerId[] = "get option on DHCP_SERVER_ID failed!\n";
inline constexpr const char kNoLeaseToRelease[] = " No lease is on record matching the release\n";
inline constexpr const char kInform[] = "DHCP Informational message (DHCPInform)";
inline constexpr const char kUnknownType[] = "Unknown DHCP Message Type (state[0] = %02x)\n";
inline constexpr const char kAddToQueue[] =
    "@%s Add DHCP request into queue. Client HW address : %s.\n";
// (ours) The first DISCOVER dropped at a full queue since it was last served.
inline constexpr const char kQueueFull[] =
    "DHCP request queue full (%u entries): DISCOVER from %s dropped, %u dropped so far\n";
inline constexpr const char kStartScan[] = "Start to scan free IP\n";
inline constexpr const char kScanRunning[] = "IP scanning in progress\n";
inline constexpr const char kAtFunction[] = "@%s\n";
inline constexpr const char kLeaseTo[] = "Lease IP(%s) to client\n";
inline constexpr const char kNoFreeIp[] = "NO Free IP available!\n";
inline constexpr const char kTimeout[] = "DHCP Timeout\n";
inline constexpr const char kTimerStarted[] = "DHCP timer started %dms\n";
inline constexpr const char kTimerStopped[] = "DHCP timer stopped\n";
// (ours) A REQUEST for another server ends what this server held for the client.
inline constexpr const char kOtherServerChosen[] = "Client %s chose another server, %s withdrawn\n";

// Relay traces.
inline constexpr const char kRelayUnknownType[] = "DHCP Relay Ignoring Unknown message type\n";
inline constexpr const char kRelayRx[] = "Relay Rx'd DHCP %s(%d)\n";
inline constexpr const char kRelayInvalidForClient[] = " Invalid Mode for Client\n";
inline constexpr const char kRelayCloneFailed[] =
    "Failed to Duplicate Packet while sending to Multiple DHCP servers \n";
inline constexpr const char kRelayGiaddrSet[] = "DHCP Dropping message with giaddr set already\n";
inline constexpr const char kRelayedToServer[] = "      Relayed to server \n";
inline constexpr const char kRelayNotViaMe[] = "DHCP Dropping server message not via my relay\n";
// (ours) A server message whose source is no relay target, or not port 67.
inline constexpr const char kRelayNotFromTarget[] =
    "DHCP Dropping server message not from a relay target (%s port %u)\n";
inline constexpr const char kRelayBroadcastFlag[] =
    "\tSetting Broadcast Address because of DHCP_BROADCAST_FLAG\n";
inline constexpr const char kRelayClientAddress[] = "\tSetting m_client_address Address=0x%08X\n";
inline constexpr const char kRelayYourAddress[] = "\tSetting m_your_address Address=0x%08X\n";
inline constexpr const char kRelayBroadcast[] = "\tSetting Broadcast Address\n";
inline constexpr const char kRelayedLocally[] = "\tRelayed locally\n";

// Front layer.
inline constexpr const char kRedundantGroup[] = "Found Redundant configuration for DHCP %d\r\n";

// Console.
inline constexpr const char kHelp[] = "DHCP server command";
inline constexpr const char kUsage[] =
    "dhcp VID [ stats | params | leases | scans | extensions | debug [on|off|level] ]\n";
inline constexpr const char kVlanNotFound[] = "VLAN ID %d not found\n";
inline constexpr const char kVlanListHead[] = "Valid VLAN ID's are: ";
inline constexpr const char kVlanListEntry[] = "%hu => DHCP(0x%X)";
inline constexpr const char kDisabling[] = "Disabling DHCP\n";
inline constexpr const char kQuenching[] = "DHCP: Quenching debug output.\n";
inline constexpr const char kSettingLevel[] = "DHCP: Setting debug output level %d.\n";
inline constexpr const char kFlashToChange[] =
    "To change these settings, you must flash the options file and reset\n";
inline constexpr const char kManagedRangesParams[] = "Managed IP address Ranges: %s\n";
inline constexpr const char kLeasesTable[] = "Leases Table\n";
inline constexpr const char kLeaseLine[] = "Ip %s Loan to HW %02X:%02X:%02X:%02X:%02X:%02X : %s\n";
inline constexpr const char kManagedRangesScans[] = "Managed address ranges: %s\n";
inline constexpr const char kScanning[] = "Currently Scanning addresses:\n";
inline constexpr const char kFree[] = "Free addresses:\n";
inline constexpr const char kOccupied[] = "Occupied Non-Leased addresses:\n";
inline constexpr const char kAddressLine[] = "  %s \n";
inline constexpr const char kExtValidCodes[] = "Valid DHCP Extension codes are: 1 - 255 \n";
inline constexpr const char kExtValidTypes[] =
    "Valid DHCP Extension Data Types are: ipv4_address, string, hex_binary \n";
inline constexpr const char kExtAdded[] = "Added DHCP Extensions code:\n";
inline constexpr const char kExtCode[] = " Ext Code:  %d \n";
inline constexpr const char kExtWrongCode[] = " Wrong Ext CODE entered please check\n";
inline constexpr const char kExtType[] = " Data Type: %s \n";
inline constexpr const char kExtWrongType[] = " Wrong Ext TYPE entered please check\n";
inline constexpr const char kExtDataAddress[] = " Data:\t %s \n\n";
inline constexpr const char kExtData[] = " Data:  %s \n\n";
inline constexpr const char kNoGroup[] = "DHCP console, failed to get group %s\n";
inline constexpr const char kEnabled[] = "DHCP Enabled\n";
inline constexpr const char kEnableFailed[] = "Failed to enable DHCP: \"%s\"\n";
inline constexpr const char kHowToEnable[] = "To enable DHCP, type \"dhcp enable\"\n";

// Buffer owners and releasers.
inline constexpr const char kReleaseRx[] = "DHCP message rx";
inline constexpr const char kCloneOwner[] = "DHCPServer";
inline constexpr const char kReleaseGiaddrSet[] = "giaddr set already";
inline constexpr const char kReleaseSendFailed[] = "Failed to send response";
inline constexpr const char kReleaseRelayed[] = "Relayed DHCP message to server";

}  // namespace Morvane::DhcpTexts
