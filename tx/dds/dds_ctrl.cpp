#include "tx/dds/dds_ctrl.h"

#include <new>
#include <utility>

#include "board/board_ctrl.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"
#include "foundation/core/trace.h"

namespace Morvane {

namespace {

enum YltraField : uint32_t {
    kTxDdsEn,
    kTxDdsIntRstEn,
    kTxDdsPllLock,
    kTxFreqWord,
    kRxDdsEn,
    kRxDdsIntRstEn,
    kRxDdsPllLock,
    kRxFreqWord,
    kYltraSymPhase,
    kYltraFieldCount
};

ProcEntry g_yltra[kYltraFieldCount] = {
    ProcEntry("common-control/tx-dds-en"),
    ProcEntry("common-control/tx-dds-int-rst-en"),
    ProcEntry("common-status/tx-dds-pll-lck"),
    ProcEntry("dds-freq-word-tx"),
    ProcEntry("common-control/rx-dds-en"),
    ProcEntry("common-control/rx-dds-int-rst-en"),
    ProcEntry("common-status/rx-dds-pll-lck"),
    ProcEntry("dds-freq-word-rx"),
    ProcEntry("sym-dds-phase"),
};

ProcEntry g_kelvra_sym_phase("sym-dds-phase");

enum VornaField : uint32_t { kPhaseMsb, kPhaseLsb, kVornaSymPhase, kVornaFieldCount };

ProcEntry g_vorna[kVornaFieldCount] = {
    ProcEntry("sym-dds-phase-msb"),
    ProcEntry("sym-dds-phase-lsb"),
    ProcEntry("sym-dds-phase"),
};

bool IsRxDds(uint32_t id) { return id == DEV_RX1_DDS || id == DEV_RX2_DDS; }

const char* TransmitDir(uint32_t mode) {
    if (mode == DDSConfig::kTdma) return "/proc/fpga/atdma/tx/";
    if (mode == DDSConfig::kScpc) return "/proc/fpga/scpc/tx/";
    return "/proc/fpga/";
}

}  // namespace

DDSConfig::DDSConfig(uint32_t id, uint32_t upstream_mode)
    : ProcIntf(id), m_upstream_mode(upstream_mode) {}

YltraDDSConfig::YltraDDSConfig(uint32_t id, uint32_t upstream_mode) : DDSConfig(id, upstream_mode) {
    if (upstream_mode == kTdma) {
        if (id == DEV_TX_DDS || id == DEV_RX2_DDS)
            SetProcDir("/proc/fpga/pcibrd/");
        else if (id == DEV_RX1_DDS)
            SetProcDir("/proc/fpga/brd/");
    } else if (upstream_mode == kScpc && id == DEV_TX_DDS) {
        SetProcDir("/proc/fpga/pcibrd/");
    }
}

bool YltraDDSConfig::SetFreqWord(uint32_t word) {
    if (m_id == DEV_TX_DDS) {
        if (m_upstream_mode == kTdma) return g_yltra[kTxFreqWord].Set(m_proc_dir, word);
        if (m_upstream_mode == kScpc) return g_yltra[kYltraSymPhase].Set(m_secondary_dir, word);
        return false;
    }
    if (IsRxDds(m_id)) return g_yltra[kRxFreqWord].Set(m_proc_dir, word);
    TraceLevelPrintf(0, "Unknown DDS Device\n");
    return false;
}

void YltraDDSConfig::Enable(bool on) {
    uint32_t enable, reset, lock;
    // The transmit line names its path, a receive line its device.
    int named = static_cast<int>(m_id);
    if (m_id == DEV_TX_DDS) {
        named = 16;
        enable = kTxDdsEn;
        reset = kTxDdsIntRstEn;
        lock = kTxDdsPllLock;
    } else if (IsRxDds(m_id)) {
        enable = kRxDdsEn;
        reset = kRxDdsIntRstEn;
        lock = kRxDdsPllLock;
    } else {
        return;
    }
    if (!on) {
        g_yltra[reset].Set(m_proc_dir, 0);
        g_yltra[enable].Set(m_proc_dir, 0);
        return;
    }
    // The DDS needs its clock steady before the reset pulse.
    BoardWaitMs(1);
    g_yltra[enable].Set(m_proc_dir, 1);
    g_yltra[reset].Set(m_proc_dir, 0);
    g_yltra[reset].Set(m_proc_dir, 1);
    uint32_t locked = 1;
    g_yltra[lock].Get(m_proc_dir, locked);
    if (locked == 0) TraceLevelPrintf(0, "%d DDS PLL is not locked\n", named);
}

KelvraDDSConfig::KelvraDDSConfig(uint32_t id, uint32_t upstream_mode)
    : DDSConfig(id, upstream_mode) {
    if (id == DEV_TX_DDS) SetProcDir(TransmitDir(upstream_mode));
}

bool KelvraDDSConfig::SetFreqWord(uint32_t word) {
    if (m_id == DEV_TX_DDS && m_upstream_mode == kScpc) {
        TraceLevelPrintf(0, "M_SCPC DDS Device =  %lu\n", static_cast<unsigned long>(word));
        return g_kelvra_sym_phase.Set(m_proc_dir, word);
    }
    TraceLevelPrintf(0, "Unknown DDS Device\n");
    return false;
}

VornaDDSConfig::VornaDDSConfig(uint32_t id, uint32_t upstream_mode) : DDSConfig(id, upstream_mode) {
    if (id == DEV_TX_DDS) SetProcDir(TransmitDir(upstream_mode));
}

bool VornaDDSConfig::SetFreqWord(uint32_t word) {
    if (m_id != DEV_TX_DDS) {
        TraceLevelPrintf(0, "Unknown DDS Device\n");
        return false;
    }
    if (m_upstream_mode == kScpc) {
        TraceLevelPrintf(0, "M_SCPC DDS Device\n");
        return g_vorna[kVornaSymPhase].Set(m_proc_dir, word);
    }
    if (m_upstream_mode == kTdma) {
        bool low = g_vorna[kPhaseLsb].Set(m_proc_dir, word & 0xFFFF);
        bool high = g_vorna[kPhaseMsb].Set(m_proc_dir, (word >> 16) & 0xFFF);
        return low && high;
    }
    return false;
}

uint32_t DDSCtrl::ProgrammableWord(uint32_t frequency_hz) {
    double word = (static_cast<double>(frequency_hz) * 65536.0 * 65536.0) / (40000000 * 10.0);
    // Rates past the clock give words past 32 bits: keep their low bits
    // rather than convert out of range.
    return static_cast<uint32_t>(static_cast<uint64_t>(word));
}

uint32_t DDSCtrl::FixedWord(uint32_t chip_rate) {
    double word =
        static_cast<double>(chip_rate) / static_cast<double>(kReferenceClock) * 268435456.0;
    return static_cast<uint32_t>(static_cast<uint64_t>(word));
}

bool DDSCtrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_ProgramDDS, &DDSCtrl::OnProgramDds},
        {E_Event_ProgramFixedDDS, &DDSCtrl::OnProgramFixedDds},
        {E_Event_ProgramFixedDDSWord, &DDSCtrl::OnProgramFixedDdsWord},
        {E_Event_GetClockDDS, &DDSCtrl::OnGetClockDds},
    };
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool DDSCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

