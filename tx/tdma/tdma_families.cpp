#include "tx/tdma/tdma_families.h"

#include "rx/phy/phy_tables.h"

namespace Morvane {

namespace {

const TdmaOctave kOctaves[] = {
    {12, 15000000, 7500000, 8}, {11, 7500000, 3750000, 16}, {10, 3750000, 1875000, 32},
    {9, 1875000, 937500, 64},   {8, 937500, 468750, 128},   {7, 468750, 234375, 256},
    {6, 234375, 117188, 512},   {5, 117188, 58594, 1024},   {4, 58594, 29297, 2048},
    {3, 29297, 14648, 4096},    {2, 14648, 7324, 8192},     {1, 7324, 3662, 16384},
};

}  // namespace

const TdmaOctave& FindTdmaOctave(uint32_t chip_rate) {
    for (const TdmaOctave& row : kOctaves)
        if (row.m_lower < chip_rate && chip_rate <= row.m_upper) return row;
    return kOctaves[sizeof kOctaves / sizeof kOctaves[0] - 1];
}

TdmaFecInfo GetTdmaFecInfo(uint16_t fec_type) {
    if (fec_type >= 23 && fec_type <= 46) {
        FecParams params = FecTypeParams(fec_type);
        return {params.m_code_rate, static_cast<uint32_t>(params.m_block_bytes)};
    }
    switch (fec_type) {
        case 15:
            return {0.79, 4096};
        case 20:
            return {0.533, 1024};
        case 21:
            return {0.43, 1024};
        default:
            return {0.66, 1024};
    }
}

TxCtrl* CreateYltraTdmaTxCtrl(BoardCtrl* owner, uint32_t id) {
    return new YltraTdmaTxCtrl(owner, id);
}

TxCtrl* CreateKelvraTdmaTxCtrl(BoardCtrl* owner, uint32_t id) {
    return new KelvraTdmaTxCtrl(owner, id);
}

TxCtrl* CreateVornaTdmaTxCtrl(BoardCtrl* owner, uint32_t id) {
    return new VornaTdmaTxCtrl(owner, id);
}

}  // namespace Morvane
