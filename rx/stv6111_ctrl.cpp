#include "rx/stv6111_ctrl.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "board/board_ctrl.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace Morvane {

namespace {

// Built at program start; names shared by both paths, values cached per field.
ProcEntry g_fields[VornaStv6111Config::kFieldCount] = {
    ProcEntry("RSTV6111_CTRL1"),
    ProcEntry("RSTV6111_CTRL2"),
    ProcEntry("RSTV6111_CTRL3"),
    ProcEntry("RSTV6111_CTRL4"),
    ProcEntry("RSTV6111_CTRL5"),
    ProcEntry("RSTV6111_CTRL6"),
    ProcEntry("RSTV6111_CTRL7"),
    ProcEntry("RSTV6111_CTRL8"),
    ProcEntry("RSTV6111_CTRL9"),
    ProcEntry("RSTV6111_CTRL10"),
    ProcEntry("RSTV6111_CTRL11"),
    ProcEntry("RSTV6111_TEST1"),
    ProcEntry("RSTV6111_TEST2"),
    ProcEntry("RSTV6111_TEST3"),
    ProcEntry("RSTV6111_TEST4"),
    ProcEntry("RSTV6111_TEST5"),
    ProcEntry("FSTV6111_K"),
    ProcEntry("FSTV6111_RDIV"),
    ProcEntry("FSTV6111_ODIV"),
    ProcEntry("FSTV6111_BB_MAG"),
    ProcEntry("FSTV6111_BB_MODE"),
    ProcEntry("FSTV6111_DCLOOP_OFF"),
    ProcEntry("FSTV6111_GPOUT"),
    ProcEntry("FSTV6111_BB_WBD"),
    ProcEntry("FSTV6111_RX_ON"),
    ProcEntry("FSTV6111_LNA_SEL_GAIN"),
    ProcEntry("FSTV6111_LO_DIV"),
    ProcEntry("FSTV6111_LNA_AGC_MODE"),
    ProcEntry("FSTV6111_LNA_AGC_LOW"),
    ProcEntry("FSTV6111_LNA_AGC_HIGH"),
    ProcEntry("FSTV6111_LNA_AGC_REF"),
    ProcEntry("FSTV6111_LNA_ADC_OFF"),
    ProcEntry("FSTV6111_LNA_ADC_GET"),
    ProcEntry("FSTV6111_LNA_AGC"),
    ProcEntry("FSTV6111_LNA_AGC_SET"),
    ProcEntry("FSTV6111_N_LSB"),
    ProcEntry("FSTV6111_F_L"),
    ProcEntry("FSTV6111_N_MSB"),
    ProcEntry("FSTV6111_F_M"),
    ProcEntry("FSTV6111_PLL_ICP"),
    ProcEntry("FSTV6111_VCO_AMP"),
    ProcEntry("FSTV6111_F_H"),
    ProcEntry("FSTV6111_BB_FILT_SEL"),
    ProcEntry("FSTV6111_PLL_SD_ON"),
    ProcEntry("FSTV6111_PLL_LOCK"),
    ProcEntry("FSTV6111_ID"),
    ProcEntry("FSTV6111_BB_CAL_START"),
    ProcEntry("FSTV6111_VCO_CAL_START"),
    ProcEntry("FSTV6111_TCAL"),
    ProcEntry("FSTV6111_SPARE"),
    ProcEntry("FSTV6111_VCO_CAL_EXT"),
    ProcEntry("FSTV6111_VCO_CAL_OFF"),
    ProcEntry("FSTV6111_VCO_COMP"),
    ProcEntry("FSTV6111_BB_CAL_EXT"),
    ProcEntry("FSTV6111_BB_CAL_OFF"),
    ProcEntry("FSTV6111_PLL_CAL_EXT"),
    ProcEntry("FSTV6111_PLL_CAL_OFF"),
    ProcEntry("FSTV6111_TEST_SPARE_LSB"),
    ProcEntry("FSTV6111_TEST_SPARE_MSB"),
    ProcEntry("FSTV6111_OLT"),
    ProcEntry("FSTV6111_CKADC_DIV"),
    ProcEntry("FSTV6111_DIVTEST"),
    ProcEntry("FSTV6111_TEST_PLL_CP"),
    ProcEntry("FSTV6111_BB_R_EXT"),
    ProcEntry("FSTV6111_DCLOOP_CLK_DIV"),
    ProcEntry("FSTV6111_DCLOOP2_OFF"),
    ProcEntry("FSTV6111_DCLOOP1_OFF"),
    ProcEntry("FSTV6111_MIXER_CMFB_PWD"),
};

using F = VornaStv6111Config::Field;

}  // namespace

Stv6111Config::Stv6111Config(uint32_t id) : ProcIntf(id) {
    SetProcDir(IsFirstPath() ? "/proc/stv6111/rx1/" : "/proc/stv6111/rx2/");
}

void Stv6111Config::SetGpout(uint8_t value) { g_fields[F::kGpout].Set(m_proc_dir, value); }

