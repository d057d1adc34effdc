// Morvane::HeartbeatTimer: the heartbeat file that the watchdog reads to decide
// whether the program is alive and healthy.
//
// The file holds exactly one byte at offset 0: '1' while healthy, '0' while
// the cryptographic module is in its error state. The timer is a periodic
// millisecond timer and a descriptor handler at once: each tick only asks the
// event loop for write readiness on the file, and the next loop pass writes
// the byte. So a program whose loop is stuck stops beating, and between beats
// the loop watches nothing of the file (a plain file is always ready, so any
// standing interest would make the loop spin).
//
// The error state belongs to the PKI layer, above the foundation: that layer
// installs its query with SetErrorStateQuery; until then the program counts as
// healthy.
//
// Parameters (defaults shared, values per timer), from an option group or the
// defaults: heartbeat_filename (text, the program's name + ".heartbeat",
// relative to the working directory; an absolute name is a board path and goes
// through SysPath) and heartbeat_timeout_sec (int, 10).
//
// Runs on the event-loop thread.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "foundation/loop/event_loop.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

class Group;

namespace Morvane {

class HeartbeatTimer : public Timer::Periodic, public FileDescriptorHandler {
  public:
    enum ParamIndex : int { kFilename = 0, kTimeoutSec, kParamCount };

    using ErrorStateFn = bool (*)();
    using SeekFn = off_t (*)(int fd, off_t offset, int whence);

    // Closed and disabled; bound to the global loop, no manager yet (the
    // owner calls SetManager).
    HeartbeatTimer();
    // Leaves the loop, removes the file by its configured path, closes it.
    ~HeartbeatTimer() override;

    void Enable() { m_enabled = true; }
    // Closes the file, resets the parameters to their defaults and loads them
    // from group (when given), reopens the file when enabled (created 0600,
    // truncated) and restarts the period at a random phase. False, with the
    // log line, when the file cannot be opened or registered, or the timer
    // cannot start.
    bool Reload(Group* group = nullptr);
    // A beat in the next loop pass, off the timer grid (after the clock was set).
    void BeatNow();

    // The configured file name (null before the first Reload).
    const char* GetFileName() const { return m_params.GetValue(kFilename).AsString(); }

    void OnTimeout(uint32_t now) override;
    void read() override;
    void write() override;

    // Process-wide: the error-state query (null: never in error) and, for
    // tests, the seek call (null: lseek).
    static void SetErrorStateQuery(ErrorStateFn query);
    static void SetSeekFunction(SeekFn seek);
    // Both back to their defaults, and the first write failure of the process
    // not yet seen; for tests that must not depend on one another.
    static void ResetDefaults();

    ParamSet m_params;
    Value m_param_values[kParamCount];
    bool m_enabled = false;
};

}  // namespace Morvane
