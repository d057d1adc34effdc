// The board monitor through its FPGA interface: the sampler on the driven
// tick against the simulated chip, the conversions, the chip set-up, the
// on-demand detector readings with the events they send, the receive power
// tables and the "diag" transcript.
#include "board/diag_ctrl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/sim_adt7411.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/console_test_support.h"

namespace {

using Morvane::DiagCtrl;
using Morvane::KelvraDiagCtrl;
using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordedWaits;
using Morvane::Testing::RecordingFieldPort;
using Morvane::Testing::TraceCapture;
using Writes = std::vector<FieldWrite>;
using Waits = std::vector<uint32_t>;
namespace Args = Morvane::EventArgs;

// TakeOf() compares whole paths, so these strings must match what the control writes character for
// character. A path that differs yields an empty list, which a check for no writes would accept
// without complaint.
const std::string kDir = "/proc/fpga/pci/brd-ctrl/";
const std::string kAddress = kDir + "diag-adc-ctrl1/address";
const std::string kStrobe = kDir + "diag-adc-ctrl1/write";
const std::string kCommand = kDir + "diag-adc-ctrl1/ctrl1-lsb";
const std::string kValid = kDir + "diag-adc-conv/adc-data-valid";
const std::string kData = kDir + "diag-adc-conv/adt7411-rd-data";
const std::string kEnable = kDir + "common-control/diag-adc-en";

// The simulated chip over a recording port: the chip answers its fields and
// every write, the chip's included, is logged.
class ChipPort : public RecordingFieldPort {
  public:
    // Reads of the chip's own fields come from the chip model, so data follows the address written
    // last. Other paths get the recorder's answer.
    bool Read(const char* path, int base, uint32_t& out) override {
        if (m_chip.Owns(path)) return m_chip.Read(path, base, out);
        return RecordingFieldPort::Read(path, base, out);
    }
    // The write is logged before the chip sees it, so the log holds it whatever the chip answers.
    // The chip's result is returned for its own fields, and a field it does not own always
    // succeeds.
    bool Write(const char* path, uint32_t value) override {
        RecordingFieldPort::Write(path, value);
        return !m_chip.Owns(path) || m_chip.Write(path, value);
    }
    // The writes to one field, leaving the log empty.
    std::vector<uint32_t> TakeOf(const std::string& path) {
        std::vector<uint32_t> values;
        // Take() empties the log for every path, so the writes to other fields are lost as well. A
        // test that wants two fields from one stretch has to take the whole log once and sort it
        // itself.
        for (const FieldWrite& write : Take())
            if (write.m_path == path) values.push_back(write.m_value);
        return values;
    }
    // A 10-bit converter value of a channel, split over its two registers.
    void SetChannel(int32_t channel, uint32_t value) {
        m_chip.SetRegister(static_cast<uint8_t>(DiagCtrl::HighRegister(channel)),
                           static_cast<uint8_t>(value >> 2));
        uint8_t low_reg = static_cast<uint8_t>(DiagCtrl::LowRegister(channel));
        // Four channels share one low register at two bits each, while channel 9 has its bits at
        // the bottom of its own. Channel 3 gives (3 - 1) % 4 * 2 = 4, so its low bits sit in bits
        // 4 and 5.
        uint32_t shift = channel == 9 ? 0 : static_cast<uint32_t>((channel - 1) % 4) * 2;
        uint8_t low = m_chip.Register(low_reg);
        // The two bits are cleared and then set in the register's present content, so the
        // neighbours keep theirs. With channel 1 at 0x2C7 (low bits 3), adding channel 2 at 0x15A
        // (low bits 2) makes the register 3 | 2 << 2 = 0x0B.
        low = static_cast<uint8_t>((low & ~(3u << shift)) | ((value & 3u) << shift));
        m_chip.SetRegister(low_reg, low);
    }

