/*
 * Runs AES and 3DES in two ways. The one-shot calls take key and IV from the caller and process
 * data in place. The packet calls take keys from the rolls m_tx and m_rx: Encrypt picks a slot,
 * derives an IV from slot and token, pads, enciphers and writes a header, from which Decrypt finds
 * the slot, token and pad again. Both share the contexts ContextFor keeps per direction and slot.
 * Keys come from LoadKeyText or the roll functions, and m_error holds the text of a failure. 3DES
 * needs Init first, which Create does.
 */
#include "crypto/vesko.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

#include "crypto/random.h"
#include "crypto/text64.h"
#include "foundation/core/mssg_buf.h"

namespace {

// A name's position is its mode number, so the order has to match the constants m_mode is compared
// with, such as kCbc and kCtr.
const char* const kModeNames[] = {"ECB", "CBC", "CFB", "OFB", "CTR"};

// One pass of cipher over data in place; iv takes the library's updated IV.
bool Crypt(const EVP_CIPHER* cipher, bool encrypt, const EncryptionKey& key, EncryptionKey* iv,
           uint8_t* data, uint32_t length) {
    const int iv_length = EVP_CIPHER_get_iv_length(cipher);
    if (!iv || iv->GetLength() != static_cast<uint32_t>(iv_length) ||
        key.GetLength() != static_cast<uint32_t>(EVP_CIPHER_get_key_length(cipher))) {
        return false;
    }
    if (length > INT32_MAX || (length && !data)) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int out = 0;
    int tail = 0;
    // Each step runs only if those before it succeeded, and the IV is fetched last, so a pass that
    // fails earlier leaves the caller's IV as it was. With padding off a part block in CBC makes
    // the final call fail. The updated IV lets a caller split a long message at a block boundary:
    // the next call goes on where this one stopped.
    bool ok =
        ctx &&
        EVP_CipherInit_ex(ctx, cipher, nullptr, key.GetData(), iv->GetData(), encrypt ? 1 : 0) ==
            1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        (length == 0 || EVP_CipherUpdate(ctx, data, &out, data, static_cast<int>(length)) == 1) &&
        EVP_CipherFinal_ex(ctx, data + out, &tail) == 1 &&
        static_cast<uint32_t>(out + tail) == length &&
        EVP_CIPHER_CTX_get_updated_iv(ctx, iv->GetData(), iv->GetLength()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

}  // namespace

// A mode the engine does not offer is refused like an unknown name, and the mode in force stays.
// Contexts built for the old mode are not dropped here; ContextFor sees the changed m_mode at the
// next packet and rebuilds them.
bool VeskoInterface::SetCipherMode(const char* name) {
    for (int mode = 0; mode < 5; ++mode) {
        if (name && std::strcmp(name, kModeNames[mode]) == 0 && HasMode(mode)) {
            m_mode = mode;
            return true;
        }
    }
    char text[128];
    std::snprintf(text, sizeof text, "unsupported cipher mode %s for %s", name ? name : "(null)",
                  GetAlgorithmName());
    m_error = text;
    return false;
}

const char* VeskoInterface::GetCipherModeName() const {
    return m_mode >= 0 && m_mode < 5 ? kModeNames[m_mode] : "unknown";
}

bool VeskoOsslAes::EncryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data,
                              uint32_t length) {
    // Both checks stand before Crypt, so a wrong key size or a part block is turned away with data
    // and IV untouched.
    if (key.GetLength() != 32 || length % 16 != 0 ||
        !Crypt(EVP_aes_256_cbc(), true, key, iv, data, length)) {
        m_error = "Invalid EncryptionKey passed to VeskoOsslAes::EncryptCBC";
        return false;
    }
    return true;
}

bool VeskoOsslAes::DecryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data,
                              uint32_t length) {
    if (key.GetLength() != 32 || length % 16 != 0 ||
        !Crypt(EVP_aes_256_cbc(), false, key, iv, data, length)) {
        m_error = "Invalid EncryptionKey passed to VeskoOsslAes::DecryptCBC";
        return false;
    }
    return true;
}

