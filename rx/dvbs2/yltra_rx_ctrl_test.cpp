#include "rx/dvbs2/yltra_rx_ctrl.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mobility/lock_lists.h"
#include "rx/rx_test_support.h"
#include "rx/yltra_rx_config.h"

namespace Morvane {
namespace {

using Testing::FieldWrite;
using Testing::RecordingFieldPort;
using Testing::RecordingWritable;
using Testing::RxBoard;
using Testing::TraceRecorder;
using State = Dvbs2RxCtrl::AcqState;

// Common root of the demodulator field paths. Both the values a test sets and the writes it looks
// up are matched by the full string, so names appended to it must be spelled exactly as the
// controller uses them.
const std::string kDemod = "/proc/fpga/dvbs2/demod/";

// One event a neighbour got: its code, its device and the byte or word it carried.
struct Sent {
    uint32_t m_code;
    uint32_t m_to;
    // Stays 0 for an event whose argument PathDevice::HandleEvent does not decode, so a 0 in an
    // expected entry may mean "not recorded" and not "zero was sent".
    uint32_t m_value;
    bool operator==(const Sent&) const = default;
};
// Lets gtest print readable entries when two logs differ. It must stay in the namespace of Sent,
// because gtest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Sent& sent) {
    return out << "{" << sent.m_code << ", " << sent.m_to << ", " << sent.m_value << "}";
}

// The path's other devices as the controller sees them.
struct Board {
    std::vector<Sent> m_log;
    uint8_t m_ncr = 0;
    // False makes the NCR query itself fail, which is different from an answered query that
    // reports no lock (m_ncr = 0).
    bool m_ncr_answers = true;
    uint8_t m_pointing = 0;
    uint32_t m_bb_count = 0;
    uint32_t m_lo_shortfall = 0;  // the tuner programs this much below the request
    uint32_t m_agc_dac = 0x4000;
    uint32_t m_crc8 = 0;
    uint32_t m_crc32 = 0;
    uint8_t m_detector = 0;
    EventArgs::Max2112TuneRequest m_tune;
    std::vector<EventArgs::AgcParams> m_agc_params;
    std::vector<uint32_t> m_pwm;
    // Adds the comparison result, 0 or 1, for each logged event, whichever device received it.
    size_t Count(uint32_t code) const {
        size_t n = 0;
        for (const Sent& sent : m_log) n += sent.m_code == code;
        return n;
    }
};

// A function-local static, because the devices are made through a plain function pointer that
// cannot carry a reference to the fixture. It outlives each test, and its contents would leak into
// the next one without the reset in SetUp.
Board& TheBoard() {
    static Board board;
    return board;
}

// Stands in for the neighbour devices of the controller. One class serves all of them; the log
// tells them apart by m_id.
class PathDevice : public Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        Board& b = TheBoard();
        // Returns before anything is logged and before the reply is filled in, so a refused query
        // leaves no entry in m_log and no value in the argument.
        if (event == E_Event_GetNCRLockStatus && !b.m_ncr_answers) return false;
        uint32_t value = 0;
        // The first switch extracts the payload for the log, the second answers or stores the
        // request. Arguments are cast by event code, so an event belongs in a case here just when
        // its argument really has that type; the others are logged with 0 and their argument is
        // not touched.
        switch (event) {
            case E_Event_SetEncFlag:
            case E_Event_SetCmnCtrlLwClkRte:
            case E_Event_SetAgcCtrlEnable:
            case E_Event_SetDACMode:
            case E_Event_SetEnable:
            case E_Event_ModemIsLocked:
            case E_Event_ModemIsUnlocked:
                value = static_cast<EventArgs::Byte*>(argument)->m_value;
                break;
            case E_Event_SetClockSymrate:
            case E_Event_SetExtPwrVolt1:
                value = static_cast<EventArgs::Word*>(argument)->m_value;
                break;
            default:
                break;
        }
        // Logged before the reply is made, so the log keeps the order in which the controller sent
        // its events, queries included.
        b.m_log.push_back({event, m_id, value});
        switch (event) {
            case E_Event_GetPointing:
                static_cast<EventArgs::PaddedByte*>(argument)->m_value = b.m_pointing;
                break;
            case E_Event_GetNCRLockStatus:
                static_cast<EventArgs::PaddedByte*>(argument)->m_value = b.m_ncr;
                break;
            case E_Event_GetHestralBBPktsRx:
                static_cast<EventArgs::Word*>(argument)->m_value = b.m_bb_count;
                break;
            case E_Event_GetRxPwrDetectType:
                static_cast<EventArgs::PaddedByte*>(argument)->m_value = b.m_detector;
                break;
            case E_Event_ProgramTuner: {
                auto* request = static_cast<EventArgs::Max2112TuneRequest*>(argument);
                // Copied before the reply is written, so m_tune holds the request as the
                // controller sent it.
                b.m_tune = *request;
                // Plays a synthesiser that cannot hit the requested frequency exactly. With a
                // shortfall of 6, a request for 1195500000 Hz reports 1195499994 Hz, and the
                // controller has 6 Hz to account for.
                request->m_programmed_frequency = request->m_frequency - b.m_lo_shortfall;
                break;
            }
            case E_Event_SetAGCParams:
                b.m_agc_params.push_back(*static_cast<EventArgs::AgcParams*>(argument));
                break;
            case E_Event_SetExtPwrVolt1:
                // Keeps the values of the first voltage output; the second one shows up just as an
                // event in m_log.
                b.m_pwm.push_back(value);
                break;
            case E_Event_GetDemodAgcDacData:
                static_cast<EventArgs::Word*>(argument)->m_value = b.m_agc_dac;
                break;
            case E_Event_GetHsrlCrcErrCnt: {
                auto* crc = static_cast<EventArgs::CrcErrCount*>(argument);
                crc->m_crc8 = b.m_crc8;
                crc->m_crc32 = b.m_crc32;
                break;
            }
            default:
                break;
        }
        return true;
    }
};

Device* CreatePath(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new PathDevice(owner, id, family);
}

// Records each lock-list call in order, so a test can check both the value and that a change was
// announced once.
struct ListenerLog {
    void OnDemod(bool state) { m_demod.push_back(state); }
    void OnNetwork(bool state) { m_network.push_back(state); }
    std::vector<bool> m_demod, m_network;
};

