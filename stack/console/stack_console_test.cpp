#include "stack/console/stack_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/fips/fips_mode.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/program_name.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "foundation/options/tree_options.h"
#include "foundation/options/version.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mgmt/console_test_support.h"
#include "mgmt/dgram_package_receiver.h"
#include "mgmt/nms_report.h"
#include "mgmt/package_jobs.h"
#include "mgmt/tls_context.h"
#include "net/mux/mux.h"
#include "net/router/router_interface.h"
#include "stack/board/board_info.h"

namespace {

using Console::Mode;
using Console::Session;
using Console::Testing::FakeTransport;
using Morvane::StackConsoleHost;
using Morvane::Testing::Format;
using Morvane::Testing::TempSysRoot;

void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A MUX that records how its console was asked.
class RecordingMux : public Morvane::MUX::Base {
  public:
    RecordingMux() : Base("MUX-TEST") {}
    int Console(Writable* out, int argc, const char* const argv[]) override {
        m_words.clear();
        for (int i = 0; i < argc; ++i) m_words.emplace_back(argv[i]);
        ++m_calls;
        out->Printf("mux console\n");
        return 0;
    }
    std::vector<std::string> m_words;
    int m_calls = 0;
};

// A router interface whose layer a test chooses.
class TestInterface : public Morvane::Router::Interface {
  public:
    TestInterface(const char* name, Protocol* layer) : Interface(name, 1), m_layer(layer) {}
    Protocol* GetLayer() override { return m_layer; }
    Protocol* m_layer;
};

struct TestTimers : Morvane::Testing::TestTimerManager {
    TestTimers() : TestTimerManager("root") {}
};

class ProbeTimer : public Morvane::Timer::Oneshot {
  public:
    ProbeTimer() : Oneshot("probe-timer") {}
    void OnTimeout(uint32_t) override {}
};

class FakeHost : public StackConsoleHost {
  public:
    void OSLevelReset(bool force) override { m_os_resets.push_back(force); }
    void ServiceLevelReset() override { ++m_service_resets; }
    void* GetDiagnosticCenter() override { return m_center; }
    Morvane::DgramPackageReceiver* PackageReceiver() override { return m_receiver; }
    const char* BspVersion() const override { return m_bsp.c_str(); }
    const Morvane::TreeOptions& FpgaVersions() const override { return m_fpga; }
    // Only its own layers: a foreign address is compared, never followed.
    Protocol* FindLayer(uintptr_t address) override {
        m_asked.push_back(address);
        for (Protocol* layer : m_layers)
            if (reinterpret_cast<uintptr_t>(layer) == address) return layer;
        return nullptr;
    }
    Morvane::MUX::Base* FindMux(uintptr_t address) override {
        for (Morvane::MUX::Base* mux : m_muxes)
            if (reinterpret_cast<uintptr_t>(mux) == address) return mux;
        return nullptr;
    }
    int PasswdCommand(Console::Session*, int, const char* const[]) override { return ++m_passwd; }
    int DateCommand(Console::Session*, int, const char* const[]) override { return ++m_date; }