bool VeskoOsslAes::EncryptCFB(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data,
                              uint32_t length) {
    // CFB with 128-bit feedback works as a key stream, so any length will do and the block check
    // of CBC is absent.
    if (!Crypt(EVP_aes_256_cfb128(), true, key, iv, data, length)) {
        m_error = "Invalid EncryptionKey passed to VeskoOsslAes::EncryptCFB";
        return false;
    }
    return true;
}

bool VeskoOsslAes::DecryptCFB(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data,
                              uint32_t length) {
    if (!Crypt(EVP_aes_256_cfb128(), false, key, iv, data, length)) {
        m_error = "Invalid EncryptionKey passed to VeskoOsslAes::DecryptCFB";
        return false;
    }
    return true;
}

bool VeskoOsslAes::CryptCTR(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data,
                            uint32_t length) {
    // Counter mode XORs the same key stream either way, so this one call, with its flag fixed at
    // encrypt, also deciphers.
    if (!Crypt(EVP_aes_256_ctr(), true, key, iv, data, length)) {
        m_error = "Invalid EncryptionKey passed to VeskoOsslAes::CryptCTR";
        return false;
    }
    return true;
}

// Both ciphers are fetched or neither is kept, so a set m_cipher also vouches for m_ecb and a
// second call can return at once. Fetched ciphers belong to this object and are freed in the
// destructor, unlike the static ones the AES engine uses.
bool Vesko3DesOpenssl::Init() {
    if (m_cipher) return true;
    m_cipher = EVP_CIPHER_fetch(nullptr, "DES-EDE3-CBC", nullptr);
    m_ecb = EVP_CIPHER_fetch(nullptr, "DES-EDE3-ECB", nullptr);
    if (!m_cipher || !m_ecb) {
        EVP_CIPHER_free(m_cipher);
        EVP_CIPHER_free(m_ecb);
        m_cipher = nullptr;
        m_ecb = nullptr;
        m_error = "failed to fetch DES-EDE3-CBC";
        return false;
    }
    return true;
}

bool Vesko3DesOpenssl::EncryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data,
                                  uint32_t length) {
    if (!m_cipher || length % 8 != 0 || !Crypt(m_cipher, true, key, iv, data, length)) {
        m_error = "3DES encryption failed";
        return false;
    }
    return true;
}

bool Vesko3DesOpenssl::DecryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data,
                                  uint32_t length) {
    if (!m_cipher || length % 8 != 0 || !Crypt(m_cipher, false, key, iv, data, length)) {
        m_error = "3DES decryption failed";
        return false;
    }
    return true;
}

Vesko3DesOpenssl::~Vesko3DesOpenssl() {
    // Deletes the packet contexts before the ciphers they were set up with are freed.
    ClearKeys();
    EVP_CIPHER_free(m_cipher);
    EVP_CIPHER_free(m_ecb);
}

const EVP_CIPHER* VeskoOsslAes::BodyCipher() const {
    switch (m_mode) {
        case kCbc:
            return EVP_aes_256_cbc();
        case kCfb:
            return EVP_aes_256_cfb128();
        case kCtr:
            return EVP_aes_256_ctr();
        // ECB and OFB have no packet form here; the null makes ContextFor fail, and with it
        // Encrypt and Decrypt.
        default:
            return nullptr;
    }
}

const EVP_CIPHER* VeskoOsslAes::EcbCipher() const { return EVP_aes_256_ecb(); }

// ---- the link's packet work ----

struct VeskoInterface::SlotContext {
    ~SlotContext() {
        EVP_CIPHER_CTX_free(m_body);
        EVP_CIPHER_CTX_free(m_ecb);
        OPENSSL_cleanse(m_key, sizeof m_key);
        OPENSSL_cleanse(m_chain, sizeof m_chain);
    }

