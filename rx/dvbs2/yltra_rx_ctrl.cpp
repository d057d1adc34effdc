/*
 * Runs a receive path whose demodulator is reached through a table of registers, with the tuner,
 * clocks and gain controls reached by events to other devices. A reload reads the options, derives
 * the rates and clock, and programs the whole chain; a new symbol rate repeats that programming.
 * After that a periodic check moves one state machine from initialization through frame lock to
 * network lock, and back when a lock is lost or takes too long. Programming leaves the demodulator
 * in reset, so a start or the initialization state has to release it. The stop flag, the lock
 * flags and the chosen sample clock are shared by nearly all of these steps.
 */
#include "rx/dvbs2/yltra_rx_ctrl.h"

#include <cmath>
#include <cstring>
#include <new>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "dbenums/modcod_enums.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mobility/lock_lists.h"
#include "rx/yltra_rx_config.h"

namespace Morvane {

namespace {

// The two sample clocks. ChooseSampleClock picks one, and the tuning, decimation and offset
// calculations all scale by it.
constexpr double kHighClockMhz = 112.5;
constexpr double kLowClockMhz = 30.0;
// Scale of the frequency words: word = frequency / sample clock * 2^27. At 112.5 MHz one step is
// about 0.84 Hz.
constexpr double kTwoTo27 = 134217728.0;

// Null options give a null group, which ReloadFamily hands on to the option readers as it is.
Group* FindGroup(Options* options, const char* name) {
    return options ? options->FindGroup(name) : nullptr;
}

// The context is the controller pointer given at registration, so the cast must name the same
// class. The result is 0 whether or not the command ran.
int DemodTrampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    if (argc < 0 || !context || !out) return 0;
    static_cast<YltraDvbs2RxCtrl*>(context)->DemodCommand(*out, argc, argv);
    return 0;
}

int SnrTrampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    if (argc < 0 || !context || !out) return 0;
    static_cast<YltraDvbs2RxCtrl*>(context)->SnrCommand(*out, argc, argv);
    return 0;
}

const char* Locked(bool locked) { return locked ? "locked" : "unlocked"; }

// The demodulator's 28-bit two's-complement words.
int32_t SignExtend28(uint32_t reading) {
    // Bits above 27 are dropped first, then bit 27 is taken as the sign: 0x0FFFFFFF becomes -1 and
    // 0x08000000 becomes -134217728.
    reading &= 0x0FFFFFFF;
    return (reading & 0x08000000) ? static_cast<int32_t>(reading | 0xF0000000u)
                                  : static_cast<int32_t>(reading);
}

// Adding 0.5 before cutting off the fraction rounds to the nearest step. For 100 / 10000000 and c
// = 1.408e-05 the quotient is about 2.84, so the gain is 3.
uint32_t CarrierGain(double x, double c) {
    return static_cast<uint32_t>(std::trunc(x * 4.0 / c + 0.5));
}

// States without a text return null, and DemodCommand then prints the number instead.
const char* PlSyncText(uint32_t state) {
    switch (state) {
        case 0:
            return "[reset]\n";
        case 1:
            return "[waiting for RF gain acquisition]\n";
        case 2:
            return "[waiting for baseband gain acquisition]\n";
        case 3:
            return "[initializing carrier frequency search]\n";
        case 4:
            return "[waiting for symbol timing acquisition]\n";
        case 5:
            return "[stepping carrier frequency]\n";
        case 8:
            return "[verifying symbol timing acquisition]\n";
        case 9:
            return "[searching for sof synchronization]\n";
        case 10:
            return "[coarse carrier frequency acquisition]\n";
        case 13:
            return "[fine carrier frequency acquisition]\n";
        case 19:
        case 21:
            return "[PL frame synchronization achieved]\n";
        default:
            return nullptr;
    }
}

}  // namespace

// The tick source is kept as a pointer, and the timing code reads the time through it. The gain of
// -1 equals the default used by ReloadFamily, so it is the same before the first reload.
YltraDvbs2RxCtrl::YltraDvbs2RxCtrl(BoardCtrl* owner, uint32_t id)
    : Dvbs2RxCtrl(owner, id), m_clock(&GetTickMs) {
    m_digital_agc_gain = -1;
}

// The cast yields null for a config of another type, so each use of m_yltra below tests it first.
// The base class keeps the plain config, which the frame lock check uses.
void YltraDvbs2RxCtrl::SetConfig(RxConfig* config) {
    Dvbs2RxCtrl::SetConfig(config);
    m_yltra = dynamic_cast<YltraRxConfig*>(config);
}

// While the bit error test is on, the demodulator's frame lock is reported in place of the NCR, so
// the state machine can reach its final state without one.
void YltraDvbs2RxCtrl::GetNcrLockStatus(void* reply) {
    if (!reply) return;
    auto* record = static_cast<EventArgs::PaddedByte*>(reply);
    if (m_ber_enabled) {
        record->m_value = GetDemodStatus() ? 1 : 0;
        return;
    }
    // A query that no device answered counts as unlocked.
    EventArgs::PaddedByte ncr;
    if (!Send(E_Event_GetNCRLockStatus, DEV_RX1_EXPPCI, &ncr)) ncr.m_value = 0;
    record->m_value = ncr.m_value;
}

uint32_t YltraDvbs2RxCtrl::GetLpfCutoff(uint32_t nco_offset, uint32_t symbol_rate, bool harmonic,
                                        uint32_t tune_step) {
    // Only the small roll-offs are handled here: half the occupied bandwidth plus 2 MHz, rounded
    // up to a whole MHz. At 10 Msym/s and 0.05 that is 5.25 + 2 = 7.25, so 8 MHz. The offset and
    // harmonic arguments matter just to the base calculation.
    if (m_rolloff > 0.1f)
        return Dvbs2RxCtrl::GetLpfCutoff(nco_offset, symbol_rate, harmonic, tune_step);
    const uint32_t v = static_cast<uint32_t>(symbol_rate * ((m_rolloff + 1.0) * 0.5) + 2000000);
    return static_cast<uint32_t>(std::ceil(v / 1000000.0) * 1000000.0);
}

