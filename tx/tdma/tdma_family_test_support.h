#pragma once

// What the TDMA family tests share: a board whose other devices record the
// events they get and answer what a test sets, a field port and the waits
// writing into the same log, so that one list shows the order of all three,
// and the family controller under test as the board's transmit device.
// Only *_test.cpp files include it.

#include <gtest/gtest.h>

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
#include "board/field_port.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mgmt/console_test_support.h"
#include "tx/ctrl/tdma_tx_ctrl.h"
#include "tx/ctrl/tx_config.h"
#include "tx/tdma/tdma_families.h"

namespace Morvane::Testing {

using Log = std::vector<std::string>;

inline Log& TdmaLog() {
    static Log log;
    return log;
}

inline std::string TdmaLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string TdmaLine(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// What the peers answer.
struct TdmaAnswers {
    uint32_t m_freq_band_co = 0;
    uint32_t m_cutoff_default = 0;
    uint8_t m_band_pass_filter = 0;
    uint8_t m_ten_capable = 1;
    uint8_t m_fifty_capable = 1;
    uint8_t m_ncr_lock = 0;
    int32_t m_i = 0, m_q = 0;         // E_Event_CptCarrierSupp
    int32_t m_phase = 0, m_gain = 0;  // E_Event_CmpPhaseGainImb
    bool m_freq_cal = false;          // E_Event_SetFreqCal answered
    uint8_t m_cal_band = 0;
    int32_t m_cal_i = 0, m_cal_q = 0, m_cal_phase = 0, m_cal_gain = 0;
    double m_mod_error = 0;
};
inline TdmaAnswers& Answers() {
    static TdmaAnswers answers;
    return answers;
}

// The DDS frequency record as the DDS device reads it: words 0, 2 and 4.
struct DdsWords {
    uint32_t m_word[5];
};

class TdmaPeer : public QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        TdmaAnswers& answers = Answers();
        std::string name = GetEventName(event);
        if (name.rfind("E_Event_", 0) == 0) name = name.substr(8);
        std::string line = TdmaLine("%s>%u", name.c_str(), m_id);
        auto word = [&] { return static_cast<EventArgs::Word*>(argument)->m_value; };
        auto byte = [&] { return static_cast<EventArgs::Byte*>(argument)->m_value; };
        switch (event) {
            case E_Event_GetFreqBndCO:
                static_cast<EventArgs::Word*>(argument)->m_value = answers.m_freq_band_co;
                break;
            case E_Event_GetTxBndPassCutoffDefFreq:
                static_cast<EventArgs::Word*>(argument)->m_value = answers.m_cutoff_default;
                break;
            case E_Event_GetInstance_GetTxBndPasFltr:
                static_cast<EventArgs::Byte*>(argument)->m_value = answers.m_band_pass_filter;
                break;
            case E_Event_isTenMhzCapable:
                static_cast<EventArgs::Byte*>(argument)->m_value = answers.m_ten_capable;
                break;
            case E_Event_isFiftyMhzCapable:
                static_cast<EventArgs::Byte*>(argument)->m_value = answers.m_fifty_capable;
                break;
            case E_Event_GetNCRLockStatus:
                static_cast<EventArgs::Byte*>(argument)->m_value = answers.m_ncr_lock;
                break;
            case E_Event_ProgramDDS: {
                auto* dds = static_cast<DdsWords*>(argument);
                line += TdmaLine(" x%u %u", dds->m_word[2], dds->m_word[4]);
                dds->m_word[0] = dds->m_word[2] * dds->m_word[4];
                break;
            }
            case E_Event_ProgramIQ: {
                auto* iq = static_cast<EventArgs::ProgramIq*>(argument);
                line += TdmaLine(" %u %u", iq->m_chip_rate, iq->m_dds_clock);
                break;
            }
            case E_Event_CptCarrierSupp: {
                auto* record = static_cast<EventArgs::CarrierSupp*>(argument);
                if (m_family == 1) line += TdmaLine(" band %u", record->m_band);
                line += TdmaLine(" %u", record->m_frequency);
                record->m_i = answers.m_i;
                record->m_q = answers.m_q;
                break;
            }
            case E_Event_CmpPhaseGainImb: {
                auto* record = static_cast<EventArgs::PhaseGainImb*>(argument);
                line += TdmaLine(" %u", record->m_frequency);
                record->m_phase = answers.m_phase;
                record->m_gain = answers.m_gain;
                break;
            }
            case E_Event_SetFreqCal: {
                auto* record = static_cast<EventArgs::SetFreqCal*>(argument);
                line += TdmaLine(" %u", record->m_frequency);
                if (answers.m_freq_cal) {
                    record->m_band_select = answers.m_cal_band;
                    record->m_i = answers.m_cal_i;
                    record->m_q = answers.m_cal_q;
                    record->m_phase = answers.m_cal_phase;
                    record->m_gain = answers.m_cal_gain;
                }
                break;
            }
            case E_Event_GetModError: {
                auto* record = static_cast<EventArgs::ModError*>(argument);
                line += TdmaLine(" %u", record->m_modulation);
                record->m_error = answers.m_mod_error;
                break;
            }
            case E_Event_SetMaxPower:
                line +=
                    TdmaLine(" %.2f", static_cast<EventArgs::SetMaxPower*>(argument)->m_max_power);
                break;
            case E_Event_SetInitAtten:
                line += TdmaLine(" %d", static_cast<EventArgs::SignedWord*>(argument)->m_value);
                break;
            case E_Event_ProgramPower: {
                auto* record = static_cast<EventArgs::PowerRecord*>(argument);
                line += TdmaLine(" %.2f %u mode %u band %u mod %u", record->m_power_dbm,
                                 record->m_frequency_hz, record->m_power_mode,
                                 record->m_wideband ? 1u : 0u, record->m_modulation);
                break;
            }
            case E_Event_SetCmnCtrlTxBandSel:
            case E_Event_SetCmnCtrlFrcTxBndSel:
            case E_Event_SetBucPaGatingEn:
            case E_Event_SetTxEncFlag:
            case E_Event_SetAccSyncEnable:
                line += TdmaLine(" %u", byte());
                break;
            case E_Event_SetCalMaxPower:
            case E_Event_SetCalAlgo:
                // Every power setting sends these two; the tests of the base check them.
                return true;
            default:
                if (argument) line += TdmaLine(" %u", word());
                break;
        }
        TdmaLog().push_back(line);
        return true;
    }
};

