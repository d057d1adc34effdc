/*
 * Drives the event registry through its public calls and through the text of its console command.
 * The first test walks a single registry through registering, subscribing and removing, checking
 * return values, counters and the record count on the way, so its statements depend on the ones
 * before them. The other tests share a fixture that fills a registry with known records, and they
 * compare command replies with expected text. A change of column width, spelling or row order in
 * the listings therefore shows up here.
 */
#include "board/event_mgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/device_ids.h"
#include "board/event_codes.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::RecordingWritable;

// Puts the command word in front because Command expects it as argv[0]; an empty list thus still
// gives an argc of 1. The list is taken by value, so the insertion does not reach the caller's
// copy.
std::string Evtmgr(EventMgr& mgr, std::vector<const char*> words) {
    words.insert(words.begin(), "evtmgr");
    RecordingWritable out;
    mgr.Command(out, static_cast<int>(words.size()), words.data());
    return out.Take();
}

const char kHeader[] =
    "Event Id:                                Listener:                 Sender:\n";

TEST(EventMgr, RegistrationAndSubscriptionRules) {
    EventMgr mgr;
    EXPECT_TRUE(mgr.Register(E_Event_SetMgr, DEV_COMMON_FAN));
    EXPECT_FALSE(mgr.Register(E_Event_SetMgr, DEV_COMMON_FAN));
    EXPECT_EQ(mgr.RegistrationFailures(), 1u);
    // Another device may register a code that is already handled; only the same pair of code and
    // handler is refused. The refused call above left no record, hence two records here.
    EXPECT_TRUE(mgr.Register(E_Event_SetMgr, DEV_TX_TXCTRL));
    EXPECT_EQ(mgr.RecordCount(), 2u);

    // Subscriptions go to the handler registered first.
    EXPECT_TRUE(mgr.Subscribe(E_Event_SetMgr, DEV_COMMON_EXT));
    // Check takes the handler before the sender, whereas SubscribeTo takes the sender first. Both
    // are plain integers, so a swap would compile.
    EXPECT_TRUE(mgr.Check(E_Event_SetMgr, DEV_COMMON_FAN, DEV_COMMON_EXT));
    EXPECT_FALSE(mgr.Check(E_Event_SetMgr, DEV_TX_TXCTRL, DEV_COMMON_EXT));
    EXPECT_EQ(mgr.CheckFailures(), 1u);
    EXPECT_FALSE(mgr.Subscribe(E_Event_SetMgr, DEV_COMMON_EXT));  // duplicate
    EXPECT_FALSE(mgr.Subscribe(E_Event_RxOn, DEV_COMMON_EXT));    // nobody handles it
    EXPECT_FALSE(mgr.SubscribeTo(E_Event_RxOn, DEV_COMMON_EXT, 0));
    EXPECT_EQ(mgr.SubscriptionFailures(), 3u);
    EXPECT_TRUE(
        mgr.SubscribeTo(E_Event_RxOn, DEV_COMMON_EXT, DEV_RX1_RXCTRL));  // unregistered is fine
    EXPECT_EQ(mgr.RecordCount(), 4u);

    // Unregistering takes the handler's subscriptions along.
    mgr.Unregister(E_Event_SetMgr, DEV_COMMON_FAN);
    EXPECT_EQ(mgr.RecordCount(), 2u);
    // The same subscription that was refused as a duplicate above is accepted now, because its
    // record went away with the fan's registration.
    EXPECT_TRUE(mgr.Subscribe(E_Event_SetMgr, DEV_COMMON_EXT));  // now to DEV_TX_TXCTRL
    mgr.Unregister(E_Event_SetMgr, DEV_TX_TXCTRL);
    EXPECT_FALSE(mgr.Subscribe(E_Event_SetMgr, DEV_COMMON_EXT));
    mgr.Unsubscribe(E_Event_RxOn, DEV_COMMON_EXT);  // no registered handler: nothing
    EXPECT_EQ(mgr.RecordCount(), 1u);
    mgr.UnsubscribeFrom(E_Event_RxOn, DEV_COMMON_EXT, DEV_RX1_RXCTRL);
    EXPECT_EQ(mgr.RecordCount(), 0u);
    mgr.UnsubscribeFrom(E_Event_RxOn, DEV_COMMON_EXT, DEV_RX1_RXCTRL);  // absent: nothing
}

class EvtmgrCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // The counter is process-wide, so TearDown sets it back to zero; otherwise the 2 would
        // leak into tests that run later.
        g_send_event_failures = 2;
        m_mgr.Register(E_Event_SetMgr, DEV_COMMON_FAN);  // 16
        m_mgr.Register(E_Event_RxOn, DEV_RX1_RXCTRL);    // 12
        m_mgr.Subscribe(E_Event_SetMgr, DEV_COMMON_EXT);
        m_mgr.Register(E_Event_SetMgr, DEV_COMMON_ANTENNA);  // a second handler
        m_mgr.Register(E_Event_SetMgr, DEV_COMMON_ANTENNA);  // refused
    }
    void TearDown() override { g_send_event_failures = 0; }

    EventMgr m_mgr;
};

