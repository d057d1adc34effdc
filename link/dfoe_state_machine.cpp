/*
 * Runs a machine of named states driven by numbered events, with an optional periodic activity for
 * the state that is current. PostEvent gives an event to the current state first and then looks up
 * the pair of state name and event; a match runs Exit on the old state and Entry on the new. Two
 * fields tell the condition: no m_current is stopped, m_current without m_running is paused, both
 * together is running. The machine owns its states and is also the timer group their activity
 * timers run in.
 */
#include "link/dfoe_state_machine.h"

#include <cstdlib>
#include <cstring>

namespace Morvane::DFOE {

namespace {
const char kUsage[] = "Usage: start|pause|stop|restart|dump|event <event_number>";
}

// The state keeps pointers to the machine's trace channel and timer group, so it must not outlive
// the machine.
State::State(const char* name, StateMachine* machine)
    : Timer::Periodic(name), m_trace(&machine->Trace()) {
    SetManager(machine);
}

void State::Entry(uint32_t event) {
    ChannelLevelPrintf(m_trace, 8, "DFOE:FSM -- \"%s\" Entry, event=%u\n", GetName(), event);
    // The callback runs before the timer is started, and StartActivity reads m_interval_ms only
    // afterwards.
    m_entry.invoke(event);
    StartActivity();
}

void State::OnEvent(uint32_t event) {
    ChannelLevelPrintf(m_trace, 8, "DFOE:FSM -- \"%s\" OnEvent, event=%u\n", GetName(), event);
    m_event.invoke(event);
}

void State::Exit(uint32_t event) {
    ChannelLevelPrintf(m_trace, 8, "DFOE:FSM -- \"%s\" Exit, event=%u\n", GetName(), event);
    // The timer is stopped before the exit callback, which therefore runs with the activity
    // already off.
    StopActivity();
    m_exit.invoke(event);
}

void State::StartActivity() {
    // m_running also covers the activity's own expiry, when the timer is
    // out of its queue but will be re-armed.
    if (!m_activity || IsActive() || m_running) return;
    // An interval past half the tick range would read as overdue at once:
    // such a state has no activity until its interval is set.
    if (m_interval_ms == 0 || m_interval_ms > kMaxActivityMs) return;
    Start(m_interval_ms);
    ChannelLevelPrintf(m_trace, 8, "DFOE:FSM -- \"%s\", Start activity timer\n", GetName());
}

void State::StopActivity() {
    if (!m_activity) return;
    ChannelLevelPrintf(m_trace, 8, "DFOE:FSM -- \"%s\", Stop activity timer\n", GetName());
    Deactivate();
}

void State::OnTimeout(uint32_t) {
    ChannelLevelPrintf(m_trace, 8, "DFOE:FSM -- \"%s\" Activity\n", GetName());
    m_activity.invoke(kNoEvent);
}

StateMachine::StateMachine(const char* name) : Timer::Group(name, 0) {}

// Destroys the states while the timer group and the trace channel they point to still exist.
StateMachine::~StateMachine() { Clear(); }

State* StateMachine::AddState(const char* name) {
    if (name == nullptr || m_states.count(name) != 0) return nullptr;
    auto state = std::make_unique<State>(name, this);
    State* added = state.get();
    // The map holds the state by unique_ptr, so the pointer returned stays valid when more states
    // are added, until Clear.
    m_states.emplace(name, std::move(state));
    // The first state added is the start state unless SetStartState picks another.
    if (m_start == nullptr) m_start = added;
    return added;
}

State* StateMachine::FindState(const char* name) const {
    if (name == nullptr) return nullptr;
    auto it = m_states.find(name);
    return it == m_states.end() ? nullptr : it->second.get();
}

State* StateMachine::GetOrAddState(const char* name) {
    State* state = FindState(name);
    return state != nullptr ? state : AddState(name);
}

// Names not seen before are added as states, so transitions can be declared without AddState. A
// pair of source and event has one target: if ("A", 1) already leads to "B", adding ("A", 1) to
// "C" returns false and "B" stays.
bool StateMachine::AddTransition(const char* source, const char* target, uint32_t event) {
    State* from = GetOrAddState(source);
    State* to = GetOrAddState(target);
    if (from == nullptr || to == nullptr) return false;
    return m_transitions.emplace(std::make_pair(std::string(source), event), to).second;
}

bool StateMachine::SetStartState(const char* name) {
    // A null name finds and adds nothing, so the start state is then unset and the result is
    // false.
    m_start = GetOrAddState(name);
    return m_start != nullptr;
}

bool StateMachine::Start(uint32_t event) {
    if (m_running) return false;
    if (m_current != nullptr) {
        ChannelLevelPrintf(&m_trace, 7, "DFOE:FSM -- Resumed from pause, current_state \"%s\"\n",
                           m_current->GetName());
        // Set before the callback, because PostEvent ignores events while the machine is not
        // running. Resuming hands the event to the state but runs no Entry and looks up no
        // transition.
        m_running = true;
        m_current->OnEvent(event);
        m_current->StartActivity();
        return true;
    }
    if (m_start == nullptr) {
        TraceLevelPrintf(2, "DFOE:FSM -- Failed to start, start state not set!\n");
        return false;
    }
    m_running = true;
    m_current = m_start;
    ChannelLevelPrintf(&m_trace, 7, "DFOE:FSM -- Started, start state \"%s\"\n",
                       m_start->GetName());
    m_start->Entry(event);
    return true;
}

bool StateMachine::Pause() {
    if (m_current == nullptr || !m_running) return false;
    m_running = false;
    // The activity stops but m_current stays, which is how the next Start knows to resume.
    m_current->StopActivity();
    ChannelLevelPrintf(&m_trace, 7, "DFOE:FSM -- Paused, current state \"%s\"\n",
                       m_current->GetName());
    return true;
}

bool StateMachine::Stop() {
    if (m_current == nullptr) return false;
    m_current->StopActivity();
    ChannelLevelPrintf(&m_trace, 7, "DFOE:FSM -- Stopped, current state \"%s\"\n",
                       m_current->GetName());
    // With m_current gone the next Start enters the start state again. The exit callback is not
    // run on a stop.
    m_current = nullptr;
    m_running = false;
    return true;
}

void StateMachine::PostEvent(uint32_t event) {
    if (m_current == nullptr || !m_running) return;
    // Kept so that the check after the callback can tell whether m_current has changed.
    State* current = m_current;
    current->OnEvent(event);
    // The event callback may have stopped or moved the machine.
    if (m_current != current || !m_running) return;
    auto it = m_transitions.find(std::make_pair(std::string(current->GetName()), event));
    // An event without a transition is normal: the state has had it through OnEvent and stays
    // current.
    if (it == m_transitions.end()) return;
    State* target = it->second;
    ChannelLevelPrintf(&m_trace, 6, "DFOE:FSM -- State transition, \"%s\"-->\"%s\"\n",
                       current->GetName(), target->GetName());
    current->Exit(event);
    // The target becomes current before its Entry, so an event posted from the entry callback is
    // handled by the new state.
    m_current = target;
    target->Entry(event);
}

void StateMachine::Clear() {
    if (m_current != nullptr) m_current->StopActivity();
    // The transitions hold plain pointers to states owned by m_states, so the two are emptied
    // together.
    m_transitions.clear();
    m_states.clear();
    m_start = nullptr;
    m_current = nullptr;
    m_running = false;
}

bool StateMachine::GetCurrentStateName(std::string* name) const {
    if (m_current == nullptr) return false;
    if (name != nullptr) *name = m_current->GetName();
    return true;
}

const char* StateMachine::CurrentName() const {
    return m_current == nullptr ? "" : m_current->GetName();
}

void StateMachine::PrintStatus(Writable* out) const {
    if (out == nullptr) return;
    if (m_start != nullptr)
        out->Printf("start_state = \"%s\"\n", m_start->GetName());
    else
        out->Printf("start_state = not set\n");
    if (m_current != nullptr) {
        out->Printf("current_state = \"%s\"\n", m_current->GetName());
        out->Printf(m_running ? "state machine is running\n" : "state machine is paused\n");
    } else {
        out->Printf("state machine is stopped\n");
    }
}

void StateMachine::Dump(Writable* out) const {
    if (out == nullptr) return;
    PrintStatus(out);
    out->Printf("States:\n");
    for (const auto& entry : m_states) out->Printf("   %-20s\n", entry.first.c_str());
    out->Printf("Transition table:\n");
    for (const auto& entry : m_transitions)
        out->Printf("   %-20s   %u   %-20s\n", entry.first.first.c_str(), entry.first.second,
                    entry.second->GetName());
}

bool StateMachine::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    const char* word = argc > 0 ? argv[0] : nullptr;
    // No word at all falls through to the usage line, as does "event" without its number.
    if (word == nullptr) {
    } else if (std::strcmp(word, "dump") == 0) {
        Dump(session);
        return true;
    } else if (std::strcmp(word, "status") == 0) {
        PrintStatus(session);
        return true;
    } else if (std::strcmp(word, "start") == 0) {
        Start(kNoEvent);
        return true;
    } else if (std::strcmp(word, "stop") == 0) {
        Stop();
        return true;
    } else if (std::strcmp(word, "pause") == 0) {
        Pause();
        return true;
    } else if (std::strcmp(word, "restart") == 0) {
        // Stopping first makes a paused machine begin at its start state instead of resuming. On a
        // stopped machine Stop does nothing and this is a plain start.
        Stop();
        Start(kNoEvent);
        return true;
    } else if (std::strcmp(word, "event") == 0 && argc > 1) {
        // Text without leading digits reads as event 0.
        const uint32_t event = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
        if (m_running) PostEvent(event);
        return true;
    }
    if (session != nullptr) session->Printf("%s\n", kUsage);
    return true;
}

}  // namespace Morvane::DFOE