    Morvane::SimAdt7411Chip m_chip;
};

// Lets a test see the sampler's expiries and set the detector inputs that
// nothing on the board sets.
class ProbedDiag : public KelvraDiagCtrl {
  public:
    using KelvraDiagCtrl::KelvraDiagCtrl;
    // Collects the tick passed at each expiry, whether or not a sample was taken, which is how a
    // test tells a skipped sample from a timer call that never arrived.
    void AfterSample(uint32_t now) override { m_after.push_back(now); }
    void SetDetectorInputs(int16_t level, bool band) {
        m_raw_detector_level = level;
        m_band_flag = band;
    }
    std::vector<uint32_t> m_after;
};

// The stock configuration answers 1 for the detector code, which reaches a single point of the
// power tables. This one answers whatever the test puts in m_code.
class CodeConfig : public Morvane::KelvraDiagConfig {
  public:
    uint32_t ReadDetectorCode() override { return m_code; }
    uint32_t m_code = 1;
};

// A full round: every channel's low bits and high byte once.
void Round(DiagCtrl& ctrl, uint32_t& now) {
    // The clock goes on 100 ms before each call, since a shorter step would take no sample. The
    // time is held by reference so that a second round continues from the first. Eighteen samples
    // bring the sampler back to the channel and phase it started from.
    for (int i = 0; i < 2 * DiagCtrl::kChannels; ++i) ctrl.OnTimer(now += 100);
}

class DiagSampler : public ::testing::Test {
  protected:
    // The control is built with channel 0 and no configuration, so both calls are needed before
    // the first tick. ResetSampler() moves it to channel 1 with the low bits due.
    void SetUp() override {
        m_ctrl.SetConfig(&m_config);
        m_ctrl.ResetSampler();
    }
    ChipPort m_port;
    RecordedWaits m_waits;
    CodeConfig m_config;
    // There is no owning board here, so this fixture suits the calls that need no other device.
    // Readings that send events are tested in DiagBoard.
    ProbedDiag m_ctrl{nullptr, DEV_RX1_DIAG};
    uint32_t m_now = 5000;
};

TEST_F(DiagSampler, LowBitsFirstThenTheHighByteChannelByChannel) {
    // 0x2C7 splits into high byte 0xB1 and low bits 3, and 0x15A into 0x56 and 2. Both pairs of
    // low bits differ from zero, so losing them or taking the neighbour's would change the value.
    m_port.SetChannel(1, 0x2C7);
    m_port.SetChannel(2, 0x15A);
    m_ctrl.StartSampling();
    EXPECT_EQ(m_port.TakeOf(kAddress), (std::vector<uint32_t>{0x04}));
    m_ctrl.OnTimer(m_now += 100);  // channel 1's low bits from 0x04
    EXPECT_EQ(m_port.TakeOf(kAddress), (std::vector<uint32_t>{0x08}));
    // The low bits alone do not change the stored value. They are held until the high byte
    // arrives, so a getter never sees half of a new reading.
    EXPECT_EQ(m_ctrl.Value(1), 0u);
    m_ctrl.OnTimer(m_now += 100);  // its high byte from 0x08: channel 1 stored
    EXPECT_EQ(m_ctrl.Value(1), 0x2C7u);
    EXPECT_EQ(m_port.TakeOf(kAddress), (std::vector<uint32_t>{0x04}));
    // The register is the same as for channel 1, but the sampler now has to take bits 2 and 3 of
    // it, so the register number alone does not say whose bits are meant.
    m_ctrl.OnTimer(m_now += 100);  // 0x04 again, now for channel 2
    m_ctrl.OnTimer(m_now += 100);
    EXPECT_EQ(m_ctrl.Value(2), 0x15Au);
    EXPECT_EQ(m_port.TakeOf(kAddress), (std::vector<uint32_t>{0x09, 0x04}));
}

TEST_F(DiagSampler, ARoundFillsAllNineChannelsAndWalksEveryRegister) {
    // 100 is a multiple of 4, so the low two bits equal channel % 4: 101, 202, 303 and 400 carry
    // 1, 2, 3 and 0. Channels that share a low register therefore all differ there, and a wrong
    // shift shows up.
    for (int32_t channel = 1; channel <= 9; ++channel)
        m_port.SetChannel(channel, static_cast<uint32_t>(100 * channel + channel % 4));
    m_ctrl.StartSampling();
    // Drops the first address, written by StartSampling(), so the list below begins with the one
    // written after the first read.
    m_port.Take();
    Round(m_ctrl, m_now);
    for (int32_t channel = 1; channel <= 9; ++channel)
        EXPECT_EQ(m_ctrl.Value(channel), static_cast<uint32_t>(100 * channel + channel % 4))
            << channel;
    // The register after each read: channel 1's high byte ... channel 9's
    // (0x07 after its low bits in 0x03), and back to channel 1's low bits.
    EXPECT_EQ(m_port.TakeOf(kAddress),
              (std::vector<uint32_t>{0x08, 0x04, 0x09, 0x04, 0x0A, 0x04, 0x0B, 0x05, 0x0C, 0x05,
                                     0x0D, 0x05, 0x0E, 0x05, 0x0F, 0x03, 0x07, 0x04}));
    // The round has to close on itself. If it ended one phase off, the next round would join one
    // channel's low bits to another's high byte.
    EXPECT_EQ(m_ctrl.Channel(), 1);
    EXPECT_TRUE(m_ctrl.LowPhase());
}

// A skipped expiry does not move the time of the last sample: 1050 and 1099 are both measured from
// 1000, so 1100 is exactly 100 ms later and samples again. Counting from the last expiry instead
// would starve the sampler.
TEST_F(DiagSampler, ExpiriesCloserThan100MsTakeNoSampleButStillCallAfterSample) {
    struct Case {
        uint32_t now;
        bool sampled;
    } cases[] = {
        {1000, true},
        {1050, false},
        {1099, false},
        {1100, true},
        {1199, false},
        {1200, true},
        // Across the tick's wrap: 95 ms, then 112 ms after the last sample.
        {0xFFFFFFC0u, true},
        {0x1Fu, false},
        {0x30u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        m_port.Take();
        m_ctrl.OnTimer(c.now);
        // Each sample ends by writing the address for the next one, so one address write means one
        // sample.
        EXPECT_EQ(m_port.TakeOf(kAddress).size(), c.sampled ? 1u : 0u);
        EXPECT_EQ(m_ctrl.m_after.back(), c.now);
    }
    EXPECT_EQ(m_ctrl.m_after.size(), 9u);
}

TEST_F(DiagSampler, ConversionsOfEachChannel) {
    // The expected values come from raw times scale, for example 906 x 0.0265 = 24.009 for channel
    // 2. The temperature is a signed 10-bit number in quarter degrees: 0x3FF is -1 and gives
    // -0.25, 0x200 is -512 and gives -128. Channel 8 feeds two getters with different scales, so
    // raw 100 reads as 0.4394 in one and 2.197 in the other.
    struct Case {
        int32_t channel;
        uint32_t raw;
        float (KelvraDiagCtrl::*getter)();
        float expected;
    } cases[] = {
        {9, 0x3FF, &KelvraDiagCtrl::GetTemperature, -0.25f},
        {9, 0x200, &KelvraDiagCtrl::GetTemperature, -128.0f},
        {9, 100, &KelvraDiagCtrl::GetTemperature, 25.0f},
        {9, 0x1FF, &KelvraDiagCtrl::GetTemperature, 127.75f},
        {9, 0, &KelvraDiagCtrl::GetTemperature, 0.0f},
        {1, 1000, &KelvraDiagCtrl::GetConsoleVoltage, 5.414f},
        {2, 906, &KelvraDiagCtrl::Get24VVoltage, 24.009f},
        {3, 904, &KelvraDiagCtrl::Get14VVoltage, 13.99392f},
        {4, 911, &KelvraDiagCtrl::Get7VVoltage, 6.99648f},
        {5, 909, &KelvraDiagCtrl::Get5VVoltage, 4.997682f},
        {6, 907, &KelvraDiagCtrl::GetTxIflVoltage, 24.00829f},
        {7, 600, &KelvraDiagCtrl::GetRxIflVoltage, 13.23f},
        {8, 100, &KelvraDiagCtrl::GetTxIflCurrent, 0.4394f},
        {8, 100, &KelvraDiagCtrl::Get6VVoltage, 2.197f},
        {8, 1023, &KelvraDiagCtrl::Get6VVoltage, 22.47531f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << " " << c.raw);
        m_port.SetChannel(c.channel, c.raw);
        // The getters answer from stored values, so the new raw value has to be sampled before it
        // can be checked. All cases share one control and one running clock.
        Round(m_ctrl, m_now);
        EXPECT_FLOAT_EQ((m_ctrl.*c.getter)(), c.expected);
    }
}

TEST_F(DiagSampler, GettersAnswerZeroBeforeTheSamplerReadTheirChannel) {
    // The chip already holds a reading here, but no tick has run, so 0 shows that the getter does
    // not go to the chip.
    m_port.SetChannel(9, 0x3FF);
    EXPECT_EQ(m_ctrl.GetTemperature(), 0.0f);
    EXPECT_EQ(m_ctrl.GetTxIflCurrent(), 0.0f);
}

TEST_F(DiagSampler, ChipSetUpWritesEachRegisterUntilItReadsBack) {
    RecordingFieldPort port;  // scripted: the chip answers the third try of 0x18
    // The first two tries get no valid flag and the third does. The data script has an entry for
    // valid answers only, because data is not read after a failed wait. Reading it anyway would
    // use up 0x29 too early.
    port.Script(kValid, {0, 0, 1, 1, 1});
    port.Script(kData, {0x29, 0x20, 0x08});
    m_ctrl.Init();
    Writes expected = {{kEnable, 1}};
    // One attempt sends two command words: register and value to write, then the register with a
    // zero low byte to read it back. For 0x18 and 0x29 these are 0x1829 and 0x1800, with the
    // strobe raised before the first and dropped before the second.
    auto attempt = [&](uint32_t reg, uint32_t value) {
        expected.push_back({kStrobe, 1});
        expected.push_back({kCommand, reg * 256 + value});
        expected.push_back({kStrobe, 0});
        expected.push_back({kCommand, reg * 256});
    };
    for (int i = 0; i < 3; ++i) attempt(0x18, 0x29);
    attempt(0x19, 0x20);
    attempt(0x1A, 0x08);
    expected.push_back({kStrobe, 0});
    EXPECT_EQ(port.Take(), expected);
    // Parentheses make this ten entries of 10, not the pair 10 and 10: two waits for each of the 3
    // + 1 + 1 attempts.
    EXPECT_EQ(m_waits.Waits(), Waits(10, 10));
}

TEST_F(DiagSampler, ChipSetUpGivesUpAfterTenTriesPerRegisterSilently) {
    TraceCapture traces;
    m_port.m_chip.SetSilent(true);
    m_ctrl.Init();
    std::vector<uint32_t> commands = m_port.TakeOf(kCommand);
    // Three registers x 10 tries x 2 command words. Index 19 is therefore the last read-back of
    // the first register and 20 the first write of the second, so a failed register does not stop
    // the next from being tried.
    EXPECT_EQ(commands.size(), 60u);
    EXPECT_EQ(commands[19], 0x1800u);
    EXPECT_EQ(commands[20], 0x1920u);
    EXPECT_EQ(commands[59], 0x1A00u);
    EXPECT_EQ(m_waits.Waits(), Waits(60, 10));
    EXPECT_TRUE(traces.texts(0).empty());
}

TEST_F(DiagSampler, ReceivePowerOverTheTellingRowsOfBothTables) {
    // The code's high byte picks a table row and its low byte counts steps in that row. For 266 in
    // table A that is row 1 and 10 steps: 26963 + 1050 = 28013, divided by 2^20 is 0.026715, and
    // added to 5.17 gives 5.196715.
    struct Case {
        bool band;
        uint32_t c;  // the code after the 0x6400 offset
        int16_t level;
        bool kestrom;
        float expected;
    } cases[] = {
        // Table A: 5.17 - 0.072 x level + y / 2^20.
        {false, 0, 0, false, 5.17f},
        {false, 256 + 10, 0, false, 5.196715f},      // 26963 + 105 x 10
        {false, 32768 + 255, 0, false, 36.734715f},  // 33040630 + 225 x 255
        {false, 33024, 0, false, 36.735001f},        // row 129's base
        {false, 33280, 0, false, 36.790001f},        // the last row, exactly
        {false, 33281, 0, false, 36.790001f},        // above it: the last base
        {false, 0xFFFF, 0, false, 36.790001f},
        {false, 0, 100, false, -2.03f},
        {false, 0, -1, false, -4713.35f},  // the level read as 65535
        {false, 0, 0, true, 6.17f},
        // Table B: -1.5 - 0.071 x level + y / 2^20.
        {true, 0, 0, false, -1.5f},
        {true, 256 + 1, 0, false, -1.494982f},      // 5242 + 20
        {true, 35072 + 100, 0, false, 34.509453f},  // 37738248 + 204 x 100
        {true, 35328 + 255, 0, false, 34.569672f},  // 37790680 + 122 x 255
        {true, 35584 + 7, 0, false, 34.600815f},    // row 139: 37853592 + 122 x 7
        {true, 35840, 0, false, 34.599998f},        // 140 x 256: past the rows
        {true, 35841, 0, false, 34.599998f},
        {true, 0, 100, false, -8.6f},
    };
    Morvane::Testing::FixedBoardQueries queries(1, 104);
    Morvane::SetBoardQueries(&queries);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.band << " " << c.c << " " << c.level);
        // The offset is taken off in 16 bits and wraps: 0xFFFF is fed as 0x63FF, which comes back
        // as 0xFFFF. A code of 0 is the exception and stays 0. If it wrapped too, it would become
        // 0x9C00 and give the last row's 36.79 instead of 5.17.
        m_config.m_code = c.c == 0 ? 0 : (c.c + 0x6400) & 0xFFFF;
        // Model 129 reads 1 dB higher than model 104 from the same inputs, 6.17 against 5.17.
        queries.m_model = c.kestrom ? 129 : 104;
        m_ctrl.SetDetectorInputs(c.level, c.band);
        // Near -4713 neighbouring floats lie about 0.0005 apart, so for that case the tolerance
        // asks for the very same float.
        EXPECT_NEAR(m_ctrl.GetRxPower(), c.expected, 2e-4);
    }
    // Read 0x6400: the code is 0 after the offset.
    m_config.m_code = 0x6400;
    m_ctrl.SetDetectorInputs(0, false);
    EXPECT_NEAR(m_ctrl.GetRxPower(), 5.17f, 1e-5);
    // The queries object is local, so the global pointer has to be cleared before it goes out of
    // scope. The checks above are EXPECTs, which do not leave the test early.
    Morvane::SetBoardQueries(nullptr);
}

