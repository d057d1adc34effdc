/*
 * Measures supply voltages, currents, temperature and RF levels through register fields, and
 * answers events and the "diag" console command with them. DiagDevice owns the control object and
 * its register table and passes the life-cycle calls on. Once sampling starts, OnTimer steps
 * through the channels and stores raw counts, which the voltage, current and temperature getters
 * merely scale. The transmit level readings instead stop that sampler, use the chip directly and
 * then put its address back. GetRxPower takes a separate detector code and corrects it from tables
 * computed at compile time.
 */
#include "board/diag_ctrl.h"

#include <strings.h>

#include <array>
#include <cctype>
#include <new>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"
#include "foundation/core/trace.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"

namespace Morvane {

namespace {

// The position in this array is the field number that Read and Write take, so moving an entry
// changes which file a number reaches. The paths are relative to the directory of the table.
ProcEntry g_fields[KelvraDiagConfig::kFieldCount] = {
    ProcEntry("common-control/diag-adc-en"),    ProcEntry("diag-adc-ctrl1/write"),
    ProcEntry("diag-adc-ctrl1/ctrl1-lsb"),      ProcEntry("diag-adc-conv/adc-data-valid"),
    ProcEntry("diag-adc-conv/adt7411-rd-data"), ProcEntry("diag-adc-ctrl1/address"),
};

// WaitValid gives up after 5 x 5 = 25 ms, and a detector reading calls it twice, so a silent chip
// holds the caller for 50 ms.
constexpr uint32_t kValidTries = 5;
constexpr uint32_t kValidWaitMs = 5;
// With three registers, ten tries and two waits per try, a chip that never answers makes Init
// block for 3 x 10 x 2 x 10 = 600 ms.
constexpr uint32_t kSetupTries = 10;
constexpr uint32_t kSetupWaitMs = 10;
constexpr uint32_t kSettleMs = 3;

// Converter scales, volts or amperes per step.
constexpr double kConsoleScale = 0.005414;
constexpr double k24VScale = 0.0265;
constexpr double k14VScale = 0.01548;
constexpr double k7VScale = 0.00768;
constexpr double k5VScale = 0.005498;
constexpr double kTxIflScale = 0.02647;
constexpr double kRxIflScale = 0.02205;
constexpr double kTxCurrentScale = 0.004394;
constexpr double k6VScale = 0.02197;

// One row of a receive power correction table: y = base + slope x (c mod 256)
// in units of 2^-20 dB.
struct Row {
    // The first code of the row; Correction looks at it only in the last row, as the upper limit
    // of the table.
    int32_t m_code;
    int32_t m_base;
    int32_t m_slope;
};
struct Anchor {
    uint32_t m_index;
    Row m_row;
};

// The rows between two known rows lie on the straight line between them, each
// slope reaching the next row's base, so the correction has no jump there.
template <size_t N, size_t A>
constexpr std::array<Row, N> BuildTable(const Anchor (&anchors)[A]) {
    // Each pair of neighbouring anchors is one span. Bases are filled before slopes, because a
    // slope needs the base of the following row. Anchors with adjacent indexes, such as 0 and 1,
    // have no rows between them and keep their given slopes.
    std::array<Row, N> rows{};
    for (size_t a = 0; a + 1 < A; ++a) {
        const Anchor& from = anchors[a];
        const Anchor& to = anchors[a + 1];
        rows[from.m_index] = from.m_row;
        const uint32_t span = to.m_index - from.m_index;
        for (uint32_t i = from.m_index + 1; i < to.m_index; ++i) {
            // 64 bits are needed: in table A the product below reaches 33013667 x 126, about
            // 4.16e9. Row 2 gets 26963 + 33013667 x 1 / 127 = 286913.
            int64_t step = static_cast<int64_t>(to.m_row.m_base) - from.m_row.m_base;
            rows[i].m_code = static_cast<int32_t>(i * 256);
            rows[i].m_base =
                static_cast<int32_t>(from.m_row.m_base + step * (i - from.m_index) / span);
        }
        for (uint32_t i = from.m_index + 1; i < to.m_index; ++i) {
            // The row at to.m_index is still zero at this point, being stored by the next turn of
            // the outer loop or after it, so its base comes from the anchor.
            int32_t next = i + 1 == to.m_index ? to.m_row.m_base : rows[i + 1].m_base;
            rows[i].m_slope = (next - rows[i].m_base) / 256;
        }
    }
    // The last anchor never opens a span, so the loop has not stored it.
    rows[anchors[A - 1].m_index] = anchors[A - 1].m_row;
    return rows;
}

constexpr Anchor kTableAAnchors[] = {
    {0, {0, 0, 105}},
    {1, {256, 26963, 105}},
    {128, {32768, 33040630, 225}},
    {129, {33024, 33098302, 225}},
    {130, {33280, 33155974, 996}},
};
constexpr Anchor kTableBAnchors[] = {
    {0, {0, 0, 20}},
    {1, {256, 5242, 20}},
    {137, {35072, 37738248, 204}},
    {138, {35328, 37790680, 122}},
    {139, {35840, 37853592, 122}},
};
// The size is the last anchor's index plus one. As the tables are constant expressions, an anchor
// beyond the size stops the build.
constexpr auto kTableA = BuildTable<131>(kTableAAnchors);
constexpr auto kTableB = BuildTable<140>(kTableBAnchors);

// Example with table A: code 300 lies 44 into row 1, so the result is 26963 + 105 x 44 = 31583, or
// about 0.03 dB after division by 2^20.
template <size_t N>
int64_t Correction(const std::array<Row, N>& table, uint32_t code) {
    const Row& last = table[N - 1];
    uint32_t row = code / 256;
    // The last code of the wider table is 140 x 256: a row past the table
    // takes the last row's base like a code above it.
    if (code > static_cast<uint32_t>(last.m_code) || row >= N) return last.m_base;
    return static_cast<int64_t>(table[row].m_base) +
           static_cast<int64_t>(table[row].m_slope) * (code % 256);
}

// The cast checks nothing: the event code alone settles the record type, so a handler must name
// the same type as the sender.
template <typename T>
T* As(void* argument) {
    return static_cast<T*>(argument);
}

// Case is ignored, and a null word matches no name, which is how a command without a word ends up
// at the help text.
bool Is(const char* word, const char* name) { return word && strcasecmp(word, name) == 0; }

const char* const kHelpLines[] = {
    "rxpower:\tRx RF Composite Power", "txvoltage:\tTx IFL DC Voltage",
    "rxvoltage:\tRx IFL DC Voltage",   "txcurrent:\tTx IFL DC Current",
    "tx10M:\t\tTx 10M output",         "7DCVoltage:\t7DC Voltage",
    "14DCVoltage:\t14DC Voltage",      "6DCVoltage:\t6DC Voltage",
    "temperature:\tBoard Temperature", "txpower:\tTx RF Composite Power",
};
const char* const kKelvraHelpLines[] = {
    "consolevoltage:\tConsole Voltage",
    "5DCVoltage:\t5 DC Voltage",
    "24DCVoltage:\t24 DC Voltage",
};

// The context is the device that RegisterCommands passed. The downcast holds because
// DiagDevice::Create stores nothing but a DiagCtrl subclass as the control.
int DiagCommand(void* context, Console::Session* session, int argc, const char* const argv[]) {
    if (argc < 0 || !context || !session) return 0;
    auto* control = static_cast<DiagCtrl*>(static_cast<Device*>(context)->Control());
    if (control) control->HandleCommand(session, argc, argv);
    return 0;
}

}  // namespace

KelvraDiagConfig::KelvraDiagConfig() { SetProcDir("/proc/fpga/pci/brd-ctrl/"); }

bool KelvraDiagConfig::Read(uint32_t field, uint32_t& out) const {
    return field < kFieldCount && g_fields[field].Get(GetProcDir(), out);
}

bool KelvraDiagConfig::Write(uint32_t field, uint32_t value) {
    return field < kFieldCount && g_fields[field].Set(GetProcDir(), value);
}

// A failed read gives 0, just like a field that holds 0; use Read where the two must be told
// apart.
uint32_t KelvraDiagConfig::ReadField(uint32_t field) const {
    uint32_t value = 0;
    return Read(field, value) ? value : 0;
}

DiagCtrl::DiagCtrl(BoardCtrl* owner, uint32_t id)
    : Interface(owner, id), Timer::Periodic("DIAG_CTRL") {}

DiagCtrl::~DiagCtrl() {
    // The timer is stopped first, so that it cannot call into the object while its members are
    // being destroyed.
    Deactivate();
    m_events.clear();
}

// Channels 1 to 8 have their high bits in registers 0x08 to 0x0F; channel 9, the temperature, has
// them in 0x07.
uint32_t DiagCtrl::HighRegister(int32_t channel) {
    return channel == 9 ? 0x07 : 0x07 + static_cast<uint32_t>(channel);
}

// Four channels share one low register, two bits each: 1 to 4 in 0x04 and 5 to 8 in 0x05. Channel
// 9 has 0x03 for its own.
uint32_t DiagCtrl::LowRegister(int32_t channel) {
    return channel == 9 ? 0x03 : channel <= 4 ? 0x04 : 0x05;
}

bool DiagCtrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_SetMgr, &DiagCtrl::OnSetMgr},
        {E_Event_GetTxDCCurrent, &DiagCtrl::OnGetTxDcCurrent},
        {E_Event_GetRxPower, &DiagCtrl::OnGetRxPower},
        {E_Event_GetTemperature, &DiagCtrl::HandleGetTemperature},
    };
    // Only the object's own dispatch map is filled here. Until then HandleEvent refuses every
    // code; a repeated call writes the same entries again.
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool DiagCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

