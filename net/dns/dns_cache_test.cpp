/*
 * Exercises the DNS cache through hand-built response messages and a manual clock, so lifetimes,
 * eviction order, trace lines and listings come out as exact numbers. The fixture owns the clock,
 * the limits, a trace recorder and the cache, and its helpers add and look up questions of class 1
 * through them. Most tests fill the cache, move the clock or set hit counts, then trigger eviction
 * or expiry and check what remains. Two go further: one recomputes each victim with a plain walk
 * over thousands of entries, and the last replays random operations against the model. Tests
 * depend on the clock being moved between additions, because the age of an entry is its clock
 * reading when it was added.
 */
#include "net/dns/dns_cache.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"
#include "net/dns/dns_cache_model.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Morvane::DnsCache;
using Morvane::DnsCacheLimits;
using Morvane::DnsCacheNode;

// www.example.com. A: a CNAME (TTL 3600) to web.example.com., whose A record
// (TTL 30) is 192.0.2.1; names compressed, written out by hand.
const Bytes kWwwResponse = {
    0x12, 0x34, 0x81, 0x80, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 'w',
    'w',  'w',  0x07, 'e',  'x',  'a',  'm',  'p',  'l',  'e',  0x03, 'c',  'o',  'm',
    0x00, 0x00, 0x01, 0x00, 0x01, 0xC0, 0x0C, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x0E,
    0x10, 0x00, 0x06, 0x03, 'w',  'e',  'b',  0xC0, 0x10, 0xC0, 0x2D, 0x00, 0x01, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x04, 0xC0, 0x00, 0x02, 0x01,
};

// 1.2.0.192.in-addr.arpa. PTR host.example.com., TTL 86400.
const Bytes kPtrResponse = {
    0x56, 0x78, 0x81, 0x80, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, '1',
    0x01, '2',  0x01, '0',  0x03, '1',  '9',  '2',  0x07, 'i',  'n',  '-',  'a',  'd',
    'd',  'r',  0x04, 'a',  'r',  'p',  'a',  0x00, 0x00, 0x0C, 0x00, 0x01, 0xC0, 0x0C,
    0x00, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x51, 0x80, 0x00, 0x12, 0x04, 'h',  'o',  's',
    't',  0x07, 'e',  'x',  'a',  'm',  'p',  'l',  'e',  0x03, 'c',  'o',  'm',  0x00,
};

// Appends the low 16 bits of v, high byte first as DNS messages require; higher bits are dropped
// by the casts, so a 32-bit value takes two calls.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// A response to "a." A IN with the given RCODE and QDCOUNT, one A answer per
// TTL; ANCOUNT is the number of TTLs plus `missing` records never written.
Bytes Response(uint8_t rcode, std::vector<uint32_t> ttls, uint16_t qdcount = 1,
               uint16_t missing = 0) {
    // The byte after 0x81 carries the RA bit (0x80) and, in its low four bits, the RCODE: a name
    // error (3) gives 0x83.
    Bytes b = {0x00, 0x01, 0x81, static_cast<uint8_t>(0x80 | rcode)};
    // Only the count field follows qdcount; the single question below is written whatever it says,
    // so 0 or 2 gives a message whose count and content disagree.
    Put16(b, qdcount);
    Put16(b, static_cast<uint32_t>(ttls.size()) + missing);
    // Four zero bytes for NSCOUNT and ARCOUNT, then the question. Its name starts at offset 12,
    // right behind the header, which the answers' pointer 0xC0 0x0C refers to.
    b.insert(b.end(), {0, 0, 0, 0, 0x01, 'a', 0x00, 0x00, 0x01, 0x00, 0x01});
    for (uint32_t ttl : ttls) {
        b.insert(b.end(), {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01});
        // The TTL goes out in two halves: 86400 is 0x00015180, written as 0x0001 and then 0x5180.
        Put16(b, ttl >> 16);
        Put16(b, ttl & 0xFFFF);
        b.insert(b.end(), {0x00, 0x04, 10, 0, 0, 1});
    }
    return b;
}