// The transmit controller and the outdoor unit as the readings see them.
struct Seen {
    uint32_t device;
    uint32_t event;
    uint32_t value;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "{" << seen.device << ", " << seen.event << ", " << seen.value << "}";
}
// The board makes its devices through plain creator functions, which leave no way to hand a peer
// its test data. The peers share these globals instead, and SetUp() resets them so no test
// inherits another's state.
std::vector<Seen> g_seen;
uint8_t g_tx_on = 0;
uint32_t g_odu_10mhz = 0;
bool g_facade = true;

class Peer : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    // The transmit controller logs each event with the byte as it stands after the answer, so a
    // question is logged with its reply. The outdoor unit logs the setting of the 10 MHz but not
    // the question about it. A peer in the facade's slot answers false, which is how a test gets a
    // question nobody answers.
    bool HandleEvent(uint32_t event, void* argument) override {
        if (m_id == DEV_TX_TXCTRL) {
            uint8_t* byte = static_cast<uint8_t*>(argument);
            if (event == E_Event_TxIsOn) *byte = g_tx_on;
            g_seen.push_back({m_id, event, *byte});
            return true;
        }
        if (m_id == DEV_TX_ODU) {
            auto* word = static_cast<Args::Word*>(argument);
            if (event == E_Event_Odu_GetTx10Mhz) word->m_value = g_odu_10mhz;
            if (event == E_Event_Odu_SetTx10mhz) g_seen.push_back({m_id, event, word->m_value});
            return true;
        }
        return m_id != DEV_COMMON_EXT;
    }
};