void Stv6111Config::ResetRf() { g_fields[F::kCtrl3].Set(m_proc_dir, 0xAF); }

uint32_t Stv6111Config::ReadRfGain() {
    g_fields[F::kCtrl3].Set(m_proc_dir, 0xAF);
    uint32_t value = 0;
    g_fields[F::kCtrl3].Get(m_proc_dir, value);
    return value & 0x1F;
}

const char* VornaStv6111Config::FieldName(uint32_t field) {
    return field < kFieldCount ? g_fields[field].Name() : nullptr;
}

bool VornaStv6111Config::Write(Field field, uint32_t value) {
    return g_fields[field].Set(m_proc_dir, value);
}

uint32_t VornaStv6111Config::Read(Field field) {
    uint32_t value = 0;
    g_fields[field].Get(m_proc_dir, value);
    return value;
}

bool VornaStv6111Config::Init() {
    Write(kCtrl1, 100);
    Write(kCtrl2, IsFirstPath() ? 0x41 : 0x45);
    Write(kCtrl3, 0x8F);
    Write(kCtrl11, 0x11);
    Write(kTest1, 0);
    Write(kTest2, 0);
    Write(kTest3, 0);
    Write(kTest4, 0);
    return Write(kTest5, 0x80);
}

bool VornaStv6111Config::ProgramPll(uint32_t n, uint32_t frac, int32_t icp, uint8_t lpf,
                                    uint32_t p) {
    Write(kNLsb, n & 0xFF);
    Write(kNMsb, (n >> 8) & 1);
    Write(kFL, frac & 0x7F);
    Write(kFM, (frac >> 7) & 0xFF);
    Write(kFH, (frac >> 15) & 0x07);
    Write(kPllIcp, static_cast<uint32_t>(icp));
    Write(kBbFiltSel, lpf);
    Write(kLoDiv, p >> 2);
    Write(kLnaAgcRef, 2);
    Write(kTcal, 1);
    Write(kVcoCalStart, 1);
    Write(kBbCalStart, 1);
    return Write(kId, 5);
}

void VornaStv6111Config::Dump() {
    for (ProcEntry& field : g_fields) field.Print();
}

uint32_t VornaStv6111Config::GetBbFiltSel() { return Read(kBbFiltSel); }

Stv6111Ctrl::~Stv6111Ctrl() { m_events.clear(); }

bool Stv6111Ctrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_GetStvPgmOffset, &Stv6111Ctrl::OnGetPgmOffset},
        {E_Event_ProgramStvTuner, &Stv6111Ctrl::ProgramTuner},
        {E_Event_GetRegRF, &Stv6111Ctrl::OnGetRegRf},
        {E_Event_SetLNA_ADC, &Stv6111Ctrl::OnSetLnaAdc},
        {E_Event_GetRegBB, &Stv6111Ctrl::OnGetRegBb},
        // 430: the RF gain register back to its reset word.
        {E_Event_SetRegRF, &Stv6111Ctrl::OnResetRegRf},
    };
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool Stv6111Ctrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

void Stv6111Ctrl::OnGetPgmOffset(void* argument) {
    if (argument) static_cast<EventArgs::PgmOffset*>(argument)->m_offset = std::trunc(m_pgm_offset);
}

void Stv6111Ctrl::OnGetRegRf(void* argument) {
    if (argument && m_config)
        static_cast<EventArgs::Word*>(argument)->m_value = m_config->ReadRfGain();
}

void Stv6111Ctrl::OnSetLnaAdc(void* argument) {
    if (!argument || !m_config) return;
    auto* reply = static_cast<EventArgs::StvLastProgramming*>(argument);
    reply->m_bb_filt_sel = m_config->GetBbFiltSel();
    reply->m_rx_frequency = m_config->m_rx_frequency;
    reply->m_adjusted_frequency = m_config->m_adjusted_frequency;
    reply->m_symbol_rate = m_config->m_symbol_rate;
    reply->m_rolloff = m_config->m_rolloff;
}

void Stv6111Ctrl::OnGetRegBb(void* argument) {
    if (argument && m_config)
        m_config->SetGpout(static_cast<EventArgs::PaddedByte*>(argument)->m_value);
}

void Stv6111Ctrl::OnResetRegRf(void*) {
    if (m_config) m_config->ResetRf();
}

// The control word read back for the operator, straight from its field:
// no child process on the loop, and the path stays under the board root.
void Stv6111Ctrl::EchoControlWord() {
    static ProcEntry control("RSTV6111_CTRL1");
    uint32_t value = 0;
    if (!control.Get(kEchoDir, value)) return;
    std::printf("%u\n", value);
    std::fflush(stdout);
}

