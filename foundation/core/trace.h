// Trace channels and the process-wide log output.
//
// Writable is the text sink all diagnostic text ends in (a console session, a
// channel, stderr, the system log, a null sink). MemberSet is a trace channel: a
// sink that forwards to member sinks, each with a level; a message of level n
// reaches the members whose level is at least n, and an unwatched channel
// formats nothing. Both sides of a membership keep their half of it, so either
// side's destructor leaves the other consistent.
//
// Beside the channels stand three process-wide pairs of replaceable hooks
// (trace, auxiliary, event). Each pair writes to stderr until someone replaces
// it; whoever replaces a hook may keep the previous one and chain to it. Syslog
// mode puts copying hooks in front of the trace pair.
//
// Everything here is used on the main thread only.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/string.h"

class MemberSet;

class Writable {
  public:
    Writable() = default;
    Writable(const Writable&) = delete;
    Writable& operator=(const Writable&) = delete;

    // Leaves every channel that lists this sink.
    virtual ~Writable();
    virtual int Write(const char* buf, uint32_t len) = 0;
    // The base forms ignore the level.
    virtual int WriteLevel(int level, const char* buf, uint32_t len);
    virtual int Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    virtual int PrintfLevel(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    virtual int VPrintf(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
    virtual int VPrintfLevel(int level, const char* fmt, va_list args)
        __attribute__((format(printf, 3, 0)));
    virtual int Puts(const char* text);
    virtual int PutsLevel(int level, const char* text);
    // Bookkeeping of the channels that list this sink; MemberSet calls them.
    virtual void AttachSet(MemberSet* set);
    virtual void DetachSet(MemberSet* set);

  protected:
    Dlist<MemberSet*> m_sets;  // each channel at most once
};

struct TraceMember {
    Writable* m_sink = nullptr;
    int m_level = 0;
};

class MemberSet : public Writable {
  public:
    MemberSet() = default;
    ~MemberSet() override;

    // Members receive the level-less forms; every slot returns 0, at once and
    // without formatting when the channel has no member.
    int Write(const char* buf, uint32_t len) override;
    int WriteLevel(int level, const char* buf, uint32_t len) override;
    int Printf(const char* fmt, ...) override __attribute__((format(printf, 2, 3)));
    int PrintfLevel(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    int VPrintf(const char* fmt, va_list args) override __attribute__((format(printf, 2, 0)));
    int VPrintfLevel(int level, const char* fmt, va_list args) override
        __attribute__((format(printf, 3, 0)));
    int Puts(const char* text) override;
    int PutsLevel(int level, const char* text) override;

    // A null sink, or the channel itself (it would feed itself forever), is
    // ignored; a sink already present only takes the new level.
    void AddMember(int level, Writable* sink);
    void RemoveMember(Writable* sink);
    Writable* FindMember(Writable* sink) const;
    // -1 for a null sink or one that is not a member.
    int GetLevel(Writable* sink) const;
    bool IsEmpty() const { return m_members.IsEmpty(); }
    void Clear();
    const Dlist<TraceMember>& GetMembers() const { return m_members; }

  private:
    Dlist<TraceMember>::Node* FindNode(const Writable* sink) const;
    // True when some member's level lets a message of this level through.
    bool Passes(int level) const;

    Dlist<TraceMember> m_members;
};

// A null channel, or one without members, costs this call and one test.
int ChannelPrintf(MemberSet* channel, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int ChannelLevelPrintf(MemberSet* channel, int level, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Process-wide hooks. A setter given a null hook installs the default in its
// place, so no entry point ever calls through a null pointer; a getter skips a
// null out-pointer.
using PrintfHook = int (*)(const char* fmt, va_list args);
using LevelPrintfHook = int (*)(int level, const char* fmt, va_list args);

// The default of every pair: vfprintf to stderr, then fflush; the levelled one
// ignores the level.
int DefaultPrintfHook(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));
int DefaultLevelPrintfHook(int level, const char* fmt, va_list args)
    __attribute__((format(printf, 2, 0)));

// Each entry point returns its hook's result.
int TracePrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int TraceLevelPrintf(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int AuxPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int AuxLevelPrintf(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int EventPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int EventLevelPrintf(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void SetTraceHooks(PrintfHook plain, LevelPrintfHook levelled);
void GetTraceHooks(PrintfHook* plain, LevelPrintfHook* levelled);
void SetAuxHooks(PrintfHook plain, LevelPrintfHook levelled);
void GetAuxHooks(PrintfHook* plain, LevelPrintfHook* levelled);
void SetEventHooks(PrintfHook plain, LevelPrintfHook levelled);
void GetEventHooks(PrintfHook* plain, LevelPrintfHook* levelled);

// Syslog mode: opens the system log with the identity (facility LOG_DAEMON) and
// puts copying hooks in front of the current trace hooks: plain lines are
// copied at LOG_ERR, level-0 lines at LOG_NOTICE, and both still reach the
// hooks that were there before. Enabling again first disables, so the copies
// never chain twice. Disabling closes the log and puts the earlier hooks back.
// At exit the mode is disabled and the identity released.
void EnableSyslogTrace(const Morvane::string& identity);
void DisableSyslogTrace();

// The console's memory report: this build has nothing to add to the header.
using MemoryPrintFn = int (*)(void* arg, const char* fmt, ...);
void MemoryReport(MemoryPrintFn print, void* arg);

namespace Morvane {

class StderrWritable : public Writable {
  public:
    int Write(const char* buf, uint32_t len) override;
};

// Every line to the system log at LOG_DAEMON|LOG_ERR, whatever the hooks say;
// low-level code builds one on the stack per message.
class SysloggerWritable : public Writable {
  public:
    int Write(const char* buf, uint32_t len) override;
};

// Formatted text goes to the process-wide trace pair (the level forms to the
// levelled hook); raw bytes are dropped. Every slot returns 0.
class TraceWritable : public Writable {
  public:
    int Write(const char* buf, uint32_t len) override;
    int WriteLevel(int level, const char* buf, uint32_t len) override;
    int Printf(const char* fmt, ...) override __attribute__((format(printf, 2, 3)));
    int PrintfLevel(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    int VPrintf(const char* fmt, va_list args) override __attribute__((format(printf, 2, 0)));
    int VPrintfLevel(int level, const char* fmt, va_list args) override
        __attribute__((format(printf, 3, 0)));
    int Puts(const char* text) override;
    int PutsLevel(int level, const char* text) override;
};

// Discards everything without formatting; every slot returns 0.
class TraceWritableNull : public Writable {
  public:
    int Write(const char* buf, uint32_t len) override;
    int WriteLevel(int level, const char* buf, uint32_t len) override;
    int Printf(const char* fmt, ...) override __attribute__((format(printf, 2, 3)));
    int PrintfLevel(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    int VPrintf(const char* fmt, va_list args) override __attribute__((format(printf, 2, 0)));
    int VPrintfLevel(int level, const char* fmt, va_list args) override
        __attribute__((format(printf, 3, 0)));
    int Puts(const char* text) override;
    int PutsLevel(int level, const char* text) override;
};

// The system-log calls, behind one seam so a test can record what would have
// been logged. Both syslog mode and SysloggerWritable go through it.
struct SyslogOps {
    void (*open_log)(const char* ident, int option, int facility);
    void (*vlog)(int priority, const char* fmt, va_list args);
    void (*close_log)();
};

// The host's openlog, vsyslog and closelog.
SyslogOps HostSyslogOps();
// A null field takes the host's call.
void SetSyslogOps(const SyslogOps& ops);
SyslogOps GetSyslogOps();

// Back to the state at start: syslog mode off (closed through the current
// calls) with its identity released, the default hooks in all three pairs and
// the host's system-log calls. For tests that must not depend on one another.
void ResetTraceDefaults();

}  // namespace Morvane
