#include "rx/phy/phy_tables.h"

#include <cmath>

#include "dbenums/db_enum.h"

namespace Morvane {

float RolloffFromIndex(uint32_t index) {
    static const float kRolloffs[] = {0.35f, 0.25f, 0.20f, 0.15f};
    return index < 4 ? kRolloffs[index] : kRolloffs[2];
}

FecParams FecTypeParams(int32_t fec_type) {
    EFecType type = static_cast<EFecType>(fec_type);
    FecParams params;
    params.m_code_rate = GetFecTypeCodeRateValue(type);
    params.m_rate_index = GetFecTypeCodeRate(type);
    params.m_rate_milli = static_cast<int32_t>(std::lround(params.m_code_rate * 1000.0));
    params.m_block_bytes = GetFecTypePayloadBytes(type);
    params.m_kx4r = fec_type >= 23 && fec_type <= 46;
    return params;
}

void FecBlockBits(int32_t fec_type, uint32_t& n, uint32_t& k) {
    struct Pair {
        int32_t m_type;
        uint32_t m_n;
        uint32_t m_k;
    };
    static const Pair kTpc[] = {
        {5, 1024, 676},     {15, 4096, 3249}, {18, 4096, 2028},
        {19, 16384, 14400}, {20, 1024, 546},  {21, 1024, 441},
    };
    for (const Pair& pair : kTpc) {
        if (pair.m_type == fec_type) {
            n = pair.m_n;
            k = pair.m_k;
            return;
        }
    }
    FecParams params = FecTypeParams(fec_type);
    k = static_cast<uint32_t>(params.m_block_bytes) * 8;
    n = static_cast<uint32_t>(std::lround(k / params.m_code_rate));
}

uint32_t PayloadSizeClass(uint32_t block_bytes) {
    switch (block_bytes) {
        case 170:
        case 256:
            return 2;
        case 438:
        case 512:
            return 3;
        default:
            return 1;
    }
}

const char* ModcodText(uint32_t modcod) {
    static const char* const kTexts[kModcodTextCount] = {
        "Dummy PLframe", "QPSK 1/4",   "QPSK 1/3",   "QPSK 2/5",   "QPSK 1/2",    "QPSK 3/5",
        "QPSK 2/3",      "QPSK 3/4",   "QPSK 4/5",   "QPSK 5/6",   "QPSK 8/9",    "QPSK 9/10",
        "8PSK 3/5",      "8PSK 2/3",   "8PSK 3/4",   "8PSK 5/6",   "8PSK 8/9",    "8PSK 9/10",
        "16APSK 2/3",    "16APSK 3/4", "16APSK 4/5", "16APSK 5/6", "16APSK 8/9",  "16APSK 9/10",
        "32APSK 3/4",    "32APSK 4/5", "32APSK 5/6", "32APSK 8/9", "32APSK 9/10", "reserved",
    };
    return modcod < kModcodTextCount ? kTexts[modcod] : kTexts[kModcodTextCount - 1];
}

int32_t AtdmaModcodCnThreshold(int32_t, int32_t, int32_t, uint32_t spreading,
                               uint32_t symbol_rate) {
    constexpr int32_t kNoRow = 5000;
    double product = static_cast<double>(spreading ? spreading : 1) * symbol_rate;
    if (product <= 0) return kNoRow;
    return kNoRow + static_cast<int32_t>(100.0 * std::log10(product));
}

}  // namespace Morvane
