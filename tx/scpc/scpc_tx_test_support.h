#pragma once

// The peers of the SCPC transmit tests and fuzz targets: devices that record
// the events they get and answer what the controller asks, and a recorded
// wait. Only *_test.cpp and *_fuzz.cpp include it.

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/mdm_ctrl.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "tx/scpc/tx_device.h"
#include "tx/scpc/yltra_scpc_tx_ctrl.h"

namespace Morvane::Testing {

inline std::string ScpcLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string ScpcLine(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// What the peers answer.
struct ScpcAnswers {
    uint32_t m_registration = 7;
    uint32_t m_dds_clock = 100000000;
    int32_t m_lfo_offset = 0;
    uint32_t m_i_offset = 0x11;
    uint32_t m_q_offset = 0x22;
    uint32_t m_imbalance_a = 3;
    uint32_t m_imbalance_b = 4;
    uint32_t m_alc_dac_lookup = 1234;
    uint32_t m_alc_dac = 555;
    uint32_t m_band_cutoff = 0;
    uint32_t m_default_cutoff = 1500000000;
    uint8_t m_wideband_filter = 1;
    uint8_t m_ncr_locked = 0;
    uint32_t m_i_dc = 0x1234;
    uint32_t m_q_dc = 0x5678;
    bool m_lfo_present = true;  // a device answers DEV_TX_LFO
};

inline ScpcAnswers& ScpcPeerAnswers() {
    static ScpcAnswers answers;
    return answers;
}

// Each event a peer got, in order, as "<code> to <id>: <what it carried>".
inline std::vector<std::string>& ScpcPeerLog() {
    static std::vector<std::string> log;
    return log;
}

// Every wait asked for, in ms.
inline std::vector<uint32_t>& ScpcWaits() {
    static std::vector<uint32_t> waits;
    return waits;
}

class ScpcPeer : public QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        ScpcAnswers& a = ScpcPeerAnswers();
        if (m_id == DEV_TX_LFO && !a.m_lfo_present) return false;
        std::string line = ScpcLine("%u to %u", event, m_id);
        namespace Args = EventArgs;
        switch (event) {
            case E_Event_TxRegister:
                static_cast<Args::MuteWord*>(argument)->m_value = a.m_registration;
                line += ": ?";
                break;
            case E_Event_GetClockDDS:
                static_cast<Args::Word*>(argument)->m_value = a.m_dds_clock;
                line += ": ?";
                break;
            case E_Event_ScpcCalculteLocalOff: {
                auto* offset = static_cast<Args::LocalOffset*>(argument);
                line += ScpcLine(": %u", offset->m_nominal);
                offset->m_offset = a.m_lfo_offset;
                break;
            }
            case E_Event_CptCarrierSupp: {
                auto* record = static_cast<Args::CarrierSuppression*>(argument);
                line += ScpcLine(": %u %u", record->m_band, record->m_frequency_hz);
                record->m_i_offset = a.m_i_offset;
                record->m_q_offset = a.m_q_offset;
                break;
            }
            case E_Event_CmpPhaseGainImb: {
                auto* record = static_cast<Args::PhaseGainImbalance*>(argument);
                line += ScpcLine(": %u", record->m_frequency_hz);
                record->m_first = a.m_imbalance_a;
                record->m_second = a.m_imbalance_b;
                break;
            }
            case E_Event_FndAlcDac: {
                auto* record = static_cast<Args::AlcDacLookup*>(argument);
                line += ScpcLine(": %u %u", record->m_frequency_hz, record->m_band);
                record->m_alc_dac = a.m_alc_dac_lookup;
                break;
            }
            case E_Event_GetAlcdac:
                static_cast<Args::Word*>(argument)->m_value = a.m_alc_dac;
                return true;  // asked by every reprogramming: not logged
            case E_Event_GetFreqBndCO:
                static_cast<Args::Word*>(argument)->m_value = a.m_band_cutoff;
                line += ": ?";
                break;
            case E_Event_GetTxBndPassCutoffDefFreq:
                static_cast<Args::Word*>(argument)->m_value = a.m_default_cutoff;
                line += ": ?";
                break;
            case E_Event_GetInstance_GetTxBndPasFltr:
                static_cast<Args::PaddedByte*>(argument)->m_value = a.m_wideband_filter;
                line += ": ?";
                break;
            case E_Event_GetNCRLockStatus:
                static_cast<Args::PaddedByte*>(argument)->m_value = a.m_ncr_locked;
                line += ": ?";
                break;
            case E_Event_GetIDcOffset:
                static_cast<Args::Word*>(argument)->m_value = a.m_i_dc;
                line += ": ?";
                break;
            case E_Event_GetQDcOffset:
                static_cast<Args::Word*>(argument)->m_value = a.m_q_dc;
                line += ": ?";
                break;
            case E_Event_ProgramPower: {
                auto* record = static_cast<Args::PowerRecord*>(argument);
                line += ScpcLine(": %.2f %u %u %u %u", record->m_power_dbm, record->m_frequency_hz,
                                 record->m_power_mode, record->m_wideband ? 1u : 0u,
                                 record->m_modulation);
                break;
            }
            case E_Event_ProgramIQ: {
                auto* record = static_cast<Args::ProgramIq*>(argument);
                line += ScpcLine(": %u %u", record->m_chip_rate, record->m_dds_clock);
                break;
            }
            case E_Event_SetCWPttn: {
                auto* record = static_cast<Args::CwPattern*>(argument);
                line += ScpcLine(": %u %u %.1f %.1f", record->m_i_select, record->m_q_select,
                                 record->m_i_level, record->m_q_level);
                break;
            }
            case E_Event_SetCmnCtrlTxBandSel:
                line += ScpcLine(": %u", static_cast<Args::PaddedByte*>(argument)->m_value);
                break;
            case E_Event_SetCalMaxPower:
                line += ScpcLine(": %.2f", static_cast<Args::SetMaxPower*>(argument)->m_max_power);
                break;
            case E_Event_SetCalAlgo:
                line += ScpcLine(": %.1f", static_cast<Args::Double*>(argument)->m_value);
                break;
            case E_Event_ScpcSetLFOlimit:
            case E_Event_SetInitAtten:
                line += ScpcLine(": %d", static_cast<Args::SignedWord*>(argument)->m_value);
                break;
            default:
                if (argument)
                    line += ScpcLine(": %u", static_cast<Args::Word*>(argument)->m_value);
                else
                    line += ": -";
        }
        ScpcPeerLog().push_back(line);
        return true;
    }
};

