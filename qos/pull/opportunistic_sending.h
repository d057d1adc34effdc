// Opportunistic sending: small control messages of the remote that travel
// beside the QoS distributors.
//
// Each source of such messages is a Requester. It arms itself with its
// Manager, actively (its messages count in the remote's demand, so the hub
// grants slots for them, and go first in those slots) or opportunistically
// (they wait for a slot that would otherwise go out empty). Arming is
// one-shot: when the manager asks a requester for a message it moves it back
// to the inactive list, and the requester arms again if it has more.
//
// The manager queues the messages in two short queues, refilled from the
// armed requesters only when empty, and hands them to the pull engine one per
// slot. A requester may re-arm from inside CreateMessage; the fill reads the
// head of the list anew at each step for that reason.
//
// NmsProxy is a requester whose messages go to the NMS through the hub behind
// the 6-byte NMS proxy header.
//
// Ownership: the stack manager owns the manager and the requesters; the
// manager owns the list nodes, its queues and the buffers in them. A buffer a
// requester returns belongs to the manager; one the manager hands out belongs
// to the caller. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"

class Group;

namespace Morvane::OpportunisticSending {

class Requester;

class Manager {
  public:
    enum ParamIndex : int {
        kOpportunisticSendingEnabled = 0,
        kActiveSendingEnabled,
        kLargeMessageSupported,
        kMaxDepthPackets,
        kParamCount
    };
    enum StatIndex : int {
        kNumActiveRequesters = 0,
        kNumOpportunisticRequesters,
        kNumInactiveRequesters,
        kTxActivePackets,
        kTxOpportunisticPackets,
        kDepthActivePackets,
        kDepthOpportunisticPackets,
        kRejectedPackets,
        kLatestActiveDemand,
        kBurstSize,
        kStatCount
    };
    static constexpr uint32_t kDefaultBurstSize = 1600;
    // Most CreateMessage calls in one fill: a requester that re-arms while
    // answering nothing, or whose messages are all refused, cannot hold the
    // loop (a full report drains in far fewer).
    static constexpr uint32_t kMaxFillAsks = 4096;

    explicit Manager(const string& name);
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;
    // Releases what the queues hold; registered requesters lose their manager.
    virtual ~Manager();
    // A message larger than the burst size while large messages are
    // supported; true when taken. Nothing is taken here.
    virtual bool SendLargeMessage(MssgBuf* buffer);

    // Into the inactive list; true also when already registered. Null: false.
    bool AddRequester(Requester* requester);
    void RemoveRequester(Requester* requester);
    bool SetActive(Requester* requester);
    bool SetOpportunistic(Requester* requester);
    void SetInactive(Requester* requester);

    MssgBuf* PullActive();
    MssgBuf* PullOpportunistic();
    // Into the queue being filled; false (the caller keeps the buffer) for
    // null, before the first fill, or when that queue is full.
    bool CacheMessage(MssgBuf* buffer);
    uint32_t GetFreeSlots() const;
    uint32_t GetActiveDemand();
    void SetBurstSize(uint32_t bytes) { m_burstSize = bytes; }
    uint32_t GetBurstSize() const { return m_burstSize; }
    void SetLargeMessageSupported(bool supported);
    // Defaults, then the group's keys when a group is given. True.
    bool Reload(Group* group);
    ParamSet& GetParams() { return m_params; }
    ParamSet& GetStats();
    int Console(Writable* out, int argc, const char* const argv[]);

    const string& GetName() const { return m_name; }
    MemberSet& GetChannel() { return m_trace; }
    const Dlist<Requester*>& GetActiveList() const { return m_active; }
    const Dlist<Requester*>& GetOpportunisticList() const { return m_opportunistic; }
    const Dlist<Requester*>& GetInactiveList() const { return m_inactive; }
    const MssgQueue& GetActiveQueue() const { return m_activeQueue; }
    const MssgQueue& GetOpportunisticQueue() const { return m_opportunisticQueue; }

