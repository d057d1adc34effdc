/*
 * Checks the key-roll command's coding, the roll that takes it, its sealed storage and the manager
 * with its typed ACC key entry. GoldenCommand and kGolden are one command in two forms, so coding
 * is compared with hand-written bytes and not just with its own decoder. Refusal tests look at the
 * state afterwards as well as the return value, because a refused command must leave the roll as
 * it was. The storage tests share a fixture that gives each test its own directory and cipher key.
 */
#include "crypto/key_roll.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "crypto/keyroll_mgr.h"
#include "crypto/secure_storage.h"
#include "foundation/core/sys_path.h"
#include "foundation/testing/test_support.h"

namespace {

using namespace Morvane::Testing;

// 22 bytes: a 10-byte header, 10 bytes for the valid entry (slot, flag, length and four key bytes)
// and 2 for the invalid one, which carries neither length nor key.
const std::vector<uint8_t> kGolden = {
    0x02, 0x02,                          // active 2, two entries
    0x00, 0x00, 0x00, 0x03,              // next index
    0x01, 0x02, 0x03, 0x04,              // roll time
    0x02, 0x01,                          // slot 2, valid
    0x00, 0x00, 0x00, 0x04,              // key length
    0xaa, 0xbb, 0xcc, 0xdd, 0x03, 0x00,  // key, then slot 3 invalid
};

// Must stay in step with kGolden field by field. Entry 1 only gets its slot number: its valid flag
// stays false and its key empty. Callers get their own copy, which they may spoil.
KeyRollCommandMssg GoldenCommand() {
    KeyRollCommandMssg command;
    command.m_activeIndex = 2;
    command.m_count = 2;
    command.m_nextIndex = 3;
    command.m_rollTime = 0x01020304;
    command.m_entries[0].m_index = 2;
    command.m_entries[0].m_valid = true;
    EXPECT_TRUE(command.m_entries[0].m_key.SetBytes("\xaa\xbb\xcc\xdd", 4));
    command.m_entries[1].m_index = 3;
    return command;
}

TEST(KeyRollCommandMssg, CodesPackedAgainstHandWrittenBytes) {
    KeyRollCommandMssg command = GoldenCommand();
    uint8_t out[64];
    // Goes in as the room in out and comes back as the coded length, 22 here.
    uint32_t length = sizeof out;
    ASSERT_TRUE(command.Encode(out, &length));
    EXPECT_EQ(std::vector<uint8_t>(out, out + length), kGolden);

    KeyRollCommandMssg back;
    ASSERT_TRUE(back.Decode(kGolden.data(), static_cast<uint32_t>(kGolden.size())));
    EXPECT_EQ(back.m_activeIndex, 2);
    EXPECT_EQ(back.m_rollTime, 0x01020304u);
    EXPECT_TRUE(back.m_entries[0].m_key.Equals(command.m_entries[0].m_key));
    EXPECT_FALSE(back.m_entries[1].m_valid);

    // Cuts of 0 to 21 bytes must fail. The last one drops nothing but slot 3's valid flag, so even
    // a single missing byte at the end counts.
    for (size_t cut = 0; cut < kGolden.size(); ++cut) {
        EXPECT_FALSE(back.Decode(kGolden.data(), static_cast<uint32_t>(cut))) << cut;
    }
    std::vector<uint8_t> five = kGolden;
    // Byte 1 is the entry count; 5 is one above kMaxEntries.
    five[1] = 5;
    EXPECT_FALSE(back.Decode(five.data(), static_cast<uint32_t>(five.size())));
}

TEST(KeyRoll, ApplyChecksTheWholeCommandFirst) {
    KeyRoll roll;
    // The roll's key length of 4 matches the golden key, so the first Apply succeeds and the
    // two-byte key below is refused for its length.
    roll.Reset(507, 4);
    ASSERT_TRUE(KeyRoll::Apply(&roll, GoldenCommand(), nullptr));
    EXPECT_EQ(roll.m_activeIndex, 2);
    EXPECT_TRUE(roll.m_slots[2].m_valid);
    EXPECT_EQ(roll.m_nextIndex, 3u);
    // Taken after a successful Apply, so that the comparisons below run against a roll holding a
    // key and not an empty one.
    const KeyRoll before = roll;

    struct Case {
        const char* what;
        void (*spoil)(KeyRollCommandMssg&);
    } cases[] = {
        {"active 4", [](KeyRollCommandMssg& c) { c.m_activeIndex = 4; }},
        {"count 5", [](KeyRollCommandMssg& c) { c.m_count = 5; }},
        {"slot 4 last", [](KeyRollCommandMssg& c) { c.m_entries[1].m_index = 4; }},
        {"short key",
         [](KeyRollCommandMssg& c) { EXPECT_TRUE(c.m_entries[0].m_key.SetBytes("ab", 2)); }},
        {"valid, no key",
         [](KeyRollCommandMssg& c) {
             // Entry 1 is the last one, so its fault is met only after entry 0 has been found
             // good; the "slot 4 last" case works the same way.
             c.m_entries[1].m_valid = true;
             c.m_entries[1].m_key.Clear();
         }},
    };
    for (const Case& c : cases) {
        KeyRollCommandMssg command = GoldenCommand();
        // The roll already holds the golden command, so applying half of it again would change
        // nothing and go unseen. Moving the active index and the first entry from 2 to 0 makes a
        // partial write show up as a difference from before.
        command.m_activeIndex = 0;
        command.m_entries[0].m_index = 0;
        c.spoil(command);
        Morvane::string error;
        EXPECT_FALSE(KeyRoll::Apply(&roll, command, &error)) << c.what;
        EXPECT_STRNE(error.c_str(), "") << c.what;
        EXPECT_TRUE(roll == before) << c.what;
    }
    // A default command has active index 0xFF and no entries. It turns the active index into -1
    // but leaves slots it does not name alone, so slot 2 keeps its key.
    KeyRollCommandMssg none;
    ASSERT_TRUE(KeyRoll::Apply(&roll, none, nullptr));
    EXPECT_EQ(roll.m_activeIndex, -1);
    EXPECT_TRUE(roll.m_slots[2].m_valid);
}

TEST(KeyRoll, FillsTheActiveSlotAndTheNextTwoAndPrintsNoKeys) {
    KeyRoll roll;
    roll.Reset(507, 4);
    KeyRollCommandMssg command;
    Morvane::string error;
    // Reset leaves no active slot, and FillCommand needs one to start from.
    EXPECT_FALSE(roll.FillCommand(&command, 3, &error));
    EXPECT_STREQ(error.c_str(), "no active key");

    KeyRollCommandMssg all;
    all.m_activeIndex = 3;
    all.m_count = 4;
    for (uint8_t i = 0; i < 4; ++i) {
        all.m_entries[i].m_index = i;
        // Slot 1 is left invalid to show further down that FillCommand passes on an invalid slot
        // instead of skipping to the next valid one.
        all.m_entries[i].m_valid = i != 1;
        if (i != 1) {
            ASSERT_TRUE(all.m_entries[i].m_key.SetBytes("\x10\x20\x30\x40", 4));
            // Marks the key with its slot number, so that a key filled in from the wrong slot can
            // be told apart.
            all.m_entries[i].m_key.GetData()[0] = i;
        }
    }
    ASSERT_TRUE(KeyRoll::Apply(&roll, all, &error));
    ASSERT_TRUE(roll.FillCommand(&command, 3, &error));
    ASSERT_EQ(command.m_count, 3);
    // From active slot 3, three entries wrap modulo 4: 3, then (3 + 1) % 4 = 0, then (3 + 2) % 4 =
    // 1.
    EXPECT_EQ(command.m_entries[0].m_index, 3);
    EXPECT_EQ(command.m_entries[1].m_index, 0);
    EXPECT_EQ(command.m_entries[2].m_index, 1);
    EXPECT_FALSE(command.m_entries[2].m_valid);
    EXPECT_EQ(command.m_entries[1].m_key.GetData()[0], 0);

    RecordingWritable out;
    roll.Print(&out);
    // The whole output is compared, so a key byte printed anywhere would fail the test.
    EXPECT_EQ(out.m_text,
              "Keyroll: active key = 3\nKey 0, VALID\nKey 1, INVALID\nKey 2, VALID\nKey 3, "
              "VALID\n");
}

// Gives storage tests a temporary directory and a generated AES key. The root sits in an optional
// so that it is made in SetUp and removed in TearDown; a failed ASSERT in SetUp keeps the test
// body from running.
class KeyRollStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root.emplace("mrv_keyroll");
        m_dir = m_root->Dir();
        ASSERT_FALSE(m_dir.empty());
        ASSERT_TRUE(GenerateAesKey(&m_cipher, nullptr, 7));
    }
    void TearDown() override { m_root.reset(); }
    std::optional<Morvane::Testing::TempSysRoot> m_root;
    std::string m_dir;
    AESCipherOP m_cipher;
};

