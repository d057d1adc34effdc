#include "stack/console/stack_console.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/fips/fips_mode.h"
#include "crypto/zeroize.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/program_name.h"
#include "foundation/core/protocol.h"
#include "foundation/core/string.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"
#include "foundation/net/os_utils.h"
#include "foundation/options/param_set.h"
#include "foundation/options/tree_options.h"
#include "foundation/options/version.h"
#include "messages/package_report/package_report_messages.h"
#include "mgmt/console_command.h"
#include "mgmt/console_commands.h"
#include "mgmt/console_session.h"
#include "mgmt/dgram_package_receiver.h"
#include "mgmt/nms_report.h"
#include "mgmt/package_jobs.h"
#include "mgmt/tls_context.h"
#include "net/lan/arp_layer.h"
#include "net/lan/mac_layer.h"
#include "net/multicast/igmp_console.h"
#include "net/mux/mux.h"
#include "net/router/router_console.h"
#include "net/router/router_interface.h"
#include "stack/board/board_info.h"
#include "stack/console/stack_console_texts.h"
#include "stack/error/error_state.h"
#include "stack/startup/startup_texts.h"

namespace Morvane {

namespace {

namespace Texts = StackConsoleTexts;

constexpr uint32_t kDebugOrAdmin = 0x10000004u;  // level 4 and the "nobody" bit

DiagnosticResetNotifyFn g_diagnostic_notify = nullptr;

// The process start time, read once per registration and kept: a stack's
// uptime counts from the process that built it.
bool g_start_read = false;
uint32_t g_start_ticks = 0;

uint32_t ProcessStartTicks() {
    if (!g_start_read) {
        g_start_ticks = static_cast<uint32_t>(GetProcessStartTicks());
        g_start_read = true;
    }
    return g_start_ticks;
}

StackConsoleHost* Host(void* context) { return static_cast<StackConsoleHost*>(context); }

// ---- Identity ----

void PrintDid(Writable* out) {
    const NMDID id = GetLocalNMDID();
    const uint32_t did = id.GetDID();
    out->Printf(Texts::kDidLine, static_cast<int>(did), did);
    out->Printf(Texts::kModelLine, id.GetTypeName().c_str(), static_cast<int>(id.GetType()));
    out->Printf(Texts::kSnLine, static_cast<int>(BoardInfo::GetSerialNumber()),
                static_cast<unsigned>(id.GetNumber()));
}

}  // namespace

int DidCommand(void*, Writable* session, int argc, const char* const[]) {
    if (session == nullptr || argc < 0) return 0;
    PrintDid(session);
    return 0;
}

namespace {

int EepromsnCommand(void*, Writable* session, int argc, const char* const[]) {
    if (session == nullptr || argc < 0) return 0;
    const uint32_t sn = BoardInfo::GetBoardSerialNumber();
    session->Printf(Texts::kSnLine, static_cast<int>(sn), sn);
    return 0;
}

// ---- Programs run for their output ----

// context: the board path of the program; the operator's words follow.
int RunProgramCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    string output;
    RunProgram(SysPath(static_cast<const char*>(context)), argc, argv, output);
    session->Printf(Texts::kProgramOutput, output.c_str());
    return 0;
}

// Raw memory access shows secrets as readily as anything else.
int GatedProgramCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    if (!CheckCspAccess(session)) return 0;
    return RunProgramCommand(context, session, argc, argv);
}

int NetstatCommand(void*, Writable* session, int argc, const char* const[]) {
    if (session == nullptr || argc < 0) return 0;
    static const char* const kWords[] = {Texts::kNetstatPath, "-n"};
    return RunProgramCommand(const_cast<char*>(Texts::kNetstatPath), session, 2, kWords);
}

int EthCommand(void*, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    if (argc != 1) {
        session->Printf(Texts::kCommandUsage, argv[0]);
        return 0;
    }
    PrintNetDevStats(*session);
    return 0;
}

// ---- Programs whose output streams to the session ----

// The program's path followed by the words after the command word.
std::vector<std::string> Words(const char* path, int argc, const char* const argv[]) {
    std::vector<std::string> words{path};
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i] ? argv[i] : "");
    return words;
}

int PingCommand(void*, Console::Session* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    in_addr address;
    if (argc != 2 || inet_pton(AF_INET, argv[1], &address) != 1) {
        session->Printf(Texts::kPingUsage, argv[0]);
        return 0;
    }
    session->RunCommand({Texts::kPingPath, "-c", "4", argv[1]});
    return 0;
}

int TracerouteCommand(void*, Console::Session* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    session->RunCommand(Words(Texts::kTraceroutePath, argc, argv));
    return 0;
}

