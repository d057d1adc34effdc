#include "crypto/key_roll.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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

const std::vector<uint8_t> kGolden = {
    0x02, 0x02,                          // active 2, two entries
    0x00, 0x00, 0x00, 0x03,              // next index
    0x01, 0x02, 0x03, 0x04,              // roll time
    0x02, 0x01,                          // slot 2, valid
    0x00, 0x00, 0x00, 0x04,              // key length
    0xaa, 0xbb, 0xcc, 0xdd, 0x03, 0x00,  // key, then slot 3 invalid
};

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
    uint32_t length = sizeof out;
    ASSERT_TRUE(command.Encode(out, &length));
    EXPECT_EQ(std::vector<uint8_t>(out, out + length), kGolden);

    KeyRollCommandMssg back;
    ASSERT_TRUE(back.Decode(kGolden.data(), static_cast<uint32_t>(kGolden.size())));
    EXPECT_EQ(back.m_activeIndex, 2);
    EXPECT_EQ(back.m_rollTime, 0x01020304u);
    EXPECT_TRUE(back.m_entries[0].m_key.Equals(command.m_entries[0].m_key));
    EXPECT_FALSE(back.m_entries[1].m_valid);

    for (size_t cut = 0; cut < kGolden.size(); ++cut) {
        EXPECT_FALSE(back.Decode(kGolden.data(), static_cast<uint32_t>(cut))) << cut;
    }
    std::vector<uint8_t> five = kGolden;
    five[1] = 5;
    EXPECT_FALSE(back.Decode(five.data(), static_cast<uint32_t>(five.size())));
}

TEST(KeyRoll, ApplyChecksTheWholeCommandFirst) {
    KeyRoll roll;
    roll.Reset(507, 4);
    ASSERT_TRUE(KeyRoll::Apply(&roll, GoldenCommand(), nullptr));
    EXPECT_EQ(roll.m_activeIndex, 2);
    EXPECT_TRUE(roll.m_slots[2].m_valid);
    EXPECT_EQ(roll.m_nextIndex, 3u);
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
             c.m_entries[1].m_valid = true;
             c.m_entries[1].m_key.Clear();
         }},
    };
    for (const Case& c : cases) {
        KeyRollCommandMssg command = GoldenCommand();
        command.m_activeIndex = 0;
        command.m_entries[0].m_index = 0;
        c.spoil(command);
        Morvane::string error;
        EXPECT_FALSE(KeyRoll::Apply(&roll, command, &error)) << c.what;
        EXPECT_STRNE(error.c_str(), "") << c.what;
        EXPECT_TRUE(roll == before) << c.what;
    }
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
    EXPECT_FALSE(roll.FillCommand(&command, 3, &error));
    EXPECT_STREQ(error.c_str(), "no active key");

    KeyRollCommandMssg all;
    all.m_activeIndex = 3;
    all.m_count = 4;
    for (uint8_t i = 0; i < 4; ++i) {
        all.m_entries[i].m_index = i;
        all.m_entries[i].m_valid = i != 1;
        if (i != 1) {
            ASSERT_TRUE(all.m_entries[i].m_key.SetBytes("\x10\x20\x30\x40", 4));
            all.m_entries[i].m_key.GetData()[0] = i;
        }
    }
    ASSERT_TRUE(KeyRoll::Apply(&roll, all, &error));
    ASSERT_TRUE(roll.FillCommand(&command, 3, &error));
    ASSERT_EQ(command.m_count, 3);
    EXPECT_EQ(command.m_entries[0].m_index, 3);
    EXPECT_EQ(command.m_entries[1].m_index, 0);
    EXPECT_EQ(command.m_entries[2].m_index, 1);
    EXPECT_FALSE(command.m_entries[2].m_valid);
    EXPECT_EQ(command.m_entries[1].m_key.GetData()[0], 0);

    RecordingWritable out;
    roll.Print(&out);
    EXPECT_EQ(out.m_text,
              "Keyroll: active key = 3\nKey 0, VALID\nKey 1, INVALID\nKey 2, VALID\nKey 3, "
              "VALID\n");
}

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
    EXPECT_EQ(Slurp(path).find(std::string(32, 'K')), std::string::npos);

    MemoryKeyrollMgr mgr;
    EXPECT_EQ(mgr.GetEncryptionType(), -1);
    EXPECT_EQ(mgr.GetAccKeyRoll(), nullptr);
    ASSERT_TRUE(mgr.Init(507, 32, &error, &storage)) << error.c_str();
    EXPECT_TRUE(*mgr.GetAccKeyRoll() == roll);
    EXPECT_EQ(mgr.GetEncryptionType(), 507);
    EXPECT_TRUE(mgr.UpdateEncryption(507));
    EXPECT_FALSE(mgr.UpdateEncryption(500));

    std::string damaged = Slurp(path);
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
    EXPECT_FALSE(mgr.ApplyTx(command));
    ASSERT_TRUE(mgr.Init(507, 32, nullptr, nullptr));
    EXPECT_TRUE(mgr.HasKeyRolls());
    EXPECT_TRUE(mgr.ApplyTx(command));
    EXPECT_TRUE(mgr.ApplyRx(command));
    EXPECT_TRUE(mgr.ApplyAcc(command));
    EXPECT_FALSE(mgr.ApplyIV(command));
    ASSERT_TRUE(command.m_entries[0].m_key.SetBytes("short", 5));
    EXPECT_FALSE(mgr.ApplyTx(command));
    EXPECT_EQ(mgr.GetTxKeyRoll()->m_activeIndex, 0);
    mgr.ClearTx();
    EXPECT_EQ(mgr.GetTxKeyRoll()->m_activeIndex, -1);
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

}  // namespace