    std::vector<bool> m_os_resets;
    int m_passwd = 0;
    int m_date = 0;
    int m_service_resets = 0;
    void* m_center = nullptr;
    Morvane::DgramPackageReceiver* m_receiver = nullptr;
    std::string m_bsp = "bsp 1.0";
    Morvane::TreeOptions m_fpga{"versions"};
    std::vector<Protocol*> m_layers;
    std::vector<Morvane::MUX::Base*> m_muxes;
    std::vector<uintptr_t> m_asked;
};

// An address as %p prints it, which is also how an operator types it.
std::string Hex(const void* p) { return Format("%p", p); }

// What the stub programs were started with, one line per run.
constexpr char kCallLog[] = "/calls.log";

class StackConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Console::Testing::AcceptEveryLogin();
        ConsoleClearCommands();
        for (const char* program :
             {"/bin/ps", "/bin/netstat", "/usr/sbin/peek", "/usr/sbin/poke", "/bin/ping",
              "/usr/bin/traceroute", "/sbin/ifconfig", "/sbin/service"})
            Stub(program);
    }
    void TearDown() override {
        m_sessions.clear();
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        Morvane::SetDiagnosticResetNotify(nullptr);
        ResetFipsDefaults();
        Morvane::BoardInfo::ClearForTest();
        SetLocalNMDID(NMDID());
        Morvane::GetGlobalParamTable().ResetAll();
    }

    // A program that logs its name and words and says it ran.
    void Stub(const std::string& path) {
        const std::string name = std::filesystem::path(path).filename();
        const std::string file = m_root.Dir() + path;
        WriteText(file, "#!/bin/sh\necho \"" + name + " $*\" >> " + m_root.Dir() + kCallLog +
                            "\necho \"" + name + " ran\"\n");
        chmod(file.c_str(), 0755);
    }
    std::string Calls() { return ReadText(m_root.Dir() + kCallLog); }

    void Register(bool fips = false) {
        SetFipsMode(fips);
        ConsoleClearCommands();
        Morvane::RegisterStackConsoleCommands(&m_host, &m_timers, fips);
        Morvane::RegisterVersionCommands(&m_host);
    }

    Session& LogIn(const char* user, FakeTransport& transport, bool debug = false) {
        m_sessions.push_back(
            std::make_unique<Session>(nullptr, &transport, Mode::kPlain, true, user, &m_loop));
        Session& session = *m_sessions.back();
        session.Start();
        Type(session, std::string(user) + "\nx\n");
        session.SetDebugMode(debug);
        transport.Take();
        return session;
    }
    static void Type(Session& session, const std::string& text) {
        Console::Testing::Type(session, text);
    }
    static std::string Run(Session& session, FakeTransport& transport, const std::string& line) {
        return Console::Testing::RunLine(session, transport, line);
    }
    // Runs a line that starts a child and collects its output until it ends.
    std::string RunChild(Session& session, FakeTransport& transport, const std::string& line) {
        Type(session, line + "\n");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (session.IsRunning() && std::chrono::steady_clock::now() < deadline) m_loop.RunPass();
        EXPECT_FALSE(session.IsRunning()) << line;
        return transport.Take();
    }

    TempSysRoot m_root;
    EventLoop m_loop;
    TestTimers m_timers;
    FakeHost m_host;
    std::vector<std::unique_ptr<Session>> m_sessions;
};

// ---- The table ----

TEST_F(StackConsoleTest, RegistersTheRowsWithTheirMasksHelpAndDebugFlags) {
    struct Row {
        const char* name;
        uint32_t access;
        bool debug;
        const char* help;
    };
    const Row rows[] = {
        {"DID", 0x10000004, false, "Show modem identification number"},
        {"eepromsn", 0xFFFFFFFE, false, "Show modem serial number as written in eeprom"},
        {"ps", 0x10000004, true, "Show the output of the ps command"},
        {"eth", 0xFFFFFFFE, false, "Show the output of ifconfig command"},
        {"netstat", 0xFFFFFFFE, false, "Show the output of a netstat command"},
        {"peek", 4, true, "raw memory read - can be dangerous"},
        {"poke", 4, true, "raw memory write - can be dangerous"},
        {"passwd", 4, false, "Change password"},
        {"ping", 0xEFFFFFFE, false, "Ping Utility"},
        {"uptime", 0xEFFFFFFE, false, "System and application uptime"},
        {"timer", 4, true, "Timer control"},
        {"pcmd", 4, false, "Periodic Console Command"},
        {"reset", 0xEFFFFFFE, false, "Reset machine or restart service"},
        {"service", 4, false, "Service start/stop command"},
        {"dgm_pkg_rx", 4, false, "Datagram Package Download Receiver control"},
        {"hookstatus", 4, true, "Protocol Hookup status"},
        {"mux", 4, true, "MUX Table Dump"},
        {"nmsr", 0x10000004, true, "Debug NMS Reporting object (event message sender)"},
        {"zeroize", 4, false, "zeroize FIPS components"},
        {"tls", 0xEFFFFFFE, false, "tls control"},
        {"ENTER_ERROR_STATE", 4, true, "enter Error state"},
        {"traceroute", 0xEFFFFFFE, false, "Print route packets take through network"},
        {"ifconfig", 0xEFFFFFFE, false, "network interface configuration"},
        {"dump_all", 4, false, "dump all remote debug commands"},
        {"date", 0xEFFFFFFE, false, "get the down stream time information"},
        {"versions_report", 0xEFFFFFFE, false, "Full operating environment report"},
        {"packages", 0xEFFFFFFE, false,
         "Show list of installed software packages and their versions"},
    };
    Register();
    const Console::CommandNode& root = Console::GlobalCommandTree().Root();
    for (const Row& row : rows) {
        const Console::CommandNode* node = root.Child(row.name);
        ASSERT_NE(node, nullptr) << row.name;
        ASSERT_TRUE(node->HasCommand()) << row.name;
        EXPECT_EQ(node->GetCommand().m_access, row.access) << row.name;
        EXPECT_EQ(node->GetCommand().m_debug_only, row.debug) << row.name;
        EXPECT_EQ(node->GetCommand().m_help, row.help) << row.name;
    }
    // The handlers of other owners run on the objects they serve.
    EXPECT_EQ(root.Child("tls")->GetCommand().m_context, &Morvane::GlobalTlsContext());
    EXPECT_EQ(root.Child("nmsr")->GetCommand().m_context, &Morvane::GetNmsReport());
    // "passwd" and "date" are the host's own.
    FakeTransport user_out;
    Session& user = LogIn("admin", user_out);
    Run(user, user_out, "passwd");
    Run(user, user_out, "date");
    EXPECT_EQ(m_host.m_passwd, 1);
    EXPECT_EQ(m_host.m_date, 1);
    // The timer console lists the timers of the manager it was given.
    FakeTransport out;
    Session& admin = LogIn("admin", out, true);
    ProbeTimer probe;
    probe.SetManager(&m_timers);
    ASSERT_TRUE(probe.Start(60000));
    EXPECT_NE(Run(admin, out, "timer list").find("probe-timer"), std::string::npos);
}

