#include "net/dns/dns_server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "crypto/random.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/dns/dns_test_frames.h"

namespace {

using Morvane::DnsForwardNode;
using Morvane::DNSServer;
using Morvane::SocketAddr;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TestTimerManager;
using Morvane::Testing::TraceCapture;
using namespace Morvane::DnsTestFrames;

constexpr uint32_t kOwn = 0xC0A84D01u;        // 192.168.77.1, VLAN 1's address
constexpr uint32_t kClient = 0xC0A84D0Au;     // 192.168.77.10
constexpr uint32_t kPrimary = 0x0A000035u;    // 10.0.0.53
constexpr uint32_t kSecondary = 0x0A000036u;  // 10.0.0.54

// The forward IDs the random generator hands out, two bytes each.
std::deque<uint8_t> g_random;
bool g_random_fails = false;

// The generator draws 16-byte blocks and fails for good at a block equal to
// the one before, so every block carries a count of its own behind the ID.
bool TestRandom(uint8_t* buffer, size_t length) {
    static uint64_t drawn = 0;
    if (g_random_fails) return false;
    for (size_t at = 0; at < length; at += 16) {
        ++drawn;
        for (size_t i = 0; i < 16 && at + i < length; ++i)
            buffer[at + i] = static_cast<uint8_t>(i >= 8 ? drawn >> (8 * (i - 8)) : 0);
        if (!g_random.empty()) {
            buffer[at] = g_random.front();
            g_random.pop_front();
            buffer[at + 1] = g_random.front();
            g_random.pop_front();
        }
    }
    return true;
}

void QueueIds(std::initializer_list<uint16_t> ids) {
    for (uint16_t id : ids) {
        g_random.push_back(static_cast<uint8_t>(id >> 8));
        g_random.push_back(static_cast<uint8_t>(id));
    }
}

const char kBoth[] =
    "[DNS]\ndns_enable = 1\ndns_primary_server_addr = 10.0.0.53\n"
    "dns_secondary_server_addr = 10.0.0.54\n";
const char kPrimaryOnly[] = "[DNS]\ndns_enable = 1\ndns_primary_server_addr = 10.0.0.53\n";

// The server reads its own address when it is made.
struct OwnVlans : Morvane::Config::VLANInterface {
    OwnVlans() { SetAddress(1, IpAddr(kOwn)); }
};

class DnsServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::SetClock(&m_clock);
        SetRngSourceForTest(&TestRandom);
        g_random.clear();
        g_random_fails = false;
        m_server.SetUpper(&m_up);
        DNSServer::SetIdentificationForTest(0xBEEF);
        m_outstanding = Outstanding();
    }
    void TearDown() override {
        m_up.Clear();
        SetRngSourceForTest(nullptr);
        Morvane::SetClock(nullptr);
    }

    void Load(const char* text) {
        Options options;
        ASSERT_TRUE(options.Parse(text, false));
        ASSERT_TRUE(m_server.Reload(*options.FindGroup("DNS")));
    }
    bool Push(const Bytes& frame) { return m_server.PushDown(BufferOf(frame)); }
    // A query from the client's port.
    void Ask(uint16_t id, const std::string& name, uint16_t port = 40000, uint16_t flags = 0x0100) {
        ASSERT_TRUE(Push(Frame(kClient, port, kOwn, Query(id, name, 1, flags))));
    }
    // The DNS message of the last packet sent, behind its 32 header bytes.
    Bytes LastMessage() const {
        const Bytes last = m_up.Last();
        return last.size() > 32 ? Bytes(last.begin() + 32, last.end()) : Bytes();
    }
    uint16_t LastDestinationPort() const {
        const Bytes last = m_up.Last();
        return last.size() > 32 ? static_cast<uint16_t>(last[26] << 8 | last[27]) : 0;
    }
    uint32_t LastDestination() const {
        const Bytes last = m_up.Last();
        return last.size() > 32 ? static_cast<uint32_t>(last[20]) << 24 | last[21] << 16 |
                                      last[22] << 8 | last[23]
                                : 0;
    }
    uint32_t Stat(const char* name) { return m_server.Stats().GetUInt(name); }

    Morvane::ManualClock m_clock{1000000, 0};
    TestTimerManager m_timers;
    OwnVlans m_vlans;
    DNSServer m_server{1, &m_timers, &m_vlans};
    RecordingProtocol m_up{"up"};
    uint32_t m_outstanding = 0;
};

