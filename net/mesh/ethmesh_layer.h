// Morvane::ETHMESH::Layer: on a mesh remote, keeps the LAN's datagrams for the
// remote data listener out of the stack.
//
// The LAN column's reload puts it between the MAC layer and the EtherType MUX
// when the options say the remote is a mesh one. Going up it drops the UDP
// datagrams of VLAN 1 addressed to "data_rmt_listener" at "data_rmt_port" and
// passes everything else; going down it passes everything unchanged.
// Event-loop thread only.
#pragma once

#include "foundation/core/protocol.h"
#include "foundation/options/param_set.h"

class Group;

namespace Morvane::ETHMESH {

class Layer : public Protocol {
  public:
    enum ParamIndex : int { kDataRmtListener = 0, kDataRmtPort, kParamCount };

    // Named "ETHMESH-Layer", with the default parameters.
    Layer();
    ~Layer() override;

    // A packet in the stack form. Always true: a dropped or refused buffer is
    // released as "ETHMESH-Layer". Too short to show a field that the test
    // reads, a packet is not the listener's and goes up.
    bool PushUp(MssgBuf* buffer) override;

    // The defaults, then the keys the group holds (null: the defaults alone).
    // Always true.
    virtual bool Reload(Group* group);

    ParamSet& Params() { return m_params; }

  private:
    Value m_param_values[kParamCount];
    ParamSet m_params;
};

}  // namespace Morvane::ETHMESH
