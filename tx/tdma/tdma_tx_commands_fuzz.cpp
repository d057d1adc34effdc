// The console commands of the TDMA transmit controllers of the three board
// families with any words an operator may type: numbers out of every range,
// signs, exponents, hexadecimal, words that almost match, too many or too
// few, with the CLI flag on or off, between 100 ms steps. Nothing may crash,
// convert out of range or divide by zero.
//
// Input: a family byte (Yltra, Kelvra, Vorna by its value modulo 3), then a
// run of commands, each a byte (bits 0-3 the command, bit 4 the CLI flag,
// bit 5 a 100 ms step after it) and a length byte, then that many bytes of
// its line, split into words at blanks and NULs.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/options/options.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "tx/ctrl/tx_config.h"
#include "tx/tdma/tdma_families.h"

namespace {

using Morvane::TdmaTxCtrl;
using Morvane::Testing::FuzzReader;

const char* const kCommands[16] = {
    "tx/cli",  "tx/freq", "tx/symrate", "tx/pn",     "tx/cw",  "tx/enable", "tx/power", "tx/fsd",
    "offline", "online",  "tx/mod",     "tx/spread", "tx/ssb", "tx/refclk", "tx/freq",  "tx/power",
};

TdmaTxCtrl* g_ctrl = nullptr;

// Every other device takes every event and answers nothing.
class Peer : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        if (m_id == DEV_TX_TXCTRL) return g_ctrl && g_ctrl->HandleEvent(event, argument);
        return true;
    }
};

Morvane::Device* MakePeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Peer(owner, id, family);
}

std::vector<std::string> Words(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> words;
    std::string word;
    for (uint8_t byte : bytes) {
        if (byte == ' ' || byte == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(byte));
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

void CollectCommand(const std::string& path, const Console::Command& command, void* arg) {
    (*static_cast<std::map<std::string, Console::Command>*>(arg))[path] = command;
}

void Run(FuzzReader& in) {
    static const struct {
        int family;
        int model;
    } kBoards[3] = {{1, 104}, {4, 160}, {6, 150}};
    uint8_t choice = in.Byte() % 3;
    Morvane::Testing::FixedBoardQueries queries{kBoards[choice].family, kBoards[choice].model};
    Morvane::SetBoardQueries(&queries);
    for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
        BoardCtrl::SetDeviceCreator(id, &MakePeer);
    Morvane::Testing::RecordingFieldPort port;
    Options options;
    BoardCtrl* board = BoardCtrl::GetInstance(nullptr);
    board->Init(&options);

    std::unique_ptr<TdmaTxCtrl> ctrl;
    std::unique_ptr<Morvane::TxConfig> config;
    switch (choice) {
        case 0:
            ctrl = std::make_unique<Morvane::YltraTdmaTxCtrl>(board, DEV_TX_TXCTRL);
            config = std::make_unique<Morvane::YltraTxConfig>(Morvane::kUpstreamTdma);
            break;
        case 1:
            ctrl = std::make_unique<Morvane::KelvraTdmaTxCtrl>(board, DEV_TX_TXCTRL);
            config = std::make_unique<Morvane::KelvraTxConfig>(Morvane::kUpstreamTdma);
            break;
        default:
            ctrl = std::make_unique<Morvane::VornaTdmaTxCtrl>(board, DEV_TX_TXCTRL);
            config = std::make_unique<Morvane::VornaTxConfig>(Morvane::kUpstreamTdma);
            break;
    }
    g_ctrl = ctrl.get();
    ctrl->SetConfig(config.get());
    ctrl->RegisterEvents();
    ctrl->Reload(&options);
    ctrl->RegisterCommands();
    // Past Yltra's init delay, so that the commands reach the carrier.
    for (int tick = 0; tick < 110; ++tick) ctrl->OnTimeout(0);

    std::map<std::string, Console::Command> commands;
    Console::GlobalCommandTree().ForEach(&CollectCommand, &commands);
    Morvane::Testing::RecordingWritable out;
    for (int count = 0; !in.Empty() && count < 64; ++count) {
        uint8_t op = in.Byte();
        std::vector<std::string> words = Words(in.Take(in.Byte()));
        Morvane::EventArgs::Byte cli{static_cast<uint8_t>((op >> 4) & 1)};
        ctrl->HandleEvent(E_Event_SetTxCLIEna, &cli);
        const std::string path = kCommands[op & 15];
        auto found = commands.find(path);
        if (found != commands.end() && found->second.m_handler) {
            std::string name = path.substr(path.rfind('/') + 1);
            std::vector<const char*> argv{name.c_str()};
            for (const std::string& word : words) argv.push_back(word.c_str());
            int argc = static_cast<int>(argv.size());
            argv.push_back(nullptr);
            found->second.m_handler(found->second.m_context, &out, argc, argv.data());
        }
        if (op & 32) ctrl->OnTimeout(0);
        out.Clear();
        port.Take();
    }

    ctrl.reset();
    g_ctrl = nullptr;
    config.reset();
    board->Release();
    ConsoleClearCommands();
    BoardCtrl::ResetDeviceCreatorsForTest();
    Morvane::SetBoardQueries(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Morvane::Testing::SilenceTraces();
    Morvane::SetBoardWait([](uint32_t) {});
    Morvane::SetBoardWaitUs([](uint32_t) {});
    Morvane::TdmaTxCtrl::ResetSlowTickCountForTest();
    Morvane::YltraTdmaTxCtrl::ResetInitCountForTest();
    FuzzReader in{data, size};
    Run(in);
    Morvane::SetBoardWait(nullptr);
    Morvane::SetBoardWaitUs(nullptr);
    Morvane::ResetTraceDefaults();
    return 0;
}
