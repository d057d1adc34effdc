// The built cpuwarden on a simulated root, in a PID namespace of its own.
#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <filesystem>
#include <string>

#include "foundation/core/sys_path.h"
#include "tools/testing/pid_namespace.h"
#include "tools/testing/run_program.h"

namespace {

using Morvane::Testing::TempFolder;
using Morvane::Testing::WriteText;

constexpr int kNoRealtime = 76;

TEST(CpuWardenProgram, LowersARealtimeProcessOfTheWatchedName) {
    if (geteuid() != 0)
        GTEST_SKIP() << "realtime scheduling of another process needs the superuser";
    TempFolder root;
    const int status = Morvane::Testing::RunInPidNamespace([&] {
        setenv(Morvane::kSysRootVariable, root.Dir().c_str(), 1);
        const pid_t hog = fork();
        if (hog == 0) {
            for (;;) pause();
        }
        sched_param param = {};
        param.sched_priority = 99;
        if (sched_setscheduler(hog, SCHED_RR, &param) != 0) return kNoRealtime;
        // Its parent is this process, the namespace's first: as init's child it is found.
        const std::string dir = root / ("proc/" + std::to_string(hog));
        std::filesystem::create_directories(dir);
        WriteText(dir + "/stat", std::to_string(hog) + " (hogger) S 1 1 1 0 -1\n");
        Morvane::Testing::ProgramResult run =
            Morvane::Testing::RunBuiltProgram(MRV_CPUWARDEN_PATH, {"hogger"}, root.Dir());
        if (run.status != 0 || !run.out.empty()) return 1;
        // The first cycle ends with the child's first message, at once; allow five seconds.
        for (int i = 0; i < 500; ++i) {
            if (sched_getparam(hog, &param) != 0) return 2;
            if (param.sched_priority != 99) break;
            timespec pause_time = {0, 10 * 1000 * 1000};
            nanosleep(&pause_time, nullptr);
        }
        if (param.sched_priority != 98 || sched_getscheduler(hog) != SCHED_RR) return 3;
        return 0;
    });
    if (status == Morvane::Testing::kNoPidNamespace) GTEST_SKIP() << "no PID namespace";
    if (status == kNoRealtime) GTEST_SKIP() << "SCHED_RR is refused here (no realtime budget)";
    EXPECT_EQ(status, 0) << "the step that failed";
}

}  // namespace
