/*
 * Turns clock and reset events into reads and writes of the FPGA's PLL and DDS fields. A PllDevice
 * owns a PllCtrl and, for family 1, a YltraPllConfig; the device forwards each event to the
 * control, which looks up a handler in its map and works through the config. The config picks its
 * directories from the device id and reaches the fields through one table shared by all configs.
 * Create has to come first and RegisterEvents next, since an event is refused while the map is
 * empty. Without a config the handlers return at once, yet the event still counts as handled.
 */
#include "tx/pll/pll_ctrl.h"

#include <cstring>
#include <new>

#include "board/board_wait.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"
#include "foundation/core/trace.h"

namespace Morvane {

namespace {

// The values index g_fields, so both lists must keep the same order; an entry out of place would
// send a write to another field's path. kFieldCount also serves ResetDds as the mark for no field.
enum Field : uint32_t {
    kReconWrite,
    kBusyFlag,
    kReconfig,
    kReconReset,
    kReconRead,
    kReadResult,
    kTxMdmPllLock,
    kRxAdClkLock,
    kTxDdsResetEn,
    kRxDdsResetN,
    kTxDdsPllLock,
    kTxPllReset,
    kFieldCount
};

// The first six in the PLL directory, the rest in the device directory.
ProcEntry g_fields[kFieldCount] = {
    ProcEntry("recon_write"),
    ProcEntry("busy_flag"),
    ProcEntry("reconfig"),
    ProcEntry("recon_reset"),
    ProcEntry("recon_read"),
    ProcEntry("read_result"),
    ProcEntry("common-status/tx-mdm-pll-lck"),
    ProcEntry("common-status/rx-ad-clk-lck"),
    ProcEntry("common-control/tx-dds-rst-en"),
    ProcEntry("common-control/rx-dds-rst-n"),
    ProcEntry("common-status/tx-dds-pll-lck"),
    ProcEntry("common-control/tx_pll_reset"),
};

// Bits 4 and 5 of the device id name the path, and the other bits are masked off before comparing:
// id 57 is 0x39, which gives 0x30.
constexpr uint32_t kTxPath = 0x10;
constexpr uint32_t kRx1Path = 0x20;
constexpr uint32_t kRx2Path = 0x30;

bool IsReceivePath(uint32_t id) {
    uint32_t path = id & 0x30;
    return path == kRx1Path || path == kRx2Path;
}

}  // namespace

PllConfig::PllConfig(uint32_t id) : ProcIntf(id) { SetPllDir("/proc/fpga/pll/"); }

// Copies at most kDirSize - 1 characters and always terminates the result. A null or empty
// directory leaves an empty string.
void PllConfig::SetPllDir(const char* directory) {
    size_t length = directory ? strnlen(directory, kDirSize - 1) : 0;
    if (length) std::memcpy(m_pll_dir, directory, length);
    m_pll_dir[length] = '\0';
}

YltraPllConfig::YltraPllConfig(uint32_t id) : PllConfig(id) {
    uint32_t path = id & 0x30;
    if (path == kTxPath) SetPllDir("/proc/fpga/pll/tx/");
    if (path == kRx1Path) SetPllDir("/proc/fpga/pll/rx1/");
    if (path == kRx2Path) SetPllDir("/proc/fpga/pll/rx2/");
    // The device directory depends on the exact id on the receive side: 32 and 48 get their own,
    // while an id such as 57 has the rx2 PLL directory but keeps the device directory set by the
    // base class. On the transmit side every id gets pcibrd.
    if (path == kTxPath || id == 48) {
        SetProcDir("/proc/fpga/pcibrd/");
    } else if (id == 32) {
        SetProcDir("/proc/fpga/brd/");
    }
}

uint32_t YltraPllConfig::GetBusyFlag() {
    // An unreadable flag leaves this 0 in place, so Reconfigure goes ahead at its first read
    // instead of waiting.
    uint32_t value = 0;
    g_fields[kBusyFlag].Get(m_pll_dir, value);
    return value;
}

bool YltraPllConfig::SetReconWrite(uint32_t value) {
    return g_fields[kReconWrite].Set(m_pll_dir, value);
}

bool YltraPllConfig::SetReconRead(uint32_t value) {
    return g_fields[kReconRead].Set(m_pll_dir, value);
}

bool YltraPllConfig::SetReconfig(uint32_t value) {
    return g_fields[kReconfig].Set(m_pll_dir, value);
}

bool YltraPllConfig::SetReconReset(uint32_t value) {
    return g_fields[kReconReset].Set(m_pll_dir, value);
}

uint32_t YltraPllConfig::GetReadResult() {
    uint32_t value = 0;
    g_fields[kReadResult].Get(m_pll_dir, value);
    return value;
}

// Both receive paths read the same field name, each in its own device directory. An id with no
// path answers 0 without a read.
uint32_t YltraPllConfig::GetLockStatus() {
    uint32_t path = m_id & 0x30;
    uint32_t value = 0;
    if (path == kTxPath) {
        g_fields[kTxMdmPllLock].Get(m_proc_dir, value);
    } else if (IsReceivePath(m_id)) {
        g_fields[kRxAdClkLock].Get(m_proc_dir, value);
    }
    return value;
}

// Does not look at the path, so a receive device polls the same field names in its own directory.
// Any nonzero value counts as locked.
void YltraPllConfig::WaitTxDdsPllLock() {
    TraceLevelPrintf(0, "Waiting tx dds pll lock...");
    // The lock comes within microseconds of the reset: read it busily.
    for (int read = 0; read < kLockReads; ++read) {
        uint32_t locked = 0;
        g_fields[kTxDdsPllLock].Get(m_proc_dir, locked);
        if (locked) {
            // The PLL reset is written only once the DDS reports its lock; if the reads run out,
            // nothing is written.
            g_fields[kTxPllReset].Set(m_proc_dir, 1);
            TraceLevelPrintf(0, "dds locked...Reset Tx Pll...");
            uint32_t pll = 0;
            // The PLL lock is read a single time right after the reset, and a PLL that is not
            // locked yet leaves no message.
            g_fields[kTxMdmPllLock].Get(m_proc_dir, pll);
            if (pll) TraceLevelPrintf(0, "pll locked.\n");
            return;
        }
        TraceLevelPrintf(0, ".");
    }
    TraceLevelPrintf(0, "tx dds not locked\n");
}

void YltraPllConfig::ResetDds() {
    uint32_t path = m_id & 0x30;
    uint32_t field = kFieldCount;
    if (path == kTxPath) field = kTxDdsResetEn;
    if (IsReceivePath(m_id)) field = kRxDdsResetN;
    // An id that belongs to no path has no reset field, and kFieldCount would index past the
    // table.
    if (field == kFieldCount) return;
    // The order matters: 0 first and then 1, so the field is left at 1.
    g_fields[field].Set(m_proc_dir, 0);
    g_fields[field].Set(m_proc_dir, 1);
}

bool PllCtrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_ResetModemLogic, &PllCtrl::OnResetModemLogic},
        {E_Event_SetClockSymrate, &PllCtrl::OnSetClockSymrate},
        {E_Event_SetClock, &PllCtrl::OnSetClock},
        {E_Event_ResetTxPll, &PllCtrl::OnResetTxPll},
    };
    // Assigning by key makes a second registration harmless. The cast to int32_t has to match the
    // one in HandleEvent, or codes would not be found.
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool PllCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

