/*
 * Runs the LED objects against real files under a temporary root and checks both the stored state
 * and the character that lands in the file. The fixture supplies a fake board family and model, a
 * manual clock and a timer manager; Make creates the object for a family and Tick moves time on by
 * one blink period. The LED object is process-wide and is created only when none exists, so tests
 * that go through several families reset it between them. Requests mostly go in through
 * LED_API_LIB, as they do from the rest of the program.
 */
#include "board/led_object.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/ext_intf.h"
#include "board/led_api.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::LED_Object;
using Morvane::Testing::Put;
using Morvane::Testing::Slurp;

const char* const kFront[] = {"tx", "rx1", "status", "crypto", "network", "temperature", "fan"};
const char* const kVorna[] = {"led1/remote-tx",      "led1/remote-rx1", "led1/remote-status",
                              "led1/remote-network", "led2/over-temp",  "led2/fail",
                              "led2/remote-rx2",     "led2/bd-pwr"};

// A layer that uses the mix-in's setters.
class Layer : public LED_API_LIB {
  public:
    // The two pure virtuals need bodies before the class can be instantiated; the tests use the
    // inherited setters and getters.
    void ShowStateLeds() override {}
    void ShowTestLeds() override {}
};

class Leds : public ::testing::Test {
  protected:
    void SetUp() override {
        LED_API_LIB::ResetLedForTest();
        Morvane::SetBoardQueries(&m_queries);
        Morvane::SetClock(&m_clock);
        // The files must exist beforehand, because WriteLed opens them without creating them.
        for (const char* name : kFront) Put(File(std::string("front/") + name), "0");
        for (const char* name : kVorna) Put(File(name), "0");
    }
    void TearDown() override {
        // The object goes first, while the clock and the manager it may be registered with still
        // exist: its destructor deactivates the timer.
        LED_API_LIB::ResetLedForTest();
        Morvane::SetClock(nullptr);
        Morvane::SetBoardQueries(nullptr);
    }
    std::string File(const std::string& name) const {
        return m_root.Dir() + "/proc/cpld/led/" + name;
    }
    std::string Led(const std::string& name) const { return Slurp(File(name)); }
    LED_Object* Make(int family, int model) {
        m_queries.m_family = family;
        m_queries.m_model = model;
        // An existing object is kept whatever the family, so a test calls ResetLedForTest before
        // making another one.
        EXPECT_TRUE(LED_API_LIB::CreateLedObject());
        return LED_API_LIB::GetLedObject();
    }
    // Moves the clock a second on and fires what is due.
    void Tick() {
        // Equal to the default blink period, so each call brings a running blink to its next
        // phase.
        m_clock.AdvanceMs(1000);
        m_manager.RunExpired();
    }

    Morvane::Testing::TempSysRoot m_root;
    Morvane::Testing::FixedBoardQueries m_queries{1, 104};
    Morvane::ManualClock m_clock;
    Morvane::Testing::TestTimerManager m_manager;
};

TEST_F(Leds, EachFamilyGetsItsObjectOnceAndFamilyTwoNone) {
    struct Case {
        int family, model;
        const std::type_info& type;
    } cases[] = {{1, 104, typeid(Morvane::YltraRmtLedObj)},
                 {1, 129, typeid(Morvane::YltraKestromRmtLedObj)},
                 {4, 133, typeid(Morvane::KelvraRmtLedObj)},
                 {6, 160, typeid(Morvane::VornaRmtLedObj)}};
    for (const Case& c : cases) {
        LED_Object* led = Make(c.family, c.model);
        ASSERT_NE(led, nullptr);
        EXPECT_EQ(typeid(*led), c.type) << c.model;
        EXPECT_STREQ(led->GetName(), "ledtimer");
        EXPECT_EQ(led->HasPowerTable(), c.family == 6);
        // A second call keeps the object.
        m_queries.m_family = 4;
        // For the other families the changed family would now select a Kelvra object, so the same
        // pointer below shows that the family is not looked at again.
        EXPECT_TRUE(LED_API_LIB::CreateLedObject());
        EXPECT_EQ(LED_API_LIB::GetLedObject(), led);
        LED_API_LIB::ResetLedForTest();
    }
    m_queries.m_family = 2;
    EXPECT_FALSE(LED_API_LIB::CreateLedObject());
    EXPECT_EQ(LED_API_LIB::GetLedObject(), nullptr);
    // With no object these calls must neither crash nor write; the files still hold the "0" from
    // SetUp and the states read as 0.
    LED_API_LIB::SetLedState(2, 1);
    LED_API_LIB::WriteLedState(0, 1);
    LED_API_LIB::StartBlink(2, 1);
    Layer layer;
    layer.SetStatusLed(3);
    EXPECT_EQ(LED_API_LIB::GetLedState(2), 0);
    EXPECT_EQ(layer.GetTxLed(), 0);
    EXPECT_EQ(Led("front/status"), "0");
    EXPECT_EQ(Led("front/tx"), "0");
}

