// Morvane::FeaturesControllerClient ("DFOE slave controller"): the remote's
// side of the DFOE exchange, one for the whole process (Instance), and the
// root of the features-map tree.
//
// It answers the hub's solicitations, collects the hub's features map from
// FeaturesList messages and answers with a FeaturesRsp, switches its own
// features to match, reassembles and decodes the hub's dynamic options and
// hands them, merged over the option file's, to every registered options
// requester, and tells its DFOE layer when data may flow: data transfer only
// in "reloaded_acked", rx only in "reloaded". With "dfoe_options_only" (the
// default) it adopts the hub's map versions from every Solicit and
// SolicitAck, so only the options are exchanged.
//
// Everything it reads comes from the hub: a message shorter than its fixed
// part is dropped unread, and a decoded options text may not declare more
// than kMaxOptionsText bytes. Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/options/options.h"
#include "foundation/options/options_requester.h"
#include "foundation/options/param_set.h"
#include "link/features_controller.h"
#include "messages/xdr/msg_assembler.h"

class MssgBuf;

namespace Morvane {

class FeaturesControllerClient : public FeaturesController, public OptionsRequesterRegistry {
  public:
    enum Counter : int {
        kTxSolicit = 0,
        kTxSolicitAck,
        kTxFeaturesRsp,
        kRxSolicit,
        kRxSolicitAck,
        kRxFeaturesMap,
        kRxFeaturesList,
        kRxOptions,
        kRxOptionsSegments,
        kNumUpdateFeaturesRsp,
        kNumSyncFeaturesMap,
        kCounterCount
    };
    enum Param : int {
        kPassthru = 0,
        kOptionsOnly,
        kSolicitInterval,
        kFeaturesRspInterval,
        kBounceOnAcquired,
        kAlwaysDataTransfer,
        kIgnoreRmtOut,
        kParamCount
    };
    enum Event : uint32_t {
        kRestart = 0,
        kSolicitEvent,
        kSolicitFeature,
        kSolicitOpt,
        kMapComplete,
        kMapCurrent,
        kOptions,
        kOptAck,
        kAckOptAck,
    };
    // The longest options text a hub message may declare: an option file's
    // limit over the NMS link. Refused before anything is allocated.
    static constexpr uint32_t kMaxOptionsText = 0x20000;

    static FeaturesControllerClient& Instance();
    // Destroys the instance; the next Instance makes a fresh one.
    static void ResetInstanceForTest();

    FeaturesControllerClient(const Morvane::string& name, DfoeLayer* layer,
                             FeaturesMapNode* parent);
    ~FeaturesControllerClient() override;

    void Clear() override;
    bool HandleCommand(Writable* session, int argc, const char* const argv[]) override;
    bool Reload(Options* options) override;
    bool OnMessage(MssgBuf* buffer) override;
    void RestartExchange() override;
    void OnRemoteAcquired() override;
    void OnRemoteOutOfNetwork() override;
    bool AlwaysDataTransfer() override;
    void InitStateMachine() override;
    virtual void ShowOptions(Writable* session, int argc, const char* const argv[]);

    bool AddOptionsRequester(OptionsRequester* requester) override;
    bool RemoveOptionsRequester(OptionsRequester* requester) override;

    void UpdateFeaturesResponse();
    void SyncWithPeerFeaturesMap();
    void ReloadOptionsRequesters(uint32_t event);
    // 2: a new peer map completed; 1: list 0 of the complete map again; 0.
    int AddFeaturesList(const MssgBuf* message);
    void AddPeerFeatures(const MssgBuf* message);
    void ProcessOptions(const MssgBuf* message);

    ParamSet& Counters() { return m_counters; }
    ParamSet& Params() { return m_params; }
    const Options& StaticOptions() const { return m_static; }
    const Options& DynamicOptions() const { return m_dynamic; }
    const FeaturesMap::Entries& PeerFeaturesMap() const { return m_peer_map; }
    uint32_t GetTargetPeerFeaturesMapVer() const { return m_target_peer_features_map_ver; }
    const std::vector<OptionsRequester*>& OptionsRequesters() const { return m_options_requesters; }
    bool IsReloadPending() const { return m_reload_pending; }
    // The kept FeaturesRsp, or null before the first one.
    const MssgBuf* FeaturesResponse() const { return m_features_rsp; }

  private:
    void SendSolicit();
    void SendSolicitAck();
    void SendFeaturesRsp();
    void AckingEntry(uint32_t event);
    void SolicitingEntry(uint32_t event);
    void SolicitingActivity(uint32_t event);
    void ExchangingEntry(uint32_t event);
    void ExchangingActivity(uint32_t event);
    void ExchangingExit(uint32_t event);
    void ReloadedEntry(uint32_t event);
    void ReloadedActivity(uint32_t event);
    void ReloadedExit(uint32_t event);
    void ReloadedAckedEntry(uint32_t event);
    void ReloadedAckedExit(uint32_t event);
    void OnSolicit(const uint8_t* data);
    void OnSolicitAck(const uint8_t* data);
    void Unrecognized();

    Value m_counter_values[kCounterCount];
    ParamSet m_counters;
    Value m_param_values[kParamCount];
    ParamSet m_params;
    std::vector<OptionsRequester*> m_options_requesters;  // registration order, not owned
    Options m_static;
    Options m_dynamic;
    MsgAssembler m_assembler;
    FeaturesMap::Entries m_peer_map;
    uint32_t m_target_peer_features_map_ver = 0;
    bool m_peer_map_complete = true;
    bool m_reload_pending = false;
    bool m_first_reload = true;
    MssgBuf* m_features_rsp = nullptr;  // owned
};

}  // namespace Morvane
