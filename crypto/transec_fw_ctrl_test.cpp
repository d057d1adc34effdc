/*
 * Checks the firmware controllers against ports that record events instead of reaching a board.
 * Each controller owns a RecordingPort, which stores an event as a line of text with its bytes and
 * answers from values the test sets; the tests then compare lines, bytes and error texts. Key
 * schedules are held against OpenSSL's and against the known first and last round keys. Table
 * cases build a fresh Controllers each time, because records, scripted answers, error texts and
 * the pause counter would otherwise carry over.
 */
#include "crypto/transec_fw_ctrl.h"

// The raw schedules of the library, to compare ours with.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/aes.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/encryption_key.h"

namespace {

using Morvane::Dvbs2TransecCtrlRx;
using Morvane::TdmaTransecCtrlTx;
using Bytes = std::vector<uint8_t>;

std::string Hex(const uint8_t* data, size_t length) {
    std::string out;
    // Two digits and the NUL that snprintf writes.
    char two[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        out += two;
    }
    return out;
}
std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }

// Every event as a line ("SetKeyIdValid 2 1 rx2"), the bytes it carried, and
// the answers the test scripts.
class RecordingPort : public Morvane::TransecPort {
  public:
    // One event. m_bytes stays empty for events that carry no data, which is how the Zeroize test
    // tells exports from flag writes.
    struct Call {
        std::string m_line;
        Bytes m_bytes;
    };
    std::vector<Call> m_calls;
    // The answer to every write event. Reads do not use it; they answer from m_ready, m_result and
    // m_count.
    bool m_ok = true;
    // The ready answers in turn; the last one repeats.
    std::vector<uint32_t> m_ready{1};
    // What a result read copies out. It is separate from m_count, so a test can hand over the
    // right bytes and still report a bad length.
    Bytes m_result;
    int32_t m_count = 16;  // what a result read answers
    size_t m_ready_asks = 0;

    // Joins the lines with a semicolon after each, so one string comparison checks which events
    // came, in what order, and that there were no others.
    std::string Lines() const {
        std::string out;
        for (const Call& c : m_calls) out += c.m_line + ";";
        return out;
    }

    bool SetEncFlag(bool enable, bool second) override {
        // The enable flag comes first and the receiver last: "SetEncFlag 0 rx2" switches the
        // second receiver off.
        return Note("SetEncFlag " + B(enable) + P(second));
    }
    bool SetExportKeyToFw(uint32_t i, const uint8_t* s, uint32_t n, bool second) override {
        return Note("SetExportKeyToFw " + std::to_string(i) + P(second), s, n);
    }
    bool SetExportAccKeyToFW(uint32_t i, const uint8_t* s, uint32_t n) override {
        return Note("SetExportAccKeyToFW " + std::to_string(i), s, n);
    }
    bool SetKeyIdValid(uint32_t i, bool valid, bool second) override {
        return Note("SetKeyIdValid " + std::to_string(i) + " " + B(valid) + P(second));
    }
    bool SetAccKeyIdValid(uint32_t i, bool valid) override {
        return Note("SetAccKeyIdValid " + std::to_string(i) + " " + B(valid));
    }
    uint32_t GetKatDecReady(bool second) override {
        // The ask is recorded as well, so a result that needs four asks leaves four such lines.
        Note("GetKatDecReady" + P(second));
        return Ready();
    }
    int32_t GetKatDecPlainText(uint8_t* buffer, uint32_t capacity, bool second) override {
        // The capacity is in the line, so the events show that the controller offers exactly 16
        // bytes.
        Note("GetKatDecPlainText " + std::to_string(capacity) + P(second));
        return Result(buffer, capacity);
    }
    bool SetTxEncFlag(bool enable) override { return Note("SetTxEncFlag " + B(enable)); }
    bool SetTxExportKeyToFw(uint32_t i, const uint8_t* s, uint32_t n) override {
        return Note("SetTxExportKeyToFw " + std::to_string(i), s, n);
    }
    bool SetExportAccKeyToFirmware(uint32_t i, const uint8_t* s, uint32_t n) override {
        return Note("SetExportAccKeyToFirmware " + std::to_string(i), s, n);
    }
    bool SetActiveKeyId(uint32_t i) override { return Note("SetActiveKeyId " + std::to_string(i)); }
    bool SetActiveKeyValid(bool valid) override { return Note("SetActiveKeyValid " + B(valid)); }
    bool SetActiveAccKeyId(uint32_t i) override {
        return Note("SetActiveAccKeyId " + std::to_string(i));
    }
    bool SetActiveAccKeyValid(bool valid) override {
        return Note("SetActiveAccKeyValid " + B(valid));
    }
    // The line leaves the length out; a test sees it as the size of m_bytes.
    bool SetIVSeed(const uint8_t* seed, uint32_t n) override { return Note("SetIVSeed", seed, n); }
    uint32_t GetTxKatEncReady() override {
        Note("GetTxKatEncReady");
        return Ready();
    }
    int32_t GetTxKatEncCipherText(uint8_t* buffer, uint32_t capacity) override {
        Note("GetTxKatEncCipherText " + std::to_string(capacity));
        return Result(buffer, capacity);
    }

