// CertValidityTimer: the stack manager's periodic check "CertValidityTimer"
// that the modem's own certificate stays valid some time ahead.
//
// Its two tunables come from the option group ENC; each expiry calls the
// owner's check through the bound handler.
#pragma once

#include <cstdint>

#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

class Group;

namespace Morvane {

class CertValidityTimer : public Timer::Periodic {
  public:
    // By index: the order of the table is its interface.
    enum Param : int { kValidateTimeoutSec = 0, kTimeToExpirySec = 1, kParamCount = 2 };
    static constexpr int32_t kDefaultTimeoutSec = 3600;
    static constexpr int32_t kDefaultTimeToExpirySec = 604800;

    // Called with the owner at every expiry.
    using Handler = void (*)(void* owner);

    explicit CertValidityTimer(void* owner);

    void SetHandler(Handler handler) { m_handler = handler; }
    void OnTimeout(uint32_t now) override;
    // Defaults, then the group's keys (null: defaults only); a period of 0,
    // or one too long for the timer, becomes 3600 s. Restarts the timer at a
    // random phase and answers whether it started.
    bool Reload(const Group* group);

    int32_t TimeoutSec() const { return m_params.GetInt(kValidateTimeoutSec); }
    int32_t TimeToExpirySec() const { return m_params.GetInt(kTimeToExpirySec); }

    ParamSet m_params;
    Value m_param_values[kParamCount];

  private:
    void* m_owner;
    Handler m_handler = nullptr;
};

}  // namespace Morvane