Morvane::Device* MakePeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Peer(owner, id, family);
}
Morvane::Device* MakeFacade(BoardCtrl* owner, uint32_t id, uint32_t family) {
    // The flag is read when the device is made, so a test has to clear it before Start(). Changing
    // it later has no effect on that board.
    return g_facade ? Morvane::CreateExtDevice(owner, id, family) : MakePeer(owner, id, family);
}

class DiagBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen.clear();
        g_tx_on = 0;
        g_odu_10mhz = 0;
        g_facade = true;
        Console::Testing::AcceptEveryLogin();
        ConsoleClearCommands();
        Morvane::SetBoardQueries(&m_queries);
        Morvane::SetClock(&m_clock);
        // Every slot gets a peer first and the two real devices then replace theirs, so this loop
        // has to come before them.
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakePeer);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &MakeFacade);
        BoardCtrl::SetDeviceCreator(DEV_RX1_DIAG, &Morvane::CreateDiagDevice);
    }
    void TearDown() override {
        // The session holds a bare pointer to the transport and goes first. The board is released
        // while the queries and the clock it may use are still set. Those are members of the
        // fixture, so the global pointers are cleared before they are destroyed.
        m_session.reset();
        if (m_board) m_board->Release();
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
        Morvane::SetClock(nullptr);
    }
    void Start() {
        m_board = BoardCtrl::GetInstance(nullptr);
        ASSERT_TRUE(m_board->Init(&m_options));
        ASSERT_TRUE(m_board->ReloadDevices());
        ASSERT_TRUE(m_board->RegisterCommands());
        Args::TimerManager manager{&m_manager};
        // The sampler's timer runs on the manager this event hands over, so the event has to come
        // before ActivateTimer().
        ASSERT_TRUE(m_board->SendEvent(E_Event_SetMgr, DEV_COMMON_EXT, DEV_RX1_DIAG, &manager));
        ASSERT_TRUE(m_board->GetDevice(DEV_RX1_DIAG)->ActivateTimer());
        // Bringing the board up writes to the chip and waits for it. Both records are emptied here
        // so that a test sees only what its own calls caused.
        m_port.Take();
        m_waits.Waits().clear();
        m_transport = std::make_unique<Console::Testing::FakeTransport>();
        m_session = std::make_unique<Console::Session>(nullptr, m_transport.get(),
                                                       Console::Mode::kPlain, true, "admin");
        m_session->Start();
        // Any name and password pass, because SetUp() accepts every login. The prompts are then
        // dropped so that Run() returns a command's own output.
        Console::Testing::Type(*m_session, "admin\nx\n");
        m_transport->Take();
    }
    DiagCtrl* Ctrl() { return static_cast<DiagCtrl*>(m_board->GetDevice(DEV_RX1_DIAG)->Control()); }
    void Tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            // The clock moves before the timers run, otherwise nothing would be due. 100 ms is the
            // sampler's period, so one tick is one sample and two ticks finish a channel.
            m_clock.AdvanceMs(100);
            m_manager.RunExpired();
        }
    }
    std::string Run(const std::string& line) {
        return Console::Testing::RunLine(*m_session, *m_transport, line);
    }

    Morvane::Testing::FixedBoardQueries m_queries{1, 104};
    Options m_options;
    ChipPort m_port;
    RecordedWaits m_waits;
    Morvane::ManualClock m_clock;
    Morvane::Testing::TestTimerManager m_manager;
    BoardCtrl* m_board = nullptr;
    std::unique_ptr<Console::Testing::FakeTransport> m_transport;
    std::unique_ptr<Console::Session> m_session;
};

