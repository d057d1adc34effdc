// The millisecond tick and the clock-setting calls, behind one clock seam.
//
// GetTickMs is a 32-bit millisecond count derived from the wall clock and
// corrected by an offset, so that setting the clock does not make it jump; it
// wraps after about 49.7 days and is compared only through u32 differences.
//
// Every read and change of the wall clock in the program goes through
// Morvane::Clock: the system clock on the board, a manual clock in tests. With
// MORVANE_SYSROOT set (a simulated board), setting the system clock moves only
// an offset of the process's own view of it, never the host's clock.
#pragma once

#include <sys/time.h>

#include <cerrno>
#include <cstdint>

namespace Morvane {

class Clock {
  public:
    virtual ~Clock() = default;
    // gettimeofday.
    virtual void Now(timeval* now) = 0;
    // settimeofday: 0 or -1.
    virtual int Set(const timeval& when) = 0;
    // adjtime: 0 or -1; old (may be null) receives the adjustment still pending.
    virtual int Adjust(const timeval& delta, timeval* old) = 0;
};

// The clock in use; the system clock unless a test installed another.
Clock& GetClock();
// Installs a clock (not owned); null puts the system clock back.
void SetClock(Clock* clock);

// The wall clock through the seam.
inline void GetWallClock(timeval* now) { GetClock().Now(now); }

// A clock that moves only when told to: tests drive time with it.
class ManualClock : public Clock {
  public:
    explicit ManualClock(int64_t sec = 1000000000, int64_t usec = 0) { SetTime(sec, usec); }
    void Now(timeval* now) override;
    int Set(const timeval& when) override;
    int Adjust(const timeval& delta, timeval* old) override;

    void SetTime(int64_t sec, int64_t usec);
    void AdvanceMs(int64_t ms);
    void AdvanceUs(int64_t us);
    // Makes the next Set or Adjust fail with -1 and errno set to error (once).
    void FailNextChange(int error = EPERM) {
        m_fail_next = true;
        m_fail_errno = error;
    }
    // Makes the next Adjust alone fail with -1 and errno set to error (once),
    // ahead of a pending FailNextChange, which then fails the change after it.
    void FailNextSlew(int error) {
        m_fail_next_slew = true;
        m_fail_slew_errno = error;
    }

    int64_t m_us = 0;  // microseconds since 1970
    bool m_fail_next = false;
    int m_fail_errno = EPERM;
    bool m_fail_next_slew = false;
    int m_fail_slew_errno = EINVAL;
    // Adjust refuses a delta beyond this many microseconds either way with
    // EINVAL, as adjtime does outside its range; 0 takes any delta.
    int64_t m_max_slew_us = 0;
};

// Back to the state at program load, for tests that must not depend on one
// another: tick offset 0, no simulated clock offset, the system clock in use.
void ResetTickDefaults();

}  // namespace Morvane

uint32_t GetTickMs();
void AdjustTickOffset(uint32_t delta);
int SetSystemTime(int32_t seconds);
int SlewSystemTime(int32_t target_seconds);
