// Placeholder until the mesh layer is built: it keeps its arguments and answers success.
//
// On mesh remotes the LAN column's reload puts it between the MAC layer and
// the EtherType MUX.
#pragma once

#include "foundation/core/sink_layer.h"

class Group;

namespace Morvane::ETHMESH {

class Layer : public SinkLayer {
  public:
    Layer();
    ~Layer() override;

    // Keeps the group of the last call.
    bool Reload(const Group* group);

    bool m_fail = false;
    int m_reloads = 0;
    const Group* m_group = nullptr;
};

}  // namespace Morvane::ETHMESH
