/*
 * Runs the secondary attenuator on a started board and checks which proc writes its events cause.
 * The fixture fills the device slots with silent devices around the real one, fakes the board's
 * attenuator type and records field writes through its own port. Tests send set and get events,
 * then empty the log with Take, so each expectation covers just the writes since the previous one.
 * The last test uses a bare controller with no board.
 */
#include "tx/secondary/secondary_attenuator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/field_port.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "tx/carrier/tx_chain_install.h"

namespace {

using Morvane::SecondaryAttenuatorDevice;
using Morvane::Testing::FieldWrite;
using Morvane::Testing::TraceCapture;
using Writes = std::vector<FieldWrite>;

// Logs each write that took; the next failures asked for fail instead.
class Port : public Morvane::FieldPort {
  public:
    // The port is installed for its own lifetime, and being a fixture member it is in place before
    // SetUp and removed after TearDown.
    Port() { Morvane::SetFieldPort(this); }
    ~Port() override { Morvane::SetFieldPort(nullptr); }
    bool Read(const char*, int, uint32_t&) override { return false; }
    bool Write(const char* path, uint32_t value) override {
        // A failing write uses up one count and is not logged, so the log holds just the values
        // that took.
        if (m_fail > 0) {
            --m_fail;
            return false;
        }
        m_log.push_back({path, value});
        return true;
    }
    Writes Take() {
        Writes log;
        // Swapping leaves the member log empty, so the same write is never counted in two
        // expectations.
        log.swap(m_log);
        return log;
    }
    int m_fail = 0;
    Writes m_log;
};

class Quiet : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    // Events sent to a silent device come back as not handled.
    bool HandleEvent(uint32_t, void*) override { return false; }
};

Morvane::Device* MakeQuiet(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Quiet(owner, id, family);
}

class Queries : public Morvane::Testing::FixedBoardQueries {
  public:
    Queries() : FixedBoardQueries(6, 160) {}
    uint32_t GetSecondaryAttenuatorType() const override { return m_type; }
    // Start has to run after a change of this value, since the device reads the type in its
    // constructor.
    uint32_t m_type = 1;
};

class Secondary : public ::testing::Test {
  protected:
    void SetUp() override { Morvane::SetBoardQueries(&m_queries); }
    void TearDown() override {
        // The board goes first, while the queries and device creators it was started with are
        // still installed. The tests that release it themselves set m_board to null so that it is
        // not released twice here.
        if (m_board) m_board->Release();
        ConsoleClearCommands();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }
    // The Vorna board with the transmit chain's devices, started up to the
    // console commands.
    SecondaryAttenuatorDevice* Start() {
        // The order matters: every slot gets a silent device, the transmit chain then replaces its
        // own slots, and finally the transmit controller is silenced again.
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakeQuiet);
        Morvane::InstallTxChain();
        // No transmit controller: its power programming reaches this device too.
        BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &MakeQuiet);
        m_board = BoardCtrl::GetInstance(nullptr);
        EXPECT_TRUE(m_board->Init(&m_options));
        // The cast gives null if the slot holds another kind of device, which the callers catch
        // with ASSERT_NE.
        return dynamic_cast<SecondaryAttenuatorDevice*>(m_board->GetDevice(DEV_TX_SECONDARY));
    }
    bool Set(uint32_t value) {
        Morvane::EventArgs::Word record{value};
        return m_board->SendEvent(E_Event_SetSecondaryAttenuator, DEV_TX_POWER, DEV_TX_SECONDARY,
                                  &record);
    }
    uint32_t Get() {
        // 77 is a value no test sets, so an answer that was never filled in shows up as a
        // mismatch.
        Morvane::EventArgs::Word record{77};
        EXPECT_TRUE(m_board->SendEvent(E_Event_GetSecondaryAttenuator, DEV_TX_POWER,
                                       DEV_TX_SECONDARY, &record));
        return record.m_value;
    }
    Queries m_queries;
    Options m_options;
    BoardCtrl* m_board = nullptr;
    Port m_port;
};

