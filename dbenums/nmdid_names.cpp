#include "dbenums/nmdid_names.h"

#include "dbenums/modcod_enums.h"
#include "foundation/core/nmdid.h"

namespace {

struct FamilyRow {
    uint32_t type;
    int family;
};

// The board families by model number (1 Yltra, 2 the older family, 4 Kelvra,
// 6 Vorna); no model of family 7 is known.
constexpr FamilyRow kFamilyRows[] = {
    {100, 2}, {101, 2}, {102, 2}, {134, 2}, {135, 2},  //
    {103, 1}, {104, 1}, {105, 1}, {129, 1}, {132, 1},  //
    {128, 4}, {133, 4},                                //
    {139, 6}, {146, 6}, {147, 6}, {156, 6}, {157, 6}, {160, 6},
};

Morvane::string ModelNameOf(uint32_t type) {
    return DbEnum<EQuadruneVersionType>::NameOf(static_cast<int32_t>(type));
}

uint32_t ModelValueOf(const char* name) {
    return static_cast<uint32_t>(DbEnum<EQuadruneVersionType>::ValueOf(name));
}

}  // namespace

int NmdidFamilyOf(uint32_t type) {
    for (const FamilyRow& row : kFamilyRows) {
        if (row.type == type) return row.family;
    }
    return 0;
}

void InstallNmdidModelNames() { SetNmdidNameOps({&ModelNameOf, &ModelValueOf, &NmdidFamilyOf}); }