    EVP_CIPHER_CTX* m_body = nullptr;
    EVP_CIPHER_CTX* m_ecb = nullptr;  // encrypting, for the IV; null in CTR
    uint8_t m_key[32] = {};           // the key the contexts were made for
    uint32_t m_key_length = 0;
    int m_mode = -1;
    uint32_t m_token = 0;  // transmit: the next packet's
    // CBC: the last cipher block m_body wrote (transmit) or read (receive), from
    // which it chains the next packet; meaningful only while m_chained.
    uint8_t m_chain[16] = {};
    bool m_chained = false;
};

// Names are matched exactly. The caller owns the engine; an unknown or null name, or a 3DES engine
// whose Init fails, gives null with the reason in error, which may itself be null.
std::unique_ptr<VeskoInterface> VeskoInterface::Create(const char* algorithm, const Group*,
                                                       Morvane::string* error) {
    std::unique_ptr<VeskoInterface> engine;
    if (algorithm && std::strcmp(algorithm, "AES") == 0) {
        engine = std::make_unique<VeskoOsslAes>();
    } else if (algorithm && std::strcmp(algorithm, "3DES") == 0) {
        auto des = std::make_unique<Vesko3DesOpenssl>();
        if (!des->Init()) {
            if (error) *error = des->GetError();
            return nullptr;
        }
        engine = std::move(des);
    } else if (error) {
        *error = Morvane::string::Format("unknown encryption algorithm \"%s\"",
                                         algorithm ? algorithm : "(null)");
    }
    return engine;
}

// The short token steps and wraps inside its mask. The CTR token counts in its low 24 bits and
// carries into the top nibble, leaving bits 24 to 27 at 0, because the header has no place for
// them: 0x10FFFFFF is followed by 0x20000000, and 0xF0FFFFFF by 0.
uint32_t VeskoInterface::NextToken(int mode, uint32_t token) {
    if (mode != kCtr) return (token + kShortTokenStep) & kShortTokenMask;
    const uint32_t low = (token & 0x00FFFFFF) + 1;
    if (low <= 0x00FFFFFF) return (token & 0xF0000000) | low;
    return ((token >> 28) + 1) << 28;  // the top nibble wraps to 0 past 0xF
}

VeskoInterface::~VeskoInterface() { DropContexts(); }

void VeskoInterface::PrepareRolls() {
    m_tx.Reset(0, GetKeyLength());
    m_rx.Reset(0, GetKeyLength());
}

// Only CBC needs whole blocks. With 16-byte blocks a length of 20 gives (16 - 4) & 15 = 12, and a
// length of 32 gives 16 & 15 = 0, so a full last block gets no extra one.
uint32_t VeskoInterface::GetPadCount(uint32_t length) const {
    if (m_mode != kCbc) return 0;
    const uint32_t block = GetBlockSize();
    // Asked twice a packet: the block sizes are powers of two, a mask for them.
    if (block != 0 && (block & (block - 1)) == 0)
        return (block - (length & (block - 1))) & (block - 1);
    return (block - length % block) % block;
}

void VeskoInterface::DropContexts() {
    for (auto& direction : m_contexts) {
        for (SlotContext*& context : direction) {
            delete context;
            // The null tells ContextFor to build anew; on the transmit side that also means a new
            // random token.
            context = nullptr;
        }
    }
}

namespace {

// Whether two keys are the same, in time that depends on the length alone:
// asked for every packet, so a word at a time rather than the library's byte
// loop.
bool SameKey(const uint8_t* a, const uint8_t* b, uint32_t length) {
    // Differences are gathered without an early exit. A 32-byte key takes four rounds of the word
    // loop, a 24-byte key three, and the byte loop takes what is left of other lengths. The memcpy
    // calls allow for keys that are not aligned to eight bytes.
    uint64_t differ = 0;
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        differ |= x ^ y;
    }
    for (; i < length; ++i) differ |= static_cast<uint8_t>(a[i] ^ b[i]);
    return differ == 0;
}

}  // namespace

