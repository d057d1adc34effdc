// SLStatsReporter: the remote's per-service-level traffic statistics for the
// NMS.
//
// Three one-shot timers make a cycle. The fast timer takes a snapshot of
// every listed distributor's service-level records into one report and
// offers it opportunistically; the slow timer switches what is left to
// active sending; the grace timer sends the rest through the NMS report path
// and starts the next cycle. A report that has gone out whole ends the cycle
// early. Each part goes out behind the NMS proxy header, marked clear text
// while TRANSEC is down.
//
// The report borrows the service levels' own records and the distributors
// (none is owned); it only reads them while it is built and sent. Event-loop
// thread only.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "messages/service_stats/service_stats_messages.h"
#include "qos/pull/opportunistic_sending.h"

class Group;

namespace Morvane::QoS::Distributor {
class Core;
}

namespace Morvane {

class SLStatsReporter : public OpportunisticSending::NmsProxy {
  public:
    enum ParamIndex : int {
        kSlStatsReportEnabled = 0,
        kOpportunisticSending,
        kFastestInterval,
        kSlowestInterval,
        kSlowestGracePeriod,
        kParamCount
    };
    enum StatIndex : int {
        kNumOpportunistic = 0,
        kNumActiveSending,
        kNumNmsReport,
        kFailMssgBuf,
        kFailEncode,
        kFailSetLength,
        kFailProxy,
        kStatCount
    };
    static constexpr uint32_t kHeadroom = 128;
    // Bit 7 of a buffer's flags: the buffer goes out in clear text.
    static constexpr uint32_t kFlagClearText = 0x80;

    SLStatsReporter(OpportunisticSending::Manager* manager, Timer::Manager* timers);
    SLStatsReporter(const SLStatsReporter&) = delete;
    SLStatsReporter& operator=(const SLStatsReporter&) = delete;
    ~SLStatsReporter() override;

    ParamSet* GetParams() override { return &m_params; }
    ParamSet* GetStats() override { return &m_stats; }
    MssgBuf* CreateMessage(uint32_t max_length) override;
    uint32_t GetDemand(uint32_t burst_size) override;

    bool Reload(Group* group);
    void ClearDistributors();
    void AddDistributor(QoS::Distributor::Core* core);
    bool IsEnabled() const { return m_params.GetInt(kSlStatsReportEnabled) != 0; }

    bool HasPendingReport() const { return m_pending; }
    const ServiceLevelStatsMsg& GetMessage() const { return m_message; }
    const NMSRemoteSLStats& GetRemoteRecord() const { return m_remote; }
    const Dlist<QoS::Distributor::Core*>& GetDistributors() const { return m_distributors; }
    Timer::CallbackTimer& GetFastTimer() { return m_fast; }
    Timer::CallbackTimer& GetSlowTimer() { return m_slow; }
    Timer::CallbackTimer& GetGraceTimer() { return m_grace; }

  private:
    void OnFast(unsigned int now, void* user);
    void OnSlow(unsigned int now, void* user);
    void OnGrace(unsigned int now, void* user);
    void BuildReport();
    void DropReport();
    void StartFast();
    uint32_t Seconds(int i) const;

    Value m_paramValues[kParamCount];
    ParamSet m_params;
    Value m_statValues[kStatCount];
    ParamSet m_stats;
    Dlist<QoS::Distributor::Core*> m_distributors;
    ServiceLevelStatsMsg m_message;
    NMSRemoteSLStats m_remote;
    bool m_pending = false;
    Timer::CallbackTimer m_fast;
    Timer::CallbackTimer m_slow;
    Timer::CallbackTimer m_grace;
};

}  // namespace Morvane
