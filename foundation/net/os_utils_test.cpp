#include "foundation/net/os_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"

namespace {

namespace fs = std::filesystem;
using Morvane::string;

// A simulated board root in a fresh temporary directory, installed as MORVANE_SYSROOT for one
// test; the previous value comes back afterwards.
class SysRoot {
  public:
    SysRoot() {
        char pattern[] = "/tmp/os_utils_test.XXXXXX";
        char* dir = mkdtemp(pattern);
        if (dir != nullptr) m_root = dir;
        const char* old = getenv(Morvane::kSysRootVariable);
        if (old != nullptr) m_old = old;
        setenv(Morvane::kSysRootVariable, m_root.c_str(), 1);
    }
    ~SysRoot() {
        if (m_old) {
            setenv(Morvane::kSysRootVariable, m_old->c_str(), 1);
        } else {
            unsetenv(Morvane::kSysRootVariable);
        }
        std::error_code ignored;
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_root, ignored);
    }

    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

    // Writes a file below the root, creating its directories.
    void Put(const std::string& relative, const std::string& content) const {
        fs::path path = Path(relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    std::string Get(const std::string& relative) const {
        std::ifstream in(Path(relative), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    const std::string& Root() const { return m_root; }

  private:
    std::string m_root;
    std::optional<std::string> m_old;
};

class RecordingWritable : public Writable {
  public:
    int Write(const char* buf, uint32_t len) override {
        m_text.append(buf, len);
        return static_cast<int>(len);
    }
    std::string m_text;
};

std::string StatLine(int pid, const std::string& name, int ppid) {
    return std::to_string(pid) + " (" + name + ") S " + std::to_string(ppid) +
           " 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 777 1000 10\n";
}

void LimitResource(int resource, rlim_t value) {
    struct rlimit limit = {value, value};
    setrlimit(resource, &limit);
}

// ---- Command runners ----

TEST(OsUtilsRunShellCommand, KeepsStdoutAndStderrInOrderAndReportsTheExitCode) {
    string output;
    EXPECT_FALSE(RunShellCommand("echo out; echo err >&2; echo more; exit 3", output));
    EXPECT_STREQ(output.c_str(), "out\nerr\nmore\nShell command exited with code 3\n");
}

TEST(OsUtilsRunShellCommand, AppendsToWhatTheOutputHeld) {
    string output = "before\n";
    EXPECT_TRUE(RunShellCommand("echo after", output));
    EXPECT_STREQ(output.c_str(), "before\nafter\n");
}

TEST(OsUtilsRunShellCommand, EmptyCommandLeavesOutputUntouched) {
    string output = "kept";
    EXPECT_FALSE(RunShellCommand("", output));
    EXPECT_STREQ(output.c_str(), "kept");
}

TEST(OsUtilsRunShellCommand, ReportsTheKillingSignal) {
    string output;
    EXPECT_FALSE(RunShellCommand("echo dying; kill -9 $$", output));
    EXPECT_STREQ(output.c_str(), "dying\nShell Failed: killed by signal 9\n");
}

TEST(OsUtilsRunShellCommand, CollectsOutputLongerThanOnePipeRead) {
    std::string expected;
    for (int i = 1; i <= 3000; ++i) expected += std::to_string(i) + "\n";
    string output;
    EXPECT_TRUE(
        RunShellCommand("i=1; while [ $i -le 3000 ]; do echo $i; i=$((i+1)); done", output));
    EXPECT_EQ(std::string(output.c_str()), expected);
}

TEST(OsUtilsRunShellCommand, MissingProgramIsAnExitCodeWithTheShellsText) {
    string output;
    EXPECT_FALSE(RunShellCommand("/nonexistent/program", output));
    EXPECT_NE(strstr(output.c_str(), "Shell command exited with code 127\n"), nullptr)
        << output.c_str();
}

TEST(OsUtilsRunShellCommand, PipeFailureReplacesTheOutput) {
    EXPECT_EXIT(
        {
            LimitResource(RLIMIT_NOFILE, 3);  // only stdin, stdout and stderr fit
            string output = "old";
            bool ok = RunShellCommand("echo hi", output);
            _exit(!ok && strcmp(output.c_str(),
                                "Shell Failed: failed to create pipe: Too many open files\n") == 0
                      ? 0
                      : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(OsUtilsRunProgram, RunsWithoutAShellAndReplacesTheFirstWord) {
    // The text reaches the program as one word: no shell sees the ';'.
    const char* argv[] = {"ignored", "-c", "echo \"$0\" \"$1\"", "a; echo injected", "b"};
    string output;
    EXPECT_TRUE(RunProgram("/bin/sh", 5, argv, output));
    EXPECT_STREQ(output.c_str(), "a; echo injected b\n");
}

TEST(OsUtilsRunProgram, PassesAtMostThirtyEntries) {
    std::vector<std::string> words = {"sh", "-c", "echo $0 $#"};
    for (int i = 3; i < 40; ++i) words.push_back("w" + std::to_string(i));
    std::vector<const char*> argv;
    for (const auto& word : words) argv.push_back(word.c_str());
    string output;
    EXPECT_TRUE(RunProgram("/bin/sh", 40, argv.data(), output));
    // path, -c, the script, then w3 .. w29: $0 is w3 and 26 positional words follow.
    EXPECT_STREQ(output.c_str(), "w3 26\n");
}

TEST(OsUtilsRunProgram, StandardOutputGoesToTheCallersDescriptor) {
    char dir_template[] = "/tmp/run_program_to_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string file = std::string(dir_template) + "/out";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const char* argv[] = {"sh", "-c", "echo data; echo complaint >&2; exit 3"};
    string output;
    EXPECT_FALSE(RunProgramTo("/bin/sh", 3, argv, fd, output));
    close(fd);
    EXPECT_STREQ(output.c_str(), "complaint\nShell command exited with code 3\n");
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "data\n");
    std::filesystem::remove_all(dir_template);
}

TEST(OsUtilsRunProgram, ExecFailureNamesThePath) {
    string output;
    EXPECT_FALSE(RunProgram("/nonexistent/tool", 0, nullptr, output));
    EXPECT_STREQ(output.c_str(),
                 "Failed to exec \"/nonexistent/tool\": No such file or directory\n"
                 "Shell command exited with code 1\n");
}

TEST(OsUtilsRunProgram, ExitCodeAndSignalAreReported) {
    const char* exit4[] = {"sh", "-c", "exit 4"};
    string output;
    EXPECT_FALSE(RunProgram("/bin/sh", 3, exit4, output));
    EXPECT_STREQ(output.c_str(), "Shell command exited with code 4\n");
    const char* killed[] = {"sh", "-c", "kill -15 $$"};
    output.Clear();
    EXPECT_FALSE(RunProgram("/bin/sh", 3, killed, output));
    EXPECT_STREQ(output.c_str(), "Shell Failed: killed by signal 15\n");
}

TEST(OsUtilsRunSystem, TrueOnlyForANormalExitWithZero) {
    EXPECT_TRUE(RunSystem("exit 0"));
    EXPECT_FALSE(RunSystem("exit 3"));
    EXPECT_FALSE(RunSystem("kill -9 $$"));
    EXPECT_FALSE(RunSystem("/nonexistent/program 2>/dev/null"));
    EXPECT_FALSE(RunSystem(""));
}

TEST(OsUtilsCloseInheritedDescriptors, ClosesFromThreeUpwards) {
    EXPECT_EXIT(
        {
            int fd = open("/dev/null", O_RDONLY);
            CloseInheritedDescriptors();
            _exit(fd >= 3 && fcntl(fd, F_GETFD) == -1 && fcntl(2, F_GETFD) != -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// ---- Process lookup ----

class OsUtilsProcessLookup : public testing::Test {
  protected:
    void SetUp() override {
        m_root.Put("proc/100/stat", StatLine(100, "talvor", 1));
        m_root.Put("proc/200/stat", StatLine(200, "childd", 57));
        // The kernel keeps 15 characters of "averyverylongdaemon".
        m_root.Put("proc/300/stat", StatLine(300, "averyverylongda", 1));
        m_root.Put("proc/self/stat", StatLine(100, "selfname", 1));
        m_root.Put("proc/" + std::to_string(getpid()) + "/stat", StatLine(getpid(), "mytool", 1));
        fs::create_directories(m_root.Path("proc/400"));  // a process without a stat file
        m_root.Put("proc/uptime", "1.00 2.00\n");
    }
    SysRoot m_root;
};

TEST_F(OsUtilsProcessLookup, FindsOnlyChildrenOfProcessOne) {
    EXPECT_EQ(FindProcessByName("talvor"), 100);
    EXPECT_EQ(FindProcessByName("childd"), 0);
    EXPECT_EQ(FindProcessByName("selfname"), 0);
    EXPECT_EQ(FindProcessByName("absent"), 0);
    EXPECT_EQ(FindProcessByName("talvo"), 0);
    EXPECT_EQ(FindProcessByName(nullptr), 0);
}

TEST_F(OsUtilsProcessLookup, LongNamesMatchOnlyTheirKernelCut) {
    EXPECT_EQ(FindProcessByName("averyverylongdaemon"), 0);
    EXPECT_EQ(FindProcessByName("averyverylongda"), 300);
}

TEST_F(OsUtilsProcessLookup, OtherInstanceIgnoresThisProcess) {
    EXPECT_EQ(FindProcessByName("mytool"), getpid());
    EXPECT_EQ(FindOtherInstance("mytool"), 0);
    m_root.Put("proc/500/stat", StatLine(500, "mytool", 1));
    EXPECT_EQ(FindOtherInstance("mytool"), 500);
}

TEST_F(OsUtilsProcessLookup, IsProcessNamedChecksNameAndParent) {
    EXPECT_TRUE(IsProcessNamed("talvor", 100));
    EXPECT_FALSE(IsProcessNamed("talvor", 300));
    EXPECT_FALSE(IsProcessNamed("childd", 200));
    EXPECT_FALSE(IsProcessNamed("talvor", 0));
    EXPECT_FALSE(IsProcessNamed("talvor", 400));
    EXPECT_FALSE(IsProcessNamed("talvor", 999));
}

TEST(OsUtilsProcessLookupNoProc, MissingProcGivesZero) {
    SysRoot root;
    EXPECT_EQ(FindProcessByName("talvor"), 0);
    EXPECT_EQ(FindOtherInstance("talvor"), 0);
}

TEST(OsUtilsParseStatLine, ReadsNameAndParentOrNothing) {
    struct Case {
        const char* line;
        const char* name;
        int ppid;
    } cases[] = {
        {"123 (bash) S 1 45 45", "bash", 1},
        {"7 (a b) R 42", "a b", 42},
        {"7 (x) Z 9999999999999", "x", INT_MAX},
        {"123 bash S 1", "", 0},
        {"(bash) S 1", "", 0},
        {"123  (bash) S 1", "", 0},
        {"123 (bash)S 1", "bash", 0},
        {"123 (bash) S x", "bash", 0},
        {"123 (bash) S", "bash", 0},
        {"123 (bash) SS 1", "bash", 0},
        {"123 (bash", "bash", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        char name[kStatNameSize] = "junk";
        int ppid = -5;
        ParseStatLine(c.line, name, sizeof name, ppid);
        EXPECT_STREQ(name, c.name) << c.line;
        EXPECT_EQ(ppid, c.ppid) << c.line;
    }
}

TEST(OsUtilsParseStatLine, CutsANameThatDoesNotFit) {
    char name[4];
    int ppid = 0;
    ParseStatLine("1 (abcdefgh) S 1 2", name, sizeof name, ppid);
    EXPECT_STREQ(name, "abc");
    EXPECT_EQ(ppid, 1);
    ParseStatLine(nullptr, name, sizeof name, ppid);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(ppid, 0);
}

// ---- Time ----

TEST(OsUtilsUptime, FirstNumberTimesOneHundred) {
    SysRoot root;
    EXPECT_EQ(GetUptimeTicks(), 0);  // no file
    root.Put("proc/uptime", "12345.67 54321.00\n");
    EXPECT_EQ(GetUptimeTicks(), 1234567);
    root.Put("proc/uptime", "garbage\n");
    EXPECT_EQ(GetUptimeTicks(), 0);
}

TEST(OsUtilsProcessStart, ReadsField22OfOwnStat) {
    SysRoot root;
    const std::string own = "proc/" + std::to_string(getpid()) + "/stat";
    EXPECT_EQ(GetProcessStartTicks(), 0);
    root.Put(own, StatLine(getpid(), "mytool", 1));  // field 22 is 777
    EXPECT_EQ(GetProcessStartTicks(), 777);
    root.Put(own, "1 (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 -3 1000\n");
    EXPECT_EQ(GetProcessStartTicks(), 0);
    root.Put(own, "1 (x) S 1 1 1\n");
    EXPECT_EQ(GetProcessStartTicks(), 0);
}

TEST(OsUtilsTicks, SecondsAndSplits) {
    EXPECT_DOUBLE_EQ(TicksToSeconds(-1), 42949672.95);
    EXPECT_DOUBLE_EQ(TicksToSeconds(250), 2.5);
    int ticks = 9000000;
    EXPECT_EQ(SplitDays(ticks), 1);
    EXPECT_EQ(ticks, 360000);
    EXPECT_EQ(SplitHours(ticks), 1);
    EXPECT_EQ(ticks, 0);
    ticks = 2 * 6000 + 59;
    EXPECT_EQ(SplitDays(ticks), 0);
    EXPECT_EQ(SplitHours(ticks), 0);
    EXPECT_EQ(SplitMinutes(ticks), 2);
    EXPECT_EQ(ticks, 59);
}

// ---- Files ----

class OsUtilsFiles : public testing::Test {
  protected:
    // An empty simulated root keeps the board-model checks off the host.
    SysRoot m_root;
    std::string m_dir = m_root.Path("work");
    void SetUp() override { fs::create_directories(m_dir); }
};

TEST_F(OsUtilsFiles, ReadFileReadsEverythingAndEmptiesTheTextFirst) {
    std::string content;
    for (int i = 0; i < 1300; ++i) content += static_cast<char>('a' + i % 26);
    m_root.Put("work/big", content);
    string text = "old", error;
    EXPECT_TRUE(ReadFile((m_dir + "/big").c_str(), text, error));
    EXPECT_EQ(std::string(text.c_str()), content);
    m_root.Put("work/empty", "");
    EXPECT_TRUE(ReadFile((m_dir + "/empty").c_str(), text, error));
    EXPECT_STREQ(text.c_str(), "");
}

TEST_F(OsUtilsFiles, ReadFileNulEndsOnlyItsChunk) {
    std::string content = std::string("ab\0cd", 5) + std::string(495, 'y') + std::string(100, 'x');
    m_root.Put("work/nul", content);
    string text, error;
    EXPECT_TRUE(ReadFile((m_dir + "/nul").c_str(), text, error));
    EXPECT_EQ(std::string(text.c_str()), "ab" + std::string(100, 'x'));
}

TEST_F(OsUtilsFiles, ReadFileErrors) {
    string text = "old", error;
    const std::string missing = m_dir + "/missing";
    EXPECT_FALSE(ReadFile(missing.c_str(), text, error));
    EXPECT_STREQ(text.c_str(), "");
    EXPECT_EQ(std::string(error.c_str()),
              "Failed to open \"" + missing + "\": No such file or directory");
    EXPECT_FALSE(ReadFile(m_dir.c_str(), text, error));
    EXPECT_EQ(std::string(error.c_str()), "Failed to read \"" + m_dir + "\": Is a directory");
    if (geteuid() != 0) {  // root reads everything
        m_root.Put("work/secret", "x");
        chmod((m_dir + "/secret").c_str(), 0);
        EXPECT_FALSE(ReadFile((m_dir + "/secret").c_str(), text, error));
        EXPECT_EQ(std::string(error.c_str()),
                  "Failed to open \"" + m_dir + "/secret\": Permission denied");
    }
}

TEST_F(OsUtilsFiles, WriteFileTruncatesInPlaceWithOwnerOnlyMode) {
    const std::string path = m_dir + "/out";
    string error;
    EXPECT_TRUE(WriteFile(path.c_str(), "a much longer first text\n", error));
    EXPECT_TRUE(WriteFile(path.c_str(), "short\n", error));
    EXPECT_EQ(m_root.Get("work/out"), "short\n");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(WriteFile(path.c_str(), "", error));
    EXPECT_EQ(m_root.Get("work/out"), "");
}

TEST_F(OsUtilsFiles, WriteFileErrors) {
    string error;
    const std::string nodir = m_dir + "/nodir/file";
    EXPECT_FALSE(WriteFile(nodir.c_str(), "x", error));
    EXPECT_EQ(std::string(error.c_str()),
              "Failed to open \"" + nodir + "\": No such file or directory");
    EXPECT_FALSE(WriteFile("/dev/full", "x", error));
    EXPECT_STREQ(error.c_str(), "Failed to write \"/dev/full\": No space left on device");
}

TEST_F(OsUtilsFiles, WriteFileRefusesAPathOfPathMaxOrMore) {
    std::string path = m_dir + "/" + std::string(PATH_MAX, 'p');
    string error;
    EXPECT_FALSE(WriteFile(path.c_str(), "x", error));
    EXPECT_EQ(std::string(error.c_str()), "Failed to open \"" + path + "\": File name too long");
}

TEST_F(OsUtilsFiles, WriteFileFailingHalfWayLeavesATruncatedFile) {
    const std::string path = m_dir + "/half";
    m_root.Put("work/half", std::string(5000, 'o'));
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            LimitResource(RLIMIT_FSIZE, 1000);
            string error;
            bool ok = WriteFile(path.c_str(), std::string(8192, 'n').c_str(), error);
            _exit(!ok && strncmp(error.c_str(), "Failed to write", 15) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    std::string left = m_root.Get("work/half");
    EXPECT_LE(left.size(), 1000u);
    EXPECT_EQ(left, std::string(left.size(), 'n'));
}

TEST_F(OsUtilsFiles, SizeModeAndTypeChecks) {
    m_root.Put("work/f", std::string(1234, 'z'));
    const std::string file = m_dir + "/f", missing = m_dir + "/missing";
    string error;
    EXPECT_EQ(GetFileSize(file.c_str(), error), 1234);
    EXPECT_EQ(GetFileSize(missing.c_str(), error), -1);
    EXPECT_STREQ(error.c_str(), "Unable to stat");

    EXPECT_TRUE(ChangeMode(file.c_str(), 0640, error));
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_FALSE(ChangeMode(missing.c_str(), 0640, error));
    EXPECT_EQ(std::string(error.c_str()),
              "Failed to chmod \"" + missing + "\": No such file or directory");

    EXPECT_TRUE(CheckDirectory(m_dir.c_str(), error));
    EXPECT_FALSE(CheckDirectory(file.c_str(), error));
    EXPECT_EQ(std::string(error.c_str()), "\"" + file + "\" is not a directory");
    EXPECT_FALSE(CheckDirectory(missing.c_str(), error));
    EXPECT_EQ(std::string(error.c_str()),
              "Failed to stat \"" + missing + "\": No such file or directory");

    EXPECT_TRUE(CheckRegularFile(file.c_str(), error));
    EXPECT_FALSE(CheckRegularFile(m_dir.c_str(), error));
    EXPECT_EQ(std::string(error.c_str()), "\"" + m_dir + "\" is not a normal file");
    EXPECT_FALSE(CheckRegularFile(missing.c_str(), error));
    EXPECT_EQ(std::string(error.c_str()),
              "Failed to stat \"" + missing + "\": No such file or directory");
}

TEST_F(OsUtilsFiles, RemoveTreeTakesThePathAsOneWordAndNeverFollowsLinks) {
    const std::string odd = "work/x\"; touch INJECTED; $(touch INJECTED2) \"";
    m_root.Put(odd + "/a/b/c.txt", "c");
    m_root.Put(odd + "/top.txt", "t");
    m_root.Put("work/outside/keep.txt", "k");
    fs::create_directory_symlink(m_dir + "/outside", m_root.Path(odd + "/a/link"));
    const std::string cwd = fs::current_path();
    fs::current_path(m_dir);
    RemoveTree(m_root.Path(odd).c_str());
    fs::current_path(cwd);
    EXPECT_FALSE(fs::exists(m_root.Path(odd)));
    EXPECT_EQ(m_root.Get("work/outside/keep.txt"), "k");
    EXPECT_FALSE(fs::exists(m_dir + "/INJECTED"));
    EXPECT_FALSE(fs::exists(m_dir + "/INJECTED2"));

    m_root.Put("work/single", "s");
    RemoveTree((m_dir + "/single").c_str());
    EXPECT_FALSE(fs::exists(m_dir + "/single"));
    RemoveTree((m_dir + "/missing").c_str());  // nothing to do, no crash
    RemoveTree("");
}

// ---- Board information and the partition-switch model ----

TEST(OsUtilsBoardInfo, ReadsTheKeysFile) {
    SysRoot root;
    root.Put("proc/board_info/model_number", "129\n");
    root.Put("proc/board_info/serial_opt", "from proc\n");
    root.Put("etc/morvane/talvor/serial_opt", "from etc\n");
    char buffer[32];
    EXPECT_TRUE(ReadBoardInfo(buffer, sizeof buffer, "model_number"));
    EXPECT_STREQ(buffer, "129\n");
    EXPECT_TRUE(ReadBoardInfo(buffer, 3, "model_number"));
    EXPECT_STREQ(buffer, "12");
    EXPECT_TRUE(ReadBoardInfo(buffer, sizeof buffer, "serial_opt"));
    EXPECT_STREQ(buffer, "from etc\n");
}

TEST(OsUtilsBoardInfo, UnsupportedKeyGivesAnEmptyBufferAndFalse) {
    SysRoot root;
    char buffer[8] = "junk";
    EXPECT_FALSE(ReadBoardInfo(buffer, sizeof buffer, "no_such_key"));
    EXPECT_STREQ(buffer, "");
    strcpy(buffer, "junk");
    EXPECT_FALSE(ReadBoardInfo(buffer, sizeof buffer, nullptr));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(ReadBoardInfo(buffer, 0, "model_number"));
    EXPECT_FALSE(ReadBoardInfo(nullptr, 8, "model_number"));
}

TEST(OsUtilsBoardInfo, PartitionSwitchModelNeedsTheBootloaderFileAndModel129) {
    struct Case {
        bool bootloader;
        const char* model;  // null: no model file
        bool expected;
    } cases[] = {
        {true, "129\n", true},  {true, "128\n", false}, {false, "129\n", false},
        {true, nullptr, false}, {true, "0129", true},   {true, "1290", false},
    };
    for (const Case& c : cases) {
        SysRoot root;
        if (c.bootloader) root.Put("etc/morvane/talvor/bootloader/bloader_version", "1.0\n");
        if (c.model != nullptr) root.Put("proc/board_info/model_number", c.model);
        EXPECT_EQ(IsPartitionSwitchModel(), c.expected)
            << c.bootloader << " " << (c.model ? c.model : "none");
    }
}

class OsUtilsPartitionSwitch : public testing::Test {
  protected:
    void SetUp() override {
        m_root.Put("etc/morvane/talvor/bootloader/bloader_version", "1.0\n");
        m_root.Put("proc/board_info/model_number", "129\n");
        fs::create_directories(m_root.Path("tmp"));
        fs::create_directories(m_root.Path("etc/morvane/talvor"));
    }
    void InstallScript(int exit_code) {
        const std::string script = "etc/morvane/partition_switch.sh";
        m_root.Put(script, "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" + m_root.Path("switch.log") +
                               "\"\nexit " + std::to_string(exit_code) + "\n");
        chmod(m_root.Path(script).c_str(), 0755);
    }
    std::vector<fs::path> TempFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(m_root.Path("tmp"))) {
            files.push_back(entry.path());
        }
        return files;
    }
    SysRoot m_root;
};

TEST_F(OsUtilsPartitionSwitch, WritesToTmpAndRunsTheScriptWithTheDestination) {
    InstallScript(0);
    const std::string dest = m_root.Path("etc/morvane/talvor/my file; echo x");
    string error;
    EXPECT_TRUE(WriteFile(dest.c_str(), "text\n", error));
    EXPECT_FALSE(fs::exists(dest));
    auto files = TempFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename();
    EXPECT_EQ(name.rfind("my file; echo x.", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("my file; echo x.XXXXXX").size());
    std::ifstream in(files[0]);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "text\n");
    EXPECT_EQ(m_root.Get("switch.log"), dest + "|");
}

TEST_F(OsUtilsPartitionSwitch, ScriptFailureIsReported) {
    InstallScript(2);
    string error;
    EXPECT_FALSE(WriteFile(m_root.Path("etc/morvane/talvor/opts").c_str(), "text\n", error));
    EXPECT_STREQ(error.c_str(), "Shell unable to run partition_switch script");
    fs::remove(m_root.Path("etc/morvane/partition_switch.sh"));
    EXPECT_FALSE(WriteFile(m_root.Path("etc/morvane/talvor/opts").c_str(), "text\n", error));
    EXPECT_STREQ(error.c_str(), "Shell unable to run partition_switch script");
}

TEST_F(OsUtilsPartitionSwitch, OtherModelsWriteInPlace) {
    InstallScript(0);
    m_root.Put("proc/board_info/model_number", "128\n");
    string error;
    EXPECT_TRUE(WriteFile(m_root.Path("etc/morvane/talvor/opts").c_str(), "text\n", error));
    EXPECT_EQ(m_root.Get("etc/morvane/talvor/opts"), "text\n");
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_FALSE(fs::exists(m_root.Path("switch.log")));
}

// ---- Interface counters ----

const char kNetDevHeader[] =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

TEST(OsUtilsPrintNetDevStats, PrintsEveryCompleteLineAndSkipsShortOnes) {
    SysRoot root;
    root.Put("proc/net/dev", std::string(kNetDevHeader) +
                                 "    lo: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
                                 "  bad0: 1 2 3\n"
                                 "eth0:101 102 103 104 105 106 107 108 109 110 111 112 113 114 "
                                 "115 4294967295\n");
    RecordingWritable out;
    EXPECT_TRUE(PrintNetDevStats(out));
    EXPECT_EQ(out.m_text,
              "lo\tRX Bytes: 1 Packets: 2 Errors: 3 Drops: 4\n"
              "\tRX FIFO: 5 Frame: 6 Compressed: 7 Multicast: 8\n"
              "\n"
              "\tTX Bytes: 9 Packets: 10 Errors: 11 Drops: 12\n"
              "\tTX FIFO: 13 Collisions: 14 Carrier: 15 Compressed: 16\n"
              "\n"
              "eth0\tRX Bytes: 101 Packets: 102 Errors: 103 Drops: 104\n"
              "\tRX FIFO: 105 Frame: 106 Compressed: 107 Multicast: 108\n"
              "\n"
              "\tTX Bytes: 109 Packets: 110 Errors: 111 Drops: 112\n"
              "\tTX FIFO: 113 Collisions: 114 Carrier: 115 Compressed: 4294967295\n"
              "\n");
}

TEST(OsUtilsPrintNetDevStats, StopsWithFalseAtALineWithoutColonOrName) {
    SysRoot root;
    RecordingWritable out;
    EXPECT_FALSE(PrintNetDevStats(out));  // no file
    root.Put("proc/net/dev", std::string(kNetDevHeader) +
                                 "lo: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
                                 "garbage line\n"
                                 "eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n");
    EXPECT_FALSE(PrintNetDevStats(out));
    EXPECT_EQ(out.m_text.find("eth0"), std::string::npos);
    EXPECT_EQ(out.m_text.rfind("lo\t", 0), 0u);
    out.m_text.clear();
    root.Put("proc/net/dev", std::string(kNetDevHeader) + "   : 1 2 3\n");
    EXPECT_FALSE(PrintNetDevStats(out));
    root.Put("proc/net/dev", kNetDevHeader);
    EXPECT_TRUE(PrintNetDevStats(out));
    EXPECT_EQ(out.m_text, "");
}

}  // namespace

namespace {

TEST(OsUtilsControlSystemService, RunsOnlyTheTwoServicesAndActionsThroughTheScript) {
    SysRoot root;
    root.Put("sbin/service", "#!/bin/sh\nprintf '%s ' \"$@\" >> \"" + root.Path("service.log") +
                                 "\"\n[ \"$1\" != inet ] || [ \"$2\" != stop ]\n");
    chmod(root.Path("sbin/service").c_str(), 0755);
    struct Case {
        const char* service;
        const char* action;
        bool ok;
        const char* error;
    } cases[] = {
        {"sshd", "start", true, ""},
        {"inet", "start", true, ""},
        {"sshd", "stop", true, ""},
        {"inet", "stop", false, "Failed to execute command /sbin/service inet stop"},
        {"telnetd", "start", false, "Unsupported service: telnetd"},
        {"SSHD", "start", false, "Unsupported service: SSHD"},
        {"sshd", "restart", false, "Unsupported action: restart"},
        {"sshd; reboot", "start", false, "Unsupported service: sshd; reboot"},
    };
    for (const Case& c : cases) {
        string error;
        EXPECT_EQ(ControlSystemService(string(c.service), string(c.action), error), c.ok)
            << c.service << " " << c.action;
        EXPECT_STREQ(error.c_str(), c.error);
    }
    EXPECT_EQ(root.Get("service.log"), "sshd start inet start sshd stop inet stop ");
}

}  // namespace
