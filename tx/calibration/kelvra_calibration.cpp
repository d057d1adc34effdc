/*
 * Loads a Kelvra board's calibration from XML and answers lookups by frequency: two attenuator
 * codes for a wanted power, the IQ offsets, and a phase and gain per band. LoadXml fills sets
 * ordered by frequency; the power and IQ lookups bracket the wanted frequency in them and
 * interpolate between the two records. LoadXml also resets the algorithm choice and the maximum
 * power, so SetCalAlgo and SetMaxPower have to be called after a load to last.
 */
#include "tx/calibration/kelvra_calibration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/options/tree_options.h"
#include "tx/calibration/calibration_xml.h"

namespace Morvane {

namespace {

constexpr const char* kModule = "kelvra_calibration.cpp";

// /tmp is anyone's to write: its file sets the attenuators only when this
// program's user alone could have put it there. The descriptor is checked,
// not the name, so the file cannot be swapped between check and read.
bool ParseLocalFile(TreeOptions& root) {
    string path = SysPath(KelvraBoardCalibration::kLocalFile);
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps open from waiting on
    // a FIFO of that name.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Other failures, such as an absent file, stay silent, since Reload then goes on to the
        // installed file.
        if (errno == ELOOP)
            TraceLevelPrintf(0, "Ignoring %s: not a regular file owned by this user\n",
                             KelvraBoardCalibration::kLocalFile);
        return false;
    }
    struct stat st;
    // Type, owner and write bits must all pass: a file of this user with mode 0644 is accepted,
    // one with 0664 refused.
    bool safe = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    bool ok = false;
    if (!safe) {
        TraceLevelPrintf(0, "Ignoring %s: not a regular file owned by this user\n",
                         KelvraBoardCalibration::kLocalFile);
    } else {
        string error;
        // A failed parse can leave part of this file in root; the next parse clears it at its
        // document element.
        ok = ParseCalibrationDescriptor(fd, root, error);
    }
    ::close(fd);
    return ok;
}

}  // namespace

KelvraPhaseGainData::KelvraPhaseGainData() {
    for (int b = 0; b < kBands; ++b) {
        m_phase[b] = 0;
        m_gain[b] = 16384;
    }
}

// Picks the nearest of the points 1050, 1200, 1350, 1500 and 1650 MHz, a tie going up: 1124 MHz
// gives 0, 1125 gives 1. The largest index computed is 4, at 1649 MHz, so kBands must be at least
// 5.
int KelvraPhaseGainData::GetBandIndex(uint32_t hz) {
    uint32_t mhz = hz / 1000000;
    if (mhz <= 1050) return 0;
    if (mhz >= 1650) return kBands - 1;
    uint32_t lower = (mhz - 1050) / 150;
    return static_cast<int>((mhz - 1050) % 150 >= 75 ? lower + 1 : lower);
}

bool KelvraPhaseGainData::Load(const TreeOptions* board_info) {
    for (int b = 0; b < kBands; ++b) {
        string name = string::Format("%s%d", "amp_phase_correction_band", b + 1);
        const TreeOptions* child = board_info ? CalXml::Child(*board_info, name.c_str()) : nullptr;
        // The first missing band ends the loop even when later ones are present; the bands not
        // reached keep their values. The result is still true, as these entries are optional.
        if (!child) {
            TraceLevelPrintf(0, "%s:%d - Warning: Missing Phase Gain Imbalance entries\n", kModule,
                             __LINE__);
            return true;
        }
        // Gain sits in the upper half and phase in the lower, each signed 16-bit: 4002FFFE gives
        // gain 16386 and phase -2.
        uint32_t word = CalXml::HexPrefixOptional(CalXml::Text(*child));
        m_phase[b] = static_cast<int16_t>(word & 0xFFFF);
        m_gain[b] = static_cast<int16_t>(word >> 16);
    }
    return true;
}