  private:
    static std::string B(bool b) { return b ? "1" : "0"; }
    // The first receiver adds nothing, so a line without a suffix belongs to it or to the
    // transmitter.
    static std::string P(bool second) { return second ? " rx2" : ""; }
    bool Note(const std::string& line, const uint8_t* bytes = nullptr, uint32_t n = 0) {
        // The bytes are copied at once, because the controller's schedule is a local that is gone
        // when the call returns.
        m_calls.push_back({line, bytes ? Bytes(bytes, bytes + n) : Bytes()});
        return m_ok;
    }
    uint32_t Ready() {
        // With m_ready {0, 0, 0, 2} the asks get 0, 0, 0, 2 and then 2 again. The list must not be
        // empty, as size() - 1 would wrap around.
        const size_t at = m_ready_asks < m_ready.size() ? m_ready_asks : m_ready.size() - 1;
        ++m_ready_asks;
        return m_ready[at];
    }
    int32_t Result(uint8_t* buffer, uint32_t capacity) {
        // Copies no more than either side holds; what the caller is told is m_count, whatever was
        // copied.
        std::memcpy(buffer, m_result.data(), std::min<size_t>(capacity, m_result.size()));
        return m_count;
    }
};

int g_pauses = 0;
// Stands in for the ten-millisecond pause, so a test that runs out of polls takes no real time and
// can count them.
void CountPause() { ++g_pauses; }

// The three controllers, each over a recording port the test keeps a view of.
struct Controllers {
    // The controllers below take ownership of these ports; the raw pointers are views, good as
    // long as the controllers live. The ports must be declared before the controllers, since
    // members are initialized in the order of declaration.
    RecordingPort* m_tx_port = new RecordingPort;
    RecordingPort* m_rx1_port = new RecordingPort;
    RecordingPort* m_rx2_port = new RecordingPort;
    TdmaTransecCtrlTx m_tx{std::unique_ptr<Morvane::TransecPort>(m_tx_port)};
    Dvbs2TransecCtrlRx m_rx1{std::unique_ptr<Morvane::TransecPort>(m_rx1_port), false};
    Dvbs2TransecCtrlRx m_rx2{std::unique_ptr<Morvane::TransecPort>(m_rx2_port), true};
    Controllers() {
        m_tx.SetKatPause(&CountPause);
        m_rx1.SetKatPause(&CountPause);
        m_rx2.SetKatPause(&CountPause);
        // The counter is global, so each new set of controllers starts it from zero.
        g_pauses = 0;
    }
    std::string AllLines() const {
        // The bar keeps the paths apart: an event on the wrong port changes the string, and no
        // events at all give "||". The order between different controllers is not visible here.
        return m_tx_port->Lines() + "|" + m_rx1_port->Lines() + "|" + m_rx2_port->Lines();
    }
};

EncryptionKey KeyOf(const uint8_t* bytes, uint32_t length) {
    EncryptionKey key;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(key.SetBytes(bytes, length));
    return key;
}

