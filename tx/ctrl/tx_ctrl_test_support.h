#pragma once

// What the transmit controller tests share: a board whose other devices
// record the events they get (and answer the few the controller asks), and
// console sessions that run lines. Only *_test.cpp and *_fuzz.cpp include it.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mgmt/console_test_support.h"

namespace Morvane::Testing {

// Each event a peer device got, as "<code> to <id>" and what its record held.
inline std::vector<std::string>& TxPeerLog() {
    static std::vector<std::string> log;
    return log;
}

// The answers the peers give.
struct TxPeerAnswers {
    uint8_t m_demod_locked = 0;
    uint32_t m_btp_unavailable = 0;
    uint8_t m_cli = 0;  // the transmit controller's CLI flag
};
inline TxPeerAnswers& TxAnswers() {
    static TxPeerAnswers answers;
    return answers;
}

inline std::string TxLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string TxLine(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

class TxPeer : public QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        if (event == E_Event_GetDmdLckStatus && m_id == DEV_RX1_RXCTRL) {
            static_cast<EventArgs::PaddedByte*>(argument)->m_value = TxAnswers().m_demod_locked;
            return true;
        }
        if (event == E_Event_ExpectedBtpSeq && m_id == DEV_COMMON_EXT) {
            static_cast<EventArgs::Word*>(argument)->m_value = TxAnswers().m_btp_unavailable;
            return true;
        }
        if (event == E_Event_GetTxCLIEna && m_id == DEV_TX_TXCTRL) {
            static_cast<EventArgs::Byte*>(argument)->m_value = TxAnswers().m_cli;
            return true;
        }
        std::string line = TxLine("%u to %u", event, m_id);
        if (!argument) {
            line += ": -";
        } else if (event == E_Event_SetPwrLvl) {
            auto* level = static_cast<EventArgs::SetPwrLvl*>(argument);
            line += TxLine(": %.2f %u", level->m_power, level->m_apply);
        } else if (event == E_Event_SetCalMaxPower) {
            line += TxLine(": %.2f", static_cast<EventArgs::SetMaxPower*>(argument)->m_max_power);
        } else if (event == E_Event_SetCalAlgo) {
            line += TxLine(": %.1f", static_cast<EventArgs::Double*>(argument)->m_value);
        } else if (event == E_Event_SetBucPaGatingEn) {
            line += TxLine(": %u", static_cast<EventArgs::PaddedByte*>(argument)->m_value);
        } else if (event == E_Event_GetPwr) {
            static_cast<EventArgs::Power*>(argument)->m_value = -3.5;
            return true;
        } else if (event == E_Event_DisplayPowerTable) {
            auto* request = static_cast<EventArgs::ConsoleRequest*>(argument);
            line += TxLine(": %u %s", request->m_flag, request->m_out ? "console" : "none");
        } else if (event == E_Event_ProgramPower) {
            auto* record = static_cast<EventArgs::PowerRecord*>(argument);
            line += TxLine(": %.2f %u %u", record->m_power_dbm, record->m_frequency_hz,
                           record->m_modulation);
        } else {
            line += TxLine(": %u", static_cast<EventArgs::Word*>(argument)->m_value);
        }
        TxPeerLog().push_back(line);
        return true;
    }
};

inline Device* MakeTxPeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new TxPeer(owner, id, family);
}

// A board of peers (and, when asked, the real facade), field writes recorded,
// and console sessions by name.
class TxBoardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TxPeerLog().clear();
        TxAnswers() = TxPeerAnswers{};
        Console::Testing::AcceptEveryLogin();
        ConsoleClearCommands();
        SetBoardQueries(&m_queries);
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakeTxPeer);
    }
    void TearDown() override {
        m_sessions.clear();
        if (m_board) m_board->Release();
        m_board = nullptr;
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        BoardCtrl::ResetDeviceCreatorsForTest();
        SetBoardQueries(nullptr);
    }
    void StartBoard(int family, int model, bool real_facade = false) {
        m_queries.m_family = family;
        m_queries.m_model = model;
        if (real_facade) BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &CreateExtDevice);
        m_board = BoardCtrl::GetInstance(nullptr);
        ASSERT_TRUE(m_board->Init(&m_options));
        m_port.Take();
        TxPeerLog().clear();
    }
    void LogIn(const std::string& who = "admin") {
        auto transport = std::make_unique<Console::Testing::FakeTransport>();
        auto session = std::make_unique<Console::Session>(nullptr, transport.get(),
                                                          Console::Mode::kPlain, true, who);
        session->Start();
        Console::Testing::Type(*session, who + "\nx\n");
        session->SetDebugMode(true);
        transport->Take();
        m_sessions[who] = {std::move(transport), std::move(session)};
    }
    std::string Run(const std::string& line, const std::string& who = "admin") {
        auto& [transport, session] = m_sessions.at(who);
        return Console::Testing::RunLine(*session, *transport, line);
    }
    std::vector<std::string> TakeSeen() {
        std::vector<std::string> seen;
        seen.swap(TxPeerLog());
        return seen;
    }

    FixedBoardQueries m_queries{1, 104};
    Options m_options;
    RecordingFieldPort m_port;
    BoardCtrl* m_board = nullptr;
    std::map<std::string, std::pair<std::unique_ptr<Console::Testing::FakeTransport>,
                                    std::unique_ptr<Console::Session>>>
        m_sessions;
};

}  // namespace Morvane::Testing