TEST_F(Leds, BaseTablesHoldTheNullFilesAndZeroTexts) {
    // Built directly, so no family's SetupLeds has touched the tables and LED_API_LIB does not
    // know the object.
    LED_Object base;
    for (int led = 0; led < LED_Object::kLeds; ++led) {
        SCOPED_TRACE(led);
        const bool front = led < 8;
        EXPECT_EQ(base.Params(led).m_led_id, front ? led : 1);
        EXPECT_EQ(base.ColorMap(led).m_led_id, front ? led : 1);
        // LEDs 0 to 7 hold the text "NULL" and LEDs 8 to 10 a null pointer. WriteLed skips both,
        // but StartBlink refuses only the null pointer, so the two must stay distinct.
        if (front)
            EXPECT_STREQ(base.Params(led).m_file, "NULL");
        else
            EXPECT_EQ(base.Params(led).m_file, nullptr);
        for (const char* color : base.ColorMap(led).m_colors) {
            if (front)
                EXPECT_STREQ(color, "0");
            else
                EXPECT_EQ(color, nullptr);
        }
    }
    EXPECT_EQ(base.BlinkPeriod(), 1000u);
    // LED 7 of Kestrom keeps the base's entry.
    LED_Object* kestrom = Make(1, 129);
    EXPECT_STREQ(kestrom->Params(7).m_file, "NULL");
    EXPECT_EQ(kestrom->Params(7).m_led_id, 7);
}

