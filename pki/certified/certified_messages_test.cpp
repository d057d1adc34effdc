/*
 * Pins down the certified messages' plain layout with golden bytes, then has a test CA's leaf sign
 * messages in FIPS mode that are encoded, decoded and checked. One fixture leaves the mode at its
 * default, one turns it on with a signer check that records its calls, and one runs the program's
 * own check over store files in a temporary root. The mode, the signer check, the recorded calls
 * and the customer store outlive a single test, so the fixtures set them up before the body runs.
 * Failures are judged by the logged texts as well as the result, since the texts show which step
 * refused. The last tests hold the fuzz corpus to the same messages and can write seeds on
 * request.
 */
#include "pki/certified/certified_messages.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "crypto/digest.h"
#include "crypto/fips/fips_mode.h"
#include "crypto/pkey_signature.h"
#include "foundation/testing/test_support.h"
#include "messages/testing/message_test_support.h"
#include "pki/certified/certified_decoders.h"
#include "pki/rsa/rsa_if.h"
#include "pki/store/cert_stores.h"
#include "pki/testing/test_ca.h"

namespace {

using namespace Morvane::Testing;
namespace fs = std::filesystem;
using Morvane::Certificate;
using Morvane::CSPResetAckMsg;
using Morvane::CSPResetMsg;
using Morvane::RsaIf;

// Every test starts outside FIPS mode with the default signer check.
class Certified : public ::testing::Test {
  protected:
    // Mode and signer check outlive the fixture object, so both are put back before and after a
    // test: a test that stops at a failed ASSERT still reaches TearDown. The null brings back the
    // customer chain as the check.
    void SetUp() override {
        ResetFipsDefaults();
        CertifiedMessage::SetSignerCheckForTest(nullptr);
    }
    void TearDown() override {
        ResetFipsDefaults();
        CertifiedMessage::SetSignerCheckForTest(nullptr);
    }
};

// ------------------------------------------------------- outside FIPS mode

const Bytes kTimestamp = {
    0x00, 0x00, 0x00, 0x35,                          // header: version 0, type 53
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07,  // timestamp 7
};

// The low word has its top bit set on purpose: joining the two words with a sign-extended low half
// would spoil the high word, giving 0xFFFFFFFF80000002 in place of 0x0000000180000002.
const Bytes kNetKey = {
    0x00, 0x00, 0x00, 0xFE,                          // header: version 0, type 254
    0x00, 0x00, 0x00, 0x01, 0x80, 0x00, 0x00, 0x02,  // timestamp 0x0000000180000002
    0x00, 0x00, 0x00, 0x05,                          // key length 5
    'k',  'e',  'y',  '-',  '1',  0x00, 0x00, 0x00,  // "key-1", padded
};

// The flag is one byte in the class but fills a word here, while the signature covers it as a
// single byte. Timestamp -2 shows that all 64 bits travel in two's complement.
const Bytes kReset = {
    0x00, 0x00, 0x03, 0xC9,                          // header: version 0, type 969
    0x00, 0x01, 0x02, 0x03,                          // did 0x00010203
    0x00, 0x00, 0x00, 0x01,                          // flag 1, in a word
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,  // timestamp -2
};

// Header and device id equal the first 8 bytes of kReset, so the type alone cannot tell the two
// messages apart; SeedFile counts rows of one type for that reason.
const Bytes kResetAck = {
    0x00, 0x00, 0x03, 0xC9,  // header: version 0, type 969
    0x00, 0x01, 0x02, 0x03,  // did 0x00010203
};

TEST_F(Certified, PlainFieldsOutsideFipsMode) {
    TimestampMsg stamp(53, 0, 7);
    EXPECT_EQ(Encoded(stamp), kTimestamp);
    EXPECT_TRUE(stamp.CheckSignature());
    EXPECT_FALSE(CertifiedMessage::IsSigned());
    TimestampMsg stampIn(kTimestamp.data(), static_cast<uint32_t>(kTimestamp.size()));
    ASSERT_TRUE(stampIn.IsDecoded());
    EXPECT_EQ(stampIn.GetTimestamp(), 7);
    EXPECT_EQ(stampIn.Timestamp(), 7u);
    // The timestamp ends the message and has a fixed size, so no shorter length is listed as
    // acceptable, unlike the key text below.
    ExpectEveryCutFails<TimestampMsg>(kTimestamp);

    // High and low word join to 1 * 2^32 + 0x80000002. Timestamp() later returns just the low
    // word, so the 1 is lost there but kept in GetTimestamp().
    NetKeyMsg key(1, 0x80000002u, "key-1");
    EXPECT_EQ(Encoded(key), kNetKey);
    EXPECT_TRUE(key.CheckSignature());
    NetKeyMsg keyIn(kNetKey.data(), static_cast<uint32_t>(kNetKey.size()));
    ASSERT_TRUE(keyIn.IsDecoded());
    EXPECT_EQ(keyIn.GetType(), 254);
    EXPECT_EQ(keyIn.GetTimestamp(), 0x0000000180000002);
    EXPECT_EQ(keyIn.Timestamp(), 0x80000002u);
    EXPECT_STREQ(keyIn.GetKey().c_str(), "key-1");
    // The key text ends the message: its padding may be missing.
    ExpectEveryCutFails<NetKeyMsg>(kNetKey, {21});

    // CSPResetMsg does not override Timestamp(), so it stays 0 (check at the current time)
    // although the message holds a timestamp of -2.
    CSPResetMsg reset(0x00010203);
    reset.SetFlag(1);
    reset.SetTimestamp(-2);
    EXPECT_EQ(Encoded(reset), kReset);
    EXPECT_TRUE(reset.CheckSignature());
    EXPECT_EQ(reset.Timestamp(), 0u);
    CSPResetMsg resetIn(kReset.data(), static_cast<uint32_t>(kReset.size()));
    ASSERT_TRUE(resetIn.IsDecoded());
    EXPECT_EQ(resetIn.GetDid(), 0x00010203u);
    EXPECT_EQ(resetIn.GetFlag(), 1);
    EXPECT_EQ(resetIn.GetTimestamp(), -2);
    ExpectEveryCutFails<CSPResetMsg>(kReset);

    CSPResetAckMsg ack(0x00010203);
    EXPECT_EQ(Encoded(ack), kResetAck);
    CSPResetAckMsg ackIn(kResetAck.data(), static_cast<uint32_t>(kResetAck.size()));
    ASSERT_TRUE(ackIn.IsDecoded());
    EXPECT_EQ(ackIn.GetDid(), 0x00010203u);
    ExpectEveryCutFails<CSPResetAckMsg>(kResetAck);
}

// An unset stamp is -1 in 64 bits, and its low 32 bits read as 0xFFFFFFFF, not as the 0 that would
// mean the current time. A reset differs: its timestamp starts at 0.
TEST_F(Certified, TimestampsBeforeAnyIsSet) {
    TimestampMsg unset;
    EXPECT_EQ(unset.GetType(), 53);
    EXPECT_EQ(unset.GetTimestamp(), -1);
    EXPECT_EQ(unset.Timestamp(), 0xFFFFFFFFu);
    NetKeyMsg key;
    EXPECT_EQ(key.GetTimestamp(), -1);
    EXPECT_STREQ(key.GetKey().c_str(), "");
    // The two words join to 0xFFFFFFFFFFFFFFFE, which is -2 as a signed value.
    EXPECT_EQ(TimestampMsg(53, 0xFFFFFFFFu, 0xFFFFFFFEu).GetTimestamp(), -2);

    CSPResetMsg reset(9);
    EXPECT_EQ(reset.GetFlag(), 0);
    EXPECT_EQ(reset.GetTimestamp(), 0);
    // The casts repeat what SetTimestampNow does to the clock: cut to 32 bits, then sign-extend. A
    // clock of 0x80000000 would become -2147483648, so comparing with the plain time() value would
    // fail from then on.
    const int64_t before = static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
    reset.SetTimestampNow();
    const int64_t after = static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
    EXPECT_GE(reset.GetTimestamp(), before);
    EXPECT_LE(reset.GetTimestamp(), after);
}

// ------------------------------------------------------- in FIPS mode

// The test CA once per program: a leaf "DID_12345" (RSA 2048, key slot 2, SHA-512)
// and an RsaIf holding that leaf's key pair, as a hub signs with.
struct Signer {
    // Members are initialised in this order, and each of the next two reads the one before it: the
    // leaf is issued by ca, the certificate is made from leaf. Reordering them would read an
    // unbuilt member.
    Morvane::Testing::TestCa ca;
    Morvane::Testing::X509Ptr leaf = ca.IssueLeaf({});
    Certificate certificate{leaf.get()};
    RsaIf key;

