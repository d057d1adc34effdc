// The start-up self-test over a signed package (package list, manifest,
// signature file, each file mapped and checked against its RSA 2048 SHA-512
// signature) beside the crypto library checking the same files read plainly
// with EVP_DigestVerify, one signature of its own per file.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crypto/pkey_signature.h"
#include "crypto/rsa_numbers.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "pki/rsa/rsa_if.h"
#include "stack/selftest/startup_self_tests.h"

namespace {

using Morvane::Testing::Put;

// files counts only the payload files. The manifest is signed and checked as well, so 16x4KiB
// means 17 verifications in each pass.
struct Case {
    const char* name;
    int files;
    size_t size;
};
// Must have static storage: Register passes pointers to these elements, and the benchmarks read
// them after it has returned.
constexpr Case kCases[] = {{"16x4KiB", 16, 4096}, {"4x1MiB", 4, 1 << 20}};

// Builds the signed package on disk and keeps what both sides need. paths, board_paths and
// peer_signatures run in parallel: index i is the same file in each, with the manifest last.
struct Fixture {
    explicit Fixture(const Case& c) : root("selftest_bench") {
        key = GenerateRsaKey(2048, 65537);
        cert = X509_new();
        X509_set_version(cert, 2);
        // This points into cert, so adding an entry edits the certificate itself and the name is
        // not freed separately. Reusing it as issuer makes the certificate self-signed.
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Bench CA"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, key);
        // Signing comes after every field is set, since the signature covers them.
        X509_sign(cert, key, EVP_sha256());
        Morvane::string subject;
        CertificateSubjectLine(cert, &subject);

        Morvane::RsaIf rsa;
        // Adds a reference before the key is handed over, leaving the fixture's own one for the
        // destructor to drop.
        EVP_PKEY_up_ref(key);
        rsa.AdoptKey(key);
        std::string manifest = "<manifest>\n";
        std::vector<std::string> contents;
        for (int i = 0; i < c.files; ++i) {
            const std::string path = "/usr/lib/file" + std::to_string(i);
            // Byte at of file i is (at * 31 + i) mod 256, so file 1 starts 1, 32, 63. As i stays
            // below 256, two files of a case differ at every byte.
            std::string content(c.size, '\0');
            for (size_t at = 0; at < content.size(); ++at)
                content[at] = static_cast<char>((at * 31 + i) & 0xff);
            Put(root.Dir() + path, content);
            paths.push_back(root.Dir() + path);
            // Records and manifest name files without the temporary root; only the host-side reads
            // use the prefixed path.
            board_paths.push_back(path);
            contents.push_back(content);
            manifest += "<file><path>" + path + "</path></file>\n";
        }
        const std::string own = "/pkg/bench/startup_manifest.xml";
        // The manifest lists itself, and must be complete here because the same string is written
        // to disk and signed below.
        manifest += "<file><path>" + own + "</path></file>\n</manifest>\n";
        Put(root.Dir() + own, manifest);
        board_paths.push_back(own);
        contents.push_back(manifest);
        paths.push_back(root.Dir() + own);
        Put(root.Dir() + "/pkg/pkgList", "bench\n");
        Put(root.Dir() + "/proc/board_info/model_number", "104\n");

        std::string signatures;
        for (size_t i = 0; i < contents.size(); ++i) {
            Morvane::SignatureRecord record;
            // The range only points into contents, which is no longer changed at this stage.
            const ByteRange range{contents[i].data(), contents[i].size()};
            Morvane::PkeySignSha512V(&record, &range, 1, &rsa);
            record.m_name = board_paths[i].c_str();
            record.m_signer = subject;
            Morvane::string text;
            record.Format(&text);
            signatures += text.c_str();

            // A 2048-bit RSA signature takes 256 bytes. length goes in as the capacity and comes
            // back as the size written.
            std::vector<uint8_t> signature(256);
            size_t length = signature.size();
            EVP_MD_CTX* sign = EVP_MD_CTX_new();
            EVP_DigestSignInit(sign, nullptr, EVP_sha512(), nullptr, key);
            EVP_DigestSign(sign, signature.data(), &length,
                           reinterpret_cast<const uint8_t*>(contents[i].data()),
                           contents[i].size());
            EVP_MD_CTX_free(sign);
            signature.resize(length);
            peer_signatures.push_back(signature);
        }
        // Written once the loop has gathered a record for every file, the manifest included.
        Put(root.Dir() + "/pkg/bench/startup.signatures", signatures);
    }
    ~Fixture() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    Morvane::Testing::TempSysRoot root;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::vector<std::string> paths;  // on the host
    std::vector<std::string> board_paths;
    std::vector<std::vector<uint8_t>> peer_signatures;
};

// Borrowed from the running fixture. It is global because Certificate takes no argument through
// which a fixture could reach it.
X509* g_cert = nullptr;
X509* Certificate() {
    // Each caller gets a reference of its own, so releasing it leaves the fixture's certificate
    // alive.
    X509_up_ref(g_cert);
    return g_cert;
}

void Ours(benchmark::State& state, const Case* c) {
    // Key generation, signing and file writing happen before the loop and are not timed. The
    // library may call this function several times, each with a new key and package.
    Fixture fixture(*c);
    g_cert = fixture.cert;
    Morvane::SetCorporateCertSource({nullptr, &Certificate});
    Morvane::TraceWritableNull quiet;
    for (auto _ : state) {
        // A new state for each pass, so no entries carry over from the one before.
        Morvane::StartupSelfTestState test;
        if (!Morvane::RunStartupSelfTests(&test, &quiet)) state.SkipWithError(test.m_error.c_str());
    }
    // Cleared before fixture goes out of scope and frees the certificate g_cert points to.
    Morvane::SetCorporateCertSource({});
}

// Replaces the contents of bytes, reading up to 64 KiB at a time, so a 1 MiB file takes 16 full
// chunks. False means the file could not be opened.
bool ReadPlainly(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes->clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + got);
    std::fclose(file);
    return true;
}

void Peer(benchmark::State& state, const Case* c) {
    Fixture fixture(*c);
    // Declared outside the loop: clear() keeps the capacity, so later passes seldom allocate.
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        for (size_t i = 0; i < fixture.paths.size(); ++i) {
            EVP_MD_CTX* ctx = EVP_MD_CTX_new();
            const std::vector<uint8_t>& signature = fixture.peer_signatures[i];
            // Success is exactly 1; comparing with it catches both a mismatch (0) and negative
            // error codes. The || order stops at the first step that fails, and the context is
            // freed either way.
            if (!ReadPlainly(fixture.paths[i], &bytes) ||
                EVP_DigestVerifyInit(ctx, nullptr, EVP_sha512(), nullptr, fixture.key) != 1 ||
                EVP_DigestVerify(ctx, signature.data(), signature.size(), bytes.data(),
                                 bytes.size()) != 1) {
                state.SkipWithError("verify failed");
            }
            EVP_MD_CTX_free(ctx);
        }
    }
}

void Register() {
    // Iterates by reference, since a copy's address would dangle once the benchmarks run. Each
    // case gives a pair such as ours/4x1MiB and openssl/4x1MiB.
    for (const Case& c : kCases) {
        for (auto* b :
             {benchmark::RegisterBenchmark((std::string("ours/") + c.name).c_str(), Ours, &c),
              benchmark::RegisterBenchmark((std::string("openssl/") + c.name).c_str(), Peer, &c)})
            b->MinTime(0.2)->Repetitions(5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
