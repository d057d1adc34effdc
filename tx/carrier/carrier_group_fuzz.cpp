// The carrier group over SI tables and hub corrections as the satellite may
// bring them: any centre frequencies, slot types, symbol rates, spread codes
// and thresholds, then drift updates, UCP corrections, inroute updates,
// reference powers, compensation reloads, rebuilds, timer expiries and every
// query and console page. Nothing may crash or convert out of range.
//
// Input: byte 0 the board (bits 0-1 family Yltra, Kelvra, Vorna, Yltra; bit 2
// mobile with a beam answer; bit 3 correction at acquisition; bit 4 a
// band-pass filter; bit 5 the Tx 10 MHz on the outdoor unit; bit 6 inverted
// spectrum); two bytes the up-translation in MHz; the calibration's power,
// upper and lower settings and minimum power (a byte and two words and a
// byte); then the SCT (centre word of 32 bits, a count and 16-bit ids), the
// FCT (a count; per inroute its id, CF, TC, a count and slot ids) and the TCT
// (a count; per slot id, type, symbol rate, threshold, spread code,
// modulation, block size); the rest are operations, one byte each with its
// arguments.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "board/board_queries.h"
#include "board/tx_mute_ctrl.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/test_support.h"
#include "tx/carrier/carrier_group.h"
#include "tx/carrier/carrier_group_test_support.h"

