/*
 * Drives a simulated two-way link with a fake protocol at each end and a hand-moved clock, then
 * checks which frames come out, in what order and at which tick. A frame's bytes are its number,
 * so a list of arrivals shows losses, copies and overtaking directly. The fixture wires both ends
 * to one channel and moves time through Run, while some tests and the Through helper call Step
 * with ticks of their own. Scripts settle the fate of single frames by number; rules settle it by
 * rate and seed. Several tests compare the buffer pool's free count before and after, which
 * exposes a buffer nobody gave back.
 */
#include "platform/sim/sat_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/pull_request.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::ManualClock;
using Morvane::Sim::SatChannel;
using Morvane::Sim::SplitMix64;
using Morvane::Testing::TestTimerManager;

// A frame is its 4-byte big-endian number.
MssgBuf* MakeFrame(uint32_t number) {
    // The caller owns the returned buffer and must push it on or release it. A failed Append is
    // reported as a test failure, but the buffer still comes back.
    MssgBuf* buffer = MssgBuf::Allocate("test frame", MssgBuf::kNormalHeadroom);
    uint8_t bytes[4];
    StoreBe32(bytes, number);
    EXPECT_TRUE(buffer->Append(4, bytes));
    return buffer;
}

// A link end stand-in: hands out m_ready numbered frames on PullDown, then
// null, and records what arrives.
class FakeEnd : public Protocol {
  public:
    explicit FakeEnd(const char* name) : Protocol(name) {}

    // Counts each call, null answers included, and copies the request before looking at m_ready,
    // so m_request holds the latest request even when there was nothing to send.
    MssgBuf* PullDown(void* context) override {
        ++m_pulls;
        std::memcpy(m_request, context, PullRequest::kSize);
        if (m_ready == 0) return nullptr;
        --m_ready;
        MssgBuf* frame = MakeFrame(m_next++);
        // PushUp records the sum of these two words, so a hop that carried them over would show 77
        // + 188 = 265 where the test expects 0.
        frame->m_sequence = 77;  // words that must not cross the hop
        frame->m_service_level = 188;
        return frame;
    }
    // Records the frame before deciding its fate, so refused frames are in the lists too.
    // Returning false leaves the buffer with the caller, which then has to release it; on success
    // it is released here.
    bool PushUp(MssgBuf* buffer) override {
        m_received.push_back(LoadBe32(buffer->Data()));
        m_times.push_back(buffer->m_rx_time);
        m_sequences.push_back(buffer->m_sequence + buffer->m_service_level);
        if (m_refuse) return false;
        if (m_echo && m_lower != nullptr) {
            // Answers at once, from inside the hand-over.
            EXPECT_TRUE(m_lower->PushDown(MakeFrame(m_received.back() + 1000)));
        }
        MssgBuf::Release(buffer, "fake end");
        return true;
    }

    // Frames still to hand out. Tests raise it again halfway through, while m_next keeps counting,
    // so the numbers go on instead of starting again at 0.
    uint32_t m_ready = 0;
    uint32_t m_next = 0;
    uint32_t m_pulls = 0;
    uint8_t m_request[PullRequest::kSize] = {};
    bool m_refuse = false;
    bool m_echo = false;
    std::vector<uint32_t> m_received;
    std::vector<uint32_t> m_times;
    // One sum of m_sequence and m_service_level per arrival, 0 when neither word was set.
    std::vector<uint32_t> m_sequences;
};

// The channel is declared after the two ends, so it is destroyed first, while the protocols it
// points to still exist. TearDown runs before the members go, so the tick defaults are back before
// m_clock disappears.
class SatChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::SetClock(&m_clock);
        MssgBuf::Release(MakeFrame(0), "test");  // the pool grows at its first allocation
        // The baseline of the leak checks. It has to be read after the warm-up allocation above,
        // or the pool's growth would look like a change in the count.
        m_free_before = MssgBuf::FreeCount();
        Wire(m_channel, m_end0, m_end1);
        m_start = GetTickMs();
    }
    void TearDown() override { Morvane::ResetTickDefaults(); }

    // Each port needs both links: the channel reaches the end through SetUpper, to pull from it
    // and deliver to it, and the end reaches the port through SetLower, to push frames down by
    // itself.
    static void Wire(SatChannel& channel, FakeEnd& end0, FakeEnd& end1) {
        channel.GetPort(0)->SetUpper(&end0);
        end0.SetLower(channel.GetPort(0));
        channel.GetPort(1)->SetUpper(&end1);
        end1.SetLower(channel.GetPort(1));
    }
    void Run(uint32_t ms, uint32_t step_ms = 1) { m_channel.Run(m_clock, m_timers, ms, step_ms); }
    // Moves the clock on so that the tick reads target.
    void SetTick(uint32_t target) { m_clock.AdvanceMs(target - GetTickMs()); }

    ManualClock m_clock;
    TestTimerManager m_timers;
    uint32_t m_free_before = 0;
    FakeEnd m_end0{"end0"};
    FakeEnd m_end1{"end1"};
    SatChannel m_channel;
    uint32_t m_start = 0;
};

