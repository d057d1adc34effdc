/*
 * Drives the front without touching the host's network: frames go in through PushDown, what the
 * servers send is caught by a recording upper layer, and the port reservation is replaced by a
 * recorder. The fixture gives each test a manual clock, three VLAN addresses and a front with no
 * servers; a test then loads option text through Reload and inspects the entries, counters and
 * traces. Console tests call the static Command with the front as context, the same way a
 * registrar's caller would, and compare whole transcripts. A frame that PushDown refuses still
 * belongs to the test, which must release it.
 */
#include "net/dns/dns_mux.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/dns/dns_server.h"
#include "net/dns/dns_test_frames.h"

namespace {

using Morvane::DNSMux;
using Morvane::DNSServer;
using Morvane::ParseDnsGroupName;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TestTimerManager;
using Morvane::Testing::TraceCapture;
using namespace Morvane::DnsTestFrames;

constexpr uint32_t kOwn = 0xC0A84D01u;     // 192.168.77.1
constexpr uint32_t kClient = 0xC0A84D0Au;  // 192.168.77.10

// The port reservation through the seam: every call recorded, failing on ask.
class TestMux : public DNSMux {
  public:
    using DNSMux::DNSMux;
    // The port is noted before the outcome is chosen, so failed attempts appear in the list too.
    bool ReservePort(uint32_t port, Morvane::string* error) override {
        m_reserved.push_back(port);
        if (m_fail) *error = "Address already in use";
        return !m_fail;
    }
    std::vector<uint32_t> m_reserved;
    bool m_fail = false;
};

// A separate copy of the usage text, so any change to the console's wording has to be made here as
// well.
const char kUsage[] =
    "Usage: dns [vlan <id>] <cmd> [<args>]\n\tvalid cmd:\n\t\tlist\t- list all valid VLAN "
    "id\n\t\tstats\t- display stats\n\t\tparams\t- display params\n\t\tcache\t- show cache "
    "list\n\t\tflush\t - flush cache list\n\t\tdebug\t - set debug level\n\t\tenable\t - enable "
    "DNS\n\t\tdisable\t - disable DNS\n";

// What the registrar was handed.
struct Registered {
    void* context = nullptr;
    std::string path, help;
    CommandHandler handler = nullptr;
    uint32_t access = 0;
    int calls = 0;
} g_registered;

bool Register(void* context, const char* path, CommandHandler handler, const char* help,
              uint32_t access, bool /*debug_only*/) {
    // The old count is read before the assignment replaces the struct, so calls adds up while the
    // other fields show the latest registration.
    g_registered = {context, path, help, handler, access, g_registered.calls + 1};
    return true;
}

class DnsMuxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::SetClock(&m_clock);
        m_vlans.SetAddress(1, IpAddr(kOwn));
        m_vlans.SetAddress(5, IpAddr(0x0A050001u));
        m_vlans.SetAddress(10, IpAddr(0x0A0A0001u));
        m_mux.SetUpper(&m_up);
    }
    void TearDown() override {
        m_up.Clear();
        // The clock is a member of the fixture, so the global pointer to it must be cleared before
        // the fixture is destroyed.
        Morvane::SetClock(nullptr);
    }

    bool Reload(const char* text) {
        // The options live only for this call, so servers that read them later would show up as a
        // fault in the tests.
        Options options;
        EXPECT_TRUE(options.Parse(text, false));
        return m_mux.Reload(options);
    }
    // The words include the command word itself, as argv[0].
    std::string Run(std::vector<const char*> words) {
        RecordingWritable out;
        DNSMux::Command(&m_mux, &out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }
    // Ids in list order, which is the order Reload added them, so comparisons check the sequence
    // as well as the set.
    std::vector<int> Vlans() const {
        std::vector<int> vlans;
        for (auto* n = m_mux.Entries().First(); n; n = m_mux.Entries().Next(n))
            vlans.push_back(n->m_value.m_vlan);
        return vlans;
    }

    Morvane::ManualClock m_clock{1000000, 0};
    TestTimerManager m_timers;
    Morvane::Config::VLANInterface m_vlans;
    // Declared after the timers and the VLAN table whose addresses it takes, so it is built after
    // them and destroyed, with its servers, before them.
    TestMux m_mux{&m_timers, &m_vlans};
    RecordingProtocol m_up{"up"};
};