void DDSCtrl::OnProgramDds(void* argument) {
    if (!argument) return;
    auto* request = static_cast<EventArgs::ProgramDds*>(argument);
    request->m_frequency_hz = request->m_chip_rate * request->m_multiplier;
    uint32_t word = ProgrammableWord(request->m_frequency_hz);
    if (!m_config) return;
    m_config->Enable(false);
    m_config->SetFreqWord(word);
    m_config->Enable(true);
}

void DDSCtrl::OnProgramFixedDds(void* argument) {
    if (!argument || !m_config) return;
    m_config->SetFreqWord(FixedWord(static_cast<EventArgs::Word*>(argument)->m_value));
}

void DDSCtrl::OnProgramFixedDdsWord(void* argument) {
    if (!argument || !m_config) return;
    m_config->SetFreqWord(static_cast<EventArgs::Word*>(argument)->m_value);
}

void DDSCtrl::OnGetClockDds(void* argument) {
    if (argument) static_cast<EventArgs::Word*>(argument)->m_value = m_reference_clock;
}

DDSDevice::~DDSDevice() {
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

bool DDSDevice::Create(Options* options) {
    m_options = options;
    if (!m_control) {
        auto* control = new (std::nothrow) DDSCtrl(m_owner, m_id);
        if (!control) return false;
        m_control = control;
        uint32_t mode = m_owner ? m_owner->GetUpstreamMode() : DDSConfig::kTdma;
        if (m_family == 1)
            m_config = new (std::nothrow) YltraDDSConfig(m_id, mode);
        else if (m_family == 4)
            m_config = new (std::nothrow) KelvraDDSConfig(m_id, mode);
        else if (m_family == 6)
            m_config = new (std::nothrow) VornaDDSConfig(m_id, mode);
    }
    if (!m_config) return false;
    static_cast<DDSCtrl*>(m_control)->SetConfig(m_config);
    return true;
}

bool DDSDevice::Configure() {
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

bool DDSDevice::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool DDSDevice::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool DDSDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

Device* CreateDDSDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) DDSDevice(owner, id, family);
}

}  // namespace Morvane
