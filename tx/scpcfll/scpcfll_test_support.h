#pragma once

// What the software FLL and local frequency offset tests share: stand-ins
// for the facade, the transmit controller and the receive controller that
// record what the loop asks and answer what a test sets, and a modem
// controller on them with a console session. Only *_test.cpp files include it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/mdm_ctrl.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_test_support.h"

namespace Morvane::Testing {

// What the stand-ins answer, and the events they saw ("TxOff", "TxOn").
struct PeerAnswers {
    uint16_t m_cal_dac = 0;
    uint8_t m_rx_only = 0;
    uint32_t m_demod_timeout = 0;
    uint32_t m_tx_freq = 0;
    std::vector<std::string> m_seen;
};

inline PeerAnswers& Answers() {
    static PeerAnswers answers;
    return answers;
}

class FllPeer : public QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        PeerAnswers& answers = Answers();
        if (m_id == DEV_COMMON_EXT && event == E_Event_GetRefClockDAC) {
            static_cast<EventArgs::Dac16*>(argument)->m_value = answers.m_cal_dac;
        } else if (m_id == DEV_TX_TXCTRL && event == E_Event_TxOff) {
            answers.m_seen.push_back("TxOff");
        } else if (m_id == DEV_TX_TXCTRL && event == E_Event_TxOn) {
            answers.m_seen.push_back("TxOn");
        } else if (m_id == DEV_TX_TXCTRL && event == E_Event_GetTxFreq) {
            static_cast<EventArgs::Word*>(argument)->m_value = answers.m_tx_freq;
        } else if (m_id == DEV_RX1_RXCTRL && event == E_Event_GetRxOnlyMode) {
            static_cast<EventArgs::Byte*>(argument)->m_value = answers.m_rx_only;
        } else if (m_id == DEV_RX1_RXCTRL && event == E_Event_GetDemodTimeout) {
            static_cast<EventArgs::Word*>(argument)->m_value = answers.m_demod_timeout;
        } else {
            return false;
        }
        return true;
    }
};

// Expiries run when the test calls RunExpired.
class DrivenTimers : public Timer::Manager {
  public:
    DrivenTimers() : Manager("scpc", 0) {}
    bool OnNextChanged() override { return true; }
};

inline Morvane::Device* MakeFllPeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new FllPeer(owner, id, family);
}

// A modem controller of one family in SCPC upstream mode, every device a
// stand-in but those a test installs, the timers on a driven tick.
class ScpcBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        Answers() = PeerAnswers();
        Console::Testing::AcceptEveryLogin();
        ConsoleClearCommands();
        Morvane::SetClock(&m_clock);
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakeFllPeer);
        m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
        m_options.SetValue("OPTIONS_FILE", "modem_type", "Remote");
    }
    void TearDown() override {
        m_session.reset();
        if (m_mdm) m_mdm->Release();
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
        Morvane::SetClock(nullptr);
    }
    // The modem type is known before the devices reload, as after a
    // reload of the options.
    void Start(int family, int model) {
        m_queries = std::make_unique<FixedBoardQueries>(family, model);
        Morvane::SetBoardQueries(m_queries.get());
        m_mdm = family == 1 ? Morvane::CreateYltraMdmCtrl(&m_options)
                            : Morvane::CreateKelvraMdmCtrl(&m_options);
        ASSERT_NE(m_mdm, nullptr);
        m_board = m_mdm->Board();
        EventArgs::TimerManager manager{&m_manager};
        m_board->SendEvent(E_Event_SetMgr, DEV_COMMON_EXT, DEV_TX_SCPCFLL, &manager);
        m_mdm->Reload(&m_options);
        ASSERT_TRUE(m_mdm->Init());
        m_transport = std::make_unique<Console::Testing::FakeTransport>();
        m_session = std::make_unique<Console::Session>(nullptr, m_transport.get(),
                                                       Console::Mode::kPlain, true, "admin");
        m_session->Start();
        Console::Testing::Type(*m_session, "admin\na\n");
        m_transport->Take();
    }
    void Tick(uint32_t ms, int count = 1) {
        for (int i = 0; i < count; ++i) {
            m_clock.AdvanceMs(ms);
            m_manager.RunExpired();
        }
    }
    std::string Run(const std::string& line) {
        return Console::Testing::RunLine(*m_session, *m_transport, line);
    }
    std::vector<std::string> TakeSeen() {
        std::vector<std::string> seen;
        seen.swap(Answers().m_seen);
        return seen;
    }

    Options m_options;
    RecordingFieldPort m_port;
    RecordedWaits m_waits;
    Morvane::ManualClock m_clock;
    DrivenTimers m_manager;
    std::unique_ptr<FixedBoardQueries> m_queries;
    Morvane::MdmCtrl* m_mdm = nullptr;
    BoardCtrl* m_board = nullptr;
    std::unique_ptr<Console::Testing::FakeTransport> m_transport;
    std::unique_ptr<Console::Session> m_session;
};

}  // namespace Morvane::Testing