TEST_F(DiagBoard, TheSamplerRunsOnTheDrivenTickAndAnswersTheTemperatureEvent) {
    // 164 quarter degrees are 41.0 exactly, which a float holds without rounding, so the checks
    // below can ask for equality.
    m_port.SetChannel(9, 164);
    Start();
    Tick(2 * DiagCtrl::kChannels);
    Args::Float reply;
    ASSERT_TRUE(m_board->SendEvent(E_Event_GetTemperature, DEV_COMMON_FAN, DEV_RX1_DIAG, &reply));
    EXPECT_EQ(reply.m_value, 41.0f);
    Morvane::ExtIntf* facade =
        static_cast<Morvane::ExtIntf*>(m_board->GetDevice(DEV_COMMON_EXT)->Control());
    EXPECT_EQ(facade->GetTemperature(), 41.0f);
}

TEST_F(DiagBoard, Tx10MLevelSwitchesACarrierThatWasOnOffAroundTheReading) {
    m_port.SetChannel(2, 40);  // 3.396 - 0.071 x 40
    Start();
    // Two ticks each for channels 1 and 2, and one for channel 3's low bits. Stopping between the
    // two halves of a channel is the hardest place for the sampler to resume.
    Tick(5);  // channel 3, its high byte next
    ASSERT_EQ(Ctrl()->Channel(), 3);
    ASSERT_FALSE(Ctrl()->LowPhase());
    m_port.Take();

    g_tx_on = 1;
    EXPECT_NEAR(Ctrl()->GetTx10MLevel(), 0.556f, 1e-6);
    EXPECT_EQ(g_seen, (std::vector<Seen>{{DEV_TX_TXCTRL, E_Event_TxIsOn, 1},
                                         {DEV_TX_TXCTRL, E_Event_TxOff, 0},
                                         {DEV_TX_TXCTRL, E_Event_TxOn, 1}}));
    // The detector's two registers, then the sampler's own again.
    EXPECT_EQ(m_port.TakeOf(kAddress), (std::vector<uint32_t>{0x04, 0x09, 0x0A}));
    // One 5 ms wait for each of the detector's registers, then a 3 ms wait once the reading is
    // done.
    EXPECT_EQ(m_waits.Waits(), (Waits{5, 5, 3}));
    // Resumed where it was: the next tick stores channel 3.
    EXPECT_TRUE(Ctrl()->IsActive());
    // Its low bits were taken before the reading (as 0); the high byte now.
    m_port.SetChannel(3, 0x157);
    Tick();
    // 0x157 has high byte 0x55 and low bits 3. Joined to the low bits 0 held from before the
    // reading, it gives 0x55 x 4 = 0x154. A sampler that had restarted the channel would give
    // 0x157, and one that kept the detector's low bits could not be told from a good one by the
    // address list alone.
    EXPECT_EQ(Ctrl()->Value(3), 0x154u);
    EXPECT_EQ(Ctrl()->Channel(), 4);

    // A carrier that was off is left alone.
    g_seen.clear();
    g_tx_on = 0;
    Ctrl()->GetTx10MLevel();
    EXPECT_EQ(g_seen, (std::vector<Seen>{{DEV_TX_TXCTRL, E_Event_TxIsOn, 0}}));
}