TEST_F(KeyRollStorageTest, SavedRollLoadsBackIntoTheManager) {
    const std::string path = m_dir + "/keyroll_checkpoint";
    SecureStorage storage(&m_cipher, path.c_str());
    MemoryKeyrollMgr empty;
    Morvane::string error;
    // A missing file is not an error for Init: the ACC roll just stays empty, as the active index
    // of -1 shows.
    ASSERT_TRUE(empty.Init(507, 32, &error, &storage));  // no file yet
    EXPECT_EQ(empty.GetAccKeyRoll()->m_activeIndex, -1);

    KeyRoll roll;
    roll.Reset(507, 32);
    KeyRollCommandMssg command;
    command.m_activeIndex = 1;
    command.m_count = 1;
    command.m_rollTime = 99;
    command.m_entries[0].m_index = 1;
    command.m_entries[0].m_valid = true;
    ASSERT_TRUE(command.m_entries[0].m_key.SetBytes(std::string(32, 'K').data(), 32));
    ASSERT_TRUE(KeyRoll::Apply(&roll, command, &error));
    ASSERT_TRUE(SaveKeyRoll(roll, &storage, &error)) << error.c_str();
    // The key must not appear in the file as plain bytes; the roll is sealed before it is written.
    EXPECT_EQ(Slurp(path).find(std::string(32, 'K')), std::string::npos);

    MemoryKeyrollMgr mgr;
    EXPECT_EQ(mgr.GetEncryptionType(), -1);
    EXPECT_EQ(mgr.GetAccKeyRoll(), nullptr);
    ASSERT_TRUE(mgr.Init(507, 32, &error, &storage)) << error.c_str();
    // The roll time of 99 takes part in this comparison, so the header fields have to survive the
    // trip along with the key.
    EXPECT_TRUE(*mgr.GetAccKeyRoll() == roll);
    EXPECT_EQ(mgr.GetEncryptionType(), 507);
    EXPECT_TRUE(mgr.UpdateEncryption(507));
    EXPECT_FALSE(mgr.UpdateEncryption(500));

    std::string damaged = Slurp(path);
    // Flips one bit of the sealed file. The file exists but no longer opens, so Init must fail
    // here, where a missing file would have passed.
    damaged[20] ^= 4;
    Put(path, damaged);
    MemoryKeyrollMgr broken;
    EXPECT_FALSE(broken.Init(507, 32, &error, &storage));
}

