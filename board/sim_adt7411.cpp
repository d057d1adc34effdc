#include "board/sim_adt7411.h"

#include <cstring>

namespace Morvane {

namespace {

constexpr char kDir[] = "/proc/fpga/pci/brd-ctrl/";

}  // namespace

SimAdt7411Chip::Field SimAdt7411Chip::FieldOf(const char* path) {
    if (!path || std::strncmp(path, kDir, sizeof kDir - 1) != 0) return kNone;
    const char* name = path + sizeof kDir - 1;
    static const char* const kNames[] = {"diag-adc-ctrl1/write", "diag-adc-ctrl1/ctrl1-lsb",
                                         "diag-adc-ctrl1/address", "diag-adc-conv/adc-data-valid",
                                         "diag-adc-conv/adt7411-rd-data"};
    for (int i = 0; i < kNone; ++i)
        if (std::strcmp(name, kNames[i]) == 0) return static_cast<Field>(i);
    return kNone;
}

bool SimAdt7411Chip::Owns(const char* path) const { return FieldOf(path) != kNone; }

bool SimAdt7411Chip::Read(const char* path, int, uint32_t& out) {
    switch (FieldOf(path)) {
        case kStrobe:
        case kCommand:
        case kAddress:
            out = m_written[FieldOf(path)];
            return true;
        case kValid:
            out = m_silent ? 0 : 1;
            return true;
        case kData:
            out = m_silent ? 0 : m_registers[m_selected];
            return true;
        default:
            return false;
    }
}

bool SimAdt7411Chip::Write(const char* path, uint32_t value) {
    Field field = FieldOf(path);
    switch (field) {
        case kStrobe:
        case kAddress:
            m_written[field] = value;
            if (field == kAddress) m_selected = static_cast<uint8_t>(value);
            return true;
        case kCommand: {
            m_written[field] = value;
            uint8_t reg = static_cast<uint8_t>(value >> 8);
            if (m_written[kStrobe] != 0) m_registers[reg] = static_cast<uint8_t>(value);
            m_selected = reg;
            return true;
        }
        case kValid:
        case kData:
            return true;  // read-only in the FPGA: the write goes nowhere
        default:
            return false;
    }
}

void SimAdt7411Chip::Reset() {
    std::memset(m_registers, 0, sizeof m_registers);
    std::memset(m_written, 0, sizeof m_written);
    m_selected = 0;
    m_silent = false;
}

SimAdt7411Chip& AddSimulatedAdt7411() {
    static SimAdt7411Chip chip;
    static bool added = false;
    if (!added) {
        SimulatedBoardChips().AddChip(&chip);
        added = true;
    }
    return chip;
}

}  // namespace Morvane
