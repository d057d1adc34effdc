/*
 * Drives RsaIf through its key states: empty, public half, full pair, and a generation running on
 * its own thread. Key bytes come from two keys made once per program; PrivateBytes exports them,
 * SplitNumbers takes them apart so that a test can splice a mismatched key, and WaitForKey polls a
 * background generation to its end. Signatures made by one object are recovered by another, which
 * shows which key did the work. The fixture resets the FIPS settings around each test because they
 * outlive a single RsaIf.
 */
#include "pki/rsa/rsa_if.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "crypto/encryption_key.h"
#include "crypto/fips/fips_mode.h"
#include "crypto/rsa_numbers.h"

namespace {

using Morvane::AsymIf;
using Morvane::RsaIf;

// One key per program: generation is the slow part.
EVP_PKEY* SharedKey(int which) {
    // Both keys are made on the first call and kept, so which must be 0 or 1 and callers only
    // borrow the pointer.
    static EVP_PKEY* keys[2] = {GenerateRsaKey(1024, 65537), GenerateRsaKey(1024, 65537)};
    return keys[which];
}

// Uses EXPECT rather than ASSERT because a fatal assertion cannot return from a function with a
// result.
EncryptionKey PrivateBytes(int which) {
    EncryptionKey bytes;
    EXPECT_TRUE(ExportRsaPrivate(SharedKey(which), &bytes));
    return bytes;
}

// Splits MPI-form key bytes into their numbers, each with its length word.
std::vector<std::vector<uint8_t>> SplitNumbers(const EncryptionKey& bytes) {
    std::vector<std::vector<uint8_t>> numbers;
    const uint8_t* p = bytes.GetData();
    const uint8_t* end = p + bytes.GetLength();
    while (p + 4 <= end) {
        // The length word is big-endian and stays in front of its number: 0, 0, 0, 3 and three
        // more bytes become one element of seven bytes. Joining elements therefore gives valid key
        // bytes again.
        const uint32_t n = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (p[2] << 8) | p[3];
        numbers.emplace_back(p, p + 4 + n);
        p += 4 + n;
    }
    return numbers;
}

// Returns the first state other than kGenerating. After 120 seconds it returns kGenerating itself,
// so a stuck generation fails the caller's comparison instead of hanging the program.
int32_t WaitForKey(RsaIf& rsa) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int32_t state = rsa.GetKeyState();
    while (state == AsymIf::kGenerating && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        state = rsa.GetKeyState();
    }
    return state;
}

class RsaIfTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetFipsDefaults(); }
    void TearDown() override { ResetFipsDefaults(); }
};

TEST_F(RsaIfTest, EmptyObjectRefusesEveryOperation) {
    RsaIf rsa;
    EXPECT_EQ(rsa.GetKeyState(), AsymIf::kNoKey);
    EXPECT_EQ(rsa.GetAlgorithmId(), 500);
    EXPECT_EQ(rsa.KeySize(), 0);
    // Padding costs 11 bytes, so with no key the limit is 0 - 11 = -11; raw mode has no such cost
    // and gives 0.
    EXPECT_EQ(rsa.MaxInputSize(), -11);
    rsa.SetRaw(1);
    EXPECT_EQ(rsa.MaxInputSize(), 0);
    EXPECT_TRUE(rsa.Init());
    EXPECT_STREQ(rsa.GetError(), "");
    EXPECT_FALSE(rsa.CancelGenerate());
    uint8_t in[16] = {}, out[256];
    EXPECT_EQ(rsa.PublicEncrypt(16, in, out), -1);
    EXPECT_STREQ(rsa.GetError(), "Public Key Unavaliable");
    EXPECT_EQ(rsa.PrivateEncrypt(16, in, out), -1);
    EXPECT_STREQ(rsa.GetError(), "Private Key Unavaliable");
    EncryptionKey bytes;
    EXPECT_FALSE(rsa.GetPublicKey(&bytes));
    EXPECT_FALSE(rsa.GetPrivateKey(&bytes));
}