// Gives the context for a slot, reusing the held one while mode and key bytes are the same.
// Because the key itself is compared, whoever changes a roll need not report it: the next packet
// finds the difference and rebuilds. The object keeps ownership of what is returned, and a later
// call for the same direction and slot may delete it. Null means no usable key or a failed setup.
VeskoInterface::SlotContext* VeskoInterface::ContextFor(bool transmit, int slot) {
    const KeyRoll::Slot& key_slot = (transmit ? m_tx : m_rx).m_slots[slot];
    if (!key_slot.m_valid || key_slot.m_key.GetLength() != GetKeyLength()) return nullptr;
    SlotContext*& held = m_contexts[transmit ? 1 : 0][slot];
    const EncryptionKey& key = key_slot.m_key;
    if (held && held->m_mode == m_mode && held->m_key_length == key.GetLength() &&
        SameKey(held->m_key, key.GetData(), key.GetLength())) {
        return held;
    }
    // The old context goes before the new one is tried, so a failure leaves the place empty and
    // the next packet tries again.
    delete held;
    held = nullptr;
    auto context = std::make_unique<SlotContext>();
    const EVP_CIPHER* body = BodyCipher();
    const EVP_CIPHER* ecb = m_mode == kCtr ? nullptr : EcbCipher();
    context->m_body = EVP_CIPHER_CTX_new();
    bool ok = body && context->m_body &&
              EVP_CipherInit_ex(context->m_body, body, nullptr, key.GetData(), nullptr,
                                transmit ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(context->m_body, 0) == 1;
    if (ok && ecb) {
        context->m_ecb = EVP_CIPHER_CTX_new();
        ok = context->m_ecb &&
             EVP_CipherInit_ex(context->m_ecb, ecb, nullptr, key.GetData(), nullptr, 1) == 1 &&
             EVP_CIPHER_CTX_set_padding(context->m_ecb, 0) == 1;
    }
    if (ok && transmit) {
        // A new transmit context starts at a random token, cut to the bits the header of this mode
        // can carry. The receive side needs none, since it reads the token from each packet.
        uint8_t bytes[4] = {};
        ok = RandomBytes(bytes, sizeof bytes);
        const uint32_t token = (static_cast<uint32_t>(bytes[0]) << 24) |
                               (static_cast<uint32_t>(bytes[1]) << 16) |
                               (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
        context->m_token = token & (m_mode == kCtr ? kCtrTokenMask : kShortTokenMask);
        if (!ok) m_error = "no random token for a new key";
    } else if (!ok) {
        m_error = "cipher context setup failed";
    }
    if (!ok) return nullptr;
    std::memcpy(context->m_key, key.GetData(), key.GetLength());
    context->m_key_length = key.GetLength();
    context->m_mode = m_mode;
    held = context.release();
    return held;
}

namespace {

// The block whose cipher is the CBC and CFB IV; block holds 16 zero bytes.
void IvSeed(int slot, uint32_t token, uint8_t* block) {
    block[0] = static_cast<uint8_t>(slot);
    block[1] = static_cast<uint8_t>(token >> 24);
    block[2] = static_cast<uint8_t>(token >> 16);
    block[3] = static_cast<uint8_t>(token >> 8);
    block[4] = static_cast<uint8_t>(token);
}

}  // namespace

// In CTR the IV is the token in the first four bytes and zeros in the other twelve, where the
// library counts the blocks. Otherwise it is one ECB block over slot and token, so both ends get
// the same IV from the header and the key. With 3DES the block is the first eight bytes, which
// still hold all five seed bytes.
bool VeskoInterface::MakeIv(SlotContext* context, int slot, uint32_t token, uint8_t* iv) {
    uint8_t block[16] = {};
    if (m_mode == kCtr) {
        block[0] = static_cast<uint8_t>(token >> 24);
        block[1] = static_cast<uint8_t>(token >> 16);
        block[2] = static_cast<uint8_t>(token >> 8);
        block[3] = static_cast<uint8_t>(token);
        std::memcpy(iv, block, 16);
        return true;
    }
    IvSeed(slot, token, block);
    int out = 0;
    const int size = static_cast<int>(GetBlockSize());
    return EVP_EncryptUpdate(context->m_ecb, iv, &out, block, size) == 1 && out == size;
}

namespace {

// One pass over data in place under a context whose key is set; the IV is new.
bool Run(EVP_CIPHER_CTX* ctx, const uint8_t* iv, uint8_t* data, uint32_t length) {
    int out = 0;
    // The null cipher and key and the -1 keep what ContextFor set up, so only the IV changes. No
    // final call follows: padding is off, the update already gives out whole blocks, and the
    // context has to stay open for the next CBC packet.
    if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1) != 1) return false;
    return length == 0 || (EVP_CipherUpdate(ctx, data, &out, data, static_cast<int>(length)) == 1 &&
                           static_cast<uint32_t>(out) == length);
}

// CBC enciphering under a context that goes on from the last cipher block it
// wrote: folding that block and the packet's IV into the first plain block
// gives what a fresh start from the IV gives, without the new start, which
// costs more than the cipher itself at these sizes. length is whole blocks.
bool RunChained(EVP_CIPHER_CTX* ctx, const uint8_t* chain, const uint8_t* iv, uint32_t block,
                uint8_t* data, uint32_t length) {
    if (length == 0) return true;
    // The library will XOR chain into the first block itself, which cancels the chain folded in
    // here. For one byte, plain 11, IV 0F and chain F0: 11 ^ FF = EE, and the library's EE ^ F0 =
    // 1E equals 11 ^ 0F. This holds only while chain is exactly the last block the context wrote.
    for (uint32_t i = 0; i < block; ++i) data[i] ^= static_cast<uint8_t>(iv[i] ^ chain[i]);
    int out = 0;
    return EVP_CipherUpdate(ctx, data, &out, data, static_cast<int>(length)) == 1 &&
           static_cast<uint32_t>(out) == length;
}

// As RunChained, with the IV made in the same pass: the IV is the cipher of
// the seed block, so the seed folded with the chain, put in the block just in
// front of the data, comes out as the IV, and the data behind it chains from
// there. One call to the library a packet instead of two. The block in front
// is put back as it was (a back-reference may stand just before the data),
// which also leaves no IV behind.
bool RunChainedFromSeed(EVP_CIPHER_CTX* ctx, const uint8_t* chain, const uint8_t* seed,
                        uint32_t block, uint8_t* data, uint32_t length) {
    if (length == 0) return true;
    // The caller must have checked that a whole block of headroom lies in front of data, since it
    // is overwritten for the length of the call.
    uint8_t* first = data - block;
    uint8_t kept[16];
    std::memcpy(kept, first, block);
    for (uint32_t i = 0; i < block; ++i) first[i] = static_cast<uint8_t>(seed[i] ^ chain[i]);
    const uint32_t total = length + block;
    int out = 0;
    const bool ok = EVP_CipherUpdate(ctx, first, &out, first, static_cast<int>(total)) == 1 &&
                    static_cast<uint32_t>(out) == total;
    std::memcpy(first, kept, block);
    return ok;
}

// CBC deciphering under a context that goes on from the last cipher block it
// read: only the first plain block differs from a fresh start from the IV, by
// that block and the IV. chain takes the packet's last cipher block.
bool RunChainedDecrypt(EVP_CIPHER_CTX* ctx, uint8_t* chain, const uint8_t* iv, uint32_t block,
                       uint8_t* data, uint32_t length) {
    if (length == 0) return true;
    uint8_t last[16];
    // Saved first, because deciphering in place overwrites it; chain itself is still needed for
    // the old value when the first block is corrected.
    std::memcpy(last, data + length - block, block);
    int out = 0;
    if (EVP_CipherUpdate(ctx, data, &out, data, static_cast<int>(length)) != 1 ||
        static_cast<uint32_t>(out) != length) {
        return false;
    }
    for (uint32_t i = 0; i < block; ++i) data[i] ^= static_cast<uint8_t>(iv[i] ^ chain[i]);
    std::memcpy(chain, last, block);
    return true;
}

}  // namespace