// The default delay is 300 ms. A frame pulled at start + 1 is still on its way at start + 300 and
// arrives in the step at start + 301.
TEST_F(SatChannelTest, AFrameArrivesExactlyTheOneWayDelayAfterItEntered) {
    m_end0.m_ready = 1;
    Run(1);  // pulled at start + 1
    EXPECT_EQ(m_channel.InFlight(0), 1u);
    Run(299);
    EXPECT_TRUE(m_end1.m_received.empty());
    Run(1);
    ASSERT_EQ(m_end1.m_received, std::vector<uint32_t>{0});
    EXPECT_EQ(m_end1.m_times, std::vector<uint32_t>{m_start + 301});
    // Only the bytes crossed: the sender's per-packet words did not.
    EXPECT_EQ(m_end1.m_sequences, std::vector<uint32_t>{0});

    // A frame pushed down enters at the tick of the push, with the delay set.
    ASSERT_TRUE(m_channel.SetDelayMs(37));
    // The push happens at start + 301, so with 37 ms of delay the frame is due at start + 338; 36
    // ms later it must not be there yet.
    EXPECT_TRUE(m_channel.GetPort(1)->PushDown(MakeFrame(9)));
    Run(36);
    EXPECT_TRUE(m_end0.m_received.empty());
    Run(1);
    EXPECT_EQ(m_end0.m_received, std::vector<uint32_t>{9});
    EXPECT_EQ(m_end0.m_times, std::vector<uint32_t>{m_start + 301 + 37});

    for (int direction = 0; direction < 2; ++direction) {
        SatChannel::Counters counters = m_channel.GetCounters(direction);
        EXPECT_EQ(counters.m_taken, 1u);
        EXPECT_EQ(counters.m_delivered, 1u);
        EXPECT_EQ(
            counters.m_lost + counters.m_duplicated + counters.m_reordered + counters.m_refused,
            0u);
    }
    EXPECT_EQ(MssgBuf::FreeCount(), m_free_before);
}

// With the default budget of 4, ten frames take three steps: 4 pulls, 4 pulls, then 2 frames and a
// null. That makes 11 pulls for 10 frames taken.
TEST_F(SatChannelTest, EachStepPullsEachEndUpToTheBudgetAndStopsAtItsFirstNull) {
    m_end0.m_ready = 10;
    m_channel.Step(m_start);
    EXPECT_EQ(m_end0.m_pulls, 4u);  // the budget ran out before any null
    EXPECT_EQ(m_end1.m_pulls, 1u);  // nothing to send: one null
    const uint8_t request[PullRequest::kSize] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(m_end0.m_request, request, sizeof request));
    EXPECT_EQ(0, std::memcmp(m_end1.m_request, request, sizeof request));
    m_channel.Step(m_start + 1);
    m_channel.Step(m_start + 2);  // two frames, then null
    EXPECT_EQ(m_end0.m_pulls, 11u);
    EXPECT_EQ(m_channel.GetCounters(0).m_taken, 10u);

    m_end0.m_ready = 10;
    m_channel.SetBudget(1);
    m_channel.Step(m_start + 3);
    EXPECT_EQ(m_end0.m_pulls, 12u);
    // A budget of 0 asks neither end, so the pull counts stay at 12 and 4.
    m_channel.SetBudget(0);
    m_channel.Step(m_start + 4);
    EXPECT_EQ(m_end0.m_pulls, 12u);
    EXPECT_EQ(m_end1.m_pulls, 4u);
    EXPECT_EQ(m_channel.GetCounters(0).m_taken, 11u);
    // No step has reached the 300 ms delay, so the 10 + 1 frames taken are all still in flight.
    EXPECT_EQ(m_channel.InFlight(0), 11u);
}