inline Device* MakeTdmaPeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new TdmaPeer(owner, id, family);
}

// Field writes as "<path>=<value>" into the log; reads as the recording port.
class LoggingFieldPort : public RecordingFieldPort {
  public:
    bool Write(const char* path, uint32_t value) override {
        bool written = RecordingFieldPort::Write(path, value);
        if (written) TdmaLog().push_back(TdmaLine("%s=%u", path, value));
        return written;
    }
};

// The controller under test, with its protected state in reach.
template <typename Family>
class Exposed : public Family {
  public:
    using Family::Family;
    using Family::m_band_select;
    using Family::m_band_select_cutoff;
    using Family::m_chip_rate;
    using Family::m_cli;
    using Family::m_code_rate;
    using Family::m_current_fsd;
    using Family::m_cw;
    using Family::m_fec_block_length;
    using Family::m_fec_code;
    using Family::m_frame_duration;
    using Family::m_inroute_frame_duration;
    using Family::m_max_power;
    using Family::m_median_freq;
    using Family::m_modulation;
    using Family::m_nominal_fsd;
    using Family::m_ref_clock;
    using Family::m_settling;
    using Family::m_spi_clk_divider;
    using Family::m_ssb;
    using Family::m_symbol_rate;
    using Family::m_tx_frequency;
};

inline TxCtrl* g_tdma_ctrl = nullptr;

