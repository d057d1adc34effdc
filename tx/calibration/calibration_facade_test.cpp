// The facade's calibration: the object of each family made at its reload and
// the events answered with it, each with its own record.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/b_calibration.h"
#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mgmt/console_test_support.h"
#include "tx/calibration/calibration_install.h"

namespace {

namespace Args = Morvane::EventArgs;
using Morvane::Testing::TempSysRoot;
using Morvane::Testing::TraceCapture;

constexpr uint32_t kMHz = 1000000;
std::vector<uint32_t> g_alcdac;  // E_Event_SetAlcdac words seen
double g_power = -5.0;           // the transmit controller's power

class Peer : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        if (event == E_Event_GetPwr) {
            static_cast<Args::Power*>(argument)->m_value = g_power;
            return true;
        }
        if (event == E_Event_SetAlcdac) {
            g_alcdac.push_back(static_cast<Args::Word*>(argument)->m_value);
            return true;
        }
        return false;
    }
};

Morvane::Device* MakePeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Peer(owner, id, family);
}

class Queries : public Morvane::Testing::FixedBoardQueries {
  public:
    Queries() : FixedBoardQueries(1, 104) {}
    uint32_t GetTxBandPassCutoffDefaultFreq() const override { return 1300000000; }
    uint32_t GetTxAnalogSectionType() const override { return 4; }
};

class CalibrationFacade : public ::testing::Test {
  protected:
    void SetUp() override {
        g_alcdac.clear();
        g_power = -5.0;
        Console::Testing::AcceptEveryLogin();
        ConsoleClearCommands();
        Morvane::SetBoardQueries(&m_queries);
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakePeer);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
        Morvane::SetCalibrationCreator(&Morvane::CreateBoardCalibration);
    }
    void TearDown() override {
        m_session.reset();
        m_transport.reset();
        if (m_board) m_board->Release();
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        Morvane::SetCalibrationCreator(nullptr);
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }
    void Install(const char* fixture, const char* board_path) {
        std::filesystem::path to = m_root.Dir() + board_path;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(
            std::filesystem::path(__FILE__).parent_path() / "testdata" / fixture, to,
            std::filesystem::copy_options::overwrite_existing);
    }
    // The board of the family, its devices reloaded; the reload's result.
    bool Start(int family, int model) {
        m_queries.m_family = family;
        m_queries.m_model = model;
        m_board = BoardCtrl::GetInstance(nullptr);
        if (!m_board->Init(&m_options)) return false;
        return m_board->ReloadDevices();
    }
    Morvane::ExtIntf* Facade() {
        return static_cast<Morvane::ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT))->Facade();
    }
    bool Deliver(uint32_t event, void* record) {
        return m_board->SendEvent(event, DEV_TX_TXCTRL, DEV_COMMON_EXT, record);
    }
    std::string Run(const std::string& line) {
        if (!m_session) {
            m_transport = std::make_unique<Console::Testing::FakeTransport>();
            m_session = std::make_unique<Console::Session>(nullptr, m_transport.get(),
                                                           Console::Mode::kPlain, true, "admin");
            m_session->Start();
            Console::Testing::Type(*m_session, "admin\nx\n");
            m_transport->Take();
        }
        return Console::Testing::RunLine(*m_session, *m_transport, line);
    }

    TempSysRoot m_root;
    Queries m_queries;
    Options m_options;
    BoardCtrl* m_board = nullptr;
    std::unique_ptr<Console::Testing::FakeTransport> m_transport;
    std::unique_ptr<Console::Session> m_session;
};

TEST_F(CalibrationFacade, ReloadLinesAndFailure) {
    const struct {
        int family, model;
        const char* made;
    } cases[] = {{1, 104, "ExtIntf Reload YltraBoardCalibration new successful>>>>>>>>>\n"},
                 {4, 133, "ExtIntf Reload KelvraBoardCalibration new successful>>>>>>>>>\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        {
            TraceCapture trace;
            EXPECT_FALSE(Start(c.family, c.model));
            EXPECT_TRUE(trace.Has(0, c.made));
            EXPECT_TRUE(trace.Has(0, "Modem calibration loading failed\n"));
        }
        m_board->Release();
        Install(c.family == 1 ? "yltra.xml" : "kelvra.xml",
                "/opt/morvane/talvor/calibration/calibration.xml");
        TraceCapture trace;
        EXPECT_TRUE(Start(c.family, c.model));
        EXPECT_TRUE(trace.Has(0, c.made));
        EXPECT_TRUE(trace.Has(0, "Loaded board Calibration\n"));
        EXPECT_FALSE(trace.Has(0, "Modem calibration loading failed\n"));
        m_board->Release();
        m_board = nullptr;
        std::filesystem::remove(m_root.Dir() + "/opt/morvane/talvor/calibration/calibration.xml");
    }
    // Vorna's reload stands without a file, and has no line of its own.
    TraceCapture trace;
    EXPECT_TRUE(Start(6, 160));
    EXPECT_FALSE(trace.Has(0, "Modem calibration loading failed\n"));
    EXPECT_NE(Facade()->Calibration(), nullptr);
}

