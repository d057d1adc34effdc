#include "stack/manager/root_timer.h"

#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"

namespace Morvane {

namespace {

constexpr int64_t kNoTimerMs = 0x7FFFFFFF;

}  // namespace

RootTimer::RootTimer(Timer::Manager* owner, const char* name)
    : BaseTimer(name, &GlobalEventLoop()), m_owner(owner) {}

void RootTimer::Expire(const timeval&) {
    m_scheduled = false;
    m_owner->RunExpired();
}

void RootTimer::Arm(uint32_t ms) {
    if (m_scheduled) Keeper()->RemoveTimer(this);
    const int64_t delay_ms = ms == Timer::kNoTimer ? kNoTimerMs : static_cast<int64_t>(ms);
    timeval now;
    GetWallClock(&now);
    const int64_t due_us = static_cast<int64_t>(now.tv_sec) * 1000000 +
                           static_cast<int64_t>(now.tv_usec) + delay_ms * 1000;
    m_expiry_sec = static_cast<int32_t>(due_us / 1000000);
    m_expiry_usec = static_cast<int32_t>(due_us % 1000000);
    Keeper()->AddTimer(this);
}

}  // namespace Morvane
