// The words of the Vorna receive commands of both paths ("rx filters",
// "rx fillframe", "rx demod", "rx snr", their "rx2" forms and the base's), at
// every access level, with an acquisition pass of each path and a run of the
// loop's activities after each line, on the simulated demodulator. The first
// byte picks the session (bits 0-1: user, admin, crypto, diagnostic; bit 2
// debug mode; bit 3 "rx2 " instead of "rx "; bit 4 the second demodulator
// off) and the rest is the line typed.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/loop/activity.h"
#include "foundation/loop/event_loop.h"
#include "mgmt/console_command.h"
#include "mgmt/console_test_support.h"
#include "rx/dvbs2/vorna_rx_ctrl.h"
#include "rx/rx_test_support.h"
#include "rx/sim_stv0900.h"
#include "rx/stv0900_device.h"
#include "rx/stv6111_ctrl.h"

namespace {

struct World {
    World() {
        char pattern[] = "/tmp/vorna_console_fuzz_XXXXXX";
        if (mkdtemp(pattern)) {
            root = pattern;
            setenv("MORVANE_SYSROOT", pattern, 1);
        }
        SetTraceHooks([](const char*, va_list) { return 0; },
                      [](int, const char*, va_list) { return 0; });
        Morvane::SetBoardWait([](uint32_t) {});
        Morvane::SetBoardWaitUs([](uint32_t) {});
        Console::Testing::AcceptEveryLogin();
        Morvane::SetStv0900Chip(&chip);
        board = std::make_unique<Morvane::Testing::RxBoard>(6, true);
        for (uint32_t id : {DEV_RX1_STV0900, DEV_RX2_STV0900})
            BoardCtrl::SetDeviceCreator(id, &Morvane::CreateStv0900Device);
        for (uint32_t id : {DEV_RX1_STV6111, DEV_RX2_STV6111})
            BoardCtrl::SetDeviceCreator(id, &Morvane::CreateStv6111Device);
        Morvane::RxDevice::SetFamilySlot(6, &Morvane::CreateVornaRxCtrl,
                                         &Morvane::CreateVornaRxConfig);
        board->Start();
        board->m_board->Reload(&board->m_options);
        board->m_board->RegisterCommands();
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
        board.reset();
        Morvane::SetStv0900Chip(nullptr);
        if (!root.empty()) std::filesystem::remove_all(root);
    }
    std::string root;
    Morvane::SimStv0900Chip chip;
    Console::Testing::FakeTransport transport;
    std::unique_ptr<Morvane::Testing::RxBoard> board;
    std::unique_ptr<Console::Session> sessions[4];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size == 0) return 0;
    Console::Session& session = *world.sessions[data[0] & 3];
    session.SetDebugMode((data[0] & 4) != 0);
    world.board->m_queries.m_demod2 = (data[0] & 16) == 0;
    std::string line = (data[0] & 8) ? "rx2 " : "rx ";
    for (size_t i = 1; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == '\n' || c == '\r' || c == '\0') c = ' ';
        line += c;
    }
    Console::Testing::Type(session, line + "\n");
    for (uint32_t id : {DEV_RX1_RXCTRL, DEV_RX2_RXCTRL}) {
        world.board->Send(E_Event_CheckAcqStatus, id, nullptr);
        world.board->Send(E_Event_CheckTSFifoStatus, id, nullptr);
    }
    // The second path's queued starts: each runs once here, as a loop pass would.
    for (uint32_t id : {DEV_RX1_RXCTRL, DEV_RX2_RXCTRL}) {
        Morvane::Device* device = world.board->m_board->GetDevice(id);
        if (!device || !device->Control()) continue;
        auto* ctrl = static_cast<Morvane::VornaDvbs2RxCtrl*>(device->Control());
        for (Morvane::ActivityHold* hold : {ctrl->TunerActivity(), ctrl->DemodActivity()}) {
            if (hold && hold->IsQueued()) {
                GlobalEventLoop().RemoveActivity(hold);
                if (!hold->m_callback.invoke()) GlobalEventLoop().AddActivity(hold);
            }
        }
    }
    world.transport.Take();
    return 0;
}
