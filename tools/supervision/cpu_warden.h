// cpuwarden's work: a realtime parent that waits on a pipe which a child of
// normal priority feeds every few seconds. When the messages stop, the watched
// process is taken to starve the rest and is killed with SIGABRT; every cycle
// a realtime watched process is also put one step below the parent.
//
// The parent's cycle touches the system only through WardenSystem, so a test
// drives it one cycle at a time; the program wires it to the real calls.
#pragma once

#include <string>

namespace Morvane::Supervision {

inline constexpr const char kDefaultWatchedName[] = "selk";
// The child's message, written with its terminating NUL.
inline constexpr const char kWardenMessage[] = "Hello\n";
inline constexpr int kWardenMessageSeconds = 5;
// Cycles without a message after which the watched process is killed.
inline constexpr int kSilenceLimit = 30;

// The watched name: the one argument when exactly one is given, cut to 255
// characters; otherwise the default.
std::string WatchedName(int argc, const char* const* argv);

class WardenSystem {
  public:
    virtual ~WardenSystem() = default;
    // select on the pipe for at most the seconds: -1, 0 (nothing) or 1 (readable).
    virtual int WaitReadable(int seconds) = 0;
    // Reads up to size bytes from the pipe: the count or -1.
    virtual int Read(char* buffer, int size) = 0;
    virtual void Print(const char* text) = 0;
    virtual void Perror(const char* text) = 0;
    virtual void Sleep(int seconds) = 0;
    virtual int FindProcessByName(const char* name) = 0;
    // sched_getscheduler, sched_setscheduler with a priority, sched_get_priority_max(SCHED_FIFO).
    virtual int GetScheduler(int pid) = 0;
    virtual int SetScheduler(int pid, int policy, int priority) = 0;
    virtual int MaxFifoPriority() = 0;
    virtual void Abort(int pid) = 0;  // kill with SIGABRT
    virtual void Log(int priority, const char* text) = 0;
};

class CpuWarden {
  public:
    CpuWarden(const std::string& name, WardenSystem& system);
    // One cycle of the parent.
    void RunCycle();
    int Silence() const { return m_silence; }

  private:
    void CheckWatchedProcess();

    std::string m_name;
    WardenSystem& m_system;
    int m_silence = 0;
};

// The program: pipe, detach, the feeding child, then cycles forever.
int CpuWardenMain(int argc, char** argv);

}  // namespace Morvane::Supervision
