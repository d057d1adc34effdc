// Placeholder until out-of-band control is built: the mesh ARP table keeps its links only.
#pragma once

namespace Morvane {

namespace Timer {
class Manager;
}

class RmtMeshArp {
  public:
    void SetTimerManager(Timer::Manager* manager) { m_timer_manager = manager; }
    Timer::Manager* TimerManager() const { return m_timer_manager; }

  private:
    Timer::Manager* m_timer_manager = nullptr;
};

}  // namespace Morvane
