// Placeholder until the router networks are built: they keep their arguments and answer success.
//
// Router::Network is the multicast side of one router interface (group
// membership and IGMP proxying); until it exists it releases every buffer it is
// handed under its name.
#pragma once

#include "foundation/core/sink_layer.h"

class Group;
class Options;

namespace Morvane::Config {
class VLANList;
}

namespace Morvane::Router {

class Network : public SinkLayer {
  public:
    explicit Network(const char* name);

    bool Reload(const Options* options, const Config::VLANList* vlans);
    bool Reload(const ::Group* group);

    bool m_fail = false;
    int m_option_reloads = 0;
    int m_group_reloads = 0;
    const Options* m_last_options = nullptr;
    const Config::VLANList* m_last_vlans = nullptr;
    const ::Group* m_last_group = nullptr;
};

}  // namespace Morvane::Router
