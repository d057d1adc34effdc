// EventMgr: the book of which device handles which event code and which
// devices send it.
//
// Control objects declare their codes through the board controller; delivery
// never consults this book (BoardCtrl::SendEvent goes straight to the
// destination), so it serves diagnosis: the console command "evtmgr" lists
// the records, the codes nobody or two devices handle, and the counters.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"

class Writable;

namespace Morvane {

struct EventRecord {
    uint32_t m_event = 0;
    uint32_t m_handler = 0;  // the listener
    uint32_t m_sender = 0;   // 0 in the handler's own registration record
    uint32_t m_count = 0;    // deliveries counted by Check
};

}  // namespace Morvane

// Failed deliveries of BoardCtrl::SendEvent, process-wide; "evtmgr stats" shows it.
extern uint32_t g_send_event_failures;

class EventMgr {
  public:
    EventMgr() = default;
    ~EventMgr();
    EventMgr(const EventMgr&) = delete;
    EventMgr& operator=(const EventMgr&) = delete;

    bool Register(uint32_t event, uint32_t handler);
    bool Subscribe(uint32_t event, uint32_t sender);
    bool SubscribeTo(uint32_t event, uint32_t sender, uint32_t handler);
    void Unsubscribe(uint32_t event, uint32_t sender);
    void UnsubscribeFrom(uint32_t event, uint32_t sender, uint32_t handler);
    void Unregister(uint32_t event, uint32_t handler);
    bool Check(uint32_t event, uint32_t handler, uint32_t sender);

    // Registers "evtmgr" with this registry as its context.
    bool RegisterCommand();
    // The "evtmgr" command; argv[0] is the command word.
    void Command(Writable& out, int argc, const char* const argv[]);

    uint32_t CheckFailures() const { return m_check_failures; }
    uint32_t RegistrationFailures() const { return m_registration_failures; }
    uint32_t SubscriptionFailures() const { return m_subscription_failures; }
    uint32_t RecordCount() const { return m_records.Count(); }

  private:
    using Records = Dlist<Morvane::EventRecord>;

    Records::Node* Find(uint32_t event, uint32_t handler, uint32_t sender) const;
    // The handler of the code's first registration record, or 0.
    uint32_t HandlerOf(uint32_t event) const;
    void Append(uint32_t event, uint32_t handler, uint32_t sender);
    void Erase(Records::Node* node);
    void PrintRecord(Writable& out, const Morvane::EventRecord& record) const;
    void PrintHeader(Writable& out) const;

    uint32_t m_check_failures = 0;
    uint32_t m_registration_failures = 0;
    uint32_t m_subscription_failures = 0;
    Records m_records;  // in the order added; the list owns its nodes
};