bool DiagCtrl::Reload(Options* options) {
    m_options = options;
    // Runs on every reload, so each one repeats the chip set-up with its blocking waits.
    Init();
    AddHelpLines();
    return true;
}

void DiagCtrl::AddHelpLines() {
    // The lines are added once, so that a second reload does not double the help text.
    if (!m_help.empty()) return;
    for (const char* line : kHelpLines) m_help.emplace_back(line);
}

void DiagCtrl::OnSetMgr(void* argument) {
    if (argument)
        SetManager(static_cast<Timer::Manager*>(As<EventArgs::TimerManager>(argument)->m_manager));
}

void DiagCtrl::OnGetTxDcCurrent(void* argument) {
    if (argument) As<EventArgs::Current>(argument)->m_value = GetTxIflCurrent();
}

void DiagCtrl::OnGetRxPower(void* argument) {
    if (argument) As<EventArgs::Float>(argument)->m_value = GetRxPower();
}

void DiagCtrl::HandleGetTemperature(void* argument) {
    if (argument) As<EventArgs::Float>(argument)->m_value = GetTemperature();
}

// Channels count from 1 and the array from 0; a channel outside the range reads as 0.
uint32_t DiagCtrl::Value(int32_t channel) const {
    return channel >= 1 && channel <= kChannels ? m_values[channel - 1] : 0;
}

