// The engines' packet work: header forms, pads, tokens, key rolls, refusals,
// and ciphertext checked against EVP run directly.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string>

#include "crypto/random.h"
#include "crypto/text64.h"
#include "crypto/vesko.h"
#include "foundation/testing/packet_support.h"

namespace {

using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::DataOf;

// Every random byte the same, so tokens are known.
uint8_t g_fill = 0;
// With all bytes equal, a four-byte token reads the same in either byte order: a fill of 0xA5
// gives 0xA5A5A5A5, which the engine then cuts to the bits its header form carries.
bool FillSource(uint8_t* buffer, size_t length) {
    std::memset(buffer, g_fill, length);
    return true;
}
// Holds the fixed source for its lifetime. A token is drawn when the engine first meets a key, so
// the scope has to open before the first Encrypt under that key, and after GenerateInitialKeys, or
// the keys themselves would be made of the fill byte.
struct FillScope {
    explicit FillScope(uint8_t fill) {
        g_fill = fill;
        SetRngSourceForTest(FillSource);
    }
    // A failed ASSERT returns from the test, and this still runs then, so the fixed source does
    // not reach the next test.
    ~FillScope() { SetRngSourceForTest(nullptr); }
};

// Leaves the buffer alone and reports failure, for the paths where a fresh key or a first token
// cannot be drawn.
bool FailSource(uint8_t*, size_t) { return false; }

// The engine is given only the two names; the code is the tests' own handle for choosing expected
// values and the matching EVP cipher.
struct Algorithm {
    int code;
    const char* cipher;
    const char* mode;
};
// Tests also pick entries by index (0 is 3DES, 1 AES-CBC, 2 AES-CFB, 3 AES-CTR), so a new entry
// belongs at the end. It needs a branch in EvpOf too, which takes a code it does not know for CTR.
const Algorithm kAlgorithms[] = {
    {500, "3DES", "CBC"}, {507, "AES", "CBC"}, {508, "AES", "CFB"}, {509, "AES", "CTR"}};

// ASSERT needs a function returning void, so failures here are recorded with EXPECT and the
// pointer goes back to the caller even when it is null.
std::unique_ptr<VeskoInterface> Engine(const Algorithm& algorithm) {
    Morvane::string error;
    auto engine = VeskoInterface::Create(algorithm.cipher, nullptr, &error);
    EXPECT_TRUE(engine) << error.c_str();
    if (engine) {
        EXPECT_TRUE(engine->SetCipherMode(algorithm.mode));
    }
    return engine;
}

// The transmit roll copied into the receive roll: the two ends share keys.
void Mirror(VeskoInterface* engine) { *engine->GetRxKeyRoll() = *engine->GetTxKeyRoll(); }

// Since 7 is odd, the byte values (3, 10, 17, ...) repeat only after 256 bytes, so neighbouring
// blocks differ and a swapped or lost block shows. A shorter pattern is a prefix of a longer one.
Bytes Pattern(uint32_t length) {
    Bytes bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// The reference cipher for an entry. The pointers belong to the library and are not freed here.
const EVP_CIPHER* EvpOf(const Algorithm& a) {
    if (a.code == 500) return EVP_get_cipherbyname("DES-EDE3-CBC");
    if (a.code == 507) return EVP_aes_256_cbc();
    if (a.code == 508) return EVP_aes_256_cfb128();
    return EVP_aes_256_ctr();
}

// One encryption in a context of its own, so nothing carries over from an earlier call and the
// result depends on the arguments alone. In CBC and ECB the data must be whole blocks, or the
// final call fails.
Bytes EvpRun(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& data) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(data.size() + 32);
    int n = 0;
    int tail = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv.data()), 1);
    // The packet's pad is counted in its header, not added by the library. With EVP's padding left
    // on, 48 bytes of AES-CBC would come out as 64 and could not equal the engine's body.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())),
              1);
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + n, &tail), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(n + tail);
    return out;
}

// A copy, so it keeps the old value when the slot is later rolled or changed in place.
Bytes KeyOf(const KeyRoll::Slot& slot) {
    return Bytes(slot.m_key.GetData(), slot.m_key.GetData() + slot.m_key.GetLength());
}