void KelvraPhaseGainData::Get(uint32_t hz, int32_t& phase, int32_t& gain) const {
    int band = GetBandIndex(hz);
    phase = m_phase[band];
    gain = m_gain[band];
}

bool KelvraBoardCalibration::Reload(Options*) {
    TreeOptions root;
    string error;
    // The installed file is read only when the local one is absent, refused or does not parse. A
    // local file that parses but fails LoadXml makes the whole reload fail.
    if (!ParseLocalFile(root) && !ParseCalibrationFile(kInstalledFile, root, error)) {
        TraceLevelPrintf(0, "Failed to load calibration file: %s\n", error.c_str());
        return false;
    }
    if (!LoadXml(root)) return false;
    TraceLevelPrintf(0, "Loaded board Calibration\n");
    return true;
}

bool KelvraBoardCalibration::LoadFile() {
    // A file of the current directory, not a board path.
    TreeOptions tree;
    string error;
    int fd = ::open("kelvra_calibration.xml", O_RDONLY | O_CLOEXEC);
    bool parsed = fd >= 0 && ParseCalibrationDescriptor(fd, tree, error);
    if (fd < 0) error = string("cannot open kelvra_calibration.xml");
    // The parse read through a duplicate, so fd is still this method's to close.
    if (fd >= 0) ::close(fd);
    if (!parsed) {
        TraceLevelPrintf(0, "Failed to load calibration file: %s\n", error.c_str());
        return false;
    }
    if (!LoadXml(tree)) {
        TraceLevelPrintf(0, "Board Calibration not loaded\n");
        return false;
    }
    return true;
}

void KelvraBoardCalibration::LoadModError(const TreeOptions* board_info) {
    const TreeOptions* child = board_info ? CalXml::Child(*board_info, "mod_error") : nullptr;
    if (!child) {
        TraceLevelPrintf(0, "\n WARNING: mod_error entry is not available\n");
        return;
    }
    double value = CalXml::ScanDouble(CalXml::Text(*child));
    m_mod_error = CalXml::ToFloat(value);
    TraceLevelPrintf(0, "\n mod_error : %lf\n", value);
}

// Values are stored as they are read, so a false return leaves those that came before the failure
// in place.
bool KelvraBoardCalibration::LoadXml(const TreeOptions& root) {
    m_alternative = false;
    m_ncr_pwm_dac = 0x8000;
    m_max_power = 7.0;
    const TreeOptions* info = CalXml::Child(root, "board_info");
    if (info) {
        const TreeOptions* dac = CalXml::Child(*info, "ncr_pwm_dac");
        if (!dac) {
            TraceLevelPrintf(0, "Loading at m_ncr_pwm_dac failed\n");
            return false;
        }
        // The prefix picks the base, and the cast keeps the low 16 bits.
        m_ncr_pwm_dac = static_cast<uint16_t>(CalXml::AnyBase(CalXml::Text(*dac)));
    }
    LoadModError(info);
    m_phase_gain.Load(info);
    for (uint32_t n = 0;; ++n) {
        const TreeOptions* node = CalXml::Child(root, "frequency_settings", n);
        if (!node) break;
        IQOffsetFrequencyRecord record(1000000000u);
        if (!record.Load(*node)) {
            TraceLevelPrintf(0, "Loading IQOffsetFrequencyRecord failed\n");
            return false;
        }
        m_iq.insert(record);
    }
    const TreeOptions* sweep = CalXml::Child(root, "power_sweep");
    // A file without a power sweep is valid; with no sweep records held, PowerDelta answers -400.
    if (!sweep) return true;
    if (const TreeOptions* mid = CalXml::Child(*sweep, "midband_attenuation_settings")) {
        const TreeOptions* a1 = CalXml::Child(*mid, "atten1");
        if (!a1) {
            TraceLevelPrintf(0, "Loading atten1 failed\n");
            return false;
        }
        m_atten1_mid = static_cast<int32_t>(CalXml::ScanLong(CalXml::Text(*a1)));
        const TreeOptions* a2 = CalXml::Child(*mid, "atten2");
        if (!a2) {
            TraceLevelPrintf(0, "Loading atten2 failed\n");
            return false;
        }
        m_atten2_mid = static_cast<int32_t>(CalXml::ScanLong(CalXml::Text(*a2)));
    }
    for (uint32_t n = 0;; ++n) {
        const TreeOptions* node = CalXml::Child(*sweep, "frequency_settings", n);
        if (!node) break;
        PowerFrequencyRecord record;
        if (!record.Load(*node)) {
            TraceLevelPrintf(0, "Loading PowerFrequencyRecord failed\n");
            return false;
        }
        m_sweep.insert(record);
    }
    return true;
}

