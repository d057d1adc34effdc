#include "qos/groupqos/s_table.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Morvane::GroupQoS {
namespace {

// A requester with a key and queued flag per loop class and nothing else.
class FakeRequester : public Requester {
  public:
    explicit FakeRequester(std::string name, double cost = 1.0)
        : m_name(std::move(name)), m_cost(cost) {}

    const char* GetName() const override { return m_name.c_str(); }
    void SelectLoop(int c) override { m_cur = c >= 0 && c < kLoopCount ? c : -1; }
    void ResetLoops() override {}
    bool IsQueued() const override { return m_cur >= 0 && m_queued[m_cur]; }
    void SetQueued(bool q) override {
        if (m_cur >= 0) m_queued[m_cur] = q;
    }
    uint32_t GetKey() const override { return m_cur >= 0 ? m_key[m_cur] : 0; }
    void SetKey(uint32_t k) override {
        if (m_cur >= 0) m_key[m_cur] = k;
    }
    int32_t Allocate(int32_t) override { return 0; }
    int32_t GetRequest() override { return m_request; }
    void Consume(int32_t) override {}
    void AdvanceKey(int32_t amount) override {
        if (m_cur >= 0) m_key[m_cur] += static_cast<uint32_t>(m_cost * amount);
    }
    double GetCost() const override { return m_cost; }
    void AddWarning(const char* text) override { m_warnings.emplace_back(text); }
    void PrintStatusTree(const char*, Writable*) override {}

    // Key and flag of one class, set from outside a table.
    void Place(int c, uint32_t key, bool queued = false) {
        m_key[c] = key;
        m_queued[c] = queued;
    }
    uint32_t Key(int c) const { return m_key[c]; }
    bool Queued(int c) const { return m_queued[c]; }

    std::string m_name;
    double m_cost;
    int32_t m_request = 1;
    std::vector<std::string> m_warnings;

  private:
    int m_cur = -1;
    uint32_t m_key[kLoopCount] = {};
    bool m_queued[kLoopCount] = {};
};

// A table of one class holding the requesters at their keys, with the
// running key set by serving a requester at it.
class STableTest : public ::testing::Test {
  protected:
    void Fill(int c, std::vector<std::pair<FakeRequester*, uint32_t>> entries) {
        table.SetClass(c);
        for (auto& [r, key] : entries) {
            r->Place(c, key);
            table.Insert(r);
        }
    }
    std::vector<std::string> Order() {
        std::vector<std::string> names;
        for (const auto& [key, r] : table.GetEntries()) names.push_back(r->GetName());
        return names;
    }

