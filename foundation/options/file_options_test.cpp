#include "foundation/options/file_options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/core/sys_path.h"
#include "foundation/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using Morvane::Testing::ModeOf;
using Morvane::Testing::Names;
using Morvane::Testing::Put;
using Morvane::Testing::Slurp;
using Morvane::Testing::TraceCapture;

ino_t InodeOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

// A fresh directory that also serves as the simulated board root.
class FileOptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/file_options_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        const char* old = getenv(Morvane::kSysRootVariable);
        if (old) m_old_root = old;
        setenv(Morvane::kSysRootVariable, m_dir.c_str(), 1);
        fs::create_directories(m_dir + "/tmp");
    }
    void TearDown() override {
        if (m_old_root) {
            setenv(Morvane::kSysRootVariable, m_old_root->c_str(), 1);
        } else {
            unsetenv(Morvane::kSysRootVariable);
        }
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    std::string Path(const std::string& relative) const { return m_dir + "/" + relative; }

    // The partition-switch model with a stub script that records its argument
    // and the content of the file waiting for it in /tmp.
    void MakeSwitchBoard(const char* model, int exit_code) {
        Put(Path("etc/morvane/talvor/bootloader/bloader_version"), "1.0\n");
        Put(Path("proc/board_info/model_number"), std::string(model) + "\n");
        std::string script = Path("etc/morvane/partition_switch.sh");
        Put(script, "#!/bin/sh\necho \"$@\" > " + Path("switch.args") + "\ncat " + Path("tmp") +
                        "/* > " + Path("switch.content") + "\necho stub says no\nexit " +
                        std::to_string(exit_code) + "\n");
        chmod(script.c_str(), 0755);
    }

    std::string m_dir;
    std::optional<std::string> m_old_root;
};

// The writer's own format, written out by hand.
constexpr const char kCanonical[] =
    "[ALPHA]\n"
    "\tkey = value one\n"
    "\tother = 2\n"
    "\n"
    "[beta]\n"
    "\tz = last\n"
    "\n";

TEST_F(FileOptionsTest, LoadSaveAndReloadAreByteExact) {
    std::string source = Path("talvor.opt");
    Put(source, kCanonical);
    FileOptions options;
    ASSERT_TRUE(options.Load(source.c_str(), false));
    EXPECT_EQ(options.GetError(), nullptr);
    EXPECT_STREQ(options.Path(), source.c_str());
    EXPECT_STREQ(options.GetValue("alpha", "KEY"), "value one");

    std::string copy = Path("copy.opt");
    ASSERT_TRUE(options.Save(copy.c_str()));
    EXPECT_EQ(Slurp(copy), kCanonical);
    EXPECT_EQ(ModeOf(copy), 0600u);

    FileOptions again(copy.c_str(), false);
    EXPECT_EQ(again.GetError(), nullptr);
    ASSERT_TRUE(again.SaveSelf());
    EXPECT_EQ(Slurp(copy), kCanonical);

    // A changed set is rendered in the file format: groups and keys in name order.
    ASSERT_TRUE(again.SetValue("beta", "a", "first"));
    ASSERT_TRUE(again.SaveSelf());
    EXPECT_EQ(Slurp(copy),
              "[ALPHA]\n\tkey = value one\n\tother = 2\n\n[beta]\n\ta = first\n\tz = last\n\n");
    EXPECT_EQ(Names(m_dir), (std::vector<std::string>{"copy.opt", "talvor.opt", "tmp"}));
}

