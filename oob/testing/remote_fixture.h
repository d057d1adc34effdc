// A remote OOB layer in the place it holds on the board, against the
// simulated hub: the hub on the shared simulated fpga module, the real receive,
// transmit and event drivers with their satellite shims, the layer under test
// between the shims and a test upper layer, a hardware facade whose transmit
// and receive controllers are stand-ins (FSD, CW/BER, console control and the
// receive lock, which follows the hub's outbound), a recording burst-event
// controller, and one timer manager on a driven clock for the hub, the layer
// and its stack.
//
// The layer is a template argument and is made by a factory, so that a
// derived layer (the TDMA or SCPC return layer) runs on the same bench; the
// default is a plain layer that passes traffic through the shims.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/burst_event_intf.h"
#include "board/device.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/inhibit/tx_inhibit.h"
#include "board/led_api.h"
#include "board/state/net_state.h"
#include "board/state/rx_only_mode.h"
#include "board/tx_mute_ctrl.h"
#include "drivers/fpga/fpga_event_drivers.h"
#include "drivers/fpga/fpga_node_seam.h"
#include "drivers/fpga/rx_fpga_driver.h"
#include "drivers/fpga/timeplan_if.h"
#include "drivers/fpga/tx_fpga_driver.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/remote_lock.h"
#include "mobility/mobility_location.h"
#include "net/sat/fpga_shim.h"
#include "oob/remote/oob_remote.h"
#include "oob/remote/remote_hardware.h"
#include "platform/hub/sim_hub.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rx.h"
#include "platform/sim/sim_fpga_tx.h"