// ---- Identity ----

TEST_F(StackConsoleTest, DidAndEepromsnShowTheIdAndBothSerialNumbers) {
    // Model 129 with an external serial: the effective and the EEPROM serials differ.
    const std::string info = m_root.Dir() + "/proc/board_info/";
    WriteText(info + "assembly_part_number", "AP-1\n");
    WriteText(info + "board_revision", "1\n");
    WriteText(info + "cpu_type", "arm\n");
    WriteText(info + "model_number", "129\n");
    WriteText(info + "serial_number", "1234\n");
    WriteText(info + "external_serial_enable", "1\n");
    WriteText(m_root.Dir() + "/etc/morvane/talvor/serial_number.opt", "4711\n");
    ASSERT_TRUE(Morvane::BoardInfo::Load());
    SetLocalNMDID(NMDID(4000, 5u));  // packed 5 << 18 | 4000
    Register();
    FakeTransport out;
    Session& admin = LogIn("admin", out);
    EXPECT_EQ(Run(admin, out, "DID"),
              "DID:    1314720   (0x140FA0)\n"
              "Model:        5   (5)\n"
              "SN:        4711   (0xFA0)\n");
    EXPECT_EQ(Run(admin, out, "eepromsn"), "SN:        1234   (0x4D2)\n");
    FakeTransport user_out;
    Session& user = LogIn("user", user_out);
    EXPECT_EQ(Run(user, user_out, "DID"), "% Unknown command: DID\n");
}

// ---- Programs ----

TEST_F(StackConsoleTest, ProgramRunnerCommandsPassTheirWordsWithoutAShell) {
    Register();
    FakeTransport out;
    Session& admin = LogIn("admin", out, true);
    EXPECT_EQ(Run(admin, out, "ps -ef"), "ps ran\n");
    EXPECT_EQ(Run(admin, out, "netstat -a ignored"), "netstat ran\n");
    EXPECT_EQ(Run(admin, out, "peek 0x1000 4"), "peek ran\n");
    EXPECT_EQ(Run(admin, out, "poke 0x1000;reboot 1"), "poke ran\n");
    EXPECT_EQ(Calls(), "ps -ef\nnetstat -n\npeek 0x1000 4\npoke 0x1000;reboot 1\n");
    EXPECT_EQ(Run(admin, out, "eth x"), "Usage: eth\n");
    WriteText(m_root.Dir() + "/proc/net/dev",
              "Inter-|   Receive\n face |bytes\n"
              "  ixp0: 1500 12 1 2 0 0 0 3 900 9 0 0 0 0 0 0\n");
    EXPECT_EQ(
        Run(admin, out, "eth").rfind("ixp0\tRX Bytes: 1500 Packets: 12 Errors: 1 Drops: 2\n", 0),
        0u);
}

