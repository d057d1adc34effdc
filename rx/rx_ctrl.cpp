/*
 * Answers four board events, prints the receive power on the console, and keeps the ready flags
 * that the receive paths of one board share. RegisterEvents fills a map of member handlers and
 * HandleEvent looks each code up in it, so the base answers no event until RegisterEvents has run.
 * The guards reach their flags through a small handle into one static map, where a context is
 * found by its board and lives as long as its user count is above zero.
 */
#include "rx/rx_ctrl.h"

#include <new>

#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "mgmt/console_command.h"

namespace Morvane {

namespace {

// The cast is unchecked: the event code alone decides which record the pointer leads to, so a
// handler must name the type its senders pass.
template <typename T>
T* As(void* argument) {
    return static_cast<T*>(argument);
}

// The context must have been an RxCtrl pointer when it became void, as in RegisterCommands; a
// pointer to another base or to a subclass could carry a different address.
int PowerTrampoline(void* context, Writable* out, int argc, const char* const*) {
    if (argc < 0 || !context || !out) return 0;
    static_cast<RxCtrl*>(context)->OnPowerCommand(*out);
    return 0;
}

// The reprogramming context of one board's receive paths.
struct SharedContext {
    BoardCtrl* m_owner = nullptr;
    uint32_t m_users = 0;
    bool m_demod_ready = true;
    bool m_tuner_ready = true;
};

// By handle - 1; a handle stays with its board while a guard of it lives.
std::map<uint32_t, SharedContext>& Contexts() {
    static std::map<uint32_t, SharedContext> contexts;
    return contexts;
}

// A board already in the map gets its handle back with one more user. Otherwise the lowest free
// number from 1 is taken: with 1 and 3 in use, a new board gets 2.
uint32_t AcquireContext(BoardCtrl* owner) {
    auto& contexts = Contexts();
    for (auto& [handle, context] : contexts) {
        if (context.m_owner == owner) {
            ++context.m_users;
            return handle;
        }
    }
    uint32_t handle = 1;
    while (contexts.count(handle)) ++handle;
    contexts[handle] = SharedContext{owner, 1, true, true};
    return handle;
}

// Null once the last guard of the handle is gone, so callers test the result.
SharedContext* FindContext(uint32_t handle) {
    auto found = Contexts().find(handle);
    return found == Contexts().end() ? nullptr : &found->second;
}

}  // namespace

RxCtrl::RxCtrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id), Timer::Periodic("RX_CTRL") {}

RxCtrl::~RxCtrl() {
    Deactivate();
    m_base_events.clear();
}

bool RxCtrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_SetMgr, &RxCtrl::OnSetMgr},
        {E_Event_GetRxSR, &RxCtrl::OnGetRxSr},
        {E_Event_RxGetBitRate, &RxCtrl::OnGetBitRate},
        {E_Event_GetRxOnlyMode, &RxCtrl::OnGetRxOnlyMode},
    };
    for (const auto& [code, handler] : handlers)
        m_base_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool RxCtrl::Reload(Options* options) {
    m_options = options;
    return true;
}

// True means that the code has a handler, not that a reply was written: with a null argument the
// handlers do nothing and the answer is still true.
bool RxCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_base_events.find(static_cast<int32_t>(event));
    if (found == m_base_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

bool RxCtrl::RegisterCommands() {
    bool first = IsFirstPath();
    return ConsoleRegisterCommand(0xEFFFFFFE, &PowerTrampoline, this,
                                  first ? "rx/power" : "rx2/power",
                                  first ? "Rx Power" : "Rx2 Power", false);
}

// For an id with both 0x30 bits set and a power of -45.5 the line reads "Rx2 Power = -45.50 dBm".
void RxCtrl::OnPowerCommand(Writable& out) {
    out.Printf("R%s Power = %.2f dBm\n", PathText(), static_cast<double>(GetRxPower()));
}

void RxCtrl::OnTimeout(uint32_t) {
    // The subclass's tick comes first; the base has no periodic work of its own.
    OnTick();
}

bool RxCtrl::Send(uint32_t event, uint32_t destination, void* argument) {
    return m_owner && m_owner->SendEvent(event, m_id, destination, argument);
}

void RxCtrl::OnSetMgr(void* argument) {
    if (argument)
        SetManager(static_cast<Timer::Manager*>(As<EventArgs::TimerManager>(argument)->m_manager));
}

void RxCtrl::OnGetRxSr(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = GetSymbolRateValue();
}

// No outbound bit rate is known to the base: the answer is 0.
void RxCtrl::OnGetBitRate(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = 0;
}

void RxCtrl::OnGetRxOnlyMode(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = IsRxOnly() ? 1 : 0;
}

Dvbs2RxActivity::Dvbs2RxActivity(BoardCtrl* owner, uint32_t index)
    : m_owner(owner), m_index(index), m_handle(AcquireContext(owner)) {}

// The last guard removes the context, so the next guard of the same board starts with both flags
// ready again.
Dvbs2RxActivity::~Dvbs2RxActivity() {
    SharedContext* context = FindContext(m_handle);
    if (context && --context->m_users == 0) Contexts().erase(m_handle);
}

bool Dvbs2RxActivity::IsEnabled() const { return m_owner && m_owner->DeviceExists(DEV_RX2_RXCTRL); }

// The second path is looked up at each call, while the setters record their flags even when the
// guard is disabled. With two paths, SetTunerReady(false) on one guard makes both guards busy
// until either sets it back to true.
bool Dvbs2RxActivity::IsIdle() const {
    if (!IsEnabled()) return true;
    const SharedContext* context = FindContext(m_handle);
    return !context || (context->m_demod_ready && context->m_tuner_ready);
}

void Dvbs2RxActivity::SetDemodReady(bool ready) {
    if (SharedContext* context = FindContext(m_handle)) context->m_demod_ready = ready;
}

void Dvbs2RxActivity::SetDemodReadyOf(uint32_t handle, bool ready) {
    if (SharedContext* context = FindContext(handle)) context->m_demod_ready = ready;
}

void Dvbs2RxActivity::SetTunerReady(bool ready) {
    if (SharedContext* context = FindContext(m_handle)) context->m_tuner_ready = ready;
}

// Unlike the ready flags, these values belong to this guard alone; the other path's guard does not
// see them.
void Dvbs2RxActivity::SetDemodParams(float rolloff, bool acm, uint32_t symbol_rate) {
    m_rolloff = rolloff;
    m_acm = acm;
    m_symbol_rate = symbol_rate;
}

void Dvbs2RxActivity::SetTuneParams(uint32_t rx_frequency, bool second_port,
                                    uint32_t tune_frequency) {
    m_rx_frequency = rx_frequency;
    m_second_port = second_port;
    m_tune_frequency = tune_frequency;
}

}  // namespace Morvane