namespace Morvane {
namespace OOB {
namespace Testing {

// One event a stand-in device was sent, with the value its record carried.
struct DeviceCall {
    uint32_t m_event = 0;
    double m_value = 0;
    bool operator==(const DeviceCall&) const = default;
};

// Handles every event of its id and answers 0.
class QuietStandIn : public Device {
  public:
    using Device::Device;
    bool Create(Options*) override { return true; }
    bool Configure() override { return true; }
    bool RegisterCommands() override { return true; }
    bool RegisterEvents() override { return true; }
    bool SubscribeEvents() override { return true; }
    bool HandleEvent(uint32_t, void*) override { return true; }
};

// The transmit controller: answers the frame-start delay it was last given
// (or set), keeps whether CW or BER runs, and notes every event with the
// value of the records whose shape it knows.
class StandInTxCtrl : public QuietStandIn {
  public:
    using QuietStandIn::QuietStandIn;
    bool HandleEvent(uint32_t event, void* argument) override {
        double value = 0;
        switch (event) {
            case E_Event_GetFSD:
                if (argument) static_cast<EventArgs::Word*>(argument)->m_value = m_fsd;
                return true;
            // The SCPC return's queries.
            case E_Event_GetTxCLIEna:
                if (argument) static_cast<EventArgs::PaddedByte*>(argument)->m_value = m_cli;
                return true;
            case E_Event_GetTxCLIMobileMuteEna:
                if (argument)
                    static_cast<EventArgs::PaddedByte*>(argument)->m_value = m_mobile_mute;
                return true;
            case E_Event_ScpcGetFreqOCS:
                if (argument) static_cast<EventArgs::PaddedByte*>(argument)->m_value = m_freq_ocs;
                return true;
            case E_Event_ScpcGetPwrOCS:
                if (argument) static_cast<EventArgs::PaddedByte*>(argument)->m_value = m_pwr_ocs;
                return true;
            case E_Event_IsFreqPwrInitDone:
                if (argument) static_cast<EventArgs::PaddedByte*>(argument)->m_value = m_init_done;
                return true;
            case E_Event_GetPwrLvl:
                if (argument) static_cast<EventArgs::Power*>(argument)->m_value = m_power_tenths;
                return true;
            case E_Event_ScpcRefLO:
                if (argument) static_cast<EventArgs::Word*>(argument)->m_value = m_ref_lo;
                return true;
            case E_Event_GetUCPPhaseInc:
                if (argument) static_cast<EventArgs::Power*>(argument)->m_value = m_ucp_phase_inc;
                return true;
            case E_Event_GetTxFreq:
                if (argument) static_cast<EventArgs::Word*>(argument)->m_value = m_tx_freq;
                return true;
            case E_Event_GetModScpc:
                if (argument) static_cast<EventArgs::Word*>(argument)->m_value = m_mod_code;
                return true;
            case E_Event_GetTxSR:
                if (argument) static_cast<EventArgs::Word*>(argument)->m_value = m_symbol_rate;
                return true;
            case E_Event_ScpcSetPwrCrr:
                if (argument) {
                    const auto* record = static_cast<EventArgs::ScpcPowerCorrection*>(argument);
                    m_power_corrections.push_back(*record);
                    value = record->m_power_dbm;
                }
                break;
            case E_Event_ScpcSetFrqCrr:
                if (argument) {
                    const auto* record = static_cast<EventArgs::ScpcFreqCorrection*>(argument);
                    m_freq_corrections.push_back(*record);
                    value = record->m_adjust_steps;
                }
                break;
            case E_Event_SetFrqStpAmt:
                if (argument) value = static_cast<EventArgs::PaddedShort*>(argument)->m_value;
                break;
            case E_Event_ScpcSetMxmPwr:
                if (argument) value = static_cast<EventArgs::Power*>(argument)->m_value;
                break;
            case E_Event_ScpcAplyFrqTx:
                if (argument) value = static_cast<EventArgs::PaddedByte*>(argument)->m_value;
                break;
            case E_Event_ScpcUpdtFrmeInfo:
                if (argument) {
                    const auto* request = static_cast<EventArgs::ScpcUpdtFrmeInfo*>(argument);
                    if (request->m_info) m_carriers.push_back(*request->m_info);
                    value = request->m_info ? request->m_info->m_inroute_id : 0;
                }
                break;
            case E_Event_IsSetCW:
                if (argument) static_cast<EventArgs::PaddedByte*>(argument)->m_value = m_cw;
                return true;
            case E_Event_SetFSD:
                if (argument) m_fsd = static_cast<EventArgs::Word*>(argument)->m_value;
                value = m_fsd;
                break;
            case E_Event_SetTxFreq:
            case E_Event_SetSymbolRate:
            case E_Event_SetHdlcAddrReg:
                if (argument) value = static_cast<EventArgs::Word*>(argument)->m_value;
                break;
            case E_Event_SetTxCLIEna:
                if (argument) m_cli = static_cast<EventArgs::PaddedByte*>(argument)->m_value;
                value = m_cli;
                break;
            case E_Event_SetPwrLvl:
                if (argument) value = static_cast<EventArgs::SetPwrLvl*>(argument)->m_power;
                m_power_tenths = value * 10.0;
                break;
            case E_Event_SetCW:
                m_cw = 1;
                break;
            case E_Event_UnsetCW:
                m_cw = 0;
                break;
            case E_Event_SetBER:
                m_ber = 1;
                break;
            case E_Event_UnsetBER:
                m_ber = 0;
                break;
            default:
                break;
        }
        m_calls.push_back({event, value});
        return true;
    }
    // The calls of one event, in order.
    std::vector<double> ValuesOf(uint32_t event) const {
        std::vector<double> values;
        for (const DeviceCall& call : m_calls) {
            if (call.m_event == event) values.push_back(call.m_value);
        }
        return values;
    }