TEST_F(StackConsoleTest, PingTakesExactlyOneIpv4Address) {
    Register();
    FakeTransport out;
    Session& user = LogIn("user", out);
    for (const char* line :
         {"ping", "ping modem.example", "ping 127.0.0.1 127.0.0.2", "ping 127.0.0.256", "ping -f"})
        EXPECT_EQ(Run(user, out, line), "Usage: ping <address>\n") << line;
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(RunChild(user, out, "ping 127.0.0.1"), "ping ran\ntalvor> ");
    EXPECT_EQ(Calls(), "ping -c 4 127.0.0.1\n");
}

TEST_F(StackConsoleTest, TracerouteAndIfconfigStreamToTheSession) {
    Register();
    FakeTransport out;
    Session& user = LogIn("user", out);
    EXPECT_EQ(RunChild(user, out, "traceroute -n 127.0.0.1"), "traceroute ran\ntalvor> ");
    EXPECT_EQ(RunChild(user, out, "ifconfig ixp0 mtu 1400"), "ifconfig ran\ntalvor> ");
    EXPECT_EQ(Calls(), "traceroute -n 127.0.0.1\nifconfig ixp0 mtu 1400\n");
    std::filesystem::remove(m_root.Dir() + "/usr/bin/traceroute");
    EXPECT_EQ(
        Run(user, out, "traceroute 127.0.0.1").rfind("Failed to start /usr/bin/traceroute", 0), 0u);
}

TEST_F(StackConsoleTest, InFipsModePeekAndPokeAreGoneAndIfconfigOnlyLists) {
    Register(true);
    const Console::CommandNode& root = Console::GlobalCommandTree().Root();
    EXPECT_EQ(root.Child("peek"), nullptr);
    EXPECT_EQ(root.Child("poke"), nullptr);
    FakeTransport out;
    Session& admin = LogIn("admin", out, true);
    EXPECT_EQ(Run(admin, out, "peek 0x1000"), "% Unknown command: peek 0x1000\n");
    EXPECT_EQ(RunChild(admin, out, "ifconfig ixp0 192.168.77.9"),
              "ifconfig is read only\nifconfig ran\ntalvor> ");
    EXPECT_EQ(RunChild(admin, out, "ifconfig"), "ifconfig ran\ntalvor> ");
    EXPECT_EQ(Calls(), "ifconfig \nifconfig \n");
    EXPECT_EQ(Run(admin, out, "hookstatus ixp0"), "this command is not available in FIPS mode\n");
    EXPECT_EQ(Run(admin, out, "mux 0x1 show"), "this command is not available in FIPS mode\n");
}

// ---- Uptime ----

TEST_F(StackConsoleTest, UptimeForms) {
    struct Case {
        const char* name;
        const char* uptime;  // null: no /proc/uptime
        uint32_t start;      // centiseconds after boot
        const char* expected;
    };
    const Case cases[] = {
        {"days", "93784.50 1.00\n", 1000,
         "System Uptime: 1 days 2 hrs 3 mins 4.50 secs\n"
         "Application Uptime: 1 days 2 hrs 2 mins 54.50 secs\n"},
        {"hours, no start time", "3723.25 9.00\n", 0, "System Uptime: 1 hrs 2 mins 3.25 secs\n"},
        {"minutes", "125.50 9.00\n", 500,
         "System Uptime: 2 mins 5.50 secs\nApplication Uptime: 2 mins 0.50 secs\n"},
        {"seconds only", "7.25 1.00\n", 700,
         "System Uptime: 0 mins 7.25 secs\nApplication Uptime: 0 mins 0.25 secs\n"},
        // 497.1 days: 2^32 centiseconds have gone by and the count starts again.
        {"wrapped", "42950000.00 1.00\n", 1000000, "System has been up for more than 497 days\n"},
        {"unreadable", nullptr, 1000, ""},
    };
    const std::string stat = m_root.Dir() + Format("/proc/%d/stat", static_cast<int>(getpid()));
    for (const Case& c : cases) {
        std::filesystem::remove(m_root.Dir() + "/proc/uptime");
        if (c.uptime) WriteText(m_root.Dir() + "/proc/uptime", c.uptime);
        WriteText(stat, Format("%d (talvor) S 1 1 1 0 -1 4194560 10 0 0 0 5 5 0 0 20 0 1 0 %u "
                               "4096 100\n",
                               static_cast<int>(getpid()), c.start));
        Register();
        FakeTransport out;
        Session& user = LogIn("user", out);
        EXPECT_EQ(Run(user, out, "uptime"), c.expected) << c.name;
        m_sessions.clear();
    }
    FakeTransport out;
    Session& user = LogIn("user", out);
    EXPECT_EQ(Run(user, out, "uptime now"), "Usage: uptime\n");
}

