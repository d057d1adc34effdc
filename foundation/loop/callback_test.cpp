/*
 * Checks that counted handles keep a callback for as long as something holds it, and that a call
 * through a handle reaches the intended member or function with its arguments intact. Ownership
 * tests use CountingCallback and IntSink, which report their deletion to counters in the test, and
 * also read m_ref_count directly. Dispatch tests call into Recorder, Shape and Circle objects or
 * plain functions that leave a log or a counter. Callbacks do not own their targets, so those
 * objects and counters are declared ahead of the handles.
 */
#include "foundation/loop/callback.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

// Counts its invocations and its deletions in counters the test keeps.
class CountingCallback : public CallbackBuffer {
  public:
    // The counters sit outside the object because the deletion count is read after the object is
    // gone. The destructor writes to it, so the counters must outlive the last handle.
    CountingCallback(int* invocations, int* deletions)
        : m_invocations(invocations), m_deletions(deletions) {}
    ~CountingCallback() override { ++*m_deletions; }
    void invoke() override { ++*m_invocations; }

  private:
    int* m_invocations;
    int* m_deletions;
};

TEST(CallbackHandle, SelfAssignmentKeepsTheCallback) {
    int invocations = 0, deletions = 0;
    CallbackBufferHandle handle = new CountingCallback(&invocations, &deletions);
    CallbackBufferHandle& same = handle;
    // Assign raises the count from 1 to 2 before Release brings it back to 1. In the opposite
    // order the count would reach 0 and the callback would be deleted while being assigned.
    handle = same;
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->m_ref_count, 1);
    handle = handle.Get();  // the raw pointer it already holds
    EXPECT_EQ(handle->m_ref_count, 1);
    handle.invoke();
    EXPECT_EQ(invocations, 1);
    EXPECT_EQ(deletions, 0);
}

TEST(CallbackHandle, LastHandleDeletesExactlyOnce) {
    int invocations = 0, deletions = 0;
    {
        CallbackBufferHandle first = new CountingCallback(&invocations, &deletions);
        EXPECT_EQ(first->m_ref_count, 1);
        {
            CallbackBufferHandle second = first;
            CallbackBufferHandle third;
            third = second;
            EXPECT_EQ(first->m_ref_count, 3);
            EXPECT_EQ(first.Get(), third.Get());
        }
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(first->m_ref_count, 1);

        // A move hands over the pointer without touching the count, so it stays 1 and first has
        // nothing left to release when the scope ends.
        CallbackBufferHandle moved = std::move(first);
        EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): a moved handle is null
        EXPECT_EQ(moved->m_ref_count, 1);
        moved.invoke();
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(invocations, 1);
    EXPECT_EQ(deletions, 1);
}

TEST(CallbackHandle, AssigningOverAHandleReleasesWhatItHeld) {
    int invocations = 0, deletions_a = 0, deletions_b = 0;
    CallbackBufferHandle a = new CountingCallback(&invocations, &deletions_a);
    CallbackBufferHandle b = new CountingCallback(&invocations, &deletions_b);
    CallbackBufferHandle keep_b = b;

    b = a;  // b's old callback is still held by keep_b
    EXPECT_EQ(deletions_b, 0);
    EXPECT_EQ(a->m_ref_count, 2);
    // b's callback falls from 1 to 0 and is deleted, while the count of a's rises from 2 to 3.
    keep_b = a;  // now the last reference to b's callback goes
    EXPECT_EQ(deletions_b, 1);
    EXPECT_EQ(a->m_ref_count, 3);

    keep_b = nullptr;
    b.Release();
    b.Release();  // releasing a null handle is harmless
    EXPECT_FALSE(b);
    EXPECT_EQ(a->m_ref_count, 1);
    CallbackBufferHandle& alias = a;
    a = std::move(alias);  // a self-move keeps the callback too
    ASSERT_TRUE(a);
    a.Release();
    EXPECT_EQ(deletions_a, 1);
}

// The calls go through the handle's own invoke, which tests for null; operator-> makes no such
// test and needs a set handle.
TEST(CallbackHandle, NullHandleInvokesNothing) {
    CallbackBufferHandle none;
    CallbackBufferRtHandle none_rt;
    CallbackBuffer1Handle<int> none_1;
    EXPECT_FALSE(none);
    none.invoke();
    none_1.invoke(3);
    EXPECT_FALSE(none_rt.invoke());
}

class Recorder {
  public:
    void Zero() { m_log.push_back("zero"); }
    void One(int a) { m_log.push_back("one " + std::to_string(a)); }
    void Two(int a, const std::string& b) { m_log.push_back("two " + std::to_string(a) + b); }
    void Three(int a, unsigned b, bool& answer) {
        m_log.push_back("three " + std::to_string(a) + " " + std::to_string(b));
        answer = true;
    }
    bool Done() {
        m_log.push_back("done?");
        return m_done;
    }