int32_t KelvraBoardCalibration::PowerDelta(uint32_t hz) const {
    if (m_sweep.empty()) return -400;
    PowerFrequencyRecord probe(hz);
    // Below the first record, and at or beyond the last, both iterators name one record, so
    // LinearInterpolate gets two equal points.
    auto [low, high] = NearestBracket(m_sweep, probe);
    return LinearInterpolate(low->m_frequency, low->m_power_delta, high->m_frequency,
                             high->m_power_delta, probe.m_frequency);
}

void KelvraBoardCalibration::ComputeAtten(uint32_t hz, double power_dbm, uint32_t& atten1,
                                          uint32_t& atten2, uint32_t modulation) {
    float m = 0.0f;
    if (modulation == 0 || modulation == 1) m = -1.25f;
    if (modulation == 2) m = 1.07f;
    if (modulation == 6) m = -3.75f;
    // The offset goes into both the maximum and the wanted power, so on the alternative path their
    // difference hardly depends on the modulation.
    const double offset = m;
    const double a = (m_max_power + offset) * 100.0;
    // Hundredths of a dB, saturated to 32 bits and then held in 64, so the integer differences
    // below cannot overflow.
    const int64_t p100 = CalXml::Trunc32((power_dbm + offset) * 100.0);
    const int64_t pd = PowerDelta(hz);
    const int64_t a1m = m_atten1_mid, a2m = m_atten2_mid;
    int64_t a1 = 0, a2 = 0;
    if (!m_alternative) {
        // One attenuator step is 50 hundredths, or 0.5 dB. With pd -400, power -10 and modulation
        // 0, p100 is -1125 and d is 725 / 50 = 14 after truncation.
        const int64_t d = (pd - p100) / 50;
        if (d >= 0) {
            if (a1m + d <= 63) {
                a1 = a1m + d;
                a2 = 0;
            } else {
                // Past 63 on the first attenuator the rest goes to the second: midband codes 55
                // and 0 with d 14 give 63 and 6.
                a1 = 63;
                a2 = std::min<int64_t>(a1m + a2m + d - 63, 63);
            }
        } else if (a2m > 0 && a2m + d >= 0) {
            // More power is wanted, so the second attenuator gives way first: 40 and 10 with d -4
            // give 40 and 6.
            a2 = a2m + d;
            a1 = a1m;
        } else {
            a2 = 0;
            // The second cannot absorb all of d, so the first takes the remainder: 40 and 10 with
            // d -15 give 35 and 0. The floor of 0 keeps the unsigned cast from wrapping.
            a1 = std::max<int64_t>(a1m + a2m + d, 0);
        }
    } else {
        // The first attenuator's setting at maximum power, in hundredths of a dB. With midband
        // code 40, pd -400, maximum 7 and modulation 0, a is 575, s is 2000 - 975 = 1025 and c1 is
        // 20.
        const int64_t s = std::max<int64_t>(50 * a1m + CalXml::Trunc32(double(pd) - a), 0);
        // 3150 is 63 steps of 50, so room is what the first attenuator has left above s, 2125 in
        // that example.
        const int64_t room = std::max<int64_t>(CalXml::Trunc32(3150.0 - double(s)), 0);
        int64_t c1 = s / 50, excess = 0;
        if (c1 > 63) {
            excess = c1 - 63;
            c1 = 63;
        }
        // Three ranges below the maximum: for the first 10 dB the second attenuator moves, over
        // the next room hundredths it holds 20 while the first moves, and beyond that the first
        // stays at 63 and the second moves again.
        if (double(p100) >= a - 1000) {
            a1 = c1;
            a2 = CalXml::Trunc32(a - double(p100)) / 50 + excess;
        } else if (double(p100) >= a - 1000 - double(room)) {
            a2 = 20;
            // The 20 steps held by the second attenuator come off the first. At -10 dBm in the
            // example above this is 40 + (1450 - 2000) / 100 = 35.
            a1 = a1m + (2 * (pd - p100) - 2000) / 100;
        } else {
            a1 = 63;
            a2 = CalXml::Trunc32((a - double(room)) - double(p100)) / 50 + excess;
        }
        // A wanted power above the maximum can make the quotient negative; it ends at 0.
        a2 = std::clamp<int64_t>(a2, 0, 63);
    }
    atten1 = static_cast<uint32_t>(a1);
    atten2 = static_cast<uint32_t>(a2);
    TraceLevelPrintf(4,
                     "KelvraBoardCalibration::%s - freq: %ld  power: %lf  modulation: %d  atten1: "
                     "%d  atten2: %d\n",
                     "ComputeAtten", static_cast<long>(hz), power_dbm, static_cast<int>(modulation),
                     static_cast<int>(atten1), static_cast<int>(atten2));
}

