/*
 * Turns a requested frequency into four register words and sends them to the synthesizer's port. A
 * program event goes through the handler map to Program, which computes the words and, if that
 * succeeds, passes them to the board-specific config object. The device creates the controller and
 * the config and owns both; the controller only borrows the config. Events find no handler until
 * RegisterEvents has filled the map. The reference clock and the last good words stay in the
 * controller between requests.
 */
#include "tx/synth/max2150_ctrl.h"

#include <cstring>
#include <new>
#include <utility>

#include "board/board_wait.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"
#include "foundation/core/trace.h"

namespace Morvane {

namespace {

ProcEntry g_yltra_lock("common-status/max2150-lck");
ProcEntry g_yltra_port("max2150-config");
// Listed with the table, though the lock answer never reads it.
ProcEntry g_kelvra_lock("general-status/synth-lock");
// Same field name as Yltra's port; the directory passed to Set makes them two different files.
ProcEntry g_kelvra_port("max2150-config");

constexpr uint32_t kWordPauseUs = 100;
constexpr uint32_t kMaxN = 0xFF;  // REG3's N field ends below the band bits

}  // namespace

Max2150Config::Max2150Config() : ProcIntf(0) {
    const char* second = "/proc/fpga/pci/brd-ctrl/";
    // The added one copies the terminating null along with the text.
    std::memcpy(m_secondary_dir, second, std::strlen(second) + 1);
}

void Max2150Config::WritePort(ProcEntry& port, const char* directory, uint16_t w1, uint16_t w2,
                              uint16_t w3, uint16_t w4) {
    // Each word carries its own number in the low two bits, 0 to 3, and they go out in that order.
    // The four pauses add up to 400 microseconds per programming.
    for (uint16_t word : {w1, w2, w3, w4}) {
        port.Set(directory, word);
        BoardWaitUs(kWordPauseUs);
    }
}

YltraMax2150Config::YltraMax2150Config() { SetProcDir("/proc/fpga/pcibrd/"); }

void YltraMax2150Config::WriteSynthRegs(uint16_t w1, uint16_t w2, uint16_t w3, uint16_t w4) {
    WritePort(g_yltra_port, m_proc_dir, w1, w2, w3, w4);
}

bool YltraMax2150Config::IsSynthLocked() {
    uint32_t locked = 0;
    // The value counts only if the read succeeded, and any nonzero value means locked.
    return g_yltra_lock.Get(m_proc_dir, locked) && locked != 0;
}

KelvraMax2150Config::KelvraMax2150Config() { SetProcDir("/proc/fpga/atdma/tx/"); }

void KelvraMax2150Config::WriteSynthRegs(uint16_t w1, uint16_t w2, uint16_t w3, uint16_t w4) {
    WritePort(g_kelvra_port, m_secondary_dir, w1, w2, w3, w4);
}

bool Max2150Ctrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_SetRefClock, &Max2150Ctrl::OnSetRefClock},
        {E_Event_GetRefClock, &Max2150Ctrl::OnGetRefClock},
        {E_Event_ProgSynth, &Max2150Ctrl::OnProgSynth},
        {E_Event_GetSynthLock, &Max2150Ctrl::OnGetSynthLock},
    };
    // Assigning by key makes a repeated registration harmless: it replaces the same four entries.
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool Max2150Ctrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    // Without the chip's access there is nothing to program or read.
    if (!m_config && (event == E_Event_ProgSynth || event == E_Event_GetSynthLock)) return false;
    (this->*found->second)(argument);
    return true;
}

