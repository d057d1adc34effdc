/*
 * Translates between algorithm ids, cipher and mode names, and engines. The two name functions
 * share one table through Find, while SymAlgorithmOfEngine goes the other way with its own
 * comparisons, so a new algorithm has to be added in both places.
 */
#include "pki/rsa/sym_algorithm.h"

#include <cstring>

#include "crypto/vesko.h"

namespace Morvane {

namespace {

struct SymAlgorithm {
    int32_t id;
    const char* cipher;
    const char* mode;
};

constexpr SymAlgorithm kAlgorithms[] = {
    {kSym3DesCbc, "3DES", "CBC"},
    {kSymAesCbc, "AES", "CBC"},
    {kSymAesCfb, "AES", "CFB"},
    {kSymAesCtr, "AES", "CTR"},
};

// The result points into the constant table, so it stays valid and is not freed; null means an
// unknown id.
const SymAlgorithm* Find(int32_t id) {
    for (const SymAlgorithm& algorithm : kAlgorithms)
        if (algorithm.id == id) return &algorithm;
    return nullptr;
}

}  // namespace

string SymCipherName(int32_t id) {
    const SymAlgorithm* algorithm = Find(id);
    return string(algorithm ? algorithm->cipher : "error");
}

string SymModeName(int32_t id) {
    const SymAlgorithm* algorithm = Find(id);
    return string(algorithm ? algorithm->mode : "error");
}

int32_t SymAlgorithmOfEngine(const VeskoInterface* engine) {
    if (!engine) return -1;
    const char* cipher = engine->GetAlgorithmName();
    const int mode = engine->GetCipherMode();
    if (std::strcmp(cipher, "AES") == 0) {
        if (mode == VeskoInterface::kCbc) return kSymAesCbc;
        if (mode == VeskoInterface::kCfb) return kSymAesCfb;
        if (mode == VeskoInterface::kCtr) return kSymAesCtr;
        // An AES engine in another mode has no id.
        return -1;
    }
    if (std::strcmp(cipher, "3DES") == 0 && mode == VeskoInterface::kCbc) return kSym3DesCbc;
    return -1;
}

}  // namespace Morvane
