// Morvane::BurstEventCtrl: turns each TDMA frame's time plan into the
// burst-event table the modulator's firmware executes at exact NCR times:
// configuration writes for carriers and burst types, one burst event per
// assigned slot, carrier changes, key-line events and the end of frame. The
// table goes into one of four pages shared with the fpga module's
// "/dev/rcs-mac" node, and the filled page is handed to the firmware.
//
// The family classes compute the carrier words; the carrier group supplies
// frequencies, dividers, attenuators and IQ calibration through a port that
// tests replace. Event-loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "board/burst_event_intf.h"
#include "board/device.h"
#include "foundation/loop/callback.h"
#include "tx/burst/burst_words.h"

class Options;
class SCT;
class FCT;
class TCT;

namespace Console {
class Session;
}

namespace Morvane {

class ExtIntf;
class FpgaNodeSeam;
class SiTableParser;

using BurstNotification = CallbackHandle<CallbackBuffer1<unsigned int>>;

// What the controller asks of the carrier group. The transmit chain passes
// its access point; these defaults answer as without a group: false, the
// outputs untouched.
class BurstCarrierPort {
  public:
    virtual ~BurstCarrierPort() = default;
    virtual bool Reload(Options* /*options*/) { return false; }
    virtual void SetNotifyCallbacks(const BurstNotification& /*first*/,
                                    const BurstNotification& /*second*/) {}
    virtual bool AddCarriers(SCT* /*sct*/, FCT* /*fct*/, TCT* /*tct*/) { return false; }
    // Take-and-clear.
    virtual bool TakeConfigChanged() { return false; }
    virtual bool GetSynthDividers(uint32_t /*inroute_id*/, uint16_t& /*ndiv*/, uint32_t& /*fdiv*/) {
        return false;
    }
    virtual bool GetAttenuation(uint32_t /*inroute_id*/, uint32_t& /*a1*/, uint32_t& /*a2*/,
                                uint32_t& /*a3*/) {
        return false;
    }
    virtual bool GetFrequency(uint32_t /*inroute_id*/, uint32_t& /*hz*/) { return false; }
    virtual bool GetTimingOffset(uint32_t& /*out*/) { return false; }
    virtual bool GetBandCode(uint8_t& /*out*/, uint16_t /*inroute_id*/) { return false; }
    virtual bool IsPowerValid(uint32_t /*inroute_id*/) { return false; }
    virtual bool GetIQCalibration(uint32_t /*frequency_hz*/, uint8_t /*high_band*/, uint16_t& /*i*/,
                                  uint16_t& /*q*/, uint16_t& /*phase*/, uint16_t& /*gain*/) {
        return false;
    }
    virtual uint32_t GetAlcDacWord() { return 0; }
    virtual void SetTrafficMode(bool /*on*/) {}
};

class BurstEventCtrl : public Interface, public BurstEventIntf {
  public:
    static constexpr size_t kSlots = 2048;
    static constexpr size_t kCarriers = 64;
    static constexpr size_t kBursts = 64;
    static constexpr size_t kDebugSignals = 10;
    static constexpr uint32_t kFrameTicks = 3375000;  // 125 ms of NCR ticks

    // The ready burst event of a slot: its command and data words.
    struct SlotRecord {
        bool m_valid = false;
        bool m_debug = false;
        int16_t m_inroute_id = 0;
        uint32_t m_duration = 0;
        uint32_t m_offset = 0;
        uint32_t m_burst_rate = 0;
        uint8_t m_traffic = 0;
        uint32_t m_command = 0;
        uint32_t m_time = 0;
    };

    struct CarrierRecord {
        int16_t m_inroute_id = 0;
        uint16_t m_acq_slot_id = 0;
        uint32_t m_acq_burst_offset = 0;
        uint32_t m_acq_slot_duration = 0;
        uint32_t m_traffic_burst_offset = 0;
        uint32_t m_traffic_slot_duration = 0;
        uint8_t m_acq_burst_index = 0;
        uint16_t m_traffic_slot_id = 0;
        uint8_t m_traffic_burst_index = 0;
        uint8_t m_iq_band = 0;
        uint32_t m_symbol_rate = 0;  // times the spread factor when spread
        float m_ucp_power = 0;
        uint16_t m_ndiv = 0;
        uint32_t m_fdiv = 0;
        uint32_t m_frequency_hz = 0;
        uint32_t m_cw_1 = 0;
        uint32_t m_cw_2 = 0;
        uint32_t m_cw_3 = 0;
        uint32_t m_cw_4 = 0;
        uint32_t m_to = 0;
        uint32_t m_burst_rate = 0;
    };

    struct BurstRecord {
        int16_t m_slot_id = 0;
        uint32_t m_bc_1 = 0;
        uint32_t m_bc_2 = 0;
        uint32_t m_bc_3 = 0;
        uint32_t m_bc_4 = 0;
    };

