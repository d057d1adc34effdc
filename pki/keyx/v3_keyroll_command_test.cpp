/*
 * Exercises both key-roll variants by encrypting, encoding, decoding and decrypting commands, and
 * opens some of them with direct OpenSSL calls, so an error mirrored in the sending and reading
 * code still shows. PayloadBytes and FillPayload give the same payload as bytes and as fields, and
 * the comparisons depend on the two staying in step. The Ends fixture holds a sender A and a
 * receiver B; EcKeyrollTest adds a P-256 certificate, the AES engine and an ECDH object that keeps
 * state between calls. Encoded requests start with a 4-byte type word, which is skipped before
 * decoding.
 */
#include "pki/keyx/v3_keyroll_command.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/vesko.h"
#include "foundation/testing/test_support.h"
#include "pki/rsa/ecdh.h"
#include "pki/rsa/rsa_if.h"
#include "pki/testing/test_ca.h"

namespace {

using namespace Morvane;
using namespace Morvane::AsymLink;
using Morvane::Testing::TestKey;
using Morvane::Testing::TestKeyKind;
using Bytes = std::vector<uint8_t>;

// Appends v high byte first, so 507 becomes 00 00 01 FB. The shift count is signed because the
// loop ends when it drops to -8.
void U32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
// Reverses U32. The high bytes are cast before shifting, since a plain uint8_t promotes to signed
// int and a shift by 24 could reach its sign bit. The index is not checked: at + 3 must lie inside
// b.
uint32_t ReadU32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// One transport (7, algorithm 507) whose command holds slot 2 with a key of
// key_length bytes 0x5A: the payload's bytes written out by hand.
Bytes PayloadBytes(uint32_t key_length) {
    // The fixed fields take 40 bytes and the key is not padded, so the result is 40 + key_length
    // bytes: 72 for a 32-byte key, 245 for 205. The size limits in the tests below are worked out
    // from this.
    Bytes b;
    U32(b, 0x11111111);  // tx session id
    U32(b, 0x22222222);  // peer rx session id
    U32(b, 1);           // one command
    U32(b, 7);
    U32(b, 507);
    b.insert(b.end(), {0x02, 0x01});  // active 2, one entry
    U32(b, 3);                        // next index
    U32(b, 1000);                     // roll time
    b.insert(b.end(), {0x02, 0x01});  // slot 2, valid
    U32(b, key_length);
    b.insert(b.end(), key_length, 0x5A);
    U32(b, 0);  // reserved flag
    return b;
}

// Sets the values PayloadBytes writes, field by field; a change to one must be made in the other
// or the byte comparisons fail. The key length is the one thing that varies.
void FillPayload(V3KeyrollPayload& p, uint32_t key_length) {
    p.m_tx_session_id = 0x11111111;
    p.m_peer_rx_session_id = 0x22222222;
    auto* node = new Dlist<V3TransportCmmd>::Node();
    node->m_value.m_transport = 7;
    node->m_value.m_algorithm = 507;
    KeyRollCommandMssg& c = node->m_value.m_command;
    c.m_activeIndex = 2;
    c.m_count = 1;
    c.m_nextIndex = 3;
    c.m_rollTime = 1000;
    c.m_entries[0].m_index = 2;
    c.m_entries[0].m_valid = true;
    std::vector<uint8_t> key(key_length, 0x5A);
    c.m_entries[0].m_key.SetBytes(key.data(), key_length);
    p.m_commands.PushBack(node);
}

// n goes in as the buffer's capacity and comes back as the number of bytes written. EXPECT is used
// because gtest's ASSERT macros return void and cannot stand in a function that returns a value.
Bytes EncodePayload(V3KeyrollPayload& p) {
    uint8_t buffer[1024];
    uint32_t n = sizeof(buffer);
    EXPECT_TRUE(p.Encode(buffer, &n));
    return Bytes(buffer, buffer + n);
}

// Adds a reference before the key is handed to AdoptKey, so the interface can hold one of its own
// while the key from TestKey stays usable by later calls for the same slot.
EVP_PKEY* Shared(EVP_PKEY* key) {
    EVP_PKEY_up_ref(key);
    return key;
}

// The sender A (RSA, slot 2) and the receiver B (RSA, slot 3), each with
// its key pair in an interface and its certificate.
struct Ends : ::testing::Test {
    // The slots tie each certificate to its key pair: a_cert and a_pair both use slot 2, b_cert
    // and b_pair both use slot 3. If they drifted apart, signatures made with a_pair would no
    // longer verify against a_cert.
    void SetUp() override {
        a_cert.SetX509(ca.IssueLeaf({.common_name = "DID_1", .key_slot = 2}).get());
        b_cert.SetX509(ca.IssueLeaf({.common_name = "DID_2", .key_slot = 3}).get());
        ASSERT_TRUE(a_pair.AdoptKey(Shared(TestKey(TestKeyKind::kRsa2048, 2))));
        ASSERT_TRUE(b_pair.AdoptKey(Shared(TestKey(TestKeyKind::kRsa2048, 3))));
    }
    // Returns the whole message, type word included; Decode wants the body alone, so callers pass
    // the bytes from offset 4. An encoded length of 0 means failure.
    Bytes Encode(Request& r) {
        uint8_t buffer[2048];
        const uint32_t n = r.Encode(buffer, sizeof(buffer));
        EXPECT_NE(n, 0u);
        return Bytes(buffer, buffer + n);
    }

