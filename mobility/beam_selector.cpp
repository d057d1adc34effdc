/*
 * Keeps the beam list and network state, and passes a switch straight to the installed hook within
 * the caller's call.
 */
#include "mobility/beam_selector.h"

#include "mobility/mobility_location.h"

namespace Morvane {

bool BeamSelector::Switch(int32_t from, int32_t to, Options* options) {
    if (!m_switch_hook) return false;
    BeamPair pair;
    pair.m_from = from;
    pair.m_to = to;
    m_switch_hook.invoke(pair, options);
    return true;
}

void BeamSelector::NetStateChanged(bool up) { m_net_up = up; }

const BeamSelector::BeamRecord* BeamSelector::FindBeam(int32_t number) const {
    // The first record wins if a number occurs twice; the pointer holds until SetBeams replaces
    // the list.
    for (const BeamRecord& beam : m_beams)
        if (beam.m_number == number) return &beam;
    return nullptr;
}

bool BeamSelector::GetBeamInitPower(const BeamRecord* beam, int32_t* power) const {
    // On false, *power is left untouched.
    if (beam == nullptr || !beam->m_has_init_power) return false;
    *power = beam->m_init_power;
    return true;
}

void BeamSelector::ResetForTest() { *this = BeamSelector(); }

BeamSelector* GetBeamSelector() {
    static BeamSelector selector;
    return &selector;
}

}  // namespace Morvane
