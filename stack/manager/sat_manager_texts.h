// The texts of the FPGA and satellite stack managers: their log lines and the
// help texts of the console commands the satellite manager registers.
#pragma once

namespace Morvane::FpgaManagerTexts {

inline constexpr const char kBtpDriversFailed[] =
    "Unable to reload btp_req/tx_sof/btp_rx drivers\n";
inline constexpr const char kBtpRxDriverFailed[] =
    "Unable to reload btp_rx(hi-prio rx queue) driver\n";
inline constexpr const char kTxRx1Failed[] = "Unable to reload layers (tx/rx1)\n";
inline constexpr const char kRx2Failed[] = "Unable to reload layers (rx2)\n";

}  // namespace Morvane::FpgaManagerTexts

namespace Morvane::SatManagerTexts {

// Reload.
inline constexpr const char kLayers1Failed[] =
    "SATTalvorStackMgr::Reload Unable to reload layers 1\n";
inline constexpr const char kLayers2Failed[] =
    "SATTalvorStackMgr::Reload Unable to reload layers 2\n";
inline constexpr const char kInternalColumnFailed[] =
    "SATTalvorStackMgr::Reload Unable to reload layers: internal column\n";
inline constexpr const char kSatelliteColumnFailed[] =
    "SATTalvorStackMgr::Reload Unable to reload layers: satellite column\n";
inline constexpr const char kLayers4Failed[] =
    "SATTalvorStackMgr::Reload Unable to reload layers 4\n";
inline constexpr const char kDnsMuxFailed[] = "Fail to reload DNS mux\n";
inline constexpr const char kSatIgmpFailed[] = "Fail to reload sat igmp\n";
inline constexpr const char kPackageTargetFailed[] =
    "Fail to set multicast package receiver target to satellite address\n";
inline constexpr const char kPackageTarget[] = "INET;%s;9000";

// SetupRoutes.
inline constexpr const char kSkipSatRoute[] = "Skipping Sat Route for user interface \n";

// "qos".
inline constexpr const char kQosUsage[] = "Usage:\tqos [vrid] <QoS Command>\n";
inline constexpr const char kNoVirtualRemote[] = "No virtual remote %d\n";
inline constexpr const char kCoreName[] = "\n%s\n";

// The console commands' help texts.
inline constexpr const char kQosHelp[] = "QoS control";
inline constexpr const char kClassifierHelp[] = "classifier command";
inline constexpr const char kL2ClassifierHelp[] = "L2 classifier command";
inline constexpr const char kGreHelp[] = "gre protocol";
inline constexpr const char kIpv4Help[] = "IPv4 protocol acceleration control layer";
inline constexpr const char kIcmpHelp[] = "ICMP protocol inpection layer console command";
inline constexpr const char kSpoofHelp[] = "Spoof Command";
inline constexpr const char kUdpHelp[] = "Udp Command";
inline constexpr const char kUdpCompressHelp[] = "UDP Payload compress";
inline constexpr const char kL2tpCompressHelp[] = "L2TP Payload compress";
inline constexpr const char kVlanHelp[] = "VLAN control";
inline constexpr const char kLlHelp[] = "Link Layer control";
inline constexpr const char kDhcpHelp[] = "DHCP server command";
inline constexpr const char kKtunHelp[] = "Kernel Tunnel Command";
inline constexpr const char kHdlcHelp[] = "HDLC Stats";
inline constexpr const char kDmaHelp[] = "DMA Stats";
inline constexpr const char kPowerMgmtHelp[] = "Power Management";
inline constexpr const char kJitterMgmtHelp[] = "Jitter Management";

}  // namespace Morvane::SatManagerTexts
