// Link-encryption engines: what the self-tests and the FIPS report read of
// them, the block ciphers themselves, all through EVP, and the link's packet
// work: the two key rolls, the packet header and the IV token.
//
// Packet header, in front of the ciphertext:
//   2-byte form (every mode but CTR), one big-endian word: bits 15-14 the key
//   slot, bits 13-4 the IV token, bits 3-0 the pad count;
//   5-byte form (CTR): byte 0 bits 7-6 the slot (bits 5-0 zero), byte 1 bits
//   7-4 token bits 31-28 and bits 3-0 the pad count, bytes 2-4 token bits
//   23-0 big-endian.
// The token steps by 16 modulo 16384 in the 2-byte modes, so the header holds
// all of it. In CTR it counts over the carried bits only (0x00FFFFFF is
// followed by 0x10000000): the header never carries bits 27-24, so a token
// with any of them set could not be rebuilt by the receiver.
// A key's first token is random, drawn when the engine first meets the key.
// The CBC and CFB IV is the cipher, under the packet's key, of a block that
// holds the slot (byte 0) and the token (bytes 1-4, big-endian), the rest
// zero: unpredictable without the key, rebuilt by the receiver from the
// header. The CTR counter block is the token (bytes 0-3), zeros, then the
// 32-bit block number from 0. The 2-byte modes have 1024 tokens a key, so
// their IVs recur after 1024 packets under one key; the form is the hub's.
//
// Contexts are kept per slot and direction and made again only when the
// slot's key changes, so a packet costs no key schedule.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <memory>

#include "crypto/encryption_key.h"
#include "crypto/key_roll.h"
#include "foundation/core/string.h"

class Group;
class MssgBuf;

class VeskoInterface {
  public:
    enum Mode { kEcb = 0, kCbc = 1, kCfb = 2, kOfb = 3, kCtr = 4 };
    // Decrypt's answers.
    enum DecryptResult { kDecrypted = 0, kNoKey = 1, kBadPacket = 2 };

    static constexpr uint32_t kShortHeader = 2;
    static constexpr uint32_t kCtrHeader = 5;
    // The 2-byte form's token bits and step.
    static constexpr uint32_t kShortTokenMask = 0x3FF0;
    static constexpr uint32_t kShortTokenStep = 16;
    // The token bits the 5-byte form carries.
    static constexpr uint32_t kCtrTokenMask = 0xF0FFFFFF;

    // The engine of an algorithm name ("AES": AES_SW, "3DES": 3DES_OPENSSL;
    // the group is the "ENC" options, which neither needs); null with
    // *error naming any other.
    static std::unique_ptr<VeskoInterface> Create(const char* algorithm, const Group* group,
                                                  Morvane::string* error);
    // The token after token in the mode.
    static uint32_t NextToken(int mode, uint32_t token);

    VeskoInterface() = default;
    VeskoInterface(const VeskoInterface&) = delete;
    VeskoInterface& operator=(const VeskoInterface&) = delete;
    virtual ~VeskoInterface();

    virtual const char* GetAlgorithmName() const = 0;
    virtual const char* GetImplementationName() const = 0;
    // "ECB", "CBC", "CFB", "OFB" or "CTR"; false (error set) for a mode this
    // engine lacks.
    virtual bool SetCipherMode(const char* name);
    const char* GetCipherModeName() const;
    int GetCipherMode() const { return m_mode; }
    Morvane::string GetError() const { return m_error; }

    virtual uint32_t GetBlockSize() const = 0;
    virtual uint32_t GetKeyLength() const = 0;
    // Bytes that fill length up to whole blocks in CBC; 0 in the other modes.
    uint32_t GetPadCount(uint32_t length) const;
    uint32_t GetHeaderLength() const { return m_mode == kCtr ? kCtrHeader : kShortHeader; }

    // Pads, encrypts and puts the header in front, in place, with the key of
    // slot (-1: the active one) of the transmit roll, and advances that key's
    // token. False, the buffer unchanged, without that key or without room
    // for the pad and the header.
    bool Encrypt(MssgBuf* buffer, int slot = -1);
    // Checks and strips the header, decrypts in place with the receive roll's
    // key of its slot and drops the pad: kNoKey for an empty slot, kBadPacket
    // (buffer content unspecified) for a packet shorter than its header, a
    // CBC body of part blocks, a pad count beyond the block or the body, or a
    // cipher failure.
    int Decrypt(MssgBuf* buffer);