TEST_F(RsaIfTest, KeyPairEncryptsDecryptsSignsAndRecovers) {
    RsaIf rsa;
    EncryptionKey priv = PrivateBytes(0);
    ASSERT_TRUE(rsa.SetPrivateKey(&priv)) << rsa.GetError();
    EXPECT_EQ(rsa.GetKeyState(), AsymIf::kKeyPair);
    EXPECT_EQ(rsa.KeySize(), 128);
    // 1024 bits are 128 bytes, and 128 - 11 leaves 117 for the message.
    EXPECT_EQ(rsa.MaxInputSize(), 117);

    std::vector<uint8_t> message(117);
    // The pattern 1, 8, 15 and so on repeats no byte within 117 positions, so shifted or cut
    // output cannot compare equal.
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + 1);
    uint8_t cipher[128], plain[128];
    ASSERT_EQ(rsa.PublicEncrypt(117, message.data(), cipher), 128);
    ASSERT_EQ(rsa.PrivateDecrypt(128, cipher, plain), 117);
    EXPECT_EQ(std::memcmp(plain, message.data(), 117), 0);

    std::vector<uint8_t> too_long(118, 1);
    // One byte over the limit makes the library refuse, which leads to the text built by
    // RecordErrors, with two spaces after each entry.
    EXPECT_EQ(rsa.PublicEncrypt(118, too_long.data(), cipher), -1);
    const std::string error = rsa.GetError();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind("Rsaif Error: ", 0), 0u) << error;
    EXPECT_EQ(error.substr(error.size() - 2), "  ");

    ASSERT_EQ(rsa.PrivateEncrypt(20, message.data(), cipher), 128);
    // Only the public half: the signature recovers, private work is refused.
    RsaIf pub;
    EncryptionKey pub_bytes;
    ASSERT_TRUE(rsa.GetPublicKey(&pub_bytes));
    ASSERT_TRUE(pub.SetPublicKey(&pub_bytes));
    EXPECT_EQ(pub.GetKeyState(), AsymIf::kPublicKey);
    // The result is the message length, 20, not the block size, because the padding is stripped.
    ASSERT_EQ(pub.PublicDecrypt(128, cipher, plain), 20);
    EXPECT_EQ(std::memcmp(plain, message.data(), 20), 0);
    EXPECT_EQ(pub.PrivateDecrypt(128, cipher, plain), -1);
    EXPECT_STREQ(pub.GetError(), "Private Key Unavaliable");
    EncryptionKey none;
    EXPECT_FALSE(pub.GetPrivateKey(&none));

    // A signature of another key does not recover.
    RsaIf other;
    EncryptionKey other_priv = PrivateBytes(1);
    ASSERT_TRUE(other.SetPrivateKey(&other_priv));
    // Under the other modulus the block does not turn into validly padded data, so the call fails
    // instead of returning wrong bytes.
    EXPECT_EQ(other.PublicDecrypt(128, cipher, plain), -1);

    // Raw mode: whole blocks both ways, no padding.
    rsa.SetRaw(1);
    EXPECT_EQ(rsa.MaxInputSize(), 128);
    // Without padding the block is taken as one number that must be below the modulus. The leading
    // zero byte guarantees that, since a 1024-bit modulus has its top bit set.
    uint8_t block[128] = {0, 1, 2, 3};
    block[127] = 9;
    ASSERT_EQ(rsa.PublicEncrypt(128, block, cipher), 128);
    ASSERT_EQ(rsa.PrivateDecrypt(128, cipher, plain), 128);
    EXPECT_EQ(std::memcmp(plain, block, 128), 0);

    rsa.ClearKey();
    EXPECT_EQ(rsa.GetKeyState(), AsymIf::kNoKey);
    EXPECT_EQ(rsa.KeySize(), 0);
}