// Reads the busy flag up to ten times, 100 ms apart, and writes the PLL only if it clears. A flag
// reading 1, 1, 0 costs two waits before the writes. If it stays set, the PLL is left alone after
// nine waits, but the lock state is still printed and the DDS still reset.
void PllCtrl::Reconfigure() {
    if (!m_config) return;
    constexpr int kBusyReads = 10;
    bool busy = true;
    for (int read = 0; read < kBusyReads; ++read) {
        busy = m_config->GetBusyFlag() != 0;
        if (!busy) break;
        // No pause after the last read, as nothing would be read after it.
        if (read + 1 < kBusyReads) BoardWaitMs(100);
    }
    if (busy) {
        TraceLevelPrintf(0, "PLL Reconfig busy flag fail to clear at reconfig\n");
    } else {
        m_config->SetReconfig(4);
        BoardWaitMs(100);
        m_config->SetReconReset(0);
        BoardWaitMs(100);
        m_config->SetReconReset(1);
    }
    BoardWaitMs(1);
    PrintLockStatus();
    // Comes last, so the DDS is reset after the PLL writes, and the lock state printed above is
    // the one from before this reset.
    m_config->ResetDds();
}

// Only prints a message; the caller goes on with the rate either way. Both limits are themselves
// accepted, so 60000000 passes and 60000001 does not.
void PllCtrl::CheckClockRate(uint32_t rate) {
    if (!IsReceivePath(m_id)) return;
    if (rate > 60000000) TraceLevelPrintf(0, "\nInvalid clkrate values above 60 \n");
    if (rate < 30000000) TraceLevelPrintf(0, "\nInvalid clkrate values below 30 \n");
}

void PllCtrl::PrintLockStatus() {
    if (!m_config) return;
    uint32_t path = m_id & 0x30;
    if (path != kTxPath && !IsReceivePath(m_id)) {
        TraceLevelPrintf(0, "Invalid Device id\n");
        return;
    }
    const char* state = m_config->GetLockStatus() ? "locked" : "not locked";
    if (path == kTxPath) TraceLevelPrintf(9, "TX_MDM_PLL is %s\n", state);
    if (path == kRx1Path) TraceLevelPrintf(9, "RX1_AD_PLL is %s\n", state);
    if (path == kRx2Path) TraceLevelPrintf(9, "RX2_AD_PLL is %s\n", state);
}

void PllCtrl::OnResetModemLogic(void*) {
    if (m_config) m_config->ResetDds();
}

// The symbol rate does not change what is written.
void PllCtrl::OnSetClockSymrate(void*) { Reconfigure(); }

void PllCtrl::OnSetClock(void* argument) {
    if (!m_config) return;
    // The argument must point to an EventArgs::Word. A null one skips the check but not the
    // reconfiguration.
    if (argument) CheckClockRate(static_cast<EventArgs::Word*>(argument)->m_value);
    Reconfigure();
}

void PllCtrl::OnResetTxPll(void*) {
    if (m_config) m_config->WaitTxDdsPllLock();
}

PllDevice::~PllDevice() {
    // The control holds a plain pointer to the config, so it goes first. m_control is inherited
    // and is cleared so that the base destructor, which runs afterwards, finds no stale pointer.
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

bool PllDevice::Create(Options* options) {
    m_options = options;
    if (!m_control) {
        auto* control = new (std::nothrow) PllCtrl(m_owner, m_id);
        if (!control) return false;
        m_control = control;
        // Another family ends up with a control but no config: Create returns false, and the
        // control stays so that events are still accepted. A repeated call keeps both objects.
        if (m_family == 1) m_config = new (std::nothrow) YltraPllConfig(m_id);
    }
    if (!m_config) return false;
    // The cast holds because a PllCtrl is what this method stores in m_control.
    static_cast<PllCtrl*>(m_control)->SetConfig(m_config);
    return true;
}

bool PllDevice::Configure() {
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

bool PllDevice::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool PllDevice::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool PllDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

Device* CreatePllDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) PllDevice(owner, id, family);
}

}  // namespace Morvane
