#include "mgmt/package_jobs.h"

#include <utility>

#include "foundation/loop/tick.h"

namespace Morvane {

bool ScheduleOnClockAfterMs(BaseTimer* timer, uint32_t ms) {
    TimeKeeper* keeper = timer->Keeper();
    if (keeper == nullptr) return false;
    if (timer->m_scheduled) keeper->RemoveTimer(timer);
    timeval now;
    GetWallClock(&now);
    int64_t usec = int64_t(now.tv_usec) + int64_t(ms % 1000) * 1000;
    timer->m_expiry_sec = int32_t(now.tv_sec + ms / 1000 + usec / 1000000);
    timer->m_expiry_usec = int32_t(usec % 1000000);
    return keeper->AddTimer(timer);
}

PackageJobGate::PackageJobGate(TimeKeeper* keeper) : m_timer(this, keeper) {}

void PackageJobGate::BeginJob() { ++m_active; }

void PackageJobGate::EndJob(bool success) {
    if (m_active == 0) return;
    if (success) m_flashed = true;
    if (--m_active == 0 && !m_queue.empty()) ScheduleOnClockAfterMs(&m_timer, 0);
}

void PackageJobGate::CallWhenJobsDone(DoneFn done) {
    if (!done) return;
    m_queue.push_back(std::move(done));
    if (m_active == 0 && !m_timer.m_scheduled) ScheduleOnClockAfterMs(&m_timer, 0);
}

void PackageJobGate::DoneTimer::Expire(const timeval&) { m_gate->RunQueue(); }

void PackageJobGate::RunQueue() {
    if (m_active > 0) return;  // a job began since the last one ended
    // Taken first: a callback may queue another (it runs on a later pass) or
    // begin a job.
    std::vector<DoneFn> due;
    due.swap(m_queue);
    for (DoneFn& done : due) done();
}

PackageJobGate& GetPackageJobGate() {
    static PackageJobGate gate;
    return gate;
}

void BeginPackageJob() { GetPackageJobGate().BeginJob(); }
void EndPackageJob(bool success) { GetPackageJobGate().EndJob(success); }
bool IsPackageJobActive() { return GetPackageJobGate().IsJobActive(); }
void CallWhenPackageJobsDone(std::function<void()> done) {
    GetPackageJobGate().CallWhenJobsDone(std::move(done));
}
bool WasPackageFlashed() { return GetPackageJobGate().WasPackageFlashed(); }

}  // namespace Morvane
