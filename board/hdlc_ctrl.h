// The HDLC address filter of the receive FPGA: eight 16-bit address slots
// under /proc/fpga/hdlc/. Frames whose address is in no slot are dropped, so
// the broadcast addresses and the remote's own unicast address must be
// there. The same classes serve every board family.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"
#include "board/proc_entry.h"

class Options;

namespace Morvane {

class HdlcConfig : public ProcIntf {
  public:
    static constexpr uint32_t kSlots = 8;
    static constexpr uint32_t kClearField = kSlots;  // field number of "ram/clear"

    HdlcConfig();
    const char* GetProcDir() const override { return m_proc_dir; }

    // Writes the address with bit 15 set; false for a slot above 7 or a field
    // that could not be written.
    bool SetSlot(uint16_t address, uint32_t slot);
    bool Clear();
    // The eight slots, then "ram/clear".
    bool Read(uint32_t field, uint32_t& out) const;
    bool Write(uint32_t field, uint32_t value);
};

class HdlcCtrl : public Interface {
  public:
    HdlcCtrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {}
    ~HdlcCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options*) override { return true; }
    bool HandleEvent(uint32_t event, void* argument) override;

    void SetConfig(HdlcConfig* config) { m_config = config; }
    uint16_t UnicastAddress() const { return m_unicast; }

  private:
    using Handler = void (HdlcCtrl::*)(void* argument);
    void OnInit(void* argument);
    void OnSetUnicastAddress(void* argument);

    uint16_t m_unicast = 0;
    HdlcConfig* m_config = nullptr;
    std::map<int32_t, Handler> m_events;
};

class HdlcDevice : public Device {
  public:
    using Device::Device;
    ~HdlcDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override { return m_control != nullptr; }
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

  private:
    HdlcConfig* m_config = nullptr;  // owned
};

Device* CreateHdlcDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