TEST(MemoryKeyrollMgr, AppliesClearsAndRefusesWhatTheHubSends) {
    MemoryKeyrollMgr mgr;
    KeyRollCommandMssg command;
    command.m_activeIndex = 0;
    command.m_count = 1;
    command.m_entries[0].m_valid = true;
    ASSERT_TRUE(command.m_entries[0].m_key.SetBytes(std::string(32, 'x').data(), 32));
    // Before Init even a well-formed command is refused.
    EXPECT_FALSE(mgr.ApplyTx(command));
    // Without a storage nothing is loaded, and Init ends once the rolls are reset.
    ASSERT_TRUE(mgr.Init(507, 32, nullptr, nullptr));
    EXPECT_TRUE(mgr.HasKeyRolls());
    EXPECT_TRUE(mgr.ApplyTx(command));
    EXPECT_TRUE(mgr.ApplyRx(command));
    EXPECT_TRUE(mgr.ApplyAcc(command));
    // MemoryKeyrollMgr does not override ApplyIV, so the interface's default refusal answers.
    EXPECT_FALSE(mgr.ApplyIV(command));
    ASSERT_TRUE(command.m_entries[0].m_key.SetBytes("short", 5));
    EXPECT_FALSE(mgr.ApplyTx(command));
    // The five-byte key was refused against a length of 32, and the key applied earlier stays
    // active.
    EXPECT_EQ(mgr.GetTxKeyRoll()->m_activeIndex, 0);
    mgr.ClearTx();
    EXPECT_EQ(mgr.GetTxKeyRoll()->m_activeIndex, -1);
    // ClearTx touches the transmit roll alone; the receive roll loses its key only with
    // ZeroizeAll.
    EXPECT_TRUE(mgr.GetRxKeyRoll()->m_slots[0].m_valid);
    mgr.ZeroizeAll();
    EXPECT_FALSE(mgr.GetRxKeyRoll()->m_slots[0].m_valid);
    EXPECT_FALSE(mgr.GetAccKeyRoll()->m_slots[0].m_valid);
    for (bool (MemoryKeyrollMgr::*op)() :
         {&MemoryKeyrollMgr::GenerateTx, &MemoryKeyrollMgr::GenerateRx,
          &MemoryKeyrollMgr::GenerateAcc, &MemoryKeyrollMgr::RolloverTx,
          &MemoryKeyrollMgr::RolloverRx, &MemoryKeyrollMgr::RolloverAcc}) {
        EXPECT_FALSE((mgr.*op)());
        EXPECT_STREQ(mgr.GetError().c_str(), MemoryKeyrollMgr::kHubKeysText);
    }
}