// How far the tuner is set below the carrier. With a guard band of 2 MHz and 10 Msym/s it is 2 + 5
// = 7 MHz. It is 0 for a centred carrier or a roll-off of 0.1 or less.
uint32_t YltraDvbs2RxCtrl::GetNcoOffset() {
    if (m_rolloff > 0.1f && !m_nco_centred) return m_lower_guard_band + m_effective_symbol_rate / 2;
    return 0;
}

// The difference between the measured and the programmed frequency word, converted to Hz with the
// current sample clock. At 112.5 MHz a difference of 1000 steps gives 838 Hz.
int32_t YltraDvbs2RxCtrl::GetCarrierOffset() {
    if (!m_yltra) return 0;
    const int64_t a = SignExtend28(m_yltra->GetCoarseFreqStatus());
    const int64_t b = SignExtend28(m_yltra->GetNcoWord());
    return static_cast<int32_t>(
        std::trunc(static_cast<double>(a - b) * m_fs_mhz * 1000000.0 / kTwoTo27));
}

// Tells whether a multiple of the 112.5 MHz clock (9, 10 or 11 times) falls inside the carrier,
// taken as 0.6 of the symbol rate on either side in whole MHz. At 1012 MHz and 5 Msym/s the range
// is 1009 to 1015, which contains 1012.5. The answer is then true only up to 7.5 Msym/s, so faster
// carriers keep the high clock.
bool YltraDvbs2RxCtrl::HasSpur() const {
    const BoardQueries* queries = GetBoardQueries();
    if (!queries || queries->GetModelNumber() != 129) return false;
    const double f = m_rx_frequency;
    const double r = m_symbol_rate;
    const int64_t low = static_cast<int64_t>(std::trunc(f - 0.6 * r)) / 1000000;
    const int64_t high = static_cast<int64_t>(std::trunc(f + 0.6 * r)) / 1000000;
    for (double harmonic : {1012.5, 1125.0, 1237.5}) {
        if (high > harmonic && low < harmonic) return m_symbol_rate < 7500001;
    }
    return false;
}

// Must run before anything that uses m_fs_mhz or m_rs_mhz. ReloadFamily calls it without the spur
// check, before the default frequency is filled in; InitReceiver then repeats it with the check,
// and that choice stands.
void YltraDvbs2RxCtrl::ChooseSampleClock(bool with_spur_check) {
    const bool low = m_symbol_rate <= m_sample_rate_cutoff || (with_spur_check && HasSpur());
    m_fs_mhz = low ? kLowClockMhz : kHighClockMhz;
    m_rs_mhz = m_symbol_rate / 1000000.0;
}

