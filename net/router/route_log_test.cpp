#include "net/router/route_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"
#include "net/router/route.h"
#include "net/router/route_table.h"
#include "net/router/router_interface.h"

namespace {

using Morvane::Router::Interface;
using Morvane::Router::Route;
using Morvane::Router::SlowTable;
using Morvane::Router::Log::History;
using Morvane::Router::Log::Instance;
using Morvane::Router::Log::ReasonText;
using Morvane::Testing::RecordingWritable;
namespace Log = Morvane::Router::Log;

// 10.1.0.0/16 via 192.168.1.254.
struct TestRoute : Route {
    explicit TestRoute(Interface* iface) : Route(iface) {
        SetNetwork(0x0A010000u);
        SetNetmask(0xFFFF0000u);
        SetGateway(0xC0A801FEu);
    }
};

// The clock at tick 0 while a test runs.
class RouteLog : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::ResetTickDefaults();
        Morvane::SetClock(&m_clock);
        AdjustTickOffset(0);
    }
    void TearDown() override { Morvane::ResetTickDefaults(); }

    Morvane::ManualClock m_clock;
    Interface m_eth0{"eth0", 1};
};

TEST(RouteLogReason, NamesTheThreeCausesAndNothingElse) {
    struct Case {
        uint8_t code;
        const char* text;
    };
    const Case cases[] = {{1, "Config"},         {2, "RIP"},
                          {3, "Timeout"},        {0, "Unknown Reason"},
                          {4, "Unknown Reason"}, {255, "Unknown Reason"}};
    for (const Case& c : cases) EXPECT_STREQ(ReasonText(c.code), c.text) << int(c.code);
}

TEST_F(RouteLog, ARecordCopiesTheRouteAndNamesItsInterface) {
    Interface unnamed(nullptr, 1);
    struct Case {
        Interface* iface;
        const char* name;
    };
    const Case cases[] = {{&m_eth0, "eth0"}, {nullptr, "X"}, {&unnamed, "NULL"}};
    for (const Case& c : cases) {
        TestRoute route(c.iface);
        const Instance record(route, true, Log::kRip, 77);
        EXPECT_EQ(record.GetNetwork(), IpAddr(0x0A010000u));
        EXPECT_EQ(record.GetNetmask(), IpAddr(0xFFFF0000u));
        EXPECT_EQ(record.GetGateway(), IpAddr(0xC0A801FEu));
        EXPECT_STREQ(record.GetInterfaceName(), c.name);
        EXPECT_TRUE(record.IsAdded());
        EXPECT_EQ(record.GetReason(), Log::kRip);
        EXPECT_EQ(record.GetTime(), 77u);
    }

    // The record keeps its own copy of the name.
    TestRoute route(&m_eth0);
    const Instance record(route, false, Log::kConfig, 0);
    m_eth0.SetName("ixp0");
    EXPECT_STREQ(record.GetInterfaceName(), "eth0");
    EXPECT_FALSE(record.IsAdded());
}

TEST_F(RouteLog, PrintsTheTimeOfDayOfTheTickWithTheFieldsPadded) {
    History history;
    Interface unnamed("", 1);
    TestRoute via_eth0(&m_eth0), orphan(nullptr), via_unnamed(&unnamed);
    history.Add(new Instance(via_eth0, true, Log::kConfig, 3723004));
    // The tick wraps a day: only the time of day is shown.
    history.Add(new Instance(orphan, false, Log::kTimeout, 86400000u + 5));
    history.Add(new Instance(via_unnamed, true, 9, 0xFFFFFFFFu));

    RecordingWritable out;
    history.Print(&out);
    EXPECT_EQ(out.m_text,
              "[01:02:03:004] 10.1.0.0         255.255.0.0      192.168.1.254    eth0       "
              "Add by Config\n"
              "[00:00:00:005] 10.1.0.0         255.255.0.0      192.168.1.254    X          "
              "Del by Timeout\n"
              "[17:02:47:295] 10.1.0.0         255.255.0.0      192.168.1.254    NULL       "
              "Add by Unknown Reason\n"
              "\r\n3 records\r\n");
    history.Print(nullptr);  // nothing to write to: nothing happens
}

TEST_F(RouteLog, TheTableStampsRecordsWithTheTickOnlyWhileItsLogIsOn) {
    SlowTable table;
    TestRoute route(&m_eth0);

    // Off from the start: nothing is kept, only the count is printed.
    table.SetLogEnabled(false);
    EXPECT_FALSE(table.IsLogEnabled());
    table.Log(route, true, Log::kConfig);
    table.Log(route, false, Log::kConfig);
    EXPECT_EQ(table.GetLog().Count(), 0u);
    RecordingWritable out;
    table.PrintLog(&out);
    EXPECT_EQ(out.Take(), "\r\n0 records\r\n");

    table.SetLogEnabled(true);
    m_clock.AdvanceMs(3723004);
    table.Log(route, true, Log::kRip);
    ASSERT_EQ(table.GetLog().Count(), 1u);
    EXPECT_EQ(table.GetLog().Newest()->GetTime(), 3723004u);

    // Switching off keeps what was logged.
    table.SetLogEnabled(false);
    table.Log(route, false, Log::kConfig);
    table.PrintLog(&out);
    EXPECT_EQ(out.Take(),
              "[01:02:03:004] 10.1.0.0         255.255.0.0      192.168.1.254    eth0       "
              "Add by RIP\n\r\n1 records\r\n");
    table.PrintLog(nullptr);

    table.ClearLog();
    EXPECT_EQ(table.GetLog().Count(), 0u);
    EXPECT_EQ(table.GetLog().Oldest(), nullptr);
    EXPECT_EQ(table.GetLog().Newest(), nullptr);
}