namespace {

using Morvane::Testing::FuzzReader;

class Queries : public Morvane::BoardQueries {
  public:
    int GetBoardFamily() const override { return m_family; }
    int GetModelNumber() const override { return 104; }
    uint32_t GetSerialNumber() const override { return 1; }
    const char* GetAssemblyPartNumber() const override { return ""; }
    int GetSubFunctionalId() const override { return 0; }
    bool IsDemod2Active() const override { return false; }
    uint32_t GetTxBandPassCutoffDefaultFreq() const override { return 1650000000; }
    int m_family = 1;
};

int32_t Signed(uint32_t word) { return static_cast<int32_t>(word); }
int16_t Short(uint32_t word) { return static_cast<int16_t>(word); }

void Build(FuzzReader& in, Morvane::Testing::SiTables& tables) {
    tables.m_sct.m_superframeCenterFreq = in.Word32();
    for (uint32_t n = in.Byte() % 16; n > 0; --n) tables.m_sct.m_inroutes.push_back(in.Word());
    for (uint32_t n = in.Byte() % 16; n > 0; --n) {
        auto frame = std::make_unique<FCT::Frame>();
        frame->m_id = static_cast<uint16_t>(in.Word());
        frame->m_cf = in.Word32();
        frame->m_tc = static_cast<uint16_t>(in.Word());
        for (uint32_t k = in.Byte() % 8; k > 0; --k) frame->m_groups.push_back({in.Byte(), 0});
        tables.m_fct.AddFrame(std::move(frame));
    }
    for (uint32_t n = in.Byte() % 16; n > 0; --n) {
        TCT::TimeslotEntry entry;
        entry.m_id = in.Byte();
        entry.m_upstreamModeType = in.Byte() % 5;
        entry.m_symbolRate = in.Word32();
        entry.m_threshold_c_n = in.Byte();
        entry.m_spread = in.Word32();
        entry.m_modulation = in.Byte();
        entry.m_blockSize = in.Byte() % 4;
        tables.m_tct.m_timeslots[entry.m_id] = entry;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (Morvane::Testing::SilenceTraces(), true);
    (void)quiet;
    FuzzReader in{data, size};
    const uint8_t board = in.Byte();
    static const int kFamilies[4] = {1, 4, 6, 1};
    Queries queries;
    queries.m_family = kFamilies[board & 3];
    Morvane::SetBoardQueries(&queries);
    Morvane::ManualClock clock;
    Morvane::SetClock(&clock);
    TxMuteCtrl::ResetForTest();
    Morvane::CarrierGroup::ResetHoldOverForTest();
    {
        Morvane::Testing::GroupHardware hardware;
        Morvane::Testing::TestTimerManager manager;
        hardware.m_manager = &manager;
        hardware.m_beam_available = board & 4;
        hardware.m_band_pass = board & 16;
        Options options;
        char text[32];
        std::snprintf(text, sizeof text, "%u", in.Word());
        options.SetValue("FREQ_TRANS", "up_translation", text);
        if (board & 32) options.SetValue("ODU", "odu_tx_10_mhz", "1");
        if (board & 64) options.SetValue("MODEM_PARAMETERS", "tx_specinv", "1");
        if (board & 4) options.SetValue("MOBILE", "is_mobile", "1");
        if (board & 8) options.SetValue("LOCAL_FREQ_CTRL", "lfo_correction_algo", "2");
        options.SetValue("NMS", "txpower_event_interval", "100");
        hardware.m_beam = Short(in.Word()) * 10;
        hardware.m_cal = static_cast<float>(static_cast<int8_t>(in.Byte()));
        hardware.m_upper = Short(in.Word());
        hardware.m_lower = Short(in.Word());
        hardware.m_min_power = -static_cast<double>(in.Byte());

        Morvane::Testing::SiTables tables;
        Build(in, tables);
        Morvane::CarrierGroup group;
        group.Reload(&options);
        group.AddCarriers(&tables.m_sct, &tables.m_fct, &tables.m_tct);
        Morvane::Testing::RecordingWritable out;
        while (!in.Empty()) {
            const uint8_t op = in.Byte();
            const uint16_t id = static_cast<uint16_t>(in.Word());
            switch (op % 12) {
                case 0:
                    group.SetLfoCorrection(Signed(in.Word32()));
                    break;
                case 1:
                    group.SetTrafficMode(in.Byte() & 1);
                    break;
                case 2:
                    group.SetFrequencyOffset(Signed(in.Word32()));
                    break;
                case 3: {
                    const float power = Short(in.Word());
                    group.ApplyUcpCorrection(power, Signed(in.Word32()), in.Word(), id);
                    break;
                }
                case 4: {
                    const float power = Short(in.Word());
                    group.UpdateInrouteCarrier(id, power, Signed(in.Word32()), in.Word32());
                    break;
                }
                case 5:
                    group.SetTxReferencePower(static_cast<float>(Short(in.Word())) / 10);
                    break;
                case 6: {
                    Options hub;
                    std::snprintf(text, sizeof text, "%g", in.Byte() / 100.0);
                    hub.SetValue("REMOTE_DEFINITION", "ucp_power_compensation_alpha", text);
                    std::snprintf(text, sizeof text, "%g", in.Byte() / 10.0);
                    hub.SetValue("REMOTE_DEFINITION", "ucp_power_compensation_limit", text);
                    group.ReloadPowerCompensation(&hub);
                    break;
                }
                case 7:
                    group.AddCarriers(&tables.m_sct, &tables.m_fct, &tables.m_tct);
                    break;
                case 8:
                    clock.AdvanceMs(in.Word());
                    manager.RunExpired();
                    break;
                case 9: {
                    const char* argv[] = {"inroute", "power"};
                    group.ShowInroutePower(&out, 2, argv);
                    group.ShowLfo(&out);
                    out.Clear();
                    break;
                }
                default: {
                    uint8_t byte = 0;
                    uint16_t ndiv = 0, i = 0, q = 0, phase = 0, gain = 0;
                    uint32_t frac = 0, hz = 0, a1 = 0, a2 = 0, a3 = 0, timing = 0;
                    float power = 0;
                    group.GetCurrentBandCode(byte);
                    group.GetBandCode(byte, id);
                    group.IsPowerValid(id);
                    group.GetSynthDividers(id, ndiv, frac);
                    group.GetFrequency(id, hz);
                    group.GetAttenuation(id, a1, a2, a3);
                    group.GetTimingOffset(timing);
                    group.GetIQCalibration(hz, byte & 1, i, q, phase, gain);
                    group.GetPowerLevel(power);
                    group.GetTxReferencePower(power);
                    group.TakeConfigChanged(byte);
                    break;
                }
            }
        }
    }
    Morvane::SetClock(nullptr);
    Morvane::ResetTickDefaults();
    Morvane::SetBoardQueries(nullptr);
    TxMuteCtrl::ResetForTest();
    return 0;
}
