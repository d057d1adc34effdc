// The two faces of a node of the group-QoS tree.
//
// Toward the node above, a node is a Requester: it has demand, limits and a
// scheduling key per loop class, takes grants and is charged for them. Toward
// the nodes below, it is a Resource: the amount it has for this pass, which
// its priority groups hand out. Unit is both; what it is granted as a
// requester is what it then has available as a resource.
#pragma once

#include <cstdint>

class Writable;

namespace Morvane::GroupQoS {

class PriorityGroup;

// Loop classes, in the order a priority group serves them. They index a
// unit's loops and a group's key tables.
enum LoopClass : int { kCirLoop = 0, kRtLoop = 1, kBeLoop = 2, kLoopCount = 3 };

// "CIR", "RT", "BE"; "UNKNOWN" for any other value.
const char* LoopClassName(int loop_class);

class Requester {
  public:
    virtual ~Requester() = default;

    // "" when the name is empty.
    virtual const char* GetName() const = 0;
    // The loop the key, queued and demand operations act on; an index outside
    // the loop classes selects none.
    virtual void SelectLoop(int loop_class) = 0;
    virtual void ResetLoops() = 0;
    // Whether the selected loop stands in its key table; false without one.
    virtual bool IsQueued() const = 0;
    virtual void SetQueued(bool queued) = 0;
    // The selected loop's key; 0 without one.
    virtual uint32_t GetKey() const = 0;
    virtual void SetKey(uint32_t key) = 0;
    // Takes what it can of an offer in the selected loop; returns the grant.
    virtual int32_t Allocate(int32_t offer) = 0;
    // What it would still take in the selected loop.
    virtual int32_t GetRequest() = 0;
    // Charges a grant made in the selected loop.
    virtual void Consume(int32_t amount) = 0;
    // Advances the selected loop's key by cost x amount.
    virtual void AdvanceKey(int32_t amount) = 0;
    // Key advance per unit granted; the weight in a fair share is 1 / cost.
    virtual double GetCost() const = 0;
    virtual void AddWarning(const char* text) = 0;
    virtual void PrintStatusTree(const char* indent, Writable* out) = 0;
};

class Resource {
  public:
    virtual ~Resource() = default;

    virtual bool HasAvailable() const = 0;
    virtual int32_t GetAvailable() const = 0;
    virtual void SetAvailable(int32_t value) = 0;
    virtual bool IsStickyCir() const = 0;
    // True: a key tie is served in fair slices; false: one requester a step.
    virtual bool IsFairShare() const = 0;
    // Deletes the group when it is one of the resource's.
    virtual void ReleasePriorityGroup(PriorityGroup* group) = 0;
    virtual bool IsDebugOn() const = 0;
    virtual void TraceText(int level, const char* text) = 0;
};

}  // namespace Morvane::GroupQoS