    std::vector<DeviceCall> m_calls;
    uint32_t m_fsd = 0;
    uint8_t m_cw = 0;
    uint8_t m_ber = 0;
    uint8_t m_cli = 0;
    // What the SCPC return asks: the power in tenths of a dB, the mobile
    // mute, the corrections in progress, the set-up done, the reference LO
    // and Tx frequency (Hz), the modulator's code and the symbol rate.
    uint8_t m_mobile_mute = 0;
    uint8_t m_freq_ocs = 0;
    uint8_t m_pwr_ocs = 0;
    uint8_t m_init_done = 1;
    double m_power_tenths = 0;
    int32_t m_ref_lo = 0;
    // The cumulative frequency correction (Hz) that "scpc_ucp phaseinc" shows.
    double m_ucp_phase_inc = 0;
    uint32_t m_tx_freq = 0;
    uint32_t m_mod_code = 0;
    uint32_t m_symbol_rate = 1000000;
    std::vector<EventArgs::ScpcPowerCorrection> m_power_corrections;
    std::vector<EventArgs::ScpcFreqCorrection> m_freq_corrections;
    std::vector<EventArgs::ScpcCarrierInfo> m_carriers;
};

// The local frequency offset of an SCPC return: whether the LFO is
// available, its algorithm and the offset it answers for any frequency.
class StandInLfo : public QuietStandIn {
  public:
    using QuietStandIn::QuietStandIn;
    bool HandleEvent(uint32_t event, void* argument) override {
        if (argument == nullptr) return true;
        // A byte and 16 bits, as the local frequency offset answers them.
        if (event == E_Event_ScpcGtLFOAvbility)
            static_cast<EventArgs::Byte*>(argument)->m_value = m_available;
        if (event == E_Event_ScpcGetLFOAlgo)
            static_cast<EventArgs::PaddedUShort*>(argument)->m_value = m_algo;
        if (event == E_Event_ScpcCalculteLocalOff)
            static_cast<EventArgs::LocalOffset*>(argument)->m_offset = m_offset;
        return true;
    }
    uint8_t m_available = 1;
    uint16_t m_algo = 1;
    int32_t m_offset = 0;
};

// The local frequency control: whether the LFO is enabled.
class StandInLfc : public QuietStandIn {
  public:
    using QuietStandIn::QuietStandIn;
    bool HandleEvent(uint32_t event, void* argument) override {
        // One byte, as the local frequency control answers it.
        if (event == E_Event_isLFOEnabled && argument)
            static_cast<EventArgs::Byte*>(argument)->m_value = m_enabled;
        return true;
    }
    uint8_t m_enabled = 1;
};

// The receive controller: the demodulator and NCR lock it is told.
class StandInRxCtrl : public QuietStandIn {
  public:
    using QuietStandIn::QuietStandIn;
    bool HandleEvent(uint32_t event, void* argument) override {
        if ((event == E_Event_GetDmdLckStatus || event == E_Event_GetNCRLockStatus) && argument)
            static_cast<EventArgs::Word*>(argument)->m_value = m_locked ? 1 : 0;
        return true;
    }
    bool m_locked = false;
};

// The burst-event controller of a TDMA upstream, keeping what it is asked.
class RecordingBurstEvents : public BurstEventIntf {
  public:
    struct Burst {
        uint32_t m_slot;
        bool m_acquisition;
        uint64_t m_time;
        int16_t m_inroute;
        uint16_t m_flags;
        bool operator==(const Burst&) const = default;
    };
    struct FrameCall {
        uint8_t m_si_table_id;
        uint16_t m_frame;
        uint64_t m_time;
        uint32_t m_words[5];
        bool m_extra;
        uint32_t m_extra_value;
    };

    bool RegisterEvents() override { return true; }
    bool SubscribeEvents() override { return true; }
    bool Reload(Options*) override { return true; }
    bool ConfigureDevice() override { return true; }
    void SetNotifyCallback1(const Notification& callback) override { m_notify1 = callback; }
    void AddBurst(uint32_t slot, bool acquisition, uint64_t time, int16_t inroute_id,
                  uint16_t flags) override {
        m_bursts.push_back({slot, acquisition, time, inroute_id, flags});
    }
    bool BuildConfigurations(uint8_t si_table_id) override {
        m_configurations.push_back(si_table_id);
        return true;
    }
    bool ProcessFrame(uint8_t si_table_id, uint16_t frame, uint64_t time, uint32_t a, uint32_t b,
                      uint32_t c, uint32_t d, uint32_t e, bool extra,
                      uint32_t extra_value) override {
        m_frames.push_back({si_table_id, frame, time, {a, b, c, d, e}, extra, extra_value});
        return true;
    }
    void MarkDebugSlot(uint32_t slot, uint64_t time) override {
        m_debug_slots.emplace_back(slot, time);
    }
    void SetSBFreqOffset(int16_t inroute_id, uint8_t offset, bool flag) override {
        m_log.push_back("SetSBFreqOffset " + std::to_string(inroute_id) + " " +
                        std::to_string(offset) + " " + (flag ? "1" : "0"));
    }
    void UpdateBandCode(int16_t inroute_id) override {
        m_log.push_back("UpdateBandCode " + std::to_string(inroute_id));
    }
    bool GetBandCode(uint8_t& out, uint16_t) override {
        out = m_band_code;
        return true;
    }
    bool IsInroutePowerValid(uint32_t) override { return m_power_valid; }
    void ClearConfigId() override { m_log.push_back("ClearConfigId"); }
    void SetSkipNextFrame() override { m_log.push_back("SetSkipNextFrame"); }
    void SetSiParser(SiTableParser* parser) override { m_si_parser = parser; }
    void SetNotifyCallback2(const Notification& callback) override { m_notify2 = callback; }
    void ResetCarrierPowers() override { m_log.push_back("ResetCarrierPowers"); }
    void ResetBurstController() override { m_log.push_back("ResetBurstController"); }
    int16_t GetInrouteCarrierPower(uint16_t) override { return m_carrier_power; }
    uint32_t ExpectedBtpSeq() const override { return m_expected_seq; }
    bool IsKeyLineActive() const override { return false; }
    void SetFrameStartDelay(uint32_t value) override { m_frame_start_delay = value; }
    void SetBandSelectCutoff(uint32_t) override {}