// Gives each test a fresh cache under a clock that moves only when told to. Members are destroyed
// in reverse order, so the cache goes before the channel it points to, and the channel before the
// recorder attached to it.
class DnsCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::SetClock(&m_clock);
        m_channel.AddMember(9, &m_trace);
    }
    // The installed clock is a member of the fixture, so it has to be uninstalled before the
    // fixture is destroyed or the global pointer would dangle.
    void TearDown() override { Morvane::SetClock(nullptr); }

    // Passes the current m_limits with each call, so a test can change size or TTL bounds between
    // two additions. A question already cached is not replaced: a second entry is added.
    bool Add(const char* name, const Bytes& response, uint16_t type = 1,
             uint32_t* evictions = nullptr) {
        return m_cache.AddCacheNode(name, 1, type, response.data(),
                                    static_cast<uint32_t>(response.size()), m_limits, evictions);
    }
    // Returns the entry inside the cache, not a copy, which is how tests set m_hits directly. With
    // two entries of one question it gives the earlier one until that is gone.
    DnsCacheNode* Find(const char* name, uint16_t type = 1) {
        return m_cache.SearchCache(name, 1, type);
    }
    std::string Listing() {
        Morvane::Testing::RecordingWritable out;
        m_cache.ShowCache(out);
        return out.m_text;
    }

    Morvane::ManualClock m_clock{1700000000, 250000};
    Morvane::Testing::RecordingWritable m_trace;
    MemberSet m_channel;
    DnsCache m_cache{&m_channel};
    DnsCacheLimits m_limits;
};

// Checks GetTtl alone and then the TTL stored by an addition, since the minimum applies only to
// the latter: 3600 and 30 give 30 from GetTtl, raised to 300 when stored.
TEST_F(DnsCacheTest, LifetimeFollowsRcodeAndTheSmallestAnswerTtlThenTheClamps) {
    struct Case {
        const char* what;
        Bytes response;
        uint32_t ttl;     // GetTtl with the default maximum
        uint32_t stored;  // after the default clamps
    };
    // Without answers, a NOERROR response gets the maximum passed in. A TTL of 0x80000000 is
    // capped to that maximum too; read as signed it would be negative and win as the smallest. A
    // malformed message or another error code gives 0, yet the entry is still added and lives the
    // minimum of 300 seconds.
    const Case cases[] = {
        {"hand-written CNAME and A, TTLs 3600 and 30", kWwwResponse, 30, 300},
        {"answers 30 and 600", Response(0, {30, 600}), 30, 300},
        {"answers 4000 and 600", Response(0, {4000, 600}), 600, 600},
        {"NOERROR without answers", Response(0, {}), 86400, 86400},
        {"TTL with its top bit set compares unsigned", Response(0, {0x80000000u}), 86400, 86400},
        {"name error", Response(3, {}), 60000, 60000},
        {"name error with an answer", Response(3, {5}), 60000, 60000},
        {"server failure", Response(2, {600}), 0, 300},
        {"refused", Response(5, {}), 0, 300},
        {"two questions", Response(0, {600}, 2), 0, 300},
        {"no question", Response(0, {600}, 0), 0, 300},
        {"an announced answer missing", Response(0, {600}, 1, 1), 0, 300},
        {"header cut short", Bytes(kWwwResponse.begin(), kWwwResponse.begin() + 11), 0, 300},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_cache.GetTtl(c.response.data(), static_cast<uint32_t>(c.response.size()),
                                 m_limits.m_ttl_max),
                  c.ttl);
        // Each case gets its own name ("0.", "1.", ...), because a repeated name would leave the
        // first case's entry in front and Find would return that one.
        const std::string name = std::to_string(n++) + ".";
        ASSERT_TRUE(Add(name.c_str(), c.response));
        ASSERT_NE(Find(name.c_str()), nullptr);
        EXPECT_EQ(Find(name.c_str())->m_ttl, c.stored);
    }

    // Other limits: the maximum caps, the minimum raises.
    m_limits = {1000, 10, 100};
    // With bounds 10 to 100, 30 passes unchanged, 600 is cut to 100 and 0 is raised to 10.
    ASSERT_TRUE(Add("low.", Response(0, {30})));
    ASSERT_TRUE(Add("high.", Response(0, {600})));
    ASSERT_TRUE(Add("zero.", Response(0, {0})));
    EXPECT_EQ(Find("low.")->m_ttl, 30u);
    EXPECT_EQ(Find("high.")->m_ttl, 100u);
    EXPECT_EQ(Find("zero.")->m_ttl, 10u);
}