TEST_F(CalibrationFacade, YltraEvents) {
    Install("yltra.xml", "/opt/morvane/talvor/calibration/calibration.xml");
    ASSERT_TRUE(Start(1, 104));
    Args::Dac16 dac;
    EXPECT_TRUE(Deliver(E_Event_GetRefClockDAC, &dac));
    EXPECT_EQ(dac.m_value, 33059);
    Args::Word crossover;
    EXPECT_TRUE(Deliver(E_Event_GetFreqBndCO, &crossover));
    EXPECT_EQ(crossover.m_value, 1450000000u);
    // The band byte in, I and Q out over it.
    Args::CarrierSupp supp;
    supp.m_band = 0;
    supp.m_frequency = 1050 * kMHz;
    EXPECT_TRUE(Deliver(E_Event_CptCarrierSupp, &supp));
    EXPECT_EQ((std::vector<int32_t>{supp.m_i, supp.m_q}), (std::vector<int32_t>{5, 2}));
    supp = {};
    supp.m_band = 1;
    supp.m_frequency = 1050 * kMHz;
    EXPECT_TRUE(Deliver(E_Event_CptCarrierSupp, &supp));
    EXPECT_EQ((std::vector<int32_t>{supp.m_i, supp.m_q}), (std::vector<int32_t>{1, 1}));
    Args::PhaseGainImb imbalance;
    imbalance.m_frequency = 1050 * kMHz;
    EXPECT_TRUE(Deliver(E_Event_CmpPhaseGainImb, &imbalance));
    EXPECT_EQ((std::vector<int32_t>{imbalance.m_phase, imbalance.m_gain}),
              (std::vector<int32_t>{3, 16386}));
    Args::FndAlcDac find;
    find.m_frequency = 1050 * kMHz;
    EXPECT_TRUE(Deliver(E_Event_FndAlcDac, &find));
    EXPECT_EQ(find.m_alcdac, 1000);
    // The power record of E_Event_ComputeAtten: ALC DAC and code.
    Args::PowerRecord power;
    power.m_power_dbm = -5.0;
    power.m_frequency_hz = 1050 * kMHz;
    power.m_modulation = 3;
    EXPECT_TRUE(Deliver(E_Event_ComputeAtten, &power));
    EXPECT_EQ((std::vector<uint32_t>{power.m_result1, power.m_result2}),
              (std::vector<uint32_t>{5000, 21}));
    // A margin of 10 dB instead of 15: within the range now.
    Args::SignedWord margin{10};
    EXPECT_TRUE(Deliver(E_Event_SetInitAtten, &margin));
    power.m_power_dbm = -12.0;
    EXPECT_TRUE(Deliver(E_Event_ComputeAtten, &power));
    EXPECT_EQ((std::vector<uint32_t>{power.m_result1, power.m_result2}),
              (std::vector<uint32_t>{3000, 20}));
    margin.m_value = 15;
    EXPECT_TRUE(Deliver(E_Event_SetInitAtten, &margin));
    // The frequency's whole calibration, by the crossover's band.
    Args::SetFreqCal cal;
    cal.m_frequency = 1050 * kMHz;
    EXPECT_TRUE(Deliver(E_Event_SetFreqCal, &cal));
    EXPECT_EQ((std::vector<int32_t>{cal.m_band_select, cal.m_i, cal.m_q, cal.m_phase, cal.m_gain}),
              (std::vector<int32_t>{0, 5, 2, 3, 16386}));
    EXPECT_TRUE(g_alcdac.empty());
    int32_t alcdac = 0, atten = 0;
    Facade()->ComputeTxSettings(1050 * kMHz, 10.0, alcdac, atten, true, 0);
    EXPECT_EQ((std::vector<int32_t>{alcdac, atten}), (std::vector<int32_t>{5000, 0}));
    // The facade's direct Yltra calls.
    int32_t upper = 0, lower = 0;
    Facade()->GetSettingsAtFrequency(1050 * kMHz, 0, upper, lower);
    EXPECT_EQ((std::vector<int32_t>{upper, lower}), (std::vector<int32_t>{550, -950}));
    EXPECT_EQ(Facade()->GetPowerAtFrequency(1050 * kMHz, 0), 31.5f);
    EXPECT_EQ(Facade()->GetAlcdac(1050 * kMHz, 550, 0), 5000u);
    uint32_t code = 0;
    Facade()->GetPowerCorrection(1050 * kMHz, 1050, 0, code, 3);
    EXPECT_EQ(code, 21u);
    Args::ModError error{0, 9.0};
    EXPECT_TRUE(Deliver(E_Event_GetModError, &error));
    EXPECT_EQ(error.m_error, 0.0);
    EXPECT_EQ(Facade()->GetBandSelectFrequency(), 1450000000);
    EXPECT_EQ(std::string(Facade()->GetCalibrationText()).rfind("[CALIBRATION_DATA]\n", 0), 0u);
}

