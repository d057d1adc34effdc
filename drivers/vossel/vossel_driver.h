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
// kernel's even under a simulated root. eth0's address is asked through the
// interface seam.
#pragma once

#include <cstdint>

#include "drivers/packet/packet_driver.h"
#include "drivers/vossel/vossel_mgr_interface.h"
#include "foundation/core/string.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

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

    static constexpr uint8_t kInterestAll = 7;   // read, write and exception
    static constexpr uint8_t kInterestRead = 5;  // read and exception
    static constexpr uint32_t kHostDownPauseMs = 100;

    // Indexes into Statistics().
    enum Stat { kRxBytes, kRxPackets, kRxDropped, kTxBytes, kTxPackets, kTxDropped, kStatCount };

    VosselDriver();
    ~VosselDriver() override;

    bool Reload(const Group* group, const uint8_t mac[6]) override;
    // Opens the TAP interface, then the manager link.
    bool Open(int32_t read_method);
    void OnReadable();
    void OnWritable();
    void EnableTx() override;
    // The end of the pause after the interface went down.
    void ResumeEvents();
    bool IsMmapRead() const;
    int32_t SetReadMethod(int32_t method);

    void SendNetworkState(bool up);
    void LogBgpPeers() const;
    void ShowBgpPeers(Writable* out) const;
    void SetBgpPeer(uint32_t vlan, const char* address, int32_t state);
    void OptionsUpdated(Options* update);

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
    void UseDescriptor(int fd) { m_handler.m_fd = fd; }

    ParamSet& TapParams() { return m_params; }
    ParamSet& Statistics() { return m_stats; }
    int TapFd() const { return m_handler.Fd(); }
    uint8_t Interest() const { return m_handler.Events(); }
    const uint8_t* TapMac() const { return m_tap_mac; }
    VosselMgrInterface* ManagerLink() const { return m_link; }
    bool HasPendingFrame() const { return m_pending != nullptr; }
    Timer::CallbackTimer& PauseTimer() { return m_pause; }

  private:
    class TapHandler : public FileDescriptorHandler {
      public:
        explicit TapHandler(VosselDriver* driver)
            : FileDescriptorHandler(string("vossel tap"), -1, nullptr, kInterestAll),
              m_driver(driver) {}
        void read() override { m_driver->OnReadable(); }
        void write() override { m_driver->OnWritable(); }

      private:
        VosselDriver* m_driver;
    };

    bool OpenTap();
    void CloseTap();
    void ReleasePending();
    void OnPauseEnd(unsigned int tick, void* user);

    Value m_values[8];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    TapHandler m_handler{this};
    Timer::CallbackTimer m_pause;
    uint8_t* m_pending = nullptr;
    uint32_t m_pending_length = 0;
    const uint8_t* m_own_mac = nullptr;
    uint8_t m_tap_mac[6] = {};
    VosselMgrInterface* m_link = nullptr;
    // The hub's TAP MAC prefix, which outlasts the reloads from the local group.
    string m_hub_msb;
};

}  // namespace Morvane
