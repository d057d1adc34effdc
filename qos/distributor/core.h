// Core: the QoS distributor of one virtual remote (VR).
//
// Every outbound packet of the VR passes through it on its way to the link
// layer: PushDown queues it in its service level (up to 32), PullDown hands
// out one frame per transmit opportunity by running the priority groups of
// the group-QoS tree it is the top of (its own groups by priority, then
// "CBWFQ" for cost-based levels and "BESTEFFORT"), chopped to the payload
// size or whole. Received frames are reassembled per sender (PushUp), and the
// core reports its demand for transmit capacity as a demand source.
//
// A unit of the tree stands for one byte per tick here: unit bps is 8000 /
// flush_timeout. The core is empty after construction and after a pull that
// found nothing; the first packet accepted after that invokes the wake
// callback and signals the layer below once.
//
// Event-loop thread only; the service levels call back into the core during
// PushDown, PullDown and the tick.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "foundation/core/dlist.h"
#include "foundation/core/protocol.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "qos/distributor/assembler.h"
#include "qos/distributor/chop_stats.h"
#include "qos/distributor/demand_scheduler.h"
#include "qos/distributor/service_level.h"
#include "qos/groupqos/priority_group.h"
#include "qos/groupqos/unit.h"

class Options;
class Group;

namespace Morvane::QoS::Distributor {

class PacketIdMgr;

enum DistributorType : uint32_t {
    PP_DISTRIBUTOR = 0,
    REMOTE_DISTRIBUTOR = 1,
    GENERIC_DISTRIBUTOR = 2,
    MULTICAST_DISTRIBUTOR = 3,
};

string DistributorTypeName(uint32_t type);
string VirtualRemoteGroupName(uint32_t type);
string ChopperGroupName(uint32_t type);

using ResumeCallback = CallbackBuffer2Handle<unsigned, bool&>;
using WakeCallback = CallbackBuffer1Handle<unsigned short>;

// What VisitServiceLevelStats hands each level's record to.
class ServiceLevelStatsVisitor {
  public:
    virtual ~ServiceLevelStatsVisitor() = default;
    virtual void Visit(NMSSLStats* stats) = 0;
};

class Core : public GroupQoS::Unit,
             public Protocol,
             public Demand::Interface,
             public Timer::Periodic,
             public AssemblerCore {
  public:
    static constexpr uint32_t kMaxServiceLevels = 32;

    enum ParamIndex : int {
        kFlushTimeout = 0,
        kReliableScaleFactor,
        kUnreliableScaleFactor,
        kDemandSmoothingScaleFactor,
        kNotifyByteThreshhold,
        kRequestMode,
        kRequestAdd,
        kParamCount
    };
    enum StatIndex : int {
        kDepthDemand = 0,
        kRateDemand,
        kPayloadSize,
        kNumPushup,
        kNumPulldown,
        kNumEmpty,
        kNumSlOutOfLimit,
        kNumSlRejoin,
        kNumPushdownNoSlAccept,
        kStatCount
    };
    enum ChopParamIndex : int { kTxPassthru = 0, kRxPassthru, kMaxEfficiency, kChopParamCount };

    struct PullFlags {
        bool m_reliableHold = false;
        bool m_efficiency = false;
    };

    Core(PacketIdMgr* id_mgr, uint32_t type, uint32_t vr_id, uint8_t mesh);
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    ~Core() override;

    // The unit's own forms stay callable beside the core's.
    using GroupQoS::Unit::GetDemand;
    using GroupQoS::Unit::Reload;

    // One name for all the bases.
    const char* GetName() const override { return Unit::GetName(); }

    // GroupQoS::Unit.
    void PrintStatusTree(const char* indent, Writable* out) override;
    ParamSet* GetLocalParams() override { return &m_params; }
    ParamSet* GetLocalStats() override { return &m_stats; }
    void PrintLocalStatus(Writable* out) override { PrintServiceLevels(out); }
    // The core's own sub-commands, then the unit's.
    const char* ConsoleUsage() const override;
    int Console(Writable* out, int argc, const char* const argv[]) override;
    bool HasAvailable() const override { return m_pulled == nullptr; }
    int32_t GetAvailable() const override { return 1; }
    bool IsFairShare() const override { return false; }
    uint32_t GetUnitBps() const override { return m_unitBps; }
    bool AddChild(Unit* child) override;
    void RemoveChild(Unit* child) override;

    // Protocol.
    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
    MssgBuf* PullDown(void* request) override;
    bool CanPushDown(MssgBuf* buffer) override;

    // Demand::Interface.
    uint32_t GetDemand(uint16_t vr, bool* feather, uint32_t* rt, bool* trigger) override;
    uint32_t GetDepthDemand(uint16_t frame_ms, bool* feather, uint32_t* rt, bool* trigger) override;
    uint32_t GetRateDemand(uint16_t frame_ms, bool* feather, uint32_t* rt, bool* trigger) override;

    // Timer::Periodic.
    void OnTimeout(uint32_t now) override;

    // AssemblerCore.
    ParamSet& GetChopStats() override { return m_chopStats; }
    Protocol* GetUpperLayer() const override { return GetUpper(); }

    virtual ParamSet& GetChopParams() { return m_chopParams; }
    // Not GetType: the timer base answers its kind under that name.
    virtual uint32_t GetDistributorType() const { return m_type; }
    virtual bool Reload(Options* options, uint32_t tag);
    virtual void SetPayloadSize(uint32_t bytes);
    virtual uint32_t GetPayloadSize() const { return m_payloadSize; }
    virtual bool IsMesh() const { return m_mesh != 0; }
    virtual uint32_t GetVrId() const { return m_vrId; }
    virtual bool IsEmpty() const { return m_empty != 0; }
    virtual int32_t GetNotifyByteThreshold() const;
    virtual void NotifyServiceLevelResume(unsigned id, bool& more);
    virtual bool ServiceLevelHasRoom(uint32_t id);
    virtual void CountPendingServiceLevel(bool up);
    // The service-level table, group by group; the active form only the
    // levels that have sent.
    virtual void PrintActiveServiceLevels(Writable* out);
    virtual void PrintServiceLevels(Writable* out);
    virtual void PrintServiceLevels(Writable* out, bool active_only);
    virtual const Dlist<ServiceLevel*>& GetServiceLevelList() const { return m_levelList; }
    virtual void ClearReliableServiceLevels();
    virtual void ResetServiceLevelStats();
    virtual ServiceLevel* GetServiceLevel(uint32_t id) const;
    virtual ServiceLevel* FindOrCreateServiceLevel(uint32_t id);
    virtual void RemoveServiceLevel(ServiceLevel* level);
    virtual uint32_t GetReloadTag() const { return m_reloadTag; }
    virtual const PullFlags& GetPullFlags() const { return m_pullFlags; }
    virtual void SetPulledBuffer(MssgBuf* buffer) { m_pulled = buffer; }
    virtual void MarkOutOfLimit();
    virtual void MarkRejoin();
    virtual void SetDepthQueryCallback(const DepthQueryCallback& callback);
    virtual void VisitServiceLevelStats(ServiceLevelStatsVisitor* visitor);
    virtual Assembler* GetAssembler(uint16_t key);
    virtual PacketIdMgr* GetPacketIdMgr() const { return m_idMgr; }
    virtual uint32_t GetPacketOverhead() const;
    virtual bool HasQueuedPackets(uint32_t id, uint32_t key);

    // Every present level recomputes its time-based limit; 0 only stores.
    void SetRate(uint32_t bps);
    void SetResumeCallback(const ResumeCallback& callback) { m_resume = callback; }
    void SetWakeCallback(const WakeCallback& callback) { m_wake = callback; }
    // Hex dumps of the next count packets (-1: all), up to size bytes each.
    void SetDownDump(int32_t count, uint32_t size) {
        m_downDumpCount = count;
        m_downDumpSize = size;
    }
    void SetUpDump(int32_t count, uint32_t size) {
        m_upDumpCount = count;
        m_upDumpSize = size;
    }
    MemberSet& GetDemandChannel() { return m_demandTrace; }
    ParamSet& GetCoreParams() { return m_params; }
    ParamSet& GetCoreStats() { return m_stats; }
    GroupQoS::PriorityGroup& GetCostGroup() { return *m_cbwfq; }
    GroupQoS::PriorityGroup& GetBestEffortGroup() { return *m_bestEffort; }
    const Dlist<GroupQoS::PriorityGroup*>& GetScheduleList() const { return m_schedule; }
    int32_t GetPendingCount() const { return m_pending; }
    uint32_t GetRate() const { return m_rate; }
    size_t AssemblerCount() const { return m_assemblers.size(); }

  private:
    void Dump(const char* header, const MssgBuf* buffer, int32_t& count, uint32_t size);
    void TraceDemand(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    Value m_paramValues[kParamCount];
    ParamSet m_params;
    Value m_statValues[kStatCount];
    ParamSet m_stats;
    Value m_chopParamValues[kChopParamCount];
    ParamSet m_chopParams;
    Value m_chopStatValues[kChopStatCount];
    ParamSet m_chopStats;
    ResumeCallback m_resume;
    WakeCallback m_wake;
    MemberSet m_demandTrace;
    uint32_t m_traceTicks = 0;
    PacketIdMgr* m_idMgr;
    uint32_t m_type;
    uint32_t m_vrId;
    uint8_t m_mesh;
    std::unique_ptr<GroupQoS::PriorityGroup> m_cbwfq;
    std::unique_ptr<GroupQoS::PriorityGroup> m_bestEffort;
    uint8_t m_empty = 1;
    uint32_t m_payloadSize = 0;
    std::map<uint16_t, std::unique_ptr<Assembler>> m_assemblers;
    Dlist<GroupQoS::PriorityGroup*> m_schedule;
    ServiceLevel* m_levels[kMaxServiceLevels] = {};
    Dlist<ServiceLevel*> m_levelList;
    int32_t m_pending = 0;
    uint32_t m_reloadTag = 0;
    PullFlags m_pullFlags;
    MssgBuf* m_pulled = nullptr;
    uint32_t m_efficiencyBytes = 0;
    uint32_t m_efficiencyCapacity = 0;
    uint8_t m_outOfLimit = 0;
    uint8_t m_rejoin = 0;
    uint32_t m_lastTick = 0;
    DepthQueryCallback m_depthQuery;
    uint32_t m_rate = 0;
    int32_t m_downDumpCount = 0;
    uint32_t m_downDumpSize = 0;
    int32_t m_upDumpCount = 0;
    uint32_t m_upDumpSize = 0;
    uint32_t m_unitBps = 0;
};

// The "mcqos" console command: the words after the command's own go to the
// core's console; "Invalid distributor\r\n" without a core.
int DistributorCommand(void* core, Writable* session, int argc, const char* const argv[]);

}  // namespace Morvane::QoS::Distributor