// Example: a count of 900 on the 7 volt channel gives 900 x 0.00768 = 6.912 V.
float DiagCtrl::Scaled(int32_t channel, double scale) const {
    float value = static_cast<float>(Value(channel));
    return static_cast<float>(static_cast<double>(value) * scale);
}

float DiagCtrl::GetTemperature() {
    // The count is a ten-bit two's complement number in quarter degrees: 100 is 25.0, and 0x3F8 =
    // 1016 becomes -8, that is -2.0.
    int32_t value = static_cast<int32_t>(Value(9) & 0x3FF);
    if (value & 0x200) value -= 1024;
    return static_cast<float>(value * 0.25);
}

float DiagCtrl::Get6VVoltage() { return Scaled(8, k6VScale); }

void DiagCtrl::ResetSampler() {
    m_channel = 1;
    m_phase = true;
}

bool DiagCtrl::StartSampling() {
    if (m_channel < 1 || m_channel > kChannels) ResetSampler();
    m_chip_register = m_phase ? LowRegister(m_channel) : HighRegister(m_channel);
    // The address goes out before the timer starts, because OnTimer begins by reading the data of
    // the register selected earlier.
    if (m_config) m_config->WriteAddress(m_chip_register);
    return Start(kPeriodMs);
}

void DiagCtrl::OnTimer(uint32_t now) {
    if (now - m_last_sample > kPeriodMs - 1) {
        m_last_sample = now;
        if (m_channel < 1 || m_channel > kChannels) ResetSampler();
        // These data belong to the address written at the previous step, which m_channel and
        // m_phase still describe.
        uint32_t data = m_config ? m_config->ReadData() : 0;
        if (m_phase) {
            // Picks the channel's pair of bits in the shared register: channel 1 or 5 shifts by 0,
            // 2 or 6 by 2, 3 or 7 by 4, 4 or 8 by 6.
            uint32_t shift = m_channel == 9 ? 0 : static_cast<uint32_t>((m_channel - 1) % 4) * 2;
            m_low_bits = (data >> shift) & 3;
            m_phase = false;
        } else {
            m_last_high = static_cast<uint16_t>(data);
            // The stored value changes only here, when both parts are known, so getters never see
            // half a sample. Low bits 2 with high part 100 give 402. One channel thus takes two
            // sampling steps.
            m_values[m_channel - 1] = m_low_bits + m_last_high * 4u;
            m_channel = m_channel == kChannels ? 1 : m_channel + 1;
            m_phase = true;
        }
        m_chip_register = m_phase ? LowRegister(m_channel) : HighRegister(m_channel);
        if (m_config) m_config->WriteAddress(m_chip_register);
    }
    // Called on every tick, also when no sample was due.
    AfterSample(now);
}

