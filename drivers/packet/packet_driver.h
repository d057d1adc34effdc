// Placeholder until the packet drivers are built: it keeps its arguments and answers success.
//
// Kicked, it pulls every frame its interface has to send and hands each back
// at once, as if sent; it receives nothing.
// PacketDriver is the driver under the LAN device shim; VosselDriver (its tap
// variant towards the outside routing manager) derives from it.
#pragma once

#include <cstdint>

#include "drivers/framework/devices.h"
#include "foundation/core/string.h"
#include "foundation/options/param_set.h"

class Group;

namespace Morvane {

namespace Timer {
class Manager;
}

class PacketDriver : public Devices::Driver {
  public:
    PacketDriver();
    ~PacketDriver() override;

    const Morvane::string& GetName() const { return m_name; }
    void EnableTx() override;

    virtual bool Reload(const Group* group, const uint8_t mac[6]);
    virtual void SetMeshMode(bool on);
    bool IsMeshMode() const { return m_mesh_mode; }
    void SetTimerManager(Timer::Manager* manager) { m_timer_manager = manager; }
    Timer::Manager* TimerManager() const { return m_timer_manager; }
    // The tap driver's own set-up; nothing for the plain driver.
    virtual bool ExtraSetUp();
    virtual void ModifyVirtualMac(const uint8_t mac[6], bool add);
    ParamSet& Params() { return m_params; }
    void RunParamsChangeHook() { ++m_params_changes; }

    bool m_fail = false;
    int m_reloads = 0;
    int m_setups = 0;
    int m_params_changes = 0;
    const Group* m_group = nullptr;
    uint8_t m_mac[6] = {};
    // The last virtual MAC given, how it was given, and how many were.
    uint8_t m_virtual_mac[6] = {};
    bool m_virtual_mac_added = false;
    int m_virtual_mac_changes = 0;

  protected:
    explicit PacketDriver(const char* name);

  private:
    Morvane::string m_name;
    bool m_mesh_mode = false;
    Timer::Manager* m_timer_manager = nullptr;
    ParamSet m_params;
};

}  // namespace Morvane
