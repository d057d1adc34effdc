// PullEngine: fills each transmit slot of the remote by pulling.
//
// The transmit path below pulls once per slot with the slot's descriptor
// (the 9-byte pull context: flag bytes 0 and 1, the mesh flag at 2, the
// slot's VR at 3-4, its inroute at 5-6, its mesh permission at 7-8, the
// 16-bit fields big-endian). The engine places at most one buffer: control
// messages where the hub granted them, buffers pushed down outside a pull,
// the traffic of the slot's VR, traffic of other VRs in a slot that would go
// empty, or a waiting opportunistic message. The layer above sees the
// engine's own copy of the context, whose bytes 3-4 name the VR being pulled.
//
// One PullLayer per VR (0 to 255) is the VR's node in the bandwidth tree the
// engine is the top of: its limits, its idle state and its rates. Every
// layer is in the all-list and in exactly one of the active and idle lists.
// Under local QoS control the tree chooses the VR of every slot.
//
// Ownership: the engine owns its layers, the push-down queue and what it
// holds; a pulled buffer belongs to the caller; a refused push-down stays
// with the caller. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/core/pull_request.h"
#include "foundation/core/string.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "qos/distributor/demand_scheduler.h"
#include "qos/groupqos/unit.h"

class Options;
class Group;

namespace Morvane::OpportunisticSending {
class Manager;
}

namespace Morvane::QoS {

class PullEngine;

using IdleVrCallback = CallbackBuffer1Handle<unsigned short>;

class PullLayer : public GroupQoS::Unit {
  public:
    enum ParamIndex : int { kIsMesh = 0, kDevotedInrouteId, kCrossShareEnable, kParamCount };
    enum StatIndex : int {
        kDataBps = 0,
        kOtaBps,
        kNumPulldown,
        kNumPulldownEmpty,
        kNumCannotPulldown,
        kIsIdle,
        kStatCount
    };

    PullLayer(uint32_t vr, PullEngine* engine);
    ~PullLayer() override;

    using GroupQoS::Unit::Reload;
    // GroupQoS::Unit.
    int32_t Allocate(int32_t offer) override;
    int32_t GetRequest() override { return m_idle ? 0 : 1; }
    ParamSet* GetLocalParams() override { return &m_params; }
    ParamSet* GetLocalStats() override;
    void PrintLocalStatus(Writable* out) override;
    // Defaults, the group's keys when given, then the unit's own reload.
    bool Reload(Group* group) override;
    bool HasCirDemand() override { return GetCirRate().m_rate > 0; }
    bool HasRtDemand() override { return false; }
    bool HasBeDemand() override { return true; }
    void TickRates() override;

    void SetIdle(bool idle);
    bool IsIdle() const { return m_idle != 0; }
    void AddBytes(uint32_t data, uint32_t ota);
    void UpdateRates(uint32_t elapsed_ms);
    // 0x7FFFFFFF while the MIR rate is unlimited.
    int32_t GetMirCredit();
    void ChargeMir(int32_t bytes);

    uint32_t GetVr() const { return m_vr; }
    bool IsMesh() const { return m_params.GetInt(kIsMesh) != 0; }
    uint32_t GetDevotedInroute() const { return m_params.GetUInt(kDevotedInrouteId); }
    bool CrossShareEnabled() const { return m_params.GetInt(kCrossShareEnable) != 0; }
    ParamSet& GetLayerStats() { return m_stats; }
    uint32_t GetDataBytes() const { return m_dataBytes; }
    uint32_t GetOtaBytes() const { return m_otaBytes; }
    string StatusText() const;

  private:
    friend class PullEngine;