// The time the controller sees, in milliseconds. It moves just when a test changes it, which makes
// the 60-second limits exact and the tests fast.
uint32_t g_now = 0;
uint32_t DrivenClock() { return g_now; }

// Gives each test a started board with the Yltra controller in the RX1 slot, at 5 Msym/s and 1200
// MHz, and empty logs. Set stores an option, Reload applies it, Field sets what the demodulator
// reports, and Tick runs acquisition checks.
class YltraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes before the board is built, so that events sent while the devices start find fresh
        // replies.
        TheBoard() = Board();
        DemodLockList().Reset();
        NetworkLockList().Reset();
        m_board = std::make_unique<RxBoard>(1, false);
        // Fills every slot with the recording device first; the next statement then replaces the
        // one slot under test. The creators must be in place before Start, and swapping the two
        // steps would overwrite the real receive device.
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &CreatePath);
        BoardCtrl::SetDeviceCreator(DEV_RX1_RXCTRL, &CreateRxDevice);
        // Family slot 1 gets the Yltra factories. Ctrl() depends on this, since it casts the
        // control object without a check.
        RxDevice::SetFamilySlot(1, &CreateYltraRxCtrl, &CreateYltraRxConfig);
        ASSERT_TRUE(m_board->Start());
        DemodLockList().Push(
            new MemberCallback1<ListenerLog, bool>(&m_listeners, &ListenerLog::OnDemod));
        NetworkLockList().Push(
            new MemberCallback1<ListenerLog, bool>(&m_listeners, &ListenerLog::OnNetwork));
        g_now = 1000;
        // Replaces the clock before the first Reload and the first tick, so the BB-count watch and
        // the time stamps start from the driven value of 1000 ms.
        Ctrl().m_clock = &DrivenClock;
        Set("MODEM_PARAMETERS", "rx_symrate", "5000000");
        Set("MODEM_PARAMETERS", "rx_freq", "1200000000");
        Reload();
    }
    void TearDown() override {
        m_board.reset();
        // The callbacks in both lists point into m_listeners, a member of this fixture, so they
        // must be gone before the fixture is destroyed.
        DemodLockList().Reset();
        NetworkLockList().Reset();
        ConsoleClearCommands();
    }
    // Looks the controller up afresh on each call, so no pointer is kept past the board's life.
    // The static_cast is valid because SetUp installed CreateYltraRxCtrl for this device.
    YltraDvbs2RxCtrl& Ctrl() {
        return *static_cast<YltraDvbs2RxCtrl*>(
            m_board->m_board->GetDevice(DEV_RX1_RXCTRL)->Control());
    }
    void Set(const char* group, const char* key, const char* value) {
        m_board->m_options.GetGroup(group, true)->SetValue(key, value);
    }
    // Applies the stored options, then drops the events, AGC parameters and field writes that the
    // reload caused, so a test sees just what follows. m_pwm and m_tune are not cleared. A failed
    // assertion here leaves this helper, not the calling test.
    void Reload() {
        ASSERT_TRUE(m_board->m_board->GetDevice(DEV_RX1_RXCTRL)->Reload(&m_board->m_options));
        TheBoard().m_log.clear();
        TheBoard().m_agc_params.clear();
        m_port.Take();
    }
    // One pass is one acquisition check. Ticks do not advance g_now, so limits counted in checks
    // and limits measured in time can be tested apart.
    void Tick(int times = 1) {
        for (int i = 0; i < times; ++i)
            m_board->Send(E_Event_CheckAcqStatus, DEV_RX1_RXCTRL, nullptr);
    }
    void Field(const std::string& name, uint32_t value) {
        m_port.Write((kDemod + name).c_str(), value);
    }
    // The last value written to each field.
    std::map<std::string, uint32_t> Written() {
        std::map<std::string, uint32_t> last;
        // Writes are visited in order and later ones overwrite earlier ones. Indexing the returned
        // map with a path that was not written yields 0.
        for (const FieldWrite& write : m_port.Take()) last[write.m_path] = write.m_value;
        return last;
    }
    // Out of reset, the frame in sync: the state machine runs.
    void Outbound(bool frame) {
        Field("globalCrtl/swReset", 0);
        // The trailing comma is part of the field's name and must be kept; the tests use the same
        // spelling wherever they set the frame lock.
        Field("globalStat/plFrameInSync,", frame ? 1 : 0);
    }
    // Ticks from whatever state the controller is in until it waits for the NCR, with 10 checks as
    // the limit, then grants the NCR and ticks once more. It leaves m_ncr at 1. The loop tests the
    // state before each tick, so it stops on NCR_WAIT_LOCK even when the NCR was already granted.
    void ToNcrLock() {
        Outbound(true);
        for (int i = 0; i < 10 && Ctrl().m_acq_state != State::NCR_WAIT_LOCK; ++i) Tick();
        ASSERT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
        TheBoard().m_ncr = 1;
        Tick();
        ASSERT_EQ(Ctrl().m_acq_state, State::NCR_LOCK);
    }

    RecordingFieldPort m_port;
    Testing::RecordedWaits m_waits;
    ListenerLog m_listeners;
    std::unique_ptr<RxBoard> m_board;
};

