#include "foundation/loop/tick.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/core/sys_path.h"

namespace Morvane {
namespace {

constexpr int64_t kUsPerSecond = 1000000;

int64_t ToUs(const timeval& tv) {
    return static_cast<int64_t>(tv.tv_sec) * kUsPerSecond + static_cast<int64_t>(tv.tv_usec);
}

// Splits so that tv_usec is always 0..999999, also before 1970.
timeval FromUs(int64_t us) {
    int64_t sec = us / kUsPerSecond;
    int64_t rest = us % kUsPerSecond;
    if (rest < 0) {
        rest += kUsPerSecond;
        --sec;
    }
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(sec);
    tv.tv_usec = static_cast<suseconds_t>(rest);
    return tv;
}

bool Simulated() {
    const char* root = getenv(kSysRootVariable);
    return root && root[0];
}

// The board's clock. On a simulated board the host's clock must stay as it
// is, so setting only moves this process's view of it.
class SystemClock : public Clock {
  public:
    void Now(timeval* now) override {
        gettimeofday(now, nullptr);
        if (m_offset_us != 0) *now = FromUs(ToUs(*now) + m_offset_us);
    }

    int Set(const timeval& when) override {
        if (!Simulated()) return settimeofday(&when, nullptr);
        timeval real{};
        gettimeofday(&real, nullptr);
        m_offset_us = ToUs(when) - ToUs(real);
        return 0;
    }

    int Adjust(const timeval& delta, timeval* old) override {
        if (!Simulated()) return adjtime(&delta, old);
        // Applied at once: nothing is ever left pending.
        m_offset_us += ToUs(delta);
        if (old) *old = timeval{};
        return 0;
    }

    int64_t m_offset_us = 0;
};

SystemClock g_system_clock;
Clock* g_clock = &g_system_clock;

}  // namespace

Clock& GetClock() { return *g_clock; }

void SetClock(Clock* clock) { g_clock = clock ? clock : &g_system_clock; }

void ManualClock::Now(timeval* now) { *now = FromUs(m_us); }

int ManualClock::Set(const timeval& when) {
    if (m_fail_next) {
        m_fail_next = false;
        errno = m_fail_errno;
        return -1;
    }
    m_us = ToUs(when);
    return 0;
}

int ManualClock::Adjust(const timeval& delta, timeval* old) {
    // A failure meant for slews goes first, so that a test can fail a slew
    // and the step that follows it; a range refusal leaves FailNextChange
    // for that step too.
    if (m_fail_next_slew) {
        m_fail_next_slew = false;
        errno = m_fail_slew_errno;
        return -1;
    }
    // Out of range is refused before anything is changed, as adjtime does.
    const int64_t us = ToUs(delta);
    if (m_max_slew_us > 0 && (us > m_max_slew_us || us < -m_max_slew_us)) {
        errno = EINVAL;
        return -1;
    }
    if (m_fail_next) {
        m_fail_next = false;
        errno = m_fail_errno;
        return -1;
    }
    m_us += us;
    if (old) *old = timeval{};
    return 0;
}

void ManualClock::SetTime(int64_t sec, int64_t usec) { m_us = sec * kUsPerSecond + usec; }

void ManualClock::AdvanceMs(int64_t ms) { m_us += ms * 1000; }

void ManualClock::AdvanceUs(int64_t us) { m_us += us; }

}  // namespace Morvane

namespace {

uint32_t g_tick_offset = 0;

// The wall clock in milliseconds, reduced to 32 bits.
uint32_t WallMs() {
    timeval now{};
    Morvane::GetWallClock(&now);
    int64_t ms = static_cast<int64_t>(now.tv_sec) * 1000 + static_cast<int64_t>(now.tv_usec) / 1000;
    return static_cast<uint32_t>(ms);
}

}  // namespace

void Morvane::ResetTickDefaults() {
    g_tick_offset = 0;
    g_system_clock.m_offset_us = 0;
    g_clock = &g_system_clock;
}

uint32_t GetTickMs() { return WallMs() - g_tick_offset; }

void AdjustTickOffset(uint32_t delta) { g_tick_offset = (WallMs() - g_tick_offset) + delta; }

int SetSystemTime(int32_t seconds) {
    uint32_t tick = GetTickMs();
    timeval when{};
    when.tv_sec = static_cast<time_t>(seconds);
    int result = Morvane::GetClock().Set(when);
    if (result == 0) g_tick_offset = WallMs() - tick;
    return result;
}

int SlewSystemTime(int32_t target_seconds) {
    uint32_t tick = GetTickMs();
    timeval now{};
    Morvane::GetWallClock(&now);
    timeval delta{};
    delta.tv_sec = static_cast<time_t>(static_cast<int64_t>(target_seconds) - now.tv_sec);
    // A slew still running is replaced; what it had left is of no use here.
    timeval old{};
    int result = Morvane::GetClock().Adjust(delta, &old);
    if (result == 0) g_tick_offset = WallMs() - tick;
    return result;
}
