// DbEnum<E>: the display names of one NMS database enumeration, and back.
//
// Every enumeration with a name table has exactly one instance, a static
// object built from its stored row array during static initialisation and
// destroyed at exit. Nothing changes an instance after it is built, so the
// class-level lookups may be called from any thread without a lock.
//
// Defining an instance (in the table's .cpp, rows ending with the end row):
//
//     const DbEnumEntry kCarrierTypeRows[] = {{0, "..."}, ..., {-1, ""}};
//     MRV_DBENUM_DEFINE(ECarrierType, kCarrierTypeRows);
//
// and announcing it (in the table's header, seen by every caller):
//
//     MRV_DBENUM_DECLARE(ECarrierType);
//
// Calling it:  DbEnum<ECarrierType>::NameOf(3), DbEnum<EBurstType>::ValueOf("ACQ").
//
// Loading stops at the first row whose value is -1 (its name is not read), so
// a named row with value -1 just before the end row is never loaded. A later
// row with an already loaded value or name replaces it in the maps; the
// vectors keep every loaded row in table order.
#pragma once

#include <strings.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dbenums/db_enum_types.h"
#include "foundation/core/string.h"

// One stored row. A table ends with the end row {-1, ""}.
struct DbEnumEntry {
    int32_t value;
    const char* name;  // never null; may be ""
};

// Equal values and names equal byte for byte.
bool operator==(const DbEnumEntry& a, const DbEnumEntry& b);
bool operator!=(const DbEnumEntry& a, const DbEnumEntry& b);

template <typename E>
class DbEnum {
  public:
    using Entry = std::pair<E, std::string>;

    // The stored name of the value; "" when the value is unknown.
    static const char* NameOf(E value) { return Lookup(value, s_instance.m_default_name.c_str()); }
    static const char* NameOf(int32_t value) { return NameOf(static_cast<E>(value)); }
    // The stored name of the value; the fallback's text when the value is unknown
    // (valid while the fallback lives).
    static const char* NameOf(E value, const Morvane::string& fallback) {
        return Lookup(value, fallback.c_str());
    }
    static const char* NameOf(int32_t value, const Morvane::string& fallback) {
        return NameOf(static_cast<E>(value), fallback);
    }
    // A temporary fallback would leave the result dangling.
    static const char* NameOf(E value, Morvane::string&& fallback) = delete;
    static const char* NameOf(int32_t value, Morvane::string&& fallback) = delete;

    // Exact, case-sensitive match; the later row wins for a name two rows carry.
    // -1 when unknown (no loaded row can carry -1) or when name is null.
    static E ValueOf(const char* name) {
        if (name == nullptr) return static_cast<E>(-1);
        auto it = s_instance.m_value_by_name.find(std::string(name));
        return it == s_instance.m_value_by_name.end() ? static_cast<E>(-1) : it->second;
    }

    // The first loaded row whose name matches ignoring ASCII case; the fallback
    // when none does or when name is null.
    static E ValueOfNoCase(const char* name, E fallback);
    static E ValueOfNoCase(const char* name, int32_t fallback) {
        return ValueOfNoCase(name, static_cast<E>(fallback));
    }

    // Every loaded row / name in table order, duplicates kept.
    static const std::vector<Entry>& Entries() { return s_instance.m_entries; }
    static const std::vector<std::string>& Names() { return s_instance.m_names; }
    static uint32_t Count() { return static_cast<uint32_t>(s_instance.m_entries.size()); }

  private:
    explicit DbEnum(const DbEnumEntry* rows);
    DbEnum(const DbEnum&) = delete;
    DbEnum& operator=(const DbEnum&) = delete;

    static const char* Lookup(E value, const char* missing) {
        auto it = s_instance.m_name_by_value.find(value);
        return it == s_instance.m_name_by_value.end() ? missing : it->second.c_str();
    }

    // The one instance; each table's .cpp defines it with MRV_DBENUM_DEFINE.
    static const DbEnum s_instance;

    std::map<E, std::string> m_name_by_value;  // last loaded row per value
    std::map<std::string, E> m_value_by_name;  // last loaded row per name; byte-wise order
    std::vector<Entry> m_entries;              // loaded rows in table order
    std::vector<std::string> m_names;          // loaded names in table order
    std::string m_default_name;                // the name of an unknown value: always ""
};

