#include "stack/manager/root_timer.h"

namespace Morvane {

RootTimer::RootTimer(Timer::Manager* owner, TimeKeeper* keeper)
    : BaseTimer("RootTimer", keeper), m_owner(owner) {}

void RootTimer::Expire(const timeval&) {
    m_scheduled = false;
    m_owner->RunExpired();
}

void RootTimer::Arm(uint32_t) {}

}  // namespace Morvane
