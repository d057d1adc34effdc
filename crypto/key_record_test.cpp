/*
 * Checks the text blocks against hand-written ones, the XDR form of a signature against fixed
 * bytes, and RSA keys on their way through records and back. Parsing is tried with both line
 * endings, with input cut at every earlier point and with damaged key text. The RSA tests share
 * one generated key through a fixture and compare what comes back with it. Keys, certificates and
 * the other OpenSSL objects are released with the Scrub functions, some of which are also checked
 * to null the caller's pointer.
 */
#include "crypto/key_record.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "crypto/rsa_numbers.h"

namespace {

using Morvane::KeyRecord;
using Morvane::SignatureRecord;

// Bytes 01020304 10203040 and their sum word 11223344, as Text64.
constexpr char kKeyText[] = ".E61//.UA2.F6XB2";
// The expected output of Format and also the input of Parse, so the two are held to a fixed layout
// and not just to each other.
constexpr char kKeyBlock[] =
    "-----BEGIN MORVANE KEY-----\n"
    "Name: net key\n"
    "Comment: test\n"
    "Type: RAW\n"
    ".E61//.UA2.F6XB2\n"
    "-----END MORVANE KEY-----\n";
// The first block ends its lines in "\n" and is followed by one blank line of each kind; the
// second uses "\r\n" and stops without a final line break.
constexpr char kTwoSignatures[] =
    "-----BEGIN MORVANE SIGNATURE-----\n"
    "Signer: hub\n"
    "Name: pkg\n"
    "Comment: \n"
    "Type: MORVANE_SIG_RSA_SHA256\n"
    ".E61//.UA2.F6XB2\n"
    "-----END MORVANE SIGNATURE-----\n"
    "\n"
    "\r\n"
    "-----BEGIN MORVANE SIGNATURE-----\r\n"
    "Signer: nms\r\n"
    "Name: second\r\n"
    "Comment: c\r\n"
    "Type: T\r\n"
    ".E61//.UA2.F6XB2\r\n"
    "-----END MORVANE SIGNATURE-----";

TEST(KeyRecord, FormatsAndParsesTheHandWrittenBlock) {
    KeyRecord record;
    record.m_name = "net key";
    record.m_comment = "test";
    record.m_type = "RAW";
    ASSERT_TRUE(record.m_key.SetBytes("\x01\x02\x03\x04\x10\x20\x30\x40", 8));
    Morvane::string text;
    ASSERT_TRUE(record.Format(&text));
    EXPECT_STREQ(text.c_str(), kKeyBlock);

    KeyRecord parsed;
    ASSERT_TRUE(parsed.Parse(kKeyBlock));
    EXPECT_STREQ(parsed.m_name.c_str(), "net key");
    EXPECT_TRUE(parsed.m_key.Equals(record.m_key));
    EXPECT_TRUE(parsed == record);
    // Erasing empties both the key and the type, so the formatted texts differ from here on.
    parsed.EraseKey();
    EXPECT_FALSE(parsed == record);

    record.m_comment = "two\nlines";
    EXPECT_FALSE(record.Format(&text));

    const std::string block = kKeyBlock;
    // Every shorter prefix must fail. The loop stops before the prefix that lacks just the final
    // newline, since a last line without one is accepted and that block is whole.
    for (size_t cut = 0; cut < block.size() - 1; ++cut) {
        KeyRecord partial;
        const std::string head = block.substr(0, cut);
        const char* cursor = head.data();
        EXPECT_FALSE(partial.ParseText(&cursor, head.data() + head.size())) << cut;
    }
    std::string bad = kKeyBlock;
    // Changes the fourth character of the key text, so the decoded bytes no longer match their sum
    // word.
    bad[bad.find(kKeyText) + 3] = 'x';
    EXPECT_FALSE(parsed.Parse(bad.c_str()));
}

TEST(KeyRecord, LongKeysGoInLinesOfSixtyFour) {
    KeyRecord record;
    record.m_name = "n";
    ASSERT_TRUE(record.m_key.Resize(60));  // 64 bytes with the word: 86 characters
    Morvane::string text;
    ASSERT_TRUE(record.Format(&text));
    const std::string t = text.c_str();
    // The type is empty, so its line is the 7 characters "Type: \n" and the key text starts right
    // after it.
    const size_t first = t.find("Type: \n") + 7;
    EXPECT_EQ(t.find('\n', first) - first, 64u);
    // Skips the first 64 characters and their newline; 86 - 64 leaves 22 for the second line.
    EXPECT_EQ(t.find('\n', first + 65) - first - 65, 22u);
    KeyRecord back;
    ASSERT_TRUE(back.Parse(t.c_str()));
    EXPECT_TRUE(back.m_key.Equals(record.m_key));
}

TEST(SignatureRecord, ParsesTwoBlocksInTurnAndFormatsTheFirst) {
    const std::string all = kTwoSignatures;
    const char* cursor = all.data();
    const char* end = all.data() + all.size();
    SignatureRecord first;
    ASSERT_TRUE(first.ParseText(&cursor, end));
    EXPECT_STREQ(first.m_signer.c_str(), "hub");
    EXPECT_STREQ(first.m_comment.c_str(), "");
    // The cursor has passed both blank lines and stands on the second block. The marker has 33
    // characters, and the 34th is the "\r" of its line ending.
    EXPECT_EQ(std::string(cursor, 34), "-----BEGIN MORVANE SIGNATURE-----\r");
    SignatureRecord second;
    ASSERT_TRUE(second.ParseText(&cursor, end));
    EXPECT_STREQ(second.m_name.c_str(), "second");
    EXPECT_EQ(cursor, end);
    // At the end of the buffer there is no line left to read, which is how a loop over several
    // blocks stops.
    EXPECT_FALSE(second.ParseText(&cursor, end));

    Morvane::string text;
    ASSERT_TRUE(first.Format(&text));
    // The first "\n\n" comes after the end line; adding 1 keeps that line's own newline and drops
    // the blank line, which Format does not write.
    EXPECT_EQ(std::string(text.c_str()), all.substr(0, all.find("\n\n") + 1));
}

TEST(SignatureRecord, CodesTheTypeAndTheBytes) {
    SignatureRecord record;
    record.m_name = "dropped";
    record.m_type = "ab";
    ASSERT_TRUE(record.m_signature.SetBytes("\x01\x02\x03", 3));
    uint8_t out[32];
    uint32_t length = sizeof out;
    ASSERT_TRUE(record.Encode(out, &length));
    // The type is a length of 2, "ab" and two zero bytes that fill the word. The signature is a
    // length of 3 and its bytes without padding, so the total is 8 + 7 = 15 and the name does not
    // appear.
    const std::vector<uint8_t> golden = {0, 0, 0, 2, 'a', 'b', 0, 0, 0, 0, 0, 3, 1, 2, 3};
    EXPECT_EQ(std::vector<uint8_t>(out, out + length), golden);
    SignatureRecord back;
    back.m_signer = "old";
    ASSERT_TRUE(back.Decode(golden.data(), static_cast<uint32_t>(golden.size())));
    EXPECT_STREQ(back.m_signer.c_str(), "");
    EXPECT_STREQ(back.m_type.c_str(), "ab");
    EXPECT_TRUE(back.m_signature.Equals(record.m_signature));
    // One byte short: the signature's length says 3 and two bytes remain.
    EXPECT_FALSE(back.Decode(golden.data(), 14));
}

// Generating an RSA key is slow, so one is made for the whole suite. The tests must leave s_key
// unchanged, and each key they create themselves is theirs to release.
class RsaRecordTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s_key = GenerateRsaKey(1024, 65537); }
    static void TearDownTestSuite() { ScrubRsaKey(&s_key); }
    static EVP_PKEY* s_key;
};
EVP_PKEY* RsaRecordTest::s_key = nullptr;

