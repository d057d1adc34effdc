#include "foundation/core/trace.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Records which slot each delivery came through, so a test sees both the text
// and whether a member was handed the level-less form.
class Recorder : public Writable {
  public:
    // Builds the string from pointer and length, so tests can pass a length shorter than the
    // literal and see that only those bytes arrived.
    int Write(const char* buf, uint32_t len) override {
        m_calls.push_back("Write:" + std::string(buf, len));
        return static_cast<int>(len);
    }
    // The level goes into the record, so a channel that forwarded the levelled form would show
    // "WriteLevel4:abc" where "Write:abc" is expected.
    int WriteLevel(int level, const char* buf, uint32_t len) override {
        m_calls.push_back("WriteLevel" + std::to_string(level) + ":" + std::string(buf, len));
        return static_cast<int>(len);
    }
    // Overridden so the call is logged under its own name; the base form would turn it into a
    // Write.
    int Puts(const char* text) override {
        m_last_text = text;
        m_calls.push_back(std::string("Puts:") + text);
        return 0;
    }
    int PutsLevel(int level, const char* text) override {
        m_calls.push_back("PutsLevel" + std::to_string(level) + ":" + text);
        return 0;
    }

    // Exposes the sink's half of the membership, in the order the channels were joined, so tests
    // can check it against the channel's half.
    std::vector<MemberSet*> Sets() const {
        std::vector<MemberSet*> sets;
        for (auto* n = m_sets.First(); n; n = m_sets.Next(n)) sets.push_back(n->m_value);
        return sets;
    }

    std::vector<std::string> m_calls;
    // Good for comparing addresses only: a channel's formatted text is gone once its printf call
    // returns.
    const char* m_last_text = nullptr;
};

// Only Write is its own: shows what the base slots make of each call.
class WriteOnly : public Writable {
  public:
    // Returns the length, so the base slots' results can be checked along with the text.
    int Write(const char* buf, uint32_t len) override {
        m_text.append(buf, len);
        return static_cast<int>(len);
    }
    std::string m_text;
};

// Turns literals into the type of m_calls and g_hook_lines, so a whole sequence is compared at
// once, order included. Calls({}) stands for no calls.
std::vector<std::string> Calls(std::initializer_list<const char*> calls) {
    return std::vector<std::string>(calls.begin(), calls.end());
}

// Formatting this would fault: it proves a path formats nothing.
const char* const kUnreadable = reinterpret_cast<const char*>(16);

// ---- capturing hooks and system log ----

std::vector<std::string> g_hook_lines;

// Uses up args, as a real hook or vsyslog would, so passing one list to two consumers without a
// copy would show up. Text beyond 511 characters is cut.
std::string Format(const char* fmt, va_list args) {
    char buf[512];
    vsnprintf(buf, sizeof buf, fmt, args);
    return buf;
}

// The four capture hooks return 11, 22, 33 and 44, so a test can tell whose result reached the
// caller.
int CapturePlain(const char* fmt, va_list args) {
    g_hook_lines.push_back("plain:" + Format(fmt, args));
    return 11;
}

int CaptureLevelled(int level, const char* fmt, va_list args) {
    g_hook_lines.push_back("level" + std::to_string(level) + ":" + Format(fmt, args));
    return 22;
}

// A second pair with its own prefixes, for the case where hooks are replaced while syslog mode is
// on.
int OtherPlain(const char* fmt, va_list args) {
    g_hook_lines.push_back("other:" + Format(fmt, args));
    return 33;
}

int OtherLevelled(int level, const char* fmt, va_list args) {
    g_hook_lines.push_back("otherlevel" + std::to_string(level) + ":" + Format(fmt, args));
    return 44;
}

// The defaulted comparison lets whole vectors of records be compared, priority and text together.
struct SyslogRecord {
    int priority;
    std::string text;
    bool operator==(const SyslogRecord&) const = default;
};

// Distinct from the g_syslog in trace.cpp: each sits in its file's unnamed namespace. This one
// holds the captured records.
std::vector<SyslogRecord> g_syslog;
std::vector<std::string> g_opened;
// Keeps the raw pointer, as openlog does, while g_opened keeps copies. Reading through it later
// shows whether the identity text is still intact.
const char* g_open_ident = nullptr;
int g_open_option = -1;
int g_open_facility = -1;
int g_closes = 0;

