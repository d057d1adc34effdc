// The words of the Kelvra receive commands ("rx gdc", "rx demod", "rx snr"
// and the base's), the group-delay monitor's parameter values included, at
// every access level, with an acquisition pass and a monitor tick after each
// line. The first byte picks the session (bits 0-1: user, admin, crypto,
// diagnostic; bit 2 debug mode; bit 3 the monitor activated first) and the
// rest is the line typed after "rx ".
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "mgmt/console_command.h"
#include "mgmt/console_test_support.h"
#include "rx/dvbs2/kelvra_rx_ctrl.h"
#include "rx/gd_comp_monitor.h"
#include "rx/rx_test_support.h"
#include "rx/stb6100_ctrl.h"
#include "rx/stv0900_device.h"

namespace {

struct World {
    World() {
        char pattern[] = "/tmp/kelvra_console_fuzz_XXXXXX";
        if (mkdtemp(pattern)) {
            root = pattern;
            setenv("MORVANE_SYSROOT", pattern, 1);
        }
        SetTraceHooks([](const char*, va_list) { return 0; },
                      [](int, const char*, va_list) { return 0; });
        Morvane::SetBoardWait([](uint32_t) {});
        Morvane::SetBoardWaitUs([](uint32_t) {});
        Console::Testing::AcceptEveryLogin();
        board = std::make_unique<Morvane::Testing::RxBoard>(4, false);
        BoardCtrl::SetDeviceCreator(DEV_RX1_STV0900, &Morvane::CreateStv0900Device);
        BoardCtrl::SetDeviceCreator(DEV_RX1_STB6100, &Morvane::CreateStb6100Device);
        BoardCtrl::SetDeviceCreator(DEV_RX1_GDC, &Morvane::CreateGdCompMonitorDevice);
        Morvane::RxDevice::SetFamilySlot(4, &Morvane::CreateKelvraRxCtrl,
                                         &Morvane::CreateKelvraRxConfig);
        board->Start();
        board->m_options.GetGroup("GDC", true)->SetValue("gdc_enable", "1");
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
        if (!root.empty()) std::filesystem::remove_all(root);
    }
    Morvane::GdCompMonitorCtrl* Monitor() const {
        Morvane::Device* device = board->m_board->GetDevice(DEV_RX1_GDC);
        return device ? static_cast<Morvane::GdCompMonitorDevice*>(device)->Controller() : nullptr;
    }

    std::string root;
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
    if (data[0] & 8) world.board->Send(E_Event_ActivateGdComp, DEV_RX1_GDC, nullptr);
    std::string line = "rx ";
    for (size_t i = 1; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == '\n' || c == '\r' || c == '\0') c = ' ';
        line += c;
    }
    Console::Testing::Type(session, line + "\n");
    world.board->Send(E_Event_CheckAcqStatus, DEV_RX1_RXCTRL, nullptr);
    world.board->Send(E_Event_CheckTSFifoStatus, DEV_RX1_RXCTRL, nullptr);
    if (auto* monitor = world.Monitor()) monitor->OnTimer();
    world.transport.Take();
    return 0;
}
