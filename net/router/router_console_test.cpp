/*
 * Runs console lines against a real routing core and compares the answer text exactly. The fixture
 * fills VLAN 1 and VLAN 2 through its own interfaces, so its tests start from the same state.
 * Check hands a line to Run, which splits it into words, calls IpCommand with a recording session
 * and returns the recorded text. Lines of one test share the core, so a later line sees what
 * earlier ones changed, and their order matters. Some tests then read the stored route, table or
 * layer directly.
 */
#include "net/router/router_console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"
#include "net/router/fast_table.h"
#include "net/router/route_table.h"
#include "net/router/router_core.h"
#include "net/router/router_interface.h"
#include "net/router/router_layer.h"
#include "net/router/vlan_table.h"

namespace {

using namespace Morvane::Router;

using Manager = Morvane::Testing::TestTimerManager;

using Screen = Morvane::Testing::RecordingWritable;

IpAddr Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return IpAddr(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
                  static_cast<uint32_t>(c) << 8 | d);
}

// The kind of the next table made, and whether the factory fails.
enum class Kind { kSlow, kFast, kNone };
// Read by MakeTable when a VLAN gets its table with its first route, not when the table set is
// built. It is global because the factory takes no argument; the fixture sets it to kSlow for each
// test.
Kind g_next_kind = Kind::kSlow;

Table* MakeTable() {
    Table* table = nullptr;
    if (g_next_kind == Kind::kSlow) table = new SlowTable();
    if (g_next_kind == Kind::kFast) table = new FastTable(FastTable::kRootBit, nullptr);
    // As the stack's factory makes them by default.
    if (table) table->SetLogEnabled(false);
    return table;
}

const char kUsage[] =
    "USAGE: ip\r\n\tinterfaces\r\n\t[<vid>] table [size]\r\n\tlookup <ip>...\r\n\t[<vid>] add "
    "<addr> <mask> <gate> <if> [<metric>]\r\n\t[<vid>] del <addr> <mask> <gate> [<if>]\r\n\t<if> "
    "{stats|params}\r\n\t<vid> {log|mode|trie}\r\n";
const char kTableHeader[] =
    "VLAN Network         Netmask         Nexthop         Interface Cost TTL Flags\r\n";
const char kVlan1Routes[] =
    "   1 10.0.0.0        255.0.0.0       0.0.0.0         eth0         2 N/A (A+)\r\n"
    "   1 0.0.0.0         0.0.0.0         10.0.0.1        sat0         3 N/A (S-)\r\n"
    "   1 192.168.5.0     255.255.255.0   10.0.0.9        eth0         4 170 (D+)\r\n"
    "   1 172.16.0.0      255.255.0.0     10.0.0.7        eth0        17 5   (S+)\r\n"
    "   1 10.2.0.0        255.255.0.0     10.0.0.8        eth0         3 -3  (M-)\r\n"
    "   1 10.3.0.0        255.255.0.0     0.0.0.0         NULL         4 0   (S+)\r\n"
    "   1 10.4.0.0        255.255.0.0     0.0.0.0         <NULL>       5 N/A (S-)\r\n";
const char kVlan2Routes[] =
    "   2 10.0.0.0        255.0.0.0       0.0.0.0         eth0         2 N/A (A+)\r\n";
const char kSizeHeader[] = "VLAN   Dynamic Static   Reachable Unreachable   Total\r\n";
const char kLogUsage[] = "ip <vid> log {dump|on|off|status|clear}\r\n";
const char kNoVlan[] = "No vlan with this id available\r\n";
const char kBadVid[] = "VLan ID should be within 1 and 4095\n";

