// The tap bridge to the outside routing manager.
//
// In BGP mode the stack's LAN frames go through a kernel TAP interface ("sat0")
// that the routing manager serves. The driver makes the interface (its MAC
// from "tap_msb_mac_addr" and the last three bytes of eth0's), turns the
// routing option file into the JSON file the manager reads, starts the
// manager at its board path, tells it the network state and keeps its BGP peer
// reports through the datagram link.
//
// The JSON file is replaced whole: the conversion writes a file beside it and
// renames it over the old one only once it succeeded, so a faulty option file
// leaves the manager the last good settings.
//
// Every request on the TAP interface goes to the kernel: its tun device is the
// kernel's even under a simulated root, so the packet driver's socket seam is
// left unused. eth0's address is asked through the interface seam.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "drivers/packet/packet_driver.h"
#include "drivers/vossel/vossel_mgr_interface.h"
#include "foundation/core/string.h"

class Group;
class Options;
class Writable;

namespace Morvane {

class VosselDriver : public PacketDriver {
  public:
    // Board paths.
    static constexpr const char kTunDevice[] = "/dev/net/tun";
    static constexpr const char kOptionFile[] = "/sysopt/config/sat_router/talvor.opt";
    static constexpr const char kJsonFile[] = "/var/run/talvor.json";
    static constexpr const char kJsonTempFile[] = "/var/run/talvor.json.new";
    static constexpr const char kManagerProgram[] = "/usr/bin/vosselmanager";
    static constexpr const char kKillallProgram[] = "/usr/bin/killall";

    VosselDriver();
    ~VosselDriver() override;

    bool Reload(const Group* group, const uint8_t mac[6]) override;
    // Stores the value in "read_method", which only names the reads in the open log line.
    void SetReadMethod(int32_t value) override;
    // Opens the TAP interface, then the manager link.
    bool Open(int32_t read_method) override;
    void SendNetworkState(bool up) override;
    void LogBgpPeers() override;
    void ShowBgpPeers(Writable* out) override;
    // argv: the VLAN id (decimal), the peer's address and "up" (any other word: down).
    void SetBgpPeer(int argc, const char* const argv[]) override;
    void OptionsUpdated(Options* update) override;
    // Every frame read goes up: the acceptance rules and the VRRP list do not apply here.
    void OnReadable() override;

    // Sets the TAP interface's MAC from the parameters and eth0's address;
    // true only when it changed.
    bool SetTapMac();
    // The routing option file into the manager's JSON file.
    static bool ConvertOptionFile();
    // The manager started at its board path and waited for: true on status 0.
    static bool StartManager();

    // The console command "bgpevent"; context is the driver.
    static int BgpEventCommand(void* context, Writable* out, int argc, const char* const argv[]);

    // The network state last sent, for every driver of the process.
    static bool LastNetworkStateUp();
    static void ResetLastNetworkState();

    // Takes fd (open, non-blocking) as the TAP descriptor without making an
    // interface: a stand-in descriptor for tests.
    void UseDescriptor(int fd) { m_fd = fd; }

    const uint8_t* TapMac() const { return m_tap_mac; }
    VosselMgrInterface* ManagerLink() const { return m_link; }

  protected:
    // The TAP descriptor is the kernel's, never the seam's.
    void CloseSocket() override;
    // One read of the TAP descriptor, answering as read(2) does.
    virtual ssize_t ReadTap(void* buffer, size_t length);
    // Frames go to the TAP descriptor whole, without an address.
    ssize_t SendFrame(const uint8_t* frame, uint32_t length) override;

  private:
    bool OpenTap();

    uint8_t m_tap_mac[6] = {};
    VosselMgrInterface* m_link = nullptr;
    // The hub's TAP MAC prefix, which outlasts the reloads from the local group.
    string m_hub_msb;
};

}  // namespace Morvane