// ---- The packets, byte for byte ----

// Query forwarded under a new ID, the answer to the client under its own,
// and a second client's query answered from the cache under its ID.
TEST_F(DnsServerTest, ForwardAnswerAndCacheHitAreTheBytesWrittenOut) {
    Load(kBoth);
    QueueIds({0xABCD});
    Ask(0x1234, "a.b");
    const Bytes forwarded = {
        0x00, 0x01, 0x08, 0x00,                          // VLAN 1, IPv4
        0x45, 0x00, 0x00, 0x31, 0xbe, 0xf0, 0x00, 0x00,  // 49 bytes, id 0xBEF0
        0x81, 0x11, 0x62, 0xed,                          // TTL 129, UDP, sum
        0xc0, 0xa8, 0x4d, 0x01, 0x0a, 0x00, 0x00, 0x35,  // 192.168.77.1 -> 10.0.0.53
        0x00, 0x35, 0x00, 0x35, 0x00, 0x1d, 0x35, 0xda,  // 53 -> 53, 29 bytes, sum
        0xab, 0xcd, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x01, 0x61, 0x01, 0x62, 0x00, 0x00, 0x01, 0x00, 0x01};
    EXPECT_EQ(m_up.Last(), forwarded);
    EXPECT_EQ(Stat("forward_queue_count"), 1u);

    const Bytes answer = {0xab, 0xcd, 0x81, 0x80, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                          0x00, 0x00, 0x01, 0x61, 0x01, 0x62, 0x00, 0x00, 0x01, 0x00,
                          0x01, 0xc0, 0x0c, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x0e,
                          0x10, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04};
    ASSERT_TRUE(Push(Frame(kPrimary, 53, kOwn, answer)));
    const Bytes to_client = {
        0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x41, 0xbe, 0xf1, 0x00, 0x00, 0x81,
        0x11, 0x5f, 0x5e, 0xc0, 0xa8, 0x4d, 0x01, 0xc0, 0xa8, 0x4d, 0x0a,        // -> client
        0x00, 0x35, 0x9c, 0x40, 0x00, 0x2d, 0x86, 0x76,                          // 53 -> 40000
        0x12, 0x34, 0x81, 0x80, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // the client's ID
        0x01, 0x61, 0x01, 0x62, 0x00, 0x00, 0x01, 0x00, 0x01, 0xc0, 0x0c, 0x00, 0x01,
        0x00, 0x01, 0x00, 0x00, 0x0e, 0x10, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(m_up.Last(), to_client);
    EXPECT_EQ(Stat("forward_queue_count"), 0u);
    EXPECT_EQ(Stat("cache_count"), 1u);

    Ask(0x5678, "a.b", 40001);
    const Bytes hit = {
        0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x41, 0xbe, 0xf2, 0x00, 0x00, 0x81,
        0x11, 0x5f, 0x5d, 0xc0, 0xa8, 0x4d, 0x01, 0xc0, 0xa8, 0x4d, 0x0a, 0x00, 0x35,
        0x9c, 0x41, 0x00, 0x2d, 0x42, 0x31,                                      // -> 40001
        0x56, 0x78, 0x81, 0x80, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // its ID
        0x01, 0x61, 0x01, 0x62, 0x00, 0x00, 0x01, 0x00, 0x01, 0xc0, 0x0c, 0x00, 0x01,
        0x00, 0x01, 0x00, 0x00, 0x0e, 0x10, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(m_up.Last(), hit);
    EXPECT_EQ(m_up.m_taken.size(), 3u);
    EXPECT_EQ(Stat("query"), 2u);
    EXPECT_EQ(Stat("response"), 1u);
    EXPECT_EQ(Stat("cache_hit"), 1u);
    m_up.Clear();
    EXPECT_EQ(Outstanding(), m_outstanding);
}

// RD clear: a copy of the question marked as an answer, with one A record per
// named upstream server (plain labels, class IN, TTL 300), primary first,
// before the query goes on as any other.
TEST_F(DnsServerTest, ANonRecursiveQueryIsAnsweredWithTheNamedUpstreams) {
    Load(
        "[DNS]\ndns_enable = 1\ndns_primary_server_addr = 10.0.0.53\n"
        "dns_primary_server_name = ns1.lan\ndns_secondary_server_addr = 10.0.0.54\n"
        "dns_secondary_server_name = ns2.lan.\n");
    Bytes query = Query(0x4242, "a.b", 1, 0x0000);
    // An EDNS record behind the question is not copied.
    query[11] = 1;
    const Bytes opt = {0x00, 0x00, 0x29, 0x04, 0xd0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_TRUE(Push(Frame(kClient, 40000, kOwn, Cat({query, opt}))));
    ASSERT_EQ(m_up.m_taken.size(), 2u);
    const Bytes answer = {
        0x42, 0x42, 0x80, 0x80, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,  // QR RA, 2 answers
        0x01, 0x61, 0x01, 0x62, 0x00, 0x00, 0x01, 0x00, 0x01,                    // a.b A IN
        0x03, 'n',  's',  '1',  0x03, 'l',  'a',  'n',  0x00,                    // ns1.lan
        0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2c, 0x00, 0x04,              // A IN 300
        0x0a, 0x00, 0x00, 0x35,                                                  // 10.0.0.53
        0x03, 'n',  's',  '2',  0x03, 'l',  'a',  'n',  0x00, 0x00, 0x01, 0x00,
        0x01, 0x00, 0x00, 0x01, 0x2c, 0x00, 0x04, 0x0a, 0x00, 0x00, 0x36};
    const Bytes first = m_up.Packets()[0];
    EXPECT_EQ(Bytes(first.begin() + 32, first.end()), answer);
    EXPECT_EQ(first[26] << 8 | first[27], 40000);
    // Then forwarded as any query.
    EXPECT_EQ(LastDestination(), kPrimary);
    EXPECT_EQ(m_server.Forwards().Count(), 1u);
}

TEST_F(DnsServerTest, AnUpstreamNameThatDoesNotEncodeGetsNoAnswerRecord) {
    TraceCapture trace;
    const std::string long_label(64, 'x');
    const std::string text =
        "[DNS]\ndns_enable = 1\ndns_primary_server_addr = 10.0.0.53\n"
        "dns_primary_server_name = a.." +
        std::string(
            "\ndns_secondary_server_addr = 10.0.0.54\n"
            "dns_secondary_server_name = ") +
        long_label + "\n";
    Load(text.c_str());
    EXPECT_TRUE(m_server.NonRecursiveAnswers().empty());
    EXPECT_TRUE(trace.Has(-1,
                          "DNSServer::Reload -- Name a.. does not encode: no non-recursive "
                          "answer\n"))
        << trace.tagged();
    EXPECT_EQ(trace.Count(-1, "DNSServer::Reload -- Name " + long_label +
                                  " does not encode: no non-recursive answer\n"),
              1);
}

// ---- Reload ----

TEST_F(DnsServerTest, ReloadUsesOnlyConfiguredUpstreamsAndStartsTheTimerWhenEnabled) {
    EXPECT_EQ(std::string(m_server.Timer().GetName()), "dns:1");
    EXPECT_FALSE(m_server.Timer().IsActive());
    Load("[DNS]\ndns_primary_server_addr = 10.0.0.53\n");
    EXPECT_FALSE(m_server.IsEnabled());
    EXPECT_FALSE(m_server.Timer().IsActive());
    EXPECT_TRUE(m_server.Upstreams().IsEmpty());

    struct Case {
        const char* text;
        std::vector<std::string> upstreams;
    } cases[] = {
        {kBoth, {"INET;10.0.0.53;53", "INET;10.0.0.54;53"}},
        {kPrimaryOnly, {"INET;10.0.0.53;53"}},
        {"[DNS]\ndns_enable = 1\ndns_secondary_server_addr = 10.0.0.54\n", {"INET;10.0.0.54;53"}},
        {"[DNS]\ndns_enable = 1\ndns_primary_server_addr = 0.0.0.0\n", {}},
        {"[DNS]\ndns_enable = 1\n", {}},
    };
    for (const Case& c : cases) {
        Load(c.text);
        std::vector<std::string> got;
        for (auto* n = m_server.Upstreams().First(); n; n = m_server.Upstreams().Next(n))
            got.push_back(n->m_value.ToString().c_str());
        EXPECT_EQ(got, c.upstreams) << c.text;
        EXPECT_TRUE(m_server.Timer().IsActive());
        EXPECT_EQ(m_server.Timer().m_interval, 1000u);
    }
    // "enable" after a disabled reload only sets the flag: no upstream, no timer.
    Load("[DNS]\ndns_expire_timeout = 3\n");
    EXPECT_FALSE(m_server.Timer().IsActive());
    m_server.Params().SetInt(DNSServer::kEnable, 1);
    EXPECT_TRUE(m_server.IsEnabled());
    // Only exactly 1 enables.
    Load("[DNS]\ndns_enable = 2\n");
    EXPECT_FALSE(m_server.IsEnabled());
}

// ---- Forwarding on the driven clock ----

TEST_F(DnsServerTest, AnUnansweredQueryMovesToTheSecondaryAndIsThenDropped) {
    Load(kBoth);
    RecordingWritable debug;
    m_server.Trace().AddMember(1, &debug);
    Ask(0x1234, "a.b");
    ASSERT_EQ(LastDestination(), kPrimary);
    const Bytes sent = LastMessage();

    m_clock.AdvanceMs(1999);
    m_server.OnTimer();
    EXPECT_EQ(m_up.m_taken.size(), 1u);
    m_clock.AdvanceMs(1);
    m_server.OnTimer();
    ASSERT_EQ(m_up.m_taken.size(), 2u);
    EXPECT_EQ(LastDestination(), kSecondary);
    EXPECT_EQ(LastDestinationPort(), 53);
    EXPECT_EQ(LastMessage(), sent);
    EXPECT_TRUE(debug.Has("try next server: INET;10.0.0.54;53\n")) << debug.m_text;

    // The primary's late answer no longer matches: it was sent on.
    Bytes late = Answer(static_cast<uint16_t>(sent[0] << 8 | sent[1]), "a.b", {0x01020304});
    ASSERT_TRUE(Push(Frame(kPrimary, 53, kOwn, late)));
    EXPECT_EQ(m_up.m_taken.size(), 2u);

    m_clock.AdvanceMs(2000);
    m_server.OnTimer();
    EXPECT_TRUE(debug.EndsWith("remove forward node\n")) << debug.m_text;
    EXPECT_TRUE(m_server.Forwards().IsEmpty());
    EXPECT_EQ(Stat("forward_queue_count"), 0u);
    EXPECT_EQ(m_up.m_taken.size(), 2u);
}

// With a primary alone nothing goes to 0.0.0.0: the forward ends at its timeout.
TEST_F(DnsServerTest, WithAPrimaryAloneTheForwardEndsAtItsTimeout) {
    Load(kPrimaryOnly);
    RecordingWritable debug;
    m_server.Trace().AddMember(1, &debug);
    Ask(0x1234, "a.b");
    m_clock.AdvanceMs(2000);
    m_server.OnTimer();
    EXPECT_EQ(m_up.m_taken.size(), 1u);
    EXPECT_TRUE(m_server.Forwards().IsEmpty());
    EXPECT_EQ(debug.m_text,
              "DNSServer::ProcessQuery -- Query name: a.b. class: 1 type: 1 \n"
              "remove forward node\n");
}

// The timer of the server, fired by its manager, runs the retries.
TEST_F(DnsServerTest, TheServersTimerRunsTheRetries) {
    Load(kBoth);
    Ask(0x1234, "a.b");
    for (int second = 0; second < 4 && m_up.m_taken.size() < 2; ++second) {
        m_clock.AdvanceMs(1000);
        m_timers.RunExpired();
    }
    ASSERT_EQ(m_up.m_taken.size(), 2u);
    EXPECT_EQ(LastDestination(), kSecondary);
}

TEST_F(DnsServerTest, WithoutUpstreamServersNothingIsForwarded) {
    Load("[DNS]\ndns_enable = 1\n");
    RecordingWritable debug;
    m_server.Trace().AddMember(3, &debug);
    Ask(0x1234, "a.b");
    EXPECT_TRUE(m_up.m_taken.empty());
    EXPECT_TRUE(debug.EndsWith("DNSServer::ProcessQuery -- No upstream server\n")) << debug.m_text;
}

TEST_F(DnsServerTest, AFullForwardQueueDropsTheOldestFirst) {
    Load(
        "[DNS]\ndns_enable = 1\ndns_primary_server_addr = 10.0.0.53\n"
        "dns_forward_queue_size = 3\n");
    for (const char* name : {"q1", "q2", "q3", "q4"}) {
        Ask(0x1234, name);
        m_clock.AdvanceMs(10);
    }
    std::vector<std::string> names;
    for (auto* n = m_server.Forwards().First(); n; n = m_server.Forwards().Next(n))
        names.push_back(n->m_value->m_Name.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"q2.", "q3.", "q4."}));
    EXPECT_EQ(Stat("forward_queue_count"), 3u);
}

// Two identical queries are two forwards under their own IDs, and each answer
// goes to its own client with its own ID.
TEST_F(DnsServerTest, TwoIdenticalQueriesAreMatchedByTheirOwnIds) {
    Load(kPrimaryOnly);
    QueueIds({0x1111, 0x2222});
    Ask(0xAAAA, "a.b", 40000);
    Ask(0xBBBB, "a.b", 40001);
    ASSERT_EQ(m_server.Forwards().Count(), 2u);
    ASSERT_TRUE(Push(Frame(kPrimary, 53, kOwn, Answer(0x2222, "a.b", {0x01020304}))));
    Bytes got = m_up.Last();
    EXPECT_EQ(got[26] << 8 | got[27], 40001);
    EXPECT_EQ(got[32] << 8 | got[33], 0xBBBB);
    ASSERT_TRUE(Push(Frame(kPrimary, 53, kOwn, Answer(0x1111, "a.b", {0x01020304}))));
    got = m_up.Last();
    EXPECT_EQ(got[26] << 8 | got[27], 40000);
    EXPECT_EQ(got[32] << 8 | got[33], 0xAAAA);
    EXPECT_TRUE(m_server.Forwards().IsEmpty());
}

// A drawn ID that a pending forward holds is drawn again; no ID, no forward.
TEST_F(DnsServerTest, ForwardIdsAreRandomAndDistinctAmongThePending) {
    Load(kPrimaryOnly);
    QueueIds({0x1111, 0x1111, 0x1111, 0x3333});
    Ask(0xAAAA, "a.b");
    Ask(0xAAAA, "a.b", 40001);
    ASSERT_EQ(m_server.Forwards().Count(), 2u);
    EXPECT_EQ(m_server.Forwards().First()->m_value->m_ID, 0x1111);
    EXPECT_EQ(m_server.Forwards().Last()->m_value->m_ID, 0x3333);
    EXPECT_EQ(m_server.Forwards().Last()->m_value->m_OrgID, 0xAAAA);

    RecordingWritable debug;
    m_server.Trace().AddMember(3, &debug);
    g_random_fails = true;
    Ask(0xAAAA, "c.d");
    EXPECT_EQ(m_server.Forwards().Count(), 2u);
    EXPECT_TRUE(debug.Has("DNSServer::ProcessQuery -- Fail to draw a forward ID\n"))
        << debug.m_text;
}

// Only the upstream's address and port, the forward's ID and its question
// match; anything else is dropped and the forward waits on.
TEST_F(DnsServerTest, AnswersFromTheWrongHostPortIdOrQuestionAreDropped) {
    Load(kPrimaryOnly);
    QueueIds({0x1111});
    Ask(0xAAAA, "a.b");
    RecordingWritable debug;
    m_server.Trace().AddMember(3, &debug);
    struct Case {
        const char* what;
        uint32_t source;
        uint16_t port;
        Bytes answer;
    } cases[] = {
        {"host", kSecondary, 53, Answer(0x1111, "a.b", {1})},
        {"port", kPrimary, 5353, Answer(0x1111, "a.b", {1})},
        {"id", kPrimary, 53, Answer(0x1112, "a.b", {1})},
        {"name", kPrimary, 53, Answer(0x1111, "a.c", {1})},
        {"case", kPrimary, 53, Answer(0x1111, "A.b", {1})},
    };
    for (const Case& c : cases) {
        debug.Clear();
        ASSERT_TRUE(Push(Frame(c.source, c.port, kOwn, c.answer))) << c.what;
        EXPECT_EQ(debug.m_text, "DNSServer::ProcessResponse -- Can not find forward node\n")
            << c.what;
        EXPECT_EQ(m_up.m_taken.size(), 1u) << c.what;
    }
    // The type: the answer to an AAAA question is not the A forward's.
    Bytes aaaa = Answer(0x1111, "a.b", {});
    aaaa[18] = 28;
    ASSERT_TRUE(Push(Frame(kPrimary, 53, kOwn, aaaa)));
    EXPECT_EQ(m_up.m_taken.size(), 1u);
    EXPECT_EQ(m_server.Forwards().Count(), 1u);
    EXPECT_EQ(Stat("cache_count"), 0u);

    // The level-8 trace shows each forward it passed over.
    m_server.Trace().AddMember(8, &debug);
    debug.Clear();
    ASSERT_TRUE(Push(Frame(kPrimary, 53, kOwn, Answer(0x1112, "a.b", {1}))));
    EXPECT_NE(debug.m_text.find("DNSServer::SearchForwardNode -- QType=1 qtype=1 QClass=1 "
                                "qclass=1 m_Name("),
              std::string::npos)
        << debug.m_text;
    EXPECT_NE(debug.m_text.find(")=a.b. m_ID=4369 id=4370 m_OrgID=43690\n"), std::string::npos)
        << debug.m_text;

    ASSERT_TRUE(Push(Frame(kPrimary, 53, kOwn, Answer(0x1111, "a.b", {1}))));
    EXPECT_EQ(m_up.m_taken.size(), 2u);
    EXPECT_TRUE(m_server.Forwards().IsEmpty());
}

// ---- What is refused ----

TEST_F(DnsServerTest, MalformedPacketsAreCountedAndTakeNoFurther) {
    Load(kPrimaryOnly);
    const Bytes eleven(11, 0);
    Bytes too_long = Query(1, "a.b");
    too_long.resize(1597, 0);
    Bytes long_enough = Query(1, "a.b");
    long_enough.resize(1596, 0);
    Bytes no_question = Query(1, "a.b");
    no_question[5] = 0;
    Bytes bad_name = Query(1, "a.b");
    bad_name[12] = 0x40;  // reserved label bits
    Bytes short_answer = Answer(1, "a.b", {});
    short_answer.resize(16);
    Bytes answer_without_question = Answer(1, "a.b", {1});
    answer_without_question[5] = 0;
    Bytes answer_bad_name = Answer(1, "a.b", {1});
    answer_bad_name[12] = 0x80;

    struct Case {
        const char* what;
        Bytes frame;
        bool taken;
        const char* counter;
    } cases[] = {
        {"11 bytes", Frame(kClient, 40000, kOwn, eleven), false, "bad_frame"},
        {"1597 bytes", Frame(kClient, 40000, kOwn, too_long), false, "bad_frame"},
        {"1596 bytes", Frame(kClient, 40000, kOwn, long_enough), true, "query"},
        {"no question", Frame(kClient, 40000, kOwn, no_question), true, "bad_query"},
        {"bad name", Frame(kClient, 40000, kOwn, bad_name), true, "bad_query"},
        {"short answer", Frame(kPrimary, 53, kOwn, short_answer), true, "bad_response"},
        {"answer, no question", Frame(kPrimary, 53, kOwn, answer_without_question), true,
         "bad_response"},
        {"answer, bad name", Frame(kPrimary, 53, kOwn, answer_bad_name), true, "bad_response"},
    };
    for (const Case& c : cases) {
        const uint32_t before = Stat(c.counter);
        MssgBuf* buffer = BufferOf(c.frame);
        const bool taken = m_server.PushDown(buffer);
        EXPECT_EQ(taken, c.taken) << c.what;
        if (!taken) MssgBuf::Release(buffer, "test");
        EXPECT_EQ(Stat(c.counter), before + 1) << c.what;
    }
    // Only the 1596-byte query went on.
    EXPECT_EQ(m_up.m_taken.size(), 1u);
    m_up.Clear();
    EXPECT_EQ(Outstanding(), m_outstanding);
}

// What is not a UDP datagram for port 53, or too short to hold one, is
// released without a look at bytes it does not have.
TEST_F(DnsServerTest, FramesThatAreNotDnsDatagramsAreReleased) {
    Load(kPrimaryOnly);
    Bytes tcp = Frame(kClient, 40000, kOwn, Query(1, "a.b"));
    tcp[4 + 9] = 6;
    const Bytes full = Frame(kClient, 40000, kOwn, Query(1, "a.b"));
    Bytes bad_ihl = full;
    bad_ihl[4] = 0x44;
    const Bytes options = Frame(kClient, 40000, kOwn, Query(1, "a.b"), 53, 1, 6);
    const std::vector<Bytes> frames = {
        tcp,
        Frame(kClient, 40000, kOwn, Query(1, "a.b"), 54),
        Bytes(full.begin(), full.begin() + 2),
        Bytes(full.begin(), full.begin() + 23),
        Bytes(full.begin(), full.begin() + 31),
        bad_ihl,
        // IHL 6: too short for the UDP header behind the options.
        Bytes(options.begin(), options.begin() + 35),
    };
    for (const Bytes& frame : frames) EXPECT_TRUE(Push(frame)) << frame.size();
    EXPECT_EQ(Stat("query") + Stat("bad_frame"), 0u);
    EXPECT_EQ(Outstanding(), m_outstanding);

    // A full frame with IPv4 options is read behind them.
    ASSERT_TRUE(Push(options));
    EXPECT_EQ(Stat("query"), 1u);
    EXPECT_EQ(m_up.m_taken.size(), 1u);
}

TEST_F(DnsServerTest, FailedSendsToClientsAreCounted) {
    Load(kPrimaryOnly);
    QueueIds({0x1111});
    Ask(0xAAAA, "a.b");
    RecordingWritable debug;
    m_server.Trace().AddMember(3, &debug);
    m_up.m_refuse = true;
    ASSERT_TRUE(Push(Frame(kPrimary, 53, kOwn, Answer(0x1111, "a.b", {1}))));
    Ask(0xAAAB, "a.b");  // a cache hit
    EXPECT_EQ(Stat("send_response_failed"), 2u);
    EXPECT_EQ(debug.Count("DNSServer::SendPacket -- Fail to send packet!!\n"), 2u);
    EXPECT_EQ(m_up.m_refused.size(), 2u);

    EXPECT_FALSE(
        m_server.SendPacket(SocketAddr(Morvane::string("UNIX;/x")), Query(1, "a").data(), 12));
    EXPECT_TRUE(debug.EndsWith("DNSServer::SendPacket -- Fail to extract dest address\n"));
    m_up.m_refuse = false;
    m_up.Clear();
    EXPECT_EQ(Outstanding(), m_outstanding);
}

TEST_F(DnsServerTest, AForwardWhoseCopyCannotBeMadeIsDropped) {
    Load(kPrimaryOnly);
    TraceCapture trace;
    DnsForwardNode::FailNextCopyForTest();
    Ask(0xAAAA, "a.b");
    EXPECT_TRUE(m_server.Forwards().IsEmpty());
    EXPECT_TRUE(m_up.m_taken.empty());
    EXPECT_TRUE(trace.Has(-1, "DnsForwardNode::CopyFrom -- Fail to malloc\n")) << trace.tagged();
}

// ---- The cache as the server uses it ----

TEST_F(DnsServerTest, AnAnswerIsCachedAndExpiresOnTheTimer) {
    Load(kPrimaryOnly);
    QueueIds({0x1111});
    Ask(0xAAAA, "a.b");
    ASSERT_TRUE(Push(Frame(kPrimary, 53, kOwn, Answer(0x1111, "a.b", {0x01020304}, 30))));
    RecordingWritable out;
    m_server.ShowCache(out);
    EXPECT_EQ(out.Take(), "DNS Cache List\n\nName:\ta.b.\nTTL:\t300\nAnswer: 1.2.3.4 \n");
    m_clock.AdvanceMs(300000);
    m_server.OnTimer();
    EXPECT_EQ(Stat("cache_count"), 0u);
    m_server.ShowCache(out);
    EXPECT_EQ(out.Take(), "DNS Cache List\n");
}

}  // namespace