TEST_F(StackConsoleTest, UptimeKeepsTheStartTimeReadAtRegistration) {
    const std::string stat = m_root.Dir() + Format("/proc/%d/stat", static_cast<int>(getpid()));
    WriteText(m_root.Dir() + "/proc/uptime", "100.00 1.00\n");
    WriteText(stat, Format("%d (talvor) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 4000 1 1\n",
                           static_cast<int>(getpid())));
    Register();
    std::filesystem::remove(stat);
    FakeTransport out;
    Session& user = LogIn("user", out);
    EXPECT_EQ(Run(user, out, "uptime"),
              "System Uptime: 1 mins 40.00 secs\nApplication Uptime: 1 mins 0.00 secs\n");
}

// ---- Reset and services ----

void* g_notified_center = nullptr;
std::vector<bool> g_notified;
void RecordNotify(void* center, bool board) {
    g_notified_center = center;
    g_notified.push_back(board);
}

TEST_F(StackConsoleTest, ResetTakesExactlyBoardOrApplication) {
    Register();
    FakeTransport out;
    Session& user = LogIn("user", out);
    for (const char* line : {"reset", "reset board application", "reset Board", "reset app"})
        EXPECT_EQ(Run(user, out, line), "usage:\nreset [board|application]\n") << line;
    EXPECT_TRUE(m_host.m_os_resets.empty());
    EXPECT_EQ(m_host.m_service_resets, 0);

    EXPECT_EQ(Run(user, out, "reset board"), "");
    EXPECT_EQ(m_host.m_os_resets, std::vector<bool>{false});
    EXPECT_EQ(Run(user, out, "reset application"), "");
    EXPECT_EQ(m_host.m_service_resets, 1);
}

TEST_F(StackConsoleTest, ResetTellsTheDiagnosticCenterOnlyOfWhatItSchedulesNow) {
    Register();
    g_notified.clear();
    Morvane::SetDiagnosticResetNotify(&RecordNotify);
    FakeTransport out;
    Session& user = LogIn("user", out);
    Run(user, out, "reset board");  // no center
    EXPECT_TRUE(g_notified.empty());
    int center = 0;
    m_host.m_center = &center;
    Run(user, out, "reset application");
    Run(user, out, "reset board");
    EXPECT_EQ(g_notified, (std::vector<bool>{false, true}));
    EXPECT_EQ(g_notified_center, &center);
    // While a package is flashed the host's reset waits; the center hears of it later.
    Morvane::BeginPackageJob();
    Run(user, out, "reset board");
    Morvane::EndPackageJob(false);
    EXPECT_EQ(g_notified.size(), 2u);
    EXPECT_EQ(m_host.m_os_resets, (std::vector<bool>{false, false, false}));
}

TEST_F(StackConsoleTest, ServiceChecksWordsAndReportsTheOutcome) {
    Register();
    FakeTransport out;
    Session& admin = LogIn("admin", out);
    EXPECT_EQ(Run(admin, out, "service sshd restart"),
              "Service action failed: Unsupported action: restart\n");
    EXPECT_EQ(Run(admin, out, "service telnetd start"),
              "Service action failed: Unsupported service: telnetd\n");
    EXPECT_EQ(Run(admin, out, "service sshd"), "usage: service name action\n");
    EXPECT_EQ(Run(admin, out, "service sshd start now"), "usage: service name action\n");
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(Run(admin, out, "service sshd start"), "Ok.\n");
    EXPECT_EQ(Calls(), "service sshd start\n");
    std::filesystem::remove(m_root.Dir() + "/sbin/service");
    EXPECT_EQ(Run(admin, out, "service inet stop"),
              "Service action failed: Failed to execute command /sbin/service inet stop\n");
}