// The two rates sit on either side of the sample-clock choice: 1406250 sym/s still takes the low
// clock, one symbol per second more takes the high one. Each case checks the complete event
// sequence, the order of key field writes and the derived register values.
TEST_F(YltraTest, InitReceiverAtTheSampleClockCutOff) {
    struct Case {
        uint32_t rate;
        uint32_t low_clock;
        uint32_t n;
        uint32_t cic;
        uint32_t filter;
        uint32_t sample_rate;
        uint32_t sweep;
        uint32_t ground_delay;
    } cases[] = {
        {1406250, 1, 3, 14, 0, 2796202, 266548020, 2247422},
        {1406251, 0, 4, 18, 1, 5242876, 267932140, 2247420},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Set("MODEM_PARAMETERS", "rx_symrate", std::to_string(c.rate).c_str());
        Reload();
        Ctrl().InitReceiver();
        // The whole log is compared, so an extra, missing or reordered event fails. The sequence
        // sets clocks before tuning, and each AGC block is disabled, given its parameters and
        // enabled again. Queries made during Reload are absent because Reload clears the log.
        const std::vector<Sent> expected = {
            {E_Event_SetEncFlag, DEV_RX1_CRYPT, 0},
            {E_Event_SetCmnCtrlLwClkRte, DEV_RX1_EXPBRD, c.low_clock},
            {E_Event_SetClockSymrate, DEV_RX1_PLL, c.rate},
            {E_Event_ResetModemLogic, DEV_RX1_PLL, 0},
            {E_Event_SetAgcCtrlEnable, DEV_RX1_EXPBRD, 1},
            {E_Event_ProgramTuner, DEV_RX1_SYNTH, 0},
            {E_Event_LoadHestral, DEV_RX1_HESTRAL, 0},
            {E_Event_SetDACMode, DEV_RX1_AGCFE, 0},
            {E_Event_SetEnable, DEV_RX1_AGCFE, 0},
            {E_Event_SetAGCParams, DEV_RX1_AGCFE, 0},
            {E_Event_SetEnable, DEV_RX1_AGCFE, 1},
            {E_Event_SetEnable, DEV_RX1_AGC, 0},
            {E_Event_SetAGCParams, DEV_RX1_AGC, 0},
            {E_Event_SetEnable, DEV_RX1_AGC, 1},
        };
        EXPECT_EQ(TheBoard().m_log, expected);
        ASSERT_EQ(TheBoard().m_agc_params.size(), 2u);
        // Index 0 is the front-end AGC and index 1 the receive AGC, following the order of the two
        // SetAGCParams events in the expected log.
        const EventArgs::AgcParams& front = TheBoard().m_agc_params[0];
        EXPECT_EQ(front.m_loop_gain, 4u);
        EXPECT_EQ(front.m_magnitude_threshold, 150u);  // model 104, no detector
        EXPECT_EQ(front.m_atten_min, 0x6400u);
        EXPECT_EQ(front.m_atten_max, 0xDC00u);
        const EventArgs::AgcParams& receive = TheBoard().m_agc_params[1];
        EXPECT_EQ(receive.m_gain_init, 0x8000u);
        EXPECT_EQ(receive.m_loop_gain, 11u);
        EXPECT_EQ(receive.m_magnitude_threshold, 0x380u);

        const std::vector<FieldWrite> writes = m_port.Take();
        ASSERT_FALSE(writes.empty());
        // Held in reset first; the modcod mask last, after the tuning's NCO word.
        EXPECT_EQ(writes.front(), (FieldWrite{kDemod + "globalCrtl/swReset", 1}));
        // The top mask byte has four bits in use: 3 x 8 + 4 = 28 modcods, the same set the demod
        // page prints as 0xfffffff.
        EXPECT_EQ(writes.back(), (FieldWrite{kDemod + "modCodMask31_24", 0x0F}));
        std::map<std::string, uint32_t> last;
        std::vector<std::string> order;
        for (const FieldWrite& write : writes) {
            last[write.m_path] = write.m_value;
            order.push_back(write.m_path);
        }
        // Gives the position of the first write to a field. A field that is absent gets
        // order.size(), which is larger than any real position.
        auto at = [&](const std::string& name) {
            return std::find(order.begin(), order.end(), kDemod + name) - order.begin();
        };
        EXPECT_LT(at("rifXgc/forceInRange"), at("cr/sweepStartFreq"));
        EXPECT_LT(at("tr/sampleRate"), at("dec/FilterMode"));
        EXPECT_LT(at("softReset"), at("rif_ifBCoarseFreqOffset"));
        EXPECT_EQ(last[kDemod + "dec/log2Factor"], c.n);
        EXPECT_EQ(last[kDemod + "dec/cicShift"], c.cic);
        EXPECT_EQ(last[kDemod + "dec/FilterMode"], c.filter);
        // The expected words fit sample clock / 2^n / symbol rate, scaled by 2^19. At 1406251
        // sym/s: 225 MHz / 16 / 1406251 is just under 10, and times 524288 gives 5242876. At
        // 1406250 sym/s with the low clock: 60 MHz / 8 / 1406250 = 5.333, which gives 2796202.
        EXPECT_EQ(last[kDemod + "tr/sampleRate"], c.sample_rate);
        // The sweep starts below the carrier, as a negative 28-bit word. 266548020 - 2^28 =
        // -1887436, which at 60 MHz is about -421875 Hz, or -0.3 times the symbol rate. The second
        // case has the same offset in hertz but a smaller word, -503316, because its clock is 225
        // MHz.
        EXPECT_EQ(last[kDemod + "cr/sweepStartFreq"], c.sweep);
        EXPECT_EQ(last[kDemod + "rifXgc/forceInRange"], 1u);
        EXPECT_EQ(last[kDemod + "rifXgc/mode"], 3u);
        EXPECT_EQ(last[kDemod + "cnirWinSize"], 511u);
        EXPECT_EQ(last[kDemod + "softReset"], 1u);
        // K = 50 below 2 Msym/s.
        EXPECT_EQ(last[kDemod + "cr/pllK1qpksEna"], 10u);
        EXPECT_EQ(last[kDemod + "cr/pllK18pksEna"], 10u);
        EXPECT_EQ(last[kDemod + "cr/pllK116apksEna"], 8u);
        EXPECT_EQ(last[kDemod + "cr/pllK132apksEna"], 14u);
        EXPECT_EQ(last[kDemod + "cr/pllK1qpksDis"], 81u);
        EXPECT_EQ(last[kDemod + "cr/pllK116apksDis"], 8u);
        EXPECT_EQ(last[kDemod + "cr/pllK132apksDis"], 38u);
        EXPECT_EQ(last[kDemod + "modCodMask07_00"], 0xFFu);
        EXPECT_EQ(Ctrl().GetGroundDelay(), c.ground_delay);
        EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_SEARCH);
        // The log would otherwise still hold this case's events during the next Reload, which
        // clears it again.
        TheBoard().m_log.clear();
    }
}

