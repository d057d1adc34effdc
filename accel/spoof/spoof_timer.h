// Morvane::SpoofTimer and SpoofTimerGroupSet: the spoofing manager's timers.
//
// A terminal may hold thousands of sessions, each with five one-shot timers,
// so every timer kind with a fixed period has a queue of its own in which a
// new timer always lands at the tail (constant-time insertion); only the
// retransmit timers, whose intervals vary, share a tree. The eleven queues are
// groups under one group, which is the one timer the column's manager sees.
//
// A timer's callback may destroy the session that owns the timer: nothing
// touches a timer after its callback returns.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"

namespace Morvane {

class SpoofMgr;
class SpoofSession;
class SpoofTimerGroupSet;

class SpoofTimer : public Timer::Oneshot {
  public:
    enum Kind : uint32_t {
        kFwdAck = 0,
        kRetx = 1,
        kChop = 2,
        kKeepalive = 3,
        kFakeAck = 4,
        kSynIdle = 5,
        kFade = 6,
        kReap = 7,
        kZombie = 8,
        kProbeSlq = 9,
        kNone = 11,
        kRateControl = 12,
    };

    struct Context {
        uint32_t m_now = 0;
        SpoofSession* m_session = nullptr;
    };

    using Callback = CallbackHandle<CallbackBuffer1<Context*>>;

    explicit SpoofTimer(const char* name) : Oneshot(name) {}
    ~SpoofTimer() override;

    // Stops the timer, records the kind, moves it into the kind's queue and
    // activates it due at now + interval.
    bool Start(uint32_t kind, uint32_t now, uint32_t interval);
    using Oneshot::Start;
    // Kind none, deactivated.
    void Stop();
    void OnTimeout(uint32_t now) override;

    static Morvane::string KindName(uint32_t kind);

    Context m_context;
    Callback m_callback;
    SpoofTimerGroupSet* m_group_set = nullptr;
    uint32_t m_kind = kNone;
};

class SpoofTimerGroupSet {
  public:
    static constexpr int kGroupCount = 11;

    SpoofTimerGroupSet();
    // Stops the ten queues, then destroys all eleven in reverse order.
    ~SpoofTimerGroupSet();
    SpoofTimerGroupSet(const SpoofTimerGroupSet&) = delete;
    SpoofTimerGroupSet& operator=(const SpoofTimerGroupSet&) = delete;

    Timer::Group* GroupFor(uint32_t kind);
    // The set's own group: the one timer its manager schedules.
    Timer::Group& Top() { return *m_groups[kGroupCount - 1]; }
    Timer::Group& GroupAt(int i) { return *m_groups[i]; }

  private:
    Timer::Group* m_groups[kGroupCount];
};

}  // namespace Morvane
