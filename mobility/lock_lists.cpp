/*
 * Keeps listeners in a linked list that may change while Report walks it. Remove marks a node and
 * frees it at once if no walk stands on it; otherwise the last walk to leave it does so.
 */
#include "mobility/lock_lists.h"

namespace Morvane {

LockList::~LockList() { Reset(); }

void LockList::Push(LockListener* listener) {
    if (!listener) return;
    Node* node = new Node;
    node->m_listener = listener;
    node->m_next = m_head;
    m_head = node;
}

void LockList::Unlink(Node* node) {
    // Walks the links rather than the nodes, so the head needs no special case.
    for (Node** link = &m_head; *link; link = &(*link)->m_next) {
        if (*link == node) {
            *link = node->m_next;
            return;
        }
    }
}

bool LockList::Remove(LockListener* listener) {
    for (Node* node = m_head; node; node = node->m_next) {
        if (node->m_removed || node->m_listener.Get() != listener) continue;
        node->m_removed = true;
        // A node under a walk is freed by the walk once its call returns.
        if (node->m_walkers == 0) {
            Unlink(node);
            delete node;
        }
        return true;
    }
    return false;
}

bool LockList::Report(bool state) {
    if (state == m_last) return false;
    m_last = state;
    Node* node = m_head;
    while (node) {
        if (!node->m_removed) {
            // A listener may call Report again and bring a second walk onto this node, hence a
            // count and not a flag.
            ++node->m_walkers;
            CallbackHandle<LockListener> held = node->m_listener;
            held.invoke(state);
            --node->m_walkers;
        }
        // Read after the call, which may have removed and freed the following node.
        Node* next = node->m_next;
        if (node->m_removed && node->m_walkers == 0) {
            Unlink(node);
            delete node;
        }
        node = next;
    }
    return true;
}

void LockList::Reset() {
    while (m_head) {
        Node* node = m_head;
        m_head = node->m_next;
        delete node;
    }
    m_last = false;
}

LockList& DemodLockList() {
    static LockList list;
    return list;
}

LockList& NetworkLockList() {
    static LockList list;
    return list;
}

}  // namespace Morvane