// Frames 0 to 6 enter at start + 1 to start + 7. Frame 1 enters at + 2 and is held 5 ms extra, so
// it is due at + 17, the same tick as frame 6; the one that entered first is delivered first.
// Seven taken, less two lost, plus one copy gives six delivered.
TEST_F(SatChannelTest, AScriptLosesDuplicatesAndHoldsBackFramesByNumber) {
    m_channel.SetBudget(1);
    ASSERT_TRUE(m_channel.SetDelayMs(10));
    SatChannel::Script script;
    script.m_lose = {2, 5};
    script.m_duplicate = {3};
    script.m_delay_ms = {{1, 5}};
    ASSERT_TRUE(m_channel.SetScript(0, script));
    // Direction 0 runs from end 0 to end 1. The observer is called at delivery and once per copy,
    // which is why this list must equal the arrival order.
    std::vector<uint32_t> seen;
    m_channel.SetObserver([&](int direction, uint32_t frame, const uint8_t* data, uint32_t length) {
        ASSERT_EQ(length, 4u);
        EXPECT_EQ(LoadBe32(data), frame);  // the numbers agree with the fake's
        if (direction == 0) seen.push_back(frame);
    });
    m_end0.m_ready = 7;
    m_end1.m_ready = 3;
    Run(30);  // frame n enters at start + 1 + n, due 10 ms later

    const std::vector<uint32_t> order = {0, 3, 3, 4, 1, 6};
    EXPECT_EQ(m_end1.m_received, order);
    EXPECT_EQ(seen, order);
    const uint32_t s = m_start;
    EXPECT_EQ(m_end1.m_times,
              (std::vector<uint32_t>{s + 11, s + 14, s + 14, s + 15, s + 17, s + 17}));
    SatChannel::Counters counters = m_channel.GetCounters(0);
    EXPECT_EQ(counters.m_taken, 7u);
    EXPECT_EQ(counters.m_lost, 2u);
    EXPECT_EQ(counters.m_duplicated, 1u);
    EXPECT_EQ(counters.m_reordered, 1u);
    EXPECT_EQ(counters.m_delivered, 6u);
    // The other direction has no script.
    EXPECT_EQ(m_end0.m_received, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(MssgBuf::FreeCount(), m_free_before);
}

// The answers 1000 and 1001 enter at start + 301 and are due at start + 601. The frame pulled one
// tick later is due at + 602, so it comes last and has number 2 in its direction.
TEST_F(SatChannelTest, AnEndsAnswersAndTimerFramesEnterAtTheirOwnTick) {
    // Frames pushed down share the numbering with pulled ones, in order of entry.
    std::vector<uint32_t> numbers;
    m_channel.SetObserver([&](int direction, uint32_t frame, const uint8_t*, uint32_t) {
        if (direction == 1) numbers.push_back(frame);
    });
    m_end1.m_echo = true;
    m_end0.m_ready = 2;
    Run(1);
    Run(300);  // both arrive at start + 301; end 1 answers each from inside the hand-over
    ASSERT_EQ(m_end1.m_received.size(), 2u);
    m_end1.m_ready = 1;  // pulled at start + 302, after the answers
    Run(299);
    EXPECT_TRUE(m_end0.m_received.empty());
    Run(2);
    EXPECT_EQ(m_end0.m_received, (std::vector<uint32_t>{1000, 1001, 0}));
    EXPECT_EQ(m_end0.m_times, (std::vector<uint32_t>{m_start + 601, m_start + 601, m_start + 602}));
    EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 1, 2}));

    // Run fires due timers before each step and steps by step_ms.
    struct Sender : Morvane::Timer::Oneshot {
        Sender() : Oneshot("sender") {}
        void OnTimeout(uint32_t) override { EXPECT_TRUE(m_port->PushDown(MakeFrame(55))); }
        Protocol* m_port = nullptr;
    } sender;
    sender.m_port = m_channel.GetPort(0);
    sender.SetManager(&m_timers);
    // An answer to frame 55 would still be in flight at the end and would spoil the free count.
    m_end1.m_echo = false;
    const uint32_t t = GetTickMs();
    ASSERT_TRUE(sender.Start(50));
    // The run does not divide evenly by 10, so its last step is cut short and ends on t + 345,
    // before the frame is due at t + 350. The next step lands on t + 355: with coarse steps a
    // frame arrives at the first step at or after its due tick.
    Run(345, 10);
    EXPECT_EQ(GetTickMs(), t + 345);
    EXPECT_EQ(m_end1.m_received.size(), 2u);
    Run(10, 10);
    EXPECT_EQ(m_end1.m_received.back(), 55u);
    EXPECT_EQ(m_end1.m_times.back(), t + 355);  // entered at t + 50, due at t + 350
    EXPECT_EQ(MssgBuf::FreeCount(), m_free_before);
}

