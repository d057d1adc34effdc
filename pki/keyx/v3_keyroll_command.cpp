/*
 * Builds and opens signed key-roll commands, which carry a payload of session ids and transport
 * commands inside an encrypted block. Encrypting codes the payload, encrypts it and then signs the
 * cipher text; decrypting checks block length and signature first and only then decrypts and
 * decodes. One kind of command encrypts the payload directly with the peer's public key, the other
 * with an AES key derived from an ECDH shared secret. The factory at the end picks between them by
 * the peer's certificate. Block, signature, IV and public key live in the command object, so
 * Encrypt must have succeeded before XdrProc encodes it, and XdrProc must have decoded it before
 * Decrypt.
 */
#include "pki/keyx/v3_keyroll_command.h"

#include <cstring>
#include <vector>

#include "crypto/digest.h"
#include "crypto/pkey_signature.h"
#include "crypto/random.h"
#include "crypto/vesko.h"
#include "pki/rsa/ecdh.h"
#include "pki/rsa/rsa_if.h"

namespace Morvane::AsymLink {

namespace {

// Accepts a null error, so the code above it can pass the pointer on without a check.
void SetError(string* error, const string& text) {
    if (error) *error = text;
}

uint8_t* BlockData(SharedArray<uint8_t>& block) { return &block.AtMutable(0); }

// Sizes the block to n bytes, all zero, of the command's own.
bool SizeBlock(SharedArray<uint8_t>& block, uint32_t n) {
    // Unshare gives the block storage of its own before anything is written; otherwise the zeros
    // would also reach other holders of the same array.
    if (!block.Resize(n) || !block.Unshare()) return false;
    // Element 0 does not exist in an empty block, so BlockData must not be called for n = 0.
    if (n) memset(BlockData(block), 0, n);
    return true;
}

// Codes the payload at the start of n bytes.
bool CodePayload(V3KeyrollPayload* payload, uint8_t* data, uint32_t n) {
    CXDR xdr(CXDR::kEncode, static_cast<void*>(data), n);
    return payload->XdrProc(&xdr);
}

bool DecodePayload(V3KeyrollPayload* payload, const uint8_t* data, uint32_t n) {
    CXDR xdr(CXDR::kDecode, static_cast<const void*>(data), n);
    return payload->XdrProc(&xdr);
}

}  // namespace

// Serves both directions, and the order of the && chain is the order on the wire. The closing flag
// goes out as false and is read into a local that is then dropped, but it must be present for a
// decoding to succeed.
bool V3KeyrollPayload::XdrProc(CXDR* xdr) {
    bool reserved = false;
    return xdr->XdrUInt(&m_tx_session_id) && xdr->XdrUInt(&m_peer_rx_session_id) &&
           XdrV3TransportList(xdr, &m_commands) && xdr->XdrBool(&reserved);
}

bool XdrByteArray(CXDR* xdr, SharedArray<uint8_t>* array) {
    uint32_t length = array->Size();
    if (!xdr->XdrUInt(&length)) return false;
    if (xdr->IsDecoding()) {
        // Tested before Resize, so a length of four billion with ten bytes left fails without an
        // allocation of that size.
        if (length > xdr->GetRemaining()) return false;
        if (!array->Resize(length) || !array->Unshare()) return false;
        // For length 0 the address of element 0 must not be formed, so an empty array ends here,
        // as it does on the encoding side.
        return length == 0 || xdr->GetBytes(&array->AtMutable(0), length);
    }
    if (length == 0) return true;
    return xdr->PutBytes(&array->At(0), length);
}

// Drops the second interface and forwards to the five-argument form, so a class that needs just
// one interface has only that form to implement.
bool V3_Keyroll_Command_Base::Encrypt(AsymIf* sign, AsymIf*, V3KeyrollPayload* payload,
                                      const Certificate* peer, KeyRecord* own, string* error) {
    return Encrypt(sign, payload, peer, own, error);
}

bool V3_Keyroll_Command_Base::Decrypt(AsymIf* private_if, AsymIf*, V3KeyrollPayload* payload,
                                      const Certificate* peer, KeyRecord* own, string* error) {
    return Decrypt(private_if, payload, peer, own, error);
}

bool V3_Keyroll_Command_Base::CommandSign(AsymIf* asym, KeyRecord* own, const uint8_t* block,
                                          uint32_t length, string* error) {
    if (asym == nullptr || block == nullptr) {
        SetError(error, "AsymSign() NULL arguments");
        return false;
    }
    // Loads the private key into asym and leaves it there, replacing the key it held. Without own,
    // asym must already hold a full key pair.
    if (own && !own->ApplyToAsymIf(asym)) {
        SetError(error, string::Format("Failed to apply private key to asym: %s",
                                       own->GetError().c_str()));
        return false;
    }
    const int32_t state = asym->GetKeyState();
    if (state != AsymIf::kKeyPair) {
        SetError(error,
                 string::Format("Private key required for signing, asymif status: %d", state));
        return false;
    }
    if (!PkeySignSha256(&m_signature, block, length, asym)) {
        SetError(error, string::Format("Failed to sign: %s", m_signature.GetError().c_str()));
        return false;
    }
    return true;
}

// Checks length and signature of m_block as received, so it must run before the block is
// decrypted. The peer's key is loaded into asym and stays there; with a null peer the key already
// present is used. expected is read and written: a 0 on entry is replaced by the key size, for
// example 256 for a 2048-bit RSA key, and the block must have exactly that length.
bool V3_Keyroll_Command_Base::CommandVerify(AsymIf* asym, const Certificate* peer,
                                            uint32_t* expected, string* error) {
    if (asym == nullptr) {
        SetError(error, "AsymVerify(): asym_if is NULL");
        return false;
    }
    if (peer) {
        string reason;
        if (!ApplyCertificatetoAsymIf(asym, peer->GetX509(), &reason)) {
            SetError(error, string::Format("Failed to apply certificate public key to asymif: %s",
                                           reason.c_str()));
            return false;
        }
    }
    // Has to follow the loading of the certificate, because KeySize answers for the key that asym
    // holds at this moment.
    if (*expected == 0) {
        const int32_t size = asym->KeySize();
        *expected = size > 0 ? static_cast<uint32_t>(size) : 0;
    }
    const uint32_t length = m_block.Size();
    if (length != *expected) {
        SetError(error, string::Format("Failed to verify signature: expected length %u obj, not %d",
                                       *expected, static_cast<int>(length)));
        return false;
    }
    if (!m_block.Unshare()) {
        SetError(error, "Failed to get buf, out of memory");
        return false;
    }
    if (!PkeyVerifySha256(&m_signature, length ? BlockData(m_block) : nullptr, length, asym)) {
        SetError(error,
                 string::Format("Failed to verify signature: %s", m_signature.GetError().c_str()));
        return false;
    }
    return true;
}

bool V3_Keyroll_Command::XdrProc(CXDR* xdr) {
    // The members are encoded through local copies, so a decoding leaves them unchanged and the
    // received values are dropped.
    uint32_t reserved1 = m_reserved1;
    uint32_t reserved2 = m_reserved2;
    return XdrByteArray(xdr, &m_block) && m_signature.XdrProc(xdr) && xdr->XdrUInt(&reserved1) &&
           xdr->XdrUInt(&reserved2);
}

bool V3_Keyroll_Command::Encrypt(AsymIf* asym, V3KeyrollPayload* payload, const Certificate* peer,
                                 KeyRecord* own, string* error) {
    // Forwards in the opposite direction from the base class: here the form with two interfaces
    // does the work, and a single interface fills both roles.
    return Encrypt(asym, asym, payload, peer, own, error);
}

bool V3_Keyroll_Command::Decrypt(AsymIf* asym, V3KeyrollPayload* payload, const Certificate* peer,
                                 KeyRecord* own, string* error) {
    return Decrypt(asym, asym, payload, peer, own, error);
}

bool V3_Keyroll_Command::Encrypt(AsymIf* sign, AsymIf* encrypt, V3KeyrollPayload* payload,
                                 const Certificate* peer, KeyRecord* own, string* error) {
    if (encrypt == nullptr || payload == nullptr) {
        SetError(error, string::Format("RSAEncrypt: %s is NULL", encrypt ? "payload" : "asym_if"));
        return false;
    }
    if (peer) {
        string reason;
        if (!ApplyCertificatetoAsymIf(encrypt, peer->GetX509(), &reason)) {
            SetError(error, string::Concat("Failed to apply certificate public key to asymif",
                                           reason.c_str()));
            return false;
        }
    }
    // The key size sets both the length of the block and the upper limit for the coded payload.
    const int32_t size = encrypt->KeySize();
    const uint32_t n = size > 0 ? static_cast<uint32_t>(size) : 0;
    if (!SizeBlock(m_block, n)) {
        SetError(error, "Failed to allocate memory for xdr");
        return false;
    }
    // The plaintext is coded beside the block: the block only ever holds
    // the cipher text.
    std::vector<uint8_t> plain(n ? n : 1, 0);
    CXDR xdr(CXDR::kEncode, static_cast<void*>(plain.data()), n);
    if (n == 0 || !payload->XdrProc(&xdr)) {
        SetError(error, string::Format("Failed to XDR payload into %u byte space", n));
        return false;
    }
    // Only the bytes that were coded are passed in, not the zeros behind them. The result must
    // fill the whole block: with a 256-byte key, anything but 256 counts as failure.
    const int32_t out = encrypt->PublicEncrypt(static_cast<int32_t>(xdr.GetPosition()),
                                               plain.data(), BlockData(m_block));
    memset(plain.data(), 0, plain.size());
    if (out != static_cast<int32_t>(n)) {
        SetError(error, string::Format("Failed to rsa encrypt payload: %s", encrypt->GetError()));
        return false;
    }
    // Signing comes last for two reasons: the signature covers the cipher text, and sign may be
    // the same object as encrypt, whose peer key is replaced when own is applied.
    return CommandSign(sign, own, BlockData(m_block), n, error);
}

bool V3_Keyroll_Command::Decrypt(AsymIf* private_if, AsymIf* public_if, V3KeyrollPayload* payload,
                                 const Certificate* peer, KeyRecord* own, string* error) {
    // Asks CommandVerify for the size of the verifying key. The block is as long as the key it was
    // encrypted for, so a command gets through only when the two sizes agree: 256 bytes verified
    // under a 512-byte key are refused.
    uint32_t expected = 0;
    if (!CommandVerify(public_if, peer, &expected, error)) return false;
    if (private_if == nullptr || payload == nullptr) {
        SetError(error, "invalid arguments");
        return false;
    }
    // Must follow the verification: when both interfaces are one object, it holds the peer's
    // public key until this call replaces it.
    if (own && !own->ApplyToAsymIf(private_if)) {
        SetError(error, string::Format("Failed to apply private key to asym: %s",
                                       own->GetError().c_str()));
        return false;
    }
    const int32_t state = private_if->GetKeyState();
    if (state != AsymIf::kKeyPair) {
        SetError(error,
                 string::Format("Private key required for decryption, asymif status: %d", state));
        return false;
    }
    const int32_t key_size = private_if->KeySize();
    std::vector<uint8_t> plain(key_size > 0 ? static_cast<size_t>(key_size) : 1, 0);
    // The length was checked against the verifying key, not this one. A 512-byte block that
    // verified is refused here if the private key has only 256 bytes, since plain could not hold
    // the result.
    if (m_block.Size() > plain.size()) {
        SetError(error, "Failed to rsa decrypt payload: block larger than the key");
        return false;
    }
    const int32_t n = private_if->PrivateDecrypt(static_cast<int32_t>(m_block.Size()),
                                                 BlockData(m_block), plain.data());
    if (n < 0) {
        SetError(error,
                 string::Format("Failed to rsa decrypt payload: %s", private_if->GetError()));
        return false;
    }
    // The result is kept in a variable so that the clear bytes are wiped whether or not the
    // decoding worked. On failure payload may be partly filled.
    const bool decoded = DecodePayload(payload, plain.data(), static_cast<uint32_t>(n));
    memset(plain.data(), 0, plain.size());
    if (!decoded) {
        SetError(error, "Failed to XDR decode payload");
        return false;
    }
    return true;
}

V3_Keyroll_Command_Wispen::V3_Keyroll_Command_Wispen(VeskoOsslAes* aes, MemberSet* channel,
                                                     ECDH* ecdh)
    : V3_Keyroll_Command_Base(channel), m_aes(aes), m_ecdh(ecdh) {
    // A constructor has no result to return, so a failed resize is only traced. Null for aes or
    // ecdh is accepted here too and reported by Encrypt or Decrypt.
    if (!m_aes_key.Resize(SAESeKey::kKeyLength)) TracePrintf("Could not reset AES key");
}

V3_Keyroll_Command_Wispen::~V3_Keyroll_Command_Wispen() { memset(m_digest, 0, sizeof(m_digest)); }

bool V3_Keyroll_Command_Wispen::XdrProc(CXDR* xdr) {
    uint32_t reserved1 = m_reserved1;
    uint32_t reserved2 = m_reserved2;
    return xdr->XdrUInt(&reserved1) && xdr->XdrUInt(&reserved2) && XdrByteArray(xdr, &m_block) &&
           m_public_key.XdrProc(xdr) && xdr->XdrBytes(m_iv, kIvLength) && m_signature.XdrProc(xdr);
}

// Hashes the shared secret with SHA-256 and uses the 32 bytes as AES key, so both ends get the
// same key from the same secret. Needs a non-null m_ecdh on which ComputeSharedSecret has just
// succeeded. The digest is wiped on success and on failure.
bool V3_Keyroll_Command_Wispen::DeriveAesKey(string* error) {
    const EncryptionKey& secret = m_ecdh->GetSharedSecret();
    const ByteRange range{secret.GetData(), secret.GetLength()};
    const bool made = Sha256OfBuffers(&range, 1, m_digest) &&
                      m_aes_key.SetData(m_digest, static_cast<uint32_t>(sizeof(m_digest)));
    memset(m_digest, 0, sizeof(m_digest));
    if (!made) SetError(error, "Could not create AES key from ECDH Shared Key");
    return made;
}

bool V3_Keyroll_Command_Wispen::Encrypt(AsymIf* asym, V3KeyrollPayload* payload,
                                        const Certificate* peer, KeyRecord* own, string* error) {
    if (EncryptSteps(asym, payload, peer, own, error)) return true;
    ChannelLevelPrintf(m_channel, 0, "%s: %s", "Encrypt", error ? error->c_str() : "");
    return false;
}

bool V3_Keyroll_Command_Wispen::EncryptSteps(AsymIf* asym, V3KeyrollPayload* payload,
                                             const Certificate* peer, KeyRecord* own,
                                             string* error) {
    if (m_ecdh == nullptr) {
        SetError(error, "ECDH is Null");
        return false;
    }
    string reason;
    // The order matters: the secret needs both the new key pair and the peer's key. With a null
    // peer, m_ecdh must already hold the peer's key.
    if (!m_ecdh->GenerateKey(&reason) ||
        (peer && !m_ecdh->SetPeerFromCertificate(peer->GetX509(), &reason)) ||
        !m_ecdh->ComputeSharedSecret(&reason)) {
        SetError(error, reason);
        return false;
    }
    // Travels with the command, because the receiver needs this public key to compute the same
    // secret.
    if (!m_public_key.Copy(m_ecdh->GetCompressedPublicKey())) {
        SetError(error, "Failed to copy Compressed public key");
        return false;
    }
    if (!DeriveAesKey(error)) return false;
    if (!RandomBytes(m_iv, kIvLength)) {
        SetError(error, "Could not create Random IV");
        return false;
    }

    if (!SizeBlock(m_block, kBlockSize)) {
        SetError(error, "Failed to allocate memory for xdr");
        return false;
    }
    ChannelLevelPrintf(m_channel, 5, "Buffer set to size %d\n", static_cast<int>(kBlockSize));
    if (payload == nullptr || m_aes == nullptr) {
        SetError(error, "invalid arguments");
        return false;
    }
    // Behind the payload the block stays zero: nothing of earlier memory
    // travels.
    if (!CodePayload(payload, BlockData(m_block), kBlockSize)) {
        // Coding may have stopped halfway with clear payload bytes in the block; sizing it again
        // zeroes them.
        SizeBlock(m_block, kBlockSize);
        SetError(error, string::Format("Failed to XDR payload into %u byte space", kBlockSize));
        return false;
    }
    // EncryptCBC takes the IV through a pointer it may write to, so it works on a copy: m_iv is
    // sent with the command and must stay the value that the encryption started from.
    uint8_t iv[kIvLength];
    memcpy(iv, m_iv, kIvLength);
    StaticEncryptionKey working_iv(iv, kIvLength);
    if (!m_aes->EncryptCBC(m_aes_key, &working_iv, BlockData(m_block), kBlockSize)) {
        SetError(error, "CBC Encryption Failed");
        return false;
    }
    return CommandSign(asym, own, BlockData(m_block), kBlockSize, error);
}

bool V3_Keyroll_Command_Wispen::Decrypt(AsymIf* asym, V3KeyrollPayload* payload,
                                        const Certificate* peer, KeyRecord* own, string* error) {
    // The peer's public key is loaded into this local interface, so the key in asym is not
    // replaced by the verification.
    RsaIf verifier;
    return DecryptWith(asym, &verifier, payload, peer, own, error);
}

bool V3_Keyroll_Command_Wispen::Decrypt(AsymIf* private_if, AsymIf* public_if,
                                        V3KeyrollPayload* payload, const Certificate* peer,
                                        KeyRecord* own, string* error) {
    return DecryptWith(private_if, public_if, payload, peer, own, error);
}

bool V3_Keyroll_Command_Wispen::DecryptWith(AsymIf* private_if, AsymIf* verify_if,
                                            V3KeyrollPayload* payload, const Certificate* peer,
                                            KeyRecord* own, string* error) {
    if (private_if == nullptr || verify_if == nullptr || payload == nullptr || m_aes == nullptr ||
        peer == nullptr || own == nullptr) {
        SetError(error, "invalid arguments");
        return false;
    }
    // A zero m_expected_length is replaced by the verifying key's size and keeps that value for
    // later calls on this object.
    if (!CommandVerify(verify_if, peer, &m_expected_length, error)) return false;
    if (m_ecdh == nullptr) {
        SetError(error, "No ECDH");
        return false;
    }
    string reason;
    // No key pair is generated on this path: m_ecdh must already hold the private key that belongs
    // to the public key the sender used.
    if (!m_ecdh->SetPeerFromCompressedKey(m_public_key, &reason) ||
        !m_ecdh->ComputeSharedSecret(&reason)) {
        SetError(error, reason);
        return false;
    }
    if (!DeriveAesKey(error)) return false;
    // AES-CBC needs whole blocks; a key of another size gives another length.
    const uint32_t length = m_block.Size();
    uint8_t iv[kIvLength];
    memcpy(iv, m_iv, kIvLength);
    StaticEncryptionKey working_iv(iv, kIvLength);
    // Decrypts in place, and a length such as 20 is refused before AES runs. Afterwards m_block
    // holds the clear payload, which the signature no longer matches, so one command object cannot
    // be decrypted twice.
    if (length == 0 || length % 16 != 0 ||
        !m_aes->DecryptCBC(m_aes_key, &working_iv, BlockData(m_block), length)) {
        SetError(error, "CBC Decryption Failed");
        return false;
    }
    // Decoding reads from the start and does not insist on using up the block, so the zeros behind
    // the payload do no harm.
    if (!DecodePayload(payload, BlockData(m_block), length)) {
        SetError(error, string::Format("Failed to XDR decode payload, into buffer size:%u",
                                       m_expected_length));
        return false;
    }
    return true;
}

std::unique_ptr<V3_Keyroll_Command_Base> CreateRsaKeyRollCommandObject(MemberSet* channel) {
    return std::make_unique<V3_Keyroll_Command>(channel);
}

std::unique_ptr<V3_Keyroll_Command_Base> CreateKeyRollCommandObject(const Certificate& peer,
                                                                    VeskoOsslAes* aes,
                                                                    MemberSet* channel,
                                                                    ECDH* ecdh) {
    // The certificate only decides the kind of command and is not kept, so Encrypt and Decrypt
    // have to be given the peer again. For a peer without an EC key, aes and ecdh go unused and
    // may be null.
    if (peer.HasEcKey()) {
        TraceLevelPrintf(5, "%s", kKeyrollWispenCreated);
        return std::make_unique<V3_Keyroll_Command_Wispen>(aes, channel, ecdh);
    }
    TraceLevelPrintf(5, "%s", kKeyrollRsaCreated);
    return CreateRsaKeyRollCommandObject(channel);
}

}  // namespace Morvane::AsymLink