TEST(VeskoLink, FactoryNamesEnginesAndRefusesOthers) {
    Morvane::string error;
    auto aes = VeskoInterface::Create("AES", nullptr, &error);
    ASSERT_TRUE(aes);
    EXPECT_STREQ(aes->GetImplementationName(), "AES_SW");
    auto des = VeskoInterface::Create("3DES", nullptr, &error);
    ASSERT_TRUE(des);
    EXPECT_STREQ(des->GetImplementationName(), "3DES_OPENSSL");
    // Starting with a known name is not enough: the whole name has to match, and the error text
    // has to repeat the refused one.
    EXPECT_FALSE(VeskoInterface::Create("3DES_HIFN", nullptr, &error));
    EXPECT_NE(std::string(error.c_str()).find("3DES_HIFN"), std::string::npos) << error.c_str();
    EXPECT_FALSE(VeskoInterface::Create(nullptr, nullptr, &error));
    // 3DES has CBC only; AES has no ECB or OFB here.
    EXPECT_FALSE(des->SetCipherMode("CFB"));
    EXPECT_FALSE(aes->SetCipherMode("OFB"));
    EXPECT_TRUE(aes->SetCipherMode("CTR"));
    // The literal pins the number behind kCtr, so renumbering the enum fails here.
    EXPECT_EQ(aes->GetCipherMode(), 4);
}

// The pad is what is missing to the next whole block, and nothing when the length is already whole
// or zero. For AES, 1500 is 93 * 16 + 12, so 4; for 3DES, 1499 is 187 * 8 + 3, so 5. CFB and CTR
// get 0 at any length.
TEST(VeskoLink, PadCountsAtBlockEdges) {
    struct Case {
        int code;
        uint32_t length;
        uint32_t pad;
    } cases[] = {{507, 0, 0},    {507, 1, 15},   {507, 15, 1},  {507, 16, 0},  {507, 17, 15},
                 {500, 7, 1},    {500, 8, 0},    {500, 9, 7},   {508, 1, 0},   {509, 17, 0},
                 {507, 1500, 4}, {500, 1500, 4}, {507, 576, 0}, {500, 1499, 5}};
    for (const Case& c : cases) {
        for (const Algorithm& a : kAlgorithms) {
            // A case whose code is not in kAlgorithms matches no entry and checks nothing, so the
            // two tables have to agree.
            if (a.code != c.code) continue;
            auto engine = Engine(a);
            EXPECT_EQ(engine->GetPadCount(c.length), c.pad) << a.code << " " << c.length;
            EXPECT_EQ(engine->GetHeaderLength(), a.code == 509 ? 5u : 2u);
        }
    }
}

TEST(VeskoLink, RoundTripInEverySlotAndSize) {
    for (const Algorithm& a : kAlgorithms) {
        auto engine = Engine(a);
        // This fills slots 0-2 with slot 0 active. The rollover below makes slot 1 active and
        // fills slot 3, the second after it, while slot 0 keeps its key, so all four slots can be
        // used.
        ASSERT_TRUE(engine->GenerateInitialKeys(engine->GetTxKeyRoll()));
        // Slot 3 as well: a rollover fills it.
        ASSERT_TRUE(engine->RolloverKeyring(engine->GetTxKeyRoll()));
        // Copied only after the rollover; a copy taken earlier would lack slot 3 and those packets
        // would answer kNoKey.
        Mirror(engine.get());
        for (int slot = 0; slot < 4; ++slot) {
            for (uint32_t length : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 1400u}) {
                const Bytes plain = Pattern(length);
                MssgBuf* buffer = BufferOf(plain, 128);
                ASSERT_TRUE(engine->Encrypt(buffer, slot)) << engine->GetError().c_str();
                // For 17 bytes this is 17 + 15 + 2 = 34 in AES-CBC, 17 + 7 + 2 = 26 in 3DES and 17
                // + 0 + 5 = 22 in CTR.
                const uint32_t grown =
                    length + engine->GetPadCount(length) + engine->GetHeaderLength();
                EXPECT_EQ(buffer->m_length, grown) << a.code;
                // Both header forms keep the slot in the top two bits of byte 0, so one check
                // serves every mode.
                EXPECT_EQ(buffer->Data()[0] >> 6, slot);
                // Only bodies of 16 bytes and more are compared: a one-byte CFB or CTR body equals
                // its plain text by chance about once in 256 runs.
                if (length >= 16) {
                    EXPECT_NE(Bytes(buffer->Data() + engine->GetHeaderLength(),
                                    buffer->Data() + engine->GetHeaderLength() + 16),
                              Bytes(plain.begin(), plain.begin() + 16));
                }
                // Decrypt works on the buffer Encrypt left, in place, so the comparison after it
                // also shows that the header and the pad are gone from the length.
                EXPECT_EQ(engine->Decrypt(buffer), VeskoInterface::kDecrypted)
                    << a.code << " slot " << slot << " " << engine->GetError().c_str();
                EXPECT_EQ(DataOf(buffer), plain) << a.code << " slot " << slot << " " << length;
                MssgBuf::Release(buffer, "test");
            }
        }
    }
}