// Turns the frame into header plus cipher text in place; a negative slot means the active one. The
// checks, the context and the IV come before the first change to the buffer, so a failure up to
// there leaves the frame as it was given.
bool VeskoInterface::Encrypt(MssgBuf* buffer, int slot) {
    if (!buffer) {
        m_error = "no buffer";
        return false;
    }
    if (slot < 0) slot = m_tx.m_activeIndex;
    if (slot < 0 || slot >= KeyRoll::kSlots || !m_tx.m_slots[slot].m_valid) {
        m_error = "no active encryption key";
        return false;
    }
    const uint32_t length = buffer->m_length;
    const uint32_t pad = GetPadCount(length);
    const uint32_t header = GetHeaderLength();
    // The header needs room in front and the pad room behind. The second test adds the headroom
    // because the data begins that far into the buffer.
    if (buffer->m_headroom < header || buffer->m_headroom + length + pad > MssgBuf::kDataSize) {
        m_error = "no room for the encryption header and pad";
        return false;
    }
    SlotContext* context = ContextFor(true, slot);
    if (!context) {
        if (m_error.Length() == 0) m_error = "no usable encryption key";
        return false;
    }
    const uint32_t token = context->m_token;
    const uint32_t block = GetBlockSize();
    const bool chained = m_mode == kCbc && context->m_chained;
    // The IV comes out of the body's own pass when the block in front of the
    // data is free to hold its seed.
    const bool seeded = chained && buffer->m_headroom >= block;
    // Holds the seed, not the IV, when seeded is set; RunChainedFromSeed then makes the IV itself.
    uint8_t iv[16] = {};
    if (seeded) {
        IvSeed(slot, token, iv);
    } else if (!MakeIv(context, slot, token, iv)) {
        m_error = "IV derivation failed";
        return false;
    }
    if (!buffer->Append(pad)) return false;
    std::memset(buffer->Data() + length, 0, pad);
    bool ran;
    if (seeded) {
        ran = RunChainedFromSeed(context->m_body, context->m_chain, iv, block, buffer->Data(),
                                 length + pad);
    } else if (chained) {
        ran =
            RunChained(context->m_body, context->m_chain, iv, block, buffer->Data(), length + pad);
    } else {
        ran = Run(context->m_body, iv, buffer->Data(), length + pad);
    }
    // The chain has to follow what the context last wrote. An empty CBC packet writes no block, so
    // chain and flag stay as they are. After a failure the context's position is unknown, and
    // clearing m_chained makes the next packet start afresh through Run.
    if (m_mode == kCbc && ran && length + pad >= block && block <= sizeof context->m_chain) {
        std::memcpy(context->m_chain, buffer->Data() + length + pad - block, block);
        context->m_chained = true;
    } else if (!ran) {
        context->m_chained = false;
    }
    if (!ran) {
        (void)buffer->Shorten(length);
        m_error = "encryption failed";
        return false;
    }
    (void)buffer->Prepend(header);
    uint8_t* h = buffer->Data();
    if (m_mode == kCtr) {
        // Slot 2 with token 0x30000102 gives 80 30 00 01 02. The pad shares a byte with the
        // token's top nibble and is 0 in CTR.
        h[0] = static_cast<uint8_t>(slot << 6);
        h[1] = static_cast<uint8_t>(((token >> 28) << 4) | pad);
        h[2] = static_cast<uint8_t>(token >> 16);
        h[3] = static_cast<uint8_t>(token >> 8);
        h[4] = static_cast<uint8_t>(token);
    } else {
        // Slot, token and pad share 16 bits, so the token mask has to leave out the top two and
        // the low four. Slot 1, token bits 0x0120 and pad 12 give 0x412C, sent as 41 2C.
        const uint32_t word = (static_cast<uint32_t>(slot) << 14) | (token & kShortTokenMask) | pad;
        h[0] = static_cast<uint8_t>(word >> 8);
        h[1] = static_cast<uint8_t>(word);
    }
    context->m_token = NextToken(m_mode, token);
    OPENSSL_cleanse(iv, sizeof iv);
    return true;
}

