// The link-encryption layer enciphering a packet on its way down and
// deciphering one on its way up, in place, beside the library's
// EVP_EncryptUpdate and EVP_DecryptUpdate over the same bytes with the same
// key on a context made once: what the layer's header, IV and size check
// cost over the bare cipher. Four algorithms (3DES-CBC, AES-256-CBC, CFB and
// CTR) at 64, 512 and 1400 bytes.
//
// Ours reuses one buffer: each round puts its offset and length back (the
// bytes stay as the last round left them, as the peer's do) and, going up,
// the header of a packet the layer made. The lower layer answers the size
// check and keeps nothing. The peer encrypts the padded length ours does, so
// both cover the same blocks; it sets no IV per packet, where ours derives
// one (a block cipher call in CBC and CFB) and re-arms its context.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/keyroll_mgr.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/enc_layer.h"

namespace {

using namespace Morvane;

constexpr uint32_t kHeadroom = 128;

// Takes every buffer and hands it straight back to the benchmark.
class Loop : public Protocol {
  public:
    Loop() : Protocol("bench loop") {}
    bool PushDown(MssgBuf*) override { return true; }
    bool PushUp(MssgBuf*) override { return true; }
    bool CanPushDown(MssgBuf*) override { return true; }
};

struct Layers {
    explicit Layers(int algorithm) {
        Options options;
        options.SetValue("ENC", "enc_layer_enabled", "1");
        for (EncLayer* layer : {&tx, &rx}) {
            layer->SetLower(&loop);
            layer->SetUpper(&loop);
            (void)layer->Reload(options.FindGroup("ENC"));
            (void)layer->UpdateEncryption(algorithm);
        }
        (void)tx.GenerateTx();
        KeyRollCommandMssg command;
        Morvane::string error;
        (void)tx.GetTxKeyRoll()->FillCommand(&command, 3, &error);
        (void)rx.ApplyRx(command);
    }
    Loop loop;
    EncLayer tx;
    EncLayer rx;
};

const EVP_CIPHER* CipherOf(int algorithm) {
    switch (algorithm) {
        case 500:
            return EVP_des_ede3_cbc();
        case 507:
            return EVP_aes_256_cbc();
        case 508:
            return EVP_aes_256_cfb128();
        default:
            return EVP_aes_256_ctr();
    }
}

void OursDown(benchmark::State& state) {
    const int algorithm = static_cast<int>(state.range(0));
    const uint32_t length = static_cast<uint32_t>(state.range(1));
    Layers layers(algorithm);
    MssgBuf* buffer = Testing::BufferOf(std::vector<uint8_t>(length, 0x5A), kHeadroom, "bench");
    for (auto _ : state) {
        buffer->m_headroom = kHeadroom;
        buffer->m_length = length;
        if (!layers.tx.PushDown(buffer)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(buffer->Data());
    }
    MssgBuf::Release(buffer, "bench");
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}

void OursUp(benchmark::State& state) {
    const int algorithm = static_cast<int>(state.range(0));
    const uint32_t length = static_cast<uint32_t>(state.range(1));
    Layers layers(algorithm);
    MssgBuf* buffer = Testing::BufferOf(std::vector<uint8_t>(length, 0x5A), kHeadroom, "bench");
    (void)layers.tx.PushDown(buffer);
    const uint32_t headroom = buffer->m_headroom;
    const uint32_t grown = buffer->m_length;
    const uint32_t header = layers.tx.GetEngine()->GetHeaderLength();
    uint8_t saved[5];
    std::memcpy(saved, buffer->Data(), header);
    for (auto _ : state) {
        buffer->m_headroom = headroom;
        buffer->m_length = grown;
        std::memcpy(buffer->Data(), saved, header);
        if (!layers.rx.PushUp(buffer)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(buffer->Data());
    }
    MssgBuf::Release(buffer, "bench");
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}

void Evp(benchmark::State& state, bool encrypt) {
    const int algorithm = static_cast<int>(state.range(0));
    const uint32_t length = static_cast<uint32_t>(state.range(1));
    const EVP_CIPHER* cipher = CipherOf(algorithm);
    const uint32_t block = static_cast<uint32_t>(EVP_CIPHER_get_block_size(cipher));
    const uint32_t padded = (length + block - 1) / block * block;
    std::vector<uint8_t> key(EVP_CIPHER_get_key_length(cipher), 0x11);
    std::vector<uint8_t> iv(16, 0x22);
    std::vector<uint8_t> data(padded, 0x5A);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int out = 0;
    for (auto _ : state) {
        if (encrypt)
            EVP_EncryptUpdate(ctx, data.data(), &out, data.data(), static_cast<int>(padded));
        else
            EVP_DecryptUpdate(ctx, data.data(), &out, data.data(), static_cast<int>(padded));
        benchmark::DoNotOptimize(data.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}

void EvpDown(benchmark::State& state) { Evp(state, true); }
void EvpUp(benchmark::State& state) { Evp(state, false); }

void Register() {
    for (int64_t algorithm : {500, 507, 508, 509}) {
        for (int64_t length : {64, 512, 1400}) {
            const std::string what = std::to_string(algorithm) + "/" + std::to_string(length);
            for (auto* b : {benchmark::RegisterBenchmark(("ours/Down" + what).c_str(), OursDown),
                            benchmark::RegisterBenchmark(("evp/Down" + what).c_str(), EvpDown),
                            benchmark::RegisterBenchmark(("ours/Up" + what).c_str(), OursUp),
                            benchmark::RegisterBenchmark(("evp/Up" + what).c_str(), EvpUp)})
                b->Args({algorithm, length})->MinTime(0.05)->Repetitions(3);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Testing::SilenceTraces();
    Register();
    return Testing::RunComparison(argc, argv);
}
