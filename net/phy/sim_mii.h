// The simulated board's PHYs: what the MII requests of a LAN interface answer
// under a simulated root, where no kernel interface exists.
//
// Each PHY address 0..31 holds 32 registers (all 0 until set); the interface
// reports one address. A test can make the next calls of each kind fail with
// an errno. Every member takes a mutex, as the PHY monitor's thread calls in
// while a test changes the registers.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace Morvane::Sim {

// A root's PHY registers, by board path: one line "address register value"
// each (decimal, decimal, hexadecimal), which the simulated MII loads once
// under that root. Absent on a root whose PHYs read 0 (no transceiver).
inline constexpr const char kSimMiiFile[] = "/var/lib/simboard/mii/registers";

class MiiBoard {
  public:
    static constexpr int kAddresses = 32;
    static constexpr int kRegisters = 32;

    enum Call { kSocket, kGetPhy, kReadRegister, kWriteRegister, kCalls };

    // The board the process's simulated interfaces share.
    static MiiBoard& Shared();

    void SetReportedAddress(int address);
    void SetRegister(int address, int reg, uint16_t value);
    uint16_t Register(int address, int reg) const;
    // The next `count` calls of the kind fail with errno `error`.
    void FailNext(Call call, int count, int error);
    // Clears every register, failure and the reported address.
    void Reset();
    // Sets the registers a kSimMiiFile lists; false (nothing set) for a file
    // that cannot be read or a line that is not three numbers in range.
    bool Load(const std::string& path);

    // Each answers false with *error set when a failure was due, or for an
    // address or register outside the table (EINVAL).
    bool Open(int* error);
    bool GetPhy(int* address, int* error);
    bool Read(int address, int reg, uint16_t* value, int* error);
    bool Write(int address, int reg, uint16_t value, int* error);

  private:
    bool Due(Call call, int* error);  // with m_mutex held

    mutable std::mutex m_mutex;
    int m_reported = 0;
    uint16_t m_registers[kAddresses][kRegisters] = {};
    int m_fail_count[kCalls] = {};
    int m_fail_error[kCalls] = {};
};

}  // namespace Morvane::Sim
