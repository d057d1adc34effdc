/*
 * Runs receive controllers on a simulated board: RxBoard replaces the board queries and the device
 * creators, then starts the board controller over them. Events sent to the other devices end in
 * NeighbourDevice, which logs them and fills replies from one static Neighbours record that the
 * test sets beforehand and inspects afterwards. The trace lines are static too, so boards and
 * recorders that overlap in time would mix their results. Build the RxBoard before setting any
 * answers, because its constructor resets the record.
 */
#pragma once

// What the receive tests share: a board whose every other device records the
// events it gets and answers from values the test sets, a trace recorder, and
// a DVB-S2 family that notes each family call. Only *_test.cpp, *_bench.cpp
// and *_fuzz.cpp files include it.

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/trace.h"
#include "foundation/options/options.h"
#include "rx/dvbs2/dvbs2_rx_ctrl.h"
#include "rx/rx_device.h"

namespace Morvane::Testing {

// The argument is not kept, so two events are equal when code and receiving device match, whatever
// they carried.
struct SentEvent {
    uint32_t m_code;
    uint32_t m_to;
    bool operator==(const SentEvent&) const = default;
};

// The answers of the neighbours, and what they were sent.
struct Neighbours {
    std::vector<SentEvent> m_log;
    // One answer for each index from 0 to 27; m_threshold_asks counts the questions, including
    // those with an index beyond the table.
    int32_t m_thresholds[28] = {};
    uint32_t m_threshold_asks = 0;
    uint8_t m_pointing = 0;
    // Starts at 1, as m_tuner_result does, so a test that wants a lost frame lock or a zero tuner
    // result has to ask for it.
    uint8_t m_pl_lock = 1;
    uint32_t m_raw_snr = 0;
    int32_t m_snr_tenths = 0;
    uint32_t m_crc_errors = 0;
    uint8_t m_tuner_result = 1;
    double m_pgm_offset = 0;
    uint16_t m_ref_dac = 0;
    std::string m_fpga_prefix;
    uint32_t m_modcod_map = 0;
    uint32_t m_service_level = 0;
    uint32_t m_service_resets = 0;
    Options* m_dfoe_options = nullptr;
    // Records of interest, as the sender filled them.
    EventArgs::DemodInit m_init;
    EventArgs::TuneRequest m_tune;
    uint32_t m_conf_bitmap = 0;
    uint8_t m_new_state = 0;
    uint8_t m_is_dvbs2 = 0;