// The key a caller sets before every operation is imported and checked once;
// other bytes, or any change of key between, take their own import.
TEST_F(RsaIfTest, SettingTheHeldPrivateKeyAgainKeepsThePair) {
    RsaIf rsa;
    EncryptionKey mine = PrivateBytes(0);
    EncryptionKey theirs = PrivateBytes(1);
    ASSERT_TRUE(rsa.SetPrivateKey(&mine));
    // The address stands for the import: the same pointer after a second set means that the pair
    // was kept.
    EVP_PKEY* held = rsa.GetKey();
    ASSERT_TRUE(rsa.SetPrivateKey(&mine)) << rsa.GetError();
    EXPECT_EQ(rsa.GetKey(), held);
    EXPECT_EQ(rsa.GetKeyState(), AsymIf::kKeyPair);
    EXPECT_STREQ(rsa.GetError(), "");

    const uint8_t message[20] = {1, 2, 3};
    uint8_t cipher[128], plain[128];
    ASSERT_EQ(rsa.PrivateEncrypt(20, message, cipher), 128);
    // A separate object holding the first key acts as the judge below: it recovers what that key
    // signed and rejects what the second key signed.
    RsaIf check;
    ASSERT_TRUE(check.SetPrivateKey(&mine));
    EXPECT_EQ(check.PublicDecrypt(128, cipher, plain), 20);

    // Other bytes replace the pair.
    ASSERT_TRUE(rsa.SetPrivateKey(&theirs));
    EXPECT_NE(rsa.GetKey(), held);
    ASSERT_EQ(rsa.PrivateEncrypt(20, message, cipher), 128);
    EXPECT_EQ(check.PublicDecrypt(128, cipher, plain), -1);

    // A public key, a cleared key or a generated one between: the bytes are
    // imported again.
    ASSERT_TRUE(rsa.SetPrivateKey(&mine));
    EncryptionKey public_bytes;
    ASSERT_TRUE(rsa.GetPublicKey(&public_bytes));
    // The public half belongs to the same key, yet it must still end the shortcut; otherwise the
    // next set would skip the import and leave no private key.
    ASSERT_TRUE(rsa.SetPublicKey(&public_bytes));
    held = rsa.GetKey();
    ASSERT_TRUE(rsa.SetPrivateKey(&mine));
    EXPECT_NE(rsa.GetKey(), held);
    EXPECT_EQ(rsa.GetKeyState(), AsymIf::kKeyPair);
    rsa.ClearKey();
    ASSERT_TRUE(rsa.SetPrivateKey(&mine));
    EXPECT_EQ(rsa.GetKeyState(), AsymIf::kKeyPair);
    // A generated pair did not come from the bytes of mine, so a remembered digest must not make
    // it pass for them.
    ASSERT_TRUE(rsa.GenerateKey(1024));
    held = rsa.GetKey();
    ASSERT_TRUE(rsa.SetPrivateKey(&mine));
    EXPECT_NE(rsa.GetKey(), held);
    ASSERT_EQ(rsa.PrivateEncrypt(20, message, cipher), 128);
    EXPECT_EQ(check.PublicDecrypt(128, cipher, plain), 20);

    // Bytes that failed leave nothing to keep.
    const uint8_t junk[] = {0, 0, 0, 9, 1};
    EncryptionKey bad;
    ASSERT_TRUE(bad.SetBytes(junk, sizeof junk));
    EXPECT_FALSE(rsa.SetPrivateKey(&bad));
    // The second try matters: had the digest of the refused bytes been remembered, this call would
    // report success without a key.
    EXPECT_FALSE(rsa.SetPrivateKey(&bad));
    EXPECT_EQ(rsa.GetKeyState(), AsymIf::kNoKey);
}

TEST_F(RsaIfTest, ForeignPrivateNumbersFailThePairwiseCheck) {
    auto mine = SplitNumbers(PrivateBytes(0));
    auto theirs = SplitNumbers(PrivateBytes(1));
    // The loop below indexes eight numbers in both lists, so any other count has to stop the test
    // here.
    ASSERT_EQ(mine.size(), 8u);
    ASSERT_EQ(theirs.size(), 8u);
    std::vector<uint8_t> spliced;
    for (size_t i = 0; i < 8; ++i) {
        // Numbers 0 and 1, the public ones, come from the first key and 2 to 7 from the second.
        // Each number is well formed, so the bytes parse and the failure comes from the pairwise
        // check, as the error prefix confirms.
        const auto& number = i < 2 ? mine[i] : theirs[i];
        spliced.insert(spliced.end(), number.begin(), number.end());
    }
    EncryptionKey bytes;
    ASSERT_TRUE(bytes.SetBytes(spliced.data(), static_cast<uint32_t>(spliced.size())));
    RsaIf rsa;
    EXPECT_FALSE(rsa.SetPrivateKey(&bytes));
    EXPECT_EQ(rsa.GetKeyState(), AsymIf::kNoKey);
    EXPECT_EQ(std::string(rsa.GetError()).rfind("Pairwise Consistency Check failed: ", 0), 0u);

    // The length word announces 9 bytes but one follows, so these bytes fail as a private and as a
    // public key.
    const uint8_t junk[] = {0, 0, 0, 9, 1};
    ASSERT_TRUE(bytes.SetBytes(junk, sizeof junk));
    EXPECT_FALSE(rsa.SetPrivateKey(&bytes));
    EXPECT_FALSE(rsa.SetPublicKey(&bytes));
    EXPECT_EQ(rsa.GetKeyState(), AsymIf::kNoKey);
}

