// The words of every receive command, on both receive paths and at every
// access level, as an operator may type anything. The first byte picks the
// session (bits 0-1: user, admin, crypto, diagnostic; bit 2 debug mode) and
// the rest is the line typed after "rx " or "rx2 " (bit 3 of the first byte).
// A Yltra controller beside the board adds its "rx demod" and "rx snr" pages.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "mgmt/console_command.h"
#include "mgmt/console_test_support.h"
#include "rx/dvbs2/yltra_rx_ctrl.h"
#include "rx/hestral_ctrl.h"
#include "rx/rx_test_support.h"
#include "rx/yltra_rx_config.h"

namespace {

struct World {
    World() {
        // Every board path lands in a folder of this run's own.
        char pattern[] = "/tmp/rx_console_fuzz_XXXXXX";
        if (mkdtemp(pattern)) {
            root = pattern;
            setenv("MORVANE_SYSROOT", pattern, 1);
        }
        SetTraceHooks([](const char*, va_list) { return 0; },
                      [](int, const char*, va_list) { return 0; });
        Console::Testing::AcceptEveryLogin();
        board = std::make_unique<Morvane::Testing::RxBoard>(6, true);
        BoardCtrl::SetDeviceCreator(DEV_RX1_HESTRAL, &Morvane::CreateHestralDevice);
        BoardCtrl::SetDeviceCreator(DEV_RX2_HESTRAL, &Morvane::CreateHestralDevice);
        board->Start();
        board->m_board->RegisterCommands();
        // Its fields are the root's; a frame in sync shows the synchroniser's text.
        std::filesystem::create_directories(root + Morvane::YltraRxConfig::kDir);
        for (const char* field : {"globalStat/plFrameInSync,", "plSyncStatus"}) {
            std::string path = root + Morvane::YltraRxConfig::kDir + field;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            FILE* file = std::fopen(path.c_str(), "w");
            if (file) {
                std::fputs(field[0] == 'g' ? "1" : "19", file);
                std::fclose(file);
            }
        }
        yltra = std::make_unique<Morvane::YltraDvbs2RxCtrl>(nullptr, DEV_RX1_RXCTRL);
        yltra_config = std::make_unique<Morvane::YltraRxConfig>(DEV_RX1_RXCTRL);
        yltra->SetConfig(yltra_config.get());
        yltra->RegisterFamilyCommands();
        const char* users[] = {"user", "admin", "crypto", "diagnostic"};
        for (int i = 0; i < 4; ++i) {
            sessions[i] = std::make_unique<Console::Session>(nullptr, &transport,
                                                             Console::Mode::kPlain, true, "f");
            sessions[i]->Start();
            Console::Testing::Type(*sessions[i], std::string(users[i]) + "\nx\n");
        }
        transport.Take();
    }
    ~World() {
        for (auto& session : sessions) session.reset();
        yltra.reset();
        board.reset();
        if (!root.empty()) std::filesystem::remove_all(root);
    }

    std::string root;
    Console::Testing::FakeTransport transport;
    std::unique_ptr<Morvane::Testing::RxBoard> board;
    std::unique_ptr<Morvane::YltraDvbs2RxCtrl> yltra;
    std::unique_ptr<Morvane::YltraRxConfig> yltra_config;
    std::unique_ptr<Console::Session> sessions[4];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size == 0) return 0;
    Console::Session& session = *world.sessions[data[0] & 3];
    session.SetDebugMode((data[0] & 4) != 0);
    std::string line = (data[0] & 8) ? "rx2 " : "rx ";
    for (size_t i = 1; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        // One line: the session's editor would end it at a line end.
        if (c == '\n' || c == '\r' || c == '\0') c = ' ';
        line += c;
    }
    Console::Testing::Type(session, line + "\n");
    world.transport.Take();
    Morvane::Testing::TheNeighbours().Clear();
    for (uint32_t id : {DEV_RX1_RXCTRL, DEV_RX2_RXCTRL})
        if (auto* ctrl = world.board->Ctrl(id)) ctrl->TakeCalls();
    return 0;
}
