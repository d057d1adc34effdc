// ServiceLevel: the queue of one service level (0..31) of a distributor core.
//
// Packets wait here, newest last in the queue, under a byte and a packet limit
// (or a byte limit derived from a time and the channel rate). A full level
// refuses a reliable packet and makes room for an unreliable one by dropping
// queued unreliable packets, oldest first. In chopping mode the oldest
// packets are fed to one chopper per destination key, and each grant of the
// group-QoS tree (Allocate) releases one frame; in pass-through mode one whole
// packet. The level measures its incoming and released rates per tick and
// reports its depth and rate demand to the core.
//
// Each chopper that changed state at least once has one node in the list of
// its state (TIMEOUT, FULL_READY, PARTIAL, IDLE); the node moves to the front
// on every change, so the oldest one of a list is served first.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/dhash_table.h"
#include "foundation/core/dlist.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/options/param_set.h"
#include "messages/service_stats/service_stats_messages.h"
#include "qos/distributor/chopper.h"
#include "qos/distributor/demand_scheduler.h"
#include "qos/groupqos/rate_ctrl.h"
#include "qos/groupqos/unit.h"

class Group;

namespace Morvane::QoS::Distributor {

class Core;
class PacketIdMgr;

struct DestChopperEntry {
    uint16_t m_key = 0;
    Chopper* m_chopper = nullptr;  // owned
};

using DepthQueryCallback = CallbackBuffer1Handle<Demand::ServiceLevelDepthQuery*>;

class ServiceLevel : public GroupQoS::Unit, public ChopperOwner {
  public:
    // The unit type the core accepts as a child.
    static constexpr int kUnitType = 20;
    static constexpr uint32_t kChopperBuckets = 257;
    // The least byte limit a time-based limit gives.
    static constexpr int32_t kMinTimeBasedBytes = 3084;

    enum ParamIndex : int {
        kType = 0,
        kMaxPps,
        kMaxDepthPackets,
        kMaxDepthBytes,
        kMaxDepthMs,
        kDropOldestUisFirst,
        kFeatheringNeeded,
        kReliableOnly,
        kTimeOut,
        kDemandPersistentTimeout,
        kQueryDemand,
        kMinLevelTrigger,
        kParamCount
    };
    enum StatIndex : int {
        kPpsSlice = 0,
        kDepthDemandBytes,
        kDepthDemandPackets,
        kQueriedDemandBytes,
        kRateDemandBytes,
        kIncomingBps,
        kIncomingPps,
        kEstOverheadBps,
        kReleasedBps,
        kReleasedPps,
        kTxBytes,
        kTxPackets,
        kNumToPushPackets,
        kRejectReliable,
        kRejectedPackets,
        kRejectedDropNewest,
        kRejectedAllCannotDrop,
        kRejectedDepthLimit,
        kDroppedPackets,
        kFailNoChopper,
        kNumToGetPackets,
        kGetOutOfBpsLimit,
        kGetOutOfPpsLimit,
        kGetEmpty,
        kNumClearAll,
        kNumRejoinRequest,
        kNumQueueAvailableDispatch,
        kDemandPersistentCount,
        kMinCirDemandCount,
        kMinCirRateCount,
        kDroppedPacketsQFull,
        kStatCount
    };

    ServiceLevel(uint32_t id, Core* core, PacketIdMgr* id_mgr, uint8_t mesh);
    ServiceLevel(const ServiceLevel&) = delete;
    ServiceLevel& operator=(const ServiceLevel&) = delete;
    ~ServiceLevel() override;

    // The group-QoS tree's side.
    int32_t Allocate(int32_t offer) override;
    int32_t GetRequest() override;
    ParamSet* GetLocalParams() override { return &m_params; }
    ParamSet* GetLocalStats() override { return &m_stats; }
    void PrintLocalStatus(Writable* out) override;
    int GetUnitType() const override { return kUnitType; }
    void ConfigureRates(uint32_t unit_bps) override;
    bool HasCirDemand() override;
    bool HasRtDemand() override { return false; }
    bool HasBeDemand() override;
    const char* ConsoleUsage() const override;
    int Console(Writable* out, int argc, const char* const argv[]) override;