    Testing::TestCa ca;
    Certificate a_cert;
    Certificate b_cert;
    RsaIf a_pair;
    RsaIf b_pair;
    // The two peer interfaces start without a key. A command has to load the public key from the
    // certificate it is given, which is why no test sets them up.
    RsaIf a_peer;  // A's interface for B's public key
    RsaIf b_peer;  // B's interface for A's public key
    MemberSet channel;
};

using RsaKeyrollTest = Ends;

TEST_F(RsaKeyrollTest, RoundTripOverTheWire) {
    V3_Keyroll_Command sent(&channel);
    V3KeyrollPayload payload;
    FillPayload(payload, 32);
    string error;
    // No key record is passed, so A signs with the pair already in a_pair, while a_peer encrypts
    // to the key in b_cert.
    ASSERT_TRUE(sent.Encrypt(&a_pair, &a_peer, &payload, &b_cert, nullptr, &error))
        << error.c_str();
    const Bytes wire = Encode(sent);

    // type, block (256), signature (type text padded, 256 bytes), reserved.
    ASSERT_EQ(wire.size(), 4u + 4 + 256 + 4 + 24 + 4 + 256 + 8);
    // The offsets follow from the sizes above: block at 8 to 263, text length at 264, 22
    // characters at 268 to 289, two zero bytes filling the text to 24, signature length at 292,
    // signature at 296 to 551, then the reserved words.
    EXPECT_EQ(ReadU32(wire, 0), 1012u);
    EXPECT_EQ(ReadU32(wire, 4), 256u);
    EXPECT_EQ(ReadU32(wire, 264), 22u);
    EXPECT_EQ(std::string(wire.begin() + 268, wire.begin() + 290), "MORVANE_SIG_RSA_SHA256");
    EXPECT_EQ(wire[290], 0);
    EXPECT_EQ(wire[291], 0);
    EXPECT_EQ(ReadU32(wire, 292), 256u);
    EXPECT_EQ(ReadU32(wire, 552), 0u);
    EXPECT_EQ(ReadU32(wire, 556), 0u);

    // B's key, straight through the library, opens the block to the
    // payload's hand-written bytes.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(TestKey(TestKeyKind::kRsa2048, 3), nullptr);
    ASSERT_EQ(EVP_PKEY_decrypt_init(ctx), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 1);
    uint8_t plain[256];
    size_t plain_length = sizeof(plain);
    ASSERT_EQ(EVP_PKEY_decrypt(ctx, plain, &plain_length, wire.data() + 8, 256), 1);
    EVP_PKEY_CTX_free(ctx);
    EXPECT_EQ(Bytes(plain, plain + plain_length), PayloadBytes(32));

    // A second object is filled from the wire alone, so nothing left over in the sending one can
    // help. Decode must consume the whole body, and b_peer checks the signature before b_pair
    // opens the block.
    V3_Keyroll_Command got(&channel);
    ASSERT_EQ(got.Decode(wire.data() + 4, static_cast<uint32_t>(wire.size() - 4)), wire.size() - 4);
    V3KeyrollPayload read;
    ASSERT_TRUE(got.Decrypt(&b_pair, &b_peer, &read, &a_cert, nullptr, &error)) << error.c_str();
    EXPECT_EQ(EncodePayload(read), PayloadBytes(32));
}

// PKCS #1 v1.5 encryption padding takes at least 11 bytes, so a 256-byte RSA block carries at most
// 245. A 205-byte key gives exactly 40 + 205 = 245.
TEST_F(RsaKeyrollTest, PayloadMustLeaveRoomForThePadding) {
    V3KeyrollPayload fits;
    FillPayload(fits, 205);
    ASSERT_EQ(EncodePayload(fits).size(), 245u);
    V3_Keyroll_Command command(&channel);
    string error;
    EXPECT_TRUE(command.Encrypt(&a_pair, &a_peer, &fits, &b_cert, nullptr, &error))
        << error.c_str();

    // At 246 bytes the payload still fits the 256-byte coding buffer, so the refusal comes from
    // the RSA step. Only the start of the text is compared, as the rest comes with the failure's
    // details.
    V3KeyrollPayload too_big;
    FillPayload(too_big, 206);
    EXPECT_FALSE(command.Encrypt(&a_pair, &a_peer, &too_big, &b_cert, nullptr, &error));
    EXPECT_EQ(std::string(error.c_str()).rfind("Failed to rsa encrypt payload: ", 0), 0u)
        << error.c_str();

    // At 340 bytes the payload already overflows the coding buffer, so this fails earlier, with
    // another error, and RSA is not reached.
    V3KeyrollPayload huge;
    FillPayload(huge, 300);
    EXPECT_FALSE(command.Encrypt(&a_pair, &a_peer, &huge, &b_cert, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "Failed to XDR payload into 256 byte space");
}

TEST_F(RsaKeyrollTest, RefusalsComeBeforeAnyDecryption) {
    V3_Keyroll_Command sent(&channel);
    V3KeyrollPayload payload;
    FillPayload(payload, 16);
    string error;
    ASSERT_TRUE(sent.Encrypt(&a_pair, &a_peer, &payload, &b_cert, nullptr, &error));
    const Bytes wire = Encode(sent);
    // The body without its type word, as Decode takes it: the block length is at 0 to 3 and the
    // block starts at 4.
    Bytes body(wire.begin() + 4, wire.end());

    struct Case {
        const char* name;
        Bytes body;
        const char* error_prefix;
    };
    // A block one byte short: its length word and its last byte.
    Bytes short_block = body;
    // The length word goes from 00 00 01 00 to 00 00 00 FF, and dropping the byte at 259 keeps the
    // later fields aligned with it. The message still decodes, so the refusal must come from the
    // length check against the 256-byte RSA key.
    short_block[2] = 0x00;
    short_block[3] = 0xFF;
    short_block.erase(short_block.begin() + 4 + 255);
    // The same signature over a changed block.
    Bytes other_block = body;
    // Flips one bit in byte 17 of the block and keeps its length, so the length check passes and
    // the signature comparison has to catch it.
    other_block[4 + 17] ^= 0x01;
    const Case cases[] = {
        {"short", short_block, "Failed to verify signature: expected length 256 obj, not 255"},
        {"other block", other_block, "Failed to verify signature: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3_Keyroll_Command got(&channel);
        // Decoding has to succeed here; otherwise the case would show a malformed message being
        // rejected and not a failed signature.
        ASSERT_NE(got.Decode(c.body.data(), static_cast<uint32_t>(c.body.size())), 0u);
        V3KeyrollPayload read;
        EXPECT_FALSE(got.Decrypt(&b_pair, &b_peer, &read, &a_cert, nullptr, &error));
        EXPECT_EQ(std::string(error.c_str()).rfind(c.error_prefix, 0), 0u) << error.c_str();
        // The payload must still hold its default values, which shows that no decrypted data
        // reached the caller.
        EXPECT_TRUE(read.m_commands.IsEmpty());
        EXPECT_EQ(read.m_tx_session_id, 0u);
    }

    // Signed by B's key but presented as A's.
    V3_Keyroll_Command forged(&channel);
    // The block is properly encrypted for B and would open with b_pair. The signer is the one
    // thing wrong, so only the check against a_cert can refuse it.
    ASSERT_TRUE(forged.Encrypt(&b_pair, &a_peer, &payload, &b_cert, nullptr, &error));
    V3KeyrollPayload read;
    EXPECT_FALSE(forged.Decrypt(&b_pair, &b_peer, &read, &a_cert, nullptr, &error));
    EXPECT_EQ(std::string(error.c_str()).rfind("Failed to verify signature: ", 0), 0u);
}

TEST_F(RsaKeyrollTest, ArgumentAndKeyFailures) {
    V3_Keyroll_Command command(&channel);
    V3KeyrollPayload payload;
    FillPayload(payload, 16);
    string error;
    EXPECT_FALSE(command.Encrypt(&a_pair, nullptr, &payload, &b_cert, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "RSAEncrypt: asym_if is NULL");
    EXPECT_FALSE(command.Encrypt(&a_pair, &a_peer, nullptr, &b_cert, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "RSAEncrypt: payload is NULL");
    // The encryption arguments are valid this time, so the call gets as far as signing and reports
    // the signing step's error.
    EXPECT_FALSE(command.Encrypt(nullptr, &a_peer, &payload, &b_cert, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "AsymSign() NULL arguments");
    // This interface is never given a key, and no key record is passed either, so signing has
    // nothing to work with.
    RsaIf public_only;
    EXPECT_FALSE(command.Encrypt(&public_only, &a_peer, &payload, &a_cert, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "Private key required for signing, asymif status: 0");

    // The own key from a record: the signing interface needs nothing else.
    KeyRecord own;
    ASSERT_TRUE(own.LoadFromRsaKey("own", TestKey(TestKeyKind::kRsa2048, 2)));
    RsaIf empty;
    // The interface takes A's private key from the record. This success also leaves a valid block
    // and signature in command, which the Decrypt calls below work on.
    ASSERT_TRUE(command.Encrypt(&empty, &a_peer, &payload, &b_cert, &own, &error)) << error.c_str();
    EXPECT_FALSE(command.Decrypt(&a_pair, nullptr, &payload, &a_cert, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "AsymVerify(): asym_if is NULL");
    RsaIf no_private;
    V3KeyrollPayload read;
    // The signature check passes through b_peer and a_cert, so the error shown is that of the
    // later decryption step, which finds no private key.
    EXPECT_FALSE(command.Decrypt(&no_private, &b_peer, &read, &a_cert, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "Private key required for decryption, asymif status: 0");
    KeyRecord b_own;
    ASSERT_TRUE(b_own.LoadFromRsaKey("b", TestKey(TestKeyKind::kRsa2048, 3)));
    // The same empty interface now gets B's key from the record. The payload object is the one
    // from the failed call, and a count of 1 shows that it ends up with the one command and no
    // extras.
    EXPECT_TRUE(command.Decrypt(&no_private, &b_peer, &read, &a_cert, &b_own, &error))
        << error.c_str();
    EXPECT_EQ(read.m_commands.Count(), 1u);
}

// A's side sends EC commands to a peer whose certificate holds a P-256 key;
// the test plays that peer through the library.
struct EcKeyrollTest : Ends {
    void SetUp() override {
        // The override hides the base version, so it must be called by name, and first: it sets up
        // the RSA certificates and key pairs these tests use as well.
        Ends::SetUp();
        ec_cert.SetX509(
            ca.IssueLeaf({.common_name = "DID_3", .key = TestKeyKind::kP256, .key_slot = 0}).get());
    }
    Certificate ec_cert;
    // Commands keep plain pointers to the engine and the ECDH object. As fixture members, both
    // outlive the commands created inside a test body.
    VeskoOsslAes aes;
    ECDH ecdh;
};

struct EcWire {
    Bytes block;
    Bytes point;
    Bytes iv;
    Bytes signature;
};

// Splits an encoded EC command, type word included. Unlike the RSA layout, the reserved words come
// first, and the IV is a bare 16 bytes with no length before it. The last check proves that
// nothing follows the signature.
EcWire ParseEc(const Bytes& wire) {
    EcWire w;
    size_t at = 4;
    EXPECT_EQ(ReadU32(wire, at), 0u);
    EXPECT_EQ(ReadU32(wire, at + 4), 0u);
    at += 8;
    const uint32_t block = ReadU32(wire, at);
    w.block.assign(wire.begin() + at + 4, wire.begin() + at + 4 + block);
    at += 4 + block;
    const uint32_t point = ReadU32(wire, at);
    w.point.assign(wire.begin() + at + 4, wire.begin() + at + 4 + point);
    at += 4 + point;
    w.iv.assign(wire.begin() + at, wire.begin() + at + 16);
    at += 16;
    EXPECT_EQ(ReadU32(wire, at), 22u);
    at += 4 + 24;
    const uint32_t sig = ReadU32(wire, at);
    w.signature.assign(wire.begin() + at + 4, wire.begin() + at + 4 + sig);
    EXPECT_EQ(at + 4 + sig, wire.size());
    return w;
}

// What the peer reads: the signature checked with A's public key, the
// secret from its own P-256 key and the sent point, the block opened.
Bytes PeerOpens(const EcWire& w) {
    // No digest is set on the context, so recovery returns whatever was under the padding. A
    // length of exactly 32 shows that the signature covers the bare SHA-256 value, without the
    // DigestInfo header a standard PKCS #1 signature puts before it.
    uint8_t digest[32];
    SHA256(w.block.data(), w.block.size(), digest);
    EVP_PKEY_CTX* v = EVP_PKEY_CTX_new(TestKey(TestKeyKind::kRsa2048, 2), nullptr);
    EVP_PKEY_verify_recover_init(v);
    EVP_PKEY_CTX_set_rsa_padding(v, RSA_PKCS1_PADDING);
    uint8_t recovered[256];
    size_t recovered_length = sizeof(recovered);
    const bool signed_ok = EVP_PKEY_verify_recover(v, recovered, &recovered_length,
                                                   w.signature.data(), w.signature.size()) == 1;
    EVP_PKEY_CTX_free(v);
    if (!signed_ok || recovered_length != 32 || memcmp(recovered, digest, 32) != 0) return {};

    // Rebuilds the sender's public key from the sent bytes. OpenSSL takes the compressed point as
    // it is, once the group is named.
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                         const_cast<char*>("prime256v1"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                          const_cast<uint8_t*>(w.point.data()), w.point.size()),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* sender = nullptr;
    EVP_PKEY_fromdata_init(pctx);
    EVP_PKEY_fromdata(pctx, &sender, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(pctx);
    if (!sender) return {};
    EVP_PKEY_CTX* d = EVP_PKEY_CTX_new(TestKey(TestKeyKind::kP256, 0), nullptr);
    EVP_PKEY_derive_init(d);
    EVP_PKEY_derive_set_peer(d, sender);
    uint8_t secret[32];
    size_t secret_length = sizeof(secret);
    const bool derived = EVP_PKEY_derive(d, secret, &secret_length) == 1;
    EVP_PKEY_CTX_free(d);
    EVP_PKEY_free(sender);
    if (!derived) return {};
    // The AES key is the SHA-256 of the raw 32-byte shared secret, not the secret itself; both
    // ends must hash it in the same way.
    uint8_t key[32];
    SHA256(secret, secret_length, key);

    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(c, EVP_aes_256_cbc(), nullptr, key, w.iv.data());
    // Padding is off because the plaintext is a fixed 256 bytes, a multiple of the AES block size,
    // filled up with zeros. With padding on, the last bytes would be taken for a pad and the final
    // step would fail.
    EVP_CIPHER_CTX_set_padding(c, 0);
    Bytes plain(w.block.size());
    int n = 0;
    int tail = 0;
    EVP_DecryptUpdate(c, plain.data(), &n, w.block.data(), static_cast<int>(w.block.size()));
    EVP_DecryptFinal_ex(c, plain.data() + n, &tail);
    EVP_CIPHER_CTX_free(c);
    plain.resize(static_cast<size_t>(n + tail));
    return plain;
}

TEST_F(EcKeyrollTest, EachSendingIsFreshAndThePeerReadsIt) {
    Testing::TraceCapture traces;
    auto command = CreateKeyRollCommandObject(ec_cert, &aes, &channel, &ecdh);
    // A P-256 key in the certificate selects the EC variant.
    ASSERT_NE(dynamic_cast<V3_Keyroll_Command_Wispen*>(command.get()), nullptr);
    EXPECT_TRUE(traces.Has(5, kKeyrollWispenCreated));
    Testing::RecordingWritable watcher;
    channel.AddMember(5, &watcher);

    Bytes expected = PayloadBytes(32);
    // The 72 payload bytes are followed by 184 zeros, since the peer sees the whole decrypted
    // block.
    expected.resize(256, 0);
    std::vector<EcWire> sent;
    for (int i = 0; i < 2; ++i) {
        V3KeyrollPayload payload;
        FillPayload(payload, 32);
        string error;
        // Both rounds use the same command and ECDH object with an identical payload, so any
        // difference between the two messages comes from the new key pair and IV made for each
        // sending.
        ASSERT_TRUE(command->Encrypt(&a_pair, &a_peer, &payload, &ec_cert, nullptr, &error))
            << error.c_str();
        uint8_t buffer[2048];
        const uint32_t n = command->Encode(buffer, sizeof(buffer));
        ASSERT_NE(n, 0u);
        sent.push_back(ParseEc(Bytes(buffer, buffer + n)));
        ASSERT_EQ(sent.back().block.size(), 256u);
        // A compressed P-256 point is one prefix byte plus the 32-byte x coordinate.
        ASSERT_EQ(sent.back().point.size(), 33u);
        EXPECT_EQ(PeerOpens(sent.back()), expected);
    }
    EXPECT_NE(sent[0].block, sent[1].block);
    EXPECT_NE(sent[0].point, sent[1].point);
    EXPECT_NE(sent[0].iv, sent[1].iv);
    EXPECT_EQ(Testing::CountOf(watcher.m_text, "Buffer set to size 256\n"), 2u);
}

TEST_F(EcKeyrollTest, FailuresAreTracedOnTheChannel) {
    Testing::RecordingWritable watcher;
    channel.AddMember(0, &watcher);
    V3_Keyroll_Command_Wispen no_ecdh(&aes, &channel, nullptr);
    V3KeyrollPayload payload;
    FillPayload(payload, 16);
    string error;
    EXPECT_FALSE(no_ecdh.Encrypt(&a_pair, &a_peer, &payload, &ec_cert, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "ECDH is Null");
    V3_Keyroll_Command_Wispen no_engine(nullptr, &channel, &ecdh);
    EXPECT_FALSE(no_engine.Encrypt(&a_pair, &a_peer, &payload, &ec_cert, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "invalid arguments");
    V3_Keyroll_Command_Wispen big(&aes, &channel, &ecdh);
    V3KeyrollPayload too_big;
    // 40 + 250 = 290 bytes, too many for the 256-byte block.
    FillPayload(too_big, 250);
    EXPECT_FALSE(big.Encrypt(&a_pair, &a_peer, &too_big, &ec_cert, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "Failed to XDR payload into 256 byte space");
    // The exact text shows that each failure is written once, with the same reason the caller got
    // and no newline between entries.
    EXPECT_EQ(watcher.m_text,
              "Encrypt: ECDH is Null"
              "Encrypt: invalid arguments"
              "Encrypt: Failed to XDR payload into 256 byte space");
}

TEST_F(EcKeyrollTest, ReceivedCommandFailsClosedAndLeavesTheOwnKeyPair) {
    auto command = CreateKeyRollCommandObject(ec_cert, &aes, &channel, &ecdh);
    V3KeyrollPayload payload;
    FillPayload(payload, 16);
    string error;
    ASSERT_TRUE(command->Encrypt(&a_pair, &a_peer, &payload, &ec_cert, nullptr, &error));
    uint8_t buffer[2048];
    const uint32_t n = command->Encode(buffer, sizeof(buffer));

    // The receiver was given the sender's certificate, which holds an EC key.
    KeyRecord own;
    // The record holds the same slot 3 key as b_pair, so loading it would not alter the pair. A
    // difference between before and after could only come from some other key, such as the
    // certificate's.
    ASSERT_TRUE(own.LoadFromRsaKey("own", TestKey(TestKeyKind::kRsa2048, 3)));
    EncryptionKey before;
    ASSERT_TRUE(b_pair.GetPrivateKey(&before));
    // Runs both Decrypt overloads. The one with a single interface matters most, as verifying
    // through b_pair itself would replace B's private key with a public one.
    for (bool two_interfaces : {true, false}) {
        SCOPED_TRACE(two_interfaces);
        V3_Keyroll_Command_Wispen got(&aes, &channel, &ecdh);
        ASSERT_EQ(got.Decode(buffer + 4, n - 4), n - 4);
        V3KeyrollPayload read;
        const bool ok = two_interfaces
                            ? got.Decrypt(&b_pair, &b_peer, &read, &ec_cert, &own, &error)
                            : got.Decrypt(&b_pair, &read, &ec_cert, &own, &error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(std::string(error.c_str())
                      .rfind("Failed to apply certificate public key to asymif: ", 0),
                  0u)
            << error.c_str();
        EXPECT_TRUE(read.m_commands.IsEmpty());
        EncryptionKey after;
        ASSERT_TRUE(b_pair.GetPrivateKey(&after));
        EXPECT_TRUE(after.Equals(before));
    }

    // Without a certificate or key record nothing is tried.
    V3_Keyroll_Command_Wispen got(&aes, &channel, &ecdh);
    V3KeyrollPayload read;
    EXPECT_FALSE(got.Decrypt(&b_pair, &b_peer, &read, nullptr, &own, &error));
    EXPECT_STREQ(error.c_str(), "invalid arguments");
    EXPECT_FALSE(got.Decrypt(&b_pair, &b_peer, &read, &a_cert, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "invalid arguments");
}

TEST_F(EcKeyrollTest, AnAnswerToTheLastEphemeralKeyIsRead) {
    // B sends first: its ECDH object now holds B's last own key pair.
    ECDH b_ecdh;
    V3_Keyroll_Command_Wispen from_b(&aes, &channel, &b_ecdh);
    V3KeyrollPayload first;
    FillPayload(first, 16);
    string error;
    // This message is never delivered. It is sent to make b_ecdh generate a key pair, whose public
    // half A answers to below. Another Encrypt through b_ecdh before the answer is read would
    // replace that pair.
    ASSERT_TRUE(from_b.Encrypt(&b_pair, &b_peer, &first, &ec_cert, nullptr, &error))
        << error.c_str();
    // A answers to that key, held as its ECDH object's peer, with no certificate.
    ASSERT_TRUE(ecdh.SetPeerFromCompressedKey(from_b.GetPublicKey(), &error));
    V3_Keyroll_Command_Wispen from_a(&aes, &channel, &ecdh);
    V3KeyrollPayload payload;
    FillPayload(payload, 32);
    // With no peer certificate, the secret is formed with the peer key set on the ECDH object just
    // above.
    ASSERT_TRUE(from_a.Encrypt(&a_pair, &a_peer, &payload, nullptr, nullptr, &error))
        << error.c_str();
    uint8_t buffer[2048];
    const uint32_t n = from_a.Encode(buffer, sizeof(buffer));
    ASSERT_NE(n, 0u);

    // B checks the signature against A's RSA certificate and opens the block.
    KeyRecord own;
    ASSERT_TRUE(own.LoadFromRsaKey("own", TestKey(TestKeyKind::kRsa2048, 3)));
    V3_Keyroll_Command_Wispen got(&aes, &channel, &b_ecdh);
    ASSERT_EQ(got.Decode(buffer + 4, n - 4), n - 4);
    V3KeyrollPayload read;
    // B combines the private key kept in b_ecdh with the point in A's message. The read payload
    // encodes to 72 bytes again, so the zero fill of the block is not taken as data.
    ASSERT_TRUE(got.Decrypt(&b_pair, &b_peer, &read, &a_cert, &own, &error)) << error.c_str();
    EXPECT_EQ(EncodePayload(read), PayloadBytes(32));

    // A block changed after signing is refused before the AES step.
    V3_Keyroll_Command_Wispen bent(&aes, &channel, &b_ecdh);
    // Skips the type word (4), the reserved words (8) and the block length (4), and changes byte
    // 10 of the block.
    buffer[4 + 8 + 4 + 10] ^= 1;
    ASSERT_EQ(bent.Decode(buffer + 4, n - 4), n - 4);
    V3KeyrollPayload none;
    EXPECT_FALSE(bent.Decrypt(&b_pair, &b_peer, &none, &a_cert, &own, &error));
    EXPECT_EQ(std::string(error.c_str()).rfind("Failed to verify signature: ", 0), 0u);
    EXPECT_TRUE(none.m_commands.IsEmpty());
}

TEST_F(EcKeyrollTest, RsaPeerCertificateMakesTheRsaVariantEvenWithAnEcdhObject) {
    Testing::TraceCapture traces;
    // The engine and the ECDH object are both supplied, yet the certificate's RSA key alone
    // decides the variant.
    auto command = CreateKeyRollCommandObject(b_cert, &aes, &channel, &ecdh);
    EXPECT_NE(dynamic_cast<V3_Keyroll_Command*>(command.get()), nullptr);
    EXPECT_EQ(traces.tagged(), std::string("[5]") + kKeyrollRsaCreated);
    EXPECT_EQ(command->GetType(), 1012);
    EXPECT_STREQ(RequestTypeName(command->GetType()), "V3_KEYROLL_COMMAND");
}

TEST(KeyrollWireTest, CutsAndOversizedLengthsFailToDecode) {
    // RSA variant: a block of 4 bytes, type text "AB", signature 2 bytes,
    // reserved words.
    Bytes rsa;
    U32(rsa, 4);
    rsa.insert(rsa.end(), {1, 2, 3, 4});
    U32(rsa, 2);
    rsa.insert(rsa.end(), {'A', 'B', 0, 0});
    U32(rsa, 2);
    rsa.insert(rsa.end(), {9, 9});
    U32(rsa, 0);
    U32(rsa, 0);
    // Decoding does not touch the channel, so none is needed.
    V3_Keyroll_Command command(nullptr);
    EXPECT_EQ(command.Decode(rsa.data(), static_cast<uint32_t>(rsa.size())), rsa.size());
    EXPECT_EQ(command.GetBlock().Size(), 4u);
    EXPECT_STREQ(command.GetSignature().m_type.c_str(), "AB");
    // The body is 30 bytes long, and each shorter length from 0 to 29 has to fail, wherever the
    // cut falls: in a length word, in the data or in the reserved words.
    for (size_t cut = 0; cut < rsa.size(); ++cut)
        EXPECT_EQ(command.Decode(rsa.data(), static_cast<uint32_t>(cut)), 0u) << cut;
    Bytes long_block = rsa;
    // The block now claims 64 bytes while only 26 follow its length word, so the length must be
    // refused before anything is copied.
    long_block[3] = 0x40;
    EXPECT_EQ(command.Decode(long_block.data(), static_cast<uint32_t>(long_block.size())), 0u);

    // EC variant: reserved, block, point, IV, signature.
    Bytes ec;
    U32(ec, 0);
    U32(ec, 0);
    U32(ec, 2);
    ec.insert(ec.end(), {1, 2});
    // Three bytes are no valid P-256 point, but decoding only splits the fields and accepts them.
    U32(ec, 3);
    ec.insert(ec.end(), {2, 3, 4});
    ec.insert(ec.end(), 16, 0xEE);
    // Two zero lengths, an empty type text and an empty signature, which decode without error;
    // judging them is left to verification.
    U32(ec, 0);
    U32(ec, 0);
    V3_Keyroll_Command_Wispen wispen(nullptr, nullptr, nullptr);
    EXPECT_EQ(wispen.Decode(ec.data(), static_cast<uint32_t>(ec.size())), ec.size());
    EXPECT_EQ(wispen.GetPublicKey().GetLength(), 3u);
    EXPECT_EQ(wispen.GetIv()[15], 0xEE);
    for (size_t cut = 0; cut < ec.size(); ++cut)
        EXPECT_EQ(wispen.Decode(ec.data(), static_cast<uint32_t>(cut)), 0u) << cut;
}

}  // namespace