    Signer() {
        // Slot 2 has to be the slot the default leaf is issued with, or signatures made with key
        // would not open with the certificate's public key. The added reference is the one handed
        // to AdoptKey, so the pair stays usable by others that get it from TestKey.
        EVP_PKEY* pair = Morvane::Testing::TestKey(Morvane::Testing::TestKeyKind::kRsa2048, 2);
        EVP_PKEY_up_ref(pair);
        EXPECT_TRUE(key.AdoptKey(pair));
    }
    // The get0 call lends the key: the caller must not free it, and it lives as long as leaf.
    EVP_PKEY* PublicKey() const { return X509_get0_pubkey(leaf.get()); }
};

// Built on first use, so the tests outside FIPS mode do not need it, and left undeleted, so its
// OpenSSL objects are not freed among the static destructors at exit. All callers share one key
// pair and one certificate, which lets RecordingCheck compare against it.
Signer& TheSigner() {
    static Signer* signer = new Signer;
    return *signer;
}

// What the chain check was asked, and what it answers.
struct SignerCheckLog {
    int calls = 0;
    uint32_t time = 0;
    bool accept = true;
};
// Global because SignerCheck is a plain function pointer, which has no place for captured state.
// CertifiedFips::SetUp clears it, so counts start at 0 in each of its tests.
SignerCheckLog g_check;

// Matches the SignerCheck signature and expects the shared leaf's certificate. A test that signs
// with another certificate has to install a different check, as KeyFailuresAreLogged does for its
// EC leaf.
bool RecordingCheck(const Certificate& certificate, uint32_t time, Morvane::string* first,
                    Morvane::string* second) {
    ++g_check.calls;
    g_check.time = time;
    EXPECT_TRUE(certificate == TheSigner().certificate);
    // The two texts are filled in on refusal alone; CheckSignature logs them as "failed
    // CustomerCert::Check : status text, checker text".
    if (g_check.accept) return true;
    *first = "status text";
    *second = "checker text";
    return false;
}

class CertifiedFips : public Certified {
  protected:
    // The base SetUp has to come first: it resets the mode and the signer check, and would undo
    // the lines below if it ran after them. The inherited TearDown puts both back.
    void SetUp() override {
        Certified::SetUp();
        SetFipsMode(true);
        g_check = {};
        CertifiedMessage::SetSignerCheckForTest(&RecordingCheck);
    }
};

// The signature opens, with the leaf's public key alone, to the SHA-512 of
// exactly these bytes: PKCS #1 type 1 over the bare digest.
void ExpectSignedOver(const CertifiedMessage& message, const Bytes& signedBytes) {
    // SHA-512 gives 64 bytes, and that bare digest is what the signature block must hold.
    uint8_t digest[64];
    const ByteRange range{signedBytes.data(), signedBytes.size()};
    ASSERT_TRUE(Sha512OfRanges(&range, 1, digest));
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(TheSigner().PublicKey(), nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(EVP_PKEY_verify_init(ctx), 1);
    // No digest algorithm is set on the context, so OpenSSL compares the recovered block with the
    // 64 bytes as they are. With set_signature_md it would expect an algorithm prefix before the
    // digest, and the bare form would fail.
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 1);
    const Morvane::SignatureRecord& signature = message.GetSignature();
    EXPECT_EQ(EVP_PKEY_verify(ctx, signature.m_signature.GetData(),
                              signature.m_signature.GetLength(), digest, sizeof digest),
              1);
    EVP_PKEY_CTX_free(ctx);
}

// The signed part as it travels: the type text padded, the signature's length
// and bytes, then the DER of the certificate.
Bytes SignedPart(const CertifiedMessage& message) {
    // 22 characters are padded with 2 zero bytes to 24, the next multiple of 4. The length word
    // counts the text without its padding.
    Bytes bytes = {0x00, 0x00, 0x00, 0x16};  // 22 characters
    const std::string type = "MORVANE_SIG_RSA_SHA512";
    bytes.insert(bytes.end(), type.begin(), type.end());
    bytes.insert(bytes.end(), {0x00, 0x00});
    // An RSA 2048 signature is 256 bytes, already a multiple of 4, so no padding follows it. The
    // word is written out rather than taken from the record, so a signature of another length
    // makes the comparison fail.
    bytes.insert(bytes.end(), {0x00, 0x00, 0x01, 0x00});  // 256 signature bytes
    const EncryptionKey& signature = message.GetSignature().m_signature;
    bytes.insert(bytes.end(), signature.GetData(), signature.GetData() + signature.GetLength());
    // The certificate goes in with neither a length word nor padding: a DER element states its own
    // length, which marks where the message's fields begin. Those fields may therefore start off a
    // 4-byte boundary.
    const Bytes der = Morvane::Testing::ToDer(TheSigner().leaf.get());
    bytes.insert(bytes.end(), der.begin(), der.end());
    return bytes;
}

// Joins the three stretches of a signed message in wire order: header, signed part, plain fields.
Bytes Concat(const Bytes& a, const Bytes& b, const Bytes& c) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    return all;
}