// The key text of the bytes 0x00..0x1F (their sum word 0x70788088), worked
// out by hand, in its four typed parts.
const char* const kAccParts[] = {"..20.kE3/UQ6", "0Ec91.oC1l.F", "2VAI3FML4/YO", "4lkR5VxkS606"};

// Records what reaches ApplyAcc, as the TRANSEC manager's override would see it.
class RecordingAccMgr : public MemoryKeyrollMgr {
  public:
    // Counts a call even when it refuses it. With m_refuse set the base is not reached, so the ACC
    // roll stays untouched.
    bool ApplyAcc(const KeyRollCommandMssg& command) override {
        ++m_applied;
        return !m_refuse && MemoryKeyrollMgr::ApplyAcc(command);
    }
    // One word; "ok"/"done" flags packed with the message for short asserts.
    std::string Enter(const char* word, bool* done) {
        Morvane::string message;
        const bool ok =
            EnterAccKey(word, static_cast<uint32_t>(std::strlen(word)), 77, &message, done);
        // A false return shows as a leading "!"; done is handed back separately.
        return std::string(ok ? "" : "!") + message.c_str();
    }
    int m_applied = 0;
    bool m_refuse = false;
};

TEST(AccKeyEntry, FourPartsOfTheKeyTextSetTheOnlyActiveAccKey) {
    RecordingAccMgr mgr;
    ASSERT_TRUE(mgr.Init(507, 32, nullptr, nullptr));
    // Starts true so that the check after the first part proves EnterAccKey cleared it.
    bool done = true;
    EXPECT_STREQ(mgr.AccKeyPrompt(77).c_str(),
                 "Enter part 1 of 4 of the ACC key text of device 77");
    EXPECT_EQ(mgr.Enter(kAccParts[0], &done), "Enter part 2 of 4 of the ACC key text of device 77");
    EXPECT_FALSE(done);
    EXPECT_TRUE(mgr.HasPartialAccKey());
    // A blank line asks again; Q leaves with the parts kept.
    EXPECT_EQ(mgr.Enter("", &done), "Enter part 2 of 4 of the ACC key text of device 77");
    EXPECT_EQ(mgr.Enter("q", &done), "ACC key entry left with 1 of 4 parts kept");
    EXPECT_TRUE(done);
    EXPECT_TRUE(mgr.HasPartialAccKey());
    for (int i = 1; i < 3; ++i) mgr.Enter(kAccParts[i], &done);
    // Three parts are held by now, and nothing may reach ApplyAcc before the fourth.
    EXPECT_EQ(mgr.m_applied, 0);
    EXPECT_EQ(mgr.Enter(kAccParts[3], &done), "ACC key applied");
    EXPECT_TRUE(done);
    EXPECT_FALSE(mgr.HasPartialAccKey());
    EXPECT_EQ(mgr.m_applied, 1);

    const KeyRoll& acc = *mgr.GetAccKeyRoll();
    EXPECT_EQ(acc.m_activeIndex, 0);
    std::vector<uint8_t> expected(32);
    for (int i = 0; i < 32; ++i) expected[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(acc.m_slots[0].m_valid);
    EXPECT_EQ(
        std::vector<uint8_t>(acc.m_slots[0].m_key.GetData(), acc.m_slots[0].m_key.GetData() + 32),
        expected);
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(acc.m_slots[i].m_valid) << i;
}

TEST(AccKeyEntry, RefusalsResetsAndZeroizeDropWhatTheyShould) {
    RecordingAccMgr mgr;
    ASSERT_TRUE(mgr.Init(507, 32, nullptr, nullptr));
    bool done = false;
    struct Case {
        const char* what;
        const char* word;
    };
    // A refused word ends the entry but keeps the parts before it.
    const Case refused[] = {{"too short", "..20.kE3/UQ"},
                            {"too long", "..20.kE3/UQ60"},
                            {"outside the alphabet", "..20.kE3/UQ!"}};
    // One part is held, so the words below are refused as part 2: they have 11 characters, 13, and
    // 12 with one outside the alphabet.
    mgr.Enter(kAccParts[0], &done);
    for (const Case& c : refused) {
        EXPECT_EQ(mgr.Enter(c.word, &done), "!an ACC key part is 12 characters of the key text")
            << c.what;
        EXPECT_TRUE(mgr.HasPartialAccKey()) << c.what;
    }
    // Upper case works too, since the word is compared without regard to case.
    EXPECT_EQ(mgr.Enter("RESET", &done),
              "ACC key entry started over. Enter part 1 of 4 of the ACC key text of device 77");
    EXPECT_FALSE(mgr.HasPartialAccKey());

    // One character changed: every part passes, the sum word does not.
    std::string last = kAccParts[3];
    last[11] = '7';
    for (int i = 0; i < 3; ++i) mgr.Enter(kAccParts[i], &done);
    EXPECT_EQ(mgr.Enter(last.c_str(), &done),
              "!the ACC key text fails its check; the parts are dropped");
    EXPECT_FALSE(mgr.HasPartialAccKey());
    // The check fails before a command is built, so ApplyAcc is not called.
    EXPECT_EQ(mgr.m_applied, 0);

    mgr.m_refuse = true;
    // The failed check dropped the parts, so the entry starts again from part 1. This time the
    // text is good and ApplyAcc refuses, which drops the parts as well.
    for (const char* part : kAccParts) mgr.Enter(part, &done);
    EXPECT_EQ(mgr.m_applied, 1);
    EXPECT_FALSE(mgr.HasPartialAccKey());
    EXPECT_EQ(mgr.GetAccKeyRoll()->m_activeIndex, -1);

    mgr.Enter(kAccParts[0], &done);
    mgr.ZeroizeAll();
    EXPECT_FALSE(mgr.HasPartialAccKey());
}

TEST_F(KeyRollStorageTest, StoredCommandLoadsAloneAndTellsMissingFromDamaged) {
    const std::string path = m_dir + "/checkpoint";
    SecureStorage storage(&m_cipher, path.c_str());
    KeyRollCommandMssg command;
    Morvane::string error;
    // Starts true so that the false below must come from the call.
    bool existed = true;
    EXPECT_FALSE(LoadKeyRollCommand(&command, &storage, &error, &existed));
    EXPECT_FALSE(existed);
    EXPECT_STREQ(error.c_str(), "file does not exist");

    KeyRoll roll;
    roll.Reset(507, 32);
    roll.m_activeIndex = 2;
    roll.m_slots[2].m_valid = true;
    ASSERT_TRUE(roll.m_slots[2].m_key.SetBytes(std::string(32, 'Z').data(), 32));
    ASSERT_TRUE(SaveKeyRoll(roll, &storage, &error));
    ASSERT_TRUE(LoadKeyRollCommand(&command, &storage, &error, &existed)) << error.c_str();
    EXPECT_TRUE(existed);
    EXPECT_EQ(command.m_activeIndex, 2);
    // Four entries are stored although one slot is valid. Entry 2 is expected to be slot 2, so the
    // saved command counts from slot 0; FillCommand would have put the active slot 2 in entry 0.
    EXPECT_EQ(command.m_count, 4);
    EXPECT_TRUE(command.m_entries[2].m_valid);
    EXPECT_EQ(command.m_entries[2].m_key.GetLength(), 32u);

    // Sealed with the right key, but not a command.
    ASSERT_TRUE(storage.Save(reinterpret_cast<const uint8_t*>("\x01\x09"), 2, &error));
    // The two bytes read as active index 1 and count 9, above the limit of 4. Opening succeeds and
    // decoding fails, so existed stays true.
    EXPECT_FALSE(LoadKeyRollCommand(&command, &storage, &error, &existed));
    EXPECT_TRUE(existed);
    EXPECT_STREQ(error.c_str(), "failed to decode the xdr message from disk");
}

}  // namespace
