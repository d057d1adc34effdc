// Morvane::VLAN::Layer ("VLAN-Layer"): how the VLAN of a packet crosses the
// satellite. It sits in the satellite column between the IPv4 layer above and
// the QoS distributor (or the link-encryption layer) below.
//
// Above it every packet starts with the stack's 4-byte prefix (VLAN word,
// EtherType 0x0800). Below it, by "mode": 0 the bare IP packet (every packet
// received belongs to VLAN "vid"); 1 a 16-bit VLAN id, then the IP packet; 2
// the prefix itself; 3 the bare IP packet with the VLAN only in the buffer's
// VLAN metadata (m_vlan_id). A prefix the layer writes holds the 12-bit VLAN
// id alone, no priority bits.
//
// Down, a packet that cannot be converted or that the layer below refuses is
// the caller's again, unchanged (false). Up, a packet without headroom for the
// prefix is refused (false, unchanged); what the layer above refuses, or a
// packet shorter than the VLAN field its mode reads, is released as
// "VLAN-Layer" (true). Conversions work in place in the headroom.
//
// Reload takes the group "VLAN" of the option file; OptionsUpdated the same
// group of the options the hub pushes. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "foundation/options/options_requester.h"
#include "foundation/options/param_set.h"

class Group;
class Options;
class Writable;

namespace Morvane::VLAN {

class Layer : public Protocol, public OptionsRequester {
  public:
    enum Param : int { kMode = 0, kVid, kParamCount };
    enum Stat : int { kRxNorm = 0, kRxVlan, kTxNorm, kTxVlan, kStatCount };

    // Named "VLAN-Layer", parameters at their defaults (mode 2, vid 1).
    Layer();
    ~Layer() override;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;

    // Parameters back to their defaults, then loaded from the group (null:
    // defaults only). Mode 0 with a "vid" other than 1 becomes mode 1; a mode
    // outside 0-3 becomes 2 (traced at level 0). Always true.
    bool Reload(Group* group);
    // Reloads from the options' group "VLAN"; nothing without options or
    // without that group.
    void OptionsUpdated(Options* options) override;

    // The mode the packets are converted by: a value set outside 0-3 from the
    // console counts as 2, which changes nothing.
    int32_t GetMode() const;

    // The "vlan" console command, context the layer: "stats" or "params" and
    // the parameter-set words after it. Returns 0.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }

  private:
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
};

}  // namespace Morvane::VLAN