TEST_F(StackConsoleTest, DgmPkgRxChoosesTheReceiversSet) {
    Morvane::DgramPackageReceiver receiver("/usr/sbin/install_pkg.sh");
    const ParamDef stat_defs[] = {{"rx_packages", Value(7)}};
    const ParamDef param_defs[] = {{"retries", Value(3)}};
    Value stat_values[1], param_values[1];
    receiver.GetStats() = ParamSet(1, stat_values, stat_defs);
    receiver.GetParams() = ParamSet(1, param_values, param_defs);
    receiver.GetStats().ResetToDefaults();
    receiver.GetParams().ResetToDefaults();
    Register();
    FakeTransport out;
    Session& admin = LogIn("admin", out);
    EXPECT_EQ(Run(admin, out, "dgm_pkg_rx stats"), "");  // no receiver: nothing to show
    m_host.m_receiver = &receiver;
    EXPECT_EQ(Run(admin, out, "dgm_pkg_rx stats show"), "rx_packages = 7\n");
    EXPECT_EQ(Run(admin, out, "dgm_pkg_rx params set retries 5"), "retries = 5\n");
    EXPECT_EQ(receiver.GetParams().GetInt("retries"), 5);
    for (const char* line : {"dgm_pkg_rx", "dgm_pkg_rx show", "dgm_pkg_rx Stats"})
        EXPECT_EQ(Run(admin, out, line), "Usage: stats|params\n") << line;
}

// ---- Layers ----

TEST_F(StackConsoleTest, HookstatusPrintsTheChainOfALayerOrInterface) {
    Protocol top("TOP"), mid("MID"), low("LOW");
    top.SetLower(&mid);
    mid.SetUpper(&top);
    mid.SetLower(&low);
    low.SetUpper(&mid);
    m_host.m_layers = {&top, &mid, &low};
    TestInterface lan("ixp0", &mid);
    Register();
    FakeTransport out;
    Session& admin = LogIn("admin", out, true);
    const std::string chain =
        "TOP(0x" + Hex(&top) + ")<=MID(0x" + Hex(&mid) + ")=>LOW(0x" + Hex(&low) + ")\n";
    EXPECT_EQ(Run(admin, out, "hookstatus " + Hex(&mid)), chain);
    EXPECT_EQ(Run(admin, out, "hookstatus IXP0"), chain);
    EXPECT_EQ(Run(admin, out, "hookstatus " + Hex(&top)),
              "TOP(0x" + Hex(&top) + ")=>MID(0x" + Hex(&mid) + ")=>LOW(0x" + Hex(&low) + ")\n");

    m_host.m_asked.clear();
    const char* usage = "Usage: hookstatus [protocol*] | interface\n";
    EXPECT_EQ(Run(admin, out, "hookstatus 0x1234"), usage);
    EXPECT_EQ(m_host.m_asked, std::vector<uintptr_t>{0x1234});
    for (const char* line :
         {"hookstatus", "hookstatus eth9", "hookstatus 0x12zz", "hookstatus ixp0 ixp0"})
        EXPECT_EQ(Run(admin, out, line), usage) << line;
    EXPECT_EQ(m_host.m_asked.size(), 1u);
    lan.m_layer = nullptr;  // an interface without a layer names none
    EXPECT_EQ(Run(admin, out, "hookstatus ixp0"), usage);
}

TEST_F(StackConsoleTest, MuxRunsTheConsoleOfAKnownMuxOnly) {
    RecordingMux mux;
    m_host.m_muxes = {&mux};
    Register();
    FakeTransport out;
    Session& admin = LogIn("admin", out, true);
    EXPECT_EQ(Run(admin, out, "mux " + Hex(&mux) + " show 17"), "mux console\n");
    EXPECT_EQ(mux.m_words, (std::vector<std::string>{"show", "17"}));
    for (const std::string& line :
         {std::string("mux"), "mux " + Hex(&mux), std::string("mux 0x1234 show"),
          std::string("mux MUX-TEST show")})
        EXPECT_EQ(Run(admin, out, line), "Usage: mux [MUX*]\n") << line;
    EXPECT_EQ(mux.m_calls, 1);
}

TEST_F(StackConsoleTest, EnterErrorStateSetsTheReasonAndStopsTheLoop) {
    Register();
    FakeTransport out;
    Session& admin = LogIn("admin", out, true);
    EXPECT_EQ(Run(admin, out, "ENTER_ERROR_STATE"), "Entering Error state\n");
    EXPECT_TRUE(IsFipsErrorState());
    EXPECT_TRUE(GlobalEventLoop().StopRequestedForTest());
    GlobalEventLoop().Stop(false);
    Morvane::Testing::RecordingWritable status;
    PrintFipsStatus(&status);
    EXPECT_TRUE(status.Has("Enter Error State by console command")) << status.m_text;
}