TEST(VeskoLink, ShortHeaderWrittenAsTheBitTableSays) {
    const Algorithm cbc = kAlgorithms[1];
    auto engine = Engine(cbc);
    ASSERT_TRUE(engine->GenerateInitialKeys(engine->GetTxKeyRoll()));
    Mirror(engine.get());
    // Token 0xA5A5A5A5 keeps bits 13-4: 0x25A0.
    FillScope fill(0xA5);
    // Thirteen bytes need a pad of 3, so the word is 0x8000 (slot 2) | 0x25A0 (token) | 3 =
    // 0xA5A3.
    MssgBuf* buffer = BufferOf(Pattern(13), 64);
    ASSERT_TRUE(engine->Encrypt(buffer, 2));
    // Slot 2 in bits 15-14, token bits 13-4, pad 3 in bits 3-0.
    EXPECT_EQ(buffer->Data()[0], 0xA5);
    EXPECT_EQ(buffer->Data()[1], 0xA3);
    EXPECT_EQ(buffer->m_length, 2u + 16u);
    MssgBuf::Release(buffer, "test");
    // The next packet under that key: token + 16.
    buffer = BufferOf(Pattern(16), 64);
    ASSERT_TRUE(engine->Encrypt(buffer, 2));
    EXPECT_EQ(buffer->Data()[0], 0xA5);
    // 0x8000 | 0x25B0 with no pad is 0xA5B0. A step of 16 leaves bits 3-0 clear, so counting
    // cannot run into the pad field.
    EXPECT_EQ(buffer->Data()[1], 0xB0);
    MssgBuf::Release(buffer, "test");
}

TEST(VeskoLink, CtrHeaderAndTokenCarrySkipsTheBitsNotCarried) {
    const Algorithm ctr = kAlgorithms[3];
    auto engine = Engine(ctr);
    ASSERT_TRUE(engine->GenerateInitialKeys(engine->GetTxKeyRoll()));
    Mirror(engine.get());
    // Token 0xFFFFFFFF drawn, bits 27-24 dropped: 0xF0FFFFFF.
    FillScope fill(0xFF);
    const Bytes plain = Pattern(40);
    const Bytes expected[] = {
        {0x40, 0xF0, 0xFF, 0xFF, 0xFF},  // slot 1, token bits 31-28 = F, pad 0
        {0x40, 0x00, 0x00, 0x00, 0x00},  // past 0xF0FFFFFF the top nibble wraps
        {0x40, 0x00, 0x00, 0x00, 0x01},
    };
    // The random source is asked once, for the first packet; the other two headers come from
    // stepping the token kept with the key. Each packet is also decrypted, which shows that the
    // receiver rebuilds the same counter block from the five bytes.
    for (const Bytes& header : expected) {
        MssgBuf* buffer = BufferOf(plain, 64);
        ASSERT_TRUE(engine->Encrypt(buffer, 1));
        EXPECT_EQ(Bytes(buffer->Data(), buffer->Data() + 5), header);
        EXPECT_EQ(buffer->m_length, 45u);
        ASSERT_EQ(engine->Decrypt(buffer), VeskoInterface::kDecrypted);
        EXPECT_EQ(DataOf(buffer), plain);
        MssgBuf::Release(buffer, "test");
    }
}