TEST_F(CalibrationFacade, KelvraEvents) {
    Install("kelvra.xml", "/opt/morvane/talvor/calibration/calibration.xml");
    ASSERT_TRUE(Start(4, 133));
    Args::Dac16 dac;
    EXPECT_TRUE(Deliver(E_Event_GetRefClockDAC, &dac));
    EXPECT_EQ(dac.m_value, 33059);
    Args::CarrierSupp supp;
    supp.m_frequency = 1000 * kMHz;
    EXPECT_TRUE(Deliver(E_Event_CptCarrierSupp, &supp));
    EXPECT_EQ((std::vector<int32_t>{supp.m_i, supp.m_q}), (std::vector<int32_t>{-511, -1}));
    Args::PhaseGainImb imbalance;
    imbalance.m_frequency = 1050 * kMHz;
    EXPECT_TRUE(Deliver(E_Event_CmpPhaseGainImb, &imbalance));
    EXPECT_EQ((std::vector<int32_t>{imbalance.m_phase, imbalance.m_gain}),
              (std::vector<int32_t>{-2, 16385}));
    const struct {
        uint32_t modulation;
        double error;
    } errors[] = {{0, 2.5}, {2, double(1.8f)}, {1, -0.5}};
    for (const auto& e : errors) {
        Args::ModError record{e.modulation, 0};
        EXPECT_TRUE(Deliver(E_Event_GetModError, &record));
        EXPECT_EQ(record.m_error, e.error) << e.modulation;
    }
    // The attenuator request: A and B, under both algorithms and maxima.
    auto atten = [&](double dbm) {
        Args::KelvraAttenRequest request;
        request.m_power_dbm = dbm;
        request.m_frequency_hz = 1000 * kMHz;
        request.m_power_mode = 3;
        EXPECT_TRUE(Deliver(E_Event_ComputeAtten, &request));
        return std::vector<uint32_t>{request.m_atten_a, request.m_atten_b};
    };
    EXPECT_EQ(atten(-10.0), (std::vector<uint32_t>{40, 0}));
    Args::Double on{1.0};
    EXPECT_TRUE(Deliver(E_Event_SetCalAlgo, &on));
    EXPECT_EQ(atten(-10.0), (std::vector<uint32_t>{20, 20}));
    EXPECT_EQ(atten(7.0), (std::vector<uint32_t>{6, 0}));
    Args::SetMaxPower max;
    max.m_max_power = 5.0;
    EXPECT_TRUE(Deliver(E_Event_SetMaxPower, &max));
    EXPECT_EQ(atten(5.0), (std::vector<uint32_t>{10, 0}));
    max.m_max_power = 7.0;
    EXPECT_TRUE(Deliver(E_Event_SetCalMaxPower, &max));
    EXPECT_EQ(atten(7.0), (std::vector<uint32_t>{6, 0}));
    Args::Double off{0.0};
    EXPECT_TRUE(Deliver(E_Event_SetCalAlgo, &off));
    EXPECT_EQ(atten(-10.0), (std::vector<uint32_t>{40, 0}));
    // The carrier group's direct call.
    uint32_t a = 0, b = 0;
    Facade()->ComputeAtten(1000 * kMHz, -25.0, a, b, 3);
    EXPECT_EQ((std::vector<uint32_t>{a, b}), (std::vector<uint32_t>{63, 7}));
    // No crossover: the band by part number; the ALC DAC value goes to the
    // power device on this family.
    Args::SetFreqCal cal;
    cal.m_frequency = 1000 * kMHz;
    EXPECT_TRUE(Deliver(E_Event_SetFreqCal, &cal));
    EXPECT_EQ((std::vector<int32_t>{cal.m_band_select, cal.m_i, cal.m_q, cal.m_phase, cal.m_gain}),
              (std::vector<int32_t>{1, -511, -1, -2, 16385}));
    EXPECT_EQ(g_alcdac, (std::vector<uint32_t>{0}));
    Args::Word crossover{77};
    EXPECT_TRUE(Deliver(E_Event_GetFreqBndCO, &crossover));
    EXPECT_EQ(crossover.m_value, 0u);
}

