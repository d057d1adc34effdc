#include "stack/services/stats_timer.h"

#include "foundation/options/group.h"

namespace Morvane {

StatsTimer::StatsTimer(void* owner) : Timer::Periodic("stats"), m_owner(owner) {}

void StatsTimer::OnTimeout(uint32_t now) {
    if (m_callback) m_callback.invoke(m_owner, now);
}

bool StatsTimer::Reload(const Group* group) {
    // The readers mark the keys they read as used, hence the cast.
    Group* source = const_cast<Group*>(group);
    int32_t timeout = 0;
    GroupGetInt(source, "timeout", &timeout, static_cast<int32_t>(kDefaultPeriod));
    if (timeout > static_cast<int32_t>(kMaxPeriod)) {
        m_period = kMaxPeriod;
    } else if (timeout < static_cast<int32_t>(kDefaultPeriod)) {
        m_period = kDefaultPeriod;
    } else {
        m_period = static_cast<uint32_t>(timeout);
    }
    Deactivate();
    GroupGetInt(source, "rmtstat_override", &m_override, 0);
    int32_t managed = 1;
    GroupGetInt(source, "is_nms_managed", &managed, 1);
    if (managed == 0) return true;
    // Start lays a random first phase, so that the remotes of a network do
    // not all report at once.
    return Start(m_period);
}

}  // namespace Morvane