// Undoes Encrypt, taking slot, pad and token from the header alone. Up to StripFront a refused
// packet stays as it was received; after that the header is gone and the body may have changed.
// kNoKey is told apart from kBadPacket, which covers every other failure.
int VeskoInterface::Decrypt(MssgBuf* buffer) {
    const uint32_t header = GetHeaderLength();
    if (!buffer || buffer->m_length < header) {
        m_error = "packet shorter than its encryption header";
        return kBadPacket;
    }
    const uint8_t* h = buffer->Data();
    int slot;
    uint32_t pad;
    uint32_t token;
    if (m_mode == kCtr) {
        slot = h[0] >> 6;
        pad = h[1] & 0x0F;
        token = (static_cast<uint32_t>(h[1] >> 4) << 28) | (static_cast<uint32_t>(h[2]) << 16) |
                (static_cast<uint32_t>(h[3]) << 8) | h[4];
    } else {
        const uint32_t word = (static_cast<uint32_t>(h[0]) << 8) | h[1];
        slot = static_cast<int>(word >> 14);
        pad = word & 0x0F;
        token = word & kShortTokenMask;
    }
    // The two slot bits give 0 to 3, so the index needs no range test as long as kSlots is at
    // least 4.
    if (!m_rx.m_slots[slot].m_valid) {
        m_error = "no key in the packet's slot";
        return kNoKey;
    }
    const uint32_t body = buffer->m_length - header;
    const uint32_t block = GetBlockSize();
    // Keeps body - pad at the end from going below 0, and CBC from seeing a part block. Encrypt
    // never pads by a whole block, so a pad that large cannot be its work.
    if ((m_mode == kCbc && body % block != 0) || pad >= block || pad > body) {
        m_error = "malformed encrypted packet";
        return kBadPacket;
    }
    SlotContext* context = ContextFor(false, slot);
    // Needed for a chained packet too, where RunChainedDecrypt uses it to correct the first block.
    uint8_t iv[16];
    if (!context || !MakeIv(context, slot, token, iv)) {
        if (context) m_error = "IV derivation failed";
        return kBadPacket;
    }
    (void)buffer->StripFront(header);
    bool ok;
    if (m_mode == kCbc && context->m_chained) {
        ok = RunChainedDecrypt(context->m_body, context->m_chain, iv, block, buffer->Data(), body);
    } else {
        // The last cipher block is copied before Run replaces it with plain text. It counts as the
        // chain only if the pass succeeds and the body held at least one block.
        const bool chains = m_mode == kCbc && body >= block && block <= sizeof context->m_chain;
        if (chains) std::memcpy(context->m_chain, buffer->Data() + body - block, block);
        ok = Run(context->m_body, iv, buffer->Data(), body);
        context->m_chained = ok && chains;
    }
    OPENSSL_cleanse(iv, sizeof iv);
    if (!ok) {
        context->m_chained = false;
        m_error = "decryption failed";
        return kBadPacket;
    }
    (void)buffer->Shorten(body - pad);
    return kDecrypted;
}

