/*
 * Checks the self-test run from outside: the exact progress text, the FIPS error state and its
 * text, and the effect on the heartbeat file. Failures are provoked by copying the good vectors
 * and spoiling one field, so the crypto code itself stays untouched.
 */
#include "pki/selftest/crypto_self_tests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "crypto/fips/fips_mode.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/timer.h"
#include "foundation/options/group.h"
#include "foundation/options/heartbeat.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::CryptoSelfTestVectors;
using Morvane::Testing::RecordingWritable;

// The error state and its reasons last beyond a single run, so each test starts and ends with a
// reset.
class CryptoSelfTests : public ::testing::Test {
  protected:
    void SetUp() override { ResetFipsDefaults(); }
    void TearDown() override { ResetFipsDefaults(); }
};

const char kAllPass[] =
    "Running SHA512 KAT...OK\n"
    "Running HMAC KAT...OK\n"
    "Running 3DES KAT...OK\n"
    "Running AES KAT...OK\n"
    "Running PRNG KAT...OK\n"
    "Running RSA KAT...OK\n";

TEST_F(CryptoSelfTests, TheFixedVectorsPassInOrder) {
    RecordingWritable sink;
    EXPECT_TRUE(Morvane::RunCryptoSelfTests(&sink));
    EXPECT_EQ(sink.m_text, kAllPass);
    EXPECT_FALSE(IsFipsErrorState());
    // A null sink must change nothing but the output.
    EXPECT_TRUE(Morvane::RunCryptoSelfTests(nullptr));
}

TEST_F(CryptoSelfTests, AWrongVectorStopsTheRunInTheErrorState) {
    const CryptoSelfTestVectors good = Morvane::DefaultCryptoSelfTestVectors();
    Sha512KatVector sha512[2] = {good.sha512[0], good.sha512[1]};
    // The spoiled values are borrowed from other fields, so they are well formed but wrong. Here
    // the second message gets the digest of the first, which lets the first vector pass and the
    // second one fail.
    sha512[1].digest = sha512[0].digest;
    HmacKatVector hmac[3] = {good.hmac[0], good.hmac[1], good.hmac[2]};
    hmac[2].mac = hmac[0].mac;
    CipherKatVector des = *good.triple_des;
    des.ciphertext = des.plaintext;
    CipherKatVector aes[3] = {good.aes[0], good.aes[1], good.aes[2]};
    aes[1].ciphertext = aes[1].plaintext;
    DrbgKatVector drbg = *good.drbg;
    drbg.returned = drbg.entropy;
    RsaKatVector rsa = *good.rsa;
    rsa.signature = "00";

    struct Case {
        const char* name;
        CryptoSelfTestVectors vectors;
        std::string text;   // what the sink holds
        std::string error;  // the error text
    };
    // Each set is a shallow copy with one pointer redirected to a local above, so those locals
    // must live until the last run.
    CryptoSelfTestVectors v[6] = {good, good, good, good, good, good};
    v[0].sha512 = sha512;
    v[1].hmac = hmac;
    v[2].triple_des = &des;
    v[3].aes = aes;
    v[4].drbg = &drbg;
    v[5].rsa = &rsa;
    // Each prefix adds one passed test to the one before. The AES case, for example, expects three
    // OK lines and then its own failure.
    const std::string sha = "Running SHA512 KAT...OK\n";
    const std::string hm = sha + "Running HMAC KAT...OK\n";
    const std::string de = hm + "Running 3DES KAT...OK\n";
    const std::string ae = de + "Running AES KAT...OK\n";
    const std::string pr = ae + "Running PRNG KAT...OK\n";
    const Case cases[] = {
        {"sha512", v[0], "Running SHA512 KAT...SHA512 KAT Failed!!\n", "SHA512 KAT Failed!!"},
        {"hmac", v[1], sha + "Running HMAC KAT...HMAC KAT Failed!!\n", "HMAC KAT Failed!!"},
        {"3des", v[2], hm + "Running 3DES KAT...encryption does not match\n", "3DES KAT Failed"},
        {"aes", v[3], de + "Running AES KAT...Failed\n", "Failed"},
        {"prng", v[4], ae + "Running PRNG KAT...PRNG KAT Failed!!\n", "PRNG KAT Failed!!"},
        {"rsa", v[5], pr + "Running RSA KAT...RSA KAT Failed: key size\n",
         "RSA KAT Failed: key size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the reasons of earlier cases would pile up in the error text and
        // break the exact comparison.
        ResetFipsDefaults();
        RecordingWritable sink;
        EXPECT_FALSE(Morvane::RunCryptoSelfTestsWith(&sink, c.vectors));
        EXPECT_EQ(sink.m_text, c.text);
        EXPECT_TRUE(IsFipsErrorState());
        EXPECT_EQ(GetFipsErrorText().c_str(), c.error);
    }

    // A second failure writes every reason so far, joined.
    RecordingWritable sink;
    // There is no reset after the loop, so the reason of the last case, RSA, is still held and
    // comes first, with no separator.
    EXPECT_FALSE(Morvane::RunCryptoSelfTestsWith(&sink, v[0]));
    EXPECT_EQ(sink.m_text, "Running SHA512 KAT...RSA KAT Failed: key sizeSHA512 KAT Failed!!\n");
}

// Accepts every change of the next due time without arranging a wake-up; the test calls BeatNow
// itself.
class TestManager : public Morvane::Timer::Manager {
  public:
    TestManager() : Manager("test", 0) {}
    bool OnNextChanged() override { return true; }
};

TEST_F(CryptoSelfTests, AFailedRunMakesTheHeartbeatWriteZero) {
    Morvane::Testing::TempSysRoot root("mrv_selftest");
    ASSERT_FALSE(root.Dir().empty());
    Morvane::HeartbeatTimer::ResetDefaults();
    // This link lets the heartbeat see the FIPS error state; the timer is handed the function and
    // knows nothing of the self-tests.
    Morvane::HeartbeatTimer::SetErrorStateQuery(IsFipsErrorState);
    EventLoop loop;
    TestManager manager;
    {
        // The inner scope destroys the timer before the manager and the loop it points to, and
        // before the defaults are reset.
        Morvane::HeartbeatTimer timer;
        timer.SetManager(&manager);
        timer.SetEventLoop(&loop);
        Group group("heartbeat");
        ASSERT_TRUE(group.SetValue("heartbeat_filename", "/heartbeat"));
        timer.Enable();
        ASSERT_TRUE(timer.Reload(&group));
        const std::string path = root.Dir() + "/heartbeat";
        auto beat = [&] {
            timer.BeatNow();
            // The loop completes the write, so passes run until the descriptor is no longer
            // watched for writing. The limit of four keeps a stalled write from hanging the test.
            for (int pass = 0; pass < 4 && loop.WatchesWriteForTest(timer.m_fd); ++pass)
                loop.RunPass();
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        };
        EXPECT_EQ(beat(), "1");
        CryptoSelfTestVectors bad = Morvane::DefaultCryptoSelfTestVectors();
        // Pairs the first message with the second digest; the count of 1 keeps the run from
        // reading past this single vector.
        const Sha512KatVector wrong = {bad.sha512[0].message, bad.sha512[1].digest};
        bad.sha512 = &wrong;
        bad.sha512_count = 1;
        EXPECT_FALSE(Morvane::RunCryptoSelfTestsWith(nullptr, bad));
        // The failed run had no sink, so the error state alone turns the beat from 1 to 0.
        EXPECT_EQ(beat(), "0");
    }
    Morvane::HeartbeatTimer::ResetDefaults();
}

}  // namespace