inline Device* MakeScpcPeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new ScpcPeer(owner, id, family);
}

inline void RecordWait(uint32_t ms) { ScpcWaits().push_back(ms); }
inline std::vector<uint32_t> ScpcWaitsTaken() {
    std::vector<uint32_t> waits;
    waits.swap(ScpcWaits());
    return waits;
}

class AlcQueries : public FixedBoardQueries {
  public:
    using FixedBoardQueries::FixedBoardQueries;
    bool IsAlcSupported() const override { return m_alc; }
    bool m_alc = false;
};

// A Yltra SCPC board made whole and released whole, for the fuzz targets: the
// transmit device real, the other devices peers, fields and waits recorded.
class ScpcRig {
  public:
    ScpcRig(bool transmits = true) {
        ScpcPeerLog().clear();
        ScpcWaits().clear();
        ScpcPeerAnswers() = ScpcAnswers{};
        YltraScpcTxCtrl::ResetSharedCountersForTest();
        SetBoardQueries(&m_queries);
        SetBoardWait(&RecordWait);
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakeScpcPeer);
        BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &CreateTxDevice);
        InstallScpcTx();
        m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
        m_options.SetValue("OPTIONS_FILE", "modem_type", transmits ? "Remote" : "Hub_Rx_Slave");
        m_options.SetValue("MODEM_PARAMETERS", "freq_power_init_timer", "1");
        m_modem = MdmCtrl::GetInstance();
        m_modem->Reload(&m_options);
        m_board = BoardCtrl::GetInstance(m_modem);
        m_board->Init(&m_options);
        m_board->ReloadDevices();
        m_board->RegisterCommands();
    }
    ~ScpcRig() {
        m_board->Release();
        m_modem->Release();
        ConsoleClearCommands();
        BoardCtrl::ResetDeviceCreatorsForTest();
        ResetTxCreatorsForTest();
        SetBoardQueries(nullptr);
        SetBoardWait(nullptr);
        ScpcPeerLog().clear();
        ScpcWaits().clear();
    }
    ScpcRig(const ScpcRig&) = delete;
    ScpcRig& operator=(const ScpcRig&) = delete;

    YltraScpcTxCtrl* Ctrl() const {
        auto* device = dynamic_cast<TxDevice*>(m_board->GetDevice(DEV_TX_TXCTRL));
        return device ? dynamic_cast<YltraScpcTxCtrl*>(device->GetCtrl()) : nullptr;
    }
    bool Send(uint32_t event, void* argument) {
        return m_board->SendEvent(event, DEV_COMMON_EXT, DEV_TX_TXCTRL, argument);
    }

    AlcQueries m_queries{1, 104};
    Options m_options;
    RecordingFieldPort m_port;
    MdmCtrl* m_modem = nullptr;
    BoardCtrl* m_board = nullptr;
};

}  // namespace Morvane::Testing