TEST_F(RsaRecordTest, PrivateAndPublicKeysRoundTripThroughText) {
    ASSERT_NE(s_key, nullptr);
    KeyRecord record;
    ASSERT_TRUE(record.LoadFromRsaKey("device", s_key));
    EXPECT_STREQ(record.m_type.c_str(), Morvane::kKeyTypeRsaPrivate);
    Morvane::string text;
    ASSERT_TRUE(record.Format(&text));
    KeyRecord parsed;
    ASSERT_TRUE(parsed.Parse(text.c_str()));
    EVP_PKEY* back = parsed.ToRsaKey();
    ASSERT_NE(back, nullptr);
    // EVP_PKEY_eq compares only the public parts, so the private part needs the separate check
    // that follows.
    EXPECT_EQ(EVP_PKEY_eq(back, s_key), 1);
    EXPECT_TRUE(RsaHasPrivate(back));

    // Exporting only the public numbers and importing them gives a key without a private part,
    // which LoadFromRsaKey must then label as public.
    EncryptionKey public_bytes;
    ASSERT_TRUE(ExportRsaPublic(s_key, &public_bytes));
    EVP_PKEY* public_key = ImportRsaKey(public_bytes.GetData(), public_bytes.GetLength(), false);
    ASSERT_NE(public_key, nullptr);
    EXPECT_FALSE(RsaHasPrivate(public_key));
    KeyRecord public_record;
    ASSERT_TRUE(public_record.LoadFromRsaKey("device", public_key));
    EXPECT_STREQ(public_record.m_type.c_str(), Morvane::kKeyTypeRsaPublic);
    EVP_PKEY* public_back = public_record.ToRsaKey();
    EXPECT_EQ(EVP_PKEY_eq(public_back, s_key), 1);
    ScrubRsaKey(&back);
    ScrubRsaKey(&public_key);
    ScrubRsaKey(&public_back);
    EXPECT_EQ(back, nullptr);

    KeyRecord empty;
    EXPECT_FALSE(empty.LoadFromRsaKey("x", nullptr));
    EXPECT_STREQ(empty.GetError().c_str(), "Cannot load uninitialized rsa key");
    empty.m_type = "RAW";
    EXPECT_EQ(empty.ToRsaKey(), nullptr);
    EXPECT_STREQ(empty.GetError().c_str(), "I am not an asymmetric key, cannot apply");
}