// What each state puts in each LED's file, written directly so no family
// rule stands between the map and the file.
TEST_F(Leds, ColourMapsPerFamily) {
    struct Case {
        int family, model;
        int led;
        const char* file;
        const char* chars;  // for the states 0 to 4
    } cases[] = {
        {1, 104, 0, "front/tx", "01023"},
        {1, 104, 1, "front/rx1", "01023"},
        {1, 104, 2, "front/status", "01203"},
        {1, 104, 3, "front/crypto", "01023"},
        {1, 104, 4, "front/network", "01023"},
        {1, 104, 5, "front/temperature", "00213"},
        {1, 104, 6, "front/fan", "01203"},
        {1, 129, 0, "front/tx", "01032"},
        {1, 129, 1, "front/rx1", "01022"},
        {1, 129, 4, "front/network", "01022"},
        {1, 129, 2, "front/status", "01233"},
        {1, 129, 3, "front/status", "01233"},
        {1, 129, 5, "front/status", "01233"},
        {1, 129, 6, "front/status", "01233"},
        {4, 133, 0, "front/tx", "01023"},
        {4, 133, 1, "front/rx1", "01023"},
        {4, 133, 4, "front/network", "01023"},
        {4, 133, 2, "front/status", "01203"},
        {4, 133, 6, "front/status", "01203"},
        {6, 160, 0, "led1/remote-tx", "02133"},
        {6, 160, 1, "led1/remote-rx1", "02133"},
        {6, 160, 2, "led1/remote-status", "02133"},
        {6, 160, 4, "led1/remote-network", "02133"},
        {6, 160, 5, "led2/over-temp", "02133"},
        {6, 160, 6, "led2/fail", "02133"},
        {6, 160, 8, "led2/remote-rx2", "02133"},
        {6, 160, 10, "led2/bd-pwr", "00111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " LED " << c.led);
        Make(c.family, c.model);
        for (int state = 0; state < 5; ++state) {
            // A fresh "x" before each write proves that an expected "0" was really written and is
            // not left over from the state before.
            Put(File(c.file), "x");
            LED_API_LIB::WriteLedState(c.led, state);
            // For example, Yltra's LED 5 has "00213": state 2 writes '2' and state 3 writes '1'.
            EXPECT_EQ(Led(c.file), std::string(1, c.chars[state])) << state;
            EXPECT_EQ(LED_API_LIB::GetLedState(c.led), state);
        }
        // A state beyond the map writes "0".
        LED_API_LIB::WriteLedState(c.led, 9);
        EXPECT_EQ(Led(c.file), "0");
        LED_API_LIB::ResetLedForTest();
    }
    // Vorna has no crypto LED: nothing is written for it.
    Make(6, 160);
    for (const char* name : kVorna) Put(File(name), "x");
    // LEDs 3 and 7 keep the placeholder name and LED 9 the null file, so both early returns of
    // WriteLed are covered.
    for (int led : {3, 7, 9}) LED_API_LIB::WriteLedState(led, 1);
    for (const char* name : kVorna) EXPECT_EQ(Led(name), "x") << name;
}

TEST_F(Leds, MixInSettersTranslateCodesAndGettersTranslateBack) {
    Make(1, 104);
    Layer layer;
    // Code 1 becomes state 2, and the map of this LED, "01023", writes '0' for it. The file alone
    // cannot tell that from off, so the state is checked too.
    layer.SetTxLed(1);
    EXPECT_EQ(LED_API_LIB::GetLedState(0), 2);
    EXPECT_EQ(Led("front/tx"), "0");
    EXPECT_EQ(layer.GetTxLed(), 1);
    // Code 4 becomes state 4 and writes '3', but the getter answers 0 because CodeOf has no code
    // for state 4.
    layer.SetNetworkLed(4);
    EXPECT_EQ(LED_API_LIB::GetLedState(4), 4);
    EXPECT_EQ(Led("front/network"), "3");
    EXPECT_EQ(layer.GetNetworkLed(), 0);
    // Special is the network LED's only.
    layer.SetStatusLed(4);
    EXPECT_EQ(LED_API_LIB::GetLedState(2), 0);
    struct Case {
        int code, state;
    } codes[] = {{0, 0}, {1, 2}, {2, 3}, {3, 1}, {5, 0}, {-1, 0}};
    for (const Case& c : codes) {
        layer.SetRx1Led(c.code);
        EXPECT_EQ(LED_API_LIB::GetLedState(1), c.state) << c.code;
        // Codes 5 and -1 were stored as off, so they read back as 0 and not as themselves.
        EXPECT_EQ(layer.GetRx1Led(), c.state ? c.code : 0) << c.code;
    }
    layer.SetCryptoLed(3);
    // Code 2 becomes state 3, for which the fan map "01203" writes '0'; the stored state below
    // tells it from off.
    layer.SetFanLed(2);
    EXPECT_EQ(Led("front/crypto"), "1");
    EXPECT_EQ(Led("front/fan"), "0");
    EXPECT_EQ(LED_API_LIB::GetLedState(6), 3);
    layer.SetNetworkCode(3);
    EXPECT_EQ(layer.GetNetworkLed(), 3);
    // Codes 3 and 0 are both dropped, so the LED keeps the 3 set just before. Were 0 let through,
    // it would go off.
    layer.SetNetworkCodeOneTwo(3);
    layer.SetNetworkCodeOneTwo(0);
    EXPECT_EQ(layer.GetNetworkLed(), 3);
    layer.SetNetworkCodeOneTwo(2);
    EXPECT_EQ(layer.GetNetworkLed(), 2);
    // A setter ends the LED's blink.
    LED_API_LIB::StartBlink(0, 1);
    // Code 3 becomes state 1 and is set after the blink has ended, so the count falls back to 0.
    layer.SetTxLed(3);
    EXPECT_FALSE(LED_API_LIB::GetLedObject()->Params(0).m_blinking);
    EXPECT_EQ(LED_API_LIB::GetLedObject()->BlinkCount(), 0);
}

TEST_F(Leds, SharedStatusLedOfKelvraAndKestrom) {
    Make(4, 133);
    // The LEDs not yet set are at 0, which counts as good, so the shared file gets "1" from the
    // first call on.
    for (int led : {2, 3, 5, 6}) LED_API_LIB::SetLedState(led, 1);
    EXPECT_EQ(Led("front/status"), "1");
    // One LED at 3 makes Kelvra write the shared LED as state 2, which its map turns into "2",
    // while LED 5 keeps its own 3.
    LED_API_LIB::SetLedState(5, 3);
    EXPECT_EQ(Led("front/status"), "2");
    EXPECT_EQ(LED_API_LIB::GetLedState(5), 3);
    LED_API_LIB::SetLedState(5, 1);
    EXPECT_EQ(Led("front/status"), "1");
    // Other LEDs write as the base.
    LED_API_LIB::SetLedState(0, 3);
    EXPECT_EQ(Led("front/tx"), "2");

    LED_API_LIB::ResetLedForTest();
    Make(1, 129);
    // With these three off but good, Kestrom's shared LED simply follows LED 3: "1" when it is at
    // 1, "0" when it is at 0.
    for (int led : {2, 5, 6}) LED_API_LIB::SetLedState(led, 0);
    LED_API_LIB::SetLedState(3, 1);
    EXPECT_EQ(Led("front/status"), "1");
    LED_API_LIB::SetLedState(3, 0);
    EXPECT_EQ(Led("front/status"), "0");
    LED_API_LIB::SetLedState(3, 1);
    LED_API_LIB::SetLedState(6, 4);  // not good: off
    EXPECT_EQ(Led("front/status"), "0");
}

TEST_F(Leds, BlinksAlternateOnTheTickAndTheLastToStopStopsTheTimer) {
    LED_Object* led = Make(6, 160);
    // Set by hand because the object was not handed out by the facade; Tick runs the timers of
    // this manager.
    led->SetManager(&m_manager);
    LED_API_LIB::StartBlink(2, 3);
    // The same state again returns early, so the count stays at 1.
    LED_API_LIB::StartBlink(2, 3);
    EXPECT_EQ(led->BlinkCount(), 1);
    EXPECT_TRUE(led->IsActive());
    EXPECT_EQ(Led("led1/remote-status"), "3");
    // A blink of another state is the same blink.
    LED_API_LIB::StartBlink(2, 1);
    EXPECT_EQ(led->BlinkCount(), 1);
    EXPECT_EQ(Led("led1/remote-status"), "2");
    // Back to state 3, so that the status and transmit LEDs show different characters: '3' and,
    // for state 1, '2'.
    LED_API_LIB::StartBlink(2, 3);
    LED_API_LIB::StartBlink(0, 1);
    EXPECT_EQ(led->BlinkCount(), 2);

    std::vector<std::string> status, tx;
    for (int i = 0; i < 4; ++i) {
        Tick();
        status.push_back(Led("led1/remote-status"));
        tx.push_back(Led("led1/remote-tx"));
    }
    // Both LEDs were written lit when their blink started, so the first tick turns them dark, and
    // they stay in step because one timer drives both.
    EXPECT_EQ(status, (std::vector<std::string>{"0", "3", "0", "3"}));
    EXPECT_EQ(tx, (std::vector<std::string>{"0", "2", "0", "2"}));

    LED_API_LIB::StopBlink(0);
    EXPECT_EQ(led->BlinkCount(), 1);
    EXPECT_TRUE(led->IsActive());
    // This fifth tick leaves LED 2 dark with state 0, so the checks below show that StopBlink
    // restores 3 and does not just keep the last phase.
    Tick();
    LED_API_LIB::StopBlink(2);
    EXPECT_EQ(led->BlinkCount(), 0);
    EXPECT_FALSE(led->IsActive());
    // Left at the blink state, whatever the last tick wrote.
    EXPECT_EQ(LED_API_LIB::GetLedState(2), 3);
    EXPECT_EQ(Led("led1/remote-status"), "3");
    // Stopping an LED that is not blinking must not take the count below 0, or a later StartBlink
    // would find it other than 0 and not start the timer.
    LED_API_LIB::StopBlink(2);
    EXPECT_EQ(led->BlinkCount(), 0);
    // An LED without a file does not blink.
    LED_API_LIB::StartBlink(9, 1);
    EXPECT_EQ(led->BlinkCount(), 0);
}

TEST_F(Leds, VornaBoardPowerFollowsTheSupplyTheIflRunsOn) {
    // In the first four rows the two power-good lines disagree, so reading the wrong one would
    // give the opposite state. Good is state 1 and writes "0"; not good is state 3 and writes "1".
    struct Case {
        const char* sel;
        const char* pg24;
        const char* pg48;
        int state;
        const char* written;
    } cases[] = {{"0", "1", "0", 1, "0"},
                 {"0", "0", "1", 3, "1"},
                 {"1", "0", "1", 1, "0"},
                 {"1", "1", "0", 3, "1"},
                 {nullptr, nullptr, nullptr, 3, "1"}};
    const std::string dir = m_root.Dir() + "/proc/cpld/power-good-status/";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.sel ? c.sel : "-") << (c.pg24 ? c.pg24 : "-"));
        LED_Object* led = Make(6, 160);
        if (c.sel) {
            Put(dir + "tx-ifl-48v-sel", c.sel);
            Put(dir + "24v-pg", c.pg24);
            Put(dir + "48v-pg", c.pg48);
        } else {
            // With the directory gone the reads fail and count as 0: 48 V is not selected and 24 V
            // is not good, which gives state 3.
            std::filesystem::remove_all(dir);
        }
        Put(File("led2/bd-pwr"), "x");
        // Called directly, so the update is tested without a manager or a running timer.
        led->OnTimeout(0);
        EXPECT_EQ(LED_API_LIB::GetLedState(10), c.state);
        EXPECT_EQ(Led("led2/bd-pwr"), c.written);
        LED_API_LIB::ResetLedForTest();
    }
    // The other families have no power table.
    Make(4, 133);
    Put(File("led2/bd-pwr"), "x");
    // Without m_power the tick leaves LED 10 alone, so its state stays at the initial 0.
    LED_API_LIB::GetLedObject()->OnTimeout(0);
    EXPECT_EQ(LED_API_LIB::GetLedState(10), 0);
}