// Covers the branches the previous test leaves out: loop gains for a faster rate, the demodulator
// AGC switched off, ACM and encryption on. The rate is the 5 Msym/s from SetUp.
TEST_F(YltraTest, LoopGainsAboveTwoMegasymbolsAndTheAgcOffPath) {
    Set("DVBS2", "demod_agc", "0");
    Set("DVBS2", "mode", "acm");
    Set("TRANSEC", "enc_flag", "1");
    Reload();
    Ctrl().InitReceiver();
    EXPECT_EQ(TheBoard().m_log[0], (Sent{E_Event_SetEncFlag, DEV_RX1_CRYPT, 1}));
    // With the AGC off one extra event comes first: the DAC is written and then the loop is
    // disabled. The 0 here is the log's default, since PathDevice does not decode this event, so
    // the entry proves the order and not the DAC value.
    EXPECT_EQ(TheBoard().m_log[4], (Sent{E_Event_SetDemodAgcDacData, DEV_RX1_EXPBRD, 0}));
    EXPECT_EQ(TheBoard().m_log[5], (Sent{E_Event_SetAgcCtrlEnable, DEV_RX1_EXPBRD, 0}));
    auto last = Written();
    EXPECT_EQ(last[kDemod + "rifXgc/enable"], 0u);
    EXPECT_EQ(last[kDemod + "rifXgc/mode"], 0u);
    EXPECT_EQ(last[kDemod + "cr/pllK1qpksEna"], 6u);
    EXPECT_EQ(last[kDemod + "cr/pllK132apksEna"], 4u);
    EXPECT_EQ(last[kDemod + "cr/pllK1qpksDis"], 23u);
    EXPECT_EQ(last[kDemod + "cr/pllK132apksDis"], 11u);
    // 225 MHz / 8 / 5 Msym/s = 5.625, and 5.625 x 2^19 = 2949120.
    EXPECT_EQ(last[kDemod + "tr/sampleRate"], 2949120u);
    EXPECT_EQ(last[kDemod + "modCodMask07_00"], 0u);  // ACM starts with no modcod
    EXPECT_EQ(Ctrl().GetGroundDelay(), 632311u);
}

