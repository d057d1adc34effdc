#include "board/board_ctrl.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board/b_calibration.h"
#include "board/board_queries.h"
#include "board/device.h"
#include "board/event_codes.h"
#include "board/event_mgr.h"
#include "foundation/core/trace.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"

namespace {

BoardCtrl* g_instance = nullptr;
int32_t g_ref_count = 0;
Morvane::BoardQueries* g_queries = nullptr;
BoardCtrl::DeviceCreator g_creators[BoardCtrl::kDeviceSlots] = {};

class PlaceholderDevice : public Morvane::Device {
  public:
    using Device::Device;
    bool Create(Options* options) override {
        m_options = options;
        return true;
    }
    bool Configure() override { return true; }
    bool RegisterCommands() override { return true; }
    bool RegisterEvents() override { return true; }
    bool SubscribeEvents() override { return true; }
    bool HandleEvent(uint32_t, void*) override { return false; }
    bool ActivateTimer() override { return true; }
};

int DumpRegTrampoline(void* context, Writable* session, int argc, const char* const argv[]) {
    if (argc < 0 || !session) return 0;
    static_cast<BoardCtrl*>(context)->DumpRegCommand(*session, argc, argv);
    return 0;
}

}  // namespace

namespace Morvane {

void SetBoardQueries(BoardQueries* queries) { g_queries = queries; }
BoardQueries* GetBoardQueries() { return g_queries; }

Device* CreatePlaceholderDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) PlaceholderDevice(owner, id, family);
}

}  // namespace Morvane

void BoardCtrl::SetDeviceCreator(uint32_t id, DeviceCreator creator) {
    if (id < kDeviceSlots) g_creators[id] = creator;
}

BoardCtrl::DeviceCreator BoardCtrl::GetDeviceCreator(uint32_t id) {
    if (id >= kDeviceSlots) return nullptr;
    return g_creators[id] ? g_creators[id] : &Morvane::CreatePlaceholderDevice;
}

void BoardCtrl::ResetDeviceCreatorsForTest() {
    for (DeviceCreator& creator : g_creators) creator = nullptr;
    // The facade's calibration comes from a creator of the transmit chain too.
    Morvane::SetCalibrationCreator(nullptr);
}

uint32_t BoardCtrl::SendFailures() { return g_send_event_failures; }
int32_t BoardCtrl::RefCountForTest() { return g_ref_count; }

BoardCtrl* BoardCtrl::GetInstance(Morvane::MdmCtrl* owner) {
    if (!g_instance) {
        g_instance = new (std::nothrow) BoardCtrl(owner);
        if (!g_instance) {
            TraceLevelPrintf(0, "Failed to create BoardCtrl object\n");
            return nullptr;
        }
    }
    ++g_ref_count;
    return g_instance;
}

void BoardCtrl::Release() {
    TraceLevelPrintf(0, "BoardCtrl object Ref. count: %d\n", g_ref_count);
    if (--g_ref_count > 0) return;
    TraceLevelPrintf(0, "Deleting BoardCtrl object\n");
    g_instance = nullptr;
    g_ref_count = 0;
    delete this;
}

BoardCtrl::~BoardCtrl() {
    for (Morvane::Device*& device : m_devices) {
        delete device;
        device = nullptr;
    }
    delete m_event_mgr;
    ConsoleRemoveCommands(this);
}

bool BoardCtrl::CreateDevices(const uint32_t* ids, int count) {
    for (int i = 0; i < count; ++i) {
        uint32_t id = ids[i];
        if (m_devices[id]) continue;  // each id once
        Morvane::Device* device = GetDeviceCreator(id)(this, id, m_family);
        if (!device) return false;
        m_devices[id] = device;
    }
    return true;
}

#define MRV_IDS(...)                                           \
    [&] {                                                      \
        static const uint32_t ids[] = {__VA_ARGS__};           \
        return CreateDevices(ids, sizeof ids / sizeof ids[0]); \
    }()