TEST_F(Leds, IndexesOutsideTheTableDoNothingAndAMissingFileKeepsTheState) {
    LED_Object* led = Make(1, 104);
    // Covers both neighbours of the valid range 0 to 10 and values far outside it; an index used
    // before the check would reach outside the tables.
    for (int index : {-1, 11, 1000, -2147483647}) {
        LED_API_LIB::SetLedState(index, 1);
        LED_API_LIB::WriteLedState(index, 1);
        LED_API_LIB::StartBlink(index, 1);
        LED_API_LIB::StopBlink(index);
        EXPECT_EQ(LED_API_LIB::GetLedState(index), 0) << index;
    }
    EXPECT_EQ(led->BlinkCount(), 0);
    // The state must survive the failed open, and the file must not come back, since WriteLed
    // opens without O_CREAT.
    std::filesystem::remove(File("front/fan"));
    LED_API_LIB::SetLedState(6, 2);
    EXPECT_EQ(LED_API_LIB::GetLedState(6), 2);
    EXPECT_FALSE(std::filesystem::exists(File("front/fan")));
}

TEST_F(Leds, TestModeFlag) {
    EXPECT_FALSE(LED_API_LIB::IsLedTestMode());
    LED_API_LIB::SetLedTestMode(true);
    EXPECT_TRUE(LED_API_LIB::IsLedTestMode());
    LED_API_LIB::SetLedTestMode(false);
    EXPECT_FALSE(LED_API_LIB::IsLedTestMode());
}

