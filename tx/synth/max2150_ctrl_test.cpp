/*
 * Checks the synthesizer's register words, their pauses, the refusals and the lock answer. Most
 * tests build a device without a board through Make and send it events, while a recording port and
 * recorded waits stand in for the hardware. Expected words are written out as numbers, so a change
 * in the arithmetic or bit layout shows at once. The last test goes through a whole simulated
 * board to show that the device is installed and reaches real files.
 */
#include "tx/synth/max2150_ctrl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_devices.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/mdm_ctrl.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "tx/carrier/tx_chain_install.h"

namespace {

using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordedMicroWaits;
using Morvane::Testing::RecordingFieldPort;
using Morvane::Testing::TraceCapture;
using Writes = std::vector<FieldWrite>;
namespace Args = Morvane::EventArgs;

const std::string kYltraPort = "/proc/fpga/pcibrd/max2150-config";
// Kelvra's words must go to the second directory, not to the one its config sets as its main
// directory.
const std::string kKelvraPort = "/proc/fpga/pci/brd-ctrl/max2150-config";
const std::string kYltraLock = "/proc/fpga/pcibrd/common-status/max2150-lck";

class Max2150Test : public ::testing::Test {
  protected:
    // Replaces any earlier device, so a test can switch families midway. The result of Create is
    // kept rather than asserted, because some tests expect it to fail, and the events are
    // registered either way.
    void Make(uint32_t family) {
        m_device = std::make_unique<Morvane::Max2150Device>(nullptr, DEV_TX_SYNTH, family);
        m_created = m_device->Create(&m_options);
        m_device->RegisterEvents();
        m_device->SubscribeEvents();
        m_device->Reload(&m_options);
    }
    // The result says only that the event was handled; whether words were written has to be read
    // from the port.
    bool Word(uint32_t event, uint32_t value) {
        Args::Word word{value};
        return m_device->HandleEvent(event, &word);
    }
    // Pairs each word with the port's path in order, as the recorded writes are compared in
    // sequence.
    Writes PortWrites(const std::string& port, std::vector<uint32_t> words) {
        Writes writes;
        for (uint32_t word : words) writes.push_back({port, word});
        return writes;
    }

    Options m_options;
    RecordingFieldPort m_port;
    RecordedMicroWaits m_pauses;
    std::unique_ptr<Morvane::Max2150Device> m_device;
    bool m_created = false;
};

// Uses the trace's own format, four upper-case digits with leading zeros, so that the lines can be
// compared as text.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// The cases cover different parts of the computation. 1500 MHz is N = 75 with no fraction: 0x2000
// + 0xC00 + 0x12C + 2 = 0x2D2E. 1950 MHz is N = 97 and a half, and the half puts 0x8000 in the
// first word. 1234567890 Hz fills both fraction halves, and 1000 MHz lies in the lowest band.
TEST_F(Max2150Test, WordsOfTheWorkedFrequenciesWithTheirPauses) {
    struct Case {
        uint32_t frequency;
        std::vector<uint32_t> words;
    } cases[] = {
        {1500000000, {0x0000, 0x0001, 0x2D2E, 0x0073}},
        {1234567890, {0xBA78, 0x03F5, 0x28F6, 0x0073}},
        {1950000000, {0x8000, 0x0001, 0x2D86, 0x0077}},
        {1000000000, {0x0000, 0x0001, 0x24CA, 0x0073}},
    };
    Make(1);
    ASSERT_TRUE(m_created);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        TraceCapture trace;
        // The waits are kept in one shared list, so the pauses of the previous case must be
        // dropped first.
        RecordedMicroWaits::Waits().clear();
        EXPECT_TRUE(Word(E_Event_ProgSynth, c.frequency));
        EXPECT_EQ(m_port.Take(), PortWrites(kYltraPort, c.words));
        EXPECT_EQ(RecordedMicroWaits::Waits(), (std::vector<uint32_t>{100, 100, 100, 100}));
        std::string line = "REG1 = " + Hex(c.words[0]) + " REG2=" + Hex(c.words[1]) +
                           " REG3=" + Hex(c.words[2]) + " REG4=" + Hex(c.words[3]) +
                           " Clock = 20000000l\n";
        // Comparing the whole list also proves that each programming traces exactly one line at
        // this level.
        EXPECT_EQ(trace.texts(3), std::vector<std::string>{line});
    }
}

