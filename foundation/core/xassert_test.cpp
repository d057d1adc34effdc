/*
 * Tests the assertion hook in two ways. The fixture installs a recording handler that returns, so
 * one test can fail several checks and then inspect what arrived. The default handler ends its
 * process, so it runs in a forked child whose two output streams are captured through pipes and
 * whose exit status is examined.
 */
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

// Owns copies of the texts, since a formatted message lives in a stack buffer that is gone once
// Fail returns. The separate flag keeps a null message apart from an empty one.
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
        // The records are global, so those of an earlier test must go before indexes and counts
        // mean anything.
        g_seen.clear();
        AssertHandler::Set(&Record);
    }
    // Puts the default back, so later tests outside the fixture do not record by accident.
    void TearDown() override { AssertHandler::Set(nullptr); }
};

TEST_F(XAssertTest, EveryFormReachesTheInstalledHandler) {
    Velquor::XAssert::Fail("a && b", "ini.cpp", 42);
    Velquor::XAssert::Fail("x", "f.cpp", 7, "value %d");
    static const AssertInfo kFormatted{"p", "g.cpp", 9, "value %d of %s"};
    Velquor::XAssert::Fail(kFormatted, 17, "keys");
    static const AssertInfo kPlain{"q", nullptr, 3, nullptr};
    // With a null message there is nothing to format: the 99 is dropped and the plain form runs.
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
    // The buffer has 256 bytes and snprintf keeps one for the terminator, so 255 of the 400
    // characters arrive.
    Velquor::XAssert::Fail(kLong, text.c_str());
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, std::string(255, 'z'));
}

TEST_F(XAssertTest, NullRestoresTheDefault) {
    AssertHandler::Set(nullptr);
    EXPECT_EQ(AssertHandler::Get(), &AssertHandler::DefaultHandler);
}

struct Ended {
    std::string out, err;
    int status = 0;
};

// Reads until end of file, which comes only when every write end of the pipe is closed, and then
// closes fd.
std::string ReadAll(int fd) {
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Runs the default handler in a child: its standard output and error and how
// it ended.
Ended RunDefault(const AssertInfo& info) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {"pipe", "", 0};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        // Does not return, so the child cannot run on into the parent's part below.
        AssertHandler::DefaultHandler(info);
    }
    // The parent must drop its own write ends, or ReadAll would wait forever for an end of file.
    close(out[1]);
    close(err[1]);
    Ended ended;
    // Standard output is drained first, so what the child meanwhile writes to standard error has
    // to fit in the pipe.
    ended.out = ReadAll(out[0]);
    ended.err = ReadAll(err[0]);
    // Collects the child and its status, which the caller decodes with the wait macros.
    waitpid(pid, &ended.status, 0);
    return ended;
}

TEST(XAssertDefault, PrintsTheRecordThenTheAssertionLineAndAborts) {
    struct Case {
        AssertInfo info;
        const char* out;
    };
    // Absent parts leave no trace but the newline, and a negative line number is printed as
    // signed.
    const Case cases[] = {
        {{"a && b", nullptr, 0, nullptr}, "'a && b' \n"},
        {{nullptr, nullptr, 0, nullptr}, "\n"},
        {{"k", "ini.cpp", 12, "both keys"}, "ini.cpp(12): Assert Failure: 'k' both keys\n"},
        {{nullptr, "f.cpp", -3, nullptr}, "f.cpp(-3): Assert Failure: \n"},
    };
    for (const Case& c : cases) {
        Ended ended = RunDefault(c.info);
        EXPECT_EQ(ended.out, c.out);
        // The standard library's form: "<program>: <file>:<line>: <function>:
        // Assertion `false' failed."
        EXPECT_NE(ended.err.find("xassert.cpp:"), std::string::npos) << ended.err;
        EXPECT_NE(ended.err.find("DefaultHandler"), std::string::npos) << ended.err;
        EXPECT_NE(ended.err.find(": Assertion `false' failed.\n"), std::string::npos) << ended.err;
        // Death by SIGABRT is required; an ordinary exit, whatever its code, does not pass.
        EXPECT_TRUE(WIFSIGNALED(ended.status) && WTERMSIG(ended.status) == SIGABRT) << c.out;
    }
}

}  // namespace
