/*
 * Keeps one carrier group and one handle in two file-level pointers and forwards the static calls
 * to the group after testing it for null. GetInstance makes both objects, Reload swaps in a fresh
 * group, and ResetForTest drops everything. The three console handlers read the same group pointer
 * each time they run, so they follow a reload without being registered afresh. A true result from
 * a setter often means just that a group was there to take the call, not that the value had an
 * effect.
 */
#include "tx/carrier/carrier_group_intf.h"

#include <cstdio>
#include <cstring>

#include "foundation/core/trace.h"
#include "mgmt/console_command.h"

using Morvane::CarrierGroup;

namespace {

// Reload replaces the object behind this pointer, so code here reads it anew on each call and
// keeps no copy.
CarrierGroup* g_group = nullptr;
// GetInstance tests this pointer alone to decide whether to create, so the two pointers must be
// set and cleared together.
CarrierGroupIntf* g_handle = nullptr;

int InrouteCommand(void*, Writable* out, int argc, const char* const argv[]) {
    if (argc < 0) return 0;
    if (g_group) g_group->ShowInroutePower(out, argc, argv);
    return 0;
}

int LfoCommand(void*, Writable* out, int argc, const char* const[]) {
    if (argc < 0) return 0;
    if (g_group) g_group->ShowLfo(out);
    return 0;
}

int ProcessTxReferencePower(void*, Writable* out, int argc, const char* const argv[]) {
    if (argc < 0 || !out) return 0;
    if (!g_group) {
        out->Printf("%s: NULL Object\n", "ProcessTxReferencePower");
        return 0;
    }
    // The count includes the command word: "tx/refpower 2.5" gives 2, with the number in argv[1].
    // With no argument or with two, the setting is skipped and the power in force is just printed.
    if (argc == 2) {
        const char* text = argv[1];
        // strspn counts the leading characters that are in the allowed set, which equals the full
        // length only if all of them are. "2,5" gives 1 against 3 and is refused, and so is "1e3",
        // so exponents and words such as "nan" never reach sscanf.
        if (std::strspn(text, "+-0123456789.") != std::strlen(text)) {
            out->Printf("Invalid character in input: %s\n", text);
            return 0;
        }
        float dbm = 0;
        // Text such as "+-" passes the character test but converts to nothing; sscanf then does
        // not return 1 and the power stays as it was.
        if (std::sscanf(text, "%f", &dbm) == 1) g_group->SetTxReferencePower(dbm);
    }
    // Read back from the group instead of echoing the input, so the line shows what is in force.
    float dbm = 0;
    g_group->GetTxReferencePower(dbm);
    out->Printf("Tx Reference Power    = %6.2f dbm\n", static_cast<double>(dbm));
    return 0;
}

}  // namespace

CarrierGroupIntf* CarrierGroupIntf::GetInstance() {
    if (!g_handle) {
        g_handle = new CarrierGroupIntf;
        g_group = new CarrierGroup;
    }
    return g_handle;
}

bool CarrierGroupIntf::Reload(Options* options) {
    // Registration comes before the null test below, so the commands exist even when this call
    // returns false. The last argument marks a command as debug only, which holds for tx/lfo
    // alone.
    ConsoleRegisterCommand(0xEFFFFFFE, &InrouteCommand, nullptr, "inroute", "inroute Info", false);
    ConsoleRegisterCommand(4, &LfoCommand, nullptr, "tx/lfo", "Tx Local Frequency Offset", true);
    ConsoleRegisterCommand(4, &ProcessTxReferencePower, nullptr, "tx/refpower",
                           "Tx Reference Power", false);
    if (!g_group) return false;
    // The old group goes first: it frees its mute request before the new one
    // takes its own.
    delete g_group;
    // The new group knows no carriers or callbacks, so AddCarriers and the SetNotifyCallback calls
    // must follow again. A pointer taken earlier from Current() dangles from here on.
    g_group = new CarrierGroup;
    return g_group->Reload(options);
}

CarrierGroup* CarrierGroupIntf::Current() { return g_group; }

void CarrierGroupIntf::ResetForTest() {
    delete g_group;
    g_group = nullptr;
    delete g_handle;
    g_handle = nullptr;
}

bool CarrierGroupIntf::AddCarriers(SCT* sct, FCT* fct, TCT* tct) {
    return g_group && g_group->AddCarriers(sct, fct, tct);
}

// Without a group the output keeps the caller's value, so initialise it before the call.
void CarrierGroupIntf::TakeConfigChanged(uint8_t& out) {
    if (g_group) g_group->TakeConfigChanged(out);
}

void CarrierGroupIntf::SetNotifyCallback1(const CarrierGroup::Notification& callback) {
    if (g_group) g_group->SetNotifyCallback1(callback);
}

