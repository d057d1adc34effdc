// Morvane::RootTimer: the wall-clock timer of the global event loop through
// which a stack manager's millisecond timer queues ride the loop.
//
// The manager arms it whenever its earliest timer changes; when it fires it
// lets the manager run its due timers, which arms it again. The keeper never
// holds it twice: arming a scheduled timer takes it out first. Arming it for
// the due tick it already waits for leaves the keeper alone, so cancelling the
// first of many equal timers costs the loop nothing; a clock that was set
// since (the wall clock moved against the tick) re-arms it all the same. The
// error stack's root timer is the same class under its own name.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "foundation/loop/time_keeper.h"
#include "foundation/loop/timer.h"

namespace Morvane {

class RootTimer : public BaseTimer {
  public:
    explicit RootTimer(Timer::Manager* owner, const char* name = "RootTimer");
    // BaseTimer's destructor takes it out of the keeper when scheduled.
    ~RootTimer() override = default;

    // Lets the owner run its due timers (which arms this timer again).
    void Expire(const timeval& now) override;
    // Due ms from now on the wall clock (the clock seam); Timer::kNoTimer
    // stands for 0x7FFFFFFF ms, so an idle manager is still armed. Nothing
    // changes while scheduled for the same due tick on the same clock.
    virtual void Arm(uint32_t ms);

    Timer::Manager* m_owner;
    // What the last arming was for, meaningful while m_scheduled: the
    // manager's due tick (none when m_armed_idle) and the wall clock's lead
    // over the tick in ms, which moves only when the clock or the tick is set.
    uint32_t m_armed_due = 0;
    uint32_t m_armed_lead = 0;
    bool m_armed_idle = false;
};

}  // namespace Morvane
