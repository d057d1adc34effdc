// The stack manager's texts.
#pragma once

namespace Morvane::ManagerTexts {

// Init.
inline constexpr const char kTooManySvns[] = "Cannot Allow more than %d SVN's";
inline constexpr const char kTooManyBgpSvns[] = "Cannot Allow more than %d SVN's with BGP enabled";
inline constexpr const char kNoBgpSvn[] = "No SVN with BGP enabled";
inline constexpr const char kModeLine[] = "L2mode = %d bgp enabled =%d Model = %d";
inline constexpr const char kHeartbeatDeleteFailed[] =
    "Unable to delete vosselmanager.heartbeat file";
inline constexpr const char kHookupTap[] = "Hookup Tap Device Layer";
inline constexpr const char kMeshMode[] = "MESH_MODE is_mesh[%d]\n";
inline constexpr const char kNoBspVersionFile[] = "Failed to locate bsp version file";
inline constexpr const char kBspVersionLoadFailed[] = "Failed to load bsp version:\n\t%s\n";
inline constexpr const char kOnePortLan[] = "\tOne-port LAN expansion\n";
inline constexpr const char kMcastJoinFailed[] = "Failed to join mcast group 239.192.0.0 on int0\n";
inline constexpr const char kCaHandlerFailed[] = "Failed to init CA handler\n";
inline constexpr const char kSslCtxFailed[] = "Fail to init SSL ctx: %s\n";
inline constexpr const char kKeyrollFailed[] = "Fail to initialize keyroll manager\n";
inline constexpr const char kDidIs[] = "did is %d, %u, %x\n";
inline constexpr const char kVrrpFailed[] = "Fail to initialize VRRP layer\n";
inline constexpr const char kFpgaLoadFailed[] = "Failed to load FPGA's: %s\n";

// ChangeStack.
inline constexpr const char kTeardownFailed[] =
    "TalvorStackMgr::ChangeStack: this->TeardownRoutes() FAILED!\n";
inline constexpr const char kReloadFailed[] =
    "TalvorStackMgr::ChangeStack: this->Reload(options) FAILED!\n";
inline constexpr const char kSetupFailed[] =
    "TalvorStackMgr::ChangeStack: this->SetupRoutes() FAILED!\n";
inline constexpr const char kUdpQueryFailed[] =
    "TalvorStackMgr::ChangeStack: failed to setup m_udp_query_handler\n";

// Reload.
inline constexpr const char kSyncOsFailed[] = "Unable to sync to o/s\n";
inline constexpr const char kNoMacData[] = "Unable to probe '%s' for MAC data\n";
inline constexpr const char kNoIpData[] = "Unable to probe '%s' for IP data\n";
inline constexpr const char kVlanParsingSkipped[] = "Vlan list parsing skiped for vlan \n";
inline constexpr const char kLayers1Failed[] = "TalvorStackMgr::Reload Unable to reload layers 1\n";
inline constexpr const char kTapLayer1Failed[] =
    "TalvorStackMgr::Reload Unable to reload Tap layer 1\n";
inline constexpr const char kLayers2Failed[] = "TalvorStackMgr::Reload Unable to reload layers 2\n";
inline constexpr const char kLayers3Failed[] = "TalvorStackMgr::Reload Unable to reload layers 3\n";
inline constexpr const char kLayers4Failed[] = "TalvorStackMgr::Reload Unable to reload layers 4\n";
inline constexpr const char kKtunFailed[] = "Unable to setup ktun\n";
inline constexpr const char kPackageReceiverFailed[] =
    "failed to initialize multicast package receiver\n";
inline constexpr const char kNmsReportFailed[] =
    "TalvorStackMgr::Reload: Failed to init nms report object\n";

// Routes.
inline constexpr const char kSkipAddIfRoutes[] = "Skipping AddIfRoutes() for vlan of vid : %d";
inline constexpr const char kSkipStaticRoute[] = "Skipping m_core.Update() for vlan of vid : %d";
inline constexpr const char kUnknownInterface[] =
    "Cannot find interface %s, skipping associated route\n";
inline constexpr const char kSkipHostRoute[] = "Skipping AddHostRouteInt0 () for vlan of vid : %d";

// Option and extras persistence.
inline constexpr const char kExtrasCommandHelp[] = "Extras option file manipulation";
inline constexpr const char kRxOptionsWriteFailed[] =
    "TalvorStackMgr::OnRxOptionsPackage FAILED to write options to disk\n";
inline constexpr const char kOptionsWritten[] =
    "TalvorStackMgr: options written to disk successfully\n"
    "You must reset for the changes to take effect\n";
inline constexpr const char kOptionsWriteFailed[] =
    "TalvorStackMgr: FAILED to write options to disk\n";
inline constexpr const char kOptionsRead[] =
    "TalvorStackMgr: options read from disk successfully\n";
inline constexpr const char kOptionsReadFailed[] =
    "TalvorStackMgr: FAILED to write read options from disk: %s\n";
inline constexpr const char kExtrasWritten[] =
    "TalvorStackMgr: extras written to disk successfully\n"
    "You must reset for the changes to take effect\n";
inline constexpr const char kExtrasWriteFailed[] =
    "TalvorStackMgr: Failed to write extras to disk\n";
inline constexpr const char kExtrasRead[] = "TalvorStackMgr: extras read from disk successfully\n";
inline constexpr const char kExtrasReadFailed[] =
    "TalvorStackMgr: Failed to read extras from disk: %s\n";
inline constexpr const char kUnknownError[] = "unknown error";

// Reset levels.
inline constexpr const char kOptionsLoadFailed[] = "Failed to load options file %s!:%s\n";
inline constexpr const char kStackConfigFailed[] = "failed to reload stack config!!\n";
inline constexpr const char kServiceResetWaits[] =
    "ServiceLevelReset: waiting for flash operation to finish\n";
inline constexpr const char kOsResetWaits[] =
    "OSLevelReset: waiting for flash operation to finish\n";
inline constexpr const char kSchedulingRestart[] = "Scheduling Service Restart";
inline constexpr const char kSchedulingReboot[] = "Scheduling O/S Reboot";
inline constexpr const char kRestartingService[] = "Restarting service";
inline constexpr const char kRebootingOs[] = "Rebooting O/S ";
inline constexpr const char kUnstableState[] =
    "System reaches unstable state..hence wait for auto recovery mode\n";
inline constexpr const char kForkFailed[] = "%s - Failed to fork: %s\n";

// Certificate validity check.
inline constexpr const char kCertCheckPrefix[] = "TalvorStackMgr::OnCertificateValidityTimeout --";
inline constexpr const char kCertValid[] = "%s CheckDates(%s) returns True with status: '%s'\n";
inline constexpr const char kCertInvalid[] = "%s CheckDates(%s) returns False with status: '%s'\n";
inline constexpr const char kKeyGenOngoing[] =
    "%s  Key-Gen process is ONGOING by child process with pid: %d\n";
inline constexpr const char kKeyGenStarted[] =
    "%s Key-Gen process is NOT ongoing. It is now started by object: %s belongs to parent "
    "process with pid: %d\n";

}  // namespace Morvane::ManagerTexts