// 1125 MHz is exactly 10 x 112.5 MHz. Both rates are far above 1406250 sym/s, where the rate alone
// would choose the high clock, so a low clock in the log can just come from the spur rule. That
// rule holds up to and including 7500000 sym/s.
TEST_F(YltraTest, Model129AvoidsTheSpurAtTheHarmonic) {
    m_board->m_queries.m_model = 129;
    Set("MODEM_PARAMETERS", "rx_freq", "1125000000");
    struct Case {
        const char* rate;
        uint32_t low_clock;
    } cases[] = {{"7500000", 1}, {"7500001", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Set("MODEM_PARAMETERS", "rx_symrate", c.rate);
        Reload();
        Ctrl().InitReceiver();
        EXPECT_EQ(TheBoard().m_log[1],
                  (Sent{E_Event_SetCmnCtrlLwClkRte, DEV_RX1_EXPBRD, c.low_clock}));
        TheBoard().m_log.clear();
    }
    // Away from every harmonic the clock follows the rate.
    Set("MODEM_PARAMETERS", "rx_freq", "1300000000");
    // Returns to the rate that took the low clock above, so the frequency is the one thing that
    // differs. 1300 MHz lies between 11 x 112.5 = 1237.5 MHz and 12 x 112.5 = 1350 MHz, at least
    // 50 MHz from either.
    Set("MODEM_PARAMETERS", "rx_symrate", "7500000");
    Reload();
    Ctrl().InitReceiver();
    EXPECT_EQ(TheBoard().m_log[1], (Sent{E_Event_SetCmnCtrlLwClkRte, DEV_RX1_EXPBRD, 0}));
}

// The model and the detector type are changed before Reload, which is when the defaults are
// chosen. Model 133 has no defaults: all three values become 0 and each one is reported by its own
// warning.
TEST_F(YltraTest, FrontEndAgcDefaultsByModel) {
    struct Case {
        int model;
        uint8_t detector;
        uint32_t threshold, minimum, maximum;
        bool warned;
    } cases[] = {
        {104, 0, 150, 0x6400, 0xDC00, false},
        {105, 1, 168, 0x6400, 0xE000, false},
        {129, 1, 216, 0x6400, 0xE000, false},
        {132, 0, 254, 0x6400, 0xE000, false},
        {133, 0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Created anew for each case, so that a warning belongs to the model being tested.
        TraceRecorder trace;
        m_board->m_queries.m_model = c.model;
        TheBoard().m_detector = c.detector;
        Reload();
        EXPECT_EQ(Ctrl().m_frontend_gain_threshold, c.threshold);
        EXPECT_EQ(Ctrl().m_frontend_gain_min, c.minimum);
        EXPECT_EQ(Ctrl().m_frontend_gain_max, c.maximum);
        const std::string number = std::to_string(c.model) + "\n";
        EXPECT_EQ(
            TraceRecorder::Has(0, "Warning: FE AGC Threshold = 0x00 for Model Number = " + number),
            c.warned);
        EXPECT_EQ(TraceRecorder::Has(0, "Warning: FE AGC Min = 0x00 for Model Number = " + number),
                  c.warned);
        EXPECT_EQ(TraceRecorder::Has(0, "Warning: FE AGC Max = 0x00 for Model Number = " + number),
                  c.warned);
        EXPECT_TRUE(TraceRecorder::Has(0, "rx_digital_agc_gain = -1\n"));
    }
    // A configured value replaces the default.
    Set("MODEM_PARAMETERS", "rx_frontend_gain_thresh", "99");
    // The model is still 133, whose default is 0, so 99 can come from nowhere but the option.
    Reload();
    EXPECT_EQ(Ctrl().m_frontend_gain_threshold, 99u);
}

// Each row sets all its options, so nothing carries over from the row before. The rows cover the
// NCO offset, the low-pass floor of 4 MHz, the configured bandwidth and the step away from a
// harmonic. That step needs a symbol rate strictly above the cut-off rate and a carrier within 250
// kHz of the harmonic, that distance included.
TEST_F(YltraTest, TuningBandwidthNcoAndHarmonicStep) {
    struct Case {
        const char* name;
        const char* rolloff;
        const char* rate;
        const char* lpf;
        const char* cutoff_rate;  // the harmonic correction's
        uint32_t rx_frequency;
        uint32_t lo;
        uint32_t bandwidth;
        uint32_t nco_word;
    } cases[] = {
        // A roll-off of 0.1 or less keeps the NCO at DC and rounds up to whole MHz.
        {"roll-off 0.05", "0.05", "5000000", "0", "30000000", 1200000000, 1200000000, 5000000, 0},
        // The guard-band offset: 2 MHz plus half the rate.
        {"roll-off 0.20", "0.20", "5000000", "0", "30000000", 1200000000, 1195500000, 8750000,
         5368716},
        {"floor", "0.05", "1000000", "0", "30000000", 1200000000, 1200000000, 4000000, 0},
        {"override raised", "0.20", "5000000", "1000000", "30000000", 1200000000, 1195500000,
         4000000, 5368716},
        {"override", "0.20", "5000000", "6000000", "30000000", 1200000000, 1195500000, 6000000,
         5368716},
        // 9 x 112.5 MHz = 1012.5 MHz: the LO steps 500 kHz down.
        {"harmonic", "0.05", "5000000", "0", "1000000", 1012600000, 1012100000, 5000000, 0},
        {"harmonic edge", "0.05", "5000000", "0", "1000000", 1012750000, 1012250000, 5000000, 0},
        {"past the harmonic", "0.05", "5000000", "0", "1000000", 1012750001, 1012750001, 5000000,
         0},
        {"rate at the cut-off", "0.05", "5000000", "0", "5000000", 1012600000, 1012600000, 5000000,
         0},
    };
    // Gives each tuning an error of 6 Hz. In the offset rows it goes into the NCO word: 2 MHz +
    // 2.5 MHz + 6 Hz = 4500006 Hz, and 4500006 x 2^28 / 225 MHz = 5368716. Without the error the
    // word would be 5368709. The rows with roll-off 0.05 expect 0 regardless.
    TheBoard().m_lo_shortfall = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set("DVBS2", "rc_roll_off", c.rolloff);
        Set("MODEM_PARAMETERS", "rx_symrate", c.rate);
        Set("MODEM_PARAMETERS", "lpf_cutoff", c.lpf);
        Set("MODEM_PARAMETERS", "rx_cutoff_sym_rate", c.cutoff_rate);
        Set("MODEM_PARAMETERS", "rx_freq", std::to_string(c.rx_frequency).c_str());
        Reload();
        // Starts after Reload, so the single "Freq = " line counted below comes from the tuning
        // call itself.
        TraceRecorder trace;
        Ctrl().TuneToRxFrequency();
        EXPECT_EQ(TheBoard().m_tune.m_frequency, c.lo);
        EXPECT_EQ(TheBoard().m_tune.m_bandwidth, c.bandwidth);
        EXPECT_EQ(Ctrl().m_lo_error, 6);
        EXPECT_EQ(Written()[kDemod + "rif_ifBCoarseFreqOffset"], c.nco_word);
        EXPECT_EQ(TraceRecorder::Count("Freq = "), 1u);
    }
    // Above 30 Msym/s the NCO is centred whatever the roll-off.
    Set("DVBS2", "rc_roll_off", "0.20");
    // With roll-off 0.20 a lower rate would be offset by 2 MHz plus half the rate, here 17.5 MHz.
    // Above kCentredRate the LO stays on the carrier. 1200 MHz is 37.5 MHz from the nearest
    // harmonic, so no step interferes.
    Set("MODEM_PARAMETERS", "rx_symrate", "31000000");
    Set("MODEM_PARAMETERS", "rx_freq", "1200000000");
    Reload();
    Ctrl().TuneToRxFrequency();
    EXPECT_EQ(TheBoard().m_tune.m_frequency, 1200000000u);
    EXPECT_EQ(Written()[kDemod + "rif_ifBCoarseFreqOffset"], 0u);
}

// The offset is the status word minus the NCO word, both signed 28-bit, times 225 MHz / 2^28,
// truncated toward zero. Status 65536 with NCO -65536 gives 131072, hence 109863 Hz; equal words
// give 0. Without sign extension, 0x0FFF0000 would read as a large positive offset.
TEST_F(YltraTest, CarrierOffsetSignExtendsTheTwentyEightBitWords) {
    struct Case {
        uint32_t status;
        uint32_t nco;
        int32_t offset;
    } cases[] = {
        {0x0FFF0000, 0, -54931},  // -65536
        {0x00010000, 0, 54931},      {0x00010000, 0x0FFF0000, 109863},
        {0x0FFFFFFF, 0x0FFFFFFF, 0}, {0x08000000, 0, -112500000},  // the most negative word: -2^27
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Field("rif_ifBCoarseFreqStatus", c.status);
        Field("rif_ifBCoarseFreqOffset", c.nco);
        EXPECT_EQ(Ctrl().GetCarrierOffset(), c.offset);
    }
}

// Zero is refused on both routes, the event and the reloaded option, before the clock is
// programmed. The last part proves that the controller still accepts a valid rate afterwards.
TEST_F(YltraTest, AZeroSymbolRateKeepsThePreviousRate) {
    TraceRecorder trace;
    EventArgs::Word zero{0};
    m_board->Send(E_Event_RxSetSymbolRate, DEV_RX1_RXCTRL, &zero);
    EXPECT_EQ(Ctrl().m_symbol_rate, 5000000u);
    EXPECT_TRUE(TraceRecorder::Has(0, "Symbol rate 0 refused, keeping 5000000 sym/s\n"));
    EXPECT_EQ(TheBoard().Count(E_Event_SetClockSymrate), 0u);

    Set("MODEM_PARAMETERS", "rx_symrate", "0");
    Reload();
    EXPECT_EQ(Ctrl().m_symbol_rate, 5000000u);
    EventArgs::Word rate{2000000};
    m_board->Send(E_Event_RxSetSymbolRate, DEV_RX1_RXCTRL, &rate);
    EXPECT_EQ(Ctrl().m_symbol_rate, 2000000u);
    // Reload emptied the log, so this one event belongs to the accepted rate and the controller is
    // not left stopped after it.
    EXPECT_EQ(TheBoard().Count(E_Event_SetClockSymrate), 1u);
    EXPECT_FALSE(Ctrl().m_stopped);
}

// Follows one controller through a full cycle, and the later steps depend on the state the earlier
// ones left. Order matters: the lists of listener calls grow throughout and are compared as a
// whole each time.
TEST_F(YltraTest, AcquiresToNcrLockAndLosesItAgain) {
    TraceRecorder trace;
    // In reset nothing runs.
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_SEARCH);
    Outbound(false);
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_WAIT_LOCK);
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_WAIT_LOCK);
    TheBoard().m_bb_count = 7;
    Field("globalStat/plFrameInSync,", 1);
    // Known starting gains for the change at lock. Tracking takes half of the first, 253 / 2 =
    // 126, and a quarter of the second, 80 / 4 = 20.
    Field("tr/loopK1Coef", 253);
    Field("tr/loopK2Coef", 80);
    // Drops what was recorded so far, so Written() below shows the values written by the tick that
    // finds the lock.
    m_port.Take();
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
    EXPECT_TRUE(TraceRecorder::Has(3, "Modem Demod is locked - DEMOD_WAIT_LOCK\n"));
    auto tracking = Written();
    EXPECT_EQ(tracking[kDemod + "tr/loopK1Coef"], 126u);
    EXPECT_EQ(tracking[kDemod + "tr/loopK2Coef"], 20u);
    EXPECT_EQ(tracking[kDemod + "rifXgc/loopGain"], 10u);
    EXPECT_EQ(Ctrl().m_bb_count, 7u);
    EXPECT_EQ(m_listeners.m_demod, (std::vector<bool>{true}));

    Tick();
    EXPECT_TRUE(TraceRecorder::Has(4, "CheckAcqStatus::NCR_WAIT_LOCK - NCR[0] \n"));
    TheBoard().m_ncr = 1;
    // 30004 ms after the lock at 1000 ms, below the 60000 ms limit of the BB-count watch. The
    // count stays at 7, so a later time could cause a kick before the NCR lock is seen.
    g_now = 31004;  // 00:00:31.004, within a minute of the BB count's change
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_LOCK);
    EXPECT_TRUE(TraceRecorder::Has(3, "[00:00:31:004] "));
    EXPECT_TRUE(TraceRecorder::Has(3, "Modem NCR & Frame are locked\n"));
    EXPECT_EQ(TheBoard().Count(E_Event_ModemIsLocked), 1u);
    EXPECT_EQ(m_listeners.m_network, (std::vector<bool>{true}));
    // Further checks in NCR_LOCK must not announce the lock again.
    Tick(3);
    EXPECT_EQ(TheBoard().Count(E_Event_ModemIsLocked), 1u);

    // The NCR goes: back to waiting for it, the network listeners told once.
    TheBoard().m_ncr = 0;
    // Taken as a baseline because unlock events may already have been sent on the way to the lock;
    // the test asks for exactly one more.
    const size_t unlocked = TheBoard().Count(E_Event_ModemIsUnlocked);
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
    EXPECT_TRUE(TraceRecorder::Has(3, "Modem NCR[0] \n"));
    EXPECT_EQ(Ctrl().m_ncr_lost_count, 1u);
    EXPECT_EQ(TheBoard().Count(E_Event_ModemIsUnlocked), unlocked + 1);
    EXPECT_EQ(m_listeners.m_network, (std::vector<bool>{true, false}));
    TheBoard().m_ncr = 1;
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_LOCK);
    EXPECT_EQ(m_listeners.m_network, (std::vector<bool>{true, false, true}));

    // The frame goes: back to acquisition with the acquisition loops.
    Field("globalStat/plFrameInSync,", 0);
    m_port.Take();
    Tick();
    // A lost frame goes straight back to waiting for lock without passing DEMOD_INIT, and the
    // timing gain returns from 126 to its acquisition value of 253. Both listener lists hear of
    // it, since the network lock falls with the demodulator.
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_WAIT_LOCK);
    EXPECT_TRUE(TraceRecorder::Has(3, "Modem Demod is unlocked - NCR_LOCK\n"));
    EXPECT_EQ(Written()[kDemod + "tr/loopK1Coef"], 253u);
    EXPECT_FALSE(Ctrl().m_network_lock);
    EXPECT_EQ(m_listeners.m_demod, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_listeners.m_network, (std::vector<bool>{true, false, true, false}));

    // Held in reset with the network lock: NO_FSM.
    ToNcrLock();
    // Reset is asserted while the controller holds a network lock. The state machine does not run
    // then, so the locks have to be dropped by a separate path, which counts the unlock once.
    Field("globalCrtl/swReset", 1);
    const uint32_t unlocks = Ctrl().m_demod_unlock_count;
    Tick();
    EXPECT_TRUE(TraceRecorder::Has(3, "Modem Demod is unlocked - NO_FSM\n"));
    EXPECT_EQ(Ctrl().m_demod_unlock_count, unlocks + 1);
    EXPECT_FALSE(Ctrl().m_network_lock);
}