    // Drops the log only; the answers, counters and copied records stay as they are.
    void Clear() { m_log.clear(); }
    // Hands over the log and leaves it empty, so the next call returns just the events sent in
    // between.
    std::vector<SentEvent> Take() {
        std::vector<SentEvent> log;
        log.swap(m_log);
        return log;
    }
    // Counts over all receiving devices and leaves the log in place.
    size_t Count(uint32_t code) const {
        size_t count = 0;
        for (const SentEvent& sent : m_log) count += sent.m_code == code;
        return count;
    }
};

// A static inside an inline function is one object for the whole program, so every source file
// that includes this header sees the same record.
inline Neighbours& TheNeighbours() {
    static Neighbours neighbours;
    return neighbours;
}

class NeighbourDevice : public QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    // The event is logged before the switch, so codes without a case are recorded as well. The
    // answer is true for every code, which means a sender never sees a neighbour refuse. Each case
    // casts the argument to the record type of its code without a null check.
    bool HandleEvent(uint32_t event, void* argument) override {
        Neighbours& n = TheNeighbours();
        n.m_log.push_back({event, m_id});
        switch (event) {
            case E_Event_GetOprSnr: {
                auto* record = static_cast<EventArgs::OperatingSnr*>(argument);
                ++n.m_threshold_asks;
                // Index 27 reads the last threshold and 28 or more gives 65535. The cast keeps the
                // bits of a negative threshold: -10 leaves as 4294967286.
                record->m_snr = record->m_index < 28
                                    ? static_cast<uint32_t>(n.m_thresholds[record->m_index])
                                    : 65535;
                break;
            }
            case E_Event_GetPointing:
                static_cast<EventArgs::PaddedByte*>(argument)->m_value = n.m_pointing;
                break;
            case E_Event_SetPointing:
                // Stored in the field that E_Event_GetPointing answers from, so a pointing state
                // set by the controller is read back by its next question.
                n.m_pointing = static_cast<EventArgs::Byte*>(argument)->m_value;
                break;
            case E_Event_GetPLFrameLock:
                static_cast<EventArgs::PaddedByte*>(argument)->m_value = n.m_pl_lock;
                break;
            case E_Event_FESTV0900CarrierGetSNR: {
                auto* record = static_cast<EventArgs::CarrierSnr*>(argument);
                record->m_raw = n.m_raw_snr;
                record->m_snr_tenths = n.m_snr_tenths;
                break;
            }
            case E_Event_FESTV0900GetBBFrameCRCErrors:
                static_cast<EventArgs::Word*>(argument)->m_value = n.m_crc_errors;
                break;
            case E_Event_ProgramTuner:
                // The whole request is copied before the result is written into it, so m_tune
                // shows what the sender filled in.
                n.m_tune = *static_cast<EventArgs::TuneRequest*>(argument);
                static_cast<EventArgs::TuneRequest*>(argument)->m_result = n.m_tuner_result;
                break;
            case E_Event_GetPgmOffset:
                static_cast<EventArgs::PgmOffset*>(argument)->m_offset = n.m_pgm_offset;
                break;
            case E_Event_FESTV0900Init:
                n.m_init = *static_cast<EventArgs::DemodInit*>(argument);
                break;
            case E_Event_SetConfModcodBitMap:
                // Only the bitmap sent to one of the two Hestral devices is kept; the same event
                // to another device appears in the log alone.
                if (m_id == DEV_RX1_HESTRAL || m_id == DEV_RX2_HESTRAL)
                    n.m_conf_bitmap = static_cast<EventArgs::Word*>(argument)->m_value;
                break;
            case E_Event_NewState:
                n.m_new_state = static_cast<EventArgs::Byte*>(argument)->m_value;
                break;
            case E_Event_IsDvbs2:
                // In spite of its name this event brings a value in: the record is read and
                // nothing is written back.
                n.m_is_dvbs2 = static_cast<EventArgs::PaddedByte*>(argument)->m_value;
                break;
            case E_Event_GetRefClockDAC:
                static_cast<EventArgs::Dac16*>(argument)->m_value = n.m_ref_dac;
                break;
            case E_Event_GetFPGAPrefixString: {
                auto* record = static_cast<EventArgs::FpgaPrefix*>(argument);
                // A shorter prefix is padded with zeros and a longer one is cut; the last byte of
                // the field is left as the sender had it.
                std::strncpy(record->m_text, n.m_fpga_prefix.c_str(), sizeof record->m_text - 1);
                break;
            }
            case E_Event_GetModCodMap:
                static_cast<EventArgs::Word*>(argument)->m_value = n.m_modcod_map;
                break;
            case E_Event_ServiceReset:
                // The counter covers every reset, while m_service_level holds the level of the
                // latest one.
                ++n.m_service_resets;
                n.m_service_level = static_cast<EventArgs::ServiceReset*>(argument)->m_level;
                break;
            default:
                break;
        }
        return true;
    }
};

inline Device* CreateNeighbour(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new NeighbourDevice(owner, id, family);
}

// Levelled trace lines as "<level>:<text>" while it lives.
class TraceRecorder {
  public:
    // Lines from an earlier recorder are dropped here and not in the destructor, so they can still
    // be read after the recorder has gone. The hooks in place are saved before they are replaced.
    TraceRecorder() {
        Lines().clear();
        GetTraceHooks(&m_plain, &m_levelled);
        SetTraceHooks(&Plain, &Levelled);
    }
    // Puts back the hooks found at construction, so nested recorders have to end in reverse order.
    ~TraceRecorder() { SetTraceHooks(m_plain, m_levelled); }
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    // Static because the trace hooks are plain functions that receive no object to write to.
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    // Whether a line of that level and text was traced.
    static bool Has(int level, const std::string& text) {
        // The whole line must match: Has(3, "Lock") finds "3:Lock" but not "3:Lock lost".
        std::string line = std::to_string(level) + ":" + text;
        for (const std::string& seen : Lines())
            if (seen == line) return true;
        return false;
    }
    // Looser than Has: it finds the text anywhere in a line, at every level, and counts a line
    // once however often the text occurs in it.
    static size_t Count(const std::string& text) {
        size_t count = 0;
        for (const std::string& seen : Lines()) count += seen.find(text) != std::string::npos;
        return count;
    }