void CarrierGroupIntf::SetNotifyCallback2(const CarrierGroup::Notification& callback) {
    if (g_group) g_group->SetNotifyCallback2(callback);
}

// Unlike the other bool calls this one answers true without a group: having nothing to update
// counts as success.
bool CarrierGroupIntf::ReloadPowerCompensation(Options* options) {
    return !g_group || g_group->ReloadPowerCompensation(options);
}

void CarrierGroupIntf::SetLfoCorrection(int32_t drift_ppb) {
    if (g_group) g_group->SetLfoCorrection(drift_ppb);
}

void CarrierGroupIntf::SetFrequencyOffset(int32_t hz) {
    if (g_group) g_group->SetFrequencyOffset(hz);
}

bool CarrierGroupIntf::ApplyUcpCorrection(float power_tenths, int32_t frequency_hz,
                                          uint32_t fsd_adjust, uint16_t nominal_id) {
    if (!g_group) return false;
    g_group->ApplyUcpCorrection(power_tenths, frequency_hz, fsd_adjust, nominal_id);
    return true;
}

// True is returned even for an unknown inroute id, because the group then just traces a message
// and leaves its current carrier alone.
bool CarrierGroupIntf::UpdateInrouteCarrier(uint32_t inroute_id, float power_tenths,
                                            int32_t frequency_hz, uint32_t timing) {
    if (!g_group) return false;
    g_group->UpdateInrouteCarrier(inroute_id, power_tenths, frequency_hz, timing);
    return true;
}

bool CarrierGroupIntf::GetIQCalibration(uint32_t frequency_hz, uint8_t high_band, uint16_t& i,
                                        uint16_t& q, uint16_t& phase, uint16_t& gain) {
    return g_group && g_group->GetIQCalibration(frequency_hz, high_band, i, q, phase, gain);
}

bool CarrierGroupIntf::IsPowerValid(uint32_t inroute_id) {
    return g_group && g_group->IsPowerValid(inroute_id);
}

bool CarrierGroupIntf::GetSynthDividers(uint32_t inroute_id, uint16_t& ndiv, uint32_t& frac_div) {
    return g_group && g_group->GetSynthDividers(inroute_id, ndiv, frac_div);
}

bool CarrierGroupIntf::GetAttenuation(uint32_t inroute_id, uint32_t& a1, uint32_t& a2,
                                      uint32_t& a3) {
    return g_group && g_group->GetAttenuation(inroute_id, a1, a2, a3);
}

bool CarrierGroupIntf::GetFrequency(uint32_t inroute_id, uint32_t& hz) {
    return g_group && g_group->GetFrequency(inroute_id, hz);
}

bool CarrierGroupIntf::GetTimingOffset(uint32_t& out) {
    return g_group && g_group->GetTimingOffset(out);
}

// True does not promise a usable code: a group without a nominal carrier still answers true and
// writes 0xFF.
bool CarrierGroupIntf::GetCurrentBandCode(uint8_t& out) {
    if (!g_group) return false;
    g_group->GetCurrentBandCode(out);
    return true;
}

// An inroute id the group does not know also gives true, with code 0.
bool CarrierGroupIntf::GetBandCode(uint8_t& out, uint16_t inroute_id) {
    if (!g_group) return false;
    g_group->GetBandCode(out, inroute_id);
    return true;
}

uint8_t CarrierGroupIntf::GetPowerHeadroom() {
    return g_group ? g_group->GetPowerHeadroom() : CarrierGroup::kNoHeadroom;
}

bool CarrierGroupIntf::GetPowerLevel(float& out) {
    if (!g_group) return false;
    g_group->GetPowerLevel(out);
    return true;
}

bool CarrierGroupIntf::GetTxReferencePower(float& out) {
    if (!g_group) return false;
    g_group->GetTxReferencePower(out);
    return true;
}

bool CarrierGroupIntf::SetTxReferencePower(float dbm) {
    if (!g_group) return false;
    g_group->SetTxReferencePower(dbm);
    return true;
}

void CarrierGroupIntf::SetTrafficMode(bool on) {
    if (g_group) g_group->SetTrafficMode(on);
}

uint32_t CarrierGroupIntf::GetAlcDacWord() { return g_group ? g_group->GetAlcDacWord() : 0; }

uint32_t CarrierGroupIntf::GetLocalFreqCorrection() {
    // The cast keeps the bits, so a correction of -1 would arrive as 4294967295, and a caller that
    // needs the sign must cast back.
    return g_group ? static_cast<uint32_t>(g_group->GetLocalFreqCorrection()) : 0;
}

uint16_t CarrierGroupIntf::GetLfoCorrectionAlgo() {
    return g_group ? g_group->GetLfoCorrectionAlgo() : 0;
}

bool CarrierGroupIntf::IsTxMutedForFll() { return g_group && g_group->IsTxMutedForFll(); }