// Puts one key in slot 0 of both rolls, so two ends loaded with the same text can read each other.
// Text and length are checked before either roll is touched, and a bad text leaves the keys in
// use.
bool VeskoInterface::LoadKeyText(const char* text) {
    EncryptionKey key;
    if (!text || !ParseKeyText(text, static_cast<uint32_t>(std::strlen(text)), &key)) {
        m_error = "the key text fails its check";
        return false;
    }
    if (key.GetLength() != GetKeyLength()) {
        m_error = Morvane::string::Format("a %s key is %u bytes, the text holds %u",
                                          GetAlgorithmName(), GetKeyLength(), key.GetLength());
        return false;
    }
    for (KeyRoll* roll : {&m_tx, &m_rx}) {
        roll->Clear();
        if (!roll->m_slots[0].m_key.Copy(key)) {
            // The transmit roll may already hold the new key when the receive copy fails; emptying
            // both avoids leaving them different.
            ClearKeys();
            m_error = "out of memory";
            return false;
        }
        roll->m_slots[0].m_valid = true;
        roll->m_activeIndex = 0;
        roll->m_nextIndex = 1;
    }
    return true;
}

void VeskoInterface::ClearKeys() {
    m_tx.Clear();
    m_rx.Clear();
    // The contexts hold copies of the keys, so emptying the rolls alone would not remove them.
    DropContexts();
}