// Programs the whole chain from the clocks down to the gain controls, and leaves the state at
// DEMOD_SEARCH. It sets the software reset and does not clear it again, so StartDemod or the
// DEMOD_INIT state has to do that.
void YltraDvbs2RxCtrl::InitReceiver() {
    const uint32_t r = m_symbol_rate;
    // Every step below divides by the rate; the option and command readers keep 0 out.
    if (r == 0) return;
    EventArgs::CryptAckFlag enc{static_cast<uint8_t>(m_transec != 0 ? 1 : 0), 0};
    Send(E_Event_SetEncFlag, DEV_RX1_CRYPT, &enc);

    ChooseSampleClock(true);
    const double fs = m_fs_mhz;
    const double rs = m_rs_mhz;
    // The board's clock selection must agree with m_fs_mhz, since the ratios written below are
    // computed from it.
    EventArgs::Byte low_clock{static_cast<uint8_t>(fs == kLowClockMhz ? 1 : 0)};
    Send(E_Event_SetCmnCtrlLwClkRte, DEV_RX1_EXPBRD, &low_clock);
    EventArgs::Word rate{r};
    Send(E_Event_SetClockSymrate, DEV_RX1_PLL, &rate);
    Send(E_Event_ResetModemLogic, DEV_RX1_PLL, nullptr);
    if (m_yltra) m_yltra->SetSwReset(1);

    // Either the demodulator drives the gain control output, or the control is switched off after
    // a fixed word has been written to the converter. The register table is set to match in both
    // cases.
    if (m_demod_agc) {
        EventArgs::Byte on{1};
        Send(E_Event_SetAgcCtrlEnable, DEV_RX1_EXPBRD, &on);
        if (m_yltra) m_yltra->SetXgc(m_force_in_range ? 1 : 0, 0, 1, 3);
    } else {
        EventArgs::Word unused;
        Send(E_Event_SetDemodAgcDacData, DEV_RX1_EXPBRD, &unused);
        EventArgs::Byte off{0};
        Send(E_Event_SetAgcCtrlEnable, DEV_RX1_EXPBRD, &off);
        if (m_yltra) m_yltra->SetXgc(0, 0, 0, 0);
    }

    // Picks how often the signal is halved before the demodulator, at most 4 times. At 112.5 MHz
    // the band is 45, and 10 Msym/s gives log2(10 / 45) = -2.17, rounded up to -2, so n = 2. Rates
    // above half the band give 0 or less, meaning no halving.
    const double band = fs / 2.5;
    int32_t n = static_cast<int32_t>(-std::ceil(std::log10(rs / band) / std::log10(2.0)));
    if (n > 4) n = 4;
    uint32_t growth = 1;
    // Extra bits of word growth for the halving stages. For n = 2 the factors are 4 and 6, the
    // squares multiply to 576, log2 is 9.17, and rounding plus 1 gives 10. Without halving it
    // stays at 1.
    if (n >= 1) {
        const double decimation = std::ldexp(1.0, n);
        const double stage = 3.0 * std::ldexp(1.0, n - 1);
        growth = static_cast<uint32_t>(
                     std::trunc(std::log2(decimation * decimation * stage * stage) + 0.5)) +
                 1;
    }
    // The extra filter is used when the symbol rate fits within about 0.865 of the reduced band.
    // For n = 2 at the high clock the limit is 11.25 * 0.865 = 9.73, so 9 Msym/s uses it and 10
    // does not.
    const bool filter = rs <= band / std::ldexp(1.0, n) * 0.8651515151515152;
    if (m_yltra) {
        m_yltra->SetIfInput(m_spectral_inversion, m_cnir_window);
        m_yltra->SetXgcTarget(0.35, m_xgc_target);
        m_yltra->SetXgcThreshold();
        // The carrier search covers 0.3 of the symbol rate on both sides, given as fractions of
        // the sample clock. At 10 Msym/s and 112.5 MHz that is 3 / 112.5, about 0.0267 each way.
        const double sweep = 0.3 * rs;
        m_yltra->SetSweepStart(-sweep / fs, sweep / fs, sweep == 0.0 ? 0.0 : 0.04 * rs / fs, 0.0,
                               fs);
        m_yltra->SetSampleRate(fs / rs, n);
        m_yltra->SetDecimator(filter, growth, n, rs, band, fs);
        m_yltra->SetAcquisitionLoops();
        m_yltra->SetBgc(0.375, m_digital_agc_gain);

        constexpr double c1 = 1.4081464023590088e-05;
        constexpr double c2 = 1.857554828643799e-05;
        constexpr double c3 = 4.104596960067749e-05;
        // Rates below 2 Msym/s use half the pilot constant for the first three gains. Since the
        // gains are inversely proportional to the rate, they would otherwise grow large there.
        const double k = r < 2000000 ? 50.0 : 100.0;
        const double symbols = r;
        m_yltra->SetCarrierGainsPilot(CarrierGain(k / symbols, c1), CarrierGain(k / symbols, c1),
                                      CarrierGain(k / symbols, c2), CarrierGain(200 / symbols, c3));
        m_yltra->SetCarrierGainsNoPilot(
            CarrierGain(400 / symbols, c1), CarrierGain(400 / symbols, c1),
            CarrierGain(50 / symbols, c2), CarrierGain(550 / symbols, c3));
        m_yltra->SetCarrierK2();
        m_yltra->ResetEqualizer();
        m_yltra->SoftReset();
    }
    // Tuning comes after the clock choice because the NCO word it writes is scaled by the sample
    // clock.
    TuneToRxFrequency();
    Send(E_Event_LoadHestral, Hestral(), nullptr);
    m_demod_timeout = 40;

    EventArgs::Byte mode{static_cast<uint8_t>(m_fe_agc_mode ? 1 : 0)};
    EventArgs::Byte disable{0};
    EventArgs::Byte enable{1};
    Send(E_Event_SetDACMode, DEV_RX1_AGCFE, &mode);
    // Each gain control is switched off while its parameters change and on again afterwards, so it
    // never runs on a half-written set.
    Send(E_Event_SetEnable, DEV_RX1_AGCFE, &disable);
    EventArgs::AgcParams front{
        0, 4, 0, m_frontend_gain_threshold, m_frontend_gain_min, m_frontend_gain_max};
    Send(E_Event_SetAGCParams, DEV_RX1_AGCFE, &front);
    Send(E_Event_SetEnable, DEV_RX1_AGCFE, &enable);
    Send(E_Event_SetEnable, DEV_RX1_AGC, &disable);
    EventArgs::AgcParams receive{0x8000, 11, 0, 0x380, 0, 0};
    Send(E_Event_SetAGCParams, DEV_RX1_AGC, &receive);
    Send(E_Event_SetEnable, DEV_RX1_AGC, &enable);

    // The length of 3160 symbols in nanoseconds, to which about 311 are added below. At 10 Msym/s
    // the sum is about 316311. The limit is reached at rates of 1471 sym/s and lower.
    const double symbol_ns = std::trunc(3160.0 / r * 1000000000.0);
    // A rate too low for the word saturates rather than wrapping.
    const double delay =
        symbol_ns >= 2147483647.0 ? 2147483647.0 : std::trunc(symbol_ns + 2800.0 / 9.0);
    m_ground_delay = static_cast<uint32_t>(delay);

    // With ACM the mask starts empty; otherwise all 28 bits are opened at once.
    SetModCodMap(m_acm ? 0 : 0x0FFFFFFF);
    m_acq_state = DEMOD_SEARCH;
}

void YltraDvbs2RxCtrl::SetPwmVoltage(uint32_t value) {
    EventArgs::Word volts{value};
    Send(E_Event_SetExtPwrVolt1, DEV_RX1_EXPPCI, &volts);
    EventArgs::Word volts2{value};
    Send(E_Event_SetExtPwrVolt2, DEV_RX1_EXPPCI, &volts2);
}

// The tuner is set below the carrier by the offset and the NCO makes up the difference: for 1000
// MHz and an offset of 7 MHz the tuner goes to 993 and the NCO to 7.
void YltraDvbs2RxCtrl::TuneToRxFrequency() {
    const uint32_t offset = GetNcoOffset();
    YltraTune(m_rx_frequency - offset, offset);
}

// Looks for a clock multiple, from the 9th up to the configured highest, close to the receive
// frequency. With the default step of 250 kHz the 9th at 112.5 MHz covers 1012.25 to 1012.75 MHz,
// both ends included. Rates up to the cutoff, 30 Msym/s by default, are not checked.
bool YltraDvbs2RxCtrl::IsNearHarmonic() const {
    if (m_symbol_rate <= m_harmonic_cutoff_rate || m_max_harmonic < 9) return false;
    for (uint32_t k = 9; k <= m_max_harmonic; ++k) {
        const uint32_t h = static_cast<uint32_t>(k * m_fs_mhz * 1000000.0);
        if (h - m_harmonic_step <= m_rx_frequency && m_rx_frequency <= h + m_harmonic_step)
            return true;
    }
    return false;
}

