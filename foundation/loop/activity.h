// Activities: deferred work that the event loop runs once after every pass
// until the work reports that it is done.
//
// Morvane::ActivityHold carries the work: a counted CallbackBufferRt that
// returns true when done, and a name for the loop's dump. ActivityList holds
// the queued activities in two lists: activities are always queued on the new
// list, and a run first makes the new list the current one, so an activity
// queued during a run waits for the next run.
//
// During its own callback an activity is in neither list but still counts as
// queued: it may add itself again (it is then queued once, whatever the
// callback returns), remove itself (it is not queued again, whatever the
// callback returns), or destroy itself; it may also remove or destroy other
// activities. The list itself must outlive the run.
#pragma once

#include "foundation/core/dlist.h"
#include "foundation/core/string.h"
#include "foundation/loop/callback.h"

class ActivityList;

namespace Morvane {

class ActivityHold {
  public:
    // Shares the callback and the name.
    ActivityHold(const CallbackHandle<CallbackBufferRt>& callback, const string& name);
    ActivityHold(const ActivityHold&) = delete;
    ActivityHold& operator=(const ActivityHold&) = delete;
    // Takes the activity out of the list that holds it.
    ~ActivityHold();

    // True while it waits in an activity list (not while its callback runs).
    bool IsQueued() const { return m_node.m_list != nullptr; }

    CallbackHandle<CallbackBufferRt> m_callback;  // null counts as done
    string m_name;
    ActivityList* m_owner = nullptr;  // the list it was last queued on
    Dlist<ActivityHold*>::Node m_node;

  private:
    friend class ::ActivityList;
    struct RunState;
    // Set while a run is inside this activity's callback; nested runs chain.
    RunState* m_run_state = nullptr;
};

}  // namespace Morvane

class ActivityList {
  public:
    using List = Dlist<Morvane::ActivityHold*>;

    ActivityList() = default;
    ActivityList(const ActivityList&) = delete;
    ActivityList& operator=(const ActivityList&) = delete;
    // Unlinks every queued activity; the activities stay alive.
    ~ActivityList();

    // Appends the activity to the new list; true at once when it is already
    // queued here. False for null or when another list holds it.
    bool Add(Morvane::ActivityHold* activity);
    // Takes it out of this list; false when it is null or not queued here.
    bool Remove(Morvane::ActivityHold* activity);
    // True when either list holds an activity.
    bool HasWork() const;
    // Runs every queued activity once, in the order queued; those not done are
    // queued again for the next run.
    void RunAll();
    // "Current activities: %i\n", " %p - %s\n" per activity, then the same for
    // the new list under "New activities: %i\n".
    Morvane::string ToString() const;

  private:
    List m_list_a;
    List m_list_b;
    List* m_current = &m_list_a;  // drained by a run
    List* m_new = &m_list_b;      // where activities are queued
};