TEST_F(FileOptionsTest, LoadFailuresKeepTheSetAndSetTheErrorText) {
    FileOptions options;
    ASSERT_TRUE(options.Parse("[G]\nk = 1\n", false));

    std::string missing = Path("missing.opt");
    EXPECT_FALSE(options.Load(missing.c_str(), false));
    EXPECT_STREQ(options.GetError(), "Unable to open file.");
    EXPECT_STREQ(options.GetValue("G", "k"), "1");
    EXPECT_STREQ(options.Path(), missing.c_str());

    // A directory opens but cannot be read.
    EXPECT_FALSE(options.Load(m_dir.c_str(), false));
    EXPECT_STREQ(options.GetError(), "Unable to read from file");
    EXPECT_STREQ(options.GetValue("G", "k"), "1");

    EXPECT_FALSE(options.Load(nullptr, false));
    EXPECT_STREQ(options.GetError(), "Invalid parameters");

    if (geteuid() != 0) {
        std::string locked = Path("locked.opt");
        Put(locked, kCanonical);
        chmod(locked.c_str(), 0);
        EXPECT_FALSE(options.Load(locked.c_str(), false));
        EXPECT_STREQ(options.GetError(), "Unable to open file.");
    }

    // A parse failure empties the set.
    std::string bad = Path("bad.opt");
    Put(bad, "[G]\nno assignment here\n");
    EXPECT_FALSE(options.Load(bad.c_str(), false));
    EXPECT_STREQ(options.GetError(), "Line 2: Malformed assignment");
    EXPECT_EQ(options.GroupCount(), 0u);
}

TEST_F(FileOptionsTest, SaveSelfAfterAMissingFileWritesTheRememberedPath) {
    std::string path = Path("new.opt");
    FileOptions options(path.c_str(), false);
    EXPECT_STREQ(options.GetError(), "Unable to open file.");
    EXPECT_FALSE(options.SaveSelf());  // the error is still pending
    options.SetError(nullptr);
    ASSERT_TRUE(options.SetValue("G", "k", "v"));
    ASSERT_TRUE(options.SaveSelf());
    EXPECT_EQ(Slurp(path), "[G]\n\tk = v\n\n");
    EXPECT_FALSE(FileOptions().SaveSelf());
}

TEST_F(FileOptionsTest, APendingErrorIsNeverSaved) {
    std::string path = Path("keep.opt");
    Put(path, "old");
    FileOptions options;
    EXPECT_FALSE(options.Parse("key outside a group\n", false));
    EXPECT_FALSE(options.Save(path.c_str()));
    EXPECT_EQ(Slurp(path), "old");
}

TEST_F(FileOptionsTest, SaveReplacesTheFileWholeThroughARename) {
    std::string path = Path("talvor.opt");
    Put(path, "old content\n");
    chmod(path.c_str(), 0644);
    ino_t old_inode = InodeOf(path);
    // A reader holding the old file keeps seeing the old text: it was never
    // truncated or rewritten.
    int old_fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(old_fd, 0);

    FileOptions options;
    ASSERT_TRUE(options.Parse(kCanonical, false));
    ASSERT_TRUE(options.Save(path.c_str()));

    char buffer[64] = {};
    ASSERT_EQ(pread(old_fd, buffer, sizeof buffer - 1, 0), 12);
    EXPECT_STREQ(buffer, "old content\n");
    close(old_fd);
    EXPECT_NE(InodeOf(path), old_inode);
    EXPECT_EQ(Slurp(path), kCanonical);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(Names(m_dir), (std::vector<std::string>{"talvor.opt", "tmp"}));
}