TEST_F(CertifiedFips, SignedPartTravelsBetweenTheHeaderAndTheFields) {
    EXPECT_TRUE(CertifiedMessage::IsSigned());
    Signer& signer = TheSigner();

    // For all three classes the order is the same: set the fields, sign, then encode. Signing
    // fills in the signature and certificate that encoding writes, and a field changed after it
    // would no longer match.
    TimestampMsg stamp(53, 0, 7);
    ASSERT_TRUE(stamp.Sign(&signer.key, signer.certificate));
    ExpectSignedOver(stamp, {0, 0, 0, 0, 0, 0, 0, 7});
    const Bytes stampWire = Concat({0x00, 0x00, 0x00, 0x35}, SignedPart(stamp),
                                   {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07});
    EXPECT_EQ(Encoded(stamp), stampWire);
    TimestampMsg stampIn(stampWire.data(), static_cast<uint32_t>(stampWire.size()));
    ASSERT_TRUE(stampIn.IsDecoded());
    EXPECT_EQ(stampIn.GetTimestamp(), 7);
    EXPECT_TRUE(stampIn.GetCertificate() == signer.certificate);
    EXPECT_STREQ(stampIn.GetSignature().m_type.c_str(), "MORVANE_SIG_RSA_SHA512");
    EXPECT_TRUE(stampIn.GetSignature().m_signature.Equals(stamp.GetSignature().m_signature));
    ExpectEveryCutFails<TimestampMsg>(stampWire);

    NetKeyMsg key(1, 0x80000002u, "key-1");
    ASSERT_TRUE(key.Sign(&signer.key, signer.certificate));
    // The signature covers 8 + 5 = 13 bytes, the text without its length word or padding, whereas
    // the same fields take 8 + 4 + 8 = 20 bytes on the wire.
    ExpectSignedOver(key,
                     {0x00, 0x00, 0x00, 0x01, 0x80, 0x00, 0x00, 0x02, 'k', 'e', 'y', '-', '1'});
    const Bytes keyWire = Concat({0x00, 0x00, 0x00, 0xFE}, SignedPart(key),
                                 {0x00, 0x00, 0x00, 0x01, 0x80, 0x00, 0x00, 0x02, 0x00, 0x00,
                                  0x00, 0x05, 'k',  'e',  'y',  '-',  '1',  0x00, 0x00, 0x00});
    EXPECT_EQ(Encoded(key), keyWire);
    NetKeyMsg keyIn(keyWire.data(), static_cast<uint32_t>(keyWire.size()));
    ASSERT_TRUE(keyIn.IsDecoded());
    EXPECT_STREQ(keyIn.GetKey().c_str(), "key-1");
    EXPECT_TRUE(keyIn.GetCertificate() == signer.certificate);

    CSPResetMsg reset(0x00010203);
    reset.SetFlag(1);
    reset.SetTimestamp(-2);
    ASSERT_TRUE(reset.Sign(&signer.key, signer.certificate));
    // Again the signed bytes are not the wire bytes: 4 + 1 + 8 = 13 are signed, but 16 travel
    // because the flag fills a word.
    ExpectSignedOver(
        reset, {0x00, 0x01, 0x02, 0x03, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE});
    const Bytes resetWire = Concat({0x00, 0x00, 0x03, 0xC9}, SignedPart(reset),
                                   {0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE});
    EXPECT_EQ(Encoded(reset), resetWire);
    CSPResetMsg resetIn(resetWire.data(), static_cast<uint32_t>(resetWire.size()));
    ASSERT_TRUE(resetIn.IsDecoded());
    EXPECT_EQ(resetIn.GetDid(), 0x00010203u);
    EXPECT_EQ(resetIn.GetFlag(), 1);
    EXPECT_EQ(resetIn.GetTimestamp(), -2);

    // The acknowledgement carries no signature in either mode.
    CSPResetAckMsg ack(0x00010203);
    EXPECT_EQ(Encoded(ack), kResetAck);
}

