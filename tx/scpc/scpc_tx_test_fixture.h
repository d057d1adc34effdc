#pragma once

// The SCPC transmit tests' board: a Yltra SCPC board whose other devices are
// recording peers, the field writes and waits recorded, a modem controller in
// a transmitting role, and console sessions. Only *_test.cpp include it.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mgmt/console_test_support.h"
#include "tx/scpc/scpc_tx_test_support.h"

namespace Morvane::Testing {

// A Yltra SCPC board: the transmit device real, every other device a peer.
class ScpcBoardTest : public ::testing::Test {
  protected:
    static constexpr const char* kP = "/proc/fpga/scpc/tx/";
    static constexpr const char* kS = "/proc/fpga/pcibrd/";

    void SetUp() override {
        ScpcPeerLog().clear();
        ScpcWaits().clear();
        ScpcPeerAnswers() = ScpcAnswers{};
        YltraScpcTxCtrl::ResetSharedCountersForTest();
        Console::Testing::AcceptEveryLogin();
        ConsoleClearCommands();
        SetBoardQueries(&m_queries);
        SetBoardWait(&RecordWait);
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakeScpcPeer);
        BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &CreateTxDevice);
        InstallScpcTx();
        m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
        m_options.SetValue("OPTIONS_FILE", "modem_type", "Remote");
    }
    void TearDown() override {
        m_sessions.clear();
        if (m_board) m_board->Release();
        m_board = nullptr;
        if (m_modem) m_modem->Release();
        m_modem = nullptr;
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        BoardCtrl::ResetDeviceCreatorsForTest();
        ResetTxCreatorsForTest();
        SetBoardQueries(nullptr);
        SetBoardWait(nullptr);
    }
    // The board made and its devices created, nothing configured yet.
    void MakeBoard(int family = 1, int model = 104) {
        m_queries.m_family = family;
        m_queries.m_model = model;
        m_modem = MdmCtrl::GetInstance();
        m_modem->Reload(&m_options);
        m_board = BoardCtrl::GetInstance(m_modem);
        ASSERT_TRUE(m_board->Init(&m_options));
    }
    // The board made, the controller reloaded and its commands registered.
    void StartBoard(int family = 1, int model = 104) {
        MakeBoard(family, model);
        ASSERT_NE(Ctrl(), nullptr);
        m_board->ReloadDevices();
        m_board->RegisterCommands();
        ScpcPeerLog().clear();
        m_port.Take();
        ScpcWaits().clear();
    }
    TxDevice* Device() const {
        return m_board ? dynamic_cast<TxDevice*>(m_board->GetDevice(DEV_TX_TXCTRL)) : nullptr;
    }
    YltraScpcTxCtrl* Ctrl() const {
        TxDevice* device = Device();
        return device ? dynamic_cast<YltraScpcTxCtrl*>(device->GetCtrl()) : nullptr;
    }
    // The hold over: as many second steps as it lasts, on the driven tick.
    void EndHold() {
        for (int second = 1; second <= 10 && !Ctrl()->IsStartupHoldDone(); ++second)
            Ctrl()->OnTick(m_now += 1000);
    }
    bool Send(uint32_t event, void* argument) {
        return m_board->SendEvent(event, DEV_COMMON_EXT, DEV_TX_TXCTRL, argument);
    }
    std::vector<std::string> TakeSeen() {
        std::vector<std::string> seen;
        seen.swap(ScpcPeerLog());
        return seen;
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
        if (!m_sessions.count(who)) LogIn(who);
        auto& [transport, session] = m_sessions.at(who);
        return Console::Testing::RunLine(*session, *transport, line);
    }
    static FieldWrite P(const std::string& name, uint32_t value) {
        return {std::string(kP) + name, value};
    }
    static FieldWrite S(const std::string& name, uint32_t value) {
        return {std::string(kS) + name, value};
    }

    AlcQueries m_queries{1, 104};
    Options m_options;
    RecordingFieldPort m_port;
    MdmCtrl* m_modem = nullptr;
    BoardCtrl* m_board = nullptr;
    uint32_t m_now = 100000;
    std::map<std::string, std::pair<std::unique_ptr<Console::Testing::FakeTransport>,
                                    std::unique_ptr<Console::Session>>>
        m_sessions;
};

}  // namespace Morvane::Testing