// ---- Versions and packages ----

class VersionsTest : public StackConsoleTest {
  protected:
    void SetUp() override {
        StackConsoleTest::SetUp();
        WriteText(m_root.Dir() + "/pkg/pkgList", "rmt_app\nbsp\n");
        // No final line end: each version line gains two blanks, the end of the file none.
        WriteText(m_root.Dir() + "/pkg/rmt_app/version", "21.0.1");
        WriteText(m_root.Dir() + "/pkg/bsp/version", "4.2");
        SetLocalNMDID(NMDID(4000, 5u));
        Morvane::BuildSoftwareVersion();
        SetProgramName("talvor");  // as the program's entry names itself
    }
    std::string Header() {
        Morvane::string version;
        Morvane::GetSoftwareVersion(version);
        return std::string(
                   "Currently running application information:\n"
                   "Application: talvor\n"
                   "Code Version: ") +
               version.c_str() + "\nBuild Comment: " + Morvane::GetBuildComment() +
               "\nBuild Label: " + Morvane::GetBuildLabel() + "\nDetailed description:\n" +
               Morvane::GetBuildBanner() + "\n";
    }
    // The two packages as the formatted report lists them, in name order: the
    // name in 40 columns, a blank, the version right-aligned in 20.
    const std::string m_packages = "bsp" + std::string(37, ' ') + " " + std::string(15, ' ') +
                                   "4.2  \n" + "rmt_app" + std::string(33, ' ') + " " +
                                   std::string(12, ' ') + "21.0.1  \n";
    static constexpr char kEeprom[] =
        "~~~~~~~~\nBoard EEProm Information:\n"
        "DID:    1314720   (0x140FA0)\n"
        "Model:        5   (5)\n"
        "SN:           0   (0xFA0)\n";
};

TEST_F(VersionsTest, VersionsReportWithTwoFpgaImages) {
    auto add = [this](const char* name, const char* version) {
        Morvane::TreeOptions* fpga = m_host.m_fpga.AddChild("fpga");
        if (name) fpga->AddChild("name", name);
        if (version) fpga->AddChild("version", version);
    };
    add("rx_fpga", "1.2");
    add("", "9");  // no name: left out
    add("tx_fpga", "3");
    add("no_version", nullptr);
    m_host.m_fpga.AddChild("board", "x");  // not an fpga element
    Register();
    FakeTransport out;
    Session& user = LogIn("user", out);
    EXPECT_EQ(Run(user, out, "versions_report"),
              Header() + "~~~~~~~~\nCurrently installed software package list:\n" + m_packages +
                  "\n" + kEeprom + "~~~~~~~~\nBSP version text:\nbsp 1.0\n" +
                  "~~~~~~~~\n"
                  "IMAGE                           VERSION\n"
                  " rx_fpga                        ( 1.2)\n"
                  " tx_fpga                        (   3)\n"
                  "\n");
}

TEST_F(VersionsTest, VersionsReportWithAnEmptyFpgaTree) {
    Register();
    FakeTransport out;
    Session& user = LogIn("user", out);
    const std::string report = Run(user, out, "versions_report");
    const std::string tail =
        "~~~~~~~~\nBSP version text:\nbsp 1.0\n~~~~~~~~\nIMAGE                           "
        "VERSION\n\n";
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
}

TEST_F(VersionsTest, PackagesFormattedRawAndBehindTheGate) {
    Register();
    FakeTransport out;
    Session& admin = LogIn("admin", out);
    EXPECT_EQ(Run(admin, out, "packages"),
              std::string("Currently installed software package list:\n") + m_packages + "\n");
    const std::string raw = Run(admin, out, "packages --raw");
    EXPECT_EQ(raw.rfind("Currently installed software package list:\n<", 0), 0u) << raw;
    EXPECT_NE(raw.find("rmt_app"), std::string::npos);
    EXPECT_NE(raw.find("21.0.1"), std::string::npos);
    for (const char* line : {"packages --RAW", "packages --raw x", "packages list"})
        EXPECT_EQ(Run(admin, out, line), "Usage: packages [--raw]\n") << line;
    SetFipsMode(true);
    EXPECT_EQ(Run(admin, out, "packages"), "% CSP access denied\n");
}

}  // namespace
