#include "board/event_mgr.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "board/device_ids.h"
#include "board/event_codes.h"
#include "foundation/core/trace.h"
#include "mgmt/console_command.h"

uint32_t g_send_event_failures = 0;

namespace {

constexpr const char kUsage[] =
    "Usage: evt_debugmgr\n"
    "\t\t\t\t\t\t\t \rstats          shows the stats of Events\n"
    "\t\t\t\t\t\t\t \rshow           shows all the events by the order of events\n"
    "\t\t\t\t\t\t\t \rshow <id no.>  shows specific event\n"
    "\t\t\t\t\t\t\t \rdump           shows all the events by the order of listener\n"
    "\t\t\t\t\t\t\t \rregfailed      shows all the failed registrations\n";

constexpr uint32_t kDeviceCount = 64;

bool AllDigits(const char* text) {
    if (!*text) return false;
    for (; *text; ++text) {
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    }
    return true;
}

int Trampoline(void* context, Writable* session, int argc, const char* const argv[]) {
    if (argc < 0 || !session) return 0;
    static_cast<EventMgr*>(context)->Command(*session, argc, argv);
    return 0;
}

}  // namespace

EventMgr::~EventMgr() { ConsoleRemoveCommands(this); }

EventMgr::Records::Node* EventMgr::Find(uint32_t event, uint32_t handler, uint32_t sender) const {
    for (Records::Node* node = m_records.First(); node; node = m_records.Next(node)) {
        const Morvane::EventRecord& r = node->m_value;
        if (r.m_event == event && r.m_handler == handler && r.m_sender == sender) return node;
    }
    return nullptr;
}

uint32_t EventMgr::HandlerOf(uint32_t event) const {
    for (Records::Node* node = m_records.First(); node; node = m_records.Next(node)) {
        const Morvane::EventRecord& r = node->m_value;
        if (r.m_event == event && r.m_handler != 0 && r.m_sender == 0) return r.m_handler;
    }
    return 0;
}

void EventMgr::Append(uint32_t event, uint32_t handler, uint32_t sender) {
    m_records.PushBack(new Records::Node(Morvane::EventRecord{event, handler, sender, 0}));
}

void EventMgr::Erase(Records::Node* node) { delete node; }

bool EventMgr::Register(uint32_t event, uint32_t handler) {
    if (Find(event, handler, 0)) {
        ++m_registration_failures;
        return false;
    }
    Append(event, handler, 0);
    return true;
}

bool EventMgr::Subscribe(uint32_t event, uint32_t sender) {
    uint32_t handler = HandlerOf(event);
    if (handler == 0 || Find(event, handler, sender)) {
        ++m_subscription_failures;
        return false;
    }
    Append(event, handler, sender);
    return true;
}

bool EventMgr::SubscribeTo(uint32_t event, uint32_t sender, uint32_t handler) {
    if (handler == 0 || Find(event, handler, sender)) {
        ++m_subscription_failures;
        return false;
    }
    Append(event, handler, sender);
    return true;
}

void EventMgr::Unsubscribe(uint32_t event, uint32_t sender) {
    uint32_t handler = HandlerOf(event);
    if (handler == 0) return;
    UnsubscribeFrom(event, sender, handler);
}

void EventMgr::UnsubscribeFrom(uint32_t event, uint32_t sender, uint32_t handler) {
    if (Records::Node* node = Find(event, handler, sender)) Erase(node);
}

void EventMgr::Unregister(uint32_t event, uint32_t handler) {
    Records::Node* node = m_records.First();
    while (node) {
        Records::Node* following = m_records.Next(node);
        if (node->m_value.m_event == event && node->m_value.m_handler == handler) Erase(node);
        node = following;
    }
}

bool EventMgr::Check(uint32_t event, uint32_t handler, uint32_t sender) {
    if (Records::Node* node = Find(event, handler, sender)) {
        ++node->m_value.m_count;
        return true;
    }
    ++m_check_failures;
    return false;
}

bool EventMgr::RegisterCommand() {
    return ConsoleRegisterCommand(Console::kAccessDefault, &Trampoline, this, "evtmgr",
                                  "Event details", true);
}