// OpenSSL's schedule of a key, each word most significant byte first. The
// library keeps host-order words in its portable form and the bytes in
// order in its AES-NI form; the first round key, the key itself, tells which.
Bytes OpenSslSchedule(const uint8_t* key, bool decrypt) {
    AES_KEY schedule;
    if (decrypt)
        EXPECT_EQ(AES_set_decrypt_key(key, 256, &schedule), 0);
    else
        EXPECT_EQ(AES_set_encrypt_key(key, 256, &schedule), 0);
    // Always the encryption schedule, even for a decryption request: only this one begins with the
    // key itself, while the decryption schedule begins with the last round key.
    AES_KEY encrypt;
    EXPECT_EQ(AES_set_encrypt_key(key, 256, &encrypt), 0);
    // For a key starting 00 01 02 03, a host-order word on a little-endian machine lies in memory
    // as 03 02 01 00, so the comparison fails and the words are taken apart below.
    const bool in_order = std::memcmp(encrypt.rd_key, key, 32) == 0;
    // AES-256 has 14 rounds and so 15 round keys of 16 bytes: 240 bytes, or the 60 words of the
    // loop below.
    Bytes out(240);
    if (in_order) {
        std::memcpy(out.data(), schedule.rd_key, 240);
        return out;
    }
    for (int i = 0; i < 60; ++i) {
        const uint32_t word = schedule.rd_key[i];
        // Shifting works on the value, not the memory, so 0x00010203 gives 00 01 02 03 on any
        // host.
        out[4 * i] = static_cast<uint8_t>(word >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(word >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(word >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(word);
    }
    return out;
}

// Each export carries the side's 240-byte schedule of the key: the
// encryption schedule to the encryptor, the decryption one to the
// decryptors, of the slot asked, on the controller's path.
TEST(TransecFwCtrl, KeyExportsCarryTheSidesRoundKeySchedule) {
    uint8_t fips[32];
    // Counts up from 00 to 1f, the key whose round keys are checked literally below.
    for (int i = 0; i < 32; ++i) fips[i] = static_cast<uint8_t>(i);
    // FIPS 197 A.3's key.
    const uint8_t other[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                               0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                               0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
    struct Case {
        const char* what;
        // Takes the slot and the key as arguments, so one table covers both SetKey and SetAccKey
        // of different controllers.
        std::function<bool(Controllers&, int, const EncryptionKey&)> write;
        // The index into ports below; it also decides whether the " rx2" suffix is expected.
        int side;  // 0 tx, 1 rx1, 2 rx2
        const char* line;
        // Which of the key's two schedules the export must carry.
        bool decrypt;
    } cases[] = {
        {"tx key",
         [](Controllers& c, int i, const EncryptionKey& k) { return c.m_tx.SetKey(i, k); }, 0,
         "SetTxExportKeyToFw", false},
        {"tx acc key",
         [](Controllers& c, int i, const EncryptionKey& k) { return c.m_tx.SetAccKey(i, k); }, 0,
         "SetExportAccKeyToFirmware", false},
        {"rx1 key",
         [](Controllers& c, int i, const EncryptionKey& k) { return c.m_rx1.SetKey(i, k); }, 1,
         "SetExportKeyToFw", true},
        {"rx1 acc key",
         [](Controllers& c, int i, const EncryptionKey& k) { return c.m_rx1.SetAccKey(i, k); }, 1,
         "SetExportAccKeyToFW", true},
        {"rx2 key",
         [](Controllers& c, int i, const EncryptionKey& k) { return c.m_rx2.SetKey(i, k); }, 2,
         "SetExportKeyToFw", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Controllers ctrl;
        RecordingPort* ports[] = {ctrl.m_tx_port, ctrl.m_rx1_port, ctrl.m_rx2_port};
        RecordingPort& port = *ports[c.side];
        // Two different keys in slots 3 and 0: a fixed slot or a schedule left over from the first
        // key would show in the second export.
        ASSERT_TRUE(c.write(ctrl, 3, KeyOf(fips, 32)));
        ASSERT_TRUE(c.write(ctrl, 0, KeyOf(other, 32)));
        // Fatal on a mismatch, since the two records are indexed right after.
        ASSERT_EQ(port.m_calls.size(), 2u);
        const std::string suffix = c.side == 2 ? " rx2" : "";
        EXPECT_EQ(port.m_calls[0].m_line, std::string(c.line) + " 3" + suffix);
        EXPECT_EQ(port.m_calls[1].m_line, std::string(c.line) + " 0" + suffix);
        const Bytes& first = port.m_calls[0].m_bytes;
        // Also fatal, because the checks below read up to byte 239.
        ASSERT_EQ(first.size(), 240u);
        // FIPS 197 C.3's key: its last round key is 24fc79cc...
        const std::string last_round = "24fc79ccbf0979e9371ac23c6d68de36";
        if (c.decrypt) {
            // The decryption schedule runs backwards: it opens with the last encryption round key
            // and ends with the first.
            EXPECT_EQ(Hex(first.data(), 16), last_round);
            // Offset 224 is 14 times 16, the start of the fifteenth and last round key. The outer
            // round keys are the same in both schedules; only those between are transformed for
            // decryption.
            EXPECT_EQ(Hex(first.data() + 224, 16), "000102030405060708090a0b0c0d0e0f");
        } else {
            // An AES-256 encryption schedule starts with the 32 key bytes as they are.
            EXPECT_EQ(Hex(first.data(), 32),
                      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
            EXPECT_EQ(Hex(first.data() + 224, 16), last_round);
        }
        // The literals above cover only the ends; this compares all 240 bytes, including the
        // transformed round keys in the middle.
        EXPECT_EQ(Hex(first), Hex(OpenSslSchedule(fips, c.decrypt)));
        EXPECT_EQ(Hex(port.m_calls[1].m_bytes), Hex(OpenSslSchedule(other, c.decrypt)));
        // Nothing went to the other paths.
        for (RecordingPort* p : ports)
            if (p != &port) {
                // An export on another controller's port would load the key into the wrong
                // direction or receiver.
                EXPECT_TRUE(p->m_calls.empty());
            }
    }
}

// Slot validity, active keys, the enable flags and the IV seed, each one
// event with its values, on the controller's path.
TEST(TransecFwCtrl, FlagsActiveKeysAndIvSeedAreOneEventEach) {
    Controllers c;
    // Slots and flags vary between the calls, so swapped arguments or a constant value would
    // change the expected lines.
    EXPECT_TRUE(c.m_rx1.SetKeyIdValid(2, true));
    EXPECT_TRUE(c.m_rx1.SetAccKeyIdValid(1, true));
    EXPECT_TRUE(c.m_rx1.SetKeyIdValid(0, false));
    EXPECT_TRUE(c.m_rx1.SetEncFlag(true));
    EXPECT_TRUE(c.m_rx2.SetKeyIdValid(3, true));
    EXPECT_TRUE(c.m_rx2.SetEncFlag(false));
    EXPECT_TRUE(c.m_tx.SetActiveKeyId(3));
    EXPECT_TRUE(c.m_tx.SetActiveKeyValid(true));
    EXPECT_TRUE(c.m_tx.SetActiveAccKeyId(0));
    EXPECT_TRUE(c.m_tx.SetActiveAccKeyValid(false));
    EXPECT_TRUE(c.m_tx.SetEncFlag(true));
    const uint8_t seed[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                              0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    EXPECT_TRUE(c.m_tx.SetIVSeed(seed, sizeof seed));
    // Read as transmit, first receiver, second receiver. The second receiver's lines differ from
    // the first's only by the suffix.
    EXPECT_EQ(c.AllLines(),
              "SetActiveKeyId 3;SetActiveKeyValid 1;SetActiveAccKeyId 0;SetActiveAccKeyValid 0;"
              "SetTxEncFlag 1;SetIVSeed;"
              "|SetKeyIdValid 2 1;SetAccKeyIdValid 1 1;SetKeyIdValid 0 0;SetEncFlag 1;"
              "|SetKeyIdValid 3 1 rx2;SetEncFlag 0 rx2;");
    // The line of SetIVSeed shows no bytes, so the seed is checked here, in the order it was
    // given.
    EXPECT_EQ(Hex(c.m_tx_port->m_calls.back().m_bytes), "0123456789abcdeffedcba9876543210");

    // The encryptor keeps no IV keys apart.
    EXPECT_FALSE(c.m_tx.SetIVKeyIdValid(1, true));
    // Still the six events sent above: the refused call did not reach the port.
    EXPECT_EQ(c.m_tx_port->m_calls.size(), 6u);
}

// What is refused never reaches the firmware, and says why; a write the
// firmware refuses is a failure with its own text.
TEST(TransecFwCtrl, RefusalsSendNothingAndKeepTheirText) {
    uint8_t bytes[32] = {};
    const EncryptionKey key = KeyOf(bytes, 32);
    // The key class has to accept 16 bytes, so that it is the controller that refuses them.
    const EncryptionKey short_key = KeyOf(bytes, 16);
    const uint8_t seed[16] = {};
    struct Case {
        const char* what;
        std::function<bool(Controllers&)> call;
        // Compared by content with the whole text, including its final newline.
        const char* text;
    } cases[] = {
        {"tx key -1", [&](Controllers& c) { return c.m_tx.SetKey(-1, key); },
         Morvane::kTransecKeyIdRangeText},
        {"tx acc key 4", [&](Controllers& c) { return c.m_tx.SetAccKey(4, key); },
         Morvane::kTransecKeyIdRangeText},
        {"tx active 4", [](Controllers& c) { return c.m_tx.SetActiveKeyId(4); },
         Morvane::kTransecKeyIdRangeText},
        {"tx active acc -1", [](Controllers& c) { return c.m_tx.SetActiveAccKeyId(-1); },
         Morvane::kTransecKeyIdRangeText},
        {"rx1 key 4", [&](Controllers& c) { return c.m_rx1.SetKey(4, key); },
         Morvane::kTransecKeyIdRangeText},
        {"rx1 acc key 7", [&](Controllers& c) { return c.m_rx1.SetAccKey(7, key); },
         Morvane::kTransecKeyIdRangeText},
        {"rx1 valid 4", [](Controllers& c) { return c.m_rx1.SetKeyIdValid(4, true); },
         Morvane::kTransecKeyIdRangeText},
        {"rx1 acc valid -1", [](Controllers& c) { return c.m_rx1.SetAccKeyIdValid(-1, true); },
         Morvane::kTransecKeyIdRangeText},
        {"rx2 valid 7", [](Controllers& c) { return c.m_rx2.SetKeyIdValid(7, false); },
         Morvane::kTransecKeyIdRangeText},
        {"tx 16-byte key", [&](Controllers& c) { return c.m_tx.SetKey(0, short_key); },
         Morvane::kTransecKeyLengthText},
        {"rx1 empty acc key", [](Controllers& c) { return c.m_rx1.SetAccKey(0, EncryptionKey()); },
         Morvane::kTransecKeyLengthText},
        {"15-byte seed", [&](Controllers& c) { return c.m_tx.SetIVSeed(seed, 15); },
         Morvane::kTransecIvSeedLengthText},
        {"no seed", [](Controllers& c) { return c.m_tx.SetIVSeed(nullptr, 16); },
         Morvane::kTransecIvSeedLengthText},
        {"rx2 acc key", [&](Controllers& c) { return c.m_rx2.SetAccKey(0, key); },
         Morvane::kTransecNoAccSlotsText},
        {"rx2 acc valid", [](Controllers& c) { return c.m_rx2.SetAccKeyIdValid(0, true); },
         Morvane::kTransecNoAccSlotsText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New controllers for each case, so no text or event of an earlier refusal can make this
        // one pass.
        Controllers ctrl;
        EXPECT_FALSE(c.call(ctrl));
        // Only the controller asked has a text.
        const std::string shown =
            std::string(ctrl.m_tx.ErrorText()) + ctrl.m_rx1.ErrorText() + ctrl.m_rx2.ErrorText();
        // The three texts are joined, so equality also proves that the two controllers not asked
        // have stayed empty.
        EXPECT_EQ(shown, c.text);
        // Three empty records: the refusal came before any port call.
        EXPECT_EQ(ctrl.AllLines(), "||");
    }

    Controllers ctrl;
    // From here the port itself refuses. The arguments below are valid, so the failure can only
    // come from the port's answer.
    ctrl.m_tx_port->m_ok = false;
    ctrl.m_rx1_port->m_ok = false;
    EXPECT_FALSE(ctrl.m_tx.SetKey(1, key));
    EXPECT_STREQ(ctrl.m_tx.ErrorText(), Morvane::kTransecWriteFailedText);
    EXPECT_FALSE(ctrl.m_rx1.SetKeyIdValid(1, true));
    EXPECT_STREQ(ctrl.m_rx1.ErrorText(), Morvane::kTransecWriteFailedText);
    // No text check here: the text from the failure before is the same, so it would prove nothing.
    EXPECT_FALSE(ctrl.m_tx.SetActiveKeyValid(true));
    EXPECT_FALSE(ctrl.m_rx1.SetEncFlag(true));
}

// Zeroize takes the keys out of use before it overwrites every slot with
// zeros; a second receiver has no ACC slots to clear.
TEST(TransecFwCtrl, ZeroizeInvalidatesThenClearsEverySlot) {
    Controllers c;
    c.m_tx.Zeroize();
    c.m_rx1.Zeroize();
    c.m_rx2.Zeroize();
    // Both active flags fall before the first export. Key and ACC key exports then alternate slot
    // by slot.
    EXPECT_EQ(c.m_tx_port->Lines(),
              "SetActiveKeyValid 0;SetActiveAccKeyValid 0;"
              "SetTxExportKeyToFw 0;SetExportAccKeyToFirmware 0;"
              "SetTxExportKeyToFw 1;SetExportAccKeyToFirmware 1;"
              "SetTxExportKeyToFw 2;SetExportAccKeyToFirmware 2;"
              "SetTxExportKeyToFw 3;SetExportAccKeyToFirmware 3;");
    // All eight validity events come before the first of the eight exports; a single merged loop
    // would clear slot 0 while slot 3 was still valid.
    EXPECT_EQ(c.m_rx1_port->Lines(),
              "SetKeyIdValid 0 0;SetAccKeyIdValid 0 0;SetKeyIdValid 1 0;SetAccKeyIdValid 1 0;"
              "SetKeyIdValid 2 0;SetAccKeyIdValid 2 0;SetKeyIdValid 3 0;SetAccKeyIdValid 3 0;"
              "SetExportKeyToFw 0;SetExportAccKeyToFW 0;SetExportKeyToFw 1;SetExportAccKeyToFW 1;"
              "SetExportKeyToFw 2;SetExportAccKeyToFW 2;SetExportKeyToFw 3;SetExportAccKeyToFW 3;");
    // Eight events, half of the first receiver's, and all with the suffix.
    EXPECT_EQ(c.m_rx2_port->Lines(),
              "SetKeyIdValid 0 0 rx2;SetKeyIdValid 1 0 rx2;SetKeyIdValid 2 0 rx2;"
              "SetKeyIdValid 3 0 rx2;SetExportKeyToFw 0 rx2;SetExportKeyToFw 1 rx2;"
              "SetExportKeyToFw 2 rx2;SetExportKeyToFw 3 rx2;");
    for (RecordingPort* port : {c.m_tx_port, c.m_rx1_port, c.m_rx2_port})
        for (const RecordingPort::Call& call : port->m_calls)
            if (!call.m_bytes.empty()) {
                // 240 bytes are 480 hex digits, so this checks the length of the overwrite as well
                // as its content.
                EXPECT_EQ(Hex(call.m_bytes), std::string(480, '0'));
            }
    // A clean run leaves the text empty, which the failing run below is set against.
    EXPECT_STREQ(c.m_rx1.ErrorText(), "");

    // A slot the firmware would not clear is reported, and the rest still cleared.
    Controllers failing;
    failing.m_rx1_port->m_ok = false;
    failing.m_rx1.Zeroize();
    // Eight validity events and eight exports: every one was tried although the first already
    // failed.
    EXPECT_EQ(failing.m_rx1_port->m_calls.size(), 16u);
    EXPECT_STREQ(failing.m_rx1.ErrorText(), Morvane::kTransecWriteFailedText);
}

// The known-answer test waits (bounded) for the firmware's result, reads its
// 16 bytes and compares them with FIPS 197's AES-256 example: the plaintext
// for a decryptor, the ciphertext for the encryptor.
TEST(TransecFwCtrl, KnownAnswerTestJudgesTheFirmwaresBlock) {
    // Written out again and not taken from the header, so a wrong byte in the header's constants
    // makes the test fail.
    const Bytes plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const Bytes cipher = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                          0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
    // Each controller's expected block, the name in its texts and its events.
    struct Side {
        const char* name;
        Bytes right;
        // One ask and one read, as expected when the result is ready at once.
        const char* events;
    } sides[] = {
        {"transec_ctrl_tx", cipher, "GetTxKatEncReady;GetTxKatEncCipherText 16;"},
        {"transec_ctrl_rx1", plain, "GetKatDecReady;GetKatDecPlainText 16;"},
        {"transec_ctrl_rx2", plain, "GetKatDecReady rx2;GetKatDecPlainText 16 rx2;"},
    };
    struct Case {
        const char* what;
        // Prepares the port before the run; it gets the side's right block, so one case serves all
        // three controllers.
        std::function<void(RecordingPort&, const Bytes&)> script;
        const char* error;  // after the name; "" for a pass
        int pauses;
    } cases[] = {
        {"right block", [](RecordingPort& p, const Bytes& right) { p.m_result = right; }, "", 0},
        {"ready on the fourth ask",
         [](RecordingPort& p, const Bytes& right) {
             p.m_result = right;
             // Three asks answer 0 and the fourth 2, which gives three pauses and shows that a
             // value above 1 counts as ready.
             p.m_ready = {0, 0, 0, 2};
         },
         "", 3},
        {"last byte off",
         [](RecordingPort& p, const Bytes& right) {
             p.m_result = right;
             // A single bit in the last byte, which a comparison of fewer than 16 bytes would
             // miss.
             p.m_result[15] ^= 0x01;
         },
         ": firmware KAT result does not match", 0},
        {"first byte off",
         [](RecordingPort& p, const Bytes& right) {
             p.m_result = right;
             // The same at the other end, for a comparison that starts too late.
             p.m_result[0] ^= 0x80;
         },
         ": firmware KAT result does not match", 0},
        {"never ready",
         [](RecordingPort& p, const Bytes& right) {
             p.m_result = right;
             // The last answer repeats, so the result never becomes ready. The pauses are one
             // fewer than the polls, 49 for 50, since nothing follows the last ask.
             p.m_ready = {0};
         },
         ": firmware KAT result not ready", Morvane::kTransecKatReadyPolls - 1},
        {"unreadable",
         [](RecordingPort& p, const Bytes& right) {
             p.m_result = right;
             // The block itself is right, so only the negative count can make the test fail.
             p.m_count = -1;
         },
         ": firmware KAT result unreadable", 0},
        {"short",
         [](RecordingPort& p, const Bytes& right) {
             p.m_result = right;
             // All 16 right bytes are copied but 15 are reported, which shows that the count is
             // judged and not just the content.
             p.m_count = 15;
         },
         ": firmware KAT result unreadable", 0},
    };
    for (int side = 0; side < 3; ++side) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sides[side].name) + " " + c.what);
            Controllers ctrl;
            RecordingPort* ports[] = {ctrl.m_tx_port, ctrl.m_rx1_port, ctrl.m_rx2_port};
            // Called through the base class, so the same loop body serves the transmitter and both
            // receivers.
            Morvane::TransecCtrl* controllers[] = {&ctrl.m_tx, &ctrl.m_rx1, &ctrl.m_rx2};
            c.script(*ports[side], sides[side].right);
            EXPECT_TRUE(controllers[side]->Init());
            // Starts with a leftover text to show that a pass clears it.
            std::string error = "stale";
            const bool passed = controllers[side]->RunKat(&error);
            const bool want_pass = *c.error == '\0';
            EXPECT_EQ(passed, want_pass);
            EXPECT_EQ(error, want_pass ? "" : std::string(sides[side].name) + c.error);
            if (!want_pass) {
                // Checked for failures only, because a pass does not touch the stored text.
                EXPECT_EQ(controllers[side]->ErrorText(), error);
            }
            EXPECT_EQ(g_pauses, c.pauses);
            if (want_pass && c.pauses == 0) {
                // Limited to passes without pauses; repeated asks would add lines that the table
                // does not list.
                EXPECT_EQ(ports[side]->Lines(), sides[side].events);
            }
            if (std::string(c.what) == "never ready") {
                // The number of asks is bounded exactly: one more or one fewer than the limit
                // fails.
                EXPECT_EQ(ports[side]->m_ready_asks, size_t(Morvane::kTransecKatReadyPolls));
            }
        }
    }
}

}  // namespace
