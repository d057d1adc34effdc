// MobileRemote: the look-angle computation of a remote on a moving platform,
// which turns the remote's position into the propagation delays behind its
// acquisition timing and frame offsets.
//
// The modem controller's factory makes one on a remote whose options make it
// mobile (IsMobile) and runs its Init and Reload within its own. Init takes
// the transmitter request bit "MobileRemote" through the registry the owner
// hands down, and holds it while the object lives; Reload refuses options
// that no longer make the remote mobile, since the object cannot go away
// while the program runs.
//
// Neither delay can be computed yet: the satellite's position and the
// projection are not known here, so both answer kNotAvailable and the modem
// controller treats a position as one it has no timing offset for.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

class Options;

namespace Morvane {

class MobileRemote {
  public:
    // The transmitter's request registry, handed down by the owner: a named
    // request bit (0 when none is left) and its release.
    struct TxRequests {
        uint32_t (*m_alloc)(const char* name) = nullptr;
        void (*m_free)(uint32_t bit) = nullptr;
    };

    static constexpr double kNotAvailable = -1.0;
    static constexpr const char* kTxRequestName = "MobileRemote";

    // MOBILE is_mobile non-zero.
    static bool IsMobile(Options* options);

    // Without the registry there is no request bit to take.
    MobileRemote() = default;
    explicit MobileRemote(const TxRequests& requests);
    virtual ~MobileRemote();
    MobileRemote(const MobileRemote&) = delete;
    MobileRemote& operator=(const MobileRemote&) = delete;

    // False when the registry has no request bit left.
    virtual bool Init();
    // False when the options no longer make the remote mobile.
    virtual bool Reload(Options* options);
    // The delay in seconds for the acquisition timing offset; negative when
    // it cannot be computed.
    virtual double ComputeProjection(const float position[3]) const;
    // The delay in seconds for the frame offset; negative when it cannot be
    // computed.
    virtual double ComputeFrameDelay(const float position[3]) const;

    uint32_t TxRequestBit() const { return m_tx_request; }

  private:
    TxRequests m_requests;
    uint32_t m_tx_request = 0;  // held from Init to the end
};

}  // namespace Morvane
