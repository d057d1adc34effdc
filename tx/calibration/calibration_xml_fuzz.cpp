// Arbitrary bytes as a calibration file of one family (the first byte picks
// Yltra, Kelvra or Vorna), read by that family's grammar; whatever it loaded,
// the lookups the facade makes must answer without a fault, and a file
// missing what the grammar requires must be rejected.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "board/board_queries.h"
#include "foundation/core/trace.h"
#include "foundation/options/tree_options.h"
#include "tx/calibration/calibration_xml.h"
#include "tx/calibration/kelvra_calibration.h"
#include "tx/calibration/vorna_calibration.h"
#include "tx/calibration/yltra_calibration.h"

namespace {

int Quiet(const char*, va_list) { return 0; }
int QuietLevel(int, const char*, va_list) { return 0; }

// Traps on failure so that the fuzzer sees a crash; unlike assert, it still works when NDEBUG is
// defined.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Fixed answers, so the board data does not vary between runs and a crash can be replayed from its
// input.
class Queries : public Morvane::BoardQueries {
  public:
    int GetBoardFamily() const override { return 1; }
    int GetModelNumber() const override { return 104; }
    uint32_t GetSerialNumber() const override { return 1; }
    const char* GetAssemblyPartNumber() const override { return "1000-0039-01"; }
    int GetSubFunctionalId() const override { return 0; }
    bool IsDemod2Active() const override { return false; }
    uint32_t GetTxBandPassCutoffDefaultFreq() const override { return 1300000000; }
    uint32_t GetTxAnalogSectionType() const override { return 4; }
};

// Includes both ends of the 32-bit range, so that probes can fall below and above the loaded
// records as well as between them.
const uint32_t kFrequencies[] = {0,          950000000,  1000000000, 1050000000,
                                 1450000000, 2150000000, 4294967295u};
// 1e12 in hundredths is far past 32 bits and drives the saturating conversions.
const double kPowers[] = {-60.0, -10.0, 0.0, 7.5, 40.0, 1e12};

// Follows a slash-separated path, taking the first child of each name, the same one that Child
// returns with its default index.
bool Has(const Morvane::TreeOptions& root, const char* path) {
    const Morvane::TreeOptions* node = &root;
    std::string rest = path;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string name = rest.substr(0, slash);
        node = Morvane::CalXml::Child(*node, name.c_str());
        if (!node) return false;
        // npos needs its own case: npos + 1 wraps to 0, and substr would then return the same name
        // to be looked up again one level down.
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    }
    return true;
}

void Yltra(const Morvane::TreeOptions& root) {
    Morvane::YltraBoardCalibration cal;
    bool loaded = cal.LoadXml(root);
    // A successful load implies that the required element was there. The lookups below run after a
    // failed load too, on whatever state it left.
    if (loaded) Check(Has(root, "board_info/reference_clock_dac"));
    for (uint32_t hz : kFrequencies) {
        for (uint8_t band : {0, 1}) {
            for (double dbm : kPowers) {
                int32_t alcdac = 0, code = 0;
                cal.ComputeTxSettings(hz, dbm, alcdac, code, false, band);
                Check(code >= 0 && code <= 63);
                cal.ComputeTxSettings(hz, dbm, alcdac, code, true, band);
                cal.ComputeAttenAlcdac(hz, dbm, alcdac, code, dbm > 0, band, 0);
                Check(code >= 0 && code <= 63);
            }
            int32_t q = 0, i = 0, phase = 0, gain = 0, high = 0, low = 0;
            cal.GetBandIQOffset(hz, q, i, band);
            cal.GetPhaseGain(hz, phase, gain);
            cal.GetSettingsAtFrequency(hz, band, high, low);
            cal.FindAlcdac(hz, band);
            cal.GetPowerAtFrequency(hz, band);
            // Takes both ends of 0..63, the codes just outside them and some between, so that a
            // range check is tried from each side.
            for (int32_t code : {-1, 0, 1, 5, 33, 63, 64}) cal.GetAttenValue(hz, band, code);
        }
    }
    cal.ToString();
}

void Kelvra(const Morvane::TreeOptions& root) {
    Morvane::KelvraBoardCalibration cal;
    bool loaded = cal.LoadXml(root);
    // ncr_pwm_dac is required only inside board_info: a file without board_info loads with the
    // default 0x8000. Likewise atten1 and atten2 are required only once their parent exists.
    if (loaded && Has(root, "board_info")) Check(Has(root, "board_info/ncr_pwm_dac"));
    if (loaded && Has(root, "power_sweep/midband_attenuation_settings")) {
        Check(Has(root, "power_sweep/midband_attenuation_settings/atten1"));
        Check(Has(root, "power_sweep/midband_attenuation_settings/atten2"));
    }
    // LoadXml sets the algorithm back to false, so the choice has to follow the load for the
    // second path to run.
    for (bool alternative : {false, true}) {
        cal.SetCalAlgo(alternative);
        for (uint32_t hz : kFrequencies) {
            for (double dbm : kPowers) {
                uint32_t a1 = 0, a2 = 0;
                cal.ComputeAtten(hz, dbm, a1, a2, 0);
            }
            // Set to 0 because GetIQOffset leaves its outputs alone when there are no IQ records.
            int16_t q = 0, i = 0;
            int32_t phase = 0, gain = 0;
            cal.GetIQOffset(hz, q, i);
            cal.GetPhaseGain(hz, phase, gain);
        }
    }
    cal.GetModError(0);
    cal.ToString();
}

void Vorna(const Morvane::TreeOptions& root) {
    Morvane::VornaBoardCalibration cal;
    cal.Reload(nullptr);  // no file here: the maxima and the fixed code
    bool loaded = cal.LoadXml(root);
    // These three are required outright, unlike the Kelvra elements that depend on a parent.
    if (loaded) {
        Check(Has(root, "calibration_version"));
        Check(Has(root, "attenuation_settings"));
        Check(Has(root, "csis_setting"));
    }
    for (uint32_t hz : kFrequencies) {
        for (double dbm : kPowers) {
            uint32_t a1 = 0, a2 = 0;
            uint8_t half = 0;
            // This lookup takes MHz as a double where the others take Hz: 950000000 becomes 950.0.
            cal.GetAttenuation(hz / 1000000.0, dbm, a1, a2, half, 0);
            Check(a1 <= 47 && half <= 1);
        }
        int16_t q = 0, i = 0;
        int32_t phase = 0, gain = 0;
        cal.GetIQOffset(hz, q, i);
        cal.GetPhaseGain(hz, phase, gain);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The family choice needs one byte, and the upper limit bounds the work of a single run.
    if (size < 1 || size > 16384) return 0;
    // Static, so that the registered address stays valid after this call returns.
    static Queries queries;
    Morvane::SetBoardQueries(&queries);
    SetTraceHooks(&Quiet, &QuietLevel);
    // Leaves out the selector byte. The parser is given a C string, so a zero byte in the input
    // ends the text early.
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Morvane::TreeOptions root;
    Morvane::string error;
    if (!Morvane::ParseCalibrationText(text.c_str(), root, error)) return 0;
    // A first byte of 4 leaves remainder 1 and runs Kelvra; remainder 2 falls to the default,
    // Vorna.
    switch (data[0] % 3) {
        case 0:
            Yltra(root);
            break;
        case 1:
            Kelvra(root);
            break;
        default:
            Vorna(root);
            break;
    }
    return 0;
}