int IfconfigCommand(void*, Console::Session* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    if (IsFipsMode() && argc > 1) {
        session->Printf("%s", Texts::kIfconfigReadOnly);
        session->RunCommand({Texts::kIfconfigPath});
        return 0;
    }
    session->RunCommand(Words(Texts::kIfconfigPath, argc, argv));
    return 0;
}

// ---- Uptime ----

// Days, hours, minutes and seconds of a centisecond count, in the first form
// whose leading unit is not zero.
void PrintUptime(Writable* out, uint32_t ticks, const char* days_form, const char* hours_form,
                 const char* minutes_form) {
    const uint32_t days = ticks / kTicksPerDay;
    ticks %= kTicksPerDay;
    const uint32_t hours = ticks / kTicksPerHour;
    ticks %= kTicksPerHour;
    const uint32_t minutes = ticks / kTicksPerMinute;
    ticks %= kTicksPerMinute;
    const double seconds = ticks / 100.0;
    if (days != 0) {
        out->Printf(days_form, static_cast<int>(days), static_cast<int>(hours),
                    static_cast<int>(minutes), seconds);
    } else if (hours != 0) {
        out->Printf(hours_form, static_cast<int>(hours), static_cast<int>(minutes), seconds);
    } else {
        out->Printf(minutes_form, static_cast<int>(minutes), seconds);
    }
}

int UptimeCommand(void*, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    if (argc != 1) {
        session->Printf(Texts::kCommandUsage, argv[0]);
        return 0;
    }
    const uint32_t system = static_cast<uint32_t>(GetUptimeTicks());
    if (system == 0) return 0;
    const uint32_t start = ProcessStartTicks();
    if (system < start) {
        session->Printf("%s", Texts::kUptimeWrapped);
        return 0;
    }
    PrintUptime(session, system, Texts::kSystemUptimeDays, Texts::kSystemUptimeHours,
                Texts::kSystemUptimeMinutes);
    if (start != 0) {
        PrintUptime(session, system - start, Texts::kApplicationUptimeDays,
                    Texts::kApplicationUptimeHours, Texts::kApplicationUptimeMinutes);
    }
    return 0;
}

// ---- Reset and services ----

int ResetCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    const bool board = argc == 2 && strcmp(argv[1], "board") == 0;
    const bool application = argc == 2 && strcmp(argv[1], "application") == 0;
    if (!board && !application) {
        session->Printf("%s", Texts::kResetUsage);
        return 0;
    }
    StackConsoleHost* host = Host(context);
    // A reset that waits for a flash is told to the center when it is scheduled, not now.
    void* center = host->GetDiagnosticCenter();
    if (center != nullptr && g_diagnostic_notify != nullptr && !IsPackageJobActive())
        g_diagnostic_notify(center, board);
    if (board) {
        host->OSLevelReset(false);
    } else {
        host->ServiceLevelReset();
    }
    return 0;
}

int ServiceCommand(void*, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    if (!CheckCspAccess(session)) return 0;
    if (argc != 3) {
        session->Printf("%s", Texts::kServiceUsage);
        return 0;
    }
    string error;
    if (ControlSystemService(string(argv[1]), string(argv[2]), error)) {
        session->Printf("%s", Texts::kServiceOk);
    } else {
        session->Printf(Texts::kServiceFailed, error.c_str());
    }
    return 0;
}

}  // namespace

int DgmPkgRxCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    if (!CheckCspAccess(session)) return 0;
    DgramPackageReceiver* receiver = Host(context)->PackageReceiver();
    if (receiver == nullptr) return 0;
    const char* which = argc > 1 ? argv[1] : "";
    if (strcmp(which, "stats") == 0)
        return receiver->GetStats().HandleCommand(session, argc - 2, argv + 2);
    if (strcmp(which, "params") == 0)
        return receiver->GetParams().HandleCommand(session, argc - 2, argv + 2);
    session->Printf("%s", Texts::kDgmPkgRxUsage);
    return 0;
}

namespace {

// ---- Layers ----

// An address as the operator types it: starting with a digit and holding
// "0x", all of it hexadecimal.
bool ParseLayerAddress(const char* text, uintptr_t* address) {
    if (text == nullptr || text[0] < '0' || text[0] > '9' || strstr(text, "0x") == nullptr)
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = strtoull(text, &end, 16);
    if (errno != 0 || end == text || *end != '\0' || value > UINTPTR_MAX) return false;
    *address = static_cast<uintptr_t>(value);
    return true;
}

int HookstatusCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    if (IsFipsMode()) {
        session->Printf("%s", Texts::kNotInFipsMode);
        return 0;
    }
    Protocol* layer = nullptr;
    if (argc == 2) {
        uintptr_t address = 0;
        if (ParseLayerAddress(argv[1], &address)) {
            layer = Host(context)->FindLayer(address);
        } else if (Router::Interface* iface = Router::Interface::Find(argv[1])) {
            layer = iface->GetLayer();
        }
    }
    if (layer == nullptr) {
        session->Printf("%s", Texts::kHookstatusUsage);
        return 0;
    }
    layer->TraceLinks(*session);
    session->Printf("\n");
    return 0;
}

int MuxCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    if (IsFipsMode()) {
        session->Printf("%s", Texts::kNotInFipsMode);
        return 0;
    }
    uintptr_t address = 0;
    MUX::Base* mux = nullptr;
    if (argc >= 3 && ParseLayerAddress(argv[1], &address)) mux = Host(context)->FindMux(address);
    if (mux == nullptr) {
        session->Printf("%s", Texts::kMuxUsage);
        return 0;
    }
    return mux->Console(session, argc - 2, argv + 2);
}

int EnterErrorStateCommand(void*, Writable* session, int argc, const char* const[]) {
    if (session == nullptr || argc < 0) return 0;
    session->Printf("%s", Texts::kEnteringErrorState);
    RequestErrorState(Texts::kErrorStateReason);
    return 0;
}

// ---- Versions and packages ----

std::string FpgaTable(const TreeOptions& versions) {
    std::string table = Texts::kFpgaHeader;
    const uint32_t count = versions.CountChildren("fpga");
    for (uint32_t i = 0; i < count; ++i) {
        const TreeOptions* fpga = versions.FindChildNConst("fpga", i);
        const TreeOptions* name = fpga ? fpga->FindChildConst("name") : nullptr;
        const TreeOptions* version = fpga ? fpga->FindChildConst("version") : nullptr;
        if (name == nullptr || version == nullptr || name->GetValue().IsEmpty()) continue;
        table +=
            string::Format(Texts::kFpgaLine, name->GetValue().c_str(), version->GetValue().c_str())
                .c_str();
    }
    return table;
}

int VersionsReportCommand(void* context, Writable* session, int argc, const char* const[]) {
    if (session == nullptr || argc < 0) return 0;
    StackConsoleHost* host = Host(context);
    string version;
    GetSoftwareVersion(version);
    session->Printf("%s", Texts::kRunningHeader);
    session->Printf(Texts::kApplicationLine, GetProgramName());
    session->Printf(StartupTexts::kVersionCode, version.c_str());
    session->Printf(StartupTexts::kVersionComment, GetBuildComment());
    session->Printf(StartupTexts::kVersionLabel, GetBuildLabel());
    session->Printf(Texts::kDetailedDescription, GetBuildBanner());
    InstalledPackageReportMessage report;
    report.ScanInstalledPackageInformation();
    session->Printf(Texts::kReportPackages, report.ToText().c_str());
    session->Printf("%s", Texts::kReportEeprom);
    PrintDid(session);
    const char* bsp = host->BspVersion();
    session->Printf(Texts::kReportBsp, bsp ? bsp : "");
    session->Printf(Texts::kReportFpga, FpgaTable(host->FpgaVersions()).c_str());
    return 0;
}

int PasswdCommand(void* context, Console::Session* session, int argc, const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    return session ? Host(context)->PasswdCommand(session, argc, argv) : 0;
}

int DateCommand(void* context, Console::Session* session, int argc, const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    return session ? Host(context)->DateCommand(session, argc, argv) : 0;
}

int PackagesCommand(void*, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || argc < 0) return 0;
    if (!CheckCspAccess(session)) return 0;
    const bool raw = argc == 2 && strcmp(argv[1], "--raw") == 0;
    if (argc != 1 && !raw) {
        session->Printf("%s", Texts::kPackagesUsage);
        return 0;
    }
    InstalledPackageReportMessage report;
    report.ScanInstalledPackageInformation();
    const string text = raw ? report.ToXml() : report.ToText();
    session->Printf(Texts::kPackageList, text.c_str());
    return 0;
}

}  // namespace

void SetDiagnosticResetNotify(DiagnosticResetNotifyFn notify) { g_diagnostic_notify = notify; }