// VLAN 1 in a list table with one route of each kind of line, VLAN 2 in a trie.
class IpConsole : public ::testing::Test {
  protected:
    // Members are built in declaration order: the core needs the table set, and the two layers
    // need the core.
    IpConsole()
        : timers(),
          vlans(&MakeTable),
          core(&vlans),
          eth0(&core, nullptr, "eth0"),
          sat0(&core, nullptr, "sat0"),
          unnamed("", 10) {
        vlans.SetManager(&timers);
        // Only eth0 is activated. sat0 stays down and makes its routes unusable, while the forced
        // interface counts as up without being active.
        eth0.SetActive(true);
        sat0.SetMetric(2);
        unnamed.SetForced(true);
        g_next_kind = Kind::kSlow;
        Add(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "A");
        Add(1, IpAddr(), IpAddr(), Ip(10, 0, 0, 1), &sat0, 1, 0, "S");
        Add(1, Ip(192, 168, 5, 0), Ip(255, 255, 255, 0), Ip(10, 0, 0, 9), &eth0, 3, 170, "D");
        // Static, but unreachable: its age is shown.
        Add(1, Ip(172, 16, 0, 0), Ip(255, 255, 0, 0), Ip(10, 0, 0, 7), &eth0, 16, 5, "S");
        Add(1, Ip(10, 2, 0, 0), Ip(255, 255, 0, 0), Ip(10, 0, 0, 8), &eth0, 2, -3, "M");
        // 250 + 10 is 4 in eight bits; metric 250 is unreachable, so its age shows.
        Add(1, Ip(10, 3, 0, 0), Ip(255, 255, 0, 0), IpAddr(), &unnamed, 250, 0, "S");
        Add(1, Ip(10, 4, 0, 0), Ip(255, 255, 0, 0), IpAddr(), nullptr, 5, 0, "S");
        g_next_kind = Kind::kFast;
        Add(2, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "A");
        g_next_kind = Kind::kSlow;
    }

    // The assertion needs a function returning void, which a constructor is not, so the
    // constructor adds its routes through this. A failure ends this call only; the caller goes on.
    void Add(uint16_t vid, IpAddr network, IpAddr netmask, IpAddr gateway, Interface* iface,
             uint8_t metric, int32_t age, const char* source) {
        ASSERT_TRUE(core.AddRoute(vid, network, netmask, gateway, iface, metric, age, source));
    }

    // The command line split at blanks, as the console hands it over.
    std::string Run(const std::string& line) {
        // argv holds pointers into these strings, so all words are collected first: a vector that
        // grows may move its strings and leave earlier c_str() results dangling.
        std::vector<std::string> words;
        std::istringstream in(line);
        for (std::string word; in >> word;) words.push_back(word);
        std::vector<const char*> argv;
        for (const std::string& word : words) argv.push_back(word.c_str());
        argv.push_back(nullptr);
        Screen screen;
        EXPECT_EQ(IpCommand(&core, &screen, static_cast<int>(words.size()), argv.data()), 0);
        return screen.m_text;
    }

    struct Case {
        const char* line;
        std::string expected;
    };
    // A mismatch does not stop the run; the cases after it go on with the state left behind.
    void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.expected) << c.line;
    }

    // Declared before the table set that is given its address, and so destroyed after it.
    Manager timers;
    VLANTable vlans;
    Core core;
    Layer eth0;
    Layer sat0;
    Interface unnamed;
};

// Words are counted before the id is judged: "ip 0" gives the usage, "ip 0 table" the range
// message. The range is then checked before the command word matters, so "ip 0 interfaces" is
// refused for its id. The id of twenty nines exceeds 64 bits and must still get the range message,
// not wrap round to a valid VLAN.
TEST_F(IpConsole, UsageAndVlanIds) {
    Check({
        {"ip", kUsage},
        {"ip help", kUsage},
        {"ip tables", kUsage},
        // Words are compared exactly.
        {"ip Table", kUsage},
        // A VLAN id needs a command word behind it.
        {"ip 3", kUsage},
        {"ip 0", kUsage},
        {"ip 0 table", kBadVid},
        {"ip 4096 table", kBadVid},
        {"ip 99999999999999999999 add 10.0.0.0 255.0.0.0 0.0.0.0 eth0", kBadVid},
        {"ip 0 interfaces", kBadVid},
        // Not only digits: not a VLAN id but an unknown word.
        {"ip 1x table", kUsage},
        {"ip -1 table", kUsage},
    });
    // The help request of the console.
    Screen screen;
    // With argc negative argv may be null, so the handler must test argc before it touches a word.
    EXPECT_EQ(IpCommand(&core, &screen, -1, nullptr), 0);
    EXPECT_EQ(screen.m_text, kUsage);
}

// Interfaces appear in the order the fixture builds them, with their own cost and no route metric
// added.
TEST_F(IpConsole, Interfaces) {
    Check({
        {"ip interfaces",
         "Interface Cost State\r\n"
         "eth0         1 Up\r\n"
         "sat0         2 Down\r\n"
         "NULL        10 Up\r\n"},
    });
}