// Five frames and one copy make six refusals. The observer sees refused frames as well, and the
// channel gives their buffers back.
TEST_F(SatChannelTest, RefusedFramesAndFramesStillInFlightAreReleased) {
    std::vector<uint32_t> seen;
    m_channel.SetObserver(
        [&](int, uint32_t frame, const uint8_t*, uint32_t) { seen.push_back(frame); });
    SatChannel::Script script;
    script.m_duplicate = {1};
    ASSERT_TRUE(m_channel.SetScript(0, script));
    m_end1.m_refuse = true;
    m_end0.m_ready = 5;
    Run(400);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 1, 2, 3, 4}));
    SatChannel::Counters counters = m_channel.GetCounters(0);
    EXPECT_EQ(counters.m_refused, 6u);
    EXPECT_EQ(counters.m_delivered, 0u);
    EXPECT_EQ(MssgBuf::FreeCount(), m_free_before);

    // An end with nothing above it refuses all.
    {
        SatChannel lonely;
        lonely.GetPort(0)->SetUpper(&m_end0);
        m_end0.m_ready = 3;
        lonely.Step(m_start);
        lonely.Step(m_start + 300);
        EXPECT_EQ(lonely.GetCounters(0).m_refused, 3u);
    }
    EXPECT_EQ(MssgBuf::FreeCount(), m_free_before);

    // Destruction releases what is on its way, duplicates included.
    {
        // The ends come before the channel so that they outlive it. Five steps of 4 pulls take 20
        // frames, and the copies of 0, 2 and 5 bring direction 0 to 23 in flight.
        FakeEnd a("a");
        FakeEnd b("b");
        SatChannel channel;
        Wire(channel, a, b);
        script.m_duplicate = {0, 2, 5};
        ASSERT_TRUE(channel.SetScript(0, script));
        a.m_ready = 20;
        b.m_ready = 3;
        for (uint32_t i = 0; i < 5; ++i) channel.Step(m_start + i);
        EXPECT_EQ(channel.InFlight(0), 23u);
        EXPECT_EQ(channel.InFlight(1), 3u);
        EXPECT_LT(MssgBuf::FreeCount(), m_free_before);
    }
    EXPECT_EQ(MssgBuf::FreeCount(), m_free_before);
}