// Three kicks in sequence on one controller, each for a different reason: no demodulator lock, no
// NCR in the allowed checks, and a frozen BB-frame count. m_demod_kick_count is not reset in
// between, so it must read 1, 2 and 3.
TEST_F(YltraTest, EachKickAddsOne) {
    TraceRecorder trace;
    Outbound(false);
    Tick();  // to DEMOD_WAIT_LOCK
    // Ten seconds without lock: the pass whose counter passed 40 kicks.
    int passes = 0;
    // The limit of 100 ends the loop if no kick comes, and the pass count below then fails the
    // test instead of hanging it.
    while (Ctrl().m_acq_state == State::DEMOD_WAIT_LOCK && passes < 100) {
        Tick();
        ++passes;
    }
    EXPECT_EQ(passes, 42);
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_INIT);
    EXPECT_EQ(Ctrl().m_demod_kick_count, 1u);
    EXPECT_TRUE(
        TraceRecorder::Has(4, "CheckAcqStatus::DEMOD_WAIT_LOCK - Kick Demod after 10 seconds\n"));
    TheBoard().m_log.clear();
    // One check in DEMOD_INIT is enough to program the clock again, release the reset and go back
    // to searching.
    Tick();  // DEMOD_INIT reprograms and releases the reset
    EXPECT_EQ(TheBoard().Count(E_Event_SetClockSymrate), 1u);
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_SEARCH);
    EXPECT_EQ(Written()[kDemod + "globalCrtl/swReset"], 0u);

    // NCR kick time-out, BB-packet kick off: 240 checks by default.
    Set("DVBS2", "enable_demod_kick_no_bb_packet", "0");
    // With the BB-packet kick off, the number of checks decides. g_now does not move during this
    // loop, so the kick cannot come from elapsed time. 240 checks for the 60 seconds of the
    // message make 250 ms a check, the same pace as 40 checks for 10 seconds.
    Reload();
    Outbound(true);
    Tick(2);
    ASSERT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
    passes = 0;
    while (Ctrl().m_acq_state == State::NCR_WAIT_LOCK && passes < 300) {
        Tick();
        ++passes;
    }
    EXPECT_EQ(passes, 240);
    EXPECT_EQ(Ctrl().m_demod_kick_count, 2u);
    EXPECT_TRUE(TraceRecorder::Has(4, "Demod Kicked - After 60 seconds\n"));

    // BB-packet kick on (the default): a count frozen for 60 s kicks once.
    Tick();  // DEMOD_INIT clears the demodulator lock
    // With the option on, time decides instead. The clock is moved to 1 ms short of kBbFreezeMs,
    // which must not kick yet.
    Set("DVBS2", "enable_demod_kick_no_bb_packet", "1");
    Reload();
    Outbound(true);
    Tick(2);
    ASSERT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
    g_now += 59999;
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
    // The change from 0 to 1 is seen by the next tick, which restarts the 60 seconds at that
    // moment.
    TheBoard().m_bb_count = 1;  // a moving count restarts the watch
    Tick();
    g_now += 59999;
    // The same value again, so the count is frozen from here on. 59999 ms after the restart
    // nothing happens; the extra millisecond below reaches 60000 and kicks.
    TheBoard().m_bb_count = 1;
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
    g_now += 1;
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_INIT);
    EXPECT_EQ(Ctrl().m_demod_kick_count, 3u);
    EXPECT_TRUE(TraceRecorder::Has(4, "Demod Kicked - BBFrame packet count froze\n"));
}

