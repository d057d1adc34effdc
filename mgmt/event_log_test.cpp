#include "mgmt/event_log.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/core/console_output.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/report_event.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"

namespace {

class EventLogTest : public ::testing::Test {
  protected:
    void SetUp() override { Morvane::SetClock(&m_clock); }
    void TearDown() override { Morvane::ResetTickDefaults(); }

    Morvane::ManualClock m_clock;
};

TEST_F(EventLogTest, StoresCodesIdTimeAndText) {
    EventLog log;
    const uint32_t start = GetTickMs();
    log.PostF(2, 0, 0x1E01E240, "BGP Peers Down on VLAN %d: %s ", 7, "peer");
    m_clock.AdvanceMs(250);
    log.PostF(0, 11, 5, "Scheduling O/S Reboot");

    ASSERT_EQ(log.Records().size(), 2u);
    const EventRecord& first = log.Records()[0];
    EXPECT_EQ(first.m_first_code, 2u);
    EXPECT_EQ(first.m_second_code, 0u);
    EXPECT_EQ(first.m_did, 0x1E01E240u);
    EXPECT_EQ(first.m_time_ms, start);
    EXPECT_STREQ(first.m_text.c_str(), "BGP Peers Down on VLAN 7: peer ");
    const EventRecord& second = log.Records()[1];
    EXPECT_EQ(second.m_time_ms - first.m_time_ms, 250u);
    EXPECT_STREQ(second.m_text.c_str(), "Scheduling O/S Reboot");
}

TEST_F(EventLogTest, TextIsCutAt1024) {
    EventLog log;
    const std::string text(2000, 'z');
    log.PostF(0, 0, 0, "%s", text.c_str());
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(std::string(log.Records()[0].m_text.c_str()), std::string(1024, 'z'));
}

TEST_F(EventLogTest, DisabledDoesNothing) {
    EventLog log(false);
    log.PostF(0, 0, 0, "lost");
    EXPECT_TRUE(log.Records().empty());
    log.SetEnabled(true);
    log.PostF(0, 0, 0, "kept");
    log.SetEnabled(false);
    log.PostF(0, 0, 0, "lost");
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_STREQ(log.Records()[0].m_text.c_str(), "kept");
}

TEST_F(EventLogTest, KeepsTheNewest1000AndCountsTheDropped) {
    EventLog log;
    for (int i = 0; i < 1000; ++i) log.PostF(0, 0, 0, "%d", i);
    EXPECT_EQ(log.Records().size(), 1000u);
    EXPECT_EQ(log.Dropped(), 0u);
    for (int i = 1000; i < 1005; ++i) log.PostF(0, 0, 0, "%d", i);
    ASSERT_EQ(log.Records().size(), 1000u);
    EXPECT_EQ(log.Dropped(), 5u);
    EXPECT_STREQ(log.Records().front().m_text.c_str(), "5");
    EXPECT_STREQ(log.Records().back().m_text.c_str(), "1004");
    log.Clear();
    EXPECT_TRUE(log.Records().empty());
    EXPECT_EQ(log.Dropped(), 0u);
}

class EventReportSinksTest : public EventLogTest {
  protected:
    void SetUp() override {
        EventLogTest::SetUp();
        SetConsoleOutput(&m_console);
        SetLocalNMDID(NMDID(4242, 156u));
    }
    void TearDown() override {
        ResetEventReportDefaults();
        SetConsoleOutput(nullptr);
        SetLocalNMDID(NMDID());
        EventLogTest::TearDown();
    }

    Morvane::Testing::RecordingWritable m_console;
};

TEST_F(EventReportSinksTest, ReportEventReachesTheConsoleAndTheLog) {
    EventLog log;
    InstallEventReportSinks(&log);
    ReportEvent(0, 11, "Scheduling O/S Reboot");
    ReportEvent(4, 0, "%s", std::string(300, 'q').c_str());

    EXPECT_EQ(m_console.m_text, "Scheduling O/S Reboot\r\n" + std::string(255, 'q') + "\r\n");
    ASSERT_EQ(log.Records().size(), 2u);
    EXPECT_EQ(log.Records()[0].m_first_code, 0u);
    EXPECT_EQ(log.Records()[0].m_second_code, 11u);
    EXPECT_EQ(log.Records()[0].m_did, NMDID::Pack(156, 4242));
    EXPECT_EQ(log.Records()[0].m_did, 0x1E001092u);
    EXPECT_STREQ(log.Records()[0].m_text.c_str(), "Scheduling O/S Reboot");
    EXPECT_EQ(log.Records()[1].m_first_code, 4u);
    EXPECT_EQ(log.Records()[1].m_text.Length(), 300u);  // the log formats again
}

TEST_F(EventReportSinksTest, DefaultLogIsTheGlobalOne) {
    GlobalEventLog().Clear();
    InstallEventReportSinks();
    ReportEvent(2, 0, "BGP Peers Down on VLAN %d: %s ", 3, "x");
    ASSERT_EQ(GlobalEventLog().Records().size(), 1u);
    EXPECT_STREQ(GlobalEventLog().Records()[0].m_text.c_str(), "BGP Peers Down on VLAN 3: x ");
    GlobalEventLog().Clear();
}

}  // namespace
