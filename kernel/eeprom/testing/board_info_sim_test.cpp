// The module against the simulated board: an EEPROM holding what a model-133
// root's /proc/board_info says gives the same files, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kernel/eeprom/eeprom_fixture.h"
#include "platform/sim/sim_board.h"

namespace Morvane::Testing {
namespace {

using Texts = std::map<std::string, std::string>;

Texts RootBoardInfo() {
    const std::string dir = "/proc/board_info/";
    Texts texts;
    for (const auto& file : Morvane::Sim::FilesOf(133, 99))
        if (file.m_path.rfind(dir, 0) == 0) texts[file.m_path.substr(dir.size())] = file.m_value;
    return texts;
}

// The number of a decoded text, or -1.
int CodeOf(const std::vector<std::string>& table, const std::string& text) {
    const auto it = std::find(table.begin(), table.end(), text);
    return it == table.end() ? -1 : static_cast<int>(it - table.begin());
}

std::string Line(const Texts& t, const std::string& name) {
    const std::string& text = t.at(name);
    return text.substr(0, text.size() - 1);  // without its newline
}

// The EEPROM a board printing those texts carries, each field encoded as
// the decode tables read it back.
void Encode(const Texts& t, std::array<uint8_t, 160>* memory, std::array<uint8_t, 8>* rom) {
    auto& m = *memory;
    m.fill(0);
    const std::string revision = Line(t, "board_revision");
    m[0] = static_cast<uint8_t>(revision[0]);
    m[1] = static_cast<uint8_t>(revision[1]);
    std::string part = Line(t, "assembly_part_number");
    part.erase(std::remove(part.begin(), part.end(), '-'), part.end());
    ASSERT_EQ(part.size(), 12u);
    std::copy(part.begin(), part.end(), m.begin() + 2);
    const unsigned model = std::stoul(Line(t, "model_number"));
    m[32] = static_cast<uint8_t>(model >> 8);
    m[33] = static_cast<uint8_t>(model);
    const int cpu = CodeOf({"ixp420", "ixp422", "ixp425"}, Line(t, "cpu_type"));
    const int rx =
        CodeOf({"None", "3C40-I7", "3C55-C6", "3C55-I7", "3C120-I7"}, Line(t, "rx_fpga"));
    const int pci = CodeOf({"None", "3S1600E-I4", "3C40-C8"}, Line(t, "pci_fpga"));
    const int option = CodeOf({"Ulko.Legacy only", "Ulko.Legacy/DVB-S2(STV0900)capable", "", "", "",
                               "", "", "", "POE.Legacy only", "POE.Legacy/DVB-S2(STV0900)capable"},
                              Line(t, "mom_type"));
    ASSERT_TRUE(cpu >= 0 && rx >= 0 && pci >= 0 && option >= 0);
    const unsigned usb = std::stoul(Line(t, "usb2.0"));
    const unsigned buc = std::stoul(Line(t, "buc_support"));
    const unsigned word = (static_cast<unsigned>(cpu) << 14) | (usb << 13) |
                          (static_cast<unsigned>(rx) << 10) | (static_cast<unsigned>(pci) << 7) |
                          (static_cast<unsigned>(option) << 3) | buc;
    m[16] = static_cast<uint8_t>(word >> 8);
    m[17] = static_cast<uint8_t>(word);
    m[20] = static_cast<uint8_t>(Line(t, "pcb_rev")[0]);
    m[127] = FoldedChecksum(m.data(), 128);

    uint8_t* otp = m.data() + 128;
    const unsigned made = ((std::stoul(Line(t, "manufacturer_year")) - 2000) << 6) |
                          std::stoul(Line(t, "manufacturer_week"));
    otp[0] = static_cast<uint8_t>(made >> 8);
    otp[1] = static_cast<uint8_t>(made);
    otp[2] = static_cast<uint8_t>(Line(t, "manufacturer_code")[0]);
    otp[3] = static_cast<uint8_t>(Line(t, "manufacturer_code")[1]);
    const unsigned serial = std::stoul(Line(t, "serial_number"));
    otp[4] = static_cast<uint8_t>(serial >> 16);
    otp[5] = static_cast<uint8_t>(serial >> 8);
    otp[6] = static_cast<uint8_t>(serial);
    otp[31] = FoldedChecksum(otp, 32);

    const std::string uid = Line(t, "uid");
    ASSERT_EQ(uid.size(), 16u);
    for (int i = 0; i < 8; ++i)
        (*rom)[i] = static_cast<uint8_t>(std::stoul(uid.substr(2 * i, 2), nullptr, 16));
}

// Files of the root that the module does not make, with the reason.
const std::map<std::string, std::string> kRootOnly = {
    {"alc", "a capability of the board family, not in the EEPROM"},
    {"tx_bandpass_filter", "a capability of the board family, not in the EEPROM"},
    {"single_port_expansion", "a capability of the board family, not in the EEPROM"},
    {"ten_mhz_capable", "a capability of the board family, not in the EEPROM"},
    {"rx_ifl_osc_mux", "a capability of the board family, not in the EEPROM"},
    {"rx_pwr_detect", "a capability of the board family, not in the EEPROM"},
    {"fpga1_type", "a capability of the board family, not in the EEPROM"},
    {"fifty_mhz_capable", "a capability of the board family, not in the EEPROM"},
    {"fan/", "the fan controller's, not the EEPROM's"},
};

bool RootOnly(const std::string& name) {
    return kRootOnly.count(name) || kRootOnly.count(name.substr(0, name.find('/') + 1));
}

class EepromAgainstSimBoard : public EepromModule {};

TEST_F(EepromAgainstSimBoard, TheModuleGivesTheRootsFiles) {
    const Texts root = RootBoardInfo();
    ASSERT_FALSE(root.empty());
    Encode(root, &device_->Memory(), &device_->Rom());
    ASSERT_EQ(Load(), 0);
    unsigned compared = 0;
    for (const auto& [name, text] : root) {
        if (RootOnly(name)) {
            EXPECT_FALSE(Kapi::ProcExists("board_info/" + name)) << name;
            continue;
        }
        ASSERT_TRUE(Kapi::ProcExists("board_info/" + name)) << name;
        EXPECT_EQ(Proc(name), text) << name;
        ++compared;
    }
    // Every file of the module is among the root's.
    EXPECT_EQ(compared, 20u);
}

}  // namespace
}  // namespace Morvane::Testing