// Each limit is tried on both sides, one hertz apart: 1100 and 1250 MHz belong to the band above,
// and 1900 MHz already sets the high band bit.
TEST_F(Max2150Test, BandAndHighBandLimitsAreExclusiveBelow) {
    struct Case {
        uint32_t frequency;
        uint32_t band;
        uint32_t high_band;
    } cases[] = {
        {1099999999, 1, 0}, {1100000000, 2, 0}, {1249999999, 2, 0},
        {1250000000, 3, 0}, {1899999999, 3, 0}, {1900000000, 3, 1},
    };
    // A controller without a config is enough, since Compute only fills the register images.
    Morvane::Max2150Ctrl control(nullptr, DEV_TX_SYNTH);
    for (const Case& c : cases) {
        ASSERT_TRUE(control.Compute(c.frequency)) << c.frequency;
        // Picks the band out of bits 10 and 11 of the third word.
        EXPECT_EQ((control.Registers().m_reg[2] >> 10) & 3, c.band) << c.frequency;
        EXPECT_EQ((control.Registers().m_reg[3] >> 2) & 1, c.high_band) << c.frequency;
    }
}

TEST_F(Max2150Test, TheReferenceClockKeepsUntilChanged) {
    Make(4);
    Args::Word clock;
    EXPECT_TRUE(m_device->HandleEvent(E_Event_GetRefClock, &clock));
    EXPECT_EQ(clock.m_value, 20000000u);
    // With 10 MHz, 1500 MHz is N = 150: the words follow the new clock.
    EXPECT_TRUE(Word(E_Event_SetRefClock, 10000000));
    EXPECT_TRUE(m_device->HandleEvent(E_Event_GetRefClock, &clock));
    EXPECT_EQ(clock.m_value, 10000000u);
    EXPECT_TRUE(Word(E_Event_ProgSynth, 1500000000));
    // N = 150 shifted by two is 0x258, and with band 3 the third word is 0x2E5A. At the default 20
    // MHz it would have been 0x2D2E.
    EXPECT_EQ(m_port.Take(), PortWrites(kKelvraPort, {0x0000, 0x0001, 0x2E5A, 0x0073}));
}

