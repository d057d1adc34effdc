// Morvane::PREC::Layer: on the LAN column's path toward the LAN, copies each
// packet's IPv4 precedence into the priority bits of its VLAN word, so that a
// frame leaving tagged carries it as its 802.1Q priority.
//
// Every packet that reaches it is taken for IPv4 (the EtherType is not
// looked at); one too short to hold its type-of-service byte passes on
// unchanged. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "foundation/options/param_set.h"

class Group;

namespace Morvane::PREC {

class Layer : public Protocol {
  public:
    enum Param : int { kMode = 0, kParamCount };
    enum Stat : int { kPackets = 0, kStatCount };

    Layer();
    ~Layer() override;

    // True; a packet the lower layer refuses is released as "PRECEDENCE".
    bool PushDown(MssgBuf* buffer) override;

    // "mode" back to its default, then from the group (null: the default).
    // Always true.
    bool Reload(Group* group);

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }

  private:
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
};

}  // namespace Morvane::PREC