bool BoardCtrl::CreateAll() {
    if (!MRV_IDS(1)) {
        TraceLevelPrintf(0, "ProgramExtIntf  failed\n");
        return false;
    }
    if (!MRV_IDS(12, 11)) {
        TraceLevelPrintf(0, "ProgramCommonDevices failed\n");
        return false;
    }
    bool rx1_common =
        MRV_IDS(47) && (m_family == 6 || MRV_IDS(33, 34, 35)) && MRV_IDS(36, 37, 38, 42, 32);
    if (!rx1_common) {
        TraceLevelPrintf(0, "CreateRx1CommonPath failed\n");
        return false;
    }
    bool rx1 = true;
    if (m_family == 1) rx1 = MRV_IDS(41, 39, 40);
    if (m_family == 4) rx1 = MRV_IDS(45, 43, 44);
    if (m_family == 6) rx1 = MRV_IDS(41, 43, 46);
    if (!rx1) {
        TraceLevelPrintf(0, "CreateRx1Path failed\n");
        return false;
    }
    if (m_demod2) {
        if (!MRV_IDS(63, 52)) {
            TraceLevelPrintf(0, "CreateRx2CommonPath failed\n");
            return false;
        }
        if (m_family == 6 && !MRV_IDS(58, 59, 62, 48)) {
            TraceLevelPrintf(0, "CreateRx2Path failed\n");
            return false;
        }
    }
    bool tx_common =
        MRV_IDS(31, 21, 19, 20, 18, 24, 22, 16) && (m_upstream_mode != 1 || MRV_IDS(28, 29));
    if (!tx_common) {
        TraceLevelPrintf(0, "CreateTxCommonPath failed\n");
        return false;
    }
    bool tx = true;
    if (m_family == 1) tx = MRV_IDS(17, 25, 23, 26);
    if (m_family == 4) tx = MRV_IDS(17);
    if (m_family == 6) tx = MRV_IDS(30, 27);
    if (!tx) {
        TraceLevelPrintf(0, "CreateTxPath failed\n");
        return false;
    }
    return true;
}

#undef MRV_IDS

bool BoardCtrl::Init(Options* options) {
    if (!options) return false;
    m_options = options;
    m_family = g_queries ? static_cast<uint32_t>(g_queries->GetBoardFamily()) : 0;
    m_demod2 = g_queries && g_queries->IsDemod2Active();
    const char* product = options->GetValue("OPTIONS_FILE", "product_mode");
    m_product_mode = product && std::strcmp(product, "dvbs2") == 0 ? 2 : 1;
    const char* upstream = options->GetValue("OPTIONS_FILE", "upstream_product_mode");
    m_upstream_mode = upstream && std::strcmp(upstream, "morvane_scpc") == 0 ? 1 : 2;

    bool created = CreateAll();
    if (!m_event_mgr) {
        m_event_mgr = new (std::nothrow) EventMgr;
        if (m_event_mgr) m_event_mgr->RegisterCommand();
    }
    if (!created) return false;
    for (Morvane::Device* device : m_devices) {
        if (device) device->Create(m_options);
    }
    for (Morvane::Device* device : m_devices) {
        if (device) device->RegisterEvents();
    }
    for (Morvane::Device* device : m_devices) {
        if (device) device->SubscribeEvents();
    }
    return true;
}

bool BoardCtrl::Reload(Options* options) {
    m_options = options;
    return ReloadDevices();
}

bool BoardCtrl::ReloadDevices() {
    for (Morvane::Device* device : m_devices) {
        if (device && !device->Reload(m_options)) return false;
    }
    return true;
}

bool BoardCtrl::RegisterCommands() {
    for (Morvane::Device* device : m_devices) {
        if (device) device->RegisterCommands();
    }
    ConsoleRegisterCommand(0xEFFFFFFE, &DumpRegTrampoline, this, "dumpreg", "Dump register Values",
                           true);
    return true;
}

bool BoardCtrl::ActivateTimer() {
    for (uint32_t id : {36u, 47u, 37u, 31u, 21u}) {
        if (m_devices[id]) m_devices[id]->ActivateTimer();
    }
    if (m_family == 4 && m_devices[45]) m_devices[45]->ActivateTimer();
    if (m_upstream_mode == 1 && m_family != 6 && m_devices[29]) m_devices[29]->ActivateTimer();
    if ((m_family == 1 || m_family == 6) && m_devices[11] && !m_devices[11]->ActivateTimer()) {
        TraceLevelPrintf(
            0, "\nBoardCtrl::ActivateTimer(): Error activating timer for DEV_COMMON_FAN\n");
    }
    if (m_demod2 && m_devices[52]) m_devices[52]->ActivateTimer();
    return true;
}

