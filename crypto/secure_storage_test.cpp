/*
 * Runs the storage against real files under a temporary system root, so the device secret is also
 * created there. The fixture derives one cipher in SetUp, and the tests build storages on it for
 * the same path. They look at the raw file bytes as well as at the loaded text, covering round
 * trips, damaged files, foreign keys, a failed save and zeroizing.
 */
#include "crypto/secure_storage.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/sys_path.h"
#include "foundation/testing/test_support.h"

namespace {

using namespace Morvane::Testing;

constexpr char kPlain[] = "ACC key checkpoint: attack at dawn";

class SecureStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The root has to exist before GenerateAesKey runs, since the secret is written to a path
        // below it.
        m_root.emplace("mrv_storage");
        m_dir = m_root->Dir();
        ASSERT_FALSE(m_dir.empty());
        m_file = m_dir + "/acc_roll";
        ASSERT_TRUE(GenerateAesKey(&m_cipher, &m_error, 1234));
    }
    void TearDown() override { m_root.reset(); }
    std::string Secret() const { return m_dir + kDeviceSecretPath; }
    bool Save(SecureStorage& s, const char* text) {
        return s.Save(reinterpret_cast<const uint8_t*>(text), std::strlen(text), &m_error);
    }
    // Returns "<failed>" when Load fails, so a test can compare the result with one string in both
    // cases.
    std::string LoadText(SecureStorage& s, bool* existed) {
        EncryptionKey data;
        if (!s.Load(&data, &m_error, existed)) return "<failed>";
        return std::string(reinterpret_cast<const char*>(data.GetData()), data.GetLength());
    }

    // Optional, so that SetUp can create the root and TearDown can remove it at a set moment.
    std::optional<Morvane::Testing::TempSysRoot> m_root;
    std::string m_dir;
    std::string m_file;
    AESCipherOP m_cipher;
    Morvane::string m_error;
};

TEST_F(SecureStorageTest, RoundTripsWithoutPlaintextAndKeepsModes) {
    EXPECT_EQ(ModeOf(Secret()) & 0777, 0600u);
    EXPECT_EQ(ModeOf(m_dir + "/etc/morvane/certs_sha512") & 0777, 0700u);
    EXPECT_EQ(Slurp(Secret()).size(), kDeviceSecretLength);

    SecureStorage storage(&m_cipher, m_file.c_str());
    // Starts as true to show that Load itself sets it to false for a missing file.
    bool existed = true;
    EXPECT_EQ(LoadText(storage, &existed), "<failed>");
    EXPECT_FALSE(existed);
    EXPECT_STREQ(m_error.c_str(), "file does not exist");

    ASSERT_TRUE(Save(storage, kPlain)) << m_error.c_str();
    EXPECT_EQ(ModeOf(m_file) & 0777, 0600u);
    const std::string sealed = Slurp(m_file);
    EXPECT_EQ(sealed.compare(0, 8, "MRVSS001"), 0);
    EXPECT_EQ(sealed.find("attack"), std::string::npos);
    EXPECT_EQ(LoadText(storage, &existed), kPlain);
    EXPECT_TRUE(existed);

    // Another save keeps the first as the backup, with a fresh IV.
    ASSERT_TRUE(Save(storage, kPlain));
    EXPECT_EQ(Slurp(m_file + ".bak"), sealed);
    // The text and keys are the same as before, so only the new IV can make the files differ.
    EXPECT_NE(Slurp(m_file), sealed);

    // The same device id derives the same keys again.
    AESCipherOP again;
    ASSERT_TRUE(GenerateAesKey(&again, &m_error, 1234));
    SecureStorage reopened(&again, m_file.c_str());
    EXPECT_EQ(LoadText(reopened, &existed), kPlain);
}

