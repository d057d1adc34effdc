// The software FLL and the local frequency offset under whatever the
// hardware, the hub and an operator may hand them: every register read of
// the loop (lock bits, skip-hold statuses and counts, DAC values), the
// demodulator timeout, the calibration DAC, clock errors, limits and
// carrier frequencies, the options and the console words. No input may
// crash either or convert a number out of its range; the loop's state stays
// one of its six, and an offset never moves by more than a limit.
//
// Input: byte 0 chooses the family (bit 0: Yltra or Kelvra), a point-to-point
// modem (bit 1) and the forced loop (bit 2); then records of five bytes, an
// operation and a big-endian word (see Step).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_wait.h"
#include "board/device.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/field_port.h"
#include "board/mdm_ctrl.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "tx/scpcfll/scpc_rtn_lfo.h"
#include "tx/scpcfll/software_scpc_fll.h"

namespace {

class Queries : public Morvane::BoardQueries {
  public:
    int GetBoardFamily() const override { return m_family; }
    int GetModelNumber() const override { return m_family == 1 ? 104 : 133; }
    uint32_t GetSerialNumber() const override { return 1; }
    const char* GetAssemblyPartNumber() const override { return ""; }
    int GetSubFunctionalId() const override { return 0; }
    bool IsDemod2Active() const override { return false; }
    int m_family = 1;
};

// Every read takes the next value the input gave, 0 when none is left.
class InputPort : public Morvane::FieldPort {
  public:
    bool Read(const char*, int, uint32_t& out) override {
        out = 0;
        if (!m_reads.empty()) {
            out = m_reads.front();
            m_reads.pop_front();
        }
        return true;
    }
    bool Write(const char*, uint32_t) override { return true; }
    std::deque<uint32_t> m_reads;
};

struct Answers {
    uint16_t m_cal_dac = 0;
    uint32_t m_timeout = 0;
    uint8_t m_rx_only = 0;
    uint32_t m_tx_freq = 0;
} g_answers;

// The facade, the receive and the transmit controller, as far as the two
// ask them.
class Peer : public Morvane::Device {
  public:
    using Device::Device;
    bool Create(Options*) override { return true; }
    bool Configure() override { return true; }
    bool RegisterCommands() override { return true; }
    bool RegisterEvents() override { return true; }
    bool SubscribeEvents() override { return true; }
    bool HandleEvent(uint32_t event, void* argument) override {
        namespace Args = Morvane::EventArgs;
        if (event == E_Event_GetRefClockDAC)
            static_cast<Args::Dac16*>(argument)->m_value = g_answers.m_cal_dac;
        if (event == E_Event_GetDemodTimeout)
            static_cast<Args::Word*>(argument)->m_value = g_answers.m_timeout;
        if (event == E_Event_GetRxOnlyMode)
            static_cast<Args::Byte*>(argument)->m_value = g_answers.m_rx_only;
        if (event == E_Event_GetTxFreq)
            static_cast<Args::Word*>(argument)->m_value = g_answers.m_tx_freq;
        return true;
    }
};

Morvane::Device* MakePeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Peer(owner, id, family);
}