TEST_F(RsaIfTest, AsyncGenerationRunsThenCollectsAKeyPair) {
    RsaIf rsa;
    ASSERT_TRUE(rsa.GenerateKeyAsync(2048));
    EXPECT_EQ(rsa.GetKeyState(), AsymIf::kGenerating);
    ASSERT_EQ(WaitForKey(rsa), AsymIf::kKeyPair);
    EXPECT_STREQ(rsa.GetError(), "");
    EXPECT_EQ(rsa.KeySize(), 256);
    // 2048 bits are 256 bytes, less 11 for padding.
    EXPECT_EQ(rsa.MaxInputSize(), 245);
    // Once the key has been collected there is no generation left to cancel, and the pair stays.
    EXPECT_FALSE(rsa.CancelGenerate());

    ASSERT_TRUE(rsa.GenerateKey(1024));
    EXPECT_EQ(rsa.GetKeyState(), AsymIf::kKeyPair);
    EXPECT_EQ(rsa.KeySize(), 128);
}

TEST_F(RsaIfTest, RunningGenerationRefusesASecondStartAndIsBusyUntilCancelled) {
    RsaIf rsa;
    // A key this large takes long enough that the cancel below normally meets a thread still at
    // work.
    ASSERT_TRUE(rsa.GenerateKeyAsync(7680));
    // Busy until the main thread collects or cancels, however fast the
    // thread is.
    EXPECT_FALSE(rsa.GenerateKeyAsync(1024));
    EXPECT_FALSE(rsa.GenerateKey(1024));
    EXPECT_STREQ(rsa.GetError(), "Thread Operation, call this function later!");
    uint8_t in[8] = {}, out[1024];
    EXPECT_EQ(rsa.PublicEncrypt(8, in, out), -1);
    EXPECT_EQ(rsa.PrivateDecrypt(8, in, out), -1);
    // No key is held while the thread works, so the size is 0 rather than that of the requested
    // key.
    EXPECT_EQ(rsa.KeySize(), 0);
    EXPECT_TRUE(rsa.CancelGenerate());
    EXPECT_EQ(rsa.GetKeyState(), AsymIf::kNoKey);
    EXPECT_FALSE(rsa.CancelGenerate());
    // The object is usable again at once.
    ASSERT_TRUE(rsa.GenerateKeyAsync(1024));
    EXPECT_EQ(WaitForKey(rsa), AsymIf::kKeyPair);
}

// The destructor runs at the end of each pass while the thread may still be using the object's
// members. It has to cancel and join first; the test passes by neither crashing nor hanging.
TEST_F(RsaIfTest, DestroyingARunningGenerationStopsAndJoinsIt) {
    for (int i = 0; i < 3; ++i) {
        RsaIf rsa;
        ASSERT_TRUE(rsa.GenerateKeyAsync(7680));
    }
}

// Follows the convention of mlockall: -1 is failure and 0 is success.
int FailingLock() { return -1; }
// Raised on the generation thread and read after WaitForKey has returned.
int g_lock_calls = 0;
int CountingLock() {
    ++g_lock_calls;
    return 0;
}

TEST_F(RsaIfTest, FipsModeLocksPagesAsRootAndAFailedLockYieldsNoKey) {
    if (geteuid() != 0) GTEST_SKIP() << "pages are locked only for the superuser";
    SetFipsMode(true);
    RsaIf::SetLockAllPagesForTest(FailingLock);
    RsaIf rsa;
    ASSERT_TRUE(rsa.GenerateKeyAsync(1024));
    // A failed lock ends the generation without a key, and the reason reaches GetError through the
    // same object.
    EXPECT_EQ(WaitForKey(rsa), AsymIf::kNoKey);
    EXPECT_STREQ(rsa.GetError(), "Failed to lock all pages");

    RsaIf::SetLockAllPagesForTest(CountingLock);
    ASSERT_TRUE(rsa.GenerateKeyAsync(1024));
    EXPECT_EQ(WaitForKey(rsa), AsymIf::kKeyPair);
    EXPECT_EQ(g_lock_calls, 1);
    // The replacement is static and would otherwise carry over into later tests.
    RsaIf::SetLockAllPagesForTest(nullptr);
}

}  // namespace
