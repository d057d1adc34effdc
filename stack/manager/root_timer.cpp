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
    const uint32_t tick = GetTickMs();
    timeval now;
    GetWallClock(&now);
    const int64_t now_us =
        static_cast<int64_t>(now.tv_sec) * 1000000 + static_cast<int64_t>(now.tv_usec);
    // Reduced to ms as the tick reduces it, so the lead holds while both run
    // on; a millisecond that turns between the two reads costs one re-arming.
    const uint32_t lead = static_cast<uint32_t>(static_cast<int64_t>(now.tv_sec) * 1000 +
                                                static_cast<int64_t>(now.tv_usec) / 1000) -
                          tick;
    const bool idle = ms == Timer::kNoTimer;
    const uint32_t due = idle ? 0 : tick + ms;
    if (m_scheduled && idle == m_armed_idle && due == m_armed_due && lead == m_armed_lead) return;

    if (m_scheduled) Keeper()->RemoveTimer(this);
    const int64_t delay_ms = idle ? kNoTimerMs : static_cast<int64_t>(ms);
    const int64_t due_us = now_us + delay_ms * 1000;
    m_expiry_sec = static_cast<int32_t>(due_us / 1000000);
    m_expiry_usec = static_cast<int32_t>(due_us % 1000000);
    m_armed_due = due;
    m_armed_lead = lead;
    m_armed_idle = idle;
    Keeper()->AddTimer(this);
}

}  // namespace Morvane