// Records the arguments in both forms: the history in g_opened and the latest call in the g_open
// variables.
void FakeOpen(const char* ident, int option, int facility) {
    g_opened.push_back(ident);
    g_open_ident = ident;
    g_open_option = option;
    g_open_facility = facility;
}

void FakeLog(int priority, const char* fmt, va_list args) {
    g_syslog.push_back({priority, Format(fmt, args)});
}

// Counting closes shows both a missing close and one too many.
void FakeClose() { ++g_closes; }

// Every test starts from the defaults with the system log faked, and leaves
// the defaults behind, so no test depends on another's order.
class TraceOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::ResetTraceDefaults();
        // Comes after the reset, which would put the host's calls back in place of the fakes.
        Morvane::SetSyslogOps({FakeOpen, FakeLog, FakeClose});
        g_hook_lines.clear();
        g_syslog.clear();
        g_opened.clear();
        g_open_ident = nullptr;
        // Neither value matches the expected option 0 or LOG_DAEMON, so a test that never opened
        // the log cannot pass by accident.
        g_open_option = g_open_facility = -1;
        g_closes = 0;
    }
    // A mode left on by the test is closed through FakeClose, because the reset disables it before
    // restoring the host's calls.
    void TearDown() override { Morvane::ResetTraceDefaults(); }
};

// ---- channels ----