TEST_F(CertifiedFips, BothEndsMustShareTheMode) {
    // Unsigned, nothing can be sent: there is no certificate to code.
    TimestampMsg unsigned_(53, 0, 7);
    EXPECT_FALSE(TryEncode(unsigned_).has_value());
    // A plain message read as signed runs out of bytes.
    TimestampMsg plainIn(kTimestamp.data(), static_cast<uint32_t>(kTimestamp.size()));
    // After the header the first zero word is taken as an empty type text and the next word, 7, as
    // the signature's length, with no bytes left to supply it.
    EXPECT_FALSE(plainIn.IsDecoded());
    CSPResetMsg resetIn(kReset.data(), static_cast<uint32_t>(kReset.size()));
    // The device id 0x00010203 is taken as the length of the type text: 66051 characters, where 12
    // bytes remain.
    EXPECT_FALSE(resetIn.IsDecoded());
}

// Signs with the leaf's key (and the leaf's certificate, or the one given),
// sends and receives the message in FIPS mode.
template <class M>
std::unique_ptr<M> SentAndReceived(M& sent, const Certificate& certificate) {
    // EXPECT is used because a fatal ASSERT cannot return from a function with a result. The wire
    // buffer is gone when the caller gets the message, so the decoded fields must not point into
    // it.
    EXPECT_TRUE(sent.Sign(&TheSigner().key, certificate));
    const Bytes wire = Encoded(sent);
    auto received = std::make_unique<M>(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(received->IsDecoded());
    return received;
}

template <class M>
std::unique_ptr<M> SentAndReceived(M& sent) {
    return SentAndReceived(sent, TheSigner().certificate);
}

TEST_F(CertifiedFips, SignedMessagesCheckAtTheirOwnTime) {
    TraceCapture trace;
    // The high word is there to show that it is dropped: the signer check takes 32 bits and is
    // asked about 0x9ABCDEF0 alone.
    TimestampMsg stamp(53, 0x12345678u, 0x9ABCDEF0u);
    EXPECT_TRUE(SentAndReceived(stamp)->CheckSignature());
    EXPECT_EQ(g_check.calls, 1);
    EXPECT_EQ(g_check.time, 0x9ABCDEF0u);

    NetKeyMsg key(0, 1700000000u, "network key");
    EXPECT_TRUE(SentAndReceived(key)->CheckSignature());
    EXPECT_EQ(g_check.time, 1700000000u);

    // A reset is checked at the current time.
    CSPResetMsg reset(77);
    // Gives the reset a real timestamp, so that the 0 recorded below can't have come from an unset
    // field.
    reset.SetTimestampNow();
    EXPECT_TRUE(SentAndReceived(reset)->CheckSignature());
    EXPECT_EQ(g_check.calls, 3);
    EXPECT_EQ(g_check.time, 0u);
    // A check that passes logs nothing, in any of the three classes.
    EXPECT_EQ(trace.text(), "");
}

// A store file of the certificate directory, written out by hand: the mark,
// an empty label, change counter 0, the object count, then each object's
// length and text.
std::string StoreFile(const std::vector<std::string>& texts) {
    // The blank line is the empty label. One text "abc" gives "==0010==\n\n0\n1\n3\nabc": the
    // length marks where a text ends, so no newline is added after it.
    std::string file = "==0010==\n\n0\n" + std::to_string(texts.size()) + "\n";
    for (const std::string& text : texts) file += std::to_string(text.size()) + "\n" + text;
    return file;
}

// The program's own check: the customer chain of a simulated root whose
// certificate directory trusts the test CA's root and holds its intermediate.
class CertifiedCustomerChain : public Certified {
  protected:
    // A path as the program sees it. The files are written below the temporary root, but
    // LoadFromDisk is given this path without the root in front.
    static constexpr const char kDirectory[] = "/etc/morvane/certs_sha512";

    // Leaves the signer check as the base SetUp put it, at the default, so CheckSignature goes
    // through the customer chain that is loaded here.
    void SetUp() override {
        Certified::SetUp();
        SetFipsMode(true);
        // With an empty root, the paths below would name the machine's own /etc/morvane, so the
        // set-up stops before it creates or writes a file.
        ASSERT_FALSE(m_root.Dir().empty());
        const std::string dir = m_root.Dir() + kDirectory;
        fs::create_directories(dir);
        const Morvane::Testing::TestCa& ca = TheSigner().ca;
        // The root goes into the trusted file and the intermediate into the untrusted one: the
        // intermediate can link a leaf to the root but is no anchor by itself. The files must
        // exist before LoadFromDisk reads them.
        Put(dir + "/x509_trusted_cert.txt", StoreFile({Morvane::Testing::ToPem(ca.Root())}));
        Put(dir + "/x509_untrusted_cert.txt",
            StoreFile({Morvane::Testing::ToPem(ca.Intermediate())}));
        ASSERT_TRUE(GetCustomerCert().LoadFromDisk(kDirectory));
    }
    void TearDown() override {
        // GetCustomerCert() hands out a store that outlives the test, so its certificates are
        // erased or later tests would still find this CA trusted.
        GetCustomerCert().Erase();
        Certified::TearDown();
    }

    TempSysRoot m_root{"certified_test"};
};

TEST_F(CertifiedCustomerChain, TheSignerIsCheckedAtTheMessagesTime) {
    Signer& signer = TheSigner();
    // Valid from 20 to 10 hours before the CA's base time (its root from 24).
    Morvane::Testing::X509Ptr expired =
        signer.ca.IssueLeaf({.not_before = -20 * 3600, .not_after = -10 * 3600});
    const Certificate expiredCert(expired.get());
    const uint32_t base = static_cast<uint32_t>(signer.ca.Base());

    // 15 hours before the base lies inside the leaf's window of 20 to 10 hours before, so the
    // certificate is good at the message's time though it has since expired.
    TimestampMsg then(53, 0, base - 15 * 3600);
    EXPECT_TRUE(SentAndReceived(then, expiredCert)->CheckSignature());

    TimestampMsg now(53, 0, base);
    // Signed and received before the trace capture starts, so the capture holds just what the
    // check logs.
    std::unique_ptr<TimestampMsg> nowIn = SentAndReceived(now, expiredCert);
    {
        TraceCapture trace;
        EXPECT_FALSE(nowIn->CheckSignature());
        // Read after the check, which leaves its reason in the store; the expected log line is
        // built from the same two texts. It is the sole line, so the signature was not reached.
        const std::string status = GetCustomerCert().GetStatus().c_str();
        EXPECT_NE(status.find("certificate could not be verified"), std::string::npos) << status;
        EXPECT_EQ(trace.texts(),
                  std::vector<std::string>{"failed CustomerCert::Check : " + status + ", " +
                                           GetCustomerCert().GetError().c_str() + "\n"});
    }

    // A reset is checked now, whatever its own timestamp says.
    CSPResetMsg reset(77);
    // The same hour that passed for the TimestampMsg above. It makes no difference here, as
    // Timestamp() returns 0 for a reset and the expired leaf is judged by the clock.
    reset.SetTimestamp(base - 15 * 3600);
    {
        std::unique_ptr<CSPResetMsg> resetIn = SentAndReceived(reset, expiredCert);
        TraceCapture trace;
        EXPECT_FALSE(resetIn->CheckSignature());
        ASSERT_EQ(trace.texts().size(), 1u);
        EXPECT_EQ(trace.texts()[0].rfind("failed CustomerCert::Check : ", 0), 0u);
    }
    // Its timestamp is left at 0 and the check still passes with a valid leaf, so the refusal
    // above came from the certificate's dates.
    CSPResetMsg fresh(77);
    EXPECT_TRUE(SentAndReceived(fresh, signer.certificate)->CheckSignature());
}

TEST_F(CertifiedCustomerChain, AStrangerOrAnErasedChainIsRefused) {
    Signer& signer = TheSigner();
    // Its own key, its own issuer: nothing in the chain vouches for it.
    const Certificate stranger(
        signer.ca.SelfSigned({.common_name = "DID_999", .key_slot = 3}).get());
    // The message is signed with the leaf's key, not the stranger's, so the signature would not
    // hold either; the single logged line shows that the chain refused first.
    NetKeyMsg key(0, static_cast<uint32_t>(signer.ca.Base()), "network key");
    std::unique_ptr<NetKeyMsg> keyIn = SentAndReceived(key, stranger);
    {
        TraceCapture trace;
        EXPECT_FALSE(keyIn->CheckSignature());
        ASSERT_EQ(trace.texts().size(), 1u);
        EXPECT_EQ(trace.texts()[0].rfind("failed CustomerCert::Check : ", 0), 0u);
    }
    NetKeyMsg good(0, static_cast<uint32_t>(signer.ca.Base()), "network key");
    std::unique_ptr<NetKeyMsg> goodIn = SentAndReceived(good, signer.certificate);
    // Passes once and is refused after the erase, with the same message object: the chain is asked
    // again on each call and no earlier verdict is kept.
    EXPECT_TRUE(goodIn->CheckSignature());

    GetCustomerCert().Erase();
    TraceCapture trace;
    EXPECT_FALSE(goodIn->CheckSignature());
    EXPECT_EQ(trace.texts(),
              std::vector<std::string>{"failed CustomerCert::Check : zeroized!, " +
                                       std::string(GetCustomerCert().GetError().c_str()) + "\n"});
}

// An empty text adds nothing to the bytes a NetKeyMsg signs, which leaves the timestamp's 8 bytes,
// exactly what the TimestampMsg signed. The digest would match, so VerifySignature has to refuse
// an empty key by itself; removing that test would let this message pass.
TEST_F(CertifiedFips, TheHubsSignedTimeDoesNotPassForAnEmptyNetworkKey) {
    // The signed time, re-labelled as a network key with an empty text: the
    // header word's type becomes 254 and the empty padded text follows.
    TimestampMsg stamp(53, 0, 1700000000u);
    ASSERT_TRUE(stamp.Sign(&TheSigner().key, TheSigner().certificate));
    Bytes wire = Encoded(stamp);
    // Confirms that the type sits in bytes 2 and 3 of the header before they are overwritten:
    // 0x0035 is 53 and 0x00FE is 254.
    ASSERT_EQ(wire[2], 0);
    ASSERT_EQ(wire[3], 53);
    wire[2] = 0x00;
    wire[3] = 0xFE;
    // One zero length word is the whole empty text, with no characters and no padding after it.
    wire.insert(wire.end(), {0, 0, 0, 0});
    NetKeyMsg forged(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(forged.IsDecoded());
    EXPECT_TRUE(forged.GetKey().IsEmpty());
    TraceCapture trace;
    EXPECT_FALSE(forged.CheckSignature());
    EXPECT_NE(trace.text().find("Failed NetKeyMsg::VerifySignature [empty network key]\n"),
              std::string::npos)
        << trace.text();
    // The same signature still holds as what it was made for.
    TimestampMsg genuine(Encoded(stamp).data(), static_cast<uint32_t>(Encoded(stamp).size()));
    EXPECT_TRUE(genuine.CheckSignature());
}

TEST_F(CertifiedFips, AChangedSignedFieldFailsWithItsClassText) {
    // Each case runs twice: verify calls VerifySignature directly with the leaf's public key,
    // check goes through CheckSignature, which takes the key from the certificate.
    struct Case {
        const char* name;
        std::function<bool()> check;
        std::function<bool()> verify;
        const char* text;
    };
    TimestampMsg stamp(53, 0, 100);
    std::unique_ptr<TimestampMsg> stampIn = SentAndReceived(stamp);
    // The fields are changed after decoding, so the signature and certificate stay intact and the
    // digest alone differs. Each change is minimal: 100 to 101, one letter of the text, flag 0 to
    // 1.
    stampIn->SetTimestamp(101);
    NetKeyMsg key(0, 100, "network key");
    std::unique_ptr<NetKeyMsg> keyIn = SentAndReceived(key);
    keyIn->SetKey("network kez");
    CSPResetMsg reset(77);
    std::unique_ptr<CSPResetMsg> resetIn = SentAndReceived(reset);
    resetIn->SetFlag(1);
    RsaIf leafPublic;
    Morvane::string error;
    ASSERT_TRUE(Morvane::ApplyCertificatetoAsymIf(&leafPublic, TheSigner().leaf.get(), &error));

    const Case cases[] = {
        {"timestamp", [&] { return stampIn->CheckSignature(); },
         [&] { return stampIn->VerifySignature(&leafPublic); },
         "Failed TimestampMsg::VerifySignature [Signed hash is incorrect]\n"},
        {"key text", [&] { return keyIn->CheckSignature(); },
         [&] { return keyIn->VerifySignature(&leafPublic); },
         "Failed NetKeyMsg::VerifySignature [Signed hash is incorrect]\n"},
        {"flag", [&] { return resetIn->CheckSignature(); },
         [&] { return resetIn->VerifySignature(&leafPublic); },
         "Failed CSPResetMsg::VerifySignature [Signed hash is incorrect]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TraceCapture trace;
            EXPECT_FALSE(c.verify());
            // VerifySignature logs its class text alone; CheckSignature adds "Invalid signature"
            // after it. The inner block ends the first capture before the second begins.
            EXPECT_EQ(trace.texts(), std::vector<std::string>{c.text});
        }
        TraceCapture trace;
        EXPECT_FALSE(c.check());
        EXPECT_EQ(trace.texts(), (std::vector<std::string>{c.text, "Invalid signature\n"}));
    }
}

TEST_F(CertifiedFips, ARejectedCertificateFailsBeforeAnySignatureWork) {
    TimestampMsg stamp(53, 0, 100);
    ASSERT_TRUE(stamp.Sign(&TheSigner().key, TheSigner().certificate));
    Bytes wire = Encoded(stamp);
    // The first signature byte, after the header, the type text and the
    // length: were the signature looked at, it would log its own failure too.
    wire[4 + 4 + 24 + 4] ^= 0xFF;
    // The changed message still decodes, since decoding does not verify the signature. The byte
    // changed is at 4 + 4 + 24 + 4 = 36: header, text length, padded text, signature length.
    TimestampMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    g_check.accept = false;
    TraceCapture trace;
    EXPECT_FALSE(received.CheckSignature());
    EXPECT_EQ(g_check.calls, 1);
    EXPECT_EQ(trace.texts(),
              std::vector<std::string>{"failed CustomerCert::Check : status text, checker text\n"});
    // Let through, the changed signature fails.
    g_check.accept = true;
    // The same message gets past the certificate this time and fails one step later, which proves
    // that the changed byte was there to be found during the first check.
    EXPECT_FALSE(received.CheckSignature());
    EXPECT_EQ(trace.texts().back(), "Invalid signature\n");
}

TEST_F(CertifiedFips, KeyFailuresAreLogged) {
    Signer& signer = TheSigner();
    // Only a key pair signs.
    RsaIf publicOnly;
    Morvane::string error;
    // Loads just the public half from the certificate, which can verify but not sign.
    ASSERT_TRUE(Morvane::ApplyCertificatetoAsymIf(&publicOnly, signer.leaf.get(), &error));
    {
        TraceCapture trace;
        TimestampMsg stamp(53, 0, 1);
        EXPECT_FALSE(stamp.Sign(&publicOnly, signer.certificate));
        EXPECT_EQ(trace.texts(),
                  std::vector<std::string>{"[Pkey i/f must have private key to sign with]\n"});
    }
    // A certificate whose key is not RSA cannot check a signature: checked
    // past the chain (the test's check accepts it), the key does not load.
    CertifiedMessage::SetSignerCheckForTest(
        [](const Certificate&, uint32_t, Morvane::string*, Morvane::string*) { return true; });
    {
        Morvane::Testing::X509Ptr ec =
            signer.ca.IssueLeaf({.key = Morvane::Testing::TestKeyKind::kP256, .key_slot = 0});
        TimestampMsg stamp(53, 0, 1);
        // Sign takes an EC certificate along with an RSA key without comparing them, so the
        // mismatch first shows when CheckSignature tries to load the certificate's key. That
        // failure ends the check: no "Invalid signature" follows.
        ASSERT_TRUE(stamp.Sign(&signer.key, Certificate(ec.get())));
        TraceCapture trace;
        EXPECT_FALSE(stamp.CheckSignature());
        EXPECT_EQ(trace.texts(), std::vector<std::string>{
                                     "Failed to ApplyCertificatetoAsymIf [failed to serialize rsa "
                                     "key, out of memory]\n"});
    }
    // Signed with another key than the certificate's: the block does not open.
    {
        // Key slot 3 against the certificate's slot 2. Opening the block with the wrong public key
        // leaves no valid padding, so the text is an RSA error and not "Signed hash is incorrect",
        // which needs a block that opens. The accepting check installed above is still in force.
        RsaIf other;
        EVP_PKEY* pair = Morvane::Testing::TestKey(Morvane::Testing::TestKeyKind::kRsa2048, 3);
        EVP_PKEY_up_ref(pair);
        ASSERT_TRUE(other.AdoptKey(pair));
        TimestampMsg stamp(53, 0, 1);
        ASSERT_TRUE(stamp.Sign(&other, signer.certificate));
        TraceCapture trace;
        EXPECT_FALSE(stamp.CheckSignature());
        const std::vector<std::string> texts = trace.texts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].rfind("Failed TimestampMsg::VerifySignature [Rsaif Error: ", 0), 0u)
            << texts[0];
        EXPECT_EQ(texts[1], "Invalid signature\n");
    }
}

