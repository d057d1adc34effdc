// The built talvor_monitor on a simulated root, each run as process 1's child
// in a PID namespace of its own, so the daemon it leaves ends with the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/core/sys_path.h"
#include "platform/sim/sim_board.h"
#include "tools/testing/pid_namespace.h"
#include "tools/testing/run_program.h"

namespace {

using Morvane::Testing::ProgramResult;
using Morvane::Testing::ReadText;
using Morvane::Testing::RunBuiltProgram;
using Morvane::Testing::TempFolder;
using Morvane::Testing::WriteText;

const std::string kMonitor = MRV_TALVOR_MONITOR_PATH;

class TalvorMonitorProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root.Dir(), 133, 1, &error)) << error;
        std::filesystem::create_directories(m_root / "var/run/morvane");
    }
    // A fake /proc entry of a process of the test: the name, with init as parent.
    void AddProcess(pid_t pid, const std::string& name) {
        const std::string dir = m_root / ("proc/" + std::to_string(pid));
        std::filesystem::create_directories(dir);
        WriteText(dir + "/stat", std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1\n");
    }
    // Runs the body in its own PID namespace; skips when none can be made.
    void InNamespace(const std::function<int()>& body) {
        const int status = Morvane::Testing::RunInPidNamespace([&] {
            setenv(Morvane::kSysRootVariable, m_root.Dir().c_str(), 1);
            return body();
        });
        if (status == Morvane::Testing::kNoPidNamespace) GTEST_SKIP() << "no PID namespace";
        EXPECT_EQ(status, 0) << "the step that failed";
    }
    // A child that waits until the namespace ends.
    static pid_t StartIdleChild() {
        const pid_t pid = fork();
        if (pid == 0) {
            for (;;) pause();
        }
        return pid;
    }
    TempFolder m_root;
};

TEST_F(TalvorMonitorProgram, SecondInstanceDeclinesEvenForVersionAndUsage) {
    InNamespace([&] {
        const pid_t other = StartIdleChild();
        AddProcess(other, "talvor_monitor");
        for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-v"}, {"-q"}}) {
            ProgramResult run = RunBuiltProgram(kMonitor, args, m_root.Dir());
            if (run.status != 1) return 1;
            if (run.err !=
                    "Talvor_monitor declining to start while another talvor_monitor is "
                    "running...\n" ||
                !run.out.empty())
                return 2;
        }
        // Not a watchdog of init's: no refusal.
        WriteText(m_root / ("proc/" + std::to_string(other) + "/stat"),
                  std::to_string(other) + " (talvor_monitor) S 7 1 1\n");
        ProgramResult run = RunBuiltProgram(kMonitor, {"-v"}, m_root.Dir());
        if (run.status != 0) fprintf(stderr, "%d [%s]\n", run.status, run.err.c_str());
        return run.status == 0 ? 0 : 3;
    });
}

TEST_F(TalvorMonitorProgram, VersionAndUsage) {
    InNamespace([&] {
        ProgramResult version = RunBuiltProgram(kMonitor, {"-v", "-q"}, m_root.Dir());
        if (version.status != 0 || !version.err.empty()) return 1;
        if (version.out.rfind("Code Version: 21.0.1.3\nBuild Comment: ", 0) != 0) return 2;
        if (version.out.find("\nBuild Label: ") == std::string::npos) return 3;
        if (version.out.find("\n~~~~~~~~\n") == std::string::npos) return 4;
        if (version.out.size() < 10 ||
            version.out.substr(version.out.size() - 10) != "\n~~~~~~~~\n")
            return 5;
        for (const std::vector<std::string>& args : {std::vector<std::string>{"-q"}, {"-X"}}) {
            ProgramResult usage = RunBuiltProgram(kMonitor, args, m_root.Dir());
            if (usage.status != 1 || !usage.out.empty()) return 6;
            if (usage.err.rfind("usage: talvor_monitor \n          -n talvor_process_name\n", 0) !=
                0)
                return 7;
        }
        return 0;
    });
}

TEST_F(TalvorMonitorProgram, RunWithoutTheMainProgramEndsInAReboot) {
    InNamespace([&] {
        const pid_t sshd = StartIdleChild();
        AddProcess(sshd, "sshd");
        ProgramResult run = RunBuiltProgram(kMonitor, {"-s", "0"}, m_root.Dir());
        // The first process returns at once; its daemon is now ours and ends in a reboot.
        if (run.status != 0 || !run.out.empty() || !run.err.empty()) return 1;
        kill(sshd, SIGKILL);
        if (Morvane::Testing::WaitForAllChildren() != 1) return 2;  // the killed sshd
        const std::string calls = ReadText(m_root.Dir() + Morvane::Sim::kStubLog);
        const std::string expected_calls =
            "/usr/sbin/led_ctl.sh 'all' 'error'\n"
            "/sbin/service 'morvane_talvor' 'start' 'talvor' '-cfg' "
            "'/etc/morvane/talvor/talvor.opt'\n"
            "/sbin/service 'sshd' 'stop'\n"
            "/usr/bin/killall '-9' 'sshd'\n"
            "/usr/sbin/led_ctl.sh 'all' 'error'\n"
            "/sbin/service 'morvane_talvor' 'start' 'talvor' '-cfg' "
            "'/etc/morvane/talvor/talvor.opt.bak'\n"
            "/sbin/service 'sshd' 'stop'\n"
            "/usr/bin/killall '-9' 'sshd'\n"
            "/usr/sbin/led_ctl.sh 'all' 'error'\n"
            "/sbin/shutdown '-r' 'now'\n";
        if (calls != expected_calls) {
            fprintf(stderr, "calls:\n%s", calls.c_str());
            return 3;
        }
        const std::string log = ReadText(m_root / "var/log/syslog");
        const std::string expected_log =
            "talvor_monitor: <28> Talvor Monitor: talvor not detected, current strikes: 1, total "
            "strikes: 1 \n"
            "talvor_monitor: <28> Talvor Monitor: talvor is started as :/sbin/service "
            "morvane_talvor talvor -cfg /etc/morvane/talvor/talvor.opt\n"
            "talvor_monitor: <28> Talvor Monitor: sshd should not be running (talvor not running), "
            "killing\n"
            "talvor_monitor: <28> Talvor Monitor: talvor not detected, current strikes: 2, total "
            "strikes: 2 \n"
            "talvor_monitor: <28> Talvor Monitor: talvor is started as :/sbin/service "
            "morvane_talvor talvor -cfg /etc/morvane/talvor/talvor.opt.bak\n"
            "talvor_monitor: <28> Talvor Monitor: sshd should not be running (talvor not running), "
            "killing\n"
            "talvor_monitor: <28> Talvor Monitor: talvor not detected, current strikes: 2, total "
            "strikes: 3 \n"
            "talvor_monitor: <27> Talvor Monitor: Maximum consecutive failure threshold exceeded. "
            "Reboot system\n";
        if (log != expected_log) {
            fprintf(stderr, "syslog:\n%s", log.c_str());
            return 4;
        }
        return 0;
    });
}

}  // namespace
