#include "foundation/core/xassert.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using Velquor::XAssert::AssertHandler;
using Velquor::XAssert::AssertInfo;

struct Seen {
    std::string expression, file, message;
    int line = -1;
    bool message_null = true;
};
std::vector<Seen> g_seen;

void Record(const AssertInfo& info) {
    Seen s;
    s.expression = info.expression ? info.expression : "(null)";
    s.file = info.file ? info.file : "(null)";
    s.line = info.line;
    s.message_null = info.message == nullptr;
    s.message = info.message ? info.message : "";
    g_seen.push_back(s);
}

class XAssertTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen.clear();
        AssertHandler::Set(&Record);
    }
    void TearDown() override { AssertHandler::Set(nullptr); }
};

TEST_F(XAssertTest, EveryFormReachesTheInstalledHandler) {
    Velquor::XAssert::Fail("a && b", "ini.cpp", 42);
    Velquor::XAssert::Fail("x", "f.cpp", 7, "value %d");
    static const AssertInfo kFormatted{"p", "g.cpp", 9, "value %d of %s"};
    Velquor::XAssert::Fail(kFormatted, 17, "keys");
    static const AssertInfo kPlain{"q", nullptr, 3, nullptr};
    Velquor::XAssert::Fail(kPlain, 99);
    Velquor::XAssert::Fail();
    ASSERT_EQ(g_seen.size(), 5u);
    EXPECT_EQ(g_seen[0].expression, "a && b");
    EXPECT_EQ(g_seen[0].file, "ini.cpp");
    EXPECT_EQ(g_seen[0].line, 42);
    EXPECT_TRUE(g_seen[0].message_null);
    // The four-text form hands the message over unformatted.
    EXPECT_EQ(g_seen[1].message, "value %d");
    EXPECT_EQ(g_seen[2].message, "value 17 of keys");
    EXPECT_EQ(g_seen[2].file, "g.cpp");
    EXPECT_TRUE(g_seen[3].message_null);
    EXPECT_EQ(g_seen[3].file, "(null)");
    EXPECT_EQ(g_seen[4].expression, "(null)");
    EXPECT_EQ(g_seen[4].line, 0);
}

TEST_F(XAssertTest, FormattedMessageIsCutAt255Characters) {
    static const AssertInfo kLong{"e", "f", 1, "%s"};
    std::string text(400, 'z');
    Velquor::XAssert::Fail(kLong, text.c_str());
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, std::string(255, 'z'));
}

TEST_F(XAssertTest, NullRestoresTheDefault) {
    AssertHandler::Set(nullptr);
    EXPECT_EQ(AssertHandler::Get(), &AssertHandler::DefaultHandler);
}

// Runs the default handler in a child; its standard output and how it ended.
std::pair<std::string, int> RunDefault(const AssertInfo& info) {
    int fds[2];
    if (pipe(fds) != 0) return {"pipe", 0};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 2);
        AssertHandler::DefaultHandler(info);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {out, status};
}

TEST(XAssertDefault, PrintsTheRecordAndAborts) {
    struct Case {
        AssertInfo info;
        const char* out;
    };
    const Case cases[] = {
        {{"a && b", nullptr, 0, nullptr}, "'a && b' \n"},
        {{nullptr, nullptr, 0, nullptr}, "\n"},
        {{"k", "ini.cpp", 12, "both keys"}, "ini.cpp(12): Assert Failure: 'k' both keys\n"},
    };
    for (const Case& c : cases) {
        auto [out, status] = RunDefault(c.info);
        EXPECT_EQ(out, c.out);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << c.out;
    }
}

}  // namespace