    struct IqBandRecord {
        uint32_t m_zero = 0;
        uint16_t m_iq_gain = 0;
        uint16_t m_iq_phase = 0;
        uint16_t m_q_dc_offset = 0;
        uint16_t m_i_dc_offset = 0;
        uint32_t m_frequency_hz = 0;
    };

    // The page area the device names: its bus address and size.
    struct RcsMacInfo {
        uint32_t m_physical_address = 0;
        uint32_t m_second = 0;
        uint32_t m_size = 0;
    };

    struct Statistics {
        uint32_t m_frequency_changes = 0;
        uint32_t m_frequency_hops = 0;
        uint32_t m_expected_btp_seq = 0;
        uint32_t m_resets = 0;
        uint32_t m_missed = 0;
        uint32_t m_dropped = 0;
        uint32_t m_gap_frame = 0;
        uint32_t m_last_dropped = 0;
    };

    // facade: the creator; carriers: the carrier group's (null: none); nodes
    // default to the module's.
    explicit BurstEventCtrl(ExtIntf* facade, BurstCarrierPort* carriers = nullptr,
                            FpgaNodeSeam* nodes = nullptr);
    ~BurstEventCtrl() override;

    bool RegisterEvents() override { return true; }
    bool SubscribeEvents() override;
    bool Reload(Options* options) override = 0;
    bool HandleEvent(uint32_t event, void* argument) override;
    bool ConfigureDevice() override;
    virtual uint32_t GetFrequencyScale() { return 0x10000000; }
    void ResetCarrierPowers() override;
    virtual void PopulateCarrierWords(CarrierRecord& record) = 0;
    virtual void PopulateFakeAcqCarrierConfig(CarrierRecord& /*record*/) {}

    void AddBurst(uint32_t slot, bool acquisition, uint64_t time, int16_t inroute_id,
                  uint16_t flags) override;
    bool BuildConfigurations(uint8_t si_table_id) override;
    bool ProcessFrame(uint8_t si_table_id, uint16_t frame, uint64_t time, uint32_t, uint32_t,
                      uint32_t, uint32_t, uint32_t, bool extra, uint32_t extra_value) override;
    void MarkDebugSlot(uint32_t slot, uint64_t time) override;
    void SetSBFreqOffset(int16_t inroute_id, uint8_t offset, bool flag) override;
    void UpdateBandCode(int16_t inroute_id) override;
    void SetFsdAdjust(int32_t ticks) { m_fsd_adjust = ticks; }
    bool IsKeyLineActive() const override;
    bool GetBandCode(uint8_t& out, uint16_t inroute_id) override;
    bool IsInroutePowerValid(uint32_t inroute_id) override;
    void SetBandSelectCutoff(uint32_t hz) override { m_tx_band_select_cutoff = hz; }
    void SetFrameStartDelay(uint32_t value) override { m_frame_start_delay = value; }
    void ClearConfigId() override { m_si_table_id = -1; }
    void ResetBurstController() override;
    int16_t GetInrouteCarrierPower(uint16_t inroute_id) override;
    void SetSiParser(SiTableParser* parser) override { m_si_parser = parser; }
    void SetSkipNextFrame() override { m_skip_next_frame = true; }
    void SetNotifyCallback1(const BurstNotification& callback) override { m_notify1 = callback; }
    void SetNotifyCallback2(const BurstNotification& callback) override { m_notify2 = callback; }
    uint32_t ExpectedBtpSeq() const override { return m_stats.m_expected_btp_seq; }

    // The console's handler; public for its trampoline.
    void BtpCommand(Console::Session* session, int argc, const char* const argv[]);

    // What tests look at.
    const Statistics& Stats() const { return m_stats; }
    const CarrierRecord& Carrier(size_t i) const { return m_carriers[i]; }
    const BurstRecord& Burst(size_t i) const { return m_bursts[i]; }
    const IqBandRecord& IqBand(size_t i) const { return m_iq_bands[i]; }
    const SlotRecord& Slot(size_t i) const { return m_slots[i]; }
    uint32_t CarrierCount() const { return m_carrier_count; }
    uint32_t BurstCount() const { return m_burst_count; }
    uint8_t* Page(size_t i) const { return m_pages[i]; }
    size_t PageIndex() const { return m_page_index; }
    bool KeyLineEnabled() const { return m_key_line_enabled; }
    uint32_t WarmUpTicks() const { return m_buc_pa_warm_up_ticks; }
    uint32_t SkipTime() const { return m_skip_time; }
    int32_t FsdAdjust() const { return m_fsd_adjust; }
    uint32_t FrameStartDelay() const { return m_frame_start_delay; }
    uint32_t BandSelectCutoff() const { return m_tx_band_select_cutoff; }
    uint8_t OokStatus() const { return m_ook_status; }

    // The frame builder's process-wide state back to program start.
    static void ResetFrameBuilderForTest();

  protected:
    // The reload every family runs first.
    bool ReloadCommon(Options* options);
    // Registers "btp", then opens and maps the device.
    bool ConfigureCommon();
    // The carrier words and the band the families share.
    uint32_t RateWord(const CarrierRecord& record) const;

