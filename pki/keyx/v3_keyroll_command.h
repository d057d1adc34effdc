// The V3 key-roll command (request type 1012): symmetric link keys sent from
// one end of a link to the other, protected with the two ends' certificates.
//
// The RSA variant wraps the coded payload in one PKCS #1 block under the
// peer's RSA key; the EC variant encrypts a 256-byte block with AES-256-CBC
// under the SHA-256 of an ECDH secret on P-256 and carries its own fresh
// public key and IV. Both sign the protected block with the sender's RSA key
// over SHA-256, and a receiver checks that signature, against the key of the
// certificate it was given, before anything is decrypted.
//
// Every operation answers false with the reason in the caller's error text.
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/asym_if.h"
#include "crypto/encryption_key.h"
#include "crypto/key_record.h"
#include "foundation/core/dlist.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "messages/xdr/shared_array.h"
#include "messages/xdr/xdr.h"
#include "pki/keyx/asym_link_request.h"
#include "pki/x509/certificate.h"

class VeskoOsslAes;

namespace Morvane {
class ECDH;
}

namespace Morvane::AsymLink {

// The plaintext a command protects.
class V3KeyrollPayload : public CEncodableItem {
  public:
    V3KeyrollPayload() = default;
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    uint32_t m_tx_session_id = 0;
    uint32_t m_peer_rx_session_id = 0;
    Dlist<V3TransportCmmd> m_commands;
};

// The copy-on-write byte array coding: a 4-byte length that must fit the
// bytes left, then the bytes.
[[nodiscard]] bool XdrByteArray(CXDR* xdr, SharedArray<uint8_t>* array);

class V3_Keyroll_Command_Base : public Request {
  public:
    explicit V3_Keyroll_Command_Base(MemberSet* channel) : m_channel(channel) {}

    int32_t GetType() const override { return kV3KeyrollCommand; }

    virtual bool Encrypt(AsymIf* asym, V3KeyrollPayload* payload, const Certificate* peer,
                         KeyRecord* own, string* error) = 0;
    virtual bool Decrypt(AsymIf* asym, V3KeyrollPayload* payload, const Certificate* peer,
                         KeyRecord* own, string* error) = 0;
    virtual bool Encrypt(AsymIf* sign, AsymIf* encrypt, V3KeyrollPayload* payload,
                         const Certificate* peer, KeyRecord* own, string* error);
    virtual bool Decrypt(AsymIf* private_if, AsymIf* public_if, V3KeyrollPayload* payload,
                         const Certificate* peer, KeyRecord* own, string* error);

    // Signs length bytes of block into the command's signature.
    bool CommandSign(AsymIf* asym, KeyRecord* own, const uint8_t* block, uint32_t length,
                     string* error);
    // Checks the signature over the whole block; *expected 0 becomes the
    // verifying key's size in bytes.
    bool CommandVerify(AsymIf* asym, const Certificate* peer, uint32_t* expected, string* error);

    const SharedArray<uint8_t>& GetBlock() const { return m_block; }
    SharedArray<uint8_t>& GetBlockForTest() { return m_block; }
    const SignatureRecord& GetSignature() const { return m_signature; }

  protected:
    // Reserved words: 0, and written as 0 whatever a peer sent.
    uint32_t m_reserved1 = 0;
    uint32_t m_reserved2 = 0;
    SharedArray<uint8_t> m_block;
    SignatureRecord m_signature;
    MemberSet* m_channel;
};

class V3_Keyroll_Command : public V3_Keyroll_Command_Base {
  public:
    explicit V3_Keyroll_Command(MemberSet* channel) : V3_Keyroll_Command_Base(channel) {}

    [[nodiscard]] bool XdrProc(CXDR* xdr) override;
    bool Encrypt(AsymIf* asym, V3KeyrollPayload* payload, const Certificate* peer, KeyRecord* own,
                 string* error) override;
    bool Decrypt(AsymIf* asym, V3KeyrollPayload* payload, const Certificate* peer, KeyRecord* own,
                 string* error) override;
    bool Encrypt(AsymIf* sign, AsymIf* encrypt, V3KeyrollPayload* payload, const Certificate* peer,
                 KeyRecord* own, string* error) override;
    bool Decrypt(AsymIf* private_if, AsymIf* public_if, V3KeyrollPayload* payload,
                 const Certificate* peer, KeyRecord* own, string* error) override;
};

class V3_Keyroll_Command_Wispen : public V3_Keyroll_Command_Base {
  public:
    static constexpr uint32_t kBlockSize = 256;
    static constexpr uint32_t kIvLength = 16;

    V3_Keyroll_Command_Wispen(VeskoOsslAes* aes, MemberSet* channel, ECDH* ecdh);
    ~V3_Keyroll_Command_Wispen() override;

    [[nodiscard]] bool XdrProc(CXDR* xdr) override;
    bool Encrypt(AsymIf* asym, V3KeyrollPayload* payload, const Certificate* peer, KeyRecord* own,
                 string* error) override;
    // The signature is checked against the certificate's key in an interface
    // of its own, so the own key pair of asym is never replaced.
    bool Decrypt(AsymIf* asym, V3KeyrollPayload* payload, const Certificate* peer, KeyRecord* own,
                 string* error) override;
    using V3_Keyroll_Command_Base::Encrypt;
    // Verifies through the public-key interface, as the RSA variant does.
    bool Decrypt(AsymIf* private_if, AsymIf* public_if, V3KeyrollPayload* payload,
                 const Certificate* peer, KeyRecord* own, string* error) override;

    const EncryptionKey& GetPublicKey() const { return m_public_key; }
    const uint8_t* GetIv() const { return m_iv; }

  private:
    bool EncryptSteps(AsymIf* asym, V3KeyrollPayload* payload, const Certificate* peer,
                      KeyRecord* own, string* error);
    bool DecryptWith(AsymIf* private_if, AsymIf* verify_if, V3KeyrollPayload* payload,
                     const Certificate* peer, KeyRecord* own, string* error);
    // The AES key from the SHA-256 of the secret the ECDH object holds.
    bool DeriveAesKey(string* error);

    uint8_t m_digest[32] = {};
    uint8_t m_iv[kIvLength] = {};
    EncryptionKey m_public_key;
    VeskoOsslAes* m_aes;
    ECDH* m_ecdh;
    SAESeKey m_aes_key;
    uint32_t m_expected_length = 0;
};

inline constexpr const char kKeyrollWispenCreated[] =
    "CreateKeyRollCommandObject(): KeyrollCommand for Wispen Module created\n";
inline constexpr const char kKeyrollRsaCreated[] =
    "CreateKeyRollCommandObject(): KeyrollCommand for RSA created\n";

std::unique_ptr<V3_Keyroll_Command_Base> CreateRsaKeyRollCommandObject(MemberSet* channel);
// The EC variant when the peer certificate holds an EC key, else the RSA one.
std::unique_ptr<V3_Keyroll_Command_Base> CreateKeyRollCommandObject(const Certificate& peer,
                                                                    VeskoOsslAes* aes,
                                                                    MemberSet* channel, ECDH* ecdh);

}  // namespace Morvane::AsymLink