void YltraDvbs2RxCtrl::YltraTune(uint32_t lo_frequency, uint32_t nco_offset) {
    if (m_harmonic_correction && IsNearHarmonic()) lo_frequency -= m_tune_step;
    uint32_t bandwidth =
        GetLpfCutoff(GetNcoOffset(), m_effective_symbol_rate, m_harmonic_correction, m_tune_step);
    // A cutoff set in the options replaces the computed one, but the lower limit still applies to
    // both.
    if (m_lpf_cutoff != 0) bandwidth = m_lpf_cutoff;
    if (bandwidth < kLpfFloor) bandwidth = kLpfFloor;
    EventArgs::Max2112TuneRequest request{lo_frequency, bandwidth, 0, m_rolloff};
    Send(E_Event_ProgramTuner, DEV_RX1_SYNTH, &request);
    // The tuner reports back the frequency it really reached. What it missed is added to the NCO,
    // so a tuner 100 Hz too low raises the NCO by 100 Hz.
    m_lo_error = static_cast<int32_t>(lo_frequency - request.m_programmed_frequency);
    const double nco_frequency = static_cast<double>(nco_offset) + m_lo_error;
    int32_t word = 0;
    // An offset of 7 MHz at 112.5 MHz becomes the word 8351325. For a centred carrier the word
    // stays 0, so the tuner's miss is then not put into the NCO.
    if (GetNcoOffset() != 0 && m_fs_mhz > 0.0)
        word = static_cast<int32_t>(nco_frequency / (m_fs_mhz * 1000000.0) * kTwoTo27);
    if (m_yltra) m_yltra->SetNcoWord(word);
    TraceLevelPrintf(5, "Freq = %10.4f LO = %10.4f NCO = %10.4f LPF = %10.4f\n",
                     m_rx_frequency / 1000000.0, request.m_programmed_frequency / 1000000.0,
                     nco_frequency / 1000000.0, bandwidth / 1000000.0);
}

// Holds the demodulator in reset and sets the flag that makes CheckAcqStatus bypass the state
// machine. The next status pass reports the loss of a network lock, if there was one.
void YltraDvbs2RxCtrl::StopDemod() {
    if (m_yltra) m_yltra->SetSwReset(1);
    m_stopped = true;
}

// After a stop the next pass starts again from DEMOD_INIT. Called while running, it leaves the
// state alone, which is why the flag is tested before it is cleared.
void YltraDvbs2RxCtrl::StartDemod() {
    if (m_stopped) m_acq_state = DEMOD_INIT;
    if (m_yltra) m_yltra->SetSwReset(0);
    m_stopped = false;
}

void YltraDvbs2RxCtrl::SetSymbolRate(uint32_t symbols) {
    // Zero must not get through, because InitReceiver divides by the rate. The old rate and the
    // running receiver are left untouched.
    if (symbols == 0) {
        TraceLevelPrintf(0, "Symbol rate 0 refused, keeping %lu sym/s\n",
                         static_cast<unsigned long>(m_symbol_rate));
        return;
    }
    m_symbol_rate = symbols;
    // Remembered so that ReloadFamily can fall back to it when the options give a rate of 0.
    m_last_symbol_rate = symbols;
    m_effective_symbol_rate = m_symbol_rate_multiplier * symbols;
    m_nco_centred = m_effective_symbol_rate > kCentredRate;
    // An enabled receiver is stopped first, so StartDemod below sends it through DEMOD_INIT and
    // the receiver is programmed once more on the next pass.
    if (m_config && m_config->IsRxEnabled()) StopDemod();
    InitReceiver();
    StartDemod();
}

float YltraDvbs2RxCtrl::GetRxPower() {
    EventArgs::Float power;
    Send(E_Event_GetRxPower, DEV_RX1_DIAG, &power);
    return power.m_value;
}

// The average is kept in hundredths, so 1250 is reported as 12.5. Without a frame lock, or while
// programming is in progress, the answer is -100.
void YltraDvbs2RxCtrl::OnGetSnr(void* reply) {
    if (!reply) return;
    float snr = -100.0f;
    if (Activity().IsIdle() && GetPlFrameLock()) snr = static_cast<float>(m_average_snr) / 100.0f;
    static_cast<EventArgs::FloatReply*>(reply)->m_value = snr;
}

void YltraDvbs2RxCtrl::OnGetDigiRcvrLvl(void* reply) {
    if (reply)
        static_cast<EventArgs::Word*>(reply)->m_value =
            m_yltra ? m_yltra->GetXgcLoopGainStatus() : 0;
}

void YltraDvbs2RxCtrl::OnGetRawAgcGain(void* reply) {
    if (reply)
        static_cast<EventArgs::Word*>(reply)->m_value = m_yltra ? m_yltra->GetBgcStatus() : 0;
}

// Scales the estimate by the window length times 512. With the default window of 511 the divisor
// is 261632, so an estimate of 2616320 gives 10.
void YltraDvbs2RxCtrl::OnGetRawSnr(void* reply) {
    if (!reply) return;
    auto* record = static_cast<EventArgs::RawSnr*>(reply);
    record->m_value = -100.0f;
    if (!m_yltra || !GetPlFrameLock()) return;
    const uint32_t window = static_cast<uint32_t>(m_cnir_window);
    // No window gives no estimate rather than a division by 0.
    if (window == 0) return;
    record->m_value = static_cast<float>(m_yltra->GetCnirEstimate() / (window * 512.0));
}

