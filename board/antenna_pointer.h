// The antenna pointing aid: while an installer points the dish, the receive
// quality becomes a voltage (the receive path's console PWM voltage) and, in
// PWM mode, the width of a pulse output under /proc/fpga/ap/. Before lock the
// voltage follows the received power above where pointing started (0.3 to
// 8.3 V), after lock the SNR (11 to 22 V). The device exists only while the
// pointing mode is on; every measurement is asked of the facade.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"
#include "foundation/loop/timer.h"

class Options;

namespace Morvane {

class AntennaPointerConfig : public ProcIntf {
  public:
    enum Field : uint32_t { kPeriod, kWidth, kActive, kFieldCount };

    AntennaPointerConfig();
    const char* GetProcDir() const override { return m_proc_dir; }

    bool SetPeriod(uint32_t value) { return Write(kPeriod, value); }
    bool SetWidth(uint32_t value) { return Write(kWidth, value); }
    bool SetActive(uint32_t value) { return Write(kActive, value); }
    bool Read(uint32_t field, uint32_t& out) const;
    bool Write(uint32_t field, uint32_t value);
    // The Vorna board's own pointing output: nothing to drive here.
    void SetVornaPwmValue(uint32_t) {}
    void SetVornaPwmEnable(bool) {}
};

class AntennaPointerCtrl : public Interface, public Timer::Periodic {
  public:
    static constexpr uint32_t kTickMs = 100;
    // Ticks of a pointing period that only count, before the first measurement.
    static constexpr int32_t kSettleTicks = 100;

    AntennaPointerCtrl(BoardCtrl* owner, uint32_t id, uint32_t family);
    // Voltage 0 and the pulse output reset.
    ~AntennaPointerCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options*) override { return true; }
    bool HandleEvent(uint32_t event, void* argument) override;
    virtual void OnTick();
    void OnTimeout(uint32_t) override { OnTick(); }

    // The receive path's PWM mode read, the pulse output reset.
    using Timer::Periodic::Start;
    bool Start();
    void SetConfig(AntennaPointerConfig* config) { m_config = config; }

    bool PwmMode() const { return m_pwm; }
    float Baseline() const { return m_baseline; }
    // The ticks since the pointing mode started (one counter per process).
    static int32_t Ticks();

  private:
    using Handler = void (AntennaPointerCtrl::*)(void* argument);
    void OnAntennaTimer(void* argument);
    void OnSetMgr(void* argument);
    // The facade's answer in a one-word record.
    uint8_t AskByte(uint32_t event);
    float AskFloat(uint32_t event);
    void SendVoltageCode(uint32_t code);

    AntennaPointerConfig* m_config = nullptr;  // not owned
    uint32_t m_family;
    bool m_pwm = false;
    bool m_first_tick = true;
    float m_baseline = 0.0f;
    std::map<int32_t, Handler> m_events;
};

class AntennaPointerDevice : public Device {
  public:
    using Device::Device;
    ~AntennaPointerDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;
    bool ActivateTimer() override;

  private:
    AntennaPointerConfig* m_config = nullptr;  // owned
};

Device* CreateAntennaPointerDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
