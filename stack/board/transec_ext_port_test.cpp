/*
 * Runs the TRANSEC controllers against a simulated board and checks their work by reading the
 * cipher files under its root. The fixture builds the root, the modem control over it and then the
 * factories, so that StartTransecControllers can fill m_controllers through the real port and
 * facade. The tests then call the controllers and compare the bytes that Field reads back, or
 * alter a test result beforehand and expect the start to fail. The pause hook and the factories
 * are global, so they are cleared after use.
 */
#include "stack/board/transec_ext_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/board_ctrl.h"
#include "board/board_devices.h"
#include "board/board_test_support.h"
#include "board/mdm_ctrl.h"
#include "crypto/encryption_key.h"
#include "crypto/transec_ctrl.h"
#include "crypto/transec_fw_ctrl.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "rx/rx_chain.h"
#include "stack/startup/talvor_entry.h"

namespace {

using Morvane::TransecStart;
using Morvane::Testing::Put;
using Morvane::Testing::Slurp;
using Morvane::Testing::TraceCapture;

// Counts the calls of the pause hook that SetUp installs, so a test can tell a retried self-test
// from one that passed at once. It is reset per test, and per case where one test starts the
// controllers twice.
int g_pauses = 0;

// What the start traces, without the register layer's debug lines.
std::string StartLines(const TraceCapture& trace) {
    // Joins the kept lines as "[level]text". The text brings its own newline, which is why the
    // expected strings end in one.
    std::string out;
    for (const Morvane::Testing::TraceLine& line : trace.lines())
        if (line.level < 4) out += "[" + std::to_string(line.level) + "]" + line.text;
    return out;
}

// Takes each byte as unsigned so that the shift gives an index from 0 to 15. Byte 0xfc yields 15
// and 12, hence "fc"; a negative char would index before the table.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// A Yltra board (model 104, TRANSEC-capable) on a simulated root with its
// modem control, and the factories as talvor installs them.
class TransecOnBoard : public ::testing::Test {
  protected:
    static constexpr const char* kTx = "/proc/fpga/atdma/tx/transec/encrypt/";
    static constexpr const char* kRx = "/proc/fpga/dvbs2/demod/hestral/transec/decrypt/";

    // The order matters: the modem control is created and initialised over the root and its
    // devices, and the factories need a running modem control to have a facade.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root.Dir(), 104, 0x51234, &error)) << error;
        Morvane::SetBoardQueries(&m_queries);
        Morvane::InstallBoardDevices();
        Morvane::InstallRxChain();
        m_mdm = Morvane::CreateYltraMdmCtrl(&m_options);
        ASSERT_NE(m_mdm, nullptr);
        ASSERT_TRUE(m_mdm->Init());
        Morvane::InstallTransecFactories();
        g_pauses = 0;
        Morvane::SetFirmwareKatPauseForTest([] { ++g_pauses; });
    }
    void TearDown() override {
        // The controllers go first, because their port points at the modem control's facade
        // without owning it, and that facade must outlive them.
        m_controllers.Delete();
        Morvane::SetFirmwareKatPauseForTest(nullptr);
        Morvane::SetTransecFactories(nullptr, nullptr);
        // The pointer is still null when an assertion in SetUp stopped it early, since TearDown
        // runs in that case too.
        if (m_mdm) m_mdm->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }
    // Each directory constant begins and ends with a slash, so the three parts join into a path as
    // they are.
    std::string Field(const char* dir, const char* name) {
        return Slurp(m_root.Dir() + dir + name);
    }

    Morvane::Testing::TempSysRoot m_root;
    Morvane::Testing::RecordedWaits m_waits;
    Morvane::Testing::FixedBoardQueries m_queries{1, 104};
    Options m_options;
    Morvane::MdmCtrl* m_mdm = nullptr;
    Morvane::TransecControllers m_controllers;
};