void YltraDvbs2RxCtrl::OnGetRawSnr2(void* reply) {
    if (!reply) return;
    auto* record = static_cast<EventArgs::RawSnr*>(reply);
    record->m_value = -100.0f;
    if (!m_yltra || !GetPlFrameLock()) return;
    // The second estimate falls as the signal improves: 2^28 gives 0 dB and a tenth of that gives
    // 10 dB. Zero would divide by 0, so the reply keeps its -100.
    const uint32_t estimate = m_yltra->GetCnirEstimate2();
    if (estimate == 0) return;
    record->m_value = 10.0f * std::log10((1.0f / static_cast<float>(estimate)) * 268435456.0f);
}

void YltraDvbs2RxCtrl::OnGetDmdLckStatus(void* reply) {
    if (reply) static_cast<EventArgs::PaddedByte*>(reply)->m_value = GetPlFrameLock() ? 1 : 0;
}

// Asks the general config, not the Yltra table, and counts as unlocked when there is none.
bool YltraDvbs2RxCtrl::GetPlFrameLock() { return m_config && m_config->IsPlFrameInSync(); }

bool YltraDvbs2RxCtrl::GetDemodStatus() { return GetPlFrameLock(); }

// The map is remembered even without a register table, because the demodulator page prints it.
void YltraDvbs2RxCtrl::SetModCodMap(uint32_t bitmap) {
    m_active_modcods = bitmap;
    if (m_yltra) m_yltra->SetModCodMask(bitmap);
}

uint8_t YltraDvbs2RxCtrl::QueryDetectorType() {
    EventArgs::PaddedByte type;
    Send(E_Event_GetRxPwrDetectType, DEV_COMMON_EXT, &type);
    return type.m_value;
}

// The threshold depends on the board model, and for 104 and 105 also on the detector type the
// board reports. An unlisted model, or no board queries at all, gives 0 and a warning.
uint32_t YltraDvbs2RxCtrl::FrontEndThresholdDefault() {
    const BoardQueries* queries = GetBoardQueries();
    const int model = queries ? queries->GetModelNumber() : 0;
    if (model == 104 || model == 105) return QueryDetectorType() ? 168 : 150;
    if (model == 129) return 216;
    if (model == 132) return 254;
    TraceLevelPrintf(0, "Warning: FE AGC Threshold = 0x00 for Model Number = %d\n", model);
    return 0;
}

uint32_t YltraDvbs2RxCtrl::FrontEndMinimumDefault() {
    const BoardQueries* queries = GetBoardQueries();
    const int model = queries ? queries->GetModelNumber() : 0;
    if (model == 104 || model == 105 || model == 129) {
        QueryDetectorType();
        return 0x6400;
    }
    if (model == 132) return 0x6400;
    TraceLevelPrintf(0, "Warning: FE AGC Min = 0x00 for Model Number = %d\n", model);
    return 0;
}

// Unlike the threshold, the maximum depends on the detector type for model 129 as well.
uint32_t YltraDvbs2RxCtrl::FrontEndMaximumDefault() {
    const BoardQueries* queries = GetBoardQueries();
    const int model = queries ? queries->GetModelNumber() : 0;
    if (model == 104 || model == 105 || model == 129) return QueryDetectorType() ? 0xE000 : 0xDC00;
    if (model == 132) return 0xE000;
    TraceLevelPrintf(0, "Warning: FE AGC Max = 0x00 for Model Number = %d\n", model);
    return 0;
}

// Reads the options in three steps: gains and modes, then the values derived from the symbol rate,
// then the harmonic and clock settings. The receiver is programmed last, since it uses them all.
void YltraDvbs2RxCtrl::ReloadFamily(Options* options) {
    // A configured rate of 0 is replaced by the last good one before anything is derived from it.
    if (m_symbol_rate == 0) {
        TraceLevelPrintf(0, "Symbol rate 0 refused, keeping %lu sym/s\n",
                         static_cast<unsigned long>(m_last_symbol_rate));
        m_symbol_rate = m_last_symbol_rate;
    }
    m_last_symbol_rate = m_symbol_rate;
    Group* modem = FindGroup(options, "MODEM_PARAMETERS");
    Group* transec = FindGroup(options, "TRANSEC");
    Group* dvbs2 = FindGroup(options, "DVBS2");
    // The default is worked out before the option is looked up. An unlisted model therefore logs
    // its warnings, and the detector is queried, even when the options give all three values.
    GroupGetULong(modem, "rx_frontend_gain_thresh", &m_frontend_gain_threshold,
                  FrontEndThresholdDefault());
    GroupGetULong(modem, "rx_frontend_gain_min", &m_frontend_gain_min, FrontEndMinimumDefault());
    GroupGetULong(modem, "rx_frontend_gain_max", &m_frontend_gain_max, FrontEndMaximumDefault());
    GroupGetULong(modem, "lower_guard_band", &m_lower_guard_band, 2000000u);
    GroupGetULong(modem, "upper_guard_band", &m_upper_guard_band, 1000000u);
    GroupGetInt(modem, "cnir_window_size", &m_cnir_window, 511);
    GroupGetULong(modem, "lpf_cutoff", &m_lpf_cutoff, 0u);
    GroupGetInt(modem, "rx_digital_agc_gain", &m_digital_agc_gain, -1);
    TraceLevelPrintf(0, "rx_digital_agc_gain = %d\n", static_cast<int>(m_digital_agc_gain));
    GroupGetUInt(transec, "enc_flag", &m_transec, 0u);
    // The first option only says whether encryption is wanted; if so, the second one decides the
    // value and may still turn it off with 0.
    if (m_transec != 0) GroupGetUInt(transec, "outroute_firmware_transec", &m_transec, 1u);
    uint32_t xgc_target = 0;
    GroupGetUInt(modem, "xgc_target", &xgc_target, 0u);
    if (xgc_target != 0) m_xgc_target = static_cast<double>(xgc_target / 1000);
    const char* mode = GroupGetValue(dvbs2, "mode");
    // A missing mode counts as constant coding, and so does "ccm"; another value means adaptive
    // coding, with which InitReceiver starts from an empty map.
    m_acm = mode != nullptr && std::strcmp(mode, "ccm") != 0;

    m_effective_symbol_rate = m_symbol_rate_multiplier * m_symbol_rate;
    m_lo_error = 0;
    m_demod_timeout = 0;
    m_bb_count = 0;
    m_bb_change_ms = 0;
    m_acq_ticks = 0;

    uint32_t centred = 0;
    GroupGetUInt(modem, "rx_nco_centered_at_dc", &centred, 0u);
    // Rates above kCentredRate are centred whatever the option says.
    m_nco_centred = centred != 0 || m_effective_symbol_rate > kCentredRate;
    GroupGetUShort(modem, "rx_max_harmonic", &m_max_harmonic, 17);
    GroupGetULong(modem, "rx_harmonic_step_size", &m_harmonic_step, 250000u);
    GroupGetULong(modem, "rx_freq_off_tune_step", &m_tune_step, 500000u);
    GroupGetULong(modem, "rx_cutoff_sym_rate", &m_harmonic_cutoff_rate, 30000000u);
    GroupGetBool(modem, "rx_freq_harmonic_corr_enable", &m_harmonic_correction, true);
    GroupGetULong(modem, "demod_sample_rate_cutoff", &m_sample_rate_cutoff, 1406250u);
    ChooseSampleClock(false);

    // InitReceiver tunes straight away, so a missing frequency has to be filled in first.
    if (m_rx_frequency == 0) m_rx_frequency = kDefaultRxFrequency;
    InitReceiver();
    InitReceiver();
}

