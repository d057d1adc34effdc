// The stack console commands' texts: those the program's interface fixes and,
// marked (ours), those this build chose where nothing fixed them.
#pragma once

namespace Morvane::StackConsoleTexts {

// Help texts, as registered.
inline constexpr const char kDidHelp[] = "Show modem identification number";
inline constexpr const char kEepromsnHelp[] = "Show modem serial number as written in eeprom";
inline constexpr const char kPsHelp[] = "Show the output of the ps command";
inline constexpr const char kEthHelp[] = "Show the output of ifconfig command";
inline constexpr const char kNetstatHelp[] = "Show the output of a netstat command";
inline constexpr const char kPeekHelp[] = "raw memory read - can be dangerous";
inline constexpr const char kPokeHelp[] = "raw memory write - can be dangerous";
inline constexpr const char kPasswdHelp[] = "Change password";
inline constexpr const char kPingHelp[] = "Ping Utility";
inline constexpr const char kUptimeHelp[] = "System and application uptime";
inline constexpr const char kTimerHelp[] = "Timer control";
inline constexpr const char kPcmdHelp[] = "Periodic Console Command";
inline constexpr const char kIpHelp[] = "Router control";
inline constexpr const char kIgmpHelp[] = "Multicast control";
inline constexpr const char kArpHelp[] = "ARP control";
inline constexpr const char kMacHelp[] = "MAC control";
inline constexpr const char kResetHelp[] = "Reset machine or restart service";
inline constexpr const char kServiceHelp[] = "Service start/stop command";
inline constexpr const char kDgmPkgRxHelp[] = "Datagram Package Download Receiver control";
inline constexpr const char kHookstatusHelp[] = "Protocol Hookup status";
inline constexpr const char kMuxHelp[] = "MUX Table Dump";
inline constexpr const char kNmsrHelp[] = "Debug NMS Reporting object (event message sender)";
inline constexpr const char kZeroizeHelp[] = "zeroize FIPS components";
inline constexpr const char kTlsHelp[] = "tls control";
inline constexpr const char kEnterErrorStateHelp[] = "enter Error state";
inline constexpr const char kTracerouteHelp[] = "Print route packets take through network";
inline constexpr const char kIfconfigHelp[] = "network interface configuration";
inline constexpr const char kDumpAllHelp[] = "dump all remote debug commands";
inline constexpr const char kDateHelp[] = "get the down stream time information";
inline constexpr const char kVersionsReportHelp[] = "Full operating environment report";
inline constexpr const char kPackagesHelp[] =
    "Show list of installed software packages and their versions";

// Board paths of the programs the commands run.
inline constexpr const char kPsPath[] = "/bin/ps";
inline constexpr const char kNetstatPath[] = "/bin/netstat";
inline constexpr const char kPeekPath[] = "/usr/sbin/peek";
inline constexpr const char kPokePath[] = "/usr/sbin/poke";
inline constexpr const char kPingPath[] = "/bin/ping";
inline constexpr const char kTraceroutePath[] = "/usr/bin/traceroute";
inline constexpr const char kIfconfigPath[] = "/sbin/ifconfig";

// Identity.
inline constexpr const char kDidLine[] = "DID:   %8d   (0x%X)\n";
inline constexpr const char kModelLine[] = "Model: %8s   (%d)\n";
inline constexpr const char kSnLine[] = "SN:    %8d   (0x%X)\n";

inline constexpr const char kProgramOutput[] = "%s";
inline constexpr const char kCommandUsage[] = "Usage: %s\n";
inline constexpr const char kPingUsage[] = "Usage: %s <address>\n";

// Uptime.
inline constexpr const char kUptimeWrapped[] = "System has been up for more than 497 days\n";
inline constexpr const char kSystemUptimeDays[] =
    "System Uptime: %d days %d hrs %d mins %.2f secs\n";
inline constexpr const char kSystemUptimeHours[] = "System Uptime: %d hrs %d mins %.2f secs\n";
inline constexpr const char kSystemUptimeMinutes[] = "System Uptime: %d mins %.2f secs\n";
inline constexpr const char kApplicationUptimeDays[] =
    "Application Uptime: %d days %d hrs %d mins %.2f secs\n";
inline constexpr const char kApplicationUptimeHours[] =
    "Application Uptime: %d hrs %d mins %.2f secs\n";
inline constexpr const char kApplicationUptimeMinutes[] = "Application Uptime: %d mins %.2f secs\n";

// Reset and services.
inline constexpr const char kResetUsage[] = "usage:\nreset [board|application]\n";
inline constexpr const char kServiceOk[] = "Ok.\n";
inline constexpr const char kServiceFailed[] = "Service action failed: %s\n";
inline constexpr const char kServiceUsage[] = "usage: service name action\n";
inline constexpr const char kDgmPkgRxUsage[] = "Usage: stats|params\n";

// Layers. The line end after each of these three is (ours): they are printed as lines.
inline constexpr const char kNotInFipsMode[] = "this command is not available in FIPS mode\n";
inline constexpr const char kHookstatusUsage[] = "Usage: hookstatus [protocol*] | interface\n";
inline constexpr const char kMuxUsage[] = "Usage: mux [MUX*]\n";

inline constexpr const char kEnteringErrorState[] = "Entering Error state\n";
inline constexpr const char kErrorStateReason[] = "Enter Error State by console command";
inline constexpr const char kIfconfigReadOnly[] = "ifconfig is read only\n";

// Versions and packages.
inline constexpr const char kRunningHeader[] = "Currently running application information:\n";
inline constexpr const char kApplicationLine[] = "Application: %s\n";
inline constexpr const char kDetailedDescription[] = "Detailed description:\n%s\n";
inline constexpr const char kReportPackages[] =
    "~~~~~~~~\nCurrently installed software package list:\n%s\n";
inline constexpr const char kReportEeprom[] = "~~~~~~~~\nBoard EEProm Information:\n";
inline constexpr const char kReportBsp[] = "~~~~~~~~\nBSP version text:\n%s\n";
inline constexpr const char kReportFpga[] = "~~~~~~~~\n%s\n";
inline constexpr const char kFpgaHeader[] = "IMAGE                           VERSION\n";
inline constexpr const char kFpgaLine[] = " %-30s (%4s)\n";
inline constexpr const char kPackageList[] = "Currently installed software package list:\n%s\n";
inline constexpr const char kPackagesUsage[] = "Usage: packages [--raw]\n";

}  // namespace Morvane::StackConsoleTexts
