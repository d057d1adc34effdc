#include "stack/startup/mnc_server.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "board/mdm_ctrl.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/nms_tls_link.h"
#include "mgmt/tls_context.h"
#include "pki/ca/ca_handler.h"
#include "pki/store/cert_stores.h"
#include "pki/x509/certificate.h"
#include "stack/manager/talvor_stack_mgr.h"
#include "stack/services/systray_sender.h"
#include "stack/startup/stack_config.h"
#include "stack/startup/startup_helpers.h"
#include "stack/startup/startup_texts.h"

namespace Morvane {

namespace {

constexpr int32_t kDefaultTlsMncPort = 2494;

// The stack interface the one server serves; it lives as long as the server.
std::unique_ptr<TalvorStackConfig> g_stack_config;

// A simulated root keeps the server on loopback.
const char* ListenAddress() {
    const char* root = getenv(kSysRootVariable);
    return root != nullptr && *root != '\0' ? "127.0.0.1" : "0.0.0.0";
}

}  // namespace

bool CheckPeerWithCustomerChain(void*, X509* certificate, std::string* texts) {
    if (certificate == nullptr) return false;
    Certificate peer(certificate);
    CustomerCert& chain = GetCustomerCert();
    if (chain.Check(peer, 0)) return true;
    if (texts) *texts = chain.GetStatus().c_str();
    return false;
}

bool Init_tls_mnc_server(const Options& options, TalvorStackMgr* stack,
                         TalvorNmsTlsStreamServer** out) {
    if (out) *out = nullptr;
    int32_t port = kDefaultTlsMncPort;
    GroupGetInt(options.FindGroup("NMS"), "tls_mnc_server_port", &port, kDefaultTlsMncPort);
    // A port no socket can have is a server that cannot be made (ours).
    TalvorNmsTlsStreamServer* server = nullptr;
    if (port >= 0 && port <= 0xFFFF)
        server = new (std::nothrow)
            TalvorNmsTlsStreamServer(uint16_t(port), nullptr, &GlobalTlsContext(), ListenAddress());
    if (server == nullptr) {
        fprintf(stderr, "fail to create tls_mnc_server\n");
        return false;
    }
    // The server reloads its system-tray sender in Init: it must have it,
    // with the stack's timers, by then.
    if (stack != nullptr) {
        auto systray = std::make_unique<SystrayStatusSender>();
        systray->SetTimerManager(stack);
        server->SetSystraySender(std::move(systray));
    }
    if (!server->Init(&options)) {
        TracePrintf("failed to initialize tls_mnc_server\n");
        SetStatusLed(2);
        delete server;
        return false;
    }
    if (port == 0) TracePrintf(StartupTexts::kTlsMncListening, unsigned(server->Port()));
    if (stack == nullptr || !stack->RegisterMncHandlers(server)) {
        TracePrintf("failed to initialize TLS mnc callback handlers\n");
        SetStatusLed(2);
        delete server;
        return false;
    }
    GlobalTlsContext().SetPeerCheck(&CheckPeerWithCustomerChain, nullptr);
    MdmCtrl* modem = MdmCtrl::Factory();
    g_stack_config = std::make_unique<TalvorStackConfig>(stack, modem ? modem->Ext() : nullptr);
    server->SetStack(g_stack_config.get());
    stack->SetMncServer(server);
    // The handler's deferred solicitation answers go out through the server.
    GetCaHandler().SetManagementServer(server);
    ConsoleRegisterCommand(Console::kLevelAdmin, &TalvorNmsTlsStreamServer::Command, server,
                           "tls_mnc", StartupTexts::kTlsMncHelp, false);
    RegisterRandomCommand();
    if (out) *out = server;
    return true;
}

void DeleteMncServer(TalvorNmsTlsStreamServer** server, TalvorStackMgr* stack) {
    if (server == nullptr) return;
    if (GetCaHandler().GetManagementServer() == *server)
        GetCaHandler().SetManagementServer(nullptr);
    delete *server;
    *server = nullptr;
    if (stack) stack->SetMncServer(nullptr);
    g_stack_config.reset();
}

void RegisterSystrayCommand(TalvorNmsTlsStreamServer* server) {
    if (server == nullptr) return;
    // The handler reaches the sender through its server: the sender may
    // come or go while the console runs.
    ConsoleRegisterCommand(Console::kLevelAdmin, &TalvorNmsTlsStreamServer::SystrayCommand, server,
                           "systray", StartupTexts::kSystrayHelp, false);
}

}  // namespace Morvane
