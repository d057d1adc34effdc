// The texts of the pseudowire Ethernet bridge: owner names, log and trace
// lines, console answers. Those marked (ours) are this code base's own.
#pragma once

namespace Morvane::PWETH::Texts {

inline constexpr const char kOwner[] = "PW-MAC-Layer";
inline constexpr const char kMacTableOwner[] = "L2_MAC_TABLE";

inline constexpr const char kSdtError[] = "[L2] error in SDT configuration\n";
inline constexpr const char kNoDid[] = "no valid [OPTIONS_FILE]:DID found\n";
inline constexpr const char kFromEth[] = "From eth\n";
inline constexpr const char kFromSat[] = "From sat [SVN=%i]\n";
inline constexpr const char kLearned[] = "Learned MAC addr %s from the above packet\n";
inline constexpr const char kOnePartSvn[] =
    "Layer::SwitchFrameFromSat: WARNING: expect two-part svn, got one-part(%u), payload vid(%u)\n";
inline constexpr const char kOutOfRoom[] = "ran out of room in mac msg!!\n";
inline constexpr const char kSending[] = "Sending message with entries: %d and length %d\n";
// (ours) The pool had no buffer for the MAC table.
inline constexpr const char kNoBuffer[] = "no buffer for the mac table message, nothing sent\n";

inline constexpr const char kCommand[] = "pwmac";
inline constexpr const char kHelp[] = "PseudoWire MAC control";
inline constexpr const char kUsage[] =
    "USAGE: %s {stats|params|llib|sdt|llsc|dump_mac|insertmac}\r\n";
inline constexpr const char kToggleSat[] = "Toggling dump_sat (now %d)\n";
inline constexpr const char kToggleEth[] = "Toggling dump_eth (now %d)\n";
inline constexpr const char kToggleMac[] = "Toggling dump_mac (now %d)\n";

}  // namespace Morvane::PWETH::Texts