// The notice carries 1 for receiver 1 and 0 for a different one, so listeners can tell the paths
// apart.
void YltraDvbs2RxCtrl::SendLockNotice(uint32_t event) {
    EventArgs::Byte receiver{static_cast<uint8_t>(m_receiver == 1 ? 1 : 0)};
    Send(event, DEV_COMMON_EXT, &receiver);
}

uint32_t YltraDvbs2RxCtrl::ReadBbCount() {
    EventArgs::Word count;
    Send(E_Event_GetHestralBBPktsRx, Hestral(), &count);
    return count.m_value;
}

// Prints the tick count as hours, minutes, seconds and milliseconds within one day: 3723004 ms
// becomes [01:02:03:004]. It ends without a line break, so the message that follows stays on the
// same line.
void YltraDvbs2RxCtrl::LogTimeStamp() {
    const uint32_t ms = m_clock() % 86400000u;
    TraceLevelPrintf(3, "[%02d:%02d:%02d:%03d] ", static_cast<int>(ms / 3600000),
                     static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                     static_cast<int>(ms % 1000));
}

// The periodic entry point. A disabled or stopped receiver skips the state machine, but the
// pointing output and the lock lists are still updated, so they see the lost lock.
void YltraDvbs2RxCtrl::CheckAcqStatus() {
    if (!m_config || !m_config->IsRxEnabled() || m_stopped) {
        // Testing the lock first makes the notice and the count happen once, not on each pass
        // while the receiver is off.
        if (m_network_lock) {
            TraceLevelPrintf(3, "Modem Demod is unlocked - NO_FSM\n");
            ++m_demod_unlock_count;
            SendLockNotice(E_Event_ModemIsUnlocked);
        }
        m_network_lock = false;
    } else {
        RunStateMachine();
    }
    UpdatePointing();
    DemodLockList().Report(GetPlFrameLock());
    NetworkLockList().Report(m_network_lock);
}