// The facade's timer hand-out gives the LED object its manager and starts
// the tick within a second.
TEST_F(Leds, FacadeHandsTheLedObjectItsManagerAndStartsIt) {
    m_queries.m_family = 6;
    m_queries.m_model = 160;
    BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
    Options options;
    BoardCtrl* board = BoardCtrl::GetInstance(nullptr);
    ASSERT_TRUE(board->Init(&options));
    auto* facade = static_cast<Morvane::ExtDevice*>(board->GetDevice(DEV_COMMON_EXT))->Facade();
    facade->SetTimerManager(&m_manager);  // no object yet: nothing happens
    LED_Object* led = Make(6, 160);
    EXPECT_FALSE(led->IsActive());
    // The hand-out has to be repeated once the object exists: the earlier call found none, and
    // creating the object does not start its timer.
    facade->SetTimerManager(&m_manager);
    EXPECT_EQ(led->GetManager(), &m_manager);
    EXPECT_TRUE(led->IsActive());
    EXPECT_GE(m_manager.TimeToNext(), 1u);
    EXPECT_LE(m_manager.TimeToNext(), 1000u);
    // The tick updates the board power with no blink running.
    Put(File("led2/bd-pwr"), "x");
    // No power-good files were put in place, so both flags read as 0 and the LED goes to state 3,
    // written as "1".
    Tick();
    EXPECT_EQ(Led("led2/bd-pwr"), "1");
    // The board and its device creators outlive the fixture, so they are put back here for the
    // tests that follow.
    board->Release();
    BoardCtrl::ResetDeviceCreatorsForTest();
}

}  // namespace
