// The PHY monitor's texts: traces and the per-PHY messages.
#pragma once

namespace Morvane::Ethernet {

inline constexpr const char kTextStarted[] = "Start background link status check thread succeed!\n";
inline constexpr const char kTextStartFailed[] =
    "Fail to start background link status check thread!\n";
// Takes the highest valid index, 31, not the count.
inline constexpr const char kTextRegisterRange[] = "Out of range [0 - %d]\r\n";
// Here and in the socket and SIOCGMIIPHY texts, phy_id is the port index, as no address is in use
// yet.
inline constexpr const char kTextNoName[] = "Link::CheckStatus (phy_id = %d) - No intf name\n";
inline constexpr const char kTextNoSocket[] =
    "Link::CheckStatus(%s, phy_id = %d) - Fail to get a socket\n";
inline constexpr const char kTextGetPhyFailed[] =
    "Link::CheckStatus(%s, phy_id = %d) - SIOCGMIIPHY failed: %s\n";
// From here to the result text, the number is the PHY address. With one port and a reported
// address of 3, port 0's message says 3, while the earlier failures say 0.
inline constexpr const char kTextReadFailed[] =
    "Link::CheckStatus(%s, phy_id = %d) - SIOCGMIIREG Failed\n";
inline constexpr const char kTextNoTransceiver[] =
    "Link::CheckStatus(%s, %d) - No MII transceiver present\n";
inline constexpr const char kTextNoCommonMedia[] =
    "No common media type was autonegotiated for %s (phy_id = %d)!\n"
    "This is extremely unusual and typically indicates a configuration error.\n"
    "Perhaps the advertised capability set was intentionally limited.\n";
// CheckStatus supplies the words, in this order: UP or DOWN, FULL or HALF, YES or NO, FINISHED or
// NOT YET.
inline constexpr const char kTextResult[] =
    "CheckResult (%s phy_id = %d): Link(%s), Duplex(%s), Auto_negotiable(%s), "
    "Auto_negotiated(%s), Speed(%d)\n";
inline constexpr const char kTextConfigureNoSocket[] = "  Failed to create socket \n";
inline constexpr const char kTextConfigureGetPhyFailed[] = " SIOCGMIIPHY  failed on %s ";
inline constexpr const char kTextConfigureWriteFailed[] =
    " SIOCSMIIREG  failed on %s register num %d \n";

}  // namespace Morvane::Ethernet