// ------------------------------------------------------- the decoder table

std::vector<Seed> PlainSeeds() {
    // The names must equal the names in the decoder table, as SeedFile finds the row by them, and
    // they also form the seed files' names.
    return {
        {"TimestampMsg", kTimestamp},
        {"NetKeyMsg", kNetKey},
        {"CSPResetMsg", kReset},
        {"CSPResetAckMsg", kResetAck},
    };
}

TEST_F(Certified, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(CertifiedMessageDecoders(), PlainSeeds());
}

// Found from the path this source was compiled under, so the source tree must still be there when
// the test runs.
fs::path Corpus() { return fs::path(__FILE__).parent_path() / "certified_messages_fuzz_corpus"; }

// The selector that picks the row of that name among the rows of its type,
// with the FIPS bit as asked, then the message.
Bytes SeedFile(const std::string& name, const Bytes& message, bool fips) {
    const std::span<const MessageDecoder> rows = CertifiedMessageDecoders();
    const MessageDecoder* row = FindRow(rows, name);
    EXPECT_NE(row, nullptr) << name;
    if (row == nullptr) return {};
    uint8_t before = 0;
    // Counts the earlier rows with the same type. Of the two rows of type 969 the first gets
    // selector 0 and the second 1, or 0x80 and 0x81 with the FIPS bit. The top bit is taken by the
    // mode, which leaves seven bits for the count.
    for (const MessageDecoder* r = rows.data(); r != row; ++r) before += r->type == row->type;
    Bytes bytes = {static_cast<uint8_t>(before | (fips ? 0x80 : 0))};
    bytes.insert(bytes.end(), message.begin(), message.end());
    return bytes;
}

