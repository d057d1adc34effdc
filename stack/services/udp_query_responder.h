// Placeholder until the UDP query responder is built: it keeps its arguments and succeeds.
#pragma once

#include <string>

class Group;

namespace Morvane {

namespace Timer {
class Manager;
}

class TalvorUdpQueryResponder {
  public:
    TalvorUdpQueryResponder(const char* name, int value);

    bool Reload(const Group* group);
    void SetTimerManager(Timer::Manager* manager) { m_timer_manager = manager; }
    Timer::Manager* TimerManager() const { return m_timer_manager; }

    std::string m_name;
    int m_value;
    const Group* m_group = nullptr;
    bool m_fail = false;
    int m_reloads = 0;

  private:
    Timer::Manager* m_timer_manager = nullptr;
};

}  // namespace Morvane