bool DiagCtrl::WaitValid() {
    for (uint32_t i = 0; i < kValidTries; ++i) {
        // The wait comes before the check, so even a chip that is ready costs 5 ms.
        BoardWaitMs(kValidWaitMs);
        if (m_config && m_config->ReadValid() != 0) return true;
    }
    return false;
}

float DiagCtrl::ReadDetectorNow() {
    // Remembered so that a sampler that was stopped before the reading stays stopped after it.
    bool running = m_running;
    Deactivate();
    bool ready = true;
    uint32_t low = 0, high = 0;
    if (m_config) m_config->WriteAddress(LowRegister(kDetectorChannel));
    ready = WaitValid() && ready;
    // The shift by 2 is what OnTimer computes for channel 2 or 6. It is written out here and must
    // change together with kDetectorChannel.
    if (m_config) low = (m_config->ReadData() >> 2) & 3;
    if (m_config) m_config->WriteAddress(HighRegister(kDetectorChannel));
    // WaitValid stands on the left so that it runs even when the first wait failed; the other way
    // round, && would skip it.
    ready = WaitValid() && ready;
    if (m_config) high = m_config->ReadData();
    // Puts back the register the sampler had selected. Otherwise its next step would file detector
    // data under the channel it was working on.
    if (m_config) m_config->WriteAddress(m_chip_register);
    if (running) Start(kPeriodMs);
    // The value is returned all the same; the trace is the only sign that it may be stale.
    if (!ready) TraceLevelPrintf(0, "ADT Chip is not ready, data could be unreliable\n");
    return ConvertDetector(low + high * 4);
}

uint8_t DiagCtrl::AskByte(uint32_t event, uint32_t destination) {
    // The record lives on the stack, so the receiver has to fill it before SendEvent returns. With
    // no answer, its initial value is returned.
    EventArgs::PaddedByte reply;
    if (m_owner) m_owner->SendEvent(event, m_id, destination, &reply);
    return reply.m_value;
}

void DiagCtrl::SendByte(uint32_t event, uint32_t destination, uint8_t value) {
    EventArgs::PaddedByte record{value, {}};
    if (m_owner) m_owner->SendEvent(event, m_id, destination, &record);
}

// The transmit controllers switch the carrier on at E_Event_TxOn whatever its
// record says, so the carrier is switched off around the reading instead.
float DiagCtrl::GetTx10MLevel() {
    bool on = AskByte(E_Event_TxIsOn, DEV_TX_TXCTRL) != 0;
    if (on) SendByte(E_Event_TxOff, DEV_TX_TXCTRL, 0);
    float level = ReadDetectorNow();
    // Only a carrier found on is switched on again, so a reading never starts an idle transmitter.
    if (on) SendByte(E_Event_TxOn, DEV_TX_TXCTRL, 1);
    BoardWaitMs(kSettleMs);
    return level;
}

float DiagCtrl::GetTxPower() {
    EventArgs::IsIfl10 state;
    if (m_owner) m_owner->SendEvent(E_Event_IsIFL10, m_id, DEV_COMMON_EXT, &state);
    float power = 0;
    // Without a valid state there would be nothing to restore, so the output is left alone and 0
    // is returned. A result of 0 may therefore mean that nothing was measured.
    if (state.m_valid != 0) {
        EventArgs::TenMOn off;
        if (m_owner) m_owner->SendEvent(E_Event_10MOn, m_id, DEV_COMMON_EXT, &off);
        power = ReadDetectorNow();
        EventArgs::TenMOn restore;
        restore.m_on = state.m_tx_10mhz;
        if (m_owner) m_owner->SendEvent(E_Event_10MOn, m_id, DEV_COMMON_EXT, &restore);
    }
    BoardWaitMs(kSettleMs);
    return power;
}

