// One RSA key-roll command (a payload of two transports with a 32-byte key
// each) sent and received, beside the same library calls made directly.
// Ours: V3_Keyroll_Command encrypts the coded payload for the peer's key,
// signs the block, is encoded, decoded, verified and decrypted back into a
// payload, through RsaIf on both ends (keys loaded once, as a session
// controller holds them). Peer: the pre-coded payload bytes wrapped with
// EVP_PKEY_encrypt, the SHA-256 of the block signed with EVP_PKEY_sign
// (PKCS #1 type 1, no digest prefix, as ours), checked with
// EVP_PKEY_verify_recover and unwrapped with EVP_PKEY_decrypt.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/pkey_signature.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "pki/keyx/v3_keyroll_command.h"
#include "pki/rsa/rsa_if.h"
#include "pki/testing/test_ca.h"

namespace {

using namespace Morvane;
using namespace Morvane::AsymLink;
using Morvane::Testing::TestKey;
using Morvane::Testing::TestKeyKind;

// Raises the count because RsaIf::AdoptKey takes over one reference, even when it refuses the key.
// Evp asks TestKey for the same two slots again, so the caller's own reference has to outlast the
// interfaces in Ours.
EVP_PKEY* Shared(EVP_PKEY* key) {
    EVP_PKEY_up_ref(key);
    return key;
}

// Both benchmarks fill their payload here, so the two sides carry the same bytes. The keys differ
// by transport: 32 bytes of 0x40 for transport 0 and 32 bytes of 0x41 for transport 1.
void Fill(V3KeyrollPayload& payload) {
    payload.m_tx_session_id = 7;
    payload.m_peer_rx_session_id = 9;
    for (int transport = 0; transport < 2; ++transport) {
        auto* node = new Dlist<V3TransportCmmd>::Node();
        node->m_value.m_transport = transport;
        node->m_value.m_algorithm = 507;
        KeyRollCommandMssg& c = node->m_value.m_command;
        c.m_activeIndex = 0;
        c.m_count = 1;
        c.m_entries[0].m_valid = true;
        uint8_t key[32];
        memset(key, 0x40 + transport, sizeof(key));
        c.m_entries[0].m_key.SetBytes(key, sizeof(key));
        payload.m_commands.PushBack(node);
    }
}

// Side a sends and side b receives. The setup stays outside the timed loop. The certificates are
// issued for key slots 2 and 3, the slots the private pairs come from, because b can only decrypt
// what was encrypted for the public half of its own pair.
void Ours(benchmark::State& state) {
    Testing::TestCa ca;
    Certificate a_cert(ca.IssueLeaf({.key_slot = 2}).get());
    Certificate b_cert(ca.IssueLeaf({.key_slot = 3}).get());
    RsaIf a_pair, b_pair, a_peer, b_peer;
    a_pair.AdoptKey(Shared(TestKey(TestKeyKind::kRsa2048, 2)));
    b_pair.AdoptKey(Shared(TestKey(TestKeyKind::kRsa2048, 3)));
    string error;
    // The certificates are crossed: a_peer holds b's public key for encrypting, and b_peer holds
    // a's public key for checking the signature.
    ApplyCertificatetoAsymIf(&a_peer, b_cert.GetX509(), &error);
    ApplyCertificatetoAsymIf(&b_peer, a_cert.GetX509(), &error);
    V3KeyrollPayload payload;
    Fill(payload);
    uint8_t wire[2048];
    for (auto _ : state) {
        // The commands and the read payload are built anew in each pass, so nothing decoded
        // earlier can stand in for work that should be timed.
        V3_Keyroll_Command sent(nullptr);
        if (!sent.Encrypt(&a_pair, &a_peer, &payload, nullptr, nullptr, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        const uint32_t n = sent.Encode(wire, sizeof(wire));
        V3_Keyroll_Command got(nullptr);
        V3KeyrollPayload read;
        // Decode is given the encoding from its fifth byte on, with the length cut by the same 4
        // bytes: an encoding of 300 bytes is passed as 296.
        if (got.Decode(wire + 4, n - 4) == 0 ||
            !got.Decrypt(&b_pair, &b_peer, &read, nullptr, nullptr, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(read.m_commands.Count());
    }
}

void Evp(benchmark::State& state) {
    EVP_PKEY* a = TestKey(TestKeyKind::kRsa2048, 2);
    EVP_PKEY* b = TestKey(TestKeyKind::kRsa2048, 3);
    V3KeyrollPayload payload;
    Fill(payload);
    uint8_t coded[256];
    uint32_t coded_length = sizeof(coded);
    // coded_length goes in as the capacity and comes back as the coded size. One PKCS #1 block
    // under a 2048-bit key takes at most 256 - 11 = 245 bytes, so the coded payload has to fit in
    // that.
    if (!payload.Encode(coded, &coded_length)) state.SkipWithError("payload");
    uint8_t block[256], signature[256], digest[32], recovered[256], plain[256];
    for (auto _ : state) {
        // Each length is set again in every pass, because the library reads it as the buffer's
        // capacity and overwrites it with the size written.
        size_t block_length = sizeof(block);
        EVP_PKEY_CTX* enc = EVP_PKEY_CTX_new(b, nullptr);
        EVP_PKEY_encrypt_init(enc);
        EVP_PKEY_CTX_set_rsa_padding(enc, RSA_PKCS1_PADDING);
        EVP_PKEY_encrypt(enc, block, &block_length, coded, coded_length);
        EVP_PKEY_CTX_free(enc);
        SHA256(block, block_length, digest);
        size_t signature_length = sizeof(signature);
        EVP_PKEY_CTX* sign = EVP_PKEY_CTX_new(a, nullptr);
        EVP_PKEY_sign_init(sign);
        // No signature digest is set on the context, so the library pads the 32 bytes as they are.
        EVP_PKEY_CTX_set_rsa_padding(sign, RSA_PKCS1_PADDING);
        EVP_PKEY_sign(sign, signature, &signature_length, digest, sizeof(digest));
        EVP_PKEY_CTX_free(sign);

        // The receiver has to hash the block it got, so this second digest belongs to the measured
        // work although its result equals the first.
        SHA256(block, block_length, digest);
        size_t recovered_length = sizeof(recovered);
        EVP_PKEY_CTX* verify = EVP_PKEY_CTX_new(a, nullptr);
        EVP_PKEY_verify_recover_init(verify);
        EVP_PKEY_CTX_set_rsa_padding(verify, RSA_PKCS1_PADDING);
        EVP_PKEY_verify_recover(verify, recovered, &recovered_length, signature, signature_length);
        EVP_PKEY_CTX_free(verify);
        // The length is compared first, so a shorter recovered value cannot match through bytes
        // left over from an earlier pass.
        if (recovered_length != 32 || memcmp(recovered, digest, 32) != 0) {
            state.SkipWithError("verify");
            break;
        }
        size_t plain_length = sizeof(plain);
        EVP_PKEY_CTX* dec = EVP_PKEY_CTX_new(b, nullptr);
        EVP_PKEY_decrypt_init(dec);
        EVP_PKEY_CTX_set_rsa_padding(dec, RSA_PKCS1_PADDING);
        EVP_PKEY_decrypt(dec, plain, &plain_length, block, block_length);
        EVP_PKEY_CTX_free(dec);
        benchmark::DoNotOptimize(plain_length);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Testing::SilenceTraces();
    // Both sides get the same minimum time and the same five repetitions, so their figures rest on
    // equal terms.
    benchmark::RegisterBenchmark("ours/KeyrollRsa2048", Ours)->MinTime(0.5)->Repetitions(5);
    benchmark::RegisterBenchmark("evp/KeyrollRsa2048", Evp)->MinTime(0.5)->Repetitions(5);
    return Testing::RunComparison(argc, argv);
}
