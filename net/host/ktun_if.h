// Placeholder until the tun interface is built: it keeps its arguments and answers success.
//
// Carries the modem host's own traffic between the internal column and the
// kernel's tun device.
#pragma once

#include "foundation/core/sink_layer.h"

class Group;
class Options;

namespace Morvane {

class KTunIf : public SinkLayer {
  public:
    KTunIf();
    ~KTunIf() override;

    // Keeps the options and the group of the last call.
    bool Reload(const Options* options, const Group* group);

    bool m_fail = false;
    int m_reloads = 0;
    const Options* m_options = nullptr;
    const Group* m_group = nullptr;
};

}  // namespace Morvane