TEST_F(RsaRecordTest, ImportRefusesMalformedNumbers) {
    EncryptionKey bytes;
    ASSERT_TRUE(ExportRsaPublic(s_key, &bytes));
    // The layout is a four-byte length and 129 bytes for n, then the same pattern for e. Each case
    // below breaks one part of this valid encoding.
    std::vector<uint8_t> good(bytes.GetData(), bytes.GetData() + bytes.GetLength());
    // n is 1024 bits: a length word of 0x81 (a zero byte keeps it positive).
    ASSERT_EQ(good[3], 0x81);
    std::vector<std::vector<uint8_t>> cases;
    cases.push_back(std::vector<uint8_t>(good.begin(), good.end() - 1));  // e cut short
    cases.push_back(good);
    cases.back().push_back(0);  // a byte left over
    // Ends exactly where n does, after 4 + 129 bytes, so even e's length word is absent.
    cases.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 4 + 0x81));  // no e
    cases.push_back(good);
    // The length becomes 0x1081 = 4225, far more than the bytes that follow.
    cases.back()[2] = 0x10;  // n's length past the end
    cases.push_back(good);
    // Replaces the leading zero byte; with its top bit set, the number reads as negative.
    cases.back()[4] = 0x80;  // n negative
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(ImportRsaKey(cases[i].data(), static_cast<uint32_t>(cases[i].size()), false),
                  nullptr)
            << i;
    }
    // The bytes are valid as a public key, but the private form needs eight numbers and finds two.
    EXPECT_EQ(ImportRsaKey(good.data(), static_cast<uint32_t>(good.size()), true), nullptr);
}

TEST_F(RsaRecordTest, ACertificateNamesItsRecord) {
    X509* cert = X509_new();
    ASSERT_NE(cert, nullptr);
    // This is the certificate's own name object, so the entries added to it change the certificate
    // directly and it is not freed separately.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("remote 7"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Morvane, Test"), -1, -1, 0);
    // The certificate takes its own reference to the key, so releasing it later leaves s_key
    // usable.
    ASSERT_EQ(X509_set_pubkey(cert, s_key), 1);
    KeyRecord record;
    ASSERT_TRUE(record.LoadFromCertificate(cert));
    // The value with a comma is quoted, so the comma cannot be taken for the separator between
    // entries.
    EXPECT_STREQ(record.m_name.c_str(), "CN = remote 7, O = \"Morvane, Test\"");
    EXPECT_STREQ(record.m_type.c_str(), Morvane::kKeyTypeRsaPublic);
    EVP_PKEY* key = record.ToRsaKey();
    EXPECT_EQ(EVP_PKEY_eq(key, s_key), 1);
    ScrubRsaKey(&key);
    STACK_OF(X509)* stack = sk_X509_new_null();
    ASSERT_NE(stack, nullptr);
    // The stack entry needs its own reference, because cert is still released separately further
    // down.
    ASSERT_EQ(X509_up_ref(cert), 1);
    ASSERT_GT(sk_X509_push(stack, cert), 0);
    ScrubCertStack(&stack);
    EXPECT_EQ(stack, nullptr);
    X509_STORE* store = X509_STORE_new();
    ScrubX509Store(&store);
    X509_CRL* crl = X509_CRL_new();
    ScrubRevocationList(&crl);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(crl, nullptr);
    ScrubCertificate(&cert);
    EXPECT_EQ(cert, nullptr);
    // A null certificate is refused like one without a usable key.
    EXPECT_FALSE(record.LoadFromCertificate(nullptr));
}

}  // namespace