TEST_F(DnsCacheTest, EntriesKeepTheirOwnCopyAndMatchNameClassTypeExactly) {
    Bytes response = kWwwResponse;
    ASSERT_TRUE(Add("www.example.com.", response));
    response[0] = 0xEE;  // the caller's buffer is not the entry's
    DnsCacheNode* entry = Find("www.example.com.");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Bytes(entry->m_response, entry->m_response + entry->m_length), kWwwResponse);
    EXPECT_EQ(entry->m_added_sec, 1700000000);
    EXPECT_EQ(entry->m_added_usec, 250000);
    EXPECT_EQ(entry->m_hits, 0u);

    // One part of the key changes at a time: the type, then the class, then the name without its
    // final dot. Each must miss.
    EXPECT_EQ(Find("www.example.com.", 28), nullptr);  // AAAA is another question
    EXPECT_EQ(m_cache.SearchCache("www.example.com.", 3, 1), nullptr);
    EXPECT_EQ(Find("www.example.com"), nullptr);

    // Names differing in case share a bucket but are two entries.
    ASSERT_TRUE(Add("a.b.", Response(0, {600})));
    ASSERT_TRUE(Add("A.B.", Response(0, {900})));
    // Letter case differs by 0x20. With at least one character behind the letter, that bit is
    // shifted by four or more and leaves the low byte that picks the bucket.
    EXPECT_EQ(DnsCacheNode::HashName("a.b.") & 0xFF, DnsCacheNode::HashName("A.B.") & 0xFF);
    EXPECT_EQ(Find("a.b.")->m_ttl, 600u);
    EXPECT_EQ(Find("A.B.")->m_ttl, 900u);
    EXPECT_EQ(m_cache.Count(), 3u);

    DnsCacheNode copy;
    ASSERT_TRUE(copy.CopyFrom(*Find("A.B.")));
    EXPECT_TRUE(copy == *Find("A.B."));
    EXPECT_FALSE(copy == *Find("a.b."));
    // Equal contents with different pointers show that the copy has a response buffer of its own.
    EXPECT_NE(copy.m_response, Find("A.B.")->m_response);
    EXPECT_EQ(Bytes(copy.m_response, copy.m_response + copy.m_length), Response(0, {900}));
}

// Each step rotates the hash left by four bits and XORs in the next byte. After eight steps a byte
// is back on its old bits, so bytes eight places apart can be swapped without changing the hash.
TEST(DnsCacheNode, HashShiftsInEachByteAndFoldsTheTopNibbleBack) {
    // By hand: 'a' = 0x61; then '.' ^ (0x61 << 4) = 0x2E ^ 0x610 = 0x63E.
    EXPECT_EQ(DnsCacheNode::HashName("a."), 0x63Eu);
    EXPECT_EQ(DnsCacheNode::HashName(""), 0u);
    // Past eight characters the top nibble comes back in at the bottom.
    EXPECT_EQ(DnsCacheNode::HashName("abcdefghij."), 0x230188CBu);
    EXPECT_EQ(DnsCacheNode::HashName("www.example.com."), 0x6A207783u);
    DnsCacheNode node;
    node.m_name = "a.";
    EXPECT_EQ(DnsCacheNode::Hash(node), 0x63Eu);
    // The bucket is the low byte of the hash: 0x63E gives 0x3E, bucket 62.
    EXPECT_EQ(Morvane::DnsCacheTable::IndexOf(node), 0x3Eu);
}

