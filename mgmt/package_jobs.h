// The package-job gate: a package job (writing a package to flash) runs
// between BeginPackageJob and EndPackageJob, and whatever must not happen
// meanwhile (a restart, a reboot) waits with CallWhenPackageJobsDone.
//
// Jobs may overlap. When the last running job ends, the queued callbacks run
// once each, in the order they were queued, from a zero-delay timer of the
// loop, so never inside EndPackageJob's caller; a job begun before that timer
// fires holds them back again. A callback queued while no job runs is run the
// same way.
//
// Everything runs on the event-loop thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/loop/time_keeper.h"

namespace Morvane {

class PackageJobGate {
  public:
    using DoneFn = std::function<void()>;

    // keeper null: the default keeper (the event loop).
    explicit PackageJobGate(TimeKeeper* keeper = nullptr);
    PackageJobGate(const PackageJobGate&) = delete;
    PackageJobGate& operator=(const PackageJobGate&) = delete;

    void BeginJob();
    // success: the job flashed its package. An end without a begin is ignored.
    void EndJob(bool success);
    bool IsJobActive() const { return m_active > 0; }
    void CallWhenJobsDone(DoneFn done);
    // True once a job has ended with success since start.
    bool WasPackageFlashed() const { return m_flashed; }

    uint32_t ActiveJobsForTest() const { return m_active; }
    size_t QueuedForTest() const { return m_queue.size(); }

  private:
    class DoneTimer : public BaseTimer {
      public:
        DoneTimer(PackageJobGate* gate, TimeKeeper* keeper)
            : BaseTimer("package jobs done", keeper), m_gate(gate) {}
        void Expire(const timeval& now) override;

      private:
        PackageJobGate* m_gate;
    };

    void RunQueue();

    uint32_t m_active = 0;  // jobs begun and not yet ended
    bool m_flashed = false;
    std::vector<DoneFn> m_queue;  // in the order queued
    DoneTimer m_timer;
};

// The process-wide gate, on the event loop.
PackageJobGate& GetPackageJobGate();

// The process-wide gate's operations.
void BeginPackageJob();
void EndPackageJob(bool success);
bool IsPackageJobActive();
void CallWhenPackageJobsDone(std::function<void()> done);
bool WasPackageFlashed();

// Schedules timer on its keeper ms milliseconds after now on the program's
// clock (the clock seam, which tests drive).
bool ScheduleOnClockAfterMs(BaseTimer* timer, uint32_t ms);

}  // namespace Morvane
