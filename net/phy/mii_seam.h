// The one way the PHY monitor reaches the PHYs: the kernel's MII requests on
// an IPv4 datagram socket, or under a simulated root the simulated board's
// PHYs. Each call answers false with errno set on failure.
#pragma once

#include <cstdint>

namespace Morvane::Sim {
class MiiBoard;
}

namespace Morvane::Ethernet {

class MiiSeam {
  public:
    virtual ~MiiSeam() = default;
    // A handle for the calls below, or -1.
    virtual int Open() = 0;
    virtual void Close(int handle) = 0;
    virtual bool GetPhy(int handle, const char* interface, int* address) = 0;
    virtual bool ReadRegister(int handle, const char* interface, int address, int reg,
                              uint16_t* value) = 0;
    virtual bool WriteRegister(int handle, const char* interface, int address, int reg,
                               uint16_t value) = 0;
};

// SIOCGMIIPHY, SIOCGMIIREG and SIOCSMIIREG.
class KernelMii : public MiiSeam {
  public:
    int Open() override;
    void Close(int handle) override;
    bool GetPhy(int handle, const char* interface, int* address) override;
    bool ReadRegister(int handle, const char* interface, int address, int reg,
                      uint16_t* value) override;
    bool WriteRegister(int handle, const char* interface, int address, int reg,
                       uint16_t value) override;
};

// The simulated board's PHYs, whatever interface is named.
class SimMii : public MiiSeam {
  public:
    explicit SimMii(Sim::MiiBoard* board);
    int Open() override;
    void Close(int handle) override;
    bool GetPhy(int handle, const char* interface, int* address) override;
    bool ReadRegister(int handle, const char* interface, int address, int reg,
                      uint16_t* value) override;
    bool WriteRegister(int handle, const char* interface, int address, int reg,
                       uint16_t value) override;

  private:
    Sim::MiiBoard* m_board;
};

// The simulated board's shared PHYs under a simulated root, else the kernel's.
MiiSeam* DefaultMii();

}  // namespace Morvane::Ethernet