    uint32_t m_vr;
    PullEngine* m_engine;
    Value m_paramValues[kParamCount];
    ParamSet m_params;
    Value m_statValues[kStatCount];
    ParamSet m_stats;
    uint32_t m_dataBytes = 0;
    uint32_t m_otaBytes = 0;
    uint8_t m_idle = 0;
    Dlist<PullLayer*>::Node m_allNode;
    Dlist<PullLayer*>::Node m_stateNode;  // in the active or the idle list
};

class PullEngine : public GroupQoS::Unit,
                   public Protocol,
                   public Demand::Interface,
                   public Timer::Periodic {
  public:
    enum ParamIndex : int {
        kLocalQosControl = 0,
        kDemandRequestVrid,
        kPushdownRestricted,
        kCrossShareEnabled,
        kMaxNumShareTry,
        kCtrlFlushTimeout,
        kStatsFlushTimeout,
        kFlushFrameFactor,
        kParamCount
    };
    enum StatIndex : int {
        kNumPulldown = 0,
        kNumPushdownDuringPulldown,
        kLatestPushdownDuringPulldownOwner,
        kNumPushdownForceToGo,
        kLatestPushdownForceToGoOwner,
        kNumPushdownUnrestrictedToGo,
        kLatestPushdownUnrestrictedToGoOwner,
        kNumPushdownRestrictedQueued,
        kLatestPushdownRestrictedQueuedOwner,
        kNumPushdownFailed,
        kPushdownQueueDepth,
        kTxUncountableBytes,
        kTxNumActiveMssg,
        kTxNumFromPushdownQueue,
        kTxNumOpportunistic,
        kTxNumWaste,
        kTxNoVridMatch,
        kCtrlFlushCount,
        kStatsFlushCount,
        kSlotSize,
        kDefaultVrid,
        kFreeVrid,
        kShareDisabledByTimeplan,
        kNumNonZeroDemand,
        kLatestNonZeroDemand,
        kStatCount
    };
    static constexpr uint32_t kMaxLayers = 256;
    // Bit 29 of a buffer's flags: it goes down at once, never queued.
    static constexpr uint32_t kFlagForceToGo = 0x20000000;
    // Most buffers the push-down queue holds; beyond it a push is refused
    // (num_pushdown_failed) and the caller keeps the buffer, so pushes while
    // no slot can take them never drain the buffer pool.
    static constexpr uint32_t kMaxPushDownDepth = 256;
    // What a slot offers the tree under local QoS control.
    static constexpr int32_t kTreeSlotUnits = 1600;

    explicit PullEngine(OpportunisticSending::Manager* manager);
    PullEngine(const PullEngine&) = delete;
    PullEngine& operator=(const PullEngine&) = delete;
    ~PullEngine() override;

    using GroupQoS::Unit::GetDemand;
    using GroupQoS::Unit::Reload;
    const char* GetName() const override { return Unit::GetName(); }

    // GroupQoS::Unit.
    ParamSet* GetLocalParams() override { return &m_params; }
    ParamSet* GetLocalStats() override;
    void PrintLocalStatus(Writable* out) override;
    bool HasAvailable() const override { return !Placed(); }
    bool IsFairShare() const override { return false; }
    uint32_t GetUnitBps() const override { return m_unitBps; }
    const char* ConsoleUsage() const override { return m_usage.c_str(); }
    int Console(Writable* out, int argc, const char* const argv[]) override;

    // The slots after the unit's.
    MssgBuf* PullDown(void* context) override;
    bool PushDown(MssgBuf* buffer) override;
    void OnTimeout(uint32_t now) override;
    // The control messages' demand, for demand_request_vrid only.
    uint32_t GetDemand(uint16_t vr, bool* feather, uint32_t* rt, bool* trigger) override;

    bool Reload(Options* options, const char* vr_prefix, const char* pr_group);
    void SetSlotSize(uint32_t bytes);
    void SetFrameLength(uint32_t ms) override;
    void SetDefaultVR(uint32_t vr);
    void SetFreeVR(uint32_t vr);
    void SetShareDisabledByTimeplan(bool disabled);
    void ForceLocalQosControl() { m_forceLocal = true; }
    void ActivateVR(uint32_t vr);
    PullLayer* GetOrCreateLayer(uint32_t vr);
    PullLayer* FindLayer(uint32_t vr) const { return vr < kMaxLayers ? m_layers[vr] : nullptr; }
    void RemoveLayer(PullLayer* layer);
    bool IsMeshVR(uint32_t vr) const;
    void SetIdleVrCallback(const IdleVrCallback& callback) { m_idleVr = callback; }

    bool IsLocalQosControl() const;
    uint32_t GetSlotSize() const { return m_slotSize; }
    int32_t GetDefaultVR() const { return m_defaultVr; }
    int32_t GetFreeVR() const { return m_freeVr; }
    bool IsShareDisabledByTimeplan() const { return m_shareDisabled; }
    uint32_t GetFrameLength() const override { return m_frameLength; }
    ParamSet& GetEngineParams() { return m_params; }
    ParamSet& GetEngineStats() { return m_stats; }
    const Dlist<PullLayer*>& GetAllLayers() const { return m_all; }
    const Dlist<PullLayer*>& GetActiveLayers() const { return m_active; }
    const Dlist<PullLayer*>& GetIdleLayers() const { return m_idleList; }
    const MssgQueue& GetPushDownQueue() const { return m_pushDownQueue; }
    OpportunisticSending::Manager* GetSendingManager() const { return m_manager; }

  private:
    friend class PullLayer;

    bool Placed() const { return m_result != nullptr || m_bytes > 0; }
    int32_t PullFromLayer(PullLayer* layer, bool through_tree);
    void SharePass(Dlist<PullLayer*>& list);
    void MoveToActive(PullLayer* layer);
    void MoveToIdle(PullLayer* layer);
    void TakeActive();
    bool TakePushDown();
    bool PassDown(MssgBuf* buffer);
    void NoteOwner(int counter, int owner_stat, const MssgBuf* buffer);
    void InvokeIdleVr(uint16_t vr);

    Value m_paramValues[kParamCount];
    ParamSet m_params;
    Value m_statValues[kStatCount];
    ParamSet m_stats;
    OpportunisticSending::Manager* m_manager;
    MssgQueue m_pushDownQueue;
    PullLayer* m_layers[kMaxLayers] = {};
    Dlist<PullLayer*> m_all;
    Dlist<PullLayer*> m_active;
    Dlist<PullLayer*> m_idleList;
    uint32_t m_slotSize = 0;
    int32_t m_defaultVr = -1;
    int32_t m_freeVr = -1;
    bool m_shareDisabled = false;
    bool m_forceLocal = false;
    uint32_t m_frameLength = 100;
    uint32_t m_unitBps;
    uint32_t m_lastUpdate = 0;
    IdleVrCallback m_idleVr;
    string m_usage;
    // During a pull.
    PullRequest m_context;
    uint8_t* m_descriptor = nullptr;
    uint32_t m_bytes = 0;
    MssgBuf* m_result = nullptr;
    PullLayer* m_resultLayer = nullptr;
    bool m_outsidePull = true;
};

// The "pull_engine" console command: the words after the command's own go to
// the engine's console; "Invalid Pull Engine\r\n" without an engine.
int PullEngineCommand(void* engine, Writable* session, int argc, const char* const argv[]);

}  // namespace Morvane::QoS