void Stv6111Ctrl::ProgramTuner(void* argument) {
    if (!argument || !m_config) return;
    auto* request = static_cast<EventArgs::StvTuneRequest*>(argument);
    const uint32_t f = request->m_rx_frequency;
    const int32_t rs = request->m_symbol_rate;
    const double alpha = request->m_rolloff;
    request->m_result = 0;
    if (rs < 1000000 || rs > 45000000) {
        TraceLevelPrintf(1, "symRate out of range!\n");
        return;
    }
    Group* modem = m_options ? m_options->FindGroup("MODEM_PARAMETERS") : nullptr;
    int32_t acq_guard = -1;
    int32_t if_mode = 1;
    GroupGetInt(modem, "rx_acq_guard", &acq_guard, -1);
    GroupGetInt(modem, "rx_if_mode", &if_mode, 1);
    double guard;
    if (acq_guard >= 0)
        guard = acq_guard;
    else if (rs < 10000000)
        guard = std::fmin(0.4 * rs, 1000000.0);
    else
        guard = 2000000.0;

    double nco;
    double tuner_lo;
    uint32_t adjusted;
    double cutoff;
    if (rs <= 5000000) {
        nco = if_mode == 0 ? 500000.0 : 3000000.0;
        tuner_lo = f - nco;
        if (tuner_lo <= 950000000.0) {
            tuner_lo = 950000000.0;
            nco = f - 950000000.0;
        }
        adjusted = static_cast<uint32_t>(tuner_lo);
        cutoff = (alpha + 1.0) * 0.5 * rs + guard + nco;
    } else {
        nco = 0;
        tuner_lo = f;
        adjusted = f;
        cutoff = alpha > 0.1 ? 0.8 * rs : (alpha + 1.0) * 0.5 * rs + guard;
    }
    m_config->m_rx_frequency = f;
    m_config->m_adjusted_frequency = adjusted;
    m_config->m_symbol_rate = rs;
    m_config->m_rolloff = request->m_rolloff;
    TraceLevelPrintf(3,
                     "Stv6111Ctrl::ProgramTuner : SYMBOL_RATE = %d TUNER_LO = %f ACQ_GUARD = %f "
                     "NCO_LO = %f ADJUSTED_FREQ = %d LPF_CUTOFF = %f\n",
                     static_cast<int>(rs), tuner_lo, guard, nco, static_cast<int>(adjusted),
                     cutoff);
    const auto lpf =
        static_cast<uint8_t>(static_cast<int32_t>(std::ceil(cutoff / 1000000.0 - 6.0)));

    uint32_t p;
    if (adjusted > 2150000000u)
        p = 0;
    else if (adjusted > 1300000000u)
        p = 2;
    else if (adjusted >= 950000000u)
        p = 4;
    else
        p = 0;
    if (p == 0) {
        TraceLevelPrintf(1, "Desired freq out of range!\n");
        return;
    }
    const auto v = static_cast<float>(p * std::floor(adjusted / 1000.0));
    int32_t icp;
    if (v >= 4800000.0f)
        icp = 7;
    else if (v >= 4200000.0f)
        icp = 6;
    else if (v >= 3700000.0f)
        icp = 5;
    else if (v >= 3500000.0f)
        icp = 4;
    else if (v >= 3300000.0f)
        icp = 3;
    else if (v >= 2950000.0f)
        icp = 2;
    else if (v >= 2700000.0f)
        icp = 1;
    else if (v >= 2600000.0f)
        icp = 0;
    else
        icp = -1;
    const float mhz = v / 1000.0f;
    const float x = mhz / 13.5f;
    const auto n = static_cast<uint32_t>(x);
    const auto frac = static_cast<uint32_t>((x - static_cast<float>(n)) * 262144.0f);
    const double lo = (n * 13500000.0 + frac * 13500000.0 * std::ldexp(1.0, -18)) / p;
    m_pgm_offset = f - lo;

    m_config->Init();
    m_config->ProgramPll(n, frac, icp, lpf, p);
    EchoControlWord();
    TraceLevelPrintf(3,
                     "***** Program Tuner Stv6111_ctrl *****: Writing fields: vco_div_int = %d, "
                     "vco_div_frac = %d, pll_icp = %d, lpf = %d,  programmed_offset=%d***.\n",
                     static_cast<int>(n), static_cast<int>(frac), static_cast<int>(icp),
                     static_cast<int>(lpf), static_cast<int>(p));
    request->m_result = 1;
}

Stv6111Device::~Stv6111Device() {
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

bool Stv6111Device::Create(Options* options) {
    m_options = options;
    if (!m_control) m_control = new (std::nothrow) Stv6111Ctrl(m_owner, m_id);
    if (!m_control) return false;
    if (m_family != 6) return false;
    if (!m_config) m_config = new (std::nothrow) VornaStv6111Config(m_id);
    Controller()->SetConfig(m_config);
    return m_config != nullptr;
}

bool Stv6111Device::Configure() { return m_options && m_control && m_control->Reload(m_options); }

bool Stv6111Device::RegisterEvents() { return m_control && m_control->RegisterEvents(); }

bool Stv6111Device::SubscribeEvents() { return m_control && m_control->SubscribeEvents(); }

bool Stv6111Device::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

void Stv6111Device::DumpRegisters() {
    if (m_config) m_config->Dump();
}

Device* CreateStv6111Device(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) Stv6111Device(owner, id, family);
}

}  // namespace Morvane