    std::vector<std::string> m_log;
    bool m_done = true;
};

TEST(MemberCallback, EverySignatureCallsTheMemberWithItsArguments) {
    Recorder r;
    CallbackBufferHandle zero = new MemberCallback<Recorder>(&r, &Recorder::Zero);
    CallbackBuffer1Handle<int> one = new MemberCallback1<Recorder, int>(&r, &Recorder::One);
    CallbackBuffer2Handle<int, const std::string&> two =
        new MemberCallback2<Recorder, int, const std::string&>(&r, &Recorder::Two);
    CallbackBuffer3Handle<int, unsigned, bool&> three =
        new MemberCallback3<Recorder, int, unsigned, bool&>(&r, &Recorder::Three);
    CallbackBufferRtHandle rt = new MemberCallbackRt<Recorder>(&r, &Recorder::Done);

    zero.invoke();
    one.invoke(7);
    two.invoke(8, std::string("x"));
    bool answer = false;
    three.invoke(-1, 9u, answer);  // the reference carries the answer back
    EXPECT_TRUE(answer);
    EXPECT_TRUE(rt.invoke());
    r.m_done = false;
    // This call goes straight to the callback's virtual invoke. The changed answer is visible
    // because the callback holds a pointer to r, not a copy.
    EXPECT_FALSE(rt->invoke());

    EXPECT_EQ(r.m_log, (std::vector<std::string>{"zero", "one 7", "two 8x", "three -1 9", "done?",
                                                 "done?"}));
}

// The handles are set here, so it is the null test inside MemberCallbackOf that stops the call and
// returns the default result.
TEST(MemberCallback, NullObjectOrMemberDoesNothing) {
    Recorder r;
    CallbackBuffer1Handle<int> no_object =
        new MemberCallback1<Recorder, int>(nullptr, &Recorder::One);
    CallbackBufferRtHandle no_member = new MemberCallbackRt<Recorder>(&r, nullptr);
    no_object.invoke(1);
    EXPECT_FALSE(no_member.invoke());
    EXPECT_TRUE(r.m_log.empty());
}

class Shape {
  public:
    virtual ~Shape() = default;
    virtual void Draw(int n) { m_drawn = "shape " + std::to_string(n); }
    void Count() { ++m_counted; }

    std::string m_drawn;
    int m_counted = 0;
};

class Padding {
  public:
    virtual ~Padding() = default;
    int m_pad = 0;
};

// Shape is the second base, so its members need the object pointer adjusted.
class Circle : public Padding, public Shape {
  public:
    void Draw(int n) override { m_drawn = "circle " + std::to_string(n); }
};

TEST(MemberCallback, VirtualMemberDispatchesOnTheObject) {
    Circle circle;
    // &Shape::Draw converts to a member pointer of Circle, and calling through it still uses
    // virtual dispatch, so Circle's override runs.
    CallbackBuffer1Handle<int> through_base =
        new MemberCallback1<Circle, int>(&circle, &Shape::Draw);
    through_base.invoke(2);
    EXPECT_EQ(circle.m_drawn, "circle 2");

    Shape* as_shape = &circle;
    CallbackBuffer1Handle<int> on_base = new MemberCallback1<Shape, int>(as_shape, &Shape::Draw);
    on_base.invoke(3);
    EXPECT_EQ(circle.m_drawn, "circle 3");
}

TEST(MemberCallback, MemberOfASecondBaseReachesThatBase) {
    Circle circle;
    CallbackBufferHandle count = new MemberCallback<Circle>(&circle, &Shape::Count);
    count.invoke();
    count.invoke();
    EXPECT_EQ(circle.m_counted, 2);
    // An unadjusted object pointer would send Count to the Padding part of the circle; m_pad
    // staying 0 agrees with the count having landed in Shape.
    EXPECT_EQ(circle.m_pad, 0);

    // T is deduced as Circle and the method's class as Shape; the two may differ because Circle
    // derives from Shape.
    auto made = MakeCallback(&circle, &Shape::Count);
    made.invoke();
    EXPECT_EQ(circle.m_counted, 3);
}

// Plain functions have no object to log into, so they share this global; a test that compares it
// must clear it first.
std::vector<std::string> g_calls;
void Plain() { g_calls.push_back("plain"); }
void PlainOne(unsigned a) { g_calls.push_back("one " + std::to_string(a)); }
void PlainTwo(unsigned tick, void* user) {
    g_calls.push_back("two " + std::to_string(tick) + (user ? " user" : " none"));
}
void PlainThree(int a, int b, int c) { g_calls.push_back("three " + std::to_string(a + b + c)); }
bool PlainRt() {
    g_calls.push_back("rt");
    return true;
}