    std::vector<Burst> m_bursts;
    std::vector<uint8_t> m_configurations;
    std::vector<FrameCall> m_frames;
    std::vector<std::pair<uint32_t, uint64_t>> m_debug_slots;
    std::vector<std::string> m_log;
    Notification m_notify1;
    Notification m_notify2;
    SiTableParser* m_si_parser = nullptr;
    uint8_t m_band_code = 0;
    bool m_power_valid = true;
    int16_t m_carrier_power = 0;
    uint32_t m_expected_seq = 0;
    uint32_t m_frame_start_delay = 0;
};

// The layers above: keeps what comes up; serves the frames queued for it to
// the pulls and pushes of the layer below.
class TestUpperLayer : public Protocol {
  public:
    TestUpperLayer() : Protocol(Morvane::string("upper")) {}
    ~TestUpperLayer() override {
        for (MssgBuf* buffer : m_pull_queue) MssgBuf::Release(buffer, "upper");
    }
    bool PushUp(MssgBuf* buffer) override {
        m_up.emplace_back(buffer->Data(), buffer->Data() + buffer->m_length);
        MssgBuf::Release(buffer, "upper");
        return true;
    }
    MssgBuf* PullDown(void*) override {
        ++m_pulls;
        if (m_pull_queue.empty()) return nullptr;
        MssgBuf* buffer = m_pull_queue.front();
        m_pull_queue.erase(m_pull_queue.begin());
        return buffer;
    }
    // Queues bytes for the next pull; false when the pool is empty.
    bool QueueForPull(const std::vector<uint8_t>& bytes) {
        MssgBuf* buffer = MssgBuf::Allocate("upper", MssgBuf::kNormalHeadroom);
        if (!buffer) return false;
        if (!bytes.empty() && !buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data())) {
            MssgBuf::Release(buffer, "upper");
            return false;
        }
        m_pull_queue.push_back(buffer);
        return true;
    }

    std::vector<std::vector<uint8_t>> m_up;
    std::vector<MssgBuf*> m_pull_queue;
    int m_pulls = 0;
};

// The default layer under test: traffic and control frames go down to the
// transmit shim as they are, pulls go to the layer above.
class PassThroughRemote : public Remote {
  public:
    PassThroughRemote(uint32_t* tx_state, InNetworkTarget* target)
        : Remote(nullptr, nullptr, nullptr, tx_state, target) {}
    bool PushDown(MssgBuf* buffer) override { return Protocol::PushDown(buffer); }
    MssgBuf* PullDown(void* context) override {
        return GetUpper() ? GetUpper()->PullDown(context) : nullptr;
    }
    bool SendControlMessage(MssgBuf* buffer) override { return Protocol::PushDown(buffer); }
};

// The stack the layer belongs to: the fixture's timers and options.
class FixtureStackManager : public StackManager {
  public:
    explicit FixtureStackManager(Timer::Manager* timers) : m_timers(timers) {}
    void OSLevelReset(bool force) override { m_resets.push_back(force); }
    PowerMgmt* GetPowerMgmt() override { return nullptr; }
    void SetHubOffset(uint8_t offset) override { m_hub_offset = offset; }
    uint8_t GetL2Mode() const override { return 3; }
    const Options* GetOptions() override { return m_options; }
    Timer::Manager* GetTimerManager() override { return m_timers; }
    bool SetTimeFromTimestamp(int64_t received, int64_t now) override {
        m_time_sets.emplace_back(received, now);
        return true;
    }
    void SetTimeSet() override { ++m_time_set_flags; }
    bool IsMeshEnabled() const override { return m_mesh_enabled; }
    // The SBC link stands outside the bench: the states asked are kept.
    void SendSbcHello(uint32_t state) override { m_sbc_hellos.push_back(state); }