TEST(TraceChannel, MemberLevelsFilterLevelledMessages) {
    // One row per way of sending. The expected text is shared by both members, since a member gets
    // either that call or none.
    struct Case {
        const char* name;
        std::function<void(MemberSet&)> send;
        bool low_gets, high_gets;
        const char* delivered;  // the call each receiving member sees
    };
    // The members stand at levels 1 and 4. A level 3 message fails 1 >= 3 and passes 4 >= 3, so
    // only high gets it; level 1 reaches both and level 5 neither. The forms without a level reach
    // both.
    const Case cases[] = {
        {"PrintfLevel 3", [](MemberSet& c) { c.PrintfLevel(3, "m%d", 3); }, false, true, "Puts:m3"},
        {"PrintfLevel 1", [](MemberSet& c) { c.PrintfLevel(1, "m%d", 1); }, true, true, "Puts:m1"},
        {"Printf", [](MemberSet& c) { c.Printf("p%s", "!"); }, true, true, "Puts:p!"},
        {"ChannelLevelPrintf 3", [](MemberSet& c) { ChannelLevelPrintf(&c, 3, "c%d", 3); }, false,
         true, "Puts:c3"},
        {"ChannelLevelPrintf 0", [](MemberSet& c) { ChannelLevelPrintf(&c, 0, "c%d", 0); }, true,
         true, "Puts:c0"},
        {"ChannelPrintf", [](MemberSet& c) { ChannelPrintf(&c, "x"); }, true, true, "Puts:x"},
        {"WriteLevel 4", [](MemberSet& c) { c.WriteLevel(4, "abcdef", 3); }, false, true,
         "Write:abc"},
        {"WriteLevel 5", [](MemberSet& c) { c.WriteLevel(5, "abc", 3); }, false, false, ""},
        {"Write", [](MemberSet& c) { c.Write("abc", 2); }, true, true, "Write:ab"},
        {"PutsLevel 2", [](MemberSet& c) { c.PutsLevel(2, "t"); }, false, true, "Puts:t"},
        {"Puts", [](MemberSet& c) { c.Puts("t"); }, true, true, "Puts:t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new channel and new recorders for each row, so no calls carry over from the row
        // before.
        MemberSet channel;
        Recorder low, high;
        channel.AddMember(1, &low);
        channel.AddMember(4, &high);
        c.send(channel);
        // Comparing the whole list also catches a message delivered twice or through the wrong
        // slot.
        EXPECT_EQ(low.m_calls, c.low_gets ? Calls({c.delivered}) : Calls({}));
        EXPECT_EQ(high.m_calls, c.high_gets ? Calls({c.delivered}) : Calls({}));
    }
}

TEST(TraceChannel, FormatsOnceForAllMembers) {
    MemberSet channel;
    Recorder a, b;
    channel.AddMember(3, &a);
    channel.AddMember(3, &b);
    EXPECT_EQ(channel.PrintfLevel(2, "%s-%d", "once", 7), 0);
    // Without this, two null pointers would compare equal below and the test would pass with
    // nothing delivered.
    ASSERT_NE(a.m_last_text, nullptr);
    EXPECT_EQ(a.m_last_text, b.m_last_text);  // one text, handed to both
    EXPECT_EQ(b.m_calls, Calls({"Puts:once-7"}));
}

// The argument for "%s" is an address that cannot be read, so passing means it was never followed.
// Write and Puts get the same pointer to show that they return before reading as well.
TEST(TraceChannel, UnwatchedChannelFormatsNothing) {
    MemberSet empty;
    EXPECT_EQ(ChannelPrintf(&empty, "%s", kUnreadable), 0);
    EXPECT_EQ(ChannelLevelPrintf(&empty, 0, "%s", kUnreadable), 0);
    EXPECT_EQ(empty.Printf("%s", kUnreadable), 0);
    EXPECT_EQ(empty.PrintfLevel(0, "%s", kUnreadable), 0);
    EXPECT_EQ(empty.Write(kUnreadable, 5), 0);
    EXPECT_EQ(empty.Puts(kUnreadable), 0);

    // A member that would not take the level does not make it format either.
    MemberSet quiet;
    Recorder member;
    // The channel now has a member, so the emptiness test lets the call through; it is Passes that
    // stops it, as 1 >= 2 is false.
    quiet.AddMember(1, &member);
    EXPECT_EQ(ChannelLevelPrintf(&quiet, 2, "%s", kUnreadable), 0);
    EXPECT_TRUE(member.m_calls.empty());
}

TEST(TraceChannel, AddingTwiceKeepsOneMemberWithTheSecondLevel) {
    MemberSet channel;
    Recorder sink;
    channel.AddMember(1, &sink);
    channel.AddMember(4, &sink);
    EXPECT_EQ(channel.GetMembers().Count(), 1u);
    EXPECT_EQ(channel.GetLevel(&sink), 4);
    // The sink's list must also hold the channel just once, or a stale entry would remain after
    // removal.
    EXPECT_EQ(sink.Sets(), std::vector<MemberSet*>{&channel});
    // Level 3 gets through only under the new level 4, and the single record shows that there is
    // no second membership.
    channel.PrintfLevel(3, "hi");
    EXPECT_EQ(sink.m_calls, Calls({"Puts:hi"}));
}

TEST(TraceChannel, LookupsAndRemoval) {
    MemberSet channel;
    Recorder a, b, stranger;
    channel.AddMember(2, &a);
    channel.AddMember(0, &b);
    EXPECT_EQ(channel.FindMember(&a), &a);
    EXPECT_EQ(channel.FindMember(&stranger), nullptr);
    // Level 0 must be distinguishable from the -1 given for a sink that is not a member.
    EXPECT_EQ(channel.GetLevel(&b), 0);
    EXPECT_EQ(channel.GetLevel(&stranger), -1);

    channel.RemoveMember(&a);
    EXPECT_EQ(channel.FindMember(&a), nullptr);
    // Removal through the channel has to clear the sink's half too.
    EXPECT_TRUE(a.Sets().empty());
    channel.RemoveMember(&stranger);  // not a member: nothing
    EXPECT_EQ(channel.GetMembers().Count(), 1u);

    // Takes out b, the one member left, and must unlink it on both sides in the same way.
    channel.Clear();
    EXPECT_TRUE(channel.IsEmpty());
    EXPECT_TRUE(b.Sets().empty());
}

TEST(TraceChannel, NullArgumentsAreHarmless) {
    MemberSet channel;
    channel.AddMember(3, nullptr);
    channel.AddMember(3, &channel);  // would feed itself forever
    EXPECT_TRUE(channel.IsEmpty());
    channel.RemoveMember(nullptr);
    EXPECT_EQ(channel.FindMember(nullptr), nullptr);
    EXPECT_EQ(channel.GetLevel(nullptr), -1);
    EXPECT_EQ(ChannelPrintf(nullptr, "x%d", 1), 0);
    EXPECT_EQ(ChannelLevelPrintf(nullptr, 0, "x%d", 1), 0);

    Recorder sink;
    // With a member present the emptiness test no longer returns early, so the null format itself
    // has to be caught in VPrintf.
    channel.AddMember(3, &sink);
    const char* no_format = nullptr;
    EXPECT_EQ(channel.Printf(no_format), 0);
    EXPECT_TRUE(sink.m_calls.empty());
    WriteOnly plain;
    // The base Puts must return before measuring the text.
    EXPECT_EQ(plain.Puts(nullptr), 0);
    EXPECT_TRUE(plain.m_text.empty());
}

// The inner scope ends the sink while both channels are alive, so its destructor has to remove it
// from each of them.
TEST(TraceChannel, DestroyedSinkLeavesEveryChannel) {
    MemberSet first, second;
    Recorder stays;
    first.AddMember(3, &stays);
    {
        Recorder dies;
        first.AddMember(1, &dies);
        second.AddMember(5, &dies);
        EXPECT_EQ(dies.Sets(), (std::vector<MemberSet*>{&first, &second}));
    }
    EXPECT_EQ(first.GetMembers().Count(), 1u);
    EXPECT_EQ(first.FindMember(&stays), &stays);
    EXPECT_TRUE(second.IsEmpty());
    // Walks the list after the removal, to show that the links around the deleted node were closed
    // up.
    first.Printf("still");
    EXPECT_EQ(stays.m_calls, Calls({"Puts:still"}));
}

// The reverse case: the channel dies first, and its sinks must forget it while keeping their other
// memberships.
TEST(TraceChannel, DestroyedChannelLeavesItsSinksSets) {
    MemberSet survivor;
    Recorder a, b;
    survivor.AddMember(2, &a);
    {
        MemberSet dies;
        dies.AddMember(1, &a);
        dies.AddMember(1, &b);
        // Confirms that both links existed, so the single entry found after the scope is the
        // result of the destructor.
        EXPECT_EQ(a.Sets().size(), 2u);
    }
    EXPECT_EQ(a.Sets(), std::vector<MemberSet*>{&survivor});
    EXPECT_TRUE(b.Sets().empty());
    EXPECT_EQ(survivor.GetLevel(&a), 2);
}

// The inner channel is a sink of outer and a channel for leaf at once. Its destruction needs both
// steps: Clear releases leaf, then the Writable destructor removes it from outer.
TEST(TraceChannel, NestedChannelsUnlinkBothWays) {
    MemberSet outer;
    Recorder leaf;
    {
        MemberSet inner;
        inner.AddMember(5, &leaf);
        outer.AddMember(5, &inner);
        // Outer formats the text and calls the level-less Puts on inner, which passes it to leaf.
        outer.PrintfLevel(1, "deep");
        EXPECT_EQ(leaf.m_calls, Calls({"Puts:deep"}));
    }
    EXPECT_TRUE(outer.IsEmpty());
    EXPECT_TRUE(leaf.Sets().empty());
}

// A console session may close while a line is being delivered to it.
class LeavesOnOutput : public Recorder {
  public:
    explicit LeavesOnOutput(MemberSet* channel) : m_channel(channel) {}
    // Records first and leaves afterwards, so the delivery is visible. RemoveMember deletes the
    // very node the channel's walk is standing on.
    int Puts(const char* text) override {
        Recorder::Puts(text);
        m_channel->RemoveMember(this);
        return 0;
    }
    MemberSet* m_channel;
};

TEST(TraceChannel, MemberLeavingDuringOutputDoesNotBreakTheWalk) {
    MemberSet channel;
    LeavesOnOutput leaver(&channel);
    Recorder after;
    // The leaver is added first, so the walk still has to reach another member after the leaver's
    // node is deleted.
    channel.AddMember(3, &leaver);
    channel.AddMember(3, &after);
    channel.Printf("line");
    EXPECT_EQ(leaver.m_calls, Calls({"Puts:line"}));
    EXPECT_EQ(after.m_calls, Calls({"Puts:line"}));
    EXPECT_EQ(channel.FindMember(&leaver), nullptr);
}

// ---- sinks ----

TEST(TraceSinks, BaseSlotsEndInWrite) {
    WriteOnly sink;
    // Runs Printf, VPrintf and Write in turn; "a1b" has 3 characters, and that count comes back
    // from Write.
    EXPECT_EQ(sink.Printf("a%db", 1), 3);
    EXPECT_EQ(sink.PrintfLevel(9, "-%s", "c"), 2);
    EXPECT_EQ(sink.Puts("de"), 2);
    EXPECT_EQ(sink.PutsLevel(9, "f"), 1);
    // The length 2 cuts off the X, which must not appear in the collected text.
    EXPECT_EQ(sink.WriteLevel(9, "ghX", 2), 2);
    EXPECT_EQ(sink.m_text, "a1b-cdefgh");
}

TEST(TraceSinks, StderrWritableWritesTheBytes) {
    Morvane::StderrWritable sink;
    testing::internal::CaptureStderr();
    // Two of the three bytes are written, and the null buffer further down adds nothing, which
    // leaves "ab<5>".
    sink.Write("abc", 2);
    sink.Printf("<%d>", 5);
    sink.Write(nullptr, 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ab<5>");
}

// An unreadable argument proves that the sink overrides the printf and puts slots; the base
// versions would follow the pointer.
TEST(TraceSinks, NullSinkDiscardsWithoutFormatting) {
    Morvane::TraceWritableNull sink;
    EXPECT_EQ(sink.Write("abc", 3), 0);
    EXPECT_EQ(sink.WriteLevel(0, "abc", 3), 0);
    EXPECT_EQ(sink.Printf("%s", kUnreadable), 0);
    EXPECT_EQ(sink.PrintfLevel(0, "%s", kUnreadable), 0);
    EXPECT_EQ(sink.Puts(kUnreadable), 0);
    EXPECT_EQ(sink.PutsLevel(0, kUnreadable), 0);

    MemberSet channel;
    // Level 5 admits the level 1 message, so the channel does format it and the sink discards the
    // finished text.
    channel.AddMember(5, &sink);
    EXPECT_EQ(ChannelLevelPrintf(&channel, 1, "%d", 1), 0);
}

TEST_F(TraceOutput, SysloggerWritableLogsAtDaemonErr) {
    Morvane::SysloggerWritable sink;
    // Only the first 5 bytes are logged, as "hello", and the returned count matches.
    EXPECT_EQ(sink.Write("hello world", 5), 5);
    // Comes in through the base Printf and is logged by a single Write of 3 characters.
    EXPECT_EQ(sink.Printf("n=%d", 4), 3);
    EXPECT_EQ(sink.Write(nullptr, 3), 0);
    EXPECT_EQ(g_syslog, (std::vector<SyslogRecord>{{LOG_DAEMON | LOG_ERR, "hello"},
                                                   {LOG_DAEMON | LOG_ERR, "n=4"}}));
    EXPECT_TRUE(g_hook_lines.empty());
}

TEST_F(TraceOutput, TraceWritableSendsTextToTheTraceHooksOnly) {
    SetTraceHooks(CapturePlain, CaptureLevelled);
    Morvane::TraceWritable sink;
    // Raw bytes must not reach the hooks; the empty list below confirms it before any text is
    // sent.
    EXPECT_EQ(sink.Write("raw", 3), 0);
    EXPECT_EQ(sink.WriteLevel(0, "raw", 3), 0);
    EXPECT_TRUE(g_hook_lines.empty());

    EXPECT_EQ(sink.Printf("p%d", 1), 0);
    EXPECT_EQ(sink.PrintfLevel(2, "l%d", 2), 0);
    // If the text were used as the format, "%s" would look for an argument that was not passed.
    EXPECT_EQ(sink.Puts("100%s"), 0);  // text, not a format
    EXPECT_EQ(sink.PutsLevel(4, "%d"), 0);
    EXPECT_EQ(sink.Puts(nullptr), 0);
    // Five calls but four lines: the null Puts calls no hook.
    EXPECT_EQ(g_hook_lines, Calls({"plain:p1", "level2:l2", "plain:100%s", "level4:%d"}));
}

std::string g_printed;

// Appends the format unexpanded, which suits the two report texts, as they contain no conversions.
// It also checks that arg arrives unchanged.
int PrintToString(void* arg, const char* fmt, ...) {
    EXPECT_EQ(arg, &g_printed);
    g_printed += fmt;
    return 0;
}

TEST(TraceSinks, MemoryReportPrintsItsTwoTexts) {
    g_printed.clear();
    MemoryReport(PrintToString, &g_printed);
    EXPECT_EQ(g_printed, "\n\n\tMemory Report: N/A.\n");
    // A null print function must return before anything is called.
    MemoryReport(nullptr, nullptr);
}

// ---- process-wide hooks ----

TEST_F(TraceOutput, EachEntryPointUsesItsOwnPair) {
    // Holds one pair's setter, getter and two entry points, so the same checks run on trace, aux
    // and event.
    struct Pair {
        const char* name;
        void (*set)(PrintfHook, LevelPrintfHook);
        void (*get)(PrintfHook*, LevelPrintfHook*);
        int (*plain)(const char*, ...);
        int (*levelled)(int, const char*, ...);
    };
    const Pair pairs[] = {
        {"trace", SetTraceHooks, GetTraceHooks, TracePrintf, TraceLevelPrintf},
        {"aux", SetAuxHooks, GetAuxHooks, AuxPrintf, AuxLevelPrintf},
        {"event", SetEventHooks, GetEventHooks, EventPrintf, EventLevelPrintf},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        PrintfHook plain = nullptr;
        LevelPrintfHook levelled = nullptr;
        pair.get(&plain, &levelled);
        EXPECT_EQ(plain, DefaultPrintfHook);
        EXPECT_EQ(levelled, DefaultLevelPrintfHook);

        g_hook_lines.clear();
        pair.set(CapturePlain, CaptureLevelled);
        // The 11 and 22 come from the capture hooks and show that the entry points hand on their
        // hook's result.
        EXPECT_EQ(pair.plain("%s=%d", "a", 1), 11);
        EXPECT_EQ(pair.levelled(3, "%s=%d", "b", 2), 22);
        EXPECT_EQ(g_hook_lines, Calls({"plain:a=1", "level3:b=2"}));
        // The other pairs keep their defaults.
        for (const Pair& other : pairs) {
            if (&other == &pair) continue;
            // The null second argument also checks that the getter skips an output nobody asked
            // for.
            other.get(&plain, nullptr);
            EXPECT_EQ(plain, DefaultPrintfHook) << other.name;
        }

        pair.set(nullptr, nullptr);  // null puts the defaults back
        pair.get(&plain, &levelled);
        EXPECT_EQ(plain, DefaultPrintfHook);
        EXPECT_EQ(levelled, DefaultLevelPrintfHook);
    }
}

// The levels 5 and 3 leave no mark in the output, since the default levelled hook ignores them.
TEST_F(TraceOutput, DefaultHooksWriteToStderr) {
    testing::internal::CaptureStderr();
    TracePrintf("t%d\n", 1);
    TraceLevelPrintf(5, "l%d\n", 2);
    EventLevelPrintf(3, "e\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "t1\nl2\ne\n");
}

// ---- syslog mode ----

TEST_F(TraceOutput, SyslogModeCopiesTracesAndKeepsThePreviousHooks) {
    // Installed before the mode is enabled, so these are the hooks it has to save and chain to.
    SetTraceHooks(CapturePlain, CaptureLevelled);
    EnableSyslogTrace("talvor");
    EXPECT_EQ(g_opened, Calls({"talvor"}));
    EXPECT_EQ(g_open_option, 0);
    EXPECT_EQ(g_open_facility, LOG_DAEMON);

    // A string and a number: a list used twice without a copy would garble one.
    EXPECT_EQ(TracePrintf("%s %d\n", "plain", 1), 11);
    EXPECT_EQ(TraceLevelPrintf(0, "%s %d\n", "notice", 0), 22);
    // Level 2 is not copied to the log but still reaches the earlier hook, so it appears in
    // g_hook_lines alone.
    EXPECT_EQ(TraceLevelPrintf(2, "%s %d\n", "quiet", 2), 22);
    testing::internal::CaptureStderr();
    AuxPrintf("aux\n");  // other pairs are not copied
    EventLevelPrintf(0, "event\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "aux\nevent\n");

    EXPECT_EQ(g_syslog, (std::vector<SyslogRecord>{{LOG_DAEMON | LOG_ERR, "plain 1\n"},
                                                   {LOG_DAEMON | LOG_NOTICE, "notice 0\n"}}));
    EXPECT_EQ(g_hook_lines, Calls({"plain:plain 1\n", "level0:notice 0\n", "level2:quiet 2\n"}));

    // TraceWritable rides the same hooks.
    g_syslog.clear();
    // Goes from PutsLevel through TraceLevelPrintf to the levelled syslog hook, and level 0 gives
    // LOG_NOTICE.
    Morvane::TraceWritable().PutsLevel(0, "via sink\n");
    EXPECT_EQ(g_syslog, (std::vector<SyslogRecord>{{LOG_DAEMON | LOG_NOTICE, "via sink\n"}}));
}

TEST_F(TraceOutput, EnablingTwiceDoesNotChainAndOneDisableRestores) {
    SetTraceHooks(CapturePlain, CaptureLevelled);
    EnableSyslogTrace("talvor");
    EnableSyslogTrace("Recovery Talvor");
    EXPECT_EQ(g_opened, Calls({"talvor", "Recovery Talvor"}));
    // The second enable closed the log opened by the first, hence two opens and one close so far.
    EXPECT_EQ(g_closes, 1);

    TracePrintf("once\n");
    // A hook chained to itself or installed twice would log this line more than once.
    EXPECT_EQ(g_syslog, (std::vector<SyslogRecord>{{LOG_DAEMON | LOG_ERR, "once\n"}}));
    EXPECT_EQ(g_hook_lines, Calls({"plain:once\n"}));

    DisableSyslogTrace();
    EXPECT_EQ(g_closes, 2);
    PrintfHook plain = nullptr;
    LevelPrintfHook levelled = nullptr;
    GetTraceHooks(&plain, &levelled);
    // The hooks from before the first enable come back, although the mode was enabled twice.
    EXPECT_EQ(plain, CapturePlain);
    EXPECT_EQ(levelled, CaptureLevelled);

    g_syslog.clear();
    // A level 0 line would have been copied while the mode was on, so an empty log shows that the
    // copying has stopped.
    TraceLevelPrintf(0, "after\n");
    EXPECT_TRUE(g_syslog.empty());

    DisableSyslogTrace();  // already off: nothing to close
    EXPECT_EQ(g_closes, 2);
}

TEST_F(TraceOutput, DisableRestoresHooksReplacedMeanwhileToThoseBeforeSyslog) {
    SetTraceHooks(CapturePlain, CaptureLevelled);
    EnableSyslogTrace("talvor");
    // Someone chains in front of the syslog hooks while the mode is on...
    SetTraceHooks(OtherPlain, OtherLevelled);
    // Restores the pair saved on enabling without looking at what is installed now, so OtherPlain
    // and OtherLevelled drop out.
    DisableSyslogTrace();
    // ...and turning the mode off goes back to what was there before it.
    PrintfHook plain = nullptr;
    GetTraceHooks(&plain, nullptr);
    EXPECT_EQ(plain, CapturePlain);
}

TEST_F(TraceOutput, IdentityIsKeptAsAPrivateCopy) {
    char caller_text[] = "talvor";
    // The borrowed string refers to caller_text itself, so the change below would show through if
    // the identity were not copied.
    EnableSyslogTrace(Morvane::string::Borrow(caller_text));
    // Stops the test here if the log was never opened, before the pointer is read.
    ASSERT_NE(g_open_ident, nullptr);
    caller_text[0] = 'X';
    // Reads through the pointer handed to the open call, which must lead to the private copy and
    // not to the changed array.
    EXPECT_STREQ(g_open_ident, "talvor");

    EnableSyslogTrace(Morvane::string());
    EXPECT_STREQ(g_open_ident, "");
}

}  // namespace
