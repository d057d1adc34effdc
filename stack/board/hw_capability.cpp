/*
 * Answers what the board can do from three sources: the model number in the BoardInfo record,
 * small files under /proc/board_info, and the working options. The files are read once, when
 * Instance builds the single object, while the model is looked up again on each query. Model lists
 * decide whether a file value counts at all. BoardInfo::Load has to run before the queries, since
 * model 0 is in no list, and the options have to be passed to Instance before the queries that use
 * them.
 */
#include "stack/board/hw_capability.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "board/board_ctrl.h"
#include "board/mdm_ctrl.h"
#include "foundation/core/string.h"
#include "foundation/core/sys_path.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "stack/board/board_info.h"

namespace Morvane {

namespace {

HwCapability* g_instance = nullptr;

// Asks the record on each call, so the answer follows the latest Load. Before the first Load the
// model is 0 and no list here matches.
bool ModelIn(std::initializer_list<uint32_t> models) {
    const uint32_t model = BoardInfo::GetModelNumber();
    for (uint32_t m : models)
        if (m == model) return true;
    return false;
}

// The whole board-information file, at most size - 1 bytes; "" when absent.
void ReadText(const char* name, char* buffer, size_t size) {
    // Set first, so the early return for a missing file leaves an empty string.
    buffer[0] = '\0';
    // The "e" closes the descriptor on exec, so child programs do not inherit it.
    FILE* file =
        std::fopen(SysPath(string::Format("/proc/board_info/%s", name).c_str()).c_str(), "re");
    if (!file) return;
    const size_t got = std::fread(buffer, 1, size - 1, file);
    buffer[got] = '\0';
    std::fclose(file);
}

// "%u" of the file: white space skipped, then decimal digits; 0 when the file
// is missing or does not begin with a digit (a sign included). A number beyond
// 32 bits reads as 0 too, like any other corrupt file.
uint32_t ReadNumber(const char* name) {
    // Keeps up to 31 characters of the file, leading white space included.
    char text[32];
    ReadText(name, text, sizeof(text));
    const char* at = text;
    while (std::isspace(static_cast<unsigned char>(*at))) ++at;
    uint64_t number = 0;
    for (; std::isdigit(static_cast<unsigned char>(*at)); ++at) {
        number = number * 10 + static_cast<uint64_t>(*at - '0');
        // Leaving inside the loop also keeps the 64-bit sum from overflowing: before each step the
        // number is below 2^32.
        if (number > UINT32_MAX) return 0;
    }
    return static_cast<uint32_t>(number);
}

bool BeginsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Es/N0 in hundredths of a dB, by MODCOD index; see GetOprSnr.
constexpr int32_t kSnrTableA[HwCapability::kOprSnrCount] = {
    -220, -80,  20,   90,  270,  350,  440,  510,  560,  660,  692,  630,  740,  850,
    1000, 1130, 1034, 960, 1080, 1150, 1240, 1360, 1313, 1273, 1364, 1428, 1569, 1605};
// Not in rising order: 660 at index 9 is followed by 642 at index 10. Do not search the table as
// if it were sorted.
constexpr int32_t kSnrTableB[HwCapability::kOprSnrCount] = {
    -170, -70,  10,   100, 250,  330,  430,  490,  550,  660,  642,  630,  740,  850,
    960,  1080, 1098, 980, 1120, 1190, 1280, 1380, 1469, 1273, 1364, 1428, 1569, 1605};
// Equal to table B at indexes 0 to 16, 22 and 27; the other entries differ, for example 940 here
// against 980 at index 17.
constexpr int32_t kSnrTableC[HwCapability::kOprSnrCount] = {
    -170, -70,  10,   100, 250,  330,  430,  490,  550,  660,  642,  630,  740,  850,
    960,  1080, 1098, 940, 1050, 1130, 1190, 1320, 1469, 1480, 1610, 1720, 1860, 1605};

}  // namespace

// A missing file reads as 0 or empty text. Files that change later are not noticed, as nothing
// here reads them again.
HwCapability::HwCapability() {
    m_alc = ReadNumber("alc");
    m_tx_bandpass_filter = ReadNumber("tx_bandpass_filter");
    m_single_port_expansion = ReadNumber("single_port_expansion");
    m_ten_mhz_capable = ReadNumber("ten_mhz_capable");
    m_rx_ifl_osc_mux = ReadNumber("rx_ifl_osc_mux");
    m_rx_pwr_detect = ReadNumber("rx_pwr_detect");
    ReadText("fpga1_type", m_fpga1_type, sizeof(m_fpga1_type));
    m_fifty_mhz_capable = ReadNumber("fifty_mhz_capable");
    m_sub_functional_id = ReadNumber("sub_functional_id");
}

HwCapability& HwCapability::Instance(Options* options) {
    // Built once and never destroyed: board devices may ask until the end.
    if (!g_instance) g_instance = new HwCapability;
    // The first options given stay; later ones are ignored without notice. Just the pointer is
    // kept, so the object must live as long as queries are made.
    if (options && !g_instance->m_options) g_instance->m_options = options;
    return *g_instance;
}

void HwCapability::ResetForTest() {
    // References obtained from Instance before this call are dangling afterwards. The next
    // Instance call reads the files again and starts without options.
    delete g_instance;
    g_instance = nullptr;
}

bool HwCapability::IsDemod2Active() const {
    // Without options the answer is false, even on the three models that have the setting.
    if (!ModelIn({146, 156, 160}) || !m_options) return false;
    bool active = false;
    GroupGetBool(m_options->FindGroup("MODEM_PARAMETERS"), "is_demod2_active", &active, false);
    return active;
}

bool HwCapability::IsTenMhzCapable() const {
    // The file counts on the listed models alone; any other model is capable, whatever the file
    // says.
    return ModelIn({22, 32, 36, 37, 47, 50}) ? m_ten_mhz_capable != 0 : true;
}

bool HwCapability::Is27MhzCapable() const { return ModelIn({146, 147, 156, 157, 160}); }

bool HwCapability::IsAlcSupported() const {
    // Same pattern: model 134 with alc 0 gives false, model 104 gives true without a look at the
    // file value.
    return ModelIn({100, 101, 102, 134, 135}) ? m_alc != 0 : true;
}

int HwCapability::GetRxPwrDetectType() const { return m_rx_pwr_detect != 0 ? 1 : 0; }

bool HwCapability::HasTxBandPassFilter() const {
    // Both are needed: a listed model without the file, or with 0 in it, has no filter.
    return ModelIn({49, 101, 104, 105, 132, 135}) && m_tx_bandpass_filter != 0;
}

uint32_t HwCapability::GetTxBandPassCutoffDefaultFreq() const {
    // The lists do not overlap, so their order does not matter. Model 134 is in none of them and
    // gets 0, unlike 135.
    if (ModelIn({100, 101, 102, 135})) return 1700000000u;
    if (ModelIn({104, 105, 132})) return 1650000000u;
    if (ModelIn({129})) return 1450000000u;
    if (ModelIn({146, 147, 156, 157, 160})) return 1300000000u;
    return 0;
}

int32_t HwCapability::GetMobileRemoteType() const {
    int32_t type = 0;
    if (m_options)
        GroupGetInt(m_options->FindGroup("OPTIONS_FILE"), "mobile_remote_type", &type, 0);
    return type;
}

bool HwCapability::IsFanMonitorEnabled() const {
    // Uses the id read by this class, which is taken from the file on any model; BoardInfo keeps
    // it for 146, 156 and 160 alone. A 5 in the file therefore also turns the answer off on model
    // 103.
    return ModelIn({21, 24, 49, 103, 104, 146, 147, 156, 157, 160}) && m_sub_functional_id != 5;
}

uint32_t HwCapability::GetLanSwitchPortCount() const { return ModelIn({146, 156, 160}) ? 4 : 8; }

void HwCapability::GetLanSwitchDeviceName(char out[5]) const {
    // Both names have four characters, so five bytes include the NUL. The caller's array needs
    // room for all five.
    std::memcpy(out, ModelIn({146, 156, 160}) ? "eth2" : "ixp1", 5);
}

// An exclusion list, so an unknown model, or model 0 before a Load, answers true.
bool HwCapability::IsTxIflDcSupported() const { return !ModelIn({129, 132}); }

bool HwCapability::IsRxIflDcSupported() const {
    return ModelIn({104, 105, 128, 133, 146, 147, 156, 157, 160});
}

bool HwCapability::IsLanOnSecondEthernetDevice() const {
    return ModelIn({20, 21, 23, 24, 25, 26, 103, 104, 105, 146, 156, 160});
}

int32_t HwCapability::GetOprSnr(uint32_t code_index) const {
    // Checked before any table is indexed. An index of 28 or more and a model without a table give
    // the same result, so a caller cannot tell them apart. Index 3 gives 90 on model 104 and 100
    // on model 128.
    if (code_index >= kOprSnrCount) return kNoOprSnr;
    if (ModelIn({103, 104, 105, 129, 132})) return kSnrTableA[code_index];
    if (ModelIn({128, 133})) return kSnrTableB[code_index];
    if (ModelIn({146, 147, 156, 157, 160})) return kSnrTableC[code_index];
    return kNoOprSnr;
}

bool HwCapability::IsRxIflOscMuxPresent() const {
    return ModelIn({103, 104, 105, 132}) && m_rx_ifl_osc_mux != 0;
}

const char* HwCapability::UpstreamProductMode() const {
    // Null when no options were given, so callers must test the result before comparing it.
    return m_options ? m_options->GetValue("OPTIONS_FILE", "upstream_product_mode") : nullptr;
}

bool HwCapability::IsScdUpstream() const {
    const char* mode = UpstreamProductMode();
    // No mode counts as the TDMA one, which makes the answer false on the next line.
    if (!mode) mode = "morvane_scd_tdma";
    if (BeginsWith(mode, "morvane_scd_tdma")) return false;
    // These two models answer true for any mode that does not begin with "morvane_scd_tdma"; model
    // 101 needs one of the two prefixes below.
    if (ModelIn({134, 135})) return true;
    if (ModelIn({101}))
        return BeginsWith(mode, "morvane_scd_scpc") ||
               BeginsWith(mode, "morvane_scd_adaptive_tdma");
    return false;
}

bool HwCapability::IsTransecCapable() const {
    const char* mode = UpstreamProductMode();
    // A missing mode does not rule the capability out; the model list alone decides then.
    if (mode && (BeginsWith(mode, "morvane_scd_scpc") || BeginsWith(mode, "morvane_mcd_scpc") ||
                 BeginsWith(mode, "morvane_scpc")))
        return false;
    return ModelIn({101, 104, 105, 132, 135});
}

bool HwCapability::IsTxKeyLineCapable() const { return ModelIn({132, 146, 147, 156, 157, 160}); }

bool HwCapability::IsKestromModel() const { return ModelIn({129}); }

int32_t HwCapability::GetFPGA1Type() const {
    // On other models the file is ignored and the type is -1.
    if (!ModelIn({146, 156, 160})) return -1;
    // Searches anywhere in the text, so a longer part name or a trailing newline does not matter.
    if (std::strstr(m_fpga1_type, "GX75")) return 0;
    if (std::strstr(m_fpga1_type, "GX110")) return 1;
    return -1;
}

uint32_t HwCapability::UpstreamMode() const {
    MdmCtrl* modem = MdmCtrl::Factory();
    // A running board's own mode takes precedence over the option.
    if (modem && modem->Board()) return modem->Board()->GetUpstreamMode();
    const char* mode = UpstreamProductMode();
    // An exact comparison, unlike the prefix tests above: "morvane_scpc" gives 1, while a longer
    // name or no mode at all gives 2.
    return mode && std::strcmp(mode, "morvane_scpc") == 0 ? 1 : 2;
}

const char* HwCapability::GetFPGAPrefixString() const {
    const int32_t type = GetFPGA1Type();
    // Leaves before the mode is asked for, so boards without a known type do not touch the modem
    // controller.
    if (type == -1) return "Not_Applicable";
    const uint32_t mode = UpstreamMode();
    if (type == 0) {
        if (mode == 2) return "Fpga_Zr7_Main_4C75_94";
        if (mode == 1) return "Not Applicable";
        return "";
    }
    if (mode == 2) return "Fpga_Zr7_Main_4C110_05";
    if (mode == 1) return "Fpga_Zr7_Main_4C110_01";
    // Reached when the board reports a mode other than 1 or 2. The results are string literals, so
    // callers may keep the pointer and must not free it.
    return "";
}

bool HwCapability::IsFiftyMhzCapable() const {
    // Here the newer models consult the file, and a missing file means not capable; models outside
    // the list are capable.
    return ModelIn({146, 147, 156, 157, 160}) ? m_fifty_mhz_capable != 0 : true;
}

}  // namespace Morvane
