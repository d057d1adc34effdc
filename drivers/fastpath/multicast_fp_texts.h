// The multicast fast path's texts, in one place. The usage line's newline and
// the interface-name refusal are our own.
#pragma once

namespace Morvane::McastFpTexts {

inline constexpr const char kSendBufferSize[] =
    "Socket Send Buffer Size received from options = %d\n";
inline constexpr const char kSetMaskChannel[] = "Calling MulticastFP::SetMcastMaskChannel()\r\n";
inline constexpr const char kInitFailed[] = "Failed initialization for multicast fastpath\n";
inline constexpr const char kIfname[] =
    "Ifname in driver: %s Ifindex: %u MAC: %02x:%02x:%02x:%02x:%02x:%02x\n";
inline constexpr const char kIfnameTooLong[] =
    "Interface name %s is longer than 15 characters\n";  // (ours)
inline constexpr const char kOpenFailed[] = "Fatal Error - Could not open device %s: %d %s\n";
inline constexpr const char kSendBufferFailed[] =
    "Unable to set buffer size from options to driver\n";
inline constexpr const char kIfindexAddFailed[] = "IOCTL failed on FASTPATH_IOCTL_IFINDEX_ADD\n";
inline constexpr const char kUninitializedIfname[] =
    "Received rx-only multicast message with an uninitialized ifname\n";
inline constexpr const char kRxOnlyInitFailed[] = "Failed to init for multicast fastpath\n";
inline constexpr const char kEncryptionDisabled[] = "Multicast fastpath encryption disabled\n";
inline constexpr const char kEncryptionEnabled[] = "Multicast fastpath encryption enabled\n";
inline constexpr const char kSettingKey[] = "Setting TRANSEC RX1 key as %p\n";

inline constexpr const char kCommand[] = "mcastfp/rx";
inline constexpr const char kCommandHelp[] = "Multicast Fastpath Control for RX";
inline constexpr const char kEncCommand[] = "mcastfp-enc/rx";
inline constexpr const char kEncCommandHelp[] = "Multicast Fastpath Encryption Control for RX";

inline constexpr const char kUsage[] = "Usage: params|stats|enable|disable\n";
inline constexpr const char kStatLine[] = "%s = %u\n";
inline constexpr const char kEncNotCreated[] =
    "Multicast fastpath encryption control not created\n";
inline constexpr const char kEncQuench[] = "Quenching Multicast fastpath encryption debug output\n";
inline constexpr const char kEncDebug[] =
    "Enabling Multicast fastpath encryption debug output (DebugLevel:%d)\n";
inline constexpr const char kEncUsage[] = "Usage: stats [reset] | debug [on | off | level_num]\n";

}  // namespace Morvane::McastFpTexts