TEST_F(SecureStorageTest, RefusesDamageAnotherIdAndAnotherDevice) {
    SecureStorage storage(&m_cipher, m_file.c_str());
    ASSERT_TRUE(Save(storage, kPlain));
    const std::string sealed = Slurp(m_file);
    bool existed = false;
    // For the 104-byte file these offsets hit the magic, the IV (8 to 23), the ciphertext (from
    // 24) and the last byte of the MAC.
    for (size_t at : {size_t{0}, size_t{9}, size_t{30}, sealed.size() - 1}) {
        std::string flipped = sealed;
        flipped[at] ^= 0x01;
        Put(m_file, flipped);
        EXPECT_EQ(LoadText(storage, &existed), "<failed>") << at;
        EXPECT_TRUE(existed);
    }
    // One byte short leaves 103 - 24 - 32 = 47 bytes of body, not a multiple of 16, so the length
    // check refuses it before any MAC is computed.
    Put(m_file, sealed.substr(0, sealed.size() - 1));
    EXPECT_EQ(LoadText(storage, &existed), "<failed>");
    Put(m_file, sealed);

    AESCipherOP other_id;
    // Same secret, but the id in the derivation differs by one, which gives unrelated keys.
    ASSERT_TRUE(GenerateAesKey(&other_id, &m_error, 1235));
    SecureStorage by_id(&other_id, m_file.c_str());
    EXPECT_EQ(LoadText(by_id, &existed), "<failed>");

    // A copy of the file on a device with its own secret, same id.
    ASSERT_EQ(unlink(Secret().c_str()), 0);
    AESCipherOP other_device;
    ASSERT_TRUE(GenerateAesKey(&other_device, &m_error, 1234));
    SecureStorage elsewhere(&other_device, m_file.c_str());
    EXPECT_EQ(LoadText(elsewhere, &existed), "<failed>");
    // m_cipher still holds the keys from SetUp, so this shows that the file is intact and that the
    // refusals above came from the keys.
    EXPECT_EQ(LoadText(storage, &existed), kPlain);
}

TEST_F(SecureStorageTest, FailedSaveKeepsTheOldFile) {
    SecureStorage storage(&m_cipher, m_file.c_str());
    ASSERT_TRUE(Save(storage, kPlain));
    const std::string sealed = Slurp(m_file);
    // A backup name that cannot be replaced stops the save before anything changes.
    ASSERT_EQ(mkdir((m_file + ".bak").c_str(), 0700), 0);
    Put(m_file + ".bak/keep", "x");
    EXPECT_FALSE(Save(storage, "new"));
    EXPECT_EQ(
        std::string(m_error.c_str()).rfind("failed to backup the old file " + m_file + " : ", 0),
        0u)
        << m_error.c_str();
    EXPECT_EQ(Slurp(m_file), sealed);
    std::filesystem::remove_all(m_file + ".bak");
    // "etc" is the folder tree of the device secret; the list also shows that no temporary was
    // left.
    EXPECT_EQ(Names(m_dir), (std::vector<std::string>{"acc_roll", "etc"}));
}

TEST_F(SecureStorageTest, ZeroizeWritesZerosUnderEveryLinkAndErasesTheSecret) {
    SecureStorage storage(&m_cipher, m_file.c_str());
    ASSERT_TRUE(Save(storage, kPlain));
    // The second save creates the backup, which gives Erase two separate files to overwrite.
    ASSERT_TRUE(Save(storage, kPlain));
    const std::string link_path = m_dir + "/held";
    const std::string bak_link = m_dir + "/held_bak";
    const std::string secret_link = m_dir + "/held_secret";
    // The extra links keep the contents reachable after the original names are unlinked, so the
    // zeros can be read back.
    ASSERT_EQ(link(m_file.c_str(), link_path.c_str()), 0);
    ASSERT_EQ(link((m_file + ".bak").c_str(), bak_link.c_str()), 0);
    ASSERT_EQ(link(Secret().c_str(), secret_link.c_str()), 0);
    const std::string temp = m_file + ".AbC123";
    Put(temp, "leftover");
    const std::string temp_link = m_dir + "/held_temp";
    ASSERT_EQ(link(temp.c_str(), temp_link.c_str()), 0);
    const size_t size = Slurp(m_file).size();

    // Reaches Erase through the entry the storage registered in its constructor; the device secret
    // has to go in the same call.
    ZeroizeAll(nullptr);

    for (const std::string& gone : {m_file, m_file + ".bak", temp, Secret()}) {
        EXPECT_NE(access(gone.c_str(), F_OK), 0) << gone;
    }
    EXPECT_EQ(Slurp(link_path), std::string(size, '\0'));
    // The backup has the size of the file because both saves sealed the same text.
    EXPECT_EQ(Slurp(bak_link), std::string(size, '\0'));
    EXPECT_EQ(Slurp(secret_link), std::string(kDeviceSecretLength, '\0'));
    EXPECT_EQ(Slurp(temp_link), std::string(8, '\0'));
}

}  // namespace
