// Morvane::FeaturesControllerRxOnly ("DFOE Rx-Only"): the hub's sender of the
// rx-only message to one remote that cannot transmit.
//
// While the remote is out of the network and "dfoe_rxonly_multicast" is on,
// it multicasts every "dfoe_multicast_timeout_sec" seconds (10 at least) an
// rx-only message addressed to the remote's device id with the fast-path
// base and bitmap of the "RMT_FASTPATH" group. Acquisition silences it;
// leaving the network starts it again. Its console handler (Command) is
// built but no command registers it. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "link/features_controller.h"

namespace Morvane {

class FeaturesControllerRxOnly : public FeaturesControllerInterface {
  public:
    enum Stat : int { kPacketsSent = 0, kPacketsErrors, kStatCount };
    enum RxOnlyParam : int { kRxOnlyMulticast = 0, kMulticastTimeoutSec, kRxOnlyParamCount };
    enum FastPathParam : int { kBase = 0, kBitmap, kFastPathParamCount };
    static constexpr uint32_t kMinTimeoutSec = 10;

    FeaturesControllerRxOnly(const Morvane::string& name, DfoeLayer* layer, uint32_t did);
    ~FeaturesControllerRxOnly() override;

    bool Reload(Options* options) override;
    void SetTimerManager(Timer::Manager* manager) override;
    void OnRemoteAcquired() override;
    void OnRemoteOutOfNetwork() override;
    virtual void SendRxOnlyDFOEMessage();

    // The words after the command.
    void HandleCommand(Writable* session, int argc, const char* const argv[]);
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);

    bool IsSending() const { return m_timer.m_running; }
    ParamSet& Stats() { return m_stats; }
    ParamSet& RxOnlyParams() { return m_rx_only_params; }
    ParamSet& FastPathParams() { return m_fast_path_params; }
    MemberSet& Trace() { return m_trace; }

  private:
    void RestartSending();
    void StopSending();
    void OnTimer(unsigned int now, void* user);

    MemberSet m_trace;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    Morvane::string m_name;
    DfoeLayer* m_layer;
    uint32_t m_did;
    bool m_acquired = false;
    Timer::CallbackPeriodicTimer m_timer;
    Value m_rx_only_values[kRxOnlyParamCount];
    ParamSet m_rx_only_params;
    Value m_fast_path_values[kFastPathParamCount];
    ParamSet m_fast_path_params;
};

}  // namespace Morvane