bool BoardCtrl::SetAntennaPointer(bool on) {
    if (!on) {
        delete m_devices[DEV_COMMON_ANTENNA];
        m_devices[DEV_COMMON_ANTENNA] = nullptr;
        return false;
    }
    if (m_devices[DEV_COMMON_ANTENNA]) return true;
    Morvane::Device* device =
        GetDeviceCreator(DEV_COMMON_ANTENNA)(this, DEV_COMMON_ANTENNA, m_family);
    if (!device) return false;
    m_devices[DEV_COMMON_ANTENNA] = device;
    device->Create(m_options);
    device->RegisterEvents();
    device->Configure();
    device->SubscribeEvents();
    device->RegisterCommands();
    return true;
}

bool BoardCtrl::ActivateAntennaTimer() {
    if (m_devices[DEV_COMMON_ANTENNA]) m_devices[DEV_COMMON_ANTENNA]->ActivateTimer();
    return true;
}

bool BoardCtrl::DeviceExists(uint32_t id) const { return id < kDeviceSlots && m_devices[id]; }

bool BoardCtrl::SendEvent(uint32_t event, uint32_t sender, uint32_t destination, void* argument) {
    Morvane::Device* device = destination < kDeviceSlots ? m_devices[destination] : nullptr;
    if (device && device->HandleEvent(event, argument)) return true;
    TraceLevelPrintf(4, "******** Send Event Failed -- %u (%s)  from 0x%02X (%s) to 0x%02X (%s)\n",
                     event, GetEventName(event), sender, GetDeviceName(sender), destination,
                     GetDeviceName(destination));
    ++g_send_event_failures;
    return false;
}

bool BoardCtrl::RegisterEvent(uint32_t event, uint32_t handler) {
    return m_event_mgr && m_event_mgr->Register(event, handler);
}

bool BoardCtrl::SubscribeEvent(uint32_t event, uint32_t sender) {
    return m_event_mgr && m_event_mgr->Subscribe(event, sender);
}

bool BoardCtrl::SubscribeEventOf(uint32_t event, uint32_t sender, uint32_t handler) {
    return m_event_mgr && m_event_mgr->SubscribeTo(event, sender, handler);
}

void BoardCtrl::UnregisterEvent(uint32_t event, uint32_t handler) {
    if (m_event_mgr) m_event_mgr->Unregister(event, handler);
}

void BoardCtrl::UnsubscribeEvent(uint32_t event, uint32_t sender) {
    if (m_event_mgr) m_event_mgr->Unsubscribe(event, sender);
}

const char* BoardCtrl::GetDeviceName(uint32_t id) { return GetDeviceIdName(id); }

bool BoardCtrl::DumpRegisters(uint32_t id) {
    if (DeviceExists(id)) m_devices[id]->DumpRegisters();
    return true;
}

void BoardCtrl::DisplayDevices(Writable& out) const {
    for (uint32_t id = 0; id < kDeviceSlots; ++id) {
        if (m_devices[id])
            out.Printf("Device id %d name %s\n", static_cast<int>(id), GetDeviceName(id));
    }
}

void BoardCtrl::DumpRegCommand(Writable& out, int argc, const char* const argv[]) {
    if (argc < 2) {
        out.Printf("Usage:\tdevice [#]|display");
        return;
    }
    if (strcasecmp(argv[1], "display") == 0) {
        DisplayDevices(out);
        return;
    }
    if (strcasecmp(argv[1], "device") == 0) {
        if (argc >= 3 && std::isdigit(static_cast<unsigned char>(argv[2][0]))) {
            unsigned long id = std::strtoul(argv[2], nullptr, 10);
            if (id < kDeviceSlots) DumpRegisters(static_cast<uint32_t>(id));
        }
        return;
    }
    out.Printf("Usage:\tdevice [#]|display");
}
