// Morvane::MulticastFP: the control object of one receiver's multicast fast
// path, through which the fpga module forwards multicast frames from the
// satellite straight to the LAN.
//
// It carries no frames. It opens the receiver's fast-path node, tells the
// module the LAN interface (index, VLAN mode and id, MAC) and the send buffer
// size, programs the receive soft processor's channel filter (base channel and
// bitmap), reads and zeroes the path's counters, offers the consoles
// "mcastfp/rxN" and "mcastfp-enc/rxN", and switches the path's link encryption
// on and off through the process-wide encryption object, which both
// receivers share. The node, once open, stays open until destruction.
//
// The facade calls and board answers it needs come through
// MulticastFpHardware, and the LAN interface's index and MAC through
// LanInterfaceLookup (the interface seam of net/os unless one is given), so
// that it can be driven on the simulated module. Event-loop thread only.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/mcastfp_encryption.h"
#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/core/command_hook.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/options_requester.h"
#include "foundation/options/param_set.h"
#include "uapi/fpga/fpga_if.h"

class Options;
class Writable;

namespace Morvane {

namespace Timer {
class Manager;
}

// What the fast path asks of the hardware facade (each call addressed to this
// receiver's soft processor) and of the board record.
class MulticastFpHardware {
  public:
    virtual ~MulticastFpHardware() = default;
    virtual bool SetMcastCtrl(bool second, uint32_t base, uint32_t bitmap, bool enable) = 0;
    virtual bool SetMcastCtrlQueue(bool second, bool on) = 0;
    virtual uint32_t GetMcastTotalCnt(bool second) = 0;
    virtual uint32_t GetMcastRmtCnt(bool second) = 0;
    virtual uint32_t ResetMcastTotalCnt(bool second) = 0;
    virtual uint32_t ResetMcastRmtCnt(bool second) = 0;
    // The soft processor's fast-path encryption switch.
    virtual void SetMcFpEncryption(bool second, bool on) = 0;
    virtual uint32_t GetProductMode() = 0;
    // 1 Yltra, 4 Kelvra, 6 Vorna, ...
    virtual int GetBoardFamily() = 0;
    virtual bool IsDemod2Active() = 0;
};

// The LAN interface's index and hardware address by name.
class LanInterfaceLookup {
  public:
    virtual ~LanInterfaceLookup() = default;
    virtual bool Find(const char* name, uint32_t* index, uint8_t mac[6]) = 0;
};

// Through a temporary packet socket of net/os's interface seam.
class OsLanInterfaceLookup : public LanInterfaceLookup {
  public:
    bool Find(const char* name, uint32_t* index, uint8_t mac[6]) override;
};

class MulticastFP : public FileDescriptorHandler, public OptionsRequester {
  public:
    enum Param : int { kBase = 0, kBitmap, kEncryption, kEncErrAlarmInterval, kParamCount };
    enum Stat : int {
        kTxPackets = 0,
        kTxBytes,
        kDropPackets,
        kDropTtlExceeded,
        kTotalCountHestral,
        kMatchCountHestral,
        kStatCount
    };
    // The LAN interface name: at most this many characters.
    static constexpr size_t kMaxIfnameLength = 15;
    static constexpr uint32_t kCommandAccess = 0xEFFFFFFEu;

    MulticastFP(MulticastFpKeyHolder* key_holder, bool second_receiver,
                MulticastFpHardware* hardware, CommandRegistrar registrar = nullptr,
                FpgaNodeSeam* nodes = DefaultFpgaNodes(), LanInterfaceLookup* lookup = nullptr);
    ~MulticastFP() override;

    void SetTimerManager(Timer::Manager* manager) { m_timers = manager; }
    // Always true; without options, or without the "ETH0" and "VLAN" keys,
    // nothing changes.
    bool Reload(Options* options);
    bool Open();
    // The base and bitmap of an RX-only multicast message for this remote.
    void SetRxOnlyMask(uint32_t base, uint32_t bitmap);
    void OptionsUpdated(Options* options) override { Reload(options); }
    // Told after each RX-only mode change, with the new mode (true: RX-only on).
    void OnRxOnlyModeChanged(bool on);
    // The key under which the open path listens to the RX-only mode.
    static uint32_t RxOnlyListenerKey();

    // The loop never calls them: the handler is never registered.
    void read() override {}
    void write() override {}

    static int Command(void* context, Writable* out, int argc, const char* const argv[]);
    static int EncCommand(void* context, Writable* out, int argc, const char* const argv[]);

    bool IsOpen() const { return m_fd >= 0; }
    bool IsSecondReceiver() const { return m_second; }
    const char* NodePath() const { return m_node_path.c_str(); }
    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    const uint8_t* InterfaceRecord() const { return m_ifrecord; }
    uint32_t SendBufferSize() const { return m_send_buffer; }
    // The process-wide encryption object and its link object, or null.
    static MulticastFpEncryption* SharedEncryption();
    static MulticastFpToTransecCtrlTx* SharedLink();

  private:
    void SetMcastMaskChannel();
    void RefreshCounters();
    void ConfigureEncryption(bool rx_only);
    void DisableEncryption(bool rx_only);
    bool IsTransecModeOfThis() const;
    bool IsTransecModeOfOther() const;
    void CloseNode();

    MulticastFpKeyHolder* m_key_holder;
    bool m_second;
    MulticastFpHardware* m_hardware;
    CommandRegistrar m_registrar;
    FpgaNodeSeam* m_nodes;
    LanInterfaceLookup* m_lookup;
    OsLanInterfaceLookup m_os_lookup;
    Timer::Manager* m_timers = nullptr;

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    uint8_t m_ifrecord[FASTPATH_IFINDEX_SIZE] = {};
    uint8_t m_counters[FASTPATH_COUNTERS_SIZE] = {};
    std::string m_ifname;
    std::string m_node_path;
    bool m_enc_enabled = false;
    int32_t m_enc_mode = 0;
    uint32_t m_send_buffer = 0;
    bool m_commands_registered = false;
};

}  // namespace Morvane
