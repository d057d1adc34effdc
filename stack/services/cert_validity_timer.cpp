#include "stack/services/cert_validity_timer.h"

#include "foundation/options/group.h"

namespace Morvane {

namespace {

const ParamDef kDefs[CertValidityTimer::kParamCount] = {
    {"cert_validate_timeout_sec", Value(CertValidityTimer::kDefaultTimeoutSec)},
    {"cert_time_to_expiry_sec", Value(CertValidityTimer::kDefaultTimeToExpirySec)},
};

}  // namespace

CertValidityTimer::CertValidityTimer(void* owner)
    : Timer::Periodic("CertValidityTimer"),
      m_params(kParamCount, m_param_values, kDefs),
      m_owner(owner) {
    m_params.ResetToDefaults();
}

void CertValidityTimer::OnTimeout(uint32_t) {
    if (m_handler) m_handler(m_owner);
}

bool CertValidityTimer::Reload(const Group* group) {
    m_params.Reset();
    // The readers mark the keys they read as used, hence the cast.
    if (group) m_params.Load(const_cast<Group*>(group));
    // In 64 bits: seconds x 1000 overflows the timer's period for large
    // values, and such a period means as little as 0. The timers tell a base
    // still ahead by the sign of the elapsed time, so a period must stay
    // below 2^31 ms.
    const int64_t period = static_cast<int64_t>(TimeoutSec()) * 1000;
    if (period <= 0 || period > static_cast<int64_t>(INT32_MAX)) {
        m_params.SetInt(kValidateTimeoutSec, kDefaultTimeoutSec);
    }
    Deactivate();
    return Start(static_cast<uint32_t>(TimeoutSec()) * 1000u);
}

}  // namespace Morvane