TEST_F(DnsCacheTest, EvictionTakesTheOldestUnlessItWasUsedMore) {
    // "x." sits in bucket 174, before "y." in bucket 190.
    ASSERT_LT(DnsCacheNode::HashName("x.") & 0xFF, DnsCacheNode::HashName("y.") & 0xFF);
    // The bucket numbers follow from the hash: 0x780 ^ 0x2E = 0x7AE, low byte 174, and 0x790 ^
    // 0x2E = 0x7BE, low byte 190.
    struct Case {
        uint32_t xHits, yHits;
        const char* evicted;
    };
    // "y." is older (second 5 against 10) but is visited after "x.", so it takes over as victim
    // only if its hits are not above those of "x.". 9 against 1 spares it; 1 against 9, or a tie
    // at 3, does not.
    for (const Case& c : {Case{1, 9, "x."}, Case{9, 1, "y."}, Case{3, 3, "y."}}) {
        SCOPED_TRACE(c.evicted);
        m_cache.FlushCache();
        m_clock.SetTime(5, 0);
        ASSERT_TRUE(Add("y.", Response(0, {600})));
        m_clock.SetTime(10, 0);
        ASSERT_TRUE(Add("x.", Response(0, {600})));
        Find("x.")->m_hits = c.xHits;
        Find("y.")->m_hits = c.yHits;
        m_cache.EvictCacheNode();
        EXPECT_EQ(m_cache.Count(), 1u);
        EXPECT_EQ(Find(c.evicted), nullptr);
    }
    // Same second: the microseconds decide.
    m_cache.FlushCache();
    // Both entries have 0 hits and "x." is visited first, so only the comparison of microseconds,
    // 1 before 2, can move the choice to "y.".
    m_clock.SetTime(10, 2);
    ASSERT_TRUE(Add("x.", Response(0, {600})));
    m_clock.SetTime(10, 1);
    ASSERT_TRUE(Add("y.", Response(0, {600})));
    m_cache.EvictCacheNode();
    EXPECT_NE(Find("x."), nullptr);
    EXPECT_EQ(Find("y."), nullptr);

    m_cache.FlushCache();
    m_cache.EvictCacheNode();  // nothing to take
    EXPECT_EQ(m_cache.Count(), 0u);
}

