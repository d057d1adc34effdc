// The SCPC return's local frequency offset: the clock error turned into
// the carrier's offset with the up-converter's drift, the limit stepping
// toward the target both ways, the options, the six events through the
// board controller and the "tx/lfo" transcript on SCPC and TDMA boards.
#include "tx/scpcfll/scpc_rtn_lfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "board/ext_intf.h"
#include "tx/scpcfll/scpcfll_test_support.h"

namespace {

using Morvane::ScpcRtnLFOCtrl;
using Morvane::Testing::Answers;
namespace Args = Morvane::EventArgs;

class Lfo : public ::testing::Test {
  protected:
    void SetUp() override { m_ctrl.RegisterEvents(); }
    void Reload() { ASSERT_TRUE(m_ctrl.Reload(&m_options)); }
    void Ppb(int32_t ppb) {
        Args::SignedWord record{ppb};
        EXPECT_TRUE(m_ctrl.HandleEvent(E_Event_ScpcDualClkPPB, &record));
    }
    void Limit(int32_t hz) {
        Args::SignedWord record{hz};
        EXPECT_TRUE(m_ctrl.HandleEvent(E_Event_ScpcSetLFOlimit, &record));
    }
    int32_t Offset(uint32_t nominal) {
        Args::LocalOffset record{nominal, 12345};
        EXPECT_TRUE(m_ctrl.HandleEvent(E_Event_ScpcCalculteLocalOff, &record));
        return record.m_offset;
    }
    uint8_t Availability() {
        Args::Byte reply{9};
        EXPECT_TRUE(m_ctrl.HandleEvent(E_Event_ScpcGtLFOAvbility, &reply));
        return reply.m_value;
    }