    uint32_t GetId() const override { return m_id; }
    virtual uint32_t GetDepthBytes() const { return m_depthBytes; }
    virtual uint32_t GetDepthPackets() const { return m_queue.Count(); }
    // What the choppers hold, in whole frames of their payload size.
    virtual uint32_t GetChopperBytes() const;
    virtual bool ReloadGroup(Group* group, uint32_t tick_ms);
    virtual void Flush(uint32_t tick_ms);
    virtual bool HasNotifyRoom() const;
    virtual bool CanPushDown(MssgBuf* packet);
    virtual bool HasRoom(const MssgBuf* packet) const;
    // True when the level took the packet; false leaves it with the caller.
    virtual bool PushDown(MssgBuf* packet);
    virtual MssgBuf* PullPacket();
    virtual MssgBuf* PullChoppedFrame(bool efficiency);
    virtual void FeedChoppers();
    virtual bool IsEmpty() const;
    virtual bool HasFullFrames() const { return !m_fullList.IsEmpty(); }
    virtual void ClearChoppers();
    virtual void Clear();
    virtual Chopper* FindChopper(uint16_t key) const;
    virtual Chopper* FindOrAddChopper(uint16_t key);
    virtual Dlist<Chopper*>& GetStateList(uint32_t state);
    void OnChopperStateChange(Chopper* chopper) override;
    virtual uint32_t GetDepthDemand(uint32_t frame_ms, uint32_t* rt, bool* feather, bool* trigger);
    virtual uint32_t GetRateDemand(uint32_t frame_ms, uint32_t* rt, bool* feather, bool* trigger);
    virtual void ResetPeriodCounters();
    virtual void PrintChoppers(Writable* out) const;
    virtual NMSSLStats* GetNmsStatsRecord() { return &m_nms; }
    // Whether a chopper or the queue still holds a packet of the session.
    virtual bool HasQueuedPackets(uint32_t tag);

    void SetName(const string& name) override;
    void SetRate(uint32_t bps);
    void RecomputeDepthLimit();

    ParamSet& GetLevelParams() { return m_params; }
    ParamSet& GetLevelStats() { return m_stats; }
    MemberSet& GetTraceChannel() { return m_trace; }
    void SetDepthQueryCallback(const DepthQueryCallback& callback) { m_depthQuery = callback; }
    GroupQoS::RateCtrl& GetPpsRate() { return m_pps; }
    bool IsTimeBased() const { return m_timeBased != 0; }
    uint32_t GetPersistenceTicks() const { return m_persistTicks; }
    uint32_t ChopperCount() const { return m_allChoppers.Count(); }
    bool IsReliableOnly() const { return m_params.GetInt(kReliableOnly) != 0; }
    const char* GetTypeText() const;

  private:
    static uint32_t HashOf(const DestChopperEntry& entry) { return entry.m_key; }

    bool TxPassthru() const;
    bool HasChopperData() const;
    void Enqueue(MssgBuf* packet);
    // Takes back what PullPacket counted for a packet that was then dropped.
    void UncountPull(uint32_t length);
    void CountDrop();
    // Into the list of the chopper's state; true when the FULL_READY list
    // changed between empty and not empty, *up telling which way.
    bool Place(Chopper* chopper, bool* up);
    void TraceBoth(int unit_level, int core_level, const char* text);

    Value m_paramValues[kParamCount];
    ParamSet m_params;
    Value m_statValues[kStatCount];
    ParamSet m_stats;
    MemberSet m_trace;
    DepthQueryCallback m_depthQuery;
    bool m_resume = false;
    uint32_t m_id;
    Core* m_core;
    PacketIdMgr* m_idMgr;
    uint8_t m_mesh;
    DHashTable<DestChopperEntry, kChopperBuckets, &ServiceLevel::HashOf> m_choppers;
    Dlist<Chopper*> m_allChoppers;  // newest first
    Dlist<Chopper*> m_timeoutList;
    Dlist<Chopper*> m_fullList;
    Dlist<Chopper*> m_partialList;
    Dlist<Chopper*> m_idleList;
    uint32_t m_depthBytes = 0;
    MssgQueue m_queue;  // oldest first
    uint32_t m_releasedBytes = 0;
    uint32_t m_releasedPackets = 0;
    GroupQoS::RateCtrl m_pps;
    uint32_t m_incomingBytes = 0;
    uint32_t m_overheadBytes = 0;
    uint32_t m_incomingPackets = 0;
    NMSSLStats m_nms;
    uint32_t m_persistTicks = 0;
    uint32_t m_persistCountdown = 0;
    uint32_t m_lastRateDemand = 0;
    uint32_t m_rate = 0;
    uint8_t m_timeBased = 0;
    string m_usage;
    const char* m_releaser;  // the name, interned: the pool keeps releasers' names
};

}  // namespace Morvane::QoS::Distributor
