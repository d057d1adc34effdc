// PriorityGroup: the requesters of one priority under one resource, and the
// pass that hands out the resource's available amount to them.
//
// A pass serves the CIR loop, then the RT loop (switched off: it grants
// nothing), then the BE loop, each as long as the resource has something
// left. Each loop shares by key through its STable: a virtual-time fair
// queue where every grant advances the requester's key by cost x amount. The
// CIR loop may instead be sticky: requesters are served whole, in list order,
// and those without CIR demand move behind those with it.
//
// A group deletes itself (through its resource) when its last requester is
// removed, so a walk over a unit's groups takes the next node before a call
// that may remove a requester.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/core/dlist.h"
#include "foundation/core/string.h"
#include "qos/groupqos/requester.h"
#include "qos/groupqos/s_table.h"

namespace Morvane::GroupQoS {

class PriorityGroup {
  public:
    PriorityGroup(Resource* resource, uint32_t priority);
    PriorityGroup(const PriorityGroup&) = delete;
    PriorityGroup& operator=(const PriorityGroup&) = delete;
    // Requesters still listed get ResetLoops.
    virtual ~PriorityGroup();

    virtual uint32_t GetPriority() const { return m_priority; }
    virtual const char* GetName() const { return m_name.c_str(); }
    virtual void SetName(const char* name) { m_name = name; }
    virtual bool HasRequester(Requester* r) const;
    // False for null or a member. The requester enters no table here.
    virtual bool AddRequester(Requester* r);
    // Takes a member out of the list and every table. When the list is then
    // empty, the resource deletes this group: nothing may touch it after.
    virtual void RemoveRequester(Requester* r);
    virtual void EnterTable(int loop_class, Requester* r);
    virtual void AdjustKey(int loop_class, Requester* r, int32_t amount);
    // One pass over the loops.
    virtual void Run();
    virtual string StatusText() const;
    virtual void PrintStatus(const char* indent, Writable* out) const;
    // The threshold of all three tables.
    virtual void SetThreshold(int32_t value);
    virtual void CirLoop();
    virtual void RtLoop();
    virtual void BeLoop();
    // Serves the current table.
    virtual void ShareTable();

    uint32_t RequesterCount() const { return m_requesters.Count(); }
    const Dlist<Requester*>& GetRequesters() const { return m_requesters; }
    const STable& GetTable(int loop_class) const { return m_tables[loop_class]; }

  private:
    // A level-7 line in the resource's trace, formatted only when it is on.
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ShareOneByOne(STable& table);
    void ShareFairSlices(STable& table);

    Resource* m_resource;
    uint32_t m_priority;
    Dlist<Requester*> m_requesters;
    std::map<Requester*, Dlist<Requester*>::Node*> m_requesterIndex;
    STable m_tables[kLoopCount];
    STable* m_curTable;
    string m_name;
    std::vector<Requester*> m_tie;  // kept between passes: a pass allocates nothing
};

}  // namespace Morvane::GroupQoS