TEST_F(IpConsole, Tables) {
    Check({
        {"ip table", std::string(kTableHeader) + kVlan1Routes + kVlan2Routes},
        {"ip 1 table", std::string(kTableHeader) + kVlan1Routes},
        {"ip 2 table", std::string(kTableHeader) + kVlan2Routes},
        {"ip 3 table", kTableHeader},
        {"ip table size", std::string(kSizeHeader) +
                              "   1         2      5           2           5       7\r\n"
                              "   2         0      1           1           0       1\r\n"
                              "Total        2      6           3           5       8\r\n"},
        {"ip 2 table size",
         std::string(kSizeHeader) + "   2         0      1           1           0       1\r\n"},
        {"ip 3 table size", kSizeHeader},
        {"ip table sizes", kUsage},
        {"ip table size 1", kUsage},
    });

    // VLAN 0 is shown by the walk of all VLANs only, before the others.
    Add(0, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "A");
    Check({
        {"ip table",
         std::string(kTableHeader) +
             "   0 10.0.0.0        255.0.0.0       0.0.0.0         eth0         2 N/A (A+)\r\n" +
             kVlan1Routes + kVlan2Routes},
    });
}

TEST_F(IpConsole, Lookup) {
    Check({
        {"ip lookup 224.1.2.3 255.255.255.255 10.1.2.3 10.2.0.1 192.168.5.20 10.3.0.1 "
         "172.16.1.1 11.0.0.1 foo 10.1.2",
         "Destination     Interface Next Hop       \r\n"
         "224.1.2.3       Multicast 224.0.0.0      \r\n"
         "255.255.255.255 Broadcast 255.255.255.255\r\n"
         "10.1.2.3        eth0      10.1.2.3       \r\n"
         // 10.2.0.0/16 has expired: the /8 answers.
         "10.2.0.1        eth0      10.2.0.1       \r\n"
         "192.168.5.20    eth0      10.0.0.9       \r\n"
         "10.3.0.1        NULL      10.3.0.1       \r\n"
         "172.16.1.1      eth0      10.0.0.7       \r\n"
         // Only the default route through the interface that is down.
         "11.0.0.1        No Route!\r\n"
         "foo - Invalid Address!\r\n"
         "10.1.2 - Invalid Address!\r\n"},
        // Always VLAN 1.
        {"ip 2 lookup 192.168.5.20",
         "Destination     Interface Next Hop       \r\n192.168.5.20    eth0      10.0.0.9       "
         "\r\n"},
        {"ip lookup", kUsage},
    });
}

// Without a VLAN id the route goes to VLAN 1. VLAN 3 has no table before its add, which makes one
// on the way.
TEST_F(IpConsole, AddInstallsStaticRoutesOfMetric1) {
    const char added[] =
        "   1 10.9.0.0        255.255.0.0     10.0.0.5        eth0         2 N/A (S+)\r\n";
    Check({
        // The metric word is not read; the interface is found whatever its case.
        {"ip add 10.9.0.0 255.255.0.0 10.0.0.5 ETH0 7", ""},
        {"ip 1 table", std::string(kTableHeader) + kVlan1Routes + added},
        {"ip 3 add 10.9.0.0 255.255.0.0 10.0.0.5 sat0", ""},
        {"ip 3 table", std::string(kTableHeader) +
                           "   3 10.9.0.0        255.255.0.0     10.0.0.5        sat0         3 "
                           "N/A (S-)\r\n"},
        {"ip add 10.9.0 255.255.0.0 10.0.0.5 eth0", "Invalid Address '10.9.0'\r\n"},
        {"ip add 10.9.0.0 mask 10.0.0.5 eth0", "Invalid Mask 'mask'\r\n"},
        {"ip add 10.9.0.0 255.255.0.0 gw eth0", "Invalid Gateway 'gw'\r\n"},
        // The first word that fails is the one reported.
        {"ip add a b c eth0", "Invalid Address 'a'\r\n"},
        {"ip add 10.9.0.0 255.255.0.0 10.0.0.5 wlan0", "Unknown Interface 'wlan0'\r\n"},
        {"ip add 10.9.0.0 255.255.0.0 10.0.0.5", kUsage},
        {"ip 4 add", kUsage},
    });
    Route* route = core.FindRoute(1, Ip(10, 9, 0, 0), Ip(255, 255, 0, 0), Ip(10, 0, 0, 5), &eth0);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->GetMetric(), 1);
    EXPECT_EQ(route->GetAge(), 0);
    EXPECT_STREQ(route->GetSource(), "S");
    EXPECT_FALSE(route->IsDynamic());

    // A learned route given again from the console becomes a static one.
    Check({{"ip add 192.168.5.0 255.255.255.0 10.0.0.9 eth0", ""}});
    // All parts of the key match the learned route, so AddRoute updates it in place: metric 3
    // becomes 1 and source D becomes S.
    route = core.FindRoute(1, Ip(192, 168, 5, 0), Ip(255, 255, 255, 0), Ip(10, 0, 0, 9), &eth0);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->GetMetric(), 1);
    EXPECT_STREQ(route->GetSource(), "S");
    EXPECT_FALSE(route->IsDynamic());

    // A VLAN whose table cannot be made.
    g_next_kind = Kind::kNone;
    // VLAN 9 has no table yet, so this add asks the factory, which now returns null. A VLAN with a
    // table would not notice the changed kind.
    Check({{"ip 9 add 10.9.0.0 255.255.0.0 10.0.0.5 eth0", "Error adding route\n"}});
    g_next_kind = Kind::kSlow;
}