// NextToken is static and depends on mode and token alone, so no engine or key is needed. In the
// short form 0x3FF0 + 0x10 is 0x4000, which the mask turns into 0; in CTR a plain increment of
// 0x00FFFFFF would set bit 24, which the header cannot carry.
TEST(VeskoLink, TokenSteps) {
    struct Case {
        int mode;
        uint32_t token;
        uint32_t next;
    } cases[] = {
        {VeskoInterface::kCbc, 0x0000, 0x0010},
        {VeskoInterface::kCbc, 0x3FF0, 0x0000},
        {VeskoInterface::kCfb, 0x1230, 0x1240},
        {VeskoInterface::kCtr, 0x00000000, 0x00000001},
        {VeskoInterface::kCtr, 0x00FFFFFF, 0x10000000},
        {VeskoInterface::kCtr, 0x10FFFFFF, 0x20000000},
        {VeskoInterface::kCtr, 0xF0FFFFFF, 0x00000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VeskoInterface::NextToken(c.mode, c.token), c.next) << std::hex << c.token;
    // Whatever the start, a CTR token never holds bits 27-24.
    uint32_t token = 0x00FFFFF0;
    // Fifteen steps reach 0x00FFFFFF and the sixteenth carries to 0x10000000, so the loop runs
    // over the gap and on beyond it.
    for (int i = 0; i < 64; ++i) {
        token = VeskoInterface::NextToken(VeskoInterface::kCtr, token);
        EXPECT_EQ(token & 0x0F000000u, 0u);
    }
}

TEST(VeskoLink, CiphertextMatchesEvpOnTheSameKeyAndIv) {
    for (const Algorithm& a : kAlgorithms) {
        auto engine = Engine(a);
        ASSERT_TRUE(engine->GenerateInitialKeys(engine->GetTxKeyRoll()));
        const int slot = 1;
        const Bytes key = KeyOf(engine->GetTxKeyRoll()->m_slots[slot]);
        FillScope fill(0x5A);
        // Forty-eight is a multiple of both 8 and 16, so no pad is added and the plain text can go
        // to EvpRun as it stands.
        const Bytes plain = Pattern(48);
        MssgBuf* buffer = BufferOf(plain, 64);
        ASSERT_TRUE(engine->Encrypt(buffer, slot));
        const uint32_t header = engine->GetHeaderLength();
        const Bytes cipher(buffer->Data() + header, buffer->Data() + buffer->m_length);
        // The IV as the engine derives it from the header's slot and token.
        const uint32_t block = a.code == 500 ? 8 : 16;
        // Sized for AES; 3DES uses only the first 8 bytes. For CTR the bytes after the token stay
        // zero, which starts the block number at 0.
        Bytes iv(16, 0);
        if (a.code == 509) {
            iv[0] = 0x50;  // 0x5A5A5A5A without bits 27-24
            iv[1] = iv[2] = iv[3] = 0x5A;
        } else {
            // 0x5A5A & 0x3FF0 is 0x1A50, so the seed begins 01 00 00 1A 50. Bytes 1 and 2 stay
            // zero because a short token fits in 14 bits.
            const uint32_t token = 0x5A5A & 0x3FF0;
            Bytes seed(block, 0);
            seed[0] = slot;
            seed[3] = static_cast<uint8_t>(token >> 8);
            seed[4] = static_cast<uint8_t>(token);
            const EVP_CIPHER* ecb =
                a.code == 500 ? EVP_get_cipherbyname("DES-EDE3-ECB") : EVP_aes_256_ecb();
            // ECB takes no IV; the zero bytes only fill EvpRun's parameter.
            const Bytes derived = EvpRun(ecb, key, Bytes(16, 0), seed);
            std::copy(derived.begin(), derived.end(), iv.begin());
        }
        EXPECT_EQ(cipher, EvpRun(EvpOf(a), key, iv, plain)) << a.code;
        MssgBuf::Release(buffer, "test");
    }
}

// Each CBC packet starts from its own IV, however many went before it under
// the same key and of whatever length.
TEST(VeskoLink, CbcPacketsInARowEachMatchEvpFromTheirOwnIv) {
    for (const Algorithm& a : kAlgorithms) {
        if (a.code == 508 || a.code == 509) continue;
        auto engine = Engine(a);
        ASSERT_TRUE(engine->GenerateInitialKeys(engine->GetTxKeyRoll()));
        const int slot = 2;
        const Bytes key = KeyOf(engine->GetTxKeyRoll()->m_slots[slot]);
        const uint32_t block = a.code == 500 ? 8 : 16;
        const EVP_CIPHER* ecb =
            a.code == 500 ? EVP_get_cipherbyname("DES-EDE3-ECB") : EVP_aes_256_ecb();
        // Lengths are mixed so that an empty body, padded bodies and a long one each stand between
        // others; any chaining state left over from the packet before would change the next
        // ciphertext.
        for (uint32_t length : {48u, 0u, 17u, 1400u, 1u, 48u}) {
            const Bytes plain = Pattern(length);
            MssgBuf* buffer = BufferOf(plain, 64);
            ASSERT_TRUE(engine->Encrypt(buffer, slot)) << engine->GetError().c_str();
            const uint8_t* h = buffer->Data();
            // The token is drawn at random here, so slot, token and pad are taken from the header,
            // as a receiver would, instead of being fixed beforehand.
            const uint32_t word = (static_cast<uint32_t>(h[0]) << 8) | h[1];
            const uint32_t pad = word & 0x0F;
            Bytes seed(block, 0);
            seed[0] = slot;
            seed[3] = static_cast<uint8_t>((word & 0x3FF0) >> 8);
            seed[4] = static_cast<uint8_t>(word & 0x3FF0);
            const Bytes derived = EvpRun(ecb, key, Bytes(16, 0), seed);
            Bytes iv(16, 0);
            std::copy(derived.begin(), derived.end(), iv.begin());
            Bytes padded = plain;
            // Pins the content of the pad as well as its length: the engine has to encrypt zero
            // bytes there. A 17-byte AES body is compared as 32 bytes, the last 15 of them zero.
            padded.resize(length + pad, 0);
            const Bytes cipher(h + engine->GetHeaderLength(), h + buffer->m_length);
            EXPECT_EQ(cipher, EvpRun(EvpOf(a), key, iv, padded)) << a.code << " " << length;
            MssgBuf::Release(buffer, "test");
        }
    }
}

// The same, whatever room each packet leaves in front of its data: the IV
// may come out of the body's own pass only where a block fits there, and
// what stood in front of the header stays as it was.
TEST(VeskoLink, CbcPacketsInARowMatchEvpWhateverTheirHeadroom) {
    for (const Algorithm& a : {kAlgorithms[0], kAlgorithms[1]}) {
        auto engine = Engine(a);
        ASSERT_TRUE(engine->GenerateInitialKeys(engine->GetTxKeyRoll()));
        const int slot = 1;
        const Bytes key = KeyOf(engine->GetTxKeyRoll()->m_slots[slot]);
        const uint32_t block = a.code == 500 ? 8 : 16;
        const EVP_CIPHER* ecb =
            a.code == 500 ? EVP_get_cipherbyname("DES-EDE3-ECB") : EVP_aes_256_ecb();
        // Headroom 2 holds just the header; 15, 16 and 17 lie around the AES block and 8 is the
        // 3DES block. Tight and roomy packets alternate under one key, so a change of path between
        // them is covered too.
        const struct {
            uint32_t length;
            uint32_t headroom;
        } packets[] = {{32, 2}, {576, 64}, {40, 2},   {1500, 16}, {16, 15},
                       {0, 64}, {9, 8},    {100, 17}, {48, 3},    {1400, 128}};
        for (const auto& p : packets) {
            const Bytes plain = Pattern(p.length);
            MssgBuf* buffer = BufferOf(plain, p.headroom);
            // Marks the whole headroom before the call. Encrypt may leave its header in the last
            // two bytes, and the rest is compared with the mark afterwards; with a headroom of 2
            // nothing remains to compare.
            std::memset(buffer->Data() - p.headroom, 0xA5, p.headroom);
            ASSERT_TRUE(engine->Encrypt(buffer, slot)) << engine->GetError().c_str();
            EXPECT_EQ(buffer->m_headroom, p.headroom - 2);
            const uint8_t* h = buffer->Data();
            EXPECT_EQ(Bytes(h - buffer->m_headroom, h), Bytes(buffer->m_headroom, 0xA5))
                << a.code << " " << p.length << " behind " << p.headroom;
            const uint32_t word = (static_cast<uint32_t>(h[0]) << 8) | h[1];
            Bytes seed(block, 0);
            seed[0] = slot;
            seed[3] = static_cast<uint8_t>((word & 0x3FF0) >> 8);
            seed[4] = static_cast<uint8_t>(word & 0x3FF0);
            Bytes iv = EvpRun(ecb, key, Bytes(16, 0), seed);
            iv.resize(16, 0);
            Bytes padded = plain;
            padded.resize(p.length + (word & 0x0F), 0);
            const Bytes cipher(h + 2, h + buffer->m_length);
            EXPECT_EQ(cipher, EvpRun(EvpOf(a), key, iv, padded))
                << a.code << " " << p.length << " behind " << p.headroom;
            MssgBuf::Release(buffer, "test");
        }
    }
}

// The receiver's contexts run on from packet to packet too: each packet, made
// by EVP from its own IV, deciphers to its plain text, also after a refused
// packet and an empty body between them.
TEST(VeskoLink, CbcPacketsInARowDecipherEachFromTheirOwnIv) {
    for (const Algorithm& a : {kAlgorithms[0], kAlgorithms[1]}) {
        auto engine = Engine(a);
        ASSERT_TRUE(engine->GenerateInitialKeys(engine->GetTxKeyRoll()));
        Mirror(engine.get());
        const int slot = 2;
        const Bytes key = KeyOf(engine->GetRxKeyRoll()->m_slots[slot]);
        const uint32_t block = a.code == 500 ? 8 : 16;
        const EVP_CIPHER* ecb =
            a.code == 500 ? EVP_get_cipherbyname("DES-EDE3-ECB") : EVP_aes_256_ecb();
        // Body lengths in blocks, the pad the header names, the token; a
        // part block is refused before any cipher runs.
        const struct {
            uint32_t length;
            uint32_t pad;
            uint32_t token;
            int result;
        } packets[] = {
            {64, 0, 0x0010, VeskoInterface::kDecrypted},
            {1504, 4, 0x3FF0, VeskoInterface::kDecrypted},
            {24, 0, 0x0120, VeskoInterface::kDecrypted},
            {block + 1, 0, 0x0130, VeskoInterface::kBadPacket},
            {576, 0, 0x0140, VeskoInterface::kDecrypted},
            {0, 0, 0x0150, VeskoInterface::kDecrypted},
            {block, 3, 0x0000, VeskoInterface::kDecrypted},
            {1400, 7, 0x2220, VeskoInterface::kDecrypted},
        };
        for (const auto& p : packets) {
            // EvpRun needs whole blocks, so lengths are rounded down: for AES the 24 and 1400 rows
            // become 16 and 1392, while 3DES keeps them.
            const uint32_t length = p.length - p.length % block;
            Bytes seed(block, 0);
            seed[0] = slot;
            seed[3] = static_cast<uint8_t>(p.token >> 8);
            seed[4] = static_cast<uint8_t>(p.token);
            Bytes iv = EvpRun(ecb, key, Bytes(16, 0), seed);
            iv.resize(16, 0);
            const Bytes plain = Pattern(length);
            Bytes body = EvpRun(EvpOf(a), key, iv, plain);
            // Gives the refused packet back the odd byte that the rounding took off, so its body
            // is one byte longer than a block.
            if (p.result == VeskoInterface::kBadPacket) body.resize(p.length, 0x77);
            // For slot 2, token 0x3FF0 and pad 4 this is 0x8000 | 0x3FF0 | 4 = 0xBFF4.
            const uint32_t word = (static_cast<uint32_t>(slot) << 14) | p.token | p.pad;
            MssgBuf* buffer = BufferOf(
                Cat({{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)}, body}), 64);
            EXPECT_EQ(engine->Decrypt(buffer), p.result) << a.code << " " << p.length;
            if (p.result == VeskoInterface::kDecrypted) {
                // The last pad bytes are ordinary pattern bytes, not zeros, so Decrypt has to go
                // by the count alone and must not check what the pad holds. The 1504-byte row
                // gives back 1500 bytes.
                EXPECT_EQ(DataOf(buffer), Bytes(plain.begin(), plain.end() - p.pad))
                    << a.code << " " << p.length;
            }
            MssgBuf::Release(buffer, "test");
        }
    }
}