template <typename E>
DbEnum<E>::DbEnum(const DbEnumEntry* rows) {
    for (const DbEnumEntry* row = rows; row->value != -1; ++row) {
        const E value = static_cast<E>(row->value);
        m_name_by_value[value] = row->name;
        m_value_by_name[row->name] = value;
        m_entries.emplace_back(value, row->name);
        m_names.emplace_back(row->name);
    }
}

template <typename E>
E DbEnum<E>::ValueOfNoCase(const char* name, E fallback) {
    if (name == nullptr) return fallback;
    for (const Entry& entry : s_instance.m_entries) {
        if (strcasecmp(entry.second.c_str(), name) == 0) return entry.first;
    }
    return fallback;
}

// Announces the instance of E to every translation unit that calls it.
#define MRV_DBENUM_DECLARE(E) \
    template <>               \
    const DbEnum<E> DbEnum<E>::s_instance

// Defines the instance of E, built from rows before main runs. Once per E.
#define MRV_DBENUM_DEFINE(E, rows)          \
    template <>                             \
    const DbEnum<E> DbEnum<E>::s_instance { \
        rows                                \
    }

// Walks of a stored row array, which must end with the end row {-1, ""}. A row
// with value -1 and a non-empty name is an ordinary row here.

// The name of the first row with the value, or the fallback.
const char* GetEntryName(int32_t value, const DbEnumEntry* entries, const char* fallback);
// The value of the first row whose name matches (strcmp, or strcasecmp when
// caseSensitive is false), or the fallback (also for a null name).
int32_t GetEntryValue(const char* name, const DbEnumEntry* entries, bool caseSensitive,
                      int32_t fallback);
// The number of rows before the end row.
int32_t GetEntryCount(const DbEnumEntry* entries);

// Radio conversions. Pure; values outside the listed ones get the default that
// each rule names.
int32_t GetBitsPerSymbol(EModulationType modulation);
int32_t GetFecPayloadBytes(EFecBlockSize blockSize);
EFecBlockSize GetFecBlockSizeOfBytes(int32_t bytes);
double GetCodeRateValue(ECodeRate codeRate);
int32_t GetFecTypePayloadBytes(EFecType fecType);
EFecBlockSize GetFecTypeBlockSize(EFecType fecType);
ECodeRate GetFecTypeCodeRate(EFecType fecType);
double GetFecTypeCodeRateValue(EFecType fecType);
EFecType GetKx4rFecType(EFecBlockSize blockSize, ECodeRate codeRate);
EModulationType GetModcodModulation(EDvbs2Modcod modcod);
ECodeRate GetModcodCodeRate(EDvbs2Modcod modcod);
int32_t GetSpreadingFactorLog2(ECotmSpreadingFactor spreading);
int32_t GetSpreadingFactorNumber(ECotmSpreadingFactor spreading);
int32_t SelectBySpreading(int32_t code, int32_t spreading);
double QuadCodeToReal(int32_t code);
double ZeroReal();
int32_t MapZeroBasedCode(int32_t code);
int32_t MapOneBasedCode(int32_t code);
// (high << 7) | low, cut to 16 bits.
int16_t PackCode16(int32_t high, int32_t low);
// low = code & 0xFF; high = (int16_t)(code & 0xFF00) >> 7 (arithmetic).
void SplitCode16(int16_t code, int16_t* high, int16_t* low);

// Board model helpers, keyed by an EQuadruneVersionType model number.
bool IsModelSetA(EQuadruneVersionType model);
bool IsModelSetB(EQuadruneVersionType model);
bool IsModelSetAOrB(EQuadruneVersionType model);
bool IsModelSetC(EQuadruneVersionType model);
bool IsModelSetD(EQuadruneVersionType model);
// 26, 21, or -1 for models 165 and above.
int32_t GetModelTopBit(EQuadruneVersionType model);
// 2^(GetModelTopBit(model) + 1) - 1.
uint32_t GetModelBitMask(EQuadruneVersionType model);
// 26 or 21, with no upper model limit.
int32_t GetModelTopBitAny(EQuadruneVersionType model);
// Defined only for the models it lists; any other model fails an assertion
// (also in builds without assertions) and aborts.
int GetSkipInteval(EQuadruneVersionType model);