// A zero reference would divide by zero and N of 256 would run into the band
// bits: both are refused with nothing written and the last words kept.
TEST_F(Max2150Test, AZeroReferenceOrAnOversizedNWritesNothing) {
    Make(4);
    // Leaves known words behind, 0x24CA in the third, so the loop can see that a refusal does not
    // disturb them.
    ASSERT_TRUE(Word(E_Event_ProgSynth, 1000000000));
    m_port.Take();
    auto* control = static_cast<Morvane::Max2150Ctrl*>(m_device->Control());
    struct Case {
        uint32_t reference;
        uint32_t frequency;
        const char* line;
    } cases[] = {
        {0, 1500000000, "Max2150Ctrl -- no reference clock, 1500000000 Hz not programmed\n"},
        {5000000, 1280000000,
         "Max2150Ctrl -- N 256 out of range (1280000000 Hz, clock 5000000), not programmed\n"},
        {1, 4294967295u,
         "Max2150Ctrl -- N 4294967295 out of range (4294967295 Hz, clock 1), not programmed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TraceCapture trace;
        EXPECT_TRUE(Word(E_Event_SetRefClock, c.reference));
        // A refused frequency is still a handled event, so the refusal shows in the empty port and
        // the trace instead.
        EXPECT_TRUE(Word(E_Event_ProgSynth, c.frequency));
        EXPECT_TRUE(m_port.Take().empty());
        EXPECT_EQ(trace.texts(0), std::vector<std::string>{c.line});
        EXPECT_TRUE(trace.texts(3).empty());
        EXPECT_EQ(control->Registers().m_reg[2], 0x24CA);
    }
    // N = 255 still fits.
    EXPECT_TRUE(Word(E_Event_SetRefClock, 5000000));
    // One hertz below 256 times 5 MHz, so N is 255 with nearly a full fraction. The third word
    // becomes 0x2FFE, with all eight N bits set and band 3 intact.
    EXPECT_TRUE(Word(E_Event_ProgSynth, 1279999999));
    EXPECT_EQ(m_port.Take().size(), 4u);
    EXPECT_EQ(control->Registers().m_reg[2], 0x2000 + 3 * 1024 + 255 * 4 + 2);
}

TEST_F(Max2150Test, LockAnswersPerFamily) {
    Make(1);
    // 7 is neither possible answer, so the handler must have written the byte.
    Args::Byte lock{7};
    // Unreadable: not locked.
    m_port.Missing(kYltraLock);
    EXPECT_TRUE(m_device->HandleEvent(E_Event_GetSynthLock, &lock));
    EXPECT_EQ(lock.m_value, 0);
    RecordingFieldPort port;
    // Any nonzero reading is reported as 1, so the scripted 2 comes back as 1.
    port.Script(kYltraLock, {0, 1, 2});
    for (uint8_t expected : {0, 1, 1}) {
        EXPECT_TRUE(m_device->HandleEvent(E_Event_GetSynthLock, &lock));
        EXPECT_EQ(lock.m_value, expected);
    }
    Make(4);
    // Reset to 0, so the 1 below can come only from Kelvra's fixed answer; the empty read list
    // shows that no field was consulted.
    lock.m_value = 0;
    port.m_reads.clear();
    EXPECT_TRUE(m_device->HandleEvent(E_Event_GetSynthLock, &lock));
    EXPECT_EQ(lock.m_value, 1);
    EXPECT_TRUE(port.m_reads.empty());
}

TEST_F(Max2150Test, OnlyYltraAndKelvraHaveTheSynthesizer) {
    // Create fails for these families but leaves a controller without register access. It refuses
    // to program or to report the lock, yet still accepts a reference clock.
    for (uint32_t family : {6u, 0u}) {
        Make(family);
        EXPECT_FALSE(m_created) << family;
        // Nothing to program or read without the register access.
        Args::Byte lock;
        EXPECT_FALSE(m_device->HandleEvent(E_Event_GetSynthLock, &lock));
        EXPECT_FALSE(Word(E_Event_ProgSynth, 1500000000));
        EXPECT_TRUE(Word(E_Event_SetRefClock, 10000000));
        EXPECT_TRUE(m_port.Take().empty());
    }
    Make(1);
    EXPECT_TRUE(m_created);
    EXPECT_TRUE(m_device->RegisterCommands());
    // An event without an entry in the handler map is passed back as not handled.
    EXPECT_FALSE(Word(E_Event_ProgramDDS, 1));
    // Create is never called here, so there is no controller and every call has to return false
    // rather than use a null pointer.
    Morvane::Max2150Device bare(nullptr, DEV_TX_SYNTH, 1);
    EXPECT_FALSE(bare.Configure());
    EXPECT_FALSE(bare.RegisterCommands());
    EXPECT_FALSE(bare.HandleEvent(E_Event_GetRefClock, nullptr));
}

// On a simulated Yltra root the board makes the synthesizer, which writes
// its port there and reads its lock.
TEST(Max2150OnBoard, ASimulatedYltraRootTakesTheWords) {
    Morvane::Testing::TempSysRoot root;
    Morvane::Testing::RecordedWaits waits;
    RecordedMicroWaits pauses;
    std::string error;
    ASSERT_TRUE(Morvane::Sim::CreateRoot(root.Dir(), 104, 0x51234, &error)) << error;
    Morvane::Testing::FixedBoardQueries queries(1, 104);
    // Queries and device creators are put in place before the board is made and initialised,
    // because that is when they are used.
    Morvane::SetBoardQueries(&queries);
    Morvane::InstallBoardDevices();
    Morvane::InstallTxChain();
    Options options;
    Morvane::MdmCtrl* mdm = Morvane::CreateYltraMdmCtrl(&options);
    ASSERT_NE(mdm, nullptr);
    EXPECT_TRUE(mdm->Init());
    BoardCtrl* board = mdm->Board();
    Morvane::Device* device = board->GetDevice(DEV_TX_SYNTH);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(typeid(*device), typeid(Morvane::Max2150Device));
    Args::Word word{1000000000};
    EXPECT_TRUE(board->SendEvent(E_Event_ProgSynth, DEV_TX_TXCTRL, DEV_TX_SYNTH, &word));
    // Reads the simulated file itself, which shows that the event went all the way from the board
    // to the port.
    std::ifstream in(root.Dir() + kYltraPort);
    std::string last;
    std::getline(in, last);
    EXPECT_EQ(last, std::to_string(0x0073));  // the port keeps the last word
    Args::Byte lock;
    EXPECT_TRUE(board->SendEvent(E_Event_GetSynthLock, DEV_TX_TXCTRL, DEV_TX_SYNTH, &lock));
    EXPECT_EQ(lock.m_value, 1);
    // The board is released before the creators are reset and the queries removed. The queries
    // object is local, so its pointer must be cleared before the test ends.
    mdm->Release();
    BoardCtrl::ResetDeviceCreatorsForTest();
    Morvane::SetBoardQueries(nullptr);
}

}  // namespace
