// The Vorna board's second transmit step attenuator, after the modulator: an
// RFSA2524, an RFSA2644 or none, as the board record says. It takes a fixed
// attenuation from the options once the devices are up, and otherwise sets
// and reports the attenuation by event.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"

class ProcEntry;

namespace Morvane {

class SecondaryAttenuatorCtrl : public Interface {
  public:
    SecondaryAttenuatorCtrl();
    SecondaryAttenuatorCtrl(BoardCtrl* owner, uint32_t id);
    ~SecondaryAttenuatorCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    // Reads MODEM_PARAMETERS / fixed_atten_2 (default 4).
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;

    virtual bool ApplyFixedAttenuation();
    virtual void OnSetSecondaryAttenuator(void* argument);
    // Without a chip: only kept.
    virtual void SetAttenuation(uint32_t value);
    virtual void OnGetSecondaryAttenuator(void* argument);
    // The last value set (not read back from the chip).
    virtual uint32_t GetAttenuation();

    int32_t GetFixedAttenuation() const { return m_fixed; }

  protected:
    // The chip's field, its value written only when it changes and kept
    // only once the write took.
    void WriteAttenuation(ProcEntry& field, const char* directory, uint32_t value);

    uint32_t m_current = 255;
    bool m_registered = false;
    int32_t m_fixed = 4;
};

class Rfsa2524Ctrl : public SecondaryAttenuatorCtrl {
  public:
    using SecondaryAttenuatorCtrl::SecondaryAttenuatorCtrl;
    void SetAttenuation(uint32_t value) override;
};

class Rfsa2644Ctrl : public SecondaryAttenuatorCtrl {
  public:
    using SecondaryAttenuatorCtrl::SecondaryAttenuatorCtrl;
    void SetAttenuation(uint32_t value) override;
};

class SecondaryAttenuatorDevice : public Device {
  public:
    // Chooses the controller by the board record's attenuator type.
    SecondaryAttenuatorDevice(BoardCtrl* owner, uint32_t id, uint32_t family);
    ~SecondaryAttenuatorDevice() override;

    bool Create(Options* options) override;
    // Nothing: a later reload of the devices does not re-read the options.
    bool Configure() override;
    // Applies the fixed attenuation: the devices are up by now.
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

    SecondaryAttenuatorCtrl* Controller() const { return m_ctrl; }

  private:
    SecondaryAttenuatorCtrl* m_ctrl = nullptr;  // owned; also m_control
};

Device* CreateSecondaryAttenuatorDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