// The output runs from 0x800 at 0 dB to full scale at 20 dB. It is 2048 + SNR x 2048 / 2000, so
// 1000 gives 2048 + 1024 = 3072 and 1 gives 2049. 2000 would give 4096 and is capped at 0xFFF; a
// negative SNR is held at 0x800.
TEST_F(YltraTest, PointingVoltageFollowsTheSnr) {
    struct Case {
        int32_t average_snr;  // hundredths of a dB
        uint32_t volts;
    } cases[] = {
        {2000, 0xFFF}, {3500, 0xFFF}, {0, 0x800}, {-10000, 0x800}, {1000, 3072}, {1, 2049},
    };
    ToNcrLock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.average_snr);
        Ctrl().m_average_snr = c.average_snr;
        TheBoard().m_pwm.clear();
        Tick();
        EXPECT_EQ(TheBoard().m_pwm, (std::vector<uint32_t>{c.volts}));
        // Volt2 is compared by the number of events, because PathDevice does not record its value.
        EXPECT_EQ(TheBoard().Count(E_Event_SetExtPwrVolt2),
                  TheBoard().Count(E_Event_SetExtPwrVolt1));
    }
    // Pointing by the console leaves the voltage alone; no network lock gives 0.
    TheBoard().m_pointing = 1;
    TheBoard().m_pwm.clear();
    Tick();
    EXPECT_TRUE(TheBoard().m_pwm.empty());
    TheBoard().m_pointing = 0;
    Field("globalStat/plFrameInSync,", 0);
    Tick();
    // Without a network lock the output is 0, below the 0x800 that a locked receiver gives for its
    // worst SNR.
    EXPECT_EQ(TheBoard().m_pwm, (std::vector<uint32_t>{0}));
}

// m_ncr is still 1 from ToNcrLock, so the fall back to waiting can just be caused by the query
// failing.
TEST_F(YltraTest, AFailedNcrQueryCountsAsUnlocked) {
    ToNcrLock();
    TheBoard().m_ncr_answers = false;
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
    EXPECT_FALSE(Ctrl().IsNcrLocked());
}

// Builds the expected page around the lines that vary. The fixed lines follow from the field
// values and CRC counts set at the top of the next test, so the two must be changed together.
std::string DemodPage(const char* pl_line, const char* power_line, const char* ncr,
                      const char* demod) {
    return std::string("NCR State:\t\t") + ncr + "\n" + "Demod State:\t\t" + demod + "\n" +
           "Demod Unlock Count:\t3\n"
           "External Gain Control: \tin range\n"
           "Baseband Gain Control: \tout of range\n"
           "Symbol Timing:  \tlocked\n" +
           pl_line +
           "Active ModCods:\t\t0xfffffff\n"
           "Carrier Offset:  \t54931\n"
           "Symbol Offset:  \t-2\n"
           "Bgc Status:     \t77\n"
           "Last Rx Frame Format: \n"
           "   MODCOD:      \tQPSK-1/3\n"
           "   Frame Length:\tshort\n"
           "   Pilot:              \tenabled\n" +
           power_line +
           "CRC8Errors:     \t2\n"
           "CRC32Errors:     \t5\n"
           "Cumulative CRC8Errors:     \t2\n"
           "Cumulative CRC32Errors:     \t5\n"
           "Demod Kick Count:\t0\n";
}