TEST_F(FileOptionsTest, SaveFailuresLeaveTheOldFileAndNoTemporary) {
    FileOptions options;
    ASSERT_TRUE(options.Parse(kCanonical, false));

    // No such directory, and a directory below a plain file.
    EXPECT_FALSE(options.Save(Path("nodir/x.opt").c_str()));
    EXPECT_STREQ(options.GetError(), "Unable to open");
    options.SetError(nullptr);
    Put(Path("plain"), "p");
    EXPECT_FALSE(options.Save(Path("plain/x.opt").c_str()));
    EXPECT_STREQ(options.GetError(), "Unable to open");
    options.SetError(nullptr);

    // The rename onto a directory fails after the text was written.
    fs::create_directories(Path("occupied/inner"));
    EXPECT_FALSE(options.Save(Path("occupied").c_str()));
    EXPECT_STREQ(options.GetError(), "Unable to write to file");
    options.SetError(nullptr);
    EXPECT_TRUE(fs::is_directory(Path("occupied/inner")));

    if (geteuid() != 0) {
        fs::create_directories(Path("ro"));
        Put(Path("ro/x.opt"), "old");
        chmod(Path("ro").c_str(), 0555);
        EXPECT_FALSE(options.Save(Path("ro/x.opt").c_str()));
        EXPECT_STREQ(options.GetError(), "Unable to open");
        options.SetError(nullptr);
        EXPECT_EQ(Slurp(Path("ro/x.opt")), "old");
        EXPECT_EQ(Names(Path("ro")), (std::vector<std::string>{"x.opt"}));
        chmod(Path("ro").c_str(), 0755);
        fs::remove_all(Path("ro"));
    }
    EXPECT_EQ(Names(m_dir), (std::vector<std::string>{"occupied", "plain", "tmp"}));
    EXPECT_FALSE(options.Save(nullptr));
    EXPECT_STREQ(options.GetError(), "Unable to open");
}

// The step a test fails, and the steps seen on the way.
Morvane::ReplaceStep g_failing_step;
std::vector<Morvane::ReplaceStep> g_seen_steps;
bool FailOneStep(Morvane::ReplaceStep step, const char*) {
    g_seen_steps.push_back(step);
    return step != g_failing_step;
}

TEST_F(FileOptionsTest, ReplacingWritesAndCopiesLeaveTheOldFileWhenAStepFails) {
    using Morvane::ReplaceStep;
    const std::string target = Path("target");
    const std::string source = Path("source");
    Put(source, "the new content");
    ASSERT_TRUE(Morvane::WriteFileReplacing(target.c_str(), "old", 3, 0744));
    EXPECT_EQ(ModeOf(target), 0744u);

    struct Case {
        bool copy;
        ReplaceStep step;
    };
    const Case cases[] = {
        {false, ReplaceStep::kTempOpened},   {false, ReplaceStep::kBeforeSync},
        {false, ReplaceStep::kBeforeRename}, {true, ReplaceStep::kBeforeCopy},
        {true, ReplaceStep::kTempOpened},    {true, ReplaceStep::kDuringCopy},
        {true, ReplaceStep::kBeforeSync},    {true, ReplaceStep::kBeforeRename},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        g_failing_step = c.step;
        Morvane::SetReplaceStepHook(&FailOneStep);
        errno = 0;
        bool ok = c.copy ? Morvane::CopyFileReplacing(source.c_str(), target.c_str(), 0600)
                         : Morvane::WriteFileReplacing(target.c_str(), "new", 3, 0600);
        EXPECT_EQ(errno, EIO);
        Morvane::SetReplaceStepHook(nullptr);
        EXPECT_FALSE(ok);
        EXPECT_EQ(Slurp(target), "old");
        EXPECT_EQ(Names(m_dir), (std::vector<std::string>{"source", "target", "tmp"}));
    }

    g_failing_step = static_cast<ReplaceStep>(0xFF);
    g_seen_steps.clear();
    Morvane::SetReplaceStepHook(&FailOneStep);
    ASSERT_TRUE(Morvane::CopyFileReplacing(source.c_str(), target.c_str(), 0600));
    Morvane::SetReplaceStepHook(nullptr);
    EXPECT_EQ(g_seen_steps,
              (std::vector<ReplaceStep>{ReplaceStep::kBeforeCopy, ReplaceStep::kTempOpened,
                                        ReplaceStep::kDuringCopy, ReplaceStep::kBeforeSync,
                                        ReplaceStep::kBeforeRename}));
    EXPECT_EQ(Slurp(target), "the new content");
    EXPECT_EQ(ModeOf(target), 0600u);
    // A source that cannot be read leaves the target alone.
    EXPECT_FALSE(Morvane::CopyFileReplacing(Path("absent").c_str(), target.c_str(), 0600));
    EXPECT_EQ(Slurp(target), "the new content");
}