TEST(DnsGroupName, DigitsAfterTheUnderscoreAreTheVlanInDecimal) {
    // The cases sit on the edges: 4095 is the last id and 4096 the first refused; "DNS_010" would
    // be 8 if read as octal; the eleven-digit number must not wrap into the valid range; letters
    // after digits are ignored, but letters in place of digits are refused.
    struct Case {
        const char* name;
        int vlan;
    } cases[] = {
        {"DNS", 1},
        {"DNS_1", 1},
        {"DNS_010", 10},
        {"DNS_10", 10},
        {"DNS_4095", 4095},
        {"DNS_0", 0},
        {"DNS_4096", -1},
        {"DNS_x", -1},
        {"DNS_", -1},
        {"DNS_-1", -1},
        {"DNSX", -1},
        {"dns", -1},
        {"Dns_2", -1},
        {"DHCP", -1},
        {"DN", -1},
        {"DNS_12ab", 12},
        {"DNS_99999999999", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDnsGroupName(c.name), c.vlan) << c.name;
    EXPECT_EQ(ParseDnsGroupName(nullptr), -1);
}

TEST(DnsMuxConstruction, RegistersTheDnsCommandWithItselfAsContext) {
    // The record is global and outlives a test, so it is reset for the count of one to hold.
    g_registered = {};
    TestTimerManager timers;
    Morvane::Config::VLANInterface vlans;
    DNSMux mux(&timers, &vlans, &Register);
    EXPECT_EQ(g_registered.calls, 1);
    EXPECT_EQ(g_registered.context, &mux);
    EXPECT_EQ(g_registered.path, "dns");
    EXPECT_EQ(g_registered.help, "DNS control");
    EXPECT_EQ(g_registered.access, 0xEFFFFFFEu);
    EXPECT_EQ(g_registered.handler, &DNSMux::Command);
    EXPECT_EQ(std::string(mux.GetName().c_str()), "DNSMux");
}

// ---- Reload ----

TEST_F(DnsMuxTest, TwoGroupsForOneVlanAreRedundant) {
    TraceCapture trace;
    EXPECT_FALSE(Reload("[DNS]\ndns_enable = 1\n[DNS_1]\ndns_enable = 1\n"));
    EXPECT_TRUE(trace.Has(-1, "DNSMux::Reload -- Found Redundant configuration for DNS 1\n"))
        << trace.tagged();
    // The first group's server survives the failure; the duplicate neither replaces nor removes
    // it.
    EXPECT_EQ(Vlans(), std::vector<int>{1});
    // The walk stopped: no port reserved, later groups not built.
    EXPECT_TRUE(m_mux.m_reserved.empty());
    // DNS_5 is valid but comes after the duplicate, so it must not appear.
    EXPECT_FALSE(Reload("[DNS]\n[DNS_1]\n[DNS_5]\n"));
    EXPECT_EQ(Vlans(), std::vector<int>{1});
}

TEST_F(DnsMuxTest, OnlyDnsGroupsWithUsableAddressesMakeServers) {
    TraceCapture trace;
    // The result is true although four groups are dropped with a trace: an unusable address skips
    // its group and does not fail the reload. The names that are not DNS groups are dropped
    // without a trace.
    EXPECT_TRUE(
        Reload("[DNS_4096]\n[DNS_x]\n[DHCP]\n"
               "[DNS_5]\ndns_primary_server_addr = 10.5.0.1\n"
               "[DNS_10]\ndns_primary_server_addr = 10.0.0.53\n"
               "dns_secondary_server_addr = 10.10.0.1\n"
               "[DNS_11]\ndns_primary_server_addr = nowhere\n"
               "[DNS_12]\ndns_secondary_server_addr = 1.2.3\n"
               "[DNS_13]\ndns_primary_server_addr = 10.0.0.53\n"));
    EXPECT_EQ(Vlans(), std::vector<int>{13});
    EXPECT_EQ(trace.texts(-1),
              (std::vector<std::string>{
                  // In the store's order of names: DNS_10 ... DNS_13, DNS_5.
                  "Found Secondary DNS address to be the same as that of Vlan address \n",
                  "Bad Primary DNS address \n", "BAD Secondary DNS address \n",
                  "Found Primary DNS address to be the same as that of Vlan address \n"}));
}

TEST_F(DnsMuxTest, ThePortIsReservedWhileAServerIsEnabledAndKeptAcrossReloads) {
    // A group without dns_enable counts as disabled, so neither server asks for the port.
    EXPECT_TRUE(Reload("[DNS]\n[DNS_5]\ndns_enable = 0\n"));
    EXPECT_EQ(Vlans(), (std::vector<int>{1, 5}));
    EXPECT_TRUE(m_mux.m_reserved.empty());

    EXPECT_TRUE(Reload("[DNS]\n[DNS_5]\ndns_enable = 1\n"));
    EXPECT_EQ(m_mux.m_reserved, std::vector<uint32_t>{53});
    // Every reload with an enabled server asks again (a held port answers at once).
    EXPECT_TRUE(Reload("[DNS]\ndns_enable = 1\n"));
    // The list adds up over reloads: one entry from the reload before and one from this one.
    EXPECT_EQ(m_mux.m_reserved, (std::vector<uint32_t>{53, 53}));

    TraceCapture trace;
    m_mux.m_fail = true;
    // The reservation is the last step, so its failure turns the result false after the server is
    // already listed.
    EXPECT_FALSE(Reload("[DNS_5]\ndns_enable = 1\n"));
    EXPECT_EQ(trace.texts(-1), std::vector<std::string>{"DNSMux::Reload -- -- Fail to reserve "
                                                        "port 53: Address already in use\n"});
    // What was built stays.
    EXPECT_EQ(Vlans(), std::vector<int>{5});
}

// ---- Packets ----

TEST_F(DnsMuxTest, PacketsGoToTheEnabledServerOfTheirVlan) {
    ASSERT_TRUE(Reload("[DNS]\ndns_enable = 1\n[DNS_5]\ndns_enable = 0\n"));
    // Taken after the reload, so the comparison at the end covers the frames of this test.
    const uint32_t outstanding = Outstanding();
    DNSServer* one = m_mux.FindServer(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetUpper(), &m_up);

    // One query serves for all the VLANs, so the outcome depends on the frame around it. The word
    // 0xE001 masks to VLAN 1. The 31 bytes of 0x45 claim a 20-byte header and miss the required 32
    // by one. A header of 15 words would need 4 + 60 + 8 = 72 bytes.
    const Bytes query = Query(0x1234, "a.b");
    struct Case {
        const char* what;
        Bytes frame;
        bool taken;
    } cases[] = {
        {"VLAN 1", Frame(kClient, 40000, kOwn, query), true},
        {"VLAN 1 in a tagged word", Frame(kClient, 40000, kOwn, query, 53, 0xE001), true},
        {"disabled VLAN 5", Frame(kClient, 40000, kOwn, query, 53, 5), false},
        {"VLAN 7 has no server", Frame(kClient, 40000, kOwn, query, 53, 7), false},
        {"short of a UDP header", Bytes(31, 0x45), false},
        {"no room for the IPv4 options", Frame(kClient, 40000, kOwn, {}, 53, 1, 15), false},
        {"the VLAN word alone", Bytes{0x00, 0x01}, false},
    };
    for (const Case& c : cases) {
        const uint32_t queries = one->Stats().GetUInt("query");
        MssgBuf* buffer = BufferOf(c.frame);
        const bool taken = m_mux.PushDown(buffer);
        EXPECT_EQ(taken, c.taken) << c.what;
        // A taken buffer belongs to the server, so releasing it here would release it twice.
        if (!taken) MssgBuf::Release(buffer, "test");
        // Watching VLAN 1's counter also shows that frames for VLANs 5 and 7 do not end up at its
        // server.
        EXPECT_EQ(one->Stats().GetUInt("query"), queries + (c.taken ? 1u : 0u)) << c.what;
    }
    TraceCapture trace;
    EXPECT_FALSE(m_mux.PushDown(nullptr));
    MssgBuf* empty = BufferOf({});
    EXPECT_FALSE(m_mux.PushDown(empty));
    MssgBuf::Release(empty, "test");
    // The null buffer and the empty one each leave the same trace.
    EXPECT_EQ(trace.Count(-1, "pvlh is NULL\n"), 2);
    // An equal count shows that no buffer was lost on either path.
    EXPECT_EQ(Outstanding(), outstanding);
}

TEST_F(DnsMuxTest, NeighboursReachEveryServerAndServersComeAndGo) {
    RecordingProtocol lower("lower");
    // The lower layer is set before the servers exist and the upper one is changed after, so both
    // ways are covered: AddServer handing on the front's neighbours, and the setter walking the
    // list.
    m_mux.SetLower(&lower);
    ASSERT_TRUE(Reload("[DNS]\n[DNS_5]\n"));
    RecordingProtocol other("other");
    m_mux.SetUpper(&other);
    for (uint16_t vlan : {1, 5}) {
        EXPECT_EQ(m_mux.FindServer(vlan)->GetUpper(), &other);
        EXPECT_EQ(m_mux.FindServer(vlan)->GetLower(), &lower);
    }
    auto* server = new DNSServer(10, &m_timers, &m_vlans);
    EXPECT_TRUE(m_mux.AddServer(server, 10));
    EXPECT_EQ(server->GetUpper(), &other);
    // The second call is refused for the VLAN already being present, and the server stays listed
    // once.
    EXPECT_FALSE(m_mux.AddServer(server, 10));
    auto* stray = new DNSServer(4096, &m_timers, &m_vlans);
    // 4096 is one past the last id; the refused server is still the test's to delete.
    EXPECT_FALSE(m_mux.AddServer(stray, 4096));
    delete stray;
    EXPECT_EQ(Vlans(), (std::vector<int>{1, 5, 10}));
    EXPECT_TRUE(m_mux.RemoveServer(10));
    EXPECT_FALSE(m_mux.RemoveServer(10));
    // RemoveServer gave the server back, so the test deletes it; before that the front owned it.
    delete server;
    EXPECT_EQ(Vlans(), (std::vector<int>{1, 5}));
    m_mux.Clear(true);
    EXPECT_TRUE(Vlans().empty());
}

// ---- The "dns" console, transcripts whole ----

TEST_F(DnsMuxTest, UsageListAndUnknownVlans) {
    EXPECT_EQ(Run({"dns"}), kUsage);
    EXPECT_EQ(Run({"dns", "help"}), kUsage);
    // Command words are matched with their case.
    EXPECT_EQ(Run({"dns", "Stats"}), kUsage);
    EXPECT_EQ(Run({"dns", "vlan"}), kUsage);
    EXPECT_EQ(Run({"dns", "vlan", "5"}), kUsage);
    EXPECT_EQ(Run({"dns", "debug"}), kUsage);
    // No server exists yet, so the usage here shows that the missing level is noticed before the
    // VLAN is looked up.
    EXPECT_EQ(Run({"dns", "vlan", "5", "debug"}), kUsage);
    RecordingWritable help;
    // A null argv is fine with a count below 2, because the words are then never read.
    DNSMux::Command(&m_mux, &help, -1, nullptr);
    EXPECT_EQ(help.m_text, kUsage);

    EXPECT_EQ(Run({"dns", "list"}), "No valid VLAN id\n");
    EXPECT_EQ(Run({"dns", "stats"}), "vlan 1 not found\n");
    ASSERT_TRUE(Reload("[DNS_10]\n[DNS]\n"));
    // DNS_10 was written first, yet VLAN 1 leads: servers follow the option store's order of
    // names, not that of the text.
    EXPECT_EQ(Run({"dns", "list"}), "Valid VLAN IDs are: 1 10 \n");
    EXPECT_EQ(Run({"dns", "vlan", "5", "stats"}), "vlan 5 not found\n");
    // The VLAN is parsed but has no bearing on the list.
    EXPECT_EQ(Run({"dns", "vlan", "5", "list"}), "Valid VLAN IDs are: 1 10 \n");
}

TEST_F(DnsMuxTest, StatsAndParamsInDisplayOrder) {
    ASSERT_TRUE(Reload("[DNS_10]\ndns_enable = 1\ndns_primary_server_addr = 10.0.0.53\n"));
    EXPECT_EQ(Run({"dns", "vlan", "10", "stats"}),
              "bad_frame = 0\nbad_query = 0\nbad_response = 0\nresponse = 0\nquery = 0\n"
              "cache_count = 0\nforward_queue_count = 0\ncache_hit = 0\ncache_full = 0\n"
              "send_response_failed = 0\n");
    EXPECT_EQ(Run({"dns", "vlan", "10", "params"}),
              "dns_enable = 1\ndns_cache_size = 1000\ndns_cache_ttl_min = 300\n"
              "dns_cache_ttl_max = 86400\ndns_forward_queue_size = 1000\n"
              "dns_forward_timeout = 2000\ndns_expire_timeout = 1\n"
              "dns_primary_server_name = \"unknown\"\n"
              "dns_primary_server_addr = \"10.0.0.53\"\n"
              "dns_secondary_server_name = \"unknown\"\n"
              "dns_secondary_server_addr = \"0.0.0.0\"\n");
    // The words after "stats" are passed on whole, here "set", "query" and "7".
    EXPECT_EQ(Run({"dns", "vlan", "10", "stats", "set", "query", "7"}), "query = 7\n");
    EXPECT_EQ(Run({"dns", "vlan", "10", "stats", "show", "query"}), "query = 7\n");
    // The id is read in base 10, so "010" reaches VLAN 10.
    EXPECT_EQ(Run({"dns", "vlan", "010", "params", "show", "dns_cache_size"}),
              "dns_cache_size = 1000\n");
}

TEST_F(DnsMuxTest, DebugAttachesAndDetachesTheSession) {
    ASSERT_TRUE(Reload("[DNS]\ndns_enable = 1\n"));
    DNSServer* server = m_mux.FindServer(1);
    RecordingWritable session;
    const char* on[] = {"dns", "debug", "on"};
    DNSMux::Command(&m_mux, &session, 3, on);
    EXPECT_EQ(session.Take(), "DNS Enabling Output (DebugLevel:3) for VLAN 1\n");
    EXPECT_EQ(server->Trace().GetLevel(&session), 3);
    const char* eight[] = {"dns", "vlan", "1", "debug", "8"};
    DNSMux::Command(&m_mux, &session, 5, eight);
    EXPECT_EQ(session.Take(), "DNS Enabling Output (DebugLevel:8) for VLAN 1\n");
    // The same session now reports 8 in place of 3.
    EXPECT_EQ(server->Trace().GetLevel(&session), 8);
    const char* off[] = {"dns", "debug", "off"};
    DNSMux::Command(&m_mux, &session, 3, off);
    EXPECT_EQ(session.Take(), "DNS Diabling Output for VLAN 1\n");
    // One "off" is enough, although the session was attached twice.
    EXPECT_TRUE(server->Trace().IsEmpty());
}

TEST_F(DnsMuxTest, CacheFlushEnableAndDisable) {
    ASSERT_TRUE(Reload("[DNS]\ndns_enable = 1\ndns_primary_server_addr = 10.0.0.53\n"));
    DNSServer* server = m_mux.FindServer(1);
    // A query forwarded and its answer cached.
    auto cache_answer = [&](uint16_t client_id) {
        ASSERT_TRUE(m_mux.PushDown(BufferOf(Frame(kClient, 40000, kOwn, Query(client_id, "a.b")))));
        const Bytes sent = m_up.Last();
        // The DNS message starts at 4 + 20 + 8 = 32, and its first two bytes are the id. The
        // answer must carry the id of the forwarded query, which need not be the client's.
        const uint16_t id = static_cast<uint16_t>(sent[32] << 8 | sent[33]);
        ASSERT_TRUE(m_mux.PushDown(
            BufferOf(Frame(0x0A000035u, 53, kOwn, Answer(id, "a.b", {0x01020304})))));
    };
    cache_answer(0x1234);
    EXPECT_EQ(Run({"dns", "cache"}),
              "DNS Cache List\n\nName:\ta.b.\nTTL:\t3600\nAnswer: 1.2.3.4 \n");
    EXPECT_EQ(Run({"dns", "flush"}), "");
    EXPECT_EQ(Run({"dns", "cache"}), "DNS Cache List\n");

    // This works because the cache was flushed: with the name still cached, the last packet sent
    // would be a reply to the client and not a forwarded query.
    cache_answer(0x1235);
    EXPECT_EQ(server->Stats().GetUInt("cache_count"), 1u);
    EXPECT_EQ(Run({"dns", "disable"}), "DNS disabled for VLAN 1");
    EXPECT_FALSE(server->IsEnabled());
    EXPECT_EQ(Run({"dns", "cache"}), "DNS Cache List\n");
    // Disabling empties the cache as well, and the counter follows.
    EXPECT_EQ(server->Stats().GetUInt("cache_count"), 0u);
    MssgBuf* refused = BufferOf(Frame(kClient, 40000, kOwn, Query(0x1236, "a.b")));
    // The refusal comes at the next frame, without a reload in between.
    EXPECT_FALSE(m_mux.PushDown(refused));
    MssgBuf::Release(refused, "test");
    EXPECT_EQ(Run({"dns", "vlan", "1", "enable"}), "DNS enabled for VLAN 1");
    EXPECT_TRUE(server->IsEnabled());
}

}  // namespace