// A file that cannot be opened reads as no bytes, so a missing seed simply differs from the
// expected one.
Bytes ReadSeed(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WritingSeeds() {
    const char* write = std::getenv("MRV_WRITE_SEEDS");
    return write != nullptr && std::string(write) == "1";
}

void WriteSeed(const fs::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << file;
    std::fprintf(stderr, "wrote %s\n", file.c_str());
}

// The plain seeds are the golden bytes themselves, and decode as their row.
TEST_F(Certified, FuzzSeedsHoldTheGoldenBytes) {
    ASSERT_TRUE(fs::is_directory(Corpus())) << Corpus();
    for (const Seed& seed : PlainSeeds()) {
        SCOPED_TRACE(seed.m_name);
        const Bytes expected = SeedFile(seed.m_name, seed.m_bytes, false);
        const MessageDecoder* row = nullptr;
        EXPECT_TRUE(
            DecodeCertifiedInput(expected.data(), static_cast<uint32_t>(expected.size()), &row));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(seed.m_name, row->name);
        const fs::path file = Corpus() / ("ok-" + seed.m_name);
        // Compared in full, so a change to the layout or to the table's order within a type shows
        // up here as a stale seed.
        if (ReadSeed(file) == expected) continue;
        if (WritingSeeds()) {
            WriteSeed(file, expected);
        } else {
            ADD_FAILURE() << file << " is missing or differs; run with MRV_WRITE_SEEDS=1";
        }
    }
}

// The signed seeds were made once by the test CA (its keys change with every
// run): each decodes in FIPS mode as its row, and its signature checks against
// the certificate it carries. None holds a private key.
TEST_F(CertifiedFips, FuzzSeedsOfSignedMessagesCheck) {
    // Replaces RecordingCheck, which would compare the certificate with this run's leaf; a stored
    // seed carries the leaf of the run that wrote it.
    CertifiedMessage::SetSignerCheckForTest(
        [](const Certificate&, uint32_t, Morvane::string*, Morvane::string*) { return true; });
    TimestampMsg stamp(53, 0, 1700000000u);
    NetKeyMsg key(0, 1700000000u, "network key");
    CSPResetMsg reset(0x00010203);
    reset.SetFlag(1);
    reset.SetTimestamp(1700000000);
    const std::vector<std::pair<std::string, CertifiedMessage*>> seeds = {
        {"TimestampMsg", &stamp}, {"NetKeyMsg", &key}, {"CSPResetMsg", &reset}};
    for (const auto& [name, message] : seeds) {
        SCOPED_TRACE(name);
        const fs::path file = Corpus() / ("ok-fips-" + name);
        // An existing signed seed is left alone even when writing is asked for, as a new one would
        // differ on each run. To renew one, delete its file first and run with MRV_WRITE_SEEDS=1.
        if (!fs::exists(file)) {
            if (!WritingSeeds()) {
                ADD_FAILURE() << file << " is missing; run with MRV_WRITE_SEEDS=1";
                continue;
            }
            ASSERT_TRUE(message->Sign(&TheSigner().key, TheSigner().certificate));
            WriteSeed(file, SeedFile(name, Encoded(*message), true));
        }
        // Read back from disk even when just written, so new and stored seeds go through the same
        // checks.
        const Bytes bytes = ReadSeed(file);
        ASSERT_GT(bytes.size(), 1u);
        const MessageDecoder* row = nullptr;
        EXPECT_TRUE(DecodeCertifiedInput(bytes.data(), static_cast<uint32_t>(bytes.size()), &row));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(name, row->name);
        // The decoder picks the mode from the selector's top bit. The decoding and CheckSignature
        // below need FIPS mode still on: outside it, CheckSignature would pass without looking at
        // the signature.
        EXPECT_TRUE(IsFipsMode()) << "the mode is put back";
        // The first byte is the selector and not part of the message, so the constructors below
        // start at byte 1.
        const uint32_t length = static_cast<uint32_t>(bytes.size() - 1);
        std::unique_ptr<CertifiedMessage> received;
        if (name == "TimestampMsg") received = std::make_unique<TimestampMsg>(&bytes[1], length);
        if (name == "NetKeyMsg") received = std::make_unique<NetKeyMsg>(&bytes[1], length);
        if (name == "CSPResetMsg") received = std::make_unique<CSPResetMsg>(&bytes[1], length);
        ASSERT_TRUE(received->IsDecoded());
        EXPECT_TRUE(received->CheckSignature());
    }
}

}  // namespace