    // A key text (ParseKeyText) as the only key of both rolls: slot 0, valid
    // and active. False with a reason; the rolls unchanged.
    bool LoadKeyText(const char* text);
    // Both rolls.
    void ClearKeys();
    // Fresh random keys in slots 0-2, slot 0 active.
    bool GenerateInitialKeys(KeyRoll* roll);
    // The next slot becomes active and a fresh key fills the second after it,
    // so the active slot and the two after it hold keys; without an active
    // key, as GenerateInitialKeys.
    bool RolloverKeyring(KeyRoll* roll);

    KeyRoll* GetTxKeyRoll() { return &m_tx; }
    KeyRoll* GetRxKeyRoll() { return &m_rx; }

  protected:
    virtual bool HasMode(int mode) const = 0;
    // The mode's cipher (AES: CBC, CFB-128, CTR; 3DES: CBC) and ECB, or null.
    virtual const EVP_CIPHER* BodyCipher() const = 0;
    virtual const EVP_CIPHER* EcbCipher() const = 0;
    // Sizes the two rolls for this engine's keys.
    void PrepareRolls();

    int m_mode = kCbc;
    Morvane::string m_error;

  private:
    struct SlotContext;
    // The slot's contexts for roll, made again when its key has changed (a
    // transmit context then draws a fresh token); null with the error set.
    SlotContext* ContextFor(bool transmit, int slot);
    bool MakeIv(SlotContext* context, int slot, uint32_t token, uint8_t* iv);
    void DropContexts();
    bool FreshKey(EncryptionKey* key);

    KeyRoll m_tx;
    KeyRoll m_rx;
    SlotContext* m_contexts[2][KeyRoll::kSlots] = {};  // [transmit][slot], owned
};

class VeskoOsslAes : public VeskoInterface {
  public:
    VeskoOsslAes() { PrepareRolls(); }
    const char* GetAlgorithmName() const override { return "AES"; }
    uint32_t GetBlockSize() const override { return 16; }
    uint32_t GetKeyLength() const override { return 32; }
    const char* GetImplementationName() const override { return "AES_SW"; }

    // In place over the whole length (a multiple of 16 for CBC), no padding;
    // iv (16 bytes) is advanced as the library leaves it, so callers pass a
    // working copy. False when key is not an AES-256 key.
    bool EncryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data, uint32_t length);
    bool DecryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data, uint32_t length);
    bool EncryptCFB(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data, uint32_t length);
    bool DecryptCFB(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data, uint32_t length);
    // Counter mode: the same operation both ways; iv is the counter block.
    bool CryptCTR(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data, uint32_t length);

  protected:
    bool HasMode(int mode) const override { return mode == kCbc || mode == kCfb || mode == kCtr; }
    const EVP_CIPHER* BodyCipher() const override;
    const EVP_CIPHER* EcbCipher() const override;
};

class Vesko3DesOpenssl : public VeskoInterface {
  public:
    Vesko3DesOpenssl() { PrepareRolls(); }
    const char* GetAlgorithmName() const override { return "3DES"; }
    uint32_t GetBlockSize() const override { return 8; }
    uint32_t GetKeyLength() const override { return 24; }
    const char* GetImplementationName() const override { return "3DES_OPENSSL"; }

    // Fetches the cipher; false with the reason in the error text.
    bool Init();
    // CBC in place with a 24-byte key and an 8-byte IV that is advanced.
    bool EncryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data, uint32_t length);
    bool DecryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data, uint32_t length);
    ~Vesko3DesOpenssl() override;

  protected:
    bool HasMode(int mode) const override { return mode == kCbc; }
    const EVP_CIPHER* BodyCipher() const override { return m_cipher; }
    const EVP_CIPHER* EcbCipher() const override { return m_ecb; }

  private:
    EVP_CIPHER* m_cipher = nullptr;
    EVP_CIPHER* m_ecb = nullptr;
};