// Type 3 stands for a number the device does not know and must behave like 0: events work and the
// value is kept, but nothing is written.
TEST_F(Secondary, ControllerByTheBoardRecord) {
    const struct {
        uint32_t type;
        const char* line;
        const char* dir;
    } cases[] = {{1, "Secondary Attenuator Device is 2524.\n", "/proc/fpga/rfsa2524/attenuator"},
                 {2, "Secondary Attenuator Device is 2644.\n", "/proc/fpga/rfsa2644/attenuator"},
                 {0, "Secondary Attenuator Device is NONE.\n", nullptr},
                 {3, "Secondary Attenuator Device is NONE.\n", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        m_queries.m_type = c.type;
        // The capture must exist before Start, because the line is traced while the device is
        // constructed.
        TraceCapture trace;
        SecondaryAttenuatorDevice* device = Start();
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(trace.Has(0, c.line));
        // Nothing is written before the devices are up.
        EXPECT_EQ(m_port.Take(), Writes{});
        // 255 is the initial cache value, reported although no write has happened.
        EXPECT_EQ(Get(), 255u);
        // The fixed attenuation (4 by default) once the commands register.
        EXPECT_TRUE(m_board->RegisterCommands());
        EXPECT_EQ(m_port.Take(), c.dir ? (Writes{{c.dir, 4}}) : Writes{});
        EXPECT_EQ(Get(), 4u);
        EXPECT_TRUE(Set(9));
        EXPECT_EQ(Get(), 9u);
        EXPECT_EQ(m_port.Take(), c.dir ? (Writes{{c.dir, 9}}) : Writes{});
        // Each case needs a fresh board, as the controller is chosen once per device.
        m_board->Release();
        m_board = nullptr;
    }
}

TEST_F(Secondary, WritesOnlyChangesThatTook) {
    SecondaryAttenuatorDevice* device = Start();
    ASSERT_NE(device, nullptr);
    // 255 first: the cache already holds it.
    EXPECT_TRUE(Set(255));
    EXPECT_EQ(m_port.Take(), Writes{});
    // An equal value is written once.
    EXPECT_TRUE(Set(6));
    EXPECT_TRUE(Set(6));
    EXPECT_EQ(m_port.Take(), (Writes{{"/proc/fpga/rfsa2524/attenuator", 6}}));
    // A failed write is not taken for applied: the same request tries again.
    m_port.m_fail = 1;
    EXPECT_TRUE(Set(8));
    EXPECT_EQ(Get(), 6u);
    EXPECT_TRUE(Set(8));
    EXPECT_EQ(m_port.Take(), (Writes{{"/proc/fpga/rfsa2524/attenuator", 8}}));
    EXPECT_EQ(Get(), 8u);
    // A reload of the devices does not apply the option (4) again; the
    // transmit power the controller programs may set the attenuator.
    EXPECT_TRUE(m_board->ReloadDevices());
    // Other values are allowed here; only a write of 4 would mean that the option had been applied
    // again.
    for (const FieldWrite& write : m_port.Take())
        EXPECT_FALSE(write.m_path == "/proc/fpga/rfsa2524/attenuator" && write.m_value == 4);
    // Absent records are ignored.
    EXPECT_TRUE(m_board->SendEvent(E_Event_SetSecondaryAttenuator, DEV_TX_POWER, DEV_TX_SECONDARY,
                                   nullptr));
    EXPECT_TRUE(m_board->SendEvent(E_Event_GetSecondaryAttenuator, DEV_TX_POWER, DEV_TX_SECONDARY,
                                   nullptr));
}

// The option is held to 0 through 31: -3 becomes 0 and 40 becomes 31, each with a trace line,
// while 20 passes silently. An absent option gives 4.
TEST_F(Secondary, FixedAttenuationOption) {
    const struct {
        const char* value;
        int32_t fixed;
        const char* line;
    } cases[] = {
        {nullptr, 4, nullptr},
        {"-3", 0, "TXCAL: Reload - fixed_atten_2 invalid, forced to 0\n"},
        {"20", 20, nullptr},
        {"40", 31, "TXCAL: Reload - fixed_atten_2 40 above 31, limited to 31\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        // Fresh options keep the value of the previous case from leaking into this one.
        m_options = Options();
        if (c.value) m_options.SetValue("MODEM_PARAMETERS", "fixed_atten_2", c.value);
        TraceCapture trace;
        SecondaryAttenuatorDevice* device = Start();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->Controller()->GetFixedAttenuation(), c.fixed);
        if (c.line) {
            EXPECT_TRUE(trace.Has(0, c.line));
        }
        EXPECT_TRUE(m_board->RegisterCommands());
        // Every value in the table differs from the initial 255, so exactly one write is expected,
        // even for 0.
        EXPECT_EQ(m_port.Take(), (Writes{{"/proc/fpga/rfsa2524/attenuator", uint32_t(c.fixed)}}));
        m_board->Release();
        m_board = nullptr;
    }
}

TEST(SecondaryCtrl, DefaultsAndRegistration) {
    // Without an owner or a chip the controller still works as a plain store: 255 at first, then 4
    // once the default is applied.
    Morvane::SecondaryAttenuatorCtrl plain;
    EXPECT_EQ(plain.GetAttenuation(), 255u);
    EXPECT_EQ(plain.GetFixedAttenuation(), 4);
    EXPECT_TRUE(plain.ApplyFixedAttenuation());
    EXPECT_EQ(plain.GetAttenuation(), 4u);
    EXPECT_TRUE(plain.SubscribeEvents());
    // An event of another kind is refused, so the caller can tell it was not handled.
    EXPECT_FALSE(plain.HandleEvent(E_Event_GetTxCLIEna, nullptr));
}

}  // namespace
