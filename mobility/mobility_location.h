// The mobility services the OOB layers call. MobilityLocation keeps the
// positions the hub sends (OOB information and geo-location messages) and
// notes each network loss; the beam selector is beam_selector.h's.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

namespace Morvane {

class BeamSelector;

// The process-wide beam selector; never null.
BeamSelector* GetBeamSelector();
// Not yet true: nothing marks a switch in progress.
bool BeamSwitchInProgress();

class MobilityLocation {
  public:
    // A position of three values, in the order the hub codes them.
    void SetLocation(const float position[3], bool skew_debug);
    void OnNetworkLost();

    bool HasPosition() const { return m_positions > 0; }
    const float* Position() const { return m_position; }
    bool SkewDebug() const { return m_skew_debug; }
    uint32_t PositionCount() const { return m_positions; }
    uint32_t NetworkLossCount() const { return m_losses; }
    void ResetForTest() { *this = MobilityLocation(); }

  private:
    float m_position[3] = {};
    bool m_skew_debug = false;
    uint32_t m_positions = 0;
    uint32_t m_losses = 0;
};

// The process-wide location object.
MobilityLocation& GetMobilityLocation();

}  // namespace Morvane