  private:
    // Text beyond 2047 characters is cut off.
    static std::string Format(const char* fmt, va_list args) {
        char text[2048];
        vsnprintf(text, sizeof text, fmt, args);
        return text;
    }
    // Lines without a level get "-" in its place, which no number passed to Has can match; Count
    // still finds them.
    static int Plain(const char* fmt, va_list args) {
        Lines().push_back("-:" + Format(fmt, args));
        return 0;
    }
    static int Levelled(int level, const char* fmt, va_list args) {
        Lines().push_back(std::to_string(level) + ":" + Format(fmt, args));
        return 0;
    }

    PrintfHook m_plain = nullptr;
    LevelPrintfHook m_levelled = nullptr;
};

// Starts with the receiver disabled and the frame in sync, so a test of an enabled receiver has to
// set m_enabled itself.
class TestRxConfig : public RxConfig {
  public:
    using RxConfig::RxConfig;
    bool IsRxEnabled() override { return m_enabled; }
    bool IsPlFrameInSync() override { return m_in_sync; }
    uint32_t GetNcrRefClkDac() override { return 1; }
    void OnDemodKick() override { ++m_kicks; }

    bool m_enabled = false;
    bool m_in_sync = true;
    uint32_t m_kicks = 0;
};

// A family that notes its calls in order and lets the test set its answers.
class TestRxCtrl : public Dvbs2RxCtrl {
  public:
    TestRxCtrl(BoardCtrl* owner, uint32_t id) : Dvbs2RxCtrl(owner, id) {}

    void GetNcrLockStatus(void* reply) override {
        static_cast<EventArgs::PaddedByte*>(reply)->m_value = m_ncr_locked;
    }
    int32_t GetCarrierOffset() override { return m_carrier_offset; }
    void InitReceiver() override { Note("InitReceiver"); }
    // The value becomes part of the note, so a test compares with a string such as "SetPwmVoltage
    // 5".
    void SetPwmVoltage(uint32_t value) override { Note("SetPwmVoltage " + std::to_string(value)); }
    void TuneToRxFrequency() override { Note("TuneToRxFrequency"); }
    // m_stopped is inherited, so the base class sees the demodulator stop and start as the notes
    // record it.
    void StopDemod() override {
        m_stopped = true;
        Note("StopDemod");
    }
    void StartDemod() override {
        m_stopped = false;
        Note("StartDemod");
    }
    // Updates the inherited rate as well as the notes, so base code that reads it back gets the
    // new value.
    void SetSymbolRate(uint32_t symbols) override {
        m_symbol_rate = symbols;
        Note("SetSymbolRate " + std::to_string(symbols));
    }
    float GetRxPower() override { return m_power; }
    void OnGetSnr(void* reply) override { static_cast<EventArgs::FloatReply*>(reply)->m_value = 0; }
    void OnGetDigiRcvrLvl(void*) override {}
    void OnGetRawAgcGain(void*) override {}
    void OnGetRawSnr(void*) override {}
    void OnGetRawSnr2(void*) override {}
    void OnGetDmdLckStatus(void* reply) override {
        static_cast<EventArgs::PaddedByte*>(reply)->m_value = m_demod_locked;
    }
    void CheckAcqStatus() override { Note("CheckAcqStatus"); }
    void CheckTSFifoStatus() override { Note("CheckTSFifoStatus"); }
    uint32_t GetGroundDelay() override { return m_ground_delay; }
    void RegisterFamilyCommands() override { RegisterFlmCommand(); }
    void ReloadFamily(Options*) override { Note("ReloadFamily"); }
    // Separate from the field of the same name in Neighbours, which answers the frame lock event;
    // setting one does not change the other.
    bool GetPlFrameLock() override { return m_pl_lock; }
    // Recorded in m_maps and not among the notes, so TakeCalls does not show it.
    void SetModCodMap(uint32_t bitmap) override {
        m_active_modcods = bitmap;
        m_maps.push_back(bitmap);
    }
    void RestartSearch() override { Note("RestartSearch"); }
    bool GetDemodStatus() override { return m_demod_locked; }
    bool RunTunerActivity() override {
        Note("TunerActivity");
        return true;
    }
    bool RunDemodActivity() override {
        Note("DemodActivity");
        return true;
    }