void KelvraBoardCalibration::GetIQOffset(uint32_t hz, int16_t& q, int16_t& i) {
    // Without records q and i stay untouched, so the caller has to set them beforehand.
    if (m_iq.empty()) return;
    IQOffsetFrequencyRecord probe(hz);
    auto [low, high] = NearestBracket(m_iq, probe);
    q = static_cast<int16_t>(LinearInterpolate(low->m_frequency, low->m_q_offset, high->m_frequency,
                                               high->m_q_offset, probe.m_frequency));
    i = static_cast<int16_t>(LinearInterpolate(low->m_frequency, low->m_i_offset, high->m_frequency,
                                               high->m_i_offset, probe.m_frequency));
}

void KelvraBoardCalibration::GetPhaseGain(uint32_t hz, int32_t& phase, int32_t& gain) {
    m_phase_gain.Get(hz, phase, gain);
}

// Subtracts the stored error from 3.0, 2.3 or 0 by modulation: an error of 0.5 gives 2.5, 1.8 or
// -0.5.
float KelvraBoardCalibration::GetModError(uint32_t modulation) {
    if (modulation == 0) return static_cast<float>(3.0 - m_mod_error);
    if (modulation == 2) return static_cast<float>(2.3 - m_mod_error);
    return -m_mod_error;
}

// The second argument has no effect, and the maximum matters only to the alternative algorithm.
void KelvraBoardCalibration::SetMaxPower(double max_dbm, double) { m_max_power = max_dbm; }

void KelvraBoardCalibration::SetCalAlgo(bool alternative) { m_alternative = alternative; }

uint16_t KelvraBoardCalibration::GetRefClockDac() { return m_ncr_pwm_dac; }

string KelvraBoardCalibration::ToString() {
    string out("[CALIBRATION_DATA]\n");
    out.AppendFormat("\tncr_pwm_dac = 0x%x\n", static_cast<unsigned>(m_ncr_pwm_dac));
    // The set's order makes the records print by rising frequency, whatever their order in the
    // file.
    for (const IQOffsetFrequencyRecord& record : m_iq) out.Append(record.ToString(1));
    out.AppendFormat("\t\t\t atten1 = %d\n", static_cast<int>(m_atten1_mid));
    out.AppendFormat("\t\t\t atten2 = %d\n", static_cast<int>(m_atten2_mid));
    for (const PowerFrequencyRecord& record : m_sweep) out.Append(record.ToString(3));
    return out;
}

}  // namespace Morvane