void RegisterStackConsoleCommands(StackConsoleHost* host, Timer::Manager* timers, bool fips) {
    using Console::kAccessAll;
    using Console::kAccessDefault;
    g_start_read = false;
    ProcessStartTicks();

    ConsoleRegisterCommand(kDebugOrAdmin, &DidCommand, nullptr, "DID", Texts::kDidHelp, false);
    ConsoleRegisterCommand(kAccessAll, &EepromsnCommand, nullptr, "eepromsn", Texts::kEepromsnHelp,
                           false);
    ConsoleRegisterCommand(kDebugOrAdmin, &RunProgramCommand, const_cast<char*>(Texts::kPsPath),
                           "ps", Texts::kPsHelp, true);
    ConsoleRegisterCommand(kAccessAll, &EthCommand, nullptr, "eth", Texts::kEthHelp, false);
    ConsoleRegisterCommand(kAccessAll, &NetstatCommand, nullptr, "netstat", Texts::kNetstatHelp,
                           false);
    if (!fips) {
        ConsoleRegisterCommand(4u, &GatedProgramCommand, const_cast<char*>(Texts::kPeekPath),
                               "peek", Texts::kPeekHelp, true);
        ConsoleRegisterCommand(4u, &GatedProgramCommand, const_cast<char*>(Texts::kPokePath),
                               "poke", Texts::kPokeHelp, true);
    }
    ConsoleRegisterCommand(4u, &PasswdCommand, host, "passwd", Texts::kPasswdHelp, false);
    ConsoleRegisterCommand(kAccessDefault, &PingCommand, nullptr, "ping", Texts::kPingHelp, false);
    ConsoleRegisterCommand(kAccessDefault, &UptimeCommand, nullptr, "uptime", Texts::kUptimeHelp,
                           false);
    ConsoleRegisterCommand(4u, &Timer::TimerCommand, timers, "timer", Texts::kTimerHelp, true);
    ConsoleRegisterCommand(4u, &PcmdCommand, nullptr, "pcmd", Texts::kPcmdHelp, false);
    if (Router::Core* core = host->GetRouterCore())
        ConsoleRegisterCommand(kAccessDefault, &Router::IpCommand, core, "ip", Texts::kIpHelp,
                               false);
    if (Router::Multicast* multicast = host->GetMulticast())
        ConsoleRegisterCommand(kAccessDefault, &Router::IgmpCommand, multicast, "igmp",
                               Texts::kIgmpHelp, false);
    if (ARP::Layer* arp = host->GetArpLayer())
        ConsoleRegisterCommand(kAccessDefault, &ARP::ArpCommand, arp, "arp", Texts::kArpHelp,
                               false);
    if (MAC::Layer* mac = host->GetMacLayer())
        ConsoleRegisterCommand(kAccessDefault, &MAC::Layer::Command, mac, "mac", Texts::kMacHelp,
                               false);
    ConsoleRegisterCommand(kAccessDefault, &ResetCommand, host, "reset", Texts::kResetHelp, false);
    ConsoleRegisterCommand(4u, &ServiceCommand, nullptr, "service", Texts::kServiceHelp, false);
    ConsoleRegisterCommand(4u, &DgmPkgRxCommand, host, "dgm_pkg_rx", Texts::kDgmPkgRxHelp, false);
    ConsoleRegisterCommand(4u, &HookstatusCommand, host, "hookstatus", Texts::kHookstatusHelp,
                           true);
    ConsoleRegisterCommand(4u, &MuxCommand, host, "mux", Texts::kMuxHelp, true);
    ConsoleRegisterCommand(kDebugOrAdmin, &NmsReport::Command, &GetNmsReport(), "nmsr",
                           Texts::kNmsrHelp, true);
    ConsoleRegisterCommand(4u, &ZeroizeCommand, nullptr, "zeroize", Texts::kZeroizeHelp, false);
    ConsoleRegisterCommand(kAccessDefault, &TlsContext::Command, &GlobalTlsContext(), "tls",
                           Texts::kTlsHelp, false);
    ConsoleRegisterCommand(4u, &EnterErrorStateCommand, nullptr, "ENTER_ERROR_STATE",
                           Texts::kEnterErrorStateHelp, true);
    ConsoleRegisterCommand(kAccessDefault, &TracerouteCommand, nullptr, "traceroute",
                           Texts::kTracerouteHelp, false);
    ConsoleRegisterCommand(kAccessDefault, &IfconfigCommand, nullptr, "ifconfig",
                           Texts::kIfconfigHelp, false);
    ConsoleRegisterCommand(4u, &DumpAllCommand, nullptr, "dump_all", Texts::kDumpAllHelp, false);
    ConsoleRegisterCommand(kAccessDefault, &DateCommand, host, "date", Texts::kDateHelp, false);
}

void RegisterVersionCommands(StackConsoleHost* host) {
    ConsoleRegisterCommand(Console::kAccessDefault, &VersionsReportCommand, host, "versions_report",
                           Texts::kVersionsReportHelp, false);
    ConsoleRegisterCommand(Console::kAccessDefault, &PackagesCommand, nullptr, "packages",
                           Texts::kPackagesHelp, false);
}

}  // namespace Morvane