// The first two routes differ only in the interface: without an interface word the one through
// eth0 goes and the one through sat0 stays.
TEST_F(IpConsole, DelDefaultsToEth0) {
    Check({
        {"ip add 10.9.0.0 255.255.0.0 10.0.0.5 eth0", ""},
        {"ip add 10.9.0.0 255.255.0.0 10.0.0.5 sat0", ""},
        {"ip del 10.9.0.0 255.255.0.0 10.0.0.5", ""},
        {"ip 1 table", std::string(kTableHeader) + kVlan1Routes +
                           "   1 10.9.0.0        255.255.0.0     10.0.0.5        sat0         3 "
                           "N/A (S-)\r\n"},
        {"ip 1 del 10.9.0.0 255.255.0.0 10.0.0.5 SAT0", ""},
        {"ip table", std::string(kTableHeader) + kVlan1Routes + kVlan2Routes},
        // Nothing to delete is not an error.
        {"ip del 10.9.0.0 255.255.0.0 10.0.0.5 sat0", ""},
        {"ip 2 del 10.0.0.0 255.0.0.0 0.0.0.0", ""},
        {"ip 2 table", kTableHeader},
        {"ip del 10.9.0.0 255.255.0.0 10.0.0.5 wlan0", "Unknown Interface 'wlan0'\r\n"},
        {"ip del x 255.255.0.0 10.0.0.5", "Invalid Address 'x'\r\n"},
        {"ip del 10.9.0.0 x 10.0.0.5", "Invalid Mask 'x'\r\n"},
        {"ip del 10.9.0.0 255.255.0.0 x", "Invalid Gateway 'x'\r\n"},
        {"ip del 10.9.0.0 255.255.0.0", kUsage},
    });
}

// Logging is a setting of each VLAN's table: switching it on for VLAN 1 leaves VLAN 2 disabled.
TEST_F(IpConsole, LogNeedsAVlanWithATableAndOneWord) {
    Check({
        {"ip log status", kUsage},
        {"ip 3 log status", kNoVlan},
        {"ip 1 log", kLogUsage},
        {"ip 1 log on off", kLogUsage},
        {"ip 1 log start", kLogUsage},
        {"ip 1 log status", "Route Log is Disabled\r\n"},
        {"ip 1 log on", ""},
        {"ip 1 log status", "Route Log is Enabled\r\n"},
        {"ip 2 log status", "Route Log is Disabled\r\n"},
        {"ip 1 log clear", ""},
        {"ip 1 log off", ""},
        {"ip 1 log status", "Route Log is Disabled\r\n"},
    });
    EXPECT_FALSE(vlans.GetTable(1)->IsLogEnabled());
}

