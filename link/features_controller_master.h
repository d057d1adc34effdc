// Morvane::FeaturesControllerMaster ("DFOE master controller"): the hub's end
// of the DFOE dialogue with one remote.
//
// It solicits the remote, sends the hub's features map as FeaturesLists (one
// per millisecond tick of its list timer), reads the remote's FeaturesRsp,
// pushes the hub's dynamic options (the remote-directed "RMT_" groups and
// "ETH0", compressed and cut into segments) and lets data pass by switching
// its layer's data transfer on. Each step is retried on its state's activity
// up to a retry limit. A new options version is made only when the SHA-1
// digest of the groups changed. Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "link/features_controller.h"
#include "messages/xdr/msg_assembler.h"

namespace Morvane {

class FeaturesControllerMaster : public FeaturesController {
  public:
    enum Stat : int {
        kTxSolicit = 0,
        kTxSolicitAck,
        kTxFeaturesMap,
        kTxFeaturesList,
        kTxOptions,
        kTxOptionsSegments,
        kRxSolicit,
        kRxSolicitAck,
        kRxFeaturesRsp,
        kFeaturesMapRetryLimitExceeded,
        kOptionsRetryLimitExceeded,
        kNumUpdateFeaturesList,
        kNumSyncFeaturesMap,
        kStatCount
    };
    enum Param : int {
        kPassthru = 0,
        kOptionsOnly,
        kSolicitInterval,
        kFeaturesMapInterval,
        kOptionsInterval,
        kFeaturesMapRetryLimit,
        kOptionsRetryLimit,
        kAlwaysDataTransfer,
        kParamCount
    };
    enum Event : uint32_t {
        kRestart = 0,
        kAcquired,
        kSolicitEvent,
        kSolicitAck,
        kFeatureAck,
        kOptAck,
        kFeaturesRsp,
        kOptionsChanged,
        kRetryLimit,
    };
    static constexpr uint32_t kDigestLength = 20;

    FeaturesControllerMaster(const Morvane::string& name, DfoeLayer* layer,
                             FeaturesMapNode* parent);
    ~FeaturesControllerMaster() override;

    void Clear() override;
    bool HandleCommand(Writable* session, int argc, const char* const argv[]) override;
    void OnChanged() override;
    bool Reload(Options* options) override;
    void SetTimerManager(Timer::Manager* manager) override;
    bool OnMessage(MssgBuf* buffer) override;
    void RestartExchange() override;
    void OnRemoteAcquired() override;
    void OnRemoteOutOfNetwork() override;
    bool AlwaysDataTransfer() override;
    bool IsExchanging() override;
    void InitStateMachine() override;
    virtual void SendNextFeaturesList();

    // The text pushed to the remote.
    static Morvane::string ComposeDynamicOptions(const Options& options);
    // True (and the digest kept) when the remote-directed groups changed.
    bool OptionsChanged(const Options& options);
    void ReComposeFeaturesList();
    bool ProcessFeaturesRsp(const MssgBuf* buffer);
    bool SetDfoeDynamicOptionsHeader();

    // The stack's default flush timeout of the upstream virtual remotes (0:
    // none), copied into the "RMT_UPSTREAM_VR_" groups that lack one.
    static void SetDefaultFlushTimeout(int32_t timeout);
    static int32_t GetDefaultFlushTimeout();

    ParamSet& Stats() { return m_stats; }
    ParamSet& Params() { return m_params; }
    const MssgQueue& Segments() const { return m_segments; }
    uint32_t EncodedLength() const { return m_encoded_length; }
    bool IsListTimerRunning() const { return m_list_timer.m_running; }

  private:
    void SendSolicit(uint8_t type);
    void MapRound();
    void PushSegments();
    void SolicitingEntry(uint32_t event);
    void ExchangingEntry(uint32_t event);
    void ExchangingActivity(uint32_t event);
    void ExchangingExit(uint32_t event);
    void PushingEntry(uint32_t event);
    void PushingActivity(uint32_t event);
    void AckedEntry(uint32_t event);
    void AckedExit(uint32_t event);
    void OnListTimer(unsigned int now, void* user);
    void ReleaseSegments();

    std::unique_ptr<uint8_t[]> m_options_buffer;
    MsgAssembler m_assembler;
    MssgQueue m_segments;
    uint32_t m_encoded_length = 0;
    uint8_t m_digest[kDigestLength] = {};
    uint32_t m_list_cursor = 0;
    uint32_t m_map_retries = 0;
    uint32_t m_push_retries = 0;
    bool m_acquired = false;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    Value m_param_values[kParamCount];
    ParamSet m_params;
    // Paces the lists, named like the controller.
    Timer::CallbackPeriodicTimer m_list_timer;
};

}  // namespace Morvane
