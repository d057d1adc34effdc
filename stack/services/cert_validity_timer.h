// Placeholder until the certificate validity check is built: it keeps its arguments and succeeds.
#pragma once

class Group;

namespace Morvane {

namespace Timer {
class Manager;
}

class CertValidityTimer {
  public:
    explicit CertValidityTimer(void* owner) : m_owner(owner) {}

    bool Reload(const Group* group);
    void SetTimerManager(Timer::Manager* manager) { m_timer_manager = manager; }
    Timer::Manager* TimerManager() const { return m_timer_manager; }

    void* m_owner;
    const Group* m_group = nullptr;
    bool m_fail = false;
    int m_reloads = 0;

  private:
    Timer::Manager* m_timer_manager = nullptr;
};

}  // namespace Morvane
