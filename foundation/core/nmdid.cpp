#include "foundation/core/nmdid.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Decimal digits only, at most ten of them, no larger than a u32.
bool ParseDecimalU32(const char* text, size_t len, uint32_t* value) {
    uint64_t v = 0;
    for (size_t i = 0; i < len; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
        if (v > 0xFFFFFFFFu) return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

bool AllDigits(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    return true;
}

// A whole text in C notation (decimal, 0x hex, leading-0 octal), optionally
// signed; no leading blanks, nothing left over.
bool ParseCNumber(const char* text, long long* value) {
    if (text[0] == '\0' || text[0] == ' ' || text[0] == '\t') return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0') return false;
    *value = v;
    return true;
}

Morvane::string DefaultNameOf(uint32_t type) { return Morvane::string::Format("%u", type); }

uint32_t DefaultValueOf(const char* name) {
    uint32_t value = 0;
    if (name == nullptr || name[0] == '\0') return NMDID::kUnknownType;
    if (!ParseDecimalU32(name, std::strlen(name), &value)) return NMDID::kUnknownType;
    return value;
}

int DefaultFamilyOf(uint32_t) { return 0; }

NmdidNameOps g_ops = {&DefaultNameOf, &DefaultValueOf, &DefaultFamilyOf};

NMDID& LocalId() {
    static NMDID local;
    return local;
}

}  // namespace

void SetNmdidNameOps(const NmdidNameOps& ops) {
    g_ops.name_of = ops.name_of ? ops.name_of : &DefaultNameOf;
    g_ops.value_of = ops.value_of ? ops.value_of : &DefaultValueOf;
    g_ops.family_of = ops.family_of ? ops.family_of : &DefaultFamilyOf;
}

NmdidNameOps GetNmdidNameOps() { return g_ops; }

void ResetNmdidNameDefaults() { SetNmdidNameOps({nullptr, nullptr, nullptr}); }

uint32_t NMDID::Pack(uint32_t type, int32_t number) {
    if (type == kTypeAuto) type = (number >= 1 && number <= 3000) ? 0 : 1;
    const uint32_t n = static_cast<uint32_t>(number);
    if (type <= 127 || type == kTypeShortLong) return type << 18 | (n & 0x3FFFF);
    return (type - 126) << 24 | (n & 0xFFFFFF);
}

void NMDID::Unpack(uint32_t packed, uint32_t& type, int32_t& number) {
    if ((packed >> 25) == 0) {
        type = packed >> 18;
        number = static_cast<int32_t>(packed & 0x3FFFF);
    } else if (((packed >> 18) & 0x3FFF) == kTypeShortLong) {
        type = kTypeShortLong;
        number = static_cast<int32_t>(packed & 0x3FFFF);
    } else {
        type = (packed >> 24) + 126;
        number = static_cast<int32_t>(packed & 0xFFFFFF);
    }
}

uint32_t NMDID::TypeOfPacked(uint32_t packed) {
    uint32_t type = 0;
    int32_t number = 0;
    Unpack(packed, type, number);
    return type;
}

Morvane::string NMDID::FormatId(int32_t number, uint32_t type) {
    const Morvane::string name = g_ops.name_of(type);
    return Morvane::string::Format("%s.%d", name.c_str(), number);
}

Morvane::string NMDID::PackedToString(uint32_t packed) {
    uint32_t type = 0;
    int32_t number = 0;
    Unpack(packed, type, number);
    return FormatId(number, type);
}

NMDID::NMDID(int32_t number, uint32_t type) : m_type(type), m_number(number) { Repack(); }

NMDID::NMDID(int32_t number, const char* type_name) : m_type(kTypeAuto), m_number(number) {
    Repack();
    m_type = g_ops.value_of(type_name);
    Repack();
}

NMDID::NMDID(uint32_t packed) { SetPacked(packed); }

NMDID::NMDID(const char* text) {
    uint32_t type = 0;
    int32_t number = 0;
    if (!ParseLenient(text, type, number)) return;
    m_type = type;
    m_number = number;
    Repack();
}

void NMDID::Repack() {
    if (m_type == kTypeAuto) m_type = (m_number >= 1 && m_number <= 3000) ? 0 : 1;
    m_packed = Pack(m_type, m_number);
}

void NMDID::SetPacked(uint32_t packed) {
    Unpack(packed, m_type, m_number);
    Repack();
}

void NMDID::SetPackedRaw(uint32_t packed) {
    m_packed = packed;
    Unpack(packed, m_type, m_number);
}

void NMDID::SetNumber(int32_t number) {
    m_number = number;
    Repack();
}

void NMDID::SetType(uint32_t type) {
    m_type = type;
    Repack();
}

bool NMDID::SetByName(int32_t number, const char* type_name) {
    const uint32_t type = g_ops.value_of(type_name);
    if (type == kUnknownType) return false;
    m_number = number;
    m_type = type;
    Repack();
    return true;
}

int NMDID::GetFamily() const { return g_ops.family_of(m_type); }

bool NMDID::IsValid() const {
    if (m_type == 0) return m_number <= 3000;
    if (m_type == 1) return m_number > 3000;
    if (m_type == kTypeAuto) return false;
    return m_number >= 0;
}

Morvane::string NMDID::TypeName() const { return g_ops.name_of(m_type); }

Morvane::string NMDID::ToString() const { return FormatId(m_number, m_type); }

bool NMDID::Parse(const char* text, NMDID& out) {
    if (text == nullptr) return false;
    if (AllDigits(text)) {
        uint32_t packed = 0;
        // A value beyond 32 bits names no id.
        if (!ParseDecimalU32(text, std::strlen(text), &packed)) return false;
        out.SetPackedRaw(packed);
        return true;
    }
    const char* dot = std::strchr(text, '.');
    if (dot == nullptr || dot == text) return false;
    uint32_t number = 0;
    if (!ParseDecimalU32(dot + 1, std::strlen(dot + 1), &number) || number > 0x7FFFFFFF)
        return false;
    const Morvane::string name(text, static_cast<uint32_t>(dot - text));
    const uint32_t type = g_ops.value_of(name.c_str());
    if (type == kUnknownType) return false;
    out.m_type = type;
    out.m_number = static_cast<int32_t>(number);
    out.Repack();
    return true;
}

bool NMDID::ParseLenient(const char* text, uint32_t& type, int32_t& number) {
    if (text == nullptr) return false;
    const size_t len = std::strlen(text);
    if (len == 0 || len > 256) return false;

    long long value = 0;
    if (text[0] >= '0' && text[0] <= '9' && ParseCNumber(text, &value)) {
        if (value < 0 || value > 0xFFFFFFFFLL) return false;
        Unpack(static_cast<uint32_t>(value), type, number);
        return true;
    }

    // The separator must have something after it.
    size_t at = 0;
    while (at + 1 < len && std::strchr(".- ", text[at]) == nullptr) ++at;
    if (at + 1 >= len) return false;

    const Morvane::string name(text, static_cast<uint32_t>(at));
    const uint32_t code = g_ops.value_of(name.c_str());
    if (code == kUnknownType) return false;
    if (!ParseCNumber(text + at + 1, &value) || value < INT32_MIN || value > INT32_MAX)
        return false;
    type = code;
    number = static_cast<int32_t>(value);
    return true;
}

void GetLocalNMDID(NMDID& out) { out = LocalId(); }

NMDID GetLocalNMDID() { return LocalId(); }

uint32_t GetLocalDid() { return LocalId().GetDID(); }

void SetLocalNMDID(const NMDID& id) { LocalId() = id; }