  private:
    bool Arm(Requester* requester, int enabled_param, Dlist<Requester*>& list);
    void MoveTo(Requester* requester, Dlist<Requester*>& list);
    MssgBuf* Pull(MssgQueue& queue, Dlist<Requester*>& list, int counter, const char* kind);
    void Fill(MssgQueue& queue, Dlist<Requester*>& list);
    Requester* FindByName(const char* name) const;
    void PrintList(Writable* out, const Dlist<Requester*>& list, const char* title) const;

    string m_name;
    MemberSet m_trace;
    Value m_paramValues[kParamCount];
    ParamSet m_params;
    Value m_statValues[kStatCount];
    ParamSet m_stats;
    MssgQueue m_activeQueue;
    MssgQueue m_opportunisticQueue;
    MssgQueue* m_fillTarget = nullptr;
    Dlist<Requester*> m_active;
    Dlist<Requester*> m_opportunistic;
    Dlist<Requester*> m_inactive;
    uint32_t m_burstSize = kDefaultBurstSize;
};

class Requester {
  public:
    enum OpStatIndex : int { kAcceptedPackets = 0, kRejectedPackets, kOpStatCount };

    Requester(const string& name, Manager* manager);
    Requester(const Requester&) = delete;
    Requester& operator=(const Requester&) = delete;
    // Leaves the manager's lists.
    virtual ~Requester();
    virtual ParamSet* GetParams() { return nullptr; }
    virtual ParamSet* GetStats() { return nullptr; }
    // The next message of at most max_length bytes, or null.
    virtual MssgBuf* CreateMessage(uint32_t max_length) = 0;
    // Burst-sized messages still wanted.
    virtual uint32_t GetDemand(uint32_t burst_size) = 0;
    virtual string GetCommands() const { return string("params|stats|op_stats"); }
    virtual int Console(Writable* out, int argc, const char* const argv[]);

    bool SetActive() { return m_manager != nullptr && m_manager->SetActive(this); }
    bool SetOpportunistic() { return m_manager != nullptr && m_manager->SetOpportunistic(this); }
    void SetInactive() {
        if (m_manager) m_manager->SetInactive(this);
    }
    const char* GetName() const { return m_name.c_str(); }
    Manager* GetManager() const { return m_manager; }
    ParamSet& GetOpStats() { return m_opStats; }

  private:
    friend class Manager;

    string m_name;
    Manager* m_manager;
    Dlist<Requester*>::Node* m_node = nullptr;  // owned by the manager
    Value m_opStatValues[kOpStatCount];
    ParamSet m_opStats;
};

class NmsProxy : public Requester {
  public:
    enum ProxyStatIndex : int {
        kHdlc = 0,
        kProxySucceed,
        kProxyFailInvalidHdlc,
        kProxyFailInsertHeader,
        kProxyStatCount
    };
    static constexpr uint32_t kHeaderSize = 6;
    static constexpr uint32_t kWholeMessageMarker = 0x7FE80000;

    NmsProxy(const string& name, Manager* manager);
    string GetCommands() const override;
    int Console(Writable* out, int argc, const char* const argv[]) override;
    // The header in front of the message; false (buffer unchanged) for null,
    // without an HDLC address or without 6 bytes of headroom.
    virtual bool AddNmsHeader(MssgBuf* buffer);

    void SetHdlc(uint16_t hdlc) { m_hdlc = hdlc; }
    uint16_t GetHdlc() const { return m_hdlc; }
    void SetTransecState(bool up) { m_transecUp = up; }
    bool IsTransecUp() const { return m_transecUp; }
    ParamSet& GetProxyStats() { return m_proxyStats; }

  private:
    uint16_t m_hdlc = 0;
    bool m_transecUp = false;
    Value m_proxyStatValues[kProxyStatCount];
    ParamSet m_proxyStats;
};

}  // namespace Morvane::OpportunisticSending
