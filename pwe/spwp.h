// Morvane::SPWP: the pseudowire layer of the satellite column, which carries
// the customer's layer-2 service VLANs (SVNs) between the remote and the hub
// as pseudowires. Going down it finds the pseudowire of a frame's SVN and lets
// that pseudowire's state encode the frame; going up it reads the two-byte
// header and hands the packet to the addressed pseudowire. It owns the
// pseudowire table (PW 0 the management pseudowire, 1-14 the SVNs), the SVN
// registry, the two maps between LAN-side VLAN keys and satellite SVNs, the
// MAC-table exchange with the peer, its parameters and counters, and the
// "spwp" console command. It is also the timer group of every reply timer.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "net/l2/spwp_interface.h"
#include "pwe/rohc/spwp_adapter.h"
#include "pwe/spwp_header.h"

class EventLoop;
class L2Response;
class Options;
class Writable;

namespace Morvane {

class PseudoWire;

class SPWP : public Protocol,
             public Timer::Group,
             public PWETH::SpwpInterface,
             public l2_rohc::RohcOptionSource {
  public:
    enum Param : int {
        kPwReplyTimeoutSec = 0,
        kPwRequestResendThreshold,
        kCompression,
        kRohcCompressorN,
        kRohcCompressorT1,
        kRohcCompressorT2,
        kRohcCompressorT3,
        kRohcCoCommonChain,
        kRohcProfilesL2,
        kRohcProfilesL3,
        kRohcOptionsL2,
        kRohcOptionsL3,
        kRohcAllowPayloadCompression,
        kMtu,
        kParamCount
    };
    enum Stat : int {
        kNumPushDown = 0,
        kNumPushUp,
        kNumOther,
        kNumPushDownFailed,
        kNumPushUpFailed,
        kCantPushDown,
        kBytesSaved,
        kAvgBytesSaved,
        kNumFakeArps,
        kNumFibRqst,
        kStatCount
    };
    using FibListener = CallbackHandle<CallbackBuffer1<bool>>;
    using MtuListener = CallbackHandle<CallbackBuffer1<uint16_t>>;

    // The loop runs the pseudowires' and connections' activities; terminal_id
    // (a packed device id) appears only in log texts.
    SPWP(bool initiator, bool vlan_definitions, EventLoop* loop, uint32_t terminal_id);
    ~SPWP() override;

    // Rebuilds the pseudowires from group "SPWP" and the SVN groups. False
    // only when the room-check buffer cannot be had.
    bool Reload(Options* options);

    bool PushDown(MssgBuf* buffer) override;
    bool PushUp(MssgBuf* buffer) override;
    bool CanPushDown(MssgBuf* buffer) override;

    void SetLinkState(bool up);

    uint32_t SvnToVlan(uint32_t svn) override;
    uint32_t VlanToSvn(uint32_t key, bool* found) override;
    bool HasPseudowire(uint32_t svn) override;
    void SendControlMessage(MssgBuf* buffer) override { SendControl(buffer); }

    // Sends an encoded control message on PW 0 (the buffer is taken in every
    // case); false when the layer below refused it.
    bool SendControl(MssgBuf* buffer);
    bool RequestFIB();
    bool PushUpFakeArp(MssgBuf* buffer);
    // The frames of the peer's MAC table, one ARP request per station, passed
    // up so that the bridge learns them.
    void PushUpMacTable(const ::L2Response& table);
    // From a received L2Request: the FIB-request listener, initiator only.
    void OnFibRequest();

    void SetFibListener(const FibListener& listener) { m_fib_listener = listener; }
    void SetMtuListener(const MtuListener& listener) { m_mtu_listener = listener; }

    bool AddPw(const char* name, int pw_id, uint32_t svn, uint32_t vlan_key, uint8_t ce_tag);
    int AllocPwIdForSvn(uint32_t svn);
    void RegisterSvn(uint32_t svn, int pw_id);
    void UnregisterSvn(int pw_id, uint32_t svn);
    bool IsSvnRegisteredTo(uint32_t svn, int pw_id) const;
    bool IsSvnRegistered(uint32_t svn) const { return m_registry.count(svn) != 0; }
    // -1 when absent.
    int FindPwIdBySvn(uint32_t svn) const;
    void ReinitPwForSvn(uint32_t svn);

    // The "spwp" command with the words after it; context the layer.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);
    int HandleCommand(Writable* session, int argc, const char* const argv[]);
    void ListPseudowires(Writable* session);

    bool IsInitiator() const { return m_initiator; }
    bool IsEnabled() const { return m_enabled; }
    EventLoop* Loop() const { return m_loop; }
    uint32_t TerminalId() const { return m_terminal_id; }
    // "%s.%d" of the terminal id.
    Morvane::string TerminalText() const;
    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    MemberSet& DebugChannel() { return m_debug; }
    // The ten rohc_ options, from the parameters as they are now.
    int32_t GetRohcOption(l2_rohc::RohcOption option) const override;
    // What every pseudowire's header-compression engines read the options through.
    l2_rohc::point_to_point_channel_t* RohcChannel() { return &m_rohc_channel; }
    // Null for an empty slot or an id outside 0-14.
    PseudoWire* Pw(int pw_id) const;
    const std::map<uint32_t, int>& Registry() const { return m_registry; }
    const std::map<uint32_t, uint32_t>& SvnToVlanMap() const { return m_svn_to_vlan; }
    const std::map<uint32_t, uint32_t>& VlanToSvnMap() const { return m_vlan_to_svn; }
    MssgBuf* TestBufferForTest() const { return m_test_buffer; }

  private:
    void DeletePw(int pw_id);
    void Debug(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    bool m_initiator;
    bool m_vlan_definitions;
    EventLoop* m_loop;
    uint32_t m_terminal_id;
    Value m_param_values[kParamCount];
    ParamSet m_params;
    l2_rohc::point_to_point_channel_t m_rohc_channel{this};
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    FibListener m_fib_listener;
    MtuListener m_mtu_listener;
    MssgBuf* m_test_buffer = nullptr;
    std::unique_ptr<PseudoWire> m_table[kSpwpTableSize];
    std::map<uint32_t, int> m_registry;
    std::map<uint32_t, uint32_t> m_svn_to_vlan;
    std::map<uint32_t, uint32_t> m_vlan_to_svn;
    MemberSet m_debug;
    bool m_enabled = true;
};

}  // namespace Morvane
