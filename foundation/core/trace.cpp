/*
 * Carries diagnostic text from its callers to sinks, by two separate routes. On the channel route
 * a MemberSet formats a message once and hands the finished text to each member whose level admits
 * it. On the hook route the trace, aux and event entry points pass their argument list unformatted
 * to a replaceable function, stderr by default. Syslog mode slips copying hooks in front of the
 * trace pair and keeps the displaced ones in g_saved, so enabling and disabling must stay paired.
 * Membership is recorded on both the channel and the sink, and each change updates both halves.
 */
#include "foundation/core/trace.h"

#include <syslog.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- Writable ----

Writable::~Writable() {
    // Unlink our half first: the channel's RemoveMember then finds nothing left
    // to detach here, and the walk always ends.
    while (Dlist<MemberSet*>::Node* node = m_sets.First()) {
        // Read the channel out of the node before deleting it; the pointer is needed for the call
        // below.
        MemberSet* set = node->m_value;
        delete node;
        // The channel still holds its own half, found by address, and drops it here. Its call back
        // into DetachSet finds no entry, because the node above is already gone.
        set->RemoveMember(this);
    }
}

int Writable::WriteLevel(int, const char* buf, uint32_t len) { return Write(buf, len); }

int Writable::Printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result = VPrintf(fmt, args);
    va_end(args);
    return result;
}

int Writable::PrintfLevel(int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result = VPrintfLevel(level, fmt, args);
    va_end(args);
    return result;
}

// The level-less and levelled printf forms meet here. The text is formatted in full before one
// Write, so a sink gets a whole message in a single call, and the result is whatever Write
// returns: "a%db" with 1 gives "a1b" and a length of 3.
int Writable::VPrintf(const char* fmt, va_list args) {
    if (!fmt) return 0;
    Morvane::string text = Morvane::string::VFormat(fmt, args);
    return Write(text.c_str(), text.Length());
}

int Writable::VPrintfLevel(int, const char* fmt, va_list args) { return VPrintf(fmt, args); }

// Measures the text and passes it on as bytes, so a derived sink that implements Write alone still
// receives it. Null text returns 0 before strlen can read it.
int Writable::Puts(const char* text) {
    if (!text) return 0;
    return Write(text, static_cast<uint32_t>(strlen(text)));
}

int Writable::PutsLevel(int, const char* text) { return Puts(text); }

// Keeps the list free of duplicates. DetachSet removes a single entry, so a second one for the
// same channel would outlive the membership.
void Writable::AttachSet(MemberSet* set) {
    if (!set) return;
    for (auto* node = m_sets.First(); node; node = m_sets.Next(node)) {
        if (node->m_value == set) return;
    }
    m_sets.PushBack(new Dlist<MemberSet*>::Node(set));
}

// Stops at the first match, which is enough because AttachSet admits each channel once. A channel
// that is not listed is ignored; the destructors and Clear rely on that.
void Writable::DetachSet(MemberSet* set) {
    for (auto* node = m_sets.First(); node; node = m_sets.Next(node)) {
        if (node->m_value == set) {
            delete node;
            return;
        }
    }
}

// ---- MemberSet ----

MemberSet::~MemberSet() { Clear(); }

// Compares sinks by address in a linear walk. The other membership methods build on this lookup,
// so a null sink counts as "not a member" for them too.
Dlist<TraceMember>::Node* MemberSet::FindNode(const Writable* sink) const {
    if (!sink) return nullptr;
    for (auto* node = m_members.First(); node; node = m_members.Next(node)) {
        if (node->m_value.m_sink == sink) return node;
    }
    return nullptr;
}

// Lets VPrintfLevel decide before formatting. With members at levels 1 and 4, a message of level 3
// passes because of the 4, while level 5 does not. An empty channel gives false.
bool MemberSet::Passes(int level) const {
    for (auto* node = m_members.First(); node; node = m_members.Next(node)) {
        if (node->m_value.m_level >= level) return true;
    }
    return false;
}