float DiagCtrl::GetRxPower() {
    uint32_t code = static_cast<uint16_t>(m_config ? m_config->ReadDetectorCode() : 0);
    // Code 0 skips the subtraction and gets no correction, as row 0 of both tables starts at 0.
    // Otherwise 0x6500 becomes 256, the start of row 1, while a code below 0x6400 wraps round to a
    // large one and takes the last row's base.
    if (code != 0) code = (code - 0x6400u) & 0xFFFFu;
    float level = static_cast<float>(static_cast<uint16_t>(m_raw_detector_level));
    int64_t y = m_band_flag ? Correction(kTableB, code) : Correction(kTableA, code);
    float correction = static_cast<float>(static_cast<double>(y) / 1048576.0);
    // The flag picks the table and the straight line together; they belong in pairs. With the flag
    // clear, level 100 and code 0x6500 give -7.2 + 5.17 + 0.026, about -2.0.
    double power =
        m_band_flag ? level * -0.071 - 1.5 + correction : level * -0.072 + 5.17 + correction;
    float result = static_cast<float>(power);
    BoardQueries* queries = GetBoardQueries();
    if (queries && queries->IsKestromModel()) result += 1.0f;
    return result;
}

void DiagCtrl::HandleCommand(Console::Session* session, int argc, const char* const argv[]) {
    if (!session) return;
    const char* word = argc > 1 ? argv[1] : nullptr;
    if (Is(word, "rxpower")) {
        session->Printf("Rx RF Composite Power : %f \n", GetRxPower());
    } else if (Is(word, "txvoltage")) {
        session->Printf("Tx IFL DC Voltage : %f \n", GetTxIflVoltage());
    } else if (Is(word, "rxvoltage")) {
        session->Printf("Rx IFL DC Voltage  : %f \n", GetRxIflVoltage());
    } else if (Is(word, "txcurrent")) {
        session->Printf("Tx IFL DC Current : %f \n", GetTxIflCurrent());
    } else if (Is(word, "temperature")) {
        session->Printf("Board Temperature : %f \n", GetTemperature());
    } else if (Is(word, "txpower")) {
        session->Printf("Tx RF Composite Power : %f\n", GetTxPower());
    } else if (Is(word, "tx10M")) {
        session->Printf("Tx TX IFL 10M output : %f\n", GetTx10MLevel());
    } else if (Is(word, "7DCVoltage")) {
        // Read once, so that both printed numbers come from the same sample; dividing by the scale
        // recovers the raw count.
        float volts = Get7VVoltage();
        session->Printf("7 volt DC Voltage : %f\n Raw 7 volt DC Voltage : %f \n", volts,
                        volts / k7VScale);
    } else if (Is(word, "14DCVoltage")) {
        float volts = Get14VVoltage();
        session->Printf("14 volt DC Voltage : %f\n Raw 14 volt DC Voltage : %f \n", volts,
                        volts / k14VScale);
    } else if (Is(word, "6DCVoltage")) {
        float volts = Get6VVoltage();
        session->Printf("6 volt DC Voltage : %f \n Raw 6 volt DC Voltage : %f\n", volts,
                        volts / k6VScale);
    } else {
        PrintHelp(session);
    }
}

void DiagCtrl::PrintHelp(Console::Session* session) {
    if (!session) return;
    for (const std::string& line : m_help) session->Printf("%s\n", line.c_str());
}

void KelvraDiagCtrl::HandleCommand(Console::Session* session, int argc, const char* const argv[]) {
    if (!session) return;
    const char* word = argc > 1 ? argv[1] : nullptr;
    if (Is(word, "5DCVoltage")) {
        float volts = Get5VVoltage();
        session->Printf("5 volt DC Voltage : %f \n Raw 5 volt DC Voltage : %f\n", volts,
                        volts / k5VScale);
    } else if (Is(word, "24DCVoltage")) {
        float volts = Get24VVoltage();
        session->Printf("24 volt DC Voltage : %f \n Raw 24 volt DC Voltage : %f\n", volts,
                        volts / k24VScale);
    } else if (Is(word, "consolevoltage")) {
        session->Printf("Console Voltage : %f \n", GetConsoleVoltage());
    } else {
        // Words not matched above fall through to the base class, which also prints the help for
        // unknown ones.
        DiagCtrl::HandleCommand(session, argc, argv);
    }
}

