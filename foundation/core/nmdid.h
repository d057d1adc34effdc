// NMDID: the network-management device id, a device type and a device number
// packed into one 32-bit value that travels in messages, event records and key
// exchanges; its text forms "<type name>.<number>"; and the process-wide id of
// this modem.
//
// Packing:
//   short form (types 0-127 and 1024): type << 18 | (number & 0x3FFFF)
//   long form  (every other type):     (type - 126) << 24 | (number & 0xFFFFFF)
// Type 1025 is "automatic": packing resolves it from the number (1 to 3000
// gives type 0, anything else type 1).
//
// The type names come from the device-type name table, which lives above this
// library; until the owner of that table installs its look-ups, a type's name
// is its code in decimal and a name is known only when it is such a code.
#pragma once

#include <compare>
#include <cstdint>

#include "foundation/core/string.h"

// The look-ups of the device-type name table. A null field takes the default.
struct NmdidNameOps {
    // The display name of a type code; "" when the code has none.
    Morvane::string (*name_of)(uint32_t type);
    // The code whose display name equals the text exactly; kUnknownType when none.
    uint32_t (*value_of)(const char* name);
    // The board family of a type code; 0 for a type outside the family table.
    int (*family_of)(uint32_t type);
};

void SetNmdidNameOps(const NmdidNameOps& ops);
NmdidNameOps GetNmdidNameOps();
// The numeric defaults, for tests that must not depend on one another.
void ResetNmdidNameDefaults();

class NMDID {
  public:
    static constexpr uint32_t kTypeAuto = 1025;
    static constexpr uint32_t kTypeShortLong = 1024;  // short form although above 127
    static constexpr uint32_t kUnknownType = 0xFFFFFFFF;

    // Empty: type automatic, number 0, packed 0 (deliberately not packed).
    NMDID() = default;
    NMDID(int32_t number, uint32_t type);
    // Keeps NMDID(n, 0) from meaning a null type name.
    NMDID(int32_t number, int type) : NMDID(number, static_cast<uint32_t>(type)) {}
    // An unknown name leaves the table's "unknown" code as the type.
    NMDID(int32_t number, const char* type_name);
    // Decoded and packed again, so a non-canonical value is normalised.
    explicit NMDID(uint32_t packed);
    explicit NMDID(int packed) : NMDID(static_cast<uint32_t>(packed)) {}
    // ParseLenient; a text it refuses gives the empty id.
    explicit NMDID(const char* text);
    NMDID(const NMDID&) = default;
    NMDID& operator=(const NMDID&) = default;
    virtual ~NMDID() = default;

    // The constructors under their own names.
    static NMDID NMDIDTyped(int32_t number, uint32_t type) { return NMDID(number, type); }
    static NMDID NMDIDNamed(int32_t number, const char* type_name) {
        return NMDID(number, type_name);
    }
    static NMDID NMDIDPacked(uint32_t packed) { return NMDID(packed); }
    static NMDID NMDIDText(const char* text) { return NMDID(text); }

    void SetPacked(uint32_t packed);
    // Keeps the value as it is, decoding the fields from it.
    void SetPackedRaw(uint32_t packed);
    void SetNumber(int32_t number);
    void SetType(uint32_t type);
    // False, and the id unchanged, when the name is not in the table.
    bool SetByName(int32_t number, const char* type_name);

    uint32_t GetDID() const { return m_packed; }
    uint32_t GetValue() const { return m_packed; }
    operator unsigned() const { return m_packed; }  // NOLINT(google-explicit-constructor)
    int32_t GetNumber() const { return m_number; }
    uint32_t GetType() const { return m_type; }
    int GetFamily() const;
    bool IsValid() const;

    Morvane::string TypeName() const;
    Morvane::string GetTypeName() const { return TypeName(); }
    // "<type name>.<number>"
    Morvane::string ToString() const;

    bool operator==(const NMDID& other) const { return m_packed == other.m_packed; }
    bool operator==(uint32_t packed) const { return m_packed == packed; }
    bool operator==(int packed) const { return m_packed == static_cast<uint32_t>(packed); }
    // Ordered as unsigned packed values: a signed difference would wrap.
    std::strong_ordering operator<=>(const NMDID& other) const {
        return m_packed <=> other.m_packed;
    }
    std::strong_ordering operator<=>(uint32_t packed) const { return m_packed <=> packed; }

    static uint32_t Pack(uint32_t type, int32_t number);
    static void Unpack(uint32_t packed, uint32_t& type, int32_t& number);
    static uint32_t TypeOfPacked(uint32_t packed);
    static Morvane::string PackedToString(uint32_t packed);
    static Morvane::string FormatId(int32_t number, uint32_t type);

    // The inverse of ToString: all digits (or empty) is a packed value in
    // decimal, taken as it is; otherwise "NAME.DIGITS" with a known, non-empty
    // name. On failure out keeps its previous value.
    static bool Parse(const char* text, NMDID& out);
    // The forgiving reader of configured ids: a packed value in C notation, or
    // NAME then '.', '-' or ' ' then a number in C notation.
    static bool ParseLenient(const char* text, uint32_t& type, int32_t& number);

  private:
    // Resolves the automatic type and recomputes the packed value.
    void Repack();

    uint32_t m_type = kTypeAuto;
    int32_t m_number = 0;
    uint32_t m_packed = 0;
};

// The process-wide id of this modem; empty until start-up sets it from the
// board's serial and model numbers.
void GetLocalNMDID(NMDID& out);
NMDID GetLocalNMDID();
uint32_t GetLocalDid();
void SetLocalNMDID(const NMDID& id);