// In the rows, a registration record has sender 0, which prints as DEV_INVALID; a subscription
// names its sender.
const char kFan[] =
    "(016)E_Event_SetMgr                      (011)DEV_COMMON_FAN       (000)DEV_INVALID         "
    "\n";
const char kExt[] =
    "(016)E_Event_SetMgr                      (011)DEV_COMMON_FAN       (001)DEV_COMMON_EXT      "
    "\n";
const char kAntenna[] =
    "(016)E_Event_SetMgr                      (013)DEV_COMMON_ANTENNA   (000)DEV_INVALID         "
    "\n";
const char kRxOn[] =
    "(012)E_Event_RxOn                        (047)DEV_RX1_RXCTRL       (000)DEV_INVALID         "
    "\n";

// The fixture adds code 16 before code 12. "show" sorts by code, so the row for 12 comes first,
// and rows of equal code keep the order added; "dump" keeps that order throughout.
TEST_F(EvtmgrCommand, ShowListsByCodeAndDumpByOrder) {
    EXPECT_EQ(Evtmgr(m_mgr, {"show"}), std::string(kHeader) + kRxOn + kFan + kExt + kAntenna);
    EXPECT_EQ(Evtmgr(m_mgr, {"dump"}), std::string(kHeader) + kFan + kRxOn + kExt + kAntenna);
    EXPECT_EQ(Evtmgr(m_mgr, {"show", "16"}), std::string(kHeader) + kFan + kExt + kAntenna);
    EXPECT_EQ(Evtmgr(m_mgr, {"show", "9999"}), kHeader);
    // A number too large for 32 bits counts as a code without records, unlike "12x", which gets an
    // error line.
    EXPECT_EQ(Evtmgr(m_mgr, {"show", "99999999999999"}), kHeader);
    EXPECT_EQ(Evtmgr(m_mgr, {"show", "12x"}),
              std::string(kHeader) + "Invalid character after evt_debugmgr show: 12x\n");
}

TEST_F(EvtmgrCommand, Stats) {
    const char kStats[] =
        "No. of Event Registration Failed    = 1\n"
        "No. of Event Subscription Failed    = 0\n"
        "No. of Check Events Failed          = 0\n"
        "No. of Send Events Failed           = 2\n"
        "Total Number of Devices             = 64\n"
        "\n";
    EXPECT_EQ(Evtmgr(m_mgr, {"stats"}), kStats);
    EXPECT_EQ(Evtmgr(m_mgr, {"stats", "more", "words"}), kStats);
}

TEST_F(EvtmgrCommand, RegfailedListsTheUnhandledAndTheTwiceHandled) {
    std::string expected = "Registration has never occured for\n";
    // Builds the first list from the code range itself, so a newly added event code needs no
    // change here unless the fixture registers it.
    for (uint32_t code = 0; code < E_Event_Count; ++code) {
        if (code == E_Event_SetMgr || code == E_Event_RxOn) continue;
        char line[64];
        snprintf(line, sizeof line, "(%03u)%-35s\n", code, GetEventName(code));
        expected += line;
    }
    expected +=
        "\nMultiple Registration has occured for\n"
        "Event Id:                                Listener\n"
        "(016)E_Event_SetMgr                      (011)DEV_COMMON_FAN      \n"
        "(016)E_Event_SetMgr                      (013)DEV_COMMON_ANTENNA  \n"
        "\n";
    std::string got = Evtmgr(m_mgr, {"regfailed"});
    EXPECT_EQ(got, expected);
    // Pins the spacing as literal text, independent of the format string used in the loop, and
    // shows that code 0 is listed too.
    EXPECT_NE(got.find("(000)E_Event_Invalid                    \n(001)E_Event_TxGetAcqAper"),
              std::string::npos);
}

TEST_F(EvtmgrCommand, AnythingElseGivesTheUsage) {
    const char kUsage[] =
        "Usage: evt_debugmgr\n"
        "\t\t\t\t\t\t\t \rstats          shows the stats of Events\n"
        "\t\t\t\t\t\t\t \rshow           shows all the events by the order of events\n"
        "\t\t\t\t\t\t\t \rshow <id no.>  shows specific event\n"
        "\t\t\t\t\t\t\t \rdump           shows all the events by the order of listener\n"
        "\t\t\t\t\t\t\t \rregfailed      shows all the failed registrations\n";
    // The words are case-sensitive, and "dump" and "regfailed" refuse extra words that "stats"
    // ignores.
    for (std::vector<const char*> words : std::vector<std::vector<const char*>>{
             {}, {"Show"}, {"show", "1", "2"}, {"dump", "x"}, {"regfailed", "x"}, {"STATS"}}) {
        EXPECT_EQ(Evtmgr(m_mgr, words), kUsage);
    }
}

}  // namespace