// The board's transmit device: its events reach the controller under test.
class TdmaCtrlDevice : public QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        return g_tdma_ctrl && g_tdma_ctrl->HandleEvent(event, argument);
    }
};

inline Device* MakeTdmaCtrlDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new TdmaCtrlDevice(owner, id, family);
}

template <typename Family, typename Config>
class TdmaFamilyTest : public ::testing::Test {
  protected:
    using Ctrl = Exposed<Family>;

    void SetUp() override {
        m_options.Clear();
        TdmaLog().clear();
        Answers() = TdmaAnswers{};
        TdmaTxCtrl::ResetSlowTickCountForTest();
        YltraTdmaTxCtrl::ResetInitCountForTest();
        Console::Testing::AcceptEveryLogin();
        ConsoleClearCommands();
        SetBoardQueries(&m_queries);
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakeTdmaPeer);
        BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &MakeTdmaCtrlDevice);
        SetBoardWait([](uint32_t ms) { TdmaLog().push_back(TdmaLine("wait %ums", ms)); });
        SetBoardWaitUs([](uint32_t us) { TdmaLog().push_back(TdmaLine("wait %uus", us)); });
    }
    void TearDown() override {
        m_session.reset();
        m_transport.reset();
        m_ctrl.reset();
        g_tdma_ctrl = nullptr;
        if (m_board) m_board->Release();
        m_board = nullptr;
        ConsoleClearCommands();
        SetBoardWait(nullptr);
        SetBoardWaitUs(nullptr);
        BoardCtrl::ResetDeviceCreatorsForTest();
        SetBoardQueries(nullptr);
    }
    void Set(const char* group, const char* key, const char* value) {
        ASSERT_TRUE(m_options.SetValue(group, key, value));
    }
    // The board, the controller and its table; nothing logged yet.
    void Make(int family, int model) {
        m_queries.m_family = family;
        m_queries.m_model = model;
        m_board = BoardCtrl::GetInstance(nullptr);
        ASSERT_TRUE(m_board->Init(&m_options));
        m_ctrl = std::make_unique<Ctrl>(m_board, DEV_TX_TXCTRL);
        g_tdma_ctrl = m_ctrl.get();
        m_config = std::make_unique<Config>(kUpstreamTdma);
        m_ctrl->SetConfig(m_config.get());
        ASSERT_TRUE(m_ctrl->RegisterEvents());
        TdmaLog().clear();
    }
    // Quietly: a reload traces every field it writes.
    void Reload() {
        SetTraceHooks([](const char*, va_list) { return 0; },
                      [](int, const char*, va_list) { return 0; });
        bool reloaded = m_ctrl->Reload(&m_options);
        ResetTraceDefaults();
        ASSERT_TRUE(reloaded);
    }
    Log Take() {
        Log log;
        log.swap(TdmaLog());
        return log;
    }
    void Tick(int count) {
        for (int i = 0; i < count; ++i) m_ctrl->OnTimeout(0);
    }
    void Event(uint32_t code, void* argument = nullptr) {
        ASSERT_TRUE(m_ctrl->HandleEvent(code, argument)) << code;
    }
    void LogIn() {
        m_transport = std::make_unique<Console::Testing::FakeTransport>();
        m_session = std::make_unique<Console::Session>(nullptr, m_transport.get(),
                                                       Console::Mode::kPlain, true, "admin");
        m_session->Start();
        Console::Testing::Type(*m_session, "admin\nx\n");
        m_session->SetDebugMode(true);
        m_transport->Take();
    }
    std::string Run(const std::string& line) {
        return Console::Testing::RunLine(*m_session, *m_transport, line);
    }

    FixedBoardQueries m_queries{1, 104};
    Options m_options;
    LoggingFieldPort m_port;
    BoardCtrl* m_board = nullptr;
    std::unique_ptr<Ctrl> m_ctrl;
    std::unique_ptr<TxConfig> m_config;
    std::unique_ptr<Console::Testing::FakeTransport> m_transport;
    std::unique_ptr<Console::Session> m_session;
};

}  // namespace Morvane::Testing