bool VeskoInterface::FreshKey(EncryptionKey* key) {
    if (!key->Resize(GetKeyLength()) || !RandomBytes(key->GetData(), key->GetLength())) {
        // A key that was sized but not filled must not be left behind to be taken for a real one.
        key->Clear();
        m_error = "failed to draw a random key";
        return false;
    }
    return true;
}

bool VeskoInterface::GenerateInitialKeys(KeyRoll* roll) {
    if (!roll) {
        m_error = "no key roll";
        return false;
    }
    // The keys are drawn into a copy, and the caller's roll is replaced only once all three are
    // there.
    KeyRoll next(*roll);
    next.Clear();
    next.m_keyLength = GetKeyLength();
    // One key to use now, one to follow and one after that: RolloverKeyring expects the next two
    // to be in place already.
    for (int i = 0; i < 3; ++i) {
        if (!FreshKey(&next.m_slots[i].m_key)) return false;
        next.m_slots[i].m_valid = true;
    }
    next.m_activeIndex = 0;
    next.m_nextIndex = 1;
    *roll = next;
    next.Clear();
    return true;
}

// Moves to the next slot and keeps two keys ready behind it. With four slots and slot 0 active,
// slot 1 becomes active, 1 and 2 keep their keys and 3 gets a new one; slot 0 is left alone, so
// packets still under the old key can be read. A roll with no active slot in range starts over,
// and a failure leaves the caller's roll unchanged.
bool VeskoInterface::RolloverKeyring(KeyRoll* roll) {
    if (!roll) {
        m_error = "no key roll";
        return false;
    }
    if (roll->m_activeIndex < 0 || roll->m_activeIndex >= KeyRoll::kSlots)
        return GenerateInitialKeys(roll);
    const int active = (roll->m_activeIndex + 1) % KeyRoll::kSlots;
    KeyRoll next(*roll);
    for (int step = 0; step < 3; ++step) {
        KeyRoll::Slot& slot = next.m_slots[(active + step) % KeyRoll::kSlots];
        // The two keys already sent stay; the slot two ahead gets a new one.
        if (step < 2 && slot.m_valid && slot.m_key.GetLength() == GetKeyLength()) continue;
        // Also reached for the first two slots when one is empty or its key has the wrong length
        // for this engine.
        if (!FreshKey(&slot.m_key)) {
            next.Clear();
            return false;
        }
        slot.m_valid = true;
    }
    next.m_activeIndex = active;
    next.m_nextIndex = (active + 1) % KeyRoll::kSlots;
    *roll = next;
    next.Clear();
    return true;
}