// A slot's key changed in place, however little, is the one the next packet
// goes out under.
TEST(VeskoLink, AKeyChangedInPlaceServesTheNextPacket) {
    const Algorithm a = kAlgorithms[1];
    auto engine = Engine(a);
    ASSERT_TRUE(engine->GenerateInitialKeys(engine->GetTxKeyRoll()));
    const int slot = 0;
    // A reference into the roll: the flips below reach the key without any call that tells the
    // engine, which has to notice the change itself at the next packet.
    EncryptionKey& key = engine->GetTxKeyRoll()->m_slots[slot].m_key;
    // The last and first bytes and two inner ones, so a comparison that covers only part of the
    // key fails. The flips add up from round to round.
    for (uint32_t changed : {31u, 0u, 8u, 23u}) {
        MssgBuf* buffer = BufferOf(Pattern(32), 64);
        // Makes sure a context for the present key exists before the key changes; without it a
        // stale context could not show.
        ASSERT_TRUE(engine->Encrypt(buffer, slot));
        MssgBuf::Release(buffer, "test");
        key.GetData()[changed] ^= 0x01;
        const Bytes now = KeyOf(engine->GetTxKeyRoll()->m_slots[slot]);
        buffer = BufferOf(Pattern(32), 64);
        ASSERT_TRUE(engine->Encrypt(buffer, slot));
        const uint8_t* h = buffer->Data();
        // A changed key gets a freshly drawn token, so the expected IV can only be worked out from
        // the header just written.
        const uint32_t word = (static_cast<uint32_t>(h[0]) << 8) | h[1];
        Bytes seed(16, 0);
        seed[0] = slot;
        seed[3] = static_cast<uint8_t>((word & 0x3FF0) >> 8);
        seed[4] = static_cast<uint8_t>(word & 0x3FF0);
        const Bytes iv = EvpRun(EVP_aes_256_ecb(), now, Bytes(16, 0), seed);
        EXPECT_EQ(Bytes(h + 2, h + buffer->m_length), EvpRun(EvpOf(a), now, iv, Pattern(32)))
            << "byte " << changed;
        MssgBuf::Release(buffer, "test");
    }
}

