#include "tools/diag/registers/register_tables.h"

namespace Morvane::Diag {

const RegisterEntry stv0900_addr_entries[] = {
#include "stv0900_registers.inc"
    {nullptr, 0},
};

const RegisterEntry stb6100_addr_entries[] = {
    {"RSTB6100_LOCK", 0x0}, {"RSTB6100_VCO", 0x1},  {"RSTB6100_NI", 0x2},
    {"RSTB6100_NF", 0x3},   {"RSTB6100_K", 0x4},    {"RSTB6100_G", 0x5},
    {"RSTB6100_F", 0x6},    {"RSTB6100_DLB", 0x7},  {"RSTB6100_TEST1", 0x8},
    {"RSTB6100_FCCK", 0x9}, {"RSTB6100_LPEN", 0xA}, {"RSTB6100_TEST3", 0xB},
    {nullptr, 0},
};

const char* Stv0900Group(uint32_t address) {
    struct Range {
        uint32_t m_first;
        uint32_t m_last;
        const char* m_group;
    };
    static constexpr Range kRanges[] = {
        {0xF100, 0xF169, "sys"},   {0xF1B3, 0xF1E3, "sys"},   {0xF170, 0xF188, "fsk"},
        {0xF1A0, 0xF1AD, "dis"},   {0xF216, 0xF525, "dmd"},   {0xF532, 0xF545, "dvbs1"},
        {0xF550, 0xF56F, "dvbs2"}, {0xFA03, 0xFA98, "dvbs2"}, {0xF570, 0xF670, "ts"},
        {0xFF11, 0xFF44, "tst"},
    };
    for (const Range& range : kRanges)
        if (address >= range.m_first && address <= range.m_last) return range.m_group;
    return nullptr;
}

}  // namespace Morvane::Diag
