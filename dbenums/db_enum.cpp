// The row-array walks and the radio and board model helpers.

// GetSkipInteval reports a bad model through the C library's assertion failure
// in every build, so the declaration of __assert_fail must be present even
// when the build defines NDEBUG.
#undef NDEBUG
#include "dbenums/db_enum.h"

#include <assert.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

bool operator==(const DbEnumEntry& a, const DbEnumEntry& b) {
    return a.value == b.value && strcmp(a.name, b.name) == 0;
}

bool operator!=(const DbEnumEntry& a, const DbEnumEntry& b) { return !(a == b); }

namespace {

bool IsEndRow(const DbEnumEntry& row) { return row.value == -1 && strcmp(row.name, "") == 0; }

bool IsOneOf(int32_t value, std::initializer_list<int32_t> set) {
    for (int32_t member : set) {
        if (member == value) return true;
    }
    return false;
}

bool InRange(int32_t value, int32_t first, int32_t last) { return value >= first && value <= last; }

}  // namespace

const char* GetEntryName(int32_t value, const DbEnumEntry* entries, const char* fallback) {
    for (const DbEnumEntry* row = entries; !IsEndRow(*row); ++row) {
        if (row->value == value) return row->name;
    }
    return fallback;
}

int32_t GetEntryValue(const char* name, const DbEnumEntry* entries, bool caseSensitive,
                      int32_t fallback) {
    if (name == nullptr) return fallback;
    for (const DbEnumEntry* row = entries; !IsEndRow(*row); ++row) {
        const int diff = caseSensitive ? strcmp(row->name, name) : strcasecmp(row->name, name);
        if (diff == 0) return row->value;
    }
    return fallback;
}

int32_t GetEntryCount(const DbEnumEntry* entries) {
    int32_t count = 0;
    while (!IsEndRow(entries[count])) ++count;
    return count;
}

int32_t GetBitsPerSymbol(EModulationType modulation) {
    switch (modulation) {
        case 1:
            return 2;
        case 2:
            return 3;
        case 3:
            return 4;
        default:
            return 1;
    }
}

int32_t GetFecPayloadBytes(EFecBlockSize blockSize) {
    switch (blockSize) {
        case 0:
            return 100;
        case 1:
            return 170;
        case 2:
            return 438;
        case 3:
            return 8;
        default:
            return 1;
    }
}

EFecBlockSize GetFecBlockSizeOfBytes(int32_t bytes) {
    switch (bytes) {
        case 100:
            return EFecBlockSize{0};
        case 170:
            return EFecBlockSize{1};
        case 438:
            return EFecBlockSize{2};
        case 8:
            return EFecBlockSize{3};
        default:
            return EFecBlockSize{4};
    }
}

double GetCodeRateValue(ECodeRate codeRate) {
    switch (codeRate) {
        case 1:
            return 1.0 / 3.0;
        case 2:
            return 1.0 / 2.0;
        case 3:
            return 2.0 / 3.0;
        case 4:
            return 3.0 / 4.0;
        case 5:
            return 4.0 / 5.0;
        case 6:
            return 5.0 / 6.0;
        case 7:
            return 6.0 / 7.0;
        case 8:
            return 7.0 / 8.0;
        default:
            return 1.0;
    }
}

// The KX4R FEC types come in three groups of eight code rates, one group per
// block size (23-30, 31-38, 39-46), plus one rate-less type per block size
// (47, 48, 49).
int32_t GetFecTypePayloadBytes(EFecType fecType) {
    if (InRange(fecType, 23, 30) || fecType == 47) return 100;
    if (InRange(fecType, 31, 38) || fecType == 48) return 170;
    if (InRange(fecType, 39, 46) || fecType == 49) return 438;
    return 1;
}

EFecBlockSize GetFecTypeBlockSize(EFecType fecType) {
    if (InRange(fecType, 23, 30) || fecType == 47) return EFecBlockSize{0};
    if (InRange(fecType, 31, 38) || fecType == 48) return EFecBlockSize{1};
    if (InRange(fecType, 39, 46) || fecType == 49) return EFecBlockSize{2};
    return EFecBlockSize{4};
}

ECodeRate GetFecTypeCodeRate(EFecType fecType) {
    if (!InRange(fecType, 23, 46)) return ECodeRate{9};
    return static_cast<ECodeRate>((fecType - 23) % 8 + 1);
}

double GetFecTypeCodeRateValue(EFecType fecType) {
    if (!InRange(fecType, 23, 46)) return 1.0;
    return GetCodeRateValue(GetFecTypeCodeRate(fecType));
}

EFecType GetKx4rFecType(EFecBlockSize blockSize, ECodeRate codeRate) {
    int32_t base = 31;
    if (blockSize == 0) base = 23;
    if (blockSize == 2) base = 39;
    if (InRange(codeRate, 1, 8)) return static_cast<EFecType>(base + codeRate - 1);
    return static_cast<EFecType>(base);
}

EModulationType GetModcodModulation(EDvbs2Modcod modcod) {
    if (InRange(modcod, 0, 10)) return EModulationType{1};
    if (InRange(modcod, 11, 16)) return EModulationType{2};
    if (InRange(modcod, 17, 22)) return EModulationType{3};
    if (InRange(modcod, 23, 28)) return EModulationType{11};
    if (InRange(modcod, 29, 43)) return EModulationType{0};
    return EModulationType{11};
}