TEST(VeskoLink, DecryptRefusals) {
    const Algorithm cbc = kAlgorithms[1];
    auto engine = Engine(cbc);
    ASSERT_TRUE(engine->GenerateInitialKeys(engine->GetTxKeyRoll()));
    Mirror(engine.get());
    // Slot 3 is refused because key generation fills only slots 0-2. The all-zero bodies were not
    // made with the key, so the answers here speak of a packet's form and not of its content.
    struct Case {
        const char* what;
        Bytes packet;
        int result;
    } cases[] = {
        {"empty", {}, VeskoInterface::kBadPacket},
        {"one byte", {0x00}, VeskoInterface::kBadPacket},
        {"slot 3 empty", Cat({{0xC0, 0x00}, Bytes(16, 0)}), VeskoInterface::kNoKey},
        {"part block", Cat({{0x00, 0x00}, Bytes(15, 0)}), VeskoInterface::kBadPacket},
        {"pad beyond the body", {0x00, 0x01}, VeskoInterface::kBadPacket},
        {"pad 15 in a block", Cat({{0x00, 0x0F}, Bytes(16, 0)}), VeskoInterface::kDecrypted},
    };
    for (const Case& c : cases) {
        MssgBuf* buffer = BufferOf(c.packet, 64);
        // Where BufferOf gives no buffer, a newly allocated one stands in, so that Decrypt is
        // still called for the case.
        if (!buffer) buffer = MssgBuf::Allocate("test", 64);
        EXPECT_EQ(engine->Decrypt(buffer), c.result) << c.what;
        MssgBuf::Release(buffer, "test");
    }
    // A pad count of a whole block or more in 3DES (8) and CFB.
    for (int i : {0, 2}) {
        auto other = Engine(kAlgorithms[i]);
        ASSERT_TRUE(other->GenerateInitialKeys(other->GetTxKeyRoll()));
        Mirror(other.get());
        // The pad of 8 is smaller than the 16-byte body, so the 3DES refusal can only come from
        // the block limit, where 7 is the most a pad can need.
        MssgBuf* buffer = BufferOf(Cat({{0x00, 0x08}, Bytes(16, 0)}), 64);
        EXPECT_EQ(other->Decrypt(buffer),
                  i == 0 ? VeskoInterface::kBadPacket : VeskoInterface::kDecrypted);
        MssgBuf::Release(buffer, "test");
    }
    auto ctr = Engine(kAlgorithms[3]);
    ASSERT_TRUE(ctr->GenerateInitialKeys(ctr->GetTxKeyRoll()));
    Mirror(ctr.get());
    // Four bytes would be enough for the short form but are one less than the CTR header.
    MssgBuf* buffer = BufferOf({0x00, 0x00, 0x00, 0x00}, 64);
    EXPECT_EQ(ctr->Decrypt(buffer), VeskoInterface::kBadPacket);
    MssgBuf::Release(buffer, "test");
}