bool Max2150Ctrl::Compute(uint32_t frequency_hz) {
    if (m_ref_clock == 0) {
        TraceLevelPrintf(0, "Max2150Ctrl -- no reference clock, %u Hz not programmed\n",
                         frequency_hz);
        return false;
    }
    // Splits the frequency into a whole multiple N of the clock and a remainder. 1234567890 Hz at
    // 20 MHz gives N = 61 and a remainder of 14567890. Both checks come before any member is
    // changed, so a refusal keeps the previous words.
    uint32_t n = frequency_hz / m_ref_clock;
    if (n > kMaxN) {
        TraceLevelPrintf(0, "Max2150Ctrl -- N %u out of range (%u Hz, clock %u), not programmed\n",
                         n, frequency_hz, m_ref_clock);
        return false;
    }
    uint32_t remainder = frequency_hz - n * m_ref_clock;
    // Scales the remainder to a 28-bit fraction, 268435456 being 2 to the 28th. The remainder is
    // below the clock, so the result stays under that limit. In the example 0.7283945 becomes
    // 195526909 after truncation.
    double fraction =
        static_cast<double>(remainder) / static_cast<double>(m_ref_clock) * 268435456.0;
    uint32_t f = static_cast<uint32_t>(fraction);

    m_band = frequency_hz < 1100000000 ? 1 : frequency_hz < 1250000000 ? 2 : 3;
    m_high_band = frequency_hz > 1899999999 ? 1 : 0;
    m_a = 1;
    m_b = 2;
    // The fraction is split into two 14-bit halves: 195526909 gives 253 low and 11934 high, which
    // become the words 0x03F5 and 0xBA78.
    m_fl = f & 0x3FFF;
    m_fh = f >> 14;
    m_c = 0;
    m_n = n;
    m_d = 1;
    m_e = 0;
    m_g = 0;
    m_h = 0;
    m_i = 1;

    m_regs.m_reg[0] = static_cast<uint16_t>(m_fh << 2);
    m_regs.m_reg[1] = static_cast<uint16_t>((m_fl << 2) | 1);
    // N takes bits 2 to 9 and the band bits 10 and 11. With N = 61 and band 2 this is 0x2000 +
    // 0x800 + 0xF4 + 2 = 0x28F6. An N of 256 would change the band.
    m_regs.m_reg[2] =
        static_cast<uint16_t>((m_e << 14) | (m_b << 12) | (m_band << 10) | (m_n << 2) | 2);
    // Only the high band bit varies here: 0x0073 below 1900 MHz and 0x0077 from there on.
    m_regs.m_reg[3] = static_cast<uint16_t>((m_g << 14) | (m_h << 8) | (m_c << 7) | (m_d << 6) |
                                            (m_i << 5) | (m_a << 4) | (m_high_band << 2) | 3);
    TraceLevelPrintf(3, "REG1 = 0x%04X REG2=0x%04X REG3=0x%04X REG4=0x%04X Clock = %ul\n",
                     m_regs.m_reg[0], m_regs.m_reg[1], m_regs.m_reg[2], m_regs.m_reg[3],
                     m_ref_clock);
    return true;
}

bool Max2150Ctrl::Program(uint32_t frequency_hz) {
    if (!Compute(frequency_hz)) return false;
    // Without a config the words are still computed and kept, and the result is true.
    if (m_config)
        m_config->WriteSynthRegs(m_regs.m_reg[0], m_regs.m_reg[1], m_regs.m_reg[2],
                                 m_regs.m_reg[3]);
    return true;
}

void Max2150Ctrl::OnSetRefClock(void* argument) {
    if (argument) m_ref_clock = static_cast<EventArgs::Word*>(argument)->m_value;
}

void Max2150Ctrl::OnGetRefClock(void* argument) {
    if (argument) static_cast<EventArgs::Word*>(argument)->m_value = m_ref_clock;
}

void Max2150Ctrl::OnProgSynth(void* argument) {
    if (argument) Program(static_cast<EventArgs::Word*>(argument)->m_value);
}

void Max2150Ctrl::OnGetSynthLock(void* argument) {
    if (!argument) return;
    // The config is used without a test because HandleEvent turns this event away when there is
    // none.
    static_cast<EventArgs::Byte*>(argument)->m_value = m_config->IsSynthLocked() ? 1 : 0;
}

Max2150Device::~Max2150Device() {
    // The controller goes first, since it holds a pointer to the config.
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

bool Max2150Device::Create(Options* options) {
    m_options = options;
    // A repeated Create keeps the existing objects. For a family other than 1 or 4 it returns
    // false but leaves the controller in place, so the reference clock events still work once
    // registered.
    if (!m_control) {
        auto* control = new (std::nothrow) Max2150Ctrl(m_owner, m_id);
        if (!control) return false;
        m_control = control;
        if (m_family == 1)
            m_config = new (std::nothrow) YltraMax2150Config();
        else if (m_family == 4)
            m_config = new (std::nothrow) KelvraMax2150Config();
    }
    if (!m_config) return false;
    static_cast<Max2150Ctrl*>(m_control)->SetConfig(m_config);
    return true;
}

bool Max2150Device::Configure() {
    if (!m_options || !m_control) return false;
    // Hands over the options only; nothing is computed or written, so the chip waits for the first
    // program event.
    m_control->Reload(m_options);
    return true;
}

// There are no commands to register; the result tells whether Create has run with options.
bool Max2150Device::RegisterCommands() { return m_options && m_control; }

bool Max2150Device::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool Max2150Device::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool Max2150Device::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

Device* CreateMax2150Device(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) Max2150Device(owner, id, family);
}

}  // namespace Morvane
