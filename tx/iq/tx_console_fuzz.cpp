// The words of "tx cli" and "tx iqoffset", as an operator may type anything:
// the offset's number parser above all. The offset command writes nothing
// while the transmit controller is out of CLI mode, and a line either command
// refuses (its usage text) writes no register field.
//
// Input: byte 0 chooses the offset table's family (bits 0-1: Yltra, Kelvra,
// Vorna) and the board model (bit 2: the one with BUC gating); byte 1 the
// command (even "tx cli", odd "tx iqoffset"); the rest are the words, split
// at blanks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/device.h"
#include "board/device_ids.h"
#include "board/field_port.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "tx/ctrl/tx_config.h"
#include "tx/ctrl/tx_ctrl.h"
#include "tx/iq/iq_devices.h"

namespace {

class Queries : public Morvane::BoardQueries {
  public:
    int GetBoardFamily() const override { return 1; }
    int GetModelNumber() const override { return m_model; }
    uint32_t GetSerialNumber() const override { return 1; }
    const char* GetAssemblyPartNumber() const override { return ""; }
    int GetSubFunctionalId() const override { return 0; }
    bool IsDemod2Active() const override { return false; }
    int m_model = 104;
};

// Every field is a number in memory; the writes are counted.
class MemoryPort : public Morvane::FieldPort {
  public:
    bool Read(const char*, int, uint32_t& out) override {
        out = m_next_read;
        return true;
    }
    bool Write(const char*, uint32_t) override {
        ++m_writes;
        return true;
    }
    uint32_t m_next_read = 0;
    uint32_t m_writes = 0;
};

class FuzzTxCtrl : public Morvane::TxCtrl {
  public:
    using TxCtrl::TxCtrl;
    uint32_t GetMode() override { return kModeTdma; }
};

FuzzTxCtrl* g_ctrl = nullptr;

// The transmit device of the board: its events go to the one controller.
class CtrlDevice : public Morvane::Device {
  public:
    using Device::Device;
    bool Create(Options*) override { return true; }
    bool Configure() override { return true; }
    bool RegisterCommands() override { return true; }
    bool RegisterEvents() override { return true; }
    bool SubscribeEvents() override { return true; }
    bool HandleEvent(uint32_t event, void* argument) override {
        return g_ctrl && g_ctrl->HandleEvent(event, argument);
    }
};

Morvane::Device* MakeCtrlDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new CtrlDevice(owner, id, family);
}

struct Rig {
    Queries queries;
    MemoryPort port;
    Options options;
    BoardCtrl* board = nullptr;
    std::unique_ptr<FuzzTxCtrl> ctrl;
    std::unique_ptr<Morvane::TxConfig> config;
    std::unique_ptr<Morvane::IQOffsetConfig> offset_configs[3];
    std::unique_ptr<Morvane::IQOffsetCtrl> offsets[3];

    Rig() {
        Morvane::Testing::SilenceTraces();
        Morvane::SetBoardQueries(&queries);
        Morvane::SetFieldPort(&port);
        BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &MakeCtrlDevice);
        board = BoardCtrl::GetInstance(nullptr);
        board->Init(&options);
        ctrl = std::make_unique<FuzzTxCtrl>(board, DEV_TX_TXCTRL);
        config = std::make_unique<Morvane::YltraTxConfig>(Morvane::kUpstreamTdma);
        ctrl->SetConfig(config.get());
        ctrl->RegisterEvents();
        g_ctrl = ctrl.get();
        offset_configs[0] = std::make_unique<Morvane::YltraIQOffsetConfig>(2);
        offset_configs[1] = std::make_unique<Morvane::KelvraIQOffsetConfig>();
        offset_configs[2] = std::make_unique<Morvane::VornaIQOffsetConfig>();
        offsets[0] = std::make_unique<Morvane::YltraIQOffsetCtrl>(board, DEV_TX_IQOFFSET);
        offsets[1] = std::make_unique<Morvane::KelvraIQOffsetCtrl>(board, DEV_TX_IQOFFSET);
        offsets[2] = std::make_unique<Morvane::VornaIQOffsetCtrl>(board, DEV_TX_IQOFFSET);
        for (int i = 0; i < 3; ++i) offsets[i]->SetConfig(offset_configs[i].get());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size < 2 || size > 512) return 0;
    const int family = (data[0] & 3) % 3;
    rig.queries.m_model = (data[0] & 4) ? 132 : 104;
    const bool cli_command = (data[1] & 1) == 0;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::vector<std::string> words{cli_command ? "cli" : "iqoffset"};
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    const int argc = static_cast<int>(argv.size());

    Morvane::Testing::RecordingWritable out;
    rig.port.m_next_read = data[size - 1];
    rig.port.m_writes = 0;
    const bool cli_on = rig.ctrl->IsCliEnabled();
    if (cli_command) {
        rig.ctrl->OnCliCommand(out, argc, argv.data());
    } else {
        rig.offsets[family]->OnIqOffsetCommand(out, argc, argv.data());
        if (!cli_on && (!out.m_text.empty() || rig.port.m_writes != 0)) abort();
    }
    if (out.Has("Usage:") && rig.port.m_writes != 0) abort();
    return 0;
}