// Frame 0 is due at t + 501, which wraps round to tick 100. A plain less-than would take 100 for
// long past and deliver it at once, ahead of frame 1.
TEST_F(SatChannelTest, TicksAreComparedAcrossTheWrap) {
    // Both frames enter before the wrap; the held-back one falls due after it.
    const uint32_t t = 0xFFFFFFFFu - 400;
    SetTick(t);
    m_channel.SetBudget(1);
    SatChannel::Script script;
    script.m_delay_ms = {{0, 200}};
    ASSERT_TRUE(m_channel.SetScript(0, script));
    m_end0.m_ready = 2;  // frame 0 enters at t + 1 due t + 501, frame 1 at t + 2 due t + 302
    Run(301);
    EXPECT_TRUE(m_end1.m_received.empty());
    Run(1);
    EXPECT_EQ(m_end1.m_received, std::vector<uint32_t>{1});  // overtook the held-back frame
    Run(198);
    EXPECT_EQ(m_end1.m_received, std::vector<uint32_t>{1});
    Run(1);
    EXPECT_EQ(m_end1.m_received, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(m_end1.m_times, (std::vector<uint32_t>{t + 302, t + 501}));
    EXPECT_LT(m_end1.m_times[1], t);  // really past the wrap
}

// Fixed outputs pin the generator, since a change in it would change what each seeded rule does.
// NextUnit keeps the top 53 bits of a draw and divides by 2^53, which gives a value from 0 up to
// but not including 1.
TEST(SplitMix64Test, GivesTheReferenceSequence) {
    SplitMix64 zero(0);
    EXPECT_EQ(zero.Next(), 0xe220a8397b1dcdafu);
    EXPECT_EQ(zero.Next(), 0x6e789e6aa1b965f4u);
    EXPECT_EQ(zero.Next(), 0x06c45d188009454fu);
    SplitMix64 other(1234567);
    EXPECT_EQ(other.Next(), 0x599ed017fb08fc85u);
    double unit = other.NextUnit();  // from 0x2c73f08458540fa5
    EXPECT_EQ(unit, static_cast<double>(0x2c73f08458540fa5u >> 11) / 9007199254740992.0);
}

// Runs frames 0 .. count - 1 from end 0 through a direction with the rule and
// returns the numbers in the order they arrived.
std::vector<uint32_t> Through(const SatChannel::Rule& rule, uint64_t seed, uint32_t count,
                              SatChannel::Counters* counters = nullptr) {
    // Declared before the channel, which keeps pointers to both. Ticks come from the local counter
    // below, so no clock has to be set.
    FakeEnd sender("sender");
    FakeEnd receiver("receiver");
    SatChannel channel;
    channel.GetPort(0)->SetUpper(&sender);
    channel.GetPort(1)->SetUpper(&receiver);
    EXPECT_TRUE(channel.SetRule(0, rule, seed));
    EXPECT_TRUE(channel.SetDelayMs(1));
    channel.SetBudget(1000);
    sender.m_ready = count;
    // Stepping goes on until the sender is empty and nothing is in flight, so held-back frames are
    // counted too. With 1000 pulls a step, 100000 frames enter in about 100 steps.
    uint32_t now = 0;
    while (sender.m_ready > 0 || channel.InFlight(0) > 0) channel.Step(now++);
    if (counters != nullptr) *counters = channel.GetCounters(0);
    return receiver.m_received;
}

// The same seed must give the same arrivals and another seed different ones. Duplicates and
// reorderings are measured against the frames that were not lost, about 90000 here, because a lost
// frame can be neither.
TEST(SatChannelRuleTest, IsReproducibleAndKeepsRoughlyToItsRates) {
    const uint32_t n = 100000;
    SatChannel::Rule rule;
    rule.m_loss = 0.1;
    rule.m_duplicate = 0.05;
    rule.m_reorder = 0.05;
    rule.m_reorder_max_ms = 20;
    SatChannel::Counters c;
    std::vector<uint32_t> got = Through(rule, 7, n, &c);
    EXPECT_EQ(got, Through(rule, 7, n));
    EXPECT_NE(got, Through(rule, 8, n));

    EXPECT_EQ(c.m_taken, n);
    EXPECT_NEAR(double(c.m_lost) / n, 0.1, 0.01);
    const double kept = double(n - c.m_lost);
    EXPECT_NEAR(c.m_duplicated / kept, 0.05, 0.01);
    EXPECT_NEAR(c.m_reordered / kept, 0.05, 0.01);
    EXPECT_EQ(c.m_delivered, n - c.m_lost + c.m_duplicated);
    EXPECT_EQ(got.size(), c.m_delivered);
    // Held-back frames (and their copies) arrive after later ones.
    uint32_t overtaken = 0;
    // A frame is overtaken if a higher number arrived before it. A copy right behind its original
    // has an equal number and does not count.
    uint32_t highest = 0;
    for (uint32_t number : got) {
        overtaken += number < highest;
        highest = std::max(highest, number);
    }
    EXPECT_GT(overtaken, c.m_reordered * 9 / 10);
    EXPECT_LE(overtaken, c.m_reordered + c.m_duplicated);
}

// Mean length of the runs of numbers missing from an ordered arrival list.
double MeanLossRun(const std::vector<uint32_t>& got, uint32_t count) {
    // Needs numbers in ascending order, since an earlier number would move expected back and count
    // a gap twice. Arrivals 0, 3, 4 out of 7 give the runs {1, 2} and {5, 6}: 4 missing in 2 runs,
    // mean 2.
    uint32_t runs = 0;
    uint32_t missing = 0;
    uint32_t expected = 0;
    for (uint32_t number : got) {
        if (number > expected) {
            ++runs;
            missing += number - expected;
        }
        expected = number + 1;
    }
    // Losses at the very end have no later arrival to reveal them, so they are taken from count.
    if (count > expected) {
        ++runs;
        missing += count - expected;
    }
    return runs == 0 ? 0 : double(missing) / runs;
}

// The loss rate stays at 0.2 while the burst length changes, which shows that the two settings are
// independent. The run length may be 15 percent off, for example 17 to 23 for a mean of 20.
TEST(SatChannelRuleTest, BurstyLossComesInRunsOfItsMeanLength) {
    const uint32_t n = 100000;
    SatChannel::Rule rule;
    rule.m_loss = 0.2;
    struct Case {
        double mean_burst;
        double mean_run;  // independent losses: 1 / (1 - 0.2)
    } cases[] = {{1, 1.25}, {5, 5}, {20, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mean_burst);
        rule.m_mean_burst = c.mean_burst;
        SatChannel::Counters counters;
        std::vector<uint32_t> got = Through(rule, 99, n, &counters);
        EXPECT_NEAR(double(counters.m_lost) / n, 0.2, 0.03);
        EXPECT_NEAR(MeanLossRun(got, n), c.mean_run, c.mean_run * 0.15);
    }
}

// Each entry starts from a default rule and breaks one limit, so a refusal points at that limit.
TEST(SatChannelRuleTest, RefusesBadSettings) {
    SatChannel channel;
    auto rule = [](auto change) {
        SatChannel::Rule r;
        change(r);
        return r;
    };
    const SatChannel::Rule bad[] = {
        rule([](auto& r) { r.m_loss = -0.1; }),
        rule([](auto& r) { r.m_loss = 1.5; }),
        rule([](auto& r) { r.m_duplicate = std::nan(""); }),
        rule([](auto& r) { r.m_reorder = 2; }),
        rule([](auto& r) { r.m_mean_burst = -1; }),
        rule([](auto& r) { r.m_mean_burst = std::nan(""); }),
        // Runs of 3 lost with good runs of at least one frame lose at most 3/4.
        rule([](auto& r) { r.m_mean_burst = 3, r.m_loss = 0.8; }),
        rule([](auto& r) { r.m_reorder = 0.1, r.m_reorder_max_ms = 0; }),
        rule([](auto& r) { r.m_reorder = 0.1, r.m_reorder_max_ms = SatChannel::kMaxDelayMs + 1; }),
    };
    for (const SatChannel::Rule& r : bad) EXPECT_FALSE(channel.SetRule(0, r, 1));
    // The edge of the burst limit: runs of 3 lost and 1 good lose 3 of 4, so 0.75 is still
    // accepted where 0.8 was not.
    EXPECT_TRUE(channel.SetRule(1, rule([](auto& r) { r.m_mean_burst = 3, r.m_loss = 0.75; }), 1));
    EXPECT_TRUE(channel.SetRule(1, rule([](auto& r) { r.m_loss = 1; }), 1));
    EXPECT_FALSE(channel.SetRule(2, SatChannel::Rule(), 1));
    EXPECT_FALSE(channel.SetRule(-1, SatChannel::Rule(), 1));

    SatChannel::Script script;
    script.m_delay_ms = {{4, SatChannel::kMaxDelayMs + 1}};
    EXPECT_FALSE(channel.SetScript(0, script));
    EXPECT_FALSE(channel.SetScript(2, SatChannel::Script()));
    EXPECT_FALSE(channel.SetDelayMs(SatChannel::kMaxDelayMs + 1));
    // A refused delay leaves the earlier one in force. Indexes outside 0 and 1 give null ports and
    // zero counters instead of reading past the two directions.
    EXPECT_EQ(channel.GetDelayMs(), SatChannel::kDefaultDelayMs);
    EXPECT_EQ(channel.GetPort(2), nullptr);
    EXPECT_EQ(channel.GetPort(-1), nullptr);
    EXPECT_EQ(channel.GetCounters(3).m_taken, 0u);
    EXPECT_FALSE(channel.GetPort(0)->PushDown(nullptr));
}

}  // namespace