    bool m_mesh_enabled = false;
    std::vector<uint32_t> m_sbc_hellos;
    std::vector<std::pair<int64_t, int64_t>> m_time_sets;
    int m_time_set_flags = 0;

    Timer::Manager* m_timers;
    const Options* m_options = nullptr;
    std::vector<bool> m_resets;
    int m_hub_offset = -1;
};

class FixtureBoardQueries : public BoardQueries {
  public:
    int GetBoardFamily() const override { return 4; }
    int GetModelNumber() const override { return 133; }
    uint32_t GetSerialNumber() const override { return 1234; }
    const char* GetAssemblyPartNumber() const override { return "1000-2133-0001"; }
    int GetSubFunctionalId() const override { return 0; }
    bool IsDemod2Active() const override { return false; }
};

class NetworkTarget : public InNetworkTarget {
  public:
    void SetInNetwork(bool in_network) override { m_told.push_back(in_network); }
    std::vector<bool> m_told;
};

// The process-wide state the layer, the board and the hub share, back at its
// start (before and after a fixture).
inline void ResetRemoteProcessState() {
    Remote::ResetProcessValuesForTest();
    TxInhibitResetForTest();
    TxMuteCtrl::ResetForTest();
    ReleaseRemoteLock();
    GetRxOnlyModeState() = RxOnlyModeState();
    GetNetStateListeners() = NetStateListeners();
    GetMobilityLocation().ResetForTest();
    LED_API_LIB::ResetLedForTest();
    Sim::FpgaModule::Shared().Reset();
}

inline Device* MakeStandInDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    if (id == DEV_TX_TXCTRL) return new StandInTxCtrl(owner, id, family);
    if (id == DEV_RX1_RXCTRL) return new StandInRxCtrl(owner, id, family);
    if (id == DEV_TX_LFO) return new StandInLfo(owner, id, family);
    if (id == DEV_TX_LFC) return new StandInLfc(owner, id, family);
    return new QuietStandIn(owner, id, family);
}

// The second (mesh) receive path on the hub's /dev/fpga-rx2 as the stack
// wires it: the real receive driver and its shim under the given layer.
// Drain hands up what the node holds.
class SecondReceiver {
  public:
    explicit SecondReceiver(Protocol* upper) : m_driver(&m_nodes) {
        m_driver.SetEventLoop(&m_loop);
        m_driver.SetInterface(&m_shim);
        m_shim.SetDriver(&m_driver);
        m_shim.SetRxControl(&m_driver);
        m_shim.SetUpper(upper);
    }
    ~SecondReceiver() { m_driver.Close(); }
    bool Open() {
        Group group("RX2");
        group.SetValue("device_name", "rx2");
        m_node = Sim::FpgaModule::Shared().Find<Sim::FpgaRxNode>(Sim::kHubRx2Node);
        return m_node != nullptr && m_driver.Reload(&group);
    }
    void Drain() {
        if (m_node == nullptr) return;
        m_node->Refresh();
        for (int i = 0; i < 64 && m_node->Ready(); ++i) {
            m_driver.OnReadable();
            m_node->Refresh();
        }
    }

  private:
    EventLoop m_loop;
    SimFpgaNodes m_nodes{&Sim::FpgaModule::Shared()};
    RxFPGADriver m_driver;
    FPGAShim m_shim{"sat0-rx2", 128, 64};
    Sim::FpgaRxNode* m_node = nullptr;
};

// Serial 1234, model 133: the local DID that the hub invites.
inline constexpr int32_t kFixtureSerial = 1234;
inline constexpr int kFixtureModel = 133;

template <class Layer = PassThroughRemote>
class RemoteFixture {
  public:
    using Factory =
        std::function<std::unique_ptr<Layer>(uint32_t* tx_state, InNetworkTarget* target)>;