// Handles one state per pass, so a new state takes effect on the next one. Within a state the
// later checks can replace what an earlier one chose, which makes their order matter.
void YltraDvbs2RxCtrl::RunStateMachine() {
    switch (m_acq_state) {
        case DEMOD_INIT:
            TraceLevelPrintf(4, "CheckAcqStatus::DEMOD_INIT\n");
            SendLockNotice(E_Event_ModemIsUnlocked);
            InitReceiver();
            // InitReceiver left the demodulator in reset, and without this release it could never
            // lock.
            if (m_yltra) m_yltra->SetSwReset(0);
            m_acq_state = DEMOD_SEARCH;
            // An unlock is counted here only if the lock was still held. Clearing the flag is also
            // needed because DEMOD_WAIT_LOCK accepts a lock only while it is false.
            if (m_demod_lock) {
                TraceLevelPrintf(3, "Modem Demod is unlocked - DEMOD_INIT\n");
                m_demod_lock = false;
                ++m_demod_unlock_count;
            }
            break;
        case DEMOD_SEARCH:
            TraceLevelPrintf(4, "CheckAcqStatus::DEMOD_SEARCH\n");
            // Leaves one pass between programming and the first look at the lock.
            m_acq_state = DEMOD_WAIT_LOCK;
            break;
        case DEMOD_WAIT_LOCK:
            TraceLevelPrintf(4, "CheckAcqStatus::DEMOD_WAIT_LOCK\n");
            if (!m_demod_lock && GetPlFrameLock()) {
                TraceLevelPrintf(3, "Modem Demod is locked - DEMOD_WAIT_LOCK\n");
                // The loops are switched from searching to tracking once the frame is found;
                // NCR_LOCK switches them back when it is lost.
                if (m_yltra) m_yltra->SetTrackingLoops();
                m_demod_lock = true;
                m_acq_state = NCR_WAIT_LOCK;
                // Starting point for the freeze check in NCR_WAIT_LOCK. An old time here could
                // cause a restart right after the lock.
                m_bb_change_ms = m_clock();
                m_bb_count = ReadBbCount();
                // Cleared before the timeout test below, which would otherwise send a receiver
                // that has just locked back to DEMOD_INIT.
                m_acq_ticks = 0;
            }
            if (m_acq_ticks > kWaitLockTicks) {
                if (!m_stopped) {
                    m_acq_state = DEMOD_INIT;
                    TraceLevelPrintf(
                        4, "CheckAcqStatus::DEMOD_WAIT_LOCK - Kick Demod after 10 seconds\n");
                    ++m_demod_kick_count;
                }
                m_acq_ticks = 0;
            }
            ++m_acq_ticks;
            break;
        case NCR_WAIT_LOCK: {
            TraceLevelPrintf(4, "CheckAcqStatus::NCR_WAIT_LOCK\n");
            const bool ncr = IsNcrLocked();
            TraceLevelPrintf(4, "CheckAcqStatus::NCR_WAIT_LOCK - NCR[%d] \n", ncr ? 1 : 0);
            if (ncr) {
                LogTimeStamp();
                TraceLevelPrintf(3, "Modem NCR & Frame are locked\n");
                SendLockNotice(E_Event_ModemIsLocked);
                m_network_lock = true;
                m_acq_state = NCR_LOCK;
            }
            ++m_acq_ticks;
            // Checked after the NCR so that a lost frame wins: even a network lock gained in this
            // same pass is taken back, and neither restart rule is applied.
            const bool frame = GetPlFrameLock();
            m_demod_lock = frame;
            if (!frame) {
                ++m_demod_unlock_count;
                m_network_lock = false;
                m_acq_state = DEMOD_WAIT_LOCK;
                m_acq_ticks = 0;
                break;
            }
            const uint32_t count = ReadBbCount();
            if (count != m_bb_count) {
                m_bb_count = count;
                m_bb_change_ms = m_clock();
            }
            // Two rules for restarting, chosen by m_kick_no_bb_packet. One counts passes, four to
            // a second, so a timeout of 240 is 60 seconds. The other waits until the frame counter
            // has stood still for kBbFreezeMs, so a receiver with traffic is left alone however
            // long the NCR takes.
            if (!m_kick_no_bb_packet) {
                if (m_acq_ticks > m_demod_kick_timeout) {
                    if (!m_stopped) {
                        m_acq_state = DEMOD_INIT;
                        TraceLevelPrintf(4, "Demod Kicked - After %d seconds\n",
                                         static_cast<int>(m_demod_kick_timeout / 4));
                        ++m_demod_kick_count;
                    }
                    m_acq_ticks = 0;
                }
            } else if (m_clock() - m_bb_change_ms >= kBbFreezeMs && !m_stopped) {
                m_acq_state = DEMOD_INIT;
                TraceLevelPrintf(4, "Demod Kicked - BBFrame packet count froze\n");
                ++m_demod_kick_count;
            }
            break;
        }
        case NCR_LOCK: {
            TraceLevelPrintf(4, "CheckAcqStatus::NCR_LOCK\n");
            const bool frame = GetPlFrameLock();
            EventArgs::PaddedByte ncr;
            // Goes through GetNcrLockStatus so that frame lock can replace the NCR during a bit
            // error test.
            GetNcrLockStatus(&ncr);
            if (!ncr.m_value && m_network_lock) {
                LogTimeStamp();
                TraceLevelPrintf(3, "Modem NCR[%d] \n", static_cast<int>(ncr.m_value));
                ++m_ncr_lost_count;
                SendLockNotice(E_Event_ModemIsUnlocked);
                // The network lock goes with the NCR: its listeners hear of the loss.
                m_network_lock = false;
                m_acq_ticks = 0;
                m_acq_state = NCR_WAIT_LOCK;
                // The freeze check starts afresh from here, since its time and count were last
                // updated before the network lock.
                m_bb_change_ms = m_clock();
                m_bb_count = ReadBbCount();
            }
            // Comes after the NCR check and overrides it. When both are lost in one pass, the
            // state ends at DEMOD_WAIT_LOCK and the unlock notice is sent twice.
            if (frame) {
                m_demod_lock = true;
            } else {
                LogTimeStamp();
                TraceLevelPrintf(3, "Modem Demod is unlocked - NCR_LOCK\n");
                ++m_demod_unlock_count;
                m_acq_state = DEMOD_WAIT_LOCK;
                m_acq_ticks = 0;
                if (m_yltra) m_yltra->SetAcquisitionLoops();
                m_network_lock = false;
                SendLockNotice(E_Event_ModemIsUnlocked);
                // Has to be false for DEMOD_WAIT_LOCK to accept the next frame lock.
                m_demod_lock = false;
            }
            break;
        }
        default:
            TraceLevelPrintf(0, "CheckAcqStatus::Unknown demod state [%d]\n",
                             static_cast<int>(m_acq_state));
            break;
    }
}

// Turns the signal quality into a voltage for pointing the antenna: 0 without a network lock, and
// 0x800 to 0xFFF with one. A nonzero answer from the pointing query leaves the output as it is.
void YltraDvbs2RxCtrl::UpdatePointing() {
    EventArgs::PaddedByte pointing;
    Send(E_Event_GetPointing, DEV_COMMON_EXT, &pointing);
    if (pointing.m_value) return;
    uint32_t value = 0;
    if (m_network_lock) {
        uint32_t raw = 0;
        float snr = GetSnrWithRaw(raw);
        // Written as a negation so that a value that is not a number also ends up at 0x800.
        if (!(snr > 0.0f)) {
            value = 0x800;
        } else {
            if (snr > 20.0f) snr = 20.0f;
            // Maps 0 to 20 dB onto the upper half of the range: 10 dB gives 1.5 * 2048 = 3072. At
            // 20 dB the result is 4096, one too many for 12 bits, hence the limit after it.
            value = static_cast<uint32_t>((snr / 20.0 + 1.0) * 2048.0);
            if (value > 0xFFF) value = 0xFFF;
        }
    }
    SetPwmVoltage(value);
}

// The controller itself is the context of both commands, so it has to exist for as long as they
// stay registered.
void YltraDvbs2RxCtrl::RegisterFamilyCommands() {
    ConsoleRegisterCommand(0xEFFFFFFE, &DemodTrampoline, this, "rx/demod", "Rx Demod", false);
    ConsoleRegisterCommand(0xEFFFFFFE, &SnrTrampoline, this, "rx/snr", "Rx SNR", false);
}