// Compares the whole page for each physical-layer state and then for each side of the two power
// limits. No check is ticked, so the lock states shown are those the fields and the NCR reply give
// at the moment of the command.
TEST_F(YltraTest, DemodPageForEachPlStateAndPowerRange) {
    Field("demod-unlock-count", 3);
    Field("globalStat/xgcInRange", 1);
    Field("globalStat/bgcInRange", 0);
    Field("globalStat/strInLock", 1);
    Field("rif_ifBCoarseFreqStatus", 0x00010000);
    Field("rif_ifBCoarseFreqOffset", 0);
    // 0x0FFC0000, a negative 28-bit word, which must come out as a negative symbol offset.
    Field("tr/sampleRateErr", 0x0FFFFFFF - 0x3FFFF);  // -262144
    Field("tr/sampleRate", 600000);
    Field("bgc/status", 77);
    // Modcod 2 is QPSK 1/3 in DVB-S2, as the page prints it.
    Field("rx/modCod", 2);
    Field("rx/shortFrame", 1);
    Field("rx/pilotEna", 1);
    TheBoard().m_crc8 = 2;
    TheBoard().m_crc32 = 5;
    struct Case {
        uint32_t pl_state;
        bool in_sync;
        const char* pl_line;
    } states[] = {
        {0, false, "Physical Layer Frame: \tout of sync  [reset]\n"},
        {1, false, "Physical Layer Frame: \tout of sync  [waiting for RF gain acquisition]\n"},
        {2, false,
         "Physical Layer Frame: \tout of sync  [waiting for baseband gain acquisition]\n"},
        {3, false,
         "Physical Layer Frame: \tout of sync  [initializing carrier frequency search]\n"},
        {4, false,
         "Physical Layer Frame: \tout of sync  [waiting for symbol timing acquisition]\n"},
        {5, false, "Physical Layer Frame: \tout of sync  [stepping carrier frequency]\n"},
        {8, false, "Physical Layer Frame: \tout of sync  [verifying symbol timing acquisition]\n"},
        {9, false, "Physical Layer Frame: \tout of sync  [searching for sof synchronization]\n"},
        {10, false,
         "Physical Layer Frame: \tout of sync  [coarse carrier frequency acquisition]\n"},
        {13, false, "Physical Layer Frame: \tout of sync  [fine carrier frequency acquisition]\n"},
        {19, true, "Physical Layer Frame: \tsynced [PL frame synchronization achieved]\n"},
        {21, true, "Physical Layer Frame: \tsynced [PL frame synchronization achieved]\n"},
        {6, false, "Physical Layer Frame: \tout of sync  [unknown state [6]\n"},
    };
    const char* argv[] = {"demod"};
    for (const Case& c : states) {
        SCOPED_TRACE(c.pl_state);
        Field("plSyncStatus", c.pl_state);
        Field("globalStat/plFrameInSync,", c.in_sync ? 1 : 0);
        TheBoard().m_ncr = c.in_sync ? 1 : 0;
        // The command adds the reported counts to these totals each time it runs. Clearing them
        // keeps the cumulative lines at 2 and 5 in every case.
        Ctrl().m_crc8_total = 0;
        Ctrl().m_crc32_total = 0;
        RecordingWritable out;
        Ctrl().DemodCommand(out, 1, argv);
        EXPECT_EQ(out.m_text,
                  DemodPage(c.pl_line, "Power Level is in range(0x4000)\n",
                            c.in_sync ? "locked" : "unlocked", c.in_sync ? "locked" : "unlocked"));
    }
    // The limits are treated differently: a reading equal to kPowerLow (0x657) is already too low,
    // while one equal to kPowerHigh (0xC9A8) is still in range.
    struct Power {
        uint32_t reading;
        const char* line;
    } powers[] = {
        {0x657, "Power Level is too low (0x657) - Increase HLC Tx level or add noise\n"},
        {0x658, "Power Level is in range(0x658)\n"},
        {0xC9A8, "Power Level is in range(0xc9a8)\n"},
        {0xC9A9, "Power Level is too high(0xc9a9) - Decrease HLC Tx level\n"},
    };
    Field("plSyncStatus", 19);
    Field("globalStat/plFrameInSync,", 1);
    TheBoard().m_ncr = 1;
    for (const Power& p : powers) {
        SCOPED_TRACE(p.reading);
        TheBoard().m_agc_dac = p.reading;
        Ctrl().m_crc8_total = 0;
        Ctrl().m_crc32_total = 0;
        RecordingWritable out;
        Ctrl().DemodCommand(out, 1, argv);
        EXPECT_EQ(out.m_text,
                  DemodPage("Physical Layer Frame: \tsynced [PL frame synchronization achieved]\n",
                            p.line, "locked", "locked"));
    }
    // The cumulative lines keep running totals of the reported increases.
    RecordingWritable out;
    // Runs without clearing the totals that the last power case left at 2 and 5. The path reports
    // 2 and 5 again, so the sums become 4 and 10.
    Ctrl().DemodCommand(out, 1, argv);
    EXPECT_TRUE(out.Has("Cumulative CRC8Errors:     \t4\n"));
    EXPECT_TRUE(out.Has("Cumulative CRC32Errors:     \t10\n"));
}

// Without frame sync the page and the raw reply both give -100 dB, whatever the stored average or
// the estimate says. An unknown argument prints nothing at all.
TEST_F(YltraTest, SnrPageAndSnrReplies) {
    const char* plain[] = {"snr"};
    const char* help[] = {"snr", "help"};
    const char* other[] = {"snr", "x"};
    // Hundredths of a dB, so 1234 is printed as 12.34.
    Ctrl().m_average_snr = 1234;
    Field("globalStat/plFrameInSync,", 1);
    RecordingWritable out;
    Ctrl().SnrCommand(out, 1, plain);
    EXPECT_EQ(out.Take(), "Rx SNR: 12.340000\n");
    Ctrl().SnrCommand(out, 2, help);
    EXPECT_EQ(out.Take(), "Usage: rx snr\n");
    Ctrl().SnrCommand(out, 2, other);
    EXPECT_EQ(out.Take(), "");
    Field("globalStat/plFrameInSync,", 0);
    Ctrl().SnrCommand(out, 1, plain);
    EXPECT_EQ(out.Take(), "Rx SNR: -100.000000\n");

    Field("globalStat/plFrameInSync,", 1);
    // The first estimate is a sum over the window: divided by 511 x 512 it gives back 3. 511 is
    // the window size that the InitReceiver test finds in cnirWinSize.
    Field("cnirEstimate", 511 * 512 * 3);
    // The second estimate is turned into decibels after division by 2^8: 2^18 / 2^8 = 2^10, and 10
    // log10(1024) = 30.103.
    Field("cnirEstimate2", 1 << 18);
    EventArgs::RawSnr raw;
    m_board->Send(E_Event_GetRawSnr, DEV_RX1_RXCTRL, &raw);
    EXPECT_FLOAT_EQ(raw.m_value, 3.0f);
    m_board->Send(E_Event_GetRawSnr2, DEV_RX1_RXCTRL, &raw);
    EXPECT_NEAR(raw.m_value, 30.103f, 0.001f);  // 10 log10(2^10)
    // Zero has no logarithm, so the reply falls back to -100 even though the frame is in sync.
    Field("cnirEstimate2", 0);
    m_board->Send(E_Event_GetRawSnr2, DEV_RX1_RXCTRL, &raw);
    EXPECT_FLOAT_EQ(raw.m_value, -100.0f);
    Field("globalStat/plFrameInSync,", 0);
    m_board->Send(E_Event_GetRawSnr, DEV_RX1_RXCTRL, &raw);
    EXPECT_FLOAT_EQ(raw.m_value, -100.0f);
}

}  // namespace
}  // namespace Morvane
