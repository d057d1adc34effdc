#include "foundation/core/report_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/nmdid.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::VFormat;

struct PostedEvent {
    uint32_t first;
    uint32_t second;
    uint32_t did;
    std::string text;
};

std::vector<std::string> g_console;
std::vector<PostedEvent> g_posted;

int RecordConsole(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int RecordConsole(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    g_console.push_back(VFormat(fmt, args));
    va_end(args);
    return static_cast<int>(g_console.back().size());
}

void RecordPost(uint32_t first, uint32_t second, uint32_t did, const char* fmt, va_list args) {
    g_posted.push_back({first, second, did, VFormat(fmt, args)});
}

class ReportEventTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_console.clear();
        g_posted.clear();
        SetEventReportSinks({&RecordConsole, &RecordPost});
        SetLocalNMDID(NMDID(123456, 156u));
    }
    void TearDown() override {
        ResetEventReportDefaults();
        SetLocalNMDID(NMDID());
    }
};

TEST_F(ReportEventTest, WritesTheConsoleAndPostsWithTheLocalId) {
    ReportEvent(2, 0, "BGP Peers Down on VLAN %d: %s ", 7, "10.0.0.1");
    ASSERT_EQ(g_console.size(), 2u);
    EXPECT_EQ(g_console[0], "BGP Peers Down on VLAN 7: 10.0.0.1 ");
    EXPECT_EQ(g_console[1], "\r\n");
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].first, 2u);
    EXPECT_EQ(g_posted[0].second, 0u);
    EXPECT_EQ(g_posted[0].did, 0x1E01E240u);
    EXPECT_EQ(g_posted[0].text, "BGP Peers Down on VLAN 7: 10.0.0.1 ");
}

TEST_F(ReportEventTest, AnEventAboutAPeerCarriesThePeersId) {
    ReportEvent(29, 1, 0x01000020u, "certificate will expire on %s\n", "Jan  1 00:00:00 2030 GMT");
    ASSERT_EQ(g_console.size(), 2u);
    EXPECT_EQ(g_console[0], "certificate will expire on Jan  1 00:00:00 2030 GMT\n");
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].first, 29u);
    EXPECT_EQ(g_posted[0].second, 1u);
    EXPECT_EQ(g_posted[0].did, 0x01000020u);
    EXPECT_EQ(g_posted[0].text, "certificate will expire on Jan  1 00:00:00 2030 GMT\n");
}

TEST_F(ReportEventTest, ConsoleTextIsCutAt255AndTheLogFormatsAgain) {
    const std::string text(300, 'x');
    ReportEvent(0, 11, "%s", text.c_str());
    ASSERT_EQ(g_console.size(), 2u);
    EXPECT_EQ(g_console[0], std::string(255, 'x'));
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].text, text);  // the log applies its own limit

    g_console.clear();
    ReportEvent(0, 0, "%s", std::string(255, 'y').c_str());
    EXPECT_EQ(g_console[0], std::string(255, 'y'));
}

TEST_F(ReportEventTest, PercentInTheTextReachesTheConsoleAsItIs) {
    ReportEvent(0, 0, "load %s", "100%d");
    EXPECT_EQ(g_console[0], "load 100%d");
}

TEST_F(ReportEventTest, DefaultGoesToTheTraceOutput) {
    ResetEventReportDefaults();
    Morvane::Testing::TraceCapture capture;
    ReportEvent(0, 11, "Scheduling O/S Reboot");
    EXPECT_EQ(capture.text(), "Scheduling O/S Reboot\r\n");
    EXPECT_TRUE(g_posted.empty());
}

}  // namespace