TEST_F(DiagBoard, ASilentChipStillGivesTheComputedReadingAfterTheNotReadyLine) {
    Start();
    // The chip goes silent after Start(), so the set-up has already been through and the waits
    // below belong to the reading alone.
    m_port.m_chip.SetSilent(true);
    TraceCapture traces;
    EXPECT_NEAR(Ctrl()->ReadDetectorNow(), 3.396f, 1e-6);
    EXPECT_EQ(traces.texts(0),
              std::vector<std::string>{"ADT Chip is not ready, data could be unreliable\n"});
    // Five waits for each of the two registers, so a silent chip holds the loop for 50 ms. The
    // missing data counts as 0, which leaves the formula's constant 3.396.
    EXPECT_EQ(m_waits.Waits(), Waits(10, 5));
}

TEST_F(DiagBoard, TxPowerTurnsThe10MhzOffForTheReadingAndRestoresTheSavedState) {
    m_port.SetChannel(2, 40);
    Start();
    // Unlike the carrier, the 10 MHz is switched off and written back even when it was off
    // already, so both states give two events.
    for (uint32_t saved : {1u, 0u}) {
        SCOPED_TRACE(saved);
        g_seen.clear();
        m_waits.Waits().clear();
        g_odu_10mhz = saved;
        EXPECT_EQ(Run("diag txpower"), "Tx RF Composite Power : 0.556000\n");
        EXPECT_EQ(g_seen, (std::vector<Seen>{{DEV_TX_ODU, E_Event_Odu_SetTx10mhz, 0},
                                             {DEV_TX_ODU, E_Event_Odu_SetTx10mhz, saved}}));
        EXPECT_EQ(m_waits.Waits(), (Waits{5, 5, 3}));
    }
}