// An added route's source decides the reason shown: S gives Config, D gives RIP. A deletion is
// recorded as Config whatever the source. The fixture's own routes were added with logging off and
// leave no record, so the dump holds just the four changes made here.
TEST_F(IpConsole, LogDumpShowsTheVlansChangesFromTheConsoleAndTheCore) {
    Morvane::ManualClock clock;
    Morvane::ResetTickDefaults();
    Morvane::SetClock(&clock);
    AdjustTickOffset(0);
    // 1 h, 2 min, 3 s and 4 ms: 3600000 + 120000 + 3000 + 4, printed as 01:02:03:004.
    clock.AdvanceMs(3723004);
    Check({
        {"ip 1 log on", ""},
        {"ip add 10.9.0.0 255.255.0.0 10.0.0.5 eth0", ""},
        // An update in place is not a change of the table.
        {"ip add 10.9.0.0 255.255.0.0 10.0.0.5 eth0 4", ""},
    });
    clock.AdvanceMs(1000);
    Check({
        {"ip del 10.9.0.0 255.255.0.0 10.0.0.5", ""},
        // Asked for, though absent: recorded all the same.
        {"ip del 10.8.0.0 255.255.0.0 10.0.0.5", ""},
    });
    Add(1, Ip(10, 7, 0, 0), Ip(255, 255, 0, 0), IpAddr(), &eth0, 1, 30, "D");
    Check({
        {"ip 1 log dump",
         "[01:02:03:004] 10.9.0.0         255.255.0.0      10.0.0.5         eth0       Add by "
         "Config\n"
         "[01:02:04:004] 10.9.0.0         255.255.0.0      10.0.0.5         eth0       Del by "
         "Config\n"
         "[01:02:04:004] 10.8.0.0         255.255.0.0      10.0.0.5         eth0       Del by "
         "Config\n"
         "[01:02:04:004] 10.7.0.0         255.255.0.0      0.0.0.0          eth0       Add by "
         "RIP\n"
         "\r\n4 records\r\n"},
        {"ip 2 log dump", "\r\n0 records\r\n"},
        {"ip 1 log clear", ""},
        {"ip 1 log dump", "\r\n0 records\r\n"},
    });
    Morvane::ResetTickDefaults();
}

TEST_F(IpConsole, ModeAndTrieByTheTablesKind) {
    Check({
        {"ip 1 mode", "VLAN table 1 uses slow (list) algorithm\n"},
        {"ip 2 mode", "VLAN table 2 uses fast (trie) algorithm\n"},
        {"ip 3 mode", kNoVlan},
        {"ip mode", kUsage},
        {"ip 1 trie sanity", "Routing algorithm is not trie!\r\n"},
        // The trie's own console, its sub-command behind "trie".
        {"ip 2 trie sanity", "FastTable Sanity Check Succeed\r\n"},
        {"ip 2 trie dump",
         "FastTable Sanity Check Succeed\n"
         "                                 10.0.0.0         255.0.0.0        "
         "TT(   1) RT( 1) L(   0) R(   0) [OK ]\n"},
        {"ip 2 trie", "trie dump|sanity\n"},
        {"ip 2 trie Sanity", "trie dump|sanity\n"},
        {"ip 2 trie bug", ""},
        {"ip 3 trie sanity", kNoVlan},
        {"ip trie sanity", kUsage},
    });
    // The cast gives null for a list table, so the assertion also proves that VLAN 2 really holds
    // a trie.
    const auto* trie = dynamic_cast<const FastTable*>(vlans.GetTable(2));
    ASSERT_NE(trie, nullptr);
    // The bare "trie bug" above has left debugging on; "bug on" keeps it so and "bug off" ends it.
    EXPECT_TRUE(trie->IsDebugging());
    Check({{"ip 2 trie bug on", ""}});
    EXPECT_TRUE(trie->IsDebugging());
    Check({{"ip 2 trie bug off", ""}});
    EXPECT_FALSE(trie->IsDebugging());
}

TEST_F(IpConsole, RouterLayerSettingsAndCounters) {
    // An Interface without the Layer part has no settings or counters to offer, and is answered
    // like a name that does not exist.
    Interface plain("plain0", 1);
    Check({
        {"ip eth0 params show mtu", "mtu = 1500\n"},
        {"ip Eth0 params set mtu 576", "mtu = 576\n"},
        {"ip sat0 stats show error_ttl", "error_ttl = 0\n"},
        {"ip sat0 stats show nothing", "show: value \"nothing\" not found in map\n"},
        {"ip eth0", kUsage},
        {"ip eth0 counters", kUsage},
        // An interface that is not a router layer has neither.
        {"ip plain0 stats", kUsage},
        {"ip wlan0 stats", kUsage},
    });
    EXPECT_EQ(eth0.Params().GetInt(Layer::kMtu), 576);
    EXPECT_EQ(sat0.Params().GetInt(Layer::kMtu), 1500);
}

// The words form a valid command, so the null core alone turns the answer into the usage. With a
// null session too there is nowhere to write, and the call must still return 0.
TEST(IpConsoleContext, WithoutACoreOnlyTheUsageIsPrinted) {
    Screen screen;
    const char* const argv[] = {"ip", "table", nullptr};
    EXPECT_EQ(IpCommand(nullptr, &screen, 2, argv), 0);
    EXPECT_EQ(screen.m_text, kUsage);
    EXPECT_EQ(IpCommand(nullptr, nullptr, 2, argv), 0);
}

}  // namespace