// Buckets of many entries, hits counted on some, times that repeat and once
// go back: every victim is the one the plain walk over the listing order
// picks, and a size lowered by thousands is reached at the next addition.
TEST_F(DnsCacheTest, EachVictimIsTheWalksInLargeBuckets) {
    // The expected victim, found in one pass over the buckets. The result depends on the visiting
    // order: an entry of second 10 with 1 hit, met first, keeps its place against one of second 5
    // with 9 hits, but met second it would lose to it. Entries of equal time leave the first one
    // standing, because the comparison is strict.
    auto walk = [this]() -> const DnsCacheNode* {
        const DnsCacheNode* best = nullptr;
        m_cache.Table().ForEach([&](const Morvane::DnsCacheTable::Node* node) {
            const DnsCacheNode& e = node->m_value;
            if (!best) {
                best = &e;
                return;
            }
            const bool earlier =
                e.m_added_sec < best->m_added_sec ||
                (e.m_added_sec == best->m_added_sec && e.m_added_usec < best->m_added_usec);
            if (earlier && e.m_hits <= best->m_hits) best = &e;
        });
        return best;
    };
    std::mt19937 rng(7);
    // Far above the 20000 additions, so none of them evicts and the loop below controls each
    // eviction itself.
    m_limits.m_size = 100000;
    const Bytes response = Response(0, {600});
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 20000; ++i) {
        names.push_back("h" + std::to_string(i) + ".lan.");
        // The clock stands still in about two of three additions, which gives many entries equal
        // times and puts the tie rule to work.
        if (rng() % 3 == 0) m_clock.AdvanceUs(rng() % 2000);
        // The clock has advanced less than 30 seconds by now (15000 steps under 2 ms), so going
        // back 60 makes the entries added from here on older than all earlier ones.
        if (i == 15000) m_clock.AdvanceUs(-60000000);  // the clock set back once
        ASSERT_TRUE(Add(names.back().c_str(), response));
    }
    for (uint32_t round = 0; round < 1500; ++round) {
        for (uint32_t n = 0; n < 4; ++n) {
            // Names already evicted return null and are skipped. The hits raised here persist, so
            // later rounds choose among entries with differing counts.
            if (DnsCacheNode* hit = Find(names[rng() % names.size()].c_str()))
                hit->m_hits += rng() % 3;
        }
        const DnsCacheNode* want = walk();
        ASSERT_NE(want, nullptr);
        // Copied first, because want points into the entry that the eviction is about to remove.
        const std::string name = want->m_name.c_str();
        const uint32_t hits = want->m_hits;
        const uint32_t before = m_cache.Count();
        m_cache.EvictCacheNode();
        ASSERT_EQ(m_cache.Count(), before - 1);
        // Names are unique here, so the victim is the one no longer found.
        ASSERT_EQ(Find(name.c_str()), nullptr)
            << "round " << round << ": " << name << " hits " << hits;
        // Fifteen additions, in rounds 0 to 1400, mix insertions with the evictions. Their names
        // are not in the list, so the hits above do not reach them.
        if (round % 100 == 0) {
            m_clock.AdvanceUs(1);
            ASSERT_TRUE(Add(("again" + std::to_string(round) + ".").c_str(), response));
        }
    }
    EXPECT_TRUE(m_cache.TreesMatchForTest());

    m_limits.m_size = 3;
    uint32_t evictions = 0;
    ASSERT_TRUE(Add("last.", response, 1, &evictions));
    EXPECT_EQ(m_cache.Count(), 3u);
    // 20000 entries minus 1500 evicted plus 15 added leaves 18515. The addition evicts down to 2
    // to make room for itself within a size of 3, which takes 18513 evictions.
    EXPECT_EQ(evictions, 20000u - 1500u + 15u - 2u);
    EXPECT_TRUE(m_cache.TreesMatchForTest());
}

// The counter is added to, not reset, by each call: it stays 0 for two entries and reaches 1 with
// the third.
TEST_F(DnsCacheTest, AFullCacheEvictsBeforeItAdds) {
    m_limits.m_size = 2;
    uint32_t evictions = 0;
    ASSERT_TRUE(Add("one.", Response(0, {600}), 1, &evictions));
    m_clock.AdvanceMs(1000);
    ASSERT_TRUE(Add("two.", Response(0, {600}), 1, &evictions));
    EXPECT_EQ(evictions, 0u);
    m_clock.AdvanceMs(1000);
    ASSERT_TRUE(Add("three.", Response(0, {600}), 1, &evictions));
    EXPECT_EQ(evictions, 1u);
    EXPECT_EQ(m_cache.Count(), 2u);
    EXPECT_EQ(Find("one."), nullptr);

    // A size lowered at run time is reached at the next addition.
    m_limits.m_size = 1;
    ASSERT_TRUE(Add("four.", Response(0, {600}), 1, &evictions));
    // Both remaining entries must go before a size of 1 admits the new one: 1 eviction from before
    // plus 2.
    EXPECT_EQ(evictions, 3u);
    EXPECT_EQ(m_cache.Count(), 1u);
    EXPECT_NE(Find("four."), nullptr);
}