TEST_F(DiagBoard, TxPowerIsZeroWhenNobodyAnswersThe10MhzQuestion) {
    g_facade = false;
    Start();
    EXPECT_EQ(Run("diag txpower"), "Tx RF Composite Power : 0.000000\n");
    EXPECT_TRUE(m_port.TakeOf(kAddress).empty());
    // The 3 ms wait comes even when no reading was made, while the empty address list shows that
    // the sampler was not disturbed.
    EXPECT_EQ(m_waits.Waits(), (Waits{3}));
}

const std::string kHelp =
    "consolevoltage:\tConsole Voltage\n"
    "5DCVoltage:\t5 DC Voltage\n"
    "24DCVoltage:\t24 DC Voltage\n"
    "rxpower:\tRx RF Composite Power\n"
    "txvoltage:\tTx IFL DC Voltage\n"
    "rxvoltage:\tRx IFL DC Voltage\n"
    "txcurrent:\tTx IFL DC Current\n"
    "tx10M:\t\tTx 10M output\n"
    "7DCVoltage:\t7DC Voltage\n"
    "14DCVoltage:\t14DC Voltage\n"
    "6DCVoltage:\t6DC Voltage\n"
    "temperature:\tBoard Temperature\n"
    "txpower:\tTx RF Composite Power\n";

