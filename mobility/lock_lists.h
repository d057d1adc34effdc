// The process-wide lock-listener lists: the demodulator lock and the network
// lock (NCR and frame) that the receive controllers report.
//
// Each list is a singly linked list of counted bool callbacks and the last
// state told to them (both lists start empty and false). A listener is pushed
// at the front; a report that differs from the stored state stores it first,
// then calls every listener in list order with it. A listener may remove
// itself, or push another, from inside its call: the walk holds the node it
// is calling and takes the next one only afterwards.
#pragma once

#include "foundation/loop/callback.h"

namespace Morvane {

using LockListener = CallbackBuffer1<bool>;

class LockList {
  public:
    LockList() = default;
    LockList(const LockList&) = delete;
    LockList& operator=(const LockList&) = delete;
    ~LockList();

    // Null is ignored; the same callback may stand in the list twice.
    void Push(LockListener* listener);
    // Takes out the first node holding it; false when none does.
    bool Remove(LockListener* listener);
    // True when the state changed (and the listeners were called).
    bool Report(bool state);
    bool Last() const { return m_last; }
    bool IsEmpty() const { return m_head == nullptr; }
    // Empties the list and puts the state back to false (not from a listener).
    void Reset();

  private:
    struct Node {
        CallbackHandle<LockListener> m_listener;
        Node* m_next = nullptr;
        int m_walkers = 0;  // walks standing on this node
        bool m_removed = false;
    };
    void Unlink(Node* node);

    Node* m_head = nullptr;
    bool m_last = false;
};

LockList& DemodLockList();
LockList& NetworkLockList();

}  // namespace Morvane