// Expiry compares whole seconds and ignores the microseconds of the addition. An entry goes once
// its added second plus its TTL is no later than the current second.
TEST_F(DnsCacheTest, ExpiryRemovesWhatHasLivedItsTtlAndTracesIt) {
    ASSERT_TRUE(Add("short.", Response(0, {300})));
    ASSERT_TRUE(Add("long.", Response(0, {600}), 28));
    // From .250 of a second, 299.749 seconds lead to .999 of second 299, so "short." with TTL 300
    // stays. One millisecond more reaches second 300, though only 299.75 seconds have passed.
    m_clock.AdvanceMs(299749);  // the last millisecond of second 299 of its life
    m_cache.ExpireCache();
    EXPECT_EQ(m_cache.Count(), 2u);
    EXPECT_EQ(m_trace.m_text, "");

    m_clock.AdvanceMs(1);  // second 300 of short.'s life
    m_cache.ExpireCache();
    EXPECT_EQ(m_cache.Count(), 1u);
    EXPECT_EQ(Find("short."), nullptr);
    EXPECT_EQ(m_trace.m_text, "Remove Cache name: short. class: 1 type: 1 \r\n");

    m_clock.AdvanceMs(300000);
    m_cache.ExpireCache();
    EXPECT_EQ(m_cache.Count(), 0u);
    // The recorder is not cleared between the calls, so the text holds the first removal as well
    // as the second.
    EXPECT_EQ(m_trace.m_text,
              "Remove Cache name: short. class: 1 type: 1 \r\n"
              "Remove Cache name: long. class: 1 type: 28 \r\n");
}

// The additions are made out of bucket order on purpose: the PTR entry goes in first but is listed
// last, after buckets 62 and 131.
TEST_F(DnsCacheTest, ListingShowsEveryEntryInBucketOrderAndFlushEmptiesIt) {
    EXPECT_EQ(Listing(), "DNS Cache List\n");
    // 1.2.0.192.in-addr.arpa. falls in bucket 158, after www.example.com. in 131.
    ASSERT_TRUE(Add("1.2.0.192.in-addr.arpa.", kPtrResponse, 12));
    ASSERT_TRUE(Add("www.example.com.", kWwwResponse));
    // An entry whose answers print nothing: NOERROR without records.
    ASSERT_TRUE(Add("a.", Response(0, {})));
    m_clock.AdvanceMs(100000);
    // After 100 seconds 86400 reads 86300 and the clamped 300 reads 200. The CNAME prints nothing,
    // only the address behind it, and the PTR name appears with a leading dot.
    EXPECT_EQ(Listing(),
              "DNS Cache List\n"
              "\nName:\ta.\nTTL:\t86300\nAnswer: \n"
              "\nName:\twww.example.com.\nTTL:\t200\nAnswer: 192.0.2.1 \n"
              "\nName:\t1.2.0.192.in-addr.arpa.\nTTL:\t86300\nAnswer: .host.example.com \n");

    // Due but not yet expired: the remaining lifetime reads negative.
    m_clock.AdvanceMs(201000);
    // 301 seconds have passed against a TTL of 300, and the listing itself removes nothing.
    EXPECT_NE(Listing().find("\nName:\twww.example.com.\nTTL:\t-1\n"), std::string::npos);

    m_cache.FlushCache();
    EXPECT_EQ(m_cache.Count(), 0u);
    EXPECT_EQ(Listing(), "DNS Cache List\n");
    EXPECT_EQ(Find("a."), nullptr);
}

TEST_F(DnsCacheTest, PrintAnswersSkipsZeroAddressesAndStopsAtABrokenRecord) {
    // Answers 10.0.0.1, then 0.0.0.0, then an announced answer not there.
    Bytes response = Response(0, {600, 600}, 1, 1);
    // The message ends with the second answer's address, so clearing the last four bytes turns it
    // into 0.0.0.0.
    for (size_t i = response.size() - 4; i < response.size(); ++i) response[i] = 0;
    ASSERT_TRUE(Add("a.", response));
    Morvane::Testing::RecordingWritable out;
    m_cache.PrintAnswers(out, *Find("a."));
    EXPECT_EQ(out.m_text, "10.0.0.1 ");
}

