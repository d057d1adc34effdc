#include "mobility/mobility_location.h"

namespace Morvane {

bool BeamSwitchInProgress() { return false; }

void MobilityLocation::SetLocation(const float position[3], bool skew_debug) {
    if (position == nullptr) return;
    for (int i = 0; i < 3; ++i) m_position[i] = position[i];
    m_skew_debug = skew_debug;
    ++m_positions;
}

void MobilityLocation::OnNetworkLost() { ++m_losses; }

MobilityLocation& GetMobilityLocation() {
    static MobilityLocation location;
    return location;
}

}  // namespace Morvane
