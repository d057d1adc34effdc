// BeamSelector: the process's beam selector, which decides when a mobile
// remote moves to another satellite beam.
//
// The remote stack manager installs its switch hook; the selector calls it
// with the old and the new beam and the new beam's options when it switches,
// and the manager announces the switch to the hub and carries it out. The
// manager tells the selector whenever the remote enters or leaves the
// network. One instance per process (GetBeamSelector). Event-loop thread
// only.
//
// The beam records come from whoever holds the beam map, through SetBeams;
// the selector reads no file of its own.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/loop/callback.h"

class Options;

namespace Morvane {

class BeamSelector {
  public:
    struct BeamPair {
        int32_t m_from = 0;
        int32_t m_to = 0;
    };
    // One beam of the map: its carrier and satellite values a to e in the
    // map's order (a, b and c with two decimals, d with three, e whole) and
    // its two polarisation letters.
    struct BeamRecord {
        int32_t m_number = 0;
        uint32_t m_network_id = 0;
        double m_a = 0;
        double m_b = 0;
        double m_c = 0;
        double m_d = 0;
        uint32_t m_e = 0;
        char m_polarisation1 = 0;
        char m_polarisation2 = 0;
        // The beam's initial transmit power, when the map gives one.
        bool m_has_init_power = false;
        int32_t m_init_power = 0;
    };
    // The manager's OnBeamSwitch: the pair and the new beam's options, which
    // the hook may copy but does not keep.
    using SwitchHook = CallbackHandle<CallbackBuffer2<BeamPair, Options*>>;

    void SetSwitchHook(const SwitchHook& hook) { m_switch_hook = hook; }
    const SwitchHook& GetSwitchHook() const { return m_switch_hook; }

    // Hands the switch to the hook; false, nothing done, without one.
    bool Switch(int32_t from, int32_t to, Options* options);

    // In (true) or out of the network.
    void NetStateChanged(bool up);
    bool IsNetUp() const { return m_net_up; }

    // Replaces the beam list.
    void SetBeams(std::vector<BeamRecord> beams) { m_beams = std::move(beams); }
    // The record of the beam, or null.
    const BeamRecord* FindBeam(int32_t number) const;
    // The beam's initial transmit power; false when the beam has none.
    bool GetBeamInitPower(const BeamRecord* beam, int32_t* power) const;

    // The manager carries out the switch it was handed.
    void NotifySwitching() { ++m_switching_notices; }
    uint32_t GetSwitchingNotices() const { return m_switching_notices; }

    // The hook dropped and the state as at start.
    void ResetForTest();

  private:
    SwitchHook m_switch_hook;
    bool m_net_up = false;
    std::vector<BeamRecord> m_beams;
    uint32_t m_switching_notices = 0;
};

// The process-wide selector; never null.
BeamSelector* GetBeamSelector();

}  // namespace Morvane