    BurstCarrierPort* Carriers() const { return m_carrier_port; }
    ExtIntf* Facade() const { return m_ext; }

    Options* m_options = nullptr;
    uint32_t m_tx_band_select_cutoff = 0;
    uint8_t m_ook_status = 0;
    bool m_key_line_enabled = false;
    uint32_t m_ook_cutoff_hz = 1350000000;
    bool m_enable_ook_in_bet = false;
    bool m_vorna = false;  // no skip time before the frame, its own default

  private:
    using Handler = void (BurstEventCtrl::*)(void* argument);

    CarrierRecord* FindCarrier(int16_t inroute_id, size_t* index);
    void InitPages();
    // The configuration words of every carrier, burst type and placed IQ band.
    void WriteConfigurations(Burst::PageWriter& page);
    void PutCarrierChange(Burst::PageWriter& page, uint32_t slot_command, uint64_t time, bool fake);
    void TriggerFirmware(Burst::PageWriter& page, uint8_t* base, uint16_t end_frame);
    void OnNotify1(unsigned int value) { m_notify1.invoke(value); }
    void OnNotify2(unsigned int value) { m_notify2.invoke(value); }
    void PrintStats(Console::Session* session);
    void PrintDebugSignals(Console::Session* session);
    void DebugCommand(Console::Session* session, int argc, const char* const argv[]);

    std::map<int32_t, Handler> m_events;
    Statistics m_stats;
    uint16_t m_debug_slots[kDebugSignals] = {};
    bool m_debug_enabled = false;
    SlotRecord m_slots[kSlots];
    size_t m_page_index = 0;
    int m_fd = -1;
    uint8_t* m_base = nullptr;
    size_t m_mapped = 0;
    uint8_t* m_pages[Burst::kPageCount] = {};
    bool m_show_burst_events = true;
    CarrierRecord m_carriers[kCarriers];
    uint32_t m_carrier_count = 0;
    BurstRecord m_bursts[kBursts];
    uint32_t m_burst_count = 0;
    CarrierRecord m_acq_carrier;
    BurstRecord m_acq_burst;
    IqBandRecord m_iq_bands[Burst::kIqBands];
    RcsMacInfo m_rcs_mac_info;
    uint32_t m_btp_req_delay = 404936;
    uint32_t m_buc_pa_warm_up_ticks = 45900;
    bool m_key_line_on = false;
    uint32_t m_skip_time = 0;
    bool m_skip_time_applies = true;
    uint16_t m_last_traffic_slot = 0;
    bool m_traffic_mode = true;
    double m_default_ucp_power = -40.0;
    bool m_config_changed = false;
    int16_t m_last_cc_inroute = 0;
    SiTableParser* m_si_parser = nullptr;
    int32_t m_fsd_adjust = 0;
    int32_t m_si_table_id = -1;  // none
    bool m_skip_next_frame = false;
    ExtIntf* m_ext;
    uint32_t m_frame_start_delay = 0;
    BurstNotification m_notify1;
    BurstNotification m_notify2;

    BurstCarrierPort* m_carrier_port;
    FpgaNodeSeam* m_nodes;
    bool m_btp_registered = false;
};

class YltraBurstEventCtrl : public BurstEventCtrl {
  public:
    using BurstEventCtrl::BurstEventCtrl;
    ~YltraBurstEventCtrl() override;
    bool Reload(Options* options) override;
    bool ConfigureDevice() override;
    void PopulateCarrierWords(CarrierRecord& record) override;
    void PopulateFakeAcqCarrierConfig(CarrierRecord& record) override;

    void KeyLineCommand(Console::Session* session, int argc, const char* const argv[]);

  private:
    // cw_1 bit 31; fake: the acquisition copy's rule.
    bool HighBand(uint32_t frequency_hz, bool fake) const;
    void FillWords(CarrierRecord& record, bool fake, uint32_t inroute_id);

    bool m_keyline_registered = false;
};

class KelvraBurstEventCtrl : public BurstEventCtrl {
  public:
    using BurstEventCtrl::BurstEventCtrl;
    bool Reload(Options* options) override { return ReloadCommon(options); }
    void PopulateCarrierWords(CarrierRecord& record) override;
};

class VornaBurstEventCtrl : public BurstEventCtrl {
  public:
    explicit VornaBurstEventCtrl(ExtIntf* facade, BurstCarrierPort* carriers = nullptr,
                                 FpgaNodeSeam* nodes = nullptr);
    bool Reload(Options* options) override { return ReloadCommon(options); }
    uint32_t GetFrequencyScale() override { return 0x2000000; }
    void PopulateCarrierWords(CarrierRecord& record) override;

    // The first switch to OOK in the process tells the outdoor unit.
    static void ResetOokSwitchForTest();
};

// The family's controller: 1 Yltra, 4 Kelvra, 6 Vorna; null for others.
BurstEventCtrl* CreateBurstEventCtrl(uint32_t family, ExtIntf* facade,
                                     BurstCarrierPort* carriers = nullptr);

}  // namespace Morvane
