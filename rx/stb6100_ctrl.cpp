/*
 * Turns a tune request into divider, band, filter and gain values and writes them to a tuner's
 * register fields, first with a calibration setting and then with the final one. The device
 * creates the controller and, for family 4, the register table, and forwards events to the
 * controller. The controller finds its handlers in a map that RegisterEvents fills, so events are
 * refused until that has run. The offset from the computed LO stays in the controller for a later
 * query.
 */
#include "rx/stb6100_ctrl.h"

#include <cmath>
#include <cstring>
#include <new>

#include "board/board_ctrl.h"
#include "board/board_wait.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"
#include "foundation/core/trace.h"

namespace Morvane {

namespace {

// Built at program start; shared by every instance.
ProcEntry g_fields[KelvraStb6100Config::kFieldCount] = {
    ProcEntry("RSTB6100_LOCK"), ProcEntry("RSTB6100_VCO"),  ProcEntry("RSTB6100_NI"),
    ProcEntry("RSTB6100_NF"),   ProcEntry("RSTB6100_K"),    ProcEntry("RSTB6100_G"),
    ProcEntry("RSTB6100_F"),    ProcEntry("RSTB6100_DLB"),  ProcEntry("RSTB6100_TEST1"),
    ProcEntry("RSTB6100_FCCK"), ProcEntry("RSTB6100_LPEN"), ProcEntry("RSTB6100_TEST3"),
};

}  // namespace

Stb6100Config::Stb6100Config(uint32_t id) : ProcIntf(id) { SetProcDir(kDir); }

const char* KelvraStb6100Config::FieldName(uint32_t field) {
    // The name table is indexed by Field, so both lists must keep the same order.
    return field < kFieldCount ? g_fields[field].Name() : nullptr;
}

bool KelvraStb6100Config::Write(Field field, uint32_t value) {
    BoardWaitUs(kAccessPauseUs);
    // The mask keeps the low byte, so NF 322 (0x142) goes out as 0x42; its upper bits travel in K.
    return g_fields[field].Set(m_proc_dir, value & 0xFF);
}

uint32_t KelvraStb6100Config::Read(Field field) {
    BoardWaitUs(kAccessPauseUs);
    uint32_t value = 0;
    g_fields[field].Get(m_proc_dir, value);
    return value;
}

// A failed write does not stop the ones after it, and a failure before TEST3 does not show in the
// result.
bool KelvraStb6100Config::ProgramAll(uint8_t vco, uint8_t ni, uint16_t nf, uint8_t k, uint8_t g,
                                     uint8_t f, uint8_t dlb, uint8_t fcck, uint8_t lpen) {
    Write(kVco, vco);
    Write(kNi, ni);
    Write(kNf, nf);
    Write(kK, k);
    Write(kG, g);
    Write(kF, f);
    Write(kDlb, dlb);
    Write(kTest1, kTest1Value);
    Write(kFcck, fcck);
    Write(kLpen, lpen);
    return Write(kTest3, kTest3Value);
}

void KelvraStb6100Config::SetLpen(uint8_t value) { Write(kLpen, value); }

void KelvraStb6100Config::SetVco(uint8_t value) { Write(kVco, value); }

// Leaves DLB, LPEN and TEST3 untouched, so it relies on ProgramAll and SetLpen having set them
// before.
void KelvraStb6100Config::ProgramPll(uint8_t vco, uint8_t ni, uint16_t nf, uint8_t k, uint8_t g,
                                     uint8_t f, uint8_t fcck) {
    Write(kVco, vco);
    Write(kNi, ni);
    Write(kNf, nf);
    Write(kK, k);
    Write(kG, g);
    Write(kF, f);
    Write(kTest1, kTest1Value);
    Write(kFcck, fcck);
}

void KelvraStb6100Config::Dump() {
    static const char* const kFormats[kFieldCount] = {
        "lock[0x%x]", "vco[0x%x]", "ni[0x%x]", "nf[0x%x]",   "k[0x%x]",    "g[0x%x]",
        "f[0x%x]",    "dlb[0x%x]", "t1[0x%x]", "fcck[0x%x]", "lpen[0x%x]", "t2[0x%x]\n",
    };
    uint32_t values[kFieldCount];
    // Reads the whole set before printing, so the access pauses do not fall between the pieces of
    // the trace line.
    for (uint32_t field = 0; field < kFieldCount; ++field)
        values[field] = Read(static_cast<Field>(field));
    for (uint32_t field = 0; field < kFieldCount; ++field)
        TraceLevelPrintf(0, kFormats[field], values[field]);
}

uint32_t KelvraStb6100Config::GetLock() { return Read(kLock); }

Stb6100Ctrl::~Stb6100Ctrl() {
    if (m_owner) {
        m_owner->UnregisterEvent(E_Event_ProgramTuner, m_id);
        m_owner->UnregisterEvent(E_Event_GetPgmOffset, m_id);
    }
}

bool Stb6100Ctrl::RegisterEvents() {
    m_events[E_Event_ProgramTuner] = &Stb6100Ctrl::ProgramTuner;
    m_events[E_Event_GetPgmOffset] = &Stb6100Ctrl::GetPgmOffset;
    if (m_owner) {
        m_owner->RegisterEvent(E_Event_ProgramTuner, m_id);
        m_owner->RegisterEvent(E_Event_GetPgmOffset, m_id);
    }
    return true;
}

// True means that a handler was found, not that it succeeded: a refused tune also returns true and
// reports 0 in its record.
bool Stb6100Ctrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

// Neighbouring ranges lie 10 kHz apart, and a frequency between two of them or outside the table
// gets band 2. For example, 1075005000 lies between 1075000000 and 1075010000 and gives 2.
uint8_t Stb6100Ctrl::OscillatorBand(uint32_t hz) {
    struct Range {
        uint32_t m_low, m_high;  // Hz, inclusive
        uint8_t m_osm;
    };
    static const Range kRanges[] = {
        {950000000, 999990000, 10},   {1000000000, 1075000000, 12}, {1075010000, 1199990000, 0},
        {1200000000, 1299990000, 1},  {1300000000, 1369990000, 2},  {1370000000, 1469990000, 4},
        {1470000000, 1529990000, 5},  {1530000000, 1649990000, 6},  {1650000000, 1799990000, 8},
        {1800000000, 1949990000, 10}, {1950000000, 2150990000, 12},
    };
    for (const Range& range : kRanges)
        if (hz >= range.m_low && hz <= range.m_high) return range.m_osm;
    return 2;
}

// Thresholds are tested from the top down, so each line needs just its lower bound: 2000000 fails
// the first two and gives 0xCC.
uint8_t Stb6100Ctrl::DelayLineBits(uint32_t symbol_rate) {
    if (symbol_rate > 4999999) return 0xDC;
    if (symbol_rate >= 3200000) return 0xD4;
    if (symbol_rate >= 1600000) return 0xCC;
    return 0xC4;
}

uint8_t Stb6100Ctrl::FilterBits(uint32_t symbol_rate, float rolloff) {
    // Above a roll-off of 0.05 the width is 0.8 of the symbol rate; otherwise it is half the rate
    // widened by the roll-off, plus 1 MHz. At 10000000 symbols and 0.35 that is 8 MHz, and 8 - 5 =
    // 3 gives 0xC3.
    double bandwidth =
        rolloff > 0.05f ? 0.8 * symbol_rate : (rolloff + 1.0) * 0.5 * symbol_rate + 1000000.0;
    // Narrow carriers give a negative width; its 8-bit form has bit 7 set.
    auto lpf = static_cast<uint8_t>(static_cast<int32_t>(std::ceil(bandwidth / 1000000.0 - 5.0)));
    return (lpf & 0x80) ? 0xC0 : (lpf | 0xC0);
}

void Stb6100Ctrl::ProgramTuner(void* argument) {
    if (!argument) return;
    auto* request = static_cast<EventArgs::TuneRequest*>(argument);
    const uint32_t f = request->m_tune_frequency;
    TraceLevelPrintf(0, "mlband %d\n", static_cast<int>(f));
    // Comes before the mode check, so a refused request still writes this one field.
    if (m_config) m_config->SetLpen(0x0B);

    const bool low_band = f <= 1075000000;
    const uint32_t psd2 = (f > 1075000000 && f <= 1325000000) ? 0 : 1;
    const uint32_t div = low_band ? 4 : 2;
    const uint8_t vco_final = low_band ? kLowVcoFinal : kHighVcoFinal;
    const uint8_t vco_first = low_band ? kLowVcoFirst : kHighVcoFirst;
    const uint8_t vco_cal = low_band ? kLowVcoCal : kHighVcoCal;
    const uint8_t osm = OscillatorBand(f);

    // The reference is 27 MHz, or 54 MHz when psd2 is 1. At 1200 MHz psd2 is 0 and div is 2: 2400
    // / 27 = 88.889, so NI is 88 and NF is round(0.889 x 512) = 455.
    const double r = 27.0 * (psd2 + 1);
    const double fvco = div * (f / 1000000.0);
    const double ratio = fvco / r;
    const auto ni = static_cast<uint8_t>(std::floor(ratio));
    const auto nf = static_cast<uint16_t>(std::lround((ratio - std::floor(ratio)) * 512.0));
    // Worked back from the rounded dividers, so the offset includes their rounding error. NI 88
    // and NF 455 give 1199.9970703125 MHz, which is 2929.6875 Hz below a wanted 1200 MHz.
    const double lo = (ni + nf / 512.0) * 27000000.0 * (psd2 + 1) / div;
    m_pgm_offset = request->m_rx_frequency - lo;

    // Bit 2 carries psd2 and the two lowest bits carry the top of NF: psd2 0 with NF 455 (0x1C7)
    // gives 0x39.
    const auto k = static_cast<uint8_t>(0x38 | (psd2 << 2) | ((nf >> 8) & 0x03));
    const auto g = static_cast<uint8_t>(request->m_bb_gain | 0x30);

    const char* mode = request->m_standard;
    // The lengths include the terminating null, so the whole text must match and a longer word
    // with the same start is refused.
    if (std::strncmp(mode, "scpc", 5) != 0 && std::strncmp(mode, "dvbs2", 6) != 0) {
        TraceLevelPrintf(0, "Incorrect mode %s \n",
                         "void Morvane::Stb6100Ctrl::ProgramTuner(void*)");
        request->m_result = 0;
        return;
    }
    TraceLevelPrintf(3, " %s mode \n", mode);

    const uint8_t filter = FilterBits(request->m_symbol_rate, request->m_rolloff);
    const uint8_t dlb = DelayLineBits(request->m_symbol_rate);
    // Create leaves the table unset for a family other than 4.
    if (!m_config) {
        request->m_result = 0;
        return;
    }
    // The oscillator band is ORed into each VCO base. At 1200 MHz (band 1) the three VCO writes of
    // this sequence are 0xE1, 0x81 and 0x61.
    m_config->ProgramAll(vco_first | osm, ni, nf, k, g, filter, dlb, 0x4D, 0xEB);
    m_config->SetLpen(0xFB);
    m_config->SetVco(vco_cal | osm);
    // Gives the calibration value its settling time before the final base replaces it.
    BoardWaitUs(kSettleUs);
    m_config->ProgramPll(vco_final | osm, ni, nf, k, g, filter, 0x0D);
    BoardWaitUs(kSettleUs);

    TraceLevelPrintf(0, "cal ");
    TraceLevelPrintf(0, "vco[0x%x]", vco_final | osm);
    TraceLevelPrintf(0, "ni[0x%x]", ni);
    TraceLevelPrintf(0, "nf[0x%x]", nf & 0xFF);
    TraceLevelPrintf(0, "k[0x%x]", k);
    TraceLevelPrintf(0, "g[0x%x]", g);
    TraceLevelPrintf(0, "f[0x%x]", filter);
    TraceLevelPrintf(0, "dlb[0x%x]", dlb);
    // This text and the t3 one spell out kTest1Value and kTest3Value, so they must change together
    // with the constants.
    TraceLevelPrintf(0, "t1[0x8f]");
    TraceLevelPrintf(0, "fcck[0x%x]", 0x0D);
    TraceLevelPrintf(0, "lpen[0x%x]", 0xFB);
    TraceLevelPrintf(0, "t3[0xde]\n");
    TraceLevelPrintf(0, "prg ");
    m_config->Dump();

    TraceLevelPrintf(3,
                     " Actual Freq = %9.4f MHz  Programmed LO = %9.4f MHz  lpf = %d MHz  nco = %d "
                     "Hz \n ",
                     f / 1000000.0, lo / 1000000.0, (filter & 0x1F) + 5,
                     static_cast<int>(m_pgm_offset));
    // A fresh read after the dump's own, of which bit 0 is kept: 0x03 gives 1.
    request->m_result = m_config->GetLock() & 1;
}

void Stb6100Ctrl::GetPgmOffset(void* argument) {
    if (argument) static_cast<EventArgs::PgmOffset*>(argument)->m_offset = m_pgm_offset;
}

Stb6100Device::~Stb6100Device() {
    // The controller points to the register table, so it is deleted first.
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

// Another family fails here but keeps its controller, so Configure and the event calls still work
// on it. A repeated call reuses the objects already made.
bool Stb6100Device::Create(Options* options) {
    m_options = options;
    if (!m_control) m_control = new (std::nothrow) Stb6100Ctrl(m_owner, m_id);
    if (!m_control) return false;
    if (m_family != 4) return false;
    if (!m_config) m_config = new (std::nothrow) KelvraStb6100Config(m_id);
    Controller()->SetConfig(m_config);
    return m_config != nullptr;
}

// False before Create, which supplies both the options and the controller.
bool Stb6100Device::Configure() { return m_options && m_control && m_control->Reload(m_options); }

bool Stb6100Device::RegisterEvents() { return m_control && m_control->RegisterEvents(); }

bool Stb6100Device::SubscribeEvents() { return m_control && m_control->SubscribeEvents(); }

bool Stb6100Device::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

Device* CreateStb6100Device(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) Stb6100Device(owner, id, family);
}

}  // namespace Morvane