// Adding a known sink changes its level in place, so its position in the delivery order stays and
// AttachSet is not called again.
void MemberSet::AddMember(int level, Writable* sink) {
    if (!sink || sink == this) return;
    if (auto* node = FindNode(sink)) {
        node->m_value.m_level = level;
        return;
    }
    m_members.PushBack(new Dlist<TraceMember>::Node(TraceMember{sink, level}));
    // The sink's half of the link. Without it the sink's destructor would not know this channel,
    // which would keep a pointer to a dead object.
    sink->AttachSet(this);
}

void MemberSet::RemoveMember(Writable* sink) {
    auto* node = FindNode(sink);
    if (!node) return;
    // Detach while the node still exists, then delete it. When the sink is being destroyed its
    // half is already gone and this call does nothing.
    sink->DetachSet(this);
    delete node;
}

Writable* MemberSet::FindMember(Writable* sink) const { return FindNode(sink) ? sink : nullptr; }

int MemberSet::GetLevel(Writable* sink) const {
    auto* node = FindNode(sink);
    // Level 0 is a real member level, so absence needs a value of its own.
    return node ? node->m_value.m_level : -1;
}

// Takes the first member until none is left. The sink pointer is copied out before the node goes,
// and the sink is then told to forget this channel. The sinks themselves are not owned and stay
// alive.
void MemberSet::Clear() {
    while (auto* node = m_members.First()) {
        Writable* sink = node->m_value.m_sink;
        delete node;
        sink->DetachSet(this);
    }
}

// The member walks read the following node before delivering, so a member that
// leaves the channel from inside its own output does not break the walk.

int MemberSet::Write(const char* buf, uint32_t len) {
    // Delivery ignores what each sink returns, so the result is 0 whether or not a member accepted
    // the bytes.
    if (IsEmpty()) return 0;
    for (auto* node = m_members.First(); node;) {
        auto* following = m_members.Next(node);
        node->m_value.m_sink->Write(buf, len);
        node = following;
    }
    return 0;
}

int MemberSet::WriteLevel(int level, const char* buf, uint32_t len) {
    if (IsEmpty()) return 0;
    for (auto* node = m_members.First(); node;) {
        auto* following = m_members.Next(node);
        // Members get plain Write, not WriteLevel, since the level has done its work here. A
        // nested channel therefore passes the bytes to all its own members without filtering them
        // again.
        if (node->m_value.m_level >= level) node->m_value.m_sink->Write(buf, len);
        node = following;
    }
    return 0;
}

// Tests for members before touching the arguments, then leaves formatting to VPrintf.
int MemberSet::Printf(const char* fmt, ...) {
    if (IsEmpty()) return 0;
    va_list args;
    va_start(args, fmt);
    VPrintf(fmt, args);
    va_end(args);
    return 0;
}

// Only emptiness is tested here; whether some member takes this level is settled in VPrintfLevel.
int MemberSet::PrintfLevel(int level, const char* fmt, ...) {
    if (IsEmpty()) return 0;
    va_list args;
    va_start(args, fmt);
    VPrintfLevel(level, fmt, args);
    va_end(args);
    return 0;
}

// Formats once, then Puts hands the same buffer to each member. The buffer dies on return, so a
// sink that wants to keep the text must copy it.
int MemberSet::VPrintf(const char* fmt, va_list args) {
    if (IsEmpty() || !fmt) return 0;
    Morvane::string text = Morvane::string::VFormat(fmt, args);
    Puts(text.c_str());
    return 0;
}

int MemberSet::VPrintfLevel(int level, const char* fmt, va_list args) {
    // Nobody listening at this level: skip the formatting too.
    if (!fmt || !Passes(level)) return 0;
    Morvane::string text = Morvane::string::VFormat(fmt, args);
    // Filters again member by member: Passes only showed that at least one of them takes the
    // level.
    PutsLevel(level, text.c_str());
    return 0;
}

int MemberSet::Puts(const char* text) {
    if (IsEmpty()) return 0;
    for (auto* node = m_members.First(); node;) {
        auto* following = m_members.Next(node);
        node->m_value.m_sink->Puts(text);
        node = following;
    }
    return 0;
}

