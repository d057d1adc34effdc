/*
 * Answers MII calls from a table of registers in memory, which tests or a register file fill
 * beforehand. Each call on the simulated PHYs first asks Due whether a planted failure is waiting
 * for its kind, and then works on the table. One mutex guards the table, the reported address and
 * the failure counters, and Due relies on its caller to hold it. Load parses its file without the
 * mutex and takes it just to copy the result in.
 */
#include "net/phy/sim_mii.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

namespace Morvane::Sim {

namespace {

// Guards the array indexes: 0 to 31 passes for both numbers, while -1 or 32 does not.
bool InTable(int address, int reg) {
    return address >= 0 && address < MiiBoard::kAddresses && reg >= 0 && reg < MiiBoard::kRegisters;
}

}  // namespace

MiiBoard& MiiBoard::Shared() {
    // Never destroyed, as the seam that reads it for the PHY monitor thread.
    static MiiBoard* const board = new MiiBoard;
    return *board;
}

void MiiBoard::SetReportedAddress(int address) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_reported = address;
}

void MiiBoard::SetRegister(int address, int reg, uint16_t value) {
    if (!InTable(address, reg)) return;
    std::lock_guard<std::mutex> hold(m_mutex);
    m_registers[address][reg] = value;
}

uint16_t MiiBoard::Register(int address, int reg) const {
    if (!InTable(address, reg)) return 0;
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_registers[address][reg];
}

void MiiBoard::FailNext(Call call, int count, int error) {
    if (call < 0 || call >= kCalls) return;
    std::lock_guard<std::mutex> hold(m_mutex);
    // Replaces what is left of an earlier call instead of adding to it.
    m_fail_count[call] = count;
    m_fail_error[call] = error;
}

void MiiBoard::Reset() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_reported = 0;
    for (auto& phy : m_registers) {
        for (uint16_t& value : phy) value = 0;
    }
    for (int call = 0; call < kCalls; ++call) m_fail_count[call] = m_fail_error[call] = 0;
}

bool MiiBoard::Load(const std::string& path) {
    std::ifstream file(path);
    if (!file) return false;
    struct Entry {
        int address, reg;
        uint16_t value;
    };
    // Entries wait here until the last line has passed, so a bad line leaves the table as it was.
    std::vector<Entry> entries;
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        int address = -1, reg = -1;
        unsigned value = 0;
        std::string rest;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // std::hex follows the two decimal numbers, so it applies to the value alone: "1 2 10"
        // stores 16. A fourth word makes the line invalid.
        if (!(words >> address >> reg >> std::hex >> value) || (words >> rest) ||
            !InTable(address, reg) || value > 0xFFFF)
            return false;
        entries.push_back({address, reg, static_cast<uint16_t>(value)});
    }
    std::lock_guard<std::mutex> hold(m_mutex);
    for (const Entry& entry : entries) m_registers[entry.address][entry.reg] = entry.value;
    return true;
}

bool MiiBoard::Due(Call call, int* error) {
    // With a count of 2 the next two calls fail and the third goes through.
    if (m_fail_count[call] <= 0) return false;
    --m_fail_count[call];
    *error = m_fail_error[call];
    return true;
}

bool MiiBoard::Open(int* error) {
    std::lock_guard<std::mutex> hold(m_mutex);
    return !Due(kSocket, error);
}

bool MiiBoard::GetPhy(int* address, int* error) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (Due(kGetPhy, error)) return false;
    *address = m_reported;
    return true;
}

bool MiiBoard::Read(int address, int reg, uint16_t* value, int* error) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (Due(kReadRegister, error)) return false;
    if (!InTable(address, reg)) {
        *error = EINVAL;
        return false;
    }
    *value = m_registers[address][reg];
    return true;
}

bool MiiBoard::Write(int address, int reg, uint16_t value, int* error) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (Due(kWriteRegister, error)) return false;
    if (!InTable(address, reg)) {
        *error = EINVAL;
        return false;
    }
    m_registers[address][reg] = value;
    return true;
}

}  // namespace Morvane::Sim
