// Morvane::DFOE::StateMachine: the small machine of named states, numbered
// events and a transition table that each features controller runs.
//
// The machine is a timer group and each state a periodic timer under it, so
// a state's activity (its periodic action while current) rides the timer
// manager that the controller gives the machine; without one it never fires.
// Idle (no current state) after construction and Stop; paused with a current
// state but not running; running otherwise. Events reach states only while
// running. The machine owns its states. Event-loop thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"

class Writable;

namespace Morvane::DFOE {

// The event a state's activity and the machine's own restarts carry.
inline constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

class StateMachine;

// Longest activity interval that runs; the initial 0xFFFFFFFF means none.
inline constexpr uint32_t kMaxActivityMs = 0x7FFFFFFFu;

class State : public Timer::Periodic {
  public:
    using Callback = CallbackHandle<CallbackBuffer1<uint32_t>>;

    State(const char* name, StateMachine* machine);

    void Entry(uint32_t event);
    void OnEvent(uint32_t event);
    void Exit(uint32_t event);
    void StartActivity();
    void StopActivity();
    void OnTimeout(uint32_t now) override;

    void SetEntryCallback(const Callback& callback) { m_entry = callback; }
    void SetActivityCallback(const Callback& callback) { m_activity = callback; }
    void SetEventCallback(const Callback& callback) { m_event = callback; }
    void SetExitCallback(const Callback& callback) { m_exit = callback; }
    void SetActivityInterval(uint32_t ms) { m_interval_ms = ms; }
    uint32_t GetActivityInterval() const { return m_interval_ms; }

  private:
    Callback m_entry;
    Callback m_activity;
    Callback m_event;
    Callback m_exit;
    uint32_t m_interval_ms = 0xFFFFFFFFu;
    MemberSet* m_trace;  // the machine's
};

class StateMachine : public Timer::Group {
  public:
    explicit StateMachine(const char* name);
    ~StateMachine() override;

    // Null when a state of that name exists. The first state ever added
    // becomes the start state when none is set.
    State* AddState(const char* name);
    State* FindState(const char* name) const;
    State* GetOrAddState(const char* name);
    // False when (source, event) already has a target.
    bool AddTransition(const char* source, const char* target, uint32_t event);
    bool SetStartState(const char* name);

    bool Start(uint32_t event);
    bool Pause();
    bool Stop();
    void PostEvent(uint32_t event);
    void Clear();

    bool IsRunning() const { return m_running; }
    bool IsIdle() const { return m_current == nullptr; }
    // False when idle.
    bool GetCurrentStateName(std::string* name) const;
    State* GetCurrentState() const { return m_current; }
    // The current state's name, "" when idle.
    const char* CurrentName() const;

    void PrintStatus(Writable* out) const;
    void Dump(Writable* out) const;
    // The words after the command. Always true.
    bool HandleCommand(Writable* session, int argc, const char* const argv[]);

    MemberSet& Trace() { return m_trace; }

  private:
    MemberSet m_trace;
    std::map<std::string, std::unique_ptr<State>> m_states;
    // Keyed by the source's name, so the dump lists sources in name order and
    // events ascending within each.
    std::map<std::pair<std::string, uint32_t>, State*> m_transitions;
    State* m_start = nullptr;
    State* m_current = nullptr;
    bool m_running = false;
};

}  // namespace Morvane::DFOE