    void Note(const std::string& call) { m_calls.push_back(call); }
    // Returns the notes in call order and starts an empty list, so each call covers one step of a
    // test.
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> calls;
        calls.swap(m_calls);
        return calls;
    }
    void SetNcoPlacement(bool centred, uint32_t guard) {
        m_nco_centred = centred;
        m_lower_guard_band = guard;
    }

    std::vector<std::string> m_calls;
    std::vector<uint32_t> m_maps;
    uint8_t m_ncr_locked = 0;
    // Read by both OnGetDmdLckStatus and GetDemodStatus, so the event reply and the direct call
    // agree.
    uint8_t m_demod_locked = 1;
    int32_t m_carrier_offset = 0;
    float m_power = -45.5f;
    bool m_pl_lock = true;
};

inline Dvbs2RxCtrl* CreateTestRxCtrl(BoardCtrl* owner, uint32_t id) {
    return new TestRxCtrl(owner, id);
}
inline RxConfig* CreateTestRxConfig(uint32_t id) { return new TestRxConfig(id); }

// A board of family 6 with both receive paths (or only the first), the test
// family in the receive controllers' slot and neighbours everywhere else.
class RxBoard {
  public:
    explicit RxBoard(int family = 6, bool two_paths = true)
        : m_family(family),
          m_queries(family, family == 6   ? 160
                            : family == 4 ? 133
                                          : 104) {
        // Clears what an earlier board left in the static record, both answers and log.
        TheNeighbours() = Neighbours();
        m_queries.m_demod2 = two_paths;
        SetBoardQueries(&m_queries);
        // Every slot gets a neighbour first; the receive paths are replaced below, so this loop
        // has to run before them.
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &CreateNeighbour);
        // Takes out the neighbour that the loop put here, as a device under this id would pose as
        // a second receive path.
        if (!two_paths) BoardCtrl::SetDeviceCreator(DEV_RX2_RXCTRL, nullptr);
        // CreateRxDevice checks the slot when the board makes its devices and falls back to a
        // placeholder if it is empty, so the slot is filled before Start. Only families 1, 4 and 6
        // have one.
        RxDevice::SetFamilySlot(family, &CreateTestRxCtrl, &CreateTestRxConfig);
        BoardCtrl::SetDeviceCreator(DEV_RX1_RXCTRL, &CreateRxDevice);
        if (two_paths) BoardCtrl::SetDeviceCreator(DEV_RX2_RXCTRL, &CreateRxDevice);
    }
    // The board is released first, while the queries, options and creators it was started with
    // still exist. Clearing the queries pointer last matters because m_queries is a member and
    // dies with this object.
    ~RxBoard() {
        if (m_board) m_board->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        RxDevice::SetFamilySlot(m_family, nullptr, nullptr);
        SetBoardQueries(nullptr);
    }
    RxBoard(const RxBoard&) = delete;
    RxBoard& operator=(const RxBoard&) = delete;

    // Creates every device; the reload is the test's (Load).
    bool Start() {
        m_board = BoardCtrl::GetInstance(nullptr);
        return m_board->Init(&m_options);
    }
    // Null before Start and for an id without a device. The cast is right only for the receive
    // controller ids, whose controllers come from CreateTestRxCtrl.
    TestRxCtrl* Ctrl(uint32_t id) const {
        Device* device = m_board ? m_board->GetDevice(id) : nullptr;
        return device ? static_cast<TestRxCtrl*>(device->Control()) : nullptr;
    }
    // Here the device itself is cast too, so an id that belongs to a neighbour must not be passed.
    TestRxConfig* Config(uint32_t id) const {
        Device* device = m_board ? m_board->GetDevice(id) : nullptr;
        return device ? static_cast<TestRxConfig*>(static_cast<RxDevice*>(device)->Config())
                      : nullptr;
    }
    // Needs Start to have run, as m_board is used unchecked. The event goes out under
    // DEV_COMMON_EXT, so the receiver sees a sender that is not a receive path.
    bool Send(uint32_t code, uint32_t to, void* argument) {
        return m_board->SendEvent(code, DEV_COMMON_EXT, to, argument);
    }

    int m_family;
    FixedBoardQueries m_queries;
    Options m_options;
    BoardCtrl* m_board = nullptr;
};

}  // namespace Morvane::Testing