ECodeRate GetModcodCodeRate(EDvbs2Modcod modcod) {
    // The code rate written in each MODCOD's display name, 9 where the code
    // rate enumeration has no such rate (1/4, 2/5, 3/5, 8/9, 9/10) and for 28,
    // which has no MODCOD.
    static constexpr int8_t kRates[44] = {
        9, 1, 9, 2, 9, 3, 4, 5, 6, 9, 9,  // 0-10: QPSK 1/4 .. 9/10
        9, 3, 4, 6, 9, 9,                 // 11-16: 8PSK 3/5 .. 9/10
        3, 4, 5, 6, 9, 9,                 // 17-22: 16APSK 2/3 .. 9/10
        4, 5, 6, 9, 9,                    // 23-27: 32APSK 3/4 .. 9/10
        9,                                // 28
        1, 2, 3, 4, 5, 6, 7, 8,           // 29-36: BPSK 1/3 .. 7/8
        7, 8,                             // 37-38: QPSK 6/7, 7/8
        1, 2, 5, 7, 8,                    // 39-43: 8PSK 1/3, 1/2, 4/5, 6/7, 7/8
    };
    if (!InRange(modcod, 0, 43)) return ECodeRate{9};
    return static_cast<ECodeRate>(kRates[modcod]);
}

int32_t GetSpreadingFactorLog2(ECotmSpreadingFactor spreading) {
    switch (spreading) {
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        case 16:
            return 4;
        default:
            return 0;
    }
}

int32_t GetSpreadingFactorNumber(ECotmSpreadingFactor spreading) {
    if (IsOneOf(spreading, {1, 2, 4, 8, 16})) return spreading;
    return 1;
}

int32_t SelectBySpreading(int32_t code, int32_t spreading) {
    if (IsOneOf(spreading, {1, 2, 4, 8, 16})) return 128;
    if (spreading == 0 || spreading == 32) {
        switch (code) {
            case 0:
                return 52;
            case 1:
                return 32;
            case 2:
                return 64;
            default:
                return 1;
        }
    }
    return 1;
}

double QuadCodeToReal(int32_t code) {
    switch (code) {
        case 0:
            return 30.0;
        case 3:
            return 700.0;
        default:
            return 150.0;
    }
}

double ZeroReal() { return 0.0; }

int32_t MapZeroBasedCode(int32_t code) {
    switch (code) {
        case 0:
            return 2;
        case 1:
            return 1;
        case 2:
            return 3;
        default:
            return 4;
    }
}

int32_t MapOneBasedCode(int32_t code) {
    switch (code) {
        case 1:
            return 1;
        case 3:
            return 2;
        default:
            return 0;
    }
}

int16_t PackCode16(int32_t high, int32_t low) {
    const uint32_t packed = (static_cast<uint32_t>(high) << 7) | static_cast<uint32_t>(low);
    return static_cast<int16_t>(static_cast<uint16_t>(packed));
}

void SplitCode16(int16_t code, int16_t* high, int16_t* low) {
    const uint16_t bits = static_cast<uint16_t>(code);
    *low = static_cast<int16_t>(bits & 0xFF);
    *high = static_cast<int16_t>(static_cast<int16_t>(bits & 0xFF00) >> 7);
}

namespace {

// Read by GetModelBitMask; never written.
const uint32_t kWideModelMask = 0x07FFFFFF;
const uint32_t kNarrowModelMask = 0x003FFFFF;

}  // namespace

bool IsModelSetA(EQuadruneVersionType model) {
    return IsOneOf(model, {140, 141, 145, 146, 147, 148, 149, 154, 156, 157, 160, 161, 163, 164});
}

bool IsModelSetB(EQuadruneVersionType model) { return IsOneOf(model, {144, 153}); }

bool IsModelSetAOrB(EQuadruneVersionType model) { return IsModelSetA(model) || IsModelSetB(model); }

bool IsModelSetC(EQuadruneVersionType model) { return IsOneOf(model, {144, 153, 161, 163, 164}); }

bool IsModelSetD(EQuadruneVersionType model) { return IsOneOf(model, {148, 149, 154}); }

int32_t GetModelTopBit(EQuadruneVersionType model) {
    if (model >= 165) return -1;
    if (model == -1 || model == 140 || model == 141 || InRange(model, 143, 149) ||
        IsOneOf(model, {152, 153, 154, 156, 157, 160, 161, 163, 164})) {
        return 26;
    }
    return 21;
}

uint32_t GetModelBitMask(EQuadruneVersionType model) {
    switch (GetModelTopBit(model)) {
        case 26:
            return kWideModelMask;
        case 21:
            return kNarrowModelMask;
        default:
            return 0;
    }
}

int32_t GetModelTopBitAny(EQuadruneVersionType model) {
    if (model == -1 || model == 140 || model == 141 || InRange(model, 143, 154) ||
        IsOneOf(model, {156, 157, 160, 161, 163, 164})) {
        return 26;
    }
    return 21;
}

int GetSkipInteval(EQuadruneVersionType model) {
    if (IsOneOf(model, {104, 105, 128, 129, 132, 133})) return 40500;
    if (IsOneOf(model, {139, 140, 141, 154, 156, 157, 160, 161, 163, 164}) ||
        InRange(model, 145, 149)) {
        return 18900;
    }
    __assert_fail("0", "dbenums", __LINE__, "int GetSkipInteval(EQuadruneVersionType)");
}
