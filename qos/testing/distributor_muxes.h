// The two distributor MUXes between the classifier side and the pull engine,
// as a remote stack wires them: packets go down to the distributor of their
// m_mux_key, pulls go up to the distributor of the context's bytes 3-4.
// Header only, without GoogleTest.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "net/mux/mux.h"

namespace Morvane::Testing {

struct DistributorMuxes {
    // The distributor of a VR in both directions (not owned).
    void Register(uint16_t vr, Protocol* distributor) {
        m_down.Register(vr, distributor);
        m_up.Register(vr, distributor);
    }

    MUX::Distributor::Down m_down;
    MUX::Distributor::Up m_up;
};

}  // namespace Morvane::Testing
