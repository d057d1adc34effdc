// The recovery entry's and the recovery stacks' texts.
#pragma once

#include <cstdint>

namespace Morvane::RecoveryTexts {

// The entry.
inline constexpr const char kEntered[] = "Recovery Mode Enterred\n";
inline constexpr const char kEntryArguments[] =
    "\tmodem_ctrl: %p initialized: %d loadfpga: %d post_error_count: %d\n";
inline constexpr const char kTransecMode[] = "InTransecMode = %s\n";
inline constexpr const char kNoBoardInfo[] = "Recovery Stack: Failed to get board-info\n";
inline constexpr const char kConsoleCaller[] = "Recovery Stack";
inline constexpr const char kSyslogIdentity[] = "Recovery Talvor";
inline constexpr const char kTypeName[] = "???";
inline constexpr const char kCreateFailedTrace[] = "Recovery stack: create recovery stack failed\n";
inline constexpr const char kCreateFailedReason[] = "Recovery stack: create recovery stack failed";
inline constexpr const char kInitFailed[] = "Fail to initialize RecoveryStack\n";
inline constexpr const char kModemInitFailed[] =
    "Recovery Stack: failed to initialize modem control\n";
inline constexpr const char kModemMobileFailure[] =
    "Recovery Stack: MOBILE_CFG_FAILURE - failed to reload modem control\n";
inline constexpr const char kModemReloadFailed[] =
    "Recovry Stack: failed to reload modem control\n";
inline constexpr const char kApplyFailed[] = "Recovery Stack: failed to reload stack config\n";
inline constexpr const char kInitOrApplyFailedReason[] =
    "Recovery Stack: failed to init or reload stack config";
inline constexpr const char kConsoleName[] = "RecoveryStack";

// The stacks.
inline constexpr const char kBuildFailed[] = "SatRecoveryTalvorStackMgr::faied to InitStack()\n";
inline constexpr const char kManagementFailed[] =
    "SatRecoveryTalvorStackMgr::InitMncServer failed\n";
inline constexpr const char kBuildNoBoardInfo[] = "Failed to get board-info\n";
inline constexpr const char kLoadFpgaFailed[] = "LoadFPGAImage fail, return\n";
inline constexpr const char kCaHandlerFailed[] = "Failed to init CA handler\n";
inline constexpr const char kSslCtxFailed[] = "Fail to init SSL ctx: %s\n";
inline constexpr const char kCertDirectory[] = "/etc/morvane/certs_sha512";
inline constexpr const char kSyncOsFailed[] = "Unable to sync to o/s\n";
inline constexpr const char kKtunFailed[] = "Unable to setup ktup\n";
inline constexpr const char kPackageTarget[] = "INET;%s;9000";
inline constexpr const char kPackageTargetFailed[] =
    "Fail to set multicast package receiver target to satellite address\n";
inline constexpr const char kPackageReceiverFailed[] =
    "failed to initialize multicast package receiver\n";
inline constexpr const char kRx1Failed[] = "Unable to reload layers (rx1)\n";
inline constexpr const char kLayerName[] = "RecoveryLayer";
inline constexpr const char kTooSmall[] = "RecoveryLayer::PushUp: Dropping packet too small\n";
inline constexpr const char kShimName[] = "sat0-rx1";
inline constexpr uint32_t kShimRxHeadroom = 64;
inline constexpr uint32_t kShimTxQueueLimit = 128;

// The console rows' help.
inline constexpr const char kFpgaHelp[] = "FPGA Rx1 Driver";
inline constexpr const char kDvbs2Help[] = "dvbs2 stats, params and debug";
inline constexpr const char kRemoteStateHelp[] = "Displays the current remote state";
inline constexpr const char kOobHelp[] = "OOB control";
inline constexpr const char kKtunHelp[] = "Kernel Tunnel Command";

}  // namespace Morvane::RecoveryTexts