void YltraDvbs2RxCtrl::SnrCommand(Writable& out, int argc, const char* const argv[]) {
    // With an argument the value is never printed; words other than "help" give no output.
    if (argc >= 2) {
        if (std::strcmp(argv[1], "help") == 0) out.Printf("Usage: rx snr\n");
        return;
    }
    uint32_t raw = 0;
    out.Printf("Rx SNR: %f\n", static_cast<double>(GetSnrWithRaw(raw)));
}

// Prints the state of the whole receive chain. Without a register table the page still appears,
// with its entries shown as 0, unlocked or out of range.
void YltraDvbs2RxCtrl::DemodCommand(Writable& out, int, const char* const[]) {
    EventArgs::CrcErrCount crc;
    Send(E_Event_GetHsrlCrcErrCnt, Hestral(), &crc);
    EventArgs::PaddedByte ncr;
    // Shows what the device itself answers, so during a bit error test this line can differ from
    // the lock the state machine works with.
    if (!Send(E_Event_GetNCRLockStatus, DEV_RX1_EXPPCI, &ncr)) ncr.m_value = 0;
    YltraRxConfig* table = m_yltra;
    const bool in_sync = GetPlFrameLock();
    out.Printf("NCR State:\t\t%s\n", Locked(ncr.m_value != 0));
    out.Printf("Demod State:\t\t%s\n", Locked(in_sync));
    out.Printf("Demod Unlock Count:\t%lu\n",
               static_cast<unsigned long>(table ? table->GetDemodUnlockCount() : 0));
    const bool xgc = table && table->IsXgcInRange();
    const bool bgc = table && table->IsBgcInRange();
    out.Printf("External Gain Control: \t%s\n", xgc ? "in range" : "out of range");
    out.Printf("Baseband Gain Control: \t%s\n", bgc ? "in range" : "out of range");
    out.Printf("Symbol Timing:  \t%s\n", Locked(table && table->IsSymbolTimingLocked()));
    out.Printf("Physical Layer Frame: \t%s ", in_sync ? "synced" : "out of sync ");
    const uint32_t pl_state = table ? table->GetPlSyncStatus() : 0;
    const char* pl_text = PlSyncText(pl_state);
    if (pl_text)
        out.Printf("%s", pl_text);
    else
        out.Printf("[unknown state [%d]\n", static_cast<int>(pl_state));
    out.Printf("Active ModCods:\t\t0x%x\n", m_active_modcods);
    out.Printf("Carrier Offset:  \t%d\n", static_cast<int>(GetCarrierOffset()));
    int32_t symbol_offset = 0;
    if (Activity().IsIdle() && table) {
        const double error = SignExtend28(table->GetSampleRateError());
        const double sample_rate = table->GetSampleRate();
        // The error reading is scaled by 2^20 times the sample rate reading: an error of 1048576
        // with a sample rate of 1000 at 10 Msym/s gives 10000. A reading of 0 would divide by 0,
        // so the offset stays 0.
        if (sample_rate != 0.0)
            symbol_offset =
                static_cast<int32_t>(std::trunc(error * m_symbol_rate / (sample_rate * 1048576.0)));
    }
    out.Printf("Symbol Offset:  \t%d\n", static_cast<int>(symbol_offset));
    out.Printf("Bgc Status:     \t%d\n", static_cast<int>(table ? table->GetBgcStatus() : 0));
    out.Printf("Last Rx Frame Format: \n");
    // The register counts from 1 and the enumeration from 0. A register value of 0, or no table,
    // looks up -1.
    const int32_t modcod = static_cast<int32_t>(table ? table->GetModcod() : 0) - 1;
    out.Printf("   MODCOD:      \t%s\n", DbEnum<EDvbs2Modcod>::NameOf(modcod));
    out.Printf("   Frame Length:\t%s\n", table && table->IsShortFrame() ? "short" : "long");
    out.Printf("   Pilot:              \t%s\n",
               table && table->IsPilotEnabled() ? "enabled" : "disabled");
    EventArgs::Word power;
    Send(E_Event_GetDemodAgcDacData, DEV_RX1_EXPBRD, &power);
    // A value equal to the lower limit still counts as too low, while one equal to the upper limit
    // is in range.
    if (power.m_value <= kPowerLow)
        out.Printf("Power Level is too low (0x%x) - Increase HLC Tx level or add noise\n",
                   power.m_value);
    else if (power.m_value > kPowerHigh)
        out.Printf("Power Level is too high(0x%x) - Decrease HLC Tx level\n", power.m_value);
    else
        out.Printf("Power Level is in range(0x%x)\n", power.m_value);
    // Printing the page changes state: the counts just read are added to the running totals, so
    // the totals cover what earlier pages have read.
    m_crc8_total += crc.m_crc8;
    m_crc32_total += crc.m_crc32;
    out.Printf("CRC8Errors:     \t%u\n", crc.m_crc8);
    out.Printf("CRC32Errors:     \t%u\n", crc.m_crc32);
    out.Printf("Cumulative CRC8Errors:     \t%u\n", m_crc8_total);
    out.Printf("Cumulative CRC32Errors:     \t%u\n", m_crc32_total);
    out.Printf("Demod Kick Count:\t%d\n", static_cast<int>(m_demod_kick_count));
}

// Returns null when memory runs out, so the caller has to test the result.
Dvbs2RxCtrl* CreateYltraRxCtrl(BoardCtrl* owner, uint32_t id) {
    return new (std::nothrow) YltraDvbs2RxCtrl(owner, id);
}

RxConfig* CreateYltraRxConfig(uint32_t id) { return new (std::nothrow) YltraRxConfig(id); }

}  // namespace Morvane