int MemberSet::PutsLevel(int level, const char* text) {
    if (IsEmpty()) return 0;
    for (auto* node = m_members.First(); node;) {
        auto* following = m_members.Next(node);
        if (node->m_value.m_level >= level) node->m_value.m_sink->Puts(text);
        node = following;
    }
    return 0;
}

// A free function, so callers may pass a channel pointer that is null; the test comes before any
// member call.
int ChannelPrintf(MemberSet* channel, const char* fmt, ...) {
    if (!channel || channel->IsEmpty()) return 0;
    va_list args;
    va_start(args, fmt);
    int result = channel->VPrintf(fmt, args);
    va_end(args);
    return result;
}

// Settles null and empty channels here; the level test and the formatting belong to VPrintfLevel.
int ChannelLevelPrintf(MemberSet* channel, int level, const char* fmt, ...) {
    if (!channel || channel->IsEmpty()) return 0;
    va_list args;
    va_start(args, fmt);
    int result = channel->VPrintfLevel(level, fmt, args);
    va_end(args);
    return result;
}

// ---- Process-wide hooks ----

namespace {

// The two hooks of one output, kept together so syslog mode can save, replace and restore them by
// one assignment.
struct HookPair {
    PrintfHook plain;
    LevelPrintfHook levelled;
};

// Constant-initialised, so tracing works from any static constructor.
HookPair g_trace = {DefaultPrintfHook, DefaultLevelPrintfHook};
HookPair g_aux = {DefaultPrintfHook, DefaultLevelPrintfHook};
HookPair g_event = {DefaultPrintfHook, DefaultLevelPrintfHook};

// Each hook falls back on its own: a custom plain hook with a null levelled one leaves a pair of
// custom and default.
void SetPair(HookPair* pair, PrintfHook plain, LevelPrintfHook levelled) {
    pair->plain = plain ? plain : DefaultPrintfHook;
    pair->levelled = levelled ? levelled : DefaultLevelPrintfHook;
}

void GetPair(const HookPair& pair, PrintfHook* plain, LevelPrintfHook* levelled) {
    if (plain) *plain = pair.plain;
    if (levelled) *levelled = pair.levelled;
}

}  // namespace

int DefaultPrintfHook(const char* fmt, va_list args) {
    if (!fmt) return 0;
    // Uses up args, so a hook that needs the list before chaining here must work on a va_copy.
    int result = vfprintf(stderr, fmt, args);
    // Pushes the text out before returning, even when stderr has been given a buffer.
    fflush(stderr);
    return result;
}

int DefaultLevelPrintfHook(int, const char* fmt, va_list args) {
    return DefaultPrintfHook(fmt, args);
}

// The hook is looked up at each call, so a replacement takes effect from the next line on. The
// other five entry points work the same way on their own pair and slot.
int TracePrintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result = g_trace.plain(fmt, args);
    va_end(args);
    return result;
}

int TraceLevelPrintf(int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result = g_trace.levelled(level, fmt, args);
    va_end(args);
    return result;
}

int AuxPrintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result = g_aux.plain(fmt, args);
    va_end(args);
    return result;
}

int AuxLevelPrintf(int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result = g_aux.levelled(level, fmt, args);
    va_end(args);
    return result;
}

int EventPrintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result = g_event.plain(fmt, args);
    va_end(args);
    return result;
}

int EventLevelPrintf(int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result = g_event.levelled(level, fmt, args);
    va_end(args);
    return result;
}

void SetTraceHooks(PrintfHook plain, LevelPrintfHook levelled) {
    SetPair(&g_trace, plain, levelled);
}
void GetTraceHooks(PrintfHook* plain, LevelPrintfHook* levelled) {
    GetPair(g_trace, plain, levelled);
}
void SetAuxHooks(PrintfHook plain, LevelPrintfHook levelled) { SetPair(&g_aux, plain, levelled); }
void GetAuxHooks(PrintfHook* plain, LevelPrintfHook* levelled) { GetPair(g_aux, plain, levelled); }
void SetEventHooks(PrintfHook plain, LevelPrintfHook levelled) {
    SetPair(&g_event, plain, levelled);
}
void GetEventHooks(PrintfHook* plain, LevelPrintfHook* levelled) {
    GetPair(g_event, plain, levelled);
}