void EventMgr::PrintHeader(Writable& out) const {
    out.Printf("Event Id:%31s Listener:%16s Sender:\n", " ", " ");
}

void EventMgr::PrintRecord(Writable& out, const Morvane::EventRecord& r) const {
    out.Printf("(%03d)%-35s (%03d)%-20s (%03d)%-20s\n", static_cast<int>(r.m_event),
               GetEventName(r.m_event), static_cast<int>(r.m_handler), GetDeviceIdName(r.m_handler),
               static_cast<int>(r.m_sender), GetDeviceIdName(r.m_sender));
}

void EventMgr::Command(Writable& out, int argc, const char* const argv[]) {
    const char* word = argc >= 2 ? argv[1] : nullptr;
    if (word && std::strcmp(word, "show") == 0 && argc <= 3) {
        PrintHeader(out);
        if (argc == 2) {
            for (uint32_t code = 0; code < E_Event_Count; ++code) {
                for (Records::Node* n = m_records.First(); n; n = m_records.Next(n)) {
                    if (n->m_value.m_event == code) PrintRecord(out, n->m_value);
                }
            }
            return;
        }
        if (!AllDigits(argv[2])) {
            out.Printf("Invalid character after evt_debugmgr show: %s\n", argv[2]);
            return;
        }
        uint32_t code = 0;
        for (const char* p = argv[2]; *p; ++p) {
            // Saturate: a code past every real one lists nothing.
            code = code > 100000000u ? 100000000u : code * 10 + (*p - '0');
        }
        for (Records::Node* n = m_records.First(); n; n = m_records.Next(n)) {
            if (n->m_value.m_event == code) PrintRecord(out, n->m_value);
        }
        return;
    }
    if (word && std::strcmp(word, "stats") == 0) {
        out.Printf("No. of Event Registration Failed    = %d\n",
                   static_cast<int>(m_registration_failures));
        out.Printf("No. of Event Subscription Failed    = %d\n",
                   static_cast<int>(m_subscription_failures));
        out.Printf("No. of Check Events Failed          = %d\n",
                   static_cast<int>(m_check_failures));
        out.Printf("No. of Send Events Failed           = %d\n",
                   static_cast<int>(g_send_event_failures));
        out.Printf("Total Number of Devices             = %d\n", static_cast<int>(kDeviceCount));
        out.Printf("\n");
        return;
    }
    if (word && std::strcmp(word, "dump") == 0 && argc == 2) {
        PrintHeader(out);
        for (Records::Node* n = m_records.First(); n; n = m_records.Next(n)) {
            PrintRecord(out, n->m_value);
        }
        return;
    }
    if (word && std::strcmp(word, "regfailed") == 0 && argc == 2) {
        out.Printf("Registration has never occured for\n");
        for (uint32_t code = 0; code < E_Event_Count; ++code) {
            if (HandlerOf(code) == 0)
                out.Printf("(%03d)%-35s\n", static_cast<int>(code), GetEventName(code));
        }
        out.Printf("\nMultiple Registration has occured for\nEvent Id:%31s Listener\n", " ");
        for (uint32_t code = 0; code < E_Event_Count; ++code) {
            int registrations = 0;
            for (Records::Node* n = m_records.First(); n; n = m_records.Next(n)) {
                const Morvane::EventRecord& r = n->m_value;
                registrations += r.m_event == code && r.m_sender == 0 && r.m_handler != 0;
            }
            if (registrations < 2) continue;
            for (Records::Node* n = m_records.First(); n; n = m_records.Next(n)) {
                const Morvane::EventRecord& r = n->m_value;
                if (r.m_event != code || r.m_sender != 0 || r.m_handler == 0) continue;
                out.Printf("(%03d)%-35s (%03d)%-20s\n", static_cast<int>(code), GetEventName(code),
                           static_cast<int>(r.m_handler), GetDeviceIdName(r.m_handler));
            }
            out.Printf("\n");
        }
        return;
    }
    out.Printf("%s", kUsage);
}