TEST(VeskoLink, EncryptRefusesWithoutKeyOrRoom) {
    auto engine = Engine(kAlgorithms[1]);
    MssgBuf* buffer = BufferOf(Pattern(10), 64);
    // No slot is named, so the active key is wanted, and a new engine has none.
    EXPECT_FALSE(engine->Encrypt(buffer));
    EXPECT_GT(engine->GetError().Length(), 0u);
    ASSERT_TRUE(engine->GenerateInitialKeys(engine->GetTxKeyRoll()));
    EXPECT_FALSE(engine->Encrypt(buffer, 3));  // slot 3 is empty
    MssgBuf::Release(buffer, "test");
    // No headroom for the header: left as it was.
    buffer = BufferOf(Pattern(16), 1);
    // Sixteen bytes need no pad, so the one missing byte of headroom is the sole reason to refuse.
    EXPECT_FALSE(engine->Encrypt(buffer));
    EXPECT_EQ(DataOf(buffer), Pattern(16));
    MssgBuf::Release(buffer, "test");
    // No room for the pad at the end of the area.
    buffer = BufferOf(Pattern(MssgBuf::kDataSize - 64 - 1), 64);
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(engine->Encrypt(buffer));
    EXPECT_EQ(buffer->m_length, MssgBuf::kDataSize - 65);
    MssgBuf::Release(buffer, "test");
    // No random token for a new key.
    SetRngSourceForTest(FailSource);
    buffer = BufferOf(Pattern(16), 64);
    // Works only while slot 0 has no token: after a successful Encrypt the token is merely stepped
    // and the random source is not asked. The refusals for lack of room above therefore must not
    // have drawn one.
    EXPECT_FALSE(engine->Encrypt(buffer));
    SetRngSourceForTest(nullptr);
    MssgBuf::Release(buffer, "test");
}