uint32_t WordAt(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One board for the run, with the three peers; each input gets loops of
// its own on it.
class Board {
  public:
    Board() {
        // The loop's settling waits would only slow the run.
        Morvane::SetBoardWait([](uint32_t) {});
        Morvane::SetBoardQueries(&m_queries);
        Morvane::SetFieldPort(&m_port);
        for (uint32_t id : {DEV_COMMON_EXT, DEV_RX1_RXCTRL, DEV_TX_TXCTRL})
            BoardCtrl::SetDeviceCreator(id, &MakePeer);
        m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
        m_mdm = Morvane::CreateKelvraMdmCtrl(&m_options);
        if (!m_mdm || !m_mdm->Init()) abort();
    }
    void SetModemType(const char* type) {
        m_options.SetValue("OPTIONS_FILE", "modem_type", type);
        m_mdm->Reload(&m_options);
    }
    BoardCtrl* Get() const { return m_mdm->Board(); }

    Queries m_queries;
    InputPort m_port;
    Options m_options;
    Morvane::MdmCtrl* m_mdm = nullptr;
};

class Rig {
  public:
    Rig(Board& board, const uint8_t flags)
        : m_port(board.m_port),
          m_fll(Make(board.Get(), flags & 1)),
          m_lfo(board.Get(), DEV_TX_LFO) {
        if (flags & 1) {
            m_config = std::make_unique<Morvane::KelvraSoftwareScpcFllConfig>(DEV_TX_SCPCFLL);
        } else {
            m_config = std::make_unique<Morvane::YltraSoftwareScpcFllConfig>(DEV_TX_SCPCFLL);
        }
        m_port.m_reads.clear();
        board.SetModemType((flags & 2) ? "Pnt_To_Pnt" : "Remote");
        m_options.SetValue("MODEM_PARAMETERS", "rx_force_fll", (flags & 4) ? "1" : "0");
        m_options.SetValue("MODEM_PARAMETERS", "rx_symrate", "1000000");
        m_fll->SetConfig(m_config.get());
        m_fll->RegisterEvents();
        m_lfo.RegisterEvents();
        m_fll->Reload(&m_options);
        m_lfo.Reload(&m_options);
    }

    // 0 a tick of the loop, 1 a register value to read, 2 the demodulator
    // timeout, 3 the calibration DAC, 4 a clock error, 5 a limit, 6 an
    // offset request, 7 the options, 8 a console line, 9 the loop on or off.
    void Step(uint8_t op, uint32_t value) {
        namespace Args = Morvane::EventArgs;
        switch (op % 10) {
            case 0:
                m_now += value % 4000;
                m_fll->OnTimer(m_now);
                break;
            case 1:
                if (m_port.m_reads.size() < 64) m_port.m_reads.push_back(value);
                break;
            case 2:
                g_answers.m_timeout = value;
                break;
            case 3:
                g_answers.m_cal_dac = static_cast<uint16_t>(value);
                g_answers.m_rx_only = value >> 31;
                break;
            case 4: {
                Args::SignedWord ppb{static_cast<int32_t>(value)};
                m_lfo.HandleEvent(E_Event_ScpcDualClkPPB, &ppb);
                break;
            }
            case 5: {
                Args::SignedWord limit{static_cast<int32_t>(value)};
                m_lfo.HandleEvent(E_Event_ScpcSetLFOlimit, &limit);
                break;
            }
            case 6: {
                const int32_t before = m_lfo.AppliedHz();
                Args::LocalOffset offset{value, 0};
                m_lfo.HandleEvent(E_Event_ScpcCalculteLocalOff, &offset);
                const int64_t moved = int64_t{offset.m_offset} - before;
                if (m_lfo.LimitHz() >= 0 && std::llabs(moved) > m_lfo.LimitHz()) abort();
                g_answers.m_tx_freq = value;
                Args::SignedWord running;
                m_lfo.HandleEvent(E_Event_ScpcGetLocalFreqCrr, &running);
                break;
            }
            case 7:
                Reload(value);
                break;
            case 8:
                Console(value);
                break;
            case 9:
                if (value & 1)
                    m_fll->Activate();
                else
                    m_fll->Deactivate(value & 2, value & 4);
                break;
        }
        if (m_fll->State() > 5) abort();
    }

  private:
    static std::unique_ptr<Morvane::SoftwareScpcFllCtrl> Make(BoardCtrl* board, bool kelvra) {
        if (kelvra)
            return std::make_unique<Morvane::KelvraSoftwareScpcFllCtrl>(board, DEV_TX_SCPCFLL);
        return std::make_unique<Morvane::YltraSoftwareScpcFllCtrl>(board, DEV_TX_SCPCFLL);
    }

    void Reload(uint32_t value) {
        char text[32];
        const uint32_t kind = value >> 28;
        if (kind == 0xF) {
            std::snprintf(text, sizeof text, "nan");
        } else if (kind == 0xE) {
            std::snprintf(text, sizeof text, "-1e300");
        } else {
            std::snprintf(text, sizeof text, "%d.%02u", static_cast<int32_t>(value) / 100,
                          value % 100);
        }
        m_options.SetValue("FREQ_TRANS", "up_translation", text);
        m_options.SetValue("ODU", "odu_tx_10_mhz", (value & 1) ? "1" : "0");
        m_options.SetValue("MODEM_PARAMETERS", "tx_specinv", (value & 2) ? "1" : "0");
        std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(value));
        m_options.SetValue("FLL", "read_timeout", text);
        m_options.SetValue("FLL", "enable_algo", (value & 4) ? "0" : "1");
        m_options.SetValue("FLL", "fast_fll_enable", (value & 8) ? "0" : "1");
        std::snprintf(text, sizeof text, "%u", value & 0x0FFFFFFF);
        m_options.SetValue("MODEM_PARAMETERS", "rx_symrate", text);
        m_lfo.Reload(&m_options);
        m_fll->Reload(&m_options);
    }
    void Console(uint32_t value) {
        static const char* const kWords[] = {"params", "stats", "status", "on", "off", "help"};
        char number[24];
        std::snprintf(number, sizeof number, (value & 0x100) ? "0x%x" : "%d",
                      static_cast<int32_t>(value) >> 9);
        Morvane::Testing::RecordingWritable out;
        const char* swfll[] = {"swfll", kWords[value % 6], "set", "enable_algo", number};
        m_fll->SwFllCommand(out, 2 + static_cast<int>((value >> 3) % 4), swfll);
        const char* refclkdac[] = {"refclkdac", number};
        m_fll->RefClkDacCommand(out, 1 + static_cast<int>((value >> 5) & 1), refclkdac);
        m_lfo.ShowCommand(out);
    }

    InputPort& m_port;
    Options m_options;
    std::unique_ptr<Morvane::SoftwareScpcFllConfig> m_config;
    std::unique_ptr<Morvane::SoftwareScpcFllCtrl> m_fll;
    Morvane::ScpcRtnLFOCtrl m_lfo;
    uint32_t m_now = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Board* board = (Morvane::Testing::SilenceTraces(), new Board);
    if (size < 1 || size > 1 + 5 * 200) return 0;
    g_answers = Answers();
    Rig rig(*board, data[0]);
    for (size_t at = 1; at + 5 <= size; at += 5) rig.Step(data[at], WordAt(data + at + 1));
    return 0;
}
