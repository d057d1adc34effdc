// Marvell::EthCtrl: the control of the LAN port, and the choice of which one a
// board gets.
//
// A board whose LAN port is its first Ethernet device has one port behind one
// interface (`PortCtrl`); a board whose LAN port is its second device reaches
// the customer through the on-board switch (`SwitchCtrl`, with its PHY count).
// ResolveLanPort fills what the ETH0 options leave open from the board's
// defaults, and CreateLanPortCtrl makes the control of that choice, so the
// stack manager and the PHY monitor always see the same name and count.
//
// No console command belongs to either control yet: RegisterCommands
// registers none, so dropping a control leaves nothing registered behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class Options;

namespace Morvane {

namespace Marvell {

class EthCtrl {
  public:
    explicit EthCtrl(const char* interface_name);
    virtual ~EthCtrl();
    EthCtrl(const EthCtrl&) = delete;
    EthCtrl& operator=(const EthCtrl&) = delete;

    virtual bool RegisterCommands();
    // False for null options; a control keeps no settings of its own yet.
    virtual bool Reload(Options* options);

    const char* GetInterfaceName() const { return m_interface_name.c_str(); }
    virtual bool IsSwitch() const = 0;

  protected:
    std::string m_interface_name;  // a copy: the caller's buffer may go
};

class PortCtrl : public EthCtrl {
  public:
    explicit PortCtrl(const char* interface_name);
    bool IsSwitch() const override { return false; }
};

class SwitchCtrl : public EthCtrl {
  public:
    SwitchCtrl(int32_t phy_count, const char* interface_name);
    bool IsSwitch() const override { return true; }
    int32_t GetPhyCount() const { return m_phy_count; }

  private:
    int32_t m_phy_count;  // at least 1
};

// The LAN port as the options and the board decide it.
struct LanPort {
    static constexpr uint32_t kNameLength = 32;  // ETH0/interface holds at most this
    char m_name[kNameLength + 1] = {};
    int32_t m_phy_count = 0;
    bool m_switch = false;  // the LAN port is the board's second Ethernet device
};

// What a board gives when ETH0 leaves the name or the count open.
struct LanPortDefaults {
    bool m_second_device = false;        // the LAN port is the second Ethernet device
    const char* m_switch_name = "ixp1";  // the switch-side device name
    int32_t m_switch_ports = 8;          // the switch's port count
};

// An empty (or null) name becomes "ixp0", or the switch-side device name on
// a second-device board; a count of 0 becomes 1, or the switch's port count.
// A longer name is cut to kNameLength characters; any other count is kept.
LanPort ResolveLanPort(const char* configured_name, int32_t configured_phy_count,
                       const LanPortDefaults& board);

// The control of a resolved port; null when none can be made (an empty name,
// or a switch without a port).
std::unique_ptr<EthCtrl> CreateLanPortCtrl(const LanPort& port);

}  // namespace Marvell
}  // namespace Morvane
