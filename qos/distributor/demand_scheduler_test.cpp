#include "qos/distributor/demand_scheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace Morvane::Demand {
namespace {

std::vector<uint16_t> Ids(const Queue& q) {
    std::vector<uint16_t> ids;
    for (uint32_t i = 0; i < q.Count(); ++i) ids.push_back(q.At(i));
    return ids;
}

TEST(DemandQueue, HoldsAtMost256IdsInOrder) {
    Queue q;
    EXPECT_EQ(q.Front(), 0);
    EXPECT_FALSE(q.Pop());
    for (uint16_t id = 1; id <= 256; ++id) ASSERT_TRUE(q.Push(id)) << id;
    EXPECT_TRUE(q.IsFull());
    EXPECT_FALSE(q.Push(999));
    EXPECT_EQ(q.Count(), 256u);
    // Round the end of the array: the positions wrap.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(q.Pop());
    for (uint16_t id = 300; id < 400; ++id) ASSERT_TRUE(q.Push(id)) << id;
    EXPECT_EQ(q.Count(), 156u);
    EXPECT_EQ(q.Front(), 201);
    // A removal in the middle, across the wrap, keeps the others' order.
    EXPECT_TRUE(q.Remove(256));
    EXPECT_FALSE(q.Remove(256));
    EXPECT_TRUE(q.Remove(350));
    std::vector<uint16_t> expect;
    for (uint16_t id = 201; id <= 255; ++id) expect.push_back(id);
    for (uint16_t id = 300; id < 400; ++id)
        if (id != 350) expect.push_back(id);
    EXPECT_EQ(Ids(q), expect);
    q.Reset();
    EXPECT_TRUE(q.IsEmpty());
}

class FixedSource : public Interface {
  public:
    FixedSource(uint16_t vr, uint32_t demand, uint32_t rt, bool feather)
        : Interface(string("fixed")), m_vr(vr), m_demand(demand), m_rt(rt), m_feather(feather) {}
    uint32_t GetDemand(uint16_t vr, bool* feather, uint32_t* rt, bool*) override {
        ++m_asked;
        if (vr != m_vr) return 0;
        if (m_feather) *feather = true;
        *rt = m_rt;
        return m_demand;
    }
    uint16_t m_vr;
    uint32_t m_demand, m_rt;
    bool m_feather;
    int m_asked = 0;
};

TEST(DemandScheduler, NextVRRotatesActiveIdsAndParksThoseWithoutDemand) {
    Scheduler s;
    EXPECT_EQ(s.NextVR(), 0);  // nothing active
    s.Reset();
    for (uint32_t id : {1u, 2u, 3u}) EXPECT_TRUE(s.EnqueueVR(id));
    // Last demand total 0: 1 goes idle.
    EXPECT_EQ(s.NextVR(), 2);
    EXPECT_EQ(Ids(s.GetActive()), (std::vector<uint16_t>{2, 3}));
    EXPECT_EQ(Ids(s.GetIdle()), (std::vector<uint16_t>{1}));
    // A non-zero total keeps 2 in the rotation, behind 3.
    FixedSource src(2, 7, 0, false);
    ASSERT_TRUE(s.AddInterface(&src));
    bool feather = false, trigger = false;
    uint32_t rt = 0;
    EXPECT_EQ(s.CollectDemand(2, &feather, &rt, &trigger), 7u);
    EXPECT_EQ(s.NextVR(), 3);
    EXPECT_EQ(Ids(s.GetActive()), (std::vector<uint16_t>{3, 2}));
    // MarkDemand of an active id changes nothing, the total included.
    s.CollectDemand(5, &feather, &rt, &trigger);
    EXPECT_EQ(s.GetDemandTotal(), 0u);
    s.MarkDemand(3);
    EXPECT_EQ(s.GetDemandTotal(), 0u);
    EXPECT_EQ(Ids(s.GetActive()), (std::vector<uint16_t>{3, 2}));
    // An idle id comes back at once, raising a total of 0 to 1.
    s.MarkDemand(1);
    EXPECT_EQ(Ids(s.GetActive()), (std::vector<uint16_t>{3, 2, 1}));
    EXPECT_TRUE(s.GetIdle().IsEmpty());
    EXPECT_EQ(s.GetDemandTotal(), 1u);
}

TEST(DemandScheduler, AnIdleIdGetsATurnEveryTenthCall) {
    Scheduler s;
    for (uint32_t id : {4u, 5u}) s.EnqueueVR(id);
    // Calls 1 and 2 park both (no demand); call 10 brings 4 back.
    std::vector<uint16_t> answers;
    for (int call = 1; call <= 20; ++call) answers.push_back(s.NextVR());
    // After each turn the returning id is parked again at the next call.
    const std::vector<uint16_t> expect{5, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    EXPECT_EQ(answers, expect);
}

TEST(DemandScheduler, CollectDemandSumsEverySourceAndPassesTheFlags) {
    Scheduler s;
    FixedSource a(9, 100, 10, true), b(9, 50, 5, true), other(8, 1000, 1000, false);
    for (Interface* src : std::initializer_list<Interface*>{&a, &other, &b})
        ASSERT_TRUE(s.AddInterface(src));
    bool feather = false, trigger = false;
    uint32_t rt = 99;
    EXPECT_EQ(s.CollectDemand(0x10009, &feather, &rt, &trigger), 150u);  // the low 16 bits
    EXPECT_EQ(rt, 15u);
    EXPECT_TRUE(feather);
    EXPECT_FALSE(trigger);
    EXPECT_EQ(s.GetRtTotal(), 15u);
    // The 273rd source is refused and never asked.
    for (uint32_t i = s.SourceCount(); i < Scheduler::kMaxSources; ++i)
        ASSERT_TRUE(s.AddInterface(&other));
    FixedSource late(9, 1, 1, false);
    EXPECT_FALSE(s.AddInterface(&late));
    s.CollectDemand(9, &feather, &rt, &trigger);
    EXPECT_EQ(late.m_asked, 0);
    s.Reset();
    EXPECT_EQ(s.SourceCount(), 0u);
    // The default source answers nothing.
    Interface plain(string("plain"));
    EXPECT_EQ(plain.GetFrameLength(), 100u);
    uint32_t r = 3;
    EXPECT_EQ(plain.GetDemand(9, &feather, &r, &trigger), 0u);
    EXPECT_EQ(r, 0u);
    EXPECT_STREQ(plain.GetName(), "plain");
}

}  // namespace
}  // namespace Morvane::Demand