TEST(GlobalCallback, EverySignatureCallsTheFunction) {
    g_calls.clear();
    int user = 0;
    CallbackBufferHandle zero = new GlobalCallback(&Plain);
    CallbackBuffer1Handle<unsigned> one = new GlobalCallback1<unsigned>(&PlainOne);
    CallbackBuffer2Handle<unsigned, void*> two = new GlobalCallback2<unsigned, void*>(&PlainTwo);
    CallbackBuffer3Handle<int, int, int> three = new GlobalCallback3<int, int, int>(&PlainThree);
    CallbackBufferRtHandle rt = new GlobalCallbackRt(&PlainRt);
    zero.invoke();
    one.invoke(4u);
    two.invoke(5u, &user);
    three.invoke(1, 2, 3);
    EXPECT_TRUE(rt.invoke());
    // The handle is set but its function pointer is null, so invoke returns early and the log ends
    // at rt.
    CallbackBuffer1Handle<unsigned> none = new GlobalCallback1<unsigned>(nullptr);
    none.invoke(6u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"plain", "one 4", "two 5 user", "three 6", "rt"}));
}

TEST(MakeCallback, DeducesTheFamilyOfTheSignature) {
    Recorder r;
    auto zero = MakeCallback(&r, &Recorder::Zero);
    auto two = MakeCallback(&r, &Recorder::Two);
    auto rt = MakeCallback(&r, &Recorder::Done);
    auto plain = MakeCallback(&PlainTwo);
    // These are checked at compile time: parameter types are kept as written, including the const
    // reference, and the result is a handle to the abstract class rather than the concrete one.
    static_assert(std::is_same_v<decltype(zero), CallbackBufferHandle>);
    static_assert(std::is_same_v<decltype(two), CallbackBuffer2Handle<int, const std::string&>>);
    static_assert(std::is_same_v<decltype(rt), CallbackBufferRtHandle>);
    static_assert(std::is_same_v<decltype(plain), CallbackBuffer2Handle<unsigned, void*>>);
    EXPECT_EQ(zero->m_ref_count, 1);
    zero.invoke();
    // The literal becomes a temporary string inside the handle's invoke and lives until the member
    // has returned.
    two.invoke(1, "y");
    EXPECT_TRUE(rt.invoke());
    EXPECT_EQ(r.m_log, (std::vector<std::string>{"zero", "two 1y", "done?"}));
}

// Records the value it is called with and its own deletion.
class IntSink : public CallbackBuffer1<int> {
  public:
    IntSink(std::vector<int>* seen, int* deletions) : m_seen(seen), m_deletions(deletions) {}
    ~IntSink() override { ++*m_deletions; }
    void invoke(int value) override { m_seen->push_back(value); }

  private:
    std::vector<int>* m_seen;
    int* m_deletions;
};

TEST(CallbackBuffer0_bind1, CallsTheInnerCallbackWithTheStoredValue) {
    std::vector<int> seen;
    int deletions = 0;
    CallbackBuffer1Handle<int> inner = new IntSink(&seen, &deletions);
    CallbackBufferHandle bound = new CallbackBuffer0_bind1<int>(inner, 42);
    EXPECT_EQ(inner->m_ref_count, 2);
    bound.invoke();
    bound.invoke();
    EXPECT_EQ(seen, (std::vector<int>{42, 42}));

    inner.Release();
    EXPECT_EQ(deletions, 0);  // the bound callback still holds it
    // Deleting the bound callback destroys its m_inner, the last reference to the sink, so one
    // Release frees both.
    bound.Release();
    EXPECT_EQ(deletions, 1);
}

TEST(CallbackBuffer0_bind1, EmptyInnerHandleDoesNothing) {
    CallbackBufferHandle bound = new CallbackBuffer0_bind1<int>(CallbackBuffer1Handle<int>(), 1);
    bound.invoke();  // must not crash
    SUCCEED();
}

TEST(CallbackBuffer0_bind1, ReferenceValueLetsTheInnerCallbackAnswer) {
    bool answer = false;
    struct Answerer {
        void Answer(bool& out) { out = true; }
    } answerer;
    // With A as bool& the stored value is a reference to answer, so the inner callback writes the
    // test's own variable. The temporary handle from MakeCallback ends with this statement, and
    // bound keeps the inner callback alive through its own copy.
    CallbackBufferHandle bound =
        new CallbackBuffer0_bind1<bool&>(MakeCallback(&answerer, &Answerer::Answer), answer);
    bound.invoke();
    EXPECT_TRUE(answer);
}

}  // namespace
