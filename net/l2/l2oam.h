// Morvane::L2oam: the layer of the layer-2 path that answers a LAN router's
// BFD control packets (single hop, over UDP) while the remote is in the
// network, so that the router's BFD session follows the satellite link.
//
// Frames are whole Ethernet frames at the start of the data. Going down (from
// the LAN) an untagged, unfragmented IPv4 UDP datagram to the BFD control port
// is answered by the layer's BFDSession and turned back up towards the LAN;
// one to the echo port is counted and dropped. With "bfd_passthru" set, the
// default, every frame passes unchanged. A frame too short to hold the IPv4
// and UDP headers and (for the control port) the 24 BFD bytes is not taken
// for BFD and passes down as it is. The session keeps no BFD state machine
// and runs no timers: every answer follows from the packet received, the
// parameters and the discriminator counter. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "foundation/options/param_set.h"

class Group;
class Writable;

namespace Morvane {

class L2oam;

class BFDSession {
  public:
    enum Param : int {
        kDesiredMinTxInterval = 0,
        kRequiredMinRxInterval,
        kMinEchoRxInterval,
        kMultiplier,
        kDebug,
        kParamCount
    };
    enum Stat : int {
        kCntrlPacketRx = 0,
        kCntrlPacketTx,
        kEchoPacketRx,
        kEchoPacketTx,  // stays 0: the session sends no echo packets
        kBadVersion,
        kBadPushUp,
        kStatCount
    };

    explicit BFDSession(L2oam* owner);

    // A control packet in a whole frame that holds it: answered back up
    // through the owner, or dropped. Always takes the frame.
    void HandleControl(MssgBuf* frame);

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    uint32_t DiscriminatorCounter() const { return m_discriminator; }

  private:
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    L2oam* m_owner;
    uint32_t m_discriminator = 1;  // the last one handed out; the first answer carries 2
};

class L2oam : public Protocol {
  public:
    enum Param : int { kBfdPassthru = 0, kParamCount };
    enum Stat : int { kPktsSeen = 0, kPktsThrownAway, kLinkState, kStatCount };

    // Named "L2oam", pass-through on, out of the network, no dumps.
    L2oam();
    ~L2oam() override;

    // From the satellite side: marked as such and handed up; false without an
    // upper layer.
    bool PushUp(MssgBuf* buffer) override;
    // From the LAN side: BFD is taken (true), everything else goes down.
    bool PushDown(MssgBuf* buffer) override;

    // The layer's and then the session's parameters from the group; keys it
    // lacks keep their values. Always true.
    bool Reload(Group* group);
    // True while the remote is in the network.
    void SetLinkState(bool in_network);

    // The "l2oam" console over the words after the command word. Returns 0.
    int HandleCommand(Writable* session, int argc, const char* const argv[]);
    // The same as a console handler (argv[0] the command word), context the layer.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    BFDSession& Session() { return m_session; }
    bool GetLinkState() const { return m_link_state; }

  private:
    struct Dump {
        int32_t count = 0;  // frames still to dump; -1 without limit
        int32_t size = 0;   // bytes of each; negative dumps none
    };
    static void DumpFrame(Dump& dump, const char* direction, const MssgBuf* buffer);

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    BFDSession m_session;
    bool m_link_state = false;
    Dump m_dump_up;
    Dump m_dump_down;
};

}  // namespace Morvane
