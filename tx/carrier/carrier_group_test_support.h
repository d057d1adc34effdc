#pragma once

// What the carrier-group tests and its fuzz target share: a board whose
// answers the test sets and whose calls it records, and SI tables written
// field by field. Only *_test.cpp and *_fuzz.cpp files include it.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "board/tx_mute_ctrl.h"
#include "messages/records/si_tables.h"
#include "tx/carrier/carrier_hardware.h"
#include "tx/carrier/carrier_numbers.h"

namespace Morvane::Testing {

// The board seen by the carriers and the carrier group, installed while it
// lives. The Tx mute set is a detached one (the masks are process-wide).
class GroupHardware : public CarrierHardware {
  public:
    GroupHardware() { SetCarrierHardware(this); }
    ~GroupHardware() override { SetCarrierHardware(nullptr); }
    GroupHardware(const GroupHardware&) = delete;
    GroupHardware& operator=(const GroupHardware&) = delete;

    double DividerReference() override { return m_reference; }
    bool HasTxBandPassFilter() override { return m_band_pass; }
    void ComputeAtten(uint32_t, double power, uint32_t& word1, uint32_t& word2, uint32_t) override {
        // Words that show which power they were computed for.
        word1 = static_cast<uint32_t>(SaturatedI32(power * 10));
        word2 = 2;
    }
    void OnComputeAtten(double, double power, uint32_t, uint32_t& word1, uint32_t& word2,
                        uint8_t& word3) override {
        word1 = static_cast<uint32_t>(SaturatedI32(power * 10));
        word2 = 2;
        word3 = 3;
    }
    void GetPowerCorrection(uint32_t, int32_t backoff, uint32_t band, uint32_t& word1,
                            uint32_t) override {
        word1 = static_cast<uint32_t>(backoff) + band;
    }

    int32_t GetLFO() override { return m_lfo; }
    Timer::Manager* GetMgr() override { return m_manager; }
    void OnSetMaxPower(float max_dbm, float pending) override {
        m_max_power_pairs.push_back({max_dbm, pending});
    }
    void SetMedianFreq(uint32_t hz) override { m_medians.push_back(hz); }
    void AdjFSD(uint32_t value) override { m_fsd.push_back(value); }
    void GetBurstCalibrationParams(uint32_t frequency, uint8_t high_band, uint16_t& i, uint16_t& q,
                                   uint16_t& phase, uint16_t& gain) override {
        i = static_cast<uint16_t>(frequency / 1000000);
        q = high_band;
        phase = 7;
        gain = 8;
    }
    float GetPowerAtFrequency(uint32_t frequency, uint32_t band) override {
        m_power_at.push_back({frequency, band});
        return m_cal;
    }
    void GetSettingsAtFrequency(uint32_t, uint32_t, int32_t& upper, int32_t& lower) override {
        upper = m_upper;
        lower = m_lower;
    }
    double GetMinPower() override { return m_min_power; }
    uint32_t GetAlcdac(uint32_t frequency, int32_t power, uint32_t band) override {
        m_alcdac_asks.push_back({frequency, static_cast<uint32_t>(power), band});
        m_mask_during_alc = m_mute.GetMask();
        return m_alcdac;
    }
    void SetAlcdac(uint32_t word) override { m_alcdac_set.push_back(word); }
    void SetSkipNextFrame() override { ++m_skips; }
    bool GetBeamInitPower(int32_t& thousandths) override {
        if (!m_beam_available) return false;
        thousandths = m_beam;
        return true;
    }
    TxMuteCtrl* MuteRequests() override { return &m_mute; }

    struct Pair {
        float m_first, m_second;
        bool operator==(const Pair&) const = default;
    };
    struct Triple {
        uint32_t m_a, m_b, m_c;
        bool operator==(const Triple&) const = default;
    };

    double m_reference = 10e6;
    bool m_band_pass = false;
    int32_t m_lfo = 50;
    Timer::Manager* m_manager = nullptr;
    float m_cal = 0;
    int32_t m_upper = 100000;
    int32_t m_lower = -100000;
    double m_min_power = -50.0;
    uint32_t m_alcdac = 0;
    bool m_beam_available = false;
    int32_t m_beam = 0;
    TxMuteCtrl m_mute{nullptr};

    std::vector<Pair> m_max_power_pairs;
    std::vector<uint32_t> m_medians;
    std::vector<uint32_t> m_fsd;
    std::vector<std::pair<uint32_t, uint32_t>> m_power_at;
    std::vector<Triple> m_alcdac_asks;
    std::vector<uint32_t> m_alcdac_set;
    uint32_t m_mask_during_alc = 0;
    int m_skips = 0;
};

// One time slot of the TCT, with the values the carrier group reads.
struct Slot {
    uint8_t m_id;
    uint32_t m_type;  // upstream mode type: 0 TDMA, 1 ACQ, 2 SCPC, 3 SUPER_BURST
    uint32_t m_symbol_rate = 1000000;
    uint32_t m_threshold = 170;  // threshold_c_n
    uint32_t m_spread = 1;
    uint32_t m_modulation = 5;
    uint32_t m_block_size = 1;
};

// One inroute of the FCT: its centre frequency in units of 100 Hz, its TC
// value and the time slots it references, in order.
struct Inroute {
    uint16_t m_id;
    uint32_t m_cf;
    uint16_t m_tc = 10;
    std::vector<uint8_t> m_slots;
};

struct SiTables {
    SCT m_sct;
    FCT m_fct;
    TCT m_tct;
};

// The SCT lists sct_ids in order (an id may be missing from the FCT).
inline std::unique_ptr<SiTables> MakeTables(uint32_t centre, std::vector<uint16_t> sct_ids,
                                            const std::vector<Inroute>& inroutes,
                                            const std::vector<Slot>& slots) {
    auto tables = std::make_unique<SiTables>();
    tables->m_sct.m_superframeCenterFreq = centre;
    tables->m_sct.m_inroutes = std::move(sct_ids);
    for (const Inroute& inroute : inroutes) {
        auto frame = std::make_unique<FCT::Frame>();
        frame->m_id = inroute.m_id;
        frame->m_cf = inroute.m_cf;
        frame->m_tc = inroute.m_tc;
        for (uint8_t slot : inroute.m_slots) frame->m_groups.push_back({slot, 0});
        tables->m_fct.AddFrame(std::move(frame));
    }
    for (const Slot& slot : slots) {
        TCT::TimeslotEntry entry;
        entry.m_id = slot.m_id;
        entry.m_upstreamModeType = slot.m_type;
        entry.m_symbolRate = slot.m_symbol_rate;
        entry.m_threshold_c_n = slot.m_threshold;
        entry.m_spread = slot.m_spread;
        entry.m_modulation = slot.m_modulation;
        entry.m_blockSize = slot.m_block_size;
        tables->m_tct.m_timeslots[slot.m_id] = entry;
    }
    return tables;
}

}  // namespace Morvane::Testing