// ---- Syslog ----

namespace {

// Starts with the host's calls, so a message logged before any SetSyslogOps has somewhere to go.
Morvane::SyslogOps g_syslog = {::openlog, ::vsyslog, ::closelog};

// Turns ordinary arguments into the va_list that vlog takes.
__attribute__((format(printf, 2, 3))) void SyslogLine(int priority, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    g_syslog.vlog(priority, fmt, args);
    va_end(args);
}

// True exactly while g_saved holds the displaced hooks and the log is open.
bool g_syslog_on = false;
// openlog keeps the pointer it is given, so the text lives here, in a copy of
// our own, until exit or the next enable. Heap-held, so no static destructor
// can release it before the exit handler has closed the log.
Morvane::string* g_identity = nullptr;
// Registered once per process, because each further atexit entry would run the handler again.
bool g_exit_handler_installed = false;
// The trace pair as it stood before syslog mode; both fields are null while the mode is off.
HookPair g_saved = {nullptr, nullptr};

// Logs a copy, then returns the result of the earlier hook, so callers of TracePrintf see the same
// value as without syslog mode. A null format is not logged but still goes on to that hook.
int SyslogPlainHook(const char* fmt, va_list args) {
    if (fmt) {
        // The list is used twice; the copy takes the first use.
        va_list copy;
        va_copy(copy, args);
        g_syslog.vlog(LOG_DAEMON | LOG_ERR, fmt, copy);
        va_end(copy);
    }
    // Code that fetched this hook with GetTraceHooks can still call it after the mode is off, when
    // g_saved holds nulls; the default hook then takes the text.
    PrintfHook next = g_saved.plain ? g_saved.plain : DefaultPrintfHook;
    return next(fmt, args);
}

int SyslogLevelHook(int level, const char* fmt, va_list args) {
    // Only level 0 is copied. A level 2 line skips this block and goes straight to the earlier
    // hook.
    if (level == 0 && fmt) {
        va_list copy;
        va_copy(copy, args);
        g_syslog.vlog(LOG_DAEMON | LOG_NOTICE, fmt, copy);
        va_end(copy);
    }
    LevelPrintfHook next = g_saved.levelled ? g_saved.levelled : DefaultLevelPrintfHook;
    return next(level, fmt, args);
}

// Call only once the log is closed, since the system log reads the identity through the pointer it
// was given. Resetting to null makes a second call harmless and lets the next enable allocate
// afresh.
void ReleaseIdentity() {
    delete g_identity;
    g_identity = nullptr;
}

// Closes first and releases second, so the log never holds a pointer to freed text.
void SyslogAtExit() {
    DisableSyslogTrace();
    ReleaseIdentity();
}

}  // namespace

void EnableSyslogTrace(const Morvane::string& identity) {
    // Restores the earlier hooks if the mode was on. Otherwise g_saved would receive the syslog
    // hooks themselves and each would chain to itself without end. It also closes the log before
    // the identity changes.
    DisableSyslogTrace();
    if (!g_exit_handler_installed) {
        // atexit returns 0 on success; after a failure the flag stays false and the next enable
        // tries again.
        g_exit_handler_installed = std::atexit(SyslogAtExit) == 0;
    }
    // A private copy: a borrowed or later-changed caller text must not move
    // under the pointer the system log keeps.
    Morvane::string copy(identity.c_str(), identity.Length());
    if (!g_identity) g_identity = new Morvane::string;
    *g_identity = copy;
    g_syslog.open_log(g_identity->c_str(), 0, LOG_DAEMON);
    // Save before replacing: the assignment below overwrites the only other record of these hooks.
    g_saved = g_trace;
    g_trace = {SyslogPlainHook, SyslogLevelHook};
    g_syslog_on = true;
}

void DisableSyslogTrace() {
    // Makes repeated calls harmless. Without this test a second call would copy the nulls in
    // g_saved into g_trace.
    if (!g_syslog_on) return;
    g_syslog_on = false;
    g_syslog.close_log();
    g_trace = g_saved;
    g_saved = {nullptr, nullptr};
}

