// Arbitrary bytes into the link key-exchange requests. The first byte picks
// the case: 0-10 decode one request class (1001 to 1011), 11 and 12 decode
// either key-roll variant and code it back, 13 decodes an RSA command and
// decrypts it once its block is signed by the sender's key (so the random
// block reaches the decryption), 14 takes an IV and a block for an EC
// command with a valid point and decrypts it the same way, 15 takes a
// payload that is wrapped for the receiver and read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/pkey_signature.h"
#include "crypto/vesko.h"
#include "foundation/testing/test_support.h"
#include "pki/keyx/asym_link_request.h"
#include "pki/keyx/v3_keyroll_command.h"
#include "pki/rsa/ecdh.h"
#include "pki/rsa/rsa_if.h"
#include "pki/testing/test_ca.h"

namespace {

using namespace Morvane;
using namespace Morvane::AsymLink;
using Morvane::Testing::TestKey;
using Morvane::Testing::TestKeyKind;

// The two ends of an exchange: A sends and signs, B receives and decrypts. Each certificate is
// issued for the same key slot as its pair, 2 for A and 3 for B, so signatures and wrapped blocks
// match.
struct Keys {
    Keys() {
        Testing::TestCa ca;
        a_cert.SetX509(ca.IssueLeaf({.common_name = "DID_1", .key_slot = 2}).get());
        b_cert.SetX509(ca.IssueLeaf({.common_name = "DID_2", .key_slot = 3}).get());
        EVP_PKEY* a = TestKey(TestKeyKind::kRsa2048, 2);
        EVP_PKEY* b = TestKey(TestKeyKind::kRsa2048, 3);
        // Gives each pair a reference of its own to adopt, apart from the one behind TestKey.
        EVP_PKEY_up_ref(a);
        EVP_PKEY_up_ref(b);
        a_pair.AdoptKey(a);
        b_pair.AdoptKey(b);
        b_own.LoadFromRsaKey("b", b);
        string error;
        ecdh.GenerateKey(&error);
        // Serves only to produce a valid peer point. Its private half is dropped at the end of the
        // constructor.
        ECDH other;
        other.GenerateKey(&error);
        point.Copy(other.GetCompressedPublicKey());
    }
    Certificate a_cert;
    Certificate b_cert;
    RsaIf a_pair;
    RsaIf b_pair;
    KeyRecord b_own;
    VeskoOsslAes aes;
    ECDH ecdh;
    EncryptionKey point;
};

// Built once before the first input and then shared by every input of the run.
Keys* g_keys = nullptr;

// Appends the value high byte first, as the decoder reads it: 256 becomes 00 00 01 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

void DecodeClass(int index, const uint8_t* data, uint32_t length) {
    if (index <= 8) {
        // Index 0 to 8 gives 1001 to 1009, the ids CreateRequest knows, so the result needs no
        // null check.
        auto request = CreateRequest(1001 + index);
        if (request->Decode(data, length)) {
            // Encode returns 0 when a request needs more than this, which is as good an outcome
            // here as success.
            uint8_t out[4096];
            (void)request->Encode(out, sizeof(out));
        }
        return;
    }
    if (index == 9) {
        V3_Solicitation s;
        if (s.Decode(data, length)) {
            (void)FormatLinkEncState(s);
            (void)s.GetRxCertSubjectIdent();
        }
        return;
    }
    V3_Certificate_Presentation p;
    (void)p.Decode(data, length);
    (void)p.GetError();
}

void SignAndDecrypt(V3_Keyroll_Command_Base& command, bool two_interfaces) {
    SharedArray<uint8_t>& block = command.GetBlockForTest();
    string error;
    // An empty block has no element 0 to point at, so it skips signing and goes to Decrypt as it
    // is.
    if (block.Size() != 0 &&
        !command.CommandSign(&g_keys->a_pair, nullptr, &block.AtMutable(0), block.Size(), &error))
        return;
    RsaIf verifier;
    V3KeyrollPayload payload;
    // Both Decrypt overloads are covered: one takes a separate interface for the sender's side,
    // the other works with B's pair alone.
    if (two_interfaces)
        (void)command.Decrypt(&g_keys->b_pair, &verifier, &payload, &g_keys->a_cert, &g_keys->b_own,
                              &error);
    else
        (void)command.Decrypt(&g_keys->b_pair, &payload, &g_keys->a_cert, &g_keys->b_own, &error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    g_keys = new Keys();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    // The low four bits pick the case, and bit 0x10 picks the Decrypt overload in cases 13 and 14.
    // A first byte of 0x1D means case 13 with two interfaces.
    const int mode = data[0] & 0x0F;
    const uint8_t* body = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    if (mode <= 10) {
        DecodeClass(mode, body, length);
        return 0;
    }
    if (mode == 11 || mode == 12 || mode == 13) {
        std::unique_ptr<V3_Keyroll_Command_Base> command;
        // Case 12 takes the EC variant. Cases 11 and 13 share the RSA one and differ only in what
        // follows the decode.
        if (mode == 12)
            command =
                std::make_unique<V3_Keyroll_Command_Wispen>(&g_keys->aes, nullptr, &g_keys->ecdh);
        else
            command = std::make_unique<V3_Keyroll_Command>(nullptr);
        if (!command->Decode(body, length)) return 0;
        if (mode == 13) {
            SignAndDecrypt(*command, (data[0] & 0x10) != 0);
        } else {
            uint8_t out[4096];
            (void)command->Encode(out, sizeof(out));
        }
        return 0;
    }
    if (mode == 14) {
        // The first 16 bytes are the IV and the rest is the block, so a 100-byte body gives a
        // block of 84 and a 16-byte body an empty one.
        if (length < 16) return 0;
        std::vector<uint8_t> wire;
        Put32(wire, 0);
        Put32(wire, 0);
        Put32(wire, length - 16);
        wire.insert(wire.end(), body + 16, body + length);
        Put32(wire, g_keys->point.GetLength());
        wire.insert(wire.end(), g_keys->point.GetData(),
                    g_keys->point.GetData() + g_keys->point.GetLength());
        // The IV leads the input but follows the point on the wire.
        wire.insert(wire.end(), body, body + 16);
        Put32(wire, 0);
        Put32(wire, 0);
        V3_Keyroll_Command_Wispen command(&g_keys->aes, nullptr, &g_keys->ecdh);
        if (!command.Decode(wire.data(), static_cast<uint32_t>(wire.size()))) return 0;
        SignAndDecrypt(command, (data[0] & 0x10) != 0);
        return 0;
    }
    // A payload of the fuzzer's bytes wrapped for B, signed by A, read by B.
    if (length > 245) return 0;
    RsaIf wrap;
    string error;
    // Loads only B's public key, taken from the certificate. Reading the block back needs the
    // private key in b_pair.
    if (!ApplyCertificatetoAsymIf(&wrap, g_keys->b_cert.GetX509(), &error)) return 0;
    uint8_t block[256];
    // A 2048-bit key yields a 256-byte block, so any other result is a failed encryption and ends
    // this input.
    if (wrap.PublicEncrypt(static_cast<int32_t>(length), body, block) != 256) return 0;
    std::vector<uint8_t> wire;
    Put32(wire, 256);
    wire.insert(wire.end(), block, block + 256);
    Put32(wire, 0);
    Put32(wire, 0);
    Put32(wire, 0);
    Put32(wire, 0);
    V3_Keyroll_Command command(nullptr);
    // Decoding comes first because SignAndDecrypt signs the block that the command holds, not the
    // wire bytes.
    if (!command.Decode(wire.data(), static_cast<uint32_t>(wire.size()))) return 0;
    SignAndDecrypt(command, true);
    return 0;
}