// Records told apart by their time stamp.
class FullHistory : public RouteLog {
  protected:
    void Add(uint8_t reason, uint32_t id) {
        TestRoute route(&m_eth0);
        m_history.Add(new Instance(route, true, reason, id));
    }
    // Fills up to the limit with the given reasons first, then "RIP".
    void Fill(const std::vector<uint8_t>& front) {
        uint32_t id = 0;
        for (uint8_t reason : front) Add(reason, id++);
        while (m_history.Count() < History::kMaxRecords) Add(Log::kRip, id++);
    }
    // (time stamp, reason text) of every record, oldest first, read back
    // from the printed lines.
    std::vector<std::pair<uint32_t, std::string>> Records() {
        RecordingWritable out;
        m_history.Print(&out);
        std::vector<std::pair<uint32_t, std::string>> records;
        size_t at = 0;
        for (size_t end; (end = out.m_text.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = out.m_text.substr(at, end - at);
            unsigned h, m, sec, ms;
            if (sscanf(line.c_str(), "[%u:%u:%u:%u]", &h, &m, &sec, &ms) != 4) continue;
            records.emplace_back(((h * 60 + m) * 60 + sec) * 1000 + ms,
                                 line.substr(line.rfind(" by ") + 4));
        }
        return records;
    }

    History m_history;
};

TEST_F(FullHistory, EvictsTheOldestRecordThatIsNotConfig) {
    Fill({Log::kConfig, Log::kConfig, Log::kConfig});
    ASSERT_EQ(m_history.Count(), 10000u);

    Add(Log::kTimeout, 10000);
    EXPECT_EQ(m_history.Count(), 10000u);
    EXPECT_EQ(m_history.Oldest()->GetTime(), 0u);
    EXPECT_EQ(m_history.Newest()->GetTime(), 10000u);

    // The three "Config" records stay in front; the fourth oldest (id 3) went.
    const auto records = Records();
    ASSERT_EQ(records.size(), 10000u);
    const std::vector<std::pair<uint32_t, std::string>> front(records.begin(), records.begin() + 4);
    EXPECT_EQ(front, (std::vector<std::pair<uint32_t, std::string>>{
                         {0, "Config"}, {1, "Config"}, {2, "Config"}, {4, "RIP"}}));
    EXPECT_EQ(records.back(), (std::pair<uint32_t, std::string>{10000, "Timeout"}));

    // The next change takes the next one behind them.
    Add(Log::kRip, 10001);
    EXPECT_EQ(Records()[3].first, 5u);
}

TEST_F(FullHistory, TheCursorSkipsConfigRecordsMetLaterToo) {
    // C R C R C ...: every eviction steps over one more "Config" record.
    std::vector<uint8_t> front;
    for (int i = 0; i < 10; ++i) {
        front.push_back(Log::kConfig);
        front.push_back(Log::kRip);
    }
    Fill(front);
    for (uint32_t i = 0; i < 10; ++i) Add(Log::kTimeout, 20000 + i);
    EXPECT_EQ(m_history.Count(), 10000u);

    // The ten "Config" records (even ids) are now the ten oldest, in order,
    // and the oldest "RIP" record left is the first one of the plain fill.
    const auto records = Records();
    ASSERT_EQ(records.size(), 10000u);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(records[i], (std::pair<uint32_t, std::string>{2 * i, "Config"})) << i;
    EXPECT_EQ(records[10], (std::pair<uint32_t, std::string>{20, "RIP"}));
    EXPECT_EQ(records.back(), (std::pair<uint32_t, std::string>{20009, "Timeout"}));
}

TEST_F(FullHistory, FullOfConfigDropsNewRecordsUntilCleared) {
    std::vector<uint8_t> all_config(History::kMaxRecords, Log::kConfig);
    Fill(all_config);
    Add(Log::kTimeout, 50000);
    EXPECT_EQ(m_history.Count(), 10000u);
    EXPECT_EQ(m_history.Newest()->GetTime(), 9999u);
    EXPECT_EQ(m_history.Newest()->GetReason(), Log::kConfig);
    // A further "Config" record is lost the same way.
    Add(Log::kConfig, 50001);
    EXPECT_EQ(m_history.Newest()->GetTime(), 9999u);

    // Cleared, the cursor goes too: a new full history evicts from its front.
    m_history.Clear();
    EXPECT_EQ(m_history.Count(), 0u);
    Fill({});
    Add(Log::kRip, 60000);
    EXPECT_EQ(m_history.Count(), 10000u);
    EXPECT_EQ(m_history.Oldest()->GetTime(), 1u);
    EXPECT_EQ(m_history.Newest()->GetTime(), 60000u);
}

}  // namespace
