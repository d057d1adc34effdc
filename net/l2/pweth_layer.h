// Morvane::PWETH::Layer: the layer-2 bridge of a remote in layer-2 service,
// between the LAN column's layer-2 MUX and the satellite pseudowire layer.
//
// Frames arrive by PushUp from either side, named by the buffer's source side
// (m_ingress_kind: 1 satellite, 2 LAN). A LAN frame's service tag names the
// customer's service: the bridge maps it to a satellite SVN with a pseudowire,
// learns the source station and sends the frame towards the satellite unless
// its destination lives on the LAN too. A satellite frame gets the service tag
// of its LAN key again and goes to the LAN unless its source was learned on
// the LAN (a hairpin). PushDown hands a switched frame to the lower layer,
// which delivers it to the destination side (m_l2_mark).
//
// The buffer's SVN word (m_vlan_word) holds a one-part key or a two-part value
// (outer in the upper 16 bits, the customer's inner VLAN id in the low 12)
// when an SVN carries the customer's 802.1Q tag transparently.
//
// PushUp always takes the buffer: what is not switched is released as
// "PW-MAC-Layer" and counted under its reason and "frames_dropped_at_port".
// A frame shorter than its two MAC addresses and EtherType, and a satellite
// frame without the headroom for the tags it must carry to the LAN, are
// dropped and counted at the port alone. Event-loop thread only.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/core/protocol.h"
#include "foundation/options/param_set.h"
#include "net/l2/l2_sdt_handler.h"
#include "net/l2/llib.h"

class Options;
class Writable;

namespace Morvane::PWETH {

class SpwpInterface;

class Layer : public Protocol {
  public:
    enum Param : int {
        kMacAgingTimeoutSec = 0,
        kMacStoreSatSide,
        kForward8023,
        kNativeSvn,
        kParamCount
    };
    enum Stat : int {
        kFramesRxLan = 0,
        kFramesRxLanBroadcast,
        kFramesRxLanMulticast,
        kFramesRxLanSetNative,
        kFramesTxLan,
        kFramesRxSat,
        kFramesRxSatBroadcast,
        kFramesRxSatMulticast,
        kFramesTxSat,
        kFramesDroppedAtPort,
        kFramesDroppedRxLanSdtInvalid,
        kFramesDroppedRxLanSdtUndefined,
        kFramesDroppedRxLanSdtPwUnmapped,
        kFramesDroppedLanToLan,
        kNum8023Discarded,
        kNum8023Forwarded,
        kFramesDroppedHairpinned,
        kFramesFlapped,
        kNumLoopbackDiscarded,
        kStatCount
    };
    // Where the MAC table message's buffer comes from: MssgBuf::Allocate,
    // unless a test runs the pool dry with a stand-in.
    using BufferAllocator = MssgBuf* (*)(const char* owner, uint32_t headroom);

    static constexpr uint32_t kSideSatellite = 1;
    static constexpr uint32_t kSideLan = 2;

    // The pseudowire layer is not owned.
    explicit Layer(SpwpInterface* spwp);
    ~Layer() override;

    bool PushUp(MssgBuf* buffer) override;
    // False, with the buffer released, when there is no lower layer or it
    // refuses the frame.
    bool PushDown(MssgBuf* buffer) override;
    // Parameters from "SDT", the tag handler, the own MAC from
    // [OPTIONS_FILE]:DID, the ageing, the per-SVN flags of the "SVN_<n>"
    // groups. False (the previous settings kept) for null options.
    virtual bool Reload(Options* options);

    // With send true, the LAN-side stations go to the hub in one L2Response
    // over the pseudowire control path; nothing is sent without a station.
    void SendMacTable(bool send);

    // The "pwmac" console command, context the layer. Returns 0.
    static int Command(void* context, Writable* out, int argc, const char* const argv[]);

    // Null puts MssgBuf::Allocate back.
    void SetBufferAllocator(BufferAllocator allocate);

    // The manager that will drive the learning table's ageing timer.
    void SetManager(Timer::Manager* manager) { m_llib.SetManager(manager); }

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    LLIB& Llib() { return m_llib; }
    L2_SDT_Handler& Sdt() { return m_sdt; }
    const uint8_t* OwnMac() const { return m_own_mac; }
    uint32_t NativeSvn() const { return m_native_svn; }
    bool Forward8023(uint32_t svn) const { return Flag(m_forward_8023, svn); }
    bool CeTagTransparent(uint32_t svn) const { return Flag(m_ce_tag, svn); }

  private:
    static bool Flag(const std::map<uint32_t, bool>& flags, uint32_t svn);
    bool SwitchFrameFromEth(MssgBuf* buffer, uint32_t key, uint16_t ethertype, uint32_t priority,
                            int taglen);
    bool SwitchFrameFromSat(MssgBuf* buffer);
    void CountDestination(const MssgBuf* buffer, int broadcast, int multicast);
    void InsertMac(uint32_t count);

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    LLIB m_llib;
    uint8_t m_dump_sat = 0;
    uint8_t m_dump_eth = 0;
    uint8_t m_dump_mac = 0;
    L2_SDT_Handler m_sdt;
    SpwpInterface* m_spwp;
    std::map<uint32_t, bool> m_forward_8023;
    std::map<uint32_t, bool> m_ce_tag;
    uint32_t m_native_svn = 1;
    uint8_t m_own_mac[6] = {0, 0, 0, 0, 0, 0};
    BufferAllocator m_allocate;
};

}  // namespace Morvane::PWETH