TEST_F(DnsCacheTest, ASecondEntryOfOneQuestionIsFoundOnlyOnceTheFirstHasGone) {
    ASSERT_TRUE(Add("a.", Response(0, {600})));
    m_clock.AdvanceMs(1000);
    ASSERT_TRUE(Add("a.", Response(0, {900})));
    ASSERT_TRUE(Add("b.", Response(0, {900})));
    EXPECT_EQ(Find("a.")->m_ttl, 600u);
    Find("b.")->m_hits = 1;
    // The walk meets "b." first, in bucket 14. The first "a." is older and its 0 hits are not
    // above 1, so it takes over; the second "a." is as old as "b." in time and cannot be earlier
    // than the first.
    m_cache.EvictCacheNode();  // the older "a."
    ASSERT_NE(Find("a."), nullptr);
    EXPECT_EQ(Find("a.")->m_ttl, 900u);
    // The two remaining entries were added at this same clock reading, so 900 seconds is exactly
    // their TTL, which is enough to expire them.
    m_clock.AdvanceMs(900000);
    m_cache.ExpireCache();
    EXPECT_EQ(Find("a."), nullptr);
    EXPECT_EQ(Find("b."), nullptr);
    EXPECT_EQ(m_cache.Count(), 0u);
}

TEST_F(DnsCacheTest, TwoQuestionsOfOneLookUpHashAreTwoEntries) {
    // Two names whose KeyHash is equal, found among enough names.
    std::unordered_map<uint32_t, std::string> seen;
    std::string first, second;
    // If KeyHash spreads names evenly over 32 bits, a first pair is likely after some 80000 names,
    // so a million leaves ample room. The names are fixed, so each run finds the same pair.
    for (uint32_t i = 0; i < 1000000 && second.empty(); ++i) {
        std::string name = "n" + std::to_string(i) + ".";
        // When the hash is already present, emplace leaves the map unchanged and returns the
        // earlier name's place, which gives the other half of the pair.
        auto [at, added] = seen.emplace(DnsCacheNode::KeyHash(name.c_str(), 1, 1), name);
        if (!added) {
            first = at->second;
            second = name;
        }
    }
    ASSERT_FALSE(second.empty());
    ASSERT_TRUE(Add(first.c_str(), Response(0, {600})));
    // An equal hash alone must not count as a match: the lookup has to compare the name too.
    EXPECT_EQ(Find(second.c_str()), nullptr);
    m_clock.AdvanceMs(1000);
    ASSERT_TRUE(Add(second.c_str(), Response(0, {900})));
    EXPECT_EQ(Find(first.c_str())->m_ttl, 600u);
    EXPECT_EQ(Find(second.c_str())->m_ttl, 900u);
    Find(second.c_str())->m_hits = 1;
    m_cache.EvictCacheNode();  // the older, whichever bucket comes first
    EXPECT_EQ(Find(first.c_str()), nullptr);
    EXPECT_EQ(Find(second.c_str())->m_ttl, 900u);
}

TEST_F(DnsCacheTest, RandomOperationsAgreeWithAPlainModelOfTheBuckets) {
    ASSERT_EQ(DnsCacheNode::HashName("a1234567b."), DnsCacheNode::HashName("b1234567a."));
    // With moreNames at 0 the model works on 16 names, many sharing a bucket. With 600 it has 616,
    // more than the largest size limit of 400 that Run switches to.
    struct Case {
        uint32_t seed;
        uint32_t moreNames;  // beyond the model's few crowded ones
        size_t bytes;
    };
    for (const Case& c : {Case{1, 0, 40000}, Case{2, 0, 40000}, Case{3, 600, 100000}}) {
        SCOPED_TRACE(c.seed);
        // Run starts with an empty model, so entries left by the previous case would show up as a
        // difference. The clock needs no reset, since cache and model read the same one.
        m_cache.FlushCache();
        std::mt19937 rng(c.seed);
        std::vector<uint8_t> bytes(c.bytes);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        // Run clears and compares the recorder's text itself, and uses limits of its own instead
        // of m_limits. A failure prints the step and the difference, and the fixed seed reproduces
        // it.
        EXPECT_EQ(Morvane::DnsCacheModel::Run(m_cache, m_trace.m_text, m_clock, bytes.data(),
                                              bytes.size(), c.moreNames),
                  "");
    }
}

}  // namespace
