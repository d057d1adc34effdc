// The remote's demand sources and the round robin that picks whose demand
// goes to the hub next.
//
// A remote reports its need for transmit capacity one virtual remote (VR) at
// a time. Every source (the distributor cores, the pull engine) offers
// Demand::Interface; the scheduler keeps them, rotates the VR ids with demand
// through its active queue (those that reported none wait in the idle queue,
// one of them given a turn every tenth call) and adds up the demand of all
// sources for the VR chosen. Fixed arrays only: nothing is allocated after
// construction.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

namespace Morvane::Demand {

// What a service level asks its depth-query callback: the bytes held for it
// elsewhere (by the spoofing layer, for instance), which count in its depth
// demand.
struct ServiceLevelDepthQuery {
    uint32_t m_sl_id = 0;
    uint32_t m_bytes = 0;  // out
};

class Interface {
  public:
    explicit Interface(const string& name) : m_name(name) {}
    virtual ~Interface() = default;

    virtual uint32_t GetFrameLength() const { return m_frameLength; }
    virtual void SetFrameLength(uint32_t ms) { m_frameLength = ms; }
    // "" when the name is empty.
    virtual const char* GetName() const { return m_name.c_str(); }
    // The demand of a VR (GetDemand) or over a frame of that many ms (the
    // other two). A source may set either flag; none clears them. The
    // defaults answer 0 with a real-time demand of 0.
    virtual uint32_t GetDemand(uint16_t vr, bool* feather, uint32_t* rt, bool* trigger);
    virtual uint32_t GetDepthDemand(uint16_t frame_ms, bool* feather, uint32_t* rt, bool* trigger);
    virtual uint32_t GetRateDemand(uint16_t frame_ms, bool* feather, uint32_t* rt, bool* trigger);

  private:
    string m_name;
    uint32_t m_frameLength = 100;
};

// A circular queue of VR ids: 257 positions, so at most 256 ids.
class Queue {
  public:
    static constexpr uint32_t kPositions = 257;

    void Reset() { m_head = m_tail = 0; }
    bool IsEmpty() const { return m_head == m_tail; }
    bool IsFull() const { return (m_tail + 1) % kPositions == m_head; }
    uint32_t Count() const { return (m_tail + kPositions - m_head) % kPositions; }
    // The first id; 0 when empty.
    uint16_t Front() const { return IsEmpty() ? 0 : m_ids[m_head]; }
    bool Pop();
    // False when full: the id is dropped.
    bool Push(uint16_t id);
    // Takes out the first position holding id; the others keep their order.
    bool Remove(uint16_t id);
    // The id i places behind the head; 0 past the end.
    uint16_t At(uint32_t i) const { return i < Count() ? m_ids[(m_head + i) % kPositions] : 0; }

  private:
    uint16_t m_ids[kPositions + 1] = {};
    uint32_t m_head = 0;
    uint32_t m_tail = 0;
};

class Scheduler {
  public:
    static constexpr uint32_t kMaxSources = 272;
    // Calls of NextVR between the turns given to idle VRs.
    static constexpr uint32_t kIdleTurn = 10;

    Scheduler() { Reset(); }
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    virtual ~Scheduler() = default;

    // No source, empty queues, both totals 0.
    void Reset();
    // No source; the queues stay as they are.
    void ClearInterfaces();
    // Onto the active queue (the id's low 16 bits); false when it is full.
    virtual bool EnqueueVR(uint32_t id);
    // False once 272 sources are registered: that source is never asked.
    virtual bool AddInterface(Interface* source);
    // An idle VR that has traffic again comes back at once.
    virtual void MarkDemand(uint16_t id);
    // The VR whose demand goes next; 0 when none is active.
    virtual uint16_t NextVR();
    // The demand of every source for the VR, in registration order; the
    // real-time sum into *rt. The flags pass through to every source.
    virtual uint32_t CollectDemand(uint32_t id, bool* feather, uint32_t* rt, bool* trigger);

    uint32_t SourceCount() const { return m_sourceCount; }
    uint32_t GetDemandTotal() const { return m_demandTotal; }
    uint32_t GetRtTotal() const { return m_rtTotal; }
    const Queue& GetActive() const { return m_active; }
    const Queue& GetIdle() const { return m_idle; }

  private:
    Interface* m_sources[kMaxSources] = {};
    uint32_t m_sourceCount = 0;
    Queue m_active;
    Queue m_idle;
    uint32_t m_idleCountdown = kIdleTurn;
    uint32_t m_demandTotal = 0;
    uint32_t m_rtTotal = 0;
};

}  // namespace Morvane::Demand