// Passes arg through unread; it belongs to the print function.
void MemoryReport(MemoryPrintFn print, void* arg) {
    if (!print) return;
    print(arg, "\n\n\tMemory Report:");
    print(arg, " N/A.\n");
}

namespace Morvane {

int StderrWritable::Write(const char* buf, uint32_t len) {
    if (!buf || len == 0) return 0;
    // With an element size of 1, fwrite's count is the number of bytes written, which may be less
    // than len on an error.
    return static_cast<int>(fwrite(buf, 1, len, stderr));
}

int SysloggerWritable::Write(const char* buf, uint32_t len) {
    if (!buf) return 0;
    // The precision of "%.*s" is an int, so longer lengths are capped at INT_MAX.
    int shown = len > INT_MAX ? INT_MAX : static_cast<int>(len);
    // The bytes travel as an argument, so percent signs in them are not taken as conversions, and
    // the precision means buf needs no terminator.
    SyslogLine(LOG_DAEMON | LOG_ERR, "%.*s", shown, buf);
    return shown;
}

// The text slots below go to the hooks directly; through the base forms they would end in this
// Write and be lost.
int TraceWritable::Write(const char*, uint32_t) { return 0; }
int TraceWritable::WriteLevel(int, const char*, uint32_t) { return 0; }

int TraceWritable::Printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    g_trace.plain(fmt, args);
    va_end(args);
    return 0;
}

int TraceWritable::PrintfLevel(int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    g_trace.levelled(level, fmt, args);
    va_end(args);
    return 0;
}

int TraceWritable::VPrintf(const char* fmt, va_list args) {
    g_trace.plain(fmt, args);
    return 0;
}

int TraceWritable::VPrintfLevel(int level, const char* fmt, va_list args) {
    g_trace.levelled(level, fmt, args);
    return 0;
}

int TraceWritable::Puts(const char* text) {
    // The "%s" keeps percent signs in the text literal: "100%s" arrives at the hook's output as
    // "100%s".
    if (text) TracePrintf("%s", text);
    return 0;
}

int TraceWritable::PutsLevel(int level, const char* text) {
    if (text) TraceLevelPrintf(level, "%s", text);
    return 0;
}

// Each slot is overridden, because the base printf forms would format the text before reaching
// Write.
int TraceWritableNull::Write(const char*, uint32_t) { return 0; }
int TraceWritableNull::WriteLevel(int, const char*, uint32_t) { return 0; }
int TraceWritableNull::Printf(const char*, ...) { return 0; }
int TraceWritableNull::PrintfLevel(int, const char*, ...) { return 0; }
int TraceWritableNull::VPrintf(const char*, va_list) { return 0; }
int TraceWritableNull::VPrintfLevel(int, const char*, va_list) { return 0; }
int TraceWritableNull::Puts(const char*) { return 0; }
int TraceWritableNull::PutsLevel(int, const char*) { return 0; }

SyslogOps HostSyslogOps() { return {::openlog, ::vsyslog, ::closelog}; }

// Falls back field by field. Change the calls while syslog mode is off; a log opened through one
// set would otherwise be closed through another.
void SetSyslogOps(const SyslogOps& ops) {
    SyslogOps host = HostSyslogOps();
    g_syslog.open_log = ops.open_log ? ops.open_log : host.open_log;
    g_syslog.vlog = ops.vlog ? ops.vlog : host.vlog;
    g_syslog.close_log = ops.close_log ? ops.close_log : host.close_log;
}

SyslogOps GetSyslogOps() { return g_syslog; }

// The order matters: disabling needs the current close call and writes g_saved back into g_trace,
// so the calls and the trace pair are reset after it. The exit handler stays registered, and its
// flag is left alone.
void ResetTraceDefaults() {
    DisableSyslogTrace();
    ReleaseIdentity();
    SetPair(&g_trace, nullptr, nullptr);
    SetPair(&g_aux, nullptr, nullptr);
    SetPair(&g_event, nullptr, nullptr);
    g_syslog = HostSyslogOps();
}

}  // namespace Morvane