    STable table;
    FakeRequester a{"a"}, b{"b"}, c{"c"}, d{"d"};
};

TEST_F(STableTest, PopNextServesFromTheRunningKeyAndRepairsKeysBehindIt) {
    Fill(kCirLoop, {{&a, 10}, {&b, 20}, {&c, 30}});
    EXPECT_EQ(table.PopNext(), &a);
    EXPECT_EQ(table.PopNext(), &b);
    EXPECT_EQ(table.GetRunningKey(), 20u);
    // At or after the running key: 25 before 30.
    d.Place(kCirLoop, 25);
    table.Insert(&d);
    EXPECT_EQ(table.PopNext(), &d);
    EXPECT_EQ(table.GetRunningKey(), 25u);
    // 5 behind the running key: repaired to it, with the table's class named.
    a.SetQueued(false);
    a.Place(kCirLoop, 20);
    table.Insert(&a);
    ASSERT_EQ(a.m_warnings.size(), 1u);
    EXPECT_EQ(a.m_warnings[0], "CIR key sanity check fail when insert");
    EXPECT_EQ(a.Key(kCirLoop), 25u);
    EXPECT_EQ(table.PopNext(), &a);
    EXPECT_EQ(table.PopNext(), &c);
    EXPECT_EQ(table.GetRunningKey(), 30u);
    EXPECT_EQ(table.PopNext(), nullptr);
}

TEST_F(STableTest, WrapsAroundToTheSmallestKey) {
    Fill(kBeLoop, {{&a, 30}, {&b, 10}});
    EXPECT_EQ(table.PopNext(), &b);  // 10
    EXPECT_EQ(table.PopNext(), &a);  // 30
    b.Place(kBeLoop, 40);
    table.Insert(&b);
    c.Place(kBeLoop, 0xFFFFFFF0u);
    table.Insert(&c);
    EXPECT_EQ(table.PopNext(), &b);  // 40, then nothing past 0xFFFFFFF0 but c
    EXPECT_EQ(table.PopNext(), &c);
    EXPECT_EQ(table.GetRunningKey(), 0xFFFFFFF0u);
    // A key that wrapped past 0xFFFFFFFF is ahead, not behind: no warning.
    d.Place(kBeLoop, 0x10);
    table.Insert(&d);
    EXPECT_TRUE(d.m_warnings.empty());
    EXPECT_EQ(d.Key(kBeLoop), 0x10u);
    // With nothing at or after the running key, the smallest key comes next,
    // and the running key moves down to it.
    EXPECT_EQ(table.PopNext(), &d);
    EXPECT_EQ(table.GetRunningKey(), 0x10u);
}

TEST_F(STableTest, EqualKeysAreServedFirstInFirstOutAndFlagsFollowTheTable) {
    table.SetClass(kRtLoop);
    for (FakeRequester* r : {&c, &a, &b}) table.Enter(r);  // all at the running key 0
    EXPECT_EQ(Order(), (std::vector<std::string>{"c", "a", "b"}));
    for (FakeRequester* r : {&a, &b, &c}) EXPECT_TRUE(r->Queued(kRtLoop));
    table.Insert(&a);  // already in: nothing
    EXPECT_EQ(table.Count(), 3u);
    EXPECT_EQ(table.PopNext(), &c);
    EXPECT_TRUE(c.Queued(kRtLoop));  // the caller clears it
    table.Remove(&a);
    EXPECT_FALSE(a.Queued(kRtLoop));
    table.Remove(&a);  // not flagged: nothing
    EXPECT_EQ(Order(), (std::vector<std::string>{"b"}));
    // The node the pop and removal freed carries the next insertions.
    c.SetQueued(false);
    table.Insert(&c);
    table.Insert(&a);
    EXPECT_EQ(Order(), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_TRUE(a.m_warnings.empty());
}

TEST_F(STableTest, RemovalFoundOnlyByTheWholeSearchWarns) {
    Fill(kBeLoop, {{&a, 5}, {&b, 7}});
    // a's key moved under the table's feet: not among the entries of key 9.
    a.Place(kBeLoop, 9, true);
    table.Remove(&a);
    ASSERT_EQ(a.m_warnings.size(), 1u);
    EXPECT_EQ(a.m_warnings[0], "Remove from BE loop search whole map");
    EXPECT_EQ(Order(), (std::vector<std::string>{"b"}));
    EXPECT_FALSE(a.Queued(kBeLoop));
    // Flagged but absent altogether: the flag is cleared, nothing else.
    c.Place(kBeLoop, 7, true);
    table.Remove(&c);
    EXPECT_TRUE(c.m_warnings.empty());
    EXPECT_FALSE(c.Queued(kBeLoop));
    EXPECT_EQ(table.Count(), 1u);
}

TEST_F(STableTest, AdjustKeyHoldsTheKeyWithinCostTimesThreshold) {
    Fill(kBeLoop, {{&a, 1000}, {&b, 1500}});
    EXPECT_EQ(table.PopNext(), &a);  // running key 1000
    a.SetQueued(false);
    table.Insert(&a);
    // 1000 + 2000 passes 1000 + 1.0 x 1600: set back to 2600.
    table.AdjustKey(&a, 2000);
    ASSERT_EQ(a.m_warnings.size(), 1u);
    EXPECT_EQ(a.m_warnings[0], "BE key adjust exceed threshold");
    EXPECT_EQ(a.Key(kBeLoop), 2600u);
    EXPECT_TRUE(a.Queued(kBeLoop));
    EXPECT_EQ(Order(), (std::vector<std::string>{"b", "a"}));  // moved with its key
    // Within reach: no warning. A requester out of the table stays out.
    table.AdjustKey(&b, 100);
    EXPECT_EQ(b.Key(kBeLoop), 1600u);
    EXPECT_TRUE(b.m_warnings.empty());
    c.Place(kBeLoop, 1000);
    table.AdjustKey(&c, 10);
    EXPECT_EQ(c.Key(kBeLoop), 1010u);
    EXPECT_FALSE(c.Queued(kBeLoop));
    EXPECT_EQ(table.Count(), 2u);
    // The reach scales with the cost and follows SetThreshold.
    FakeRequester heavy("heavy", 2.5);
    heavy.Place(kBeLoop, 1000);
    table.SetThreshold(100);
    table.AdjustKey(&heavy, 1000);  // 1000 + 2500 against 1000 + 250
    EXPECT_EQ(heavy.Key(kBeLoop), 1250u);
    EXPECT_EQ(heavy.m_warnings.size(), 1u);
}

TEST_F(STableTest, PopTieTakesTheWholeKeyGroupWithItsGap) {
    FakeRequester half("half", 0.5), free("free", 0.0);
    Fill(kCirLoop, {{&c, 0xFFFFFF40u}});
    EXPECT_EQ(table.PopNext(), &c);
    // d at 20 has wrapped past the top: it stands below the tie keys.
    for (auto [r, key] : {std::pair{&a, 0xFFFFFF50u},
                          {&half, 0xFFFFFF50u},
                          {&free, 0xFFFFFF50u},
                          {&b, 0xFFFFFF80u},
                          {&d, 20u}}) {
        r->Place(kCirLoop, key);
        table.Insert(r);
    }
    std::vector<Requester*> tie{&c};  // emptied first
    uint32_t gap = 0;
    double total = 0;
    table.PopTie(tie, gap, total);
    EXPECT_EQ(tie, (std::vector<Requester*>{&a, &half, &free}));
    EXPECT_EQ(gap, 0x30u);
    EXPECT_DOUBLE_EQ(total, 1.0 + 2.0);  // cost 0 counts nothing
    EXPECT_EQ(table.GetRunningKey(), 0xFFFFFF50u);
    // No larger key: the entry at 20, reached only by wrapping, does not
    // shorten the gap.
    table.PopTie(tie, gap, total);
    EXPECT_EQ(tie, (std::vector<Requester*>{&b}));
    EXPECT_EQ(gap, 0x7FFFFFFFu);
    EXPECT_EQ(table.GetRunningKey(), 0xFFFFFF80u);
    table.PopTie(tie, gap, total);
    EXPECT_EQ(tie, (std::vector<Requester*>{&d}));
    EXPECT_EQ(table.GetRunningKey(), 20u);
    EXPECT_TRUE(table.IsEmpty());
    table.PopTie(tie, gap, total);
    EXPECT_TRUE(tie.empty());
    EXPECT_EQ(gap, 0x7FFFFFFFu);
    EXPECT_EQ(total, 0.0);
    EXPECT_EQ(table.GetRunningKey(), 20u);
    for (FakeRequester* r : {&a, &b, &d}) EXPECT_TRUE(r->m_warnings.empty());
}

TEST_F(STableTest, SkipIdleDropsRequestersWithoutRequestAtTheHead) {
    Fill(kBeLoop, {{&a, 10}, {&b, 20}, {&c, 30}});
    a.m_request = 0;
    b.m_request = 0;
    table.SkipIdle();
    EXPECT_EQ(Order(), (std::vector<std::string>{"c"}));
    EXPECT_FALSE(a.Queued(kBeLoop));
    EXPECT_FALSE(b.Queued(kBeLoop));
    EXPECT_TRUE(c.Queued(kBeLoop));
    EXPECT_EQ(table.GetRunningKey(), 30u);
    c.m_request = 0;
    table.SkipIdle();
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_FALSE(c.Queued(kBeLoop));
}

TEST_F(STableTest, DumpListsEntriesInKeyOrder) {
    Fill(kRtLoop, {{&b, 7}, {&a, 3}});
    EXPECT_STREQ(table.Dump().c_str(), "\nRT table with running key 0\n3: a [3] 7: b [7] \n");
    STable other;
    other.SetClass(9);
    EXPECT_STREQ(other.Dump().c_str(), "\nUNKNOWN table with running key 0\n\n");
}

// The service order is the one an ordered multimap of key to requester keeps
// (equal keys first in, first out): the table runs a long mixed sequence of
// operations beside such a map and must hand out, and list, the same
// requesters in the same order, with keys crowded so ties are common and
// starting just below the wrap so the running key goes round.
TEST(STableOrderTest, ServesAsAnOrderedMultimapWould) {
    for (const uint32_t base : {0u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(base);
        constexpr int kClass = kBeLoop;
        STable table;
        table.SetClass(kClass);
        std::vector<std::unique_ptr<FakeRequester>> pool;
        for (int i = 0; i < 12; ++i) {
            pool.push_back(std::make_unique<FakeRequester>("r" + std::to_string(i), 1 + i % 3));
        }
        std::multimap<uint32_t, Requester*> model;
        const auto drop = [&model](Requester* r) {
            for (auto it = model.begin(); it != model.end(); ++it) {
                if (it->second == r) {
                    model.erase(it);
                    return;
                }
            }
            FAIL() << "not in the model";
        };
        const auto next = [&]() {
            auto it = model.lower_bound(table.GetRunningKey());
            return it != model.end() ? it : model.begin();
        };
        // The running key starts at the base.
        pool[0]->Place(kClass, base);
        table.Insert(pool[0].get());
        ASSERT_EQ(table.PopNext(), pool[0].get());
        pool[0]->SetQueued(false);
        std::mt19937 random(7);
        std::vector<Requester*> tie;
        for (int step = 0; step < 4000; ++step) {
            FakeRequester* r = pool[random() % pool.size()].get();
            const bool queued = r->Queued(kClass);
            switch (random() % 6) {
                case 0:  // back in at a key near the running key, or behind it
                    if (!queued) r->Place(kClass, table.GetRunningKey() + random() % 6 - 1);
                    table.Insert(r);
                    if (!queued) model.emplace(r->Key(kClass), r);
                    break;
                case 1:  // a loop that became active; a queued one is not entered again
                    if (queued) break;
                    table.Enter(r);
                    model.emplace(r->Key(kClass), r);
                    break;
                case 2:
                    table.Remove(r);
                    if (queued) drop(r);
                    break;
                case 3:
                    if (queued) drop(r);
                    table.AdjustKey(r, static_cast<int32_t>(random() % 3));
                    if (queued) model.emplace(r->Key(kClass), r);
                    break;
                case 4: {
                    if (model.empty()) {
                        EXPECT_EQ(table.PopNext(), nullptr);
                        break;
                    }
                    const auto expected = next();
                    Requester* served = expected->second;
                    model.erase(expected);
                    ASSERT_EQ(table.PopNext(), served) << "step " << step;
                    served->SetQueued(false);
                    break;
                }
                default: {
                    uint32_t gap = 0;
                    double total = 0;
                    std::vector<Requester*> expected;
                    uint32_t expected_gap = 0x7FFFFFFF;
                    if (!model.empty()) {
                        auto it = next();
                        const uint32_t key = it->first;
                        while (it != model.end() && it->first == key) {
                            expected.push_back(it->second);
                            it = model.erase(it);
                        }
                        if (it != model.end()) expected_gap = it->first - key;
                    }
                    table.PopTie(tie, gap, total);
                    ASSERT_EQ(tie, expected) << "step " << step;
                    EXPECT_EQ(gap, expected_gap);
                    for (Requester* member : tie) {
                        member->SelectLoop(kClass);
                        member->SetQueued(false);
                    }
                    break;
                }
            }
            std::vector<std::pair<uint32_t, Requester*>> listed(table.GetEntries().begin(),
                                                                table.GetEntries().end());
            std::vector<std::pair<uint32_t, Requester*>> wanted(model.begin(), model.end());
            ASSERT_EQ(listed, wanted) << "step " << step;
        }
    }
}

}  // namespace
}  // namespace Morvane::GroupQoS
