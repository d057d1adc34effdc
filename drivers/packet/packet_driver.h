// PacketDriver: the LAN packet-socket driver under the stack's "eth0" device shim.
//
// It receives every frame the Ethernet interface sees through a raw packet socket, keeps the
// frames meant for the modem (its own MAC, broadcast, group addresses, and the VRRP virtual
// MACs listed by the VRRP layer) and sends the stack's frames out unchanged. Frames are read with
// recv, or from the kernel's mapped receive ring when "read_method" is non-zero. A kernel filter
// built from the interface's MAC drops the modem's own transmissions before they are copied.
// Every socket call goes through the seam taken at construction (the kernel, or the simulated
// LAN port under a simulated root).
//
// The console command "pasoc" is PacketDriver::Command with the driver as context. The tap
// variant (VosselDriver) derives from it with parameters of its own.
#pragma once

#include <linux/filter.h>
#include <linux/if_packet.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drivers/packet/packet_socket_seam.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/timer.h"
#include "foundation/options/options_requester.h"
#include "foundation/options/param_set.h"
#include "net/framework/devices.h"

class Group;
class Options;
class Writable;

namespace Morvane {

struct MacAddrStruct_t {
    uint8_t m_addr[6];
};

class PacketDriver : public Devices::Driver,
                     public FileDescriptorHandler,
                     public Timer::Oneshot,
                     public OptionsRequester {
  public:
    enum ParamIndex : int {
        kInterface = 0,
        kReadLimit,
        kWriteLimit,
        kReadMethod,
        kL2Mode,
        kNumRxBuffers,
        kMtu,
        kTapMsbMacAddr,
        kParamCount
    };
    enum StatIndex : int {
        kRxBytes = 0,
        kRxPackets,
        kRxDropped,
        kTxBytes,
        kTxPackets,
        kTxDropped,
        kKernelRxPackets,
        kKernelRxDrops,
        kRxFramesLoop,
        kStatCount
    };
    static constexpr uint8_t kIdleInterest = kEventRead | kEventException;
    static constexpr uint8_t kFullInterest = kIdleInterest | kEventWrite;
    static constexpr uint32_t kRingBlockSize = 4096;
    static constexpr uint32_t kRingFrameSize = 2048;
    static constexpr uint32_t kPauseMs = 100;
    static constexpr uint32_t kFilterLength = 6;

    // A null seam means DefaultPacketSockets().
    explicit PacketDriver(PacketSocketSeam* sockets = nullptr);
    ~PacketDriver() override;

    // Interest 7.
    void EnableTx() override;

    virtual void UpdateKernelStats();
    // Closes the socket when the group names another interface, loads the parameters (null: the
    // defaults) and opens the socket when it is closed. mac is kept, not copied.
    virtual bool Reload(const Group* group, const uint8_t mac[6]);
    virtual bool IsMmapRead();
    virtual void SetReadMethod(int32_t value);
    virtual bool Open(int32_t read_method);
    // Filled by the tap variant.
    virtual void SendNetworkState(bool up);
    virtual void LogBgpPeers();
    virtual void ShowBgpPeers(Writable* out);
    virtual void SetBgpPeer(int argc, const char* const argv[]);
    void OptionsUpdated(Options* options) override;
    virtual void ResumeEvents();
    virtual void OnReadable();
    virtual void OnWritable();

    // The loop's and the timer's callbacks.
    void read() override { OnReadable(); }
    void write() override { OnWritable(); }
    void OnTimeout(uint32_t) override { ResumeEvents(); }

    void SetL2Mode(bool on);
    void SetMeshMode(bool on) { m_mesh_mode = on; }
    bool IsMeshMode() const { return m_mesh_mode; }
    void UpdateVrrpMac(const MacAddrStruct_t& mac, bool add);
    // The VRRP layer's virtual-MAC hook: UpdateVrrpMac of the six bytes.
    void ModifyVirtualMac(const uint8_t mac[6], bool add);
    // The tap driver's own set-up; nothing for the plain driver.
    virtual bool ExtraSetUp();
    // Whether a received frame is kept (the acceptance rules over its 12 address bytes; the
    // caller has checked that at least 14 are there).
    bool AcceptFrame(const uint8_t* frame);

    // The console command "pasoc".
    static int Command(void* context, Writable* out, int argc, const char* const argv[]);

    void SetTimerManager(Timer::Manager* manager) { Timer::Oneshot::SetManager(manager); }
    Timer::Manager* TimerManager() const { return Timer::Oneshot::GetManager(); }
    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    // The parameter table's change hook and its argument, run after the NMS changed the table;
    // none is set unless an owner sets one.
    using ParamsChangeHook = void (*)(void* argument);
    void SetParamsChangeHook(ParamsChangeHook hook, void* argument) {
        m_params_change_hook = hook;
        m_params_change_argument = argument;
    }
    void RunParamsChangeHook() {
        if (m_params_change_hook != nullptr) m_params_change_hook(m_params_change_argument);
    }
    bool IsOpen() const { return m_fd >= 0; }
    bool IsRingMapped() const { return m_ring_mapped; }
    const uint8_t* InterfaceMac() const { return m_interface_mac; }
    const std::vector<MacAddrStruct_t>& VrrpAddresses() const { return m_vrrp_addresses; }
    int32_t VrrpCount() const { return m_vrrp_count; }
    bool HasPendingFrame() const { return m_pending_data != nullptr; }
    PacketSocketSeam* Sockets() const { return m_sockets; }
    // The process's receive filter (built at the first open that read a MAC), or null.
    static const sock_fprog* ReceiveFilter();
    // Drops that filter, so that the next open builds it from its own interface's MAC: for
    // tests, which open interfaces of several MACs in one process.
    static void ForgetReceiveFilterForTest();
    // The six instructions for a MAC.
    static void BuildReceiveFilter(const uint8_t mac[6], sock_filter program[kFilterLength]);

  protected:
    // The tap variant's own parameter table of kParamCount entries.
    PacketDriver(const ParamDef* param_defs, PacketSocketSeam* sockets);
    // Leaves the loop, unmaps the ring and closes the socket; nothing when closed.
    virtual void CloseSocket();
    void ReleasePendingFrame();
    const char* InterfaceName() const;
    // Fails an open: closes and answers false.
    bool OpenFailed();
    // Hands one received frame of length bytes in buffer up, or releases it.
    void Deliver(uint8_t* buffer, uint32_t length);
    void ReadWithRecv();
    void ReadFromRing();
    // One whole frame out, answering as send(2) does: to its destination MAC on the socket.
    virtual ssize_t SendFrame(const uint8_t* frame, uint32_t length);

    PacketSocketSeam* m_sockets;
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    uint8_t* m_pending_data = nullptr;
    uint32_t m_pending_length = 0;
    const uint8_t* m_own_mac;
    sockaddr_ll m_link_address{};
    uint8_t m_interface_mac[6] = {};
    uint32_t m_ring_block_size = 0;
    uint32_t m_ring_block_count = 0;
    uint32_t m_ring_frame_size = 0;
    uint32_t m_ring_frame_count = 0;
    uint8_t* m_ring_base = nullptr;
    uint32_t m_ring_index = 0;
    bool m_ring_mapped = false;
    std::vector<MacAddrStruct_t> m_vrrp_addresses;
    int32_t m_vrrp_count = 0;
    bool m_mesh_mode = false;
    ParamsChangeHook m_params_change_hook = nullptr;
    void* m_params_change_argument = nullptr;
};

}  // namespace Morvane
