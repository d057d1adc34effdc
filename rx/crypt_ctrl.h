// The cipher engines' key registers by event: the TRANSEC controllers and
// the multicast fast path's key exchange load keys, mark slots valid, choose
// the active key, and start and read the known-answer tests through the
// facade's cipher methods, which send these events. One device per cipher
// block: DEV_TX_CRYPT (Yltra), DEV_RX1_CRYPT (every family), DEV_RX2_CRYPT
// (Vorna with its second demodulator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "board/device.h"

class Options;

namespace Morvane {

class CryptConfig;

class CryptCtrl : public Interface {
  public:
    static constexpr uint32_t kEventCount = 73;

    CryptCtrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {}
    ~CryptCtrl() override { m_events.clear(); }

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override;
    // Without a register table every event is refused.
    bool HandleEvent(uint32_t event, void* argument) override;

    void SetConfig(CryptConfig* config) { m_config = config; }
    uint32_t TransecEnabled() const { return m_transec_enabled; }
    size_t EventCount() const { return m_events.size(); }

  private:
    using Handler = void (*)(CryptConfig& config, uint32_t event, void* record);

    uint32_t m_transec_enabled = 0;
    Options* m_options = nullptr;
    CryptConfig* m_config = nullptr;  // the device's
    std::map<int32_t, Handler> m_events;
};

class CryptDevice : public Device {
  public:
    using Device::Device;
    ~CryptDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override { return m_control != nullptr; }
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

    CryptConfig* Config() const { return m_config; }

  private:
    CryptConfig* m_config = nullptr;  // owned
};

Device* CreateCryptDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
