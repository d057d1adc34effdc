// Decoding a certificate's DER out of a message stream through Certificate's
// XDR adaptor (the library's BIO reader pulling from CXDR) beside the
// library's d2i_X509 over the same bytes in memory; RSA 2048 leaf, SHA-512.
#include <benchmark/benchmark.h>
#include <openssl/x509.h>

#include <vector>

#include "pki/testing/test_ca.h"
#include "pki/x509/certificate.h"

namespace {

const std::vector<uint8_t>& LeafDer() {
    static const std::vector<uint8_t>* der = [] {
        Morvane::Testing::TestCa ca;
        auto leaf = ca.IssueLeaf({});
        return new std::vector<uint8_t>(Morvane::Testing::ToDer(leaf.get()));
    }();
    return *der;
}

void BM_CertificateXdrDecode(benchmark::State& state) {
    const std::vector<uint8_t>& der = LeafDer();
    Morvane::Certificate cert;
    for (auto _ : state) {
        CXDR in(CXDR::kDecode, static_cast<const void*>(der.data()),
                static_cast<uint32_t>(der.size()));
        if (!cert.XdrProc(&in)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(cert.GetX509());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(der.size()));
}
BENCHMARK(BM_CertificateXdrDecode);

void BM_D2iX509(benchmark::State& state) {
    const std::vector<uint8_t>& der = LeafDer();
    for (auto _ : state) {
        const unsigned char* at = der.data();
        X509* x509 = d2i_X509(nullptr, &at, static_cast<long>(der.size()));
        if (!x509) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(x509);
        X509_free(x509);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(der.size()));
}
BENCHMARK(BM_D2iX509);

}  // namespace