TEST_F(CalibrationFacade, VornaEventsAndConsole) {
    Install("vorna.xml", "/sysopt/factory/calibration.xml");
    ASSERT_TRUE(Start(6, 160));
    ASSERT_TRUE(m_board->RegisterCommands());
    Args::VornaAttenRequest request;
    request.m_frequency_hz = 1000.0 * kMHz;
    request.m_power_dbm = -3.5;
    request.m_power_mode = 3;
    EXPECT_TRUE(Deliver(E_Event_ComputeAtten, &request));
    EXPECT_EQ((std::vector<uint32_t>{request.m_atten1, request.m_atten2, request.m_half_db}),
              (std::vector<uint32_t>{9, 4, 1}));
    Args::Word crossover;
    EXPECT_TRUE(Deliver(E_Event_GetFreqBndCO, &crossover));
    EXPECT_EQ(crossover.m_value, 1300000000u);
    Args::Dac16 dac;
    EXPECT_TRUE(Deliver(E_Event_GetRefClockDAC, &dac));
    EXPECT_EQ(dac.m_value, 33059);
    Args::CarrierSupp supp;
    supp.m_frequency = 1050 * kMHz;
    EXPECT_TRUE(Deliver(E_Event_CptCarrierSupp, &supp));
    EXPECT_EQ((std::vector<int32_t>{supp.m_i, supp.m_q}), (std::vector<int32_t>{5, 3}));
    EXPECT_STREQ(Facade()->GetCalibrationText(), "Unimplemented");

    EXPECT_EQ(Run("cal atten2"), "cal atten2 -1\n");
    EXPECT_EQ(Run("cal atten2 0"), "cal atten2 0\n");
    EXPECT_EQ(Run("cal atten2 help"), "Usage: cal atten2 <value>\ncal atten2 0\n");
    EXPECT_EQ(Run("cal atten2 0x1f"), "cal atten2 31\n");
    EXPECT_EQ(Run("cal atten2 1 2"), "Usage: cal atten2 <value>\ncal atten2 31\n");
    EXPECT_EQ(Run("cal atten2 lots"), "Usage: cal atten2 <value>\ncal atten2 31\n");
    // The override takes attenuator 2 off the fixed code.
    EXPECT_EQ(Run("cal atten2 0"), "cal atten2 0\n");
    EXPECT_TRUE(Deliver(E_Event_ComputeAtten, &request));
    EXPECT_EQ((std::vector<uint32_t>{request.m_atten1, request.m_atten2, request.m_half_db}),
              (std::vector<uint32_t>{13, 0, 1}));
    EXPECT_EQ(Run("cal atten2 -1"), "cal atten2 -1\n");
    // The next reload clears it and keeps one command.
    EXPECT_EQ(Run("cal atten2 3"), "cal atten2 3\n");
    EXPECT_TRUE(m_board->ReloadDevices());
    EXPECT_EQ(Run("cal atten2"), "cal atten2 -1\n");
}

TEST_F(CalibrationFacade, OtherFamiliesHaveNone) {
    ASSERT_TRUE(Start(2, 99));
    EXPECT_EQ(Facade()->Calibration(), nullptr);
    Args::Dac16 dac{7, 0};
    EXPECT_TRUE(Deliver(E_Event_GetRefClockDAC, &dac));
    EXPECT_EQ(dac.m_value, 0);
    EXPECT_EQ(Facade()->GetAtten2(), -1);
}

}  // namespace
