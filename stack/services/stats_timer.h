// StatsTimer: the stack manager's periodic statistics timer "stats".
//
// Its period and whether it runs at all come from the NMS option group; each
// expiry calls the owner's callback, when one is bound, with the owner and the
// tick. The remote statistics collector builds on it.
#pragma once

#include <cstdint>

#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"

class Group;

namespace Morvane {

class StatsTimer : public Timer::Periodic {
  public:
    // Called with (owner, tick in ms).
    using Callback = CallbackHandle<CallbackBuffer2<void*, uint32_t>>;

    static constexpr uint32_t kDefaultPeriod = 15000;
    static constexpr uint32_t kMaxPeriod = 300000;

    explicit StatsTimer(void* owner);

    void SetCallback(Callback callback) { m_callback = std::move(callback); }
    void OnTimeout(uint32_t now) override;
    // Null reads every default. True when the NMS does not manage the modem
    // (the timer then stays stopped), else whether the timer started.
    virtual bool Reload(const Group* group);

    uint32_t Period() const { return m_period; }
    int32_t Override() const { return m_override; }

  private:
    Callback m_callback;
    void* m_owner;
    uint32_t m_period = kDefaultPeriod;
    int32_t m_override = 0;
};

}  // namespace Morvane