void KelvraDiagCtrl::PrintHelp(Console::Session* session) {
    if (!session) return;
    for (const std::string& line : m_kelvra_help) session->Printf("%s\n", line.c_str());
    DiagCtrl::PrintHelp(session);
}

// Failures are not reported: a chip that never reads back keeps its power-on
// set-up, and the sampler still reads whatever it converts.
void KelvraDiagCtrl::Init() {
    // Pairs of register and value, written in this order; each must read back before the next is
    // tried, or use up its ten tries.
    static const uint32_t kSetup[][2] = {{0x18, 0x29}, {0x19, 0x20}, {0x1A, 0x08}};
    if (m_config) {
        m_config->WriteEnable(1);
        for (const auto& [reg, value] : kSetup) {
            for (uint32_t attempt = 0; attempt < kSetupTries; ++attempt) {
                m_config->WriteStrobe(1);
                // Register in the high byte, value in the low byte: 0x18 and 0x29 make 0x1829. The
                // second command carries the register alone, with the strobe at 0, to read the
                // value back.
                m_config->WriteCommand(reg * 256 + value);
                BoardWaitMs(kSetupWaitMs);
                m_config->WriteStrobe(0);
                m_config->WriteCommand(reg * 256);
                BoardWaitMs(kSetupWaitMs);
                if (m_config->ReadValid() != 0 && m_config->ReadData() == value) break;
            }
        }
        m_config->WriteStrobe(0);
    }
    if (m_kelvra_help.empty())
        for (const char* line : kKelvraHelpLines) m_kelvra_help.emplace_back(line);
}

// These getters scale the last stored sample and touch no hardware, so they return at once, but
// with a value as old as the sampler's last visit to that channel.
float KelvraDiagCtrl::GetTxIflVoltage() { return Scaled(6, kTxIflScale); }
float KelvraDiagCtrl::GetRxIflVoltage() { return Scaled(7, kRxIflScale); }
float KelvraDiagCtrl::GetTxIflCurrent() { return Scaled(8, kTxCurrentScale); }
float KelvraDiagCtrl::Get7VVoltage() { return Scaled(4, k7VScale); }
float KelvraDiagCtrl::Get14VVoltage() { return Scaled(3, k14VScale); }
float KelvraDiagCtrl::Get5VVoltage() { return Scaled(5, k5VScale); }
float KelvraDiagCtrl::Get24VVoltage() { return Scaled(2, k24VScale); }
float KelvraDiagCtrl::GetConsoleVoltage() { return Scaled(1, kConsoleScale); }

float KelvraDiagCtrl::ConvertDetector(uint32_t value) {
    // The level falls as the count rises: 0 gives 3.396 and 100 gives 3.396 - 7.1 = -3.704.
    return static_cast<float>(3.396 - 0.071 * value);
}

DiagDevice::~DiagDevice() {
    // The command goes first because its handler reaches the control through this device. The
    // control goes before the register table, which it uses through a plain pointer.
    ConsoleRemoveCommands(this);
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

bool DiagDevice::Create(Options* options) {
    m_options = options;
    // A repeated call keeps the existing control and only replaces the options. The family plays
    // no part in the choice of class.
    if (!m_control) {
        auto* control = new (std::nothrow) KelvraDiagCtrl(m_owner, m_id);
        if (control && !m_config) m_config = new (std::nothrow) KelvraDiagConfig;
        if (control) control->SetConfig(m_config);
        m_control = control;
    }
    return m_control && m_config;
}

bool DiagDevice::Configure() {
    // Needs Create to have run with options, since Reload passes them straight to the control.
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

bool DiagDevice::RegisterCommands() {
    if (!m_control) return false;
    static_cast<DiagCtrl*>(m_control)->ResetSampler();
    // The console keeps this pointer as context until the destructor removes the command.
    ConsoleRegisterCommand(4, &DiagCommand, this, "diag", "Diagnostic commands", false);
    return true;
}

bool DiagDevice::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool DiagDevice::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool DiagDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

bool DiagDevice::ActivateTimer() {
    if (m_control) static_cast<DiagCtrl*>(m_control)->StartSampling();
    return true;
}

Device* CreateDiagDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    // Gives null when memory runs out; the control and register table are made later, in Create.
    return new (std::nothrow) DiagDevice(owner, id, family);
}

}  // namespace Morvane