// The commands are matched without regard to case, as "5dcvoltage" and "TX10m" show, and an
// unknown word gets the help text. The raw figures are worked back from the converted voltage,
// hence 909.000017 rather than 909. Both transmit readings use channel 2: 3.396 - 0.071 x 906 =
// -60.93. For the receive power the code 1 wraps to 0x9C01 after the offset, past table A's last
// row, which gives 36.790001.
TEST_F(DiagBoard, DiagTranscript) {
    const uint32_t raws[] = {1000, 906, 904, 911, 909, 907, 600, 100, 164};
    for (int32_t channel = 1; channel <= 9; ++channel)
        m_port.SetChannel(channel, raws[channel - 1]);
    Start();
    // A second reload lists each help line once all the same.
    ASSERT_TRUE(m_board->ReloadDevices());
    // One full round, so every channel has its value before the first command asks for it.
    Tick(2 * DiagCtrl::kChannels);
    g_tx_on = 1;
    g_odu_10mhz = 1;
    struct Step {
        const char* line;
        std::string out;
    } steps[] = {
        {"diag", kHelp},
        {"diag nonsense", kHelp},
        {"diag consolevoltage", "Console Voltage : 5.414000 \n"},
        {"diag 5dcvoltage", "5 volt DC Voltage : 4.997682 \n Raw 5 volt DC Voltage : 909.000017\n"},
        {"diag 24DCVoltage",
         "24 volt DC Voltage : 24.009001 \n Raw 24 volt DC Voltage : 906.000029\n"},
        {"diag rxpower", "Rx RF Composite Power : 36.790001 \n"},
        {"diag txvoltage", "Tx IFL DC Voltage : 24.008289 \n"},
        {"diag rxvoltage", "Rx IFL DC Voltage  : 13.230000 \n"},
        {"diag txcurrent", "Tx IFL DC Current : 0.439400 \n"},
        {"diag temperature", "Board Temperature : 41.000000 \n"},
        {"diag txpower", "Tx RF Composite Power : -60.930000\n"},
        {"diag TX10m", "Tx TX IFL 10M output : -60.930000\n"},
        {"diag 7DCVoltage", "7 volt DC Voltage : 6.996480\n Raw 7 volt DC Voltage : 910.999998 \n"},
        {"diag 14DCVoltage",
         "14 volt DC Voltage : 13.993920\n Raw 14 volt DC Voltage : 904.000021 \n"},
        {"diag 6DCVoltage", "6 volt DC Voltage : 2.197000 \n Raw 6 volt DC Voltage : 100.000001\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        EXPECT_EQ(Run(step.line), step.out);
    }
    std::vector<std::string> listed;
    // The lambda captures nothing and gets the list through the void pointer. A single entry shows
    // that the second reload did not register the command twice.
    Console::GlobalCommandTree().ForEach(
        [](const std::string& path, const Console::Command& command, void* arg) {
            if (path == "diag")
                static_cast<std::vector<std::string>*>(arg)->push_back(
                    command.m_help + " " + std::to_string(command.m_access));
        },
        &listed);
    EXPECT_EQ(listed, std::vector<std::string>{"Diagnostic commands 4"});
}

}  // namespace