// A default root answers the example vector: the controllers are made over
// the facade, pass, and their writes land in the root's cipher fields.
TEST_F(TransecOnBoard, DefaultRootPassesAndWritesReachTheCipherFields) {
    {
        TraceCapture trace;
        ASSERT_EQ(Morvane::StartTransecControllers(m_options, &m_controllers),
                  TransecStart::kReady);
        EXPECT_EQ(StartLines(trace), "[-1]Firmware KAT passed\n");
    }
    EXPECT_EQ(g_pauses, 0);
    ASSERT_NE(m_controllers.m_tx, nullptr);
    ASSERT_NE(m_controllers.m_rx1, nullptr);
    // With the options left at their defaults there is no second receive controller.
    EXPECT_EQ(m_controllers.m_rx2, nullptr);
    Morvane::TransecCtrlTx& tx = *m_controllers.m_tx;
    Morvane::TransecCtrlRx& rx = *m_controllers.m_rx1;

    EncryptionKey key;
    ASSERT_TRUE(key.SetBytes(Morvane::kTransecKatKey, 32));
    const std::string last_round = "24fc79ccbf0979e9371ac23c6d68de36";
    // The controller writes the expanded key, not the 32 bytes it was given. A 256-bit AES key has
    // 15 round keys of 16 bytes, which makes the 240 bytes checked below; the first 32 are the key
    // itself and the last round key starts at 14 * 16 = 224.
    ASSERT_TRUE(tx.SetKey(2, key));
    const std::string encrypt = Field(kTx, "dcc-key2");
    ASSERT_EQ(encrypt.size(), 240u);
    EXPECT_EQ(Hex(encrypt.substr(0, 32)),
              "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    EXPECT_EQ(Hex(encrypt.substr(224)), last_round);
    ASSERT_TRUE(tx.SetAccKey(0, key));
    EXPECT_EQ(Field(kTx, "acc-key0"), encrypt);
    // The receive side stores the round keys in reverse order, so the last one comes first. Offset
    // 224 holds only the first half of the key, because its second half is a round key of its own.
    ASSERT_TRUE(rx.SetKey(1, key));
    const std::string decrypt = Field(kRx, "dcc-key1");
    ASSERT_EQ(decrypt.size(), 240u);
    EXPECT_EQ(Hex(decrypt.substr(0, 16)), last_round);
    EXPECT_EQ(Hex(decrypt.substr(224)), "000102030405060708090a0b0c0d0e0f");
    ASSERT_TRUE(rx.SetAccKey(3, key));
    EXPECT_EQ(Field(kRx, "acc-key3"), decrypt);

    // Receive slots each have their own valid flag, whereas transmit has one active slot number
    // and one flag for it. That is why the receive calls name a slot and the transmit flag calls
    // do not.
    EXPECT_TRUE(rx.SetKeyIdValid(3, true));
    EXPECT_EQ(Field(kRx, "dcc-key3-valid"), "1");
    EXPECT_TRUE(rx.SetAccKeyIdValid(2, true));
    EXPECT_EQ(Field(kRx, "acc-key2-valid"), "1");
    EXPECT_TRUE(rx.SetEncFlag(true));
    EXPECT_EQ(Field(kRx, "enable"), "1");
    EXPECT_TRUE(tx.SetActiveKeyId(2));
    EXPECT_EQ(Field(kTx, "dcc-key-id"), "2");
    EXPECT_TRUE(tx.SetActiveKeyValid(true));
    EXPECT_EQ(Field(kTx, "dcc-key-valid"), "1");
    EXPECT_TRUE(tx.SetActiveAccKeyId(3));
    EXPECT_EQ(Field(kTx, "acc-key-id"), "3");
    EXPECT_TRUE(tx.SetActiveAccKeyValid(true));
    EXPECT_EQ(Field(kTx, "acc-key-valid"), "1");
    EXPECT_TRUE(tx.SetEncFlag(true));
    EXPECT_EQ(Field(kTx, "enc-flag"), "1");
    const uint8_t seed[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                              0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    // Bytes 12 to 15 (76 54 32 10) form the last word with the high byte first, and the file holds
    // it in decimal.
    EXPECT_TRUE(tx.SetIVSeed(seed, sizeof seed));
    // The field takes four words; a plain file keeps the last, 0x76543210.
    EXPECT_EQ(Field(kTx, "iv-seed"), "1985229328");

    // Yltra's register table would take slot 4; the controller refuses it first.
    EXPECT_FALSE(rx.SetKeyIdValid(4, true));
    EXPECT_STREQ(rx.ErrorText(), "Error: TransecCtrl, key_id out of range\n");

    // Clearing overwrites the whole schedule, so the field keeps its 240 bytes, and it also drops
    // the valid flags set above.
    tx.Zeroize();
    EXPECT_EQ(Field(kTx, "dcc-key2"), std::string(240, '\0'));
    EXPECT_EQ(Field(kTx, "dcc-key-valid"), "0");
    rx.Zeroize();
    EXPECT_EQ(Field(kRx, "acc-key3"), std::string(240, '\0'));
    EXPECT_EQ(Field(kRx, "dcc-key3-valid"), "0");
}

// One byte off in either engine's result fails its test twice, with a pause
// between, and the start stops.
TEST_F(TransecOnBoard, OneByteOffFailsTheFirmwareKat) {
    struct Case {
        const char* dir;
        const char* field;
        const char* line;
    } cases[] = {
        {kTx, "kat-cipher-txt", "[0]transec_ctrl_tx: firmware KAT result does not match\n"},
        {kRx, "kat-plain-txt", "[0]transec_ctrl_rx1: firmware KAT result does not match\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const std::string path = m_root.Dir() + c.dir + c.field;
        std::string block = Slurp(path);
        ASSERT_EQ(block.size(), 16u);
        // Flips one bit of byte 7. The same XOR after the check restores the block, so the next
        // case starts with only its own engine wrong.
        block[7] = static_cast<char>(block[7] ^ 0x04);
        Put(path, block);
        g_pauses = 0;
        TraceCapture trace;
        EXPECT_EQ(Morvane::StartTransecControllers(m_options, &m_controllers),
                  TransecStart::kKatFailed);
        // One pause means two attempts, yet the mismatch is traced only once, as the exact
        // comparison below shows.
        EXPECT_EQ(g_pauses, 1);
        EXPECT_EQ(StartLines(trace), std::string(c.line) + "[-1]Firmware KAT failed\n");
        // Each case starts from empty controllers, whatever the failed start had made.
        m_controllers.Delete();
        block[7] = static_cast<char>(block[7] ^ 0x04);
        Put(path, block);
    }
}

// Without a running modem control there is no facade to reach the firmware.
TEST(TransecFactories, NothingIsMadeWithoutAModemControl) {
    // A modem control left running by an earlier test would give the factories a facade, and the
    // null checks below would then prove nothing.
    ASSERT_EQ(Morvane::MdmCtrl::Factory(), nullptr);
    Morvane::InstallTransecFactories();
    EXPECT_EQ(Morvane::CreateTransecTxCtrl(), nullptr);
    EXPECT_EQ(Morvane::CreateTransecRxCtrl(1), nullptr);
    Morvane::SetTransecFactories(nullptr, nullptr);
}

}  // namespace
