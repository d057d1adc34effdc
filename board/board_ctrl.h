// BoardCtrl: the one holder of every device object of the board, by id.
//
// It decides from the board family, the product options and the second
// demodulator which hardware functions exist, creates their devices through a
// table of creators that the higher areas fill at start (an id whose class is
// not built gets a placeholder), runs the life-cycle passes over them and
// delivers numbered events from one id to another, synchronously. A counted
// singleton, owned by the modem controller; everything runs on the loop thread.
#pragma once

#include <cstdint>

#include "board/device_ids.h"

class EventMgr;
class Options;
class Writable;

namespace Morvane {
class Device;
class MdmCtrl;
}  // namespace Morvane

class BoardCtrl {
  public:
    static constexpr uint32_t kDeviceSlots = 64;

    // Makes the device object of one id; null when it cannot be made.
    using DeviceCreator = Morvane::Device* (*)(BoardCtrl* owner, uint32_t id, uint32_t family);
    // The creator of an id (null: the placeholder again). Ids above 63 are ignored.
    static void SetDeviceCreator(uint32_t id, DeviceCreator creator);
    static DeviceCreator GetDeviceCreator(uint32_t id);
    static void ResetDeviceCreatorsForTest();

    static BoardCtrl* GetInstance(Morvane::MdmCtrl* owner);
    void Release();

    bool Init(Options* options);
    bool Reload(Options* options);
    bool ReloadDevices();
    bool RegisterCommands();
    bool ActivateTimer();
    bool SetAntennaPointer(bool on);
    bool ActivateAntennaTimer();
    bool DeviceExists(uint32_t id) const;
    // False, with a level-4 line and one failed delivery counted, when the
    // destination holds no device (ids above 63 included) or does not handle
    // the code; the record then keeps what the sender put in it.
    bool SendEvent(uint32_t event, uint32_t sender, uint32_t destination, void* argument);
    bool RegisterEvent(uint32_t event, uint32_t handler);
    bool SubscribeEvent(uint32_t event, uint32_t sender);
    bool SubscribeEventOf(uint32_t event, uint32_t sender, uint32_t handler);
    void UnregisterEvent(uint32_t event, uint32_t handler);
    void UnsubscribeEvent(uint32_t event, uint32_t sender);
    static const char* GetDeviceName(uint32_t id);
    bool DumpRegisters(uint32_t id);
    void DisplayDevices(Writable& out) const;

    // The "dumpreg" command; argv[0] is the command word.
    void DumpRegCommand(Writable& out, int argc, const char* const argv[]);

    Morvane::MdmCtrl* Owner() const { return m_owner; }
    Morvane::Device* GetDevice(uint32_t id) const {
        return id < kDeviceSlots ? m_devices[id] : nullptr;
    }
    EventMgr* GetEventMgr() const { return m_event_mgr; }
    Options* GetOptions() const { return m_options; }
    uint32_t GetBoardFamily() const { return m_family; }
    uint32_t GetProductMode() const { return m_product_mode; }    // 1 legacy or SCPC, 2 DVB-S2
    uint32_t GetUpstreamMode() const { return m_upstream_mode; }  // 1 SCPC return, 2 TDMA
    static uint32_t SendFailures();
    static int32_t RefCountForTest();

  private:
    explicit BoardCtrl(Morvane::MdmCtrl* owner) : m_owner(owner) {}
    ~BoardCtrl();
    BoardCtrl(const BoardCtrl&) = delete;
    BoardCtrl& operator=(const BoardCtrl&) = delete;

    // Constructs and stores the devices of ids, in order; false at the first
    // that cannot be made.
    bool CreateDevices(const uint32_t* ids, int count);
    bool CreateAll();

    Morvane::MdmCtrl* m_owner;
    Morvane::Device* m_devices[kDeviceSlots] = {};  // owned; null: no such function
    EventMgr* m_event_mgr = nullptr;                // owned
    Options* m_options = nullptr;
    uint32_t m_family = 0;
    uint32_t m_product_mode = 0;
    uint32_t m_upstream_mode = 2;
    bool m_demod2 = false;
};

namespace Morvane {

// The device of an id whose class is not built yet: every life-cycle call
// succeeds, no event is handled, and the device listing shows it.
Device* CreatePlaceholderDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
