/*
 * Runs queued activities in rounds using two lists: one being worked off and one collecting for
 * the next round. RunAll swaps them, takes activities off one by one and queues again those whose
 * callback returns false. A callback may remove, queue again or destroy its own activity; a run
 * state on the stack, linked from the activity, carries that news back to the loop. An activity
 * sits in at most one list at a time, and its node tells which.
 */
#include "foundation/loop/activity.h"

#include <utility>

namespace Morvane {

// Lives on the running list's stack while the activity's callback runs: what
// the callback did to the activity survives the activity itself.
struct ActivityHold::RunState {
    ActivityList* list;
    // The state of an enclosing run of the same activity, or null; runs can nest.
    RunState* outer;
    bool destroyed = false;
    bool removed = false;
};

ActivityHold::ActivityHold(const CallbackHandle<CallbackBufferRt>& callback, const string& name)
    : m_callback(callback), m_name(name), m_node(this) {}

ActivityHold::~ActivityHold() {
    // Marks every nested run, since each of those frames still holds a pointer to this activity.
    for (RunState* state = m_run_state; state; state = state->outer) state->destroyed = true;
    if (m_node.m_list) m_node.m_list->Remove(&m_node);
}

}  // namespace Morvane

using Morvane::ActivityHold;

ActivityList::~ActivityList() {
    for (List* list : {&m_list_a, &m_list_b}) {
        while (List::Node* node = list->First()) {
            // Unlinked first, so an activity that outlives the list does not later reach into it
            // from its destructor.
            list->Remove(node);
            if (node->m_value->m_owner == this) node->m_value->m_owner = nullptr;
        }
    }
}

bool ActivityList::Add(ActivityHold* activity) {
    if (!activity) return false;
    List* holder = activity->m_node.m_list;
    // Already queued here counts as success and keeps its place; queued in another list is
    // refused.
    if (holder) return holder == &m_list_a || holder == &m_list_b;
    m_new->PushBack(&activity->m_node);
    activity->m_owner = this;
    return true;
}

bool ActivityList::Remove(ActivityHold* activity) {
    if (!activity) return false;
    bool removed = false;
    List* holder = activity->m_node.m_list;
    if (holder == &m_list_a || holder == &m_list_b) {
        holder->Remove(&activity->m_node);
        removed = true;
    }
    // A running activity is in neither list, so removal is noted in its run state and RunAll will
    // not queue it again.
    ActivityHold::RunState* state = activity->m_run_state;
    if (state && state->list == this) {
        state->removed = true;
        removed = true;
    }
    return removed;
}

// False during the callback of a lone activity, which was unlinked before the call.
bool ActivityList::HasWork() const { return !m_list_a.IsEmpty() || !m_list_b.IsEmpty(); }

void ActivityList::RunAll() {
    // Activities added from now on go to the other list and wait for the next round, so one that
    // keeps returning false cannot hold the loop here.
    std::swap(m_current, m_new);
    // Takes the first node afresh each time, because a callback may have removed any of the
    // others.
    while (List::Node* node = m_current->First()) {
        ActivityHold* activity = node->m_value;
        // Unlinked before the call, so that the callback can add its own activity again.
        m_current->Remove(node);

        ActivityHold::RunState state{this, activity->m_run_state};
        activity->m_run_state = &state;
        // A copy, so the callback outlives an activity that destroys itself.
        CallbackHandle<CallbackBufferRt> callback = activity->m_callback;
        // An empty callback counts as done, so its activity is dropped.
        const bool done = !callback || callback->invoke();
        // The activity's memory may be gone; only the state on this stack may be read.
        if (state.destroyed) continue;
        activity->m_run_state = state.outer;

        // Queued again by its own callback: it is already where it belongs.
        if (done || state.removed || activity->IsQueued()) continue;
        m_new->PushBack(&activity->m_node);
        activity->m_owner = this;
    }
}

Morvane::string ActivityList::ToString() const {
    Morvane::string text;
    auto append_lines = [&text](const List& list) {
        for (const List::Node* node = list.First(); node; node = list.Next(node)) {
            text.AppendFormat(" %p - %s\n", static_cast<const void*>(node->m_value),
                              node->m_value->m_name.c_str());
        }
    };
    text.AppendFormat("Current activities: %i\n", static_cast<int>(m_current->Count()));
    append_lines(*m_current);
    text.AppendFormat("New activities: %i\n", static_cast<int>(m_new->Count()));
    append_lines(*m_new);
    return text;
}