TEST(VeskoLink, KeyRollsAfterGenerateAndRollover) {
    auto engine = Engine(kAlgorithms[2]);
    KeyRoll* roll = engine->GetTxKeyRoll();
    ASSERT_TRUE(engine->RolloverKeyring(roll));  // no active key: generates
    // Six rollovers take the active index from 0 through 3 and on to 2, so the wrap from slot 3 to
    // slot 0 is included.
    for (int round = 0; round < 6; ++round) {
        const int active = roll->m_activeIndex;
        ASSERT_GE(active, 0);
        for (int step = 0; step < 3; ++step) {
            const KeyRoll::Slot& slot = roll->m_slots[(active + step) % 4];
            EXPECT_TRUE(slot.m_valid) << round << " " << step;
            EXPECT_EQ(slot.m_key.GetLength(), 32u);
        }
        // Copied before the rollover, which must only move the index onto this key: a peer may
        // already hold it as the next one.
        const Bytes next_key = KeyOf(roll->m_slots[(active + 1) % 4]);
        ASSERT_TRUE(engine->RolloverKeyring(roll));
        EXPECT_EQ(roll->m_activeIndex, (active + 1) % 4);
        // The key already announced as next stays the same.
        EXPECT_EQ(KeyOf(roll->m_slots[roll->m_activeIndex]), next_key);
    }
    // A failing random source leaves the roll as it was.
    const KeyRoll before = *roll;
    SetRngSourceForTest(FailSource);
    // Nothing in the roll may change until the random bytes are there; an index moved first, or
    // one of three keys already replaced, would fail the comparison below.
    EXPECT_FALSE(engine->RolloverKeyring(roll));
    EXPECT_FALSE(engine->GenerateInitialKeys(roll));
    SetRngSourceForTest(nullptr);
    EXPECT_TRUE(*roll == before);
    engine->ClearKeys();
    EXPECT_EQ(engine->GetTxKeyRoll()->m_activeIndex, -1);
    EXPECT_FALSE(engine->GetTxKeyRoll()->m_slots[0].m_valid);
}

TEST(VeskoLink, LoadKeyTextFillsSlotZeroOfBothRolls) {
    auto engine = Engine(kAlgorithms[1]);
    EncryptionKey key;
    ASSERT_TRUE(key.Resize(32));
    for (uint32_t i = 0; i < 32; ++i) key.GetData()[i] = static_cast<uint8_t>(i);
    Morvane::string text;
    ASSERT_TRUE(FormatKeyText(key, &text));
    ASSERT_TRUE(engine->LoadKeyText(text.c_str()));
    for (KeyRoll* roll : {engine->GetTxKeyRoll(), engine->GetRxKeyRoll()}) {
        EXPECT_EQ(roll->m_activeIndex, 0);
        EXPECT_TRUE(roll->m_slots[0].m_valid);
        EXPECT_FALSE(roll->m_slots[1].m_valid);
        EXPECT_TRUE(roll->m_slots[0].m_key.Equals(key));
    }
    MssgBuf* buffer = BufferOf(Pattern(20), 64);
    ASSERT_TRUE(engine->Encrypt(buffer));
    // No Mirror is needed, as LoadKeyText has put the key in the receive roll too.
    EXPECT_EQ(engine->Decrypt(buffer), VeskoInterface::kDecrypted);
    EXPECT_EQ(DataOf(buffer), Pattern(20));
    MssgBuf::Release(buffer, "test");
    // A broken sum word, and a key of the wrong length, change nothing.
    std::string broken = text.c_str();
    // Chooses a letter that surely differs from the one present; always writing 'A' would leave a
    // text that begins with 'A' intact.
    broken[0] = broken[0] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(engine->LoadKeyText(broken.c_str()));
    EncryptionKey short_key;
    // This text is well formed, so it parses, and the refusal has to come from 24 bytes not being
    // the 32 that AES asks for.
    ASSERT_TRUE(short_key.Resize(24));
    Morvane::string short_text;
    ASSERT_TRUE(FormatKeyText(short_key, &short_text));
    EXPECT_FALSE(engine->LoadKeyText(short_text.c_str()));
    EXPECT_TRUE(engine->GetRxKeyRoll()->m_slots[0].m_key.Equals(key));
}

}  // namespace