TEST_F(FileOptionsTest, PathsBeyondTheBufferAreRefused) {
    FileOptions options;
    ASSERT_TRUE(options.Load((std::string("/") + std::string(126, 'a')).c_str(), false) ==
                false);  // fits, but is absent
    EXPECT_STREQ(options.GetError(), "Unable to open file.");
    EXPECT_EQ(strlen(options.Path()), 127u);

    std::string too_long = "/" + std::string(127, 'a');
    EXPECT_FALSE(options.Load(too_long.c_str(), false));
    EXPECT_STREQ(options.GetError(), "Path too long");
    EXPECT_STREQ(options.Path(), "");
    options.SetError(nullptr);
    EXPECT_FALSE(options.SaveSelf());

    ASSERT_TRUE(options.Parse(kCanonical, false));
    EXPECT_FALSE(options.Save(too_long.c_str()));
    EXPECT_STREQ(options.GetError(), "Path too long");
    options.SetError(nullptr);
    EXPECT_FALSE(options.WriteTextFile(too_long.c_str(), "x"));
    EXPECT_STREQ(options.GetError(), "Path too long");
}

TEST_F(FileOptionsTest, PartitionSwitchModelHandsTheFinishedFileToTheScript) {
    MakeSwitchBoard("129", 0);
    std::string target = Path("etc/morvane/talvor/talvor.opt");
    Put(target, "old\n");
    FileOptions options;
    ASSERT_TRUE(options.Parse(kCanonical, false));
    ASSERT_TRUE(options.Save(target.c_str()));

    EXPECT_EQ(Slurp(Path("switch.args")), target + "\n");
    EXPECT_EQ(Slurp(Path("switch.content")), kCanonical);
    // The script installs; this side leaves the target alone and the finished
    // file in /tmp for the script.
    EXPECT_EQ(Slurp(target), "old\n");
    std::vector<std::string> waiting = Names(Path("tmp"));
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].compare(0, 11, "talvor.opt."), 0) << waiting[0];
    EXPECT_EQ(waiting[0].size(), 17u);  // six random characters
}

TEST_F(FileOptionsTest, PartitionSwitchScriptFailureIsReported) {
    MakeSwitchBoard("129", 3);
    TraceCapture capture;
    FileOptions options;
    ASSERT_TRUE(options.Parse(kCanonical, false));
    EXPECT_FALSE(options.Save(Path("talvor.opt").c_str()));
    EXPECT_STREQ(options.GetError(), "Unable to run partition_switch script");
    std::vector<Morvane::Testing::TraceLine> expected = {
        {0,
         "Fail to run partition_switch script, error: stub says no\n"
         "Shell command exited with code 3\n\n"}};
    EXPECT_EQ(capture.lines(), expected);
    // The file the script did not install is not left in /tmp.
    EXPECT_TRUE(Names(Path("tmp")).empty());

    // A base name that does not fit the temporary template.
    options.SetError(nullptr);
    EXPECT_FALSE(options.Save(Path(std::string(90, 'n')).c_str()));
    EXPECT_STREQ(options.GetError(), "Path too long");
}

TEST_F(FileOptionsTest, OtherModelsWriteInTheTargetDirectory) {
    MakeSwitchBoard("128", 0);
    FileOptions options;
    ASSERT_TRUE(options.Parse(kCanonical, false));
    ASSERT_TRUE(options.Save(Path("talvor.opt").c_str()));
    EXPECT_EQ(Slurp(Path("talvor.opt")), kCanonical);
    EXPECT_FALSE(fs::exists(Path("switch.args")));
}

