#include "tx/lfc/sim_lfc.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "foundation/core/sys_path.h"
#include "platform/sim/sim_board.h"

namespace Morvane {

namespace {

constexpr const char kYltraDir[] = "/proc/fpga/pcibrd/";
constexpr const char kBrdDir[] = "/proc/fpga/pci/brd-ctrl/";
constexpr const char kMeasureEn[] = "fast-fll/fast-fll-measure-en";

bool StartsWith(const char* path, const char* prefix) {
    return std::strncmp(path, prefix, std::strlen(prefix)) == 0;
}

// The field name below the family directory, or null.
const char* FieldOf(const char* path) {
    for (const char* dir : {kYltraDir, kBrdDir}) {
        if (!StartsWith(path, dir)) continue;
        const char* name = path + std::strlen(dir);
        if (StartsWith(name, "fast-fll/")) return name;
        if (dir == kBrdDir && StartsWith(name, "50m-fro/")) return name;
    }
    return nullptr;
}

int Family() {
    uint32_t model = 0;
    if (!FieldFiles().Read("/proc/board_info/model_number", 10, model)) return 0;
    const Sim::BoardModel* found = Sim::FindModel(static_cast<int>(model));
    return found ? found->m_family : 0;
}

int64_t Ppb() {
    std::ifstream file(SysPath(kSimFllPpbPath).c_str());
    std::string text;
    if (!(file >> text)) return 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : value;
}

struct Counts {
    uint32_t m_ref;
    uint32_t m_fro;
};

// One second of the reference and of the oscillator, held to the counter's
// width.
Counts SecondCounts(uint32_t width_mask) {
    uint32_t ref50 = 0;
    bool fifty = FieldFiles().Read("/proc/cpld/tx/ref-50-on", 10, ref50) && ref50 == 1;
    const int64_t ref = fifty ? 50000000 : 10000000;
    int64_t offset = ref * Ppb();
    // Rounded to the nearest count, halves away from zero.
    offset = offset >= 0 ? (offset + 500000000) / 1000000000 : (offset - 500000000) / 1000000000;
    int64_t fro = ref + offset;
    if (fro < 0) fro = 0;
    if (fro > width_mask) fro = width_mask;
    return {static_cast<uint32_t>(ref), static_cast<uint32_t>(fro)};
}

// The counter field's value in the family's encoding; false for a field
// that is no counter (the enable, or one the family lacks).
bool Encode(int family, const char* name, uint32_t& out) {
    if (family == 1) {
        Counts c = SecondCounts(0x3FFFFFFFu);
        if (std::strcmp(name, "fast-fll/fast-fll-ref-count") == 0)
            out = 0x80000000u | c.m_ref;
        else if (std::strcmp(name, "fast-fll/fast-fll-fro-count") == 0)
            out = 0x80000000u | c.m_fro;
        else
            return false;
        return true;
    }
    if (family == 4) {
        Counts c = SecondCounts(0x3FFFFFFFu);
        struct Field {
            const char* m_name;
            uint32_t m_value;
        } fields[] = {
            {"fast-fll/fast-fll-ref-msw", 0x8000u | (c.m_ref >> 16)},
            {"fast-fll/fast-fll-ref-lsw", c.m_ref & 0xFFFFu},
            {"fast-fll/fast-fll-fro-msw", 0x8000u | (c.m_fro >> 16)},
            {"fast-fll/fast-fll-fro-lsw", c.m_fro & 0xFFFFu},
        };
        for (const Field& field : fields)
            if (std::strcmp(name, field.m_name) == 0) {
                out = field.m_value;
                return true;
            }
        return false;
    }
    if (family == 6) {
        Counts c = SecondCounts(0xFFFFFFFFu);
        struct Field {
            const char* m_name;
            uint32_t m_value;
        } fields[] = {
            {"fast-fll/fast-fll-ref-msw-valid", 1},
            {"fast-fll/fast-fll-ref-msw", c.m_ref >> 16},
            {"fast-fll/fast-fll-ref-lsw", c.m_ref & 0xFFFFu},
            {"fast-fll/fast-fll-fro-msw-valid", 1},
            {"fast-fll/fast-fll-fro-msw-meas-cnt", c.m_fro >> 16},
            {"fast-fll/fast-fll-fro-lsw", c.m_fro & 0xFFFFu},
            {"50m-fro/msw-valid", 1},
            {"50m-fro/msw-meas-cnt", c.m_fro >> 16},
            {"50m-fro/lsw", c.m_fro & 0xFFFFu},
        };
        for (const Field& field : fields)
            if (std::strcmp(name, field.m_name) == 0) {
                out = field.m_value;
                return true;
            }
        return false;
    }
    return false;
}

}  // namespace

bool SimLfcChip::Owns(const char* path) const { return path && FieldOf(path); }

bool SimLfcChip::Read(const char* path, int base, uint32_t& out) {
    uint32_t file_value = 0;
    if (!FieldFiles().Read(path, base, file_value)) return false;
    const char* name = FieldOf(path);
    std::string enable = std::string(path, static_cast<size_t>(name - path)) + kMeasureEn;
    uint32_t enabled = 0;
    if (name && FieldFiles().Read(enable.c_str(), 10, enabled) && enabled == 1 &&
        Encode(Family(), name, out))
        return true;
    out = file_value;
    return true;
}

bool SimLfcChip::Write(const char* path, uint32_t value) { return FieldFiles().Write(path, value); }

void AddSimulatedLfc() {
    static SimLfcChip chip;
    SimulatedBoardChips().AddChip(&chip);
}

}  // namespace Morvane