    explicit RemoteFixture(const Sim::HubSettings& settings = Sim::HubSettings(),
                           Factory factory = nullptr)
        : m_settings(settings), m_factory(std::move(factory)) {
        ResetRemoteProcessState();
        SetClock(&m_clock);
        SetLocalNMDID(NMDID(kFixtureSerial, kFixtureModel));
        m_settings.m_did = GetLocalNMDID().GetDID();
    }
    ~RemoteFixture() {
        if (m_hub) m_hub->Stop();
        m_hub.reset();
        m_sof.reset();
        m_btp.reset();
        m_tx.reset();
        m_rx.reset();
        m_layer.reset();
        m_tx_shim.reset();
        m_rx_shim.reset();
        if (m_facade) m_facade->SetBurstEventCtrl(nullptr);
        if (m_board) m_board->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        SetBoardQueries(nullptr);
        SetLocalNMDID(NMDID());
        ResetRemoteProcessState();
        ResetTickDefaults();
    }
    RemoteFixture(const RemoteFixture&) = delete;
    RemoteFixture& operator=(const RemoteFixture&) = delete;

    // Board, facade and the layer (Init), the hub with its nodes, then the
    // drivers and shims, which open them. False, with the reason, at the first
    // step that fails.
    bool Start(std::string* error) {
        SetBoardQueries(&m_queries);
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakeStandInDevice);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &CreateExtDevice);
        // An SCPC hub makes the board an SCPC return, with its LFO device.
        if (m_settings.m_mode == Sim::HubSettings::kScpc)
            m_board_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
        m_board = BoardCtrl::GetInstance(nullptr);
        if (!m_board || !m_board->Init(&m_board_options) || !m_board->ReloadDevices())
            return Fail(error, "board");
        auto* ext = static_cast<ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT));
        m_facade = ext ? ext->Facade() : nullptr;
        m_tx_ctrl = dynamic_cast<StandInTxCtrl*>(m_board->GetDevice(DEV_TX_TXCTRL));
        m_rx_ctrl = dynamic_cast<StandInRxCtrl*>(m_board->GetDevice(DEV_RX1_RXCTRL));
        m_lfo = dynamic_cast<StandInLfo*>(m_board->GetDevice(DEV_TX_LFO));
        m_lfc = dynamic_cast<StandInLfc*>(m_board->GetDevice(DEV_TX_LFC));
        if (!m_facade || !m_tx_ctrl || !m_rx_ctrl) return Fail(error, "facade devices");
        m_facade->SetBurstEventCtrl(&m_burst);
        m_hw = std::make_unique<FacadeRemoteHardware>(m_facade);

        m_layer =
            m_factory ? m_factory(&m_tx_state, &m_target) : MakeDefault(&m_tx_state, &m_target);
        if (!m_layer) return Fail(error, "layer");
        m_layer->SetManager(&m_timers);
        m_layer->SetRemoteHardware(m_hw.get());
        m_layer->SetStackManager(&m_stack);
        m_layer->SetUpper(&m_upper);
        if (!m_layer->Init()) return Fail(error, "layer Init");

        m_hub = std::make_unique<Sim::Hub>(&m_timers, m_settings, &m_hub_log,
                                           &Sim::FpgaModule::Shared());
        m_hub->SetOutboundListener([this](bool on) { m_rx_ctrl->m_locked = on; });
        std::string reason;
        if (!m_hub->Start(&reason)) return Fail(error, "hub: " + reason);
        m_rx_ctrl->m_locked = m_hub->Outbound();

        const bool tdma = m_settings.m_mode == Sim::HubSettings::kTdma;
        m_rx = std::make_unique<RxFPGADriver>(&m_nodes);
        m_rx->SetEventLoop(&m_loop);
        m_rx_shim = std::make_unique<FPGAShim>("sat0-rx1", 128, 64);
        m_rx->SetInterface(m_rx_shim.get());
        m_rx_shim->SetDriver(m_rx.get());
        m_rx_shim->SetRxControl(m_rx.get());
        m_rx_shim->SetUpper(m_layer.get());
        Group rx_group("RX1");
        rx_group.SetValue("device_name", "rx1");
        if (!m_rx->Reload(&rx_group)) return Fail(error, "receive driver");

        m_tx = std::make_unique<TxFPGADriver>(tdma ? TxFPGADriver::kTdma : TxFPGADriver::kScpc,
                                              &m_nodes);
        m_tx->SetEventLoop(&m_loop);
        if (tdma) {
            m_tx_shim = std::make_unique<TDMAShim>("sat0-tx", 128, 128);
        } else {
            m_tx_shim = std::make_unique<FPGAShim>("sat0-tx", 128, 128);
        }
        m_tx->SetInterface(m_tx_shim.get());
        m_tx_shim->SetDriver(m_tx.get());
        m_tx_shim->SetTxControl(m_tx.get());
        m_tx_shim->SetUpper(m_layer.get());
        m_layer->SetLower(m_tx_shim.get());
        if (tdma) {
            m_tx->SetTimePlanCallback(MakeCallback(this, &RemoteFixture::OnTimePlan));
            Group tx_group("TX");
            tx_group.SetValue("device_name", "tx");
            if (!m_tx->Reload(&tx_group)) return Fail(error, "transmit driver");
            m_sof = std::make_unique<TxSOFDriver>(&m_nodes);
            m_btp = std::make_unique<TxBTPReqDriver>(&m_nodes);
            m_sof->SetEventLoop(&m_loop);
            m_btp->SetEventLoop(&m_loop);
            m_sof->SetCallback(MakeCallback(this, &RemoteFixture::OnSof));
            m_btp->SetCallback(MakeCallback(this, &RemoteFixture::OnBtpRequest));
            if (!m_sof->Reload(nullptr) || !m_btp->Reload(nullptr))
                return Fail(error, "event drivers");
        } else {
            if (!m_tx->Reload(nullptr)) return Fail(error, "transmit driver");
            m_tx->SetTxInfoRate(m_settings.m_symbol_rate);
        }

        auto& module = Sim::FpgaModule::Shared();
        m_outbound = module.Find<Sim::FpgaRxNode>(Sim::kHubOutboundNode);
        m_sof_node = module.Find<Sim::FpgaEventNode>(Sim::kHubSofNode);
        m_btp_node = module.Find<Sim::FpgaEventNode>(Sim::kHubBtpReqNode);
        m_tdma_node = module.Find<Sim::FpgaTdmaTxNode>(Sim::kHubTdmaTxNode);
        m_scpc_node = module.Find<Sim::FpgaStreamTxNode>(Sim::kHubScpcTxNode);
        if (!m_outbound || (tdma && !(m_sof_node && m_btp_node && m_tdma_node)) ||
            (!tdma && !m_scpc_node))
            return Fail(error, "hub nodes");
        return true;
    }

    // Advances the clock ms by ms up to ms after the start: each millisecond
    // the due timers (hub, layer, stack), then what the loop would dispatch
    // of the drivers' nodes, then each_ms when set.
    void RunTo(uint64_t ms) {
        while (m_now < ms) {
            m_clock.AdvanceMs(1);
            ++m_now;
            m_timers.RunExpired();
            m_outbound->Refresh();
            for (int i = 0; i < 8 && m_outbound->Ready(); ++i) {
                m_rx->OnReadable();
                m_outbound->Refresh();
            }
            if (m_settings.m_mode == Sim::HubSettings::kTdma) {
                while (m_sof_node->Ready()) m_sof->OnReadable();
                while (m_btp_node->Ready()) m_btp->OnReadable();
                if (m_tdma_node->Ready()) m_tx->RemoteWrite();
            } else if (m_scpc_node->Ready()) {
                m_tx->DisableTx();
            }
            if (m_each_ms) m_each_ms(m_now);
        }
    }
    void Advance(uint64_t ms) { RunTo(m_now + ms); }
    uint64_t Now() const { return m_now; }

    // The time-plan callback the transmit driver calls for the frame it is
    // about to send; by default no slot is this remote's.
    void SetTimePlanHandler(std::function<void(timeplan_if*)> handler) {
        m_plan_handler = std::move(handler);
    }
    void SetEachMs(std::function<void(uint64_t)> each_ms) { m_each_ms = std::move(each_ms); }

    Layer& GetLayer() { return *m_layer; }
    Sim::Hub& GetHub() { return *m_hub; }
    TestUpperLayer& Upper() { return m_upper; }
    ExtIntf* Facade() { return m_facade; }
    StandInTxCtrl& TxCtrl() { return *m_tx_ctrl; }
    StandInRxCtrl& RxCtrl() { return *m_rx_ctrl; }
    // Made only on an SCPC return board (null otherwise).
    StandInLfo* Lfo() { return m_lfo; }
    StandInLfc* Lfc() { return m_lfc; }
    RecordingBurstEvents& BurstEvents() { return m_burst; }
    FixtureStackManager& Stack() { return m_stack; }
    NetworkTarget& Target() { return m_target; }
    Timer::Manager& Timers() { return m_timers; }
    ManualClock& Clock() { return m_clock; }
    RxFPGADriver& RxDriver() { return *m_rx; }
    TxFPGADriver& TxDriver() { return *m_tx; }
    FPGAShim& TxShim() { return *m_tx_shim; }
    uint32_t TxStateWord() const { return m_tx_state; }
    const std::string& HubLog() const { return m_hub_log.m_text; }
    int SofCount() const { return m_sofs; }
    int BtpRequestCount() const { return m_btp_requests; }

  private:
    class TextLog : public Writable {
      public:
        int Write(const char* buf, uint32_t len) override {
            m_text.append(buf, len);
            return static_cast<int>(len);
        }
        std::string m_text;
    };
    class FixtureTimers : public Timer::Manager {
      public:
        FixtureTimers() : Manager("oob-fixture", 0) {}
        bool OnNextChanged() override { return true; }
    };

    static std::unique_ptr<Layer> MakeDefault(uint32_t* tx_state, InNetworkTarget* target) {
        if constexpr (std::is_constructible_v<Layer, uint32_t*, InNetworkTarget*>) {
            return std::make_unique<Layer>(tx_state, target);
        } else {
            return nullptr;
        }
    }
    static bool Fail(std::string* error, const std::string& what) {
        if (error) *error = what;
        return false;
    }
    void OnTimePlan(timeplan_if* plan) {
        if (m_plan_handler) m_plan_handler(plan);
    }
    void OnSof() {
        ++m_sofs;
        if (m_layer) m_layer->OnTxSOF();
    }
    void OnBtpRequest() { ++m_btp_requests; }

    Sim::HubSettings m_settings;
    Factory m_factory;
    ManualClock m_clock;
    FixtureTimers m_timers;
    EventLoop m_loop;
    FixtureBoardQueries m_queries;
    Options m_board_options;
    BoardCtrl* m_board = nullptr;
    ExtIntf* m_facade = nullptr;
    StandInTxCtrl* m_tx_ctrl = nullptr;
    StandInRxCtrl* m_rx_ctrl = nullptr;
    StandInLfo* m_lfo = nullptr;
    StandInLfc* m_lfc = nullptr;
    RecordingBurstEvents m_burst;
    std::unique_ptr<FacadeRemoteHardware> m_hw;
    FixtureStackManager m_stack{&m_timers};
    NetworkTarget m_target;
    TestUpperLayer m_upper;
    uint32_t m_tx_state = kTxOff;
    SimFpgaNodes m_nodes{&Sim::FpgaModule::Shared()};
    std::unique_ptr<FPGAShim> m_rx_shim;
    std::unique_ptr<FPGAShim> m_tx_shim;
    std::unique_ptr<Layer> m_layer;
    std::unique_ptr<RxFPGADriver> m_rx;
    std::unique_ptr<TxFPGADriver> m_tx;
    std::unique_ptr<TxSOFDriver> m_sof;
    std::unique_ptr<TxBTPReqDriver> m_btp;
    TextLog m_hub_log;
    std::unique_ptr<Sim::Hub> m_hub;
    Sim::FpgaRxNode* m_outbound = nullptr;
    Sim::FpgaEventNode* m_sof_node = nullptr;
    Sim::FpgaEventNode* m_btp_node = nullptr;
    Sim::FpgaTdmaTxNode* m_tdma_node = nullptr;
    Sim::FpgaStreamTxNode* m_scpc_node = nullptr;
    std::function<void(timeplan_if*)> m_plan_handler;
    std::function<void(uint64_t)> m_each_ms;
    uint64_t m_now = 0;
    int m_sofs = 0;
    int m_btp_requests = 0;
};

}  // namespace Testing
}  // namespace OOB
}  // namespace Morvane