TEST_F(FileOptionsTest, WriteTextFile) {
    FileOptions options;
    std::string path = Path("text.txt");
    EXPECT_FALSE(options.WriteTextFile(path.c_str(), nullptr));
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(options.WriteTextFile(path.c_str(), "hello\n"));
    EXPECT_EQ(Slurp(path), "hello\n");
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_FALSE(options.WriteTextFile(Path("nodir/x").c_str(), "x"));
    EXPECT_STREQ(options.GetError(), "Unable to open");
}

TEST_F(FileOptionsTest, ListDirectoryAndGlob) {
    Put(Path("g/b.opt"), "");
    Put(Path("g/a.opt"), "");
    Put(Path("g/c.txt"), "");
    Morvane::string listing("before\n");
    ASSERT_TRUE(FileOptions::ListDirectory(Path("g").c_str(), listing));
    std::vector<std::string> lines;
    std::istringstream in(listing.c_str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{".", "..", "a.opt", "b.opt", "before", "c.txt"}));
    EXPECT_FALSE(FileOptions::ListDirectory(Path("none").c_str(), listing));

    Dlist<Morvane::string> found;
    FileOptions::GlobFiles(Path("g/*.opt").c_str(), found);
    std::vector<std::string> paths;
    for (auto* node = found.First(); node; node = found.Next(node))
        paths.push_back(node->m_value.c_str());
    EXPECT_EQ(paths, (std::vector<std::string>{Path("g/a.opt"), Path("g/b.opt")}));
    FileOptions::GlobFiles(Path("g/*.none").c_str(), found);
    EXPECT_EQ(found.Count(), 2u);
}

TEST_F(FileOptionsTest, ConfigFileHelpersWorkInTheConfigurationDirectory) {
    Put(Path("etc/morvane/talvor/short.opt"), "abc");
    Put(Path("etc/morvane/talvor/long.opt"), "a much longer old content");
    ASSERT_TRUE(FileOptions::CopyConfigFile("/short.opt", "/long.opt"));
    EXPECT_EQ(Slurp(Path("etc/morvane/talvor/long.opt")), "abc");
    ASSERT_TRUE(FileOptions::CopyConfigFile("/short.opt", "/fresh.opt"));
    EXPECT_EQ(ModeOf(Path("etc/morvane/talvor/fresh.opt")), 0600u);
    EXPECT_FALSE(FileOptions::CopyConfigFile("/absent.opt", "/other.opt"));
    EXPECT_FALSE(FileOptions::CopyConfigFile("/short.opt", "/nodir/x.opt"));

    Morvane::string text("<");
    ASSERT_TRUE(FileOptions::ReadConfigFile("/short.opt", text));
    EXPECT_STREQ(text.c_str(), "<abc");
    EXPECT_FALSE(FileOptions::ReadConfigFile("/absent.opt", text));
    EXPECT_STREQ(text.c_str(), "<abc");
}

TEST_F(FileOptionsTest, ReadBoardInfoFileChoosesItsDirectoryByName) {
    Put(Path("proc/board_info/model_number"), "129\n");
    Put(Path("etc/morvane/talvor/serial.opt"), "from config");
    Put(Path("proc/board_info/serial.opt"), "wrong place");
    char buffer[16];
    ASSERT_TRUE(ReadBoardInfoFile(buffer, sizeof buffer, "model_number"));
    EXPECT_STREQ(buffer, "129\n");
    ASSERT_TRUE(ReadBoardInfoFile(buffer, sizeof buffer, "serial.opt"));
    EXPECT_STREQ(buffer, "from config");
    ASSERT_TRUE(ReadBoardInfoFile(buffer, 5, "serial.opt"));
    EXPECT_STREQ(buffer, "from");
    EXPECT_FALSE(ReadBoardInfoFile(buffer, sizeof buffer, "absent"));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(ReadBoardInfoFile(buffer, 0, "model_number"));
}

}  // namespace