    Options m_options;
    ScpcRtnLFOCtrl m_ctrl{nullptr, DEV_TX_LFO};
};

TEST_F(Lfo, ClockErrorToOffset) {
    struct Case {
        bool odu_10mhz;
        double up_translation_mhz;
        int32_t ppb;
        uint32_t nominal_hz;
        int32_t held_ppb, drift_hz, raw_hz;
    } cases[] = {
        // 1280 + (100 x 11444) / 7630 = 1280 + 149.
        {true, 12800, 100, 1500000000, 100, 1280, 1429},
        {false, 12800, 100, 1500000000, 100, 0, 149},
        // The drift from the error as reported, the offset from the limited one.
        {true, 12800, 70000, 1500000000, 65536, 896000, 896000 + (65536 * 11444) / 7630},
        {true, 12800, -70000, 1500000000, -65536, -896000, -896000 - (65536 * 11444) / 7630},
        {true, -1000, 7, 950000000, 7, -7, -7 + (7 * 7247) / 7630},  // truncated toward zero
        // The highest frequency and error stay within 32 bits.
        {false, 0, 65536, 0xFFFFFFFFu, 65536, 0, (65536 * 32767) / 7630},
        // A drift beyond 32 bits is held at its end.
        {true, 1e9, 70000, 1500000000, 65536, INT_MAX, INT_MAX},
        {true, 1e9, -70000, 1500000000, -65536, -INT_MAX, -INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.up_translation_mhz << " " << c.ppb);
        m_options.SetValue("ODU", "odu_tx_10_mhz", c.odu_10mhz ? "1" : "0");
        m_options.SetValue("FREQ_TRANS", "up_translation",
                           std::to_string(c.up_translation_mhz).c_str());
        Reload();
        Ppb(c.ppb);
        EXPECT_EQ(m_ctrl.Ppb(), c.held_ppb);
        EXPECT_EQ(m_ctrl.LoOffsetHz(), c.drift_hz);
        EXPECT_EQ(m_ctrl.RawOffset(c.nominal_hz), c.raw_hz);
    }
}

TEST_F(Lfo, LimitStepsTowardTheTargetBothWays) {
    auto answers = [&](int count) {
        std::vector<int32_t> out;
        for (int i = 0; i < count; ++i) out.push_back(Offset(1500000000));
        return out;
    };
    // Target 1429 (the drift and the error at 1.5 GHz), limit 100.
    m_options.SetValue("ODU", "odu_tx_10_mhz", "1");
    m_options.SetValue("FREQ_TRANS", "up_translation", "12800");
    Reload();
    Ppb(100);
    Limit(100);
    EXPECT_EQ(answers(3), (std::vector<int32_t>{100, 200, 300}));
    // Target -50 (-34 ppb without the drift): down by the limit, then the
    // target itself, then held there. A reload keeps the applied offset.
    m_options.SetValue("ODU", "odu_tx_10_mhz", "0");
    Reload();
    Ppb(-34);
    EXPECT_EQ(m_ctrl.RawOffset(1500000000), -50);
    EXPECT_EQ(answers(5), (std::vector<int32_t>{200, 100, 0, -50, -50}));
    // Up again to 1429.
    m_options.SetValue("ODU", "odu_tx_10_mhz", "1");
    Reload();
    Ppb(100);
    EXPECT_EQ(answers(17), (std::vector<int32_t>{50, 150, 250, 350, 450, 550, 650, 750, 850, 950,
                                                 1050, 1150, 1250, 1350, 1429, 1429, 1429}));
    // A limit of 0 holds the offset; a negative one goes straight to the target.
    Ppb(-34);
    Limit(0);
    EXPECT_EQ(answers(2), (std::vector<int32_t>{1429, 1429}));
    Limit(-1);
    EXPECT_EQ(answers(1), (std::vector<int32_t>{-435 - 50}));  // the drift and the error
}

TEST_F(Lfo, LimitAndSignFromOptions) {
    // No LOCAL_FREQ_CTRL: the algorithm stays enabled, the limit as sent.
    Reload();
    EXPECT_TRUE(m_ctrl.EnableAlgo());
    EXPECT_EQ(m_ctrl.FreqUpdateTimeoutMs(), 120000u);
    Limit(500);
    EXPECT_EQ(m_ctrl.LimitHz(), 500);
    m_options.SetValue("LOCAL_FREQ_CTRL", "enable_algo", "0");
    m_options.SetValue("LOCAL_FREQ_CTRL", "freq_update_timeout", "5000");
    Reload();
    Limit(500);
    EXPECT_EQ(m_ctrl.LimitHz(), -1);  // unlimited
    EXPECT_EQ(m_ctrl.FreqUpdateTimeoutMs(), 5000u);
    // The group gone: both keep what they had.
    m_options = Options();
    Reload();
    EXPECT_FALSE(m_ctrl.EnableAlgo());
    EXPECT_EQ(m_ctrl.FreqUpdateTimeoutMs(), 5000u);
    EXPECT_EQ(Availability(), 1);  // nothing to wait for
    // The inverted spectrum turns the target; a reload puts it back.
    m_options.SetValue("MODEM_PARAMETERS", "tx_specinv", "1");
    m_options.SetValue("MODEM_PARAMETERS", "tx_freq", "-5");
    Reload();
    EXPECT_EQ(m_ctrl.Sign(), -1);
    EXPECT_EQ(m_ctrl.TxFreq(), -5);
    Ppb(100);
    EXPECT_EQ(Offset(1500000000), -149);
    m_options.SetValue("MODEM_PARAMETERS", "tx_specinv", "0");
    Reload();
    EXPECT_EQ(m_ctrl.Sign(), 1);
    EXPECT_EQ(Offset(1500000000), 149);
}

TEST_F(Lfo, AvailabilityAfterReload) {
    Morvane::ManualClock clock;
    Morvane::SetClock(&clock);
    Reload();
    EXPECT_EQ(Availability(), 0);
    Ppb(3);
    EXPECT_EQ(Availability(), 1);
    EXPECT_EQ(m_ctrl.LastUpdateTick(), ::GetTickMs());
    Reload();
    EXPECT_EQ(Availability(), 0);
    EXPECT_EQ(m_ctrl.LastUpdateTick(), 0u);
    Morvane::SetClock(nullptr);
}

// Exactly two bytes of the algorithm's record and one of the availability's
// are written; the rest stays as the asker left it.
TEST_F(Lfo, AnswersFillSixteenBitsAndOneByte) {
    Reload();
    Ppb(3);
    std::vector<uint8_t> algo(4, 0xEE);
    ASSERT_TRUE(m_ctrl.HandleEvent(E_Event_ScpcGetLFOAlgo, algo.data()));
    uint16_t mode = 0;
    std::memcpy(&mode, algo.data(), sizeof mode);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(algo[2], 0xEE);
    EXPECT_EQ(algo[3], 0xEE);
    std::vector<uint8_t> available(4, 0xEE);
    ASSERT_TRUE(m_ctrl.HandleEvent(E_Event_ScpcGtLFOAvbility, available.data()));
    EXPECT_EQ(available, std::vector<uint8_t>({0x01, 0xEE, 0xEE, 0xEE}));
}

// The events through the board: the running offset asks the transmit
// controller for its frequency, the algorithm answers continuous, and a
// code of another device is refused.
class LfoBoard : public Morvane::Testing::ScpcBoard {
  protected:
    void SetUp() override {
        ScpcBoard::SetUp();
        BoardCtrl::SetDeviceCreator(DEV_TX_LFO, &Morvane::CreateScpcRtnLFODevice);
    }
};

TEST_F(LfoBoard, EventsAndTranscript) {
    Start(4, 133);
    Args::SignedWord ppb{100};
    ASSERT_TRUE(m_board->SendEvent(E_Event_ScpcDualClkPPB, DEV_TX_LFC, DEV_TX_LFO, &ppb));
    Answers().m_tx_freq = 1500000000;
    Args::SignedWord running{7};
    ASSERT_TRUE(
        m_board->SendEvent(E_Event_ScpcGetLocalFreqCrr, DEV_TX_TXCTRL, DEV_TX_LFO, &running));
    EXPECT_EQ(running.m_value, 149);
    Args::PaddedUShort algo{9, 0};
    ASSERT_TRUE(m_board->SendEvent(E_Event_ScpcGetLFOAlgo, DEV_TX_TXCTRL, DEV_TX_LFO, &algo));
    EXPECT_EQ(algo.m_value, 1u);
    Args::SignedWord limit{20};
    ASSERT_TRUE(m_board->SendEvent(E_Event_ScpcSetLFOlimit, DEV_TX_TXCTRL, DEV_TX_LFO, &limit));
    Args::LocalOffset offset{1500000000, 0};
    ASSERT_TRUE(
        m_board->SendEvent(E_Event_ScpcCalculteLocalOff, DEV_TX_TXCTRL, DEV_TX_LFO, &offset));
    EXPECT_EQ(offset.m_offset, 20);
    EXPECT_FALSE(m_board->SendEvent(E_Event_SetMgr, DEV_COMMON_EXT, DEV_TX_LFO, &ppb));

    m_session->SetDebugMode(true);
    EXPECT_EQ(Run("tx/lfo anything"),
              "Local Freq Offset Correction Applied: 20\r\n"
              "Running Freq Offset: 149\r\n"
              "Last FLL Update time: " +
                  std::to_string(::GetTickMs()) +
                  "\n"
                  "Current Time: " +
                  std::to_string(::GetTickMs()) +
                  "\n"
                  "Freq Offset Correction: Continuous\r\n"
                  "Local Freq Offset Correction Limit: 20\r\n");
}

// The algorithm goes through the facade in 16 bits and the availability in
// one byte: a wider read would see the algorithm as 1 << 16 and the
// availability as 1 << 24 on a big-endian board.
TEST_F(LfoBoard, TheFacadeReadsBothAnswersInTheirOwnWidths) {
    BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
    Start(4, 133);
    auto* device = dynamic_cast<Morvane::ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT));
    ASSERT_NE(device, nullptr);
    Morvane::ExtIntf* facade = device->Facade();
    ASSERT_NE(facade, nullptr);
    EXPECT_EQ(facade->GetLFOAlgo(), 1u);
    EXPECT_EQ(facade->ScpcGtLFOAvbility(), 0u);  // no clock error reported yet
    Args::SignedWord ppb{100};
    ASSERT_TRUE(m_board->SendEvent(E_Event_ScpcDualClkPPB, DEV_TX_LFC, DEV_TX_LFO, &ppb));
    EXPECT_EQ(facade->ScpcGtLFOAvbility(), 1u);
}

// Only an SCPC return has the device; on TDMA "tx/lfo" is the carrier
// group's.
TEST_F(LfoBoard, OnlyTheScpcReturnHasTheDevice) {
    m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "tdma");
    Start(4, 133);
    EXPECT_FALSE(m_board->DeviceExists(DEV_TX_LFO));
    bool found = false;
    Console::GlobalCommandTree().ForEach(
        [](const std::string& path, const Console::Command&, void* arg) {
            if (path == "tx/lfo") *static_cast<bool*>(arg) = true;
        },
        &found);
    EXPECT_FALSE(found);
}

}  // namespace
